/*
 * Produces shell completion scripts for bash, zsh, fish and PowerShell from fixed templates.
 * CompletionScript picks a template by shell name and Fill replaces its three placeholders with
 * the program name in three forms: comment text, identifier and quoted word. Each script runs the
 * program with the completion-request command, passing the words typed so far and the current
 * word, and reads the first line of the answer: "files" hands over to the shell's own file
 * completion, keeping a "--flag=" prefix, and "words" offers the lines after it. Each script asks
 * a program typed as an executable path instead of the one found on PATH.
 */
#include "cli/completion_scripts.hpp"

#include <array>
#include <utility>

namespace stacksew::cli {
namespace {

// Placeholders in the templates below:
//   @NAME@   the program name as text, used in comments and the #compdef line
//   @FN@     the program name as a shell identifier, used in function names
//   @QPROG@  the program name quoted for the shell, used as a word of code

// bash: plain `complete -F`, so the script works with or without
// bash-completion; bash-completion's loader finds it under completions/<name>.
constexpr std::string_view kBash = R"SCRIPT(# bash completion for @NAME@
#
# Load it into the running shell with:
#     source <(@NAME@ completion bash)
# or save it as @NAME@ in bash-completion's completions directory
# (~/.local/share/bash-completion/completions/ for one user) to have it
# loaded the first time @NAME@ is completed.

# Removes the quoting typed around a word, leaving the word the program would
# receive; the result is left in the caller's variable `dq`.
__@FN@_dequote() {
    local s=$1 c q="" i
    dq=""
    for (( i = 0; i < ${#s}; i++ )); do
        c=${s:i:1}
        if [[ $q == "'" ]]; then
            if [[ $c == "'" ]]; then q=""; else dq+=$c; fi
        elif [[ $c == '\' ]]; then
            (( i++ ))
            # Within double quotes a backslash only escapes $ ` " and \.
            if [[ $q == '"' && ${s:i:1} != [\$\`\"\\] ]]; then dq+='\'; fi
            dq+=${s:i:1}
        elif [[ $q == '"' ]]; then
            if [[ $c == '"' ]]; then q=""; else dq+=$c; fi
        elif [[ $c == "'" || $c == '"' ]]; then
            q=$c
        else
            dq+=$c
        fi
    done
}

_@FN@() {
    local cword=${COMP_CWORD:-0} line=${COMP_LINE-}
    local -a words=() args=() lines=()
    local i w gap piece pos=0 dq cur out

    # bash splits words at "=" and ":" (COMP_WORDBREAKS); the program wants
    # them as typed, so pieces that touch in the command line are joined.
    if [[ -n $line ]]; then
        line=${line:0:${COMP_POINT:-${#line}}}
        for (( i = 0; i <= cword; i++ )); do
            w=${COMP_WORDS[i]-}
            gap=${line:pos}
            gap=${gap%%[![:space:]]*}
            (( pos += ${#gap} ))
            if (( i == cword )); then piece=${line:pos}; else piece=$w; fi
            if (( i > 0 && ${#gap} == 0 )); then
                words[-1]+=$piece
            else
                words+=("$piece")
            fi
            (( pos += ${#w} ))
        done
    else
        words=("${COMP_WORDS[@]:0:cword}" "${COMP_WORDS[cword]-}")
    fi
    (( ${#words[@]} > 1 )) || return 0
    cur=${words[-1]}
    unset 'words[-1]'
    for w in "${words[@]:1}"; do
        __@FN@_dequote "$w"
        args+=("$dq")
    done
    __@FN@_dequote "$cur"
    cur=$dq

    # A path typed as the command (./build/@NAME@) is asked rather than the
    # program found on $PATH.
    local prog=@QPROG@
    __@FN@_dequote "${words[0]}"
    [[ $dq == '~/'* ]] && dq=$HOME/${dq#'~/'}
    [[ $dq == */* && -x $dq ]] && prog=$dq

    out=$("$prog" __completeNoDesc "${args[@]}" "$cur" 2>/dev/null) || return 0
    mapfile -t lines <<<"$out"

    COMPREPLY=()
    case ${lines[0]} in
    files)
        # In --flag=value only the value is a file name.
        local fhead="" part=$cur f
        if [[ $cur == -*=* ]]; then
            fhead=${cur%%=*}=
            part=${cur#*=}
        fi
        compopt -o filenames 2>/dev/null
        while IFS= read -r f; do
            COMPREPLY+=("$fhead$f")
        done < <(compgen -f -- "$part")
        ;;
    words)
        for w in "${lines[@]:1}"; do
            [[ -n $w && $w == "$cur"* ]] && COMPREPLY+=("$w")
        done
        ;;
    esac

    # Readline replaces only the text after the last word-break character
    # of the word, so that much is taken off the front of every candidate.
    local brk="" head=""
    [[ $COMP_WORDBREAKS == *=* ]] && brk+="="
    [[ $COMP_WORDBREAKS == *:* ]] && brk+=":"
    if [[ -n $brk && $cur == *["$brk"]* ]]; then
        head=${cur%"${cur##*["$brk"]}"}
        for i in "${!COMPREPLY[@]}"; do
            COMPREPLY[i]=${COMPREPLY[i]#"$head"}
        done
    fi
    return 0
}

complete -F _@FN@ @QPROG@
)SCRIPT";

// zsh: one file that serves both as an autoloaded function found in $fpath
// (site-functions/_<name>) and as a script sourced after compinit.
constexpr std::string_view kZsh = R"SCRIPT(#compdef @NAME@
# zsh completion for @NAME@
#
# Save it as _@NAME@ in a directory of $fpath before compinit runs, or load it
# into the running shell, after compinit, with:
#     source <(@NAME@ completion zsh)

_@FN@() {
    local prog=@QPROG@ cmd=${(Q)words[1]} cur=${(Q)PREFIX} line name desc
    local -a req lines cands

    # A path typed as the command (./build/@NAME@) is asked rather than the
    # program found on $PATH.
    cmd=${cmd/#\~\//$HOME/}
    [[ $cmd == */* && -x $cmd ]] && prog=$cmd

    req=("${(@Q)words[2,CURRENT-1]}")
    lines=("${(@f)$("$prog" __complete "${req[@]}" "$cur" 2>/dev/null)}")
    case $lines[1] in
    files)
        # In --flag=value only the value is a file name.
        [[ $PREFIX == -*=* ]] && compset -P 1 '*='
        _files
        ;;
    words)
        for line in "${(@)lines[2,-1]}"; do
            [[ -n $line ]] || continue
            name=${line%%$'\t'*}
            desc=""
            [[ $line == *$'\t'* ]] && desc=${line#*$'\t'}
            # _describe takes "name:description"; a colon in the name is escaped.
            cands+=("${name//:/\\:}${desc:+:$desc}")
        done
        _describe -t values value cands
        ;;
    *)
        return 1
        ;;
    esac
}

if [[ $zsh_eval_context[-1] == loadautofunc ]]; then
    # Autoloaded from $fpath: this file is the function's body, so complete now.
    _@FN@ "$@"
else
    compdef _@FN@ @QPROG@
fi
)SCRIPT";

// fish: candidates come with descriptions already in fish's "word<TAB>text" form.
constexpr std::string_view kFish = R"SCRIPT(# fish completion for @NAME@
#
# Load it into the running shell with:
#     @NAME@ completion fish | source
# or save it as ~/.config/fish/completions/@NAME@.fish.

function __@FN@_complete --description 'Candidates for the word under the cursor'
    set -l tokens (commandline -opc)
    set -l cur (commandline -ct | string unescape)
    set -l prog @QPROG@
    # A path typed as the command (./build/@NAME@) is asked rather than the
    # program found on $PATH.
    if string match -q -- '*/*' "$tokens[1]"; and test -x "$tokens[1]"
        set prog $tokens[1]
    end
    set -l out ($prog __complete $tokens[2..-1] "$cur" 2>/dev/null)
    switch "$out[1]"
        case files
            # In --flag=value only the value is a file name.
            set -l head ''
            set -l part "$cur"
            if string match -qr -- '^-[^=]*=' "$cur"
                set head (string replace -r -- '=.*' '=' "$cur")
                set part (string replace -r -- '^[^=]*=' '' "$cur")
            end
            for path in (__fish_complete_path "$part")
                printf '%s%s\n' "$head" "$path"
            end
        case words
            printf '%s\n' $out[2..-1]
    end
end

complete -c @QPROG@ -e
complete -c @QPROG@ -f -a '(__@FN@_complete)'
)SCRIPT";

// PowerShell: a native-command argument completer.
constexpr std::string_view kPowerShell = R"SCRIPT(# PowerShell completion for @NAME@
#
# Load it into the running session with:
#     @NAME@ completion powershell | Out-String | Invoke-Expression
# and add that line to your profile ($PROFILE) to load it in every session.

Register-ArgumentCompleter -Native -CommandName @QPROG@ -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)

    # The words typed before the one under the cursor, as the program receives them.
    $words = @()
    $elements = $commandAst.CommandElements
    for ($i = 1; $i -lt $elements.Count; $i++) {
        $element = $elements[$i]
        if ($element.Extent.EndOffset -ge $cursorPosition) { break }
        if ($element -is [System.Management.Automation.Language.StringConstantExpressionAst]) {
            $words += $element.Value
        } else {
            $words += $element.Extent.Text
        }
    }

    $cur = "$wordToComplete"
    $curArg = $cur
    $version = $PSVersionTable.PSVersion
    if ($cur -eq '' -and ($version.Major -lt 7 -or ($version.Major -eq 7 -and $version.Minor -lt 3) -or
            $PSNativeCommandArgumentPassing -eq 'Legacy')) {
        # These hosts drop an empty argument on its way to a native program.
        $curArg = '""'
    }

    $out = @(& @QPROG@ __complete @words $curArg 2>$null)
    if ($out.Count -eq 0) { return }

    if ($out[0] -eq 'files') {
        # In --flag=value only the value is a file name.
        $head = ''
        $part = $cur
        if ($cur -match '^(-[^=]*=)(.*)$') {
            $head = $Matches[1]
            $part = $Matches[2]
        }
        foreach ($result in [System.Management.Automation.CompletionCompleters]::CompleteFilename($part)) {
            [System.Management.Automation.CompletionResult]::new(
                $head + $result.CompletionText, $result.ListItemText, $result.ResultType, $result.ToolTip)
        }
    } elseif ($out[0] -eq 'words') {
        foreach ($line in ($out | Select-Object -Skip 1)) {
            $name, $desc = "$line" -split "`t", 2
            if ($name -ne '' -and $name.StartsWith($cur, [System.StringComparison]::Ordinal)) {
                # A tooltip may not be empty.
                if (-not $desc) { $desc = $name }
                $text = $name
                if ($text -match '[\s''"`$;,(){}@&|<>#]') {
                    $text = "'" + $text.Replace("'", "''") + "'"
                }
                [System.Management.Automation.CompletionResult]::new($text, $name, 'ParameterValue', $desc)
            }
        }
    }
}
)SCRIPT";

// Chooses the quoting rules Quoted applies to the program name.
enum class Shell { Bash, Zsh, Fish, PowerShell };

// Function names are built from the program name, so everything but letters,
// digits and "_" becomes "_".
std::string Identifier(std::string_view program) {
    // Each byte is mapped on its own, so "my-tool.v2" becomes "my_tool_v2" and every byte of a
    // non-ASCII character becomes "_"; different names such as "a-b" and "a.b" give the same
    // identifier.
    std::string out;
    out.reserve(program.size());
    for (char c : program) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        out += ok ? c : '_';
    }
    return out;
}

// The name as it appears in comments: a line break would end the comment.
std::string CommentText(std::string_view program) {
    // Only carriage returns and line feeds are replaced; every other byte is kept.
    std::string out;
    out.reserve(program.size());
    for (char c : program) out += (c == '\n' || c == '\r') ? ' ' : c;
    return out;
}

std::string Quoted(Shell shell, std::string_view program) {
    std::string out = "'";
    for (char c : program) {
        switch (shell) {
            case Shell::Bash:
            case Shell::Zsh:
                if (c == '\'') {
                    out += "'\\''";
                    // The four-character sequence already holds the quote, so the common append
                    // below is skipped.
                    continue;
                }
                break;
            case Shell::Fish:
                if (c == '\'' || c == '\\') out += '\\';
                break;
            case Shell::PowerShell:
                if (c == '\'') out += '\'';
                break;
        }
        out += c;
    }
    out += '\'';
    if (shell == Shell::PowerShell) {
        // PowerShell also ends a quoted string at the typographic single quotes
        // U+2018..U+201B, and takes each of them doubled as itself.
        std::string doubled;
        // Runs after wrapping, but the wrapping quotes are ASCII, so only characters of the name
        // match. The test compares the UTF-8 bytes of those characters; since the closing quote
        // always follows, the bound i + 2 < size never misses a sequence, and i += 2 with the
        // loop's ++i steps over all three bytes.
        for (size_t i = 0; i < out.size(); ++i) {
            const bool typographic = i + 2 < out.size() && out[i] == '\xE2' && out[i + 1] == '\x80' &&
                                     out[i + 2] >= '\x98' && out[i + 2] <= '\x9B';
            if (typographic) {
                doubled.append(out, i, 3);
                doubled.append(out, i, 3);
                i += 2;
            } else {
                doubled += out[i];
            }
        }
        out = std::move(doubled);
    }
    return out;
}

std::string Fill(std::string_view text, Shell shell, std::string_view program) {
    // Built once per call; each template uses the same three values.
    const std::array<std::pair<std::string_view, std::string>, 3> values{{
        {"@NAME@", CommentText(program)},
        {"@FN@", Identifier(program)},
        {"@QPROG@", Quoted(shell, program)},
    }};
    std::string out;
    out.reserve(text.size() + 16 * program.size());
    size_t pos = 0;
    // A single left-to-right scan: inserted values are not scanned again, so a name containing
    // "@FN@" is not replaced a second time. The reserve is only a size hint.
    while (pos < text.size()) {
        const size_t at = text.find('@', pos);
        // With no '@' left, the rest of the template is copied after the loop.
        if (at == std::string_view::npos) break;
        out.append(text, pos, at - pos);
        pos = at;
        bool replaced = false;
        for (const auto& [key, value] : values) {
            // substr stops at the end of the template, so a partial placeholder at the very end
            // matches nothing and is copied as is.
            if (text.substr(at, key.size()) == key) {
                out += value;
                pos = at + key.size();
                replaced = true;
                break;
            }
        }
        // A lone '@' is copied and scanning resumes at the next character, so in "@@NAME@" the
        // second '@' still starts a placeholder.
        if (!replaced) {
            out += '@';
            ++pos;
        }
    }
    out.append(text, pos);
    return out;
}

}  // namespace

std::string CompletionScript(std::string_view shell, std::string_view program) {
    // Shell names are matched exactly and case-sensitively: "Bash" gives an empty script. The
    // script is rebuilt on every call.
    if (shell == "bash") return Fill(kBash, Shell::Bash, program);
    if (shell == "zsh") return Fill(kZsh, Shell::Zsh, program);
    if (shell == "fish") return Fill(kFish, Shell::Fish, program);
    if (shell == "powershell") return Fill(kPowerShell, Shell::PowerShell, program);
    return {};
}

}  // namespace stacksew::cli
