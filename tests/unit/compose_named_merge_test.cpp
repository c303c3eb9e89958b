#include "compose/merge/named_merge.hpp"

#include <gtest/gtest.h>

#include <string>

#include "common/io.hpp"
#include "compose/read/decode.hpp"

namespace stacksew::compose {
namespace {

// A service's field that reads `value` (after "environment:" or "extra_hosts:"), with -k.
NamedEntries entriesOf(const std::string& value, const std::string& field = "environment") {
    const std::string text = "services:\n  web:\n    " + field + ":" + value + "\n";
    StringSource source(text);
    auto config = ReadConfig(source, ReadOptions{.keepAll = true});
    EXPECT_TRUE(config.has_value()) << value << ": " << config.error().text;
    if (!config) return {};
    Service& web = *(*config)->Services->at("web");
    return std::move(field == "extra_hosts" ? web.ExtraHosts : web.Environments);
}

constexpr Strategy F = Strategy::ExistingWins;
constexpr Strategy L = Strategy::LastWins;

// The field's value in the target and incoming files, and in the result.
struct Case {
    const char* target;
    const char* incoming;
    Strategy strategy;
    const char* result;
};

std::string traceOf(const Case& c) {
    return std::string(c.target) + " <-" + c.incoming + (c.strategy == L ? " -l" : " -f");
}

// Every pair of forms under both deep strategies, through the one rule.
TEST(MergeNamedEntries, EveryPairOfForms) {
    const Case cases[] = {
        // Two lists: by name, duplicates of the target kept unless replaced.
        {" [A=1, B=2, A=3]", " [A=9, C=3, '']", F, " [A=1, B=2, A=3, C=3]"},
        {" [A=1, B=2, A=3]", " [A=9, C=3, '']", L, " [B=2, A=9, C=3]"},
        {" [A=1]", " []", L, " [A=1]"},
        // Two mappings stay a mapping, spellings as read.
        {" {A: 1, B: 0x1F}", " {A: 9, C: ~}", F, " {A: 1, B: 0x1F, C: ~}"},
        {" {A: 1, B: 0x1F}", " {A: 9, C: ~}", L, " {B: 0x1F, A: 9, C: ~}"},
        {" {A: 1, B: 2}", " {A: !reset , C: 3}", L, " {B: 2, C: 3}"},
        {" {A: 1, B: 2}", " {A: !reset , C: 3}", F, " {A: 1, B: 2, C: 3}"},
        {" {A: 1, B: 2}", " {A: !override 9}", F, " {A: 1, B: 2}"},
        {" {A: 1, B: 2}", " {A: !override 9}", L, " {B: 2, A: 9}"},
        // Where the forms meet, the mapping becomes its KEY=value list.
        {" {A: 1, B: 2, C: ~}", " [A=9]", F, " [A=1, B=2, C]"},
        {" {A: 1, B: 2, C: ~}", " [A=9]", L, " [B=2, C, A=9]"},
        {" {A: 1}", " []", L, " [A=1]"},
        {" [A=1, B=2, A=3]", " {A: 9, D: x=y}", L, " [B=2, A=9, D=x=y]"},
        {" [A=1, B=2, A=3]", " {A: 9, D: x=y}", F, " [A=1, B=2, A=3, D=x=y]"},
        {" [A=1, B=2, A=3]", " {A: !reset , C: 3}", L, " [B=2, C=3]"},
        {" [A=1, B=2]", " {A: !reset , C: 3}", F, " [A=1, B=2, C=3]"},
        // An absent side: nothing comes in, or the incoming field comes whole.
        {" [A=1]", "", L, " [A=1]"},
        {" {A: 1}", "", F, " {A: 1}"},
        {"", " [A=1, A=2, '']", L, " [A=1, A=2, '']"},
        {"", " {A: 1}", F, " {A: 1}"},
        // A value in another form merges whole.
        {" text", " [A=1]", F, " text"},
        {" ''", " [A=1]", F, " [A=1]"},
        {" [A=1]", " text", F, " [A=1]"},
        {" []", " text", F, " text"},
        {" [A=1]", " text", L, " text"},
        {" {A: 1}", " ''", L, " {A: 1}"},
        {" {A: {n: 1}}", " {A: 2}", L, " {A: 2}"},
        {" {A: {n: 1}}", "", F, " {A: {n: 1}}"},
        {" ''", "", F, ""},
        {" text", " []", L, " text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(traceOf(c));
        NamedEntries target = entriesOf(c.target);
        NamedEntries incoming = entriesOf(c.incoming);
        MergeNamedEntries(target, incoming, c.strategy);
        EXPECT_EQ(target, entriesOf(c.result));
        EXPECT_EQ(target.form(), entriesOf(c.result).form());
    }
}

// extra_hosts: a set of `host:address` entries in either form.
TEST(MergeHostEntries, EveryPairOfForms) {
    const Case cases[] = {
        // Lists gather new non-empty entries once, also into an absent target.
        {" [a:1, b:2]", " [a:1, c:3, '', c:3]", F, " [a:1, b:2, c:3]"},
        {" [a:1, b:2]", " [a:1, c:3, '', c:3]", L, " [a:1, b:2, c:3]"},
        {"", " [a:1, a:1, '']", L, " [a:1]"},
        {"", " ['']", F, ""},
        // Two mappings stay a mapping unless a host repeats.
        {" {a: 1}", " {b: 2, c: ~, d: ''}", F, " {a: 1, b: 2}"},
        {" {a: 1}", " {a: 1}", L, " {a: 1}"},
        {" {a: 1}", " {a: 2}", F, " [a:1, a:2]"},
        {" {a: 1, b: 2}", " {a: !reset , c: 3}", L, " {b: 2, c: 3}"},
        {" {a: 1, b: 2}", " {a: !reset , c: 3}", F, " {a: 1, b: 2, c: 3}"},
        {" {a: 1, b: 2}", " {a: !override 9}", L, " {b: 2, a: 9}"},
        {" {a: 1}", " {a: !override 9}", F, " [a:1, a:9]"},
        // A mapping that meets a list becomes its entries.
        {" {a: 1, b: ~}", " [c:3]", F, " ['a:1', 'b:', c:3]"},
        {" [a:1, b=2]", " {a: !reset , c: 3}", L, " [b=2, c:3]"},
        {" [a:1]", " {a: !reset , c: 3}", F, " [a:1, c:3]"},
        {"", " {a: 1}", F, " {a: 1}"},
        {" {a: 1}", "", L, " {a: 1}"},
        // A value in another form merges whole.
        {" [a:1]", " text", L, " text"},
        {" text", " [a:1]", F, " text"},
        {" {a: [1, 2]}", " {a: 3}", L, " {a: 3}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(traceOf(c));
        NamedEntries target = entriesOf(c.target, "extra_hosts");
        NamedEntries incoming = entriesOf(c.incoming, "extra_hosts");
        MergeHostEntries(target, incoming, c.strategy);
        EXPECT_EQ(target, entriesOf(c.result, "extra_hosts"));
    }
}

}  // namespace
}  // namespace stacksew::compose
