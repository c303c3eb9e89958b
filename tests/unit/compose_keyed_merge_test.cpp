#include "compose/merge/keyed_merge.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/io.hpp"
#include "compose/read/decode.hpp"

namespace stacksew::compose {
namespace {

// The service of a file whose `field` reads `value`, with -k.
Service serviceWith(const std::string& field, const std::string& value) {
    const std::string text = "services:\n  web:\n    " + field + ":" + value + "\n";
    StringSource source(text);
    auto config = ReadConfig(source, ReadOptions{.keepAll = true});
    EXPECT_TRUE(config.has_value()) << value << ": " << config.error().text;
    if (!config) return {};
    return std::move(*(*config)->Services->at("web"));
}

// A short list's entries as the texts of a kept list: the form a merge that
// met a long list leaves, whatever entries it kept.
template <class Texts>
KeyedEntries<Texts> asKeptList(const KeyedEntries<Texts>& field) {
    if (field.kept() != nullptr || !field.list()) return field;
    std::vector<KeptValue> items;
    for (std::string_view entry : *field.list()) items.push_back(KeptValue::Text(entry));
    return KeyedEntries<Texts>::Kept(KeptValue::Sequence(std::move(items)));
}

constexpr Strategy F = Strategy::ExistingWins;
constexpr Strategy L = Strategy::LastWins;
constexpr bool kKeptList = true;

// The field's value in the target and incoming files, and in the result;
// `keptList` when the result is a kept list of short entries only.
struct Case {
    const char* target;
    const char* incoming;
    Strategy strategy;
    const char* result;
    bool keptList = false;
};

std::string traceOf(const Case& c) {
    return std::string(c.target) + " <-" + c.incoming + (c.strategy == L ? " -l" : " -f");
}

// Every pair of forms (short, long, other, absent) under both deep
// strategies, through the one rule of the field.
template <class Texts>
void checkEveryPair(const char* field, void (*merge)(KeyedEntries<Texts>&, KeyedEntries<Texts>&, Strategy),
                    KeyedEntries<Texts> Service::*member, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(traceOf(c));
        Service target = serviceWith(field, c.target);
        Service incoming = serviceWith(field, c.incoming);
        merge(target.*member, incoming.*member, c.strategy);
        const KeyedEntries<Texts> expected = serviceWith(field, c.result).*member;
        EXPECT_EQ(target.*member, c.keptList ? asKeptList(expected) : expected);
    }
}

TEST(MergePorts, EveryPairOfForms) {
    checkEveryPair<PortEntries>(
        "ports", MergePorts, &Service::Ports,
        {
            // Two short lists: by published endpoint; existing wins by the collision rule.
            {" ['8080:80', '9090:90']", " ['8080:81', '7070:70', '']", F, " ['8080:80', '9090:90', '7070:70']"},
            {" ['8080:80', '9090:90']", " ['8080:81', '7070:70', '']", L, " ['9090:90', '8080:81', '7070:70']"},
            {" ['127.0.0.1:8080:80']", " ['8080:81', '10.0.0.1:8080:80']", F,
             " ['127.0.0.1:8080:80', '10.0.0.1:8080:80']"},
            {" ['80', '8080:80']", " ['80', '80:80']", F, " ['80', '8080:80', '80:80']"},
            {" ['8080:80']", " []", L, " ['8080:80']"},
            // A long list meets a short one: the short entries join it, one key for both forms.
            {" ['8080:80', '9090:90']", " [{published: 8080, target: 81}, '7070:70']", F,
             " ['8080:80', '9090:90', '7070:70']", kKeptList},
            {" ['8080:80', '9090:90']", " [{published: 8080, target: 81}, '7070:70']", L,
             " ['9090:90', {published: 8080, target: 81}, '7070:70']"},
            {" [{published: 8080, target: 81}, '9090:90']", " ['8080:80', '7070:70']", F,
             " [{published: 8080, target: 81}, '9090:90', '7070:70']"},
            {" [{published: 8080, target: 81}, '9090:90']", " ['8080:80', '7070:70']", L,
             " ['9090:90', '8080:80', '7070:70']", kKeptList},
            {" [{published: 8080, target: 81}]", " []", F, " [{published: 8080, target: 81}]"},
            // Two long lists; a long entry without `published` is keyed by its content.
            {" [{published: 8080, target: 81}]", " [{host_ip: 127.0.0.1, published: 8080, target: 82}, {target: 83}, '']",
             F, " [{published: 8080, target: 81}, {target: 83}]"},
            {" [{published: 8080, target: 81}]", " [{host_ip: 127.0.0.1, published: 8080, target: 82}, {target: 83}, '']",
             L, " [{published: 8080, target: 81}, {host_ip: 127.0.0.1, published: 8080, target: 82}, {target: 83}]"},
            {" [{published: 8080, target: 81}]", " [{published: '8080', target: 82}]", L,
             " [{published: '8080', target: 82}]"},
            // An absent side: nothing comes in, or the incoming field comes whole.
            {" ['8080:80']", "", L, " ['8080:80']"},
            {" [{published: 80}]", "", F, " [{published: 80}]"},
            {"", " ['8080:80', '8080:81', '']", L, " ['8080:80', '8080:81', '']"},
            {"", " [{published: 80}, {published: 80}]", F, " [{published: 80}, {published: 80}]"},
            // A value in another form merges whole.
            {" 80:80", " ['8080:80']", F, " 80:80"},
            {" ''", " ['8080:80']", F, " ['8080:80']"},
            {" 0", " [{published: 80}]", F, " [{published: 80}]"},
            {" ['8080:80']", " 80:80", F, " ['8080:80']"},
            {" []", " 80:80", F, " 80:80"},
            {" ['8080:80']", " {published: 80}", L, " {published: 80}"},
            {" [{published: 8080}]", " 80:80", L, " 80:80"},
            {" 80:80", " []", L, " 80:80"},
            {" 80:80", "", F, " 80:80"},
            {" {}", "", F, ""},
            {"", " ''", L, ""},
            {"", " 80:80", F, " 80:80"},
        });
}

// Volumes by target, split at the ":" outside ${...}; kept and added short
// entries are rebuilt from their parts once anything is set or added.
TEST(MergeVolumes, EveryPairOfForms) {
    checkEveryPair<PackedTexts>(
        "volumes", MergeVolumes, &Service::Volumes,
        {
            // Two short lists.
            {" ['a:/x', 'b:/y:ro:z']", " ['c:/x', 'd:/z', '']", F, " ['a:/x', 'b:/y', 'd:/z']"},
            {" ['a:/x', 'b:/y:ro:z']", " ['c:/x', 'd:/z', '']", L, " ['b:/y', 'c:/x', 'd:/z']"},
            {" ['a:/x', 'b:/y:']", " ['c:/x']", F, " ['a:/x', 'b:/y:']"},
            {" ['${A:-a:b}:/x', '/anon', 'e:/y']", " ['c:/x', '/anon']", L, " ['e:/y', 'c:/x', '/anon']"},
            {" ['a:/x']", " []", L, " ['a:/x']"},
            // A long list meets a short one: a long entry by its target.
            {" ['a:/x', 'b:/y:']", " [{type: bind, source: c, target: /x}, 'd:/z']", F,
             " ['a:/x', 'b:/y', 'd:/z']", kKeptList},
            {" ['a:/x', 'b:/y:']", " [{type: bind, source: c, target: /x}, 'd:/z']", L,
             " ['b:/y', {type: bind, source: c, target: /x}, 'd:/z']"},
            {" [{type: bind, source: c, target: /x}, 'b:/y:']", " ['a:/x']", F,
             " [{type: bind, source: c, target: /x}, 'b:/y:']"},
            {" [{type: bind, source: c, target: /x}, 'b:/y:']", " ['a:/x']", L, " ['b:/y', 'a:/x']", kKeptList},
            {" [{target: /x}, 'b:/y:']", " ['']", L, " [{target: /x}, 'b:/y:']"},
            {" [{target: /x}, '${A:-a:b}:/y']", " ['c:/y']", L, " [{target: /x}, 'c:/y']"},
            // Two long lists; a long entry without `target` is keyed by its content.
            {" [{target: /x}, {source: s}]", " [{target: /x, read_only: true}, {source: s}, {source: t}]", F,
             " [{target: /x}, {source: s}, {source: t}]"},
            {" [{target: /x}, {source: s}]", " [{target: /x, read_only: true}, {source: t}]", L,
             " [{source: s}, {target: /x, read_only: true}, {source: t}]"},
            // An absent side: nothing comes in, or the incoming field comes whole.
            {" ['a:/x:']", "", L, " ['a:/x:']"},
            {"", " ['a:/x:', 'b:/x']", L, " ['a:/x:', 'b:/x']"},
            {"", " [{target: /x}, {target: /x}]", F, " [{target: /x}, {target: /x}]"},
            // A value in another form merges whole.
            {" a:/x", " ['b:/y']", F, " a:/x"},
            {" ['b:/y']", " a:/x", L, " a:/x"},
            {" []", " {target: /x}", F, " {target: /x}"},
            {" a:/x", " []", L, " a:/x"},
            {" false", "", F, ""},
        });
}

// Secrets by source: short lists as a set; a long entry replaces only under
// last wins, and a short name never undoes it.
TEST(MergeSecrets, EveryPairOfForms) {
    checkEveryPair<PackedTexts>(
        "secrets", MergeSecrets, &Service::Secrets,
        {
            // Two short lists gather new non-empty entries once, also into an absent target.
            {" [a, b]", " [b, c, '', c]", F, " [a, b, c]"},
            {" [a, b]", " [b, c, '', c]", L, " [a, b, c]"},
            {"", " [a, a, '']", L, " [a]"},
            {"", " ['']", F, ""},
            // A long list meets a short one.
            {" [a, b]", " [{source: a, target: /x}, c]", F, " [a, b, c]", kKeptList},
            {" [a, b]", " [{source: a, target: /x}, c]", L, " [b, {source: a, target: /x}, c]"},
            {" [{source: a, target: /x}, b]", " [a, c]", L, " [{source: a, target: /x}, b, c]"},
            {" [{source: a, target: /x}, b]", " [a, c]", F, " [{source: a, target: /x}, b, c]"},
            // Two long lists: the first incoming entry of each source counts.
            {" [{source: a, target: /x}]", " [{source: a, target: /y}, {source: a, target: /z}]", L,
             " [{source: a, target: /y}]"},
            {" [{source: a, target: /x}]", " [{source: a, target: /y}, {source: b}]", F,
             " [{source: a, target: /x}, {source: b}]"},
            // An absent target takes the first entry of each source; an absent incoming field changes nothing.
            {"", " [{source: a, target: /x}, a, {source: b}]", F, " [{source: a, target: /x}, {source: b}]"},
            {" [{source: a}]", "", L, " [{source: a}]"},
            {" [a]", "", F, " [a]"},
            // A value in another form merges whole; a short list that wins comes in as into an absent target.
            {" a", " [b]", F, " a"},
            {" a", " [b, b, '']", L, " [b]"},
            {" [a]", " {source: a}", L, " {source: a}"},
            {" ''", " [b, '']", F, " [b]"},
            {" {}", "", F, ""},
            {"", " token", F, " token"},
        });
}

}  // namespace
}  // namespace stacksew::compose
