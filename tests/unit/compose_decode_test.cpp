/*
 * Tests ReadConfig, which reads a compose YAML text from a StringSource and gives either a Config
 * record tree or an error whose text the tests compare exactly. The helper read wraps the text and
 * calls ReadConfig. readOk, service and errorOf build on it so that each test can state only what
 * it expects. Most tests are tables of input and expected result, run in a loop under SCOPED_TRACE
 * so that a failure names its input. Together they pin down how null, absent and empty values
 * differ, how merge keys and aliases expand, how duplicate keys are reported, and where size and
 * depth limits stop reading.
 */
#include "compose/read/decode.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>

namespace stacksew::compose {
namespace {

// The StringSource is a local of this call, so callers keep the text alive only for the call;
// every caller passes a literal or a std::string that outlives it.
Result<std::unique_ptr<Config>> read(std::string_view text) {
    StringSource source(text);
    return ReadConfig(source);
}

// Reads a document that must decode, and gives its record tree.
std::unique_ptr<Config> readOk(std::string_view text) {
    // EXPECT rather than ASSERT is used so that a helper returning a value can report a failure;
    // callers then ASSERT_TRUE on the pointer before touching it.
    auto config = read(text);
    // gtest evaluates the streamed message only when the expectation fails, so error() is read
    // only when there is no value.
    EXPECT_TRUE(config.has_value()) << config.error().text;
    if (!config) return nullptr;
    // A successful read can still give a null pointer (a null document), so that case is flagged
    // here as a failure for tests that need a record.
    EXPECT_NE(*config, nullptr);
    return std::move(*config);
}

// Returns a reference even when the service is missing, so that a test can go on comparing fields
// instead of crashing.
const Service& service(const Config& c, const std::string& name) {
    // A default-built Service is the fallback, so its fields compare as defaults after ADD_FAILURE
    // has already marked the test failed.
    static const Service none;
    // Three separate ways a service can be missing: the section is absent, the name is not a key,
    // or the key maps to a null record (as for "a:" with no value).
    if (!c.Services || !c.Services->contains(name) || !c.Services->at(name)) {
        ADD_FAILURE() << "no service " << name;
        return none;
    }
    return *c.Services->at(name);
}

// Gives the error text, or a sentinel when decoding succeeds, so that EXPECT_EQ shows a readable
// mismatch instead of reading an error that is not there.
std::string errorOf(std::string_view text) {
    auto config = read(text);
    if (config) return "(no error)";
    return config.error().text;
}

// Each case gives the exact whole error text, so the wording, the 1-based line numbers, the tag
// shown and the order of messages are all fixed by this table.
TEST(ReadConfig, FailureTexts) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "EOF"},
        {"# nothing\n", "EOF"},
        // Type errors are collected in document order and reported together.
        {"services:\n  web:\n    command: echo hi\n    environment:\n      A: b\n",
         "yaml: unmarshal errors:\n"
         "  line 3: cannot unmarshal !!str `echo hi` into list of string\n"
         "  line 5: cannot unmarshal !!map into list of string"},
        {"services:\n  web:\n    command: abcdefghij\n",
         "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!str `abcdefghij` into list of string"},
        {"services:\n  web:\n    command: abcdefghijk\n",
         "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!str `abcdefg...` into list of string"},
        {"hello\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `hello` into Config"},
        {"- a\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into Config"},
        {"services: [a]\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into map of Service"},
        {"services:\n  web: nginx\n", "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!str `nginx` into Service"},
        {"version: [3]\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into string"},
        {"version: {a: 1}\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!map into string"},
        {"networks:\n  n: {external: 'true'}\n",
         "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!str `true` into bool"},
        {"networks:\n  n: {external: 1}\n", "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!int `1` into bool"},
        {"networks:\n  n: {external: maybe}\n",
         "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!str `maybe` into bool"},
        {"volumes:\n  v: {external: 2001-01-01}\n",
         "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!timestamp `2001-01-01` into bool"},
        {"services:\n  s:\n    ulimits: {nofile: {hard: -1}}\n",
         "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!int `-1` into uint32"},
        {"services:\n  s:\n    ulimits: {nofile: {hard: 4294967296}}\n",
         "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!int `4294967296` into uint32"},
        {"services:\n  s:\n    ulimits: {nofile: {hard: '5'}}\n",
         "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!str `5` into uint32"},
        {"services:\n  s:\n    ulimits: {nofile: {hard: 1e10}}\n",
         "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!float `1e10` into uint32"},
        {"services:\n  s:\n    ulimits: {nofile: {hard: .nan}}\n",
         "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!float `.nan` into uint32"},
        {"services:\n  s:\n    ulimits: {nproc: [1]}\n",
         "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!seq into uint32"},
        {"services:\n  s:\n    ulimits:\n      nofile: 5\n",
         "yaml: unmarshal errors:\n  line 4: cannot unmarshal !!int `5` into ServiceULimitsNoFile"},
        {"services:\n  s:\n    networks: [front]\n",
         "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!seq into map of ServiceNetwork"},
        {"services:\n  s:\n    ports:\n      - target: 80\n        published: 8080\n",
         "yaml: unmarshal errors:\n  line 4: cannot unmarshal !!map into Port"},
        {"services:\n  s:\n    volumes:\n      - {type: bind}\n",
         "yaml: unmarshal errors:\n  line 4: cannot unmarshal !!map into string"},
        {"networks:\n  n:\n    ipam:\n      config: {subnet: x}\n",
         "yaml: unmarshal errors:\n  line 4: cannot unmarshal !!map into list of NetworkIPAMConfig"},
        {"networks:\n  n:\n    ipam:\n      config: [[x]]\n",
         "yaml: unmarshal errors:\n  line 4: cannot unmarshal !!seq into NetworkIPAMConfig"},
        {"services:\n  s:\n    deploy: {resources: {limits: 2}}\n",
         "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!int `2` into ServiceDeployResourcesLimits"},
        {"services:\n  ? [a]\n  : {}\n", "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!seq into string"},
        // The excerpt: a scalar shows its value whatever its tag, a collection nothing.
        {"services:\n  s:\n    image: !custom [a]\n",
         "yaml: unmarshal errors:\n  line 3: cannot unmarshal !custom into string"},
        {"services:\n  s:\n    image: !foo {a: 1}\n",
         "yaml: unmarshal errors:\n  line 3: cannot unmarshal !foo into string"},
        {"services:\n  s:\n    image: !!str {a: 1}\n",
         "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!str into string"},
        {"services:\n  s:\n    image: !!map [a]\n",
         "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!map into string"},
        {"services:\n  s:\n    command: !!seq a\n",
         "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!seq `a` into list of string"},
        {"services:\n  s:\n    command: !!seq abcdefghijk\n",
         "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!seq `abcdefg...` into list of string"},
        {"services: !!map x\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!map `x` into map of Service"},
        {"services:\n  s: !!map ''\n",
         "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!map `` into Service"},
        {"services:\n  s:\n    ulimits: {nproc: !x 5}\n",
         "yaml: unmarshal errors:\n  line 3: cannot unmarshal !x `5` into uint32"},
        // depends_on: the error of the map attempt is the one reported.
        {"services:\n  s:\n    depends_on: db\n",
         "yaml: unmarshal errors:\n  line 3: cannot unmarshal !!str `db` into map of ServiceDependsOn"},
        {"services:\n  s:\n    depends_on:\n      - db: {condition: service_healthy}\n",
         "yaml: unmarshal errors:\n  line 4: cannot unmarshal !!seq into map of ServiceDependsOn"},
        {"services:\n  s:\n    depends_on:\n      db: {condition: [a]}\n",
         "yaml: unmarshal errors:\n  line 4: cannot unmarshal !!seq into string"},
        // Duplicate keys: one message per pair, and the mapping is not read.
        {"services:\n  a: {}\n  a: {}\n", "yaml: unmarshal errors:\n  line 3: mapping key \"a\" already defined at line 2"},
        {"services:\n  a: {}\n  'a': {}\n  \"a\": {}\n",
         "yaml: unmarshal errors:\n"
         "  line 3: mapping key \"a\" already defined at line 2\n"
         "  line 4: mapping key \"a\" already defined at line 2\n"
         "  line 4: mapping key \"a\" already defined at line 3"},
        {"services:\n  \"a\\\"b\\\\\\t\\u00e9\\u00a0\": {}\n  \"a\\\"b\\\\\\t\\u00e9\\u00a0\": {}\n",
         "yaml: unmarshal errors:\n  line 3: mapping key \"a\\\"b\\\\\\t\xc3\xa9\\u00a0\" already defined at line 2"},
        {"x: 1\nx: 2\ny: [a]\ny: b\n",
         "yaml: unmarshal errors:\n"
         "  line 2: mapping key \"x\" already defined at line 1\n"
         "  line 4: mapping key \"y\" already defined at line 3"},
        {"services:\n  s:\n    command: {a: 1, a: 2}\n",
         "yaml: unmarshal errors:\n  line 3: mapping key \"a\" already defined at line 3"},
        // An alias used as a key counts as its anchored value.
        {"x: &k image\nservices:\n  web: {image: y, *k : x}\n",
         "yaml: unmarshal errors:\n  line 3: mapping key \"image\" already defined at line 3"},
        {"x: &k web\nservices:\n  web: {image: a}\n  *k : {image: b}\n",
         "yaml: unmarshal errors:\n  line 4: mapping key \"web\" already defined at line 3"},
        {"x: &k web\nservices:\n  *k : {}\n  'web': {}\n",
         "yaml: unmarshal errors:\n  line 4: mapping key \"web\" already defined at line 3"},
        {"x: &k web\nservices:\n  *k : {}\n  *k : {}\n",
         "yaml: unmarshal errors:\n  line 4: mapping key \"web\" already defined at line 3"},
        {"x: &k \"a\\tb\"\nservices:\n  \"a\\tb\": {}\n  *k : {}\n",
         "yaml: unmarshal errors:\n  line 4: mapping key \"a\\tb\" already defined at line 3"},
        // Failures that stop reading at once.
        {"a: 1\nb: c: d\n", "yaml: line 2: mapping values are not allowed in this context"},
        {"services:\n  s: *missing\n", "yaml: unknown anchor 'missing' referenced"},
        {"services:\n  s: &x\n    <<: *x\n", "yaml: anchor 'x' value contains itself"},
        {"services:\n  s:\n    <<: 5\n", "yaml: map merge requires map or sequence of maps as the value"},
        {"services:\n  s:\n    <<: [{image: a}, [b]]\n", "yaml: map merge requires map or sequence of maps as the value"},
        {"x: &l [a]\nservices:\n  s:\n    <<: *l\n", "yaml: map merge requires map or sequence of maps as the value"},
        {"services:\n  s:\n    image: !!binary aGVsbG8\n", "yaml: !!binary value contains invalid base64 data"},
        {"version: !!int abc\n", "yaml: cannot decode !!str `abc` as a !!int"},
        // A stopping failure wins over collected type errors.
        {"services:\n  a:\n    command: x\n  b: *nope\n", "yaml: unknown anchor 'nope' referenced"},
        {"services:\n  a:\n    command: x\n  b:\n    <<: 1\n",
         "yaml: map merge requires map or sequence of maps as the value"},
    };
    // Every case goes through errorOf, so a case that unexpectedly decodes shows "(no error)" as
    // the mismatch.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(errorOf(c.text), c.error);
    }
}

// A document that is null, or only a separator or comment, reads as success with a null Config.
// The last text shows that the first document decides this, even when a later one holds services.
TEST(ReadConfig, NullDocumentsGiveNoRecord) {
    // "---\n...\n" ends an empty first document, so the services in the following document are
    // never used.
    for (const char* text : {"---\n", "~\n", "null\n", "--- # empty\n", "---\n...\n---\nservices: {a: {}}\n"}) {
        SCOPED_TRACE(text);
        auto config = read(text);
        ASSERT_TRUE(config.has_value()) << config.error().text;
        EXPECT_EQ(*config, nullptr);
    }
}

// The third document is an unclosed "[" and still gives no error, so documents after the first are
// not read far enough to fail.
TEST(ReadConfig, OnlyTheFirstDocument) {
    auto c = readOk("services:\n  a: {image: x}\n---\nservices:\n  b: {image: y}\n---\n[\n");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Services->size(), 1u);
    EXPECT_TRUE(c->ExistsService("a"));
}

// A UTF-8 byte order mark is skipped before the text is read.
TEST(ReadConfig, ByteOrderMarks) {
    auto c = readOk("\xef\xbb\xbfversion: '3'\n");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Version, "3");
    // FF FE marks UTF-16 little-endian. Each ASCII character is followed by a zero byte, which is
    // that encoding of the same YAML text.
    std::string utf16 = "\xff\xfe";
    for (char ch : std::string_view("version: '3.8'\n")) {
        utf16 += ch;
        utf16 += '\0';
    }
    c = readOk(utf16);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Version, "3.8");
}

// Separates three states of a top-level section. A null value leaves it absent. An empty mapping
// makes it present and empty. An unmentioned section keeps its starting value. A key with no value
// is kept with a null record.
TEST(ReadConfig, SectionsAbsentPresentAndNull) {
    auto c = readOk("services:\nnetworks: {}\nvolumes:\n  data:\n");
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->Services.has_value());  // a null section is absent
    ASSERT_TRUE(c->Networks.has_value());
    EXPECT_TRUE(c->Networks->empty());
    ASSERT_TRUE(c->Secrets.has_value());  // not mentioned: kept as NewConfig made it
    EXPECT_TRUE(c->Secrets->empty());
    ASSERT_TRUE(c->Volumes.has_value());
    ASSERT_TRUE(c->Volumes->contains("data"));
    EXPECT_EQ(c->Volumes->at("data"), nullptr);
    // ExistsVolume counts the key itself, not the record, so a null entry still exists.
    EXPECT_TRUE(c->ExistsVolume("data"));
}

// Lists of texts drop null items, while lists of records keep them. An empty list is present, and
// a null or blank list is absent.
TEST(ReadConfig, ListsAbsentPresentAndNullItems) {
    auto c = readOk(
        "services:\n"
        "  s:\n"
        "    command: []\n"
        "    cap_add: ~\n"
        "    cap_drop:\n"
        "    environment: [A=1, ~, null, B=2]\n"
        "    ports: ['80:80', 443, ~]\n"
        "networks:\n"
        "  n:\n"
        "    ipam:\n"
        "      config: [~, {subnet: 10.0.0.0/24}]\n");
    ASSERT_TRUE(c);
    const Service& s = service(*c, "s");
    ASSERT_TRUE(s.Command.has_value());
    EXPECT_TRUE(s.Command->empty());
    EXPECT_FALSE(s.CapabilitiesAdd.has_value());
    EXPECT_FALSE(s.CapabilitiesDrop.has_value());
    // volumes is not written for this service and stays absent, unlike the top-level Secrets
    // section, which stays present and empty.
    EXPECT_FALSE(s.Volumes.has_value());
    // Four written items, two of them null (~ and null), leave two texts.
    EXPECT_EQ(s.Environments, (std::vector<std::string>{"A=1", "B=2"}));
    // The integer 443 is kept as the text "443", and the trailing ~ is dropped.
    EXPECT_EQ(s.Ports, (std::vector<Port>{{"80:80"}, {"443"}}));
    const auto& configs = c->Networks->at("n")->IPAM->Configs;
    ASSERT_TRUE(configs.has_value());
    ASSERT_EQ(configs->size(), 2u);
    // The null first entry of ipam.config stays as a null pointer, so indexes still match the
    // written list.
    EXPECT_EQ((*configs)[0], nullptr);
    EXPECT_EQ((*configs)[1]->Subnet, "10.0.0.0/24");
}

// A string field keeps the scalar as written rather than as its resolved value: 0.50 is not
// shortened to 0.5, 0x1F is not turned into 31, and yes is not turned into true.
TEST(ReadConfig, TextsKeepTheirWrittenForm) {
    const struct {
        const char* value;
        const char* text;
    } cases[] = {
        {"3.8", "3.8"},          {"0.50", "0.50"},      {"'3.8'", "3.8"},        {"\"a\\tb\"", "a\tb"},
        {"0x1F", "0x1F"},        {"yes", "yes"},        {"true", "true"},        {"1_000", "1_000"},
        {"!!binary aGVsbG8=", "hello"},                 {"!!str 12", "12"},      {"!custom x", "x"},
        {"|\n  two\n  lines", "two\nlines\n"},            {"2001-12-14", "2001-12-14"},
        {"~", ""},  // null leaves a text as it was
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto config = readOk(std::string("version: ") + c.value + "\n");
        ASSERT_TRUE(config);
        EXPECT_EQ(config->Version, c.text);
    }
}

// Boolean fields take the YAML 1.1 style spellings listed here, in several cases, and also some
// quoted forms. A null value leaves the field false.
TEST(ReadConfig, Booleans) {
    const struct {
        const char* value;
        bool result;
    } cases[] = {
        {"true", true},  {"True", true},  {"TRUE", true},   {"false", false}, {"False", false}, {"FALSE", false},
        {"yes", true},   {"Y", true},     {"on", true},     {"ON", true},     {"'yes'", true},  {"\"On\"", true},
        {"no", false},   {"n", false},    {"Off", false},   {"'NO'", false},  {"~", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Each value is placed as networks.n.external, one document per case.
        auto config = readOk(std::string("networks:\n  n:\n    external: ") + c.value + "\n");
        ASSERT_TRUE(config);
        EXPECT_EQ(config->Networks->at("n")->External, c.result);
    }
}

// uint32 fields accept sign, hex, octal, binary and underscore forms, and floats that are cut
// toward zero. For example 1.9 gives 1, -0.5 gives 0 and 4294967295.9 gives 4294967295.
TEST(ReadConfig, UnsignedIntegers) {
    const struct {
        const char* value;
        std::uint32_t result;
    } cases[] = {
        {"0", 0},          {"65535", 65535},   {"+5", 5},           {"0x10", 16},    {"0o17", 15},
        {"017", 15},       {"0b11", 3},        {"1_000", 1000},     {"-0", 0},       {"1.9", 1},
        {"-0.5", 0},       {"1e3", 1000},      {"4294967295", 4294967295u},          {"4294967295.9", 4294967295u},
        {"08", 8},         {"!!float 7", 7},   {"~", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // nproc is given in its plain scalar form and nofile in its mapping form, so every case
        // also checks that both forms decode side by side.
        auto config = readOk(std::string("services:\n  s:\n    ulimits:\n      nproc: 1\n      nofile: {hard: ") +
                             c.value + "}\n");
        ASSERT_TRUE(config);
        const Service& s = service(*config, "s");
        ASSERT_TRUE(s.ULimits && s.ULimits->NoFile);
        EXPECT_EQ(s.ULimits->NoFile->Hard, c.result);
        EXPECT_EQ(s.ULimits->NProc, 1u);
    }
}

// None of these keys causes an error. This covers the extension key at the top, unknown service
// keys, a key that differs only in case, integer and null keys, and a quoted "<<", which is not
// treated as a merge.
TEST(ReadConfig, UnknownKeysAreDropped) {
    auto c = readOk(
        "x-common: &c {restart: always}\n"
        "services:\n"
        "  web:\n"
        "    image: nginx\n"
        "    restart: always\n"
        "    healthcheck: {test: [CMD, true]}\n"
        "    Image: ignored\n"
        "    1: number key\n"
        "    ~: null key\n"
        "    '<<': quoted merge is a plain key\n");
    ASSERT_TRUE(c);
    // Image stays nginx, so the key "Image" was matched case-sensitively and did not overwrite it.
    EXPECT_EQ(service(*c, "web").Image, "nginx");
}

// A null value of a record, whether blank or ~, leaves a null pointer in its map or field rather
// than a default record.
TEST(ReadConfig, NullValuesOfRecordsAndMaps) {
    auto c = readOk(
        "services:\n"
        "  a:\n"
        "  b: ~\n"
        "  c:\n"
        "    deploy: {resources: ~}\n"
        "    networks: {front: , back: {aliases: [x]}}\n"
        "    ulimits: ~\n");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Services->at("a"), nullptr);
    EXPECT_EQ(c->Services->at("b"), nullptr);
    const Service& s = service(*c, "c");
    ASSERT_TRUE(s.Deploy);
    EXPECT_EQ(s.Deploy->Resources, nullptr);
    EXPECT_EQ(s.ULimits, nullptr);
    ASSERT_TRUE(s.Networks.has_value());
    EXPECT_EQ(s.Networks->at("front"), nullptr);
    EXPECT_EQ(s.Networks->at("back")->Aliases, (std::vector<std::string>{"x"}));
}

// Two aliases of one anchor decode into two distinct Service records with the same contents.
TEST(ReadConfig, EveryAliasUseGivesItsOwnRecords) {
    auto c = readOk(
        "x-base: &base\n"
        "  image: app\n"
        "  environment: [A=1]\n"
        "services:\n"
        "  a: *base\n"
        "  b: *base\n");
    ASSERT_TRUE(c);
    const Service& a = service(*c, "a");
    const Service& b = service(*c, "b");
    // Different addresses show that the records are not shared, so a change to one leaves the
    // other alone.
    EXPECT_NE(&a, &b);
    EXPECT_EQ(a.Image, "app");
    EXPECT_EQ(b.Image, "app");
    EXPECT_EQ(b.Environments, (std::vector<std::string>{"A=1"}));
}

// Merge keys take keys the mapping does not write itself. Sources are merged one at a time: a
// plain alias, a list of aliases, an alias whose anchor itself merges, and an inline mapping.
TEST(ReadConfig, MergeKeys) {
    const char* text =
        "x-a: &a {image: A, command: [a], cap_drop: [ALL]}\n"
        "x-b: &b {image: B, command: [b], cap_add: [NET_ADMIN], extra_hosts: [h:1.2.3.4]}\n"
        "x-c: &c {<<: *b, secrets: [s]}\n"
        "services:\n"
        "  own:\n"
        "    <<: *a\n"
        "    image: mine\n"
        "  list:\n"
        "    <<: [*a, *b]\n"
        "  nested:\n"
        "    <<: *c\n"
        "  inline:\n"
        "    <<: {image: inline}\n"
        "  nullkeep:\n"
        "    <<: *a\n"
        "    image:\n";
    auto c = readOk(text);
    ASSERT_TRUE(c);
    EXPECT_EQ(service(*c, "own").Image, "mine");
    // own writes only image, so command still comes from *a.
    EXPECT_EQ(service(*c, "own").Command, (std::vector<std::string>{"a"}));
    const Service& list = service(*c, "list");
    EXPECT_EQ(list.Image, "A");  // the first merged mapping wins
    EXPECT_EQ(list.Command, (std::vector<std::string>{"a"}));
    // cap_add exists only in *b, so later sources in a merge list still add keys that earlier ones
    // lack.
    EXPECT_EQ(list.CapabilitiesAdd, (std::vector<std::string>{"NET_ADMIN"}));
    EXPECT_EQ(list.CapabilitiesDrop, (std::vector<std::string>{"ALL"}));
    const Service& nested = service(*c, "nested");
    EXPECT_EQ(nested.Image, "B");
    // nested gets image B through *c's own merge of *b, plus c's own secrets.
    EXPECT_EQ(nested.Secrets, (std::vector<std::string>{"s"}));
    EXPECT_EQ(service(*c, "inline").Image, "inline");
    // A key written in the mapping wins even with a null value.
    EXPECT_EQ(service(*c, "nullkeep").Image, "");
}

// A key written in the mapping itself wins over a merged one of the same
// text, whatever type its plain form would resolve to.
TEST(ReadConfig, OwnKeysWinOverMergedOnesOfAnyScalarType) {
    const struct {
        const char* merged;
        const char* own;
        const char* name;
    } cases[] = {
        {"\"1\"", "1", "1"},       {"1", "\"1\"", "1"},       {"\"true\"", "true", "true"},
        {"true", "'true'", "true"}, {"\"1.0\"", "1.0", "1.0"}, {"0x1F", "0x1F", "0x1F"},
        {"\"~x\"", "~x", "~x"},     {"2001-12-14", "2001-12-14", "2001-12-14"},
    };
    for (const auto& c : cases) {
        // For the first case this builds x: &a {"1": {image: merged}, other: {image: kept}} and
        // services: {<<: *a, 1: {image: own}}, so the two "1" keys must be treated as one.
        const std::string text = std::string("x: &a {") + c.merged + ": {image: merged}, other: {image: kept}}\n" +
                                 "services: {<<: *a, " + c.own + ": {image: own}}\n";
        SCOPED_TRACE(text);
        auto config = readOk(text);
        ASSERT_TRUE(config);
        // Two services, not three, shows the merged key and the own key collapsed into one entry.
        EXPECT_EQ(config->Services->size(), 2u);
        EXPECT_EQ(service(*config, c.name).Image, "own");
        EXPECT_EQ(service(*config, "other").Image, "kept");
    }
    // Keys of different texts stay apart: 1 and 1.0 name two services.
    auto apart = readOk("x: &a {1: {image: merged}}\nservices: {<<: *a, 1.0: {image: own}}\n");
    ASSERT_TRUE(apart);
    // The integer key 1 names the service "1", its written text.
    EXPECT_EQ(service(*apart, "1").Image, "merged");
    EXPECT_EQ(service(*apart, "1.0").Image, "own");
}

TEST(ReadConfig, AliasKeyDuplicatesInALargeMapping) {
    std::string text = "x: &k s7\nservices:\n";
    for (int i = 0; i < 20; ++i) text += "  s" + std::to_string(i) + ": {}\n";
    text += "  *k : {}\n";
    EXPECT_EQ(errorOf(text), "yaml: unmarshal errors:\n  line 23: mapping key \"s7\" already defined at line 10");
}

// Merge keys also work inside the services section itself. Own service a replaces the merged a as
// a whole record, and b is taken from the merge.
TEST(ReadConfig, MergeKeysIntoSections) {
    auto c = readOk(
        "x-svcs: &svcs\n"
        "  a: {image: merged-a}\n"
        "  b: {image: merged-b}\n"
        "services:\n"
        "  <<: *svcs\n"
        "  a: {image: own-a}\n");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Services->size(), 2u);
    EXPECT_EQ(service(*c, "a").Image, "own-a");
    EXPECT_EQ(service(*c, "b").Image, "merged-b");
}

// x-template is an unknown top-level key and is dropped from the record, yet its anchor still
// serves both a plain alias and a merge.
TEST(ReadConfig, AnchorUnderDroppedKeyServesAliasesAndMerges) {
    auto c = readOk(
        "x-template: &tpl\n"
        "  image: base\n"
        "  labels: [a=b]\n"
        "services:\n"
        "  aliased: *tpl\n"
        "  merged:\n"
        "    <<: *tpl\n"
        "    image: own\n");
    ASSERT_TRUE(c);
    EXPECT_EQ(service(*c, "aliased").Image, "base");
    EXPECT_EQ(service(*c, "merged").Image, "own");
    EXPECT_EQ(service(*c, "merged").Labels, (std::vector<std::string>{"a=b"}));
}

// depends_on takes a list of names or a mapping of name to record, and both fill the same
// container.
TEST(ReadConfig, DependsOnForms) {
    auto c = readOk(
        "x: &deps [web]\n"
        "services:\n"
        "  list:\n"
        "    depends_on: [db, cache, ~, db]\n"
        "  map:\n"
        "    depends_on:\n"
        "      db: {condition: service_healthy, restart: true, other: x}\n"
        "      cache: {condition: service_started}\n"
        "      empty: {}\n"
        "      none:\n"
        "  emptyseq:\n"
        "    depends_on: []\n"
        "  emptymap:\n"
        "    depends_on: {}\n"
        "  nulldeps:\n"
        "    depends_on: ~\n"
        "  aliased:\n"
        "    depends_on: *deps\n");
    ASSERT_TRUE(c);
    const auto& list = service(*c, "list").DependsOnContainer;
    ASSERT_TRUE(list && list->DependsOn);
    // [db, cache, ~, db] gives 2 entries: the null is dropped and the repeated db collapses.
    EXPECT_EQ(list->DependsOn->size(), 2u);
    for (const char* name : {"db", "cache"}) {
        ASSERT_TRUE(list->DependsOn->at(name)) << name;
        // Names from the list form get the condition service_started and an empty restart.
        EXPECT_EQ(list->DependsOn->at(name)->Condition, "service_started");
        EXPECT_EQ(list->DependsOn->at(name)->Restart, "");
    }
    // Slice keeps the written names, including the duplicate, but not the null.
    EXPECT_EQ(list->Slice, (std::vector<std::string>{"db", "cache", "db"}));

    const auto& map = service(*c, "map").DependsOnContainer;
    ASSERT_TRUE(map && map->DependsOn);
    ASSERT_EQ(map->DependsOn->size(), 4u);
    EXPECT_EQ(map->DependsOn->at("db")->Condition, "service_healthy");
    // restart: true is kept as the text "true".
    EXPECT_EQ(map->DependsOn->at("db")->Restart, "true");
    EXPECT_EQ(map->DependsOn->at("cache")->Condition, "service_started");
    // In the mapping form an empty record gets no default condition, and a blank value gives a
    // null entry.
    EXPECT_EQ(map->DependsOn->at("empty")->Condition, "");
    EXPECT_EQ(map->DependsOn->at("none"), nullptr);

    for (const char* name : {"emptyseq", "emptymap"}) {
        const auto& d = service(*c, name).DependsOnContainer;
        ASSERT_TRUE(d && d->DependsOn) << name;
        EXPECT_TRUE(d->DependsOn->empty()) << name;
    }
    // A null depends_on leaves the container null, while the empty list and empty mapping above
    // give an empty one.
    EXPECT_EQ(service(*c, "nulldeps").DependsOnContainer, nullptr);
    const auto& aliased = service(*c, "aliased").DependsOnContainer;
    ASSERT_TRUE(aliased && aliased->DependsOn);
    EXPECT_TRUE(aliased->DependsOn->contains("web"));
}

// 100000 nested brackets exceed the depth limit of 10000 named in the message, so reading ends
// with an error instead of going that deep.
TEST(ReadConfig, DeepNestingEndsWithAClearError) {
    std::string text = "services:\n  s:\n    command: ";
    text += std::string(100000, '[');
    text += std::string(100000, ']');
    EXPECT_EQ(errorOf(text), "yaml: line 3: exceeded max depth of 10000");
}

// Each of 12 levels merges 9 aliases of the level below, so a full expansion of *a12 would take
// 9^12 = 282429536481 merges; reading stops with the aliasing error instead.
TEST(ReadConfig, MergeBombEndsWithExcessiveAliasing) {
    std::string text = "x-0: &a0 {image: lol, k1: lol, k2: lol, k3: lol}\n";
    for (int i = 1; i <= 12; ++i) {
        text += "x-" + std::to_string(i) + ": &a" + std::to_string(i) + " {<<: [";
        for (int k = 0; k < 9; ++k) text += (k ? ", *a" : "*a") + std::to_string(i - 1);
        text += "]}\n";
    }
    text += "services:\n  web:\n    <<: *a12\n";
    EXPECT_EQ(errorOf(text), "yaml: document contains excessive aliasing");
}

TEST(ReadConfig, AliasBombOfListsStopsAtTheFirstLevel) {
    // Lists of texts hold no lists, so the expansion stops at each first item.
    std::string text = "x-a: &a [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
    std::string prev = "a";
    for (char name = 'b'; name <= 'j'; ++name) {
        text += std::string("x-") + name + ": &" + name + " [";
        for (int k = 0; k < 9; ++k) text += (k ? ", *" : "*") + prev;
        text += "]\n";
        prev = std::string(1, name);
    }
    text += "services:\n  s:\n    command: *j\n";
    const std::string error = errorOf(text);
    // Only the start is checked, since further messages may follow the first one.
    EXPECT_TRUE(error.starts_with("yaml: unmarshal errors:\n  line 9: cannot unmarshal !!seq into string")) << error;
}

TEST(ReadConfig, LargeTextRepeatedByAliasesIsRefused) {
    // 2u << 20 is 2 MiB of text, and 100 aliases of it would make about 200 MiB.
    std::string text = "x: &big " + std::string(2u << 20, 'a') + "\nservices:\n  s:\n    command: [";
    for (int i = 0; i < 100; ++i) text += i ? ", *big" : "*big";
    text += "]\n";
    EXPECT_EQ(errorOf(text), "yaml: document contains excessive aliasing");
    // Through the names of depends_on, in lists that each stay under the
    // limit, the bytes count for the whole document too.
    text = "x: &big " + std::string(1u << 20, 'a') + "\nservices:\n";
    // Five lists of 40 aliases of a 1 MiB text also come to about 200 MiB across the document.
    for (int s = 0; s < 5; ++s) {
        text += "  s" + std::to_string(s) + ":\n    depends_on: [";
        for (int i = 0; i < 40; ++i) text += i ? ", *big" : "*big";
        text += "]\n";
    }
    EXPECT_EQ(errorOf(text), "yaml: document contains excessive aliasing");
}

// 5000 uses of one short anchored value stay under the aliasing limit, so that limit is not met by
// the number of alias uses alone.
TEST(ReadConfig, ManyAliasesOfOneValueAreAllowed) {
    std::string text = "x: &img nginx\nservices:\n";
    for (int i = 0; i < 5000; ++i) text += "  s" + std::to_string(i) + ": {image: *img}\n";
    auto c = readOk(text);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Services->size(), 5000u);
    EXPECT_EQ(service(*c, "s4999").Image, "nginx");
}

// The chain is 19999 merges deep, above the nesting limit of 10000 seen earlier, and still decodes
// with image base from the end of the chain.
TEST(ReadConfig, LongMergeChainNeedsNoDeepStack) {
    std::string text = "x-0: &a0 {image: base}\n";
    for (int i = 1; i < 20000; ++i) {
        text += "x-" + std::to_string(i) + ": &a" + std::to_string(i) + " {<<: *a" + std::to_string(i - 1) + "}\n";
    }
    text += "services:\n  web:\n    <<: *a19999\n";
    auto c = readOk(text);
    ASSERT_TRUE(c);
    EXPECT_EQ(service(*c, "web").Image, "base");
}

TEST(ReadConfig, DuplicateKeysOfALargeMappingInKeyOrder) {
    // Large mappings are checked by sorting; the messages still come per
    // earlier key, in document order.
    const char* names[] = {"k1", "b", "k3", "a", "k1", "c", "d", "e", "f", "g", "h", "i",
                           "j", "k", "l", "m", "k3", "n", "k1", "'a'", "*x", "o"};
    std::string text = "x: &x 1\nservices:\n";
    for (const char* n : names) text += std::string("  ") + n + ": {}\n";
    EXPECT_EQ(errorOf(text),
              "yaml: unmarshal errors:\n"
              "  line 7: mapping key \"k1\" already defined at line 3\n"
              "  line 21: mapping key \"k1\" already defined at line 3\n"
              "  line 19: mapping key \"k3\" already defined at line 5\n"
              "  line 22: mapping key \"a\" already defined at line 6\n"
              "  line 21: mapping key \"k1\" already defined at line 7");
}

// 3000 copies of one key would make 3000*2999/2 = 4498500 pairs, and the check shows that reading
// still ends with the first pair in place.
TEST(ReadConfig, ManyDuplicateKeysStayBounded) {
    std::string text = "services:\n";
    for (int i = 0; i < 3000; ++i) text += "  a: {}\n";
    const std::string error = errorOf(text);
    ASSERT_TRUE(error.starts_with("yaml: unmarshal errors:\n  line 3: mapping key \"a\" already defined at line 2"));
}

TEST(ReadConfig, AliasedMappingWithDuplicatesStaysBounded) {
    std::string text = "x: &m {";
    for (int i = 0; i < 40; ++i) text += "k" + std::to_string(i % 20) + ": v, ";
    text += "}\nservices:\n  s:\n    command: [";
    for (int i = 0; i < 30000; ++i) text += i ? ", *m" : "*m";
    text += "]\n";
    // The header line adds one newline and messages are joined by newlines with none at the end,
    // so 10000 newlines means 9999 separators between exactly 10000 messages.
    const std::string error = errorOf(text);
    ASSERT_TRUE(error.starts_with("yaml: unmarshal errors:\n  line 1: mapping key \"k0\" already defined at line 1\n"));
    // Recording stops at 10000 messages.
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 10000);
}

}  // namespace
}  // namespace stacksew::compose
