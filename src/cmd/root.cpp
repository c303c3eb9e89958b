#include "cmd/root.hpp"

#include <iostream>

#include "cmd/output.hpp"
#include "compose/config.hpp"
#include "fetcher/fetcher.hpp"

namespace stacksew::cmd {
namespace {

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
    (void)*keepAll;  // TODO(keep-all): hand *keepAll down to the reading, merging and writing of the run

    // With both strategies asked for, every source is still loaded (and the
    // first that fails is reported) before the flags are refused.
    const bool bothStrategies = *existingWin && *lastWin;
    void (compose::Config::*fold)(compose::Config&) = &compose::Config::Merge;
    if (*existingWin) fold = &compose::Config::MergeExistingWin;
    if (*lastWin) fold = &compose::Config::MergeLastWin;

    auto target = compose::NewConfig();
    // Each document is folded in as it arrives and dropped after, so memory
    // holds the target and one source; nothing is written before the last fold.
    auto fetched = fetcher::Fetch(sources, [&](std::unique_ptr<compose::Config> document) -> Result<void> {
        if (!bothStrategies && document != nullptr) ((*target).*fold)(*document);
        return {};
    });
    if (!fetched) return fetched;
    if (bothStrategies) return Fail(kBothStrategies);
    auto written = WriteOutput(*target, *outputFile);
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
