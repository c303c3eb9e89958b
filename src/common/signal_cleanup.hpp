#pragma once
// Files that a terminating signal (SIGINT, SIGTERM, SIGHUP, SIGPIPE, ...)
// removes before the process ends, so that a run interrupted while it writes
// leaves none of its unfinished files behind. The handler only unlinks what
// is armed and then lets the signal take its default action, so the process
// still ends by that signal. A signal that was ignored when the first file
// was armed stays ignored (as under nohup); one that has a handler keeps it.
#include <signal.h>
#include <sys/stat.h>

#include <string_view>

namespace stacksew {

// Removes `name` in `directory` (a descriptor or AT_FDCWD) only while it is
// still the file of that device and inode, so that a file put in its place by
// someone else is left alone. Async-signal-safe.
void RemoveIfSame(int directory, const char* name, dev_t device, ino_t inode);

// Blocks the terminating signals while it lives: a file is created and armed,
// or renamed and disarmed, as one step that no signal can split.
class TerminatingSignalsHeld {
public:
    TerminatingSignalsHeld();
    ~TerminatingSignalsHeld();
    TerminatingSignalsHeld(const TerminatingSignalsHeld&) = delete;
    TerminatingSignalsHeld& operator=(const TerminatingSignalsHeld&) = delete;

private:
    sigset_t previous_;
};

// One armed file. The file is named by a directory descriptor (or AT_FDCWD)
// and a name in it, and removed only while that name is still the file that
// `identity` describes, so that a file put there by someone else is left alone.
class RemovalOnSignal {
public:
    RemovalOnSignal() = default;
    ~RemovalOnSignal() { Disarm(); }
    RemovalOnSignal(const RemovalOnSignal&) = delete;
    RemovalOnSignal& operator=(const RemovalOnSignal&) = delete;

    // False when the name is too long or every slot is taken: the file is then not armed.
    bool Arm(int directory, std::string_view name, const struct stat& identity);
    void Disarm();

private:
    int slot_ = -1;
};

}  // namespace stacksew
