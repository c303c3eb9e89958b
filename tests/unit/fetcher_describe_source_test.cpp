#include <gtest/gtest.h>

#include <string>

#include "fetcher/fetcher.hpp"

namespace stacksew::fetcher {
namespace {

TEST(DescribeSource, NamesTheSourceAsGivenWithoutItsUserInformation) {
    const struct {
        std::string source;
        std::string shown;
    } cases[] = {
        // paths, as given, not re-encoded
        {"compose.yml", "compose.yml"},
        {"./dir/../a b.yml", "./dir/../a b.yml"},
        {"/abs/über/dev.yml", "/abs/über/dev.yml"},
        {"a%20b.yml", "a%20b.yml"},
        {"C:\\dir\\x.yml", "C:\\dir\\x.yml"},
        {"dir/user:pw@host.yml", "dir/user:pw@host.yml"},
        // URLs: the user information, password or lone user (a token), as "***"
        {"https://user:secret@example.com/c.yml", "https://***@example.com/c.yml"},
        {"http://u:@127.0.0.1:8080/c.yml", "http://***@127.0.0.1:8080/c.yml"},
        {"https://ghp_token@example.com/c.yml", "https://***@example.com/c.yml"},
        {"HTTPS://u:p@Example.com/c.yml", "HTTPS://***@Example.com/c.yml"},
        {"https://example.com/c.yml", "https://example.com/c.yml"},
        {"https://example.com/a@b/c.yml", "https://example.com/a@b/c.yml"},
        {"https://example.com/c.yml?v=1&x=%41", "https://example.com/c.yml?v=1&x=%41"},
        {"https://[::1]:8443/c.yml", "https://[::1]:8443/c.yml"},
        // quoted: a control character, invalid UTF-8, '"', '#', ", "
        {"a\tb.yml", R"("a\tb.yml")"},
        {"line\nbreak.yml", R"("line\nbreak.yml")"},
        {"del\x7f.yml", R"("del\x7f.yml")"},
        {"c1\u0085.yml", R"("c1\u0085.yml")"},
        {"bad\xff.yml", R"("bad\xff.yml")"},
        {"say \"hi\".yml", R"("say \"hi\".yml")"},
        {"a#b.yml", R"("a#b.yml")"},
        {"https://u:p@h/c.yml#frag", R"("https://***@h/c.yml#frag")"},
        {"a, b.yml", R"("a, b.yml")"},
        {"a\u2028b.yml", R"("a\u2028b.yml")"},
        // not quoted: a comma alone, a backslash, other printable characters
        {"a,b.yml", "a,b.yml"},
        {"it's.yml", "it's.yml"},
        {"日本.yml", "日本.yml"},
    };
    for (const auto& c : cases) EXPECT_EQ(DescribeSource(c.source), c.shown) << c.source;
}

}  // namespace
}  // namespace stacksew::fetcher
