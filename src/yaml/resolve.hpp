#pragma once
// Scalar resolution: which type a scalar stands for (YAML 1.2 core schema with
// the 1.1 octal spelling), shared by the reader and the writer.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace stacksew::yaml {

inline constexpr std::string_view kNullTag = "!!null";
inline constexpr std::string_view kBoolTag = "!!bool";
inline constexpr std::string_view kStrTag = "!!str";
inline constexpr std::string_view kIntTag = "!!int";
inline constexpr std::string_view kFloatTag = "!!float";
inline constexpr std::string_view kTimestampTag = "!!timestamp";
inline constexpr std::string_view kSeqTag = "!!seq";
inline constexpr std::string_view kMapTag = "!!map";
inline constexpr std::string_view kBinaryTag = "!!binary";
inline constexpr std::string_view kMergeTag = "!!merge";

// "tag:yaml.org,2002:str" -> "!!str"; other tags are kept as written.
std::string ShortTag(std::string_view tag);

enum class ScalarKind : std::uint8_t { Null, Bool, Int, Uint, Float, Timestamp, Str, Other };

struct Resolved {
    std::string tag;  // short form
    ScalarKind kind = ScalarKind::Str;
    bool boolean = false;
    std::int64_t integer = 0;    // kind Int
    std::uint64_t uinteger = 0;  // kind Uint: above the signed range
    double number = 0;           // kind Float
};

// Resolves an untagged plain scalar.
Resolved ResolvePlain(std::string_view value);

// Resolves a scalar under an explicit (or already resolved) tag. Tags outside
// the core schema give kind Other with the tag kept. A value that does not
// fit its explicit tag fails with "cannot decode !!str `x` as a !!int".
Result<Resolved> Resolve(std::string_view tag, std::string_view value);

// The tag a plain scalar with this text would resolve to ("!!str" when it
// needs no quoting to stay a text).
std::string_view PlainTag(std::string_view value);

// The yes/no/on/off words (and y/n) that a boolean destination also accepts.
// Returns true and sets `value` when `text` is one of them.
bool BooleanWord(std::string_view text, bool& value);

// The bytes of a "!!binary" scalar: standard padded base64, line breaks
// ignored. Fails with "!!binary value contains invalid base64 data".
Result<std::string> DecodeBinary(std::string_view text);

}  // namespace stacksew::yaml
