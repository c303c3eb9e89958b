// libcurl is opened by name at run time: the table resolves from the real
// library, and a library that cannot be opened gives a clear error.
#include <gtest/gtest.h>

#include <string>

#include "fetcher/curl_library.hpp"

namespace stacksew::fetcher {
namespace {

TEST(CurlLibrary, ResolvesEveryFunctionOfTheTable) {
    auto curl = Curl();
    ASSERT_TRUE(curl.has_value()) << curl.error().text;
    const CurlLibrary& c = **curl;
    for (const void* function :
         {reinterpret_cast<const void*>(c.globalInit), reinterpret_cast<const void*>(c.easyInit),
          reinterpret_cast<const void*>(c.easyCleanup), reinterpret_cast<const void*>(c.easySetopt),
          reinterpret_cast<const void*>(c.easyGetinfo), reinterpret_cast<const void*>(c.easyPause),
          reinterpret_cast<const void*>(c.easyStrerror), reinterpret_cast<const void*>(c.multiInit),
          reinterpret_cast<const void*>(c.multiCleanup), reinterpret_cast<const void*>(c.multiAddHandle),
          reinterpret_cast<const void*>(c.multiRemoveHandle), reinterpret_cast<const void*>(c.multiPerform),
          reinterpret_cast<const void*>(c.multiPoll), reinterpret_cast<const void*>(c.multiInfoRead),
          reinterpret_cast<const void*>(c.multiStrerror)}) {
        EXPECT_NE(function, nullptr);
    }
    // The same table every time: the library is opened once.
    EXPECT_EQ(*Curl(), *curl);
    EXPECT_STREQ(c.easyStrerror(CURLE_OK), "No error");
}

TEST(CurlLibrary, AMissingLibraryIsNamedInTheError) {
    auto missing = OpenCurlLibrary("libcurl-not-installed.so.4");
    ASSERT_FALSE(missing.has_value());
    const std::string& text = missing.error().text;
    EXPECT_EQ(text.rfind("http sources need libcurl 4: ", 0), 0u) << text;
    EXPECT_NE(text.find("libcurl-not-installed.so.4"), std::string::npos) << text;
}

TEST(CurlLibrary, ALibraryWithoutTheFunctionsIsRefused) {
    // libc opens, but holds none of curl's functions.
    auto wrong = OpenCurlLibrary("libc.so.6");
    ASSERT_FALSE(wrong.has_value());
    const std::string& text = wrong.error().text;
    EXPECT_EQ(text.rfind("http sources need libcurl 4: ", 0), 0u) << text;
    EXPECT_NE(text.find("curl_global_init"), std::string::npos) << text;
}

}  // namespace
}  // namespace stacksew::fetcher
