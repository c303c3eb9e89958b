#pragma once
// Scalar resolution: which type a scalar stands for (YAML 1.2 core schema with
// the 1.1 octal spelling). It is the one grammar of plain scalars: the reader
// tags plain scalars by it, and the writer quotes by it whatever would not
// read back as a text.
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

// Which dates with a time count as timestamps. The reader takes any number of
// blanks before the time and a "." or "," before its fraction. The record
// layout quotes only the forms with one blank and a ".": the others are
// written plain, and a text field reads them back as they were.
enum class TimestampForms : std::uint8_t { Reader, Layout };

// Resolves an untagged plain scalar.
Resolved ResolvePlain(std::string_view value);

// What an untagged plain scalar with this text stands for, without its value;
// most texts are told by their first character.
ScalarKind PlainKind(std::string_view value, TimestampForms forms = TimestampForms::Reader);

// True when `value` begins with a digit or a sign and, its "_" removed, is
// written as an integer (sign, base prefix "0x", "0o", "0b" or a bare "0",
// digits of that base) beyond the 64-bit range: this reader takes it for a
// float or a text, other readers for a number.
bool OversizedInteger(std::string_view value);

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
