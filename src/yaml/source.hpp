#pragma once
// Byte streams that the YAML reader pulls from while it parses.
#include <cstddef>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace stacksew::yaml {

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

}  // namespace stacksew::yaml
