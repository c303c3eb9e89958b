#pragma once
// libcurl, opened on first use: a run that reads only local files never maps
// the network stack. The curl headers give the types; every function the
// fetcher calls is resolved from the library into this table.
#include <curl/curl.h>

#include "common/error.hpp"

namespace stacksew::fetcher {

struct CurlLibrary {
    decltype(&::curl_global_init) globalInit;
    decltype(&::curl_easy_init) easyInit;
    decltype(&::curl_easy_cleanup) easyCleanup;
    decltype(&::curl_easy_setopt) easySetopt;
    decltype(&::curl_easy_getinfo) easyGetinfo;
    decltype(&::curl_easy_pause) easyPause;
    decltype(&::curl_easy_strerror) easyStrerror;
    decltype(&::curl_multi_init) multiInit;
    decltype(&::curl_multi_cleanup) multiCleanup;
    decltype(&::curl_multi_add_handle) multiAddHandle;
    decltype(&::curl_multi_remove_handle) multiRemoveHandle;
    decltype(&::curl_multi_perform) multiPerform;
    decltype(&::curl_multi_poll) multiPoll;
    decltype(&::curl_multi_info_read) multiInfoRead;
    decltype(&::curl_multi_strerror) multiStrerror;
};

// The SONAME of the libcurl ABI the fetcher is written against.
inline constexpr const char* kCurlSoname = "libcurl.so.4";

// The process-wide table: the library is opened, resolved and initialised on
// the first call and kept open. Fails with "http sources need libcurl 4: "
// and the loader's reason; a failure is remembered, not retried.
Result<const CurlLibrary*> Curl();

// Opens `soname` and resolves the table from it, without initialising the
// library or keeping the result (tests name a library that is not there).
Result<CurlLibrary> OpenCurlLibrary(const char* soname);

}  // namespace stacksew::fetcher
