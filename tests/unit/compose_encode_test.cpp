/*
 * Checks the compose writer by building Config trees in memory, passing them through WriteConfig
 * into a StringOutput and comparing the YAML text exactly. Parameterised suites cover which
 * service fields are written or left out, the list and map forms of depends_on, and which nulls
 * the keepAll option drops. Other tests check that written text reads back through ReadConfig and
 * writes again identically, that every field key needs no quoting, and that a failing output
 * stream becomes an error. Every test goes through the write helper, which also fails the test
 * when WriteConfig reports an error.
 */
#include "compose/write/encode.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <tuple>

#include "common/io.hpp"
#include "compose/read/decode.hpp"
#include "compose/write/depends_on_write.hpp"
#include "yaml/emitter.hpp"

namespace stacksew::compose {
namespace {

// Returns whatever text reached the StringOutput even when WriteConfig failed, after recording a
// non-fatal failure with the error text. A caller that omits options gets WriteOptions{}.
std::string write(const Config& config, const WriteOptions& options = {}) {
    StringOutput out;
    const auto result = WriteConfig(config, out, options);
    // The ternary reads error() only when the result holds no value, so a successful result is
    // never asked for its error.
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().text);
    return out.text;
}

// Builds one depends_on entry. Restart defaults to empty, and an empty Restart writes no restart
// key in the map form, as the MapWhenAnyConditionDiffers case shows.
std::unique_ptr<ServiceDependsOn> dependency(std::string condition, std::string restart = "") {
    auto entry = std::make_unique<ServiceDependsOn>();
    entry->Condition = std::move(condition);
    entry->Restart = std::move(restart);
    return entry;
}

// The document of the layout example.
std::unique_ptr<Config> exampleDocument() {
    // The tree is filled out of output order: web is added before db, yet the expected text lists
    // db first. This shows that map keys are written sorted, not in insertion order.
    auto document = std::make_unique<Config>();
    Config& config = *document;
    config.Networks.emplace();
    auto back = std::make_unique<Network>();
    back->Driver = "bridge";
    back->IPAM = std::make_unique<NetworkIPAM>();
    back->IPAM->Configs.emplace();
    back->IPAM->Configs->push_back(std::make_unique<NetworkIPAMConfig>());
    back->IPAM->Configs->back()->Subnet = "10.1.0.0/24";
    (*config.Networks)["back"] = std::move(back);
    (*config.Networks)["front"] = std::make_unique<Network>();

    config.Services.emplace();
    auto web = std::make_unique<Service>();
    web->DependsOnContainer = std::make_unique<DependsOnContainer>();
    // The one entry has condition service_started, so depends_on is written in the short list form
    // "- db".
    web->DependsOnContainer->Slice = std::vector<std::string>{"db"};
    web->DependsOnContainer->DependsOn.emplace();
    (*web->DependsOnContainer->DependsOn)["db"] = dependency("service_started");
    web->Environments = std::vector<std::string>{"A=1"};
    web->Image = "nginx";
    web->Networks.emplace();
    auto front = std::make_unique<ServiceNetwork>();
    front->Aliases = std::vector<std::string>{"www"};
    (*web->Networks)["front"] = std::move(front);
    // The emitter's text rules write these two ports differently: the expected text leaves 8080:80
    // plain but quotes "22:22".
    web->Ports = std::vector<Port>{{"8080:80"}, {"22:22"}};
    web->ULimits = std::make_unique<ServiceULimits>();
    web->ULimits->NoFile = std::make_unique<ServiceULimitsNoFile>();
    // Hard and Soft are written as plain integers, in key order (hard before soft).
    web->ULimits->NoFile->Hard = 1024;
    web->ULimits->NoFile->Soft = 512;
    (*config.Services)["web"] = std::move(web);

    auto db = std::make_unique<Service>();
    db->Image = "postgres";
    db->Deploy = std::make_unique<ServiceDeploy>();
    db->Deploy->Resources = std::make_unique<ServiceDeployResources>();
    db->Deploy->Resources->Limits = std::make_unique<ServiceDeployResourcesLimits>();
    // Written as "0.5" in quotes, because a plain 0.5 would read back as a YAML float rather than
    // text.
    db->Deploy->Resources->Limits->CPUs = "0.5";
    (*config.Services)["db"] = std::move(db);

    // Quoted for the same reason as cpus, so that version reads back as the text 3.8.
    config.Version = "3.8";
    config.Volumes.emplace();
    (*config.Volumes)["data"] = nullptr;
    return document;
}

TEST(WriteConfigTest, TheLayoutExample) {
    // The expected text shows the layout: top-level sections and map keys sorted, an empty record
    // as "{}", a null as "null", and sequence items indented two spaces under their key.
    EXPECT_EQ(write(*exampleDocument()),
              "networks:\n"
              "  back:\n"
              "    driver: bridge\n"
              "    ipam:\n"
              "      config:\n"
              "        - subnet: 10.1.0.0/24\n"
              "  front: {}\n"
              "services:\n"
              "  db:\n"
              "    deploy:\n"
              "      resources:\n"
              "        limits:\n"
              "          cpus: \"0.5\"\n"
              "    image: postgres\n"
              "  web:\n"
              "    depends_on:\n"
              "      - db\n"
              "    environment:\n"
              "      - A=1\n"
              "    image: nginx\n"
              "    networks:\n"
              "      front:\n"
              "        aliases:\n"
              "          - www\n"
              "    ports:\n"
              "      - 8080:80\n"
              "      - \"22:22\"\n"
              "    ulimits:\n"
              "      nofile:\n"
              "        hard: 1024\n"
              "        soft: 512\n"
              "version: \"3.8\"\n"
              "volumes:\n"
              "  data: null\n");
}

// The second write is compared with the first, not the trees with each other. The test therefore
// passes whenever read-then-write reproduces the same text.
TEST(WriteConfigTest, WrittenDocumentReadsBackTheSame) {
    auto config = exampleDocument();
    auto& web = (*config->Services)["web"];
    // Each Command entry has something the writer must quote or put in a block so that it reads
    // back unchanged: ": " and " #" indicators, a tab, a trailing newline, a lone space, "~", a
    // number-like text and the U+2028 line separator.
    web->Command = std::vector<std::string>{"sh", "-c", "echo 'a: b' # x\n\tdone\n", " ", "~", "0x1F", "\u2028"};
    (*web->DependsOnContainer->DependsOn)["cache"] = dependency("service_healthy", "true");
    (*config->Services)[std::string(130, 's')] = nullptr;
    (*config->Services)["multi\nline"] = std::make_unique<Service>();
    // The first write also covers three more services added above: one named by 130 's'
    // characters, one whose name holds a newline, and a null service.
    const std::string first = write(*config);
    StringSource source(first);
    auto read = ReadConfig(source);
    ASSERT_TRUE(read.has_value()) << read.error().text;
    // Stops the test before the null pointer would be dereferenced in the next write.
    ASSERT_NE(*read, nullptr);
    EXPECT_EQ(write(**read), first);
}

// Field names are written without a style check, so each must be one that
// needs no quoting and no explicit key form.
TEST(WriteConfigTest, FieldNamesAreWrittenPlain) {
    // Takes the field descriptors that std::apply unpacks from a fields() tuple. It views each
    // descriptor's key and requires the plain text style and no explicit-key form.
    const auto check = [](const auto&... fields) {
        for (std::string_view key : {fields.key...}) {
            EXPECT_EQ(yaml::ChooseTextStyle(key), yaml::TextStyle::Plain) << key;
            EXPECT_FALSE(yaml::NeedsExplicitKey(key)) << key;
        }
    };
    // Each call covers every key in one record type's field table.
    std::apply(check, Config::fields());
    std::apply(check, Network::fields());
    std::apply(check, NetworkIPAM::fields());
    std::apply(check, NetworkIPAMConfig::fields());
    std::apply(check, Secret::fields());
    std::apply(check, Volume::fields());
    std::apply(check, Service::fields());
    std::apply(check, ServiceDependsOn::fields());
    std::apply(check, ServiceDeploy::fields());
    std::apply(check, ServiceDeployResources::fields());
    std::apply(check, ServiceDeployResourcesLimits::fields());
    std::apply(check, ServiceULimits::fields());
    std::apply(check, ServiceULimitsNoFile::fields());
    std::apply(check, ServiceNetwork::fields());
}

// A Config with no sections at all is written as an empty flow map.
TEST(WriteConfigTest, EmptyDocuments) {
    EXPECT_EQ(write(Config{}), "{}\n");
    // NewConfig gives sections that are present but empty, and each is omitted, so the text
    // matches Config{}.
    EXPECT_EQ(write(*NewConfig()), "{}\n") << "present but empty sections are left out";
}

// One row of the omission suite. fill changes a default Service, and written is appended to
// "services:\n  s:", so it begins with " {}" for an inline value or with a newline for a block.
struct ServiceCase {
    const char* name;
    std::function<void(Service&)> fill;
    const char* written;  // the lines under "services:\n  s:"
};

// Lets gtest print the case by its name instead of dumping its bytes.
void PrintTo(const ServiceCase& c, std::ostream* os) { *os << c.name; }

class ServiceFieldsTest : public ::testing::TestWithParam<ServiceCase> {};

// Each case writes a config whose only service is "s", holding whatever fill left in it.
TEST_P(ServiceFieldsTest, Written) {
    Config config;
    config.Services.emplace();
    auto service = std::make_unique<Service>();
    GetParam().fill(*service);
    (*config.Services)["s"] = std::move(service);
    EXPECT_EQ(write(config), std::string("services:\n  s:") + GetParam().written);
}

// The final lambda turns each case name into the test name, so names must be unique valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Omission, ServiceFieldsTest,
    ::testing::Values(
        ServiceCase{"EmptyServiceIsBraces", [](Service&) {}, " {}\n"},
        ServiceCase{"PresentEmptyListsAndMapsAreLeftOut",
                    [](Service& s) {
                        s.Command.emplace();
                        s.CapabilitiesAdd.emplace();
                        // Ports and Volumes wrap their lists, and list() reaches the optional
                        // inside. emplace makes each list present but empty, and these are still
                        // omitted, so the service writes as "{}".
                        s.Ports.list().emplace();
                        s.Networks.emplace();
                        s.Volumes.list().emplace();
                    },
                    " {}\n"},
        ServiceCase{"FieldsInTableOrder",
                    [](Service& s) {
                        // The fields are assigned in scrambled order. The expected text follows
                        // the writer's field table instead, where command comes before cap_drop,
                        // so the order is not alphabetical by key.
                        s.Volumes = std::vector<std::string>{"data:/data"};
                        s.Image = "app";
                        s.Command = std::vector<std::string>{"echo", "hi"};
                        s.CapabilitiesDrop = std::vector<std::string>{"ALL"};
                        s.Secrets = std::vector<std::string>{"token"};
                        s.ExtraHosts = std::vector<std::string>{"host:10.0.0.1"};
                        s.Labels = std::vector<std::string>{"a=b"};
                    },
                    "\n    command:\n      - echo\n      - hi\n    cap_drop:\n      - ALL\n"
                    "    extra_hosts:\n      - host:10.0.0.1\n    image: app\n    labels:\n      - a=b\n"
                    "    secrets:\n      - token\n    volumes:\n      - data:/data\n"},
        ServiceCase{"DeployWithNullResourcesWritesNull",
                    [](Service& s) { s.Deploy = std::make_unique<ServiceDeploy>(); },
                    "\n    deploy:\n      resources: null\n"},
        ServiceCase{"EmptyResourcesAndLimits",
                    [](Service& s) {
                        // Limits stays null and produces no line. In the previous case, by
                        // contrast, a null Resources inside deploy is written as "resources:
                        // null".
                        s.Deploy = std::make_unique<ServiceDeploy>();
                        s.Deploy->Resources = std::make_unique<ServiceDeployResources>();
                        s.Deploy->Resources->Reservations = std::make_unique<ServiceDeployResourcesLimits>();
                    },
                    "\n    deploy:\n      resources:\n        reservations: {}\n"},
        ServiceCase{"CpusKeepsItsDigitsAndMemoryStaysPlain",
                    [](Service& s) {
                        s.Deploy = std::make_unique<ServiceDeploy>();
                        s.Deploy->Resources = std::make_unique<ServiceDeployResources>();
                        s.Deploy->Resources->Limits = std::make_unique<ServiceDeployResourcesLimits>();
                        // The trailing zero survives because cpus is written quoted. The memory
                        // text 512M needs no quotes.
                        s.Deploy->Resources->Limits->CPUs = "0.50";
                        s.Deploy->Resources->Limits->Memory = "512M";
                    },
                    "\n    deploy:\n      resources:\n        limits:\n          cpus: \"0.50\"\n"
                    "          memory: 512M\n"},
        ServiceCase{"NoFileWritesZeroes",
                    [](Service& s) {
                        s.ULimits = std::make_unique<ServiceULimits>();
                        // A present NoFile writes hard and soft even when both are zero.
                        s.ULimits->NoFile = std::make_unique<ServiceULimitsNoFile>();
                    },
                    "\n    ulimits:\n      nofile:\n        hard: 0\n        soft: 0\n"},
        ServiceCase{"ULimitsWithOnlyZeroNProcIsBraces",
                    [](Service& s) { s.ULimits = std::make_unique<ServiceULimits>(); }, "\n    ulimits: {}\n"},
        ServiceCase{"NProcWrittenWhenSet",
                    [](Service& s) {
                        s.ULimits = std::make_unique<ServiceULimits>();
                        // NProc is left out at zero, as the previous case shows. At the largest
                        // 32-bit unsigned value it is written in full.
                        s.ULimits->NProc = 4294967295u;
                    },
                    "\n    ulimits:\n      nproc: 4294967295\n"},
        ServiceCase{"PortsByTheTextRules",
                    [](Service& s) { s.Ports = std::vector<Port>{{"80"}, {"80:80"}, {"22:22"}, {"127.0.0.1:53:53/udp"}}; },
                    "\n    ports:\n      - \"80\"\n      - 80:80\n      - \"22:22\"\n      - 127.0.0.1:53:53/udp\n"},
        ServiceCase{"NetworkAttachmentsSortedAndNullKept",
                    [](Service& s) {
                        // The expected order, Net3, net2, net10, puts uppercase first and compares
                        // digit runs by value. The null attachment is kept as "null", and Net3's
                        // present but empty Aliases is omitted, leaving "{}".
                        s.Networks.emplace();
                        (*s.Networks)["net10"] = std::make_unique<ServiceNetwork>();
                        (*s.Networks)["net2"] = nullptr;
                        (*s.Networks)["Net3"] = std::make_unique<ServiceNetwork>();
                        (*s.Networks)["Net3"]->Aliases.emplace();
                    },
                    "\n    networks:\n      Net3: {}\n      net2: null\n      net10: {}\n"},
        ServiceCase{"TextsNeedingQuotes",
                    [](Service& s) {
                        // Each text needs a different style. The leading space and "a: b" get
                        // single quotes. The tab needs a double-quoted escape. The newline gets a
                        // literal block "|-", which strips the final newline. "yes" is
                        // double-quoted so it is not read as a boolean, and the empty text is
                        // written "".
                        s.Image = " leading";
                        s.Command = std::vector<std::string>{"a: b", "tab\there", "two\nlines", "yes", ""};
                    },
                    "\n    command:\n      - 'a: b'\n      - \"tab\\there\"\n      - |-\n        two\n        lines\n"
                    "      - \"yes\"\n      - \"\"\n    image: ' leading'\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers each top-level section. The network key "off" is written quoted, a null entry in the IPAM
// config list becomes "- null" and an empty one "- {}", and external flags are written as true.
TEST(WriteConfigTest, SectionsAndTopLevelRecords) {
    Config config;
    config.Networks.emplace();
    (*config.Networks)["off"] = std::make_unique<Network>();
    (*config.Networks)["ext"] = std::make_unique<Network>();
    (*config.Networks)["ext"]->External = true;
    (*config.Networks)["ipam"] = std::make_unique<Network>();
    (*config.Networks)["ipam"]->IPAM = std::make_unique<NetworkIPAM>();
    (*config.Networks)["ipam"]->IPAM->Configs.emplace();
    (*config.Networks)["ipam"]->IPAM->Configs->push_back(nullptr);
    (*config.Networks)["ipam"]->IPAM->Configs->push_back(std::make_unique<NetworkIPAMConfig>());
    config.Secrets.emplace();
    (*config.Secrets)["token"] = std::make_unique<Secret>();
    (*config.Secrets)["token"]->File = "./token.txt";
    config.Services.emplace();
    // Three null services. The expected order web1, web2, web10 compares the numeric suffixes by
    // value.
    for (const char* name : {"web10", "web2", "web1"}) (*config.Services)[name] = nullptr;
    config.Volumes.emplace();
    (*config.Volumes)["data"] = std::make_unique<Volume>();
    (*config.Volumes)["ext"] = std::make_unique<Volume>();
    (*config.Volumes)["ext"]->External = true;

    EXPECT_EQ(write(config),
              "networks:\n"
              "  ext:\n"
              "    external: true\n"
              "  ipam:\n"
              "    ipam:\n"
              "      config:\n"
              "        - null\n"
              "        - {}\n"
              "  \"off\": {}\n"
              "secrets:\n"
              "  token:\n"
              "    file: ./token.txt\n"
              "services:\n"
              "  web1: null\n"
              "  web2: null\n"
              "  web10: null\n"
              "volumes:\n"
              "  data: {}\n"
              "  ext:\n"
              "    external: true\n");
}

// depends_on as the container holds it, and as it is written under "depends_on:".
struct DependsOnCase {
    const char* name;
    std::function<void(DependsOnContainer&)> fill;
    // The text that follows "depends_on:": a leading space for an inline null, or a newline for a
    // list or map block.
    const char* written;
};

void PrintTo(const DependsOnCase& c, std::ostream* os) { *os << c.name; }

class DependsOnWriteTest : public ::testing::TestWithParam<DependsOnCase> {};

TEST_P(DependsOnWriteTest, Written) {
    Config config;
    config.Services.emplace();
    auto service = std::make_unique<Service>();
    service->DependsOnContainer = std::make_unique<DependsOnContainer>();
    GetParam().fill(*service->DependsOnContainer);
    (*config.Services)["s"] = std::move(service);
    // Each case writes one service, "s", whose only field is the depends_on container that fill
    // prepared.
    EXPECT_EQ(write(config), std::string("services:\n  s:\n    depends_on:") + GetParam().written);
}

// Creates the map on first use so that cases can add entries directly. A second put with the same
// name replaces the earlier entry.
void put(DependsOnContainer& c, const char* name, std::unique_ptr<ServiceDependsOn> entry) {
    if (!c.DependsOn) c.DependsOn.emplace();
    (*c.DependsOn)[name] = std::move(entry);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, DependsOnWriteTest,
    ::testing::Values(
        DependsOnCase{"ListInNaturalOrder",
                      [](DependsOnContainer& c) {
                          // Inserted in scrambled order. Because all conditions are
                          // service_started, the list form is used, written cache, db, web2,
                          // web10.
                          for (const char* n : {"web10", "db", "web2", "cache"}) put(c, n, dependency("service_started"));
                      },
                      "\n      - cache\n      - db\n      - web2\n      - web10\n"},
        DependsOnCase{"ListIgnoresTheSliceOrder",
                      [](DependsOnContainer& c) {
                          // Slice lists db before cache, but the output follows the sorted map
                          // keys.
                          c.Slice = std::vector<std::string>{"db", "cache"};
                          put(c, "db", dependency("service_started"));
                          put(c, "cache", dependency("service_started"));
                      },
                      "\n      - cache\n      - db\n"},
        DependsOnCase{"ListDropsRestart",
                      [](DependsOnContainer& c) { put(c, "db", dependency("service_started", "true")); },
                      "\n      - db\n"},
        DependsOnCase{"MapWhenAnyConditionDiffers",
                      [](DependsOnContainer& c) {
                          // Differing conditions cannot be expressed as a bare list, so every
                          // entry is written with its condition.
                          put(c, "db", dependency("service_healthy"));
                          put(c, "cache", dependency("service_started"));
                      },
                      "\n      cache:\n        condition: service_started\n"
                      "      db:\n        condition: service_healthy\n"},
        DependsOnCase{"MapWritesRestartByTheTextRules",
                      [](DependsOnContainer& c) { put(c, "db", dependency("service_healthy", "true")); },
                      "\n      db:\n        condition: service_healthy\n        restart: \"true\"\n"},
        DependsOnCase{"EmptyConditionCallsForTheMap",
                      [](DependsOnContainer& c) {
                          // An empty condition also forces the map. db, with empty condition and
                          // restart, becomes "{}", while cache's restart "false" is quoted so it
                          // stays text.
                          put(c, "db", dependency(""));
                          put(c, "cache", dependency("service_started", "false"));
                      },
                      "\n      cache:\n        condition: service_started\n        restart: \"false\"\n"
                      "      db: {}\n"},
        DependsOnCase{"NullEntryCallsForTheMap",
                      [](DependsOnContainer& c) {
                          // A null entry is written "db: null" and forces the map form, even
                          // though cache alone would fit a list.
                          put(c, "db", nullptr);
                          put(c, "cache", dependency("service_started"));
                      },
                      "\n      cache:\n        condition: service_started\n      db: null\n"},
        DependsOnCase{"NoEntriesIsNull", [](DependsOnContainer& c) { c.DependsOn.emplace(); }, " null\n"},
        DependsOnCase{"AbsentMapIsNull", [](DependsOnContainer& c) { c.Slice.emplace(); }, " null\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the layout writes as null where the compose format refuses a null is
// left out with -k; the rest is written alike in both modes.
struct KeepAllCase {
    const char* name;
    std::function<void(Service&)> fill;
    // The same text as ServiceCase.written, for the run without keepAll.
    const char* layout;   // the lines under "services:\n  s:", without -k
    const char* keepAll;  // and with -k
};

void PrintTo(const KeepAllCase& c, std::ostream* os) { *os << c.name; }

class NullsWithKeepAllTest : public ::testing::TestWithParam<KeepAllCase> {};

TEST_P(NullsWithKeepAllTest, Written) {
    // The loop builds a fresh Config on each pass because the service is moved into the config,
    // and compares each mode with its own expected text.
    for (const bool keepAll : {false, true}) {
        Config config;
        config.Services.emplace();
        auto service = std::make_unique<Service>();
        service->Image = "app";
        GetParam().fill(*service);
        (*config.Services)["s"] = std::move(service);
        // The designated initialiser sets keepAll and leaves every other option at its default.
        EXPECT_EQ(write(config, WriteOptions{.keepAll = keepAll}),
                  std::string("services:\n  s:") + (keepAll ? GetParam().keepAll : GetParam().layout))
            << (keepAll ? "with -k" : "without -k");
    }
}

// Each case gives the layout text and the -k text. The DeployWithNullResources case shows that -k
// drops "resources: null" and leaves deploy as "{}".
INSTANTIATE_TEST_SUITE_P(
    LeftOut, NullsWithKeepAllTest,
    ::testing::Values(
        KeepAllCase{"DependsOnWithoutEntries",
                    [](Service& s) {
                        // Slice and map are both present but empty, so the layout writes
                        // depends_on as null and -k omits the key.
                        s.DependsOnContainer = std::make_unique<DependsOnContainer>();
                        s.DependsOnContainer->Slice.emplace();
                        s.DependsOnContainer->DependsOn.emplace();
                    },
                    "\n    depends_on: null\n    image: app\n", "\n    image: app\n"},
        KeepAllCase{"DependsOnWithoutMap",
                    [](Service& s) { s.DependsOnContainer = std::make_unique<DependsOnContainer>(); },
                    "\n    depends_on: null\n    image: app\n", "\n    image: app\n"},
        KeepAllCase{"DeployWithNullResources", [](Service& s) { s.Deploy = std::make_unique<ServiceDeploy>(); },
                    "\n    deploy:\n      resources: null\n    image: app\n", "\n    deploy: {}\n    image: app\n"},
        KeepAllCase{"DependsOnWithAnEntryStays",
                    [](Service& s) {
                        // A single entry is written as a list in both modes, so -k changes nothing
                        // here.
                        s.DependsOnContainer = std::make_unique<DependsOnContainer>();
                        put(*s.DependsOnContainer, "db", dependency("service_started"));
                    },
                    "\n    depends_on:\n      - db\n    image: app\n", "\n    depends_on:\n      - db\n    image: app\n"},
        KeepAllCase{"DependsOnWithANullEntryStays",
                    [](Service& s) {
                        s.DependsOnContainer = std::make_unique<DependsOnContainer>();
                        // -k keeps a null entry inside a present map. Only a whole depends_on or
                        // resources that would be null is dropped.
                        put(*s.DependsOnContainer, "db", nullptr);
                    },
                    "\n    depends_on:\n      db: null\n    image: app\n",
                    "\n    depends_on:\n      db: null\n    image: app\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A null DependsOnContainer writes no depends_on key at all. A present container without entries
// writes "depends_on: null" in the layout mode.
TEST(DependsOnWriteTest, NullContainerLeavesTheKeyOut) {
    Config config;
    config.Services.emplace();
    (*config.Services)["s"] = std::make_unique<Service>();
    (*config.Services)["s"]->Image = "app";
    EXPECT_EQ(write(config), "services:\n  s:\n    image: app\n");
}

// MarshalYAML reports Nothing for an empty container. With entries whose conditions differ, it
// reports the Map form, with names sorted and entries[i] belonging to names[i].
TEST(DependsOnWriteTest, MarshalGivesTheFormAndEntries) {
    DependsOnContainer container;
    EXPECT_EQ(MarshalYAML(container).form, DependsOnYaml::Form::Nothing);
    put(container, "b", dependency("service_started"));
    put(container, "a", dependency("service_completed_successfully"));
    const DependsOnYaml form = MarshalYAML(container);
    ASSERT_EQ(form.form, DependsOnYaml::Form::Map);
    EXPECT_EQ(form.names, (std::vector<std::string_view>{"a", "b"}));
    ASSERT_EQ(form.entries.size(), 2u);
    EXPECT_EQ(form.entries[0]->Condition, "service_completed_successfully");
    EXPECT_EQ(form.entries[1]->Condition, "service_started");
}

// Every Write fails with a fixed message, so the first output attempt makes WriteConfig fail.
class FailingOutput final : public OutputStream {
public:
    Result<void> Write(std::string_view) override { return Fail("write /dev/full: no space left on device"); }
};

TEST(WriteConfigTest, StreamFailureIsAWriteError) {
    // Version gives the document content to write. The expected error shows the stream's message
    // wrapped after the "yaml: write error: " prefix.
    auto config = NewConfig();
    config->Version = "3";
    FailingOutput out;
    const auto result = WriteConfig(*config, out);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text, "yaml: write error: write /dev/full: no space left on device");
}

}  // namespace
}  // namespace stacksew::compose
