#include "yaml/resolve.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>

#include "common/base64.hpp"

namespace stacksew::yaml {

namespace {

constexpr std::string_view kLongPrefix = "tag:yaml.org,2002:";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Integer syntax with an optional base prefix: 0x, 0o, 0b, or a bare leading 0 for octal.
std::optional<std::uint64_t> parseMagnitude(std::string_view s) {
    if (s.empty()) return std::nullopt;
    int base = 10;
    if (s[0] == '0') {
        const char p = s.size() >= 3 ? static_cast<char>(s[1] | 0x20) : '\0';
        if (p == 'b') {
            base = 2;
            s.remove_prefix(2);
        } else if (p == 'o') {
            base = 8;
            s.remove_prefix(2);
        } else if (p == 'x') {
            base = 16;
            s.remove_prefix(2);
        } else {
            base = 8;
            s.remove_prefix(1);
        }
    }
    std::uint64_t n = 0;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    for (char c : s) {
        int d;
        if (isDigit(c)) {
            d = c - '0';
        } else if (c >= 'a' && c <= 'z') {
            d = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'Z') {
            d = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        if (d >= base) return std::nullopt;
        if (n > (max - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base)) return std::nullopt;
        n = n * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    }
    return n;
}

std::optional<std::int64_t> parseSigned(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    const auto magnitude = parseMagnitude(s);
    if (!magnitude) return std::nullopt;
    constexpr std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (*magnitude > limit + 1) return std::nullopt;
        return static_cast<std::int64_t>(0 - *magnitude);
    }
    if (*magnitude > limit) return std::nullopt;
    return static_cast<std::int64_t>(*magnitude);
}

std::size_t digitsAt(std::string_view s, std::size_t i) {
    std::size_t n = 0;
    while (i + n < s.size() && isDigit(s[i + n])) ++n;
    return n;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool yamlStyleFloat(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i < s.size() && s[i] == '.') {
        const std::size_t n = digitsAt(s, i + 1);
        if (n == 0) return false;
        i += 1 + n;
    } else {
        const std::size_t n = digitsAt(s, i);
        if (n == 0) return false;
        i += n;
        if (i < s.size() && s[i] == '.') i += 1 + digitsAt(s, i + 1);
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        const std::size_t n = digitsAt(s, i);
        if (n == 0) return false;
        i += n;
    }
    return i == s.size();
}

// Decimal floats only reach here; an overflow is not a number (it stays a text).
std::optional<double> parseFloat(std::string_view s) {
    const std::string copy(s);
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    if (errno == ERANGE && std::isinf(v)) return std::nullopt;
    return v;
}

// Fixed-width or short numeric field: between `min` and `max` digits.
bool numberField(std::string_view s, std::size_t& i, std::size_t minDigits, std::size_t maxDigits, int& out) {
    std::size_t n = 0;
    int v = 0;
    while (n < maxDigits && i + n < s.size() && isDigit(s[i + n])) {
        v = v * 10 + (s[i + n] - '0');
        ++n;
    }
    if (n < minDigits) return false;
    i += n;
    out = v;
    return true;
}

int daysIn(int month, int year) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0))) return 29;
    return days[month - 1];
}

// 2001-12-14, 2001-12-14T21:59:43.10Z, 2001-12-14t21:59:43+05:00, 2001-12-14 21:59:43.10
bool isTimestamp(std::string_view s) {
    if (digitsAt(s, 0) != 4 || s.size() == 4 || s[4] != '-') return false;
    std::size_t i = 5;
    int year = (s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
    int month = 0;
    int day = 0;
    if (!numberField(s, i, 1, 2, month) || month < 1 || month > 12) return false;
    if (i >= s.size() || s[i] != '-') return false;
    ++i;
    if (!numberField(s, i, 1, 2, day) || day < 1 || day > daysIn(month, year)) return false;
    if (i == s.size()) return true;
    bool zoned = false;
    if (s[i] == 'T' || s[i] == 't') {
        zoned = true;
        ++i;
    } else if (s[i] == ' ') {
        while (i < s.size() && s[i] == ' ') ++i;
    } else {
        return false;
    }
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (!numberField(s, i, 1, 2, hour) || hour > 23) return false;
    if (i >= s.size() || s[i] != ':') return false;
    ++i;
    if (!numberField(s, i, 1, 2, minute) || minute > 59) return false;
    if (i >= s.size() || s[i] != ':') return false;
    ++i;
    if (!numberField(s, i, 1, 2, second) || second > 59) return false;
    if (i + 1 < s.size() && (s[i] == '.' || s[i] == ',') && isDigit(s[i + 1])) {
        ++i;
        i += digitsAt(s, i);
    }
    if (!zoned) return i == s.size();
    if (i < s.size() && s[i] == 'Z') return i + 1 == s.size();
    if (i >= s.size() || (s[i] != '+' && s[i] != '-')) return false;
    ++i;
    int zh = 0;
    int zm = 0;
    if (!numberField(s, i, 2, 2, zh) || zh > 24) return false;
    if (i >= s.size() || s[i] != ':') return false;
    ++i;
    if (!numberField(s, i, 2, 2, zm) || zm > 60) return false;
    return i == s.size();
}

bool resolvableTag(std::string_view tag) {
    return tag.empty() || tag == kStrTag || tag == kBoolTag || tag == kIntTag || tag == kFloatTag ||
           tag == kTimestampTag || tag == kNullTag;
}

Resolved make(std::string_view tag, ScalarKind kind) {
    Resolved r;
    r.tag = std::string(tag);
    r.kind = kind;
    return r;
}

// What the first character allows: 'N' (empty: null), 'S' (a sign), 'D' (a
// digit), 'M' (a null or boolean word), '.' (a fraction or .inf/.nan), or 0:
// only a text starts that way.
char firstHint(std::string_view in) {
    if (in.empty()) return 'N';
    const char c = in[0];
    if (c == '+' || c == '-') return 'S';
    if (isDigit(c)) return 'D';
    if (std::string_view("yYnNtTfFoO~").find(c) != std::string_view::npos) return 'M';
    if (c == '.') return '.';
    return 0;
}

// The untagged (or core-tagged) resolution; `tag` only limits which forms are tried.
Resolved resolveCore(std::string_view tag, std::string_view in) {
    const char hint = firstHint(in);
    if (hint == 0 || tag == kStrTag) return make(kStrTag, ScalarKind::Str);

    if (in == "true" || in == "True" || in == "TRUE" || in == "false" || in == "False" || in == "FALSE") {
        Resolved r = make(kBoolTag, ScalarKind::Bool);
        r.boolean = in[0] == 't' || in[0] == 'T';
        return r;
    }
    if (in.empty() || in == "~" || in == "null" || in == "Null" || in == "NULL") return make(kNullTag, ScalarKind::Null);
    {
        Resolved r = make(kFloatTag, ScalarKind::Float);
        if (in == ".nan" || in == ".NaN" || in == ".NAN") {
            r.number = std::numeric_limits<double>::quiet_NaN();
            return r;
        }
        if (in == ".inf" || in == ".Inf" || in == ".INF" || in == "+.inf" || in == "+.Inf" || in == "+.INF") {
            r.number = std::numeric_limits<double>::infinity();
            return r;
        }
        if (in == "-.inf" || in == "-.Inf" || in == "-.INF") {
            r.number = -std::numeric_limits<double>::infinity();
            return r;
        }
    }

    if (hint == '.') {
        // A leading dot can only start a decimal fraction.
        if (yamlStyleFloat(in)) {
            if (const auto v = parseFloat(in)) {
                Resolved r = make(kFloatTag, ScalarKind::Float);
                r.number = *v;
                return r;
            }
        }
    } else if (hint == 'D' || hint == 'S') {
        if ((tag.empty() || tag == kTimestampTag) && isTimestamp(in)) return make(kTimestampTag, ScalarKind::Timestamp);
        // Digits may be grouped with "_"; only then is a copy without them needed.
        std::string stripped;
        std::string_view plain = in;
        if (in.find('_') != std::string_view::npos) {
            stripped.reserve(in.size());
            for (char c : in) {
                if (c != '_') stripped.push_back(c);
            }
            plain = stripped;
        }
        if (const auto v = parseSigned(plain)) {
            Resolved r = make(kIntTag, ScalarKind::Int);
            r.integer = *v;
            return r;
        }
        if (plain[0] != '+' && plain[0] != '-') {
            if (const auto v = parseMagnitude(plain)) {
                Resolved r = make(kIntTag, ScalarKind::Uint);
                r.uinteger = *v;
                return r;
            }
        }
        if (yamlStyleFloat(plain)) {
            if (const auto v = parseFloat(plain)) {
                Resolved r = make(kFloatTag, ScalarKind::Float);
                r.number = *v;
                return r;
            }
        }
    }
    return make(kStrTag, ScalarKind::Str);
}

}  // namespace

std::string ShortTag(std::string_view tag) {
    if (tag.starts_with(kLongPrefix)) return "!!" + std::string(tag.substr(kLongPrefix.size()));
    return std::string(tag);
}

Resolved ResolvePlain(std::string_view value) { return resolveCore("", value); }

std::string_view PlainTag(std::string_view value) {
    // Most texts give themselves away by their first character.
    if (firstHint(value) == 0) return kStrTag;
    switch (resolveCore("", value).kind) {
        case ScalarKind::Null: return kNullTag;
        case ScalarKind::Bool: return kBoolTag;
        case ScalarKind::Int:
        case ScalarKind::Uint: return kIntTag;
        case ScalarKind::Float: return kFloatTag;
        case ScalarKind::Timestamp: return kTimestampTag;
        default: return kStrTag;
    }
}

Result<Resolved> Resolve(std::string_view writtenTag, std::string_view value) {
    const std::string tag = ShortTag(writtenTag);
    if (!resolvableTag(tag)) {
        Resolved r = make(tag, ScalarKind::Other);
        return r;
    }
    Resolved r = resolveCore(tag, value);
    if (tag.empty() || tag == r.tag || tag == kStrTag) {
        if (tag == kStrTag) return make(kStrTag, ScalarKind::Str);
        return r;
    }
    if (tag == kFloatTag && r.kind == ScalarKind::Int) {
        Resolved f = make(kFloatTag, ScalarKind::Float);
        f.number = static_cast<double>(r.integer);
        return f;
    }
    if (tag == kFloatTag && r.kind == ScalarKind::Uint) {
        Resolved f = make(kFloatTag, ScalarKind::Float);
        f.number = static_cast<double>(r.uinteger);
        return f;
    }
    return Fail("cannot decode " + r.tag + " `" + std::string(value) + "` as a " + tag);
}

bool BooleanWord(std::string_view text, bool& value) {
    static constexpr std::string_view yes[] = {"y", "Y", "yes", "Yes", "YES", "on", "On", "ON"};
    static constexpr std::string_view no[] = {"n", "N", "no", "No", "NO", "off", "Off", "OFF"};
    for (auto w : yes) {
        if (text == w) return value = true, true;
    }
    for (auto w : no) {
        if (text == w) return value = false, true;
    }
    return false;
}

Result<std::string> DecodeBinary(std::string_view text) {
    auto bytes = DecodeBase64(text);
    if (!bytes) return Fail("!!binary value contains invalid base64 data");
    return std::move(*bytes);
}

}  // namespace stacksew::yaml
