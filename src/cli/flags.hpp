#pragma once
// Flags of one command and the parsing of its arguments: long (--name,
// --name=value) and short forms (-n, -nvalue, -n=value, grouped -abc), "--"
// ending the flags, flags and positional arguments mixed in any order.
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace stacksew::cli {

struct Flag {
    std::string name;
    char shorthand = 0;  // 0: no short form
    bool isBool = false;
    std::string usage;
    std::string defaultValue;
    std::string value;
    bool changed = false;
    bool hidden = false;
    // Shell completion offers file names for the value.
    bool completeFiles = false;
};

// What a scan of the arguments found, in command-line order; nothing is set yet.
struct ScannedArgs {
    struct Assignment {
        std::size_t flag;  // index in the flag set
        std::string value;
    };
    std::vector<Assignment> assignments;
    std::vector<std::string> positionals;
    // Position of each positional argument in the scanned arguments.
    std::vector<std::size_t> positionalIndex;
    // Positional arguments that came before a "--" (all of them without one).
    std::size_t beforeDash = 0;
};

// The accepted words of a boolean value: 1 t T TRUE true True, 0 f F FALSE false False.
bool ParseBoolWord(std::string_view word, bool& value);

class FlagSet {
public:
    // Registration; references stay valid while the set lives.
    Flag& Bool(std::string name, char shorthand, bool value, std::string usage);
    Flag& Text(std::string name, char shorthand, std::string value, std::string usage);

    const Flag* Lookup(std::string_view name) const;
    const Flag* LookupShort(char shorthand) const;
    Result<bool> GetBool(std::string_view name) const;
    Result<std::string> GetText(std::string_view name) const;
    const std::deque<Flag>& All() const { return flags_; }
    bool HasVisible() const;

    // Reads `args` without changing any value; the first malformed or unknown
    // flag, or bad boolean value, is the error. With `stopAtFirstPositional`
    // the scan ends at the first positional argument or at "--".
    Result<ScannedArgs> Scan(const std::vector<std::string>& args, bool stopAtFirstPositional = false) const;
    // Scans and applies the values (the last one of a flag wins); gives the positional arguments.
    Result<std::vector<std::string>> Parse(const std::vector<std::string>& args);

    // The flag lines of a usage text, sorted by long name, usage texts aligned
    // three spaces after the longest left part.
    std::string Usages() const;

private:
    Flag& Add(Flag flag);
    std::deque<Flag> flags_;
};

}  // namespace stacksew::cli
