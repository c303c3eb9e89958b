"""`--explain`: after each line of the merged document, the source and line
its value came from, over small hand-written files under each strategy, with
and without -k.

Each case gives its files, its arguments and the exact standard output with
the flag. The comments follow the layout rules: `#` at column 41, or two
spaces after a line of 40 code points or more; `# SOURCE:LINE` after a
scalar, `# a.yml:3, b.yml:12` after a key holding a collection (every file
that contributed, in command-line order, each with the line of its key);
nothing inside block texts, after the `{}` of an empty result, or after a
value that no file gave (`soft: 0`, `resources: null`). Each case also
checks that its text without the comments is the output without the flag.

The tests are skipped while the binary's --help does not list --explain.
"""

import functools
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

from stacksew_run import BINARY, SOURCE_DIR

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "support"))
from explain_comments import commented, split, strip, needs_binary  # noqa: E402

STACKSEW = os.path.abspath(BINARY) if BINARY else ""

# A key of more than 128 bytes, which the writer puts after "? ".
LONG = "k" * 130


def crlf(text):
    return text.replace("\n", "\r\n")


# Default strategy: definitions taken whole from their first file, values
# reached through an alias or a merge key, a block text in a list, and
# values the writer fills in (`resources: null`, `soft: 0`).
DEFAULT_FILES = {
    "base.yml": """\
x-img: &img nginx:1.25
x-env: &env {environment: [A=1, B=2]}
services:
  web:
    <<: *env
    image: *img
    command:
      - sh
      - |
        echo one
        echo two
    ulimits:
      nproc: 10
      nofile:
        hard: 20000
    deploy: {}
  worker:
    image: &w
      busybox:1.36
networks:
  back:
    driver: bridge
""",
    "dev.yml": """\
services:
  web:
    image: nginx:dev
    ports:
      - "8080:80"
  api:
    image: &api api:2
    labels:
      - tier=back
  cron:
    image: *api
networks:
  front:
    external: true
""",
}

# The deep merges: keyed lists whose entries come from both files, an entry
# that -f keeps and -l replaces, an equal value (-l names the later file),
# a line of exactly 40 code points, and one of 39 code points but more
# bytes. dev.yml has CR LF line breaks.
DEEP_FILES = {
    "base.yml": """\
services:
  web:
    image: nginx:1.25
    environment:
      - MODE=prod
      - TRACE=0
      - CACHE_DIRECTORY=/var/cache/app01
      - GREETING=grüße aus köln, straße
    ports:
      - "8080:80"
      - "9090:90"
    volumes:
      - data:/var/lib/data
      - ./conf:/etc/conf:ro
volumes:
  data:
    external: true
""",
    "dev.yml": crlf("""\
services:
  web:
    image: nginx:dev
    environment:
      - MODE=dev
      - DEBUG=1
    ports:
      - "8080:8080"
      - "7070:70"
    volumes:
      - ./dev-data:/var/lib/data
      - logs:/var/log
  api:
    image: api:dev
volumes:
  data:
    external: true
  logs:
    external: true
"""),
}

# -k under the default strategy: kept keys, a block text, `build` as a
# text, top-level mappings gathered by name, nested lists (`- - x`), a long
# key holding a mapping, `{}` and `[]` as given, a long-syntax port.
KEPT_DEFAULT_FILES = {
    "a.yml": """\
name: demo
x-extra:
  a:
    b: 1
  <LONG>:
    p: 1
services:
  web:
    image: nginx
    command: |
      echo one
      echo two
    build: ./app
    environment:
      MODE: prod
    deploy: {}
    ports:
      - target: 80
        published: "8080"
x-none: []
""".replace("<LONG>", LONG),
    "b.yml": """\
name: other
x-extra:
  a:
    b: 2
  c:
    - - x
      - y
services:
  web:
    image: httpd
  db:
    image: postgres
""",
}

# -k under the deep merges: rewritten texts (an environment mapping met by
# a list, a depends_on list met by a mapping, `build` as a text met by a
# mapping), `!reset` and `!override` on keys and on a mapping entry, equal
# values, nested kept values. dev.yml has CR LF line breaks.
KEPT_DEEP_FILES = {
    "base.yml": """\
services:
  web:
    image: nginx:1.25
    build: ./app
    depends_on:
      - db
    environment:
      MODE: prod
      TRACE: "0"
    ports:
      - "8080:80"
      - target: 443
        published: 8443
    labels:
      - tier=front
    healthcheck:
      test: [CMD, curl, -f, http://localhost]
      interval: 10s
    restart: always
x-extra:
  a: {b: 1}
""",
    "dev.yml": crlf("""\
services:
  web:
    build:
      dockerfile: Dev.Dockerfile
    depends_on:
      cache:
        condition: service_healthy
    environment:
      MODE: !reset
      DEBUG: "1"
    ports: !override
      - "7070:70"
    labels: !reset []
    healthcheck:
      interval: 10s
    restart: always
x-extra:
  a: {b: 2, c: 3}
"""),
    "last.yml": """\
services:
  web:
    environment:
      - TRACE=1
    labels:
      tier: back
    x-matrix:
      - - a
        - b
""",
}

# A source whose name holds ", " is written quoted.
QUOTED_FILES = {
    "base.yml": "services:\n  web:\n    image: nginx\n",
    "my, dev.yml": "services:\n  api:\n    image: api\n",
}

PLAIN_DEFAULT = """\
networks:                               # base.yml:20, dev.yml:12
  back:                                 # base.yml:21
    driver: bridge                      # base.yml:22
  front:                                # dev.yml:13
    external: true                      # dev.yml:14
services:                               # base.yml:3, dev.yml:1
  api:                                  # dev.yml:6
    image: api:2                        # dev.yml:7
    labels:                             # dev.yml:8
      - tier=back                       # dev.yml:9
  cron:                                 # dev.yml:10
    image: api:2                        # dev.yml:7
  web:                                  # base.yml:4
    command:                            # base.yml:7
      - sh                              # base.yml:8
      - |                               # base.yml:9
        echo one
        echo two
    deploy:                             # base.yml:16
      resources: null
    environment:                        # base.yml:2
      - A=1                             # base.yml:2
      - B=2                             # base.yml:2
    image: nginx:1.25                   # base.yml:1
    ulimits:                            # base.yml:12
      nproc: 10                         # base.yml:13
      nofile:                           # base.yml:14
        hard: 20000                     # base.yml:15
        soft: 0
  worker:                               # base.yml:17
    image: busybox:1.36                 # base.yml:18
"""

PLAIN_EXISTING = """\
services:                               # base.yml:1, dev.yml:1
  api:                                  # dev.yml:13
    image: api:dev                      # dev.yml:14
  web:                                  # base.yml:2, dev.yml:2
    environment:                        # base.yml:4, dev.yml:4
      - MODE=prod                       # base.yml:5
      - TRACE=0                         # base.yml:6
      - CACHE_DIRECTORY=/var/cache/app01  # base.yml:7
      - GREETING=grüße aus köln, straße # base.yml:8
      - DEBUG=1                         # dev.yml:6
    image: nginx:1.25                   # base.yml:3
    ports:                              # base.yml:9, dev.yml:7
      - 8080:80                         # base.yml:10
      - 9090:90                         # base.yml:11
      - 7070:70                         # dev.yml:9
    volumes:                            # base.yml:12, dev.yml:10
      - data:/var/lib/data              # base.yml:13
      - ./conf:/etc/conf:ro             # base.yml:14
      - logs:/var/log                   # dev.yml:12
volumes:                                # base.yml:15, dev.yml:15
  data:                                 # base.yml:16, dev.yml:16
    external: true                      # base.yml:17
  logs:                                 # dev.yml:18
    external: true                      # dev.yml:19
"""

PLAIN_LAST = """\
services:                               # base.yml:1, dev.yml:1
  api:                                  # dev.yml:13
    image: api:dev                      # dev.yml:14
  web:                                  # base.yml:2, dev.yml:2
    environment:                        # base.yml:4, dev.yml:4
      - TRACE=0                         # base.yml:6
      - CACHE_DIRECTORY=/var/cache/app01  # base.yml:7
      - GREETING=grüße aus köln, straße # base.yml:8
      - MODE=dev                        # dev.yml:5
      - DEBUG=1                         # dev.yml:6
    image: nginx:dev                    # dev.yml:3
    ports:                              # base.yml:9, dev.yml:7
      - 9090:90                         # base.yml:11
      - 8080:8080                       # dev.yml:8
      - 7070:70                         # dev.yml:9
    volumes:                            # base.yml:12, dev.yml:10
      - ./conf:/etc/conf:ro             # base.yml:14
      - ./dev-data:/var/lib/data        # dev.yml:11
      - logs:/var/log                   # dev.yml:12
volumes:                                # base.yml:15, dev.yml:15
  data:                                 # base.yml:16, dev.yml:16
    external: true                      # dev.yml:17
  logs:                                 # dev.yml:18
    external: true                      # dev.yml:19
"""

KEPT_DEFAULT = """\
services:                               # a.yml:7, b.yml:8
  db:                                   # b.yml:11
    image: postgres                     # b.yml:12
  web:                                  # a.yml:8
    command: |                          # a.yml:10
      echo one
      echo two
    deploy: {}                          # a.yml:16
    environment:                        # a.yml:14
      MODE: prod                        # a.yml:15
    image: nginx                        # a.yml:9
    ports:                              # a.yml:17
      - published: "8080"               # a.yml:19
        target: 80                      # a.yml:18
    build: ./app                        # a.yml:13
name: demo                              # a.yml:1
x-extra:                                # a.yml:2, b.yml:2
  a:                                    # a.yml:3
    b: 1                                # a.yml:4
  c:                                    # b.yml:5
    - - x                               # b.yml:6
      - "y"                             # b.yml:7
  ? <LONG>  # a.yml:5
  : p: 1                                # a.yml:6
x-none: []                              # a.yml:20
""".replace("<LONG>", LONG)

KEPT_EXISTING = """\
services:                               # base.yml:1, dev.yml:1, last.yml:1
  web:                                  # base.yml:2, dev.yml:2, last.yml:2
    depends_on:                         # base.yml:5, dev.yml:5
      cache:                            # dev.yml:6
        condition: service_healthy      # dev.yml:7
      db:                               # base.yml:6
        condition: service_started      # base.yml:6
    environment:                        # base.yml:7, dev.yml:8, last.yml:3
      - MODE=prod                       # base.yml:8
      - TRACE=0                         # base.yml:9
      - DEBUG=1                         # dev.yml:10
    image: nginx:1.25                   # base.yml:3
    labels:                             # base.yml:14, last.yml:5
      - tier=front                      # base.yml:15
    ports:                              # base.yml:10, dev.yml:11
      - 8080:80                         # base.yml:11
      - published: 8443                 # base.yml:13
        target: 443                     # base.yml:12
      - 7070:70                         # dev.yml:12
    build:                              # base.yml:4, dev.yml:3
      context: ./app                    # base.yml:4
      dockerfile: Dev.Dockerfile        # dev.yml:4
    healthcheck:                        # base.yml:16, dev.yml:14
      interval: 10s                     # base.yml:18
      test:                             # base.yml:17
        - CMD                           # base.yml:17
        - curl                          # base.yml:17
        - -f                            # base.yml:17
        - http://localhost              # base.yml:17
    restart: always                     # base.yml:19
    x-matrix:                           # last.yml:7
      - - a                             # last.yml:8
        - b                             # last.yml:9
x-extra:                                # base.yml:20, dev.yml:17
  a:                                    # base.yml:21, dev.yml:18
    b: 1                                # base.yml:21
    c: 3                                # dev.yml:18
"""

KEPT_LAST = """\
services:                               # base.yml:1, dev.yml:1, last.yml:1
  web:                                  # base.yml:2, dev.yml:2, last.yml:2
    depends_on:                         # base.yml:5, dev.yml:5
      cache:                            # dev.yml:6
        condition: service_healthy      # dev.yml:7
      db:                               # base.yml:6
        condition: service_started      # base.yml:6
    environment:                        # base.yml:7, dev.yml:8, last.yml:3
      - DEBUG=1                         # dev.yml:10
      - TRACE=1                         # last.yml:4
    image: nginx:1.25                   # base.yml:3
    labels:                             # last.yml:5
      tier: back                        # last.yml:6
    ports:                              # dev.yml:11
      - 7070:70                         # dev.yml:12
    build:                              # base.yml:4, dev.yml:3
      context: ./app                    # base.yml:4
      dockerfile: Dev.Dockerfile        # dev.yml:4
    healthcheck:                        # base.yml:16, dev.yml:14
      interval: 10s                     # dev.yml:15
      test:                             # base.yml:17
        - CMD                           # base.yml:17
        - curl                          # base.yml:17
        - -f                            # base.yml:17
        - http://localhost              # base.yml:17
    restart: always                     # dev.yml:16
    x-matrix:                           # last.yml:7
      - - a                             # last.yml:8
        - b                             # last.yml:9
x-extra:                                # base.yml:20, dev.yml:17
  a:                                    # base.yml:21, dev.yml:18
    b: 2                                # dev.yml:18
    c: 3                                # dev.yml:18
"""

QUOTED = """\
services:                               # base.yml:1, "my, dev.yml":1
  api:                                  # "my, dev.yml":2
    image: api                          # "my, dev.yml":3
  web:                                  # base.yml:2
    image: nginx                        # base.yml:3
"""

# name, files, arguments (--explain is added in front), expected text, the
# file that holds it (None: standard output)
CASES = [
    ("default", DEFAULT_FILES, ["base.yml", "dev.yml"], PLAIN_DEFAULT, None),
    ("existing wins", DEEP_FILES, ["-f", "base.yml", "dev.yml"], PLAIN_EXISTING, None),
    ("last wins", DEEP_FILES, ["-l", "base.yml", "dev.yml"], PLAIN_LAST, None),
    # Sources are named as given, not relative to the output's directory.
    ("last wins into a file", DEEP_FILES, ["-l", "base.yml", "dev.yml", "-o", "out/merged.yml"], PLAIN_LAST,
     "out/merged.yml"),
    # A source that the output replaces is described as it was read.
    ("last wins over a source", DEEP_FILES, ["-l", "-o", "dev.yml", "base.yml", "dev.yml"], PLAIN_LAST, "dev.yml"),
    ("keep-all, default", KEPT_DEFAULT_FILES, ["-k", "a.yml", "b.yml"], KEPT_DEFAULT, None),
    ("keep-all, existing wins", KEPT_DEEP_FILES, ["-k", "-f", "base.yml", "dev.yml", "last.yml"], KEPT_EXISTING,
     None),
    ("keep-all, last wins", KEPT_DEEP_FILES, ["-k", "-l", "base.yml", "dev.yml", "last.yml"], KEPT_LAST, None),
    ("a quoted source", QUOTED_FILES, ["base.yml", "my, dev.yml"], QUOTED, None),
    ("an empty result", {"empty.yml": "services: {}\n"}, ["empty.yml"], "{}\n", None),
]


def write_files(directory, files):
    for name, text in files.items():
        path = os.path.join(directory, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write(text)


def run(args, cwd):
    done = subprocess.run([STACKSEW, *args], cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8", "replace")


class ExplainTest(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="stacksew-explain-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def merged(self, files, args, output):
        """The text a run writes (to standard output, or into `output`), in a
        directory holding just `files`."""
        work = tempfile.mkdtemp(dir=self.dir)
        write_files(work, files)
        status, out, err = run(args, work)
        self.assertEqual((status, err), (0, ""), args)
        if output is None:
            return out
        self.assertEqual(out, "", args)
        with open(os.path.join(work, output), encoding="utf-8", newline="") as f:
            return f.read()


@needs_binary(STACKSEW)
class Cases(ExplainTest):
    def test_each_case(self):
        for name, files, args, expected, output in CASES:
            with self.subTest(case=name):
                # The table itself: without its comments, the output without the flag.
                self.assertEqual(strip(expected), self.merged(files, args, output), "the case's document changed")
                self.assertEqual(self.merged(files, ["--explain", *args], output), expected)

    def test_the_flag_goes_anywhere_among_the_arguments(self):
        self.assertEqual(self.merged(DEEP_FILES, ["-l", "base.yml", "--explain", "dev.yml"], None), PLAIN_LAST)
        self.assertEqual(self.merged(DEEP_FILES, ["-l", "base.yml", "dev.yml", "--explain=true"], None), PLAIN_LAST)
        self.assertEqual(self.merged(DEEP_FILES, ["--explain=false", "-l", "base.yml", "dev.yml"], None),
                         strip(PLAIN_LAST))

    def test_a_long_key_holding_a_scalar_has_the_comment_on_its_value_line(self):
        files = {"a.yml": "x-extra:\n  %s: short\n" % LONG}
        lines = self.merged(files, ["--explain", "-k", "a.yml"], None).split("\n")
        self.assertEqual(len(lines), 4, lines)
        self.assertEqual(lines[0], commented("x-extra:", [("a.yml", 1)]))
        # What the "? key" line carries is left open here; its code is not.
        self.assertEqual(split(lines[1]).code if split(lines[1]) else lines[1], "  ? " + LONG)
        self.assertEqual(lines[2], commented("  : short", [("a.yml", 2)]))
        self.assertEqual(lines[3], "")


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


# Over HTTP: a URL with a user and a password, one with a user name alone (a
# token), and one with a space, which the comment shows as given.
URL_FILES = {
    "base.yml": "services:\n  web:\n    image: nginx:1.25\n    environment:\n      - MODE=prod\n",
    "dev.yml": "services:\n  web:\n    environment:\n      - MODE=dev\n",
    "with space.yml": "services:\n  cache:\n    image: redis\n",
    "local.yml": "services:\n  api:\n    image: api:1\n",
}

URL_EXPECTED = """\
services:                               # http://***@HOST/base.yml:1, http://***@HOST/dev.yml:1, \
http://HOST/with space.yml:1, local.yml:1
  api:                                  # local.yml:2
    image: api:1                        # local.yml:3
  cache:                                # http://HOST/with space.yml:2
    image: redis                        # http://HOST/with space.yml:3
  web:                                  # http://***@HOST/base.yml:2, http://***@HOST/dev.yml:2
    environment:                        # http://***@HOST/base.yml:4, http://***@HOST/dev.yml:3
      - MODE=dev                        # http://***@HOST/dev.yml:4
    image: nginx:1.25                   # http://***@HOST/base.yml:3
"""


@needs_binary(STACKSEW)
class OverHttp(ExplainTest):
    def setUp(self):
        super().setUp()
        for name in ("HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"):
            if name in os.environ:
                self.addCleanup(os.environ.__setitem__, name, os.environ.pop(name))
        self.served = os.path.join(self.dir, "served")
        os.makedirs(self.served)
        write_files(self.served, URL_FILES)
        handler = functools.partial(QuietHandler, directory=self.served)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        self.host = "127.0.0.1:%d" % server.server_address[1]

    def test_user_information_is_hidden(self):
        args = ["-l", "http://user:s3cret@%s/base.yml" % self.host, "http://tok3n@%s/dev.yml" % self.host,
                "http://%s/with space.yml" % self.host, "local.yml"]
        expected = URL_EXPECTED.replace("HOST", self.host)
        self.assertEqual(strip(expected), self.merged({"local.yml": URL_FILES["local.yml"]}, args, None))
        out = self.merged({"local.yml": URL_FILES["local.yml"]}, ["--explain", *args], None)
        self.assertEqual(out, expected)
        self.assertNotIn("s3cret", out)
        self.assertNotIn("tok3n", out)


if __name__ == "__main__":
    unittest.main()
