// The URL reference parser: any text parses or fails with a text, and a
// password never shows in an error text or in the redacted form. The input gets
// a known password put in before its first "@", so that the checks know it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fetcher/url.hpp"

namespace {

namespace url = stacksew::fetcher::url;

constexpr std::string_view kSecret = "Zq9xW7kVpassword";

bool isSchemeStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSchemeByte(char c) { return isSchemeStart(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// The password as a reader of the text sees it: "scheme://user:password@host/...",
// the user information ending at the last "@" before the first "/", "?" or "#".
std::string_view passwordOf(std::string_view text) {
    std::size_t i = 0;
    if (!text.empty() && isSchemeStart(text[0])) {
        while (i < text.size() && isSchemeByte(text[i])) ++i;
        if (i < text.size() && text[i] == ':') {
            ++i;
        } else {
            i = 0;
        }
    }
    if (text.substr(i, 2) != "//") return {};
    std::string_view authority = text.substr(i + 2);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return {};
    const std::string_view user = authority.substr(0, at);
    const std::size_t colon = user.find(':');
    return colon == std::string_view::npos ? std::string_view() : user.substr(colon + 1);
}

bool shows(std::string_view text) { return text.find(kSecret) != std::string_view::npos; }

std::size_t occurrences(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = text.find(kSecret); at != std::string_view::npos; at = text.find(kSecret, at + 1)) ++count;
    return count;
}

// The redacted form shows the secret no more often than the other parts of the URL hold it.
void checkRedacted(const url::URL& u) {
    if (!u.user || !u.user->password || !shows(*u.user->password)) return;
    url::URL without = u;
    without.user->password = "x";
    if (occurrences(u.Redacted()) > occurrences(without.String())) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (shows(text)) return 0;  // the only occurrence must be the one put in
    if (const std::size_t at = text.find('@'); at != std::string::npos) text.insert(at, kSecret);
    const bool secret = shows(passwordOf(text));

    if (secret && shows(url::MaskPassword(text))) __builtin_trap();
    auto parsed = url::Parse(text);
    if (!parsed) {
        if (parsed.error().text.empty()) __builtin_trap();
        if (secret && shows(parsed.error().text)) __builtin_trap();
        return 0;
    }
    const url::URL& u = *parsed;
    checkRedacted(u);
    (void)u.String();
    (void)u.Hostname();
    (void)u.Port();
    (void)u.EscapedPath();
    (void)u.EscapedFragment();

    // Resolving keeps a base's user information for a relative reference.
    static const url::URL base = *url::Parse("https://user:" + std::string(kSecret) + "@base.test:8443/a/b/c?q=1#f");
    checkRedacted(base.ResolveReference(u));
    checkRedacted(u.ResolveReference(base));
    checkRedacted(u.ResolveReference(u));

    // The text form parses again.
    const std::string written = u.String();
    auto again = url::Parse(written);
    if (again) checkRedacted(*again);
    return 0;
}
