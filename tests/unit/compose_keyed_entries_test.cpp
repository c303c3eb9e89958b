#include "compose/model/keyed_entries.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "compose/model/config.hpp"

#include "compose_keep_all_io.hpp"

namespace stacksew::compose {
namespace {

using Form = KeyedForm;
using Texts = std::vector<std::string>;

using keep_all_io::readKeepAll;
using keep_all_io::writeKeepAll;

// Every form of a keyed list reads into its field, never into the service's
// kept keys, and is written back in the form it was read.
TEST(KeyedEntries, EveryFormInTheFieldOutAsRead) {
    struct Case {
        std::string field;
        std::string value;  // after "FIELD:"
        Form form;
        std::string written = "";  // the document written back, when not as read
    };
    const Case cases[] = {
        {"ports", "\n      - 8080:80\n      - 127.0.0.1:9090:90\n", Form::List},
        {"ports", "\n      - published: 80\n        target: 80\n      - 9090:90\n", Form::Long},
        {"ports", "\n      - - 80:80\n", Form::Long},  // a nested list is kept as a list too
        {"ports", " 80:80\n", Form::Other},
        {"ports", "\n      published: 80\n", Form::Other},
        {"ports", " []\n", Form::List, "services:\n  web: {}\n"},  // left out as empty
        {"ports", "\n", Form::Absent, "services:\n  web: {}\n"},
        {"volumes", "\n      - ${DATA:-./data}:/data\n      - /anon\n", Form::List},
        {"volumes", "\n      - data:/data\n      - target: /y\n        type: tmpfs\n", Form::Long},
        {"volumes", " data:/data\n", Form::Other},
        {"secrets", "\n      - token\n", Form::List},
        {"secrets", "\n      - source: key\n        target: /run/k\n      - token\n", Form::Long},
        {"secrets", " token\n", Form::Other},
    };
    for (const Case& c : cases) {
        const std::string text = "services:\n  web:\n    " + c.field + ":" + c.value;
        SCOPED_TRACE(text);
        auto config = readKeepAll(text);
        ASSERT_NE(config, nullptr);
        const Service& web = *config->Services->at("web");
        const auto check = [&](const auto& entries) {
            EXPECT_EQ(entries.form(), c.form);
            EXPECT_EQ(entries.has_value(), c.form != Form::Absent);
            EXPECT_EQ(entries.kept() != nullptr, c.form == Form::Long || c.form == Form::Other);
        };
        if (c.field == "ports") {
            check(web.Ports);
        } else {
            check(c.field == "volumes" ? web.Volumes : web.Secrets);
        }
        EXPECT_FALSE(web.Kept.HasEntries()) << "every form is held by the field";
        EXPECT_EQ(writeKeepAll(*config), c.written.empty() ? text : c.written);
    }
}

// Copies and moves keep the form and the entries; the list accessor to change
// the field drops a kept value.
TEST(KeyedEntries, CopiesMovesAndAssignmentsKeepTheForm) {
    std::vector<KeptEntry> entry;
    entry.push_back(KeptEntry{CompactText("published"), KeptValue::Scalar(KeptValue::Kind::Int, "0x50")});
    std::vector<KeptValue> items;
    items.push_back(KeptValue::Mapping(std::move(entry)));
    items.push_back(KeptValue::Text("9090:90"));
    const KeyedPorts longList = KeyedPorts::Kept(KeptValue::Sequence(std::move(items)));
    const KeyedPorts shortList = PortList(PortEntries(PackedTexts(Texts{"9090:90"})));

    KeyedPorts copy = longList;
    EXPECT_EQ(copy, longList);
    EXPECT_EQ(copy.form(), Form::Long);
    EXPECT_NE(copy.kept(), longList.kept()) << "a copy owns its value";
    KeyedPorts moved = std::move(copy);
    EXPECT_EQ(moved, longList);
    EXPECT_EQ(copy.form(), Form::Absent);  // NOLINT: a moved-from field is absent

    moved = shortList;
    EXPECT_EQ(moved, shortList);
    EXPECT_NE(moved, longList) << "the same texts in the other form";
    moved = longList;
    EXPECT_EQ(moved.kept()->items().front().entries().front().value.text(), "0x50");
    EXPECT_FALSE(moved.list().has_value()) << "a kept value has no short form";
    moved.list().emplace().push_back("80:80");
    EXPECT_EQ(moved, (std::vector<Port>{{"80:80"}}));
    EXPECT_EQ(moved.kept(), nullptr);
    moved = KeyedPorts::Kept(KeptValue::Text("80:80"));
    EXPECT_EQ(moved.form(), Form::Other);
    moved = std::move(moved);  // NOLINT: a self-move keeps the value
    EXPECT_EQ(moved.form(), Form::Other);

    KeyedPorts absent;
    EXPECT_FALSE(absent.has_value());
    EXPECT_EQ(absent, KeyedPorts(std::nullopt));
    EXPECT_NE(absent, KeyedPorts(PortList(PortEntries{})));  // present and empty is a value
    static_assert(sizeof(KeyedPorts) == sizeof(void*));
}

}  // namespace
}  // namespace stacksew::compose
