#pragma once
// The node tree of one YAML document. Nodes live in one arena and refer to
// each other by index, so aliases may point anywhere (even at an enclosing
// node) without ownership cycles, and destruction never recurses.
#include <cstdint>
#include <string>
#include <vector>

namespace stacksew::yaml {

using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = 0xffffffffu;

enum class NodeKind : std::uint8_t { Scalar, Sequence, Mapping, Alias };
enum class ScalarStyle : std::uint8_t { Plain, SingleQuoted, DoubleQuoted, Literal, Folded };

struct Node {
    NodeKind kind = NodeKind::Scalar;
    ScalarStyle style = ScalarStyle::Plain;
    // The explicit tag was written in the document (not resolved by the reader).
    bool tagged = false;
    // 1-based line and column of the node's start.
    int line = 0;
    int column = 0;
    // Short form ("!!str"): the written tag, else the default of the node's
    // style and kind, else (plain scalars) the resolved one. Empty for aliases.
    std::string tag;
    // Scalar text with escapes resolved; for an alias, the anchor name.
    std::string value;
    std::string anchor;
    // For an alias: the anchored node it refers to.
    NodeId target = kNoNode;
    // Sequence items, or mapping keys and values alternating.
    std::vector<NodeId> children;

    bool IsScalar() const { return kind == NodeKind::Scalar; }
    // A scalar that is a text by its style or tag, whatever its letters say.
    bool QuotedOrStr() const;
};

class Document {
public:
    NodeId Add(Node node) {
        nodes_.push_back(std::move(node));
        return static_cast<NodeId>(nodes_.size() - 1);
    }
    Node& at(NodeId id) { return nodes_[id]; }
    const Node& at(NodeId id) const { return nodes_[id]; }
    std::size_t size() const { return nodes_.size(); }

    // Follows an alias to its anchored node (an anchored node is never an alias).
    NodeId Deref(NodeId id) const { return nodes_[id].kind == NodeKind::Alias ? nodes_[id].target : id; }
    // The short tag a node stands for, aliases followed.
    const std::string& ShortTag(NodeId id) const { return nodes_[Deref(id)].tag; }
    // True for a null scalar ("", "~", "null", or tagged "!!null"), aliases followed.
    bool IsNull(NodeId id) const;

    NodeId root = kNoNode;

private:
    std::vector<Node> nodes_;
};

}  // namespace stacksew::yaml
