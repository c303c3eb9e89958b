"""Where the merged document goes: standard output, or --output-file with its
directory created as needed, and what stays untouched when a run fails."""

import os
import resource
import shutil
import signal
import stat
import subprocess
import tempfile
import threading
import unittest

from stacksew_run import BINARY, WorkDirTest, error_output, run

MERGED = """networks:
  back:
    driver: bridge
services:
  cache:
    image: redis:7
  db:
    image: postgres:16
  web:
    image: nginx:1.25
    ports:
      - 8080:80
volumes:
  data: null
"""


class StandardOutput(WorkDirTest):
    def test_first_definition_wins_and_no_version_is_carried(self):
        status, out, err = self.stacksew("first.yml", "second.yml")
        self.assertEqual((status, out, err), (0, MERGED, ""))

    def test_null_documents_are_skipped_and_an_empty_target_is_braces(self):
        status, out, err = self.stacksew("null.yml", "null.yml")
        self.assertEqual((status, out, err), (0, "{}\n", ""))

    def test_an_empty_output_file_value_means_standard_output(self):
        before = sorted(os.listdir(self.dir))
        status, out, _ = self.stacksew("--output-file=", "first.yml", "second.yml")
        self.assertEqual((status, out), (0, MERGED))
        self.assertEqual(sorted(os.listdir(self.dir)), before)

    def test_a_lone_dash_is_a_file_and_standard_input_is_never_read(self):
        self.assertFails(["-"], "stat -: no such file or directory")
        self.write("-", "services:\n  x:\n    image: busybox\n")
        status, out, _ = self.stacksew("-")
        self.assertEqual((status, out), (0, "services:\n  x:\n    image: busybox\n"))

    def test_a_failed_write_is_reported(self):
        with open("/dev/full", "w") as full:
            status, _, err = run(["first.yml"], cwd=self.dir, stdout=full)
        self.assertEqual(status, 1)
        self.assertTrue(
            err.startswith("Error: yaml: write error: write /dev/stdout: no space left on device\nUsage:\n"), err)


class OutputFile(WorkDirTest):
    def test_replaces_an_existing_file(self):
        self.write("out.yml", "old content that is much longer than the new document\n" * 50)
        status, out, err = self.stacksew("-o", "out.yml", "first.yml", "second.yml")
        self.assertEqual((status, out, err), (0, "", ""))
        self.assertEqual(self.read("out.yml"), MERGED)

    def test_every_flag_form_names_the_file(self):
        for args in (["-o", "a.yml"], ["-oa.yml"], ["-o=a.yml"], ["--output-file", "a.yml"],
                     ["--output-file=a.yml"], ["-fo", "a.yml", "--existing-win=false"]):
            if os.path.exists(self.path("a.yml")):
                os.remove(self.path("a.yml"))
            status, out, _ = self.stacksew(*args, "first.yml", "second.yml")
            self.assertEqual((status, out), (0, ""), args)
            self.assertEqual(self.read("a.yml"), MERGED, args)

    def test_the_output_may_be_a_source(self):
        # The source is read completely before the file is truncated.
        status, _, _ = self.stacksew("-o", "first.yml", "first.yml", "second.yml")
        self.assertEqual(status, 0)
        self.assertEqual(self.read("first.yml"), MERGED)

    def test_creates_missing_directories(self):
        status, out, err = self.stacksew("-o", "deep/new/dir/out.yml", "first.yml", "second.yml")
        self.assertEqual((status, out, err), (0, "", ""))
        self.assertEqual(self.read("deep", "new", "dir", "out.yml"), MERGED)
        mask = os.umask(0)
        os.umask(mask)
        for parts in (("deep",), ("deep", "new"), ("deep", "new", "dir")):
            self.assertEqual(stat.S_IMODE(os.stat(self.path(*parts)).st_mode), 0o755 & ~mask, parts)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("deep", "new", "dir", "out.yml")).st_mode), 0o666 & ~mask)

    def test_the_directory_part_is_cleaned_lexically(self):
        # "x/.." is resolved as text, so only "y" is made; the file is then
        # opened by the path as given, which needs a real "x".
        self.assertFails(["-o", "x/../y//./out.yml", "first.yml"], "open x/../y//./out.yml: no such file or directory")
        self.assertTrue(os.path.isdir(self.path("y")))
        self.assertFalse(os.path.exists(self.path("x")))

    def test_a_dash_names_a_file(self):
        status, out, _ = self.stacksew("-o", "-", "first.yml", "second.yml")
        self.assertEqual((status, out), (0, ""))
        self.assertEqual(self.read("-"), MERGED)

    def test_a_trailing_separator_makes_the_directory_and_fails_to_open_it(self):
        self.assertFails(["-o", "out/", "first.yml"], "open out/: is a directory")
        self.assertTrue(os.path.isdir(self.path("out")))

    def test_a_file_in_the_way_is_not_a_directory(self):
        self.write("file.txt", "x")
        self.assertFails(["-o", "file.txt/sub/out.yml", "first.yml"], "mkdir file.txt: not a directory")
        self.assertEqual(self.read("file.txt"), "x")

    def test_a_failing_source_leaves_the_output_untouched(self):
        self.write("out.yml", "keep me\n")
        for source in ("missing.yml", "empty.yml", "broken.yml"):
            status, _, _ = self.stacksew("-o", "out.yml", "first.yml", source)
            self.assertEqual(status, 1, source)
            self.assertEqual(self.read("out.yml"), "keep me\n", source)
            status, _, _ = self.stacksew("-o", "never/made/out.yml", "first.yml", source)
            self.assertEqual(status, 1, source)
            self.assertFalse(os.path.exists(self.path("never")), source)
        self.assertFails(["-o", "out.yml", "first.yml", "empty.yml"], "EOF")

    def test_the_output_file_is_closed_and_complete_when_the_process_ends(self):
        # A pipe reader sees the whole document and the end of the file.
        status, out, _ = self.stacksew("-o", "/dev/stdout", "first.yml", "second.yml")
        self.assertEqual((status, out), (0, MERGED))


OLD = "old: content\n"


def file_size_limit(size, ignore_signal):
    """A preexec function: files may grow to `size` bytes. Past it a write
    fails with "file too large" when SIGXFSZ is ignored, else the signal ends
    the process in the middle of its write."""
    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN if ignore_signal else signal.SIG_DFL)
    return limit


NOBODY = 65534


def as_nobody():
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


def reachable_by_everyone(path):
    """Whether any user may pass through every directory from the root down to
    `path`: the test tree or the temporary directory may lie under a private
    one (a clone in a `mktemp -d` directory or in /root, TMPDIR=$HOME/tmp)."""
    path = os.path.realpath(path)
    while True:
        if not os.stat(path).st_mode & stat.S_IXOTH:
            return False
        if path == os.path.dirname(path):
            return True
        path = os.path.dirname(path)


def place_for_another_user():
    """A directory in which another user can reach files and run a program:
    the temporary directory when it is one, else /tmp or /var/tmp; None when
    none is."""
    for place in (tempfile.gettempdir(), "/tmp", "/var/tmp"):
        if (os.path.isdir(place) and reachable_by_everyone(place)
                and not os.statvfs(place).f_flag & os.ST_NOEXEC):
            return place
    return None


class Replacement(WorkDirTest):
    """A run writes the whole document or leaves the output path as it found
    it, without a stray file beside it."""

    def existing(self, mode=0o640):
        self.write("out.yml", OLD)
        os.chmod(self.path("out.yml"), mode)

    def linked(self):
        self.write("target.yml", OLD)
        os.chmod(self.path("target.yml"), 0o600)
        os.symlink("target.yml", self.path("out.yml"))

    def names(self):
        return sorted(os.listdir(self.dir))

    def test_outcomes(self):
        mask = os.umask(0)
        os.umask(mask)
        too_large = (1, "", error_output("yaml: write error: write out.yml: file too large"))
        killed = (-signal.SIGXFSZ, "", "")
        cases = [
            # what, set-up, preexec, (status, stdout, stderr), file checked, its content and mode
            ("existing file", self.existing, None, (0, "", ""), "out.yml", MERGED, 0o640),
            ("symbolic link", self.linked, None, (0, "", ""), "target.yml", MERGED, 0o600),
            ("new file", None, None, (0, "", ""), "out.yml", MERGED, 0o666 & ~mask),
            ("existing file, write error", self.existing, file_size_limit(100, True), too_large, "out.yml", OLD, 0o640),
            ("new file, write error", None, file_size_limit(100, True), too_large, "out.yml", None, None),
            ("symbolic link, write error", self.linked, file_size_limit(100, True), too_large, "target.yml", OLD,
             0o600),
            # The signal that a write past the limit raises ends the run while it writes.
            ("existing file, signal", self.existing, file_size_limit(100, False), killed, "out.yml", OLD, 0o640),
            ("new file, signal", None, file_size_limit(100, False), killed, "out.yml", None, None),
        ]
        for what, set_up, preexec, outcome, checked, content, mode in cases:
            with self.subTest(what):
                for name in ("out.yml", "target.yml"):
                    if os.path.lexists(self.path(name)):
                        os.remove(self.path(name))
                if set_up:
                    set_up()
                before = set(self.names())
                result = run(["-o", "out.yml", "first.yml", "second.yml"], cwd=self.dir, preexec_fn=preexec)
                self.assertEqual(result, outcome)
                if content is None:
                    self.assertFalse(os.path.lexists(self.path(checked)))
                    self.assertEqual(self.names(), sorted(before))
                    continue
                self.assertEqual(self.names(), sorted(before | {"out.yml"}))
                self.assertEqual(self.read(checked), content)
                self.assertEqual(stat.S_IMODE(os.stat(self.path(checked)).st_mode), mode)
                if checked == "target.yml":
                    self.assertTrue(os.path.islink(self.path("out.yml")))

    def test_a_full_file_system_leaves_the_old_file(self):
        small = self.path("small")
        os.mkdir(small)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k", "tmpfs", small],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        if mounted.returncode != 0:
            self.skipTest("mounting a small tmpfs needs root and mount permission")
        self.addCleanup(subprocess.run, ["umount", small], check=False)
        self.write("big.yml", "services:\n" + "".join(
            f"  service{i}:\n    image: registry.example.com/team/service{i}:1.0\n" for i in range(1000)))
        full = error_output("yaml: write error: write small/out.yml: no space left on device")
        with open(os.path.join(small, "out.yml"), "w") as f:
            f.write(OLD)
        self.assertEqual(self.stacksew("-o", "small/out.yml", "big.yml"), (1, "", full))
        self.assertEqual(os.listdir(small), ["out.yml"])
        self.assertEqual(self.read("small", "out.yml"), OLD)
        self.assertEqual(self.stacksew("-o", "small/new.yml", "big.yml"), (1, "", full.replace("out.yml", "new.yml")))
        self.assertEqual(os.listdir(small), ["out.yml"])
        # A document that fits replaces the old one.
        self.assertEqual(self.stacksew("-o", "small/out.yml", "first.yml", "second.yml"), (0, "", ""))
        self.assertEqual(self.read("small", "out.yml"), MERGED)

    def test_devices_and_pipes_are_written_in_place_as_before(self):
        self.assertFails(["-o", "/dev/full", "first.yml"],
                         "yaml: write error: write /dev/full: no space left on device")
        os.mkfifo(self.path("fifo"))
        received = []

        def read_all():
            with open(self.path("fifo")) as fifo:
                received.append(fifo.read())

        reader = threading.Thread(target=read_all)
        reader.start()
        status, out, err = self.stacksew("-o", "fifo", "first.yml", "second.yml")
        reader.join(timeout=60)
        self.assertEqual((status, out, err, received), (0, "", "", [MERGED]))
        self.assertTrue(stat.S_ISFIFO(os.stat(self.path("fifo")).st_mode))
        # Standard output named as a file stays the file its holder writes on.
        with open(self.path("log"), "w") as log:
            log.write("earlier output\n")
            log.flush()
            inode = os.fstat(log.fileno()).st_ino
            status, _, err = run(["-o", "/dev/stdout", "first.yml", "second.yml"], cwd=self.dir, stdout=log)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual((self.read("log"), os.stat(self.path("log")).st_ino), (MERGED, inode))
        self.assertEqual(sorted(n for n in os.listdir(self.dir) if n.startswith(".")), [])

    def test_a_file_with_two_names_is_written_in_place(self):
        self.existing()
        os.link(self.path("out.yml"), self.path("other.yml"))
        self.assertEqual(self.stacksew("-o", "out.yml", "first.yml", "second.yml"), (0, "", ""))
        self.assertEqual((self.read("out.yml"), self.read("other.yml")), (MERGED, MERGED))

    @unittest.skipUnless(os.geteuid() == 0, "needs root to own files as others and to run as another user")
    def test_owner_and_group_are_kept_and_a_closed_directory_is_written_in_place(self):
        self.existing()
        os.chown(self.path("out.yml"), 1234, 2345)
        self.assertEqual(self.stacksew("-o", "out.yml", "first.yml", "second.yml"), (0, "", ""))
        info = os.stat(self.path("out.yml"))
        self.assertEqual((info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode)), (1234, 2345, 0o640))
        self.assertEqual(self.read("out.yml"), MERGED)
        # A directory that takes no new files from nobody: the file nobody may
        # write is rewritten. Nobody runs a copy of the binary, and works in a
        # directory, that it can reach wherever the tree and the temporary
        # directory lie; the modes are set here, not taken from the checkout.
        place = place_for_another_user()
        if place is None:
            self.skipTest("no directory that nobody can reach and run a program from")
        top = tempfile.mkdtemp(prefix="stacksew-nobody-", dir=place)
        self.addCleanup(shutil.rmtree, top, True)
        os.chmod(top, 0o755)
        binary = os.path.join(top, "stacksew")
        shutil.copyfile(BINARY, binary)
        os.chmod(binary, 0o755)
        closed = os.path.join(top, "closed")
        os.mkdir(closed)
        os.chmod(closed, 0o755)
        for name in ("first.yml", "second.yml"):
            shutil.copyfile(self.path(name), os.path.join(closed, name))
            os.chmod(os.path.join(closed, name), 0o644)
        out_yml = os.path.join(closed, "out.yml")
        with open(out_yml, "w") as f:
            f.write(OLD)
        os.chmod(out_yml, 0o666)
        before = os.stat(out_yml)
        self.assertNotEqual(before.st_uid, NOBODY)
        status, out, err = run(["-o", "out.yml", "first.yml", "second.yml"], cwd=closed, preexec_fn=as_nobody,
                               binary=binary)
        self.assertEqual((status, out, err), (0, "", ""))
        with open(out_yml) as f:
            self.assertEqual(f.read(), MERGED)
        after = os.stat(out_yml)
        self.assertEqual((after.st_ino, after.st_uid, after.st_gid, stat.S_IMODE(after.st_mode)),
                         (before.st_ino, before.st_uid, before.st_gid, 0o666))
        self.assertEqual(sorted(os.listdir(closed)), ["first.yml", "out.yml", "second.yml"])


def sanitized():
    """Whether the binary carries AddressSanitizer, which reserves terabytes of
    address space up front and so cannot run under a small `ulimit -v`."""
    with open(BINARY, "rb") as binary:
        return b"__asan_init" in binary.read()


class OutOfMemory(WorkDirTest):
    def test_a_failed_allocation_is_an_error_and_leaves_the_output(self):
        if sanitized():
            self.skipTest("AddressSanitizer cannot run under an address-space limit")
        # 12 MB of compose text, whose records need several times the limit.
        with open(self.path("large.yml"), "w") as f:
            f.write("services:\n")
            for i in range(100000):
                f.write(f"  service{i}:\n    image: registry.example.com/team/service{i}:1.0\n"
                        f"    environment: [A=1, B=2]\n    ports: ['{i % 60000}:80']\n")
        self.write("out.yml", OLD)
        before = sorted(os.listdir(self.dir))

        def address_space():
            resource.setrlimit(resource.RLIMIT_AS, (32 << 20, 32 << 20))

        result = run(["-o", "out.yml", "first.yml", "large.yml"], cwd=self.dir, preexec_fn=address_space)
        self.assertEqual(result, (1, "", error_output("out of memory")))
        self.assertEqual(self.read("out.yml"), OLD)
        self.assertEqual(sorted(os.listdir(self.dir)), before)
        # The limit leaves room for a run of ordinary size.
        result = run(["-o", "out.yml", "first.yml", "second.yml"], cwd=self.dir, preexec_fn=address_space)
        self.assertEqual(result, (0, "", ""))
        self.assertEqual(self.read("out.yml"), MERGED)


if __name__ == "__main__":
    unittest.main()
