#include "fetcher/fetcher.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/system_error.hpp"

namespace stacksew::fetcher {
namespace {

// Hands the file to the reader piece by piece, as it asks; closes it when
// dropped (a failing close is not reported).
class FileSource final : public ByteSource {
public:
    FileSource(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    ~FileSource() override { ::close(fd_); }

    Result<std::size_t> Read(char* buffer, std::size_t size) override {
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, size);
            if (n >= 0) {
                total_ += static_cast<std::size_t>(n);
                if (total_ > kMaxSourceBytes) {
                    return Fail("read " + path_ + ": larger than " + kMaxSourceText);
                }
                return static_cast<std::size_t>(n);
            }
            if (errno != EINTR) return Fail(PathError("read", path_, errno));
        }
    }

private:
    int fd_;
    std::string path_;
    std::size_t total_ = 0;
};

}  // namespace

Result<std::unique_ptr<ByteSource>> readDockerComposeFromFile(const std::string& path) {
    // The system calls take C strings: an embedded NUL would silently name another file.
    if (path.find('\0') != std::string::npos) return Fail(PathError("stat", path, EINVAL));
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return Fail(PathError("stat", path, errno));
    if (S_ISDIR(info.st_mode)) return std::unexpected(Error(ErrPathIsDirectory.text + ": " + path, &ErrPathIsDirectory));

    int raw;
    do {
        raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) return Fail(PathError("open", path, errno));
    return std::make_unique<FileSource>(raw, path);
}

}  // namespace stacksew::fetcher
