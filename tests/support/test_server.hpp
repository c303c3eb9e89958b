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

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace stacksew::testing {

// A fresh directory under the system's temporary directory, removed with its contents.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "stacksew-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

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
    void ClearLog() const { std::ofstream(LogPath(), std::ios::trunc); }

private:
    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// Sets or unsets environment variables for one scope and restores them after.
class EnvGuard {
public:
    EnvGuard() = default;
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;
    ~EnvGuard() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second.had) {
                ::setenv(it->first.c_str(), it->second.value.c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }
    void Set(const std::string& name, const std::string& value) {
        save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void Unset(const std::string& name) {
        save(name);
        ::unsetenv(name.c_str());
    }

private:
    struct Saved {
        bool had;
        std::string value;
    };
    void save(const std::string& name) {
        const char* value = std::getenv(name.c_str());
        saved_.emplace_back(name, Saved{value != nullptr, value != nullptr ? value : ""});
    }
    std::vector<std::pair<std::string, Saved>> saved_;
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
