// What the reader notes for --explain: each value's source and line as the
// comments give them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/io.hpp"
#include "compose/model/config.hpp"
#include "compose/model/origin.hpp"
#include "compose/merge/merge.hpp"
#include "compose/read/decode.hpp"
#include "compose/write/encode.hpp"

namespace stacksew::compose {

// Defined beside the model's origin tests.
void PrintTo(const Origin& o, std::ostream* out);

namespace {

using Origins = std::vector<Origin>;

// The position of field `key` in R's field table.
template <class R>
std::size_t indexOf(std::string_view key) {
    // Walks R::fields() with a fold over the comma operator. Each field compares its key while i
    // counts up beside it, so found ends at the last matching position. For fields image, ports,
    // command and the key ports, found becomes 1.
    std::size_t i = 0;
    std::size_t found = std::numeric_limits<std::size_t>::max();
    std::apply([&](const auto&... f) { ((found = f.key == key ? i : found, ++i), ...); }, R::fields());
    // A key that no field carries fails the test here, but the maximum size_t is still returned,
    // so the caller's Field, Entries or NullEntry lookup receives that index.
    EXPECT_NE(found, std::numeric_limits<std::size_t>::max()) << key;
    return found;
}

// Expects the named service to exist in the map and its pointer to be non-null, since the result
// of at is dereferenced at once.
const Service& service(const Config& c, const std::string& name) { return *c.Services->at(name); }

template <class R>
Origins fieldOf(const R& rec, std::string_view key) {
    // Gives the origins of the field as a whole. For a list this is the line of its key, not of
    // its entries, as the ports and depends_on probes expect.
    return rec.Kept.Origins().Field(indexOf<R>(key)).Origins();
}

template <class R>
Origins entriesOf(const R& rec, std::string_view key) {
    Origins out;
    const RecordOrigins origins = rec.Kept.Origins();
    for (OriginRef r : origins.Entries(indexOf<R>(key))) {
        const Origins os = r.Origins();
        out.insert(out.end(), os.begin(), os.end());
    }
    return out;
}

template <class R>
Origins nullOf(const R& rec, std::string_view key, std::string_view name) {
    // Gives the origin of a map entry written with no value, found by the record's field and the
    // entry's name, for example back under web's networks.
    return rec.Kept.Origins().NullEntry(indexOf<R>(key), name).Origins();
}

// Follows path through kept values. The first key is looked up in the service's kept keys, and
// each later key in the value found before it.
Origins keptOf(const Config& c, const std::string& name, std::initializer_list<std::string_view> path) {
    const KeptValue* v = service(c, name).Kept.Find(*path.begin());
    for (auto it = path.begin() + 1; v != nullptr && it != path.end(); ++it) v = v->Find(*it);
    // A step that finds nothing gives the single origin {0,0}. No probe expects it, so a lost kept
    // value fails the comparison instead of dereferencing null.
    if (v == nullptr) return {{0, 0}};
    return v->origin().Origins();
}

// One check in a read case: a label shown on failure, a getter run on the read config, and the
// origins it must return as {source, line} pairs.
struct Probe {
    const char* what;
    std::function<Origins(const Config&)> get;
    Origins expected;
};

// Holds one document, read as source number source. When keepAll is set, the probes need kept
// values, so the test reads that document only with -k.
struct ReadCase {
    const char* name;
    bool keepAll;
    std::uint32_t source;
    std::string document;
    std::vector<Probe> probes;
};

std::vector<ReadCase> readCases() {
    // The web and image lambdas are shared by most cases: web looks up the service named web, and
    // image gives its image field's origins.
    const auto web = [](const Config& c) -> const Service& { return service(c, "web"); };
    const auto image = [web](const Config& c) { return fieldOf(web(c), "image"); };
    return {
        {"a scalar at its own line",
         false,
         2,
         "services:\n  web:\n    image: nginx\n",
         {{"image", image, {{2, 3}}},
          {"the service at its key", [web](const Config& c) { return web(c).Kept.OriginOfSelf().Origins(); }, {{2, 2}}},
          {"the section at its key", [](const Config& c) { return fieldOf(c, "services"); }, {{2, 1}}}}},
        {"lines counted past comments and blank lines",
         false,
         3,
         "# top\n\nversion: '3'\nservices:\n  web:\n\n    # the image\n    image: nginx\n",
         {{"image", image, {{3, 8}}}, {"version", [](const Config& c) { return fieldOf(c, "version"); }, {{3, 3}}}}},
        {"a scalar below its key", false, 2, "services:\n  web:\n    image:\n      nginx\n", {{"image", image, {{2, 4}}}}},
        {"a scalar's anchor starts it",
         false,
         2,
         "services:\n  web:\n    image: &i\n      nginx\n",
         {{"image", image, {{2, 3}}}}},
        {"a block text at its indicator",
         false,
         2,
         "services:\n  web:\n    image: >-\n      nginx\n",
         {{"image", image, {{2, 3}}}}},
        {"a list at its key, its entries at theirs",
         false,
         2,
         "services:\n  web:\n    ports:\n      - 80:80\n\n      - \"443:443\"\n",
         {{"ports", [web](const Config& c) { return fieldOf(web(c), "ports"); }, {{2, 3}}},
          {"entries", [web](const Config& c) { return entriesOf(web(c), "ports"); }, {{2, 4}, {2, 6}}}}},
        {"a flow list over two lines",
         false,
         2,
         "services:\n  web:\n    command: [run,\n      --fast]\n",
         {{"entries", [web](const Config& c) { return entriesOf(web(c), "command"); }, {{2, 3}, {2, 4}}}}},
        {"an alias names the anchored node",
         false,
         2,
         "x-img: &img nginx\nx-ports: &p\n  - 80:80\nservices:\n  web:\n    image: *img\n    ports: *p\n",
         {{"image", image, {{2, 1}}},
          {"entries", [web](const Config& c) { return entriesOf(web(c), "ports"); }, {{2, 3}}}}},
        {"a merge key names the merged mapping's lines",
         false,
         2,
         "x-base: &base\n  image: nginx\n  ports: [\"80:80\"]\nservices:\n  web:\n    <<: *base\n    command: [a]\n",
         {{"image", image, {{2, 2}}},
          {"ports", [web](const Config& c) { return fieldOf(web(c), "ports"); }, {{2, 3}}},
          {"entries", [web](const Config& c) { return entriesOf(web(c), "ports"); }, {{2, 3}}},
          {"command", [web](const Config& c) { return entriesOf(web(c), "command"); }, {{2, 7}}}}},
        {"depends_on names give each entry and its condition their line",
         false,
         2,
         "services:\n  web:\n    depends_on:\n      - db\n      - cache\n",
         {{"depends_on", [web](const Config& c) { return fieldOf(web(c), "depends_on"); }, {{2, 3}}},
          {"db", [web](const Config& c) { return web(c).DependsOnContainer->DependsOn->at("db")->Kept.OriginOfSelf().Origins(); },
           {{2, 4}}},
          {"db condition", [web](const Config& c) { return fieldOf(*web(c).DependsOnContainer->DependsOn->at("db"), "condition"); },
           {{2, 4}}},
          {"cache condition",
           [web](const Config& c) { return fieldOf(*web(c).DependsOnContainer->DependsOn->at("cache"), "condition"); },
           {{2, 5}}}}},
        {"depends_on entries at their keys",
         false,
         2,
         "services:\n  web:\n    depends_on:\n      db:\n        condition: service_healthy\n",
         {{"db", [web](const Config& c) { return web(c).DependsOnContainer->DependsOn->at("db")->Kept.OriginOfSelf().Origins(); },
           {{2, 4}}},
          {"db condition", [web](const Config& c) { return fieldOf(*web(c).DependsOnContainer->DependsOn->at("db"), "condition"); },
           {{2, 5}}}}},
        {"a null map entry at its key",
         false,
         2,
         "networks:\n  front:\nservices:\n  web:\n    networks:\n      back:\n      side: ~\n",
         {{"front", [](const Config& c) { return nullOf(c, "networks", "front"); }, {{2, 2}}},
          {"back", [web](const Config& c) { return nullOf(web(c), "networks", "back"); }, {{2, 6}}},
          {"side", [web](const Config& c) { return nullOf(web(c), "networks", "side"); }, {{2, 7}}}}},
        {"CR LF counts once",
         false,
         2,
         "services:\r\n  web:\r\n\r\n    image: nginx\r\n    ports:\r\n      - 80:80\r\n",
         {{"image", image, {{2, 4}}},
          {"entries", [web](const Config& c) { return entriesOf(web(c), "ports"); }, {{2, 6}}}}},
        {"a late source goes through the lists", false, 40, "services:\n  web:\n    image: nginx\n",
         {{"image", image, {{40, 3}}}}},
        {"kept values: collections at their keys, scalars at their lines",
         true,
         2,
         "services:\n  web:\n    build:\n      context: .\n      args: {A: 1}\n    x-list:\n      - a\n",
         {{"build", [](const Config& c) { return keptOf(c, "web", {"build"}); }, {{2, 3}}},
          {"context", [](const Config& c) { return keptOf(c, "web", {"build", "context"}); }, {{2, 4}}},
          {"args", [](const Config& c) { return keptOf(c, "web", {"build", "args"}); }, {{2, 5}}},
          {"A", [](const Config& c) { return keptOf(c, "web", {"build", "args", "A"}); }, {{2, 5}}},
          {"x-list", [](const Config& c) { return keptOf(c, "web", {"x-list"}); }, {{2, 6}}}}},
        {"a kept value of a late source", true, 5000, "services:\n  web:\n    build:\n      context: .\n",
         {{"build", [](const Config& c) { return keptOf(c, "web", {"build"}); }, {{5000, 3}}},
          {"context", [](const Config& c) { return keptOf(c, "web", {"build", "context"}); }, {{5000, 4}}},
          {"web", [web](const Config& c) { return web(c).Kept.OriginOfSelf().Origins(); }, {{5000, 2}}}}},
    };
}

TEST(ReadOrigins, ValuesNameTheirSourceAndLine) {
    for (const ReadCase& c : readCases()) {
        // What the fields hold reads the same with -k.
        for (bool keepAll : {c.keepAll, true}) {
            // The trace names the case and whether -k was on, so a failure shows which of the two
            // reads broke.
            SCOPED_TRACE(std::string(c.name) + (keepAll ? " (-k)" : ""));
            OriginLists lists;
            // Gives the lists c.source names, so every source number up to c.source has a name.
            // The scope then keeps these lists active while the document is read and probed.
            lists.names.assign(c.source, "f.yml");
            OriginScope scope(lists);
            StringSource source(c.document);
            // originSource tags every origin read from this document. The late-source cases use 40
            // and 5000, at and well past the 32nd source where the lists take over.
            auto config = ReadConfig(source, ReadOptions{.keepAll = keepAll, .originSource = c.source});
            // On a failed read, the reader's error text is printed.
            ASSERT_TRUE(config.has_value()) << config.error().text;
            // The expected value is itself a pointer, so it is checked for null before the probes
            // dereference it.
            ASSERT_NE(*config, nullptr);
            for (const Probe& p : c.probes) EXPECT_EQ(p.get(**config), p.expected) << p.what;
            // A case that needs -k already ran with it on the first pass, so a second pass would
            // only repeat it.
            if (c.keepAll) break;
        }
    }
}

TEST(ReadOrigins, NoneWithoutASource) {
    // No originSource is given and no lists are active, so even with -k nothing records an origin.
    StringSource source("services:\n  web:\n    image: nginx\n    build: {context: .}\n");
    auto config = ReadConfig(source, ReadOptions{.keepAll = true});
    ASSERT_TRUE(config.has_value()) << config.error().text;
    const Service& web = service(**config, "web");
    // Neither the service's kept keys nor the config's kept keys may hold origins.
    EXPECT_FALSE(web.Kept.HasOrigins());
    EXPECT_FALSE((*config)->Kept.HasOrigins());
    ASSERT_NE(web.Kept.Find("build"), nullptr);
    // The kept build value exists, but its origin converts to false because none was recorded.
    EXPECT_FALSE(web.Kept.Find("build")->origin());
}

}  // namespace
}  // namespace stacksew::compose

namespace stacksew::compose {
namespace {

// Each line of `text` that holds `needle`, with what follows its `#`.
std::vector<std::string> commentsOf(const std::string& text, std::string_view needle) {
    // Splits text on newlines. For each line containing needle, it takes the text after the first
    // two spaces, hash and space, or "(none)" when the line has no such comment.
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        // find returns npos on a last line with no newline, and min clamps it to text.size() so
        // that line ends at the text's end.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line(text.data() + at, end - at);
        if (line.find(needle) != std::string_view::npos) {
            // Only a hash preceded by two spaces counts, so a # inside a value is not taken for
            // the comment.
            const std::size_t hash = line.find("  # ");
            out.emplace_back(hash == std::string_view::npos ? "(none)" : line.substr(hash + 4));
        }
        // Steps past the newline. After the last line, at reaches or exceeds size and the loop
        // stops.
        at = end + 1;
    }
    return out;
}

// From the 32nd source on, origins no longer fit a record's words and go to
// the run's lists: every file's values still name it.
TEST(ReadOrigins, EverySourceOfALongCommandLineIsNamed) {
    // 40 sources reach past the 32nd source, so both the in-record and the list-held origins are
    // written.
    constexpr std::uint32_t kSources = 40;
    // Each merge strategy is checked both with and without -k.
    for (Strategy strategy : {Strategy::FirstWins, Strategy::ExistingWins, Strategy::LastWins}) {
        for (bool keepAll : {false, true}) {
            // The strategy is traced by its enum value as an int.
            SCOPED_TRACE(std::to_string(static_cast<int>(strategy)) + (keepAll ? " -k" : ""));
            OriginLists lists;
            // Names f1.yml to f40.yml, one per source number, so source i is written as fi.yml.
            for (std::uint32_t i = 1; i <= kSources; ++i) lists.names.push_back("f" + std::to_string(i) + ".yml");
            OriginScope scope(lists);
            auto target = NewConfig();
            for (std::uint32_t i = 1; i <= kSources; ++i) {
                const std::string n = std::to_string(i);
                std::string text = "services:\n  s" + n + ":\n    image: i" + n + "\n    ports:\n      - \"" +
                                   std::to_string(8000 + i) + ":80\"\n";
                if (keepAll) text += "    build:\n      context: c" + n + "\n";
                StringSource source(text);
                // Document i is read as source i, so its origins carry that number into the merge.
                auto document = ReadConfig(source, ReadOptions{.keepAll = keepAll, .originSource = i});
                ASSERT_TRUE(document.has_value()) << document.error().text;
                // Merge folds each document into target in source order, one call per source.
                Merge(*target, **document, strategy);
            }
            StringOutput out;
            // explain asks the writer to follow values with their origins as comments, which
            // commentsOf reads back.
            ASSERT_TRUE(WriteConfig(*target, out, WriteOptions{.keepAll = keepAll, .explain = true}).has_value());
            // 1 and 31 lie below the 32nd source, 32 and 33 at and just past it, and 40 is the
            // last.
            for (std::uint32_t i : {1u, 31u, 32u, 33u, 40u}) {
                const std::string n = std::to_string(i);
                const std::string file = "f" + n + ".yml:";
                SCOPED_TRACE(file);
                EXPECT_EQ(commentsOf(out.text, "  s" + n + ":"), std::vector<std::string>{file + "2"});
                // The trailing space in the needle keeps "image: i1" from also matching i10 to
                // i19. The colon does the same for the service key above.
                EXPECT_EQ(commentsOf(out.text, "image: i" + n + " "), std::vector<std::string>{file + "3"});
                EXPECT_EQ(commentsOf(out.text, std::to_string(8000 + i) + ":80"), std::vector<std::string>{file + "5"});
                if (keepAll) {
                    EXPECT_EQ(commentsOf(out.text, "context: c" + n + " "), std::vector<std::string>{file + "7"});
                }
            }
            const std::vector<std::string> services = commentsOf(out.text, "services:");
            ASSERT_EQ(services.size(), 1u);
            EXPECT_NE(services[0].find("f1.yml:1, f2.yml:1"), std::string::npos) << services[0];
            EXPECT_NE(services[0].find("f39.yml:1, f40.yml:1"), std::string::npos) << services[0];
        }
    }
}

}  // namespace
}  // namespace stacksew::compose
