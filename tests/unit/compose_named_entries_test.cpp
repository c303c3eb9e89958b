#include "compose/model/named_entries.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "compose_keep_all_io.hpp"

namespace stacksew::compose {
namespace {

using Form = NamedEntries::Form;
using Texts = std::vector<std::string>;

using keep_all_io::readKeepAll;
using keep_all_io::writeKeepAll;

std::string document(const std::string& field, const std::string& value) {
    return "services:\n  web:\n    " + field + ":" + value;
}

// Both forms of a field read into one type: the list and the mapping name the
// same entries, the mapping's list form spells them as the list does, and
// writing gives back the form that was read.
TEST(NamedEntries, EitherFormInTheSameEntriesOutTheFormKept) {
    struct Case {
        std::string value;  // after "environment:" or "labels:"
        Form form;
        Texts names;         // names that Contains finds
        Texts absentNames;   // names that it does not
        std::optional<Texts> list;  // the list form (for a mapping, after MappingToList)
        Texts resets;        // names of the mapping's reset entries
        std::string written = "";  // the document written back, when not as read
    };
    const Case cases[] = {
        {"\n      - A=1\n      - B\n      - A=3\n", Form::List, {"A", "B"}, {"A=1", "a"}, Texts{"A=1", "B", "A=3"}, {}},
        {"\n      A: 1\n      B:\n", Form::Mapping, {"A", "B"}, {"A=1", "a"}, Texts{"A=1", "B"}, {}},
        {"\n      A: x=y\n      B: 0x1F\n      C: ~\n      D: \"\"\n", Form::Mapping, {"A", "B", "C", "D"}, {"x"},
         Texts{"A=x=y", "B=0x1F", "C", "D="}, {}},
        {" {A: !reset , B: 2}\n", Form::Mapping, {"B"}, {"A"}, Texts{"B=2"}, {"A"}},
        {" {}\n", Form::Mapping, {}, {"A"}, Texts{}, {}},
        {" []\n", Form::List, {}, {"A"}, Texts{}, {}, "services:\n  web: {}\n"},  // left out as empty
        {"\n      A:\n        nested: 1\n", Form::Other, {}, {"A"}, std::nullopt, {}},
        {" text\n", Form::Other, {}, {"text"}, std::nullopt, {}},
        {"\n", Form::Absent, {}, {"A"}, std::nullopt, {}},
    };
    for (const char* field : {"environment", "labels"}) {
        for (const Case& c : cases) {
            const std::string text = document(field, c.value);
            SCOPED_TRACE(text);
            auto config = readKeepAll(text);
            ASSERT_NE(config, nullptr);
            Service& web = *config->Services->at("web");
            NamedEntries& entries = std::string(field) == "labels" ? web.Labels : web.Environments;
            EXPECT_FALSE(web.Kept.HasEntries()) << "every form is held by the field";
            EXPECT_EQ(entries.form(), c.form);
            for (const std::string& name : c.names) EXPECT_TRUE(entries.Contains(name)) << name;
            for (const std::string& name : c.absentNames) EXPECT_FALSE(entries.Contains(name)) << name;
            // Written back in the form it was read (marks are never written).
            if (c.resets.empty() && c.form != Form::Absent) {
                EXPECT_EQ(writeKeepAll(*config), c.written.empty() ? text : c.written);
            }

            std::vector<std::string> resets;
            entries.MappingToList(&resets);
            EXPECT_EQ(resets, c.resets);
            if (c.form == Form::Other) continue;
            EXPECT_EQ(entries.form(), c.form == Form::Absent ? Form::Absent : Form::List);
            if (c.list) {
                EXPECT_EQ(entries, *c.list);
            } else {
                EXPECT_FALSE(entries.has_value());
            }
        }
    }
}

// Copies and moves keep the form and the entries; the list accessor to change
// the field drops a kept value.
TEST(NamedEntries, CopiesMovesAndAssignmentsKeepTheForm) {
    std::vector<KeptEntry> map;
    map.push_back(KeptEntry{CompactText("A"), KeptValue::Scalar(KeptValue::Kind::Int, "0x1F")});
    const NamedEntries mapping = NamedEntries::Kept(KeptValue::Mapping(std::move(map)));
    const NamedEntries list = TextList(Texts{"A=1"});

    NamedEntries copy = mapping;
    EXPECT_EQ(copy, mapping);
    EXPECT_EQ(copy.form(), Form::Mapping);
    EXPECT_NE(copy.kept(), mapping.kept()) << "a copy owns its value";
    NamedEntries moved = std::move(copy);
    EXPECT_EQ(moved, mapping);
    EXPECT_EQ(copy.form(), Form::Absent);  // NOLINT: a moved-from field is absent

    moved = list;
    EXPECT_EQ(moved, list);
    EXPECT_NE(moved, mapping);
    moved = mapping;
    EXPECT_EQ(moved.kept()->entries().front().value.text(), "0x1F");
    EXPECT_FALSE(moved.list().has_value()) << "a kept value has no list form";
    moved.list().emplace().push_back("B=2");
    EXPECT_EQ(moved, (Texts{"B=2"}));
    EXPECT_EQ(moved.kept(), nullptr);

    NamedEntries absent;
    EXPECT_FALSE(absent.has_value());
    EXPECT_EQ(absent, NamedEntries(std::nullopt));
    EXPECT_NE(absent, NamedEntries(TextList(Texts{})));  // present and empty is a value
}

}  // namespace
}  // namespace stacksew::compose
