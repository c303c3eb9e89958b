// The command line: argument vectors cut from the input at NUL bytes go
// through the real command tree (flags, subcommands, help, version, completion
// requests and scripts). The root command's action is swapped for one that
// reads its flags and parses its sources as the real one does, but fetches
// nothing and writes no file.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "cmd/root.hpp"
#include "fetcher/url.hpp"

namespace {

constexpr std::size_t kMaxArgs = 32;

stacksew::Result<void> checkedRun(stacksew::cli::Command& command, const std::vector<std::string>& sources) {
    for (const char* name : {"existing-win", "keep-all", "last-win"}) {
        if (auto value = command.Flags().GetBool(name); !value) return std::unexpected(value.error());
    }
    if (auto value = command.Flags().GetText("output-file"); !value) return std::unexpected(value.error());
    if (sources.empty()) __builtin_trap();  // the argument rule asks for one at least
    for (const std::string& source : sources) {
        if (auto reference = stacksew::fetcher::url::Parse(source); !reference) {
            return std::unexpected(reference.error());
        }
    }
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    while (!input.empty() && args.size() < kMaxArgs) {
        const std::size_t end = input.find('\0');
        args.emplace_back(input.substr(0, end));
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    }

    auto root = stacksew::cmd::NewRootCommand("0.0.0-fuzz");
    root->run = checkedRun;
    std::ostringstream out;
    std::ostringstream err;
    const auto result = root->Execute(args, out, err);
    if (!result) {
        // An error is printed with its text and the usage.
        if (!err.str().starts_with("Error: " + result.error().text + "\n")) __builtin_trap();
    } else if (!err.str().empty() && !args.empty() && args.front() != "__complete" &&
               args.front() != "__completeNoDesc") {
        __builtin_trap();  // success prints nothing on standard error (completion requests may explain)
    }
    return 0;
}
