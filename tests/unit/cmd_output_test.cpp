// The output file's directory part and the creation of missing directories.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "../support/temp_dir.hpp"
#include "cmd/output.hpp"

namespace stacksew::cmd {
namespace {

namespace fs = std::filesystem;

TEST(DirectoryPart, IsTheLexicallyCleanedParent) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"out.yml", "."},
        {"-", "."},
        {"", "."},
        {"out/", "out"},
        {"out//", "out"},
        {"a/b/c.yml", "a/b"},
        {"a//b///c.yml", "a/b"},
        {"./a/./b/c.yml", "a/b"},
        {"a/../b/c.yml", "b"},
        {"a/b/../../c.yml", "."},
        {"../../x.yml", "../.."},
        {"a/../../x.yml", ".."},
        {"/x.yml", "/"},
        {"//x.yml", "/"},
        {"/../x.yml", "/"},
        {"/a/b/", "/a/b"},
        {"/a/./b/../c/x", "/a/c"},
    };
    for (const auto& [path, dir] : cases) EXPECT_EQ(DirectoryPart(path), dir) << path;
}

class Directories : public testing::InTempDir {
protected:
    const std::string root = dir_.path();
};

TEST_F(Directories, CreatesEveryMissingParentAndAcceptsExistingOnes) {
    const std::string deep = root + "/a/b/c";
    ASSERT_TRUE(MakeDirectories(deep, 0755));
    EXPECT_TRUE(fs::is_directory(deep));
    struct stat info {};
    ASSERT_EQ(::stat((root + "/a").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0022, 0u);  // never wider than 0755
    EXPECT_TRUE(MakeDirectories(deep, 0755));
    EXPECT_TRUE(MakeDirectories(root, 0755));
    EXPECT_TRUE(MakeDirectories("/", 0755));
    EXPECT_TRUE(MakeDirectories(".", 0755));
}

TEST_F(Directories, AFileInThePathIsNotADirectory) {
    std::ofstream(root + "/file") << "x";
    auto made = MakeDirectories(root + "/file/sub/dir", 0755);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().text, "mkdir " + root + "/file: not a directory");
    made = MakeDirectories(root + "/file", 0755);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().text, "mkdir " + root + "/file: not a directory");
}

TEST_F(Directories, ReportsTheSystemsReasonForTheFirstDirectoryThatCannotBeMade) {
    const std::string tooLong(300, 'n');
    auto made = MakeDirectories(root + "/ok/" + tooLong + "/below", 0755);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().text, "mkdir " + root + "/ok/" + tooLong + ": file name too long");
    EXPECT_TRUE(fs::is_directory(root + "/ok"));  // made before the failure, and kept
}

}  // namespace
}  // namespace stacksew::cmd
