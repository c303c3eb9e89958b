/*
 * Writes bytes to a file descriptor, looping until every byte is written or a write fails.
 */
#include "yaml/output.hpp"

#include <cerrno>
#include <unistd.h>

#include "common/system_error.hpp"

namespace stacksew::yaml {

Result<void> FdOutput::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0) {
            // An interrupted write sent nothing, so it is simply retried.
            if (errno == EINTR) continue;
            return Fail(PathError("write", name_, errno));
        }
        // A short write drops only the bytes sent; the loop sends the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace stacksew::yaml
