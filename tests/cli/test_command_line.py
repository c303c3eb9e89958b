"""The command line end to end: help, version, argument and flag errors, the
strategy flags and the completion subcommand, with exit statuses."""

import os
import unittest

from stacksew_run import (BOTH_STRATEGIES, COMPLETION_USAGE, ROOT_HELP, VERSION, WorkDirTest)

FIRST_ONLY = """services:
  db:
    image: postgres:16
  web:
    image: nginx:1.25
    ports:
      - 8080:80
volumes:
  data: null
"""


class HelpAndVersion(WorkDirTest):
    def test_help_forms_print_the_help_text(self):
        for args in (["--help"], ["-h"], ["help"], ["first.yml", "-h"], ["-fh", "missing.yml"]):
            status, out, err = self.stacksew(*args)
            self.assertEqual((status, out, err), (0, ROOT_HELP, ""), args)

    def test_help_of_completion(self):
        for args in (["help", "completion"], ["completion", "--help"], ["completion", "-h"]):
            status, out, err = self.stacksew(*args)
            self.assertEqual((status, out, err), (0, "To load completions\n\n" + COMPLETION_USAGE, ""), args)

    def test_version_reads_no_source(self):
        for args in (["--version"], ["-v", "a.yml"], ["missing.yml", "--version"]):
            status, out, err = self.stacksew(*args)
            self.assertEqual((status, out, err), (0, f"stacksew version {VERSION}\n", ""), args)

    def test_help_is_answered_before_the_version(self):
        status, out, _ = self.stacksew("-v", "-h")
        self.assertEqual((status, out), (0, ROOT_HELP))


class ArgumentErrors(WorkDirTest):
    def test_no_source(self):
        self.assertFails([], "requires at least 1 arg(s), only received 0")
        self.assertFails(["-f", "-o", "out.yml"], "requires at least 1 arg(s), only received 0")

    def test_flag_errors(self):
        cases = [
            (["--bogus", "first.yml"], "unknown flag: --bogus"),
            (["first.yml", "--output=x"], "unknown flag: --output"),
            (["-x", "first.yml"], "unknown shorthand flag: 'x' in -x"),
            (["-fxl", "first.yml"], "unknown shorthand flag: 'x' in -xl"),
            (["first.yml", "-o"], "flag needs an argument: 'o' in -o"),
            (["first.yml", "--output-file"], "flag needs an argument: --output-file"),
            (["---x", "first.yml"], "bad flag syntax: ---x"),
            (["--=x", "first.yml"], "bad flag syntax: --=x"),
            (["--last-win=yes", "first.yml"],
             'invalid argument "yes" for "-l, --last-win" flag: parsing "yes": invalid syntax'),
            # --explain has no short form.
            (["first.yml", "--explain=yes"],
             'invalid argument "yes" for "--explain" flag: parsing "yes": invalid syntax'),
            (["-e", "first.yml"], "unknown shorthand flag: 'e' in -e"),
        ]
        for args, text in cases:
            self.assertFails(args, text)

    def test_a_boolean_takes_no_value_from_the_next_argument(self):
        # "false" is a source then, and there is no such file.
        self.assertFails(["--last-win", "false"], "stat false: no such file or directory")
        self.assertFails(["--explain", "false"], "stat false: no such file or directory")


class Strategies(WorkDirTest):
    def test_both_flags_are_refused_after_loading(self):
        for args in (["-f", "-l"], ["-fl"], ["--existing-win", "--last-win"], ["-l", "-f=1"]):
            self.assertFails(args + ["first.yml", "-o", "out/merged.yml"], BOTH_STRATEGIES)
        # Nothing was written: the output directory was never made.
        self.assertFalse(os.path.exists(self.path("out")))

    def test_a_loading_error_comes_before_the_refusal(self):
        self.assertFails(["-f", "-l", "missing.yml"], "stat missing.yml: no such file or directory")
        # The source is read, not just looked at, before the flags are tested.
        status, _, err = self.stacksew("-fl", "first.yml", "broken.yml")
        self.assertEqual(status, 1)
        self.assertTrue(err.startswith("Error: yaml: line 2: "), err)

    def test_a_null_document_does_not_prevent_the_refusal(self):
        self.assertFails(["-fl", "null.yml"], BOTH_STRATEGIES)

    def test_flags_set_to_false_leave_the_default_strategy(self):
        for args in (["-l", "--last-win=false"], ["--existing-win=false", "-l=0"], ["-f=F"]):
            status, out, err = self.stacksew(*args, "first.yml")
            self.assertEqual((status, out, err), (0, FIRST_ONLY, ""), args)

    def test_one_strategy_flag_merges(self):
        for flag in ("-f", "-l"):
            status, out, err = self.stacksew(flag, "first.yml")
            self.assertEqual((status, err), (0, ""), flag)
            self.assertIn("image: nginx:1.25", out)


class ExplainFlag(WorkDirTest):
    """What the comments say is the writer's to show; here only that the flag
    goes with every strategy, with -k, with standard output and with -o."""

    STRATEGIES = ([], ["-f"], ["-l"])

    def test_accepted_with_every_strategy_and_keep_all(self):
        for strategy in self.STRATEGIES:
            for keep in ([], ["-k"]):
                for explain in (["--explain"], ["--explain=true"]):
                    args = strategy + keep + explain + ["first.yml", "second.yml"]
                    status, out, err = self.stacksew(*args)
                    self.assertEqual((status, err), (0, ""), args)
                    self.assertIn("services:", out, args)

    def test_accepted_with_an_output_file(self):
        for strategy in self.STRATEGIES:
            args = ["--explain", *strategy, "first.yml", "second.yml", "-o", "out/merged.yml"]
            status, out, err = self.stacksew(*args)
            self.assertEqual((status, out, err), (0, "", ""), args)
            self.assertIn("services:", self.read("out", "merged.yml"), args)

    def test_set_to_false_writes_the_plain_output(self):
        status, plain, _ = self.stacksew("first.yml")
        self.assertEqual(status, 0)
        for args in (["--explain=false"], ["--explain", "--explain=0"]):
            self.assertEqual(self.stacksew(*args, "first.yml"), (0, plain, ""), args)
        self.assertEqual(plain, FIRST_ONLY)

    def test_both_strategies_are_still_refused(self):
        self.assertFails(["--explain", "-fl", "first.yml"], BOTH_STRATEGIES)


class CompletionCommand(WorkDirTest):
    def test_errors(self):
        self.assertFails(["completion"], "accepts 1 arg(s), received 0", COMPLETION_USAGE)
        self.assertFails(["completion", "bash", "zsh"], "accepts 1 arg(s), received 2", COMPLETION_USAGE)
        self.assertFails(["completion", "zsh", "-o", "x"], "unknown shorthand flag: 'o' in -o", COMPLETION_USAGE)
        self.assertFails(["completion", "--last-win"], "unknown flag: --last-win", COMPLETION_USAGE)
        self.assertFails(["completion", "--explain"], "unknown flag: --explain", COMPLETION_USAGE)
        for word in ("tcsh", "Bash", ""):
            self.assertFails(["completion", word],
                             'invalid argument "%s" for "stacksew completion"' % word, COMPLETION_USAGE)

    def test_each_shell_gets_a_script(self):
        for shell in ("bash", "zsh", "fish", "powershell"):
            status, out, err = self.stacksew("completion", shell)
            self.assertEqual((status, err), (0, ""), shell)
            self.assertIn("__complete", out, shell)

    def test_completion_after_dashes_is_a_source(self):
        self.assertFails(["--", "completion"], "stat completion: no such file or directory")
        self.assertFails(["./completion"], "stat ./completion: no such file or directory")
        self.assertFails(["./help"], "stat ./help: no such file or directory")

    def test_the_completion_request_is_hidden(self):
        status, out, _ = self.stacksew("__complete", "")
        self.assertEqual(status, 0)
        self.assertEqual(out, "words\ncompletion\tGenerate completion script\nhelp\tHelp about any command\n")
        self.assertNotIn("__complete", ROOT_HELP)


if __name__ == "__main__":
    unittest.main()
