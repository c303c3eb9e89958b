#pragma once
// The merges of a service's keyed lists held as KeyedEntries
// (keyed_entries.hpp), one rule per key family for every pair of forms
// (short list, kept list with long entries, another kept value, absent):
// - a value in another form, on either side, merges as one whole value:
//   existing wins keeps the target's unless it is absent or empty (a kept
//   value also when false or 0); last wins takes the incoming one unless it
//   is absent or empty;
// - an absent incoming field changes nothing; an absent target takes the
//   incoming field whole, as written (secrets: see MergeSecrets);
// - two short lists merge by the family's batch rule (service_entries.hpp);
// - where a kept list meets a short one, the short entries join it as texts,
//   and the lists merge entry by entry by the same keys: the result is a
//   kept list.
// Each leaves `incoming` in an unspecified state.
#include "compose/merge/merge.hpp"
#include "compose/model/config.hpp"

namespace stacksew::compose {

// Ports, by their published host endpoint (portKeyView, one key for either
// form): last wins replaces the target's entries of each incoming key, the
// last incoming entry of a key at the end; existing wins adds an entry that
// collides with none before it (the AddPorts rule).
void MergePorts(KeyedPorts& target, KeyedPorts& incoming, Strategy strategy);

// Volumes, by their target: a short entry's destination (its second part,
// split at the ":" outside ${...}), a long entry's `target`. Last wins
// replaces the target's entries of each incoming target; existing wins adds
// the targets that it lacks. A short entry that is kept or added is rebuilt
// from its parts ("logs:/log:" becomes "logs:/log"), as SetVolumeEntry gives
// it, in a kept list too; nothing is rebuilt when nothing is set or added.
void MergeVolumes(KeyedTexts& target, KeyedTexts& incoming, Strategy strategy);

// Service secrets, by the definition they name: a short entry's text, a long
// entry's `source`. Two short lists gather their new non-empty entries once,
// under both strategies, also into an absent target. Where a kept list takes
// part, existing wins adds the sources that the target lacks; last wins lets
// an incoming long entry replace the target's entries of its source, while an
// incoming short entry of a source the target has changes nothing (a short
// name never undoes the settings of a long entry); of one incoming list only
// the first entry of each source counts. An absent target takes an incoming
// kept list with the first entry of each source. A whole value of another
// form that loses to a short list leaves that list's new entries.
void MergeSecrets(KeyedTexts& target, KeyedTexts& incoming, Strategy strategy);

}  // namespace stacksew::compose
