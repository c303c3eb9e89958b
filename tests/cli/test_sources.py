"""One document through the whole tool, read from a file and over HTTP: the
written text is the layout example without its version line."""

import functools
import http.server
import os
import subprocess
import threading
import unittest

from stacksew_run import BINARY, FIXTURES, WorkDirTest


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Sources(WorkDirTest):
    @classmethod
    def setUpClass(cls):
        handler = functools.partial(QuietHandler, directory=FIXTURES)
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        cls.thread = threading.Thread(target=cls.server.serve_forever, daemon=True)
        cls.thread.start()
        cls.base = "http://127.0.0.1:%d/" % cls.server.server_address[1]

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()

    def setUp(self):
        super().setUp()
        self.expected = self.read("layout.out")
        for name in ("HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"):
            if name in os.environ:
                self.addCleanup(os.environ.__setitem__, name, os.environ.pop(name))

    def test_from_a_file(self):
        status, out, err = self.stacksew("layout.yml")
        self.assertEqual((status, out, err), (0, self.expected, ""))

    def test_over_http(self):
        status, out, err = self.stacksew(self.base + "layout.yml")
        self.assertEqual((status, out, err), (0, self.expected, ""))

    def test_the_first_definition_wins_across_kinds_of_source(self):
        status, out, err = self.stacksew(self.base + "layout.yml", "first.yml", self.base + "null.yml")
        self.assertEqual((status, err), (0, ""))
        self.assertIn("  web:\n    depends_on:\n", out)  # web of layout.yml, not of first.yml
        self.assertIn("  data: null\n", out)
        self.assertNotIn("version", out)

    def test_loading_errors_are_printed_with_the_usage(self):
        cases = [
            ("1:x.yml", 'parse "1:x.yml": first path segment in URL cannot contain colon'),
            (":x", 'parse ":x": missing protocol scheme'),
            ("50%.yml", 'parse "50%.yml": invalid URL escape "%.y"'),
            ("stack:prod.yml", "stat : no such file or directory"),
            ("", "stat : no such file or directory"),
            (".", "Path is a directory: ."),
            ("missing.yml", "stat missing.yml: no such file or directory"),
            ("empty.yml", "EOF"),
        ]
        for source, text in cases:
            self.assertFails([source], text)

    def test_an_http_failure_stops_the_run(self):
        self.assertFails([self.base + "missing.yml", "first.yml"], "Received unexpected HTTP-Statuscode 404")

    def test_libcurl_is_opened_only_for_http_sources(self):
        # The dynamic loader names every library it opens under LD_DEBUG=files.
        cases = [
            (["first.yml", "second.yml"], False),
            (["--help"], False),
            (["--version"], False),
            (["completion", "bash"], False),
            ([self.base + "layout.yml"], True),
        ]
        for args, opened in cases:
            with self.subTest(args=args):
                done = subprocess.run([BINARY] + args, cwd=self.dir, env=dict(os.environ, LD_DEBUG="files"),
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.PIPE, timeout=60)
                loader = done.stderr.decode(errors="replace")
                self.assertEqual(done.returncode, 0, loader[-2000:])
                self.assertIn("file=", loader)
                self.assertEqual("file=libcurl.so.4" in loader, opened)


if __name__ == "__main__":
    unittest.main()
