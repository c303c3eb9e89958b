/*
 * Sends the merged document to standard output or into a file. CleanPath and DirectoryPart reduce
 * the target path to its directory as text. MakeDirectories then creates that directory chain, and
 * WriteFile streams the document through OutputFile and commits it. WriteOutput chooses between
 * the two destinations.
 */
#include "cmd/output.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "common/io.hpp"
#include "common/output_file.hpp"
#include "common/system_error.hpp"
#include "compose/write/encode.hpp"

namespace stacksew::cmd {

std::string CleanPath(std::string_view path) {
    const bool rooted = path.starts_with('/');
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Using <= visits the part after a trailing separator, which is empty and skipped. For
    // example, "a/./b/../c/" leaves the parts a and c, giving "a/c".
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // Only a normal part is popped, so "../.." stays "../..", while under a root "/.."
            // becomes "/".
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!rooted) {
                parts.push_back(part);  // ".." above a relative start stays
            }
            continue;
        }
        parts.push_back(part);
    }
    std::string out = rooted ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '/';
        out += parts[i];
    }
    // An empty result, as from "a/..", becomes ".".
    return out.empty() ? "." : out;
}

std::string DirectoryPart(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    // The separator is kept so that "/x" cleans to "/". "x" gives "" and so ".", and "a/b/c" gives
    // "a/b".
    return CleanPath(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
}

Result<void> MakeDirectories(const std::string& path, unsigned mode) {
    // Walk up to the nearest part of the path that exists, then create downwards.
    std::vector<std::string> missing;
    std::string current = path;
    while (true) {
        struct stat info {};
        // stat follows links, so a link to a directory counts as an existing directory.
        if (::stat(current.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) return Fail(PathError("mkdir", current, ENOTDIR));
            break;
        }
        missing.push_back(current);
        std::size_t end = current.size();
        while (end > 0 && current[end - 1] == '/') --end;
        while (end > 0 && current[end - 1] != '/') --end;
        // `end` now stands just after the parent's separator; the root needs no creating.
        if (end <= 1) break;
        // Trims to the parent without its separator: "a/b/c" becomes "a/b", then "a". A parent
        // ending at position 0 or 1, as for "a" or "/a", stops the walk.
        current.resize(end - 1);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), static_cast<mode_t>(mode)) == 0) continue;
        const int error = errno;
        struct stat info {};
        // errno is saved before lstat can change it. A failed mkdir is accepted when a directory
        // now stands at that path.
        if (::lstat(it->c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        return Fail(PathError("mkdir", *it, error));
    }
    return {};
}

Result<void> WriteFile(const std::string& path, const DocumentWriter& write) {
    // For a bare name like "out.yml" the directory is ".", which already exists.
    if (auto made = MakeDirectories(DirectoryPart(path), 0755); !made) return made;
    OutputFile file;
    if (auto opened = file.Open(path); !opened) return opened;
    FdOutput out(file.Descriptor(), path);
    // On failure, leaving `file` uncommitted puts the path back as it was.
    if (auto written = write(out); !written) return written;
    return file.Commit();
}

Result<void> WriteOutput(const compose::Config& config, const std::string& outputFile,
                         const compose::WriteOptions& options) {
    const auto writeConfig = [&](OutputStream& out) { return compose::WriteConfig(config, out, options); };
    if (outputFile.empty()) {
        // Standard output is written directly; only WriteFile goes through OutputFile.
        FdOutput out(STDOUT_FILENO, "/dev/stdout");
        return writeConfig(out);
    }
    return WriteFile(outputFile, writeConfig);
}

}  // namespace stacksew::cmd
