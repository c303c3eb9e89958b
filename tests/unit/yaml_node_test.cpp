#include "yaml/node.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "yaml/reader.hpp"
#include "yaml/resolve.hpp"

namespace stacksew::yaml {
namespace {

// Texts and child lists live in pools of growing blocks, with long runs in
// blocks of their own; every size must keep its content as the document
// grows, and through a move of the document.
TEST(Document, PooledTextsAndChildListsKeepTheirContent) {
    std::vector<std::string> texts;
    for (int i = 0; i < 6000; ++i) texts.push_back("t" + std::to_string(i) + std::string(i % 97, 'x'));
    texts.push_back(std::string(20000, 'L'));   // above a shared block's limit
    texts.push_back(std::string(70000, 'H'));   // above a whole block
    texts.push_back("after");
    std::string yaml = "items:\n";
    for (const std::string& t : texts) yaml += "  - " + t + "\n";
    yaml += "nested: {a: [1, 2, {b: [x, y, z]}], c: d}\n";

    StringSource source(yaml);
    auto read = ReadDocument(source);
    ASSERT_TRUE(read.has_value()) << read.error().text;
    const Document doc = std::move(*read);

    const Node& root = doc.at(doc.root);
    ASSERT_EQ(root.children().size(), 4u);
    const Node& items = doc.at(root.children()[1]);
    ASSERT_EQ(items.children().size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ASSERT_EQ(doc.at(items.children()[i]).value(), texts[i]) << i;
    }
    const Node& nested = doc.at(root.children()[3]);
    ASSERT_EQ(nested.children().size(), 4u);
    const Node& a = doc.at(nested.children()[1]);
    ASSERT_EQ(a.children().size(), 3u);
    EXPECT_EQ(doc.at(a.children()[1]).value(), "2");
    const Node& b = doc.at(doc.at(a.children()[2]).children()[1]);
    ASSERT_EQ(b.children().size(), 3u);
    EXPECT_EQ(doc.at(b.children()[2]).value(), "z");
    EXPECT_EQ(doc.at(nested.children()[3]).value(), "d");
}

// Nodes sit in chunks that double up to a limit and keep that size after;
// every id must find its own node across both kinds of chunk.
TEST(Document, NodesKeepTheirIdsAcrossChunks) {
    Document doc;
    constexpr int kNodes = 40000;  // well past the doubling chunks
    std::vector<const Node*> places;
    for (int i = 0; i < kNodes; ++i) {
        Node n;
        n.SetLine(static_cast<std::uint32_t>(i));
        ASSERT_EQ(doc.Add(n), static_cast<NodeId>(i));
        places.push_back(&doc.at(static_cast<NodeId>(i)));
    }
    ASSERT_EQ(doc.size(), static_cast<std::size_t>(kNodes));
    for (int i = 0; i < kNodes; ++i) {
        ASSERT_EQ(doc.at(static_cast<NodeId>(i)).line(), static_cast<std::uint32_t>(i)) << i;
        ASSERT_EQ(&doc.at(static_cast<NodeId>(i)), places[static_cast<std::size_t>(i)]) << "node " << i << " moved";
    }
}

// A node keeps one pointer for its text or its children: each accessor must
// give nothing for the kind of node that has the other.
TEST(Node, TextAndChildrenDependOnTheKind) {
    StringSource source("- &x plain\n- [a, b]\n- {k: v}\n- *x\n- ''\n- []\n");
    const auto doc = ReadDocument(source);
    ASSERT_TRUE(doc.has_value()) << doc.error().text;
    const auto items = doc->at(doc->root).children();
    ASSERT_EQ(items.size(), 6u);
    const struct {
        NodeKind kind;
        const char* value;
        std::size_t children;
    } expected[] = {
        {NodeKind::Scalar, "plain", 0}, {NodeKind::Sequence, "", 2}, {NodeKind::Mapping, "", 2},
        {NodeKind::Alias, "x", 0},      {NodeKind::Scalar, "", 0},   {NodeKind::Sequence, "", 0},
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        const Node& n = doc->at(items[i]);
        EXPECT_EQ(n.kind(), expected[i].kind);
        EXPECT_EQ(n.value(), expected[i].value);
        EXPECT_EQ(n.children().size(), expected[i].children);
    }
    EXPECT_EQ(doc->at(items[3]).tag(), "");
}

// A written tag is kept in the document, a default one is the constant itself:
// both answer HasTag alike.
TEST(Node, WrittenAndDefaultTagsCompareAlike) {
    StringSource source("- !!str 1\n- text\n- !!null x\n- ~\n- 2\n");
    const auto doc = ReadDocument(source);
    ASSERT_TRUE(doc.has_value()) << doc.error().text;
    const auto items = doc->at(doc->root).children();
    ASSERT_EQ(items.size(), 5u);
    const bool str[] = {true, true, false, false, false};
    const bool null[] = {false, false, true, true, false};
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        const Node& n = doc->at(items[i]);
        EXPECT_EQ(n.HasTag(kStrTag), str[i]);
        EXPECT_EQ(n.QuotedOrStr(), str[i]);
        EXPECT_EQ(doc->IsNull(items[i]), null[i]);
    }
    EXPECT_TRUE(doc->at(items[0]).tagged());
    EXPECT_FALSE(doc->at(items[1]).tagged());
}

// A text or child list whose size does not fit the node's 31-bit count is
// refused, never cut short. The oversized ranges are reserved address space
// that nothing reads.
TEST(Node, OversizedTextsAndChildListsAreRefused) {
    constexpr std::size_t kBytes = (kMaxNodeSize + 1) * sizeof(NodeId);
    void* space = ::mmap(nullptr, kBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(space, MAP_FAILED);
    const char* bytes = static_cast<const char*>(space);
    const auto* ids = static_cast<const NodeId*>(space);

    Node text;
    ASSERT_TRUE(text.SetValue("kept"));
    EXPECT_FALSE(text.SetValue(std::string_view(bytes, kMaxNodeSize + 1)));
    EXPECT_EQ(text.value(), "kept");
    EXPECT_TRUE(text.SetValue(std::string_view(bytes, kMaxNodeSize)));
    EXPECT_EQ(text.value().size(), kMaxNodeSize);
    // The written-tag flag shares the size's word: neither disturbs the other.
    EXPECT_FALSE(text.tagged());
    text.SetTagged();
    EXPECT_TRUE(text.tagged());
    EXPECT_EQ(text.value().size(), kMaxNodeSize);
    ASSERT_TRUE(text.SetValue("kept"));
    EXPECT_TRUE(text.tagged());
    EXPECT_EQ(text.value(), "kept");

    Node list;
    list.SetKind(NodeKind::Sequence);
    const NodeId kept[] = {1, 2};
    ASSERT_TRUE(list.SetChildren(kept));
    EXPECT_FALSE(list.SetChildren(std::span<const NodeId>(ids, kMaxNodeSize + 1)));
    EXPECT_EQ(list.children().size(), 2u);
    EXPECT_TRUE(list.SetChildren(std::span<const NodeId>(ids, kMaxNodeSize)));
    EXPECT_EQ(list.children().size(), kMaxNodeSize);
    ::munmap(space, kBytes);
}

}  // namespace
}  // namespace stacksew::yaml
