#include "common/signal_cleanup.hpp"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

namespace stacksew {
namespace {

// The signals whose default action ends the process and that come from
// outside (a user, a terminal, a pipe, a resource limit); faults such as
// SIGSEGV are left to their default.
constexpr int kTerminating[] = {SIGHUP, SIGINT,  SIGQUIT,   SIGPIPE, SIGALRM, SIGTERM,
                                SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};

// Written only while the terminating signals are blocked, read by the handler:
// the handler never sees a half-written slot.
struct Slot {
    volatile sig_atomic_t armed = 0;
    int directory = AT_FDCWD;
    dev_t device = 0;
    ino_t inode = 0;
    char name[PATH_MAX] = {};
};

// A run arms at most two files at once: the new document and the output file it created.
Slot slots[4];
bool installed = false;

sigset_t terminatingSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kTerminating) sigaddset(&set, sig);
    return set;
}

// Only async-signal-safe calls: fstatat, unlinkat, sigaction, sigprocmask, raise.
void removeArmedAndRaise(int sig) {
    const int savedErrno = errno;
    for (Slot& slot : slots) {
        if (slot.armed) RemoveIfSame(slot.directory, slot.name, slot.device, slot.inode);
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(sig, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(sig);  // every one of them ends the process by default
    errno = savedErrno;
}

void installOnce() {
    if (installed) return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = removeArmedAndRaise;
    action.sa_mask = terminatingSet();  // one cleanup at a time
    for (int sig : kTerminating) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) != 0) continue;
        const bool byDefault = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
        if (byDefault) ::sigaction(sig, &action, nullptr);
    }
}

}  // namespace

void RemoveIfSame(int directory, const char* name, dev_t device, ino_t inode) {
    struct stat info {};
    if (::fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_dev == device && info.st_ino == inode) {
        ::unlinkat(directory, name, 0);
    }
}

TerminatingSignalsHeld::TerminatingSignalsHeld() {
    const sigset_t set = terminatingSet();
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
}

TerminatingSignalsHeld::~TerminatingSignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

bool RemovalOnSignal::Arm(int directory, std::string_view name, const struct stat& identity) {
    const TerminatingSignalsHeld held;
    Disarm();
    if (name.empty() || name.size() >= PATH_MAX || name.find('\0') != std::string_view::npos) return false;
    installOnce();
    for (std::size_t i = 0; i < std::size(slots); ++i) {
        Slot& slot = slots[i];
        if (slot.armed) continue;
        slot.directory = directory;
        slot.device = identity.st_dev;
        slot.inode = identity.st_ino;
        std::memcpy(slot.name, name.data(), name.size());
        slot.name[name.size()] = '\0';
        slot.armed = 1;
        slot_ = static_cast<int>(i);
        return true;
    }
    return false;
}

void RemovalOnSignal::Disarm() {
    if (slot_ < 0) return;
    const TerminatingSignalsHeld held;
    slots[slot_].armed = 0;
    slot_ = -1;
}

}  // namespace stacksew
