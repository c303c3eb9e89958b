/*
 * Implements the pointer-sized KeyedEntries. A kept value lives on the heap, and its address, with
 * the lowest bit set, sits in the same word that the short list uses for its block pointer.
 * holdKept writes that tagged word, keptValue strips the bit, and dropKept deletes the value and
 * leaves an absent list. Copy, move and assignment each test the bit first, so a kept value is
 * deep-copied or handed over and is never treated as a block.
 */
#include "compose/model/keyed_entries.hpp"

#include "compose/model/config.hpp"

namespace stacksew::compose {

template <class Texts>
const typename KeyedEntries<Texts>::List& KeyedEntries<Texts>::noList() noexcept {
    // A shared absent list, so the const list() can return a reference for a kept value without
    // touching the tagged word.
    static const List none{};
    return none;
}

template <class Texts>
KeyedEntries<Texts> KeyedEntries<Texts>::Kept(KeptValue value) {
    KeyedEntries entries;
    entries.holdKept(new KeptValue(std::move(value)));
    return entries;
}

template <class Texts>
void KeyedEntries<Texts>::dropKept() noexcept {
    if (!holdsKept()) return;
    delete keptValue();
    // Clears the tagged word, so holdsKept turns false and the freed value is not reached again by
    // the destructor or a later dropKept.
    list_.markAbsent();
}

// Expects an absent list.
template <class Texts>
void KeyedEntries<Texts>::holdKept(KeptValue* value) noexcept {
    word() = reinterpret_cast<PackedTexts::Block*>(reinterpret_cast<std::uintptr_t>(value) | kKeptBit);
}

template <class Texts>
KeyedEntries<Texts>::KeyedEntries(const KeyedEntries& other) {
    if (other.holdsKept()) {
        holdKept(new KeptValue(*other.keptValue()));
    } else {
        list_ = other.list_;
    }
}

template <class Texts>
KeyedEntries<Texts>::KeyedEntries(KeyedEntries&& other) noexcept {
    if (other.holdsKept()) {
        holdKept(other.keptValue());
        // The source is left absent, so its destructor does not delete the value that this object
        // now owns.
        other.list_.markAbsent();
    } else {
        list_ = std::move(other.list_);
    }
}

template <class Texts>
KeyedEntries<Texts>& KeyedEntries<Texts>::operator=(const KeyedEntries& other) {
    // Copies into a temporary and then move-assigns it, so the old contents are dropped only after
    // the copy has been made.
    if (this != &other) *this = KeyedEntries(other);
    return *this;
}

template <class Texts>
KeyedEntries<Texts>& KeyedEntries<Texts>::operator=(KeyedEntries&& other) noexcept {
    if (this == &other) return *this;
    dropKept();
    if (other.holdsKept()) {
        // A short list held here is released before the tagged word overwrites its block pointer.
        list_.reset();
        holdKept(other.keptValue());
        other.list_.markAbsent();
    } else {
        list_ = std::move(other.list_);
    }
    return *this;
}

template <class Texts>
KeyedForm KeyedEntries<Texts>::form() const {
    if (!holdsKept()) return list_ ? Form::List : Form::Absent;
    return keptValue()->IsSequence() ? Form::Long : Form::Other;
}

template <class Texts>
bool KeyedEntries<Texts>::operator==(const KeyedEntries& other) const {
    if (holdsKept() != other.holdsKept()) return false;
    if (holdsKept()) return *keptValue() == *other.keptValue();
    return list_ == other.list_;
}

template class KeyedEntries<PackedTexts>;
template class KeyedEntries<PortEntries>;

}  // namespace stacksew::compose
