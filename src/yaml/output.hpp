#pragma once
// Byte sinks that the YAML writer hands its text to.
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace stacksew::yaml {

class OutputStream {
public:
    virtual ~OutputStream() = default;
    // Writes all of `bytes` or fails with the stream's own error text.
    virtual Result<void> Write(std::string_view bytes) = 0;
};

// Writes to a file descriptor; errors read "write <name>: <reason>".
class FdOutput final : public OutputStream {
public:
    FdOutput(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    Result<void> Write(std::string_view bytes) override;

private:
    int fd_;
    std::string name_;
};

class StringOutput final : public OutputStream {
public:
    Result<void> Write(std::string_view bytes) override {
        text.append(bytes);
        return {};
    }
    std::string text;
};

}  // namespace stacksew::yaml
