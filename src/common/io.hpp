#pragma once
// Byte streams in and out: sources that the YAML reader pulls from while it
// parses, and sinks that the YAML writer hands its text to.
#include <cstddef>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace stacksew {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Fills up to `size` bytes of `buffer`; returns how many, 0 at the end of the input.
    virtual Result<std::size_t> Read(char* buffer, std::size_t size) = 0;
};

// A source over bytes already in memory (tests, benchmarks).
class StringSource final : public ByteSource {
public:
    explicit StringSource(std::string_view bytes) : bytes_(bytes) {}
    Result<std::size_t> Read(char* buffer, std::size_t size) override;

private:
    std::string_view bytes_;
    std::size_t offset_ = 0;
};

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

}  // namespace stacksew
