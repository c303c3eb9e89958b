#include "compose/model/origin.hpp"

#include <algorithm>


namespace stacksew::compose {

namespace {

OriginLists* active = nullptr;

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
    return lists ? lists->Make(std::span<const Origin>(&origin, 1)) : OriginRef();
}

std::vector<Origin> OriginRef::Origins() const {
    if (!*this) return {};
    if (!IsList()) return {Origin{static_cast<std::uint32_t>((word_ >> kSourceShift) & kSourceMask),
                                  static_cast<std::uint32_t>(word_)}};
    const OriginLists* lists = ActiveOrigins();
    if (!lists) return {};
    const auto items = lists->Get(*this);
    return {items.begin(), items.end()};
}

Origin OriginRef::Last() const {
    if (!*this) return {};
    if (!IsList()) return Origins().front();
    const OriginLists* lists = ActiveOrigins();
    if (!lists) return {};
    const auto items = lists->Get(*this);
    return items.empty() ? Origin{} : items.back();
}

OriginRef Join(OriginRef a, OriginRef b) {
    if (!a) return b;
    if (!b || a == b) return a;
    OriginLists* lists = ActiveOrigins();
    if (!lists) return a;
    std::vector<Origin> both = a.Origins();
    for (const Origin& o : b.Origins()) both.push_back(o);
    return lists->Make(both);
}

OriginRef OriginLists::Make(std::span<const Origin> origins) {
    if (origins.empty()) return {};
    if (origins.size() == 1 && origins.front().source <= kSourceMask) return OriginRef::Single(origins.front());
    const auto offset = static_cast<std::uint32_t>(items_.size());
    items_.insert(items_.end(), origins.begin(), origins.end());
    lists_.emplace_back(offset, static_cast<std::uint32_t>(origins.size()));
    return OriginRef::FromWord(OriginRef::kListBit | (lists_.size() - 1));
}

std::span<const Origin> OriginLists::Get(OriginRef ref) const {
    if (!ref.IsList()) return {};
    const std::uint64_t index = ref.word() & ~OriginRef::kListBit;
    if (index >= lists_.size()) return {};
    const auto [offset, count] = lists_[index];
    return {items_.data() + offset, count};
}

OriginLists* ActiveOrigins() { return active; }

OriginScope::OriginScope(OriginLists& lists) : before_(active) { active = &lists; }
OriginScope::~OriginScope() { active = before_; }

namespace {

constexpr unsigned kWordLineBits = 27;
constexpr std::uint32_t kWordLineMask = (std::uint32_t{1} << kWordLineBits) - 1;
constexpr std::uint32_t kRunEntries = 1;
constexpr std::uint32_t kRunNulls = 2;

std::uint32_t toWord(OriginRef ref) {
    if (!ref) return 0;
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
    nulls.push_back(Null{static_cast<std::uint32_t>(index), h, ref});
}

std::uint32_t* OriginSlots::Encode(const RecordOrigins& o) {
    std::vector<std::uint32_t> words{0, toWord(o.self), static_cast<std::uint32_t>(o.fields.size())};
    for (OriginRef f : o.fields) words.push_back(toWord(f));
    for (std::size_t i = 0; i < o.entries.size(); ++i) {
        if (o.entries[i].empty()) continue;
        words.push_back((kRunEntries << 30) | (static_cast<std::uint32_t>(i) << 24) |
                        static_cast<std::uint32_t>(o.entries[i].size() & 0xffffff));
        for (std::size_t k = 0; k < o.entries[i].size() && k < 0xffffff; ++k) words.push_back(toWord(o.entries[i][k]));
    }
    for (const RecordOrigins::Null& n : o.nulls) {
        words.push_back((kRunNulls << 30) | (n.field << 24) | 1);
        words.push_back(n.nameHash);
        words.push_back(toWord(n.origin));
    }
    words[0] = static_cast<std::uint32_t>(words.size());
    auto* slots = new std::uint32_t[words.size()];
    std::copy(words.begin(), words.end(), slots);
    return slots;
}

RecordOrigins OriginSlots::Decode(const std::uint32_t* slots) {
    RecordOrigins o;
    if (slots == nullptr) return o;
    const std::uint32_t length = slots[0];
    o.self = fromWord(slots[1]);
    const std::uint32_t fields = slots[2];
    for (std::uint32_t i = 0; i < fields; ++i) o.fields.push_back(fromWord(slots[3 + i]));
    std::uint32_t at = 3 + fields;
    while (at < length) {
        const std::uint32_t head = slots[at++];
        const std::uint32_t kind = head >> 30;
        const std::uint32_t field = (head >> 24) & 0x3f;
        const std::uint32_t count = head & 0xffffff;
        if (kind == kRunEntries) {
            std::vector<OriginRef>& entries = o.MutableEntries(field);
            for (std::uint32_t k = 0; k < count && at < length; ++k) entries.push_back(fromWord(slots[at++]));
        } else {
            for (std::uint32_t k = 0; k < count && at + 1 < length; ++k, at += 2) {
                o.nulls.push_back(RecordOrigins::Null{field, slots[at], fromWord(slots[at + 1])});
            }
        }
    }
    return o;
}

void OriginSlots::SetSelf(std::uint32_t* slots, OriginRef ref) { slots[1] = toWord(ref); }

OriginRef OriginSlots::Self(const std::uint32_t* slots) { return slots == nullptr ? OriginRef() : fromWord(slots[1]); }

std::uint32_t* OriginSlots::Copy(const std::uint32_t* slots) {
    if (slots == nullptr) return nullptr;
    auto* copy = new std::uint32_t[slots[0]];
    std::copy(slots, slots + slots[0], copy);
    return copy;
}

}  // namespace stacksew::compose
