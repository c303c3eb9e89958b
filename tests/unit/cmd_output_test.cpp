// The output file's directory part, the creation of missing directories, and
// what a written or failed document leaves at the output path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "../support/temp_dir.hpp"
#include "cmd/output.hpp"

namespace stacksew::cmd {
namespace {

namespace fs = std::filesystem;

// The cleaning is purely lexical. Repeated slashes collapse, "." is dropped, and ".." cancels the
// name before it. Leading ".." stays in relative paths but is dropped at the root. Empty, "-" and
// a bare name give ".", and a trailing slash makes the whole path the directory. For example, in
// "a/b/../../c.yml" both names cancel, leaving ".".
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
    // dir_ comes from InTempDir; each test works only below this path.
    const std::string root = dir_.path();
};

TEST_F(Directories, CreatesEveryMissingParentAndAcceptsExistingOnes) {
    const std::string deep = root + "/a/b/c";
    ASSERT_TRUE(MakeDirectories(deep, 0755));
    EXPECT_TRUE(fs::is_directory(deep));
    struct stat info {};
    ASSERT_EQ(::stat((root + "/a").c_str(), &info), 0);
    // The check is that neither group nor others got write permission on an intermediate
    // directory.
    EXPECT_EQ(info.st_mode & 0022, 0u);  // never wider than 0755
    EXPECT_TRUE(MakeDirectories(deep, 0755));
    EXPECT_TRUE(MakeDirectories(root, 0755));
    EXPECT_TRUE(MakeDirectories("/", 0755));
    EXPECT_TRUE(MakeDirectories(".", 0755));
}

// The error names the first component that exists but is not a directory. That holds whether it
// sits in the middle of the path or is the target itself.
TEST_F(Directories, AFileInThePathIsNotADirectory) {
    std::ofstream(root + "/file") << "x";
    auto made = MakeDirectories(root + "/file/sub/dir", 0755);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().text, "mkdir " + root + "/file: not a directory");
    made = MakeDirectories(root + "/file", 0755);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().text, "mkdir " + root + "/file: not a directory");
}

// A 300-character component exceeds the usual file-name length limit. The error names that
// component with the system's reason in lower case, and "ok", made before it, stays.
TEST_F(Directories, ReportsTheSystemsReasonForTheFirstDirectoryThatCannotBeMade) {
    const std::string tooLong(300, 'n');
    auto made = MakeDirectories(root + "/ok/" + tooLong + "/below", 0755);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().text, "mkdir " + root + "/ok/" + tooLong + ": file name too long");
    EXPECT_TRUE(fs::is_directory(root + "/ok"));  // made before the failure, and kept
}

// Passes its first `budget` bytes on, then fails as a full disk does.
class FailingAfter final : public OutputStream {
public:
    FailingAfter(OutputStream& inner, std::size_t budget) : inner_(inner), budget_(budget) {}
    Result<void> Write(std::string_view bytes) override {
        // A write larger than the remaining budget still passes on its first part, as a short
        // write to a full disk would, before failing.
        const std::size_t n = std::min(bytes.size(), budget_);
        if (auto ok = inner_.Write(bytes.substr(0, n)); !ok) return ok;
        budget_ -= n;
        // This text is the one the outcome test expects WriteFile to return unchanged.
        if (n < bytes.size()) return Fail("write out.yml: no space left on device");
        return {};
    }

private:
    OutputStream& inner_;
    std::size_t budget_;
};

// A document in many pieces, so that a failure can come half way.
const std::string kNewDocument = [] {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "  service" + std::to_string(i) + ": {image: busybox}\n";
    return text;
}();
constexpr const char* kOldDocument = "old: document\n";

// Stops at the first failing write and returns that write's error.
Result<void> writeWhole(OutputStream& out) {
    for (std::size_t at = 0; at < kNewDocument.size(); at += 1000) {
        if (auto ok = out.Write(std::string_view(kNewDocument).substr(at, 1000)); !ok) return ok;
    }
    return {};
}

// Wraps whatever stream WriteFile hands to the writer, so the failure comes from inside the real
// write.
Result<void> failHalfWay(OutputStream& out) {
    FailingAfter failing(out, kNewDocument.size() / 2);
    return writeWhole(failing);
}

// inode and mode return 0 for a missing file. mode keeps only the permission bits, including
// setuid, setgid and sticky.
class Outcomes : public Directories {
public:
    std::string at(const std::string& name) const { return root + "/" + name; }
    std::string read(const std::string& name) const {
        std::ifstream in(at(name));
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // chmod after writing gives exactly the requested mode, whatever the umask is.
    void write(const std::string& name, const std::string& text, mode_t mode) const {
        std::ofstream(at(name)) << text;
        ::chmod(at(name).c_str(), mode);
    }
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(root)) found.insert(entry.path().filename().string());
        return found;
    }
    ino_t inode(const std::string& name) const {
        struct stat info {};
        return ::stat(at(name).c_str(), &info) == 0 ? info.st_ino : 0;
    }
    mode_t mode(const std::string& name) const {
        struct stat info {};
        return ::stat(at(name).c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }
};

// One scenario: its setup, the writer, the expected success, and what must be found afterwards.
struct OutcomeCase {
    const char* what;
    // Makes what is there before the run; the output path is "out.yml".
    std::function<void(const Outcomes&)> before;
    DocumentWriter writer;
    bool written;
    const char* content;  // at `check` afterwards, nullptr when it must not exist
    const char* check;
    std::set<std::string> names;  // everything in the directory afterwards
    bool sameInode;               // whether `check` is still the file it was
};

// On success an existing file is replaced by a new inode that keeps its 0640 mode. On failure the
// old file stays as it was, with the same inode, and no stray file remains. A symbolic link stays
// a link while its target is replaced. A dangling link gets no target on failure.
TEST_F(Outcomes, AFileHoldsTheWholeNewDocumentOrWhatItHeldBefore) {
    const std::string whole = kNewDocument;
    const auto existing = [](const Outcomes& t) { t.write("out.yml", kOldDocument, 0640); };
    const auto linked = [](const Outcomes& t) {
        t.write("target.yml", kOldDocument, 0640);
        fs::create_symlink("target.yml", t.at("out.yml"));
    };
    const auto twoLinks = [](const Outcomes& t) {
        t.write("out.yml", kOldDocument, 0640);
        fs::create_hard_link(t.at("out.yml"), t.at("other.yml"));
    };
    const auto dangling = [](const Outcomes& t) { fs::create_symlink("target.yml", t.at("out.yml")); };
    const auto nothing = [](const Outcomes&) {};
    const std::vector<OutcomeCase> cases = {
        {"existing file", existing, writeWhole, true, whole.c_str(), "out.yml", {"out.yml"}, false},
        {"existing file, failed", existing, failHalfWay, false, kOldDocument, "out.yml", {"out.yml"}, true},
        {"new file", nothing, writeWhole, true, whole.c_str(), "out.yml", {"out.yml"}, false},
        {"new file, failed", nothing, failHalfWay, false, nullptr, "out.yml", {}, false},
        {"symbolic link", linked, writeWhole, true, whole.c_str(), "target.yml", {"out.yml", "target.yml"}, false},
        {"symbolic link, failed", linked, failHalfWay, false, kOldDocument, "target.yml", {"out.yml", "target.yml"},
         true},
        {"dangling link, failed", dangling, failHalfWay, false, nullptr, "target.yml", {"out.yml"}, false},
        // Replacing one name would part it from the other: written in place, as before.
        {"two links", twoLinks, writeWhole, true, whole.c_str(), "other.yml", {"out.yml", "other.yml"}, true},
    };
    for (const OutcomeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty directory, so one case's files cannot affect the next.
        fs::remove_all(root);
        fs::create_directory(root);
        c.before(*this);
        // This is 0 when the checked file does not exist yet, so a new file never counts as the
        // same inode.
        const ino_t inodeBefore = inode(c.check);
        const auto written = WriteFile(at("out.yml"), c.writer);
        EXPECT_EQ(bool(written), c.written);
        if (!written) {
            EXPECT_EQ(written.error().text, "write out.yml: no space left on device");
        }
        EXPECT_EQ(names(), c.names);  // nothing stray
        if (c.check == std::string("target.yml")) {
            EXPECT_TRUE(fs::is_symlink(at("out.yml")));  // the link stays
        }
        if (c.content == nullptr) {
            EXPECT_FALSE(fs::exists(at(c.check)));
            continue;
        }
        EXPECT_EQ(read(c.check), c.content);
        EXPECT_EQ(inode(c.check) == inodeBefore, c.sameInode);
        // Only files that existed before are expected to keep 0640; a new file's mode is checked
        // in the next test.
        if (inodeBefore != 0) {
            EXPECT_EQ(mode(c.check), 0640u);
        }
    }
}

TEST_F(Outcomes, ANewFileTakesTheUsualModeAndTheDocumentAsTheWriterGaveIt) {
    // The umask can only be read by setting it, so it is set to 0 and restored on the next line.
    // With the usual 022 the expected mode is 0644. The missing "deep" directory must be created
    // by WriteFile itself.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ASSERT_TRUE(WriteFile(at("deep/out.yml"), writeWhole));
    EXPECT_EQ(read("deep/out.yml"), kNewDocument);
    EXPECT_EQ(mode("deep/out.yml"), 0666u & ~mask);
}

}  // namespace
}  // namespace stacksew::cmd
