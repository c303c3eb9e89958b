// Merging: the input is cut at "\n---\n" into up to three documents, which are
// folded under every strategy and written, once as the subset and once with
// -k (every key kept). Every document that reads, and every merge result, must
// survive a round trip in its mode: its written text reads again and is
// written again to the same text. (A dependency container without entries is
// dropped first: it is written as "depends_on: null", which reads back as none.)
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

std::unique_ptr<Config> read(std::string_view text, bool keepAll, bool& failed) {
    stacksew::StringSource source(text);
    auto config = stacksew::compose::ReadConfig(source, stacksew::compose::ReadOptions{.keepAll = keepAll});
    failed = !config;
    if (!config) {
        if (config.error().text.empty()) __builtin_trap();
        return nullptr;
    }
    return std::move(*config);
}

std::string write(const Config& config, bool keepAll) {
    stacksew::StringOutput out;
    if (!stacksew::compose::WriteConfig(config, out, stacksew::compose::WriteOptions{.keepAll = keepAll})) __builtin_trap();
    return out.text;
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
        }
    }
    return 0;
}
