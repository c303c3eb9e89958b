#pragma once
// A small command-line framework: a tree of commands with flags, argument
// rules, help and usage texts, a `help` subcommand, version output, error
// printing and the hidden completion-request command.
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/flags.hpp"
#include "common/error.hpp"

namespace stacksew::cli {

class Command;

// A command's work, given the positional arguments left after flag parsing.
using Action = std::function<Result<void>(Command& command, const std::vector<std::string>& args)>;
// A rule on the positional arguments, checked before the action runs.
using ArgRule = std::function<Result<void>(const Command& command, const std::vector<std::string>& args)>;

ArgRule MinimumNArgs(std::size_t count);
ArgRule ExactArgs(std::size_t count);
// Every argument must be one of the command's valid arguments.
ArgRule OnlyValidArgs();
// All rules must pass; the first failing one is the error.
ArgRule MatchAll(std::vector<ArgRule> rules);

// A completion candidate and its description (may be empty).
using Candidate = std::pair<std::string, std::string>;

// The names under which the completion-request command answers.
inline constexpr std::string_view kCompleteCommand = "__complete";
inline constexpr std::string_view kCompleteNoDescCommand = "__completeNoDesc";

class Command {
public:
    // The use line; its first word is the command's name.
    std::string use;
    std::string shortText;
    std::string longText;
    // Shown under "Examples:" unchanged.
    std::string example;
    // A non-empty version adds --version/-v.
    std::string version;
    std::vector<std::string> aliases;
    // Offered by shell completion for the first argument.
    std::vector<std::string> validArgs;
    ArgRule argsRule;
    Action run;
    bool hidden = false;
    // The use line is shown without the " [flags]" suffix.
    bool disableFlagsInUseLine = false;
    // Every argument is positional, flags included.
    bool disableFlagParsing = false;
    // Positional arguments name files (shell completion offers file names).
    bool filePositionals = false;
    // Candidates for a positional argument, given the arguments before it; when
    // set it replaces the valid arguments and file names.
    std::function<std::vector<Candidate>(const Command& command, const std::vector<std::string>& args)> completeArgs;

    Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    Command& AddCommand(std::unique_ptr<Command> child);
    const std::vector<std::unique_ptr<Command>>& Commands() const { return children_; }
    // The child named `name` (or with that alias), hidden ones included.
    Command* FindChild(std::string_view name) const;
    Command* Parent() const { return parent_; }
    const Command& Root() const;
    Command& Root();

    FlagSet& Flags() { return flags_; }
    const FlagSet& Flags() const { return flags_; }

    std::string Name() const;
    // The name under which this run called the command (an alias, maybe).
    const std::string& CalledAs() const { return calledAs_; }
    std::string CommandPath() const;
    std::string UseLine() const;
    bool Runnable() const { return static_cast<bool>(run); }
    bool HasAvailableSubCommands() const;
    std::string UsageString() const;
    std::string HelpString() const;

    // Standard output and error of the running tree.
    std::ostream& Out() const;
    std::ostream& Err() const;

    // Runs the tree on `args` (the process arguments without the program
    // name): chooses the command, parses its flags, answers --help and
    // --version, checks the argument rule and calls the action. An error is
    // printed on `err` ("Error: <text>", the failing command's usage text, an
    // empty line) and then returned. Call it on the root command only.
    Result<void> Execute(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

private:
    void Prepare(bool completionRequested);
    void AddDefaultFlags();
    // The command that `args` selects and the arguments that remain for it.
    std::pair<Command*, std::vector<std::string>> Find(const std::vector<std::string>& args);
    Result<void> ExecuteSelf(const std::vector<std::string>& args);

    Command* parent_ = nullptr;
    std::vector<std::unique_ptr<Command>> children_;
    FlagSet flags_;
    std::string calledAs_;
    std::ostream* out_ = nullptr;
    std::ostream* err_ = nullptr;
};

// The answer of the completion-request command for the words already typed
// after the program name and the word being completed: a first line "files"
// (the shell completes file names) or "words" followed by one candidate per
// line, "candidate<TAB>description" (the candidate alone without descriptions).
std::string CompletionAnswer(const Command& root, const std::vector<std::string>& words, std::string_view current,
                             bool descriptions);

// The completion script of `shell` ("bash", "zsh", "fish", "powershell") for
// the root command; empty for any other shell.
std::string GenerateCompletionScript(const Command& root, std::string_view shell);

}  // namespace stacksew::cli
