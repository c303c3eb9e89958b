#pragma once
// Starts tests/support/compose_server.py on 127.0.0.1 for the duration of a
// test suite, and stops it (by its own process id) afterwards.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "environment.hpp"
#include "temp_dir.hpp"

extern char** environ;

namespace stacksew::testing {

class TestServer {
public:
    TestServer() = default;
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;
    ~TestServer() { Stop(); }

    // Starts the server; with `tls`, certificates are made under Dir()/tls.
    // Gives false (and an explanation in `error`) when it does not come up.
    bool Start(bool tls, std::string& error) {
        if (dir_.path().empty()) {
            error = "no temporary directory";
            return false;
        }
        const std::string script = std::string(STACKSEW_SOURCE_DIR) + "/tests/support/compose_server.py";
        std::vector<std::string> args = {"python3", script, "--log", LogPath()};
        if (tls) {
            args.push_back("--tls-dir");
            args.push_back(TlsDir());
        }
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            error = "pipe failed";
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int spawned = ::posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) {
            ::close(out[0]);
            pid_ = -1;
            error = "cannot start python3";
            return false;
        }
        // The first line is the port; certificates take a moment to make.
        std::string line;
        char c;
        pollfd waitFor{out[0], POLLIN, 0};
        while (::poll(&waitFor, 1, 30000) == 1 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        port_ = std::atoi(line.c_str());
        if (port_ <= 0) {
            error = "the test server did not report a port";
            Stop();
            return false;
        }
        return true;
    }

    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    int Port() const { return port_; }
    std::string Base(const std::string& scheme = "http") const {
        return scheme + "://127.0.0.1:" + std::to_string(port_);
    }
    std::string LogPath() const { return dir_ / "requests.log"; }
    std::string TlsDir() const { return dir_ / "tls"; }

    // The requests seen so far, one "METHOD<TAB>target<TAB>host<TAB>authorization" each.
    std::vector<std::string> Requests() const {
        std::vector<std::string> lines;
        std::ifstream in(LogPath());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The method and request target of each request seen so far ("GET /ok.yml").
    std::vector<std::string> Targets() const {
        std::vector<std::string> targets;
        for (const std::string& line : Requests()) {
            const std::size_t first = line.find('\t');
            const std::size_t second = line.find('\t', first + 1);
            targets.push_back(line.substr(0, first) + " " + line.substr(first + 1, second - first - 1));
        }
        return targets;
    }
    void ClearLog() const { std::ofstream(LogPath(), std::ios::trunc); }

private:
    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A test suite with its own server (speaking TLS with `kTls`), started once
// for the suite. Each test starts with an empty request log and from an
// environment without proxies, with the system's trust store.
template <bool kTls>
class ServedTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = std::make_unique<TestServer>();
        std::string error;
        if (!server_->Start(kTls, error)) startError_ = error;
    }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(startError_.empty()) << startError_;
        server_->ClearLog();
    }

    // The URL of `path` on the server.
    static std::string Url(const std::string& path) { return server_->Base(kTls ? "https" : "http") + path; }

    CleanEnvironment clean_;
    static inline std::unique_ptr<TestServer> server_;
    static inline std::string startError_;
};

// A TCP port on 127.0.0.1 where nothing listens (bound, then released).
inline int UnusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) ::close(fd);
    return port;
}

}  // namespace stacksew::testing
