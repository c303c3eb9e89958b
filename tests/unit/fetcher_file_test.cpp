#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "../support/read_all.hpp"
#include "../support/temp_dir.hpp"
#include "fetcher/fetcher.hpp"
#include "fetcher/url.hpp"

namespace stacksew::fetcher {
namespace {

constexpr const char* kCompose = "services:\n  web:\n    image: nginx\n";

using testing::Drain;
using testing::ReadAll;

// Runs each test inside a fresh directory, so relative sources name files of the test.
using FetchFileTest = testing::InTempDir;

struct PathCase {
    std::string source;
    std::string error;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << url::Quote(c.source); }

class FetchPathTest : public FetchFileTest, public ::testing::WithParamInterface<PathCase> {};

// The error texts show which path each source comes down to.
TEST_P(FetchPathTest, NamesThePathComponent) {
    auto result = Open(GetParam().source);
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
    auto result = Open("locked.yml");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text, "open locked.yml: permission denied");
}

TEST_F(FetchFileTest, ReadsADocument) {
    Write("compose.yml", kCompose);
    auto result = ReadAll(Open("compose.yml"));
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(*result, kCompose);
}

TEST_F(FetchFileTest, EscapesQueriesAndFragmentsLeadToTheSameFile) {
    Write("compose file.yml", kCompose);
    Write("a.yml", kCompose);
    for (const std::string& source :
         std::vector<std::string>{"compose%20file.yml", "a.yml?x=1", "a.yml#part", "file://" + dir_.path() + "/a.yml"}) {
        auto result = ReadAll(Open(source));
        ASSERT_TRUE(result.has_value()) << source << ": " << result.error().text;
        EXPECT_EQ(*result, kCompose) << source;
    }
}

// A sparse file: its size costs no disk.
TEST_F(FetchFileTest, AFileOverTheSizeLimitFailsWhileRead) {
    Write("huge.yml", "");
    std::filesystem::resize_file("huge.yml", kMaxSourceBytes + 1);
    auto result = Drain(Open("huge.yml"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text, "read huge.yml: larger than 64 MiB");

    std::filesystem::resize_file("huge.yml", kMaxSourceBytes);
    auto within = Drain(Open("huge.yml"));
    ASSERT_TRUE(within.has_value()) << within.error().text;
    EXPECT_EQ(*within, kMaxSourceBytes);
}

TEST_F(FetchFileTest, ReadsThroughSymbolicLinks) {
    Write("real.yml", kCompose);
    std::filesystem::create_symlink("real.yml", "link.yml");
    std::filesystem::create_directory("dir");
    std::filesystem::create_directory_symlink("dir", "dirlink");
    auto result = ReadAll(Open("link.yml"));
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(*result, kCompose);
    auto dir = Open("dirlink");
    ASSERT_FALSE(dir.has_value());
    EXPECT_EQ(dir.error().text, "Path is a directory: dirlink");
    std::filesystem::create_symlink("nowhere.yml", "dangling.yml");
    auto dangling = Open("dangling.yml");
    ASSERT_FALSE(dangling.has_value());
    EXPECT_EQ(dangling.error().text, "stat dangling.yml: no such file or directory");
}

}  // namespace
}  // namespace stacksew::fetcher
