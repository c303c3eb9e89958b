#pragma once
// The file a document is written into, replaced whole or not at all.
//
// Open checks and opens the path as a plain open for writing would, with the
// same errors, and creates a missing file, but leaves an existing one as it
// is. A regular file with a single link then gets the document in a new file
// beside it, which Commit flushes to disk and renames over the path; readers
// see the old document or the new one, never a part. A symbolic link is
// followed: its target is replaced and the link stays. What cannot be
// replaced that way (a device, a pipe or a terminal, a file with several
// links, a file mounted on its own, the process's own standard output or
// error, a directory that refuses new files) is emptied and written in place.
//
// Until Commit succeeds the object owns what it made: its destructor, and a
// terminating signal before it, remove the new file, and the output file too
// when Open created it. So a failed run leaves a replaceable file as it was.
#include <sys/stat.h>

#include <string>

#include "common/error.hpp"
#include "common/signal_cleanup.hpp"

namespace stacksew {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Errors read "open <path>: <reason>", also when the new file beside it
    // cannot be made for lack of space.
    Result<void> Open(const std::string& path);

    // Where the document goes once Open has succeeded.
    int Descriptor() const { return replacement_ >= 0 ? replacement_ : target_; }

    // Puts the written document in place: synced to disk and renamed over the
    // path when replacing. Errors read "sync <path>: <reason>" or
    // "rename <path>: <reason>", and the path then holds what it held before.
    Result<void> Commit();

private:
    // Makes the new file beside the target; false when the directory does not
    // take one, and the document is then written in place.
    Result<bool> openReplacement(const struct stat& target);
    void dropReplacement();

    std::string path_;
    int target_ = -1;       // the output path as opened
    int directory_ = -1;    // the directory of the file that is replaced
    int replacement_ = -1;  // the new file, while there is one
    std::string targetName_;       // the replaced file's name in `directory_`
    std::string replacementName_;  // the new file's name in `directory_`
    struct stat replacementInfo_ {};
    std::string createdPath_;  // the file Open created, while it may have to go again; else empty
    struct stat createdInfo_ {};
    bool committed_ = false;
    RemovalOnSignal replacementRemoval_;
    RemovalOnSignal createdRemoval_;
};

}  // namespace stacksew
