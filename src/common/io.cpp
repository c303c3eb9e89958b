/*
 * Reads from a string held in memory and writes to a file descriptor; the writer loops because one
 * write call may take only part of the bytes.
 */
#include "common/io.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/system_error.hpp"

namespace stacksew {

Result<std::size_t> StringSource::Read(char* buffer, std::size_t size) {
    // The offset never passes the end, so reading past it yields 0, the end of input.
    const std::size_t n = std::min(size, bytes_.size() - offset_);
    if (n > 0) std::memcpy(buffer, bytes_.data() + offset_, n);
    offset_ += n;
    return n;
}

Result<void> FdOutput::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail(PathError("write", name_, errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace stacksew
