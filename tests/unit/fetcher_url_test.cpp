#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "fetcher/url.hpp"

namespace stacksew::fetcher::url {
namespace {

struct ParseCase {
    std::string text;
    std::string scheme;
    std::string host;
    std::string path;
    std::string query;
    std::string fragment;
    std::string serialised;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << Quote(c.text); }

class UrlParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(UrlParseTest, SplitsAndWritesBack) {
    const ParseCase& c = GetParam();
    auto u = Parse(c.text);
    ASSERT_TRUE(u.has_value()) << u.error().text;
    EXPECT_EQ(u->scheme, c.scheme);
    EXPECT_EQ(u->host, c.host);
    EXPECT_EQ(u->path, c.path);
    EXPECT_EQ(u->rawQuery, c.query);
    EXPECT_EQ(u->fragment, c.fragment);
    EXPECT_EQ(u->String(), c.serialised);
}

INSTANTIATE_TEST_SUITE_P(
    References, UrlParseTest,
    ::testing::Values(
        ParseCase{"compose.yml", "", "", "compose.yml", "", "", "compose.yml"},
        ParseCase{"", "", "", "", "", "", ""},
        // The scheme is compared and written in lower case; the host keeps its case.
        ParseCase{"HTTP://Host/x.yml", "http", "Host", "/x.yml", "", "", "http://Host/x.yml"},
        ParseCase{"file:///etc/compose.yml", "file", "", "/etc/compose.yml", "", "", "file:///etc/compose.yml"},
        ParseCase{"ftp://host/dir/x.yml", "ftp", "host", "/dir/x.yml", "", "", "ftp://host/dir/x.yml"},
        // Without a scheme, "//" still starts an authority; "///" does not.
        ParseCase{"//data/x.yml", "", "data", "/x.yml", "", "", "//data/x.yml"},
        ParseCase{"///x.yml", "", "", "///x.yml", "", "", "///x.yml"},
        ParseCase{"compose%20file.yml", "", "", "compose file.yml", "", "", "compose%20file.yml"},
        ParseCase{"a.yml?x=1", "", "", "a.yml", "x=1", "", "a.yml?x=1"},
        ParseCase{"a#b.yml", "", "", "a", "", "b.yml", "a#b.yml"},
        ParseCase{"./a:b.yml", "", "", "./a:b.yml", "", "", "./a:b.yml"},
        ParseCase{"dir/a:b.yml", "", "", "dir/a:b.yml", "", "", "dir/a:b.yml"},
        ParseCase{"https://h/a b.yml", "https", "h", "/a b.yml", "", "", "https://h/a%20b.yml"},
        // An escaped "/" stays escaped in the text form although the path holds "/".
        ParseCase{"http://h/a%2Fb", "http", "h", "/a/b", "", "", "http://h/a%2Fb"},
        ParseCase{"http://h:8080/x?", "http", "h:8080", "/x", "", "", "http://h:8080/x?"},
        ParseCase{"http:/x.yml", "http", "", "/x.yml", "", "", "http:/x.yml"},
        ParseCase{"http://[::1]:8080/x", "http", "[::1]:8080", "/x", "", "", "http://[::1]:8080/x"},
        ParseCase{"http://h/x#top%20part", "http", "h", "/x", "", "top part", "http://h/x#top%20part"},
        ParseCase{"a+b.yml", "", "", "a+b.yml", "", "", "a+b.yml"}));

TEST(UrlParse, SchemeWithoutSlashIsOpaqueWithEmptyPath) {
    auto u = Parse("stack:prod.yml");
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->scheme, "stack");
    EXPECT_EQ(u->opaque, "prod.yml");
    EXPECT_EQ(u->path, "");
    EXPECT_EQ(u->String(), "stack:prod.yml");
}

TEST(UrlParse, UserInformationIsDecodedAndMaskedWhenRedacted) {
    auto u = Parse("http://user:pa%20ss@h:8080/x");
    ASSERT_TRUE(u.has_value());
    ASSERT_TRUE(u->user.has_value());
    EXPECT_EQ(u->user->username, "user");
    EXPECT_EQ(u->user->password, "pa ss");
    EXPECT_EQ(u->String(), "http://user:pa%20ss@h:8080/x");
    EXPECT_EQ(u->Redacted(), "http://user:***@h:8080/x");
    EXPECT_EQ(u->Hostname(), "h");
    EXPECT_EQ(u->Port(), "8080");

    auto nameOnly = Parse("http://user@h/x");
    ASSERT_TRUE(nameOnly.has_value());
    EXPECT_FALSE(nameOnly->user->password.has_value());
    EXPECT_EQ(nameOnly->Redacted(), "http://user@h/x");

    auto v6 = Parse("https://[::1]/x");
    ASSERT_TRUE(v6.has_value());
    EXPECT_EQ(v6->Hostname(), "::1");
    EXPECT_EQ(v6->Port(), "");
}

struct ErrorCase {
    std::string text;
    std::string error;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << Quote(c.text); }

class UrlParseErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(UrlParseErrorTest, ReportsTheReason) {
    auto u = Parse(GetParam().text);
    ASSERT_FALSE(u.has_value());
    EXPECT_EQ(u.error().text, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, UrlParseErrorTest,
    ::testing::Values(
        ErrorCase{":x.yml", R"(parse ":x.yml": missing protocol scheme)"},
        ErrorCase{"1:x.yml", R"(parse "1:x.yml": first path segment in URL cannot contain colon)"},
        ErrorCase{"a_b:c/d", R"(parse "a_b:c/d": first path segment in URL cannot contain colon)"},
        ErrorCase{"50%.yml", R"(parse "50%.yml": invalid URL escape "%.y")"},
        ErrorCase{"a%4", R"(parse "a%4": invalid URL escape "%4")"},
        // The text shown stops at the "#"...
        ErrorCase{"a%zz#frag", R"(parse "a%zz": invalid URL escape "%zz")"},
        // ...unless the fault lies in the fragment itself.
        ErrorCase{"a.yml#%zz", R"(parse "a.yml#%zz": invalid URL escape "%zz")"},
        ErrorCase{"http://h:x/y", R"(parse "http://h:x/y": invalid port ":x" after host)"},
        ErrorCase{"http://h:80a/", R"(parse "http://h:80a/": invalid port ":80a" after host)"},
        ErrorCase{"http://[::1]x/", R"(parse "http://[::1]x/": invalid port "x" after host)"},
        ErrorCase{"http://[::1/x", R"(parse "http://[::1/x": missing ']' in host)"},
        ErrorCase{"http://h%20/x", R"(parse "http://h%20/x": invalid URL escape "%20")"},
        ErrorCase{"http://h h/x", R"(parse "http://h h/x": invalid character " " in host name)"},
        ErrorCase{"a\nb.yml", R"(parse "a\nb.yml": invalid control character in URL)"},
        ErrorCase{std::string("a\x7f", 2), R"(parse "a\x7f": invalid control character in URL)"},
        ErrorCase{std::string("a\0b", 3), R"(parse "a\x00b": invalid control character in URL)"},
        // A password never shows, whatever the fault.
        ErrorCase{"http://user:secret@h:x/", R"(parse "http://user:***@h:x/": invalid port ":x" after host)"},
        ErrorCase{"http://user:se%zzt@h/", R"(parse "http://user:***@h/": invalid URL escape "***")"},
        ErrorCase{"http://us er:secret@h/", R"(parse "http://us er:***@h/": invalid userinfo)"},
        ErrorCase{"http://u:secret@h/\t", R"(parse "http://u:***@h/\t": invalid control character in URL)"},
        ErrorCase{"http://u:secret@h/#%zz", R"(parse "http://u:***@h/#%zz": invalid URL escape "%zz")"}));

TEST(UrlMaskPassword, ReplacesOnlyThePasswordOfAnAuthority) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://user:secret@host/x", "http://user:***@host/x"},
        {"http://user:@host/x", "http://user:***@host/x"},
        {"http://user@host/x", "http://user@host/x"},
        {"//u:p@h/x", "//u:***@h/x"},
        {"///u:p@h/x", "///u:p@h/x"},  // no authority: a path
        {"http://h/u:p@x", "http://h/u:p@x"},
        {"http://a:b@c:d@h/x", "http://a:***@h/x"},  // the last "@" ends the user information
        {"http://u:p@h?q=a:b@c", "http://u:***@h?q=a:b@c"},
        {"u:p@h", "u:p@h"},
    };
    for (const auto& [text, masked] : cases) EXPECT_EQ(MaskPassword(text), masked) << text;
}

TEST(UrlMaskUserInfo, HidesTheWholeUserInformationOfHttpUrls) {
    const std::pair<std::string, std::string> cases[] = {
        {"http://user:secret@host/x", "http://***@host/x"},
        {"https://token@host/x", "https://***@host/x"},
        {"HTTPS://u:p@host:8443/x", "HTTPS://***@host:8443/x"},
        {"hTTp://u@h", "hTTp://***@h"},
        {"https://a:b@c:d@h/x", "https://***@h/x"},  // the last "@" ends the user information
        {"https://@h/x", "https://***@h/x"},
        {"https://h/x", "https://h/x"},
        {"https://h/u:p@x", "https://h/u:p@x"},          // "@" in the path only
        {"https://h?q=u:p@x", "https://h?q=u:p@x"},      // in the query
        {"https://h#u:p@x", "https://h#u:p@x"},          // in the fragment
        {"https://u:p@h/%zz", "https://***@h/%zz"},      // does not parse
        {"ftp://u:p@h/x", "ftp://u:p@h/x"},              // not fetched: a local path
        {"//u:p@h/x", "//u:p@h/x"},
        {"dir/u:p@h.yml", "dir/u:p@h.yml"},
        {":u@h", ":u@h"},
        {"", ""},
    };
    for (const auto& [text, masked] : cases) EXPECT_EQ(MaskUserInfo(text), masked) << text;
}

TEST(UrlResolveReference, FollowsTheReferenceResolutionRules) {
    auto base = Parse("http://u:p@h/a/b/c.yml?q=1");
    ASSERT_TRUE(base.has_value());
    const std::pair<std::string, std::string> cases[] = {
        {"d.yml", "http://u:p@h/a/b/d.yml"},
        {"/x.yml", "http://u:p@h/x.yml"},
        {"../x.yml", "http://u:p@h/a/x.yml"},
        {"../../../x.yml", "http://u:p@h/x.yml"},
        {"./", "http://u:p@h/a/b/"},
        {"?k=2", "http://u:p@h/a/b/c.yml?k=2"},
        {"", "http://u:p@h/a/b/c.yml?q=1"},
        {"//other/y", "http://other/y"},
        {"https://o/z", "https://o/z"},
        {"ftp://f/x", "ftp://f/x"},
        {"x%20y.yml", "http://u:p@h/a/b/x%20y.yml"},
    };
    for (const auto& [ref, resolved] : cases) {
        auto r = Parse(ref);
        ASSERT_TRUE(r.has_value()) << ref;
        EXPECT_EQ(base->ResolveReference(*r).String(), resolved) << ref;
    }
}

}  // namespace
}  // namespace stacksew::fetcher::url
