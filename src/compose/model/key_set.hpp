#pragma once
// A set of keys that are views into the lists being merged. Most lists hold a
// handful of entries, where holding a key against each member costs less than
// hashing it and allocating a node for it; past a few dozen members the set
// moves into a hash table, so that long lists stay linear.
#include <cstddef>
#include <unordered_set>
#include <vector>

namespace stacksew::compose {

template <class Key, class Hash>
class KeySet {
public:
    // Room for `count` keys: a set expected to grow large is hashed from the start.
    void reserve(std::size_t count) {
        if (hashed_ || count > kLinearLimit) {
            toHashed();
            table_.reserve(count);
        } else {
            small_.reserve(count);
        }
    }

    bool contains(const Key& key) const {
        if (hashed_) return table_.contains(key);
        for (const Key& member : small_) {
            if (member == key) return true;
        }
        return false;
    }

    // Adds `key`; false when it was there already.
    bool insert(const Key& key) {
        if (hashed_) return table_.insert(key).second;
        if (contains(key)) return false;
        small_.push_back(key);
        if (small_.size() > kLinearLimit) toHashed();
        return true;
    }

private:
    static constexpr std::size_t kLinearLimit = 32;

    void toHashed() {
        if (hashed_) return;
        hashed_ = true;
        table_.reserve(2 * small_.size());
        table_.insert(small_.begin(), small_.end());
        small_ = {};
    }

    bool hashed_ = false;
    std::vector<Key> small_;
    std::unordered_set<Key, Hash> table_;
};

}  // namespace stacksew::compose
