/*
 * Registers flags, scans argument lists into pending assignments without touching any value, and
 * applies those assignments in Parse. Flags live in a deque, so the references that Bool and Text
 * return stay valid as more flags are added. Scan handles the long, short, grouped and "--" forms.
 * It records each assignment as an index into the deque plus its text, and Parse writes them in
 * order and marks the flag changed. GetBool and GetText read the current value back, and Usages
 * renders the visible flags for help text.
 */
#include "cli/flags.hpp"

#include <algorithm>
#include <array>

#include "common/quote.hpp"

namespace stacksew::cli {
namespace {

// Used only in error messages: "-o, --output-file" when there is a short form, "--explain" when
// shorthand is 0.
std::string DisplayName(const Flag& flag) {
    if (flag.shorthand != 0) return std::string("-") + flag.shorthand + ", --" + flag.name;
    return "--" + flag.name;
}

// Only boolean values are checked; a text flag accepts any value, the empty one included. For
// example, "--explain=yes" fails here because "yes" is not an accepted boolean word.
Result<void> CheckValue(const Flag& flag, const std::string& value) {
    bool ignored = false;
    if (!flag.isBool || ParseBoolWord(value, ignored)) return {};
    return Fail("invalid argument " + Quote(value) + " for " + Quote(DisplayName(flag)) + " flag: parsing " +
                Quote(value) + ": invalid syntax");
}

// Pointers into the deque, hidden flags left out, ordered by long name for Usages.
std::vector<const Flag*> SortedVisible(const std::deque<Flag>& flags) {
    std::vector<const Flag*> sorted;
    for (const Flag& flag : flags) {
        if (!flag.hidden) sorted.push_back(&flag);
    }
    std::sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
    return sorted;
}

}  // namespace

bool ParseBoolWord(std::string_view word, bool& value) {
    // Matching is exact and case-sensitive, so "tRUE" or "yes" is rejected.
    static constexpr std::array<std::string_view, 6> yes{"1", "t", "T", "TRUE", "true", "True"};
    static constexpr std::array<std::string_view, 6> no{"0", "f", "F", "FALSE", "false", "False"};
    if (std::find(yes.begin(), yes.end(), word) != yes.end()) {
        value = true;
        return true;
    }
    if (std::find(no.begin(), no.end(), word) != no.end()) {
        value = false;
        return true;
    }
    // On an unknown word `value` is left as it was.
    return false;
}

Flag& FlagSet::Add(Flag flag) {
    // The value starts as the default, so GetBool or GetText before any Parse gives the default.
    flag.value = flag.defaultValue;
    flags_.push_back(std::move(flag));
    return flags_.back();
}

Flag& FlagSet::Bool(std::string name, char shorthand, bool value, std::string usage) {
    Flag flag;
    flag.name = std::move(name);
    flag.shorthand = shorthand;
    flag.isBool = true;
    flag.usage = std::move(usage);
    // The words "true" and "false" are ones ParseBoolWord accepts, and Usages compares against
    // "true" to decide whether to print the default.
    flag.defaultValue = value ? "true" : "false";
    return Add(std::move(flag));
}

Flag& FlagSet::Text(std::string name, char shorthand, std::string value, std::string usage) {
    Flag flag;
    flag.name = std::move(name);
    flag.shorthand = shorthand;
    flag.usage = std::move(usage);
    flag.defaultValue = std::move(value);
    return Add(std::move(flag));
}

// Linear search by long name; with two flags of the same name, the first registered is found.
const Flag* FlagSet::Lookup(std::string_view name) const {
    for (const Flag& flag : flags_) {
        if (flag.name == name) return &flag;
    }
    return nullptr;
}

const Flag* FlagSet::LookupShort(char shorthand) const {
    // 0 means no short form, so it must not match every flag that lacks one.
    if (shorthand == 0) return nullptr;
    for (const Flag& flag : flags_) {
        if (flag.shorthand == shorthand) return &flag;
    }
    return nullptr;
}

Result<bool> FlagSet::GetBool(std::string_view name) const {
    const Flag* flag = Lookup(name);
    // A text flag asked for as a boolean fails just like an unknown name, and GetText refuses
    // boolean flags the same way.
    if (flag == nullptr || !flag->isBool) return Fail("flag accessed but not defined: " + std::string(name));
    bool value = false;
    // Values only come from defaults or from assignments that passed CheckValue, so the parse
    // result can be ignored.
    ParseBoolWord(flag->value, value);
    return value;
}

Result<std::string> FlagSet::GetText(std::string_view name) const {
    const Flag* flag = Lookup(name);
    if (flag == nullptr || flag->isBool) return Fail("flag accessed but not defined: " + std::string(name));
    return flag->value;
}

bool FlagSet::HasVisible() const {
    return std::any_of(flags_.begin(), flags_.end(), [](const Flag& flag) { return !flag.hidden; });
}

Result<ScannedArgs> FlagSet::Scan(const std::vector<std::string>& args, bool stopAtFirstPositional) const {
    ScannedArgs out;
    // Validates the value, then recovers the flag's index by comparing addresses. The flag always
    // comes from Lookup or LookupShort on this set, so the search loop ends.
    const auto assign = [&](const Flag& flag, std::string value) -> Result<void> {
        if (auto checked = CheckValue(flag, value); !checked) return checked;
        std::size_t index = 0;
        while (&flags_[index] != &flag) ++index;
        out.assignments.push_back({index, std::move(value)});
        return {};
    };
    // Remembers whether "--" was seen, so that beforeDash is not overwritten at the end.
    bool dash = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // "", "-" and words without a leading "-" are positional.
        if (arg.size() < 2 || arg[0] != '-') {
            out.positionals.push_back(arg);
            out.positionalIndex.push_back(i);
            // With stopAtFirstPositional, Descend finds exactly one positional and its index,
            // which it erases from the words.
            if (stopAtFirstPositional) break;
            continue;
        }
        if (arg == "--") {
            dash = true;
            // With ["a", "--", "b"], the positionals are a and b and beforeDash is 1. When the
            // scan stops at a "--" that comes first, beforeDash is 0, which Descend reads as no
            // subcommand.
            out.beforeDash = out.positionals.size();
            if (stopAtFirstPositional) break;
            for (std::size_t k = i + 1; k < args.size(); ++k) {
                out.positionals.push_back(args[k]);
                out.positionalIndex.push_back(k);
            }
            break;
        }
        if (arg[1] == '-') {
            const std::string_view body = std::string_view(arg).substr(2);
            // Here arg is at least three characters long, because "--" was handled above, so body
            // is never empty. "---x" and "--=x" are refused.
            if (body.front() == '-' || body.front() == '=') return Fail("bad flag syntax: " + arg);
            const std::size_t equals = body.find('=');
            const std::string_view name = body.substr(0, equals);
            const Flag* flag = Lookup(name);
            if (flag == nullptr) return Fail("unknown flag: --" + std::string(name));
            std::string value;
            if (equals != std::string_view::npos) {
                // "--output-file=" gives an empty value, and "--explain=false" sets a boolean to
                // false.
                value = body.substr(equals + 1);
            } else if (flag->isBool) {
                value = "true";  // a boolean never takes the next argument
            } else if (i + 1 < args.size()) {
                // The next argument is taken even if it begins with "-", so "--output-file -k"
                // stores "-k".
                value = args[++i];
            } else {
                return Fail("flag needs an argument: " + arg);
            }
            if (auto done = assign(*flag, std::move(value)); !done) return std::unexpected(done.error());
            continue;
        }
        // A group of short flags: booleans may share it, a text flag takes the rest.
        const std::string_view group = std::string_view(arg).substr(1);
        // k advances by one only after a boolean; every other branch sets k to the group's end.
        // For example, "-kovalue" sets k to true and gives o "value", while "-ko x" gives o the
        // next argument "x".
        for (std::size_t k = 0; k < group.size();) {
            const char letter = group[k];
            const std::string_view rest = group.substr(k);
            const Flag* flag = LookupShort(letter);
            if (flag == nullptr) {
                return Fail("unknown shorthand flag: " + QuoteChar(static_cast<unsigned char>(letter)) + " in -" +
                            std::string(rest));
            }
            std::string value;
            // "-o=x" gives "x", and "-l=false" sets a boolean to false.
            if (k + 1 < group.size() && group[k + 1] == '=') {
                value = group.substr(k + 2);
                k = group.size();
            } else if (flag->isBool) {
                value = "true";
                ++k;
            } else if (k + 1 < group.size()) {
                value = group.substr(k + 1);
                k = group.size();
            } else if (i + 1 < args.size()) {
                value = args[++i];
                k = group.size();
            } else {
                return Fail("flag needs an argument: " + QuoteChar(static_cast<unsigned char>(letter)) + " in -" +
                            std::string(rest));
            }
            if (auto done = assign(*flag, std::move(value)); !done) return std::unexpected(done.error());
        }
    }
    // Without "--", every positional counts as coming before it.
    if (!dash) out.beforeDash = out.positionals.size();
    return out;
}

Result<std::vector<std::string>> FlagSet::Parse(const std::vector<std::string>& args) {
    auto scanned = Scan(args);
    if (!scanned) return std::unexpected(scanned.error());
    // Nothing is assigned unless the whole scan succeeded, so a bad argument anywhere leaves every
    // flag unchanged. Applying in order makes the last value given for a flag win.
    for (auto& assignment : scanned->assignments) {
        Flag& flag = flags_[assignment.flag];
        flag.value = std::move(assignment.value);
        flag.changed = true;
    }
    // The positionals after "--" are included.
    return std::move(scanned->positionals);
}

std::string FlagSet::Usages() const {
    const std::vector<const Flag*> sorted = SortedVisible(flags_);
    std::vector<std::string> left;
    std::size_t width = 0;
    for (const Flag* flag : sorted) {
        // Six spaces stand in for "-x, " after the two-space indent, so long names line up whether
        // or not a flag has a short form.
        std::string line = flag->shorthand != 0 ? std::string("  -") + flag->shorthand + ", --" + flag->name
                                                : "      --" + flag->name;
        if (!flag->isBool) line += " string";
        width = std::max(width, line.size());
        left.push_back(std::move(line));
    }
    std::string out;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const Flag& flag = *sorted[i];
        out += left[i];
        // Usage texts start three columns past the widest left part. If "  -o, --output-file
        // string" (26 characters) is the widest, every usage text starts at column 29.
        out.append(width - left[i].size() + 3, ' ');
        out += flag.usage;
        // A boolean shows its default only when it is true, and a text flag only when its default
        // is not empty.
        if (flag.isBool && flag.defaultValue == "true") {
            out += " (default true)";
        } else if (!flag.isBool && !flag.defaultValue.empty()) {
            out += " (default " + Quote(flag.defaultValue) + ")";
        }
        out += '\n';
    }
    return out;
}

}  // namespace stacksew::cli
