#pragma once
// Reads the first YAML document of a byte stream into a node tree. The stream
// is pulled as the parser needs it, at most 32 KiB ahead; nothing after the
// first document is ever decoded.
#include <cstdint>

#include "common/error.hpp"
#include "common/io.hpp"
#include "yaml/node.hpp"

namespace stacksew::yaml {

// Collections nested deeper than this are refused.
inline constexpr std::size_t kMaxDepth = 10000;

// libyaml's scanner spends time in proportion to the flow nesting depth on
// every token, so the sum of the flow depths of the values that stand deeper
// than kCheapFlowDepth is bounded too: a document at the depth limit can be
// read, but not one that then holds millions of values there (that would take
// hours).
inline constexpr std::size_t kCheapFlowDepth = 64;
inline constexpr std::uint64_t kMaxFlowWork = 100'000'000;

// Parses the first document of `source`; faults in later documents are never seen.
// Fails with "EOF" when the stream holds no document, and otherwise with
// "yaml: ..." texts: syntax errors ("yaml: line N: <problem>"), unknown
// anchors, nesting deeper than kMaxDepth, too much content inside deep flow
// nesting (kMaxFlowWork), or "yaml: input error: <text>"
// when the source cannot be read.
Result<Document> ReadDocument(ByteSource& source);

}  // namespace stacksew::yaml
