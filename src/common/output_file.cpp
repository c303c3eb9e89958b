#include "common/output_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "common/system_error.hpp"

namespace stacksew {
namespace {

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes `name` only while it still is the file `identity` describes.
void removeIfSame(int directory, const std::string& name, const struct stat& identity) {
    RemoveIfSame(directory, name.c_str(), identity.st_dev, identity.st_ino);
}

// A file mounted on its own (a bind-mounted file, as in containers) cannot be
// renamed over; it is told by a mount other than its directory's.
bool mountedOnItsOwn(int file, int directory, const struct stat& fileInfo) {
    struct statx fileMount {};
    struct statx directoryMount {};
    if (::statx(file, "", AT_EMPTY_PATH, STATX_MNT_ID, &fileMount) == 0 &&
        ::statx(directory, "", AT_EMPTY_PATH, STATX_MNT_ID, &directoryMount) == 0 &&
        (fileMount.stx_mask & directoryMount.stx_mask & STATX_MNT_ID) != 0) {
        return fileMount.stx_mnt_id != directoryMount.stx_mnt_id;
    }
    struct stat directoryInfo {};
    return ::fstat(directory, &directoryInfo) == 0 && directoryInfo.st_dev != fileInfo.st_dev;
}

// A file that is also the process's standard output or error (named through
// /dev/stdout, say) stays the file that the caller holds open and writes on.
bool isStandardStream(const struct stat& file) {
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat info {};
        if (::fstat(fd, &info) == 0 && sameFile(info, file)) return true;
    }
    return false;
}

// Twelve letters and digits that nobody can guess ahead, so that no one can
// put a file or a link in the new file's way.
std::string randomName() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[12];
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // Without the kernel's randomness (too early in boot): the clock and the process, mixed.
        std::uint64_t x = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                          (static_cast<std::uint64_t>(::getpid()) << 40);
        for (unsigned char& b : bytes) {
            x += 0x9E3779B97F4A7C15u;
            std::uint64_t z = x;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
            b = static_cast<unsigned char>(z ^ (z >> 31));
        }
    }
    std::string name;
    for (unsigned char b : bytes) name += kAlphabet[b % (sizeof kAlphabet - 1)];
    return name;
}

// The new file takes the old one's owner, group and permission bits as far as
// the process may set them. Bits that would now grant access to others than
// before are dropped: the group's when the group could not be kept, set-user-ID
// when the owner could not.
void keepOwnerAndMode(int file, const struct stat& old) {
    if (::fchown(file, old.st_uid, old.st_gid) != 0) (void)::fchown(file, static_cast<uid_t>(-1), old.st_gid);
    mode_t mode = old.st_mode & 07777;
    struct stat now {};
    if (::fstat(file, &now) != 0) return;  // it stays readable by its owner only
    if (now.st_gid != old.st_gid) mode &= ~static_cast<mode_t>(S_ISGID | S_IRWXG);
    if (now.st_uid != old.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
    (void)::fchmod(file, mode);
}

}  // namespace

OutputFile::~OutputFile() {
    if (!committed_) {
        dropReplacement();
        if (!createdPath_.empty()) removeIfSame(AT_FDCWD, createdPath_, createdInfo_);
    }
    createdRemoval_.Disarm();
    if (replacement_ >= 0) ::close(replacement_);
    if (directory_ >= 0) ::close(directory_);
    if (target_ >= 0) ::close(target_);  // a failure to close is not reported
}

Result<void> OutputFile::Open(const std::string& path) {
    path_ = path;
    target_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    int error = errno;
    if (target_ < 0 && error == ENOENT) {
        // Made here, so removed again when the document does not make it.
        const TerminatingSignalsHeld held;
        target_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        error = errno;
        bool throughLink = false;
        if (target_ < 0 && error == EEXIST) {
            // A dangling symbolic link refuses O_EXCL; without it the link's target is made.
            target_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            error = errno;
            throughLink = true;
        }
        if (target_ >= 0 && ::fstat(target_, &createdInfo_) == 0) {
            createdPath_ = path;
            if (throughLink) {
                char* resolved = ::realpath(path.c_str(), nullptr);
                createdPath_ = resolved != nullptr ? resolved : "";
                std::free(resolved);
            }
            if (!createdPath_.empty()) createdRemoval_.Arm(AT_FDCWD, createdPath_, createdInfo_);
        }
    }
    if (target_ < 0) return Fail(PathError("open", path, error));

    struct stat info {};
    if (::fstat(target_, &info) != 0) info.st_mode = 0;
    if (S_ISREG(info.st_mode) && info.st_nlink == 1 && !isStandardStream(info)) {
        auto replacing = openReplacement(info);
        if (!replacing) return std::unexpected(replacing.error());
        if (*replacing) return {};
    }
    // In place, a regular file is emptied as opening it with truncation would.
    if (S_ISREG(info.st_mode) && ::ftruncate(target_, 0) != 0) return Fail(PathError("open", path, errno));
    return {};
}

Result<bool> OutputFile::openReplacement(const struct stat& target) {
    // The file itself is replaced, wherever links lead to it.
    char* resolved = ::realpath(path_.c_str(), nullptr);
    if (resolved == nullptr) return false;
    const std::string real = resolved;
    std::free(resolved);
    struct stat now {};
    if (::stat(real.c_str(), &now) != 0 || !sameFile(now, target)) return false;  // moved meanwhile
    const std::size_t slash = real.rfind('/');
    const std::string directory = slash == 0 ? "/" : real.substr(0, slash);
    targetName_ = real.substr(slash + 1);
    directory_ = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A directory that may not be listed still takes new files; it is then only not synced.
    if (directory_ < 0) directory_ = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directory_ < 0 || mountedOnItsOwn(target_, directory_, target)) return false;

    // Hidden, named after the file, short enough for any file system.
    const std::string stem = "." + targetName_.substr(0, 100) + ".";
    for (int attempt = 0; attempt < 100 && replacement_ < 0; ++attempt) {
        const std::string name = stem + randomName();
        const TerminatingSignalsHeld held;
        replacement_ = ::openat(directory_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const int error = errno;
        if (replacement_ >= 0 && ::fstat(replacement_, &replacementInfo_) != 0) {
            // Without its identity it could not be removed safely later: given up at once.
            ::close(replacement_);
            replacement_ = -1;
            ::unlinkat(directory_, name.c_str(), 0);
            return false;
        }
        if (replacement_ >= 0) {
            replacementName_ = name;
            replacementRemoval_.Arm(directory_, name, replacementInfo_);
            break;
        }
        if (error == EEXIST) continue;
        // Out of space, the old file would not take the document either, and is not put at risk.
        if (error == ENOSPC || error == EDQUOT) return Fail(PathError("open", path_, error));
        return false;  // a directory that refuses new files: in place
    }
    if (replacement_ < 0) return false;
    keepOwnerAndMode(replacement_, target);
    return true;
}

void OutputFile::dropReplacement() {
    if (replacement_ >= 0) ::close(replacement_);
    replacement_ = -1;
    if (!replacementName_.empty()) removeIfSame(directory_, replacementName_, replacementInfo_);
    replacementName_.clear();
    replacementRemoval_.Disarm();
}

Result<void> OutputFile::Commit() {
    if (!replacementName_.empty()) {
        if (::fsync(replacement_) != 0) return Fail(PathError("sync", path_, errno));
        ::close(replacement_);
        replacement_ = -1;
        {
            const TerminatingSignalsHeld held;
            if (::renameat(directory_, replacementName_.c_str(), directory_, targetName_.c_str()) != 0) {
                return Fail(PathError("rename", path_, errno));
            }
            replacementName_.clear();
            replacementRemoval_.Disarm();
        }
        // Makes the rename last. A directory that cannot be synced (some file
        // systems refuse) changes nothing: the document is in place.
        (void)::fsync(directory_);
    }
    committed_ = true;
    createdRemoval_.Disarm();
    return {};
}

}  // namespace stacksew
