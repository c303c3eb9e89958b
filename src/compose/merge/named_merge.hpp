#pragma once
// The merges of a service's fields held as NamedEntries (named_entries.hpp),
// one rule for every pair of forms. environment and labels, by name:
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

// extra_hosts, whose `host:address` (or `host=address`) entries gather as a
// set under both strategies: a value in another form merges whole, as above;
// an absent incoming field changes nothing; an absent target takes an
// incoming mapping whole. Two lists gather their new non-empty entries once.
// Two mappings gather their new entries (null and empty addresses aside) and
// stay a mapping unless a host repeats, when both become lists; a mapping
// that meets a list becomes `host:address` entries of it. Under last wins a
// host that an incoming mapping resets or overrides loses the target's
// entries first.
void MergeHostEntries(NamedEntries& target, NamedEntries& incoming, Strategy strategy);

}  // namespace stacksew::compose
