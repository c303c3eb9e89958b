#pragma once
// The node tree of one YAML document. Nodes live in one arena and refer to
// each other by index, so aliases may point anywhere (even at an enclosing
// node) without ownership cycles, and destruction never recurses.
//
// Scalar texts, tags and child lists are kept in the document's own pools, so
// a node is a 24-byte record and a large document costs a few large
// allocations instead of several small ones per node. A node holds either a
// text (a scalar's value, an alias's anchor name) or a child list, never
// both, so one pointer serves for either, with a 32-bit length beside it (an
// alias keeps its target there and its anchor name ends with a NUL, and the
// top bit tells whether the tag was written); the tag is a pointer to a
// NUL-terminated text, so it needs no length; kind, style and line share one
// 32-bit word. Only the node's own members see this layout.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace stacksew::yaml {

using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = 0xffffffffu;

enum class NodeKind : std::uint8_t { Scalar, Sequence, Mapping, Alias };
enum class ScalarStyle : std::uint8_t { Plain, SingleQuoted, DoubleQuoted, Literal, Folded };

// The most bytes of text, or children, one node can hold, and the last line
// a node can start on. Larger ones are refused by the reader, never cut short.
inline constexpr std::size_t kMaxNodeSize = (std::size_t{1} << 31) - 1;
inline constexpr std::size_t kMaxLine = (std::size_t{1} << 27) - 1;

class Node {
public:
    Node() : kind_(NodeKind::Scalar), style_(ScalarStyle::Plain), line_(0) {}

    NodeKind kind() const { return kind_; }
    // How a scalar was written; Plain for every other kind.
    ScalarStyle style() const { return style_; }
    // 1-based line of the node's start.
    std::uint32_t line() const { return line_; }

    // Short form ("!!str"): the written tag, else the default of the node's
    // style and kind, else (plain scalars) the resolved one. Empty for aliases.
    std::string_view tag() const { return tag_; }
    // Whether the tag is `tag`. A default tag is the short tag constant
    // itself, so a check against a constant mostly compares one pointer.
    bool HasTag(std::string_view tag) const { return tag_ == tag.data() || this->tag() == tag; }
    // Scalar text with escapes resolved; for an alias, the anchor name; empty
    // for a collection.
    std::string_view value() const {
        if (kind_ == NodeKind::Alias) return static_cast<const char*>(data_);
        return kind_ == NodeKind::Scalar ? std::string_view(static_cast<const char*>(data_), size())
                                         : std::string_view();
    }
    // Sequence items, or mapping keys and values alternating; empty for a
    // scalar or an alias.
    std::span<const NodeId> children() const {
        return holdsText() ? std::span<const NodeId>() : std::span<const NodeId>(static_cast<const NodeId*>(data_), size());
    }
    // For an alias: the anchored node it refers to.
    NodeId target() const { return kind_ == NodeKind::Alias ? word_ : kNoNode; }
    // The explicit tag was written in the document (not resolved by the reader).
    bool tagged() const { return kind_ != NodeKind::Alias && (word_ & kTaggedBit) != 0; }

    void SetKind(NodeKind kind) { kind_ = kind; }
    void SetStyle(ScalarStyle style) { style_ = style; }
    // At most kMaxLine: the reader refuses documents with more lines.
    void SetLine(std::uint32_t line) { line_ = static_cast<std::uint32_t>(line & kMaxLine); }

    // `tag` must stay valid as long as the node and end with a NUL: one of the
    // short tag constants, or a text kept in the document with its NUL.
    void SetTag(const char* tag) { tag_ = tag; }
    void SetTagged() { word_ |= kTaggedBit; }
    // For a scalar; `text` must live as long as the node. False, and nothing
    // changed, when it is longer than kMaxNodeSize.
    [[nodiscard]] bool SetValue(std::string_view text) {
        if (text.size() > kMaxNodeSize) return false;
        data_ = text.data();
        word_ = (word_ & kTaggedBit) | static_cast<std::uint32_t>(text.size());
        return true;
    }
    // For a collection; `items` must live as long as the node. False, and
    // nothing changed, when it holds more than kMaxNodeSize ids.
    [[nodiscard]] bool SetChildren(std::span<const NodeId> items) {
        if (items.size() > kMaxNodeSize) return false;
        data_ = items.data();
        word_ = (word_ & kTaggedBit) | static_cast<std::uint32_t>(items.size());
        return true;
    }
    // For an alias: `name` ends with a NUL and lives as long as the node.
    void SetAlias(const char* name, NodeId target) {
        data_ = name;
        word_ = target;
    }

    bool IsScalar() const { return kind_ == NodeKind::Scalar; }
    // A scalar that is a text by its style or tag, whatever its letters say.
    bool QuotedOrStr() const;

private:
    static constexpr std::uint32_t kTaggedBit = std::uint32_t{1} << 31;

    bool holdsText() const { return kind_ == NodeKind::Scalar || kind_ == NodeKind::Alias; }
    std::uint32_t size() const { return word_ & ~kTaggedBit; }

    // The text (scalars and aliases) or the child ids (collections). One
    // untyped pointer rather than a union, so that reading it never depends
    // on which member was written last.
    const void* data_ = nullptr;
    const char* tag_ = "";
    // Bytes of text or child ids at data_, with the tagged flag in the top
    // bit; for an alias, the target.
    std::uint32_t word_ = 0;
    // One 32-bit word.
    NodeKind kind_ : 2;
    ScalarStyle style_ : 3;
    std::uint32_t line_ : 27;
};

static_assert(sizeof(Node) == 24, "a large document holds hundreds of thousands of nodes");

// Append-only storage of trivially copyable items in blocks that never move,
// so views into it stay valid as it grows (and when its owner is moved).
template <class T>
class Pool {
public:
    std::span<const T> Add(std::span<const T> items) {
        if (items.empty()) return {};
        T* place = nullptr;
        if (items.size() > kMaxBlock / 4) {
            // A large run gets a block of its own; the shared block stays open.
            large_.push_back(std::make_unique_for_overwrite<T[]>(items.size()));
            place = large_.back().get();
        } else {
            if (blocks_.empty() || capacity_ - used_ < items.size()) {
                // Blocks start small, so that a small document costs little, and double.
                capacity_ = blocks_.empty() ? kFirstBlock : std::min(2 * capacity_, kMaxBlock);
                while (capacity_ < items.size()) capacity_ *= 2;
                blocks_.push_back(std::make_unique_for_overwrite<T[]>(capacity_));
                used_ = 0;
            }
            place = blocks_.back().get() + used_;
            used_ += items.size();
        }
        std::copy(items.begin(), items.end(), place);
        return {place, items.size()};
    }

private:
    static constexpr std::size_t kFirstBlock = 1024 / sizeof(T);
    static constexpr std::size_t kMaxBlock = 64 * 1024 / sizeof(T);
    std::vector<std::unique_ptr<T[]>> blocks_;  // shared; the last one is being filled
    std::vector<std::unique_ptr<T[]>> large_;
    std::size_t capacity_ = 0;  // items in the last shared block
    std::size_t used_ = 0;      // items taken from it
};

class Document {
public:
    Document() = default;
    Document(Document&&) noexcept = default;
    Document& operator=(Document&&) noexcept = default;

    NodeId Add(const Node& node) {
        if (size_ == chunkStart(chunks_.size())) {
            chunks_.emplace_back();
            chunks_.back().reserve(chunkSize(chunks_.size() - 1));
        }
        chunks_.back().push_back(node);
        return static_cast<NodeId>(size_++);
    }
    Node& at(NodeId id) {
        const std::size_t c = chunkOf(id);
        return chunks_[c][id - chunkStart(c)];
    }
    const Node& at(NodeId id) const {
        const std::size_t c = chunkOf(id);
        return chunks_[c][id - chunkStart(c)];
    }
    std::size_t size() const { return size_; }

    // Copies into storage that lives as long as the document, for node texts,
    // tags and child lists.
    std::string_view AddText(std::string_view text) {
        const auto kept = texts_.Add(std::span<const char>(text.data(), text.size()));
        return {kept.data(), kept.size()};
    }
    std::span<const NodeId> AddChildren(std::span<const NodeId> ids) { return children_.Add(ids); }

    // Follows an alias to its anchored node (an anchored node is never an alias).
    NodeId Deref(NodeId id) const { return at(id).kind() == NodeKind::Alias ? at(id).target() : id; }
    // The short tag a node stands for, aliases followed.
    std::string_view ShortTag(NodeId id) const { return at(Deref(id)).tag(); }
    // True for a null scalar ("", "~", "null", or tagged "!!null"), aliases followed.
    bool IsNull(NodeId id) const;

    NodeId root = kNoNode;

private:
    // Chunks reserved once each, doubling from kFirstChunk nodes up to
    // kMaxChunk and of that size after: nodes never move once added, a large
    // document grows without copying what it already holds, a small one takes
    // little memory, and no more than one chunk is ever reserved ahead.
    static constexpr std::size_t kFirstChunk = 64;
    static constexpr std::size_t kDoublings = 7;
    static constexpr std::size_t kMaxChunk = kFirstChunk << kDoublings;
    // The nodes that the doubling chunks hold together.
    static constexpr std::size_t kDoubledNodes = kFirstChunk * ((std::size_t{1} << kDoublings) - 1);
    static constexpr std::size_t chunkStart(std::size_t c) {
        return c < kDoublings ? kFirstChunk * ((std::size_t{1} << c) - 1) : kDoubledNodes + (c - kDoublings) * kMaxChunk;
    }
    static constexpr std::size_t chunkSize(std::size_t c) { return c < kDoublings ? kFirstChunk << c : kMaxChunk; }
    static constexpr std::size_t chunkOf(NodeId id) {
        if (id < kDoubledNodes) return static_cast<std::size_t>(std::bit_width(id / kFirstChunk + 1)) - 1;
        return kDoublings + (id - kDoubledNodes) / kMaxChunk;
    }
    std::vector<std::vector<Node>> chunks_;
    std::size_t size_ = 0;
    Pool<char> texts_;
    Pool<NodeId> children_;
};

}  // namespace stacksew::yaml
