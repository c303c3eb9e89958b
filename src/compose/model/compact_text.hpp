#pragma once
// A text value in 16 bytes, for the short single-text fields of the records
// (a dependency's condition, a limit's cpus and memory, ...). A large merge
// holds tens of thousands of such records, and std::string takes 32 bytes for
// each text. Texts of up to 15 bytes sit inline and need no allocation
// ("service_started", "0.5", "256M"); a longer one takes one heap block of
// exactly its length.
//
// Any bytes may be held, NUL included; the bytes are not NUL-terminated, so
// the text is read through view(), data() and size().
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

namespace stacksew::compose {

class CompactText {
public:
    // The longest text kept inline.
    static constexpr std::size_t kInlineCapacity = 15;

    CompactText() noexcept = default;
    CompactText(std::string_view text) { set(text); }  // NOLINT: implicit like std::string
    CompactText(const char* text) : CompactText(std::string_view(text)) {}  // NOLINT: implicit like std::string
    CompactText(const std::string& text) : CompactText(std::string_view(text)) {}  // NOLINT: implicit like std::string
    CompactText(const CompactText& other) : CompactText(other.view()) {}
    CompactText(CompactText&& other) noexcept {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.bytes_[kTagAt] = 0;
    }
    ~CompactText() { release(); }

    CompactText& operator=(const CompactText& other) {
        if (this != &other) assign(other.view());
        return *this;
    }
    CompactText& operator=(CompactText&& other) noexcept {
        if (this == &other) return *this;
        release();
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.bytes_[kTagAt] = 0;
        return *this;
    }
    CompactText& operator=(std::string_view text) { return assign(text); }
    CompactText& operator=(const char* text) { return assign(std::string_view(text)); }
    CompactText& operator=(const std::string& text) { return assign(std::string_view(text)); }

    // `text` may be a view into this text.
    CompactText& assign(std::string_view text);

    bool empty() const noexcept { return size() == 0; }
    std::size_t size() const noexcept { return onHeap() ? heapSize() : static_cast<unsigned char>(bytes_[kTagAt]); }
    const char* data() const noexcept { return onHeap() ? heapData() : bytes_; }
    std::string_view view() const noexcept { return {data(), size()}; }
    operator std::string_view() const noexcept { return view(); }  // NOLINT: implicit like std::string
    std::string str() const { return std::string(view()); }
    // Whether the text took a heap block (longer than kInlineCapacity).
    bool onHeap() const noexcept { return static_cast<unsigned char>(bytes_[kTagAt]) == kHeapTag; }

    friend bool operator==(const CompactText& a, const CompactText& b) noexcept { return a.view() == b.view(); }
    friend std::strong_ordering operator<=>(const CompactText& a, const CompactText& b) noexcept {
        return a.view().compare(b.view()) <=> 0;
    }
    // Against anything that reads as a text: std::string_view, std::string, a C string.
    template <class T>
        requires(!std::same_as<std::remove_cvref_t<T>, CompactText> && std::convertible_to<const T&, std::string_view>)
    friend bool operator==(const CompactText& a, const T& b) noexcept {
        return a.view() == std::string_view(b);
    }
    template <class T>
        requires(!std::same_as<std::remove_cvref_t<T>, CompactText> && std::convertible_to<const T&, std::string_view>)
    friend std::strong_ordering operator<=>(const CompactText& a, const T& b) noexcept {
        return a.view().compare(std::string_view(b)) <=> 0;
    }

private:
    // Inline: the bytes from the start, their count in the last byte. On the
    // heap: the block's address, then the length in seven bytes (written byte
    // by byte, so the layout does not depend on the machine's byte order),
    // and kHeapTag in the last byte.
    static constexpr std::size_t kTagAt = 15;
    static constexpr std::size_t kSizeAt = sizeof(char*);
    static constexpr std::size_t kSizeBytes = kTagAt - kSizeAt;
    static constexpr unsigned char kHeapTag = 0x80;

    void set(std::string_view text);
    void release() noexcept;
    const char* heapData() const noexcept {
        const char* block;
        std::memcpy(&block, bytes_, sizeof block);
        return block;
    }
    std::size_t heapSize() const noexcept {
        std::size_t size = 0;
        for (std::size_t i = kSizeBytes; i-- > 0;) size = (size << 8) | static_cast<unsigned char>(bytes_[kSizeAt + i]);
        return size;
    }

    alignas(char*) char bytes_[16] = {};
};

static_assert(sizeof(CompactText) == 16);

// Writes the bytes as they are (for test failure messages and diagnostics).
std::ostream& operator<<(std::ostream& out, const CompactText& text);

}  // namespace stacksew::compose
