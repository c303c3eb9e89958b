/*
 * Parses URL text into URL values, resolves references against a base, writes URLs back out, and
 * hides user information in raw text. parseReference cuts a reference into scheme, query, opaque
 * part, authority and path. unescape validates and decodes each component under its Mode and
 * escape re-encodes it, both ruled by shouldEscape. setPath and setFragment keep the text as
 * written only when it differs from the default escaping, and EscapedPath and EscapedFragment
 * reuse it while it still decodes to the current value, so String reproduces unusual escapes.
 * MaskPassword and MaskUserInfo locate user information with findUserInfo, without parsing.
 */
#include "fetcher/url.hpp"

#include <cstdint>
#include <optional>

#include "common/text.hpp"

namespace stacksew::fetcher::url {
namespace {

// Which component a text belongs to: each allows a different set of bytes unescaped.
enum class Mode { Path, Host, Zone, UserPassword, QueryComponent, Fragment };

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Callers check isHex first; any other byte is treated as an upper-case digit.
unsigned char unhex(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
    return static_cast<unsigned char>(c - 'A' + 10);
}

bool isAlnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// True when the byte must be written as "%XX" in this component. Letters, digits and "-_.~" never
// are; bytes from 0x80 up, space and controls always are. Host and Zone also allow sub-delimiters,
// ":", brackets, "<", ">" and the double quote, but escape "/", "?" and "@". Of the reserved set,
// Path escapes only "?", UserPassword "@/?:", QueryComponent all of it and Fragment none.
bool shouldEscape(unsigned char c, Mode mode) {
    if (isAlnum(c)) return false;
    if (mode == Mode::Host || mode == Mode::Zone) {
        // Sub-delimiters may appear in a registered name; ":" and brackets
        // belong to the port and IP literals that the host text carries.
        switch (c) {
            case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':
            case ',': case ';': case '=': case ':': case '[': case ']': case '<': case '>': case '"':
                return false;
            default:
                break;
        }
    }
    switch (c) {
        case '-': case '_': case '.': case '~':
            return false;
        case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '?': case '@':
            switch (mode) {
                case Mode::Path: return c == '?';
                case Mode::UserPassword: return c == '@' || c == '/' || c == '?' || c == ':';
                case Mode::QueryComponent: return true;
                case Mode::Fragment: return false;
                default: break;
            }
            break;
        default:
            break;
    }
    if (mode == Mode::Fragment) {
        switch (c) {
            case '!': case '(': case ')': case '*': return false;
            default: break;
        }
    }
    return true;
}

std::string escapeError(std::string_view escape) { return "invalid URL escape " + Quote(escape); }

// Decodes percent-escapes; the reason of a malformed escape on failure.
Result<std::string> unescape(std::string_view s, Mode mode) {
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '%') {
            // A truncated escape at the end, such as "%4", fails with only the remaining bytes
            // quoted.
            if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) {
                return Fail(escapeError(s.substr(i, 3)));
            }
            // A host may escape only non-ASCII bytes, and "%25" for the zone of an IP literal.
            if (mode == Mode::Host && unhex(s[i + 1]) < 8 && s.substr(i, 3) != "%25") {
                return Fail(escapeError(s.substr(i, 3)));
            }
            if (mode == Mode::Zone) {
                // A zone decodes the byte and accepts it when a host would allow it literally,
                // plus space and "%25": "%20" and "%2B" pass, "%2F" fails.
                const unsigned char v = static_cast<unsigned char>(unhex(s[i + 1]) << 4 | unhex(s[i + 2]));
                if (s.substr(i, 3) != "%25" && v != ' ' && shouldEscape(v, Mode::Host)) {
                    return Fail(escapeError(s.substr(i, 3)));
                }
            }
            i += 3;
        } else {
            // A literal ASCII byte that a host must escape, such as "/" or a space, fails;
            // non-ASCII bytes pass as written.
            if ((mode == Mode::Host || mode == Mode::Zone) && c < 0x80 && shouldEscape(c, mode)) {
                return Fail("invalid character " + Quote(s.substr(i, 1)) + " in host name");
            }
            ++i;
        }
    }
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            out += static_cast<char>(unhex(s[i + 1]) << 4 | unhex(s[i + 2]));
            i += 2;
        } else if (s[i] == '+' && mode == Mode::QueryComponent) {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

// Uses upper-case hex. For example, "a b/?" becomes "a%20b/%3F" in Path and "a+b%2F%3F" in
// QueryComponent.
std::string escape(std::string_view s, Mode mode) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (!shouldEscape(c, mode)) {
            out += ch;
        } else if (c == ' ' && mode == Mode::QueryComponent) {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// True when `s` is a valid escaped form for `mode`, so it can be written back as it came.
bool validEncoded(std::string_view s, Mode mode) {
    for (char ch : s) {
        switch (ch) {
            case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':
            case ',': case ';': case '=': case ':': case '@': case '[': case ']': case '%':
                break;
            default:
                if (shouldEscape(static_cast<unsigned char>(ch), mode)) return false;
        }
    }
    return true;
}

// Empty, or ":" followed only by digits; ":" alone is valid.
bool validOptionalPort(std::string_view port) {
    if (port.empty()) return true;
    if (port[0] != ':') return false;
    for (char c : port.substr(1)) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Accepts "@" too: parseAuthority splits at the last "@", so earlier ones belong to the user
// information. Bytes from 0x80 up are rejected.
bool validUserinfo(std::string_view s) {
    for (char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (isAlnum(c)) continue;
        switch (c) {
            case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&': case '\'':
            case '(': case ')': case '*': case '+': case ',': case ';': case '=': case '%': case '@':
                continue;
            default:
                return false;
        }
    }
    return true;
}

bool hasControlByte(std::string_view s) {
    for (char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) return true;
    }
    return false;
}

struct SchemeSplit {
    std::string_view scheme;
    std::string_view rest;
    bool missing = false;  // the text starts with ":"
};

// A scheme is a letter followed by letters, digits, "+", "-" or "." up to a ":".
SchemeSplit splitScheme(std::string_view raw) {
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
        if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
            if (i == 0) return {{}, raw};
            continue;
        }
        if (c == ':') {
            if (i == 0) return {{}, {}, true};
            return {raw.substr(0, i), raw.substr(i + 1)};
        }
        return {{}, raw};
    }
    return {{}, raw};
}

// Returns the host text with any port and brackets still in it, after checking the port. Bracketed
// text uses the last "]" and decodes a zone in three parts: "[fe80::1%25en0]:8080" splits into
// "[fe80::1", "%25en0" and "]:8080" and comes back as "[fe80::1%en0]:8080". Without brackets, the
// text from the last ":" must be a valid port, so "a:b" fails.
Result<std::string> parseHost(std::string_view host) {
    if (!host.empty() && host[0] == '[') {
        const std::size_t close = host.rfind(']');
        if (close == std::string_view::npos) return Fail("missing ']' in host");
        const std::string_view colonPort = host.substr(close + 1);
        if (!validOptionalPort(colonPort)) return Fail("invalid port " + Quote(colonPort) + " after host");
        // The zone of a scoped IPv6 literal ("%25" onwards) allows more escapes than a host.
        const std::size_t zone = host.substr(0, close).find("%25");
        if (zone != std::string_view::npos) {
            auto part1 = unescape(host.substr(0, zone), Mode::Host);
            if (!part1) return std::unexpected(part1.error());
            auto part2 = unescape(host.substr(zone, close - zone), Mode::Zone);
            if (!part2) return std::unexpected(part2.error());
            auto part3 = unescape(host.substr(close), Mode::Host);
            if (!part3) return std::unexpected(part3.error());
            return *part1 + *part2 + *part3;
        }
    } else if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        const std::string_view colonPort = host.substr(colon);
        if (!validOptionalPort(colonPort)) return Fail("invalid port " + Quote(colonPort) + " after host");
    }
    return unescape(host, Mode::Host);
}

// An escape error inside a password would quote part of it; keep the form, hide the bytes.
Result<std::string> unescapePassword(std::string_view s) {
    auto decoded = unescape(s, Mode::UserPassword);
    if (!decoded) return Fail(escapeError("***"));
    return decoded;
}

// The last "@" ends the user information and the first ":" in it starts the password, so a
// password may hold ":". "user@h" leaves the password absent, while "user:@h" sets it empty, and
// String keeps that difference.
Result<void> parseAuthority(std::string_view authority, URL& u) {
    const std::size_t at = authority.rfind('@');
    auto host = parseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
    if (!host) return std::unexpected(host.error());
    u.host = std::move(*host);
    if (at == std::string_view::npos) return {};
    const std::string_view userinfo = authority.substr(0, at);
    if (!validUserinfo(userinfo)) return Fail("invalid userinfo");
    UserInfo user;
    const std::size_t colon = userinfo.find(':');
    auto name = unescape(userinfo.substr(0, colon), Mode::UserPassword);
    if (!name) return std::unexpected(name.error());
    user.username = std::move(*name);
    if (colon != std::string_view::npos) {
        auto password = unescapePassword(userinfo.substr(colon + 1));
        if (!password) return std::unexpected(password.error());
        user.password = std::move(*password);
    }
    u.user = std::move(user);
    return {};
}

// The written form is kept only when it differs from the default escaping. "/a%2Fb" decodes to
// "/a/b", which re-escapes to "/a/b", so rawPath keeps "/a%2Fb" and EscapedPath returns it.
Result<void> setPath(URL& u, std::string_view p) {
    auto path = unescape(p, Mode::Path);
    if (!path) return std::unexpected(path.error());
    u.path = std::move(*path);
    u.rawPath = escape(u.path, Mode::Path) == p ? std::string() : std::string(p);
    return {};
}

Result<void> setFragment(URL& u, std::string_view f) {
    auto fragment = unescape(f, Mode::Fragment);
    if (!fragment) return std::unexpected(fragment.error());
    u.fragment = std::move(*fragment);
    u.rawFragment = escape(u.fragment, Mode::Fragment) == f ? std::string() : std::string(f);
    return {};
}

// The steps run in order: control bytes, the bare "*", scheme, query, opaque text, authority, then
// path.
Result<URL> parseReference(std::string_view raw) {
    if (hasControlByte(raw)) return Fail("invalid control character in URL");
    URL u;
    if (raw == "*") {
        u.path = "*";
        return u;
    }
    const SchemeSplit split = splitScheme(raw);
    if (split.missing) return Fail("missing protocol scheme");
    u.scheme = AsciiLower(split.scheme);
    std::string_view rest = split.rest;

    const std::size_t question = rest.find('?');
    // Only the first "?" splits. A lone trailing "?" sets forceQuery so that String writes it
    // back.
    if (question != std::string_view::npos && question + 1 == rest.size()) {
        u.forceQuery = true;
        rest.remove_suffix(1);
    } else if (question != std::string_view::npos) {
        u.rawQuery = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }

    // "mailto:a@b" becomes opaque "a@b". Without a scheme, "a:b" fails while "./a:b" parses.
    if (rest.empty() || rest[0] != '/') {
        if (!u.scheme.empty()) {
            // A rootless rest after a scheme is opaque: it has no path component.
            u.opaque = rest;
            return u;
        }
        // Otherwise a ":" in the first segment would read as a scheme.
        if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
            return Fail("first path segment in URL cannot contain colon");
        }
    }

    if ((!u.scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
        std::string_view authority = rest.substr(2);
        rest = {};
        if (const std::size_t slash = authority.find('/'); slash != std::string_view::npos) {
            rest = authority.substr(slash);
            authority = authority.substr(0, slash);
        }
        if (auto ok = parseAuthority(authority, u); !ok) return std::unexpected(ok.error());
    } else if (!u.scheme.empty() && rest.starts_with("/")) {
        u.omitHost = true;
    }
    if (auto ok = setPath(u, rest); !ok) return std::unexpected(ok.error());
    return u;
}

// The quoted text shows any password as "***".
std::string parseError(std::string_view shown, const std::string& reason) {
    return "parse " + Quote(MaskPassword(shown)) + ": " + reason;
}

// Joins ref onto the directory of base, or takes ref alone when it starts with "/", then removes
// dot segments. For base "/a/b/c" and ref "../d", the elements "", "a", "b", "..", "d" build
// "//a/b"; ".." cuts back to "//a" and "d" gives "//a/d". The doubled slash from the empty first
// element is then dropped, giving "/a/d". ".." at the root stays at "/", and a trailing "." or
// ".." ends the result with "/".
std::string resolvePath(std::string_view base, std::string_view ref) {
    std::string full;
    if (ref.empty()) {
        full = base;
    } else if (ref[0] != '/') {
        const std::size_t slash = base.rfind('/');
        full = std::string(base.substr(0, slash == std::string_view::npos ? 0 : slash + 1));
        full += ref;
    } else {
        full = ref;
    }
    if (full.empty()) return {};

    std::string dst = "/";
    bool first = true;
    std::string_view remaining = full;
    std::string_view elem;
    bool found = true;
    while (found) {
        const std::size_t slash = remaining.find('/');
        found = slash != std::string_view::npos;
        elem = remaining.substr(0, slash);
        remaining = found ? remaining.substr(slash + 1) : std::string_view();
        if (elem == ".") {
            first = false;
            continue;
        }
        if (elem == "..") {
            const std::string tail = dst.substr(1);
            const std::size_t index = tail.rfind('/');
            dst = "/";
            if (index == std::string::npos) {
                first = true;
            } else {
                dst += tail.substr(0, index);
            }
        } else {
            if (!first) dst += '/';
            dst += elem;
            first = false;
        }
    }
    if (elem == "." || elem == "..") dst += '/';
    if (dst.size() > 1 && dst[1] == '/') dst.erase(0, 1);
    return dst;
}

// maskPassword writes "***" for any password that is present, even an empty one.
std::string serialise(const URL& u, bool maskPassword) {
    std::string out;
    if (!u.scheme.empty()) {
        out += u.scheme;
        out += ':';
    }
    if (!u.opaque.empty()) {
        out += u.opaque;
    } else {
        if (!u.scheme.empty() || !u.host.empty() || u.user) {
            if (!(u.omitHost && u.host.empty() && !u.user)) {
                if (!u.host.empty() || !u.path.empty() || u.user) out += "//";
                if (u.user) {
                    out += escape(u.user->username, Mode::UserPassword);
                    if (u.user->password) {
                        out += ':';
                        out += maskPassword ? std::string("***") : escape(*u.user->password, Mode::UserPassword);
                    }
                    out += '@';
                }
                if (!u.host.empty()) out += escape(u.host, Mode::Host);
            }
        }
        const std::string path = u.EscapedPath();
        // A relative path under a host gets a "/" so it cannot run into the host name.
        if (!path.empty() && path[0] != '/' && !u.host.empty()) out += '/';
        if (out.empty()) {
            // A relative path whose first segment holds ":" would read as a scheme.
            if (path.substr(0, path.find('/')).find(':') != std::string::npos) out += "./";
        }
        out += path;
    }
    if (u.forceQuery || !u.rawQuery.empty()) {
        out += '?';
        out += u.rawQuery;
    }
    if (!u.fragment.empty()) {
        out += '#';
        out += u.EscapedFragment();
    }
    return out;
}

}  // namespace

// The stored written form wins only while it is valid and still decodes to path, so assigning a
// new path makes a stale rawPath fall back to escaping. "*" is returned as is, since escaping
// would give "%2A".
std::string URL::EscapedPath() const {
    if (!rawPath.empty() && validEncoded(rawPath, Mode::Path)) {
        auto decoded = unescape(rawPath, Mode::Path);
        if (decoded && *decoded == path) return rawPath;
    }
    if (path == "*") return "*";
    return escape(path, Mode::Path);
}

std::string URL::EscapedFragment() const {
    if (!rawFragment.empty() && validEncoded(rawFragment, Mode::Fragment)) {
        auto decoded = unescape(rawFragment, Mode::Fragment);
        if (decoded && *decoded == fragment) return rawFragment;
    }
    return escape(fragment, Mode::Fragment);
}

std::string URL::String() const { return serialise(*this, false); }

std::string URL::Redacted() const { return serialise(*this, true); }

// Drops a trailing ":digits" port, then the brackets: "[::1]:8080" gives "::1" and
// "example.com:80" gives "example.com".
std::string URL::Hostname() const {
    std::string_view h = host;
    if (const std::size_t colon = h.rfind(':'); colon != std::string_view::npos && validOptionalPort(h.substr(colon))) {
        h = h.substr(0, colon);
    }
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    return std::string(h);
}

// "example.com:80" gives "80"; no port or a bare ":" gives "".
std::string URL::Port() const {
    std::string_view h = host;
    if (const std::size_t colon = h.rfind(':'); colon != std::string_view::npos && validOptionalPort(h.substr(colon))) {
        return std::string(h.substr(colon + 1));
    }
    return {};
}

URL URL::ResolveReference(const URL& ref) const {
    URL out = ref;
    if (ref.scheme.empty()) out.scheme = scheme;
    if (!ref.scheme.empty() || !ref.host.empty() || ref.user) {
        (void)setPath(out, resolvePath(ref.EscapedPath(), ""));
        return out;
    }
    if (!ref.opaque.empty()) {
        out.user.reset();
        out.host.clear();
        out.path.clear();
        out.rawPath.clear();
        return out;
    }
    if (ref.path.empty() && !ref.forceQuery && ref.rawQuery.empty()) {
        out.rawQuery = rawQuery;
        if (ref.fragment.empty()) {
            out.fragment = fragment;
            out.rawFragment = rawFragment;
        }
    }
    if (ref.path.empty() && !opaque.empty()) {
        out.opaque = opaque;
        out.user.reset();
        out.host.clear();
        out.path.clear();
        out.rawPath.clear();
        return out;
    }
    out.host = host;
    out.user = user;
    (void)setPath(out, resolvePath(EscapedPath(), ref.EscapedPath()));
    return out;
}

// Splits at the first "#". A fault before it is reported with only that part quoted. Parse adds
// the "parse" prefix and the quoted text, while ParseReference returns bare reasons.
Result<URL> Parse(std::string_view text) {
    const std::size_t hash = text.find('#');
    const std::string_view beforeFragment = text.substr(0, hash);
    auto u = parseReference(beforeFragment);
    if (!u) return Fail(parseError(beforeFragment, u.error().text));
    if (hash == std::string_view::npos) return u;
    // The fault lies after the "#" here, so the whole text is shown.
    if (auto ok = setFragment(*u, text.substr(hash + 1)); !ok) return Fail(parseError(text, ok.error().text));
    return u;
}

Result<URL> ParseReference(std::string_view text) {
    const std::size_t hash = text.find('#');
    auto u = parseReference(text.substr(0, hash));
    if (!u || hash == std::string_view::npos) return u;
    if (auto ok = setFragment(*u, text.substr(hash + 1)); !ok) return std::unexpected(ok.error());
    return u;
}

namespace {

// Where the user information of a text written as "scheme://user@host..." or
// "//user@host..." stands, found without parsing the rest: its offset in the
// text, the offset of the "@" after it, and the scheme ("" when none).
struct UserInfoSpan {
    std::size_t begin = 0;
    std::size_t at = 0;
    std::string_view scheme;
};

std::optional<UserInfoSpan> findUserInfo(std::string_view text) {
    const std::string_view head = text.substr(0, text.find_first_of("#?"));
    const SchemeSplit split = splitScheme(head);
    if (split.missing) return std::nullopt;
    const std::string_view rest = split.rest;
    if (!rest.starts_with("//") || (split.scheme.empty() && rest.starts_with("///"))) return std::nullopt;
    std::string_view authority = rest.substr(2);
    authority = authority.substr(0, authority.find('/'));
    // The last "@" ends the user information, as the parser takes it.
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t begin = static_cast<std::size_t>(authority.data() - text.data());
    return UserInfoSpan{begin, begin + at, split.scheme};
}

// `text` with the bytes from `from` up to `to` shown as "***".
std::string masked(std::string_view text, std::size_t from, std::size_t to) {
    std::string out(text.substr(0, from));
    out += "***";
    out += text.substr(to);
    return out;
}

}  // namespace

std::string MaskPassword(std::string_view text) {
    const auto span = findUserInfo(text);
    if (!span) return std::string(text);
    const std::size_t colon = text.substr(span->begin, span->at - span->begin).find(':');
    if (colon == std::string_view::npos) return std::string(text);
    return masked(text, span->begin + colon + 1, span->at);
}

std::string MaskUserInfo(std::string_view text) {
    const auto span = findUserInfo(text);
    if (!span) return std::string(text);
    const std::string scheme = AsciiLower(span->scheme);
    if (scheme != "http" && scheme != "https") return std::string(text);
    return masked(text, span->begin, span->at);
}

}  // namespace stacksew::fetcher::url
