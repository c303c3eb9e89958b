#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "../support/test_server.hpp"
#include "fetcher/fetcher.hpp"
#include "fetcher/url.hpp"

namespace stacksew::fetcher {
namespace {

constexpr const char* kCompose = "services:\n  web:\n    image: nginx\n";

// Runs each test inside a fresh directory, so relative sources name files of the test.
class FetchFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
    }
    void TearDown() override { std::filesystem::current_path(previous_); }

    static void Write(const std::string& name, const std::string& content) {
        std::ofstream(name, std::ios::binary) << content;
    }

    static std::string ImageOf(const compose::Config& config, const std::string& service) {
        if (!config.Services || !config.Services->contains(service) || !config.Services->at(service)) return "<none>";
        return config.Services->at(service)->Image.str();
    }

    testing::TempDir dir_;
    std::filesystem::path previous_;
};

struct PathCase {
    std::string source;
    std::string error;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << url::Quote(c.source); }

class FetchPathTest : public FetchFileTest, public ::testing::WithParamInterface<PathCase> {};

// The error texts show which path each source comes down to.
TEST_P(FetchPathTest, NamesThePathComponent) {
    auto result = Fetch({GetParam().source});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, FetchPathTest,
    ::testing::Values(
        PathCase{"missing.yml", "stat missing.yml: no such file or directory"},
        PathCase{"", "stat : no such file or directory"},
        PathCase{"stack:prod.yml", "stat : no such file or directory"},
        PathCase{"file:///nonexistent-dir/compose.yml", "stat /nonexistent-dir/compose.yml: no such file or directory"},
        PathCase{"ftp://host/nonexistent-dir/x.yml", "stat /nonexistent-dir/x.yml: no such file or directory"},
        PathCase{"//data/nonexistent.yml", "stat /nonexistent.yml: no such file or directory"},
        PathCase{"missing%20file.yml", "stat missing file.yml: no such file or directory"},
        PathCase{"missing.yml?x=1", "stat missing.yml: no such file or directory"},
        PathCase{"missing#b.yml", "stat missing: no such file or directory"},
        PathCase{"a%00b.yml", std::string("stat a\0b.yml: invalid argument", 30)},
        PathCase{".", "Path is a directory: ."},
        PathCase{"file:///tmp", "Path is a directory: /tmp"},
        PathCase{"1:x.yml", R"(parse "1:x.yml": first path segment in URL cannot contain colon)"},
        PathCase{"50%.yml", R"(parse "50%.yml": invalid URL escape "%.y")"}));

TEST_F(FetchFileTest, DirectoryErrorWrapsTheSentinel) {
    auto result = readDockerComposeFromFile(".");
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().Is(ErrPathIsDirectory));
    EXPECT_EQ(ErrPathIsDirectory.text, "Path is a directory");

    auto missing = readDockerComposeFromFile("missing.yml");
    ASSERT_FALSE(missing.has_value());
    EXPECT_FALSE(missing.error().Is(ErrPathIsDirectory));
}

TEST_F(FetchFileTest, UnreadableFileFailsToOpen) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
    Write("locked.yml", kCompose);
    ASSERT_EQ(::chmod("locked.yml", 0), 0);
    auto result = Fetch({"locked.yml"});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text, "open locked.yml: permission denied");
}

TEST_F(FetchFileTest, ReadsADocument) {
    Write("compose.yml", kCompose);
    auto result = Fetch({"compose.yml"});
    ASSERT_TRUE(result.has_value()) << result.error().text;
    ASSERT_EQ(result->size(), 1u);
    ASSERT_NE((*result)[0], nullptr);
    EXPECT_EQ(ImageOf(*(*result)[0], "web"), "nginx");
}

TEST_F(FetchFileTest, EscapesQueriesAndFragmentsLeadToTheSameFile) {
    Write("compose file.yml", kCompose);
    Write("a.yml", kCompose);
    for (const std::string& source :
         std::vector<std::string>{"compose%20file.yml", "a.yml?x=1", "a.yml#part", "file://" + dir_.path() + "/a.yml"}) {
        auto result = Fetch({source});
        ASSERT_TRUE(result.has_value()) << source << ": " << result.error().text;
        ASSERT_NE((*result)[0], nullptr) << source;
        EXPECT_EQ(ImageOf(*(*result)[0], "web"), "nginx") << source;
    }
}

TEST_F(FetchFileTest, EmptyAndNullDocuments) {
    const std::pair<std::string, bool> cases[] = {
        // content, gives EOF (otherwise: no document and no error)
        {"", true}, {"  \n# only a comment\n", true}, {"---\n", false}, {"~\n", false}, {"null\n", false},
    };
    for (const auto& [content, eof] : cases) {
        Write("doc.yml", content);
        auto result = Fetch({"doc.yml"});
        if (eof) {
            ASSERT_FALSE(result.has_value()) << content;
            EXPECT_EQ(result.error().text, "EOF") << content;
        } else {
            ASSERT_TRUE(result.has_value()) << content << ": " << result.error().text;
            ASSERT_EQ(result->size(), 1u);
            EXPECT_EQ((*result)[0], nullptr) << content;
        }
    }
}

TEST_F(FetchFileTest, OnlyTheFirstDocumentCounts) {
    Write("two.yml", std::string(kCompose) + "---\nservices: [unclosed\n");
    auto result = Fetch({"two.yml"});
    ASSERT_TRUE(result.has_value()) << result.error().text;
    ASSERT_NE((*result)[0], nullptr);
    EXPECT_EQ(ImageOf(*(*result)[0], "web"), "nginx");
}

TEST_F(FetchFileTest, DecodingErrorsComeBackUnchanged) {
    Write("bad.yml", "services: [unclosed\n");
    auto result = Fetch({"bad.yml"});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text.rfind("yaml: line ", 0), 0u) << result.error().text;
}

TEST_F(FetchFileTest, SourcesLoadInOrderAndStopAtTheFirstFailure) {
    Write("a.yml", kCompose);
    // Were "b" reached, its error would be a different one.
    std::filesystem::create_directory("b");
    auto result = Fetch({"a.yml", "missing.yml", "b"});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text, "stat missing.yml: no such file or directory");
}

TEST_F(FetchFileTest, TheSameSourceTwiceGivesTwoDocuments) {
    Write("a.yml", kCompose);
    Write("null.yml", "---\n");
    auto result = Fetch({"a.yml", "null.yml", "a.yml"});
    ASSERT_TRUE(result.has_value()) << result.error().text;
    ASSERT_EQ(result->size(), 3u);
    ASSERT_NE((*result)[0], nullptr);
    EXPECT_EQ((*result)[1], nullptr);
    ASSERT_NE((*result)[2], nullptr);
    EXPECT_NE((*result)[0].get(), (*result)[2].get());
    EXPECT_EQ(ImageOf(*(*result)[2], "web"), "nginx");
}

TEST_F(FetchFileTest, ReadsThroughSymbolicLinks) {
    Write("real.yml", kCompose);
    std::filesystem::create_symlink("real.yml", "link.yml");
    std::filesystem::create_directory("dir");
    std::filesystem::create_directory_symlink("dir", "dirlink");
    auto result = Fetch({"link.yml"});
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(ImageOf(*(*result)[0], "web"), "nginx");
    auto dir = Fetch({"dirlink"});
    ASSERT_FALSE(dir.has_value());
    EXPECT_EQ(dir.error().text, "Path is a directory: dirlink");
    std::filesystem::create_symlink("nowhere.yml", "dangling.yml");
    auto dangling = Fetch({"dangling.yml"});
    ASSERT_FALSE(dangling.has_value());
    EXPECT_EQ(dangling.error().text, "stat dangling.yml: no such file or directory");
}

}  // namespace
}  // namespace stacksew::fetcher
