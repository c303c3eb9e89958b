// Reading and writing one document with -k: every key is kept where it
// stands, every form of the compose format is accepted, and what is written
// reads back to the same text.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/io.hpp"
#include "compose/read/decode.hpp"
#include "compose/write/encode.hpp"

namespace stacksew::compose {
namespace {

// Every read in this file goes through keepAll, so each test checks what the kept-key reader does;
// a success may still carry a null Config, which rewrite reports on its own.
Result<std::unique_ptr<Config>> readKeep(std::string_view text) {
    StringSource source(text);
    // ReadConfig is called before readKeep returns, so the source that wraps the caller's view
    // does not outlive the call.
    return ReadConfig(source, ReadOptions{.keepAll = true});
}

std::string write(const Config& config) {
    StringOutput out;
    // The writer also runs with keepAll, so keys kept on reading are written back instead of being
    // dropped.
    const auto result = WriteConfig(config, out, WriteOptions{.keepAll = true});
    // A failed write is only recorded as a test failure; the partial text is still returned, so
    // the caller's comparison shows what was written before the error.
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().text);
    // The result has already been checked above, and out.text holds whatever the writer produced.
    return out.text;
}

// Reads with -k and writes; the output must read back to itself.
std::string rewrite(std::string_view text) {
    // A read error becomes "error: " followed by the reader's text, so a table of cases can set
    // expected outputs and expected errors side by side.
    auto config = readKeep(text);
    if (!config) return "error: " + config.error().text;
    // An empty Config pointer is a successful read of no document, and it is kept apart from a
    // read error.
    if (*config == nullptr) return "(no document)";
    const std::string once = write(**config);
    // The second read takes the writer's own output, so any text the writer emits that the reader
    // refuses fails here.
    auto again = readKeep(once);
    EXPECT_TRUE(again.has_value()) << once << (again ? "" : again.error().text);
    if (again && *again) {
        // Only the second write is compared, not the two Configs, so the check is that writing is
        // a fixed point after one read and write; the value returned is still the first output.
        EXPECT_EQ(write(**again), once) << "the output does not read back to itself";
    }
    return once;
}

std::string errorOf(std::string_view text) {
    auto config = readKeep(text);
    // A read that should have failed yields "(no error)", which then shows up in the mismatch
    // message instead of an empty string.
    return config ? "(no error)" : config.error().text;
}

TEST(KeepAllRead, EveryKeyIsKeptWhereItStands) {
    // The expected text shows the anchor resolved away: x-common loses its &common and web gains
    // restart: always as its last key. Sections and keys come out in a set order, not in source
    // order, flow values become block layout, and '0.5' stays a quoted string.
    EXPECT_EQ(rewrite("name: demo\n"
                      "x-common: &common {restart: always}\n"
                      "include: [other.yml]\n"
                      "configs: {app: {file: ./app.conf}}\n"
                      "services:\n"
                      "  web:\n"
                      "    <<: *common\n"
                      "    image: nginx\n"
                      "    build: {context: ., args: {A: 1}}\n"
                      "    healthcheck: {test: [CMD, true], interval: 10s}\n"
                      "    depends_on: {db: {condition: service_healthy, required: false}}\n"
                      "    deploy: {mode: replicated, replicas: 2, resources: {limits: {cpus: '0.5', pids: 10}}}\n"
                      "    ulimits: {core: 0, nofile: {hard: 10, soft: 5}}\n"
                      "    networks: {front: {aliases: [www], ipv4_address: 10.0.0.5}}\n"
                      "networks:\n"
                      "  front: {driver: bridge, attachable: true, ipam: {driver: default, config: [{subnet: 10.0.0.0/24, "
                      "gateway: 10.0.0.1}]}}\n"
                      "volumes: {data: {driver: local}}\n"
                      "secrets: {token: {environment: TOKEN}}\n"),
              "networks:\n"
              "  front:\n"
              "    driver: bridge\n"
              "    ipam:\n"
              "      config:\n"
              "        - subnet: 10.0.0.0/24\n"
              "          gateway: 10.0.0.1\n"
              "      driver: default\n"
              "    attachable: true\n"
              "secrets:\n"
              "  token:\n"
              "    environment: TOKEN\n"
              "services:\n"
              "  web:\n"
              "    depends_on:\n"
              "      db:\n"
              "        condition: service_healthy\n"
              "        required: false\n"
              "    deploy:\n"
              "      resources:\n"
              "        limits:\n"
              "          cpus: \"0.5\"\n"
              "          pids: 10\n"
              "      mode: replicated\n"
              "      replicas: 2\n"
              "    image: nginx\n"
              "    networks:\n"
              "      front:\n"
              "        aliases:\n"
              "          - www\n"
              "        ipv4_address: 10.0.0.5\n"
              "    ulimits:\n"
              "      nofile:\n"
              "        hard: 10\n"
              "        soft: 5\n"
              "      core: 0\n"
              "    build:\n"
              "      args:\n"
              "        A: 1\n"
              "      context: .\n"
              "    healthcheck:\n"
              "      interval: 10s\n"
              "      test:\n"
              "        - CMD\n"
              "        - true\n"
              "    restart: always\n"
              "volumes:\n"
              "  data:\n"
              "    driver: local\n"
              "configs:\n"
              "  app:\n"
              "    file: ./app.conf\n"
              "include:\n"
              "  - other.yml\n"
              "name: demo\n"
              "x-common:\n"
              "  restart: always\n");
}

// A value that the field cannot hold is kept whole at the smallest key and
// written in the field's slot.
TEST(KeepAllRead, ValuesAFieldCannotHoldStayInItsSlot) {
    // db is written before web, and ulimit entries come out as hard then soft whatever their
    // source order. A bare nofile: 65535, a mapping entry in cap_add and external: {name: real}
    // are each written whole where the field stands.
    EXPECT_EQ(rewrite("services:\n"
                      "  web:\n"
                      "    command: echo hi\n"
                      "    image: nginx\n"
                      "    ulimits: {nproc: {soft: 1, hard: 2}, nofile: {hard: -1, soft: 5}}\n"
                      "  db:\n"
                      "    ulimits: {nofile: 65535}\n"
                      "    cap_add: [NET_ADMIN, {x: 1}]\n"
                      "volumes:\n"
                      "  data: {external: {name: real}}\n"),
              "services:\n"
              "  db:\n"
              "    cap_add:\n"
              "      - NET_ADMIN\n"
              "      - x: 1\n"
              "    ulimits:\n"
              "      nofile: 65535\n"
              "  web:\n"
              "    command: echo hi\n"
              "    image: nginx\n"
              "    ulimits:\n"
              "      nproc:\n"
              "        hard: 2\n"
              "        soft: 1\n"
              "      nofile:\n"
              "        hard: -1\n"
              "        soft: 5\n"
              "volumes:\n"
              "  data:\n"
              "    external:\n"
              "      name: real\n");
}

// A field's value is judged whole before it is bound: one entry that the
// field cannot hold keeps the whole value, entries that reading never takes
// (an own key shadows a merged one) do not count, and what the reader refuses
// stays an error however the value is judged.
TEST(KeepAllRead, AFieldsFormIsJudgedBeforeItIsBound) {
    // Each case pairs a source text with what rewrite returns, which is either the written text or
    // "error: " plus the reader's message.
    const struct {
        const char* text;
        const char* written;
    } cases[] = {
        {"services:\n  web:\n    networks: {<<: {front: 5}, front: {aliases: [a]}}\n",
         "services:\n  web:\n    networks:\n      front:\n        aliases:\n          - a\n"},
        {"services:\n  web:\n    networks: {<<: {back: 5}, front: {}}\n",
         "services:\n  web:\n    networks:\n      back: 5\n      front: {}\n"},
        {"services:\n  web:\n    depends_on: [db, !!str cache]\n",
         "services:\n  web:\n    depends_on:\n      - cache\n      - db\n"},
        {"services:\n  web:\n    depends_on: [db, {x: 1}]\n",
         "services:\n  web:\n    depends_on:\n      - db\n      - x: 1\n"},
        {"services:\n  web:\n    cap_add: [{x: 1, x: 2}, {y: 1}]\n",
         "error: yaml: unmarshal errors:\n  line 3: mapping key \"x\" already defined at line 3"},
        {"services:\n  web:\n    cap_add: {a: 1, a: 2}\n",
         "error: yaml: unmarshal errors:\n  line 3: mapping key \"a\" already defined at line 3"},
        {"services:\n  web:\n    cap_add: [{x: 1}, !foo y]\n", "error: yaml: line 3: tag !foo is not supported"},
        {"services:\n  web:\n    depends_on: [db, !override x]\n",
         "error: yaml: line 3: !override is not allowed on a list entry"},
    };
    // The source text is streamed into the failure message so the failing case can be told apart.
    for (const auto& c : cases) {
        // Case one: the merged front: 5 is shadowed by the own front, so networks binds normally.
        // Case two: back: 5 does come through the merge, so the whole mapping is kept, front: {}
        // included. The !!str tag on cache is dropped and the list is sorted, while a mapping
        // entry keeps the list in source order.
        EXPECT_EQ(rewrite(c.text), c.written) << c.text;
    }
}

TEST(KeepAllRead, OtherFormsOfModelledKeys) {
    // Expected output: environment keys are sorted and the spelling 0755 is kept. Networks come
    // out as a9, a10, back, front; a byte-by-byte order would put a10 before a9. Entries inside
    // ports and volumes have their own keys sorted, but the lists keep their source order.
    EXPECT_EQ(rewrite("services:\n"
                      "  web:\n"
                      "    environment: {B: '2', A: 0755, C: , D: true}\n"
                      "    labels: {com.example: x}\n"
                      "    networks: [front, back, a10, a9]\n"
                      "    extra_hosts: {db: 10.0.0.2}\n"
                      "    ports: ['80:80', {target: 81, published: '8081', host_ip: 127.0.0.1}]\n"
                      "    volumes: [{type: bind, source: ., target: /app}, 'data:/data']\n"
                      "    secrets: [{source: token, target: t}]\n"),
              "services:\n"
              "  web:\n"
              "    environment:\n"
              "      A: 0755\n"
              "      B: \"2\"\n"
              "      C:\n"
              "      D: true\n"
              "    extra_hosts:\n"
              "      db: 10.0.0.2\n"
              "    labels:\n"
              "      com.example: x\n"
              "    networks:\n"
              "      - a9\n"
              "      - a10\n"
              "      - back\n"
              "      - front\n"
              "    ports:\n"
              "      - 80:80\n"
              "      - host_ip: 127.0.0.1\n"
              "        published: \"8081\"\n"
              "        target: 81\n"
              "    secrets:\n"
              "      - source: token\n"
              "        target: t\n"
              "    volumes:\n"
              "      - source: .\n"
              "        target: /app\n"
              "        type: bind\n"
              "      - data:/data\n");
}

// Scalars keep their type: texts that would read as something else are
// quoted, other scalars are written as the source spelled them, with the tag
// that gave them their type where the spelling alone would not.
TEST(KeepAllRead, ScalarsKeepTheirType) {
    // In the expected text, !!str 80 loses its tag because the quotes alone make it a string,
    // while !!float 1 keeps its tag. 0x1F, 1e3 and .inf keep their spelling, and the two-space
    // timestamp-like text stays quoted.
    EXPECT_EQ(rewrite("x-values:\n"
                      "  a: !!str 80\n"
                      "  b: 0x1F\n"
                      "  c: 1e3\n"
                      "  d: !!float 1\n"
                      "  e: 2001-12-14\n"
                      "  f: \"2001-12-14\"\n"
                      "  g: ~\n"
                      "  h: !!binary aGVsbG8=\n"
                      "  i: 'yes'\n"
                      "  j: .inf\n"
                      "  k: \"2001-12-14  21:59:43.10\"\n"),
              "x-values:\n"
              "  a: \"80\"\n"
              "  b: 0x1F\n"
              "  c: 1e3\n"
              "  d: !!float 1\n"
              "  e: 2001-12-14\n"
              "  f: \"2001-12-14\"\n"
              "  g: ~\n"
              "  h: !!binary aGVsbG8=\n"
              "  i: \"yes\"\n"
              "  j: .inf\n"
              "  k: \"2001-12-14  21:59:43.10\"\n");
}

// Kept scalars are written as their file wrote them; record fields keep the
// record layout (a null service or volume is written "null").
TEST(KeepAllRead, ScalarsAsTheirFileSpelledThem) {
    // Each case has a name, which is streamed into the failure message, a source text and the
    // expected written text.
    const struct {
        const char* name;
        const char* text;
        const char* written;
    } cases[] = {
        {"nulls_in_a_mapping",
         "x-n:\n  a: ~\n  b: null\n  c: Null\n  d: NULL\n  e:\n  f: !!null\n  g: !!null ''\n  h: !!null ~\n",
         "x-n:\n  a: ~\n  b: null\n  c: Null\n  d: NULL\n  e:\n  f:\n  g:\n  h: ~\n"},
        {"nulls_in_lists", "x-l:\n  - ~\n  -\n  - - \n    - Null\n  - {a: , b: [~]}\n",
         "x-l:\n  - ~\n  -\n  - -\n    - Null\n  - a:\n    b:\n      - ~\n"},
        {"a_null_under_an_explicit_key", "x-k:\n  ? \"a\\nb\"\n  :\n  c: 1\n", "x-k:\n  ? |-\n    a\n    b\n  :\n  c: 1\n"},
        {"core_tags_kept_where_the_spelling_reads_otherwise",
         "x-t:\n  a: !!float 1\n  b: !!float 0x1F\n  c: !!float -0\n  d: !!float 1.5\n  e: !!float .inf\n"
         "  f: !!int \"12\"\n  g: !!bool 'true'\n  h: !!timestamp 2001-12-14\n  i: !!str 80\n  j: !!str\n"
         "  k: !!str ~\n",
         "x-t:\n  a: !!float 1\n  b: !!float 0x1F\n  c: !!float -0\n  d: 1.5\n  e: .inf\n  f: 12\n  g: true\n"
         "  h: 2001-12-14\n  i: \"80\"\n  j: \"\"\n  k: \"~\"\n"},
        {"binary_stays_binary_on_one_line",
         "x-b:\n  - !!binary |\n    aGVsbG8g\n    d29ybGQ=\n  - !!binary ''\n  - !!binary /w==\n",
         "x-b:\n  - !!binary aGVsbG8gd29ybGQ=\n  - !!binary \"\"\n  - !!binary /w==\n"},
        {"through_aliases", "x-a: &n ~\nx-b: *n\nx-c: &f !!float 2\nx-d: [*f]\n",
         "x-a: ~\nx-b: ~\nx-c: !!float 2\nx-d:\n  - !!float 2\n"},
        {"record_fields_keep_the_record_layout", "services:\n  web: ~\n  db:\n    image: ~\n    x-k: ~\nvolumes:\n  data:\n",
         "services:\n  db:\n    x-k: ~\n  web: null\nvolumes:\n  data: null\n"},
    };
    // Outcomes: !!null with no value or with '' becomes an empty value, while !!null ~ stays ~. A
    // key holding a newline becomes an explicit key with a |- block. A tag is dropped only where
    // the spelling already reads as that type, as with !!float 1.5, and is kept for !!float 1 even
    // through an alias. A two-line !!binary block is joined onto one line.
    for (const auto& c : cases) {
        // In the record case, the null image field vanishes while the null x-k is kept, and a null
        // web service or an empty data volume is written as "null".
        EXPECT_EQ(rewrite(c.text), c.written) << c.name;
    }
}

TEST(KeepAllRead, MarksAreNeverWritten) {
    // Expected text: !reset removes the field or service it marks (ports, args and the whole
    // service gone), and !override leaves its value written without the mark.
    EXPECT_EQ(rewrite("services:\n"
                      "  web:\n"
                      "    image: nginx\n"
                      "    ports: !reset []\n"
                      "    command: !override [a]\n"
                      "    build: {context: ., args: !reset {}, target: !override prod}\n"
                      "  gone: !reset\n"),
              "services:\n"
              "  web:\n"
              "    command:\n"
              "      - a\n"
              "    image: nginx\n"
              "    build:\n"
              "      context: .\n"
              "      target: prod\n");
}

// These expectations have no "error: " prefix because errorOf returns the reader's text unchanged.
TEST(KeepAllRead, Failures) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        // The compose format's own shapes stay type errors.
        {"hello\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `hello` into Config"},
        {"services: [a]\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!seq into map of Service"},
        {"networks: x\n", "yaml: unmarshal errors:\n  line 1: cannot unmarshal !!str `x` into map of Network"},
        {"services:\n  web: nginx\n", "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!str `nginx` into Service"},
        {"volumes:\n  data: [a]\n", "yaml: unmarshal errors:\n  line 2: cannot unmarshal !!seq into Volume"},
        // Duplicate keys in kept mappings are the reader's duplicate keys.
        {"x-a:\n  k: 1\n  k: 2\n", "yaml: unmarshal errors:\n  line 3: mapping key \"k\" already defined at line 2"},
        {"services:\n  web:\n    build: {a: 1, a: 2}\n",
         "yaml: unmarshal errors:\n  line 3: mapping key \"a\" already defined at line 3"},
        // Tags.
        {"x-a: !foo 1\n", "yaml: line 1: tag !foo is not supported"},
        {"services:\n  web:\n    image: !custom nginx\n", "yaml: line 3: tag !custom is not supported"},
        {"x-a: !!set {a: null}\n", "yaml: line 1: tag !!set is not supported"},
        {"services:\n  web:\n    ports:\n      - !reset 80:80\n", "yaml: line 4: !reset is not allowed on a list entry"},
        {"x-a:\n  - a\n  - !override b\n", "yaml: line 3: !override is not allowed on a list entry"},
        {"!reset x: 1\n", "yaml: line 1: tag !reset is not supported"},
        // Tags inside a value that !reset discards, wherever the reset stands:
        // a field, a kept key, an entry of a kept mapping, a section's entry.
        {"services:\n  web:\n    volumes: !reset\n      - ./c:/c\n      - !override \"./a:/b\"\n",
         "yaml: line 5: !override is not allowed on a list entry"},
        {"services:\n  web:\n    x-k: !reset [a, {b: !foo 1}]\n", "yaml: line 3: tag !foo is not supported"},
        {"x-a:\n  b: !reset\n    c: [!reset d]\n", "yaml: line 3: !reset is not allowed on a list entry"},
        {"services:\n  web: !reset\n    image: !custom nginx\n", "yaml: line 3: tag !custom is not supported"},
        {"services:\n  web:\n    depends_on:\n      db: !reset {condition: !x y}\n", "yaml: line 4: tag !x is not supported"},
        {"x-a: !reset\n  !override k: 1\n", "yaml: line 2: tag !override is not supported"},
        {"x-a: !reset\n  k: !!set {a: null}\n", "yaml: line 2: tag !!set is not supported"},
    };
    // Each case must fail with exactly this text; the source is attached so the failing case can
    // be identified.
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf(c.text), c.error) << c.text;
    }
}

// A discarded value may hold what a read one may: marks on mapping values,
// core tags, merge keys; one anchored reset may stand in several places.
TEST(KeepAllRead, DiscardedValuesHoldWhatReadOnesMay) {
    // Every !reset value, including the anchored one reused through *r both inside db and at the
    // top level as x-m, disappears from the output. The tags and merge keys inside them do not
    // raise an error, so only the two images remain.
    EXPECT_EQ(rewrite("services:\n"
                      "  web:\n"
                      "    image: a\n"
                      "    volumes: !reset [{source: !override ., target: /b}, !!str c]\n"
                      "    build: !reset {args: !override {A: !!int 1}, <<: {x: !reset y}}\n"
                      "  db: {image: d, x-k: &r !reset [!!str a, {b: !override 1}], x-l: *r}\n"
                      "x-m: *r\n"),
              "services:\n  db:\n    image: d\n  web:\n    image: a\n");
}

TEST(KeepAllRead, DeepKeptValuesAreRefused) {
    // 1100 opening brackets followed by 1100 closing ones give a flow list nested 1100 deep, which
    // is past the 1000 levels named in the expected error.
    std::string deep = "x-deep: ";
    for (int i = 0; i < 1100; ++i) deep += "[";
    for (int i = 0; i < 1100; ++i) deep += "]";
    EXPECT_EQ(errorOf(deep + "\n"), "yaml: line 1: kept value nested deeper than 1000 levels");
}

TEST(KeepAllRead, AliasesAndMergeKeysAreResolved) {
    // In x-merged, the own a: 2 wins over the merged a: 1 and b comes from the merge. Anchors and
    // aliases are not written back, so every alias is expanded in full.
    EXPECT_EQ(rewrite("x-base: &base {a: 1, b: [p, q]}\n"
                      "x-copy: *base\n"
                      "x-merged: {<<: *base, a: 2}\n"),
              "x-base:\n  a: 1\n  b:\n    - p\n    - q\n"
              "x-copy:\n  a: 1\n  b:\n    - p\n    - q\n"
              "x-merged:\n  a: 2\n  b:\n    - p\n    - q\n");
}

}  // namespace
}  // namespace stacksew::compose
