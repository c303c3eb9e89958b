#include "fetcher/http.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include "common/base64.hpp"
#include "common/system_error.hpp"
#include "common/text.hpp"
#include "fetcher/curl_library.hpp"
#include "fetcher/host.hpp"
#include "fetcher/proxy.hpp"
#include "fetcher/url.hpp"

namespace stacksew::fetcher {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRequests = 10;
// Body bytes held for the reader before the transfer is paused. While paused,
// curl holds what it has already decoded and copies the remainder at each
// resume; with rare pauses a body that expands a thousandfold stays cheap.
constexpr std::size_t kHighWater = 1024 * 1024;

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
        auto proxy = ProxyFor(target_, asciiName_);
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
        } else if (!x->haveLocation_ && line.size() >= 9 && AsciiLower(line.substr(0, 9)) == "location:") {
            x->location_ = TrimSpace(line.substr(9));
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
        std::string port = ConnectPort(target_);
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

// The body of an accepted response, pulled through its exchange as the
// reader asks for it; the exchange ends with the source.
class BodySource final : public ByteSource {
public:
    explicit BodySource(std::unique_ptr<Exchange> exchange) : exchange_(std::move(exchange)) {}
    Result<std::size_t> Read(char* buffer, std::size_t size) override { return exchange_->Read(buffer, size); }

private:
    std::unique_ptr<Exchange> exchange_;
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

Result<std::unique_ptr<ByteSource>> getDockerComposeViaHTTP(const std::string& text) {
    return getDockerComposeViaHTTP(text, HttpLimits{});
}

Result<std::unique_ptr<ByteSource>> getDockerComposeViaHTTP(const std::string& text, const HttpLimits& limits) {
    auto parsed = url::Parse(text);
    if (!parsed) return std::unexpected(parsed.error());
    url::URL target = std::move(*parsed);
    auto curl = Curl();
    if (!curl) return std::unexpected(curl.error());
    for (int requests = 1;; ++requests) {
        if (auto ok = checkTarget(target); !ok) return std::unexpected(ok.error());
        auto name = AsciiHost(target.Hostname());
        if (!name) return Fail(getError(target, name.error().text));
        // On the heap: curl holds its address, and an accepted exchange outlives this call.
        auto exchange = std::make_unique<Exchange>(**curl, target, std::move(*name), limits);
        if (auto ok = exchange->Start(); !ok) return std::unexpected(ok.error());
        if (auto ok = exchange->AwaitHeaders(); !ok) return std::unexpected(ok.error());
        const long status = exchange->Status();
        if (isRedirect(status) && !exchange->Location().empty()) {
            auto location = url::Parse(exchange->Location());
            if (!location) {
                return Fail(getError(target, "failed to parse Location header " +
                                                 url::Quote(url::MaskPassword(exchange->Location())) + ": " +
                                                 location.error().text));
            }
            url::URL next = target.ResolveReference(*location);
            if (requests >= kMaxRequests) return Fail(getError(next, "stopped after 10 redirects"));
            target = std::move(next);
            continue;
        }
        if (status != 200) return Fail("Received unexpected HTTP-Statuscode " + std::to_string(status));
        exchange->Accept();
        return std::make_unique<BodySource>(std::move(exchange));
    }
}

}  // namespace stacksew::fetcher
