"""Shared helpers of the end-to-end tests: run the built binary, find fixtures."""

import os
import shutil
import subprocess
import tempfile
import unittest

BINARY = os.environ.get("STACKSEW", "")
# The version set in the build, which the binary must print.
VERSION = os.environ.get("STACKSEW_VERSION", "")
SOURCE_DIR = os.environ.get(
    "STACKSEW_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
FIXTURES = os.path.join(SOURCE_DIR, "tests", "fixtures")

ROOT_USAGE = """Usage:
  stacksew [flags]
  stacksew [command]

Examples:
stacksew docker-compose.yml ./integration-test/docker-compose.yml
stacksew docker-compose.yml https://git.example.com/user/repo/docker-compose.yml

Available Commands:
  completion  Generate completion script
  help        Help about any command

Flags:
  -f, --existing-win         Protect existing attributes
      --explain              Note after each value the source and line it came from
  -h, --help                 help for stacksew
  -k, --keep-all             Keep every key and form of the compose files
  -l, --last-win             Overwrite existing attributes
  -o, --output-file string   Write instead on stdout into a file
  -v, --version              version for stacksew

Use "stacksew [command] --help" for more information about a command.
"""

ROOT_HELP = "Merge docker-compose files from multiple resources\n\n" + ROOT_USAGE

COMPLETION_USAGE = """Usage:
  stacksew completion [bash|zsh|fish|powershell]

Flags:
  -h, --help   help for completion
"""

BOTH_STRATEGIES = "Neither --first-win or --last-win can be specified - not booth."


def run(args, cwd=None, stdout=subprocess.PIPE, preexec_fn=None, binary=None):
    """Runs stacksew (the built binary, or `binary`); gives (exit status,
    standard output, standard error) as text. `preexec_fn` runs in the child
    before the program starts (limits, user)."""
    done = subprocess.run([binary or BINARY] + list(args), cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=stdout, stderr=subprocess.PIPE, timeout=60, preexec_fn=preexec_fn)
    out = done.stdout.decode() if done.stdout is not None else ""
    return done.returncode, out, done.stderr.decode()


def error_output(text, usage=ROOT_USAGE):
    return "Error: " + text + "\n" + usage + "\n"


class WorkDirTest(unittest.TestCase):
    """A test with its own directory holding copies of the fixtures."""

    def setUp(self):
        if not BINARY:
            self.skipTest("STACKSEW is not set")
        self.dir = tempfile.mkdtemp(prefix="stacksew-cli-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        for name in os.listdir(FIXTURES):
            if os.path.isfile(os.path.join(FIXTURES, name)):
                shutil.copy(os.path.join(FIXTURES, name), self.dir)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def read(self, *parts):
        with open(self.path(*parts)) as f:
            return f.read()

    def write(self, name, text):
        with open(self.path(name), "w") as f:
            f.write(text)

    def stacksew(self, *args):
        return run(args, cwd=self.dir)

    def assertFails(self, args, text, usage=ROOT_USAGE):
        status, out, err = self.stacksew(*args)
        self.assertEqual(err, error_output(text, usage), args)
        self.assertEqual(out, "", args)
        self.assertEqual(status, 1, args)
