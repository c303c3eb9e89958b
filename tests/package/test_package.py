"""The Debian package of a build tree: built with CPack, unpacked into a scratch
root with dpkg -x, and checked there the way a user meets it: the binary runs
and merges, the manual page renders, the completion scripts are where their
shells look, and lintian finds no error. Also checks `cmake --install` under
another prefix."""

import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest

BINARY = os.environ.get("STACKSEW", "")
BUILD_DIR = os.environ.get("STACKSEW_BUILD_DIR", "")
VERSION = os.environ.get("STACKSEW_VERSION", "")
SOURCE_DIR = os.environ.get(
    "STACKSEW_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
EXAMPLES = os.path.join(SOURCE_DIR, "examples")
TIMEOUT = 300

MANUAL = "usr/share/man/man1/stacksew.1.gz"
# Where each shell looks for the completion of a packaged command.
COMPLETIONS = {
    "bash": "usr/share/bash-completion/completions/stacksew",
    "zsh": "usr/share/zsh/vendor-completions/_stacksew",
    "fish": "usr/share/fish/vendor_completions.d/stacksew.fish",
}


def run(args, cwd=None, env=None):
    """Runs a command; gives (exit status, standard output, standard error) as text."""
    done = subprocess.run(args, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=TIMEOUT)
    return done.returncode, done.stdout, done.stderr


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not (BINARY and BUILD_DIR and VERSION):
            raise unittest.SkipTest("STACKSEW, STACKSEW_BUILD_DIR and STACKSEW_VERSION must be set")
        cls.dir = tempfile.mkdtemp(prefix="stacksew-package-")
        status, out, err = run(["cpack", "-G", "DEB", "--config",
                                os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", cls.dir])
        if status != 0:
            shutil.rmtree(cls.dir, True)
            raise AssertionError("cpack failed:\n" + out + err)
        debs = [name for name in os.listdir(cls.dir) if name.endswith(".deb")]
        if len(debs) != 1:
            shutil.rmtree(cls.dir, True)
            raise AssertionError(f"cpack made {debs}, not one package")
        cls.deb = os.path.join(cls.dir, debs[0])
        cls.root = os.path.join(cls.dir, "root")
        subprocess.run(["dpkg", "-x", cls.deb, cls.root], check=True, timeout=TIMEOUT)
        cls.installed = os.path.join(cls.root, "usr", "bin", "stacksew")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, True)

    def field(self, name):
        status, out, err = run(["dpkg-deb", "-f", self.deb, name])
        self.assertEqual(status, 0, err)
        return out.strip()

    def test_control_fields(self):
        self.assertEqual(os.path.basename(self.deb), f"stacksew_{VERSION}_amd64.deb")
        self.assertEqual(self.field("Package"), "stacksew")
        self.assertEqual(self.field("Version"), VERSION)
        self.assertEqual(self.field("Section"), "utils")
        self.assertRegex(self.field("Maintainer"), r"^\S.* <[^@<>\s]+@[^@<>\s]+>$")
        self.assertIn("\n", self.field("Description"), "no extended description")
        depends = [d.strip().split(" ")[0] for d in self.field("Depends").split(",")]
        # libcurl4 (opened at run time, with its own libidn2) is named on its own; the
        # others come from the libraries the binary links (the C++ runtime is linked in).
        for package in ("libcurl4", "libc6", "libyaml-0-2"):
            self.assertIn(package, depends)

    def test_installed_binary_prints_version_and_merges(self):
        self.assertEqual(run([self.installed, "--version"]),
                         (0, f"stacksew version {VERSION}\n", ""))
        # The stripped binary of the package merges exactly as the built one does.
        for flags in ([], ["-f"], ["-l"]):
            args = flags + ["base.yml", "override.yml"]
            packaged = run([self.installed] + args, cwd=EXAMPLES)
            self.assertEqual(packaged[0], 0, packaged[2])
            self.assertIn("services:\n", packaged[1])
            self.assertEqual(packaged, run([BINARY] + args, cwd=EXAMPLES), flags)

    def test_completion_scripts_are_where_the_shells_look(self):
        for shell, path in COMPLETIONS.items():
            with self.subTest(shell=shell):
                with open(os.path.join(self.root, path)) as f:
                    installed = f.read()
                self.assertEqual(installed, run([BINARY, "completion", shell])[1])

    def test_documentation_files(self):
        with open(os.path.join(self.root, "usr/share/doc/stacksew/copyright")) as f:
            self.assertIn("Copyright", f.read())
        with gzip.open(os.path.join(self.root, "usr/share/doc/stacksew/changelog.gz"), "rt") as f:
            first = f.readline()
        # The newest changelog entry must be that of the version being packaged.
        self.assertEqual(re.match(r"stacksew \(([^)]*)\)", first).group(1), VERSION, first)

    def test_manual_page_renders_without_warnings(self):
        page = os.path.join(self.root, MANUAL)
        with gzip.open(page, "rt") as f:
            source = f.read()
        done = subprocess.run(["groff", "-ww", "-z", "-man"], input=source, capture_output=True,
                              text=True, timeout=TIMEOUT)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        env = dict(os.environ, MANWIDTH="80", MANPAGER="cat", LC_ALL="C.UTF-8")
        status, out, err = run(["man", "--warnings", "-l", page], env=env)
        self.assertEqual((status, err), (0, ""))
        for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "STRATEGIES", "SOURCES",
                        "SHELL COMPLETION", "EXIT STATUS", "ENVIRONMENT"):
            self.assertRegex(out, rf"(?m)^{heading}$")
        self.assertIn("stacksew - merge Docker Compose files", out)
        self.assertIn(f"stacksew {VERSION}", out)
        for flag in ("--existing-win", "--explain", "--keep-all", "--last-win", "--output-file", "NO_PROXY", "SSL_CERT_FILE"):
            self.assertIn(flag, out)

    def test_lintian_finds_no_error(self):
        status, out, err = run(["lintian", "--no-tag-display-limit", self.deb])
        errors = [line for line in (out + err).splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], out + err)
        self.assertEqual(status, 0, out + err)


class InstallUnderAnotherPrefix(unittest.TestCase):
    """`cmake --install` outside /usr puts zsh's script under site-functions,
    which zsh reads under /usr/local."""

    def test_install_tree(self):
        if not BUILD_DIR:
            self.skipTest("STACKSEW_BUILD_DIR is not set")
        prefix = tempfile.mkdtemp(prefix="stacksew-install-")
        self.addCleanup(shutil.rmtree, prefix, True)
        status, out, err = run(["cmake", "--install", BUILD_DIR, "--prefix", prefix])
        self.assertEqual(status, 0, out + err)
        for path in ("bin/stacksew", "share/man/man1/stacksew.1.gz",
                     "share/bash-completion/completions/stacksew",
                     "share/zsh/site-functions/_stacksew",
                     "share/fish/vendor_completions.d/stacksew.fish"):
            self.assertTrue(os.path.isfile(os.path.join(prefix, path)), path)


if __name__ == "__main__":
    unittest.main()
