// The proxy a request goes through, chosen from the environment.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "../support/environment.hpp"
#include "fetcher/proxy.hpp"

namespace stacksew::fetcher {
namespace {

struct ProxyCase {
    std::vector<std::pair<std::string, std::string>> env;
    std::string url;
    std::string proxy;
    std::string error = {};
};

void PrintTo(const ProxyCase& c, std::ostream* os) {
    for (const auto& [name, value] : c.env) *os << name << "=" << value << " ";
    *os << c.url;
}

class ProxyForTest : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(ProxyForTest, ChoosesFromTheEnvironment) {
    testing::CleanEnvironment clean;
    for (const auto& [name, value] : GetParam().env) clean.env.Set(name, value);
    const auto proxy = ProxyFor(GetParam().url);
    if (!GetParam().error.empty()) {
        ASSERT_FALSE(proxy.has_value()) << *proxy;
        EXPECT_EQ(proxy.error().text, GetParam().error);
        return;
    }
    ASSERT_TRUE(proxy.has_value()) << proxy.error().text;
    EXPECT_EQ(*proxy, GetParam().proxy);
}

using Env = std::vector<std::pair<std::string, std::string>>;
INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyForTest,
    ::testing::Values(
        ProxyCase{Env{}, "http://compose.test/x", ""},
        ProxyCase{Env{{"HTTP_PROXY", "http://p:3128"}}, "http://compose.test/x", "http://p:3128"},
        ProxyCase{Env{{"HTTP_PROXY", "http://p:3128"}}, "https://compose.test/x", ""},
        ProxyCase{Env{{"https_proxy", "http://p:3128"}}, "https://compose.test/x", "http://p:3128"},
        ProxyCase{Env{{"HTTP_PROXY", "http://upper"}, {"http_proxy", "http://lower"}}, "http://h/x", "http://upper"},
        ProxyCase{Env{{"HTTP_PROXY", ""}, {"http_proxy", "http://lower"}}, "http://h/x", "http://lower"},
        ProxyCase{Env{{"HTTP_PROXY", "p:3128"}}, "http://h/x", "http://p:3128"},
        ProxyCase{Env{{"HTTP_PROXY", "socks5://p:1080"}}, "http://h/x", "socks5://p:1080"},
        // Loopback is always direct.
        ProxyCase{Env{{"HTTP_PROXY", "http://p"}}, "http://localhost:8080/x", ""},
        ProxyCase{Env{{"HTTP_PROXY", "http://p"}}, "http://LOCALHOST/x", ""},
        ProxyCase{Env{{"HTTP_PROXY", "http://p"}}, "http://127.8.9.10/x", ""},
        ProxyCase{Env{{"HTTP_PROXY", "http://p"}}, "http://[::1]:80/x", ""},
        ProxyCase{Env{{"HTTP_PROXY", "http://p"}}, "http://localhost.example/x", "http://p"},
        // NO_PROXY forms.
        ProxyCase{Env{{"HTTP_PROXY", "http://p"}, {"NO_PROXY", "*"}}, "http://h/x", ""},
        ProxyCase{Env{{"HTTP_PROXY", "http://p"}, {"no_proxy", "compose.test"}}, "http://compose.test/x", ""},
        ProxyCase{Env{{"HTTP_PROXY", "http://p"}, {"NO_PROXY", "compose.test"}}, "http://a.compose.test/x", ""},
        ProxyCase{Env{{"HTTP_PROXY", "http://p"}, {"NO_PROXY", "compose.test"}}, "http://xcompose.test/x", "http://p"},
        ProxyCase{Env{{"HTTP_PROXY", "http://p"}, {"NO_PROXY", ".compose.test"}}, "http://compose.test/x", "http://p"},
        ProxyCase{Env{{"HTTP_PROXY", "http://p"}, {"NO_PROXY", "*.compose.test"}}, "http://a.compose.test/x", ""},
        ProxyCase{Env{{"HTTP_PROXY", "http://p"}, {"NO_PROXY", "Compose.Test:8080"}}, "http://compose.test:8080/x", ""},
        ProxyCase{Env{{"HTTP_PROXY", "http://p"}, {"NO_PROXY", "compose.test:8080"}}, "http://compose.test/x", "http://p"},
        ProxyCase{Env{{"HTTP_PROXY", "http://p"}, {"NO_PROXY", "compose.test:80"}}, "http://compose.test/x", ""},
        ProxyCase{Env{{"HTTP_PROXY", "http://p"}, {"NO_PROXY", "10.0.0.0/8"}}, "http://10.1.2.3/x", ""},
        ProxyCase{Env{{"HTTP_PROXY", "http://p"}, {"NO_PROXY", "10.0.0.0/8"}}, "http://11.1.2.3/x", "http://p"},
        ProxyCase{Env{{"HTTP_PROXY", "http://p"}, {"NO_PROXY", "fd00::/8"}}, "http://[fd12::1]/x", ""},
        ProxyCase{Env{{"HTTP_PROXY", "http://p"}, {"NO_PROXY", "10.1.2.3"}}, "http://10.1.2.3:81/x", ""},
        ProxyCase{Env{{"HTTP_PROXY", "http://p"}, {"NO_PROXY", "10.1.2.3"}}, "http://10.1.2.4/x", "http://p"},
        ProxyCase{Env{{"HTTP_PROXY", "http://p"}, {"NO_PROXY", "1.2.3.4"}}, "http://a.1.2.3.4/x", "http://p"},
        // Under CGI the upper-case form may come from a request header.
        ProxyCase{Env{{"HTTP_PROXY", "http://evil"}, {"REQUEST_METHOD", "GET"}}, "http://h/x", ""},
        // Hosts beyond ASCII are matched in their ASCII form, and so are entries.
        ProxyCase{Env{{"HTTP_PROXY", "http://p"}, {"NO_PROXY", "xn--9ca.test"}}, "http://é.test/x", ""},
        ProxyCase{Env{{"HTTP_PROXY", "http://p"}, {"NO_PROXY", "É.test"}}, "http://é.test/x", ""},
        ProxyCase{Env{{"HTTP_PROXY", "http://p"}, {"NO_PROXY", ".é.test"}}, "http://a.xn--9ca.test/x", ""},
        ProxyCase{Env{{"HTTP_PROXY", "http://p"}, {"NO_PROXY", "e.test"}}, "http://é.test/x", "http://p"},
        // A value that is no proxy address is refused, naming the variable.
        ProxyCase{Env{{"HTTP_PROXY", "http://[bad"}}, "http://h/x", "",
                  R"(invalid proxy address in HTTP_PROXY "http://[bad": missing ']' in host)"},
        ProxyCase{Env{{"https_proxy", "[::1"}}, "https://h/x", "",
                  R"(invalid proxy address in https_proxy "[::1": missing ']' in host)"},
        ProxyCase{Env{{"HTTP_PROXY", "http://[bad"}, {"NO_PROXY", "h"}}, "http://h/x", ""}));

}  // namespace
}  // namespace stacksew::fetcher
