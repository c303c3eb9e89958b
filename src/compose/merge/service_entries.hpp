#pragma once
// Keyed list entries of a service: splitting an entry into its parts, and the
// batch forms of the Set operations that the deep merges use to stay linear.
//
// Keys: environment and labels entries by the text before the first "=" (the
// whole text when there is none), ports by portKeyView, volumes by destination.
//
// Entries that have no separator are kept exactly as written: DEBUG in an
// environment list stays DEBUG (a variable passed through without a value), an
// anonymous volume /data stays /data. The parts types below carry that fact so
// that rebuilding an entry from its parts gives it back unchanged.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "compose/model/config.hpp"
#include "compose/model/key_set.hpp"
#include "compose/model/port.hpp"

namespace stacksew::compose {

// The views point into the text that was split.
struct KeyValue {
    std::string_view key;
    std::string_view value;
    // False for a text without the separator: the key is then the whole text.
    bool hasSeparator = false;

    // name, separator, value; the name alone when the text had no separator.
    std::string rebuild(std::string_view separator) const;
};

// key: the text before the first separator (the whole text without one);
// value: everything after the first separator, further separators included.
KeyValue splitStringInKeyValue(std::string_view text, std::string_view separator);

struct VolumeParts {
    std::string_view source;
    std::string_view destination;
    // The third piece when there are exactly three and it is not empty.
    std::string_view mode;
    // False for a text without a separating ":" (an anonymous volume): the
    // destination is then the whole text and the source empty.
    bool hasSource = false;

    // source:destination[:mode], or the destination alone for an anonymous
    // volume. "a:b:" and "a:b:c:d" come back as "a:b".
    std::string rebuild() const;
};

// Pieces are separated by the ":" that stand outside ${...} expressions, so
// ${DATA:-./data}:/var/lib/db has the source ${DATA:-./data} and the
// destination /var/lib/db; an expression that is never closed runs to the end.
VolumeParts splitStringInVolume(std::string_view text);

// The text that the Set operations give a volume entry that they keep or
// append: the entry rebuilt from its parts, which is always a prefix of it
// ("logs:/log:" gives "logs:/log"; an entry of the usual form stays whole).
std::string_view RebuiltVolume(std::string_view entry);

// Entry forms of the Set operations: the key is taken from the entry, every
// entry of that key is removed, and the entry is appended, as written for
// environment and labels (an entry with "=" rebuilds to itself, one without
// is never given a value), rebuilt from its parts for volumes.
void SetEnvironmentEntry(Service& service, std::string_view entry);
void SetLabelEntry(Service& service, std::string_view entry);
void SetVolumeEntry(Service& service, std::string_view entry);
// Removes every port entry of this key (SetPort is RemovePort by the new
// entry's key, then an append).
void RemovePort(Service& service, const PortKeyView& key);

// Batch forms, linear in the sizes of both lists. Each gives exactly what
// calling the single operation (SetEnvironmentEntry, SetLabelEntry, SetPort,
// SetVolumeEntry) for every non-empty entry of `entries`, in order, would give;
// empty entries are skipped, as the merges skip them. Taking an incoming list
// whole when the target has none stays the caller's choice: a batch onto an
// absent list still applies the keyed rule ([A=1, A=2] gives [A=2]).
//
// Set*  (last wins): target entries whose key no incoming entry has, in their
//       order, then each incoming key once, with the text of its last
//       occurrence, in the order of those last occurrences.
// Add*  (existing wins, "if not Exists then Set"): an incoming entry is
//       appended only when neither the target nor an earlier incoming entry
//       has its key.
//
// A call with no non-empty entries changes nothing (an absent list stays
// absent); otherwise the list is present afterwards. Kept volume entries are
// rebuilt from their parts, as every Set rebuilds them.
// The list form of a name-keyed field (environment, labels), which the
// operations below apply to a service's field.
void SetNamedTexts(TextList& list, const PackedTexts& entries);
void AddNamedTexts(TextList& list, const PackedTexts& entries);

void SetEnvironments(Service& service, const PackedTexts& entries);
void SetLabels(Service& service, const PackedTexts& entries);
void SetPorts(Service& service, const PackedTexts& entries);
void SetVolumes(Service& service, const PackedTexts& entries);

void AddEnvironments(Service& service, const PackedTexts& entries);
void AddLabels(Service& service, const PackedTexts& entries);
void AddVolumes(Service& service, const PackedTexts& entries);

// The existing-wins port rule: an incoming entry P is appended unless it
// collides with an entry T already in the list (earlier appends included):
// when both name a host address, their keys are equal; when only one or
// neither does, their host ports are equal. An entry that publishes no host
// port collides only with one of the same content (its key), never with one
// that publishes a port. The same rule holds for the long form with -k.
void AddPorts(Service& service, const PackedTexts& entries);
// The short forms of ports and volumes, which the operations above apply to
// a service's field.
void SetPortTexts(PortList& list, const PackedTexts& entries);
void AddPortTexts(PortList& list, const PackedTexts& entries);
void SetVolumeTexts(TextList& list, const PackedTexts& entries);
void AddVolumeTexts(TextList& list, const PackedTexts& entries);

// The entries of a list under that rule, by their keys: record every entry of
// the list, then `add` each incoming one, which tells whether it is appended.
// The keys are views, which must stay valid while the set is used.
class PortCollisions {
public:
    bool collides(const PortKeyView& key) const {
        if (!key.matched) return unmatched_.contains(key.text);
        if (key.ipSize != 0) return sourcesWithIP_.contains(key.text) || portsWithoutIP_.contains(key.port());
        return portsAny_.contains(key.text);
    }
    void record(const PortKeyView& key) {
        if (!key.matched) {
            unmatched_.insert(key.text);
            return;
        }
        if (key.ipSize != 0) {
            sourcesWithIP_.insert(key.text);
        } else {
            portsWithoutIP_.insert(key.text);
        }
        portsAny_.insert(key.port());
    }
    // Records the key unless it collides; whether it was recorded.
    bool add(const PortKeyView& key) {
        if (collides(key)) return false;
        record(key);
        return true;
    }

private:
    using Texts = KeySet<std::string_view, std::hash<std::string_view>>;
    Texts sourcesWithIP_;   // keys of entries that name a host address
    Texts portsWithoutIP_;  // host ports of entries that name none
    Texts portsAny_;        // host ports of all entries that publish one
    Texts unmatched_;       // whole contents of entries that publish none
};

}  // namespace stacksew::compose
