"""Where the merged document goes: standard output, or --output-file with its
directory created as needed, and what stays untouched when a run fails."""

import os
import stat
import unittest

from stacksew_run import WorkDirTest, run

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


if __name__ == "__main__":
    unittest.main()
