/*
 * Packs where each value came from (a source index and a line) into small words. An OriginRef is a
 * 64-bit word holding one origin, a pair of small origins, or an index into the OriginLists arena
 * that ActiveOrigins returns; OriginScope installs that arena for a span of code. The arena stores
 * chains back to front, each element linking to the one before it, so Join can append without
 * copying. OriginSlots encodes a record's origins into a heap array of 32-bit words, either as
 * 16-bit steps from a base origin or as one word per origin, and decodes that array back.
 */
#include "compose/model/origin.hpp"

#include <algorithm>


namespace stacksew::compose {

namespace {

constexpr unsigned kSourceShift = 32;
constexpr std::uint64_t kSourceMask = 0xffff;

}  // namespace

OriginRef OriginRef::Single(Origin origin) {
    if (!origin) return {};
    if (origin.source <= kSourceMask) {
        return FromWord((std::uint64_t{origin.source} << kSourceShift) | origin.line);
    }
    // More sources than a word holds: a list of one.
    OriginLists* lists = ActiveOrigins();
    // Without an active arena, a larger source cannot be recorded and yields an empty ref.
    return lists ? lists->Make(std::span<const Origin>(&origin, 1)) : OriginRef();
}

namespace {
constexpr unsigned kPairLineBits = 26;
constexpr std::uint32_t kPairLineMask = (std::uint32_t{1} << kPairLineBits) - 1;
// A pair half holds a source from 1 to 31 in 5 bits above a 26-bit line, 31 bits in all, so two
// halves fit in bits 0 to 61.
bool pairs(Origin o) { return o.source != 0 && o.source < 32 && o.line <= kPairLineMask; }
std::uint64_t pairHalf(Origin o) { return (std::uint64_t{o.source} << kPairLineBits) | o.line; }
Origin fromHalf(std::uint64_t half) {
    return Origin{static_cast<std::uint32_t>(half >> kPairLineBits), static_cast<std::uint32_t>(half & kPairLineMask)};
}
}  // namespace

OriginRef OriginRef::Pair(Origin first, Origin second) {
    if (!pairs(first) || !pairs(second)) {
        OriginLists* lists = ActiveOrigins();
        const Origin both[] = {first, second};
        // When either origin is too big for a half, both go to the arena; with no arena, only the
        // second origin is kept.
        return lists ? lists->Make(both) : Single(second);
    }
    return FromWord(kPairBit | (pairHalf(first) << 31) | pairHalf(second));
}

OriginRef OriginRef::Unpaired() const {
    // Turns a pair into an arena list so that toWord can store it; with no arena, it falls back to
    // the later origin.
    if (!IsPair()) return *this;
    OriginLists* lists = ActiveOrigins();
    const std::vector<Origin> both = Origins();
    return lists ? lists->Make(both) : Single(both.back());
}

std::vector<Origin> OriginRef::Origins() const {
    if (!*this) return {};
    if (IsPair()) return {fromHalf((word_ >> 31) & 0x7fffffff), fromHalf(word_ & 0x7fffffff)};
    if (!IsList()) return {Last()};
    const OriginLists* lists = ActiveOrigins();
    return lists ? lists->Get(*this) : std::vector<Origin>();
}

Origin OriginRef::Last() const {
    if (!*this) return {};
    if (IsPair()) return fromHalf(word_ & 0x7fffffff);
    if (!IsList()) {
        return Origin{static_cast<std::uint32_t>((word_ >> kSourceShift) & kSourceMask),
                      static_cast<std::uint32_t>(word_)};
    }
    const OriginLists* lists = ActiveOrigins();
    return lists ? lists->Last(*this) : Origin{};
}

OriginRef Join(OriginRef a, OriginRef b) {
    if (!a) return b;
    if (!b || a == b) return a;
    // Two single refs become a pair, and Pair itself moves them to the arena when either is too
    // large.
    if (!a.IsList() && !a.IsPair() && !b.IsList() && !b.IsPair()) return OriginRef::Pair(a.Last(), b.Last());
    OriginLists* lists = ActiveOrigins();
    // With no arena the history cannot grow, so a is returned and b's origins are not added.
    if (!lists) return a;
    if (!b.IsList() && !b.IsPair()) {
        const Origin o = b.Last();
        return lists->Append(a, std::span<const Origin>(&o, 1));
    }
    // A pair or list b is expanded to its origins, oldest first, and each is appended behind a.
    const std::vector<Origin> more = b.Origins();
    return lists->Append(a, more);
}

std::uint32_t OriginLists::push(Origin origin, std::uint32_t before) {
    // The layout is fixed when the arena is empty: with 32 or more names, a source no longer fits
    // the narrow entry's 5 bits, so every entry is stored wide.
    if (size_ == 0) isWide_ = names.size() >= 32;
    const std::size_t at = size_ % kChunk;
    if (isWide_) {
        if (at == 0) wide_.push_back(std::make_unique<Wide[]>(kChunk));
        wide_.back()[at] = Wide{origin, before};
    } else {
        if (at == 0) narrow_.push_back(std::make_unique<Narrow[]>(kChunk));
        narrow_.back()[at] = Narrow{(origin.source << 27) | (origin.line & ((1u << 27) - 1)), before};
    }
    // Returns the new element's index plus one, so 0 can mean that no element comes before; the
    // next push links back to this value.
    return static_cast<std::uint32_t>(++size_);
}

Origin OriginLists::originAt(std::uint64_t index) const {
    if (isWide_) return wide_[index / kChunk][index % kChunk].origin;
    const std::uint32_t word = narrow_[index / kChunk][index % kChunk].origin;
    return Origin{word >> 27, word & ((1u << 27) - 1)};
}

std::uint32_t OriginLists::beforeAt(std::uint64_t index) const {
    return isWide_ ? wide_[index / kChunk][index % kChunk].before : narrow_[index / kChunk][index % kChunk].before;
}

OriginRef OriginLists::append(OriginRef to, std::span<const Origin> origins) {
    if (origins.empty()) return to;
    std::uint32_t before = 0;
    if (to.IsList()) {
        // A list ref holds the zero-based index of its last element, and adding one gives the link
        // value that push expects.
        before = static_cast<std::uint32_t>((to.word() & ~OriginRef::kListBit) + 1);
    } else if (to) {
        // A single origin or a pair starts the chain.
        for (const Origin& o : to.Origins()) before = push(o, before);
    }
    for (const Origin& o : origins) before = push(o, before);
    // before is one past the last pushed index; earlier elements stay shared with the chain that
    // was appended to.
    return OriginRef::FromWord(OriginRef::kListBit | (before - 1));
}

bool OriginLists::PrintableAsciiNames() const {
    // Worked out on the first call and cached, with -1 meaning not yet known; names added later
    // are not checked again.
    if (printableNames_ < 0) {
        printableNames_ = 1;
        for (const std::string& name : names) {
            for (const char c : name) {
                if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) printableNames_ = 0;
            }
        }
    }
    return printableNames_ == 1;
}

std::vector<Origin> OriginLists::Get(OriginRef ref) const {
    std::vector<Origin> out;
    if (!ref.IsList()) return out;
    std::uint64_t at = (ref.word() & ~OriginRef::kListBit) + 1;
    // Follows the before links back from the ref's element until 0, then reverses. For example, a
    // ref naming index 2 in the chain 0←1←2 collects indexes 2, 1, 0 and returns them as 0, 1, 2.
    while (at != 0 && at <= size_) {
        out.push_back(originAt(at - 1));
        at = beforeAt(at - 1);
    }
    std::reverse(out.begin(), out.end());
    return out;
}

Origin OriginLists::Last(OriginRef ref) const {
    const std::uint64_t index = ref.word() & ~OriginRef::kListBit;
    // An index at or beyond the arena's size gives an empty origin.
    return ref.IsList() && index < size_ ? originAt(index) : Origin{};
}

namespace detail {
OriginLists* activeOrigins = nullptr;
}  // namespace detail

// Each scope saves the active arena and its destructor restores it, so nested scopes must end in
// the reverse order of their creation.
OriginScope::OriginScope(OriginLists& lists) : before_(detail::activeOrigins) { detail::activeOrigins = &lists; }
OriginScope::~OriginScope() { detail::activeOrigins = before_; }

namespace {

constexpr unsigned kWordLineBits = 27;
constexpr std::uint32_t kWordLineMask = (std::uint32_t{1} << kWordLineBits) - 1;
constexpr std::uint32_t kRunEntries = 1;
constexpr std::uint32_t kRunNulls = 2;

// Packs a ref into 32 bits. An empty ref gives 0; a single origin with a source below 32 and a
// 27-bit line gives source<<27 | line; a list gives its index plus one. A larger single origin is
// first moved into the arena. With no arena, or with an index of 1<<27 - 1 or more, the word is 0.
std::uint32_t toWord(OriginRef ref) {
    if (!ref) return 0;
    ref = ref.Unpaired();
    if (!ref.IsList()) {
        const Origin o = ref.Last();
        if (o.source < 32 && o.line <= kWordLineMask) return (o.source << kWordLineBits) | o.line;
        OriginLists* lists = ActiveOrigins();
        if (lists == nullptr) return 0;
        ref = lists->Make(std::span<const Origin>(&o, 1));
    }
    const std::uint64_t index = ref.word() & ~(std::uint64_t{1} << 63);
    return index < kWordLineMask ? static_cast<std::uint32_t>(index + 1) : 0;
}

OriginRef fromWord(std::uint32_t word) {
    if (word == 0) return {};
    if ((word >> kWordLineBits) != 0) return OriginRef::Single(word >> kWordLineBits, word & kWordLineMask);
    return OriginRef::FromWord((std::uint64_t{1} << 63) | (word - 1));
}

std::uint32_t nameHash(std::string_view name) {
    // Mixes each byte by xor and then multiply; null entries are told apart only by their field
    // and this hash, never by the name text.
    std::uint32_t h = 2166136261u;
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    return h;
}

}  // namespace

OriginRef RecordOrigins::NullEntry(std::size_t index, std::string_view name) const {
    const std::uint32_t h = nameHash(name);
    for (const Null& n : nulls) {
        if (n.field == index && n.nameHash == h) return n.origin;
    }
    return {};
}

void RecordOrigins::SetNullEntry(std::size_t index, std::string_view name, OriginRef ref) {
    const std::uint32_t h = nameHash(name);
    for (Null& n : nulls) {
        if (n.field == index && n.nameHash == h) {
            n.origin = ref;
            return;
        }
    }
    // An existing field and hash is overwritten in place and a new one is appended, so each pair
    // appears at most once.
    nulls.push_back(Null{static_cast<std::uint32_t>(index), h, ref});
}

namespace {

constexpr std::uint32_t kNarrowBit = std::uint32_t{1} << 31;

// The narrow form: each origin after the record's own is a 16-bit step from
// a base origin, two to a word: 0 for none, 1 to 0x7fff for the base's file
// at the base's line plus the step less one; 0x8000 puts the origin's whole
// word in the two steps after it. The base is the first line of the file that
// gives most of the record's origins, so that a record read whole, or merged
// from a few files, mostly takes steps. A record with null map entries keeps
// the wide form.
constexpr std::uint16_t kEscape = 0x8000;
constexpr std::uint16_t kEscapePair = 0x8001;  // a pair's word in the four steps after it

void pushStep(Origin base, OriginRef ref, std::vector<std::uint16_t>& steps) {
    if (!ref) return steps.push_back(0);
    if (ref.IsPair()) {
        // A pair's 64-bit word is copied as four 16-bit steps, low bits first, since toWord would
        // move it into the arena.
        steps.push_back(kEscapePair);
        for (unsigned k = 0; k < 4; ++k) steps.push_back(static_cast<std::uint16_t>(ref.word() >> (16 * k)));
        return;
    }
    if (!ref.IsList()) {
        const Origin o = ref.Last();
        if (o.source == base.source && o.line >= base.line && o.line - base.line < kEscape - 1) {
            return steps.push_back(static_cast<std::uint16_t>(o.line - base.line + 1));
        }
    }
    const std::uint32_t word = toWord(ref);
    steps.push_back(kEscape);
    steps.push_back(static_cast<std::uint16_t>(word));
    steps.push_back(static_cast<std::uint16_t>(word >> 16));
}

// The base origin of a record's origins: the first line of the file that most of them name.
Origin baseOf(const RecordOrigins& o) {
    // A record's origins come from a few files; a ninth file and later ones are not counted.
    struct Seen {
        std::uint32_t source = 0, count = 0, line = 0;
    };
    Seen seen[8];
    std::size_t files = 0;
    const auto count = [&](OriginRef ref) {
        // Only single refs are counted, since lists and pairs always take an escape step.
        if (!ref || ref.IsList() || ref.IsPair()) return;
        const Origin x = ref.Last();
        for (std::size_t i = 0; i < files; ++i) {
            if (seen[i].source == x.source) {
                ++seen[i].count;
                seen[i].line = std::min(seen[i].line, x.line);
                return;
            }
        }
        // Each file keeps its lowest line, so no counted origin from the base file lies before the
        // base line.
        if (files < std::size(seen)) seen[files++] = Seen{x.source, 1, x.line};
    };
    for (OriginRef f : o.fields) count(f);
    for (const auto& run : o.entries) {
        for (OriginRef e : run) count(e);
    }
    Origin base{};
    std::uint32_t most = 0;
    for (std::size_t i = 0; i < files; ++i) {
        // A strict comparison keeps the first file seen when two counts are equal.
        if (seen[i].count > most) {
            most = seen[i].count;
            base = Origin{seen[i].source, seen[i].line};
        }
    }
    return base;
}

bool narrowForm(const RecordOrigins& o, std::size_t fields, std::vector<std::uint16_t>& steps, Origin& base) {
    // Records with null entries, and records with no single origin to take a base from, use the
    // wide form.
    if (!o.nulls.empty()) return false;
    base = baseOf(o);
    if (!base) return false;
    for (std::size_t i = 0; i < fields; ++i) pushStep(base, o.fields[i], steps);
    for (std::size_t i = 0; i < o.entries.size(); ++i) {
        if (o.entries[i].empty()) continue;
        // A run head packs the field in 6 bits above a 10-bit count, so more than 1023 entries or
        // a field past 63 falls back to the wide form. Empty runs are skipped, so a head is never
        // 0.
        if (o.entries[i].size() > 0x3ff || i > 0x3f) return false;
        steps.push_back(static_cast<std::uint16_t>((i << 10) | o.entries[i].size()));
        for (OriginRef ref : o.entries[i]) pushStep(base, ref, steps);
    }
    return true;
}

}  // namespace

std::uint32_t* OriginSlots::Encode(const RecordOrigins& o) {
    // Trailing empty field origins are dropped; the header stores how many remain.
    std::size_t fields = o.fields.size();
    while (fields > 0 && !o.fields[fields - 1]) --fields;
    // Scratch kept between calls: a read or a merge encodes every record it makes.
    thread_local std::vector<std::uint32_t> words;
    thread_local std::vector<std::uint16_t> steps;
    // Word 0 is the header, filled in last; word 1 is the record's own origin.
    words.assign({0, toWord(o.self)});
    steps.clear();
    Origin base{};
    if (narrowForm(o, fields, steps, base)) {
        // The base goes in word 2, then the steps two to a word, low half first. An odd count
        // leaves a zero high half, which the decoder reads as a head with count 0.
        words.push_back(toWord(OriginRef::Single(base)));
        for (std::size_t i = 0; i < steps.size(); i += 2) {
            words.push_back(steps[i] | (i + 1 < steps.size() ? std::uint32_t{steps[i + 1]} << 16 : 0));
        }
        // The header holds the total length in the low 24 bits, the field count from bit 24, and
        // bit 31 for the narrow form.
        words[0] = static_cast<std::uint32_t>(words.size() & 0xffffff) | (static_cast<std::uint32_t>(fields) << 24) |
                   kNarrowBit;
    } else {
        for (std::size_t i = 0; i < fields; ++i) words.push_back(toWord(o.fields[i]));
        for (std::size_t i = 0; i < o.entries.size(); ++i) {
            if (o.entries[i].empty()) continue;
            const std::size_t count = std::min<std::size_t>(o.entries[i].size(), 0xffffff);
            words.push_back((kRunEntries << 30) | (static_cast<std::uint32_t>(i) << 24) |
                            static_cast<std::uint32_t>(count));
            for (std::size_t k = 0; k < count; ++k) words.push_back(toWord(o.entries[i][k]));
        }
        for (const RecordOrigins::Null& n : o.nulls) {
            // Each null entry is its own run of count 1: the head, the name hash, then the origin
            // word.
            words.push_back((kRunNulls << 30) | (n.field << 24) | 1);
            words.push_back(n.nameHash);
            words.push_back(toWord(n.origin));
        }
        words[0] = static_cast<std::uint32_t>(words.size() & 0xffffff) | (static_cast<std::uint32_t>(fields) << 24);
    }
    // The caller owns the array, whose length is in its own header; Copy and Decode read that
    // length.
    auto* slots = new std::uint32_t[words.size()];
    std::copy(words.begin(), words.end(), slots);
    return slots;
}

RecordOrigins OriginSlots::Decode(const std::uint32_t* slots) {
    RecordOrigins o;
    if (slots == nullptr) return o;
    const std::uint32_t length = slots[0] & 0xffffff;
    const std::uint32_t fields = (slots[0] >> 24) & 0x7f;
    o.self = fromWord(slots[1]);
    if ((slots[0] & kNarrowBit) != 0) {
        const Origin base = fromWord(slots[2]).Last();
        // Words from index 3 up to the length hold the steps, two to each word.
        const std::size_t stepCount = 2 * (length - 3);
        const auto stepAt = [&](std::size_t k) {
            return static_cast<std::uint16_t>(slots[3 + k / 2] >> (16 * (k % 2)));
        };
        std::size_t k = 0;
        const auto next = [&]() -> OriginRef {
            const std::uint16_t step = stepAt(k++);
            if (step == 0) return {};
            if (step == kEscapePair) {
                std::uint64_t word = 0;
                for (unsigned n = 0; n < 4; ++n) word |= std::uint64_t{stepAt(k + n)} << (16 * n);
                k += 4;
                return OriginRef::FromWord(word);
            }
            if (step != kEscape) return OriginRef::Single(base.source, base.line + step - 1);
            const std::uint32_t word = stepAt(k) | (std::uint32_t{stepAt(k + 1)} << 16);
            k += 2;
            return fromWord(word);
        };
        o.fields.reserve(fields);
        // Every read checks k against stepCount, so decoding stops at the last stored step even
        // when a count claims more.
        for (std::uint32_t i = 0; i < fields && k < stepCount; ++i) o.fields.push_back(next());
        while (k < stepCount) {
            const std::uint16_t head = stepAt(k++);
            const std::size_t count = head & 0x3ff;
            if (count == 0) break;  // the padding of an odd number of steps
            std::vector<OriginRef>& entries = o.MutableEntries(head >> 10);
            entries.reserve(count);
            for (std::size_t n = 0; n < count && k < stepCount; ++n) entries.push_back(next());
        }
        return o;
    }
    o.fields.reserve(fields);
    // In the wide form, one word per field is followed by runs; a head's top two bits tell entry
    // runs from null runs, and a null run stores a hash and an origin word for each entry.
    for (std::uint32_t i = 0; i < fields; ++i) o.fields.push_back(fromWord(slots[2 + i]));
    std::uint32_t at = 2 + fields;
    while (at < length) {
        const std::uint32_t head = slots[at++];
        const std::uint32_t kind = head >> 30;
        const std::uint32_t field = (head >> 24) & 0x3f;
        const std::uint32_t count = head & 0xffffff;
        if (kind == kRunEntries) {
            std::vector<OriginRef>& entries = o.MutableEntries(field);
            entries.reserve(count);
            for (std::uint32_t k = 0; k < count && at < length; ++k) entries.push_back(fromWord(slots[at++]));
        } else {
            for (std::uint32_t k = 0; k < count && at + 1 < length; ++k, at += 2) {
                o.nulls.push_back(RecordOrigins::Null{field, slots[at], fromWord(slots[at + 1])});
            }
        }
    }
    return o;
}

// Reads the record's own origin from word 1 without decoding the rest.
OriginRef OriginSlots::Self(const std::uint32_t* slots) { return slots == nullptr ? OriginRef() : fromWord(slots[1]); }

std::uint32_t* OriginSlots::Copy(const std::uint32_t* slots) {
    if (slots == nullptr) return nullptr;
    const std::uint32_t length = slots[0] & 0xffffff;
    auto* copy = new std::uint32_t[length];
    std::copy(slots, slots + length, copy);
    return copy;
}

}  // namespace stacksew::compose
