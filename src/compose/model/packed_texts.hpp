#pragma once
// A list of texts stored end to end in one block: each text is its length
// (a variable-length number) followed by its bytes. A service holds most of
// its content in such lists (environment, labels, volumes, ...), and a large
// merge holds millions of short entries: one block per list keeps them near
// the size they have in the document, where one string per entry costs three
// to four times that and an allocation each.
//
// The list reads like a sequence of std::string_view; it is changed by
// appending, by erasing entries in place and by assigning new entries. Every
// change may take views into the list itself. The encoding is canonical, so
// two lists are equal exactly when their blocks are.
#include <cstddef>
#include <cstdint>
#include <concepts>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace stacksew::compose {

template <class Texts>
class KeyedEntries;

class PackedTexts {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        const_iterator() = default;
        std::string_view operator*() const { return {at_ + lengthBytes_, length_}; }
        const_iterator& operator++() {
            at_ += lengthBytes_ + length_;
            decode();
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }

    private:
        friend class PackedTexts;
        const_iterator(const char* at, const char* end) : at_(at), end_(end) { decode(); }
        void decode();

        const char* at_ = nullptr;
        const char* end_ = nullptr;
        std::size_t length_ = 0;
        std::size_t lengthBytes_ = 0;
    };
    using iterator = const_iterator;
    using value_type = std::string_view;
    using size_type = std::size_t;

    PackedTexts() = default;
    PackedTexts(std::initializer_list<std::string_view> texts);
    // Lists built from strings, mostly where records are made by hand.
    PackedTexts(const std::vector<std::string>& texts);  // NOLINT: implicit on purpose
    // A list of exactly the room its texts take, for lists built whole.
    explicit PackedTexts(std::span<const std::string_view> texts);
    PackedTexts(const PackedTexts& other);
    PackedTexts(PackedTexts&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    PackedTexts& operator=(const PackedTexts& other);
    PackedTexts& operator=(PackedTexts&& other) noexcept;
    ~PackedTexts();

    std::size_t size() const { return block_ == nullptr ? 0 : block_->count; }
    bool empty() const { return size() == 0; }
    const_iterator begin() const;
    const_iterator end() const;
    // The first text; the list must not be empty.
    std::string_view front() const { return *begin(); }

    // Room for `count` more texts of `bytes` bytes in all, so that the appends
    // that follow do not grow the block again.
    void reserve(std::size_t count, std::size_t bytes);
    // `text` may be a view into this list.
    void push_back(std::string_view text);
    // Replaces the texts by `texts`, in a block of exactly their room; they
    // may be views into this list.
    void assign_range(std::span<const std::string_view> texts);
    void clear();
    // Removes the texts for which `remove(text)` holds, keeping the others in
    // order, as std::erase_if does; the number removed. Every text is judged
    // before any moves, so `remove` may hold views into the list.
    template <class Predicate>
    friend size_type erase_if(PackedTexts& list, Predicate remove) {
        std::vector<bool> removed;
        removed.reserve(list.size());
        for (std::string_view text : list) removed.push_back(remove(text));
        return list.eraseMarked(removed);
    }

    bool operator==(const PackedTexts& other) const;
    friend bool operator==(const PackedTexts& list, const std::vector<std::string>& texts);

private:
    template <class List>
    friend class OptionalTexts;
    template <class Texts>
    friend class KeyedEntries;  // holds another form in the block pointer's spare bit

    // Counts of 32 bits keep the header small beside the short lists that
    // most services hold; a list may not reach 4 GiB.
    struct Block {
        std::uint32_t count;
        std::uint32_t used;      // bytes of data in use
        std::uint32_t capacity;  // bytes of data
        char* data() { return reinterpret_cast<char*>(this) + sizeof(Block); }
        const char* data() const { return reinterpret_cast<const char*>(this) + sizeof(Block); }
    };
    // The block of an OptionalTexts that holds no list; never read or freed.
    static inline Block absent_{};

    static std::size_t lengthBytes(std::size_t length);
    static char* putLength(char* at, std::size_t length);
    void grow(std::size_t needed);
    // Removes the texts whose flag is set, in list order.
    size_type eraseMarked(const std::vector<bool>& removed);
    static void release(Block* block);

    Block* block_ = nullptr;
};

// A text list that may be absent (key missing or null) as well as present
// and maybe empty, in the room of one pointer: the absent state is a marker
// block, where std::optional would add a flag and padding to every list of
// every record. It reads like std::optional<List>.
template <class List>
class OptionalTexts {
    static_assert(std::derived_from<List, PackedTexts> && sizeof(List) == sizeof(PackedTexts));

public:
    using value_type = List;

    OptionalTexts() noexcept { markAbsent(); }
    OptionalTexts(std::nullopt_t) noexcept { markAbsent(); }  // NOLINT: implicit like std::optional
    OptionalTexts(const OptionalTexts& other) {
        if (other) {
            list_ = other.list_;
        } else {
            markAbsent();
        }
    }
    // A moved-from list stays present (and empty) or absent, as with std::optional.
    OptionalTexts(OptionalTexts&& other) noexcept {
        if (other) {
            list_ = std::move(other.list_);
        } else {
            markAbsent();
        }
    }
    template <class U = List>
        requires(!std::same_as<std::remove_cvref_t<U>, OptionalTexts> &&
                 !std::same_as<std::remove_cvref_t<U>, std::nullopt_t> && std::constructible_from<List, U &&>)
    OptionalTexts(U&& value) : list_(std::forward<U>(value)) {}  // NOLINT: implicit like std::optional
    ~OptionalTexts() {
        if (!has_value()) list_.block_ = nullptr;
    }

    OptionalTexts& operator=(const OptionalTexts& other) {
        if (this != &other) *this = OptionalTexts(other);
        return *this;
    }
    OptionalTexts& operator=(OptionalTexts&& other) noexcept {
        if (this == &other) return *this;
        if (!other) {
            reset();
        } else {
            makePresent();
            list_ = std::move(other.list_);
        }
        return *this;
    }
    OptionalTexts& operator=(std::nullopt_t) noexcept {
        reset();
        return *this;
    }
    template <class U = List>
        requires(!std::same_as<std::remove_cvref_t<U>, OptionalTexts> &&
                 !std::same_as<std::remove_cvref_t<U>, std::nullopt_t> && std::constructible_from<List, U &&>)
    OptionalTexts& operator=(U&& value) {
        List taken(std::forward<U>(value));  // built first: `value` may view this list
        makePresent();
        list_ = std::move(taken);
        return *this;
    }

    bool has_value() const noexcept { return list_.block_ != &PackedTexts::absent_; }
    explicit operator bool() const noexcept { return has_value(); }
    List& operator*() { return list_; }
    const List& operator*() const { return list_; }
    List* operator->() { return &list_; }
    const List* operator->() const { return &list_; }
    template <class U>
    List value_or(U&& fallback) const {
        return has_value() ? list_ : List(std::forward<U>(fallback));
    }

    // A present, empty list in place of whatever was there.
    List& emplace() {
        reset();
        list_.block_ = nullptr;
        return list_;
    }
    void reset() noexcept {
        if (!has_value()) return;
        PackedTexts::release(list_.block_);
        markAbsent();
    }

    friend bool operator==(const OptionalTexts& a, const OptionalTexts& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || a.list_ == b.list_);
    }
    friend bool operator==(const OptionalTexts& a, std::nullopt_t) { return !a.has_value(); }
    template <class U>
        requires(!std::same_as<U, OptionalTexts> && !std::same_as<U, std::nullopt_t>)
    friend bool operator==(const OptionalTexts& a, const U& value) {
        return a.has_value() && a.list_ == value;
    }

private:
    template <class Texts>
    friend class KeyedEntries;

    void markAbsent() noexcept { list_.block_ = &PackedTexts::absent_; }
    // Turns an absent list into a present, empty one; a present list stays.
    void makePresent() noexcept {
        if (!has_value()) list_.block_ = nullptr;
    }

    List list_;
};

}  // namespace stacksew::compose
