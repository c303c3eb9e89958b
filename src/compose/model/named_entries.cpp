#include "compose/model/named_entries.hpp"

#include <algorithm>
#include <memory>

namespace stacksew::compose {

namespace {

// The name of a `KEY=value` text: the whole text without "=".
std::string_view nameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

NamedEntries NamedEntries::Kept(KeptValue value) {
    NamedEntries entries;
    entries.holdKept(new KeptValue(std::move(value)));
    return entries;
}

void NamedEntries::dropKept() noexcept {
    if (!holdsKept()) return;
    delete keptValue();
    list_.markAbsent();
}

// Expects an absent list.
void NamedEntries::holdKept(KeptValue* value) noexcept {
    word() = reinterpret_cast<PackedTexts::Block*>(reinterpret_cast<std::uintptr_t>(value) | kKeptBit);
}

NamedEntries::NamedEntries(const NamedEntries& other) {
    if (other.holdsKept()) {
        holdKept(new KeptValue(*other.keptValue()));
    } else {
        list_ = other.list_;
    }
}

NamedEntries::NamedEntries(NamedEntries&& other) noexcept {
    if (other.holdsKept()) {
        holdKept(other.keptValue());
        other.list_.markAbsent();
    } else {
        list_ = std::move(other.list_);
    }
}

NamedEntries& NamedEntries::operator=(const NamedEntries& other) {
    if (this != &other) *this = NamedEntries(other);
    return *this;
}

NamedEntries& NamedEntries::operator=(NamedEntries&& other) noexcept {
    if (this == &other) return *this;
    dropKept();
    if (other.holdsKept()) {
        list_.reset();
        holdKept(other.keptValue());
        other.list_.markAbsent();
    } else {
        list_ = std::move(other.list_);
    }
    return *this;
}

NamedEntries::Form NamedEntries::form() const {
    if (!holdsKept()) return list_ ? Form::List : Form::Absent;
    const KeptValue& v = *keptValue();
    if (!v.IsMapping()) return Form::Other;
    const bool names = std::all_of(v.entries().begin(), v.entries().end(), [](const KeptEntry& e) {
        return e.mark == Mark::Reset || e.value.IsScalar() || e.value.IsNull();
    });
    return names ? Form::Mapping : Form::Other;
}

bool NamedEntries::Contains(std::string_view name) const {
    if (const KeptValue* v = kept()) {
        if (form() != Form::Mapping) return false;
        return std::any_of(v->entries().begin(), v->entries().end(),
                           [&](const KeptEntry& e) { return e.mark != Mark::Reset && e.key == name; });
    }
    if (!list_) return false;
    return std::any_of(list_->begin(), list_->end(), [&](std::string_view e) { return nameOf(e) == name; });
}

void NamedEntries::MappingToList(std::vector<std::string>* resets) {
    const KeptValue* map = kept();
    if (map == nullptr) return;
    std::vector<std::string> texts;
    texts.reserve(map->entries().size());
    for (const KeptEntry& entry : map->entries()) {
        if (entry.mark == Mark::Reset) {
            if (resets != nullptr) resets->emplace_back(entry.key.view());
            continue;
        }
        std::string& text = texts.emplace_back(entry.key.view());
        if (!entry.value.IsNull()) {
            text += '=';
            text += entry.value.text();
        }
    }
    list() = PackedTexts(texts);
}

bool NamedEntries::operator==(const NamedEntries& other) const {
    if (holdsKept() != other.holdsKept()) return false;
    if (holdsKept()) return *keptValue() == *other.keptValue();
    return list_ == other.list_;
}

}  // namespace stacksew::compose
