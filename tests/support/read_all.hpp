#pragma once
// Reading an opened byte source to its end, as a test looks at it.
#include <cstddef>
#include <memory>
#include <string>

#include "common/error.hpp"
#include "common/io.hpp"

namespace stacksew::testing {

struct ReadOut {
    std::string text;  // kept only when asked for
    std::size_t size = 0;
};

// Reads the source to its end, or gives the first error of opening or reading it.
inline Result<ReadOut> ReadToEnd(Result<std::unique_ptr<ByteSource>> opened, bool keep) {
    if (!opened) return std::unexpected(opened.error());
    ReadOut out;
    char buffer[16384];
    for (;;) {
        auto n = (*opened)->Read(buffer, sizeof buffer);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) return out;
        if (keep) out.text.append(buffer, *n);
        out.size += *n;
    }
}

// Every byte of the source.
inline Result<std::string> ReadAll(Result<std::unique_ptr<ByteSource>> opened) {
    auto read = ReadToEnd(std::move(opened), true);
    if (!read) return std::unexpected(read.error());
    return std::move(read->text);
}

// How many bytes the source gives, for bodies too large to keep.
inline Result<std::size_t> Drain(Result<std::unique_ptr<ByteSource>> opened) {
    auto read = ReadToEnd(std::move(opened), false);
    if (!read) return std::unexpected(read.error());
    return read->size;
}

}  // namespace stacksew::testing
