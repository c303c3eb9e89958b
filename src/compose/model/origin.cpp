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
    if (!IsList()) return {Last()};
    const OriginLists* lists = ActiveOrigins();
    return lists ? lists->Get(*this) : std::vector<Origin>();
}

Origin OriginRef::Last() const {
    if (!*this) return {};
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
    OriginLists* lists = ActiveOrigins();
    if (!lists) return a;
    if (!b.IsList()) {
        const Origin o = b.Last();
        return lists->Append(a, std::span<const Origin>(&o, 1));
    }
    const std::vector<Origin> more = b.Origins();
    return lists->Append(a, more);
}

std::uint32_t OriginLists::push(Origin origin, std::uint32_t before) {
    if (size_ == 0) isWide_ = names.size() >= 32;
    const std::size_t at = size_ % kChunk;
    if (isWide_) {
        if (at == 0) wide_.push_back(std::make_unique<Wide[]>(kChunk));
        wide_.back()[at] = Wide{origin, before};
    } else {
        if (at == 0) narrow_.push_back(std::make_unique<Narrow[]>(kChunk));
        narrow_.back()[at] = Narrow{(origin.source << 27) | (origin.line & ((1u << 27) - 1)), before};
    }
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
        before = static_cast<std::uint32_t>((to.word() & ~OriginRef::kListBit) + 1);
    } else if (to) {
        before = push(to.Last(), 0);  // a single origin starts the chain
    }
    for (const Origin& o : origins) before = push(o, before);
    return OriginRef::FromWord(OriginRef::kListBit | (before - 1));
}

std::vector<Origin> OriginLists::Get(OriginRef ref) const {
    std::vector<Origin> out;
    if (!ref.IsList()) return out;
    std::uint64_t at = (ref.word() & ~OriginRef::kListBit) + 1;
    while (at != 0 && at <= size_) {
        out.push_back(originAt(at - 1));
        at = beforeAt(at - 1);
    }
    std::reverse(out.begin(), out.end());
    return out;
}

Origin OriginLists::Last(OriginRef ref) const {
    const std::uint64_t index = ref.word() & ~OriginRef::kListBit;
    return ref.IsList() && index < size_ ? originAt(index) : Origin{};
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

namespace {

constexpr std::uint32_t kNarrowBit = std::uint32_t{1} << 31;

// The narrow form: a record whose every origin is in its own file, at its
// line or below it by less than 2^15 lines (most records of a document read
// whole), keeps each after the record's own as a 16-bit step, two to a word.
bool narrowStep(OriginRef self, OriginRef ref, std::uint16_t& step) {
    if (!ref) {
        step = 0;
        return true;
    }
    if (ref.IsList() || self.IsList()) return false;
    const Origin s = self.Last();
    const Origin o = ref.Last();
    if (o.source != s.source || o.line < s.line || o.line - s.line >= 0x7fff) return false;
    step = static_cast<std::uint16_t>(o.line - s.line + 1);
    return true;
}

bool narrowForm(const RecordOrigins& o, std::size_t fields, std::vector<std::uint16_t>& steps) {
    if (!o.self || o.self.IsList() || !o.nulls.empty()) return false;
    std::uint16_t step = 0;
    for (std::size_t i = 0; i < fields; ++i) {
        if (!narrowStep(o.self, o.fields[i], step)) return false;
        steps.push_back(step);
    }
    for (std::size_t i = 0; i < o.entries.size(); ++i) {
        if (o.entries[i].empty()) continue;
        if (o.entries[i].size() > 0x3ff) return false;
        steps.push_back(static_cast<std::uint16_t>((i << 10) | o.entries[i].size()));
        for (OriginRef ref : o.entries[i]) {
            if (!narrowStep(o.self, ref, step)) return false;
            steps.push_back(step);
        }
    }
    return true;
}

}  // namespace

std::uint32_t* OriginSlots::Encode(const RecordOrigins& o) {
    std::size_t fields = o.fields.size();
    while (fields > 0 && !o.fields[fields - 1]) --fields;
    std::vector<std::uint32_t> words{0, toWord(o.self)};
    std::vector<std::uint16_t> steps;
    if (narrowForm(o, fields, steps)) {
        for (std::size_t i = 0; i < steps.size(); i += 2) {
            words.push_back(steps[i] | (i + 1 < steps.size() ? std::uint32_t{steps[i + 1]} << 16 : 0));
        }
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
            words.push_back((kRunNulls << 30) | (n.field << 24) | 1);
            words.push_back(n.nameHash);
            words.push_back(toWord(n.origin));
        }
        words[0] = static_cast<std::uint32_t>(words.size() & 0xffffff) | (static_cast<std::uint32_t>(fields) << 24);
    }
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
        const Origin self = o.self.Last();
        const std::size_t stepCount = 2 * (length - 2);
        const auto stepAt = [&](std::size_t k) {
            return static_cast<std::uint16_t>(slots[2 + k / 2] >> (16 * (k % 2)));
        };
        const auto originOf = [&](std::uint16_t step) {
            return step == 0 ? OriginRef() : OriginRef::Single(self.source, self.line + step - 1);
        };
        std::size_t k = 0;
        for (std::uint32_t i = 0; i < fields && k < stepCount; ++i) o.fields.push_back(originOf(stepAt(k++)));
        while (k < stepCount) {
            const std::uint16_t head = stepAt(k++);
            const std::size_t count = head & 0x3ff;
            if (count == 0) break;  // the padding of an odd number of steps
            std::vector<OriginRef>& entries = o.MutableEntries(head >> 10);
            for (std::size_t n = 0; n < count && k < stepCount; ++n) entries.push_back(originOf(stepAt(k++)));
        }
        return o;
    }
    for (std::uint32_t i = 0; i < fields; ++i) o.fields.push_back(fromWord(slots[2 + i]));
    std::uint32_t at = 2 + fields;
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

OriginRef OriginSlots::Self(const std::uint32_t* slots) { return slots == nullptr ? OriginRef() : fromWord(slots[1]); }

std::uint32_t* OriginSlots::Copy(const std::uint32_t* slots) {
    if (slots == nullptr) return nullptr;
    const std::uint32_t length = slots[0] & 0xffffff;
    auto* copy = new std::uint32_t[length];
    std::copy(slots, slots + length, copy);
    return copy;
}

}  // namespace stacksew::compose
