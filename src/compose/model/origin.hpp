#pragma once
// Where the values of a merged document came from, for --explain.
//
// A value's origin is the source (its position on the command line) and the
// line of its node; a collection's is the list of the sources that gave it,
// each with the line of its key, in fold order. Both are one `OriginRef`:
// a single origin held in the word itself, or a list in the run's
// `OriginLists`. Lists never change once made, so a value and its copies may
// share one; a merge that adds a contributor makes a new list.
//
// The origins of a record sit in its kept-keys block (`RecordOrigins`), the
// one of a kept value in that value's padding; neither exists unless the
// reader was asked for origins, so a run without --explain pays nothing
// but a null test where a merge or the writer looks for them.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compose/model/compact_text.hpp"

namespace stacksew::compose {

struct Origin {
    std::uint32_t source = 0;  // 1-based position on the command line; 0 for none
    std::uint32_t line = 0;

    explicit operator bool() const { return source != 0; }
    bool operator==(const Origin&) const = default;
};

// None (0), one origin, or a list of them.
class OriginRef {
public:
    constexpr OriginRef() = default;
    static OriginRef Single(Origin origin);
    static OriginRef Single(std::uint32_t source, std::uint32_t line) { return Single(Origin{source, line}); }

    // Two origins held in the word itself (sources below 32, lines below
    // 2^26): the contributors of most collections that two files gave, at no
    // cost in the run's lists.
    static OriginRef Pair(Origin first, Origin second);

    explicit operator bool() const { return word_ != 0; }
    bool operator==(const OriginRef&) const = default;
    bool IsList() const { return (word_ & kListBit) != 0; }
    bool IsPair() const { return (word_ & kPairBit) != 0 && !IsList(); }
    // One origin, none, or a list: a pair made a list of the run's lists.
    OriginRef Unpaired() const;
    // The origins, in order; one for a single origin, none for none.
    std::vector<Origin> Origins() const;
    // The last origin (a scalar's), none for none.
    Origin Last() const;

    std::uint64_t word() const { return word_; }
    static OriginRef FromWord(std::uint64_t word) {
        OriginRef r;
        r.word_ = word;
        return r;
    }

private:
    friend class OriginLists;
    static constexpr std::uint64_t kListBit = std::uint64_t{1} << 63;
    static constexpr std::uint64_t kPairBit = std::uint64_t{1} << 62;
    std::uint64_t word_ = 0;
};

// `a`'s origins followed by `b`'s: the contributors of a collection that
// `b` was folded into.
OriginRef Join(OriginRef a, OriginRef b);

// The lists of one run, and the names of its sources as the comments show them.
// A list is the last node of a chain that runs back to its first origin, so
// that adding a contributor to a list shares the list before it and costs one
// node, however long the list grows.
class OriginLists {
public:
    // A list, of one origin too: what a word or a kept value's padding does
    // not hold goes there.
    OriginRef Make(std::span<const Origin> origins) { return append(OriginRef(), origins); }
    // The list `to` with `origins` after it.
    OriginRef Append(OriginRef to, std::span<const Origin> origins) { return append(to, origins); }
    std::vector<Origin> Get(OriginRef ref) const;
    Origin Last(OriginRef ref) const;

    // Source n (1-based) is names[n - 1].
    std::vector<std::string> names;
    // Whether every name is printable ASCII (asked once, after the names are set).
    bool PrintableAsciiNames() const;

private:
    mutable int printableNames_ = -1;  // unknown until first asked
    // A node holds its origin in one word (source and line, as a record's
    // origins hold them) when the run has fewer than 32 sources, else whole.
    struct Narrow {
        std::uint32_t origin;
        std::uint32_t before;  // the node before, plus 1; 0 at a chain's start
    };
    struct Wide {
        Origin origin;
        std::uint32_t before;
    };
    static constexpr std::size_t kChunk = 16384;
    OriginRef append(OriginRef to, std::span<const Origin> origins);
    std::uint32_t push(Origin origin, std::uint32_t before);
    Origin originAt(std::uint64_t index) const;
    std::uint32_t beforeAt(std::uint64_t index) const;

    std::vector<std::unique_ptr<Narrow[]>> narrow_;
    std::vector<std::unique_ptr<Wide[]>> wide_;
    bool isWide_ = false;
    std::uint64_t size_ = 0;
};

// The lists that origins of this run refer to: set while a run with --explain
// reads, merges and writes; null otherwise. One run at a time. Inline, since
// every fold of a run without the flag asks.
namespace detail {
extern OriginLists* activeOrigins;
}  // namespace detail
inline OriginLists* ActiveOrigins() { return detail::activeOrigins; }
class OriginScope {
public:
    explicit OriginScope(OriginLists& lists);
    ~OriginScope();
    OriginScope(const OriginScope&) = delete;
    OriginScope& operator=(const OriginScope&) = delete;

private:
    OriginLists* before_;
};

// The origins of one record's values, spread out for reading and changing:
// its own (every file's key line), each field's (a scalar's origin, a
// collection's contributors), the entries of its text lists in list order,
// and the map entries it holds as null (by field and a hash of the name).
struct RecordOrigins {
    struct Null {
        std::uint32_t field;
        std::uint32_t nameHash;
        OriginRef origin;
    };
    OriginRef self;
    std::vector<OriginRef> fields;                // by field index
    std::vector<std::vector<OriginRef>> entries;  // by field index
    std::vector<Null> nulls;

    OriginRef Field(std::size_t index) const { return index < fields.size() ? fields[index] : OriginRef(); }
    void SetField(std::size_t index, OriginRef ref) {
        if (fields.size() <= index) fields.resize(index + 1);
        fields[index] = ref;
    }
    std::span<const OriginRef> Entries(std::size_t index) const {
        return index < entries.size() ? std::span<const OriginRef>(entries[index]) : std::span<const OriginRef>();
    }
    std::vector<OriginRef>& MutableEntries(std::size_t index) {
        if (entries.size() <= index) {
            // Room for every field of the largest record at once: the lists come in field order.
            if (entries.capacity() <= index) entries.reserve(std::max<std::size_t>(index + 1, 16));
            entries.resize(index + 1);
        }
        return entries[index];
    }
    OriginRef NullEntry(std::size_t index, std::string_view name) const;
    void SetNullEntry(std::size_t index, std::string_view name, OriginRef ref);
    bool empty() const { return !self && fields.empty() && entries.empty() && nulls.empty(); }
};

// A record's origins as it keeps them: one array of 32-bit words, so that a
// merged document's hundred thousand records each pay a few words for them.
// Word 0 is the array's length (low 24 bits) and the number of field words
// that follow word 1 (high 8 bits), word 1 the record's own origin; then runs of a text list's entries or
// of null map entries, each behind a word naming its kind, field and length.
// An origin takes one word: a source below 32 and a line below 2^27 as they
// are, anything else as a list of the run's OriginLists.
class OriginSlots {
public:
    static std::uint32_t* Encode(const RecordOrigins& origins);
    static RecordOrigins Decode(const std::uint32_t* slots);
    static OriginRef Self(const std::uint32_t* slots);
    static std::uint32_t* Copy(const std::uint32_t* slots);
    static void Free(std::uint32_t* slots) { delete[] slots; }
};

}  // namespace stacksew::compose
