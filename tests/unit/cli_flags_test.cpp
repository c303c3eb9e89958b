// Flag parsing: forms, values, "--", grouping, and every parse error text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/flags.hpp"

namespace stacksew::cli {
namespace {

// The flags of the stacksew root command, with the framework's own.
FlagSet RootFlags() {
    // A new set is built on every call, so each test parses into untouched defaults.
    FlagSet flags;
    flags.Bool("existing-win", 'f', false, "Protect existing attributes");
    flags.Bool("last-win", 'l', false, "Overwrite existing attributes");
    flags.Text("output-file", 'o', "", "Write instead on stdout into a file");
    flags.Bool("help", 'h', false, "help for stacksew");
    flags.Bool("version", 'v', false, "version for stacksew");
    return flags;
}

struct ParseCase {
    std::vector<std::string> args;
    bool existingWin;
    bool lastWin;
    std::string outputFile;
    std::vector<std::string> positionals;
};

// With this PrintTo, gtest names a failing parameter by its argument list alone.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.args); }

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, SetsFlagsAndKeepsPositionalsInOrder) {
    const ParseCase& c = GetParam();
    FlagSet flags = RootFlags();
    auto positionals = flags.Parse(c.args);
    ASSERT_TRUE(positionals) << positionals.error().text;
    EXPECT_EQ(*positionals, c.positionals);
    EXPECT_EQ(flags.GetBool("existing-win").value(), c.existingWin);
    EXPECT_EQ(flags.GetBool("last-win").value(), c.lastWin);
    EXPECT_EQ(flags.GetText("output-file").value(), c.outputFile);
}

// Some rules these cases pin down. A "=value" works on long and short booleans. In "-lf=f" the
// value belongs only to the last letter of the group, so l is set and f is cleared. A text letter
// takes the rest of its group as its value, so "-ofl" gives "fl". An empty text value after "=" is
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Forms, ParseTest,
    ::testing::Values(
        ParseCase{{}, false, false, "", {}},
        ParseCase{{"a.yml", "-f", "b.yml"}, true, false, "", {"a.yml", "b.yml"}},
        ParseCase{{"--last-win", "a.yml"}, false, true, "", {"a.yml"}},
        // A boolean never takes the next argument: "false" is a source.
        ParseCase{{"--last-win", "false"}, false, true, "", {"false"}},
        ParseCase{{"--last-win=false", "a"}, false, false, "", {"a"}},
        ParseCase{{"-l=0", "a"}, false, false, "", {"a"}},
        ParseCase{{"-l=T", "-f=FALSE"}, false, true, "", {}},
        ParseCase{{"--existing-win=True", "--last-win=t"}, true, true, "", {}},
        ParseCase{{"-fl"}, true, true, "", {}},
        ParseCase{{"-lf=f"}, false, true, "", {}},
        // The last value of a flag wins.
        ParseCase{{"-l", "--last-win=false"}, false, false, "", {}},
        ParseCase{{"-o", "a", "-o", "b"}, false, false, "b", {}},
        // Text flag: attached, next argument, directly after the letter, in a group.
        ParseCase{{"--output-file=out.yml"}, false, false, "out.yml", {}},
        ParseCase{{"--output-file", "out.yml"}, false, false, "out.yml", {}},
        ParseCase{{"-o", "out.yml"}, false, false, "out.yml", {}},
        ParseCase{{"-o=out.yml"}, false, false, "out.yml", {}},
        ParseCase{{"-oout.yml"}, false, false, "out.yml", {}},
        ParseCase{{"-fo", "out.yml"}, true, false, "out.yml", {}},
        ParseCase{{"-ofl"}, false, false, "fl", {}},
        ParseCase{{"--output-file="}, false, false, "", {}},
        ParseCase{{"-o="}, false, false, "", {}},
        // The value is taken whatever it looks like.
        ParseCase{{"-o", "--last-win"}, false, false, "--last-win", {}},
        ParseCase{{"-o", "-"}, false, false, "-", {}},
        ParseCase{{"--output-file=a=b"}, false, false, "a=b", {}},
        // "--" ends the flags; "-" and "" are positional.
        ParseCase{{"--", "-f", "--last-win"}, false, false, "", {"-f", "--last-win"}},
        ParseCase{{"a", "--", "--"}, false, false, "", {"a", "--"}},
        ParseCase{{"-", "", "x"}, false, false, "", {"-", "", "x"}}));

struct ErrorCase {
    std::vector<std::string> args;
    std::string error;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.args); }

class ParseErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParseErrorTest, FailsWithExactText) {
    FlagSet flags = RootFlags();
    auto positionals = flags.Parse(GetParam().args);
    ASSERT_FALSE(positionals);
    EXPECT_EQ(positionals.error().text, GetParam().error);
}

// Some rules these cases pin down. An unknown long flag is reported without its "=value", and a
// prefix such as "--existing" is not matched. In a group, the report shows the rest of the group
// from the faulty letter, so "-fxl" gives "-xl". Control and quote characters are shown escaped,
// and three dashes or "--=" are bad syntax. A boolean given an empty value after "=" fails like
// any other word.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseErrorTest,
    ::testing::Values(
        ErrorCase{{"--bogus"}, "unknown flag: --bogus"},
        ErrorCase{{"--bogus=1"}, "unknown flag: --bogus"},
        ErrorCase{{"--existing"}, "unknown flag: --existing"},
        ErrorCase{{"-x"}, "unknown shorthand flag: 'x' in -x"},
        ErrorCase{{"-fxl"}, "unknown shorthand flag: 'x' in -xl"},
        ErrorCase{{"-l="}, "invalid argument \"\" for \"-l, --last-win\" flag: parsing \"\": invalid syntax"},
        ErrorCase{{"-=x"}, "unknown shorthand flag: '=' in -=x"},
        ErrorCase{{"-\x01"}, "unknown shorthand flag: '\\x01' in -\x01"},
        ErrorCase{{"-'"}, "unknown shorthand flag: '\\'' in -'"},
        ErrorCase{{"-o"}, "flag needs an argument: 'o' in -o"},
        ErrorCase{{"a", "-flo"}, "flag needs an argument: 'o' in -o"},
        ErrorCase{{"--output-file"}, "flag needs an argument: --output-file"},
        ErrorCase{{"---x"}, "bad flag syntax: ---x"},
        ErrorCase{{"--=x"}, "bad flag syntax: --=x"},
        ErrorCase{{"---"}, "bad flag syntax: ---"},
        ErrorCase{{"--last-win=maybe"},
                  "invalid argument \"maybe\" for \"-l, --last-win\" flag: parsing \"maybe\": invalid syntax"},
        ErrorCase{{"-fl=yes"}, "invalid argument \"yes\" for \"-l, --last-win\" flag: parsing \"yes\": invalid syntax"},
        ErrorCase{{"--help=2"}, "invalid argument \"2\" for \"-h, --help\" flag: parsing \"2\": invalid syntax"},
        // The first fault in argument order is the one reported.
        ErrorCase{{"--last-win=no", "--bogus"},
                  "invalid argument \"no\" for \"-l, --last-win\" flag: parsing \"no\": invalid syntax"},
        ErrorCase{{"--bogus", "--last-win=no"}, "unknown flag: --bogus"},
        // After "--" nothing is a flag, so nothing fails.
        ErrorCase{{"-y", "--", "-x"}, "unknown shorthand flag: 'y' in -y"}));

// The flags before "--bogus" would set last-win and output-file. After the failed parse both still
// read as their defaults.
TEST(ParseError, LeavesNoValueSet) {
    FlagSet flags = RootFlags();
    ASSERT_FALSE(flags.Parse({"-l", "-o", "x", "--bogus"}));
    EXPECT_FALSE(flags.GetBool("last-win").value());
    EXPECT_EQ(flags.GetText("output-file").value(), "");
}

// Only these exact spellings are accepted. Mixed case such as "tRUE", surrounding spaces and other
// words like "yes" are refused; the value after a refusal is not checked.
TEST(BoolWords, AcceptsExactlyTheListedSpellings) {
    for (const char* word : {"1", "t", "T", "TRUE", "true", "True"}) {
        bool value = false;
        EXPECT_TRUE(ParseBoolWord(word, value) && value) << word;
    }
    for (const char* word : {"0", "f", "F", "FALSE", "false", "False"}) {
        bool value = true;
        EXPECT_TRUE(ParseBoolWord(word, value) && !value) << word;
    }
    for (const char* word : {"", "yes", "no", "tRUE", "y", "2", " true"}) {
        bool value = false;
        EXPECT_FALSE(ParseBoolWord(word, value)) << word;
    }
}

// "completion" is the value of -o, so "help" at input index 3 is the first positional, and "x"
// after it is not collected. beforeDash is 1 when that positional came with no "--" and 0 when it
// came after one.
TEST(Scan, StopsAtTheFirstPositionalAndRemembersWhereItWas) {
    const FlagSet flags = RootFlags();
    auto scanned = flags.Scan({"-o", "completion", "-f", "help", "x"}, true);
    ASSERT_TRUE(scanned);
    ASSERT_EQ(scanned->positionals, std::vector<std::string>{"help"});
    EXPECT_EQ(scanned->positionalIndex.front(), 3u);
    EXPECT_EQ(scanned->beforeDash, 1u);

    auto dashed = flags.Scan({"-f", "--", "help"}, true);
    ASSERT_TRUE(dashed);
    EXPECT_EQ(dashed->beforeDash, 0u);
}

// The longest left part, "-o, --output-file string", is 24 characters, so every description starts
// at column 27 after the two-space indent. Rows are ordered by long name, not by short letter.
TEST(Usages, SortsByNameAndAlignsUsageThreeSpacesAfterTheLongestLeftPart) {
    EXPECT_EQ(RootFlags().Usages(),
              "  -f, --existing-win         Protect existing attributes\n"
              "  -h, --help                 help for stacksew\n"
              "  -l, --last-win             Overwrite existing attributes\n"
              "  -o, --output-file string   Write instead on stdout into a file\n"
              "  -v, --version              version for stacksew\n");
}

// Without a short form, the left part is indented by spaces in place of "-x, ". A hidden flag is
// omitted. A non-empty text default is quoted and a true boolean default is shown, while false and
// empty defaults are not.
TEST(Usages, ShowsFlagsWithoutShortFormAndNonEmptyDefaults) {
    FlagSet flags;
    flags.Bool("verbose", 0, true, "Talk more");
    flags.Text("name", 'n', "x y", "A name");
    flags.Bool("secret", 's', false, "Never shown").hidden = true;
    EXPECT_EQ(flags.Usages(),
              "  -n, --name string   A name (default \"x y\")\n"
              "      --verbose       Talk more (default true)\n");
}

}  // namespace
}  // namespace stacksew::cli
