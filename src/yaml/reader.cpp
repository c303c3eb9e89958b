#include "yaml/reader.hpp"

#include <yaml.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "yaml/resolve.hpp"

namespace stacksew::yaml {

namespace {

// Twice the parser's own raw buffer.
constexpr std::size_t kFeedCapacity = 32 * 1024;

// The last byte of a line break: LF, CR, and the ends of U+0085, U+2028 and
// U+2029 (some of these also end other characters, which only costs a split).
bool endsLine(unsigned char c) { return c == '\n' || c == '\r' || c == 0x85 || c == 0xA8 || c == 0xA9; }

bool isMarker(const char* p) {
    return (p[0] == '-' && p[1] == '-' && p[2] == '-') || (p[0] == '.' && p[1] == '.' && p[2] == '.');
}

// Hands the parser its input. The parser decodes, and so checks, every byte
// it is handed at once, so nothing may reach it from beyond the end of the
// first document. A document can only end at a line that begins with "---" or
// "...": everything up to such a line goes in large pieces, and of the line
// itself only the marker and the character after it, which is all the parser
// looks at to end the document there. UTF-16 input goes a line at a time.
class Feed {
public:
    explicit Feed(ByteSource& source) : source_(source) {}

    std::optional<Error> failure;
    // An exception of the source (a failed allocation), held while the parser's C frames return.
    std::exception_ptr thrown;

    static int Handler(void* data, unsigned char* out, size_t size, size_t* sizeRead) {
        auto* feed = static_cast<Feed*>(data);
        *sizeRead = 0;
        try {
            auto n = feed->next(reinterpret_cast<char*>(out), size);
            if (!n) {
                feed->failure = std::move(n.error());
                return 0;
            }
            *sizeRead = *n;
            return 1;
        } catch (...) {
            feed->thrown = std::current_exception();
            return 0;
        }
    }

private:
    enum class Encoding { Unknown, Utf8, Utf16LE, Utf16BE };

    Result<std::size_t> next(char* out, std::size_t size) {
        if (auto ok = topUp(1); !ok) return std::unexpected(ok.error());
        if (begin_ == end_ || size == 0) return 0;
        if (encoding_ == Encoding::Unknown) {
            if (auto ok = topUp(2); !ok) return std::unexpected(ok.error());
            const auto b0 = static_cast<unsigned char>(buffer_[begin_]);
            const auto b1 = end_ - begin_ >= 2 ? static_cast<unsigned char>(buffer_[begin_ + 1]) : 0;
            encoding_ = b0 == 0xFF && b1 == 0xFE   ? Encoding::Utf16LE
                        : b0 == 0xFE && b1 == 0xFF ? Encoding::Utf16BE
                                                   : Encoding::Utf8;
        }
        Result<std::size_t> piece = encoding_ == Encoding::Utf8 ? utf8Piece(size) : utf16Piece(size);
        if (!piece) return piece;
        const std::size_t n = std::min(*piece, size);
        std::memcpy(out, buffer_.data() + begin_, n);
        begin_ += n;
        fed_ += n;
        lineStart_ = endsLine(static_cast<unsigned char>(out[n - 1]));
        return n;
    }

    // Bytes up to the next line that may end the document, or its marker.
    Result<std::size_t> utf8Piece(std::size_t size) {
        if (lineStart_) {
            if (auto ok = topUp(4); !ok) return std::unexpected(ok.error());
            if (end_ - begin_ >= 3 && isMarker(buffer_.data() + begin_)) return std::min<std::size_t>(4, end_ - begin_);
        }
        const std::size_t avail = end_ - begin_;
        const std::size_t window = std::min(avail, size);
        // A marker line may start anywhere up to the window's end.
        const char* from = buffer_.data() + begin_;
        if (const std::size_t q = markerLine(from, window, std::min(avail, window + 3)); q != kNone) return q;
        if (window == avail && !eof_) {
            // The buffer may end inside a marker whose line began just before:
            // stop at that line break, and read on before deciding.
            for (std::size_t back = 1; back <= 3 && back <= avail; ++back) {
                if (endsLine(static_cast<unsigned char>(from[avail - back]))) return avail - back + 1;
            }
        }
        return window;
    }

    static constexpr std::size_t kNone = SIZE_MAX;

    // The first offset in [1, window] at which a line starting "---" or "..."
    // begins, looking at no byte from `searched` on; kNone when there is none.
    static std::size_t markerLine(const char* from, std::size_t window, std::size_t searched) {
        const auto holds = [&](int byte) { return std::memchr(from, byte, searched) != nullptr; };
        if (!holds('\r') && !holds(0x85) && !holds(0xA8) && !holds(0xA9)) {
            // Lines end with a line feed only: hop from one to the next.
            for (const char* p = from; (p = static_cast<const char*>(std::memchr(p, '\n', searched - (p - from))));) {
                const auto q = static_cast<std::size_t>(++p - from);
                if (q > window) break;
                if (q + 3 <= searched && isMarker(p)) return q;
            }
            return kNone;
        }
        // Each pattern's search only moves forward, so this stays linear.
        const auto find = [&](std::size_t at, const char* pattern) -> std::size_t {
            if (at >= searched) return kNone;
            const void* hit = ::memmem(from + at, searched - at, pattern, 3);
            return hit == nullptr ? kNone : static_cast<std::size_t>(static_cast<const char*>(hit) - from);
        };
        std::size_t dashes = find(1, "---");
        std::size_t dots = find(1, "...");
        while (std::min(dashes, dots) <= window) {
            const std::size_t q = std::min(dashes, dots);
            if (endsLine(static_cast<unsigned char>(from[q - 1]))) return q;
            if (q == dashes) dashes = find(q + 1, "---");
            if (q == dots) dots = find(q + 1, "...");
        }
        return kNone;
    }

    // Bytes up to and including the next line feed, in whole code units.
    Result<std::size_t> utf16Piece(std::size_t size) {
        if (auto ok = topUp(2); !ok) return std::unexpected(ok.error());
        const std::size_t avail = end_ - begin_;
        const unsigned char lf0 = encoding_ == Encoding::Utf16LE ? 0x0A : 0x00;
        const unsigned char lf1 = encoding_ == Encoding::Utf16LE ? 0x00 : 0x0A;
        std::size_t at = fed_ % 2;  // units start at even offsets of the stream
        for (; at + 2 <= avail && at + 2 <= size; at += 2) {
            const auto* unit = reinterpret_cast<const unsigned char*>(buffer_.data() + begin_ + at);
            if (unit[0] == lf0 && unit[1] == lf1) return at + 2;
        }
        return at > 0 ? at : std::min(avail, size);
    }

    // Makes at least `want` bytes available, unless the input ends first.
    Result<void> topUp(std::size_t want) {
        if (begin_ == end_) begin_ = end_ = 0;
        while (end_ - begin_ < want && !eof_) {
            if (end_ == buffer_.size()) {
                std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
                end_ -= begin_;
                begin_ = 0;
            }
            auto n = source_.Read(buffer_.data() + end_, buffer_.size() - end_);
            if (!n) return std::unexpected(std::move(n.error()));
            if (*n == 0) eof_ = true;
            end_ += *n;
        }
        return {};
    }

    ByteSource& source_;
    std::array<char, kFeedCapacity> buffer_;  // on the stack, out of the allocator's way
    std::size_t begin_ = 0;  // the bytes not yet handed over
    std::size_t end_ = 0;
    std::uint64_t fed_ = 0;  // bytes handed over so far
    bool eof_ = false;
    bool lineStart_ = true;
    Encoding encoding_ = Encoding::Unknown;
};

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

Error syntaxError(const yaml_parser_t& p, const Feed& input) {
    if (p.error == YAML_READER_ERROR && input.failure) return Error("yaml: input error: " + input.failure->text);
    if (p.error == YAML_MEMORY_ERROR) return Error(kOutOfMemory);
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
std::string where(std::uint32_t line) { return line > 1 ? "line " + std::to_string(line) + ": " : ""; }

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

// The defaults below are the short tag constants, which end with a NUL as any literal does.
constexpr bool endsWithNul(std::string_view text) { return text.data()[text.size()] == '\0'; }
static_assert(endsWithNul(kSeqTag) && endsWithNul(kMapTag) && endsWithNul(kStrTag) && endsWithNul(kMergeTag) &&
              endsWithNul(kNullTag) && endsWithNul(kBoolTag) && endsWithNul(kIntTag) && endsWithNul(kFloatTag) &&
              endsWithNul(kTimestampTag));

// Sets the node's tag: the written one (kept with its NUL), else the default of its kind and style.
void setTag(Node& n, std::string_view written, Document& doc) {
    if (!written.empty() && written != "!") {
        const std::string tag = ShortTag(written);
        n.SetTag(doc.AddText(std::string_view(tag.c_str(), tag.size() + 1)).data());
        n.SetTagged();
        return;
    }
    switch (n.kind()) {
        case NodeKind::Sequence: n.SetTag(kSeqTag.data()); break;
        case NodeKind::Mapping: n.SetTag(kMapTag.data()); break;
        case NodeKind::Scalar:
            if (n.style() != ScalarStyle::Plain) {
                n.SetTag(kStrTag.data());
            } else if (n.value() == "<<") {
                n.SetTag(kMergeTag.data());
            } else {
                n.SetTag(PlainTag(n.value()).data());
            }
            break;
        case NodeKind::Alias: break;
    }
}

}  // namespace

Result<Document> ReadDocument(ByteSource& source) {
    Parser parser;
    if (!parser.ok()) return Fail(kOutOfMemory);
    Feed input(source);
    yaml_parser_set_input(parser.get(), &Feed::Handler, &input);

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
        if (!parser.Next()) {
            if (input.thrown) std::rethrow_exception(input.thrown);
            return std::unexpected(syntaxError(*parser.get(), input));
        }
        const yaml_event_t& ev = parser.event();
        if (ev.start_mark.line >= kMaxLine) {
            return Fail("yaml: document has more than " + std::to_string(kMaxLine) + " lines");
        }
        const auto line = static_cast<std::uint32_t>(ev.start_mark.line + 1);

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
                    if (!doc.at(open.back()).SetChildren(doc.AddChildren(children))) {
                        return Fail("yaml: " + where(doc.at(open.back()).line()) + "collection of " +
                                    std::to_string(children.size()) + " entries is too large");
                    }
                    children.clear();
                    open.pop_back();
                    if (open.size() == flowStart) flowStart = std::string::npos;
                }
                continue;
            case YAML_ALIAS_EVENT: {
                node.SetKind(NodeKind::Alias);
                const std::string name = reinterpret_cast<const char*>(ev.data.alias.anchor);
                const auto it = anchors.find(name);
                if (it == anchors.end()) return Fail("yaml: unknown anchor '" + name + "' referenced");
                // Kept with its NUL: the node holds its target where a length would go.
                node.SetAlias(doc.AddText(std::string_view(name.c_str(), name.size() + 1)).data(), it->second);
                break;
            }
            case YAML_SCALAR_EVENT:
                node.SetKind(NodeKind::Scalar);
                node.SetStyle(styleOf(ev.data.scalar.style));
                if (!node.SetValue(doc.AddText(std::string_view(reinterpret_cast<const char*>(ev.data.scalar.value),
                                                                ev.data.scalar.length)))) {
                    return Fail("yaml: " + where(line) + "scalar of " + std::to_string(ev.data.scalar.length) +
                                " bytes is too long");
                }
                anchor = ev.data.scalar.anchor;
                written = tagOf(ev.data.scalar.tag);
                break;
            case YAML_SEQUENCE_START_EVENT:
                node.SetKind(NodeKind::Sequence);
                anchor = ev.data.sequence_start.anchor;
                written = tagOf(ev.data.sequence_start.tag);
                break;
            case YAML_MAPPING_START_EVENT:
                node.SetKind(NodeKind::Mapping);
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
        const bool collection = node.kind() == NodeKind::Sequence || node.kind() == NodeKind::Mapping;
        if (collection && open.size() >= kMaxDepth) {
            return Fail("yaml: " + where(line) + "exceeded max depth of " + std::to_string(kMaxDepth));
        }
        if (doc.size() >= kNoNode) return Fail("yaml: " + where(line) + "document has too many nodes");
        node.SetLine(line);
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
