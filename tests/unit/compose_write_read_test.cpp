// Whatever the writer makes of a document reads back as the same document,
// and writing that again gives the same bytes. The texts are generated from
// pieces that the quoting rules single out, at both ends and in the middle.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/io.hpp"
#include "compose/read/decode.hpp"
#include "compose/write/encode.hpp"

namespace stacksew::compose {
namespace {

// Pieces that decide a scalar's style: blanks and line breaks, indicators,
// reserved words and numbers, escapes, characters beyond ASCII and outside
// the printable set, and bytes that are no UTF-8.
const std::vector<std::string> kPieces = {
    " ", "  ", "\t", "\n", "\n\n", "\r", "\r\n", "<<", "#", " #", ": ", ":", "-", "- ", "?", "? ", "'", "\"",
    "\\", "|", ">", "!", "!!", "&", "*", "%", "@", "`", "{", "}", "[", "]", ",", "---", "...", "~", "null",
    "true", "Yes", "off", "y", "0", "1", "0x1F", "0o17", "1_000", "3.8", ".5", "1e3", "-1", "+.inf", ".nan",
    "22:22", "1:30", "2001-12-14", "2001-12-14 21:59:43", "a", "b", "web", "=", "x=1", "8080:80", "/",
    "é", "日本", "\u00A0", "\u0085", "\u2028", "\u2029", "\uFEFF", "\uFFFD", "\U0001F600", std::string("\0", 1),
    "\x01", "\x1B", "\x7F", "\xFF", "\xC3",
};

// Joins 0 to 5 pieces picked at random, repeats allowed, so the empty text and pieces side by side
// at either end both occur.
std::string generateText(std::mt19937& random) {
    std::uniform_int_distribution<std::size_t> count(0, 5);
    std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
    std::string text;
    for (std::size_t n = count(random); n > 0; --n) text += kPieces[pick(random)];
    return text;
}

// Writes the whole document into memory and turns a write error into a test failure.
std::string write(const Config& config) {
    StringOutput out;
    const auto written = WriteConfig(config, out);
    // gtest evaluates the streamed message only on failure, so error() is read only when
    // has_value() is false.
    EXPECT_TRUE(written.has_value()) << written.error().text;
    return out.text;
}

// A document holding generated texts as section and map keys, as text
// fields, and as list items.
std::unique_ptr<Config> generateDocument(std::mt19937& random, std::vector<std::string>& texts) {
    // Records each generated text in order and returns a copy, so the copy stays valid when a
    // later push_back moves the vector's storage.
    const auto next = [&] {
        texts.push_back(generateText(random));
        return texts.back();
    };
    auto config = NewConfig();
    // Each service draws nine texts: image, two command words, one environment entry, a port, an
    // alias, a network name, a memory limit and its own name.
    for (int s = 0; s < 3; ++s) {
        auto service = std::make_unique<Service>();
        service->Image = next();
        service->Command = std::vector<std::string>{next(), next()};
        service->Environments = std::vector<std::string>{next()};
        service->Ports = std::vector<Port>{{next()}};
        service->Networks.emplace();
        auto attachment = std::make_unique<ServiceNetwork>();
        attachment->Aliases = std::vector<std::string>{next()};
        (*service->Networks)[next()] = std::move(attachment);
        service->Deploy = std::make_unique<ServiceDeploy>();
        service->Deploy->Resources = std::make_unique<ServiceDeployResources>();
        service->Deploy->Resources->Limits = std::make_unique<ServiceDeployResourcesLimits>();
        service->Deploy->Resources->Limits->Memory = next();
        (*config->Services)[next()] = std::move(service);
    }
    auto network = std::make_unique<Network>();
    network->Driver = next();
    (*config->Networks)[next()] = std::move(network);
    (*config->Volumes)[next()] = nullptr;
    config->Version = next();
    return config;
}

// The two texts that once did not read back.
TEST(WriteReadProperty, TabFirstLiteralAndMergeKeyText) {
    auto config = NewConfig();
    auto service = std::make_unique<Service>();
    // A tab opens the first line, and a name of "<<" could be read as a merge key. The expected
    // bytes show a literal block with an explicit indent and a stripped final break, and quoted
    // "<<" texts.
    service->Image = "\ta\nb";
    service->Command = std::vector<std::string>{"<<"};
    (*config->Services)["<<"] = std::move(service);
    const std::string written = write(*config);
    EXPECT_EQ(written, "services:\n  \"<<\":\n    command:\n      - \"<<\"\n    image: |2-\n      \ta\n      b\n");
    StringSource source(written);
    auto read = ReadConfig(source);
    ASSERT_TRUE(read.has_value()) << read.error().text;
    ASSERT_TRUE(*read && (*read)->Services && (*read)->Services->contains("<<"));
    const Service& back = *(*read)->Services->at("<<");
    EXPECT_EQ(back.Image, "\ta\nb");
    EXPECT_EQ(back.Command, (std::vector<std::string>{"<<"}));
}

TEST(WriteReadProperty, GeneratedTextsReadBackAndWriteAgainByteForByte) {
    // A fixed seed, so a failing round comes back with the same documents on every run.
    std::mt19937 random(20261215);
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::string> texts;
        const auto original = generateDocument(random, texts);
        const std::string first = write(*original);

        StringSource source(first);
        auto read = ReadConfig(source);
        // On failure, prints the round and the written text together with the reader's error.
        ASSERT_TRUE(read.has_value()) << "round " << round << ":\n" << first << "\n" << read.error().text;
        ASSERT_NE(*read, nullptr) << first;
        const Config& back = **read;

        // The same record: every service with its fields, the network and the volume.
        ASSERT_TRUE(back.Services.has_value()) << first;
        ASSERT_EQ(back.Services->size(), original->Services->size()) << first;
        for (const auto& [name, service] : *original->Services) {
            ASSERT_TRUE(back.Services->contains(name)) << ::testing::PrintToString(name) << "\n" << first;
            const Service& got = *back.Services->at(name);
            EXPECT_EQ(got.Image, service->Image) << first;
            EXPECT_EQ(got.Command, service->Command) << first;
            EXPECT_EQ(got.Environments, service->Environments) << first;
            EXPECT_EQ(got.Ports, service->Ports) << first;
            ASSERT_TRUE(got.Networks.has_value()) << first;
            ASSERT_EQ(got.Networks->size(), 1u) << first;
            // Each generated service has exactly one network, so begin() gives it.
            const auto& [networkName, attachment] = *service->Networks->begin();
            ASSERT_TRUE(got.Networks->contains(networkName)) << first;
            EXPECT_EQ(got.Networks->at(networkName)->Aliases, attachment->Aliases) << first;
            ASSERT_TRUE(got.Deploy && got.Deploy->Resources && got.Deploy->Resources->Limits) << first;
            EXPECT_EQ(got.Deploy->Resources->Limits->Memory, service->Deploy->Resources->Limits->Memory) << first;
        }
        const auto& [networkName, network] = *original->Networks->begin();
        ASSERT_TRUE(back.Networks && back.Networks->contains(networkName)) << first;
        EXPECT_EQ(back.Networks->at(networkName)->Driver, network->Driver) << first;
        const std::string& volumeName = original->Volumes->begin()->first;
        ASSERT_TRUE(back.Volumes && back.Volumes->contains(volumeName)) << first;
        EXPECT_EQ(back.Version, original->Version) << first;

        // Writing the read-back document must reproduce the first output byte for byte.
        EXPECT_EQ(write(back), first);
        // Stops after the first failing round and names it, rather than repeating failures across
        // all 2000 rounds.
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "round " << round;
            return;
        }
    }
}

}  // namespace
}  // namespace stacksew::compose
