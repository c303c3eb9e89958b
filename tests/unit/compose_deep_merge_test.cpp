// The deep merges, from whole documents: each case folds its documents into an
// empty target under both strategies and compares what is written with the
// written form of the expected document. Expected documents are given in flow
// style; reading and writing them brings them to the same layout.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/io.hpp"
#include "compose/model/config.hpp"
#include "compose/read/decode.hpp"
#include "compose/write/encode.hpp"
#include "compose/merge/merge.hpp"

namespace stacksew::compose {
namespace {

// Marks the test failed with the text and the reader's error when the text does not read, and
// returns null so callers can skip it.
std::unique_ptr<Config> read(std::string_view text) {
    StringSource source(text);
    auto config = ReadConfig(source);
    EXPECT_TRUE(config.has_value()) << text << ": " << config.error().text;
    return config ? std::move(*config) : nullptr;
}

// Writes in the writer's own layout. Both sides of every comparison pass through here, so layout
// differences in the given texts do not count.
std::string write(const Config& config) {
    StringOutput out;
    EXPECT_TRUE(WriteConfig(config, out).has_value());
    return out.text;
}

// Folds the documents in order into a new config, and the result of each merge is the target of
// the next. With three documents this checks that a block taken from the second is merged into by
// the third. An unreadable document is skipped after its failure is recorded.
std::string merged(const std::vector<std::string>& documents, Strategy strategy) {
    auto target = NewConfig();
    for (const std::string& text : documents) {
        auto document = read(text);
        if (document) Merge(*target, *document, strategy);
    }
    return write(*target);
}

// Reading and writing the expected text brings its flow style to the written layout. If it does
// not read, the failure is recorded and "{}\n" is compared instead.
std::string normalised(std::string_view expected) {
    auto document = read(expected);
    return document ? write(*document) : "{}\n";
}

// One merge case: the documents in fold order and the expected text under each strategy.
struct Case {
    // Becomes the test name through the naming lambdas, so it must be a valid test name and unique
    // within its table.
    std::string name;
    std::vector<std::string> documents;
    std::string_view existingWin;
    std::string_view lastWin;
    // The default strategy, checked where a case gives it.
    std::string_view firstWin = {};
};

// googletest calls this when it prints a parameter, so a failure shows the case name rather than
// the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DeepMerge : public ::testing::TestWithParam<Case> {};

// Each strategy folds from its own new target, so the checks do not affect one another. FirstWins
// is checked only when the case gives a non-empty firstWin.
TEST_P(DeepMerge, BothStrategies) {
    const Case& c = GetParam();
    EXPECT_EQ(merged(c.documents, Strategy::ExistingWins), normalised(c.existingWin)) << "existing wins";
    EXPECT_EQ(merged(c.documents, Strategy::LastWins), normalised(c.lastWin)) << "last wins";
    if (!c.firstWin.empty()) {
        EXPECT_EQ(merged(c.documents, Strategy::FirstWins), normalised(c.firstWin)) << "default strategy";
    }
}

// --- deploy resources and ulimits --------------------------------------------

const Case kNested[] = {
    {"deploy_taken_whole_by_a_service_without_one",
     {"services: {s: {image: x}}", "services: {s: {deploy: {resources: {limits: {cpus: '0.5'}}}}}"},
     "services: {s: {image: x, deploy: {resources: {limits: {cpus: '0.5'}}}}}",
     "services: {s: {image: x, deploy: {resources: {limits: {cpus: '0.5'}}}}}"},
    {"deploy_without_resources_changes_nothing",
     {"services: {s: {deploy: {resources: {limits: {cpus: '1'}}}}}", "services: {s: {deploy: {}}}"},
     "services: {s: {deploy: {resources: {limits: {cpus: '1'}}}}}",
     "services: {s: {deploy: {resources: {limits: {cpus: '1'}}}}}"},
    {"limits_fill_or_replace_texts",
     {"services: {s: {deploy: {resources: {limits: {cpus: '1'}}}}}",
      "services: {s: {deploy: {resources: {limits: {cpus: '2', memory: 512M}}}}}"},
     "services: {s: {deploy: {resources: {limits: {cpus: '1', memory: 512M}}}}}",
     "services: {s: {deploy: {resources: {limits: {cpus: '2', memory: 512M}}}}}"},
    {"last_wins_clears_a_limit_the_incoming_record_leaves_out",
     {"services: {s: {deploy: {resources: {limits: {cpus: '1', memory: 1G}}}}}",
      "services: {s: {deploy: {resources: {limits: {cpus: '2'}}}}}"},
     "services: {s: {deploy: {resources: {limits: {cpus: '1', memory: 1G}}}}}",
     "services: {s: {deploy: {resources: {limits: {cpus: '2'}}}}}"},
    {"reservations_taken_whole_beside_limits",
     {"services: {s: {deploy: {resources: {limits: {cpus: '1'}}}}}",
      "services: {s: {deploy: {resources: {reservations: {memory: 1G}}}}}"},
     "services: {s: {deploy: {resources: {limits: {cpus: '1'}, reservations: {memory: 1G}}}}}",
     "services: {s: {deploy: {resources: {limits: {cpus: '1'}, reservations: {memory: 1G}}}}}"},
    {"ulimits_fill_zero_numbers_or_take_every_number",
     {"services: {s: {ulimits: {nofile: {hard: 100, soft: 0}}}}",
      "services: {s: {ulimits: {nproc: 65535, nofile: {hard: 200, soft: 20}}}}"},
     "services: {s: {ulimits: {nproc: 65535, nofile: {hard: 100, soft: 20}}}}",
     "services: {s: {ulimits: {nproc: 65535, nofile: {hard: 200, soft: 20}}}}"},
    {"last_wins_zeroes_an_nproc_the_incoming_block_leaves_out",
     {"services: {s: {ulimits: {nproc: 100, nofile: {hard: 100, soft: 50}}}}",
      "services: {s: {ulimits: {nofile: {hard: 200, soft: 20}}}}"},
     "services: {s: {ulimits: {nproc: 100, nofile: {hard: 100, soft: 50}}}}",
     "services: {s: {ulimits: {nofile: {hard: 200, soft: 20}}}}"},
    {"nofile_taken_whole_beside_nproc",
     {"services: {s: {ulimits: {nproc: 7}}}", "services: {s: {ulimits: {nofile: {hard: 2, soft: 1}}}}"},
     "services: {s: {ulimits: {nproc: 7, nofile: {hard: 2, soft: 1}}}}",
     "services: {s: {ulimits: {nofile: {hard: 2, soft: 1}}}}"},
    // A block taken whole from the second document is changed in place by the third.
    {"a_block_taken_whole_is_merged_into_by_later_documents",
     {"services: {s: {image: x}}", "services: {s: {deploy: {resources: {limits: {cpus: '1'}}}}}",
      "services: {s: {deploy: {resources: {limits: {memory: 1G}}}}}"},
     "services: {s: {image: x, deploy: {resources: {limits: {cpus: '1', memory: 1G}}}}}",
     "services: {s: {image: x, deploy: {resources: {limits: {memory: 1G}}}}}"},
    // Texts longer than the 15 bytes that a field keeps in place, three
    // documents deep, so that a text moved in is moved or kept again.
    {"long_texts_fill_and_replace_like_short_ones",
     {"services: {s: {image: registry.example.com/a:1, deploy: {resources: {limits: {cpus: '0.250000000000000000'}}}}}",
      "services: {s: {image: registry.example.com/b:2, deploy: {resources: {limits: {cpus: '0.750000000000000000', "
      "memory: 1099511627776000b}}}}}",
      "services: {s: {image: '', deploy: {resources: {limits: {cpus: '1.000000000000000000', memory: 512M}}}}}"},
     "services: {s: {image: registry.example.com/a:1, deploy: {resources: {limits: {cpus: '0.250000000000000000', "
     "memory: 1099511627776000b}}}}}",
     "services: {s: {image: registry.example.com/b:2, deploy: {resources: {limits: {cpus: '1.000000000000000000', "
     "memory: 512M}}}}}"},
};
// In these cases existing wins fills a limit left empty or a ulimit number left at zero, while
// last wins takes the incoming limits record and nproc as they stand and clears what they leave
// out. A block the target lacks is taken whole under both strategies.
INSTANTIATE_TEST_SUITE_P(Nested, DeepMerge, ::testing::ValuesIn(kNested),
                         [](const auto& info) { return info.param.name; });

// --- network attachments and dependencies -------------------------------------

const Case kAttachments[] = {
    {"aliases_are_united_without_empty_or_repeated_entries",
     {"services: {s: {networks: {front: {aliases: [a, b]}}}}", "services: {s: {networks: {front: {aliases: [b, c, '', c]}}}}"},
     "services: {s: {networks: {front: {aliases: [a, b, c]}}}}",
     "services: {s: {networks: {front: {aliases: [a, b, c]}}}}"},
    {"a_null_attachment_becomes_one_with_the_incoming_aliases",
     {"services: {s: {networks: {front: null}}}", "services: {s: {networks: {front: {aliases: [b, b, c]}, back: null}}}"},
     "services: {s: {networks: {front: {aliases: [b, c]}, back: null}}}",
     "services: {s: {networks: {front: {aliases: [b, c]}, back: null}}}"},
    {"a_null_incoming_attachment_changes_nothing",
     {"services: {s: {networks: {front: {aliases: [a]}}}}", "services: {s: {networks: {front: null}}}"},
     "services: {s: {networks: {front: {aliases: [a]}}}}",
     "services: {s: {networks: {front: {aliases: [a]}}}}"},
    {"depends_on_list_and_map_forms_mix",
     {"services: {s: {depends_on: [db]}}",
      "services: {s: {depends_on: {db: {condition: service_healthy}, cache: {condition: service_started}}}}"},
     "services: {s: {depends_on: [cache, db]}}",
     "services: {s: {depends_on: {cache: {condition: service_started}, db: {condition: service_healthy}}}}"},
    {"depends_on_taken_whole",
     {"services: {s: {image: x}}", "services: {s: {depends_on: {db: {condition: service_healthy}}}}"},
     "services: {s: {image: x, depends_on: {db: {condition: service_healthy}}}}",
     "services: {s: {image: x, depends_on: {db: {condition: service_healthy}}}}"},
    {"a_dependency_without_entry_is_added_only_when_the_last_wins",
     {"services: {s: {depends_on: [db]}}", "services: {s: {depends_on: {x: null}}}"},
     "services: {s: {depends_on: [db]}}",
     "services: {s: {depends_on: {db: {condition: service_started}, x: null}}}"},
    {"a_target_dependency_without_entry_stays_when_the_existing_wins",
     {"services: {s: {depends_on: {db: null}}}", "services: {s: {depends_on: {db: {condition: service_healthy}}}}"},
     "services: {s: {depends_on: {db: null}}}",
     "services: {s: {depends_on: {db: {condition: service_healthy}}}}"},
};
// Aliases are united in order of first appearance, with empty and repeated entries dropped under
// both strategies. A list-form depends_on stays a list of names under existing wins. Under last
// wins it is written in map form, and db from the list gains condition service_started.
INSTANTIATE_TEST_SUITE_P(Attachments, DeepMerge, ::testing::ValuesIn(kAttachments),
                         [](const auto& info) { return info.param.name; });

// --- service fields -----------------------------------------------------------

const Case kService[] = {
    {"command_is_a_whole_list",
     {"services: {s: {command: [a]}, t: {image: x}}", "services: {s: {command: [b, c]}, t: {command: [b, c]}}"},
     "services: {s: {command: [a]}, t: {image: x, command: [b, c]}}",
     "services: {s: {command: [b, c]}, t: {image: x, command: [b, c]}}"},
    {"an_empty_command_replaces_nothing",
     {"services: {s: {command: [a]}}", "services: {s: {command: []}}"},
     "services: {s: {command: [a]}}",
     "services: {s: {command: [a]}}"},
    {"set_like_lists_gather_new_entries",
     {"services: {s: {cap_add: [NET_ADMIN], extra_hosts: ['a:1.1.1.1'], secrets: [x]}}",
      "services: {s: {cap_add: [SYS_TIME, NET_ADMIN, SYS_TIME], cap_drop: [NET_ADMIN, ''], extra_hosts: ['b:2.2.2.2'], "
      "secrets: [x, y]}}"},
     "services: {s: {cap_add: [NET_ADMIN, SYS_TIME], cap_drop: [NET_ADMIN], extra_hosts: ['a:1.1.1.1', 'b:2.2.2.2'], "
     "secrets: [x, y]}}",
     "services: {s: {cap_add: [NET_ADMIN, SYS_TIME], cap_drop: [NET_ADMIN], extra_hosts: ['a:1.1.1.1', 'b:2.2.2.2'], "
     "secrets: [x, y]}}"},
    {"environment_by_name",
     {"services: {s: {environment: [A=1, B=2]}}", "services: {s: {environment: [A=3, C=4, '']}}"},
     "services: {s: {environment: [A=1, B=2, C=4]}}",
     "services: {s: {environment: [B=2, A=3, C=4]}}"},
    {"labels_by_name_and_entries_without_value_by_their_text",
     {"services: {s: {labels: [a=1, DEBUG]}}", "services: {s: {labels: [DEBUG, a=2, b]}}"},
     "services: {s: {labels: [a=1, DEBUG, b]}}",
     "services: {s: {labels: [DEBUG, a=2, b]}}"},
    // An absent list takes the incoming one whole, as written; a present empty
    // list is merged entry by entry.
    {"an_absent_list_is_taken_whole_an_empty_one_merged",
     {"services: {s: {image: x}, t: {environment: [], volumes: []}}",
      "services: {s: {environment: [A=1, A=2], volumes: ['a:/x:ro:z']}, t: {environment: [A=1, A=2], volumes: ['a:/x:ro:z']}}"},
     "services: {s: {image: x, environment: [A=1, A=2], volumes: ['a:/x:ro:z']}, t: {environment: [A=1], volumes: ['a:/x']}}",
     "services: {s: {image: x, environment: [A=1, A=2], volumes: ['a:/x:ro:z']}, t: {environment: [A=2], volumes: ['a:/x']}}"},
    {"image_filled_or_replaced_never_cleared",
     {"services: {s: {image: redis}, t: {command: [a]}}", "services: {s: {image: nginx}, t: {image: nginx}}",
      "services: {s: {command: [b]}}"},
     "services: {s: {image: redis, command: [b]}, t: {command: [a], image: nginx}}",
     "services: {s: {image: nginx, command: [b]}, t: {command: [a], image: nginx}}"},
    {"ports_with_and_without_host_address",
     {"services: {s: {ports: ['127.0.0.1:8080:80', '9000:90']}}",
      "services: {s: {ports: ['8080:8080', '10.0.0.1:8080:80', '127.0.0.1:8080:81', '7000:70']}}"},
     "services: {s: {ports: ['127.0.0.1:8080:80', '9000:90', '10.0.0.1:8080:80', '7000:70']}}",
     "services: {s: {ports: ['9000:90', '8080:8080', '10.0.0.1:8080:80', '127.0.0.1:8080:81', '7000:70']}}"},
    {"ports_outside_the_pattern_are_keyed_by_their_text",
     {"services: {s: {ports: ['80', '8000-8010:8000-8010']}}", "services: {s: {ports: ['443', '80']}}"},
     "services: {s: {ports: ['80', '8000-8010:8000-8010', '443']}}",
     "services: {s: {ports: ['8000-8010:8000-8010', '443', '80']}}"},
    {"volumes_by_destination_anonymous_ones_by_their_text",
     {"services: {s: {volumes: ['data:/var/lib/db', 'logs:/var/log', /cache]}}",
      "services: {s: {volumes: ['other:/var/lib/db', /cache, /tmp, 'x:/y:ro']}}"},
     "services: {s: {volumes: ['data:/var/lib/db', 'logs:/var/log', /cache, /tmp, 'x:/y:ro']}}",
     "services: {s: {volumes: ['logs:/var/log', 'other:/var/lib/db', /cache, /tmp, 'x:/y:ro']}}"},
    // A colon inside a ${...} expression is part of the source, not a separator.
    {"volumes_with_expressions_by_destination",
     {"services: {db: {volumes: ['${DATA:-./data}:/var/lib/postgresql/data', '${LOGS:-./logs}:/logs:ro']}, "
      "web: {volumes: ['${LOGS:-${ROOT}/logs}:/logs:ro']}}",
      "services: {db: {volumes: ['./dev-data:/var/lib/postgresql/data']}, web: {volumes: ['./cache:/cache']}}"},
     "services: {db: {volumes: ['${DATA:-./data}:/var/lib/postgresql/data', '${LOGS:-./logs}:/logs:ro']}, "
     "web: {volumes: ['${LOGS:-${ROOT}/logs}:/logs:ro', './cache:/cache']}}",
     "services: {db: {volumes: ['${LOGS:-./logs}:/logs:ro', './dev-data:/var/lib/postgresql/data']}, "
     "web: {volumes: ['${LOGS:-${ROOT}/logs}:/logs:ro', './cache:/cache']}}",
     "services: {db: {volumes: ['${DATA:-./data}:/var/lib/postgresql/data', '${LOGS:-./logs}:/logs:ro']}, "
     "web: {volumes: ['${LOGS:-${ROOT}/logs}:/logs:ro']}}"},
    {"a_null_incoming_service_changes_nothing",
     {"services: {s: {image: x}}", "services: {s: null}"},
     "services: {s: {image: x}}",
     "services: {s: {image: x}}"},
};
// Environment, labels, ports and volumes are merged key by key. Existing wins keeps the target's
// entry for a key already present, while last wins removes it and appends the incoming one, which
// is why B=2 ends up ahead of A=3. In the absent-or-empty case the repeated key A resolves to A=1
// or A=2 by strategy, and 'a:/x:ro:z' is written as 'a:/x'. Only the expressions case gives a
// firstWin text, and there the later volumes are not added.
INSTANTIATE_TEST_SUITE_P(Service, DeepMerge, ::testing::ValuesIn(kService),
                         [](const auto& info) { return info.param.name; });

// --- networks and the document ------------------------------------------------

const Case kDocument[] = {
    {"address_pools_are_appended_once_by_subnet",
     {"networks: {n: {driver: bridge, ipam: {config: [{subnet: 10.0.0.0/24}]}}}",
      "networks: {n: {driver: overlay, external: true, ipam: {config: [{subnet: 10.0.0.0/24}, {subnet: 10.0.1.0/24}]}}}",
      "networks: {n: {ipam: {config: [{subnet: 10.0.1.0/24}, {subnet: 10.0.0.0/24}]}}}"},
     "networks: {n: {driver: bridge, ipam: {config: [{subnet: 10.0.0.0/24}, {subnet: 10.0.1.0/24}]}}}",
     "networks: {n: {driver: bridge, ipam: {config: [{subnet: 10.0.0.0/24}, {subnet: 10.0.1.0/24}]}}}"},
    {"a_network_without_address_management_takes_a_block_that_has_pools",
     {"networks: {n: {driver: bridge}, m: {driver: bridge}}",
      "networks: {n: {ipam: {config: [{subnet: 10.0.0.0/24}]}}, m: {ipam: {config: []}}}"},
     "networks: {n: {driver: bridge, ipam: {config: [{subnet: 10.0.0.0/24}]}}, m: {driver: bridge}}",
     "networks: {n: {driver: bridge, ipam: {config: [{subnet: 10.0.0.0/24}]}}, m: {driver: bridge}}"},
    {"a_network_without_incoming_block_keeps_its_own",
     {"networks: {n: {ipam: {config: [{subnet: 10.0.0.0/24}]}}}", "networks: {n: {driver: overlay}}"},
     "networks: {n: {ipam: {config: [{subnet: 10.0.0.0/24}]}}}",
     "networks: {n: {ipam: {config: [{subnet: 10.0.0.0/24}]}}}"},
    {"bare_names_are_kept_and_later_take_a_body_whole",
     {"volumes: {data: null, logs: null}\nnetworks: {front: null}\nsecrets: {key: null}\nservices: {s: null}",
      "volumes: {data: {external: true}}\nservices: {s: {image: x}}", "volumes: {data: null, logs: null}"},
     "volumes: {data: {external: true}, logs: null}\nnetworks: {front: null}\nsecrets: {key: null}\nservices: {s: {image: x}}",
     "volumes: {data: {external: true}, logs: null}\nnetworks: {front: null}\nsecrets: {key: null}\nservices: {s: {image: x}}"},
    {"version_first_non_empty_or_last",
     {"services: {}", "version: '3.8'", "version: '3.9'"},
     "version: '3.8'",
     "version: '3.9'"},
    {"last_wins_clears_the_version",
     {"version: '3.8'", "services: {}"},
     "version: '3.8'",
     "{}"},
    {"secret_files",
     {"secrets: {a: {file: ./a}, b: {}, c: {file: ./c}}", "secrets: {a: {file: ./b}, b: {file: ./b}, c: {}}"},
     "secrets: {a: {file: ./a}, b: {file: ./b}, c: {file: ./c}}",
     "secrets: {a: {file: ./b}, b: {file: ./b}, c: {}}"},
    {"external_volumes",
     {"volumes: {a: {}, b: {}, c: {external: true}}", "volumes: {a: {external: true}, b: {}, c: {external: false}}"},
     "volumes: {a: {external: true}, b: {}, c: {external: true}}",
     "volumes: {a: {external: true}, b: {}, c: {}}"},
    {"names_of_one_document_only_are_taken_as_they_are",
     {"services: {a: {image: x}}", "services: {b: {image: y}}"},
     "services: {a: {image: x}, b: {image: y}}",
     "services: {a: {image: x}, b: {image: y}}"},
};
// Pools are appended once per subnet under both strategies, while driver and external keep the
// target's values in the pool case. The version takes the first non-empty value under existing
// wins. Under last wins it takes the last document's version, and a last document without one
// clears it.
INSTANTIATE_TEST_SUITE_P(Document, DeepMerge, ::testing::ValuesIn(kDocument),
                         [](const auto& info) { return info.param.name; });

// --- generated documents ------------------------------------------------------
//
// Generated documents folded by both deep merges: the result is the same on
// every run, and what is written reads back to a document written the same way.
// The documents draw names and entries from small pools so that the merges
// meet shared names, colliding keys, null references and empty entries often.

class DocumentGenerator {
public:
    // The seed fixes every draw, so the documents for a seed are the same on each run.
    explicit DocumentGenerator(unsigned seed) : random_(seed) {}

    // The version may be an empty text or null, so the merges meet versions without a value. If no
    // line is written at all, the text falls back to an empty services map.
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
    // True only when the draw from 1..oneIn is 1; chance(3), for example, holds one time in three.
    bool chance(int oneIn) { return std::uniform_int_distribution<int>(1, oneIn)(random_) == 1; }

    // Callers always pass at least one choice, so the inclusive range 0..size()-1 is never empty.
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

    // Drops the section one time in three and each name one time in two. A kept name becomes null
    // one time in six, and body is called only when it does not.
    template <class Body>
    void section(std::string& out, std::string_view key, std::initializer_list<std::string_view> names, Body body) {
        if (chance(3)) return;
        out += std::string(key) + ":\n";
        for (std::string_view name : names) {
            if (chance(2)) continue;
            out += "  " + std::string(name) + ": " + (chance(6) ? std::string("null") : body()) + "\n";
        }
    }

    // Pools are drawn from two subnets and an empty {}, so the same subnet can appear more than
    // once in one list.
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

    // Either text may be an empty quoted value, so merges meet limits that are present but empty.
    std::string limits() { return "{cpus: " + pick({"'1'", "'0.5'", "''"}) + ", memory: " + pick({"1G", "512M", "''"}) + "}"; }

    // Arguments are evaluated before add decides to drop a key, so the draws made for a key do not
    // depend on whether it is kept.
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
        // An empty deploy, one time in four, gives a deploy without resources; otherwise both
        // limits and reservations are written.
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
        // nproc can be 0 and nofile null, values the merges treat as unset according to the nested
        // cases.
        add("ulimits", "{nproc: " + pick({"0", "100", "65535"}) + ", nofile: " +
                           pick({"null", "{hard: 100, soft: 50}", "{hard: 200, soft: 0}"}) + "}");
        add("volumes", list({"'data:/var/lib/db'", "'other:/var/lib/db:ro'", "'logs:/var/log'", "/anon", "'a:b:c:d'",
                             "''"}));
        return out + "}";
    }

    // The only state. Each draw advances it, so the order of calls in document and service fixes
    // the output for a seed.
    std::mt19937 random_;
};

// Odd seeds fold three documents and even seeds two. Each strategy must give the same text on a
// second fold, and the written text must come back unchanged from a read and a write.
TEST(DeepMergeProperty, DeterministicAndReadsBack) {
    for (unsigned seed = 1; seed <= 400; ++seed) {
        DocumentGenerator generate(seed);
        std::vector<std::string> documents;
        const int count = 2 + static_cast<int>(seed % 2);
        for (int i = 0; i < count; ++i) documents.push_back(generate.document());
        // FirstWins is left out here and exercised only by the keepAll test below.
        for (Strategy strategy : {Strategy::ExistingWins, Strategy::LastWins}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (strategy == Strategy::LastWins ? " last wins" : " existing wins"));
            const std::string written = merged(documents, strategy);
            ASSERT_EQ(merged(documents, strategy), written);
            auto again = read(written);
            ASSERT_NE(again, nullptr);
            ASSERT_EQ(write(*again), written);
        }
    }
}


// --- -k inside the subset ---------------------------------------------------------
//
// Documents inside the subset merge and write the same with -k as without it,
// under each strategy, apart from the two places where -k writes what the
// layout would lose or spoil: a dependency with a restart text keeps the
// mapping form, and a null `resources` under `deploy` is left out. Both trees
// are brought past those two places before they are written.

std::unique_ptr<Config> foldTree(const std::vector<std::string>& documents, Strategy strategy, bool keepAll) {
    // Unlike merged, this returns the tree rather than its text, so passTheTwoPlaces can change it
    // before it is written. keepAll reaches the reader through ReadOptions.
    auto target = NewConfig();
    for (const std::string& text : documents) {
        StringSource source(text);
        auto document = ReadConfig(source, ReadOptions{.keepAll = keepAll});
        EXPECT_TRUE(document.has_value()) << text;
        // Both the result and the pointer it holds must be set. A document that reads to no config
        // is skipped after a failed read is recorded.
        if (document && *document) Merge(*target, **document, strategy);
    }
    return target;
}

// Applied to both trees, so each writer meets a resources record under every deploy and no restart
// text on a dependency whose condition is service_started.
void passTheTwoPlaces(Config& config) {
    if (!config.Services) return;
    for (auto& [name, service] : *config.Services) {
        if (!service) continue;
        // The generator's empty deploy is the case that leaves resources null. An empty record
        // takes its place, so neither tree has a null resources to write.
        if (service->Deploy && !service->Deploy->Resources) {
            service->Deploy->Resources = std::make_unique<ServiceDeployResources>();
        }
        if (!service->DependsOnContainer || !service->DependsOnContainer->DependsOn) continue;
        for (auto& [dependency, entry] : *service->DependsOnContainer->DependsOn) {
            // The generator writes restart only on cache, whose condition is always
            // service_started, so this clears every restart that came from a generated document.
            if (entry && entry->Condition == "service_started") entry->Restart = "";
        }
    }
}

// Each seed folds its documents twice per strategy, once read with keepAll and once without, and
// the two written texts must match after both trees pass the two places.
TEST(DeepMergeProperty, KeepAllChangesNothingInsideTheSubset) {
    for (unsigned seed = 1; seed <= 400; ++seed) {
        DocumentGenerator generate(seed);
        std::vector<std::string> documents;
        const int count = 2 + static_cast<int>(seed % 2);
        for (int i = 0; i < count; ++i) documents.push_back(generate.document());
        for (Strategy strategy : {Strategy::FirstWins, Strategy::ExistingWins, Strategy::LastWins}) {
            // The strategy appears in the trace as its underlying number.
            SCOPED_TRACE("seed " + std::to_string(seed) + " strategy " + std::to_string(static_cast<int>(strategy)));
            auto without = foldTree(documents, strategy, false);
            auto with = foldTree(documents, strategy, true);
            passTheTwoPlaces(*without);
            passTheTwoPlaces(*with);
            StringOutput plain;
            StringOutput kept;
            ASSERT_TRUE(WriteConfig(*without, plain).has_value());
            // Only the tree read with keepAll is written with keepAll, so this compares the -k
            // path on both ends with the plain path on both ends.
            ASSERT_TRUE(WriteConfig(*with, kept, WriteOptions{.keepAll = true}).has_value());
            ASSERT_EQ(kept.text, plain.text);
        }
    }
}

}  // namespace
}  // namespace stacksew::compose
