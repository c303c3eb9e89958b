// A source's document: opened by the fetcher and read while its bytes arrive.
#include "cmd/source.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "../support/temp_dir.hpp"
#include "../support/test_server.hpp"

namespace stacksew::cmd {
namespace {

// One document with a single service, web, whose image is nginx.
constexpr const char* kCompose = "services:\n  web:\n    image: nginx\n";

std::string ImageOf(const compose::Config& config, const std::string& service) {
    if (!config.Services || !config.Services->contains(service) || !config.Services->at(service)) return "<none>";
    return config.Services->at(service)->Image.str();
}

using ReadFileTest = testing::InTempDir;

TEST_F(ReadFileTest, ReadsADocument) {
    Write("compose.yml", kCompose);
    auto result = ReadSource("compose.yml");
    ASSERT_TRUE(result.has_value()) << result.error().text;
    ASSERT_NE(*result, nullptr);
    EXPECT_EQ(ImageOf(**result, "web"), "nginx");
}

// A source with no document at all, whether empty or holding only blanks and comments, fails with
// the text "EOF". An explicit empty or null document ("---", "~", "null") instead succeeds with a
// null pointer, which a run skips.
TEST_F(ReadFileTest, EmptyAndNullDocuments) {
    const std::pair<std::string, bool> cases[] = {
        // content, gives EOF (otherwise: no document and no error)
        {"", true}, {"  \n# only a comment\n", true}, {"---\n", false}, {"~\n", false}, {"null\n", false},
    };
    for (const auto& [content, eof] : cases) {
        Write("doc.yml", content);
        auto result = ReadSource("doc.yml");
        if (eof) {
            ASSERT_FALSE(result.has_value()) << content;
            EXPECT_EQ(result.error().text, "EOF") << content;
        } else {
            ASSERT_TRUE(result.has_value()) << content << ": " << result.error().text;
            EXPECT_EQ(*result, nullptr) << content;
        }
    }
}

// Only the first document is decoded, so the malformed second one after "---" raises no error.
TEST_F(ReadFileTest, OnlyTheFirstDocumentCounts) {
    Write("two.yml", std::string(kCompose) + "---\nservices: [unclosed\n");
    auto result = ReadSource("two.yml");
    ASSERT_TRUE(result.has_value()) << result.error().text;
    ASSERT_NE(*result, nullptr);
    EXPECT_EQ(ImageOf(**result, "web"), "nginx");
}

// The decoder's message begins with "yaml: line ". A missing file keeps the text of the failed
// stat.
TEST_F(ReadFileTest, OpeningAndDecodingErrorsComeBackUnchanged) {
    Write("bad.yml", "services: [unclosed\n");
    auto result = ReadSource("bad.yml");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text.rfind("yaml: line ", 0), 0u) << result.error().text;

    auto missing = ReadSource("missing.yml");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().text, "stat missing.yml: no such file or directory");
}

// Reading the same source twice gives two separate objects, not one shared document.
TEST_F(ReadFileTest, TheSameSourceTwiceGivesTwoDocuments) {
    Write("a.yml", kCompose);
    auto first = ReadSource("a.yml");
    auto second = ReadSource("a.yml");
    ASSERT_TRUE(first.has_value() && second.has_value());
    ASSERT_NE(*first, nullptr);
    ASSERT_NE(*second, nullptr);
    EXPECT_NE(first->get(), second->get());
    EXPECT_EQ(ImageOf(**second, "web"), "nginx");
}

using ReadHttpTest = testing::ServedTest<false>;

// The same EOF and null rules hold for an HTTP body.
TEST_F(ReadHttpTest, EmptyAndNullBodies) {
    auto empty = ReadSource(Url("/empty"));
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().text, "EOF");

    auto null = ReadSource(Url("/null.yml"));
    ASSERT_TRUE(null.has_value()) << null.error().text;
    EXPECT_EQ(*null, nullptr);
}

// The last of the 20000 services is checked, so a body read only in part would fail here.
TEST_F(ReadHttpTest, LargeBodyIsDecodedAsItArrives) {
    auto result = ReadSource(Url("/big?n=20000"));
    ASSERT_TRUE(result.has_value()) << result.error().text;
    ASSERT_NE(*result, nullptr);
    ASSERT_TRUE((*result)->Services.has_value());
    EXPECT_EQ((*result)->Services->size(), 20000u);
    EXPECT_EQ(ImageOf(**result, "service19999"), "image19999");
}

TEST_F(ReadHttpTest, ACompressedBodyExpandingAThousandfoldIsRead) {
    // About 4 KiB on the wire, 4 MiB of document once decompressed.
    auto result = ReadSource(Url("/hostile/gzip?size=4194304"));
    ASSERT_TRUE(result.has_value()) << result.error().text;
    ASSERT_NE(*result, nullptr);
    EXPECT_EQ(ImageOf(**result, "web"), "nginx");
}

// A transfer that fails half-way is the reader's error, never a document made of part of a body.
TEST_F(ReadHttpTest, ABrokenTransferIsAnError) {
    // The error names the request as Get "<url>": and no document is returned.
    auto result = ReadSource(Url("/hostile/short"));
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().text.find("Get \"" + Url("/hostile/short") + "\": "), std::string::npos)
        << result.error().text;
}

}  // namespace
}  // namespace stacksew::cmd
