#include "yaml/reader.hpp"

#include <yaml.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "yaml/resolve.hpp"

namespace stacksew::yaml {

namespace {

struct Input {
    ByteSource* source;
    std::optional<Error> failure;
};

int readHandler(void* data, unsigned char* buffer, size_t size, size_t* sizeRead) {
    auto* input = static_cast<Input*>(data);
    auto n = input->source->Read(reinterpret_cast<char*>(buffer), size);
    if (!n) {
        input->failure = std::move(n.error());
        *sizeRead = 0;
        return 0;
    }
    *sizeRead = *n;
    return 1;
}

// Owns the parser and the current event so that every exit path frees them.
class Parser {
public:
    Parser() { ok_ = yaml_parser_initialize(&parser_) != 0; }
    ~Parser() {
        if (haveEvent_) yaml_event_delete(&event_);
        if (ok_) yaml_parser_delete(&parser_);
    }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    bool ok() const { return ok_; }
    yaml_parser_t* get() { return &parser_; }

    // Parses the next event; false on a parser failure.
    bool Next() {
        if (haveEvent_) yaml_event_delete(&event_);
        haveEvent_ = yaml_parser_parse(&parser_, &event_) != 0;
        return haveEvent_;
    }
    const yaml_event_t& event() const { return event_; }

private:
    yaml_parser_t parser_{};
    yaml_event_t event_{};
    bool ok_ = false;
    bool haveEvent_ = false;
};

Error syntaxError(const yaml_parser_t& p, const Input& input) {
    if (p.error == YAML_READER_ERROR && input.failure) return Error("yaml: input error: " + input.failure->text);
    if (p.error == YAML_MEMORY_ERROR) return Error("yaml: out of memory");
    // The line is taken from the context mark, else from the problem mark;
    // scanner marks are 0-based, parser marks are reported as they stand.
    std::size_t line = 0;
    if (p.context_mark.line != 0) {
        line = p.context_mark.line;
        if (p.error == YAML_SCANNER_ERROR) ++line;
    } else if (p.problem_mark.line != 0) {
        line = p.problem_mark.line;
        if (p.error == YAML_SCANNER_ERROR) ++line;
    }
    std::string text = "yaml: ";
    if (line != 0) text += "line " + std::to_string(line) + ": ";
    text += p.problem != nullptr ? p.problem : "unknown problem parsing YAML content";
    return Error(std::move(text));
}

// The line part of the reader's own errors; like the parser's, left out on the first line.
std::string where(int line) { return line > 1 ? "line " + std::to_string(line) + ": " : ""; }

std::string_view tagOf(const yaml_char_t* tag) {
    return tag == nullptr ? std::string_view() : reinterpret_cast<const char*>(tag);
}

ScalarStyle styleOf(yaml_scalar_style_t style) {
    switch (style) {
        case YAML_SINGLE_QUOTED_SCALAR_STYLE: return ScalarStyle::SingleQuoted;
        case YAML_DOUBLE_QUOTED_SCALAR_STYLE: return ScalarStyle::DoubleQuoted;
        case YAML_LITERAL_SCALAR_STYLE: return ScalarStyle::Literal;
        case YAML_FOLDED_SCALAR_STYLE: return ScalarStyle::Folded;
        default: return ScalarStyle::Plain;
    }
}

// Sets the node's tag: the written one, else the default of its kind and style.
void setTag(Node& n, std::string_view written, Document& doc) {
    if (!written.empty() && written != "!") {
        n.tag = doc.AddText(ShortTag(written));
        n.tagged = true;
        return;
    }
    switch (n.kind) {
        case NodeKind::Sequence: n.tag = kSeqTag; break;
        case NodeKind::Mapping: n.tag = kMapTag; break;
        case NodeKind::Scalar:
            if (n.style != ScalarStyle::Plain) {
                n.tag = kStrTag;
            } else if (n.value == "<<") {
                n.tag = kMergeTag;
            } else {
                n.tag = PlainTag(n.value);
            }
            break;
        case NodeKind::Alias: break;
    }
}

}  // namespace

Result<Document> ReadDocument(ByteSource& source) {
    Parser parser;
    if (!parser.ok()) return Fail("yaml: out of memory");
    Input input{&source, std::nullopt};
    yaml_parser_set_input(parser.get(), readHandler, &input);

    Document doc;
    std::vector<NodeId> open;  // the collections being filled, innermost last
    // The children gathered so far for each open collection, by depth; a
    // collection's list moves into the document once it is complete. The
    // lists are kept for reuse by the next collection at the same depth.
    std::vector<std::vector<NodeId>> pending;
    std::unordered_map<std::string, NodeId> anchors;
    bool inDocument = false;
    // Flow collections hold no block ones, so the open ones from `flowStart` on are all flow.
    std::size_t flowStart = std::string::npos;
    std::uint64_t flowWork = 0;

    for (;;) {
        if (!parser.Next()) return std::unexpected(syntaxError(*parser.get(), input));
        const yaml_event_t& ev = parser.event();
        const int line = static_cast<int>(ev.start_mark.line) + 1;

        Node node;
        const yaml_char_t* anchor = nullptr;
        std::string_view written;
        switch (ev.type) {
            case YAML_STREAM_START_EVENT: continue;
            case YAML_STREAM_END_EVENT: return Fail("EOF");
            case YAML_DOCUMENT_START_EVENT: inDocument = true; continue;
            case YAML_DOCUMENT_END_EVENT:
                // Only the first document counts; what follows is never parsed.
                if (doc.root == kNoNode) return Fail("EOF");
                return doc;
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT:
                if (!open.empty()) {
                    std::vector<NodeId>& children = pending[open.size() - 1];
                    doc.at(open.back()).children = doc.AddChildren(children);
                    children.clear();
                    open.pop_back();
                    if (open.size() == flowStart) flowStart = std::string::npos;
                }
                continue;
            case YAML_ALIAS_EVENT: {
                node.kind = NodeKind::Alias;
                const std::string name = reinterpret_cast<const char*>(ev.data.alias.anchor);
                const auto it = anchors.find(name);
                if (it == anchors.end()) return Fail("yaml: unknown anchor '" + name + "' referenced");
                node.value = doc.AddText(name);
                node.target = it->second;
                break;
            }
            case YAML_SCALAR_EVENT:
                node.kind = NodeKind::Scalar;
                node.style = styleOf(ev.data.scalar.style);
                node.value = doc.AddText(
                    std::string_view(reinterpret_cast<const char*>(ev.data.scalar.value), ev.data.scalar.length));
                anchor = ev.data.scalar.anchor;
                written = tagOf(ev.data.scalar.tag);
                break;
            case YAML_SEQUENCE_START_EVENT:
                node.kind = NodeKind::Sequence;
                anchor = ev.data.sequence_start.anchor;
                written = tagOf(ev.data.sequence_start.tag);
                break;
            case YAML_MAPPING_START_EVENT:
                node.kind = NodeKind::Mapping;
                anchor = ev.data.mapping_start.anchor;
                written = tagOf(ev.data.mapping_start.tag);
                break;
            default: continue;
        }
        if (!inDocument) continue;

        if (flowStart != std::string::npos && open.size() - flowStart > kCheapFlowDepth) {
            flowWork += open.size() - flowStart;
            if (flowWork > kMaxFlowWork) {
                return Fail("yaml: " + where(line) + "too much content inside deeply nested flow collections");
            }
        }
        const bool collection = node.kind == NodeKind::Sequence || node.kind == NodeKind::Mapping;
        if (collection && open.size() >= kMaxDepth) {
            return Fail("yaml: " + where(line) + "exceeded max depth of " + std::to_string(kMaxDepth));
        }
        node.line = line;
        setTag(node, written, doc);
        const NodeId id = doc.Add(node);
        // An anchor is known from its node's start, so an alias inside the
        // node itself refers back to it.
        if (anchor != nullptr && *anchor != 0) anchors[reinterpret_cast<const char*>(anchor)] = id;
        if (open.empty()) {
            doc.root = id;
        } else {
            pending[open.size() - 1].push_back(id);
        }
        if (collection) {
            const bool flow = ev.type == YAML_SEQUENCE_START_EVENT
                                  ? ev.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE
                                  : ev.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE;
            if (flow && flowStart == std::string::npos) flowStart = open.size();
            open.push_back(id);
            if (pending.size() < open.size()) pending.emplace_back();
        }
    }
}

}  // namespace stacksew::yaml
