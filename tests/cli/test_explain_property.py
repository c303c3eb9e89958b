"""`--explain` over generated document sets: two to four files of services
whose every scalar spells the file and the line it stands on (`v-f2-l17`,
the second file on the command line, line 17; a number or a container port
`K*1000+N`), under each strategy, with and without -k. On every output:

(a) without its comments, the text is byte for byte the output without the
    flag;
(b) every line carries exactly one comment, at its column;
(c) a scalar's comment is `# <file K>:N`, what its value spells;
(d) a key holding a collection lists its sources in command-line order, each
    once, each with a line where that file has that key; they are the files
    that gave the key (under the default strategy, the file that defined the
    service), and include every file a value below it names;
(e) stacksew reads the output (with and without -k) as the same document as
    the output without comments.

Skipped while the binary's --help does not list --explain.
"""

import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from stacksew_run import BINARY, SOURCE_DIR

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "support"))
from explain_comments import source_text, split, strip, needs_binary  # noqa: E402

STACKSEW = os.path.abspath(BINARY) if BINARY else ""

SEEDS = range(1, 41)
STRATEGIES = [("default", []), ("existing wins", ["-f"]), ("last wins", ["-l"])]
SERVICES = ["alpha", "beta", "gamma"]
HOST_PORTS = [8001, 8002, 8003, 8004]
# How a file is named on the command line; the comments name it so.
SPELLINGS = ["f%d.yml", "./f%d.yml", "sub/f%d.yml", "sub/../f%d.yml"]
# Lines that carry no comment: values the writer fills in (never generated
# here, so every line of these outputs carries one).
UNCOMMENTED = re.compile(r" *(soft: 0|hard: 0|resources: null)")


class Document:
    """One generated file: its lines, and the line of every key that holds a
    collection, by path."""

    def __init__(self, number):
        self.number = number
        self.lines = []
        self.keys = {}

    def value(self):
        """The text of a scalar written on the next line."""
        return "v-f%d-l%d" % (self.number, len(self.lines) + 1)

    def code(self):
        """A number (a port, a ulimit) written on the next line."""
        return self.number * 1000 + len(self.lines) + 1

    def line(self, text):
        self.lines.append(text)

    def key(self, path, indent):
        self.keys[path] = len(self.lines) + 1
        self.line("  " * indent + path[-1] + ":")

    def text(self, crlf):
        return ("\r\n" if crlf else "\n").join(self.lines) + ("\r\n" if crlf else "\n")


def generate(seed):
    """A document set: [(source, Document, text)] and whether a file uses a
    form that only -k reads (environment or labels as a mapping)."""
    rng = random.Random(seed)
    mappings = rng.random() < 0.5
    documents = []
    for number in range(1, rng.randint(2, 4) + 1):
        d = Document(number)
        if rng.random() < 0.3:
            d.line("# file %d" % number)
        d.key(("services",), 0)
        for name in rng.sample(SERVICES, rng.randint(1, len(SERVICES))):
            service = ("services", name)
            d.key(service, 1)
            # x-meta, which only -k keeps, never alone.
            parts = [p for p in ("image", "environment", "labels", "ports", "volumes", "deploy", "ulimits")
                     if rng.random() < 0.6] or ["image"]
            if rng.random() < 0.4:
                parts.insert(rng.randint(0, len(parts)), "x-meta")
            for part in parts:
                if rng.random() < 0.2:
                    d.line("")
                write_part(d, rng, service + (part,), mappings)
        documents.append(d)
    sources = [rng.choice(SPELLINGS) % d.number for d in documents]
    return [(source, d, d.text(rng.random() < 0.3)) for source, d in zip(sources, documents)], mappings


def write_part(d, rng, path, mappings):
    part = path[-1]
    if part == "image":
        d.line('    image: "%s"' % d.value())
        return
    d.key(path, 2)
    if part in ("environment", "labels"):
        names = ["E1", "E2", "E3", "E4"] if part == "environment" else ["com.example.a", "com.example.b", "tier"]
        mapping = mappings and rng.random() < 0.5
        for name in rng.sample(names, rng.randint(1, len(names))):
            if mapping:
                d.line('      %s: "%s"' % (name, d.value()))
            else:
                d.line('      - "%s=%s"' % (name, d.value()))
    elif part == "ports":
        for host in rng.sample(HOST_PORTS, rng.randint(1, len(HOST_PORTS))):
            d.line('      - "%d:%d"' % (host, d.code()))
    elif part == "volumes":
        for target in rng.sample(["/data/a", "/data/b", "/data/c"], rng.randint(1, 3)):
            d.line('      - "./%s:%s"' % (d.value(), target))
    elif part == "deploy":
        d.key(path + ("resources",), 3)
        blocks = [b for b in ("limits", "reservations") if rng.random() < 0.6] or ["limits"]
        for block in blocks:
            d.key(path + ("resources", block), 4)
            for field in [f for f in ("cpus", "memory") if rng.random() < 0.6] or ["memory"]:
                d.line('          %s: "%s"' % (field, d.value()))
    elif part == "ulimits":
        if rng.random() < 0.7:
            d.line("      nproc: %d" % d.code())
        d.key(path + ("nofile",), 3)
        d.line("        soft: %d" % d.code())
        d.line("        hard: %d" % d.code())
    elif part == "x-meta":
        d.key(path + ("a",), 3)
        for field in rng.sample(["b", "c"], rng.randint(1, 2)):
            d.line('        %s: "%s"' % (field, d.value()))
        if rng.random() < 0.5:
            d.line('      d: "%s"' % d.value())


def origin_of(value):
    """(file number, line, the part of the value that spells them) of a
    written scalar, or None."""
    if len(value) >= 2 and value[0] == value[-1] and value[0] in "\"'":
        value = value[1:-1]
    match = re.search(r"v-f([0-9]+)-l([0-9]+)", value)
    if match:
        return int(match.group(1)), int(match.group(2)), match.group(0)
    match = re.fullmatch(r"(?:[0-9]+:)?([0-9]+)", value)
    if match:
        number = int(match.group(1))
        return number // 1000, number % 1000, match.group(1)
    return None


def read_lines(text):
    """The lines of an output as (path of its key or entry, key or None,
    value or None): a key line without a value holds a collection."""
    result, stack = [], []
    for line in text.split("\n")[:-1]:
        indent = len(line) - len(line.lstrip(" "))
        content = line[indent:]
        while stack and stack[-1][0] >= indent:
            stack.pop()
        parents = tuple(key for _, key in stack)
        if content.startswith("- "):
            result.append((parents, None, content[2:]))
        elif content.endswith(":") and ": " not in content:
            key = content[:-1]
            stack.append((indent, key))
            result.append((parents + (key,), key, None))
        else:
            key, _, value = content.partition(": ")
            result.append((parents + (key,), key, value))
    return result


def run(args, cwd):
    done = subprocess.run([STACKSEW, *args], cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8", "replace")


@needs_binary(STACKSEW)
class ExplainProperty(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="stacksew-explain-property-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def test_generated_sets(self):
        for seed in SEEDS:
            files, mappings = generate(seed)
            work = os.path.join(self.dir, str(seed))
            os.makedirs(os.path.join(work, "sub"))
            for source, _, text in files:
                with open(os.path.join(work, source), "w", newline="") as f:
                    f.write(text)
            for keep in ([["-k"]] if mappings else [[], ["-k"]]):
                for strategy, flags in STRATEGIES:
                    args = [*keep, *flags, *(source for source, _, _ in files)]
                    with self.subTest(seed=seed, args=" ".join(args), where=work):
                        self.check(work, files, args, strategy)

    def check(self, work, files, args, strategy):
        status, plain, err = run(args, work)
        self.assertEqual((status, err), (0, ""))
        status, explained, err = run(["--explain", *args], work)
        self.assertEqual((status, err), (0, ""))
        # (a)
        self.assertEqual(strip(explained), plain)
        sources = [source_text(source) for source, _, _ in files]
        documents = [d for _, d, _ in files]
        lines = explained.split("\n")[:-1]
        named_below = {}  # path of a key -> file numbers that values below it name
        for (path, key, value), line in zip(read_lines(plain), lines):
            comment = split(line)
            # (b)
            if UNCOMMENTED.fullmatch(comment.code if comment else line):
                self.assertIsNone(comment, line)
                continue
            self.assertIsNotNone(comment, "a line without its comment: %r" % line)
            self.assertTrue(comment.aligned, "a comment out of its column: %r" % line)
            if value is not None:
                # (c)
                origin = origin_of(value)
                self.assertIsNotNone(origin, "a value the generator did not write: %r" % line)
                number, at, spelled = origin
                self.assertIn(spelled, documents[number - 1].lines[at - 1], "the generator's own spelling")
                self.assertEqual(comment.origins, [(sources[number - 1], at)], line)
                # A list entry's path is its list's; a keyed value's, its own key's.
                for depth in range(1, len(path) + (key is None)):
                    named_below.setdefault(path[:depth], set()).add(number)
        for (path, key, value), line in zip(read_lines(plain), lines):
            if value is None and key is not None:
                self.check_opener(path, key, split(line).origins, sources, documents, strategy,
                                  named_below.get(path, set()), line)
        # (e)
        for name, text in (("explained.yml", explained), ("plain.yml", plain)):
            with open(os.path.join(work, name), "w") as f:
                f.write(text)
        for keep in ([], ["-k"]):
            self.assertEqual(run([*keep, "explained.yml"], work), run([*keep, "plain.yml"], work),
                             "read back with %r" % keep)

    def check_opener(self, path, key, origins, sources, documents, strategy, named_below, line):
        # (d): order, once each, a line where that file has that key.
        numbers = []
        for source, at in origins:
            self.assertIn(source, sources, line)
            number = sources.index(source) + 1
            numbers.append(number)
            lines = documents[number - 1].lines
            self.assertTrue(1 <= at <= len(lines) and lines[at - 1].lstrip(" ").startswith(key + ":"),
                            "%s names line %d of %s, which holds no %r" % (line, at, source, key))
        self.assertEqual(numbers, sorted(set(numbers)), "sources out of order or named twice: " + line)
        self.assertLessEqual(named_below, set(numbers), "a file that gave a value below is not named: " + line)
        given = [d.number for d in documents if path in d.keys]
        if strategy == "default":
            definers = {}
            for d in documents:
                for p in d.keys:
                    if len(p) == 2:
                        definers.setdefault(p, d.number)
            if len(path) == 1:
                # The section: every file that defined a service, and no
                # file that did not give the section.
                self.assertLessEqual(set(definers.values()), set(numbers), line)
                self.assertLessEqual(set(numbers), set(given), line)
                return
            # A service and what it holds come whole from one file.
            given = [definers[path[:2]]]
            self.assertIn(path, documents[given[0] - 1].keys, "not in the file that defined the service: " + line)
        expected = [(sources[n - 1], documents[n - 1].keys[path]) for n in given]
        self.assertEqual(origins, expected, line)


if __name__ == "__main__":
    unittest.main()
