// The completion-request command's answers, and the scripts that call it.
#include <algorithm>

#include "cli/command.hpp"
#include "cli/completion_scripts.hpp"
#include "cli/descend.hpp"

namespace stacksew::cli {
namespace {

// Where the words typed after a command leave the word being completed.
struct Position {
    // Counts positional words before the cursor; subcommands and valid arguments are only offered
    // while it is zero.
    std::size_t positionals = 0;
    // Set by "--"; every later word counts as positional, "-x" included, and flags are no longer
    // offered.
    bool afterDash = false;
    // A text flag that still waits for its value: the current word is that value.
    const Flag* pendingValue = nullptr;
};

// Reads the words leniently: unknown flags count as booleans, bad values are ignored.
Position Locate(const Command& command, const std::vector<std::string>& words) {
    Position position;
    const FlagSet& flags = command.Flags();
    // A lone "-" or an empty word is positional. Example with bool -v and text -o: "-vo" skips v,
    // finds o last in its group and takes the next word as its value, or, with no next word,
    // leaves o pending; "-ofile" has its value inside the group.
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (position.afterDash || word.size() < 2 || word[0] != '-') {
            ++position.positionals;
            continue;
        }
        if (word == "--") {
            position.afterDash = true;
            continue;
        }
        const Flag* needsValue = nullptr;
        if (word[1] == '-') {
            // "--name=value" carries its value, so the next word is not consumed.
            if (word.find('=') != std::string::npos) continue;
            const Flag* flag = flags.Lookup(std::string_view(word).substr(2));
            if (flag != nullptr && !flag->isBool) needsValue = flag;
        } else {
            for (std::size_t k = 1; k < word.size(); ++k) {
                const Flag* flag = flags.LookupShort(word[k]);
                if (flag == nullptr || flag->isBool) continue;
                // A text flag takes the rest of its group, or the next word when nothing follows.
                if (k + 1 == word.size()) needsValue = flag;
                break;
            }
        }
        if (needsValue == nullptr) continue;
        // The value word is skipped and not counted as positional; with no word left the current
        // word is the value.
        if (i + 1 < words.size()) {
            ++i;
        } else {
            position.pendingValue = needsValue;
        }
    }
    return position;
}

std::string OneLine(std::string text) {
    // Each candidate must stay on one line with a tab only between name and description, so line
    // breaks and tabs become spaces.
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
    return text;
}

std::string Words(const std::vector<Candidate>& candidates, std::string_view current, bool descriptions) {
    std::string out = "words\n";
    for (const auto& [candidate, description] : candidates) {
        // The prefix test sees the candidate before OneLine; an empty current keeps every
        // candidate.
        if (!candidate.starts_with(current)) continue;
        out += OneLine(candidate);
        if (descriptions && !description.empty()) out += '\t' + OneLine(description);
        out += '\n';
    }
    return out;
}

bool AnyStartsWith(const std::vector<Candidate>& candidates, std::string_view current) {
    return std::any_of(candidates.begin(), candidates.end(),
                       [&](const Candidate& candidate) { return candidate.first.starts_with(current); });
}

std::vector<Candidate> FlagCandidates(const FlagSet& flags) {
    // Hidden flags are left out; sorted by long name, each flag yields its long form and then its
    // short form, both with the same usage.
    std::vector<const Flag*> sorted;
    for (const Flag& flag : flags.All()) {
        if (!flag.hidden) sorted.push_back(&flag);
    }
    std::sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
    std::vector<Candidate> candidates;
    for (const Flag* flag : sorted) {
        candidates.emplace_back("--" + flag->name, flag->usage);
        if (flag->shorthand != 0) candidates.emplace_back(std::string("-") + flag->shorthand, flag->usage);
    }
    return candidates;
}

std::vector<Candidate> SubcommandCandidates(const Command& command) {
    std::vector<Candidate> candidates;
    for (const auto& child : command.Commands()) {
        if (!child->hidden && (child->Runnable() || child->HasAvailableSubCommands())) {
            candidates.emplace_back(child->Name(), child->shortText);
        }
    }
    // Pairs sort by name, then by description.
    std::sort(candidates.begin(), candidates.end());
    return candidates;
}

}  // namespace

std::string CompletionAnswer(const Command& root, const std::vector<std::string>& words, std::string_view current,
                             bool descriptions) {
    // The decisions run in order: a pending flag value, a flag word, the command's own completer,
    // subcommands at the first position, valid arguments at the first position, file names, and
    // finally a "words" answer with no candidates.
    static const std::string files = "files\n";
    // Descend as a run would, but never into a hidden command.
    std::vector<std::string> rest = words;
    std::string calledAs;
    const Command* command = &Descend(root, rest, /*intoHidden=*/false, calledAs);

    const Position position = Locate(*command, rest);
    if (position.pendingValue != nullptr) {
        // A text flag without file completion gets an empty words answer, so the shell offers
        // nothing rather than file names.
        return position.pendingValue->completeFiles ? files : Words({}, current, descriptions);
    }
    if (!position.afterDash && current.starts_with("-")) {
        const std::size_t equals = current.find('=');
        if (equals != std::string_view::npos) {
            // "--output-file=VALUE" or "-o=VALUE": the value is what is being completed.
            const Flag* flag = current.starts_with("--") ? command->Flags().Lookup(current.substr(2, equals - 2))
                               : equals == 2             ? command->Flags().LookupShort(current[1])
                                                         : nullptr;
            if (flag != nullptr && flag->completeFiles) return files;
            return Words({}, current, descriptions);
        }
        return Words(FlagCandidates(command->Flags()), current, descriptions);
    }
    if (command->completeArgs) {
        std::vector<std::string> before;
        // If Scan fails the completer receives no arguments.
        const auto scanned = command->Flags().Scan(rest);
        if (scanned) before = scanned->positionals;
        return Words(command->completeArgs(*command, before), current, descriptions);
    }
    if (!position.afterDash && position.positionals == 0 && command->HasAvailableSubCommands()) {
        const std::vector<Candidate> subcommands = SubcommandCandidates(*command);
        // A word that names no subcommand may still name a file.
        if (command->filePositionals && !AnyStartsWith(subcommands, current)) return files;
        return Words(subcommands, current, descriptions);
    }
    if (!command->validArgs.empty()) {
        std::vector<Candidate> candidates;
        // Valid arguments are offered only for the first positional; later positions get an empty
        // answer.
        if (position.positionals == 0) {
            for (const std::string& arg : command->validArgs) candidates.emplace_back(arg, "");
        }
        return Words(candidates, current, descriptions);
    }
    if (command->filePositionals) return files;
    return Words({}, current, descriptions);
}

std::string GenerateCompletionScript(const Command& root, std::string_view shell) {
    return CompletionScript(shell, root.Name());
}

}  // namespace stacksew::cli
