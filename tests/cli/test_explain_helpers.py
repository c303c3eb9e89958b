"""The helpers of the --explain tests, on their own (no binary needed): the
reader of the comments on hand-made commented texts, and the document
generator of the property, whose scalars must spell their own file and
line."""

import os
import re
import sys
import unittest

from stacksew_run import SOURCE_DIR

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "support"))
from explain_comments import commented, comment_of, origins_of, source_text, split, strip  # noqa: E402

import test_explain  # noqa: E402
import test_explain_property as prop  # noqa: E402

COMMENTED = """\
services:                               # base.yml:1, dev.yml:12
  web:                                  # dev.yml:2
    command: |                          # dev.yml:3
      echo one
    image: "nginx # f.yml:3"            # http://***@127.0.0.1:8080/a.yml:3
    labels:                             # "my, dev.yml":7, "a\\"b.yml":2
      - a=0123456789012345678901234567890  # base.yml:4
      - a=012345678901234567890123456789  # base.yml:5
      - grüße=aus köln, straße und mehr # base.yml:6
{}
"""

PLAIN = """\
services:
  web:
    command: |
      echo one
    image: "nginx # f.yml:3"
    labels:
      - a=0123456789012345678901234567890
      - a=012345678901234567890123456789
      - grüße=aus köln, straße und mehr
{}
"""


class Comments(unittest.TestCase):
    def test_strip_gives_the_text_without_comments(self):
        self.assertEqual(strip(COMMENTED), PLAIN)
        self.assertEqual(strip(PLAIN), PLAIN)

    def test_split_reads_code_origins_and_layout(self):
        lines = COMMENTED.split("\n")
        self.assertEqual(split(lines[0]), ("services:", [("base.yml", 1), ("dev.yml", 12)], True))
        self.assertEqual(split(lines[4]), ('    image: "nginx # f.yml:3"', [("http://***@127.0.0.1:8080/a.yml", 3)],
                                           True))
        self.assertEqual(split(lines[5]).origins, [('"my, dev.yml"', 7), ('"a\\"b.yml"', 2)])
        self.assertEqual(split(lines[6]), ("      - a=0123456789012345678901234567890", [("base.yml", 4)], True))
        self.assertEqual(len(split(lines[7]).code), 40)
        self.assertTrue(split(lines[7]).aligned)
        self.assertEqual(len(split(lines[8]).code), 39)  # more bytes than code points
        self.assertTrue(split(lines[8]).aligned)
        for line in ("      echo one", "{}", '    image: "nginx # f.yml:3"'):
            self.assertIsNone(split(line), line)

    def test_misplaced_comments_are_seen(self):
        cases = [
            "services: # a.yml:1",                        # short line, # not at column 41
            "services:                                # a.yml:1",  # column 42
            "      - a=0123456789012345678901234567890 # base.yml:4",  # one space after a long line
            "      - a=0123456789012345678901234567890   # base.yml:4",  # three
        ]
        for line in cases:
            with self.subTest(line=line):
                self.assertFalse(split(line).aligned)

    def test_texts_that_are_no_comment(self):
        for comment in ("# a.yml", "# a.yml:", "# a.yml:3, ", "#a.yml:3", "# a#b.yml:3",
                        '# "a.yml:3', "# a.yml:3 # b.yml:4"):
            with self.subTest(comment=comment):
                self.assertIsNone(origins_of(comment))

    def test_writing_comments(self):
        self.assertEqual(commented("a: 1", [("a.yml", 1)]), "a: 1" + " " * 36 + "# a.yml:1")
        self.assertEqual(commented("x" * 40, [("a.yml", 1)]), "x" * 40 + "  # a.yml:1")
        self.assertEqual(comment_of([("a.yml", 3), ("my, b.yml", 4)]), '# a.yml:3, "my, b.yml":4')
        self.assertEqual(source_text('a"b\tc.yml'), '"a\\"b\\tc.yml"')
        self.assertEqual(source_text("x#y.yml"), '"x#y.yml"')
        self.assertEqual(source_text("with space.yml"), "with space.yml")

    def test_the_tables_keep_the_layout(self):
        texts = [expected for _, _, _, expected, _ in test_explain.CASES] + [test_explain.URL_EXPECTED]
        for text in texts:
            for line in text.split("\n"):
                comment = split(line)
                if comment is not None:
                    self.assertTrue(comment.aligned, line)


class Generator(unittest.TestCase):
    def test_every_scalar_spells_its_own_file_and_line(self):
        for seed in prop.SEEDS:
            files, _ = prop.generate(seed)
            self.assertTrue(2 <= len(files) <= 4)
            for number, (source, document, text) in enumerate(files, 1):
                with self.subTest(seed=seed, source=source):
                    self.assertEqual(document.number, number)
                    self.assertRegex(source, r"(\./|sub/|sub/\.\./)?f%d\.yml" % number)
                    self.assertEqual(text.replace("\r\n", "\n").split("\n")[:-1], document.lines)
                    for at, line in enumerate(document.lines, 1):
                        for spelled in re.findall(r"v-f([0-9]+)-l([0-9]+)", line):
                            self.assertEqual(spelled, (str(number), str(at)), line)
                        for value in re.findall(r"(?::|- \"[0-9]+:)\s*([0-9]+)\"?$", line):
                            self.assertEqual(prop.origin_of(value)[:2], (number, at), line)
                    for path, at in document.keys.items():
                        self.assertEqual(document.lines[at - 1], "  " * (len(path) - 1) + path[-1] + ":")

    def test_origins_of_written_values(self):
        self.assertEqual(prop.origin_of("E1=v-f2-l17"), (2, 17, "v-f2-l17"))
        self.assertEqual(prop.origin_of('"./v-f3-l9:/data/a"'), (3, 9, "v-f3-l9"))
        self.assertEqual(prop.origin_of("8004:2029"), (2, 29, "2029"))
        self.assertEqual(prop.origin_of("1033"), (1, 33, "1033"))
        self.assertIsNone(prop.origin_of("nginx"))

    def test_lines_of_an_output(self):
        text = "services:\n  web:\n    environment:\n      - A=1\n    image: x\nvolumes:\n  data:\n"
        self.assertEqual(prop.read_lines(text), [
            (("services",), "services", None),
            (("services", "web"), "web", None),
            (("services", "web", "environment"), "environment", None),
            (("services", "web", "environment"), None, "A=1"),
            (("services", "web", "image"), "image", "x"),
            (("volumes",), "volumes", None),
            (("volumes", "data"), "data", None),
        ])


if __name__ == "__main__":
    unittest.main()
