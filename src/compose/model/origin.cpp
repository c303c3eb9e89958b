#include "compose/model/origin.hpp"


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
std::string nullKey(std::size_t index, std::string_view name) {
    std::string key = std::to_string(index);
    key += ':';
    key += name;
    return key;
}
}  // namespace

OriginRef RecordOrigins::Null(std::size_t index, std::string_view name) const {
    const std::string key = nullKey(index, name);
    for (const auto& [k, ref] : nulls) {
        if (k == key) return ref;
    }
    return {};
}

void RecordOrigins::SetNull(std::size_t index, std::string_view name, OriginRef ref) {
    const std::string key = nullKey(index, name);
    for (auto& [k, r] : nulls) {
        if (k == key) {
            r = ref;
            return;
        }
    }
    nulls.emplace_back(key, ref);
}

}  // namespace stacksew::compose
