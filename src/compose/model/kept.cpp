/*
 * Implements the owned YAML subtree KeptValue and a record's KeptKeys. A KeptValue is a union
 * whose active member (text, items or entries) follows kind_, so every change of kind goes through
 * destroy and become, and its origin is packed into five bytes that equality and Identity ignore.
 * KeptKeys holds one tagged word: zero, a plain block, a block with origins, or origin slots
 * alone. block() and SetOrigins move between these forms, and Shrink returns to the lighter ones.
 * Identity builds the text under which collections compare as text.
 */
#include "compose/model/kept.hpp"

#include <algorithm>
#include <cstring>

#include "yaml/resolve.hpp"

namespace stacksew::compose {

// Out of line: each of them walks a whole tree, and inlined they cost every
// unit that destroys or copies a kept value the code of the recursion.
void KeptValue::destroy() noexcept {
    // Null and every scalar kind hold text_, so the default branch ends it for all of them.
    switch (kind_) {
        case Kind::Sequence: items_.~vector(); break;
        case Kind::Mapping: entries_.~vector(); break;
        default: text_.~CompactText(); break;
    }
}

namespace {
// A five-byte word: bit 39 flags a list; otherwise bits 27 to 38 hold the source and bits 0 to 26
// the line.
constexpr std::uint64_t kKeptListBit = std::uint64_t{1} << 39;
constexpr std::uint64_t kKeptLineBits = 27;
constexpr std::uint64_t kKeptSourceBits = 12;
}  // namespace

OriginRef KeptValue::origin() const {
    std::uint64_t word = 0;
    // Bytes are stored lowest first, so the loop starts at the last byte to rebuild the word.
    for (std::size_t i = sizeof origin_; i-- > 0;) word = (word << 8) | origin_[i];
    // A zero word reads back as no origin.
    if (word == 0) return {};
    // A list keeps only the low 32 bits of its OriginRef word; bit 63 is set again here before
    // rebuilding it.
    if (word & kKeptListBit) return OriginRef::FromWord((std::uint64_t{1} << 63) | (word & 0xffffffffu));
    return OriginRef::Single(static_cast<std::uint32_t>(word >> kKeptLineBits),
                             static_cast<std::uint32_t>(word & ((std::uint64_t{1} << kKeptLineBits) - 1)));
}

void KeptValue::SetOrigin(OriginRef ref) {
    ref = ref.Unpaired();  // five bytes hold one origin or a list
    std::uint64_t word = 0;
    if (ref && !ref.IsList()) {
        const Origin o = ref.Last();
        if (o.source < (std::uint64_t{1} << kKeptSourceBits) && o.line < (std::uint64_t{1} << kKeptLineBits)) {
            word = (std::uint64_t{o.source} << kKeptLineBits) | o.line;
        } else if (OriginLists* lists = ActiveOrigins()) {
            ref = lists->Make(std::span<const Origin>(&o, 1));
        }
    }
    if (ref && ref.IsList()) word = kKeptListBit | (ref.word() & 0xffffffffu);
    // Written lowest byte first, the order origin() reads them back in.
    for (std::size_t i = 0; i < sizeof origin_; ++i) origin_[i] = static_cast<unsigned char>(word >> (8 * i));
}

void KeptValue::become(Kind kind) {
    // Ends the old member before placing the new one; form_ returns to Usual, but origin_ is left
    // as it was.
    destroy();
    kind_ = kind;
    form_ = Form::Usual;
    switch (kind) {
        case Kind::Sequence: new (&items_) std::vector<KeptValue>(); break;
        case Kind::Mapping: new (&entries_) std::vector<KeptEntry>(); break;
        default: new (&text_) CompactText(); break;
    }
}

// Expects a null value (a fresh one).
void KeptValue::copyFrom(const KeptValue& other) {
    become(other.kind_);
    switch (other.kind_) {
        case Kind::Sequence: items_ = other.items_; break;
        case Kind::Mapping: entries_ = other.entries_; break;
        default: text_ = other.text_; break;
    }
    // Copied after become, which resets the form; the origin bytes go along, though equality
    // ignores them.
    form_ = other.form_;
    std::memcpy(origin_, other.origin_, sizeof origin_);
}

// Built apart first: `other` may be part of this value.
KeptValue& KeptValue::operator=(const KeptValue& other) {
    // Copying into a temporary and then moving it in means `other` is read whole before this
    // value's tree is destroyed.
    if (this != &other) *this = KeptValue(other);
    return *this;
}


// What the const items() and entries() give for a value of another kind.
const std::vector<KeptValue> KeptValue::kNoItems;
const std::vector<KeptEntry> KeptValue::kNoEntries;

KeptValue KeptValue::Text(std::string_view text) {
    KeptValue v;
    // A fresh value is null with text_ already active, so a text kind needs no become.
    v.kind_ = Kind::Text;
    v.text_ = text;
    return v;
}

KeptValue KeptValue::Scalar(Kind kind, std::string_view spelling) {
    KeptValue v;
    // A collection kind ignores the spelling and yields an empty collection.
    if (kind == Kind::Sequence || kind == Kind::Mapping) {
        v.become(kind);
        return v;
    }
    v.kind_ = kind;
    // A null kind keeps no spelling here; SpelledNull keeps one.
    if (kind != Kind::Null) v.text_ = spelling;
    return v;
}

KeptValue KeptValue::SpelledNull(std::string_view spelling) {
    KeptValue v;
    v.text_ = spelling;
    // Only the empty spelling is marked as written as nothing; the kind stays Null either way.
    if (spelling.empty()) v.form_ = Form::Nothing;
    return v;
}

KeptValue KeptValue::Binary(std::string_view bytes) {
    KeptValue v = Text(bytes);
    v.form_ = Form::Binary;
    return v;
}

KeptValue KeptValue::Sequence(std::vector<KeptValue> items) {
    KeptValue v;
    v.become(Kind::Sequence);
    v.items_ = std::move(items);
    return v;
}

KeptValue KeptValue::Mapping(std::vector<KeptEntry> entries) {
    KeptValue v;
    v.become(Kind::Mapping);
    v.entries_ = std::move(entries);
    return v;
}

KeptValue* KeptValue::Find(std::string_view key) {
    if (!IsMapping()) return nullptr;
    for (KeptEntry& entry : entries_) {
        // The first entry with the key decides: a reset one reads as absent, and the search stops
        // there.
        if (entry.key == key) return entry.mark == Mark::Reset ? nullptr : &entry.value;
    }
    return nullptr;
}

// Reuses the non-const search, which changes nothing.
const KeptValue* KeptValue::Find(std::string_view key) const { return const_cast<KeptValue*>(this)->Find(key); }

bool KeptValue::Empty() const {
    switch (kind_) {
        case Kind::Null: return true;
        case Kind::Text: return text_.empty();
        case Kind::Sequence: return items_.empty();
        case Kind::Mapping:
            // A mapping whose entries are all reset, or that has none, counts as empty.
            return std::all_of(entries_.begin(), entries_.end(), [](const KeptEntry& e) { return e.mark == Mark::Reset; });
        // Bool, Int, Float and Timestamp are never empty, even when spelled "0" or "false".
        default: return false;
    }
}

bool KeptValue::FalseOrZero() const {
    if (kind_ != Kind::Bool && kind_ != Kind::Int && kind_ != Kind::Float) return false;
    // The kind alone does not give the value, so the kept spelling is resolved again; a spelling
    // that resolves to another kind gives false.
    const yaml::Resolved r = yaml::ResolvePlain(text_.view());
    switch (r.kind) {
        case yaml::ScalarKind::Bool: return !r.boolean;
        case yaml::ScalarKind::Int: return r.integer == 0;
        case yaml::ScalarKind::Float: return r.number == 0;
        default: return false;
    }
}

// Equal as written: a null or a scalar spelled otherwise differs.
bool KeptValue::operator==(const KeptValue& other) const {
    // Kind and form must both match, then the children or the spelling; the origin takes no part.
    if (kind_ != other.kind_ || form_ != other.form_) return false;
    switch (kind_) {
        case Kind::Sequence: return items_ == other.items_;
        case Kind::Mapping: return entries_ == other.entries_;
        default: return text_ == other.text_;
    }
}

// The empty block that entries() and marks() read while the record keeps nothing.
const KeptBlock KeptKeys::kNone;

KeptBlock& KeptKeys::block() {
    // An existing block is reused whether or not it has origins beside it.
    if (KeptBlock* b = kept(); b != nullptr) return *b;
    if (word_ == 0) {
        auto* b = new KeptBlock();
        word_ = reinterpret_cast<std::uintptr_t>(b);
        return *b;
    }
    // Origins alone: a block that keeps them beside.
    auto* b = new KeptBlockWithOrigins();
    // The slots pointer moves into the new block's box with its tag cleared, and the word takes
    // the block's tag instead.
    b->origins.reset(reinterpret_cast<std::uint32_t*>(word_ & ~kTag));
    word_ = reinterpret_cast<std::uintptr_t>(b) | kWithOrigins;
    return *b;
}

std::uintptr_t KeptKeys::copyOf(const KeptKeys& other) {
    switch (other.tag()) {
        // Each form is copied deeply under its own tag, so the copy never shares a block or slots
        // with `other`.
        case kOriginsOnly: return reinterpret_cast<std::uintptr_t>(OriginSlots::Copy(other.slots())) | kOriginsOnly;
        case kWithOrigins: return reinterpret_cast<std::uintptr_t>(new KeptBlockWithOrigins(*other.withOrigins())) | kWithOrigins;
        default: return other.word_ == 0 ? 0 : reinterpret_cast<std::uintptr_t>(new KeptBlock(*other.kept()));
    }
}

void KeptKeys::reset(std::uintptr_t word) noexcept {
    // Frees what the current word owns, chosen by its tag, before taking the new word.
    switch (tag()) {
        case kOriginsOnly: OriginSlots::Free(reinterpret_cast<std::uint32_t*>(word_ & ~kTag)); break;
        case kWithOrigins: delete withOrigins(); break;
        default: delete kept(); break;
    }
    word_ = word;
}

void KeptKeys::SetOrigins(const RecordOrigins& origins) {
    // Empty origins encode to null, which drops any origins held before.
    std::uint32_t* slots = origins.empty() ? nullptr : OriginSlots::Encode(origins);
    // A block with origins keeps its form and only swaps the slots.
    if (KeptBlockWithOrigins* b = withOrigins(); b != nullptr) return b->origins.reset(slots);
    if (KeptBlock* b = kept(); b != nullptr) {
        // A plain block with no origins to add stays as it is.
        if (slots == nullptr) return;
        auto* with = new KeptBlockWithOrigins();
        // Entries and marks move into the new block; reset then deletes the old, emptied plain
        // block.
        static_cast<KeptBlock&>(*with) = std::move(*b);
        with->origins.reset(slots);
        reset(reinterpret_cast<std::uintptr_t>(with) | kWithOrigins);
        return;
    }
    // Without a block the word becomes the slots alone, or zero, and any slots held before are
    // freed.
    reset(slots != nullptr ? reinterpret_cast<std::uintptr_t>(slots) | kOriginsOnly : 0);
}

void KeptKeys::SetOriginOfSelf(OriginRef origin) {
    // Encoded anew: the narrow form holds the other origins relative to this one.
    RecordOrigins origins = Origins();
    origins.self = origin;
    SetOrigins(origins);
}

KeptValue* KeptKeys::Find(std::string_view key) {
    KeptBlock* b = kept();
    if (!b) return nullptr;
    for (KeptEntry& entry : b->entries) {
        // Unlike KeptValue::Find, this returns the entry whatever its mark; Add always stores
        // Mark::None, and the record's marks stand apart in the block.
        if (entry.key == key) return &entry.value;
    }
    return nullptr;
}

void KeptKeys::Add(std::string_view key, KeptValue value) {
    // Makes the block on first use; no check is made for a key already kept, so a key that may
    // repeat goes through Set.
    block().entries.push_back(KeptEntry{CompactText(key), std::move(value), Mark::None});
}

void KeptKeys::Set(std::string_view key, KeptValue value) {
    // An existing key keeps its place in document order.
    if (KeptValue* found = Find(key)) {
        *found = std::move(value);
        return;
    }
    Add(key, std::move(value));
}

KeptValue KeptKeys::Take(std::string_view key) {
    KeptValue taken;
    if (!kept()) return taken;
    auto& entries = kept()->entries;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->key == key) {
            taken = std::move(it->value);
            // Only the first match is removed; the block stays, even when emptied, until Shrink.
            entries.erase(it);
            break;
        }
    }
    return taken;
}

void KeptKeys::AddMark(Mark mark, std::string_view key) {
    // A mark at the key itself: no entry name, and atEntry is false.
    block().marks.push_back(KeptMark{mark, CompactText(key), CompactText(), false});
}

void KeptKeys::AddEntryMark(Mark mark, std::string_view key, std::string_view name) {
    // A mark at the entry `name` of the map under `key`.
    block().marks.push_back(KeptMark{mark, CompactText(key), CompactText(name), true});
}

void KeptKeys::Shrink() noexcept {
    KeptBlock* b = kept();
    // The block is kept while it holds an entry or a mark.
    if (!b || !b->entries.empty() || !b->marks.empty()) return;
    KeptBlockWithOrigins* with = withOrigins();
    // Released first, so that reset, in deleting the block, leaves the origins alive to be held
    // alone.
    std::uint32_t* origins = with ? with->origins.release() : nullptr;
    reset(origins != nullptr ? reinterpret_cast<std::uintptr_t>(origins) | kOriginsOnly : 0);
}

TagUse ClassifyTag(std::string_view tag) {
    // The merge tags are matched before the type tags, by exact text.
    if (tag == "!reset") return TagUse::Reset;
    if (tag == "!override") return TagUse::Override;
    static constexpr std::string_view known[] = {
        yaml::kStrTag,       yaml::kIntTag, yaml::kFloatTag, yaml::kBoolTag,   yaml::kNullTag,
        yaml::kTimestampTag, yaml::kSeqTag, yaml::kMapTag,   yaml::kBinaryTag, yaml::kMergeTag,
    };
    // Any tag outside the known short forms is Unsupported.
    return std::find(std::begin(known), std::end(known), tag) != std::end(known) ? TagUse::Type : TagUse::Unsupported;
}

namespace {

// Each text goes with its length, so no two structures share an identity.
void appendIdentity(std::string& out, const KeptValue& value) {
    // Writes a length before each text, so "ab" becomes "2:ab" and a text holding brackets or
    // colons cannot pass for structure.
    const auto text = [&](std::string_view t) {
        out += std::to_string(t.size());
        out += ':';
        out += t;
    };
    if (value.IsSequence()) {
        out += '[';
        // Items keep their order: [a, b] and [b, a] differ.
        for (const KeptValue& item : value.items()) appendIdentity(out, item);
        out += ']';
        return;
    }
    if (value.IsMapping()) {
        std::vector<std::pair<std::string, std::string>> parts;
        for (const KeptEntry& entry : value.entries()) {
            // Reset entries take no part, as they read as absent.
            if (entry.mark == Mark::Reset) continue;
            std::string part;
            appendIdentity(part, entry.value);
            parts.emplace_back(entry.key.str(), std::move(part));
        }
        // Sorted by key, so key order does not matter: {b: 1, a: x} gives {1:as1:x1:bs1:1}.
        std::sort(parts.begin(), parts.end());
        out += '{';
        for (const auto& [key, part] : parts) {
            text(key);
            out += part;
        }
        out += '}';
        return;
    }
    // A scalar of any kind writes 's' and its text, so 80 and "80" match; a null writes s0:.
    out += 's';
    text(value.text());
}

}  // namespace

std::string Identity(const KeptValue& value) {
    // A top-level scalar is its bare text, and a null is the empty string.
    if (value.IsScalar() || value.IsNull()) return std::string(value.text());
    // A collection's identity starts with a NUL, which no scalar of a compose file starts with.
    std::string out(1, '\0');
    appendIdentity(out, value);
    return out;
}

}  // namespace stacksew::compose
