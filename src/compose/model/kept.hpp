#pragma once
// Kept keys: with -k every key outside the records, and every value that a
// record's field cannot hold, is kept as an owned YAML subtree (KeptValue) in
// the record that holds the key. Each record carries one `Kept` member, a
// pointer that stays null while the record has nothing kept.
//
// How the other forms of modelled keys are held:
// - A key is held in one place only: in its field, or kept under the field's
//   key when the field cannot hold its value. Such a value is kept whole at
//   the smallest key (`hard: -1` in the nofile record, `nofile: 65535` in
//   ulimits, `command: echo hi` in the service) and written in the field's slot.
// - `environment`, `labels` and `extra_hosts` hold every form in their field
//   (NamedEntries, named_entries.hpp), never under the record's kept keys.
// - A service's `networks` as a list of names is kept as that list; two lists
//   merge as a set, written in natural order. Where a list meets the mapping
//   form its names become attachments without settings in the field's map.
// - `ports`, service `volumes` and service `secrets` hold every form in
//   their field (KeyedEntries, keyed_entries.hpp): a list with a long-syntax
//   entry is kept there whole; where it meets a short list, the short
//   entries join it. Ports are keyed by `host_ip` and `published` like the
//   short `ip:port` source (without `published`, by their whole content),
//   volumes by `target` like the short destination, secrets by `source` like
//   the short name.
// - `depends_on` entries and `ipam.config` entries are records and hold their
//   own kept keys (`required`, `gateway`, ...).
// - `!reset` and `!override` on a mapping value are merge instructions: at a
//   record's key, or at an entry of one of its maps (a section, a service's
//   networks, depends_on), they are marks beside the kept keys; inside a kept
//   value the mapping entry carries its mark. A reset key has no value; an
//   override value is read as usual. Only the last-wins merge acts on them
//   (elsewhere a reset key is absent and an override value a plain one), and
//   they are never written. A flag or number field given false or 0 carries
//   an override mark as well: the field alone holds it as it holds an absent
//   key, and the mark lets it replace a value kept in another form.
#include <cstdint>
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "compose/model/compact_text.hpp"
#include "compose/model/origin.hpp"

namespace stacksew::compose {

enum class Mark : std::uint8_t { None, Reset, Override };

struct KeptEntry;

// One YAML value as read: null, a scalar with its type, a sequence or a
// mapping whose keys are texts, in document order. A value holds its text or
// its entries in the same place, so that a kept tree costs 32 bytes a value.
//
// Scalars are written as the source wrote them: a null keeps its spelling
// ("~", "Null", or nothing at all), a number, boolean or date its digits and
// letters, and a text that came as "!!binary" stays binary.
class KeptValue {
public:
    enum class Kind : std::uint8_t { Null, Text, Bool, Int, Float, Timestamp, Sequence, Mapping };

    // Null. The members that handle the entries are defined below KeptEntry,
    // which they need whole.
    KeptValue();
    KeptValue(const KeptValue& other);
    KeptValue(KeptValue&& other) noexcept;
    KeptValue& operator=(const KeptValue& other);
    KeptValue& operator=(KeptValue&& other) noexcept;
    ~KeptValue();

    static KeptValue Text(std::string_view text);
    // A scalar of another type, held as the source spelled it ("0755", "1e3",
    // "2001-12-14", and "1" for "!!float 1"). The writer adds the type's tag
    // where the spelling alone would read as another type.
    static KeptValue Scalar(Kind kind, std::string_view spelling);
    // A null as the source spelled it: "~", "null", "Null", "NULL", or the
    // empty spelling of a key or dash with no value after it.
    static KeptValue SpelledNull(std::string_view spelling);
    // The bytes of a "!!binary" scalar, written back as one.
    static KeptValue Binary(std::string_view bytes);
    static KeptValue Sequence(std::vector<KeptValue> items);
    static KeptValue Mapping(std::vector<KeptEntry> entries);

    Kind kind() const { return kind_; }
    bool IsNull() const { return kind_ == Kind::Null; }
    bool IsScalar() const { return kind_ != Kind::Null && kind_ != Kind::Sequence && kind_ != Kind::Mapping; }
    bool IsSequence() const { return kind_ == Kind::Sequence; }
    bool IsMapping() const { return kind_ == Kind::Mapping; }

    // A scalar's text or spelling; empty for null and collections.
    std::string_view text() const { return IsScalar() ? text_.view() : std::string_view(); }
    // What the source wrote for a null or a scalar: text() for a scalar, a
    // null's spelling (empty when it had none or was written as nothing).
    std::string_view spelling() const { return holdsText() ? text_.view() : std::string_view(); }
    // A null written as nothing at all (`key:`, a lone `-`).
    bool WrittenAsNothing() const { return form_ == Form::Nothing; }
    // A text read from a "!!binary" scalar; text() gives its bytes.
    bool IsBinary() const { return form_ == Form::Binary; }
    // The items of a sequence and the entries of a mapping; only for a value
    // of that kind (the const forms give nothing for another kind).
    std::vector<KeptValue>& items() { return items_; }
    const std::vector<KeptValue>& items() const { return IsSequence() ? items_ : kNoItems; }
    std::vector<KeptEntry>& entries() { return entries_; }
    const std::vector<KeptEntry>& entries() const { return IsMapping() ? entries_ : kNoEntries; }

    // The value under `key` of a mapping; a reset entry counts as absent.
    KeptValue* Find(std::string_view key);
    const KeptValue* Find(std::string_view key) const;

    // Null, the empty text, or a collection without entries.
    bool Empty() const;
    // The boolean false, or a number that is zero.
    bool FalseOrZero() const;

    bool operator==(const KeptValue& other) const;

    // --explain: where the value came from (a scalar's node, a collection's
    // contributors); none without it. Not part of the value: equality and
    // identity ignore it, copies and moves carry it.
    OriginRef origin() const;
    void SetOrigin(OriginRef origin);

private:
    bool holdsText() const { return kind_ != Kind::Sequence && kind_ != Kind::Mapping; }
    // Ends the member that the kind names, and begins the one of `kind`.
    void destroy() noexcept;
    void become(Kind kind);
    void takeFrom(KeptValue&& other) noexcept;
    void copyFrom(const KeptValue& other);

    static const std::vector<KeptValue> kNoItems;
    static const std::vector<KeptEntry> kNoEntries;

    // How a null or a text was written, where its spelling does not tell.
    enum class Form : std::uint8_t { Usual, Nothing, Binary };

    union {
        CompactText text_;               // null and scalars
        std::vector<KeptValue> items_;   // a sequence
        std::vector<KeptEntry> entries_;  // a mapping
    };
    Kind kind_ = Kind::Null;
    // In the padding after the kind: a value takes 32 bytes with it too.
    Form form_ = Form::Usual;
    // In the rest of the padding, so that the value stays 32 bytes and a
    // mapping entry's mark still fits after it: an origin in five bytes
    // (a source below 4096 and a line below 2^27 held as they are, else
    // a list of the run's origin lists), zero for none.
    unsigned char origin_[5] = {};
};
static_assert(sizeof(KeptValue) == 32);

struct KeptEntry {
    CompactText key;
    // The mark sits in the value's tail padding: an entry takes 48 bytes, not 56.
    [[no_unique_address]] KeptValue value;  // null for a reset entry
    Mark mark = Mark::None;

    bool operator==(const KeptEntry&) const = default;
};
static_assert(sizeof(KeptEntry) == sizeof(CompactText) + sizeof(KeptValue));
static_assert(sizeof(KeptEntry) == 48);

inline KeptValue::KeptValue() : text_() {}
inline KeptValue::KeptValue(const KeptValue& other) : text_() { copyFrom(other); }
inline KeptValue::KeptValue(KeptValue&& other) noexcept : text_() { takeFrom(std::move(other)); }
inline KeptValue::~KeptValue() { destroy(); }

// Expects a null value (a fresh one).
inline void KeptValue::takeFrom(KeptValue&& other) noexcept {
    switch (other.kind_) {
        case Kind::Sequence:
            text_.~CompactText();
            new (&items_) std::vector<KeptValue>(std::move(other.items_));
            break;
        case Kind::Mapping:
            text_.~CompactText();
            new (&entries_) std::vector<KeptEntry>(std::move(other.entries_));
            break;
        default: text_ = std::move(other.text_); break;
    }
    kind_ = other.kind_;
    form_ = other.form_;
    for (std::size_t i = 0; i < sizeof origin_; ++i) origin_[i] = other.origin_[i];
}

inline KeptValue& KeptValue::operator=(KeptValue&& other) noexcept {
    if (this == &other) return *this;
    KeptValue taken(std::move(other));
    destroy();
    kind_ = Kind::Null;
    form_ = Form::Usual;
    new (&text_) CompactText();
    takeFrom(std::move(taken));
    return *this;
}

// A merge instruction at a record's key, or at the entry `name` of the map under it.
struct KeptMark {
    Mark mark = Mark::None;
    CompactText key;
    CompactText name;
    bool atEntry = false;

    bool operator==(const KeptMark&) const = default;
};

// --explain: a record's origins (origin.hpp), owned and copied deeply;
// never part of the record's value.
class OriginsBox {
public:
    OriginsBox() = default;
    explicit OriginsBox(std::uint32_t* slots) : slots_(slots) {}
    OriginsBox(const OriginsBox& other) : slots_(OriginSlots::Copy(other.slots_)) {}
    OriginsBox(OriginsBox&& other) noexcept : slots_(std::exchange(other.slots_, nullptr)) {}
    OriginsBox& operator=(const OriginsBox& other) {
        if (this != &other) reset(OriginSlots::Copy(other.slots_));
        return *this;
    }
    OriginsBox& operator=(OriginsBox&& other) noexcept {
        if (this != &other) reset(std::exchange(other.slots_, nullptr));
        return *this;
    }
    ~OriginsBox() { OriginSlots::Free(slots_); }
    bool operator==(const OriginsBox&) const { return true; }

    const std::uint32_t* get() const { return slots_; }
    std::uint32_t* release() { return std::exchange(slots_, nullptr); }
    void reset(std::uint32_t* slots) {
        OriginSlots::Free(slots_);
        slots_ = slots;
    }

private:
    std::uint32_t* slots_ = nullptr;
};

// The kept keys of one record, in document order (each key once), and its marks.
struct KeptBlock {
    std::vector<KeptEntry> entries;
    std::vector<KeptMark> marks;

    bool operator==(const KeptBlock&) const = default;
};

// --explain: a block with the record's origins beside, so that a block without
// them stays as large as it was.
struct KeptBlockWithOrigins : KeptBlock {
    OriginsBox origins;
};

// The kept keys of a record and its marks. The block is made by the first
// change and dropped by Shrink once it holds nothing, so a record that keeps
// nothing pays one null pointer, and no read makes a block: the views are
// empty while nothing is kept. A change in place goes through the Mutable
// forms, which make the block.
//
// With --explain the record's origins sit in the block; a record that keeps
// nothing else holds them alone, in the same pointer (its low bit set), so
// that it pays no block for them.
class KeptKeys {
public:
    KeptKeys() noexcept = default;
    KeptKeys(const KeptKeys& other) : word_(copyOf(other)) {}
    // Leaves `other` with nothing kept.
    KeptKeys(KeptKeys&& other) noexcept : word_(std::exchange(other.word_, 0)) {}
    KeptKeys& operator=(const KeptKeys& other) {
        if (this != &other) reset(copyOf(other));
        return *this;
    }
    KeptKeys& operator=(KeptKeys&& other) noexcept {
        if (this != &other) reset(std::exchange(other.word_, 0));
        return *this;
    }
    ~KeptKeys() { reset(0); }

    // Whether the record has a block, kept keys or marks (origins alone are none).
    explicit operator bool() const { return kept() != nullptr; }
    bool HasEntries() const { return kept() && !kept()->entries.empty(); }
    bool HasMarks() const { return kept() && !kept()->marks.empty(); }

    const std::vector<KeptEntry>& entries() const { return kept() ? kept()->entries : kNone.entries; }
    const std::vector<KeptMark>& marks() const { return kept() ? kept()->marks : kNone.marks; }
    std::vector<KeptEntry>& MutableEntries() { return block().entries; }
    std::vector<KeptMark>& MutableMarks() { return block().marks; }

    KeptValue* Find(std::string_view key);
    const KeptValue* Find(std::string_view key) const { return const_cast<KeptKeys*>(this)->Find(key); }
    // Appends `key`, which the record does not keep yet.
    void Add(std::string_view key, KeptValue value);
    // Replaces the value of `key`, or appends it.
    void Set(std::string_view key, KeptValue value);
    // Removes `key`; gives its value (null when it was not there).
    KeptValue Take(std::string_view key);
    void Erase(std::string_view key) { (void)Take(key); }
    void AddMark(Mark mark, std::string_view key);
    void AddEntryMark(Mark mark, std::string_view key, std::string_view name);
    // Drops the block once it holds nothing.
    void Shrink() noexcept;

    // --explain: the record's origins (empty without them), and their replacement.
    bool HasOrigins() const { return slots() != nullptr; }
    RecordOrigins Origins() const { return OriginSlots::Decode(slots()); }
    OriginRef OriginOfSelf() const { return OriginSlots::Self(slots()); }
    void SetOrigins(const RecordOrigins& origins);
    void SetOriginOfSelf(OriginRef origin);

    bool operator==(const KeptKeys& other) const { return entries() == other.entries() && marks() == other.marks(); }

private:
    // What the pointer's two spare low bits tell.
    static constexpr std::uintptr_t kTag = 3;
    static constexpr std::uintptr_t kOriginsOnly = 1;  // a record's origin slots alone
    static constexpr std::uintptr_t kWithOrigins = 2;  // a KeptBlockWithOrigins

    std::uintptr_t tag() const { return word_ & kTag; }
    KeptBlock* kept() const {
        return tag() == kOriginsOnly ? nullptr : reinterpret_cast<KeptBlock*>(word_ & ~kTag);
    }
    KeptBlockWithOrigins* withOrigins() const {
        return tag() == kWithOrigins ? reinterpret_cast<KeptBlockWithOrigins*>(word_ & ~kTag) : nullptr;
    }
    const std::uint32_t* slots() const {
        if (tag() == kOriginsOnly) return reinterpret_cast<const std::uint32_t*>(word_ & ~kTag);
        const KeptBlockWithOrigins* b = withOrigins();
        return b ? b->origins.get() : nullptr;
    }
    KeptBlock& block();
    static std::uintptr_t copyOf(const KeptKeys& other);
    void reset(std::uintptr_t word) noexcept;

    static const KeptBlock kNone;

    // 0, a KeptBlock, a KeptBlockWithOrigins, or a record's origins alone, by tag().
    std::uintptr_t word_ = 0;
};
static_assert(sizeof(KeptKeys) == sizeof(void*));
static_assert(alignof(KeptBlock) >= 4 && alignof(std::uint32_t) >= 4, "the tags take the two low bits");
static_assert(std::is_nothrow_move_constructible_v<KeptKeys> && std::is_nothrow_move_assignable_v<KeptKeys>);

// What a written tag means with -k. The !! tags the reader knows give a
// value its type; !reset and !override are merge instructions; any other tag
// is refused.
enum class TagUse { Type, Reset, Override, Unsupported };
TagUse ClassifyTag(std::string_view shortTag);

// The identity of a value where entries compare "as text": a scalar by its
// text whatever its type (80 and "80" are one entry), a collection by its
// structure (mapping keys in any order, scalars as text).
std::string Identity(const KeptValue& value);

}  // namespace stacksew::compose
