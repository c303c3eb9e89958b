#pragma once
// Failures travel up the call chain as values; nothing throws across layers.
#include <expected>
#include <string>
#include <utility>

namespace stacksew {

struct Error {
    std::string text;
    // A sentinel error that this one wraps, recognisable by identity (see Is).
    const Error* wrapped = nullptr;

    Error() = default;
    explicit Error(std::string message, const Error* wraps = nullptr)
        : text(std::move(message)), wrapped(wraps) {}

    // True when this error is `target` or wraps it.
    bool Is(const Error& target) const {
        for (const Error* e = this; e != nullptr; e = e->wrapped) {
            if (e == &target) return true;
        }
        return false;
    }
};

template <class T>
using Result = std::expected<T, Error>;

// The text of a failed allocation, wherever it happens.
inline constexpr const char* kOutOfMemory = "out of memory";

inline std::unexpected<Error> Fail(std::string text) { return std::unexpected(Error(std::move(text))); }

}  // namespace stacksew
