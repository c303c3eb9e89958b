#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../support/environment.hpp"
#include "../support/read_all.hpp"
#include "../support/test_server.hpp"
#include "fetcher/fetcher.hpp"
#include "fetcher/http.hpp"
#include "fetcher/url.hpp"

namespace stacksew::fetcher {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::Drain;
using testing::ReadAll;

// The body of the test server's /ok.yml.
constexpr const char* kOkYaml = "services:\n  web:\n    image: nginx\n";

using HttpTest = testing::ServedTest<false>;

TEST_F(HttpTest, FetchesADocument) {
    auto result = ReadAll(Open(Url("/ok.yml")));
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(*result, kOkYaml);
    EXPECT_THAT(server_->Targets(), ::testing::ElementsAre("GET /ok.yml"));
}

TEST_F(HttpTest, SchemeIsMatchedInAnyCase) {
    auto result = ReadAll(Open("HTTP://127.0.0.1:" + std::to_string(server_->Port()) + "/ok.yml"));
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_THAT(server_->Targets(), ::testing::ElementsAre("GET /ok.yml"));
}

TEST_F(HttpTest, SpacesAreSentPercentEncodedAndFragmentsNotAtAll) {
    auto result = ReadAll(Open(Url("/with space.yml#part")));
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(*result, kOkYaml);
    EXPECT_THAT(server_->Targets(), ::testing::ElementsAre("GET /with%20space.yml"));
}

TEST_F(HttpTest, StatusOtherThan200IsRefused) {
    for (const int code : {404, 204, 201, 206, 300, 304, 401, 500}) {
        auto result = getDockerComposeViaHTTP(Url("/status/" + std::to_string(code)));
        ASSERT_FALSE(result.has_value()) << code;
        EXPECT_EQ(result.error().text, "Received unexpected HTTP-Statuscode " + std::to_string(code));
    }
    // A redirect status without a Location is not followed either.
    auto noLocation = getDockerComposeViaHTTP(Url("/status/302"));
    ASSERT_FALSE(noLocation.has_value());
    EXPECT_EQ(noLocation.error().text, "Received unexpected HTTP-Statuscode 302");
}

// Were the body of a refused or redirecting response read, the idle limit would end these instead.
TEST_F(HttpTest, BodiesOfRefusedAndRedirectingResponsesAreNotRead) {
    HttpLimits limits;
    limits.idle = std::chrono::seconds(20);
    auto refused = getDockerComposeViaHTTP(Url("/stalled-body/404"), limits);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text, "Received unexpected HTTP-Statuscode 404");

    auto redirected = ReadAll(getDockerComposeViaHTTP(Url("/stalled-body/302"), limits));
    ASSERT_TRUE(redirected.has_value()) << redirected.error().text;
    EXPECT_THAT(server_->Targets(), ::testing::ElementsAre("GET /stalled-body/404", "GET /stalled-body/302", "GET /ok.yml"));
}

TEST_F(HttpTest, EmptyAndNullBodies) {
    auto empty = ReadAll(getDockerComposeViaHTTP(Url("/empty")));
    ASSERT_TRUE(empty.has_value()) << empty.error().text;
    EXPECT_EQ(*empty, "");

    auto null = ReadAll(getDockerComposeViaHTTP(Url("/null.yml")));
    ASSERT_TRUE(null.has_value()) << null.error().text;
    EXPECT_EQ(*null, "---\n");
}

TEST_F(HttpTest, LargeBodyIsReadWhole) {
    auto result = ReadAll(getDockerComposeViaHTTP(Url("/big?n=20000")));
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_THAT(*result, StartsWith("services:\n  service0:\n    image: image0\n"));
    EXPECT_THAT(*result, ::testing::EndsWith("  service19999:\n    image: image19999\n"));
}

// The first bytes are there to read while the server still holds back the rest.
TEST_F(HttpTest, TheBodyIsHandedOverAsItArrives) {
    HttpLimits limits;
    limits.idle = std::chrono::seconds(1);
    auto body = getDockerComposeViaHTTP(Url("/stall"), limits);
    ASSERT_TRUE(body.has_value()) << body.error().text;
    std::string arrived;
    char buffer[64];
    Result<std::size_t> n;
    while ((n = (*body)->Read(buffer, sizeof buffer)) && *n > 0) arrived.append(buffer, *n);
    EXPECT_EQ(arrived, "services:\n");
    ASSERT_FALSE(n.has_value());
    EXPECT_EQ(n.error().text, "Get \"" + Url("/stall") + "\": no data received for 1 s");
}

TEST_F(HttpTest, RedirectsAreFollowedUpToNineTimes) {
    auto result = ReadAll(getDockerComposeViaHTTP(Url("/redirect/9")));
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(*result, kOkYaml);
    EXPECT_EQ(server_->Requests().size(), 10u);
}

TEST_F(HttpTest, TheTenthRedirectIsRefused) {
    auto result = getDockerComposeViaHTTP(Url("/redirect/10"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text, "Get \"" + Url("/redirect/0") + "\": stopped after 10 redirects");
    EXPECT_EQ(server_->Requests().size(), 10u);
}

TEST_F(HttpTest, RedirectsOnlyToHttpAndHttps) {
    const std::pair<std::string, std::string> cases[] = {
        {"ftp://files.test/x.yml", R"(Get "ftp://files.test/x.yml": unsupported protocol scheme "ftp")"},
        {"file:///etc/passwd", R"(Get "file:///etc/passwd": unsupported protocol scheme "file")"},
        {"gopher://u:secret@h/x", R"(Get "gopher://u:***@h/x": unsupported protocol scheme "gopher")"},
    };
    for (const auto& [location, error] : cases) {
        auto result = getDockerComposeViaHTTP(Url("/goto?to=" + location));
        ASSERT_FALSE(result.has_value()) << location;
        EXPECT_EQ(result.error().text, error);
    }
}

TEST_F(HttpTest, RedirectToAnAbsoluteHttpUrlIsFollowed) {
    auto result = ReadAll(getDockerComposeViaHTTP(Url("/goto?to=" + Url("/ok.yml"))));
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_THAT(server_->Targets(), ::testing::ElementsAre(StartsWith("GET /goto?to="), "GET /ok.yml"));
}

TEST_F(HttpTest, UnparsableLocationIsAnError) {
    auto result = getDockerComposeViaHTTP(Url("/goto?to=http://h:x/"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text, "Get \"" + Url("/goto?to=http://h:x/") +
                                       R"(": failed to parse Location header "http://h:x/": parse "http://h:x/": invalid port ":x" after host)");
}

TEST_F(HttpTest, BasicAuthenticationFromTheUserInformation) {
    const std::string hostPort = "127.0.0.1:" + std::to_string(server_->Port());
    auto result = ReadAll(getDockerComposeViaHTTP("http://user:p%40ss@" + hostPort + "/auth"));
    ASSERT_TRUE(result.has_value()) << result.error().text;
    const std::vector<std::string> requests = server_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_THAT(requests[0], HasSubstr("\tBasic dXNlcjpwQHNz"));  // user:p@ss

    auto wrong = getDockerComposeViaHTTP("http://user:wrong@" + hostPort + "/auth");
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().text, "Received unexpected HTTP-Statuscode 401");

    server_->ClearLog();
    auto none = ReadAll(getDockerComposeViaHTTP(Url("/ok.yml")));
    ASSERT_TRUE(none.has_value());
    ASSERT_EQ(server_->Requests().size(), 1u);
    EXPECT_EQ(server_->Requests()[0].back(), '\t');  // no Authorization header
}

// User information is sent as written, decoded: a NUL inside does not cut it.
TEST_F(HttpTest, BasicAuthenticationCarriesEveryByte) {
    const std::string hostPort = "127.0.0.1:" + std::to_string(server_->Port());
    const struct {
        std::string userinfo;
        std::string header;  // base64 of the decoded "user:password"
    } cases[] = {
        {"us%00er:pa%00ss", "Basic dXMAZXI6cGEAc3M="},   // "us\0er:pa\0ss"
        {"user:%00", "Basic dXNlcjoA"},                  // "user:\0"
        {"%00:p", "Basic ADpw"},                         // "\0:p"
        {"user", "Basic dXNlcjo="},                      // "user:"
        {":secret", "Basic OnNlY3JldA=="},               // ":secret"
        {"", "Basic Og=="},                              // ":"
        {"%C3%A9:%E2%82%AC", "Basic w6k64oKs"},          // "é:€"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.userinfo);
        server_->ClearLog();
        auto result = ReadAll(getDockerComposeViaHTTP("http://" + c.userinfo + "@" + hostPort + "/ok.yml"));
        ASSERT_TRUE(result.has_value()) << result.error().text;
        const std::vector<std::string> requests = server_->Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_THAT(requests[0], ::testing::EndsWith("\t" + c.header));
    }
}

// A host beyond ASCII is asked for in its ASCII (IDNA) form, as DNS and the
// Host header know it. The test proxy serves any host name, so the request
// it receives shows the form that was sent.
TEST_F(HttpTest, HostsBeyondAsciiAreRequestedInTheirAsciiForm) {
    const std::string proxy = Url("");
    const struct {
        std::string url;
        std::string target;
        std::string host;
    } cases[] = {
        {"http://é.test/ok.yml", "http://xn--9ca.test/ok.yml", "xn--9ca.test"},
        {"http://%C3%A9.test/ok.yml", "http://xn--9ca.test/ok.yml", "xn--9ca.test"},
        {"http://É.TEST:8080/ok.yml", "http://xn--9ca.test:8080/ok.yml", "xn--9ca.test:8080"},
        {"http://u:p@bücher.example/ok.yml", "http://xn--bcher-kva.example/ok.yml", "xn--bcher-kva.example"},
        {"http://faß.de/ok.yml", "http://xn--fa-hia.de/ok.yml", "xn--fa-hia.de"},
        {"http://日本.test/ok.yml", "http://xn--wgv71a.test/ok.yml", "xn--wgv71a.test"},
        {"http://☃.test/ok.yml", "http://xn--n3h.test/ok.yml", "xn--n3h.test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        server_->ClearLog();
        testing::EnvGuard env;
        env.Set("HTTP_PROXY", proxy);
        auto result = ReadAll(Open(c.url));
        ASSERT_TRUE(result.has_value()) << result.error().text;
        EXPECT_EQ(*result, kOkYaml);
        const std::vector<std::string> requests = server_->Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_THAT(requests[0], StartsWith("GET\t" + c.target + "\t" + c.host + "\t"));
    }
}

TEST_F(HttpTest, HostsBeyondAsciiWithoutProxy) {
    const struct {
        std::string url;
        std::string error;
    } cases[] = {
        // Looked up in ASCII form (the error shows the URL as it is written out).
        {"http://é.test/x.yml", R"(Get "http://%C3%A9.test/x.yml": could not resolve host xn--9ca.test)"},
        // A name that has no ASCII form is refused before any request.
        {"http://é-.test/x.yml",
         R"(Get "http://%C3%A9-.test/x.yml": invalid host name "é-.test": string start/ends with forbidden hyphen)"},
        {"http://a\u200Db.test/x.yml",
         R"(Get "http://a%E2%80%8Db.test/x.yml": invalid host name "a\u200db.test": string contains a forbidden context-j character)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto result = Open(c.url);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().text, c.error);
    }
    EXPECT_TRUE(server_->Requests().empty());
}

// A proxy variable that holds no proxy address is named, with its value.
TEST_F(HttpTest, UnparsableProxyIsNamedWithItsValue) {
    const struct {
        std::string variable;
        std::string value;
        std::string url;
        std::string reason;
    } cases[] = {
        {"HTTP_PROXY", "http://[bad", "http://compose.test/x.yml", R"(HTTP_PROXY "http://[bad": missing ']' in host)"},
        {"http_proxy", "http://u:secret@[bad", "http://compose.test/x.yml",
         R"(http_proxy "http://u:***@[bad": missing ']' in host)"},
        {"HTTPS_PROXY", "u:secret@[bad", "https://compose.test/x.yml",
         R"(HTTPS_PROXY "u:***@[bad": missing ']' in host)"},
        {"HTTP_PROXY", "http://p:port", "http://compose.test/x.yml", R"(HTTP_PROXY "http://p:port": invalid port ":port" after host)"},
        {"HTTP_PROXY", "http://p%zz", "http://compose.test/x.yml", R"(HTTP_PROXY "http://p%zz": invalid URL escape "%zz")"},
        {"HTTP_PROXY", "http://", "http://compose.test/x.yml", R"(HTTP_PROXY "http://": no host)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable + "=" + c.value);
        testing::EnvGuard env;
        env.Set(c.variable, c.value);
        auto result = Open(c.url);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().text, "Get " + url::Quote(c.url) + ": invalid proxy address in " + c.reason);
        EXPECT_THAT(result.error().text, ::testing::Not(HasSubstr("secret")));
    }
    // A proxy that is not used is not looked at.
    testing::EnvGuard env;
    env.Set("HTTP_PROXY", "http://[bad");
    auto direct = ReadAll(Open(Url("/ok.yml")));
    ASSERT_TRUE(direct.has_value()) << direct.error().text;
}

TEST_F(HttpTest, PasswordsAreMaskedInErrors) {
    const std::string hostPort = "127.0.0.1:" + std::to_string(server_->Port());
    // Relative redirects keep the user information, and so does the error.
    auto redirects = getDockerComposeViaHTTP("http://user:secret@" + hostPort + "/redirect/10");
    ASSERT_FALSE(redirects.has_value());
    EXPECT_EQ(redirects.error().text, "Get \"http://user:***@" + hostPort + "/redirect/0\": stopped after 10 redirects");

    const int closed = testing::UnusedPort();
    const std::string closedHost = "127.0.0.1:" + std::to_string(closed);
    auto refused = Open("http://user:secret@" + closedHost + "/x.yml");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text, "Get \"http://user:***@" + closedHost + "/x.yml\": connect to 127.0.0.1 port " +
                                        std::to_string(closed) + ": connection refused");
    EXPECT_THAT(refused.error().text, ::testing::Not(HasSubstr("secret")));

    auto unparsable = Open("https://user:secret@host:port/x.yml");
    ASSERT_FALSE(unparsable.has_value());
    EXPECT_EQ(unparsable.error().text, R"(parse "https://user:***@host:port/x.yml": invalid port ":port" after host)");
}

TEST_F(HttpTest, TransportFailures) {
    const int closed = testing::UnusedPort();
    auto refused = getDockerComposeViaHTTP("http://127.0.0.1:" + std::to_string(closed) + "/x.yml");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text, "Get \"http://127.0.0.1:" + std::to_string(closed) +
                                        "/x.yml\": connect to 127.0.0.1 port " + std::to_string(closed) +
                                        ": connection refused");

    auto unknown = getDockerComposeViaHTTP("http://compose.invalid/x.yml");
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().text, R"(Get "http://compose.invalid/x.yml": could not resolve host compose.invalid)");

    auto badPort = getDockerComposeViaHTTP("http://127.0.0.1:99999/x.yml");
    ASSERT_FALSE(badPort.has_value());
    EXPECT_EQ(badPort.error().text, R"(Get "http://127.0.0.1:99999/x.yml": invalid port 99999)");

    auto noHost = getDockerComposeViaHTTP("http:compose.yml");
    ASSERT_FALSE(noHost.has_value());
    EXPECT_EQ(noHost.error().text, R"(Get "http:compose.yml": no host in request URL)");
}

TEST_F(HttpTest, SilenceAfterConnectingEndsTheTransfer) {
    HttpLimits limits;
    limits.idle = std::chrono::seconds(1);
    // Before the status line...
    auto headers = getDockerComposeViaHTTP(Url("/stall-headers"), limits);
    ASSERT_FALSE(headers.has_value());
    EXPECT_EQ(headers.error().text, "Get \"" + Url("/stall-headers") + "\": no data received for 1 s");
    // ...and inside the body, where the reader meets it.
    auto body = ReadAll(getDockerComposeViaHTTP(Url("/stall"), limits));
    ASSERT_FALSE(body.has_value());
    EXPECT_THAT(body.error().text, HasSubstr("Get \"" + Url("/stall") + "\": no data received for 1 s"));
}

// Servers that misbehave: each ends in an error naming the URL, quickly under
// shortened limits, and never in a document made of part of a body.
TEST_F(HttpTest, HostileServersEndInAClearError) {
    HttpLimits limits;
    limits.idle = std::chrono::seconds(2);
    const struct {
        std::string path;
        std::string reason;  // what the error says after the URL
    } cases[] = {
        {"/hostile/reset", "Connection reset by peer"},
        {"/hostile/short", "transfer closed with 969 bytes remaining to read"},
        {"/hostile/bad-chunked", "Illegal or missing hexadecimal sequence in chunked-encoding"},
        {"/hostile/silent?seconds=10", "no data received for 2 s"},
        {"/hostile/drip?seconds=10", "too slow: "},
        // Header bytes count once their line is complete: a status line dripping
        // a byte a second shows nothing for longer than the idle limit.
        {"/hostile/drip-headers?seconds=10", "no data received for 2 s"},
        {"/hostile/gzip?size=134217728", "response body larger than 64 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto result = Drain(getDockerComposeViaHTTP(Url(c.path), limits));
        ASSERT_FALSE(result.has_value());
        EXPECT_THAT(result.error().text, HasSubstr("Get \"" + Url(c.path) + "\": "));
        // The reason shows that the limits ended the transfer, not the server
        // giving up after 10 s.
        EXPECT_THAT(result.error().text, HasSubstr(c.reason));
    }
}

TEST_F(HttpTest, ARedirectLoopEndsAfterTenRequests) {
    auto result = getDockerComposeViaHTTP(Url("/hostile/loop"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text, "Get \"" + Url("/hostile/loop") + "\": stopped after 10 redirects");
    EXPECT_EQ(server_->Requests().size(), 10u);
}

TEST_F(HttpTest, ACompressedBodyExpandingAThousandfoldIsRead) {
    // About 4 KiB on the wire, 4 MiB of document once decompressed.
    auto result = ReadAll(getDockerComposeViaHTTP(Url("/hostile/gzip?size=4194304")));
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(result->size(), 4194304u);
    EXPECT_THAT(*result, StartsWith(kOkYaml));
}

TEST_F(HttpTest, TheBodyLimitCountsDecompressedBytes) {
    HttpLimits limits;
    limits.maxBody = 1 << 20;
    auto within = Drain(getDockerComposeViaHTTP(Url("/hostile/gzip?size=1048576"), limits));
    ASSERT_TRUE(within.has_value()) << within.error().text;
    EXPECT_EQ(*within, 1048576u);
    auto over = Drain(getDockerComposeViaHTTP(Url("/hostile/gzip?size=1048577"), limits));
    ASSERT_FALSE(over.has_value());
    EXPECT_THAT(over.error().text, HasSubstr("Get \"" + Url("/hostile/gzip?size=1048577") +
                                             "\": response body larger than 1 MiB"));
}

TEST_F(HttpTest, ASlowButSteadyServerIsNotCutOff) {
    // A byte a second passes a limit of one byte per period.
    HttpLimits limits;
    limits.idle = std::chrono::seconds(2);
    limits.minBytesPerIdle = 1;
    auto result = Drain(getDockerComposeViaHTTP(Url("/hostile/drip?seconds=5"), limits));
    ASSERT_FALSE(result.has_value());
    // The server gives up after 5 s: the transfer ended short, not too slow.
    EXPECT_THAT(result.error().text, ::testing::Not(HasSubstr("too slow")));
    EXPECT_THAT(result.error().text, HasSubstr("remaining to read"));
}

// The proxy answers for a host name that does not resolve, so a request can
// only succeed through it.
TEST_F(HttpTest, HttpProxyFromEitherVariable) {
    for (const char* variable : {"HTTP_PROXY", "http_proxy"}) {
        server_->ClearLog();
        testing::EnvGuard env;
        env.Set(variable, Url(""));
        auto result = ReadAll(Open("http://compose.test/ok.yml"));
        ASSERT_TRUE(result.has_value()) << variable << ": " << result.error().text;
        EXPECT_EQ(*result, kOkYaml);
        EXPECT_THAT(server_->Targets(), ::testing::ElementsAre("GET http://compose.test/ok.yml")) << variable;
    }
}

TEST_F(HttpTest, ProxyWithoutSchemeIsAnHttpProxy) {
    testing::EnvGuard env;
    env.Set("HTTP_PROXY", "127.0.0.1:" + std::to_string(server_->Port()));
    auto result = ReadAll(Open("http://compose.test/ok.yml"));
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_THAT(server_->Targets(), ::testing::ElementsAre("GET http://compose.test/ok.yml"));
}

TEST_F(HttpTest, NoProxyAndLoopbackGoDirect) {
    testing::EnvGuard env;
    env.Set("HTTP_PROXY", Url(""));
    env.Set("NO_PROXY", "example.org, compose.test");
    auto excluded = Open("http://compose.test/ok.yml");
    ASSERT_FALSE(excluded.has_value());
    EXPECT_EQ(excluded.error().text, R"(Get "http://compose.test/ok.yml": could not resolve host compose.test)");
    EXPECT_TRUE(server_->Requests().empty());

    // A proxy that does not exist is never asked for loopback hosts.
    env.Set("HTTP_PROXY", "http://127.0.0.1:" + std::to_string(testing::UnusedPort()));
    env.Unset("NO_PROXY");
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        auto direct = ReadAll(Open("http://" + host + ":" + std::to_string(server_->Port()) + "/ok.yml"));
        ASSERT_TRUE(direct.has_value()) << host << ": " << direct.error().text;
    }
}

TEST_F(HttpTest, HttpsUsesHttpsProxy) {
    testing::EnvGuard env;
    env.Set("HTTP_PROXY", Url(""));
    // HTTP_PROXY is not for https URLs.
    auto direct = Open("https://compose.test/ok.yml");
    ASSERT_FALSE(direct.has_value());
    EXPECT_EQ(direct.error().text, R"(Get "https://compose.test/ok.yml": could not resolve host compose.test)");
    EXPECT_TRUE(server_->Requests().empty());

    env.Set("HTTPS_PROXY", Url(""));
    auto tunnel = Open("https://compose.test/ok.yml");
    ASSERT_FALSE(tunnel.has_value());  // the test proxy refuses tunnels
    EXPECT_THAT(tunnel.error().text, StartsWith(R"(Get "https://compose.test/ok.yml": )"));
    EXPECT_THAT(server_->Targets(), ::testing::ElementsAre("CONNECT compose.test:443"));
}

using HttpsTest = testing::ServedTest<true>;

TEST_F(HttpsTest, UntrustedCertificateIsRefused) {
    const std::string url = server_->Base("https") + "/ok.yml";
    auto result = Open(url);
    ASSERT_FALSE(result.has_value());
    EXPECT_THAT(result.error().text, StartsWith("Get \"" + url + "\": "));
    EXPECT_THAT(result.error().text, HasSubstr("certificate"));
    EXPECT_TRUE(server_->Requests().empty());
}

TEST_F(HttpsTest, TrustedTestAuthorityThroughSslCertFile) {
    clean_.env.Set("SSL_CERT_FILE", server_->TlsDir() + "/ca.pem");
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        auto result = ReadAll(Open("https://" + host + ":" + std::to_string(server_->Port()) + "/ok.yml"));
        ASSERT_TRUE(result.has_value()) << host << ": " << result.error().text;
        EXPECT_EQ(*result, kOkYaml);
    }
}

TEST_F(HttpsTest, TrustedTestAuthorityThroughSslCertDir) {
    clean_.env.Set("SSL_CERT_DIR", server_->TlsDir() + "/certs");
    auto result = ReadAll(Open(server_->Base("https") + "/redirect/2"));
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(server_->Requests().size(), 3u);
}

TEST_F(HttpsTest, CertificateMustNameTheHost) {
    clean_.env.Set("SSL_CERT_FILE", server_->TlsDir() + "/ca.pem");
    // The IPv4-mapped form reaches the same server, but the certificate does not name it.
    const std::string url = "https://[::ffff:127.0.0.1]:" + std::to_string(server_->Port()) + "/ok.yml";
    auto result = Open(url);
    ASSERT_FALSE(result.has_value());
    EXPECT_THAT(result.error().text, StartsWith("Get \"" + url + "\": "));
    EXPECT_THAT(result.error().text, HasSubstr("certificate"));
    EXPECT_TRUE(server_->Requests().empty());
}

}  // namespace
}  // namespace stacksew::fetcher
