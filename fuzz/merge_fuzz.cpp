// Merging: the input is cut at "\n---\n" into up to three documents, which are
// folded under every strategy and written, once as the subset and once with
// -k (every key kept). Every document that reads, and every merge result, must
// survive a round trip in its mode: its written text reads again and is
// written again to the same text. (A dependency container without entries is
// dropped first: it is written as "depends_on: null", which reads back as none.)
// Each merge is also run with origins noted, as --explain runs it: its output
// with the comments taken away is the output without them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/io.hpp"
#include "compose/model/config.hpp"
#include "compose/read/decode.hpp"
#include "compose/write/encode.hpp"
#include "compose/merge/merge.hpp"
#include "compose/model/origin.hpp"

namespace {

using stacksew::compose::Config;
using stacksew::compose::Strategy;

constexpr Strategy kStrategies[] = {Strategy::FirstWins, Strategy::ExistingWins, Strategy::LastWins};

constexpr std::string_view kCut = "\n---\n";
constexpr std::size_t kMaxDocuments = 3;

std::vector<std::string_view> cut(std::string_view input) {
    std::vector<std::string_view> pieces;
    while (pieces.size() + 1 < kMaxDocuments) {
        const std::size_t at = input.find(kCut);
        if (at == std::string_view::npos) break;
        pieces.push_back(input.substr(0, at));
        input.remove_prefix(at + kCut.size());
    }
    pieces.push_back(input);
    return pieces;
}

std::unique_ptr<Config> read(std::string_view text, bool keepAll, bool& failed, std::uint32_t origin = 0) {
    stacksew::StringSource source(text);
    auto config = stacksew::compose::ReadConfig(
        source, stacksew::compose::ReadOptions{.keepAll = keepAll, .originSource = origin});
    failed = !config;
    if (!config) {
        if (config.error().text.empty()) __builtin_trap();
        return nullptr;
    }
    return std::move(*config);
}

std::string write(const Config& config, bool keepAll, bool explain = false) {
    stacksew::StringOutput out;
    const stacksew::compose::WriteOptions options{.keepAll = keepAll, .explain = explain};
    if (!stacksew::compose::WriteConfig(config, out, options)) __builtin_trap();
    return out.text;
}

// The sources' names in the comments: "d1" to "d3", so that a comment is
// told apart from the document's own text.
std::string withoutComments(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (const std::size_t at = line.rfind("# d"); at != std::string_view::npos && at >= 1 && line[at - 1] == ' ') {
            std::string_view rest = line.substr(at + 2);
            bool comment = true;
            for (char c : rest) comment = comment && (c == 'd' || c == ':' || c == ',' || c == ' ' || (c >= '0' && c <= '9'));
            // The comment's `#` stands at code point 41, or two blanks after a longer line.
            std::string_view code = line.substr(0, at);
            while (!code.empty() && code.back() == ' ') code.remove_suffix(1);
            std::size_t before = 0;
            for (char c : line.substr(0, at)) before += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
            std::size_t width = 0;
            for (char c : code) width += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
            const bool placed = (width < 40 && before == 40) || (width >= 40 && before == width + 2);
            if (comment && placed) line = code;
        }
        out += line;
        if (end == std::string_view::npos) break;
        out += '\n';
        text.remove_prefix(end + 1);
    }
    return out;
}

// A dependency container without entries is written as "depends_on: null",
// which reads back as no container at all: the round trip starts from the
// document with such containers dropped.
void dropEmptyDependencies(Config& config) {
    if (!config.Services) return;
    for (auto& [name, service] : *config.Services) {
        if (service == nullptr || service->DependsOnContainer == nullptr) continue;
        const auto& entries = service->DependsOnContainer->DependsOn;
        if (!entries || entries->empty()) service->DependsOnContainer.reset();
    }
}

std::string writeReadBack(const std::string& text, bool keepAll) {
    bool failed = false;
    const std::unique_ptr<Config> again = read(text, keepAll, failed);
    if (failed || again == nullptr) __builtin_trap();
    return write(*again, keepAll);
}

// Written text reads back, and the document read back writes the same text.
void roundTrip(Config& config, bool keepAll) {
    dropEmptyDependencies(config);
    const std::string first = write(config, keepAll);
    if (writeReadBack(first, keepAll) != first) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string_view> pieces = cut(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const bool keepAll : {false, true}) {
        for (const std::string_view piece : pieces) {
            bool failed = false;
            if (const auto config = read(piece, keepAll, failed)) roundTrip(*config, keepAll);
        }
        for (const Strategy strategy : kStrategies) {
            // The merges move records out of the incoming documents, so each strategy reads afresh.
            auto target = stacksew::compose::NewConfig();
            for (const std::string_view piece : pieces) {
                bool failed = false;
                if (auto incoming = read(piece, keepAll, failed)) stacksew::compose::Merge(*target, *incoming, strategy);
            }
            roundTrip(*target, keepAll);

            // The same merge with origins: its comments are all it adds.
            stacksew::compose::OriginLists origins;
            origins.names = {"d1", "d2", "d3"};
            const stacksew::compose::OriginScope scope(origins);
            auto noted = stacksew::compose::NewConfig();
            std::uint32_t position = 0;
            for (const std::string_view piece : pieces) {
                bool failed = false;
                if (auto incoming = read(piece, keepAll, failed, ++position)) {
                    stacksew::compose::Merge(*noted, *incoming, strategy);
                }
            }
            dropEmptyDependencies(*noted);
            if (withoutComments(write(*noted, keepAll, true)) != write(*target, keepAll)) __builtin_trap();
        }
    }
    return 0;
}
