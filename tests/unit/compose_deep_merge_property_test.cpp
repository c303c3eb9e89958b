// Generated documents folded by both deep merges: the result is the same on
// every run, and what is written reads back to a document written the same way.
// The documents draw names and entries from small pools so that the merges
// meet shared names, colliding keys, null references and empty entries often.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "compose/config.hpp"
#include "compose/decode.hpp"
#include "compose/encode.hpp"
#include "yaml/output.hpp"
#include "yaml/source.hpp"

namespace stacksew::compose {
namespace {

// Builds compose documents as YAML text from a seeded std::mt19937, so a given seed always yields
// the same sequence of documents and a failing seed can be rerun on its own.
class DocumentGenerator {
public:
    explicit DocumentGenerator(unsigned seed) : random_(seed) {}

    // Sections come in a fixed order, and each is present two times in three. When the version
    // line and all four sections are skipped, the fallback "services: {}" keeps the text from
    // being empty.
    std::string document() {
        std::string out;
        if (chance(2)) out += "version: " + pick({"'3.8'", "'3.9'", "''", "null"}) + "\n";
        section(out, "networks", {"front", "back", "n10", "n9"}, [this] { return network(); });
        section(out, "secrets", {"key", "token"}, [this] { return "{file: " + pick({"./a", "./b", "''"}) + "}"; });
        section(out, "services", {"web", "db", "web2", "web10"}, [this] { return service(); });
        section(out, "volumes", {"data", "logs"}, [this] { return "{external: " + pick({"true", "false"}) + "}"; });
        return out.empty() ? "services: {}\n" : out;
    }

private:
    // Draws from 1..oneIn and is true only on 1, so chance(2) holds half the time and chance(6)
    // one time in six.
    bool chance(int oneIn) { return std::uniform_int_distribution<int>(1, oneIn)(random_) == 1; }

    // Every caller passes at least one choice, so size() - 1 is a valid top for the inclusive
    // range.
    std::string pick(std::initializer_list<std::string_view> choices) {
        const auto i = std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(random_);
        return std::string(choices.begin()[i]);
    }

    // A flow list of 0 to 4 entries from the pool, or null.
    std::string list(std::initializer_list<std::string_view> pool) {
        if (chance(6)) return "null";
        std::string out = "[";
        const int n = std::uniform_int_distribution<int>(0, 4)(random_);
        for (int i = 0; i < n; ++i) out += (i ? ", " : "") + pick(pool);
        return out + "]";
    }

    // The whole section is dropped one time in three. Each pool name is then kept one time in two,
    // and a kept name is written as null one time in six instead of calling body. Names keep the
    // pool's order.
    template <class Body>
    void section(std::string& out, std::string_view key, std::initializer_list<std::string_view> names, Body body) {
        if (chance(3)) return;
        out += std::string(key) + ":\n";
        for (std::string_view name : names) {
            if (chance(2)) continue;
            out += "  " + std::string(name) + ": " + (chance(6) ? std::string("null") : body()) + "\n";
        }
    }

    // Driver and external are always written. The ipam block appears two times in three with 0 to
    // 3 pools, which may repeat a subnet or be an empty {}.
    std::string network() {
        std::string out = "{driver: " + pick({"bridge", "overlay", "''"}) + ", external: " + pick({"true", "false"});
        if (!chance(3)) {
            out += ", ipam: {config: [";
            const int n = std::uniform_int_distribution<int>(0, 3)(random_);
            for (int i = 0; i < n; ++i) out += (i ? ", " : "") + pick({"{subnet: 10.0.0.0/24}", "{subnet: 10.0.1.0/24}", "{}"});
            out += "]}";
        }
        return out + "}";
    }

    std::string limits() { return "{cpus: " + pick({"'1'", "'0.5'", "''"}) + ", memory: " + pick({"1G", "512M", "''"}) + "}"; }

    // Each value is built as an argument before add runs, so the random draws for a key happen
    // even when add then drops that key one time in two. The separator goes in only once out holds
    // more than the opening brace.
    std::string service() {
        std::string out = "{";
        auto add = [&](std::string_view key, const std::string& value) {
            if (chance(2)) return;
            out += (out.size() > 1 ? ", " : "") + std::string(key) + ": " + value;
        };
        add("command", list({"run", "--fast", "''"}));
        add("cap_add", list({"NET_ADMIN", "SYS_TIME", "''"}));
        add("cap_drop", list({"ALL", "NET_ADMIN"}));
        // Never empty: an empty depends_on is written as null, which reads back as none.
        add("depends_on", chance(2) ? "[" + pick({"db", "web", "cache"}) + ", " + pick({"db", "cache"}) + "]"
                                    : "{db: " + pick({"null", "{condition: service_healthy}", "{condition: service_started}"}) +
                                          ", cache: {condition: service_started, restart: 'true'}}");
        add("deploy", chance(4) ? "{}" : "{resources: {limits: " + limits() + ", reservations: " + limits() + "}}");
        add("environment", list({"A=1", "A=2", "B=", "DEBUG", "''", "C=x=y"}));
        add("extra_hosts", list({"'a:10.0.0.1'", "'b:10.0.0.2'"}));
        add("image", pick({"nginx", "redis:7", "''"}));
        add("labels", list({"a=1", "a=2", "b", "''"}));
        add("networks", "{front: " + pick({"null", "{aliases: [x, y]}", "{aliases: [y, '', y]}", "{}"}) +
                            ", back: " + pick({"null", "{aliases: [z]}"}) + "}");
        add("ports", list({"'80:80'", "'8080:80'", "'127.0.0.1:8080:81'", "'10.0.0.1:8080:80'", "'80'", "'443'",
                           "'9000-9001:9000-9001'", "''"}));
        add("secrets", list({"key", "token"}));
        add("ulimits", "{nproc: " + pick({"0", "100", "65535"}) + ", nofile: " +
                           pick({"null", "{hard: 100, soft: 50}", "{hard: 200, soft: 0}"}) + "}");
        add("volumes", list({"'data:/var/lib/db'", "'other:/var/lib/db:ro'", "'logs:/var/log'", "/anon", "'a:b:c:d'",
                             "''"}));
        return out + "}";
    }

    std::mt19937 random_;
};

// On a failed read the test is marked failed with the text and the reader's error, and null is
// returned so the caller skips that document.
std::unique_ptr<Config> read(std::string_view text) {
    yaml::StringSource source(text);
    auto config = ReadConfig(source);
    EXPECT_TRUE(config.has_value()) << text << "\n" << config.error().text;
    return config ? std::move(*config) : nullptr;
}

std::string write(const Config& config) {
    yaml::StringOutput out;
    EXPECT_TRUE(WriteConfig(config, out).has_value());
    return out.text;
}

// Starts from a new config and applies the given member merge with each document in turn, the
// earlier result being the target. Documents that fail to read are skipped.
std::string fold(const std::vector<std::string>& documents, void (Config::*merge)(Config&)) {
    auto target = NewConfig();
    for (const std::string& text : documents) {
        auto document = read(text);
        if (document) ((*target).*merge)(*document);
    }
    return write(*target);
}

// Odd seeds fold three documents and even seeds two; for example, seed 1 gives 2 + 1 = 3. For each
// merge the fold runs twice from new targets and must give the same text, and that text, read back
// and written again, must not change.
TEST(DeepMergeProperty, DeterministicAndReadsBack) {
    for (unsigned seed = 1; seed <= 400; ++seed) {
        DocumentGenerator generate(seed);
        std::vector<std::string> documents;
        const int count = 2 + static_cast<int>(seed % 2);
        for (int i = 0; i < count; ++i) documents.push_back(generate.document());
        for (auto merge : {&Config::MergeExistingWin, &Config::MergeLastWin}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (merge == &Config::MergeLastWin ? " last wins" : " existing wins"));
            const std::string written = fold(documents, merge);
            ASSERT_EQ(fold(documents, merge), written);
            auto again = read(written);
            ASSERT_NE(again, nullptr);
            ASSERT_EQ(write(*again), written);
        }
    }
}

}  // namespace
}  // namespace stacksew::compose
