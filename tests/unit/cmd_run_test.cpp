// A run of the root command: each source opened, read and folded in, in
// argument order, and the result written once; the first failure ends it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "../support/test_server.hpp"
#include "cmd/root.hpp"

namespace stacksew::cmd {
namespace {

// What a run with `args` and "-o <output>" left: its error text ("" when it
// succeeded) and the output file ("<none>" when none was written).
struct Outcome {
    std::string error;
    std::string written;
};

Outcome RunInto(const std::string& output, std::vector<std::string> args) {
    args.insert(args.begin(), {"-o", output});
    std::ostringstream out;
    std::ostringstream err;
    auto result = NewRootCommand("0.7.0")->Execute(args, out, err);
    Outcome outcome{result ? "" : result.error().text, "<none>"};
    if (std::filesystem::exists(output)) {
        std::ifstream in(output, std::ios::binary);
        outcome.written.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return outcome;
}

std::string Service(const std::string& image) { return "services:\n  web:\n    image: " + image + "\n"; }

using RunTest = testing::InTempDir;

TEST_F(RunTest, DocumentsAreFoldedInArgumentOrderSkippingNullOnes) {
    Write("a.yml", Service("a"));
    Write("null.yml", "---\n");
    Write("b.yml", Service("b"));
    const std::vector<std::string> sources = {"a.yml", "null.yml", "b.yml", "null.yml"};
    const struct {
        std::vector<std::string> flags;
        std::string image;
    } cases[] = {{{}, "a"}, {{"-f"}, "a"}, {{"-l"}, "b"}};
    for (const auto& c : cases) {
        std::vector<std::string> args = c.flags;
        args.insert(args.end(), sources.begin(), sources.end());
        const Outcome o = RunInto("out.yml", args);
        EXPECT_EQ(o.error, "") << ::testing::PrintToString(c.flags);
        EXPECT_NE(o.written.find(Service(c.image)), std::string::npos) << o.written;
    }
}

TEST_F(RunTest, SourcesLoadInOrderAndStopAtTheFirstFailure) {
    Write("a.yml", Service("a"));
    // Were "b" reached, its error would be a different one.
    std::filesystem::create_directory("b");
    for (const auto& flags : std::vector<std::vector<std::string>>{{}, {"-f", "-l"}}) {
        std::vector<std::string> args = flags;
        args.insert(args.end(), {"a.yml", "missing.yml", "b"});
        const Outcome o = RunInto("out.yml", args);
        EXPECT_EQ(o.error, "stat missing.yml: no such file or directory");
        EXPECT_EQ(o.written, "<none>");
    }
}

TEST_F(RunTest, BothStrategiesAreRefusedOnceEverySourceHasLoaded) {
    Write("a.yml", Service("a"));
    Write("null.yml", "~\n");
    const Outcome o = RunInto("out.yml", {"-f", "-l", "a.yml", "null.yml", "a.yml"});
    EXPECT_EQ(o.error, "Neither --first-win or --last-win can be specified - not booth.");
    EXPECT_EQ(o.written, "<none>");
}

using RunHttpTest = testing::ServedTest<false>;

TEST_F(RunHttpTest, AFailingSourceStopsTheRest) {
    const testing::TempDir dir;
    const Outcome o = RunInto(dir / "out.yml", {Url("/ok.yml"), Url("/status/404"), Url("/ok.yml")});
    EXPECT_EQ(o.error, "Received unexpected HTTP-Statuscode 404");
    EXPECT_EQ(o.written, "<none>");
    EXPECT_EQ(server_->Targets(), (std::vector<std::string>{"GET /ok.yml", "GET /status/404"}));
}

}  // namespace
}  // namespace stacksew::cmd
