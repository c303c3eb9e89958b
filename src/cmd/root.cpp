#include "cmd/root.hpp"

#include <cstdint>
#include <iostream>
#include <optional>

#include "cmd/output.hpp"
#include "cmd/source.hpp"
#include "compose/merge/merge.hpp"
#include "compose/model/config.hpp"
#include "compose/model/origin.hpp"
#include "fetcher/fetcher.hpp"

namespace stacksew::cmd {
namespace {

// The wording, "booth" included, is the tool's documented message.
constexpr const char* kBothStrategies = "Neither --first-win or --last-win can be specified - not booth.";

// The merged document is left to the end of the process once it is written:
// freeing a large one block by block only costs time. Sanitizer builds free
// it, so that their leak check stays meaningful.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kFreeMergedDocument = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kFreeMergedDocument = true;
#else
constexpr bool kFreeMergedDocument = false;
#endif
#else
constexpr bool kFreeMergedDocument = false;
#endif

Result<void> run(cli::Command& command, const std::vector<std::string>& sources) {
    const auto existingWin = command.Flags().GetBool("existing-win");
    if (!existingWin) return std::unexpected(existingWin.error());
    const auto lastWin = command.Flags().GetBool("last-win");
    if (!lastWin) return std::unexpected(lastWin.error());
    const auto outputFile = command.Flags().GetText("output-file");
    if (!outputFile) return std::unexpected(outputFile.error());
    const auto keepAll = command.Flags().GetBool("keep-all");
    if (!keepAll) return std::unexpected(keepAll.error());
    const auto explainFlag = command.Flags().GetBool("explain");
    if (!explainFlag) return std::unexpected(explainFlag.error());
    const bool explain = *explainFlag;

    // With both strategies asked for, every source is still loaded (and the
    // first that fails is reported) before the flags are refused.
    const bool bothStrategies = *existingWin && *lastWin;
    auto strategy = compose::Strategy::FirstWins;
    if (*existingWin) strategy = compose::Strategy::ExistingWins;
    if (*lastWin) strategy = compose::Strategy::LastWins;

    // --explain: the origins of this run, and the sources' names as the comments give them.
    compose::OriginLists origins;
    std::optional<compose::OriginScope> originScope;
    if (explain) {
        for (const std::string& source : sources) origins.names.push_back(fetcher::DescribeSource(source));
        originScope.emplace(origins);
    }

    auto target = compose::NewConfig();
    // One source at a time, in order: opened, read, folded in and dropped
    // before the next is opened, so memory holds the target and one source.
    // The first failing source ends the run; nothing is written before the last fold.
    std::uint32_t position = 0;
    for (const std::string& source : sources) {
        ++position;
        const compose::ReadOptions options{.keepAll = *keepAll, .originSource = explain ? position : 0};
        auto document = ReadSource(source, options);
        if (!document) return std::unexpected(document.error());
        if (bothStrategies || *document == nullptr) continue;
        compose::Merge(*target, **document, strategy);
    }
    if (bothStrategies) return Fail(kBothStrategies);
    auto written =
        WriteOutput(*target, *outputFile, compose::WriteOptions{.keepAll = *keepAll, .explain = explain});
    if (!kFreeMergedDocument) (void)target.release();
    return written;
}

std::unique_ptr<cli::Command> NewCompletionCommand() {
    auto completion = std::make_unique<cli::Command>();
    completion->use = "completion [bash|zsh|fish|powershell]";
    completion->shortText = "Generate completion script";
    completion->longText = "To load completions";
    completion->disableFlagsInUseLine = true;
    completion->validArgs = {"bash", "zsh", "fish", "powershell"};
    completion->argsRule = cli::MatchAll({cli::ExactArgs(1), cli::OnlyValidArgs()});
    completion->run = [](cli::Command& self, const std::vector<std::string>& args) -> Result<void> {
        // Scripts are generated for the root command, whatever the shell asks later.
        self.Out() << cli::GenerateCompletionScript(self.Root(), args.front());
        return {};
    };
    return completion;
}

}  // namespace

std::unique_ptr<cli::Command> NewRootCommand(const std::string& version) {
    auto root = std::make_unique<cli::Command>();
    root->use = "stacksew";
    root->shortText = "Merge docker-compose files from multiple resources";
    root->example =
        "stacksew docker-compose.yml ./integration-test/docker-compose.yml\n"
        "stacksew docker-compose.yml https://git.example.com/user/repo/docker-compose.yml";
    root->version = version;
    root->argsRule = cli::MinimumNArgs(1);
    root->run = run;
    root->filePositionals = true;
    root->Flags().Bool("existing-win", 'f', false, "Protect existing attributes");
    root->Flags().Bool("explain", 0, false, "Note after each value the source and line it came from");
    root->Flags().Bool("keep-all", 'k', false, "Keep every key and form of the compose files");
    root->Flags().Bool("last-win", 'l', false, "Overwrite existing attributes");
    root->Flags().Text("output-file", 'o', "", "Write instead on stdout into a file").completeFiles = true;
    root->AddCommand(NewCompletionCommand());
    return root;
}

Result<void> Execute(const std::string& version, const std::vector<std::string>& args) {
    auto root = NewRootCommand(version);
    return root->Execute(args, std::cout, std::cerr);
}

}  // namespace stacksew::cmd
