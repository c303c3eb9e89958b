// The merges of kept keys and of the other forms of modelled keys, per
// strategy: documents read with -k are folded first to last and written with -k.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/io.hpp"
#include "compose/read/decode.hpp"
#include "compose/write/encode.hpp"
#include "compose/merge/merge.hpp"

namespace stacksew::compose {
namespace {

std::string fold(const std::vector<std::string>& documents, Strategy strategy) {
    auto target = NewConfig();
    for (const std::string& text : documents) {
        StringSource source(text);
        auto document = ReadConfig(source, ReadOptions{.keepAll = true});
        if (!document) return "error: " + document.error().text;
        if (*document == nullptr) continue;
        Merge(*target, **document, strategy);
    }
    StringOutput out;
    if (auto written = WriteConfig(*target, out, WriteOptions{.keepAll = true}); !written) return written.error().text;
    return out.text;
}

struct Case {
    const char* name;
    std::vector<std::string> documents;
    const char* firstWins;
    const char* existingWins;
    const char* lastWins;
};

class KeptMerge : public ::testing::TestWithParam<Case> {};

TEST_P(KeptMerge, PerStrategy) {
    const Case& c = GetParam();
    EXPECT_EQ(fold(c.documents, Strategy::FirstWins), c.firstWins) << "default strategy";
    EXPECT_EQ(fold(c.documents, Strategy::ExistingWins), c.existingWins) << "existing wins";
    EXPECT_EQ(fold(c.documents, Strategy::LastWins), c.lastWins) << "last wins";
}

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
    {"null_values",
     {"x-a: null\nx-b: {k: null, f: false, z: 0}\n", "x-a: 1\nx-b: {k: 1, f: true, z: 5}\n", "x-b: {k: null}\n"},
     "x-a: null\nx-b:\n  f: false\n  k: null\n  z: 0\n",
     "x-a: 1\nx-b:\n  f: false\n  k: 1\n  z: 0\n",
     "x-a: 1\nx-b:\n  f: true\n  k: 1\n  z: 5\n"},
};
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
     "services:\n  web:\n    dns:\n      - 8.8.8.8\n      - 1.1.1.1\n    env_file:\n      - a.env\n      - path: b.env\n"
     "        required: false\n      - c.env\n    expose:\n      - \"80\"\n      - \"81\"\n      - 82\n"},
    {"devices_by_container_path_and_configs_by_source",
     {"services: {web: {devices: ['/dev/a:/dev/x', '/dev/b:/dev/y:r'], configs: [app, {source: db, target: /db}]}}\n",
      "services: {web: {devices: ['/dev/c:/dev/x', {source: /dev/d, target: /dev/z}], configs: [{source: app, "
      "target: /app}, web]}}\n"},
     "services:\n  web:\n    configs:\n      - app\n      - source: db\n        target: /db\n    devices:\n"
     "      - /dev/a:/dev/x\n      - /dev/b:/dev/y:r\n",
     "services:\n  web:\n    configs:\n      - app\n      - source: db\n        target: /db\n      - web\n    devices:\n"
     "      - /dev/a:/dev/x\n      - /dev/b:/dev/y:r\n      - source: /dev/d\n        target: /dev/z\n",
     "services:\n  web:\n    configs:\n      - app\n      - source: db\n        target: /db\n      - web\n    devices:\n"
     "      - /dev/b:/dev/y:r\n      - /dev/c:/dev/x\n      - source: /dev/d\n        target: /dev/z\n"},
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
};
INSTANTIATE_TEST_SUITE_P(ServiceKeys, KeptMerge, ::testing::ValuesIn(kServiceKeys),
                         [](const auto& info) { return info.param.name; });

const Case kForms[] = {
    {"environment_mappings_stay_mappings",
     {"services: {web: {environment: {A: '1', B: 0755}}}\n", "services: {web: {environment: {A: '2', C: }}}\n"},
     "services:\n  web:\n    environment:\n      A: \"1\"\n      B: 0755\n",
     "services:\n  web:\n    environment:\n      A: \"1\"\n      B: 0755\n      C: null\n",
     "services:\n  web:\n    environment:\n      A: \"2\"\n      B: 0755\n      C: null\n"},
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
     "services:\n  web:\n    secrets:\n      - a\n      - source: b\n      - c\n    volumes:\n      - logs:/logs\n"
     "      - source: other\n        target: /data\n        type: volume\n"},
    {"a_value_the_field_cannot_hold_merges_whole",
     {"services: {web: {command: [a, b], ulimits: {nofile: {hard: 10, soft: 5}}}, db: {command: ''}}\n",
      "services: {web: {command: run it, ulimits: {nofile: 65535}}, db: {command: [x]}}\n"},
     "services:\n  db:\n    command: \"\"\n  web:\n    command:\n      - a\n      - b\n    ulimits:\n      nofile:\n"
     "        hard: 10\n        soft: 5\n",
     "services:\n  db:\n    command:\n      - x\n  web:\n    command:\n      - a\n      - b\n    ulimits:\n      nofile:\n"
     "        hard: 10\n        soft: 5\n",
     "services:\n  db:\n    command:\n      - x\n  web:\n    command: run it\n    ulimits:\n      nofile: 65535\n"},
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
};
INSTANTIATE_TEST_SUITE_P(Forms, KeptMerge, ::testing::ValuesIn(kForms), [](const auto& info) { return info.param.name; });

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

}  // namespace
}  // namespace stacksew::compose

namespace stacksew::compose {
namespace {

// Mappings past the size at which their keys are hashed merge as small ones do.
TEST(KeptMergeLarge, MappingsAndMarks) {
    std::string first = "x-a:\n";
    std::string second = "x-a:\n";
    std::string existing = "x-a:\n";
    std::string last = "x-a:\n";
    for (int i = 0; i < 40; ++i) {
        const std::string key = "  k" + std::to_string(i);
        first += key + ": " + std::to_string(i) + "\n";
        // The second document resets every third key, overrides every fifth
        // (as a plain value under existing wins) and adds keys 40 to 49.
        if (i % 3 == 0) {
            second += key + ": !reset null\n";
        } else if (i % 5 == 0) {
            second += key + ": !override " + std::to_string(i + 100) + "\n";
        }
    }
    for (int i = 40; i < 50; ++i) second += "  k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
    for (int i = 0; i < 50; ++i) {
        const std::string key = "  k" + std::to_string(i);
        existing += key + ": " + std::to_string(i) + "\n";
        if (i < 40 && i % 3 == 0) continue;
        last += key + ": " + std::to_string(i < 40 && i % 5 == 0 ? i + 100 : i) + "\n";
    }
    // k0 to k49 in natural order are the order in which they are built here.
    EXPECT_EQ(fold({first, second}, Strategy::ExistingWins), existing);
    EXPECT_EQ(fold({first, second}, Strategy::LastWins), last);
}

}  // namespace
}  // namespace stacksew::compose
