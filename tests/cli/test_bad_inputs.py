"""Every kind of bad input ends the same way: "Error: ..." with the usage on
standard error, nothing on standard output, exit status 1, and an existing
--output-file left byte for byte as it was.

The large inputs are generated into a temporary directory when the test runs.
The hostile servers are routes of tests/support/compose_server.py; the two that
only a time limit can end (silence, a byte a second) take the full user limit
of 60 s, so every case runs at the same time as the others."""

import concurrent.futures
import os
import re
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import unittest

from stacksew_run import BINARY, ROOT_USAGE, SOURCE_DIR

SERVER = os.path.join(SOURCE_DIR, "tests", "support", "compose_server.py")
OLD_OUTPUT = b"# the previous output, which no failed run may touch\nservices: {}\n\xff\x00"


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return path


def write_scalar(path, size):
    """A document whose image is one plain scalar of `size` bytes, written in pieces."""
    with open(path, "wb") as f:
        f.write(b"services:\n  web:\n    image: ")
        block = b"a" * (1 << 20)
        left = size
        while left > 0:
            f.write(block[:min(left, len(block))])
            left -= len(block)
        f.write(b"\n")
    return path


def alias_bomb():
    lines = [b'a0: &a0 ["lol","lol","lol","lol","lol","lol","lol","lol","lol"]']
    for i in range(1, 10):
        refs = ",".join("*a%d" % (i - 1) for _ in range(9)).encode()
        lines.append(b"a%d: &a%d [%s]" % (i, i, refs))
    lines.append(b"services:\n  web:\n    command: *a9\n")
    return b"\n".join(lines)


def merge_bomb():
    lines = [b"x-0: &a0 {image: lol, k1: lol, k2: lol, k3: lol}"]
    for i in range(1, 13):
        refs = ", ".join("*a%d" % (i - 1) for _ in range(9)).encode()
        lines.append(b"x-%d: &a%d {<<: [%s]}" % (i, i, refs))
    lines.append(b"services:\n  web:\n    <<: *a12\n")
    return b"\n".join(lines)


class BadInputs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not BINARY:
            raise unittest.SkipTest("STACKSEW is not set")
        cls.dir = tempfile.mkdtemp(prefix="stacksew-bad-")
        cls.server = subprocess.Popen(
            [sys.executable, SERVER, "--log", os.path.join(cls.dir, "requests.log")],
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        cls.base = "http://127.0.0.1:%d" % int(cls.server.stdout.readline())

    @classmethod
    def tearDownClass(cls):
        cls.server.terminate()
        cls.server.wait()
        cls.server.stdout.close()
        shutil.rmtree(cls.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def cases(self):
        """(name, source, pattern of the error text after "Error: ")."""
        d = self.path
        url = self.base + "/hostile/"
        deep = b"services:\n  web:\n    command: " + b"[" * 100000 + b"]" * 100000 + b"\n"
        # Failures met while the body is read come through the reader.
        get = lambda u: "(yaml: input error: )?" + re.escape('Get "%s": ' % u)
        cases = [
            ("syntax error", write(d("syntax.yml"), b"services:\n  web: [nginx\n  db: {}\n"),
             r"yaml: line 1: did not find expected ',' or '\]'"),
            ("wrong types", write(d("types.yml"), b"services:\n  web:\n    command: 1\n    ports: [{target: 80}]\n"),
             r"yaml: unmarshal errors:\n  line 3: cannot unmarshal !!int `1` into list of string\n"
             r"  line 4: cannot unmarshal !!map into Port"),
            ("100000 levels of nesting", write(d("deep.yml"), deep),
             r"yaml: line 3: exceeded max depth of 10000"),
            ("alias bomb of lists", write(d("bomb.yml"), alias_bomb()),
             r"yaml: unmarshal errors:\n(  line 9: cannot unmarshal !!seq into string\n){8}"
             r"  line 9: cannot unmarshal !!seq into string"),
            ("alias bomb of merge keys", write(d("merge-bomb.yml"), merge_bomb()),
             r"yaml: document contains excessive aliasing"),
            ("200 MB scalar", write_scalar(d("scalar.yml"), 200 * 1000 * 1000),
             r"yaml: input error: read .*scalar\.yml: larger than 64 MiB"),
            ("invalid UTF-8", write(d("utf8.yml"), b"services:\n  web:\n    image: \xc3\x28\n"),
             r"yaml: invalid (leading UTF-8 octet|trailing UTF-8 octet)"),
            ("NUL byte", write(d("nul.yml"), b"services:\n  web:\n    image: a\x00b\n"),
             r"yaml: control characters are not allowed"),
            ("UTF-16 without byte-order mark", write(d("utf16.yml"), "services:\n  web: {}\n".encode("utf-16-le")),
             r"yaml: control characters are not allowed"),
            ("a directory", self.dir, re.escape("Path is a directory: " + self.dir)),
            ("/dev/zero", "/dev/zero", r"yaml: control characters are not allowed"),
            ("a socket", self.socket_file(), re.escape("open %s: no such device or address" % d("socket"))),
            ("connection reset mid-body", url + "reset", get(url + "reset") + "Recv failure: Connection reset by peer"),
            ("body shorter than its Content-Length", url + "short",
             get(url + "short") + "transfer closed with 969 bytes remaining to read"),
            ("broken chunked encoding", url + "bad-chunked",
             get(url + "bad-chunked") + "Illegal or missing hexadecimal sequence in chunked-encoding"),
            ("redirect loop", url + "loop", get(url + "loop") + "stopped after 10 redirects"),
            ("redirect to file:///etc/passwd", self.base + "/goto?to=file:///etc/passwd",
             re.escape('Get "file:///etc/passwd": unsupported protocol scheme "file"')),
            ("server that never answers", url + "silent?seconds=90", get(url + "silent?seconds=90") +
             "no data received for 60 s"),
            ("a byte a second", url + "drip?seconds=90", get(url + "drip?seconds=90") +
             r"too slow: \d+ bytes received in 60 s"),
            ("gzip body expanding a thousandfold past the limit", url + "gzip?size=134217728",
             get(url + "gzip?size=134217728") + "response body larger than 64 MiB"),
        ]
        if os.geteuid() != 0:  # permissions do not stop root
            cases.append(("unreadable file", self.unreadable_file(),
                          re.escape("open %s: permission denied" % d("unreadable.yml"))))
        return cases

    def socket_file(self):
        path = self.path("socket")
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(path)
        self.addCleanup(listener.close)
        return path

    def unreadable_file(self):
        path = write(self.path("unreadable.yml"), b"services: {}\n")
        os.chmod(path, 0)
        self.addCleanup(os.chmod, path, stat.S_IRUSR | stat.S_IWUSR)
        return path

    def run_case(self, index, source):
        output = self.path("out%d.yml" % index)
        write(output, OLD_OUTPUT)
        done = subprocess.run([BINARY, "--output-file", output, source], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=180)
        with open(output, "rb") as f:
            left = f.read()
        return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace"), left

    def test_every_bad_input_is_a_clear_error_and_leaves_the_output_alone(self):
        cases = self.cases()
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(cases)) as pool:
            futures = [pool.submit(self.run_case, i, source) for i, (_, source, _) in enumerate(cases)]
            results = [future.result() for future in futures]
        for (name, _, pattern), (status, out, err, left) in zip(cases, results):
            with self.subTest(name):
                self.assertRegex(err, "^Error: " + pattern + "\n" + re.escape(ROOT_USAGE + "\n") + "$")
                self.assertEqual(out, b"")
                self.assertEqual(status, 1)
                self.assertEqual(left, OLD_OUTPUT)


if __name__ == "__main__":
    unittest.main()
