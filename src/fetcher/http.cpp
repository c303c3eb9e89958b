#include "fetcher/http.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include "common/base64.hpp"
#include "common/system_error.hpp"
#include "compose/decode.hpp"
#include "fetcher/curl_library.hpp"
#include "fetcher/url.hpp"
#include "yaml/source.hpp"

namespace stacksew::fetcher {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRequests = 10;
// Body bytes held for the reader before the transfer is paused. While paused,
// curl holds what it has already decoded and copies the remainder at each
// resume; with rare pauses a body that expands a thousandfold stays cheap.
constexpr std::size_t kHighWater = 1024 * 1024;

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string trim(std::string_view s) {
    const std::size_t begin = s.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return {};
    const std::size_t end = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(begin, end - begin + 1));
}

// A variable's value, and the name it was found under.
struct Setting {
    std::string name;
    std::string value;
};

Setting getenvAny(const char* upper, const char* lowerName) {
    for (const char* name : {upper, lowerName}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return {name, value};
    }
    return {};
}

bool isAscii(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// The host name as DNS and the Host header know it: a name beyond ASCII in
// its IDNA form ("é.test" -> "xn--9ca.test").
Result<std::string> asciiHost(const std::string& host) {
    if (isAscii(host)) return host;
    auto idn = Idn2();
    if (!idn) return std::unexpected(idn.error());
    const Idn2Library& idn2 = **idn;
    char* converted = nullptr;
    int code = idn2.toAscii8z(host.c_str(), &converted, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    if (code == IDN2_DISALLOWED) {
        // Names registered under the older rules still resolve.
        code = idn2.toAscii8z(host.c_str(), &converted, IDN2_NFC_INPUT | IDN2_TRANSITIONAL);
    }
    if (code != IDN2_OK) return Fail("invalid host name " + url::Quote(host) + ": " + idn2.strerror(code));
    std::string ascii(converted);
    idn2.free(converted);
    return ascii;
}

std::string defaultPort(const url::URL& u) { return u.scheme == "https" ? "443" : "80"; }

// An IP address in 16-byte form, IPv4 as IPv4-mapped IPv6.
using Address = std::array<unsigned char, 16>;

std::optional<Address> parseIP(const std::string& text) {
    Address address{};
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        address[10] = address[11] = 0xff;
        std::memcpy(address.data() + 12, &v4, 4);
        return address;
    }
    if (inet_pton(AF_INET6, text.c_str(), address.data()) == 1) return address;
    return std::nullopt;
}

bool isV4(const Address& a) {
    static constexpr unsigned char prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(a.data(), prefix, 12) == 0;
}

bool isLoopback(const Address& a) {
    if (isV4(a)) return a[12] == 127;
    static constexpr Address loopback6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return a == loopback6;
}

bool inPrefix(const Address& a, const Address& network, int bits) {
    for (int i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
        const unsigned char mask = bits >= 8 ? 0xff : static_cast<unsigned char>(0xff << (8 - bits));
        if ((a[i] & mask) != (network[i] & mask)) return false;
    }
    return true;
}

// Splits "host:port" and "[v6]:port"; false when the entry has no port part.
bool splitHostPort(std::string_view entry, std::string& host, std::string& port) {
    if (!entry.empty() && entry[0] == '[') {
        const std::size_t close = entry.find(']');
        if (close == std::string_view::npos || close + 1 >= entry.size() || entry[close + 1] != ':') return false;
        host = entry.substr(1, close - 1);
        port = entry.substr(close + 2);
        return true;
    }
    const std::size_t colon = entry.find(':');
    if (colon == std::string_view::npos || entry.find(':', colon + 1) != std::string_view::npos) return false;
    host = entry.substr(0, colon);
    port = entry.substr(colon + 1);
    return true;
}

// NO_PROXY: comma-separated entries of "*", IP addresses, CIDR prefixes and
// domain names, each optionally with a port. "example.com" matches the name
// and its subdomains, ".example.com" and "*.example.com" only the subdomains.
bool excludedByNoProxy(const std::string& noProxy, const std::string& host, const std::string& port) {
    const std::optional<Address> ip = parseIP(host);
    std::string_view rest = noProxy;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string entry = lower(trim(rest.substr(0, comma)));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (entry.empty()) continue;
        if (entry == "*") return true;

        if (const std::size_t slash = entry.find('/'); slash != std::string::npos) {
            const std::optional<Address> network = parseIP(entry.substr(0, slash));
            const std::string bitsText = entry.substr(slash + 1);
            if (!network || bitsText.empty() || bitsText.size() > 3 ||
                bitsText.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            int bits = std::atoi(bitsText.c_str());
            const bool v4Network = entry.substr(0, slash).find(':') == std::string::npos;
            if (bits > (v4Network ? 32 : 128)) continue;
            if (v4Network) bits += 96;
            if (ip && inPrefix(*ip, *network, bits)) return true;
            continue;
        }

        std::string entryHost = entry;
        std::string entryPort;
        if (splitHostPort(entry, entryHost, entryPort)) {
            if (entryHost.empty()) continue;
        } else {
            entryHost = entry;
            if (entryHost.size() >= 2 && entryHost.front() == '[' && entryHost.back() == ']') {
                entryHost = entryHost.substr(1, entryHost.size() - 2);
            }
        }
        const bool portMatches = entryPort.empty() || entryPort == port;
        if (const std::optional<Address> entryIP = parseIP(entryHost)) {
            if (ip && *ip == *entryIP && portMatches) return true;
            continue;
        }
        if (ip) continue;  // names never match an address
        if (entryHost.starts_with("*.")) entryHost.erase(0, 1);
        if (!isAscii(entryHost)) {
            // An entry written beyond ASCII matches the host's ASCII form.
            const bool dot = entryHost[0] == '.';
            auto converted = asciiHost(entryHost.substr(dot ? 1 : 0));
            if (!converted) continue;
            entryHost = (dot ? "." : "") + lower(*converted);
        }
        const bool matchHost = entryHost[0] != '.';
        if (matchHost) entryHost = std::string(".").append(entryHost);
        if ((host.ends_with(entryHost) || (matchHost && host == entryHost.substr(1))) && portMatches) return true;
    }
    return false;
}

// The proxy for a request to `u`, whose host is `asciiName` in ASCII form:
// "" for a direct connection, or a failure naming the variable whose value
// is no proxy address.
Result<std::string> proxyFor(const url::URL& u, const std::string& asciiName) {
    Setting proxy;
    if (u.scheme == "https") {
        proxy = getenvAny("HTTPS_PROXY", "https_proxy");
    } else if (u.scheme == "http") {
        // Under CGI, HTTP_PROXY comes from a request header that a client chose, so only the lower-case form counts.
        const char* cgi = std::getenv("REQUEST_METHOD");
        if (cgi != nullptr && *cgi != '\0') {
            const char* value = std::getenv("http_proxy");
            proxy = {"http_proxy", value != nullptr ? value : ""};
        } else {
            proxy = getenvAny("HTTP_PROXY", "http_proxy");
        }
    }
    if (proxy.value.empty()) return std::string();
    const std::string host = lower(asciiName);
    if (host.empty() || host == "localhost") return std::string();
    if (const std::optional<Address> ip = parseIP(host); ip && isLoopback(*ip)) return std::string();
    const std::string port = u.Port().empty() ? defaultPort(u) : u.Port();
    if (excludedByNoProxy(getenvAny("NO_PROXY", "no_proxy").value, host, port)) return std::string();
    // A proxy written without a scheme ("proxy:3128") is an HTTP proxy.
    const std::string& value = proxy.value;
    const bool hasScheme = value.find("://") != std::string::npos;
    const std::string scheme = lower(value.substr(0, value.find("://")));
    const bool known = hasScheme && (scheme == "http" || scheme == "https" || scheme == "socks5" || scheme == "socks5h");
    std::string address = known ? value : "http://" + value;
    const auto invalid = [&](const std::string& reason) {
        const std::string shown = hasScheme ? url::MaskPassword(value) : url::MaskPassword("http://" + value).substr(7);
        return Fail("invalid proxy address in " + proxy.name + " " + url::Quote(shown) + ": " + reason);
    };
    auto parsed = url::ParseReference(address);
    if (!parsed) return invalid(parsed.error().text);
    if (parsed->Hostname().empty()) return invalid("no host");
    return address;
}

// The request target as curl takes it: the host in ASCII form, no user
// information (sent as Basic authentication instead) and no fragment (never sent).
std::string requestText(const url::URL& u, const std::string& asciiName) {
    url::URL bare = u;
    bare.user.reset();
    bare.fragment.clear();
    bare.rawFragment.clear();
    bare.host = asciiName;
    if (bare.host.find(':') != std::string::npos) bare.host = std::string("[").append(bare.host).append("]");
    if (!u.Port().empty()) bare.host.append(":").append(u.Port());
    // A query is sent as written; only bytes that cannot stand in a request line are escaped.
    std::string query;
    for (char ch : bare.rawQuery) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c <= ' ' || c >= 0x7f) {
            static constexpr char hex[] = "0123456789ABCDEF";
            query += '%';
            query += hex[c >> 4];
            query += hex[c & 15];
        } else {
            query += ch;
        }
    }
    bare.rawQuery = std::move(query);
    return bare.String();
}

std::string getError(const url::URL& u, std::string_view reason) {
    return "Get " + url::Quote(u.Redacted()) + ": " + std::string(reason);
}

// One GET exchange driven through curl's multi interface, so that the body
// can be pulled by the YAML reader as it arrives instead of pushed by curl.
class Exchange {
public:
    Exchange(const CurlLibrary& curl, const url::URL& target, std::string asciiName, const HttpLimits& limits)
        : curl_(curl),
          target_(target),
          asciiName_(std::move(asciiName)),
          limits_(limits),
          headers_(nullptr, HeadersDeleter{curl.slistFreeAll}),
          multi_(nullptr, MultiDeleter{curl.multiCleanup}),
          easy_(nullptr, EasyDeleter{curl.easyCleanup}) {}
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;
    ~Exchange() {
        if (added_) curl_.multiRemoveHandle(multi_.get(), easy_.get());
    }

    Result<void> Start() {
        multi_.reset(curl_.multiInit());
        easy_.reset(curl_.easyInit());
        if (!multi_ || !easy_) return Fail(getError(target_, "cannot create an HTTP client"));
        CURL* h = easy_.get();
        errorBuffer_[0] = '\0';
        const std::string text = requestText(target_, asciiName_);
        auto proxy = proxyFor(target_, asciiName_);
        if (!proxy) return Fail(getError(target_, proxy.error().text));
        proxy_ = std::move(*proxy);
        if (target_.user) {
            // Built here rather than by curl, which would cut a name or password at a NUL.
            const std::string credentials = target_.user->username + ":" + target_.user->password.value_or("");
            headers_.reset(curl_.slistAppend(nullptr, ("Authorization: Basic " + EncodeBase64(credentials)).c_str()));
            if (!headers_) return Fail(getError(target_, "cannot set up the request"));
        }
        bool ok = curl_.easySetopt(h, CURLOPT_ERRORBUFFER, errorBuffer_.data()) == CURLE_OK &&
                  curl_.easySetopt(h, CURLOPT_URL, text.c_str()) == CURLE_OK &&
                  curl_.easySetopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
                  curl_.easySetopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
                  curl_.easySetopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
                  curl_.easySetopt(h, CURLOPT_PATH_AS_IS, 1L) == CURLE_OK &&
                  curl_.easySetopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                  curl_.easySetopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect.count())) == CURLE_OK &&
                  curl_.easySetopt(h, CURLOPT_USERAGENT, "stacksew") == CURLE_OK &&
                  curl_.easySetopt(h, CURLOPT_ACCEPT_ENCODING, "") == CURLE_OK &&
                  // The proxy choice is made here, whole; curl must not add its own from the environment.
                  curl_.easySetopt(h, CURLOPT_PROXY, proxy_.c_str()) == CURLE_OK &&
                  curl_.easySetopt(h, CURLOPT_NOPROXY, "") == CURLE_OK &&
                  curl_.easySetopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
                  curl_.easySetopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
                  curl_.easySetopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
                  curl_.easySetopt(h, CURLOPT_HEADERFUNCTION, &Exchange::onHeader) == CURLE_OK &&
                  curl_.easySetopt(h, CURLOPT_HEADERDATA, this) == CURLE_OK &&
                  curl_.easySetopt(h, CURLOPT_WRITEFUNCTION, &Exchange::onBody) == CURLE_OK &&
                  curl_.easySetopt(h, CURLOPT_WRITEDATA, this) == CURLE_OK;
        // The usual variables that relocate the trust store.
        if (const char* file = std::getenv("SSL_CERT_FILE"); ok && file != nullptr && *file != '\0') {
            ok = curl_.easySetopt(h, CURLOPT_CAINFO, file) == CURLE_OK;
        }
        if (const char* dir = std::getenv("SSL_CERT_DIR"); ok && dir != nullptr && *dir != '\0') {
            ok = curl_.easySetopt(h, CURLOPT_CAPATH, dir) == CURLE_OK;
        }
        if (ok && headers_) {
            // Only to the server, never in a CONNECT to a proxy.
            ok = curl_.easySetopt(h, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE)) == CURLE_OK &&
                 curl_.easySetopt(h, CURLOPT_HTTPHEADER, headers_.get()) == CURLE_OK;
        }
        if (!ok) return Fail(getError(target_, "cannot set up the request"));
        if (curl_.multiAddHandle(multi_.get(), h) != CURLM_OK) return Fail(getError(target_, "cannot start the request"));
        added_ = true;
        lastActivity_ = Clock::now();
        return {};
    }

    // Runs the exchange until the final response's headers are in: the first
    // body bytes wait (paused) until the status has been looked at.
    Result<void> AwaitHeaders() {
        while (!done_ && !bodyWaiting_) {
            if (auto ok = step(); !ok) return ok;
        }
        if (done_ && result_ != CURLE_OK && Status() == 0) return Fail(getError(target_, reason()));
        return {};
    }

    long Status() const {
        long status = 0;
        curl_.easyGetinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
        return status;
    }

    const std::string& Location() const { return location_; }

    // Lets the body through to Read.
    void Accept() { accepted_ = true; }

    Result<std::size_t> Read(char* buffer, std::size_t size) {
        for (;;) {
            if (offset_ < body_.size()) {
                const std::size_t n = std::min(size, body_.size() - offset_);
                delivered_ += n;
                if (delivered_ > limits_.maxBody) {
                    return Fail(getError(target_, "response body larger than " + formatSize(limits_.maxBody)));
                }
                std::memcpy(buffer, body_.data() + offset_, n);
                offset_ += n;
                return n;
            }
            body_.clear();
            offset_ = 0;
            if (paused_) {
                // Resuming may hand over the held bytes at once, through onBody.
                paused_ = false;
                bodyWaiting_ = false;
                // Resuming runs the held bytes through curl's decoding, which may find the response broken.
                const CURLcode resumed = curl_.easyPause(easy_.get(), CURLPAUSE_CONT);
                rethrowHeld();
                if (resumed != CURLE_OK) {
                    done_ = true;
                    result_ = resumed;
                    return Fail(getError(target_, reason()));
                }
                continue;
            }
            if (done_) {
                if (result_ != CURLE_OK) return Fail(getError(target_, reason()));
                return 0;
            }
            if (auto ok = step(); !ok) return std::unexpected(ok.error());
        }
    }

private:
    struct EasyDeleter {
        decltype(CurlLibrary::easyCleanup) cleanup;
        void operator()(CURL* h) const { cleanup(h); }
    };
    struct MultiDeleter {
        decltype(CurlLibrary::multiCleanup) cleanup;
        void operator()(CURLM* h) const { cleanup(h); }
    };
    struct HeadersDeleter {
        decltype(CurlLibrary::slistFreeAll) freeAll;
        void operator()(curl_slist* list) const { freeAll(list); }
    };

    // curl's callbacks: an exception (a failed allocation) must not cross
    // curl's C frames. It is held, the transfer stopped by a short count, and
    // thrown again once curl has returned.
    template <class F>
    static std::size_t shielded(void* self, F body) {
        auto* x = static_cast<Exchange*>(self);
        try {
            return body(x);
        } catch (...) {
            x->thrown_ = std::current_exception();
            return 0;
        }
    }
    void rethrowHeld() {
        if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
    }

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
        return shielded(self, [&](Exchange* x) { return takeHeader(x, data, size, count); });
    }
    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) {
        return shielded(self, [&](Exchange* x) { return takeBody(x, data, size, count); });
    }

    static std::size_t takeHeader(Exchange* x, char* data, std::size_t size, std::size_t count) {
        const std::string_view line(data, size * count);
        x->lastActivity_ = Clock::now();
        x->periodBytes_ += line.size();
        if (line.starts_with("HTTP/")) {
            // A new response (after an interim one): its headers replace what came before.
            x->location_.clear();
            x->haveLocation_ = false;
        } else if (!x->haveLocation_ && line.size() >= 9 && lower(line.substr(0, 9)) == "location:") {
            x->location_ = trim(line.substr(9));
            x->haveLocation_ = true;
        }
        return size * count;
    }

    static std::size_t takeBody(Exchange* x, char* data, std::size_t size, std::size_t count) {
        x->lastActivity_ = Clock::now();
        if (!x->accepted_) {
            // Held by curl until the status is known; a refused response is never read.
            x->bodyWaiting_ = true;
            x->paused_ = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        if (x->body_.size() - x->offset_ >= kHighWater) {
            x->paused_ = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        x->body_.append(data, size * count);
        x->periodBytes_ += size * count;
        return size * count;
    }

    bool progressed() const { return done_ || bodyWaiting_ || paused_ || offset_ < body_.size(); }

    // One round: let curl work, then wait for the socket (at most a second,
    // so that the idle limit is checked).
    Result<void> step() {
        int running = 0;
        const CURLMcode performed = curl_.multiPerform(multi_.get(), &running);
        rethrowHeld();
        if (performed != CURLM_OK) return Fail(getError(target_, curl_.multiStrerror(performed)));
        int queued = 0;
        while (CURLMsg* message = curl_.multiInfoRead(multi_.get(), &queued)) {
            if (message->msg == CURLMSG_DONE) {
                done_ = true;
                result_ = message->data.result;
            }
        }
        if (auto slow = checkRate(); !slow) return slow;
        if (progressed()) return {};
        if (!connected_) {
            curl_off_t at = 0;
            curl_.easyGetinfo(easy_.get(), target_.scheme == "https" ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T,
                              &at);
            if (at > 0) {
                connected_ = true;
                lastActivity_ = periodStart_ = Clock::now();
                periodBytes_ = 0;
            }
        }
        const auto now = Clock::now();
        if (connected_ && now - lastActivity_ >= limits_.idle) {
            return Fail(getError(target_, "no data received for " + formatDuration(limits_.idle)));
        }
        auto wait = std::chrono::milliseconds(1000);
        if (connected_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limits_.idle - (now - lastActivity_));
            wait = std::min(wait, left + std::chrono::milliseconds(1));
        }
        if (const CURLMcode code = curl_.multiPoll(multi_.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
            code != CURLM_OK) {
            return Fail(getError(target_, curl_.multiStrerror(code)));
        }
        return {};
    }

    // Each `idle` period must bring minBytesPerIdle bytes. The rule is applied
    // when bytes arrive after a short period: a server that falls silent
    // instead meets the idle limit, whose error says so.
    Result<void> checkRate() {
        if (!connected_ || done_) return {};
        const auto now = Clock::now();
        if (now - periodStart_ < limits_.idle) return {};
        if (periodBytes_ >= limits_.minBytesPerIdle) {
            periodStart_ = now;
            periodBytes_ = 0;
            return {};
        }
        if (lastActivity_ - periodStart_ < limits_.idle) return {};
        return Fail(getError(target_, "too slow: " + std::to_string(periodBytes_) + " bytes received in " +
                                          formatDuration(limits_.idle)));
    }

    static std::string formatSize(std::size_t bytes) {
        if (bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
        return std::to_string(bytes) + " bytes";
    }

    static std::string formatDuration(std::chrono::milliseconds d) {
        if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
        return std::to_string(d.count()) + " ms";
    }

    // The reason of a failed transfer, without curl's timings.
    std::string reason() const {
        const bool viaProxy = !proxy_.empty();
        std::string host = asciiName_;
        std::string port = target_.Port().empty() ? defaultPort(target_) : target_.Port();
        if (viaProxy) {
            if (auto p = url::Parse(proxy_)) {
                host = p->Hostname();
                port = !p->Port().empty() ? p->Port() : p->scheme == "https" ? "443" : "1080";
            }
        }
        const std::string peer = (viaProxy ? "proxy " : "") + host + " port " + port;
        long osErrno = 0;
        curl_.easyGetinfo(easy_.get(), CURLINFO_OS_ERRNO, &osErrno);
        switch (result_) {
            case CURLE_COULDNT_CONNECT:
                return "connect to " + peer + ": " +
                       (osErrno != 0 ? SystemReason(static_cast<int>(osErrno)) : std::string("connection failed"));
            case CURLE_OPERATION_TIMEDOUT:
                return "connect to " + peer + ": timed out after " + formatDuration(limits_.connect);
            case CURLE_COULDNT_RESOLVE_HOST:
                return "could not resolve host " + asciiName_;
            case CURLE_COULDNT_RESOLVE_PROXY:
                return "could not resolve proxy " + host;
            default:
                break;
        }
        if (errorBuffer_[0] != '\0') return std::string(errorBuffer_.data());
        return curl_.easyStrerror(result_);
    }

    const CurlLibrary& curl_;
    url::URL target_;
    std::string asciiName_;  // the host without port, in ASCII form
    HttpLimits limits_;
    // Declared before the handles, so that it outlives them.
    std::unique_ptr<curl_slist, HeadersDeleter> headers_;
    std::unique_ptr<CURLM, MultiDeleter> multi_;
    std::unique_ptr<CURL, EasyDeleter> easy_;
    bool added_ = false;
    std::array<char, CURL_ERROR_SIZE + 1> errorBuffer_{};
    std::string proxy_;

    std::string location_;
    bool haveLocation_ = false;
    bool accepted_ = false;
    bool bodyWaiting_ = false;
    bool paused_ = false;
    bool connected_ = false;
    bool done_ = false;
    CURLcode result_ = CURLE_OK;
    Clock::time_point lastActivity_{};
    // Bytes received since periodStart_, for the slowness limit.
    Clock::time_point periodStart_{};
    std::size_t periodBytes_ = 0;
    // Body bytes handed to the reader so far.
    std::size_t delivered_ = 0;
    std::string body_;
    std::size_t offset_ = 0;
    std::exception_ptr thrown_;  // held by a callback until curl returns
};

class BodySource final : public yaml::ByteSource {
public:
    explicit BodySource(Exchange& exchange) : exchange_(exchange) {}
    Result<std::size_t> Read(char* buffer, std::size_t size) override { return exchange_.Read(buffer, size); }

private:
    Exchange& exchange_;
};

bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Result<void> checkTarget(const url::URL& u) {
    if (u.scheme != "http" && u.scheme != "https") {
        return Fail(getError(u, "unsupported protocol scheme " + url::Quote(u.scheme)));
    }
    if (u.host.empty()) return Fail(getError(u, "no host in request URL"));
    if (const std::string port = u.Port(); !port.empty() && (port.size() > 5 || std::stoi(port) > 65535)) {
        return Fail(getError(u, "invalid port " + port));
    }
    return {};
}

}  // namespace

Result<std::string> ProxyFor(const std::string& text) {
    auto u = url::Parse(text);
    if (!u) return std::string();
    auto name = asciiHost(u->Hostname());
    if (!name) return std::string();
    return proxyFor(*u, *name);
}

Result<std::unique_ptr<compose::Config>> getDockerComposeViaHTTP(const std::string& text) {
    return getDockerComposeViaHTTP(text, HttpLimits{});
}

Result<std::unique_ptr<compose::Config>> getDockerComposeViaHTTP(const std::string& text, const HttpLimits& limits) {
    auto parsed = url::Parse(text);
    if (!parsed) return std::unexpected(parsed.error());
    url::URL target = std::move(*parsed);
    auto curl = Curl();
    if (!curl) return std::unexpected(curl.error());
    for (int requests = 1;; ++requests) {
        if (auto ok = checkTarget(target); !ok) return std::unexpected(ok.error());
        auto name = asciiHost(target.Hostname());
        if (!name) return Fail(getError(target, name.error().text));
        Exchange exchange(**curl, target, std::move(*name), limits);
        if (auto ok = exchange.Start(); !ok) return std::unexpected(ok.error());
        if (auto ok = exchange.AwaitHeaders(); !ok) return std::unexpected(ok.error());
        const long status = exchange.Status();
        if (isRedirect(status) && !exchange.Location().empty()) {
            auto location = url::Parse(exchange.Location());
            if (!location) {
                return Fail(getError(target, "failed to parse Location header " +
                                                 url::Quote(url::MaskPassword(exchange.Location())) + ": " +
                                                 location.error().text));
            }
            url::URL next = target.ResolveReference(*location);
            if (requests >= kMaxRequests) return Fail(getError(next, "stopped after 10 redirects"));
            target = std::move(next);
            continue;
        }
        if (status != 200) return Fail("Received unexpected HTTP-Statuscode " + std::to_string(status));
        exchange.Accept();
        BodySource body(exchange);
        return compose::ReadConfig(body);
    }
}

}  // namespace stacksew::fetcher
