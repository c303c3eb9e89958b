/*
 * Opens libcurl at run time with dlopen and resolves each function the fetcher calls into a
 * CurlLibrary table. Curl() does this once per process in a static initialiser, which also runs
 * curl_global_init. It keeps the outcome, table or error, and returns it on every later call.
 */
#include "fetcher/curl_library.hpp"

#include <dlfcn.h>

#include <string>

namespace stacksew::fetcher {
namespace {

std::string loadError(const char* reason) {
    return std::string("http sources need libcurl 4: ") + (reason != nullptr ? reason : "unknown loader error");
}

template <class Function>
bool resolve(void* library, const char* name, Function& out, std::string& error) {
    // Clearing first means the dlerror call after a null dlsym reports this lookup, not an older
    // one.
    dlerror();  // clear any earlier report
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) {
        // The reason of the first missing symbol is kept; later lookups do not overwrite it.
        if (error.empty()) error = loadError(dlerror());
        return false;
    }
    out = reinterpret_cast<Function>(symbol);
    return true;
}

}  // namespace

Result<CurlLibrary> OpenCurlLibrary(const char* soname) {
    // Never closed: curl keeps global state (TLS, resolver threads) for the process.
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return Fail(loadError(dlerror()));
    CurlLibrary curl{};
    std::string error;
    // The && chain stops at the first failed lookup, so the remaining pointers stay null and the
    // table is not returned.
    const bool ok = resolve(library, "curl_global_init", curl.globalInit, error) &&
                    resolve(library, "curl_easy_init", curl.easyInit, error) &&
                    resolve(library, "curl_easy_cleanup", curl.easyCleanup, error) &&
                    resolve(library, "curl_easy_setopt", curl.easySetopt, error) &&
                    resolve(library, "curl_easy_getinfo", curl.easyGetinfo, error) &&
                    resolve(library, "curl_easy_pause", curl.easyPause, error) &&
                    resolve(library, "curl_easy_strerror", curl.easyStrerror, error) &&
                    resolve(library, "curl_multi_init", curl.multiInit, error) &&
                    resolve(library, "curl_multi_cleanup", curl.multiCleanup, error) &&
                    resolve(library, "curl_multi_add_handle", curl.multiAddHandle, error) &&
                    resolve(library, "curl_multi_remove_handle", curl.multiRemoveHandle, error) &&
                    resolve(library, "curl_multi_perform", curl.multiPerform, error) &&
                    resolve(library, "curl_multi_poll", curl.multiPoll, error) &&
                    resolve(library, "curl_multi_info_read", curl.multiInfoRead, error) &&
                    resolve(library, "curl_multi_strerror", curl.multiStrerror, error);
    if (!ok) return Fail(std::move(error));
    return curl;
}

Result<const CurlLibrary*> Curl() {
    // A function-local static is initialised once, even with concurrent callers, so a failure is
    // stored and never retried.
    static const Result<CurlLibrary> loaded = [] {
        auto curl = OpenCurlLibrary(kCurlSoname);
        // Once per process, before the first handle; never torn down (the process is short-lived).
        if (curl && curl->globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            return Result<CurlLibrary>(std::unexpected(Error(loadError("curl_global_init failed"))));
        }
        return curl;
    }();
    if (!loaded) return std::unexpected(loaded.error());
    // The pointer refers to the static, which lives for the rest of the process.
    return &*loaded;
}

}  // namespace stacksew::fetcher
