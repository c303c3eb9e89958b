#pragma once
// The merge of a service's name-keyed fields (environment, labels), one rule
// for every pair of forms (named_entries.hpp):
// - a value in a form that holds no names, on either side, merges as one
//   whole value: existing wins keeps the target's unless it is absent or empty
//   (a kept value also when false or 0); last wins takes the incoming one
//   unless it is absent or empty;
// - an absent incoming field changes nothing; an absent target takes the
//   incoming field whole, as written;
// - otherwise entries merge by name: existing wins adds the names the target
//   lacks, last wins replaces the target's entries of each incoming name,
//   the new entry at the end. Two mappings stay a mapping; where the forms
//   meet, a mapping becomes its `KEY=value` list and the lists merge, empty
//   entries skipped. Under last wins an incoming `KEY: !reset` removes the
//   target's entries of that name; under existing wins a reset entry counts
//   as absent.
#include "compose/merge/merge.hpp"
#include "compose/model/named_entries.hpp"

namespace stacksew::compose {

// `incoming` is left in an unspecified state.
void MergeNamedEntries(NamedEntries& target, NamedEntries& incoming, Strategy strategy);

}  // namespace stacksew::compose
