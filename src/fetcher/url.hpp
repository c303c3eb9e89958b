#pragma once
// URL references (RFC 3986 generic syntax): parsing, the text form, and the
// masked form used in error texts.
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "common/quote.hpp"

namespace stacksew::fetcher::url {

struct UserInfo {
    std::string username;                 // decoded
    std::optional<std::string> password;  // decoded; set when the text had a ":"
};

struct URL {
    std::string scheme;  // lower case; empty for a relative reference
    std::string opaque;  // the rest of "scheme:rest" when rest does not start with "/"
    std::optional<UserInfo> user;
    std::string host;  // decoded, with ":port" when one was given
    std::string path;  // decoded
    std::string rawPath;  // the path as written, when it differs from the default encoding
    bool omitHost = false;    // "scheme:/path": a scheme but no "//"
    bool forceQuery = false;  // a lone trailing "?"
    std::string rawQuery;     // as written, without "?"
    std::string fragment;     // decoded, without "#"
    std::string rawFragment;  // the fragment as written, when it differs from the default encoding

    // The path and fragment as they appear in the text form.
    std::string EscapedPath() const;
    std::string EscapedFragment() const;
    // The text form, percent-encoding what needs it.
    std::string String() const;
    // The text form with any password shown as "***": the form for error texts.
    std::string Redacted() const;
    // The host without port and brackets, and the port ("" when none).
    std::string Hostname() const;
    std::string Port() const;
    // `ref` resolved against this URL as base (RFC 3986 section 5.2).
    URL ResolveReference(const URL& ref) const;
};

// Parses a URL reference. Errors read "parse \"<text up to #>\": <reason>",
// with any password in the text shown as "***".
Result<URL> Parse(std::string_view text);
// The same, for callers that show the text their own way: errors are the
// reason alone ("missing ']' in host").
Result<URL> ParseReference(std::string_view text);

// `text` with the password of its user information replaced by "***", for
// texts that may not parse at all.
std::string MaskPassword(std::string_view text);

// `text` with the whole user information of an http or https URL (scheme in
// any case), "user:password@" as well as a lone "user@", shown as "***@";
// any other text as it is. For texts that may not parse at all.
std::string MaskUserInfo(std::string_view text);

// Error texts quote user input the same way everywhere.
using ::stacksew::Quote;

}  // namespace stacksew::fetcher::url
