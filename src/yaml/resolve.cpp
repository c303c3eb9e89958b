#include "yaml/resolve.hpp"

#include <algorithm>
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

// What a number may hold: digits up to base 16, the base prefixes, "_", a
// point, signs (the exponent's "e" is a digit of base 16 already).
bool numberChar(char c) {
    const char lower = static_cast<char>(c | 0x20);
    return isDigit(c) || (lower >= 'a' && lower <= 'f') || lower == 'x' || lower == 'o' || c == '_' || c == '.' ||
           c == '+' || c == '-';
}

// The digits of an integer after its sign.
struct Magnitude {
    bool integer = false;  // written as an integer
    bool fits = false;     // and within 64 bits
    std::uint64_t value = 0;
};

// Integer syntax with an optional base prefix: 0x, 0o, 0b, or a bare leading 0 for octal.
Magnitude parseMagnitude(std::string_view s) {
    Magnitude m;
    if (s.empty()) return m;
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
    bool fits = true;
    for (char c : s) {
        int d;
        if (isDigit(c)) {
            d = c - '0';
        } else if (c >= 'a' && c <= 'z') {
            d = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'Z') {
            d = c - 'A' + 10;
        } else {
            return m;
        }
        if (d >= base) return m;
        fits = fits && !__builtin_mul_overflow(n, static_cast<std::uint64_t>(base), &n) &&
               !__builtin_add_overflow(n, static_cast<std::uint64_t>(d), &n);
    }
    m.integer = true;
    m.fits = fits;
    m.value = fits ? n : 0;
    return m;
}

// Digits may be grouped with "_"; only then is a copy without them needed.
std::string_view withoutUnderscores(std::string_view in, std::string& storage) {
    if (in.find('_') == std::string_view::npos) return in;
    storage.reserve(in.size());
    for (char c : in) {
        if (c != '_') storage.push_back(c);
    }
    return storage;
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

// 2001-12-14, 2001-12-14T21:59:43.10Z, 2001-12-14t21:59:43+05:00, 2001-12-14 21:59:43.10,
// and read only: 2001-12-14   21:59:43,10
bool isTimestamp(std::string_view s, TimestampForms forms) {
    const bool reader = forms == TimestampForms::Reader;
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
        ++i;
        while (reader && i < s.size() && s[i] == ' ') ++i;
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
    if (i + 1 < s.size() && (s[i] == '.' || (reader && s[i] == ',')) && isDigit(s[i + 1])) {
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

std::string_view tagOf(ScalarKind kind) {
    switch (kind) {
        case ScalarKind::Null: return kNullTag;
        case ScalarKind::Bool: return kBoolTag;
        case ScalarKind::Int:
        case ScalarKind::Uint: return kIntTag;
        case ScalarKind::Float: return kFloatTag;
        case ScalarKind::Timestamp: return kTimestampTag;
        default: return kStrTag;
    }
}

// What the first character allows: 'N' (empty: null), 'S' (a sign), 'D' (a
// digit), 'M' (a null or boolean word, none longer than five characters), '.'
// (a fraction or .inf/.nan), or 0: only a text starts that way.
char firstHint(std::string_view in) {
    if (in.empty()) return 'N';
    switch (in[0]) {
        case '+':
        case '-': return 'S';
        case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': return 'D';
        case 'y': case 'Y': case 'n': case 'N': case 't': case 'T': case 'f': case 'F': case 'o': case 'O': case '~':
            return in.size() <= 5 ? 'M' : 0;
        case '.': return '.';
        default: return 0;
    }
}

// A resolved scalar without its tag.
struct Reading {
    ScalarKind kind = ScalarKind::Str;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t uinteger = 0;
    double number = 0;
};

Reading floatReading(double number) {
    Reading r;
    r.kind = ScalarKind::Float;
    r.number = number;
    return r;
}

// A decimal float that yamlStyleFloat accepted, unless it overflows. Under 300
// characters and without an exponent it cannot, so when only its kind is
// asked for, it need not be read.
std::optional<Reading> decimalFloat(std::string_view s, bool kindOnly) {
    if (kindOnly && s.size() < 300 && s.find_first_of("eE") == std::string_view::npos) return floatReading(0);
    if (const auto v = parseFloat(s)) return floatReading(*v);
    return std::nullopt;
}

// The untagged (or core-tagged) resolution; `tag` only limits which forms are
// tried. With `kindOnly` the values may be left out.
Reading resolveCore(std::string_view tag, std::string_view in, TimestampForms forms, bool kindOnly = false) {
    const char hint = firstHint(in);
    if (hint == 0 || tag == kStrTag) return {};

    // The words: none longer than five characters, each known by its first.
    if (in.size() <= 5) {
        switch (in.empty() ? '\0' : in[0]) {
            case 't': case 'T': case 'f': case 'F':
                if (in == "true" || in == "True" || in == "TRUE" || in == "false" || in == "False" || in == "FALSE") {
                    Reading r;
                    r.kind = ScalarKind::Bool;
                    r.boolean = in[0] == 't' || in[0] == 'T';
                    return r;
                }
                break;
            case '\0': case '~': case 'n': case 'N':
                if (in.empty() || in == "~" || in == "null" || in == "Null" || in == "NULL") {
                    Reading r;
                    r.kind = ScalarKind::Null;
                    return r;
                }
                break;
            case '.': case '+': case '-':
                if (in == ".nan" || in == ".NaN" || in == ".NAN") return floatReading(std::numeric_limits<double>::quiet_NaN());
                if (in == ".inf" || in == ".Inf" || in == ".INF" || in == "+.inf" || in == "+.Inf" || in == "+.INF") {
                    return floatReading(std::numeric_limits<double>::infinity());
                }
                if (in == "-.inf" || in == "-.Inf" || in == "-.INF") {
                    return floatReading(-std::numeric_limits<double>::infinity());
                }
                break;
            default: break;
        }
    }

    if (hint == '.') {
        // A leading dot can only start a decimal fraction.
        if (yamlStyleFloat(in)) {
            if (const auto f = decimalFloat(in, kindOnly)) return *f;
        }
    } else if (hint == 'D' || hint == 'S') {
        if ((tag.empty() || tag == kTimestampTag) && isTimestamp(in, forms)) {
            Reading r;
            r.kind = ScalarKind::Timestamp;
            return r;
        }
        // Past a timestamp only numbers remain: anything else is a text.
        if (!std::all_of(in.begin(), in.end(), numberChar)) return {};
        std::string stripped;
        const std::string_view plain = withoutUnderscores(in, stripped);
        const bool sign = plain[0] == '+' || plain[0] == '-';
        if (const Magnitude m = parseMagnitude(sign ? plain.substr(1) : plain); m.fits) {
            constexpr std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            Reading r;
            r.kind = ScalarKind::Int;
            if (plain[0] == '-' && m.value <= limit + 1) {
                r.integer = static_cast<std::int64_t>(0 - m.value);
                return r;
            }
            if (plain[0] != '-' && m.value <= limit) {
                r.integer = static_cast<std::int64_t>(m.value);
                return r;
            }
            // Above the signed range only an unsigned integer without a sign is one.
            if (!sign) {
                r.kind = ScalarKind::Uint;
                r.uinteger = m.value;
                return r;
            }
        }
        if (yamlStyleFloat(plain)) {
            if (const auto f = decimalFloat(plain, kindOnly)) return *f;
        }
    }
    return {};
}

Resolved resolved(std::string_view tag, const Reading& reading) {
    Resolved r;
    r.tag = std::string(tag);
    r.kind = reading.kind;
    r.boolean = reading.boolean;
    r.integer = reading.integer;
    r.uinteger = reading.uinteger;
    r.number = reading.number;
    return r;
}

}  // namespace

std::string ShortTag(std::string_view tag) {
    if (tag.starts_with(kLongPrefix)) return "!!" + std::string(tag.substr(kLongPrefix.size()));
    return std::string(tag);
}

Resolved ResolvePlain(std::string_view value) {
    const Reading r = resolveCore("", value, TimestampForms::Reader);
    return resolved(tagOf(r.kind), r);
}

ScalarKind PlainKind(std::string_view value, TimestampForms forms) {
    // Most texts give themselves away by their first character.
    if (firstHint(value) == 0) return ScalarKind::Str;
    return resolveCore("", value, forms, true).kind;
}

bool OversizedInteger(std::string_view value) {
    // Sixteen characters hold at most sixteen digits of base 16 or below,
    // which fit in 64 bits (fifteen after a sign fit the signed range).
    if (value.size() <= 16) return false;
    const char hint = firstHint(value);
    if ((hint != 'D' && hint != 'S') || !std::all_of(value.begin(), value.end(), numberChar)) return false;
    std::string stripped;
    std::string_view plain = withoutUnderscores(value, stripped);
    if (hint == 'S') plain.remove_prefix(1);
    const Magnitude m = parseMagnitude(plain);
    if (!m.integer) return false;
    if (!m.fits) return true;
    // With a sign the range is the signed one.
    constexpr std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (value[0] == '-') return m.value > limit + 1;
    return value[0] == '+' && m.value > limit;
}

std::string_view PlainTag(std::string_view value) { return tagOf(PlainKind(value)); }

Result<Resolved> Resolve(std::string_view writtenTag, std::string_view value) {
    const std::string tag = ShortTag(writtenTag);
    if (!resolvableTag(tag)) return resolved(tag, Reading{.kind = ScalarKind::Other});
    const Reading r = resolveCore(tag, value, TimestampForms::Reader);
    const std::string_view found = tagOf(r.kind);
    if (tag.empty() || tag == found || tag == kStrTag) return resolved(found, r);
    if (tag == kFloatTag && r.kind == ScalarKind::Int) return resolved(kFloatTag, floatReading(static_cast<double>(r.integer)));
    if (tag == kFloatTag && r.kind == ScalarKind::Uint) {
        return resolved(kFloatTag, floatReading(static_cast<double>(r.uinteger)));
    }
    return Fail("cannot decode " + std::string(found) + " `" + std::string(value) + "` as a " + tag);
}

bool BooleanWord(std::string_view text, bool& value) {
    if (text.size() > 3) return false;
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
