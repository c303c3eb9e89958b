// Files armed for removal go when a terminating signal ends the process, and
// only they: a file put in their place, and a signal that was ignored, are left.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "../support/test_server.hpp"
#include "common/signal_cleanup.hpp"

namespace stacksew {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary directory. make writes a file into it, so there is something
// for the removal to delete.
class SignalCleanup : public ::testing::Test {
protected:
    std::string make(const std::string& name) const {
        const std::string path = root + "/" + name;
        std::ofstream(path) << "unfinished";
        return path;
    }

    // Runs `body` in a child process; gives its wait status.
    static int inChild(const std::function<void()>& body) {
        // The signal is raised in a forked child, so only the child dies, and the parent reads how
        // it ended.
        const pid_t child = ::fork();
        if (child == 0) {
            // _exit skips atexit handlers and the test framework's teardown in the child.
            body();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return status;
    }

    testing::TempDir dir;
    const std::string root = dir.path();
};

// The stat result is passed to Arm, and is left zeroed if stat fails. The replacement test shows
// that a different file placed under the armed name is not removed.
struct stat identityOf(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info;
}

// For each signal, two armed files are removed: a name relative to a directory descriptor, and a
// path relative to AT_FDCWD. The unarmed file stays. The child must still die by that same signal.
// Exit code 2 means Arm failed, and 3 means raise returned; either one fails the WIFSIGNALED
// check.
TEST_F(SignalCleanup, ATerminatingSignalRemovesTheArmedFilesAndStillEndsTheProcess) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
        const std::string a = make("a");
        const std::string b = make("b");
        const std::string kept = make("kept");
        const int status = inChild([&] {
            const int directory = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
            RemovalOnSignal first;
            RemovalOnSignal second;
            if (!first.Arm(directory, "a", identityOf(a)) || !second.Arm(AT_FDCWD, b, identityOf(b))) ::_exit(2);
            ::raise(sig);
            ::_exit(3);
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << sig << " " << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_FALSE(fs::exists(a)) << sig;
        EXPECT_FALSE(fs::exists(b)) << sig;
        EXPECT_TRUE(fs::exists(kept)) << sig;
    }
}

// Disarm keeps the first file. For the second, the rename puts a file with a new identity under
// the armed name, and that file survives SIGTERM.
TEST_F(SignalCleanup, ADisarmedFileAndAFilePutInItsPlaceStay) {
    const std::string disarmed = make("disarmed");
    const std::string replaced = make("replaced");
    const int status = inChild([&] {
        RemovalOnSignal first;
        RemovalOnSignal second;
        if (!first.Arm(AT_FDCWD, disarmed, identityOf(disarmed))) ::_exit(2);
        if (!second.Arm(AT_FDCWD, replaced, identityOf(replaced))) ::_exit(2);
        first.Disarm();
        // Another file under the armed name, as after a rename over it.
        const std::string other = replaced + ".new";
        std::ofstream(other) << "finished";
        if (::rename(other.c_str(), replaced.c_str()) != 0) ::_exit(2);
        ::raise(SIGTERM);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(fs::exists(disarmed));
    EXPECT_TRUE(fs::exists(replaced));
}

// An ignored SIGHUP stays ignored after Arm, so the child exits normally with status 0 and the
// file is kept.
TEST_F(SignalCleanup, ASignalIgnoredBeforeStaysIgnored) {
    const std::string armed = make("armed");
    const int status = inChild([&] {
        ::signal(SIGHUP, SIG_IGN);  // as under nohup
        RemovalOnSignal removal;
        if (!removal.Arm(AT_FDCWD, armed, identityOf(armed))) ::_exit(2);
        ::raise(SIGHUP);
        ::_exit(0);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::exists(armed));
}

// While held, SIGTERM stays pending, so Arm finishes first. When the block ends, the signal
// arrives, removes the armed file and ends the child, and exit code 3 is never reached.
TEST_F(SignalCleanup, ASignalWhileHeldArrivesWhenReleased) {
    const std::string armed = make("armed");
    const int status = inChild([&] {
        RemovalOnSignal removal;
        {
            const TerminatingSignalsHeld held;
            ::raise(SIGTERM);  // pending until the block ends
            if (!removal.Arm(AT_FDCWD, armed, identityOf(armed))) ::_exit(2);
        }
        ::_exit(3);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_FALSE(fs::exists(armed));
}

}  // namespace
}  // namespace stacksew
