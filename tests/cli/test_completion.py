"""Shell completion: every script that `stacksew completion <shell>` prints is
loaded into the real shell, which is then asked for candidates. The scripts call
the built binary back (`__complete`), so these tests cover both ends."""

import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import termios
import time
import unittest

BINARY = os.environ.get("STACKSEW", "")
TIMEOUT = 60

FLAGS = {"--existing-win", "-f", "--explain", "--help", "-h", "--keep-all", "-k", "--last-win", "-l",
         "--output-file", "-o", "--version", "-v"}
EXPLAIN_USAGE = "Note after each value the source and line it came from"
SHELL_NAMES = {"bash", "zsh", "fish", "powershell"}
# The work directory every shell completes in; "sub/" is a directory.
FILES = {"alpha.yml", "beta.yml", "my file.yml", "sub/"}

# What every shell must offer for a typed line (the cursor at its end).
CASES = [
    ("stacksew ", {"completion", "help"}),
    ("stacksew h", {"help"}),
    ("stacksew -", FLAGS),
    ("stacksew --o", {"--output-file"}),
    # A flag without a short form; a boolean, so the next word is no value of it.
    ("stacksew --ex", {"--existing-win", "--explain"}),
    ("stacksew --expl", {"--explain"}),
    ("stacksew --explain ", {"completion", "help"}),
    ("stacksew completion ", SHELL_NAMES),
    ("stacksew completion z", {"zsh"}),
    ("stacksew -o ", FILES),
    ("stacksew -o sub/", {"sub/inner.yml"}),
    ("stacksew --output-file=a", {"alpha.yml"}),
    ("stacksew -o 'my", {"my file.yml"}),
    # Sources are file names too.
    ("stacksew b", {"beta.yml"}),
    ("stacksew alpha.yml ", FILES),
]


def make_work_dir(root):
    work = os.path.join(root, "work")
    os.makedirs(os.path.join(work, "sub"))
    for name in ("alpha.yml", "beta.yml", "my file.yml", os.path.join("sub", "inner.yml")):
        with open(os.path.join(work, name), "w") as f:
            f.write("services: {}\n")
    return work


def normalise(candidates, work):
    """Brings the shells' spellings of one candidate together: no shell
    quoting, no "--output-file=" in front, a directory ends with "/"."""
    out = set()
    for c in candidates:
        c = c.replace("\\", "")
        c = c.removeprefix("--output-file=")
        if c and not c.endswith("/") and os.path.isdir(os.path.join(work, c)):
            c += "/"
        if c:
            out.add(c)
    return out


class CompletionTest(unittest.TestCase):
    """Puts the binary on PATH as `stacksew` and gives every shell a private home."""

    @classmethod
    def setUpClass(cls):
        if not BINARY:
            raise unittest.SkipTest("STACKSEW is not set")
        cls.tmp = tempfile.mkdtemp(prefix="stacksew-completion-")
        bindir = os.path.join(cls.tmp, "bin")
        os.mkdir(bindir)
        os.symlink(os.path.abspath(BINARY), os.path.join(bindir, "stacksew"))
        cls.home = os.path.join(cls.tmp, "home")
        os.mkdir(cls.home)
        cls.work = make_work_dir(cls.tmp)
        cls.env = {
            "PATH": bindir + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": cls.home,
            "XDG_CONFIG_HOME": os.path.join(cls.home, ".config"),
            "XDG_DATA_HOME": os.path.join(cls.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(cls.home, ".cache"),
            "LANG": "C.UTF-8",
            "TERM": "dumb",
        }
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                cls.env[name] = os.environ[name]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def script(self, shell):
        result = subprocess.run(["stacksew", "completion", shell], env=self.env, capture_output=True,
                                text=True, timeout=TIMEOUT)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        self.assertNotEqual(result.stdout, "")
        return result.stdout

    def save_script(self, shell, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(self.script(shell))
        return path


def bash_words(line):
    """COMP_WORDS as bash makes them: split at blanks outside quotes, and
    "=" and ":" (COMP_WORDBREAKS) are words of their own."""
    words, word, quote = [], "", ""
    for c in line:
        if quote:
            word += c
            if c == quote:
                quote = ""
        elif c in "'\"":
            word += c
            quote = c
        elif c == " ":
            if word:
                words.append(word)
            word = ""
        elif c in "=:":
            if word and word[-1] not in "=:":
                words.append(word)
                word = ""
            word += c
        else:
            if word and word[-1] in "=:":
                words.append(word)
                word = ""
            word += c
    words.append(word)
    return words


class BashTest(CompletionTest):
    def complete(self, line, prelude):
        words = bash_words(line)
        program = prelude + """
COMP_LINE=$1 COMP_POINT=${#1} COMP_WORDS=("${@:2}") COMP_CWORD=$(( $# - 2 ))
COMPREPLY=()
_stacksew
printf '%s\\n' "${COMPREPLY[@]}"
"""
        result = subprocess.run(["bash", "--norc", "--noprofile", "-c", program, "bash", line, *words],
                                env=self.env, cwd=self.work, capture_output=True, text=True,
                                timeout=TIMEOUT)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        return result.stdout.splitlines()

    def test_candidates_with_the_plain_script(self):
        script = self.save_script("bash", os.path.join(self.tmp, "bash", "stacksew"))
        for line, expected in CASES:
            with self.subTest(line=line):
                got = self.complete(line, f"source '{script}'")
                self.assertEqual(normalise(got, self.work), expected)

    def test_bash_replaces_only_the_word_after_the_last_break_character(self):
        script = self.save_script("bash", os.path.join(self.tmp, "bash", "stacksew"))
        # Readline completes the text after "=", so the flag is not repeated.
        self.assertEqual(self.complete("stacksew --output-file=al", f"source '{script}'"), ["alpha.yml"])
        self.assertEqual(sorted(self.complete("stacksew --output-file=", f"source '{script}'")),
                         ["alpha.yml", "beta.yml", "my file.yml", "sub"])

    def test_loaded_on_demand_by_bash_completion(self):
        loader = "/usr/share/bash-completion/bash_completion"
        if not os.path.exists(loader):
            self.skipTest("bash-completion is not installed")
        self.save_script("bash", os.path.join(self.env["XDG_DATA_HOME"], "bash-completion", "completions",
                                              "stacksew"))
        prelude = f"""
source '{loader}'
declare -F _stacksew >/dev/null && exit 3
_completion_loader stacksew
[[ $(complete -p stacksew) == 'complete -F _stacksew stacksew' ]] || exit 4
"""
        self.assertEqual(normalise(self.complete("stacksew completion ", prelude), self.work), SHELL_NAMES)
        self.assertEqual(normalise(self.complete("stacksew -o ", prelude), self.work), FILES)


class PtySession:
    """An interactive shell on a pseudo-terminal, for shells that complete
    only inside their line editor."""

    def __init__(self, argv, env, cwd, prompt):
        self.prompt = prompt
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.chdir(cwd)
                os.execvpe(argv[0], argv, env)
            finally:
                os._exit(127)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 200, 0, 0))
        self.output = b""
        self.markers = 0

    def send(self, text):
        os.write(self.fd, text.encode())

    def wait_for(self, needle):
        deadline = time.monotonic() + TIMEOUT
        while needle not in self.output:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"no {needle!r} from the shell; it printed {self.output[-2000:]!r}")
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    chunk = os.read(self.fd, 65536)
                except OSError:
                    chunk = b""
                if not chunk:
                    raise AssertionError(f"the shell ended; it printed {self.output[-2000:]!r}")
                self.output += chunk
        at = self.output.index(needle) + len(needle)
        seen, self.output = self.output[:at], self.output[at:]
        return seen

    def run(self, command):
        """Runs a command line and waits until the next prompt. The marker is
        computed, so the echo of the typed line does not match it. Keys sent
        before the prompt could be lost: the line editor may flush the
        terminal's input while it sets the terminal up."""
        self.markers += 1
        self.send(f"{command}; print -r -- MARK$(( {self.markers} * 1000 + 7 ))\n")
        seen = self.wait_for(f"MARK{self.markers * 1000 + 7}".encode())
        return seen + self.wait_for(self.prompt)

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)


class ZshTest(CompletionTest):
    def session(self, setup):
        """An interactive zsh with compinit whose compadd also records, in a
        file, the matches that survive the word typed so far."""
        self.capture = os.path.join(self.tmp, "zsh-capture")
        shell = PtySession(["zsh", "-f", "-i"], self.env, self.work, prompt=b"ZP% ")
        self.addCleanup(shell.close)
        shell.run("bindkey -e; PS1='ZP%% '; unsetopt beep; LISTMAX=0")
        shell.run(setup)
        shell.run("compadd() { if (( ${@[(I)-[OAD]]} )); then builtin compadd \"$@\"; return; fi; "
                  "local -a m; builtin compadd -O m \"$@\"; "
                  f"print -rl -- \"${{m[@]}}\" >> '{self.capture}'; builtin compadd \"$@\"; }}")
        return shell

    def complete(self, shell, line):
        if os.path.exists(self.capture):
            os.remove(self.capture)
        shell.send(line + "\t")
        # Ctrl-U drops the completed line before the marker command.
        seen = shell.run("\x15:")
        if not os.path.exists(self.capture):
            return set(), seen
        with open(self.capture) as f:
            matches = f.read().splitlines()
        # File matches leave out the directory typed so far (it goes to compadd -p).
        word = line.rsplit(" ", 1)[-1]
        directory = word[:word.rfind("/") + 1]
        return normalise([directory + m for m in matches if m], self.work), seen

    def check_cases(self, shell):
        for line, expected in CASES:
            with self.subTest(line=line):
                got, _ = self.complete(shell, line)
                self.assertEqual(got, expected)

    def test_sourced_after_compinit(self):
        script = self.save_script("zsh", os.path.join(self.tmp, "zsh", "stacksew.zsh"))
        shell = self.session(f"autoload -Uz compinit && compinit -u -d '{self.tmp}/zcompdump-sourced' "
                             f"&& source '{script}'")
        self.check_cases(shell)
        # The listing shows each candidate with its description.
        for line, description in (("stacksew ", b"Generate completion script"),
                                  ("stacksew --", b"Write instead on stdout into a file"),
                                  ("stacksew --", b"Keep every key and form of the compose files"),
                                  ("stacksew --ex", EXPLAIN_USAGE.encode())):
            with self.subTest(line=line):
                shell.send(line + "\t")
                shell.wait_for(description)
                shell.run("\x15:")

    def test_autoloaded_from_fpath(self):
        functions = os.path.join(self.tmp, "zsh-functions")
        self.save_script("zsh", os.path.join(functions, "_stacksew"))
        shell = self.session(f"fpath=('{functions}' $fpath); "
                             f"autoload -Uz compinit && compinit -u -d '{self.tmp}/zcompdump-fpath'")
        self.check_cases(shell)


class FishTest(CompletionTest):
    def complete(self, line, prelude):
        result = subprocess.run(["fish", "--no-config", "-c", prelude + '\ncomplete --do-complete="$LINE"'],
                                env=dict(self.env, LINE=line), cwd=self.work, capture_output=True,
                                text=True, timeout=TIMEOUT)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        return [entry.split("\t", 1) for entry in result.stdout.splitlines()]

    def test_sourced(self):
        script = self.save_script("fish", os.path.join(self.tmp, "fish", "stacksew.fish"))
        for line, expected in CASES:
            with self.subTest(line=line):
                got = self.complete(line, f"source '{script}'")
                self.assertEqual(normalise([entry[0] for entry in got], self.work), expected)

    def test_autoloaded_from_the_completions_path(self):
        directory = os.path.join(self.tmp, "fish-completions")
        self.save_script("fish", os.path.join(directory, "stacksew.fish"))
        prelude = f"set -p fish_complete_path '{directory}'"
        got = self.complete("stacksew completion ", prelude)
        self.assertEqual(normalise([entry[0] for entry in got], self.work), SHELL_NAMES)

    def test_descriptions(self):
        script = self.save_script("fish", os.path.join(self.tmp, "fish", "stacksew.fish"))
        self.assertEqual(sorted(self.complete("stacksew ", f"source '{script}'")),
                         [["completion", "Generate completion script"], ["help", "Help about any command"]])
        flags = self.complete("stacksew --", f"source '{script}'")
        self.assertIn(["--output-file", "Write instead on stdout into a file"], flags)
        self.assertIn(["--keep-all", "Keep every key and form of the compose files"], flags)
        self.assertIn(["--explain", EXPLAIN_USAGE], flags)


class PowerShellTest(CompletionTest):
    """No PowerShell here: the script is checked for what it relies on, and the
    binary's answers to the requests the script makes."""

    def test_script_registers_a_native_completer_that_asks_the_binary(self):
        script = self.script("powershell")
        self.assertIn("Register-ArgumentCompleter -Native -CommandName 'stacksew' -ScriptBlock {", script)
        self.assertIn("& 'stacksew' __complete @words $curArg", script)
        self.assertIn("CompletionResult]::new($text, $name, 'ParameterValue', $desc)", script)
        self.assertIn("CompletionCompleters]::CompleteFilename($part)", script)

    def test_complete_answers(self):
        cases = [
            (["__complete", ""], ["words", "completion\tGenerate completion script",
                                  "help\tHelp about any command"]),
            (["__complete", "--o"], ["words", "--output-file\tWrite instead on stdout into a file"]),
            (["__complete", "--expl"], ["words", "--explain\t" + EXPLAIN_USAGE]),
            (["__complete", "--explain", ""], ["words", "completion\tGenerate completion script",
                                               "help\tHelp about any command"]),
            (["__complete", "completion", ""], ["words", "bash", "zsh", "fish", "powershell"]),
            (["__complete", "completion", "p"], ["words", "powershell"]),
            (["__complete", "-o", ""], ["files"]),
            (["__complete", "--output-file=a"], ["files"]),
            (["__complete", "alpha.yml", ""], ["files"]),
            (["__completeNoDesc", ""], ["words", "completion", "help"]),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                result = subprocess.run(["stacksew", *args], env=self.env, cwd=self.work, capture_output=True,
                                        text=True, timeout=TIMEOUT)
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertEqual(result.stdout.splitlines(), expected)

    def test_flags_come_with_their_usage_texts(self):
        result = subprocess.run(["stacksew", "__complete", "-"], env=self.env, capture_output=True, text=True,
                                timeout=TIMEOUT)
        lines = result.stdout.splitlines()
        self.assertEqual(lines[0], "words")
        answers = dict(line.split("\t", 1) for line in lines[1:])
        self.assertEqual(set(answers), FLAGS)
        self.assertEqual(answers["-f"], "Protect existing attributes")
        self.assertEqual(answers["--last-win"], "Overwrite existing attributes")
        self.assertEqual(answers["-k"], "Keep every key and form of the compose files")
        self.assertEqual(answers["--explain"], EXPLAIN_USAGE)


class InstallTest(CompletionTest):
    def test_install_puts_the_scripts_where_the_shells_look(self):
        build = os.path.dirname(os.path.abspath(BINARY))
        if not os.path.exists(os.path.join(build, "cmake_install.cmake")):
            self.skipTest("the binary is not in a CMake build tree")
        prefix = os.path.join(self.tmp, "prefix")
        result = subprocess.run(["cmake", "--install", build, "--prefix", prefix], capture_output=True,
                                text=True, timeout=TIMEOUT)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertTrue(os.access(os.path.join(prefix, "bin", "stacksew"), os.X_OK))
        for shell, path in (("bash", "share/bash-completion/completions/stacksew"),
                            ("zsh", "share/zsh/site-functions/_stacksew"),
                            ("fish", "share/fish/vendor_completions.d/stacksew.fish")):
            with self.subTest(shell=shell):
                with open(os.path.join(prefix, path)) as f:
                    self.assertEqual(f.read(), self.script(shell))


if __name__ == "__main__":
    unittest.main()
