#pragma once
// The node tree of one YAML document. Nodes live in one arena and refer to
// each other by index, so aliases may point anywhere (even at an enclosing
// node) without ownership cycles, and destruction never recurses.
#include <cstdint>
#include <memory>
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
    Document() = default;
    Document(Document&&) noexcept = default;
    Document& operator=(Document&&) noexcept = default;

    NodeId Add(Node node) {
        if (size_ % kChunk == 0) chunks_.push_back(std::make_unique<Node[]>(kChunk));
        chunks_.back()[size_ % kChunk] = std::move(node);
        return static_cast<NodeId>(size_++);
    }
    Node& at(NodeId id) { return chunks_[id / kChunk][id % kChunk]; }
    const Node& at(NodeId id) const { return chunks_[id / kChunk][id % kChunk]; }
    std::size_t size() const { return size_; }

    // Follows an alias to its anchored node (an anchored node is never an alias).
    NodeId Deref(NodeId id) const { return at(id).kind == NodeKind::Alias ? at(id).target : id; }
    // The short tag a node stands for, aliases followed.
    const std::string& ShortTag(NodeId id) const { return at(Deref(id)).tag; }
    // True for a null scalar ("", "~", "null", or tagged "!!null"), aliases followed.
    bool IsNull(NodeId id) const;

    NodeId root = kNoNode;

private:
    // Fixed-size chunks: nodes never move once added, and a large document
    // grows without copying what it already holds.
    static constexpr std::size_t kChunk = 1024;
    std::vector<std::unique_ptr<Node[]>> chunks_;
    std::size_t size_ = 0;
};

}  // namespace stacksew::yaml
