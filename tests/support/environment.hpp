#pragma once
// Environment variables set for one scope, and the clean environment that
// the HTTP tests start from.
#include <cstdlib>

#include <string>
#include <utility>
#include <vector>

namespace stacksew::testing {

// Sets or unsets environment variables for one scope and restores them after.
class EnvGuard {
public:
    EnvGuard() = default;
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;
    ~EnvGuard() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second.had) {
                ::setenv(it->first.c_str(), it->second.value.c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }
    void Set(const std::string& name, const std::string& value) {
        save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void Unset(const std::string& name) {
        save(name);
        ::unsetenv(name.c_str());
    }

private:
    struct Saved {
        bool had;
        std::string value;
    };
    void save(const std::string& name) {
        const char* value = std::getenv(name.c_str());
        saved_.emplace_back(name, Saved{value != nullptr, value != nullptr ? value : ""});
    }
    std::vector<std::pair<std::string, Saved>> saved_;
};

// An environment without proxies, with the system's trust store, for the
// life of the object.
class CleanEnvironment {
public:
    CleanEnvironment() {
        for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy",
                                 "REQUEST_METHOD"}) {
            env.Unset(name);
        }
        env.Set("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt");
        env.Unset("SSL_CERT_DIR");
    }
    EnvGuard env;
};

}  // namespace stacksew::testing
