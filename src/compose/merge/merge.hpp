#pragma once
// Folding one document into the result of the documents before it.
#include "compose/model/config.hpp"

namespace stacksew::compose {

enum class Strategy {
    // A network, secret, service or volume is taken whole from the first
    // document that defines its name; the version is never carried over.
    FirstWins,
    // A deep merge: what the result has is kept, the document only fills gaps
    // and adds list entries whose keys are new.
    ExistingWins,
    // A deep merge: what the document sets replaces what the result has, key by key.
    LastWins,
};

// Folds `document` into `target` in place. What the target takes whole is
// moved out of `document`, which the caller discards afterwards; a record
// taken whole is then changed in place by the folds that follow.
void Merge(Config& target, Config& document, Strategy strategy);

}  // namespace stacksew::compose
