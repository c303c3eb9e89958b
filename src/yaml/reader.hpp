#pragma once
// Reads the first YAML document of a byte stream into a node tree. The stream
// is pulled as the parser needs it, at most 32 KiB ahead; nothing after the
// first document is ever decoded.
#include "common/error.hpp"
#include "yaml/node.hpp"
#include "yaml/source.hpp"

namespace stacksew::yaml {

// Collections nested deeper than this are refused.
inline constexpr std::size_t kMaxDepth = 10000;

// Parses the first document of `source`; faults in later documents are never seen.
// Fails with "EOF" when the stream holds no document, and otherwise with
// "yaml: ..." texts: syntax errors ("yaml: line N: <problem>"), unknown
// anchors, nesting deeper than kMaxDepth, or "yaml: input error: <text>"
// when the source cannot be read.
Result<Document> ReadDocument(ByteSource& source);

}  // namespace stacksew::yaml
