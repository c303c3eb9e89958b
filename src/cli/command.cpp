/*
 * Builds and runs a tree of commands. Execute on the root first prepares the tree: it adds a
 * `help` child to the root when the root has children, adds the hidden completion child when the
 * first argument asks for it, and gives every node default --help/--version flags. Find then walks
 * the arguments down to the chosen command, and ExecuteSelf parses that command's flags, answers
 * help or version, checks the argument rule and calls the action. The output streams live only on
 * the root and are reached from any node through Root(). Usage texts list only children that are
 * not hidden and are runnable or have such children themselves.
 */
#include "cli/command.hpp"

#include <algorithm>
#include <new>
#include <ostream>

#include "cli/descend.hpp"
#include "common/quote.hpp"

namespace stacksew::cli {
namespace {

// Names in "Available Commands:" are padded to the longest listed name, but never to fewer than
// this many characters; a 12-character name widens the column for every row to 12.
constexpr std::size_t kMinNamePadding = 11;

// Strips spaces, tabs and line ends from the end only; the argument is taken by value, so the
// caller's text is unchanged and an all-blank text comes back empty.
std::string TrimTrailingSpace(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// Recursive through HasAvailableSubCommands, so the check walks the whole subtree: a non-hidden
// group with no action whose only child is hidden is not available.
bool IsAvailable(const Command& command) {
    return !command.hidden && (command.Runnable() || command.HasAvailableSubCommands());
}

// Available children sorted by name; `help` is always listed.
std::vector<const Command*> ListedChildren(const Command& command) {
    std::vector<const Command*> listed;
    for (const auto& child : command.Commands()) {
        if (IsAvailable(*child) || (!child->hidden && child->Name() == "help")) listed.push_back(child.get());
    }
    // Sorting by name makes the listing independent of the order in which AddCommand was called.
    std::sort(listed.begin(), listed.end(), [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
    return listed;
}

// `program` only appears in the long text; Prepare passes the root's name.
std::unique_ptr<Command> NewHelpCommand(const std::string& program) {
    auto help = std::make_unique<Command>();
    help->use = "help [command]";
    help->shortText = "Help about any command";
    help->longText = "Shows the help text of any command.\nType " + program + " help [path to command] for the details.";
    help->run = [](Command& self, const std::vector<std::string>& args) -> Result<void> {
        // Starts at the root and follows the arguments while FindChild knows them, aliases and
        // hidden commands included; an unknown word stops the walk without an error, so "help
        // build nosuch" prints the help of build.
        const Command* target = &self.Root();
        for (const std::string& name : args) {
            const Command* child = target->FindChild(name);
            if (child == nullptr) break;
            target = child;
        }
        self.Out() << target->HelpString();
        return {};
    };
    help->completeArgs = [](const Command& self, const std::vector<std::string>& args) {
        // Unlike run, an unknown or hidden name on the way yields no candidates, so hidden
        // commands are never offered; otherwise the listed children of the last command reached
        // are offered with their short texts.
        const Command* target = &self.Root();
        for (const std::string& name : args) {
            const Command* child = target->FindChild(name);
            if (child == nullptr || child->hidden) return std::vector<Candidate>{};
            target = child;
        }
        std::vector<Candidate> candidates;
        for (const Command* child : ListedChildren(*target)) candidates.emplace_back(child->Name(), child->shortText);
        return candidates;
    };
    return help;
}

std::unique_ptr<Command> NewCompleteCommand() {
    auto complete = std::make_unique<Command>();
    complete->use = std::string(kCompleteCommand) + " [command-line]";
    // Both request names reach this one command; CalledAs tells them apart, and only
    // kCompleteNoDescCommand turns descriptions off.
    complete->aliases = {std::string(kCompleteNoDescCommand)};
    complete->shortText = "Request shell completion choices for the given command line";
    complete->hidden = true;
    // The words to complete hold flags of other commands; none of them is ours.
    complete->disableFlagParsing = true;
    complete->run = [](Command& self, const std::vector<std::string>& args) -> Result<void> {
        // The last argument is the word under the cursor, the earlier ones the words already
        // typed: {"build", "--ou"} gives words {"build"} and current "--ou"; no arguments complete
        // an empty word from the root.
        std::vector<std::string> words = args;
        std::string current;
        if (!words.empty()) {
            current = std::move(words.back());
            words.pop_back();
        }
        self.Out() << CompletionAnswer(self.Root(), words, current, self.CalledAs() != kCompleteNoDescCommand);
        return {};
    };
    return complete;
}

}  // namespace

// MinimumNArgs(2) on {"a"} fails with "requires at least 2 arg(s), only received 1"; a count of
// zero accepts any list.
ArgRule MinimumNArgs(std::size_t count) {
    return [count](const Command&, const std::vector<std::string>& args) -> Result<void> {
        if (args.size() < count) {
            return Fail("requires at least " + std::to_string(count) + " arg(s), only received " +
                        std::to_string(args.size()));
        }
        return {};
    };
}

ArgRule ExactArgs(std::size_t count) {
    return [count](const Command&, const std::vector<std::string>& args) -> Result<void> {
        if (args.size() != count) {
            return Fail("accepts " + std::to_string(count) + " arg(s), received " + std::to_string(args.size()));
        }
        return {};
    };
}

// Reads validArgs of the command handed in at check time; an empty validArgs rejects any argument
// but accepts an empty list.
ArgRule OnlyValidArgs() {
    return [](const Command& command, const std::vector<std::string>& args) -> Result<void> {
        for (const std::string& arg : args) {
            if (std::find(command.validArgs.begin(), command.validArgs.end(), arg) == command.validArgs.end()) {
                return Fail("invalid argument " + Quote(arg) + " for " + Quote(command.CommandPath()));
            }
        }
        return {};
    };
}

ArgRule MatchAll(std::vector<ArgRule> rules) {
    // The closure owns the moved rules and runs them in the given order; an empty list passes.
    return [rules = std::move(rules)](const Command& command, const std::vector<std::string>& args) -> Result<void> {
        for (const ArgRule& rule : rules) {
            if (auto checked = rule(command, args); !checked) return checked;
        }
        return {};
    };
}

// The parent link is set before the child is stored so that Root and CommandPath work from it at
// once; the returned reference stays valid while the parent lives, since growing the vector moves
// only the owning pointers.
Command& Command::AddCommand(std::unique_ptr<Command> child) {
    child->parent_ = this;
    children_.push_back(std::move(child));
    return *children_.back();
}

// Children are tried in insertion order, each by name first and then by alias, so the earliest
// child matching either way wins.
Command* Command::FindChild(std::string_view name) const {
    for (const auto& child : children_) {
        if (child->Name() == name) return child.get();
        if (std::find(child->aliases.begin(), child->aliases.end(), name) != child->aliases.end()) return child.get();
    }
    return nullptr;
}

const Command& Command::Root() const {
    // A command never added to a parent is its own root.
    const Command* command = this;
    while (command->parent_ != nullptr) command = command->parent_;
    return *command;
}

Command& Command::Root() {
    Command* command = this;
    while (command->parent_ != nullptr) command = command->parent_;
    return *command;
}

// With no space the whole use is the name, since find gives npos and substr then takes everything.
std::string Command::Name() const { return use.substr(0, use.find(' ')); }

std::string Command::CommandPath() const {
    if (parent_ == nullptr) return Name();
    // Built recursively from the root down, as in "app build run".
    return parent_->CommandPath() + " " + Name();
}

std::string Command::UseLine() const {
    // The root shows its use as written; a child is prefixed with its parent's path, so path "app"
    // and use "build <dir>" give "app build <dir>".
    std::string line = parent_ == nullptr ? use : parent_->CommandPath() + " " + use;
    if (!disableFlagsInUseLine && flags_.HasVisible() && line.find("[flags]") == std::string::npos) {
        line += " [flags]";
    }
    return line;
}

bool Command::HasAvailableSubCommands() const {
    return std::any_of(children_.begin(), children_.end(), [](const auto& child) { return IsAvailable(*child); });
}

std::string Command::UsageString() const {
    std::string text = "Usage:";
    // Sections come in a fixed order (usage lines, aliases, examples, commands, flags, hint), each
    // after a blank line, and the text ends in one line break.
    if (Runnable()) text += "\n  " + UseLine();
    if (HasAvailableSubCommands()) text += "\n  " + CommandPath() + " [command]";
    if (!aliases.empty()) {
        text += "\n\nAliases:\n  " + Name();
        for (const std::string& alias : aliases) text += ", " + alias;
    }
    if (!example.empty()) text += "\n\nExamples:\n" + example;
    if (HasAvailableSubCommands()) {
        const std::vector<const Command*> listed = ListedChildren(*this);
        std::size_t padding = kMinNamePadding;
        for (const Command* child : listed) padding = std::max(padding, child->Name().size());
        text += "\n\nAvailable Commands:";
        for (const Command* child : listed) {
            std::string name = child->Name();
            name.resize(padding, ' ');
            text += "\n  " + name + " " + child->shortText;
        }
    }
    // Trimming keeps the flag usages' own trailing line break from doubling the final one.
    if (flags_.HasVisible()) text += "\n\nFlags:\n" + TrimTrailingSpace(flags_.Usages());
    if (HasAvailableSubCommands()) {
        text += "\n\nUse \"" + CommandPath() + " [command] --help\" for more information about a command.";
    }
    text += '\n';
    return text;
}

std::string Command::HelpString() const {
    std::string text = TrimTrailingSpace(longText.empty() ? shortText : longText);
    if (!text.empty()) text += "\n\n";
    // Uses any child at all, hidden ones included, to decide whether to show usage; a command with
    // neither action nor children shows only its description.
    if (Runnable() || !children_.empty()) text += UsageString();
    return text;
}

// Valid only after Execute has stored the streams on the root.
std::ostream& Command::Out() const { return *Root().out_; }
std::ostream& Command::Err() const { return *Root().err_; }

// The completion command is added only when requested, and AddDefaultFlags runs last so that the
// added children get --help as well.
void Command::Prepare(bool completionRequested) {
    if (!children_.empty() && FindChild("help") == nullptr) AddCommand(NewHelpCommand(Name()));
    if (completionRequested && FindChild(kCompleteCommand) == nullptr) AddCommand(NewCompleteCommand());
    AddDefaultFlags();
}

void Command::AddDefaultFlags() {
    // An existing --help is kept; -h is given only if no flag has claimed it already, otherwise
    // shorthand 0 leaves the flag without one.
    if (flags_.Lookup("help") == nullptr) {
        flags_.Bool("help", flags_.LookupShort('h') == nullptr ? 'h' : 0, false, "help for " + Name());
    }
    if (!version.empty() && flags_.Lookup("version") == nullptr) {
        flags_.Bool("version", flags_.LookupShort('v') == nullptr ? 'v' : 0, false, "version for " + Name());
    }
    for (auto& child : children_) child->AddDefaultFlags();
}

std::pair<Command*, std::vector<std::string>> Command::Find(const std::vector<std::string>& args) {
    std::vector<std::string> rest = args;
    std::string calledAs = Name();
    // Descend consumes the command words from `rest`, leaving the chosen command's arguments, and
    // updates `calledAs`; hidden commands can be run, unlike in completion, which passes false.
    Command& command = Descend(*this, rest, /*intoHidden=*/true, calledAs);
    command.calledAs_ = std::move(calledAs);
    return {&command, std::move(rest)};
}

// Order matters: a flag parse error beats --help, --help beats --version, and the argument rule
// runs only just before the action. With flag parsing disabled, --help reaches the action as an
// ordinary argument.
Result<void> Command::ExecuteSelf(const std::vector<std::string>& args) {
    std::vector<std::string> positionals;
    if (disableFlagParsing) {
        positionals = args;
    } else {
        auto parsed = flags_.Parse(args);
        if (!parsed) return std::unexpected(parsed.error());
        positionals = std::move(*parsed);
        // Help is answered before the version.
        if (flags_.GetBool("help").value_or(false)) {
            Out() << HelpString();
            return {};
        }
        // The version flag only exists when version is set; value_or(false) treats an absent flag
        // as unset.
        if (!version.empty() && flags_.GetBool("version").value_or(false)) {
            Out() << Name() << " version " << version << '\n';
            return {};
        }
    }
    // A group without an action prints its help and succeeds, whatever arguments were given.
    if (!Runnable()) {
        Out() << HelpString();
        return {};
    }
    if (argsRule) {
        if (auto checked = argsRule(*this, positionals); !checked) return checked;
    }
    return run(*this, positionals);
}

Result<void> Command::Execute(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    // Out and Err of every node read these through Root(), so calling Execute on a child would
    // leave the root's streams unset.
    out_ = &out;
    err_ = &err;
    const bool completionRequested =
        !arguments.empty() && (arguments.front() == kCompleteCommand || arguments.front() == kCompleteNoDescCommand);
    // Starts as the root so that an error thrown before Find has chosen a command reports the
    // root's usage.
    Command* command = this;
    Result<void> result;
    // An allocation that fails anywhere below becomes an error value here,
    // the one place that sees the whole run. The unwinding has given back
    // what the run held (and removed the files it had not finished), so the
    // report finds memory again. Callbacks of C libraries carry the failure
    // across their frames and throw it again on this side of them.
    try {
        Prepare(completionRequested);
        auto [found, rest] = Find(arguments);
        command = found;
        result = command->ExecuteSelf(rest);
    } catch (const std::bad_alloc&) {
        result = Fail(kOutOfMemory);
    }
    if (!result) {
        err << "Error: " << result.error().text << '\n' << command->UsageString() << '\n';
        err.flush();
    }
    out.flush();
    return result;
}

}  // namespace stacksew::cli
