#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "compose/model/key_set.hpp"

namespace stacksew::compose {
namespace {

// The set answers like an ordered set before, across and after its move into
// a hash table, whether or not it was told its size.
TEST(KeySet, AnswersLikeASetWhateverItsSize) {
    std::vector<std::string> keys;
    for (int i = 0; i < 200; ++i) keys.push_back("k" + std::to_string(i * 7 % 90));
    for (std::size_t hint : {std::size_t{0}, std::size_t{10}, keys.size()}) {
        KeySet<std::string_view, std::hash<std::string_view>> set;
        set.reserve(hint);
        std::set<std::string_view> expected;
        for (const std::string& key : keys) {
            ASSERT_EQ(set.contains(key), expected.contains(key)) << key << " hint " << hint;
            ASSERT_EQ(set.insert(key), expected.insert(key).second) << key << " hint " << hint;
            ASSERT_TRUE(set.contains(key));
        }
        EXPECT_FALSE(set.contains("k90"));
    }
}

}  // namespace
}  // namespace stacksew::compose
