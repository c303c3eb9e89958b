#include "fetcher/curl_library.hpp"

#include <dlfcn.h>

#include <string>

namespace stacksew::fetcher {
namespace {

std::string loadError(const char* reason, const char* what = "http sources need libcurl 4: ") {
    return std::string(what) + (reason != nullptr ? reason : "unknown loader error");
}

template <class Function>
bool resolve(void* library, const char* name, Function& out, std::string& error) {
    dlerror();  // clear any earlier report
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) {
        if (error.empty()) {
            const char* reason = dlerror();
            error = reason != nullptr ? reason : "unknown loader error";
        }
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
                    resolve(library, "curl_multi_strerror", curl.multiStrerror, error) &&
                    resolve(library, "curl_slist_append", curl.slistAppend, error) &&
                    resolve(library, "curl_slist_free_all", curl.slistFreeAll, error);
    if (!ok) return Fail(loadError(error.c_str()));
    return curl;
}

Result<const CurlLibrary*> Curl() {
    static const Result<CurlLibrary> loaded = [] {
        auto curl = OpenCurlLibrary(kCurlSoname);
        // Once per process, before the first handle; never torn down (the process is short-lived).
        if (curl && curl->globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            return Result<CurlLibrary>(std::unexpected(Error(loadError("curl_global_init failed"))));
        }
        return curl;
    }();
    if (!loaded) return std::unexpected(loaded.error());
    return &*loaded;
}

Result<const Idn2Library*> Idn2() {
    static const Result<Idn2Library> loaded = []() -> Result<Idn2Library> {
        constexpr const char* what = "host names beyond ASCII need libidn2: ";
        void* library = dlopen(kIdn2Soname, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return Fail(loadError(dlerror(), what));
        Idn2Library idn2{};
        std::string error;
        const bool ok = resolve(library, "idn2_to_ascii_8z", idn2.toAscii8z, error) &&
                        resolve(library, "idn2_strerror", idn2.strerror, error) &&
                        resolve(library, "idn2_free", idn2.free, error);
        if (!ok) return Fail(loadError(error.c_str(), what));
        return idn2;
    }();
    if (!loaded) return std::unexpected(loaded.error());
    return &*loaded;
}

}  // namespace stacksew::fetcher
