// The stacksew command tree: its help and usage texts, errors before any
// source is read, and what shell completion is told.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cmd/root.hpp"

namespace stacksew::cmd {
namespace {

// The usage block the root command must print, byte for byte: on help it follows the short
// description, and on a root failure it follows the "Error:" line. The example lines are not
// indented, and the flags are listed in order of their long names.
constexpr const char* kRootUsage =
    "Usage:\n"
    "  stacksew [flags]\n"
    "  stacksew [command]\n"
    "\n"
    "Examples:\n"
    "stacksew docker-compose.yml ./integration-test/docker-compose.yml\n"
    "stacksew docker-compose.yml https://git.example.com/user/repo/docker-compose.yml\n"
    "\n"
    "Available Commands:\n"
    "  completion  Generate completion script\n"
    "  help        Help about any command\n"
    "\n"
    "Flags:\n"
    "  -f, --existing-win         Protect existing attributes\n"
    "      --explain              Note after each value the source and line it came from\n"
    "  -h, --help                 help for stacksew\n"
    "  -k, --keep-all             Keep every key and form of the compose files\n"
    "  -l, --last-win             Overwrite existing attributes\n"
    "  -o, --output-file string   Write instead on stdout into a file\n"
    "  -v, --version              version for stacksew\n"
    "\n"
    "Use \"stacksew [command] --help\" for more information about a command.\n";

// Completion's own usage has no examples and no subcommands, and its only flag is help. So the
// root flags, such as --explain, -o, -f and --version, are unknown once "completion" has been
// named.
constexpr const char* kCompletionUsage =
    "Usage:\n"
    "  stacksew completion [bash|zsh|fish|powershell]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for completion\n";

// One run as seen from outside: ok is whether Execute returned a value, and out and err hold what
// it wrote to each stream.
struct Outcome {
    bool ok;
    std::string out;
    std::string err;
};

// Each call builds a fresh command tree, so flags parsed in one run cannot leak into the next. The
// version given here is the one the Version test expects.
Outcome Stacksew(const std::vector<std::string>& args) {
    auto root = NewRootCommand("0.7.0");
    std::ostringstream out;
    std::ostringstream err;
    const bool ok = root->Execute(args, out, err).has_value();
    return {ok, out.str(), err.str()};
}

TEST(RootCommand, HelpText) {
    // Help prints the description, a blank line, then the usage. "-fh x" shows that -h inside a
    // shorthand group still gives help, even with a positional argument and another flag present.
    const std::string help = std::string("Merge docker-compose files from multiple resources\n\n") + kRootUsage;
    for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"help"}, {"-fh", "x"}}) {
        const Outcome o = Stacksew(args);
        EXPECT_TRUE(o.ok);
        EXPECT_EQ(o.out, help);
        EXPECT_EQ(o.err, "");
    }
}

// find and rfind for '\n' agree only when there is at most one newline: both give npos when there
// is none, and the same index when there is one. So the example is at most two lines and must not
// end in a break.
TEST(RootCommand, ExampleHasTwoLinesAndNoTrailingBreak) {
    const auto root = NewRootCommand("0.7.0");
    EXPECT_EQ(root->example.find('\n'), root->example.rfind('\n'));
    EXPECT_NE(root->example.back(), '\n');
    EXPECT_NE(root->example.find("/user/repo/docker-compose.yml"), std::string::npos);
}

// The version line goes to out and the run succeeds, whether -v comes beside a file argument or is
// grouped after -l.
TEST(RootCommand, Version) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"--version"}, {"-v", "a.yml"}, {"-lv"}}) {
        const Outcome o = Stacksew(args);
        EXPECT_TRUE(o.ok);
        EXPECT_EQ(o.out, "stacksew version 0.7.0\n");
    }
}

// Completion help can be reached three ways: its own --help, the root "help completion", or -h.
// Each prints the short description, then the completion usage.
TEST(CompletionCommand, HelpText) {
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"completion", "--help"}, {"help", "completion"}, {"completion", "-h"}}) {
        const Outcome o = Stacksew(args);
        EXPECT_TRUE(o.ok);
        EXPECT_EQ(o.out, std::string("To load completions\n\n") + kCompletionUsage);
    }
}

// One failing run: its arguments, the message expected after "Error: ", and the usage block that
// must follow it.
struct ErrorCase {
    std::vector<std::string> args;
    std::string error;
    const char* usage;
};

// A failure writes nothing on out. On err it writes "Error: <message>", then the usage of the
// command being parsed, then an extra newline. Flags without a positional argument still fail the
// argument count. In "-fxl" the report names the unknown 'x' together with the rest of the group,
// "-xl". Booleans given "=value" must parse. A "-f" before "completion" is rejected with
// completion's usage. Shell names are case-sensitive.
TEST(Errors, PrintedWithTheUsageOfTheFailingCommand) {
    const std::vector<ErrorCase> cases = {
        {{}, "requires at least 1 arg(s), only received 0", kRootUsage},
        {{"-f", "-l"}, "requires at least 1 arg(s), only received 0", kRootUsage},
        {{"--bogus", "a.yml"}, "unknown flag: --bogus", kRootUsage},
        {{"-x", "a.yml"}, "unknown shorthand flag: 'x' in -x", kRootUsage},
        {{"-fxl", "a.yml"}, "unknown shorthand flag: 'x' in -xl", kRootUsage},
        {{"a.yml", "-o"}, "flag needs an argument: 'o' in -o", kRootUsage},
        {{"a.yml", "-lo"}, "flag needs an argument: 'o' in -o", kRootUsage},
        {{"a.yml", "--output-file"}, "flag needs an argument: --output-file", kRootUsage},
        {{"---x"}, "bad flag syntax: ---x", kRootUsage},
        {{"--=x"}, "bad flag syntax: --=x", kRootUsage},
        {{"--last-win=maybe", "a.yml"},
         "invalid argument \"maybe\" for \"-l, --last-win\" flag: parsing \"maybe\": invalid syntax", kRootUsage},
        {{"a.yml", "--explain=yes"},
         "invalid argument \"yes\" for \"--explain\" flag: parsing \"yes\": invalid syntax", kRootUsage},
        {{"completion"}, "accepts 1 arg(s), received 0", kCompletionUsage},
        {{"completion", "bash", "zsh"}, "accepts 1 arg(s), received 2", kCompletionUsage},
        {{"completion", "zsh", "-o", "x"}, "unknown shorthand flag: 'o' in -o", kCompletionUsage},
        {{"completion", "--version"}, "unknown flag: --version", kCompletionUsage},
        {{"completion", "bash", "--explain"}, "unknown flag: --explain", kCompletionUsage},
        {{"-f", "completion", "bash"}, "unknown shorthand flag: 'f' in -f", kCompletionUsage},
        {{"completion", "tcsh"}, "invalid argument \"tcsh\" for \"stacksew completion\"", kCompletionUsage},
        {{"completion", "Bash"}, "invalid argument \"Bash\" for \"stacksew completion\"", kCompletionUsage},
    };
    for (const auto& c : cases) {
        const Outcome o = Stacksew(c.args);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.out, "") << ::testing::PrintToString(c.args);
        // For example, {"completion", "tcsh"} expects err to be "Error: invalid argument \"tcsh\"
        // for \"stacksew completion\"\n", then kCompletionUsage, then "\n".
        EXPECT_EQ(o.err, "Error: " + c.error + "\n" + c.usage + "\n") << ::testing::PrintToString(c.args);
    }
}

// The words after the program name in a completion request, and the exact text the request must
// print on out.
struct CompletionCase {
    std::vector<std::string> words;
    std::string answer;
};

// The first answer line says the kind: "words" is followed by one candidate per line, while
// "files" alone hands off to file-name completion. __complete adds a tab and the description to
// each candidate, and __completeNoDesc does not. An empty word at the root offers the subcommands,
// and a prefix filters them. After a positional argument, "--", or a flag that takes a value, only
// files are offered. Each flag's long form is listed before its short form, and --explain has no
// short form. After "completion bash" there is nothing left to offer.
TEST(CompletionRequest, AnswersForTheCommandTree) {
    const std::string subcommands = "words\ncompletion\tGenerate completion script\nhelp\tHelp about any command\n";
    const std::vector<CompletionCase> cases = {
        {{"__complete", ""}, subcommands},
        {{"__complete", "-f", ""}, subcommands},
        // A boolean without a short form takes no value from the next word either.
        {{"__complete", "--explain", ""}, subcommands},
        {{"__complete", "--ex"},
         "words\n--existing-win\tProtect existing attributes\n"
         "--explain\tNote after each value the source and line it came from\n"},
        {{"__complete", "co"}, "words\ncompletion\tGenerate completion script\n"},
        {{"__complete", "base"}, "files\n"},
        {{"__complete", "a.yml", ""}, "files\n"},
        {{"__complete", "--", ""}, "files\n"},
        {{"__complete", "-o", ""}, "files\n"},
        {{"__complete", "--output-file", "me"}, "files\n"},
        {{"__complete", "--output-file=me"}, "files\n"},
        {{"__complete", "-o=me"}, "files\n"},
        {{"__complete", "-"},
         "words\n--existing-win\tProtect existing attributes\n-f\tProtect existing attributes\n"
         "--explain\tNote after each value the source and line it came from\n"
         "--help\thelp for stacksew\n-h\thelp for stacksew\n"
         "--keep-all\tKeep every key and form of the compose files\n-k\tKeep every key and form of the compose files\n"
         "--last-win\tOverwrite existing attributes\n"
         "-l\tOverwrite existing attributes\n--output-file\tWrite instead on stdout into a file\n"
         "-o\tWrite instead on stdout into a file\n--version\tversion for stacksew\n-v\tversion for stacksew\n"},
        {{"__complete", "completion", ""}, "words\nbash\nzsh\nfish\npowershell\n"},
        {{"__complete", "completion", "-"}, "words\n--help\thelp for completion\n-h\thelp for completion\n"},
        {{"__complete", "completion", "bash", ""}, "words\n"},
        {{"__complete", "help", ""}, subcommands},
        {{"__completeNoDesc", ""}, "words\ncompletion\nhelp\n"},
        {{"__completeNoDesc", "completion", "p"}, "words\npowershell\n"},
        {{"__completeNoDesc", "--exp"}, "words\n--explain\n"},
    };
    // Every request succeeds and writes nothing on err, whatever it answers.
    for (const auto& c : cases) {
        const Outcome o = Stacksew(c.words);
        EXPECT_TRUE(o.ok);
        EXPECT_EQ(o.out, c.answer) << ::testing::PrintToString(c.words);
        EXPECT_EQ(o.err, "");
    }
}

// Running a completion request must leave the root usage unchanged, so the hidden request command
// never appears in help or usage.
TEST(CompletionRequest, NeverShownInHelpOrUsage) {
    auto root = NewRootCommand("0.7.0");
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_TRUE(root->Execute({"__complete", ""}, out, err));
    EXPECT_EQ(root->UsageString(), kRootUsage);
    EXPECT_EQ(root->UsageString().find("__complete"), std::string::npos);
}

}  // namespace
}  // namespace stacksew::cmd
