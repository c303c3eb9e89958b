#include "common/base64.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace stacksew {
namespace {

TEST(Base64, KnownForms) {
    EXPECT_EQ(EncodeBase64(""), "");
    EXPECT_EQ(EncodeBase64("f"), "Zg==");
    EXPECT_EQ(EncodeBase64("fo"), "Zm8=");
    EXPECT_EQ(EncodeBase64("foo"), "Zm9v");
    EXPECT_EQ(EncodeBase64("user:pa ss"), "dXNlcjpwYSBzcw==");
    EXPECT_EQ(EncodeBase64("\xFF\xFE\xFD"), "//79");
    EXPECT_EQ(DecodeBase64("Zm9v\nYg=="), "foob");
    EXPECT_EQ(DecodeBase64("Zg="), std::nullopt);
}

// Random bytes of every length up to a few groups, and every byte value in
// one text: what one direction writes, the other reads back, also wrapped
// over lines.
TEST(Base64, RoundTrip) {
    std::uint32_t state = 1;
    for (std::size_t length = 0; length <= 64; ++length) {
        std::string bytes;
        for (std::size_t i = 0; i < (length == 64 ? 256 : length); ++i) {
            state = state * 1103515245u + 12345u;
            bytes.push_back(static_cast<char>(length == 64 ? i : state >> 24));
        }
        const std::string encoded = EncodeBase64(bytes);
        ASSERT_EQ(encoded.size() % 4, 0u);
        EXPECT_EQ(DecodeBase64(encoded), bytes) << encoded;
        std::string wrapped;
        for (std::size_t i = 0; i < encoded.size(); i += 8) wrapped += encoded.substr(i, 8) + "\r\n";
        EXPECT_EQ(DecodeBase64(wrapped), bytes) << wrapped;
    }
}

}  // namespace
}  // namespace stacksew
