// Command dispatch, help and usage texts, error printing, argument rules and
// the completion-request command, on a small command tree of its own.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.hpp"

namespace stacksew::cli {
namespace {

// A tree like a real program's: a root taking files, a subcommand with valid
// arguments, one with a long name, a hidden one and one that always fails.
class Tree : public ::testing::Test {
protected:
    // Runs before each test, so every test gets a fresh tree. The root's action copies the command
    // that ran, its positionals and both flag values into fixture fields, which the tests read
    // afterwards.
    void SetUp() override {
        root = std::make_unique<Command>();
        root->use = "tool";
        root->shortText = "Does things";
        root->example = "tool a b";
        root->version = "1.2.3";
        root->argsRule = MinimumNArgs(1);
        root->filePositionals = true;
        // The two flags are defined only after this assignment. That is fine because the lambda
        // runs only inside Execute, and value() is then used unchecked because both flags exist by
        // then.
        root->run = [this](Command& self, const std::vector<std::string>& args) -> Result<void> {
            ran = "root";
            received = args;
            verbose = self.Flags().GetBool("verbose").value();
            output = self.Flags().GetText("output").value();
            return {};
        };
        root->Flags().Bool("verbose", 'V', false, "Talk more");
        // completeFiles makes completion answer "files" for this flag's value. CompletionCase
        // {"-o", ""} and {"--output=x"} rely on it.
        root->Flags().Text("output", 'o', "", "Write there").completeFiles = true;

        auto shell = std::make_unique<Command>();
        shell->use = "shell [sh|csh]";
        shell->shortText = "Pick a shell";
        shell->longText = "Pick one shell\n";
        // This is why kShellUsage shows "tool shell [sh|csh]" without the "[flags]" that the other
        // use lines get.
        shell->disableFlagsInUseLine = true;
        shell->validArgs = {"sh", "csh"};
        // Both rules must pass. The tests show the count message for zero and for two arguments,
        // and the invalid-argument message for one argument outside validArgs.
        shell->argsRule = MatchAll({ExactArgs(1), OnlyValidArgs()});
        shell->run = [this](Command&, const std::vector<std::string>& args) -> Result<void> {
            ran = "shell";
            received = args;
            return {};
        };
        root->AddCommand(std::move(shell));

        auto longName = std::make_unique<Command>();
        longName->use = "rebuild-everything";
        longName->shortText = "Rebuild";
        longName->aliases = {"rb"};
        // The alias "rb" reaches this command both in dispatch and in help. Its action always
        // fails, which lets a test check that an action's error is printed like an argument error.
        longName->run = [this](Command&, const std::vector<std::string>&) -> Result<void> {
            ran = "rebuild";
            return Fail("broken on purpose");
        };
        root->AddCommand(std::move(longName));

        auto hidden = std::make_unique<Command>();
        hidden->use = "secret";
        hidden->shortText = "Not listed";
        // A hidden command is still dispatched by name, but it is left out of Available Commands
        // and out of the completion word lists.
        hidden->hidden = true;
        hidden->run = [this](Command&, const std::vector<std::string>&) -> Result<void> {
            ran = "secret";
            return {};
        };
        root->AddCommand(std::move(hidden));
    }

    // Both streams are emptied before every execution, so each assertion sees only the latest
    // call's output. ran and received are not reset here, so the dispatch test clears them itself.
    Result<void> Run(std::vector<std::string> args) {
        out.str("");
        err.str("");
        return root->Execute(args, out, err);
    }

    std::unique_ptr<Command> root;
    std::ostringstream out;
    std::ostringstream err;
    std::string ran;
    std::vector<std::string> received;
    bool verbose = false;
    std::string output;
};

// Commands are sorted by name, and each name is padded to the longest one plus a space:
// "rebuild-everything" is 18 characters, so "help" gets 15 spaces. Flag descriptions start three
// spaces after the longest left part, "-o, --output string". The help and version flags are added
// by the framework, and "secret" is absent.
constexpr const char* kRootUsage =
    "Usage:\n"
    "  tool [flags]\n"
    "  tool [command]\n"
    "\n"
    "Examples:\n"
    "tool a b\n"
    "\n"
    "Available Commands:\n"
    "  help               Help about any command\n"
    "  rebuild-everything Rebuild\n"
    "  shell              Pick a shell\n"
    "\n"
    "Flags:\n"
    "  -h, --help            help for tool\n"
    "  -o, --output string   Write there\n"
    "  -V, --verbose         Talk more\n"
    "  -v, --version         version for tool\n"
    "\n"
    "Use \"tool [command] --help\" for more information about a command.\n";

// The subcommand's usage has no examples, no command list and no version flag. Its only flag is
// help, with three spaces after "-h, --help".
constexpr const char* kShellUsage =
    "Usage:\n"
    "  tool shell [sh|csh]\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for shell\n";

// Help can be asked for by long flag, short flag or the help subcommand, and also by -h among
// positionals. The {"a", "-h", "b"} case shows help wins even though the root would accept those
// arguments. The help goes to out as short text, an empty line and the usage, and the action never
// runs.
TEST_F(Tree, RootHelpIsShortTextEmptyLineAndUsage) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"help"}, {"a", "-h", "b"}}) {
        ASSERT_TRUE(Run(args));
        EXPECT_EQ(out.str(), std::string("Does things\n\n") + kRootUsage);
        EXPECT_EQ(err.str(), "");
        EXPECT_EQ(ran, "");
    }
}

// longText replaces shortText in a subcommand's help. The third spelling puts the help flag before
// the subcommand's name.
TEST_F(Tree, HelpOfASubcommandUsesItsLongTextAndDropsFlagsFromTheUseLine) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"help", "shell"}, {"shell", "--help"}, {"-h", "shell"}}) {
        ASSERT_TRUE(Run(args));
        EXPECT_EQ(out.str(), std::string("Pick one shell\n\n") + kShellUsage);
    }
}

TEST_F(Tree, HelpListsAliasesAndHelpHasItsOwnHelp) {
    ASSERT_TRUE(Run({"help", "rb"}));
    EXPECT_EQ(out.str(),
              "Rebuild\n\nUsage:\n  tool rebuild-everything [flags]\n\nAliases:\n  rebuild-everything, rb\n\n"
              "Flags:\n  -h, --help   help for rebuild-everything\n");
    ASSERT_TRUE(Run({"help", "help"}));
    EXPECT_EQ(out.str(),
              "Shows the help text of any command.\nType tool help [path to command] for the details.\n\n"
              "Usage:\n  tool help [command] [flags]\n\nFlags:\n  -h, --help   help for help\n");
    // A name that is not a command leaves the help of the last one found.
    ASSERT_TRUE(Run({"help", "nothing"}));
    EXPECT_EQ(out.str(), std::string("Does things\n\n") + kRootUsage);
}

// The root needs at least one positional, yet {"--version"} succeeds, which shows the argument
// rule is skipped. "-Vv" is a group of -V (verbose) and -v (version).
TEST_F(Tree, VersionLineWithoutArgumentRuleOrAction) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"--version"}, {"-v", "a.yml"}, {"-Vv"}}) {
        ASSERT_TRUE(Run(args));
        EXPECT_EQ(out.str(), "tool version 1.2.3\n");
        EXPECT_EQ(ran, "");
    }
    // Help wins over the version.
    ASSERT_TRUE(Run({"-v", "-h"}));
    EXPECT_EQ(out.str(), std::string("Does things\n\n") + kRootUsage);
    // A parse error wins over both.
    ASSERT_FALSE(Run({"-h", "-v", "--bogus"}));
    // Nothing reaches out when the flags fail to parse, not even help.
    EXPECT_EQ(out.str(), "");
}

// The returned error holds the bare text. err gets "Error: " plus that text, then the failing
// command's usage, then one empty line.
TEST_F(Tree, ErrorIsPrintedWithTheFailingCommandsUsageAndAnEmptyLine) {
    auto result = Run({});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "requires at least 1 arg(s), only received 0");
    EXPECT_EQ(err.str(), std::string("Error: requires at least 1 arg(s), only received 0\n") + kRootUsage + "\n");
    EXPECT_EQ(out.str(), "");

    ASSERT_FALSE(Run({"shell"}));
    EXPECT_EQ(err.str(), std::string("Error: accepts 1 arg(s), received 0\n") + kShellUsage + "\n");
    ASSERT_FALSE(Run({"shell", "sh", "csh"}));
    EXPECT_EQ(err.str(), std::string("Error: accepts 1 arg(s), received 2\n") + kShellUsage + "\n");
    ASSERT_FALSE(Run({"shell", "tc sh"}));
    EXPECT_EQ(err.str(), std::string("Error: invalid argument \"tc sh\" for \"tool shell\"\n") + kShellUsage + "\n");
    // The root's flags are the root's own.
    ASSERT_FALSE(Run({"shell", "sh", "-o", "x"}));
    EXPECT_EQ(err.str(), std::string("Error: unknown shorthand flag: 'o' in -o\n") + kShellUsage + "\n");
    // An action's error is printed the same way.
    ASSERT_FALSE(Run({"rb"}));
    EXPECT_EQ(ran, "rebuild");
    // Only the start is compared, because the rest of that command's usage is not spelled out
    // here.
    EXPECT_TRUE(err.str().starts_with("Error: broken on purpose\nUsage:\n  tool rebuild-everything [flags]\n"));
}

TEST_F(Tree, AFailedAllocationIsReportedLikeAnyOtherError) {
    // Thrown from an action, as an allocation fails deep inside a run.
    root->run = [](Command&, const std::vector<std::string>&) -> Result<void> { throw std::bad_alloc(); };
    // Execute must catch the std::bad_alloc from the action and return it as the error "out of
    // memory", printed like any other error, instead of letting it escape the test.
    auto result = Run({"a"});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "out of memory");
    EXPECT_EQ(err.str(), std::string("Error: out of memory\n") + kRootUsage + "\n");
    EXPECT_EQ(out.str(), "");
}

// The arguments given, the name the action records, and the positionals it received.
struct DispatchCase {
    std::vector<std::string> args;
    std::string ran;
    std::vector<std::string> received;
};

// Only the first positional can name a subcommand, so "sh shell" goes to the root. After "--" and
// as the value of -o, "shell" is a plain argument. "./shell" is a path, not a name, and hidden
// commands and aliases are dispatched too.
TEST_F(Tree, TheFirstPositionalArgumentSelectsASubcommand) {
    const std::vector<DispatchCase> cases = {
        {{"a", "b"}, "root", {"a", "b"}},
        {{"shell", "sh"}, "shell", {"sh"}},
        {{"sh", "shell"}, "root", {"sh", "shell"}},
        {{"--", "shell"}, "root", {"shell"}},
        {{"./shell"}, "root", {"./shell"}},
        {{"-o", "shell", "x"}, "root", {"x"}},  // a flag's value is no command
        {{"secret"}, "secret", {}},
        {{"rb"}, "rebuild", {}},
    };
    for (const auto& c : cases) {
        ran.clear();
        received.clear();
        (void)Run(c.args);
        EXPECT_EQ(ran, c.ran) << ::testing::PrintToString(c.args);
        EXPECT_EQ(received, c.received) << ::testing::PrintToString(c.args);
    }
}

TEST_F(Tree, FlagsBeforeASubcommandAreParsedByTheSubcommand) {
    // Flags before the subcommand's name are parsed by the shell's own set, which has no -V. So
    // both the error and the usage are the shell's.
    ASSERT_FALSE(Run({"-V", "shell", "csh"}));
    EXPECT_EQ(err.str(), std::string("Error: unknown shorthand flag: 'V' in -V\n") + kShellUsage + "\n");
    // A parse error before the first positional argument belongs to the root.
    ASSERT_FALSE(Run({"--bogus", "shell", "sh"}));
    EXPECT_TRUE(err.str().starts_with("Error: unknown flag: --bogus\nUsage:\n  tool [flags]\n"));
}

TEST_F(Tree, RootActionGetsFlagValues) {
    // "-Vo out" sets verbose and takes "out" as the output value. "--" then makes "-y" a
    // positional, so the action receives {"x", "-y"}.
    ASSERT_TRUE(Run({"x", "-Vo", "out", "--", "-y"}));
    EXPECT_EQ(ran, "root");
    EXPECT_EQ(received, (std::vector<std::string>{"x", "-y"}));
    EXPECT_TRUE(verbose);
    EXPECT_EQ(output, "out");
}

// "__complete" becomes a child only when it is the first argument. As a later positional it is
// just an argument to the root, and once added it is still absent from the help.
TEST_F(Tree, HiddenCompletionCommandExistsOnlyWhenAsked) {
    ASSERT_TRUE(Run({"help"}));
    EXPECT_EQ(root->FindChild("__complete"), nullptr);
    ASSERT_TRUE(Run({"x", "__complete"}));
    EXPECT_EQ(received, (std::vector<std::string>{"x", "__complete"}));
    ASSERT_TRUE(Run({"__complete", ""}));
    EXPECT_NE(root->FindChild("__complete"), nullptr);
    // Still not listed anywhere.
    ASSERT_TRUE(Run({"--help"}));
    EXPECT_EQ(out.str(), std::string("Does things\n\n") + kRootUsage);
}

struct CompletionCase {
    std::vector<std::string> args;  // after "__complete"
    std::string answer;
};

// Each answer starts with "words" or "files". A word line is the candidate, a tab and its
// description, or the bare candidate when there is none, as with valid args. "-" lists long then
// short form per flag, sorted by long name. A flag's value completes as files, so after "-o x" the
// next word is the first positional and gets the subcommand names again.
TEST_F(Tree, CompletionAnswers) {
    const std::vector<CompletionCase> cases = {
        {{""}, "words\nhelp\tHelp about any command\nrebuild-everything\tRebuild\nshell\tPick a shell\n"},
        {{"s"}, "words\nshell\tPick a shell\n"},
        // Nothing named so: the word names a file.
        {{"x"}, "files\n"},
        {{"a", ""}, "files\n"},
        {{"--", ""}, "files\n"},
        {{"-"},
         "words\n--help\thelp for tool\n-h\thelp for tool\n--output\tWrite there\n-o\tWrite there\n"
         "--verbose\tTalk more\n-V\tTalk more\n--version\tversion for tool\n-v\tversion for tool\n"},
        {{"--ve"}, "words\n--verbose\tTalk more\n--version\tversion for tool\n"},
        {{"-o", ""}, "files\n"},
        {{"-Vo", ""}, "files\n"},
        {{"--output", "x"}, "files\n"},
        {{"--output=x"}, "files\n"},
        {{"-o", "x", ""}, "words\nhelp\tHelp about any command\nrebuild-everything\tRebuild\nshell\tPick a shell\n"},
        {{"shell", ""}, "words\nsh\ncsh\n"},
        {{"-V", "shell", "c"}, "words\ncsh\n"},
        {{"shell", "sh", ""}, "words\n"},
        {{"shell", "-"}, "words\n--help\thelp for shell\n-h\thelp for shell\n"},
        {{"help", ""}, "words\nhelp\tHelp about any command\nrebuild-everything\tRebuild\nshell\tPick a shell\n"},
        {{"help", "shell", ""}, "words\n"},
        {{"secret", ""}, "files\n"},
        {{}, "words\nhelp\tHelp about any command\nrebuild-everything\tRebuild\nshell\tPick a shell\n"},
    };
    for (const auto& c : cases) {
        // Each case lists only what follows the command name, so the name is put in front here.
        std::vector<std::string> args = {"__complete"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_TRUE(Run(args));
        EXPECT_EQ(out.str(), c.answer) << ::testing::PrintToString(c.args);
        EXPECT_EQ(err.str(), "");
    }
}

TEST_F(Tree, CompletionWithoutDescriptions) {
    // This variant drops the tab and description from every word line.
    ASSERT_TRUE(Run({"__completeNoDesc", "--v"}));
    EXPECT_EQ(out.str(), "words\n--verbose\n--version\n");
}

}  // namespace
}  // namespace stacksew::cli
