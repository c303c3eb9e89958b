/*
 * Tests the entry-list operations on services: splitting entries into key/value or volume parts,
 * the single Exists, Remove and Set operations for environment, labels, ports and volumes, and the
 * batch Set and Add forms. Environment and labels share one parameterised suite through the member
 * pointers of KeyValueField. The batch tests compare each batch function with a loop of single
 * operations over fixed lists and 300 generated ones per seed, so batches must match repeated
 * single calls in content and order. Further tests pass arguments that point into the list being
 * edited, and check order on a 20000-entry list.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "compose/model/config.hpp"
#include "compose/model/port.hpp"
#include "compose/merge/service_entries.hpp"

namespace stacksew::compose {
namespace {

using Texts = std::vector<std::string>;

// --- splitting ---------------------------------------------------------------

TEST(SplitKeyValue, Table) {
    // splitStringInKeyValue splits at the first separator only, so "X=a=b" gives key X and value
    // a=b. rebuild adds the separator back only when hasSeparator is set, which keeps "DEBUG" from
    // becoming "DEBUG=".
    struct Case {
        std::string text;
        std::string separator;
        std::string key, value;
        bool hasSeparator;
        std::string rebuilt;
    };
    const Case cases[] = {
        {"A=1", "=", "A", "1", true, "A=1"},
        {"X=a=b", "=", "X", "a=b", true, "X=a=b"},
        {"A=", "=", "A", "", true, "A="},
        {"=1", "=", "", "1", true, "=1"},
        {"=", "=", "", "", true, "="},
        {"A =1", "=", "A ", "1", true, "A =1"},
        // Without a separator the whole text is the key and there is no value.
        {"DEBUG", "=", "DEBUG", "", false, "DEBUG"},
        {"", "=", "", "", false, ""},
        {"a::b::c", "::", "a", "b::c", true, "a::b::c"},
        {"A=1", "", "A=1", "", false, "A=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Nothing is trimmed ("A =1" keeps the key "A "), and an empty separator never matches, so
        // the whole text becomes the key.
        const KeyValue kv = splitStringInKeyValue(c.text, c.separator);
        EXPECT_EQ(kv.key, c.key);
        EXPECT_EQ(kv.value, c.value);
        EXPECT_EQ(kv.hasSeparator, c.hasSeparator);
        EXPECT_EQ(kv.rebuild(c.separator), c.rebuilt);
    }
}

// A volume entry is split into source, destination and mode. With one piece, only the destination
// is set. With three pieces, the third is the mode. With four or more, only source and destination
// are kept, so "a:b:c:d" rebuilds as "a:b", and "a:b:" loses its empty trailing mode.
TEST(SplitVolume, Table) {
    struct Case {
        std::string text;
        std::string source, destination, mode;
        bool hasSource;
        std::string rebuilt;
    };
    const Case cases[] = {
        {"data:/var/lib/db", "data", "/var/lib/db", "", true, "data:/var/lib/db"},
        {"./conf:/etc/app:ro", "./conf", "/etc/app", "ro", true, "./conf:/etc/app:ro"},
        {"a:b:", "a", "b", "", true, "a:b"},
        {"a:b:c:d", "a", "b", "", true, "a:b"},
        {"a::ro", "a", "", "ro", true, "a::ro"},
        {"a:", "a", "", "", true, "a:"},
        {":/data", "", "/data", "", true, ":/data"},
        // An anonymous volume: the destination alone, kept as written.
        {"/data", "", "/data", "", false, "/data"},
        {"", "", "", "", false, ""},
        // A colon inside a ${...} expression separates nothing.
        {"${DATA:-./data}:/var/lib/postgresql/data", "${DATA:-./data}", "/var/lib/postgresql/data", "", true,
         "${DATA:-./data}:/var/lib/postgresql/data"},
        {"${LOGS:-./logs}:/logs:ro", "${LOGS:-./logs}", "/logs", "ro", true, "${LOGS:-./logs}:/logs:ro"},
        {"./d:${TARGET:-/x}:${MODE:-ro}", "./d", "${TARGET:-/x}", "${MODE:-ro}", true, "./d:${TARGET:-/x}:${MODE:-ro}"},
        {"${A:-${B:-./b}}:/b:ro", "${A:-${B:-./b}}", "/b", "ro", true, "${A:-${B:-./b}}:/b:ro"},
        {"${A:-${B}:x}:/b", "${A:-${B}:x}", "/b", "", true, "${A:-${B}:x}:/b"},
        {"pre${A:-a}post:/b", "pre${A:-a}post", "/b", "", true, "pre${A:-a}post:/b"},
        {"$A:/b", "$A", "/b", "", true, "$A:/b"},
        // "$$" is a dollar sign, which opens no expression.
        {"$${A:-a}:/b", "$${A", "-a}", "/b", true, "$${A:-a}:/b"},
        // A "}" outside an expression is plain text; four pieces still give two.
        {"a}:b:c:${D:-d}", "a}", "b", "", true, "a}:b"},
        // An expression that is never closed runs to the end of the text.
        {"${DATA:-./data:/data", "", "${DATA:-./data:/data", "", false, "${DATA:-./data:/data"},
        {"./d:${T:-/x:ro", "./d", "${T:-/x:ro", "", true, "./d:${T:-/x:ro"},
        {"./d:/x:${M", "./d", "/x", "${M", true, "./d:/x:${M"},
        {"./d:/x$", "./d", "/x$", "", true, "./d:/x$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Colons inside ${...} split nothing, including nested expressions, so
        // "${A:-${B:-./b}}:/b:ro" still yields three pieces.
        const VolumeParts parts = splitStringInVolume(c.text);
        EXPECT_EQ(parts.source, c.source);
        EXPECT_EQ(parts.destination, c.destination);
        EXPECT_EQ(parts.mode, c.mode);
        EXPECT_EQ(parts.hasSource, c.hasSource);
        EXPECT_EQ(parts.rebuild(), c.rebuilt);
        // The form the Set operations give the entry, a prefix of it.
        EXPECT_EQ(RebuiltVolume(c.text), c.rebuilt);
    }
}

// --- environment and labels: one table run on both fields --------------------

struct KeyValueField {
    // Member pointers select the list field and the member operations, and plain function pointers
    // select the free entry and batch forms. One table can therefore drive the same tests against
    // Environments or Labels.
    const char* name;
    NamedEntries Service::*list;
    bool (Service::*exists)(std::string_view) const;
    void (Service::*remove)(std::string_view);
    void (Service::*set)(std::string_view, std::string_view);
    void (*setEntry)(Service&, std::string_view);
    void (*setBatch)(Service&, const PackedTexts&);
    void (*addBatch)(Service&, const PackedTexts&);
};

// The environment binding. kLabels below supplies the label counterparts in the same member order.
const KeyValueField kEnvironment{"environment",     &Service::Environments,   &Service::ExistsEnvironment,
                                 &Service::RemoveEnvironment, &Service::SetEnvironment, &SetEnvironmentEntry,
                                 &SetEnvironments,  &AddEnvironments};
const KeyValueField kLabels{"labels",         &Service::Labels, &Service::ExistsLabel, &Service::RemoveLabel,
                            &Service::SetLabel, &SetLabelEntry,   &SetLabels,          &AddLabels};

void PrintTo(const KeyValueField& field, std::ostream* os) { *os << field.name; }

class KeyValueEntries : public testing::TestWithParam<KeyValueField> {
protected:
    // Returns a Service whose selected field holds the given list, so a case can start from an
    // absent, empty or filled list.
    Service with(TextList entries) const {
        Service service;
        service.*GetParam().list = std::move(entries);
        return service;
    }
    // Reaches the optional list inside the NamedEntries field for comparison with a case's
    // TextList.
    const TextList& list(const Service& service) const { return (service.*GetParam().list).list(); }
};

TEST_P(KeyValueEntries, Exists) {
    const KeyValueField& f = GetParam();
    struct Case {
        TextList entries;
        std::string name;
        bool exists;
    };
    // Matching compares only the key before the first "=", exactly, with no case folding or
    // trimming. An entry without "=" matches by its whole text.
    const Case cases[] = {
        {Texts{"A=1", "B=2", "A=3"}, "A", true},
        {Texts{"A=1", "B=2", "A=3"}, "a", false},   // case-sensitive
        {Texts{"A=1", "B=2", "A=3"}, "A ", false},  // no trimming
        {Texts{"A =1"}, "A ", true},
        {Texts{"A=1"}, "A=1", false},
        {Texts{"=1"}, "", true},
        {Texts{"DEBUG", "A=1"}, "DEBUG", true},
        {Texts{}, "A", false},
        {std::nullopt, "A", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ((with(c.entries).*f.exists)(c.name), c.exists);
    }
}

TEST_P(KeyValueEntries, Remove) {
    const KeyValueField& f = GetParam();
    struct Case {
        TextList entries;
        std::string name;
        TextList result;
    };
    // Every entry whose key matches is removed, duplicates included. The list stays present even
    // when emptied, and an absent list becomes present and empty.
    const Case cases[] = {
        {Texts{"A=1", "B=2", "A=3"}, "A", Texts{"B=2"}},
        {Texts{"A=1", "B=2", "A=3"}, "Z", Texts{"A=1", "B=2", "A=3"}},
        {Texts{"A=1"}, "A", Texts{}},  // present, even when nothing is left
        {std::nullopt, "A", Texts{}},
        // Entries without "=" are kept exactly as written, never given a value.
        {Texts{"DEBUG", "A=1", "VERBOSE"}, "A", Texts{"DEBUG", "VERBOSE"}},
        {Texts{"DEBUG", "DEBUG=1", "A=1"}, "DEBUG", Texts{"A=1"}},
        {Texts{"X=a=b", "Y=", "=z"}, "Q", Texts{"X=a=b", "Y=", "=z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Service service = with(c.entries);
        (service.*f.remove)(c.name);
        EXPECT_EQ(list(service), c.result);
    }
}

TEST_P(KeyValueEntries, Set) {
    const KeyValueField& f = GetParam();
    struct Case {
        TextList entries;
        std::string name, value;
        TextList result;
    };
    // Set removes every entry with the key and appends key=value at the end. For example, A=1,
    // B=2, A=3 with A set to 9 gives B=2, A=9. Entries with other keys keep their order and their
    // duplicates.
    const Case cases[] = {
        {Texts{"A=1", "B=2", "A=3"}, "B", "5", Texts{"A=1", "A=3", "B=5"}},
        {Texts{"A=1", "B=2", "A=3"}, "A", "9", Texts{"B=2", "A=9"}},
        {Texts{"A=1", "B=2", "A=3"}, "C", "x=y", Texts{"A=1", "B=2", "A=3", "C=x=y"}},
        {Texts{"A=1"}, "A", "", Texts{"A="}},
        {Texts{}, "A", "1", Texts{"A=1"}},
        {std::nullopt, "A", "1", Texts{"A=1"}},
        {Texts{"DEBUG", "B=2"}, "B", "3", Texts{"DEBUG", "B=3"}},
        {Texts{"DEBUG", "B=2"}, "DEBUG", "1", Texts{"B=2", "DEBUG=1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + "=" + c.value);
        Service service = with(c.entries);
        (service.*f.set)(c.name, c.value);
        EXPECT_EQ(list(service), c.result);
    }
}

TEST_P(KeyValueEntries, SetEntryWritesTheEntryAsItIs) {
    const KeyValueField& f = GetParam();
    struct Case {
        TextList entries;
        std::string entry;
        TextList result;
    };
    // The entry's key comes from splitting it at "=". The entry is appended unchanged, so "DEBUG"
    // replaces "DEBUG=1" and no "=" is added.
    const Case cases[] = {
        {Texts{"DEBUG", "A=1"}, "DEBUG", Texts{"A=1", "DEBUG"}},
        {Texts{"A=1"}, "DEBUG", Texts{"A=1", "DEBUG"}},
        {Texts{"DEBUG"}, "DEBUG=1", Texts{"DEBUG=1"}},
        {Texts{"DEBUG=1", "B=2"}, "DEBUG", Texts{"B=2", "DEBUG"}},
        {Texts{"A=1", "B=2", "A=3"}, "A=x=y", Texts{"B=2", "A=x=y"}},
        {std::nullopt, "A", Texts{"A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        Service service = with(c.entries);
        f.setEntry(service, c.entry);
        EXPECT_EQ(list(service), c.result);
    }
}

TEST_P(KeyValueEntries, SetEntryFromAnEntryOfTheSameList) {
    const KeyValueField& f = GetParam();
    Service service = with(Texts{"A=1", "B=2", "A=3"});
    // front() refers into the list being edited. The expected B=2, A=1 requires the entry's text
    // to survive the removal of the entry it names.
    f.setEntry(service, (service.*f.list).list()->front());
    EXPECT_EQ(list(service), (Texts{"B=2", "A=1"}));
}

// Merge code passes parts of entries it holds; a key that points into the very
// list being edited must still be honoured for every entry.
TEST_P(KeyValueEntries, KeyMayPointIntoTheList) {
    const KeyValueField& f = GetParam();
    Service service = with(Texts{"A=1", "B=2", "A=3"});
    (service.*f.remove)(splitStringInKeyValue((service.*f.list).list()->front(), "=").key);
    EXPECT_EQ(list(service), (Texts{"B=2"}));

    service = with(Texts{"A=1", "B=2", "A=3"});
    const KeyValue kv = splitStringInKeyValue((service.*f.list).list()->front(), "=");
    (service.*f.set)(kv.key, kv.value);
    EXPECT_EQ(list(service), (Texts{"B=2", "A=1"}));
}

// The name generator turns each binding into the test name: environment or labels.
INSTANTIATE_TEST_SUITE_P(Fields, KeyValueEntries, testing::Values(kEnvironment, kLabels),
                         [](const testing::TestParamInfo<KeyValueField>& info) { return std::string(info.param.name); });

// --- ports -------------------------------------------------------------------

template <class List>
std::vector<Port> ports(const List& texts) {
    std::vector<Port> out;
    for (std::string_view text : texts) out.push_back(Port{std::string(text)});
    return out;
}
// The returned vector converts into a present PortList, in contrast to the std::nullopt cases.
PortList portList(const Texts& texts) { return ports(texts); }

TEST(PortEntries, SetPort) {
    struct Case {
        PortList entries;
        std::string port;
        PortList result;
    };
    // A port is keyed by its source: host address and host port when an address is given,
    // otherwise the host port alone. The protocol is ignored, so both 8080:80 entries go. Any
    // replaced entries are removed and the new port is appended at the end.
    const Case cases[] = {
        // Same source 8080 replaced; 127.0.0.1:8080 is another source.
        {portList({"127.0.0.1:8080:80", "8080:81", "9000:90"}), "8080:82",
         portList({"127.0.0.1:8080:80", "9000:90", "8080:82"})},
        {portList({"127.0.0.1:8080:80", "8080:81"}), "127.0.0.1:8080:90", portList({"8080:81", "127.0.0.1:8080:90"})},
        {portList({"8080:80/tcp", "8080:80/udp"}), "8080:80", portList({"8080:80"})},
        // Entries outside the pattern are keyed by their whole text.
        {portList({"80", "443", "8080:80"}), "3000", portList({"80", "443", "8080:80", "3000"})},
        {portList({"80", "443"}), "80", portList({"443", "80"})},
        {portList({"8000-8010:8000-8010", "80"}), "8000-8010:8000-8010", portList({"80", "8000-8010:8000-8010"})},
        // A container port alone never replaces a published host port, nor the reverse.
        {portList({"80", "80:8080"}), "80:9090", portList({"80", "80:9090"})},
        {portList({"80:8080"}), "80", portList({"80:8080", "80"})},
        {std::nullopt, "8080:80", portList({"8080:80"})},
        {portList({}), "80", portList({"80"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        Service service;
        service.Ports = c.entries;
        service.SetPort(Port{c.port});
        EXPECT_EQ(service.Ports, c.result);
    }
}

TEST(PortEntries, RemovePortBySrc) {
    struct Case {
        PortList entries;
        std::string src;
        PortList result;
    };
    const Case cases[] = {
        {portList({"127.0.0.1:8080:80", "8080:81", "8080:82/udp", "9000:90"}), "8080",
         portList({"127.0.0.1:8080:80", "9000:90"})},
        {portList({"127.0.0.1:8080:80", "8080:81"}), "127.0.0.1:8080", portList({"8080:81"})},
        {portList({"80", "443", "8080:80"}), "80", portList({"443", "8080:80"})},
        {portList({"80", "443"}), "", portList({"80", "443"})},
        {portList({"80", "443"}), "1", portList({"80", "443"})},
        {std::nullopt, "80", portList({})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        Service service;
        service.Ports = c.entries;
        service.RemovePortBySrc(c.src);
        EXPECT_EQ(service.Ports, c.result);
    }
}

// --- volumes -----------------------------------------------------------------

TEST(VolumeEntries, ExistsDestinationVolume) {
    struct Case {
        TextList entries;
        std::string destination;
        bool exists;
    };
    // Only the destination is compared. "a:b:c:d" has destination b, and c is neither destination
    // nor mode. A colon inside ${...} does not create a false destination.
    const Case cases[] = {
        {Texts{"data:/var/lib/db", "logs:/var/log:ro"}, "/var/log", true},
        {Texts{"data:/var/lib/db", "logs:/var/log:ro"}, "logs", false},
        {Texts{"data:/var/lib/db", "logs:/var/log:ro"}, "ro", false},
        {Texts{"/data"}, "/data", true},
        {Texts{"a:b:c:d"}, "b", true},
        {Texts{"a:b:c:d"}, "c", false},
        {Texts{"${DATA:-./data}:/var/lib/db"}, "/var/lib/db", true},
        {Texts{"${DATA:-./data}:/var/lib/db"}, "-./data}", false},
        {Texts{}, "/x", false},
        {std::nullopt, "/x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        Service service;
        service.Volumes = c.entries;
        EXPECT_EQ(service.ExistsDestinationVolume(c.destination), c.exists);
    }
}

TEST(VolumeEntries, RemoveVolume) {
    struct Case {
        TextList entries;
        std::string destination;
        TextList result;
    };
    // Surviving entries are stored in rebuilt form, so "a:b:c:d" and "a:b:" both become "a:b", and
    // a trailing colon after an expression is dropped.
    const Case cases[] = {
        {Texts{"data:/var/lib/db", "logs:/var/log:ro"}, "/nowhere", Texts{"data:/var/lib/db", "logs:/var/log:ro"}},
        {Texts{"a:b:c:d", "logs:/var/log"}, "/var/log", Texts{"a:b"}},
        {Texts{"a:b:", "x:/y", "z:/y:ro"}, "/y", Texts{"a:b"}},
        // Anonymous volumes are keyed by their whole text and kept unchanged.
        {Texts{"/data", "x:/y"}, "/y", Texts{"/data"}},
        {Texts{"/data", "x:/data", "x:/y"}, "/data", Texts{"x:/y"}},
        // Entries with ${...} expressions keep their mount targets and modes.
        {Texts{"${DATA:-./data}:/var/lib/db", "${LOGS:-./logs}:/logs:ro", "${X:-a:b:c}:/x:"}, "/var/lib/db",
         Texts{"${LOGS:-./logs}:/logs:ro", "${X:-a:b:c}:/x"}},
        {std::nullopt, "/y", Texts{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        Service service;
        service.Volumes = c.entries;
        service.RemoveVolume(c.destination);
        EXPECT_EQ(service.Volumes, c.result);
    }
}

TEST(VolumeEntries, SetVolume) {
    struct Case {
        TextList entries;
        std::string source, destination, mode;
        TextList result;
    };
    // Entries with the destination are removed and the rebuilt entry is appended. An empty source
    // and mode give the anonymous "/data", while an empty source with a mode gives ":/data:ro".
    const Case cases[] = {
        {Texts{"data:/var/lib/db", "logs:/var/log:ro"}, "other", "/var/lib/db", "",
         Texts{"logs:/var/log:ro", "other:/var/lib/db"}},
        {Texts{"data:/var/lib/db", "logs:/var/log:ro"}, "x", "/new", "rw",
         Texts{"data:/var/lib/db", "logs:/var/log:ro", "x:/new:rw"}},
        {Texts{"a:b:c:d"}, "x", "/new", "", Texts{"a:b", "x:/new"}},
        {std::nullopt, "x", "/y", "", Texts{"x:/y"}},
        // Without source and mode it is an anonymous volume, never ":/data".
        {Texts{"/data", "a:/b"}, "", "/data", "", Texts{"a:/b", "/data"}},
        {Texts{"v:/data"}, "", "/data", "ro", Texts{":/data:ro"}},
        {Texts{"${DATA:-./data}:/var/lib/db", "${LOGS:-./logs}:/logs:ro"}, "./dev", "/var/lib/db", "",
         Texts{"${LOGS:-./logs}:/logs:ro", "./dev:/var/lib/db"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + ":" + c.destination + ":" + c.mode);
        Service service;
        service.Volumes = c.entries;
        service.SetVolume(c.source, c.destination, c.mode);
        EXPECT_EQ(service.Volumes, c.result);
    }
}

// The destination is a view into the first entry. Both "/x" entries must still go, leaving "b:/y".
TEST(VolumeEntries, ArgumentsMayPointIntoTheList) {
    Service service;
    service.Volumes = Texts{"a:/x", "b:/y", "c:/x:ro"};
    service.RemoveVolume(splitStringInVolume(service.Volumes.list()->front()).destination);
    EXPECT_EQ(service.Volumes, (Texts{"b:/y"}));

    service.Volumes = Texts{"a:/x", "b:/y", "c:/x:ro"};
    const VolumeParts parts = splitStringInVolume(service.Volumes.list()->front());
    service.SetVolume(parts.source, parts.destination, parts.mode);
    EXPECT_EQ(service.Volumes, (Texts{"b:/y", "a:/x"}));

    service.Ports = portList({"8080:80", "9090:90", "8080:81"});
    // parsePort returns an optional whose source views the first port text. The RemovePortBySrc
    // call must still remove both 8080 entries.
    service.RemovePortBySrc(parsePort(service.Ports.list()->front())->source);
    EXPECT_EQ(service.Ports, portList({"9090:90"}));
    service.Ports = portList({"8080:80", "9090:90", "8080:81"});
    // The Port copies the text into its own string, so this checks that the replacement keys on
    // 8080 and re-adds it at the end.
    service.SetPort(Port{std::string(service.Ports.list()->front())});
    EXPECT_EQ(service.Ports, portList({"9090:90", "8080:80"}));
}

TEST(VolumeEntries, SetVolumeEntryRebuildsFromTheParts) {
    struct Case {
        TextList entries;
        std::string entry;
        TextList result;
    };
    // The entry is split and handed to SetVolume. "a:b:c:d" therefore adds "a:b", whose
    // destination b replaces nothing.
    const Case cases[] = {
        {Texts{"data:/var/lib/db"}, "other:/var/lib/db", Texts{"other:/var/lib/db"}},
        {Texts{"data:/var/lib/db"}, "a:b:c:d", Texts{"data:/var/lib/db", "a:b"}},
        {Texts{"/data", "a:/b"}, "/data", Texts{"a:/b", "/data"}},
        {Texts{"/data"}, "named:/data", Texts{"named:/data"}},
        {Texts{"named:/data"}, "/data", Texts{"/data"}},
        {std::nullopt, "/data", Texts{"/data"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        Service service;
        service.Volumes = c.entries;
        SetVolumeEntry(service, c.entry);
        EXPECT_EQ(service.Volumes, c.result);
    }
}

// --- batch forms equal repeated single operations ---------------------------

// The single-operation meaning of each batch form, applied entry by entry.
void repeatSet(Service& s, const KeyValueField& f, const Texts& entries) {
    // Empty incoming entries are skipped. The batch forms are required to do the same.
    for (const std::string& e : entries) {
        if (!e.empty()) f.setEntry(s, e);
    }
}
// The existence test runs on the list as it grows, so an earlier incoming entry blocks a later
// one. For example, A=1 then A=2 onto an absent list keeps only A=1.
void repeatAdd(Service& s, const KeyValueField& f, const Texts& entries) {
    for (const std::string& e : entries) {
        if (e.empty()) continue;
        if (!(s.*f.exists)(splitStringInKeyValue(e, "=").key)) f.setEntry(s, e);
    }
}
void repeatSetVolumes(Service& s, const Texts& entries) {
    for (const std::string& e : entries) {
        if (!e.empty()) SetVolumeEntry(s, e);
    }
}
// The volume add rule: an entry is appended only when no current entry has its destination.
void repeatAddVolumes(Service& s, const Texts& entries) {
    for (const std::string& e : entries) {
        if (e.empty()) continue;
        if (!s.ExistsDestinationVolume(splitStringInVolume(e).destination)) SetVolumeEntry(s, e);
    }
}
void repeatSetPorts(Service& s, const std::vector<Port>& entries) {
    for (const Port& p : entries) {
        if (!p.value.empty()) s.SetPort(p);
    }
}
// The existing-wins collision rule, pair by pair.
void repeatAddPorts(Service& s, const std::vector<Port>& entries) {
    for (const Port& p : entries) {
        if (p.value.empty()) continue;
        bool collides = false;
        // An absent list is scanned as an empty one, so the first incoming port never collides.
        for (std::string_view entry : s.Ports.list().value_or(PortEntries{})) {
            const Port t{std::string(entry)};
            const bool pMatches = parsePort(p.value).has_value();
            const bool tMatches = parsePort(t.value).has_value();
            if (!pMatches || !tMatches) {
                collides = collides || (!pMatches && !tMatches && p.value == t.value);
            } else if (p.existsSrcIP() && t.existsSrcIP()) {
                collides = collides || p.getSrc() == t.getSrc();
            } else {
                collides = collides || p.getSrcPort() == t.getSrcPort();
            }
        }
        if (collides) continue;
        // Creates the list on the first append, so an absent target becomes present.
        PortList& ports = s.Ports.list();
        if (!ports) ports.emplace();
        ports->push_back(p.value);
    }
}

// target may be absent (std::nullopt), which a batch must handle like a single operation on an
// absent list.
struct BatchCase {
    TextList target;
    Texts incoming;
};

// Hand-picked lists: absent and empty targets, repeated keys on both sides,
// empty entries, entries without separators.
const BatchCase kKeyValueCases[] = {
    {std::nullopt, {}},
    {std::nullopt, {""}},
    {std::nullopt, {"A=1", "A=2"}},
    {Texts{}, {"A=1"}},
    {Texts{"A=1", "B=2", "A=3"}, {}},
    {Texts{"A=1", "B=2", "A=3"}, {"B=5"}},
    {Texts{"A=1", "B=2", "A=3"}, {"C=1", "A=2", "C=3", "", "D"}},
    {Texts{"DEBUG", "A=1"}, {"DEBUG=1", "A=2", "DEBUG"}},
    {Texts{"=1", "A="}, {"=2", "A"}},
};

const BatchCase kVolumeCases[] = {
    {std::nullopt, {}},
    {std::nullopt, {"a:/x", "b:/x:ro"}},
    {Texts{"a:b:", "x:/y"}, {}},
    {Texts{"a:b:", "x:/y"}, {"z:/y"}},
    {Texts{"a:b:c:d", "logs:/var/log"}, {"/var/log", "n:/new:rw", "", "m:/new"}},
    {Texts{"/data", "v:/v"}, {"/data", "q:/data", "w:/v:ro:x"}},
    {Texts{"${D:-./d}:/d", "${L:-./l}:/l:ro", "${E:-e}:/e:"}, {"./n:/d", "${L:-x}:/l", "${M:-m:/m"}},
};

const BatchCase kPortCases[] = {
    {std::nullopt, {}},
    {std::nullopt, {"80", "80"}},
    {Texts{"127.0.0.1:8080:80", "8080:81", "9000:90"}, {"8080:82", "10.0.0.1:8080:80", "9000:91"}},
    {Texts{"127.0.0.1:8080:80"}, {"8080:8080", "10.0.0.1:8080:80", "9000:90"}},
    {Texts{"80", "443", "8080:80"}, {"3000", "80", "", "80:81", "443"}},
    {Texts{"80:80"}, {"1.1.1.1:80:80", "80"}},
};

// Small deterministic generator: short keys so that collisions are frequent.
class Lcg {
public:
    explicit Lcg(std::uint32_t seed) : state_(seed) {}
    // Advances the state by a multiply-add that wraps modulo 2^32 through unsigned arithmetic. It
    // drops the low 8 bits, then reduces to [0, bound), so bound must be nonzero.
    std::uint32_t next(std::uint32_t bound) {
        state_ = state_ * 1664525u + 1013904223u;
        return (state_ >> 8) % bound;
    }

private:
    std::uint32_t state_;
};

std::string generatedKeyValue(Lcg& r) {
    // Nine forms that collide on A and B, plus an empty entry, a lone "=" and entries without "=".
    // next(9) indexes them uniformly.
    static const char* const forms[] = {"A=1", "A=2", "B=1", "B", "C=x=y", "", "=", "A", "D="};
    return forms[r.next(9)];
}
std::string generatedVolume(Lcg& r) {
    static const char* const forms[] = {"a:/x", "b:/x:ro", "/x", "c:/y", "c:/y:", "d:/z:ro:q", "", "/y", "e:/z"};
    return forms[r.next(9)];
}
std::string generatedPort(Lcg& r) {
    static const char* const forms[] = {"80",          "80:80",        "80:81/udp", "1.1.1.1:80:80", "2.2.2.2:80:80",
                                        "1.1.1.1:81:1", "443",          "",          "81:80",         "8000-8001:1"};
    return forms[r.next(10)];
}

// Makes 300 cases per seed. A target is present unless next(5) returns 0, and target and incoming
// each get 0 to 5 entries. A fixed seed gives the same cases on every run.
std::vector<BatchCase> generated(std::string (*entry)(Lcg&), std::uint32_t seed) {
    Lcg r(seed);
    std::vector<BatchCase> cases;
    for (int i = 0; i < 300; ++i) {
        BatchCase c;
        if (r.next(5) != 0) {
            c.target.emplace();
            for (std::uint32_t n = r.next(6); n > 0; --n) c.target->push_back(entry(r));
        }
        for (std::uint32_t n = r.next(6); n > 0; --n) c.incoming.push_back(entry(r));
        cases.push_back(std::move(c));
    }
    return cases;
}

// The fixed cases come first, then the generated ones, so a failure in a hand-picked case shows up
// early.
std::vector<BatchCase> withGenerated(std::span<const BatchCase> fixed, std::string (*entry)(Lcg&), std::uint32_t seed) {
    std::vector<BatchCase> cases(fixed.begin(), fixed.end());
    for (BatchCase& c : generated(entry, seed)) cases.push_back(std::move(c));
    return cases;
}

// Wraps every entry in brackets so that empty entries stay visible in the failure trace.
std::string describe(const BatchCase& c) {
    std::string out = "target ";
    if (!c.target) {
        out += "absent";
    } else {
        for (std::string_view e : *c.target) out.append("[").append(e).append("]");
    }
    out += " incoming ";
    for (const std::string& e : c.incoming) out += "[" + e + "]";
    return out;
}

TEST(BatchEntries, KeyValueBatchesEqualRepeatedSingleOperations) {
    for (const KeyValueField* f : {&kEnvironment, &kLabels}) {
        for (const BatchCase& c : withGenerated(kKeyValueCases, generatedKeyValue, 7)) {
            SCOPED_TRACE(std::string(f->name) + " " + describe(c));
            Service batch, single;
            // Both services start from copies of the same target before each comparison.
            batch.*f->list = c.target;
            single.*f->list = c.target;
            f->setBatch(batch, c.incoming);
            repeatSet(single, *f, c.incoming);
            EXPECT_EQ(batch.*f->list, single.*f->list) << "set";

            batch.*f->list = c.target;
            single.*f->list = c.target;
            f->addBatch(batch, c.incoming);
            repeatAdd(single, *f, c.incoming);
            EXPECT_EQ(batch.*f->list, single.*f->list) << "add";
        }
    }
}

TEST(BatchEntries, VolumeBatchesEqualRepeatedSingleOperations) {
    for (const BatchCase& c : withGenerated(kVolumeCases, generatedVolume, 11)) {
        SCOPED_TRACE(describe(c));
        Service batch, single;
        // The chained assignment gives both services a copy of the target, absent or not.
        batch.Volumes = single.Volumes = c.target;
        SetVolumes(batch, c.incoming);
        repeatSetVolumes(single, c.incoming);
        EXPECT_EQ(batch.Volumes, single.Volumes) << "set";

        batch.Volumes = single.Volumes = c.target;
        AddVolumes(batch, c.incoming);
        repeatAddVolumes(single, c.incoming);
        EXPECT_EQ(batch.Volumes, single.Volumes) << "add";
    }
}

TEST(BatchEntries, PortBatchesEqualRepeatedSingleOperations) {
    for (const BatchCase& c : withGenerated(kPortCases, generatedPort, 13)) {
        SCOPED_TRACE(describe(c));
        // Converts the texts to Ports, keeping an absent target absent rather than empty.
        const PortList target = c.target ? PortList(ports(*c.target)) : std::nullopt;
        const std::vector<Port> incoming = ports(c.incoming);
        Service batch, single;
        batch.Ports = single.Ports = target;
        SetPorts(batch, PortEntries(incoming));
        repeatSetPorts(single, incoming);
        EXPECT_EQ(batch.Ports, single.Ports) << "set";

        batch.Ports = single.Ports = target;
        AddPorts(batch, PortEntries(incoming));
        repeatAddPorts(single, incoming);
        EXPECT_EQ(batch.Ports, single.Ports) << "add";
    }
}

// The existing entry wins on a collision: a colliding incoming port is dropped rather than
// replacing what is there.
TEST(BatchEntries, ExistingWinsPortCollisions) {
    struct Case {
        Texts target, incoming, result;
    };
    const Case cases[] = {
        // Same host port, only one side names a host address: dropped.
        {{"127.0.0.1:8080:80"}, {"8080:8080"}, {"127.0.0.1:8080:80"}},
        // Both name a host address and the addresses differ: kept.
        {{"127.0.0.1:8080:80"}, {"10.0.0.1:8080:80", "9000:90"}, {"127.0.0.1:8080:80", "10.0.0.1:8080:80", "9000:90"}},
        // Outside the pattern: keyed by the whole text, so 443 is not lost.
        {{"80"}, {"443", "80"}, {"80", "443"}},
        {{"80"}, {"80:80"}, {"80", "80:80"}},
        // Earlier appends count.
        {{}, {"8080:1", "8080:2", "1.1.1.1:8080:3"}, {"8080:1"}},
    };
    for (const Case& c : cases) {
        Service service;
        service.Ports = ports(c.target);
        AddPorts(service, PortEntries(ports(c.incoming)));
        EXPECT_EQ(service.Ports, portList(c.result));
    }
}

// Each batch reads from the list it rewrites. SetEnvironments keeps the last of duplicate keys
// (B=2, A=3), and AddEnvironments of the result changes nothing because every key already exists.
TEST(BatchEntries, BatchFromTheTargetListItself) {
    Service service;
    service.Environments = Texts{"A=1", "B=2", "A=3"};
    SetEnvironments(service, *service.Environments.list());
    EXPECT_EQ(service.Environments, (Texts{"B=2", "A=3"}));
    AddEnvironments(service, *service.Environments.list());
    EXPECT_EQ(service.Environments, (Texts{"B=2", "A=3"}));

    service.Volumes = Texts{"a:b:", "c:/d"};
    SetVolumes(service, *service.Volumes.list());
    // Setting volumes from their own list only normalises the texts: "a:b:" becomes "a:b".
    EXPECT_EQ(service.Volumes, (Texts{"a:b", "c:/d"}));

    service.Ports = portList({"80", "8080:80", "8080:81"});
    SetPorts(service, *service.Ports.list());
    // 8080:81 replaces 8080:80 because they share source 8080. Adding the result back to itself
    // then changes nothing.
    EXPECT_EQ(service.Ports, portList({"80", "8080:81"}));
    AddPorts(service, *service.Ports.list());
    EXPECT_EQ(service.Ports, portList({"80", "8080:81"}));
}

TEST(BatchEntries, LargeListsStayExact) {
    // 20000 target entries, every other key replaced: kept ones in order, then incoming.
    Texts target, incoming;
    // Keys K0 to K19999, each with value t. Incoming replaces only the even keys, with value n.
    for (int i = 0; i < 20000; ++i) target.push_back("K" + std::to_string(i) + "=t");
    for (int i = 0; i < 20000; i += 2) incoming.push_back("K" + std::to_string(i) + "=n");
    Service service;
    service.Environments = target;
    SetEnvironments(service, incoming);
    // Views into the stored list, used only for the indexed checks below.
    const std::vector<std::string_view> result(service.Environments.list()->begin(), service.Environments.list()->end());
    ASSERT_EQ(result.size(), 20000u);
    // The 10000 odd keys stay first, in their order, so index 9999 holds K19999. The replacements
    // follow in incoming order, from K0 at index 10000 to K19998 at index 19999.
    EXPECT_EQ(result[0], "K1=t");
    EXPECT_EQ(result[9999], "K19999=t");
    EXPECT_EQ(result[10000], "K0=n");
    EXPECT_EQ(result[19999], "K19998=n");
}

}  // namespace
}  // namespace stacksew::compose
