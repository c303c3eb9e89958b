// Documents are handed over one source at a time: each before the next source
// is opened, so a caller that folds them holds one source at a time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/test_server.hpp"
#include "fetcher/fetcher.hpp"

namespace stacksew::fetcher {
namespace {

class FetchReceiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
    }
    void TearDown() override { std::filesystem::current_path(previous_); }

    static void Write(const std::string& name, const std::string& content) {
        std::ofstream(name, std::ios::binary) << content;
    }

    static std::string Image(const std::unique_ptr<compose::Config>& config) {
        if (config == nullptr) return "<null>";
        if (!config->Services || !config->Services->contains("web")) return "<none>";
        return config->Services->at("web")->Image.str();
    }

    testing::TempDir dir_;
    std::filesystem::path previous_;
};

TEST_F(FetchReceiveTest, EachDocumentArrivesBeforeTheNextSourceIsOpened) {
    Write("a.yml", "services:\n  web:\n    image: a\n");
    // b.yml only exists once a.yml's document has been handed over.
    std::vector<std::string> seen;
    auto result = Fetch({"a.yml", "b.yml", "null.yml"}, [&](std::unique_ptr<compose::Config> document) -> Result<void> {
        seen.push_back(Image(document));
        if (seen.size() == 1) {
            Write("b.yml", "services:\n  web:\n    image: b\n");
            Write("null.yml", "~\n");
        }
        return {};
    });
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "<null>"}));
}

TEST_F(FetchReceiveTest, ReceiverErrorStopsBeforeTheNextSource) {
    Write("a.yml", "services:\n  web:\n    image: a\n");
    int calls = 0;
    auto result = Fetch({"a.yml", "missing.yml"}, [&](std::unique_ptr<compose::Config>) -> Result<void> {
        ++calls;
        return Fail("refused");
    });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text, "refused");
    EXPECT_EQ(calls, 1);
}

TEST_F(FetchReceiveTest, AFailingSourceEndsTheHandingOver) {
    Write("a.yml", "services:\n  web:\n    image: a\n");
    Write("c.yml", "services:\n  web:\n    image: c\n");
    std::vector<std::string> seen;
    auto result = Fetch({"a.yml", "missing.yml", "c.yml"}, [&](std::unique_ptr<compose::Config> document) -> Result<void> {
        seen.push_back(Image(document));
        return {};
    });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text, "stat missing.yml: no such file or directory");
    EXPECT_EQ(seen, std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace stacksew::fetcher
