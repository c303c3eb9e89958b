"""The deep merges end to end: three documents folded under --existing-win
and --last-win, every section of a document, and a block that the target
took whole from the second document changed by the third."""

import unittest

from stacksew_run import WorkDirTest

BASE = """version: "3.8"
services:
  web:
    image: nginx:1.25
    environment:
      - MODE=prod
    ports:
      - "8080:80"
networks:
  back:
    driver: bridge
    ipam:
      config:
        - subnet: 10.0.0.0/24
volumes:
  data:
secrets:
  key:
    file: ./a.key
"""

OVERRIDE = """services:
  web:
    image: httpd:2.4
    environment:
      - MODE=dev
      - TRACE=1
    deploy:
      resources:
        limits:
          cpus: "0.5"
networks:
  back:
    driver: overlay
    ipam:
      config:
        - subnet: 10.0.1.0/24
        - subnet: 10.0.0.0/24
volumes:
  data:
    external: true
secrets:
  key:
    file: ./b.key
"""

# The deploy block below merges into the one taken whole from OVERRIDE.
LAST = """version: "3.9"
services:
  web:
    deploy:
      resources:
        limits:
          memory: 1G
    ports:
      - "8080:8080"
"""

EXISTING_WINS = """networks:
  back:
    driver: bridge
    ipam:
      config:
        - subnet: 10.0.0.0/24
        - subnet: 10.0.1.0/24
secrets:
  key:
    file: ./a.key
services:
  web:
    deploy:
      resources:
        limits:
          cpus: "0.5"
          memory: 1G
    environment:
      - MODE=prod
      - TRACE=1
    image: nginx:1.25
    ports:
      - 8080:80
version: "3.8"
volumes:
  data:
    external: true
"""

LAST_WINS = """networks:
  back:
    driver: bridge
    ipam:
      config:
        - subnet: 10.0.0.0/24
        - subnet: 10.0.1.0/24
secrets:
  key:
    file: ./b.key
services:
  web:
    deploy:
      resources:
        limits:
          memory: 1G
    environment:
      - MODE=dev
      - TRACE=1
    image: httpd:2.4
    ports:
      - 8080:8080
version: "3.9"
volumes:
  data:
    external: true
"""


class DeepMerges(WorkDirTest):
    def setUp(self):
        super().setUp()
        self.write("base.yml", BASE)
        self.write("override.yml", OVERRIDE)
        self.write("last.yml", LAST)

    def test_three_documents_under_each_strategy(self):
        for args, expected in ((["-f"], EXISTING_WINS), (["--existing-win"], EXISTING_WINS),
                               (["-l"], LAST_WINS), (["--last-win", "--existing-win=false"], LAST_WINS)):
            status, out, err = self.stacksew(*args, "base.yml", "override.yml", "last.yml")
            self.assertEqual((status, err), (0, ""), args)
            self.assertEqual(out, expected, args)

    def test_the_output_file_gets_the_same_text(self):
        status, out, _ = self.stacksew("-l", "-o", "out/merged.yml", "base.yml", "override.yml", "last.yml")
        self.assertEqual((status, out), (0, ""))
        self.assertEqual(self.read("out", "merged.yml"), LAST_WINS)

    def test_a_single_document_keeps_its_bare_names(self):
        for flag in ("-f", "-l"):
            status, out, _ = self.stacksew(flag, "base.yml")
            self.assertEqual(status, 0, flag)
            self.assertTrue(out.endswith("volumes:\n  data: null\n"), out)

    def test_null_documents_are_skipped(self):
        for flag in ("-f", "-l"):
            status, out, _ = self.stacksew(flag, "null.yml", "base.yml", "null.yml", "override.yml",
                                           "null.yml", "last.yml")
            self.assertEqual((status, out), (0, EXISTING_WINS if flag == "-f" else LAST_WINS), flag)


if __name__ == "__main__":
    unittest.main()
