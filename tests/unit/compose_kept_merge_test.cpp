// The merges of kept keys and of the other forms of modelled keys, per
// strategy: documents read with -k are folded first to last and written with -k.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/io.hpp"
#include "compose/read/decode.hpp"
#include "compose/write/encode.hpp"
#include "compose/merge/merge.hpp"

namespace stacksew::compose {
namespace {

// Folds the documents in order into one configuration and returns it as written text, so each
// expectation fixes values, forms, quoting and key order at once. A document that fails to read
// ends the fold with its error text behind an "error: " prefix, which no expected output starts
// with; a write failure returns its text unprefixed. keepAll, true by default, sets both the read
// and the write options, so one call runs wholly with -k or wholly without.
std::string fold(const std::vector<std::string>& documents, Strategy strategy, bool keepAll = true) {
    // Each call starts from a new configuration, so the three strategies of one case share no
    // state; the first document merges into this empty target like any later one.
    auto target = NewConfig();
    for (const std::string& text : documents) {
        StringSource source(text);
        // With keepAll off, a tag such as !override instructs nothing, as emptied_by_an_override
        // below shows.
        auto document = ReadConfig(source, ReadOptions{.keepAll = keepAll});
        if (!document) return "error: " + document.error().text;
        // A document that reads to no configuration is skipped rather than merged.
        if (*document == nullptr) continue;
        // Each document merges into the result of all earlier ones; the strategy decides, key by
        // key, which side's value stands.
        Merge(*target, **document, strategy);
    }
    StringOutput out;
    // The output counts only if writing succeeds; otherwise the error text is returned and
    // compared against the expected output.
    if (auto written = WriteConfig(*target, out, WriteOptions{.keepAll = keepAll}); !written) {
        return written.error().text;
    }
    return out.text;
}

// One merge scenario: the documents are folded under each strategy with -k, and each of the three
// strings is the complete expected output for one strategy.
struct Case {
    // Also the gtest parameter name, so it must be unique within its array and made only of
    // letters, digits and underscores.
    const char* name;
    std::vector<std::string> documents;
    // Expected under Strategy::FirstWins, the default strategy.
    const char* firstWins;
    const char* existingWins;
    const char* lastWins;
};

// Parameters are whole Case values; each INSTANTIATE_TEST_SUITE_P below runs PerStrategy over one
// array.
class KeptMerge : public ::testing::TestWithParam<Case> {};

// Each EXPECT_EQ folds afresh, so a failure under one strategy does not hide the others, and the
// streamed text names the strategy in the failure message.
TEST_P(KeptMerge, PerStrategy) {
    const Case& c = GetParam();
    // In these expectations a name already in the result keeps its whole value under FirstWins,
    // and only new names are added: x-a gains r, but p gains no w.
    EXPECT_EQ(fold(c.documents, Strategy::FirstWins), c.firstWins) << "default strategy";
    // Under ExistingWins the result's values stand but new names and entries are added down into
    // nested mappings, as p gaining w: 2 while v stays 1 shows.
    EXPECT_EQ(fold(c.documents, Strategy::ExistingWins), c.existingWins) << "existing wins";
    // Under LastWins incoming values replace earlier ones, a null excepted, and the !reset and
    // !override marks take effect.
    EXPECT_EQ(fold(c.documents, Strategy::LastWins), c.lastWins) << "last wins";
}

// Top-level keys. In configs_merge_their_definitions_by_the_rules the labels list [a=1] meeting
// the mapping {a: '2', b: '3'} stays a list: a=1, b=3 under existing wins, a=2, b=3 under last
// wins, and db, new, is added under every strategy. In
// late_top_level_keys_take_the_first_value_given the first document gives configs, name and x-late
// no value and resets models, so the second supplies them under every strategy: name is proj even
// under first wins, and the third document's name: other counts only under last wins.
const Case kTopLevel[] = {
    {"mapping_keys_gather_names_or_merge",
     {"x-a: {p: {v: 1}, q: 1}\n", "x-a: {p: {v: 2, w: 2}, r: 2}\n"},
     "x-a:\n  p:\n    v: 1\n  q: 1\n  r: 2\n",
     "x-a:\n  p:\n    v: 1\n    w: 2\n  q: 1\n  r: 2\n",
     "x-a:\n  p:\n    v: 2\n    w: 2\n  q: 1\n  r: 2\n"},
    {"other_keys_keep_the_first_value_or_merge_as_values",
     {"name: one\n", "name: two\n"},
     "name: one\n",
     "name: one\n",
     "name: two\n"},
    {"include_is_gathered_under_every_strategy",
     {"include: [a.yml, {path: b.yml}]\n", "include: [a.yml, c.yml, {path: b.yml}]\n"},
     "include:\n  - a.yml\n  - path: b.yml\n  - c.yml\n",
     "include:\n  - a.yml\n  - path: b.yml\n  - c.yml\n",
     "include:\n  - a.yml\n  - path: b.yml\n  - c.yml\n"},
    {"configs_merge_their_definitions_by_the_rules",
     {"configs: {app: {file: ./a, labels: [a=1]}}\n", "configs: {app: {file: ./b, labels: {a: '2', b: '3'}}, db: {file: ./d}}\n"},
     "configs:\n  app:\n    file: ./a\n    labels:\n      - a=1\n  db:\n    file: ./d\n",
     "configs:\n  app:\n    file: ./a\n    labels:\n      - a=1\n      - b=3\n  db:\n    file: ./d\n",
     "configs:\n  app:\n    file: ./b\n    labels:\n      - a=2\n      - b=3\n  db:\n    file: ./d\n"},
    {"late_top_level_keys_take_the_first_value_given",
     {"configs:\nmodels: !reset {m: {model: a}}\nname:\nx-late:\nx-null:\n",
      "configs: {app: {file: ./a}}\nmodels: {llm: {model: b}}\nname: proj\nx-late: {k: v}\nx-null: null\n",
      "configs: {app: {file: ./b}, db: {file: ./d}}\nname: other\nx-late: {j: w, k: u}\n"},
     "configs:\n  app:\n    file: ./a\n  db:\n    file: ./d\nmodels:\n  llm:\n    model: b\nname: proj\nx-late:\n"
     "  j: w\n  k: v\nx-null: null\n",
     "configs:\n  app:\n    file: ./a\n  db:\n    file: ./d\nmodels:\n  llm:\n    model: b\nname: proj\nx-late:\n"
     "  j: w\n  k: v\nx-null: null\n",
     "configs:\n  app:\n    file: ./b\n  db:\n    file: ./d\nmodels:\n  llm:\n    model: b\nname: other\nx-late:\n"
     "  j: w\n  k: u\nx-null:\n"},
    {"include_entries_are_identified_by_path",
     {"include: [./db.yml, {path: [a.yml, b.yml]}, {path: ./x.yml, env_file: e}]\n",
      "include: [{path: ./db.yml, env_file: x}, {path: [a.yml, b.yml], project_directory: .}, ./other.yml, ./x.yml]\n",
      "include: [{path: ./other.yml}, {path: [b.yml, a.yml]}, {env_file: e}, {path: ./x.yml}]\n"},
     "include:\n  - ./db.yml\n  - path:\n      - a.yml\n      - b.yml\n  - env_file: e\n    path: ./x.yml\n  - ./other.yml\n"
     "  - path:\n      - b.yml\n      - a.yml\n  - env_file: e\n",
     "include:\n  - ./db.yml\n  - path:\n      - a.yml\n      - b.yml\n  - env_file: e\n    path: ./x.yml\n  - ./other.yml\n"
     "  - path:\n      - b.yml\n      - a.yml\n  - env_file: e\n",
     "include:\n  - ./db.yml\n  - path:\n      - a.yml\n      - b.yml\n  - env_file: e\n    path: ./x.yml\n  - ./other.yml\n"
     "  - path:\n      - b.yml\n      - a.yml\n  - env_file: e\n"},
    {"null_values",
     {"x-a: null\nx-b: {k: null, f: false, z: 0}\n", "x-a: 1\nx-b: {k: 1, f: true, z: 5}\n", "x-b: {k: null}\n"},
     "x-a: 1\nx-b:\n  f: false\n  k: null\n  z: 0\n",
     "x-a: 1\nx-b:\n  f: false\n  k: 1\n  z: 0\n",
     "x-a: 1\nx-b:\n  f: true\n  k: 1\n  z: 5\n"},
};
// Among the cases above, include has one result under all three strategies. An entry is identified
// by its path, so {path: ./db.yml, env_file: x} adds nothing beside ./db.yml, while {path: [b.yml,
// a.yml]} is new next to [a.yml, b.yml] and {env_file: e}, with no path, is added. In null_values
// a null is filled by a later value but false and 0 are not: existing wins turns k from null to 1
// yet keeps f: false and z: 0, and the third document's k: null leaves 1 under last wins.
INSTANTIATE_TEST_SUITE_P(TopLevel, KeptMerge, ::testing::ValuesIn(kTopLevel),
                         [](const auto& info) { return info.param.name; });

const Case kServiceKeys[] = {
    {"kept_keys_come_with_the_definition_or_merge",
     {"services: {web: {image: a, restart: always, healthcheck: {test: [CMD, a], retries: 3}}}\n",
      "services: {web: {image: b, restart: 'no', healthcheck: {test: [CMD, b], interval: 5s}}}\n"},
     "services:\n  web:\n    image: a\n    healthcheck:\n      retries: 3\n      test:\n        - CMD\n        - a\n"
     "    restart: always\n",
     "services:\n  web:\n    image: a\n    healthcheck:\n      interval: 5s\n      retries: 3\n      test:\n        - CMD\n"
     "        - a\n    restart: always\n",
     "services:\n  web:\n    image: b\n    healthcheck:\n      interval: 5s\n      retries: 3\n      test:\n        - CMD\n"
     "        - b\n    restart: \"no\"\n"},
    {"name_keyed_values_in_either_form",
     {"services: {web: {build: {args: {A: '1', B: '2'}}, sysctls: [a=1]}}\n",
      "services: {web: {build: {args: {B: '3', C: '4'}}, sysctls: {a: 2, b: 0755}}}\n"},
     "services:\n  web:\n    build:\n      args:\n        A: \"1\"\n        B: \"2\"\n    sysctls:\n      - a=1\n",
     "services:\n  web:\n    build:\n      args:\n        A: \"1\"\n        B: \"2\"\n        C: \"4\"\n    sysctls:\n"
     "      - a=1\n      - b=0755\n",
     "services:\n  web:\n    build:\n      args:\n        A: \"1\"\n        B: \"3\"\n        C: \"4\"\n    sysctls:\n"
     "      - a=2\n      - b=0755\n"},
    {"set_like_lists_and_single_values",
     {"services: {web: {dns: 8.8.8.8, expose: ['80', '81'], env_file: [a.env, {path: b.env, required: false}]}}\n",
      "services: {web: {dns: [8.8.8.8], expose: [80, 82], env_file: [{path: a.env}, b.env, c.env]}}\n",
      "services: {web: {dns: 1.1.1.1}}\n"},
     "services:\n  web:\n    dns: 8.8.8.8\n    env_file:\n      - a.env\n      - path: b.env\n        required: false\n"
     "    expose:\n      - \"80\"\n      - \"81\"\n",
     "services:\n  web:\n    dns:\n      - 8.8.8.8\n      - 1.1.1.1\n    env_file:\n      - a.env\n      - path: b.env\n"
     "        required: false\n      - c.env\n    expose:\n      - \"80\"\n      - \"81\"\n      - 82\n",
     "services:\n  web:\n    dns:\n      - 8.8.8.8\n      - 1.1.1.1\n    env_file:\n      - path: b.env\n"
     "        required: false\n      - path: a.env\n      - c.env\n    expose:\n      - \"80\"\n      - \"81\"\n      - 82\n"},
    {"devices_by_container_path_and_configs_by_source",
     {"services: {web: {devices: ['/dev/a:/dev/x', '/dev/b:/dev/y:r'], configs: [app, {source: db, target: /db}]}}\n",
      "services: {web: {devices: ['/dev/c:/dev/x', {source: /dev/d, target: /dev/z}], configs: [{source: app, "
      "target: /app}, web]}}\n"},
     "services:\n  web:\n    configs:\n      - app\n      - source: db\n        target: /db\n    devices:\n"
     "      - /dev/a:/dev/x\n      - /dev/b:/dev/y:r\n",
     "services:\n  web:\n    configs:\n      - app\n      - source: db\n        target: /db\n      - web\n    devices:\n"
     "      - /dev/a:/dev/x\n      - /dev/b:/dev/y:r\n      - source: /dev/d\n        target: /dev/z\n",
     "services:\n  web:\n    configs:\n      - source: db\n        target: /db\n      - source: app\n        target: /app\n"
     "      - web\n    devices:\n      - /dev/b:/dev/y:r\n      - /dev/c:/dev/x\n      - source: /dev/d\n        target: /dev/z\n"},
    {"extends_logging_and_build",
     {"services: {web: {extends: {service: base, file: a.yml}, logging: {driver: json-file, options: {max-size: 1m}},"
      " build: .}}\n",
      "services: {web: {extends: {service: other}, logging: {driver: syslog, options: {tag: x}}, build: {dockerfile: "
      "D}}}\n",
      "services: {web: {logging: {options: {max-file: '3'}}}}\n"},
     "services:\n  web:\n    build: .\n    extends:\n      file: a.yml\n      service: base\n    logging:\n"
     "      driver: json-file\n      options:\n        max-size: 1m\n",
     "services:\n  web:\n    build:\n      context: .\n      dockerfile: D\n    extends:\n      file: a.yml\n"
     "      service: base\n    logging:\n      driver: json-file\n      options:\n        max-file: \"3\"\n"
     "        max-size: 1m\n",
     "services:\n  web:\n    build:\n      context: .\n      dockerfile: D\n    extends:\n      service: other\n"
     "    logging:\n      driver: syslog\n      options:\n        max-file: \"3\"\n        tag: x\n"},
    {"anything_else",
     {"services: {web: {privileged: false, stop_grace_period: 10s, entrypoint: [a], shm_size: null}}\n",
      "services: {web: {privileged: true, stop_grace_period: null, entrypoint: b, shm_size: 1g}}\n"},
     "services:\n  web:\n    entrypoint:\n      - a\n    privileged: false\n    shm_size: null\n"
     "    stop_grace_period: 10s\n",
     "services:\n  web:\n    entrypoint:\n      - a\n    privileged: false\n    shm_size: 1g\n"
     "    stop_grace_period: 10s\n",
     "services:\n  web:\n    entrypoint: b\n    privileged: true\n    shm_size: 1g\n    stop_grace_period: 10s\n"},
    {"null_and_empty_entries_of_incoming_lists_are_skipped",
     {"include: [a.yml]\nservices: {web: {dns: [8.8.8.8], env_file: [a.env], configs: [app], networks: [front],"
      " ports: [{target: 80}], volumes: [{type: volume, target: /d}], secrets: [{source: s}]}}\n",
      "include: [null, '', b.yml]\nservices: {web: {dns: [null, '', 1.1.1.1], env_file: [~, ''], configs: [null, '', db],"
      " networks: [null, '', back], ports: [null, '', '9000:90'], volumes: [null, '', 'x:/x'], secrets: [null, '', t]}}\n"},
     "services:\n  web:\n    networks:\n      - front\n    ports:\n      - target: 80\n"
     "    secrets:\n      - source: s\n    volumes:\n      - target: /d\n        type: volume\n    configs:\n      - app\n"
     "    dns:\n      - 8.8.8.8\n    env_file:\n      - a.env\ninclude:\n  - a.yml\n  - b.yml\n",
     "services:\n  web:\n    networks:\n      - back\n      - front\n    ports:\n"
     "      - target: 80\n      - 9000:90\n    secrets:\n      - source: s\n      - t\n    volumes:\n      - target: /d\n"
     "        type: volume\n      - x:/x\n    configs:\n      - app\n      - db\n    dns:\n      - 8.8.8.8\n"
     "      - 1.1.1.1\n    env_file:\n      - a.env\ninclude:\n  - a.yml\n  - b.yml\n",
     "services:\n  web:\n    networks:\n      - back\n      - front\n    ports:\n"
     "      - target: 80\n      - 9000:90\n    secrets:\n      - source: s\n      - t\n    volumes:\n      - target: /d\n"
     "        type: volume\n      - x:/x\n    configs:\n      - app\n      - db\n    dns:\n      - 8.8.8.8\n"
     "      - 1.1.1.1\n    env_file:\n      - a.env\ninclude:\n  - a.yml\n  - b.yml\n"},
};
// devices are identified by container path: '/dev/c:/dev/x' adds nothing under existing wins but
// replaces '/dev/a:/dev/x' at the end under last wins; configs by source behave alike. Under
// existing wins a logging with another driver brings none of its options (tag: x is absent), while
// the third document's options, given with no driver, merge in; under last wins syslog's options
// drop max-size. A null stop_grace_period never replaces 10s, while the null shm_size is filled by
// 1g outside FirstWins. Incoming null or empty-text entries are skipped.
INSTANTIATE_TEST_SUITE_P(ServiceKeys, KeptMerge, ::testing::ValuesIn(kServiceKeys),
                         [](const auto& info) { return info.param.name; });

const Case kForms[] = {
    {"environment_mappings_stay_mappings",
     {"services: {web: {environment: {A: '1', B: 0755}}}\n", "services: {web: {environment: {A: '2', C: }}}\n"},
     "services:\n  web:\n    environment:\n      A: \"1\"\n      B: 0755\n",
     "services:\n  web:\n    environment:\n      A: \"1\"\n      B: 0755\n      C:\n",
     "services:\n  web:\n    environment:\n      A: \"2\"\n      B: 0755\n      C:\n"},
    {"environment_of_mixed_forms_becomes_a_list",
     {"services: {web: {environment: {A: '1', B: 0755}}}\n", "services: {web: {environment: [A=2, C]}}\n"},
     "services:\n  web:\n    environment:\n      A: \"1\"\n      B: 0755\n",
     "services:\n  web:\n    environment:\n      - A=1\n      - B=0755\n      - C\n",
     "services:\n  web:\n    environment:\n      - B=0755\n      - A=2\n      - C\n"},
    {"labels_list_meeting_a_mapping",
     {"services: {web: {labels: [a=1, b=2]}}\n", "services: {web: {labels: {b: '3', c: }}}\n"},
     "services:\n  web:\n    labels:\n      - a=1\n      - b=2\n",
     "services:\n  web:\n    labels:\n      - a=1\n      - b=2\n      - c\n",
     "services:\n  web:\n    labels:\n      - a=1\n      - b=3\n      - c\n"},
    {"network_lists_stay_lists_until_a_mapping_comes",
     {"services: {web: {networks: [front, back]}}\n", "services: {web: {networks: [back, a1]}}\n",
      "services: {db: {networks: [front]}}\n", "services: {db: {networks: {front: {aliases: [d]}}}}\n"},
     "services:\n  db:\n    networks:\n      - front\n  web:\n    networks:\n      - back\n      - front\n",
     "services:\n  db:\n    networks:\n      front:\n        aliases:\n          - d\n  web:\n    networks:\n"
     "      - a1\n      - back\n      - front\n",
     "services:\n  db:\n    networks:\n      front:\n        aliases:\n          - d\n  web:\n    networks:\n"
     "      - a1\n      - back\n      - front\n"},
    {"scalars_as_their_file_spelled_them",
     {"services:\n  web:\n    environment:\n      A: !!float 1\n      B: ~\n      C: !!binary aGk=\n    x-n:\n"
      "      a: ~\n      b: Null\n      c:\n      d:\n        - ~\n        -\n"
      "    x-t: {f: !!float 1, s: !!str 80, b: !!binary aGk=}\n",
      "services: {web: {environment: [D=4], x-n: {a: 1, b: 2, e: ~}, x-t: {f: 2.5, g: !!float 3}}}\n"},
     "services:\n  web:\n    environment:\n      A: !!float 1\n      B: ~\n      C: !!binary aGk=\n    x-n:\n"
     "      a: ~\n      b: Null\n      c:\n      d:\n        - ~\n        -\n    x-t:\n      b: !!binary aGk=\n"
     "      f: !!float 1\n      s: \"80\"\n",
     "services:\n  web:\n    environment:\n      - A=1\n      - B\n      - C=hi\n      - D=4\n    x-n:\n"
     "      a: 1\n      b: 2\n      c:\n      d:\n        - ~\n        -\n      e: ~\n    x-t:\n      b: !!binary aGk=\n"
     "      f: !!float 1\n      g: !!float 3\n      s: \"80\"\n",
     "services:\n  web:\n    environment:\n      - A=1\n      - B\n      - C=hi\n      - D=4\n    x-n:\n"
     "      a: 1\n      b: 2\n      c:\n      d:\n        - ~\n        -\n      e: ~\n    x-t:\n      b: !!binary aGk=\n"
     "      f: 2.5\n      g: !!float 3\n      s: \"80\"\n"},
    {"extra_hosts_mappings",
     {"services: {web: {extra_hosts: {a: 10.0.0.1}}, db: {extra_hosts: {a: 10.0.0.1}}}\n",
      "services: {web: {extra_hosts: {b: 10.0.0.2}}, db: {extra_hosts: {a: 10.0.0.9}}}\n"},
     "services:\n  db:\n    extra_hosts:\n      a: 10.0.0.1\n  web:\n    extra_hosts:\n      a: 10.0.0.1\n",
     "services:\n  db:\n    extra_hosts:\n      - a:10.0.0.1\n      - a:10.0.0.9\n  web:\n    extra_hosts:\n"
     "      a: 10.0.0.1\n      b: 10.0.0.2\n",
     "services:\n  db:\n    extra_hosts:\n      - a:10.0.0.1\n      - a:10.0.0.9\n  web:\n    extra_hosts:\n"
     "      a: 10.0.0.1\n      b: 10.0.0.2\n"},
    {"long_syntax_ports_mixed_with_short_ones",
     {"services: {web: {ports: ['127.0.0.1:8080:80', '9000:90']}}\n",
      "services: {web: {ports: [{host_ip: 127.0.0.1, published: 8080, target: 81}, {published: '9000', target: 91},"
      " {target: 92}]}}\n"},
     "services:\n  web:\n    ports:\n      - 127.0.0.1:8080:80\n      - 9000:90\n",
     "services:\n  web:\n    ports:\n      - 127.0.0.1:8080:80\n      - 9000:90\n      - target: 92\n",
     "services:\n  web:\n    ports:\n      - host_ip: 127.0.0.1\n        published: 8080\n        target: 81\n"
     "      - published: \"9000\"\n        target: 91\n      - target: 92\n"},
    {"long_syntax_volumes_by_target_and_secrets_by_source",
     {"services: {web: {volumes: ['data:/data', 'logs:/logs'], secrets: [a, {source: b}]}}\n",
      "services: {web: {volumes: [{type: volume, source: other, target: /data}], secrets: [{source: a, target: x}, c]}}\n"},
     "services:\n  web:\n    secrets:\n      - a\n      - source: b\n    volumes:\n      - data:/data\n      - logs:/logs\n",
     "services:\n  web:\n    secrets:\n      - a\n      - source: b\n      - c\n    volumes:\n      - data:/data\n"
     "      - logs:/logs\n",
     "services:\n  web:\n    secrets:\n      - source: b\n      - source: a\n        target: x\n      - c\n    volumes:\n"
     "      - logs:/logs\n      - source: other\n        target: /data\n        type: volume\n"},
    // web and api (a null key counts as none) take one entry per source, the
    // first; db is new to the result and comes as written.
    {"long_secrets_and_configs_into_a_service_without_the_key",
     {"services: {web: {image: a}, api: {image: b, secrets: null, configs: null}}\n",
      "services: {web: {secrets: [a, {source: a, target: /a}, {source: b, target: /b1}, b, {source: b, target: /b2}, \"\"],"
      " configs: [{source: x, target: /x1}, x, {source: x, target: /x2}, y]},"
      " api: {secrets: [{source: s, target: /s1}, {source: s, target: /s2}], configs: [c, c, {source: c}]},"
      " db: {secrets: [a, {source: a, target: /a}, a], configs: [{source: x}, x]}}\n"},
     "services:\n  api:\n    image: b\n    configs: null\n  db:\n    secrets:\n      - a\n"
     "      - source: a\n        target: /a\n      - a\n    configs:\n      - source: x\n      - x\n"
     "  web:\n    image: a\n",
     "services:\n  api:\n    image: b\n    secrets:\n      - source: s\n        target: /s1\n"
     "    configs:\n      - c\n  db:\n    secrets:\n      - a\n      - source: a\n        target: /a\n"
     "      - a\n    configs:\n      - source: x\n      - x\n  web:\n    image: a\n    secrets:\n"
     "      - a\n      - source: b\n        target: /b1\n    configs:\n      - source: x\n"
     "        target: /x1\n      - \"y\"\n",
     "services:\n  api:\n    image: b\n    secrets:\n      - source: s\n        target: /s1\n"
     "    configs:\n      - c\n  db:\n    secrets:\n      - a\n      - source: a\n        target: /a\n"
     "      - a\n    configs:\n      - source: x\n      - x\n  web:\n    image: a\n    secrets:\n"
     "      - a\n      - source: b\n        target: /b1\n    configs:\n      - source: x\n"
     "        target: /x1\n      - \"y\"\n"},
    // A long entry of a source or path the result has replaces it at the end,
    // a short one changes nothing, and of c only the first incoming entry counts.
    {"long_entries_replace_by_source_under_last_wins",
     {"services: {web: {secrets: [a, {source: b, target: /b}, c], configs: [x, {source: y, target: /y}],"
      " env_file: [a.env, {path: b.env, required: false}]}, api: {env_file: .env, secrets: [s, t]}}\n",
      "services: {web: {secrets: [{source: a, target: /a}, b, {source: c, target: /c1}, {source: c, target: /c2}, d],"
      " configs: [y, {source: x, target: /x}, z], env_file: [{path: a.env, required: false}, b.env, c.env]},"
      " api: {env_file: [{path: .env, required: false}], secrets: [t, s]}}\n"},
     "services:\n  api:\n    secrets:\n      - s\n      - t\n    env_file: .env\n  web:\n    secrets:\n"
     "      - a\n      - source: b\n        target: /b\n      - c\n    configs:\n      - x\n"
     "      - source: \"y\"\n        target: /y\n    env_file:\n      - a.env\n      - path: b.env\n"
     "        required: false\n",
     "services:\n  api:\n    secrets:\n      - s\n      - t\n    env_file: .env\n  web:\n    secrets:\n"
     "      - a\n      - source: b\n        target: /b\n      - c\n      - d\n    configs:\n      - x\n"
     "      - source: \"y\"\n        target: /y\n      - z\n    env_file:\n      - a.env\n"
     "      - path: b.env\n        required: false\n      - c.env\n",
     "services:\n  api:\n    secrets:\n      - s\n      - t\n    env_file:\n      - path: .env\n"
     "        required: false\n  web:\n    secrets:\n      - source: b\n        target: /b\n"
     "      - source: a\n        target: /a\n      - source: c\n        target: /c1\n      - d\n"
     "    configs:\n      - source: \"y\"\n        target: /y\n      - source: x\n        target: /x\n"
     "      - z\n    env_file:\n      - path: b.env\n        required: false\n      - path: a.env\n"
     "        required: false\n      - c.env\n"},
    // Colons inside ${...} expressions separate nothing, in a short list as
    // beside long entries.
    {"volumes_with_expressions_by_destination",
     {"services: {db: {volumes: ['${DATA:-./data}:/var/lib/postgresql/data', '${LOGS:-./logs}:/logs:ro']},"
      " web: {volumes: ['${DATA:-./data}:/data', {type: bind, source: ./logs, target: /logs}]}}\n",
      "services: {db: {volumes: ['./dev-data:/var/lib/postgresql/data']}, web: {volumes: ['./dev:/data',"
      " '${C:-./c}:/c:ro']}}\n"},
     "services:\n  db:\n    volumes:\n      - ${DATA:-./data}:/var/lib/postgresql/data\n      - ${LOGS:-./logs}:/logs:ro\n"
     "  web:\n    volumes:\n      - ${DATA:-./data}:/data\n      - source: ./logs\n        target: /logs\n"
     "        type: bind\n",
     "services:\n  db:\n    volumes:\n      - ${DATA:-./data}:/var/lib/postgresql/data\n      - ${LOGS:-./logs}:/logs:ro\n"
     "  web:\n    volumes:\n      - ${DATA:-./data}:/data\n      - source: ./logs\n        target: /logs\n"
     "        type: bind\n      - ${C:-./c}:/c:ro\n",
     "services:\n  db:\n    volumes:\n      - ${LOGS:-./logs}:/logs:ro\n      - ./dev-data:/var/lib/postgresql/data\n"
     "  web:\n    volumes:\n      - source: ./logs\n        target: /logs\n        type: bind\n      - ./dev:/data\n"
     "      - ${C:-./c}:/c:ro\n"},
    // Short entries beside long ones are rebuilt when and as the short list
    // alone would be: when an entry is set (last wins) or added (existing
    // wins), never by the default strategy nor when a list is taken whole.
    {"short_volumes_beside_long_ones_are_rebuilt_as_in_a_short_list",
     {"services: {web: {volumes: ['logs:/log:', {type: volume, source: data, target: /data}, 'a:b:c:d']},"
      " db: {volumes: ['logs:/log:', {type: tmpfs, target: /tmp}]}, api: {volumes: ['logs:/log:', {target: /tmp}]},"
      " job: {image: x}}\n",
      "services: {web: {volumes: ['cache:/cache', {target: /x}, 'n:/n:rw:z']}, db: {volumes: ['other:/log']},"
      " api: {volumes: []}, job: {volumes: ['logs:/log:', {target: /t}]}}\n"},
     "services:\n  api:\n    volumes:\n      - 'logs:/log:'\n      - target: /tmp\n  db:\n    volumes:\n"
     "      - 'logs:/log:'\n      - target: /tmp\n        type: tmpfs\n  job:\n    image: x\n  web:\n    volumes:\n"
     "      - 'logs:/log:'\n      - source: data\n        target: /data\n        type: volume\n      - a:b:c:d\n",
     "services:\n  api:\n    volumes:\n      - 'logs:/log:'\n      - target: /tmp\n  db:\n    volumes:\n"
     "      - 'logs:/log:'\n      - target: /tmp\n        type: tmpfs\n  job:\n    image: x\n    volumes:\n"
     "      - 'logs:/log:'\n      - target: /t\n  web:\n    volumes:\n      - logs:/log\n      - source: data\n"
     "        target: /data\n        type: volume\n      - a:b\n      - cache:/cache\n      - target: /x\n"
     "      - n:/n\n",
     "services:\n  api:\n    volumes:\n      - 'logs:/log:'\n      - target: /tmp\n  db:\n    volumes:\n"
     "      - target: /tmp\n        type: tmpfs\n      - other:/log\n  job:\n    image: x\n    volumes:\n"
     "      - 'logs:/log:'\n      - target: /t\n  web:\n    volumes:\n      - logs:/log\n      - source: data\n"
     "        target: /data\n        type: volume\n      - a:b\n      - cache:/cache\n      - target: /x\n"
     "      - n:/n\n"},
    {"a_value_the_field_cannot_hold_merges_whole",
     {"services: {web: {command: [a, b], ulimits: {nofile: {hard: 10, soft: 5}}}, db: {command: ''}}\n",
      "services: {web: {command: run it, ulimits: {nofile: 65535}}, db: {command: [x]}}\n"},
     "services:\n  db:\n    command: \"\"\n  web:\n    command:\n      - a\n      - b\n    ulimits:\n      nofile:\n"
     "        hard: 10\n        soft: 5\n",
     "services:\n  db:\n    command:\n      - x\n  web:\n    command:\n      - a\n      - b\n    ulimits:\n      nofile:\n"
     "        hard: 10\n        soft: 5\n",
     "services:\n  db:\n    command:\n      - x\n  web:\n    command: run it\n    ulimits:\n      nofile: 65535\n"},
    {"a_given_false_or_0_replaces_a_value_kept_in_another_form",
     {"volumes: {data: {external: {name: shared}}, keep: {external: {name: k}}}\n"
      "services: {web: {ulimits: {nproc: {soft: 1, hard: 2}, nofile: {hard: -1, soft: 5}}}, db: {ulimits: {nofile:"
      " {hard: -1, soft: 1}}}}\n",
      "volumes: {data: {external: false}, keep: {labels: [a=1]}}\n"
      "services: {web: {ulimits: {nproc: 0, nofile: {hard: 0, soft: 6}}}, db: {ulimits: {nofile: {soft: 2}}}}\n"},
     "services:\n  db:\n    ulimits:\n      nofile:\n        hard: -1\n        soft: 1\n  web:\n    ulimits:\n      nproc:\n"
     "        hard: 2\n        soft: 1\n      nofile:\n        hard: -1\n        soft: 5\nvolumes:\n  data:\n    external:\n"
     "      name: shared\n  keep:\n    external:\n      name: k\n",
     "services:\n  db:\n    ulimits:\n      nofile:\n        hard: -1\n        soft: 1\n  web:\n    ulimits:\n      nproc:\n"
     "        hard: 2\n        soft: 1\n      nofile:\n        hard: -1\n        soft: 5\nvolumes:\n  data:\n    external:\n"
     "      name: shared\n  keep:\n    external:\n      name: k\n    labels:\n      - a=1\n",
     "services:\n  db:\n    ulimits:\n      nofile:\n        hard: -1\n        soft: 2\n  web:\n    ulimits:\n      nofile:\n"
     "        hard: 0\n        soft: 6\nvolumes:\n  data: {}\n  keep:\n    external:\n      name: k\n    labels:\n"
     "      - a=1\n"},
    {"a_network_keeps_its_first_driver_and_external",
     {"networks: {n1: {driver: bridge}, m: {external: {name: real}}}\n",
      "networks: {n1: {driver: {x: 1}, external: true}, m: {external: false, driver: overlay}}\n"},
     "networks:\n  m:\n    external:\n      name: real\n  n1:\n    driver: bridge\n",
     "networks:\n  m:\n    external:\n      name: real\n  n1:\n    driver: bridge\n",
     "networks:\n  m:\n    external:\n      name: real\n  n1:\n    driver: bridge\n"},
    {"ipam_with_kept_keys",
     {"networks: {n1: {driver: bridge}, m: {ipam: {config: [{subnet: 10.0.0.0/24}]}}}\n",
      "networks: {n1: {ipam: {driver: default}}, m: {ipam: {config: [{subnet: 10.0.0.0/24, gateway: 10.0.0.1}]}}}\n"},
     "networks:\n  m:\n    ipam:\n      config:\n        - subnet: 10.0.0.0/24\n  n1:\n    driver: bridge\n",
     "networks:\n  m:\n    ipam:\n      config:\n        - subnet: 10.0.0.0/24\n          gateway: 10.0.0.1\n  n1:\n"
     "    driver: bridge\n    ipam:\n      driver: default\n",
     "networks:\n  m:\n    ipam:\n      config:\n        - subnet: 10.0.0.0/24\n          gateway: 10.0.0.1\n  n1:\n"
     "    driver: bridge\n    ipam:\n      driver: default\n"},
    {"dependencies_with_kept_keys_keep_the_mapping_form",
     {"services: {web: {depends_on: {db: {condition: service_started, required: false}, cache: {condition: "
      "service_started, restart: true}}}}\n",
      "services: {web: {depends_on: [queue]}}\n"},
     "services:\n  web:\n    depends_on:\n      cache:\n        condition: service_started\n        restart: true\n"
     "      db:\n        condition: service_started\n        required: false\n",
     "services:\n  web:\n    depends_on:\n      cache:\n        condition: service_started\n        restart: true\n"
     "      db:\n        condition: service_started\n        required: false\n      queue:\n"
     "        condition: service_started\n",
     "services:\n  web:\n    depends_on:\n      cache:\n        condition: service_started\n        restart: true\n"
     "      db:\n        condition: service_started\n        required: false\n      queue:\n"
     "        condition: service_started\n"},
    {"a_boolean_restart_stays_a_boolean",
     {"services: {web: {depends_on: {db: {condition: service_started, restart: false}}}}\n",
      "services: {web: {depends_on: {db: {condition: service_started, restart: 'true'}}}}\n"},
     "services:\n  web:\n    depends_on:\n      db:\n        condition: service_started\n        restart: false\n",
     "services:\n  web:\n    depends_on:\n      db:\n        condition: service_started\n        restart: false\n",
     "services:\n  web:\n    depends_on:\n      db:\n        condition: service_started\n        restart: \"true\"\n"},
    {"a_boolean_restart_true_stays_a_boolean",
     {"services: {web: {depends_on: {db: {condition: service_started, restart: true}}}}\n",
      "services: {web: {depends_on: {db: {condition: service_healthy, restart: 'false'}, cache: {condition: "
      "service_started, restart: true}}}, api: {depends_on: {db: {condition: service_started, restart: true}}}}\n"},
     "services:\n  api:\n    depends_on:\n      db:\n        condition: service_started\n"
     "        restart: true\n  web:\n    depends_on:\n      db:\n        condition: service_started\n"
     "        restart: true\n",
     "services:\n  api:\n    depends_on:\n      db:\n        condition: service_started\n"
     "        restart: true\n  web:\n    depends_on:\n      cache:\n        condition: service_started\n"
     "        restart: true\n      db:\n        condition: service_started\n        restart: true\n",
     "services:\n  api:\n    depends_on:\n      db:\n        condition: service_started\n"
     "        restart: true\n  web:\n    depends_on:\n      cache:\n        condition: service_started\n"
     "        restart: true\n      db:\n        condition: service_healthy\n        restart: \"false\"\n"},
    // A value of a form that the field cannot hold wins or loses whole; the
    // field merge must then leave the field as the winner left it.
    {"image_of_another_form_wins_or_loses_whole",
     {"services: {web: {image: [a]}, api: {image: x}}\n", "services: {web: {image: x}, api: {image: [a]}}\n"},
     "services:\n  api:\n    image: x\n  web:\n    image:\n      - a\n",
     "services:\n  api:\n    image: x\n  web:\n    image:\n      - a\n",
     "services:\n  api:\n    image:\n      - a\n  web:\n    image: x\n"},
    {"an_empty_value_of_another_form_leaves_a_text_as_it_is",
     {"secrets: {s: {file: ./a}}\nservices: {web: {deploy: {resources: {limits: {cpus: '1'}}}}}\n",
      "secrets: {s: {file: []}}\nservices: {web: {deploy: {resources: {limits: {cpus: {}}}}}}\n"},
     "secrets:\n  s:\n    file: ./a\nservices:\n  web:\n    deploy:\n      resources:\n        limits:\n"
     "          cpus: \"1\"\n",
     "secrets:\n  s:\n    file: ./a\nservices:\n  web:\n    deploy:\n      resources:\n        limits:\n"
     "          cpus: \"1\"\n",
     "secrets:\n  s:\n    file: ./a\nservices:\n  web:\n    deploy:\n      resources:\n        limits:\n"
     "          cpus: \"1\"\n"},
    {"ipam_config_of_another_form_wins_or_loses_whole",
     {"networks: {n: {ipam: {config: {a: b}}}, m: {ipam: {config: [{subnet: 10.0.0.0/24}]}}}\n",
      "networks: {n: {ipam: {config: [{subnet: 10.0.0.0/24}]}}, m: {ipam: {config: {a: b}}}}\n"},
     "networks:\n  m:\n    ipam:\n      config:\n        - subnet: 10.0.0.0/24\n  \"n\":\n    ipam:\n"
     "      config:\n        a: b\n",
     "networks:\n  m:\n    ipam:\n      config:\n        - subnet: 10.0.0.0/24\n  \"n\":\n    ipam:\n"
     "      config:\n        a: b\n",
     "networks:\n  m:\n    ipam:\n      config:\n        a: b\n  \"n\":\n    ipam:\n      config:\n"
     "        - subnet: 10.0.0.0/24\n"},
};
// Ports match short ones by host address and published port: under existing wins only {target: 92}
// is new, and under last wins the two long entries replace the short ones. A long secret, config
// or env_file entry replaces a short one of the same source or path at the end under last wins;
// api's single env_file .env becomes a list of the long entry. When short volumes are rebuilt
// under existing wins, 'logs:/log:' becomes logs:/log, 'a:b:c:d' becomes a:b and 'n:/n:rw:z'
// becomes n:/n, while job, which had no volumes, takes 'logs:/log:' as written.
INSTANTIATE_TEST_SUITE_P(Forms, KeptMerge, ::testing::ValuesIn(kForms), [](const auto& info) { return info.param.name; });

// Marks. In every case here a !reset or !override in a later document acts only under last wins:
// reset_in_a_later_file stays unchanged under the other two, while last wins drops ports and
// build's target and takes the restart: "no" given after the reset. A reset in the first document
// drops the key under every strategy, so web is {} under FirstWins and takes image b from the
// second document under existing wins. Under existing wins an override merges as a plain value, so
// ports gain 82:82, while last wins keeps only the overriding value, in its own form.
const Case kMarks[] = {
    {"reset_in_a_later_file",
     {"services: {web: {image: a, ports: ['80:80'], restart: always, build: {context: ., target: dev}}}\n",
      "services: {web: {ports: !reset [], restart: !reset null, build: {target: !reset null}}}\n",
      "services: {web: {restart: 'no'}}\n"},
     "services:\n  web:\n    image: a\n    ports:\n      - 80:80\n    build:\n      context: .\n      target: dev\n"
     "    restart: always\n",
     "services:\n  web:\n    image: a\n    ports:\n      - 80:80\n    build:\n      context: .\n      target: dev\n"
     "    restart: always\n",
     "services:\n  web:\n    image: a\n    build:\n      context: .\n    restart: \"no\"\n"},
    {"reset_in_the_first_file",
     {"services: {web: {image: !reset a, x-k: !reset 1}}\n", "services: {web: {image: b, x-k: 2}}\n"},
     "services:\n  web: {}\n",
     "services:\n  web:\n    image: b\n    x-k: 2\n",
     "services:\n  web:\n    image: b\n    x-k: 2\n"},
    {"override_replaces_whole_under_last_wins",
     {"services: {web: {ports: ['80:80', '81:81'], environment: [A=1], build: {args: {A: '1'}}}}\n",
      "services: {web: {ports: !override ['82:82'], environment: !override {B: '2'}, build: {args: !override {B: '2'}}}}\n"},
     "services:\n  web:\n    environment:\n      - A=1\n    ports:\n      - 80:80\n      - 81:81\n    build:\n      args:\n"
     "        A: \"1\"\n",
     "services:\n  web:\n    environment:\n      - A=1\n      - B=2\n    ports:\n      - 80:80\n      - 81:81\n      - 82:82\n"
     "    build:\n      args:\n        A: \"1\"\n        B: \"2\"\n",
     "services:\n  web:\n    environment:\n      B: \"2\"\n    ports:\n      - 82:82\n    build:\n      args:\n"
     "        B: \"2\"\n"},
    {"marks_on_entries_of_maps",
     {"services: {web: {image: a, networks: {front: {aliases: [x]}, back: null}}, db: {image: d}}\n",
      "services: {db: !reset , web: {networks: {front: !override {aliases: [w]}, back: !reset }}}\n"},
     "services:\n  db:\n    image: d\n  web:\n    image: a\n    networks:\n      back: null\n      front:\n"
     "        aliases:\n          - x\n",
     "services:\n  db:\n    image: d\n  web:\n    image: a\n    networks:\n      back: null\n      front:\n"
     "        aliases:\n          - x\n          - w\n",
     "services:\n  web:\n    image: a\n    networks:\n      front:\n        aliases:\n          - w\n"},
    {"override_inside_override_keeps_the_inner_definitions",
     {"services: {s: {image: a, restart: always, depends_on: {db: {condition: service_healthy}, q: {condition: "
      "service_started}}}, t: {image: t}}\nx-a: {k: {v: 0, w: 0}, j: 1}\n",
      "services: !override {s: !override {image: x, depends_on: !override {db: !override {condition: service_started}}}}\n"
      "x-a: !override {k: !override {v: 1}}\n"},
     "services:\n  s:\n    depends_on:\n      db:\n        condition: service_healthy\n      q:\n"
     "        condition: service_started\n    image: a\n    restart: always\n  t:\n    image: t\nx-a:\n  j: 1\n  k:\n"
     "    v: 0\n    w: 0\n",
     "services:\n  s:\n    depends_on:\n      db:\n        condition: service_healthy\n      q:\n"
     "        condition: service_started\n    image: a\n    restart: always\n  t:\n    image: t\nx-a:\n  j: 1\n  k:\n"
     "    v: 0\n    w: 0\n",
     "services:\n  s:\n    depends_on:\n      - db\n    image: x\nx-a:\n  k:\n    v: 1\n"},
    {"a_reset_entry_of_a_name_keyed_field_is_absent_before_its_form_is_judged",
     {"services: {web: {environment: [A=1, C=3], build: {args: [A=1, C=3]}}}\nvolumes: {v: {labels: {a: '1', c: '3'}}}\n",
      "services: {web: {environment: {A: !reset {x: 1}, B: '2'}, build: {args: {A: !reset [x], B: '2'}}}}\n"
      "volumes: {v: {labels: [a=9, b=2]}}\n",
      "volumes: {v: {labels: {a: !reset {x: 1}, d: '4'}}}\n"},
     "services:\n  web:\n    environment:\n      - A=1\n      - C=3\n    build:\n      args:\n        - A=1\n        - C=3\n"
     "volumes:\n  v:\n    labels:\n      a: \"1\"\n      c: \"3\"\n",
     "services:\n  web:\n    environment:\n      - A=1\n      - C=3\n      - B=2\n    build:\n      args:\n        - A=1\n"
     "        - C=3\n        - B=2\nvolumes:\n  v:\n    labels:\n      - a=1\n      - c=3\n      - b=2\n      - d=4\n",
     "services:\n  web:\n    environment:\n      - C=3\n      - B=2\n    build:\n      args:\n        - C=3\n        - B=2\n"
     "volumes:\n  v:\n    labels:\n      - c=3\n      - b=2\n      - d=4\n"},
    {"extra_hosts_marks_as_on_environment_entries",
     {"services: {web: {extra_hosts: {db: 10.0.0.1, cache: 10.0.0.2, old: }}, api: {extra_hosts: ['db:10.0.0.1', "
      "'db=10.0.0.3', 'cache:10.0.0.2', 'other:1.2.3.4']}}\n",
      "services: {web: {extra_hosts: {db: !override 10.0.0.9, cache: !reset , old: !reset ~, new: 10.0.0.5}}, "
      "api: {extra_hosts: {db: !override 10.0.0.9, cache: !reset }}}\n",
      "services: {web: {extra_hosts: {cache: 10.0.0.7}}}\n"},
     "services:\n  api:\n    extra_hosts:\n      - db:10.0.0.1\n      - db=10.0.0.3\n      - cache:10.0.0.2\n"
     "      - other:1.2.3.4\n  web:\n    extra_hosts:\n      cache: 10.0.0.2\n      db: 10.0.0.1\n      old:\n",
     "services:\n  api:\n    extra_hosts:\n      - db:10.0.0.1\n      - db=10.0.0.3\n      - cache:10.0.0.2\n"
     "      - other:1.2.3.4\n      - db:10.0.0.9\n  web:\n    extra_hosts:\n      - db:10.0.0.1\n      - cache:10.0.0.2\n"
     "      - 'old:'\n      - db:10.0.0.9\n      - new:10.0.0.5\n      - cache:10.0.0.7\n",
     "services:\n  api:\n    extra_hosts:\n      - other:1.2.3.4\n      - db:10.0.0.9\n  web:\n    extra_hosts:\n"
     "      cache: 10.0.0.7\n      db: 10.0.0.9\n      new: 10.0.0.5\n"},
    {"an_ipam_block_of_marks_alone_adds_nothing",
     {"networks: {n1: {driver: bridge}, m1: {ipam: {config: [{subnet: 10.0.0.0/24}], driver: default}}}\n",
      "networks: {n1: {ipam: {config: !reset []}}, m1: {ipam: {config: !reset [], driver: !reset null}}}\n"},
     "networks:\n  m1:\n    ipam:\n      config:\n        - subnet: 10.0.0.0/24\n      driver: default\n  n1:\n"
     "    driver: bridge\n",
     "networks:\n  m1:\n    ipam:\n      config:\n        - subnet: 10.0.0.0/24\n      driver: default\n  n1:\n"
     "    driver: bridge\n",
     "networks:\n  m1:\n    ipam: {}\n  n1:\n    driver: bridge\n"},
    // A network's driver and external never change through merging, but the
    // marks act on them as on any key.
    {"a_network_driver_after_a_reset_is_the_next_one_given",
     {"networks: {n: {driver: bridge}}\n", "networks: {n: {driver: !reset null}}\n",
      "networks: {n: {driver: overlay}}\n", "networks: {n: {driver: macvlan}}\n"},
     "networks:\n  \"n\":\n    driver: bridge\n",
     "networks:\n  \"n\":\n    driver: bridge\n",
     "networks:\n  \"n\":\n    driver: overlay\n"},
    {"an_override_replaces_the_other_form_of_a_field",
     {"services: {web: {environment: {A: '1'}, labels: [a=1]}}\n",
      "services: {web: {environment: !override [B=2], labels: !override {b: '2'}}}\n"},
     "services:\n  web:\n    environment:\n      A: \"1\"\n    labels:\n      - a=1\n",
     "services:\n  web:\n    environment:\n      - A=1\n      - B=2\n    labels:\n      - a=1\n      - b=2\n",
     "services:\n  web:\n    environment:\n      - B=2\n    labels:\n      b: \"2\"\n"},
    {"an_override_replaces_a_network_driver",
     {"networks: {n: {driver: bridge}}\n", "networks: {n: {driver: !override overlay}}\n"},
     "networks:\n  \"n\":\n    driver: bridge\n",
     "networks:\n  \"n\":\n    driver: bridge\n",
     "networks:\n  \"n\":\n    driver: overlay\n"},
    {"an_override_replaces_a_whole_network",
     {"networks: {n: {driver: bridge, labels: [a=1]}}\n", "networks: {n: !override {driver: overlay}}\n"},
     "networks:\n  \"n\":\n    driver: bridge\n    labels:\n      - a=1\n",
     "networks:\n  \"n\":\n    driver: bridge\n    labels:\n      - a=1\n",
     "networks:\n  \"n\":\n    driver: overlay\n"},
    // A reset driver or external stays open through a file that does not give
    // it (n in the third file), whatever form the value takes, and is fixed
    // again once given (m in the fourth file); a network that had none never
    // takes one (k's driver).
    {"a_reset_network_key_stays_open_until_given",
     {"networks: {n: {driver: bridge}, m: {external: {name: real}}, k: {external: true}}\n",
      "networks: {n: {driver: !reset null}, m: {external: !reset null}, k: {external: !reset null}}\n",
      "networks: {n: {labels: [a=1]}, m: {external: true}, k: {driver: overlay}}\n",
      "networks: {n: {driver: overlay}, m: {external: {name: late}}, k: {external: {name: other}}}\n",
      "networks: {n: {driver: macvlan}}\n"},
     "networks:\n  k:\n    external: true\n  m:\n    external:\n      name: real\n  \"n\":\n    driver: bridge\n",
     "networks:\n  k:\n    external: true\n  m:\n    external:\n      name: real\n  \"n\":\n    driver: bridge\n"
     "    labels:\n      - a=1\n",
     "networks:\n  k:\n    external:\n      name: other\n  m:\n    external: true\n  \"n\":\n    driver: overlay\n"
     "    labels:\n      - a=1\n"},
    {"a_network_key_reset_in_its_first_file",
     {"networks: {n: {driver: !reset null, external: !reset null}}\n",
      "networks: {n: {driver: overlay, external: true}}\n", "networks: {n: {driver: macvlan}}\n"},
     "networks:\n  \"n\": {}\n",
     "networks:\n  \"n\": {}\n",
     "networks:\n  \"n\":\n    external: true\n    driver: overlay\n"},
};
INSTANTIATE_TEST_SUITE_P(Marks, KeptMerge, ::testing::ValuesIn(kMarks), [](const auto& info) { return info.param.name; });

// An empty depends_on ([] or {}), wherever it comes from, is written as null by
// the layout; -k leaves it out, since the compose format refuses that null.
// Each case is folded under each strategy with -k and without it.
struct BothModesCase {
    // Inputs for one scenario, folded six ways.
    const char* name;
    std::vector<std::string> documents;
    // default, existing wins, last wins
    const char* keepAll[3];
    // The same three strategies in the same order, expected when -k is off for both reading and
    // writing.
    const char* layout[3];
};

// gtest finds this overload by argument-dependent lookup and prints the case name for a parameter
// instead of a byte dump of the struct.
void PrintTo(const BothModesCase& c, std::ostream* os) { *os << c.name; }

class EmptyDependsOn : public ::testing::TestWithParam<BothModesCase> {};

// Six folds per case: three strategies, each with and without -k.
TEST_P(EmptyDependsOn, PerStrategyWithAndWithoutKeepAll) {
    const BothModesCase& c = GetParam();
    // Indexed together with keepAll and layout, so all four arrays must keep one strategy order.
    const Strategy strategies[] = {Strategy::FirstWins, Strategy::ExistingWins, Strategy::LastWins};
    const char* names[] = {"default strategy", "existing wins", "last wins"};
    for (int i = 0; i < 3; ++i) {
        // fold's last argument defaults to true, so this is the -k run; the next line passes
        // false.
        EXPECT_EQ(fold(c.documents, strategies[i]), c.keepAll[i]) << names[i] << ", -k";
        EXPECT_EQ(fold(c.documents, strategies[i], false), c.layout[i]) << names[i] << ", without -k";
    }
}

// With -k an empty depends_on is left out, and without -k it is written as null;
// both_forms_in_one_file shows this for [] and {} under every strategy. In
// an_empty_one_meets_entries FirstWins keeps web's empty depends_on, so web is written as {} with
// -k, while the other strategies take db: {condition: service_healthy}. db's list [web] is not
// changed by the {} that follows it under any strategy.
const BothModesCase kEmptyDependsOn[] = {
    {"both_forms_in_one_file",
     {"services: {web: {image: a, depends_on: []}, db: {image: d, depends_on: {}}}\n"},
     {"services:\n  db:\n    image: d\n  web:\n    image: a\n",
      "services:\n  db:\n    image: d\n  web:\n    image: a\n",
      "services:\n  db:\n    image: d\n  web:\n    image: a\n"},
     {"services:\n  db:\n    depends_on: null\n    image: d\n  web:\n    depends_on: null\n    image: a\n",
      "services:\n  db:\n    depends_on: null\n    image: d\n  web:\n    depends_on: null\n    image: a\n",
      "services:\n  db:\n    depends_on: null\n    image: d\n  web:\n    depends_on: null\n    image: a\n"}},
    {"an_empty_one_meets_entries",
     {"services: {web: {depends_on: []}, db: {depends_on: [web]}}\n",
      "services: {web: {depends_on: {db: {condition: service_healthy}}}, db: {depends_on: {}}}\n"},
     {"services:\n  db:\n    depends_on:\n      - web\n  web: {}\n",
      "services:\n  db:\n    depends_on:\n      - web\n  web:\n    depends_on:\n      db:\n"
      "        condition: service_healthy\n",
      "services:\n  db:\n    depends_on:\n      - web\n  web:\n    depends_on:\n      db:\n"
      "        condition: service_healthy\n"},
     {"services:\n  db:\n    depends_on:\n      - web\n  web:\n    depends_on: null\n",
      "services:\n  db:\n    depends_on:\n      - web\n  web:\n    depends_on:\n      db:\n"
      "        condition: service_healthy\n",
      "services:\n  db:\n    depends_on:\n      - web\n  web:\n    depends_on:\n      db:\n"
      "        condition: service_healthy\n"}},
    // The merge empties it: under last wins with -k the override takes the
    // entries away; without -k the tag instructs nothing and an empty list
    // adds nothing.
    {"emptied_by_an_override",
     {"services: {web: {image: a, depends_on: [db]}}\n", "services: {web: {depends_on: !override []}}\n"},
     {"services:\n  web:\n    depends_on:\n      - db\n    image: a\n",
      "services:\n  web:\n    depends_on:\n      - db\n    image: a\n", "services:\n  web:\n    image: a\n"},
     {"services:\n  web:\n    depends_on:\n      - db\n    image: a\n",
      "services:\n  web:\n    depends_on:\n      - db\n    image: a\n",
      "services:\n  web:\n    depends_on:\n      - db\n    image: a\n"}},
};
// Cases are named by their name field, and PrintTo above gives the same label in failure output.
INSTANTIATE_TEST_SUITE_P(Nulls, EmptyDependsOn, ::testing::ValuesIn(kEmptyDependsOn),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace stacksew::compose

namespace stacksew::compose {
namespace {

// Mappings past the size at which their keys are hashed merge as small ones do.
TEST(KeptMergeLarge, MappingsAndMarks) {
    // Four texts are built in step: the two input documents and the expected outputs under
    // existing wins and last wins, each a block mapping under x-a indented by two spaces.
    std::string first = "x-a:\n";
    std::string second = "x-a:\n";
    std::string existing = "x-a:\n";
    std::string last = "x-a:\n";
    // The first document holds k0 to k39, each valued by its index.
    for (int i = 0; i < 40; ++i) {
        const std::string key = "  k" + std::to_string(i);
        first += key + ": " + std::to_string(i) + "\n";
        // The second document resets every third key, overrides every fifth
        // (as a plain value under existing wins) and adds keys 40 to 49.
        if (i % 3 == 0) {
            // A multiple of 3 takes the reset even when it is also a multiple of 5, so k15 and k30
            // are reset, not overridden; 14 keys in all, k0, k3 and so on up to k39.
            second += key + ": !reset null\n";
        } else if (i % 5 == 0) {
            // Only k5, k10, k20, k25 and k35 reach this branch, taking 105, 110, 120, 125 and 135.
            second += key + ": !override " + std::to_string(i + 100) + "\n";
        }
    }
    // Keys k40 to k49 appear only in the second document, with plain values and no marks.
    for (int i = 40; i < 50; ++i) second += "  k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
    // Both expected texts list k0 to k49 in index order.
    for (int i = 0; i < 50; ++i) {
        const std::string key = "  k" + std::to_string(i);
        existing += key + ": " + std::to_string(i) + "\n";
        // Under last wins the 14 reset keys are absent; the i < 40 guard keeps k42, k45 and k48,
        // which divide by 3 but were never reset, leaving 36 keys.
        if (i < 40 && i % 3 == 0) continue;
        // An overridden key takes its new value, k5 becoming 105; the same guard keeps k40 and k45
        // at their own values.
        last += key + ": " + std::to_string(i < 40 && i % 5 == 0 ? i + 100 : i) + "\n";
    }
    // k0 to k49 in natural order are the order in which they are built here.
    EXPECT_EQ(fold({first, second}, Strategy::ExistingWins), existing);
    // Last wins applies both marks, so k3 is absent and k5 reads 105, unlike the existing-wins
    // text above, which keeps every first value.
    EXPECT_EQ(fold({first, second}, Strategy::LastWins), last);
}

}  // namespace
}  // namespace stacksew::compose
