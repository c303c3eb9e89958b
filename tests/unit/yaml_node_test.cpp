#include "yaml/node.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "yaml/reader.hpp"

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
    ASSERT_EQ(root.children.size(), 4u);
    const Node& items = doc.at(root.children[1]);
    ASSERT_EQ(items.children.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ASSERT_EQ(doc.at(items.children[i]).value, texts[i]) << i;
    }
    const Node& nested = doc.at(root.children[3]);
    ASSERT_EQ(nested.children.size(), 4u);
    const Node& a = doc.at(nested.children[1]);
    ASSERT_EQ(a.children.size(), 3u);
    EXPECT_EQ(doc.at(a.children[1]).value, "2");
    const Node& b = doc.at(doc.at(a.children[2]).children[1]);
    ASSERT_EQ(b.children.size(), 3u);
    EXPECT_EQ(doc.at(b.children[2]).value, "z");
    EXPECT_EQ(doc.at(nested.children[3]).value, "d");
}

// Nodes sit in chunks that double up to a limit and keep that size after;
// every id must find its own node across both kinds of chunk.
TEST(Document, NodesKeepTheirIdsAcrossChunks) {
    Document doc;
    constexpr int kNodes = 40000;  // well past the doubling chunks
    std::vector<const Node*> places;
    for (int i = 0; i < kNodes; ++i) {
        Node n;
        n.line = i;
        ASSERT_EQ(doc.Add(n), static_cast<NodeId>(i));
        places.push_back(&doc.at(static_cast<NodeId>(i)));
    }
    ASSERT_EQ(doc.size(), static_cast<std::size_t>(kNodes));
    for (int i = 0; i < kNodes; ++i) {
        ASSERT_EQ(doc.at(static_cast<NodeId>(i)).line, i) << i;
        ASSERT_EQ(&doc.at(static_cast<NodeId>(i)), places[static_cast<std::size_t>(i)]) << "node " << i << " moved";
    }
}

}  // namespace
}  // namespace stacksew::yaml
