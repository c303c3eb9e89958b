"""Whole compose files under -k/--keep-all, end to end, on the fixtures of
tests/fixtures/keep-all:

- nothing is lost: each file alone, under each strategy, reads back to its own
  content (the top-level version aside under the default strategy, the order
  of a service's list-form depends_on and networks, a null resources under
  deploy, an empty depends_on, and the `!reset`/`!override` tags, which the
  merge consumes), and the output read again gives the same bytes;
- a compose client resolves the output as it resolves the input: for the files
  that docker-compose 1.29 accepts, `docker-compose config` prints the same
  configuration for both;
- every fixture, and every output these tests write, follows the compose
  format's JSON schema (tests/support/compose-format.schema.json);
- a later file with `!reset`, `!override` and other forms merges by the
  keep-all rules under each strategy.

STACKSEW_KEEP_ALL_PENDING=1 skips these tests while the keep-all engine is
not in the build.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from stacksew_run import BINARY, FIXTURES, SOURCE_DIR

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "support"))
import compose_schema  # noqa: E402
from yaml_values import Tagged, Timestamp, differences, load  # noqa: E402

PENDING = os.environ.get("STACKSEW_KEEP_ALL_PENDING") == "1"
KEEP_ALL = os.path.join(FIXTURES, "keep-all")
STRATEGIES = [("default", []), ("existing wins", ["-f"]), ("last wins", ["-l"])]
# The fixtures that docker-compose 1.29 accepts; the others use newer keys
# (name, include, models, ...) and the `!reset`/`!override` tags.
COMPOSE_129 = ["services.yml", "top-level.yml", "v3.yml", "extends.yml", "common.yml"]
ALL = sorted(name for name in os.listdir(KEEP_ALL) if name.endswith(".yml"))
TIMEOUT = 120


def consumed(value):
    """A file's content as the merge takes it when the file comes first:
    a key tagged `!reset` is absent, `!override` gives its value."""
    if isinstance(value, dict):
        return {k: consumed(v) for k, v in value.items() if not (isinstance(v, Tagged) and v.tag == "!reset")}
    if isinstance(value, list):
        return [consumed(v) for v in value]
    if isinstance(value, Tagged) and value.tag == "!override":
        return consumed(value.value)
    return value


def comparable(document):
    """Lays aside what a single file may lose on its way through: the order
    of a service's list-form depends_on and networks, and a null resources
    under deploy and an empty depends_on (the writer leaves both out)."""
    if not isinstance(document, dict) or not isinstance(document.get("services"), dict):
        return document
    services = {}
    for name, service in document["services"].items():
        if isinstance(service, dict):
            service = dict(service)
            if service.get("depends_on") in ([], {}):
                del service["depends_on"]
            for key in ("depends_on", "networks"):
                if isinstance(service.get(key), list):
                    service[key] = sorted(service[key], key=repr)
            deploy = service.get("deploy")
            if isinstance(deploy, dict) and "resources" in deploy and deploy["resources"] is None:
                service["deploy"] = {k: v for k, v in deploy.items() if k != "resources"}
        services[name] = service
    return dict(document, services=services)


class KeepAllTest(unittest.TestCase):
    """Works in a copy of the fixtures, so that relative paths resolve the
    same for an input and for an output written beside it."""

    maxDiff = None

    def setUp(self):
        if PENDING:
            self.skipTest("STACKSEW_KEEP_ALL_PENDING=1: the keep-all engine is not in this build yet")
        if not BINARY:
            self.skipTest("STACKSEW is not set")
        self.dir = tempfile.mkdtemp(prefix="stacksew-keep-all-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        shutil.copytree(KEEP_ALL, self.dir, dirs_exist_ok=True)

    def read(self, name):
        with open(os.path.join(self.dir, name)) as f:
            return f.read()

    def stacksew(self, *args):
        """Standard output of a run that must succeed."""
        done = subprocess.run([os.path.abspath(BINARY), *args], cwd=self.dir, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=TIMEOUT)
        # The error without the usage text that follows it.
        self.assertEqual(done.stderr.split("\nUsage:")[0], "", args)
        self.assertEqual(done.returncode, 0, args)
        return done.stdout

    def merged(self, flags, *names, output="out.yml"):
        """Writes the keep-all merge of `names` into `output`; gives its text,
        which must follow the schema (unless the schema tools are missing, of
        which Schema tells)."""
        self.stacksew("-k", *flags, *names, "-o", output)
        text = self.read(output)
        if compose_schema.MISSING is None:
            self.assertFollowsSchema(text, f"stacksew -k {' '.join([*flags, *names])}")
        return text

    def assertFollowsSchema(self, text, what):
        problems = compose_schema.problems(text)
        self.assertEqual(problems, [], f"the schema refuses {what}:\n" + "\n".join(problems) + "\n" + text)


class NothingLost(KeepAllTest):
    def test_each_file_alone_reads_back_to_its_content(self):
        for name in ALL:
            expected_all = comparable(consumed(load(self.read(name))))
            for strategy, flags in STRATEGIES:
                with self.subTest(file=name, strategy=strategy):
                    expected = expected_all
                    if not flags:
                        expected = {k: v for k, v in expected.items() if k != "version"}
                    actual = comparable(load(self.merged(flags, name)))
                    self.assertEqual(differences(expected, actual), [])

    def test_output_read_again_gives_the_same_bytes(self):
        for name in ALL:
            for strategy, flags in STRATEGIES:
                with self.subTest(file=name, strategy=strategy):
                    first = self.merged(flags, name)
                    self.assertEqual(self.merged(flags, "out.yml", output="again.yml"), first)

    def test_typed_scalars_and_texts_keep_their_types(self):
        # The places where a writer is most tempted to change a type.
        release = load(self.merged([], "top-level.yml"))["x-release"]
        self.assertEqual((release["date"], release["day"]), (Timestamp("2001-12-14"), Timestamp("2001-12-14")))
        self.assertEqual(release["blob"], b"\xff")
        self.assertEqual(release["stamp"], "2001-12-14  21:59:43.10")
        self.assertEqual((release["code"], release["mode"], release["hex"]), ("0755", 0o755, 31))
        self.assertEqual((release["empty"], release["none"]), ({}, []))
        environment = load(self.merged(["-l"], "newer.yml"))["services"]["app"]["environment"]
        self.assertEqual(environment, {"ENABLED": True, "COUNT": 3, "PI": 3.14, "NOTHING": None, "OCTAL": 0o755,
                                       "WHEN": Timestamp("2001-12-14t21:59:43.10-05:00")})


class ComposeClient(KeepAllTest):
    """docker-compose 1.29 resolves a file offline with `config` (no daemon):
    extends, env_file, relative paths and interpolation included."""

    @classmethod
    def setUpClass(cls):
        if not PENDING and shutil.which("docker-compose") is None:
            raise unittest.SkipTest("docker-compose is not installed (scripts/setup installs it)")

    def config(self, name):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.dir, "LANG": "C.UTF-8"}
        done = subprocess.run(["docker-compose", "-p", "keepall", "-f", name, "config"], cwd=self.dir, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(done.returncode, 0, f"docker-compose refuses {name}:\n{done.stderr}\n{self.read(name)}")
        return done.stdout

    def test_output_resolves_as_the_input(self):
        for name in COMPOSE_129:
            wanted = self.config(name)
            for strategy, flags in STRATEGIES:
                # With --explain the comments are all that differs, and the client skips them.
                for explain in ([], ["--explain"]):
                    with self.subTest(file=name, strategy=strategy, explain=bool(explain)):
                        self.merged([*flags, *explain], name)
                        got = self.config("out.yml")
                        if flags:
                            self.assertEqual(got, wanted)
                        else:
                            # The default strategy does not carry the version over;
                            # the client then prints its own.
                            self.assertEqual(drop_version(got), drop_version(wanted))


class Schema(KeepAllTest):
    """The fixtures follow the schema as written; the outputs are checked by
    every merge of these tests (KeepAllTest.merged)."""

    def setUp(self):
        if compose_schema.MISSING:
            self.skipTest(compose_schema.MISSING)
        super().setUp()

    def test_fixtures_follow_the_schema(self):
        for name in ALL:
            with self.subTest(file=name):
                self.assertFollowsSchema(self.read(name), name)

    def test_the_check_refuses_and_accepts(self):
        # So that a check which lets everything through does not go unseen,
        # and the tags and timestamps of the fixtures are taken as a client
        # takes them.
        cases = [
            # document, where the schema objects and words of its reason (None: it does not)
            ("services: {web: {depends_on: null}}", ("$.services.web.depends_on", "None is not of type 'array'")),
            ("services: {web: {deploy: {resources: null}}}",
             ("$.services.web.deploy.resources", "None is not of type 'object'")),
            ("services: {web: {depends_on: {db: {required: true}}}}",
             ("$.services.web.depends_on", "'condition' is a required property")),
            ("services: {web: {imgae: a}}", ("$.services.web", "'imgae'")),
            ("x-any: {a: null}\nservices: {web: {image: a, depends_on: [], deploy: {}}}", None),
            ("services: {web: {healthcheck: !reset , ports: !override ['80:80'], image: !override a}}", None),
            ("x-a: &a {image: a}\nservices: {web: {<<: *a, environment: {WHEN: 2001-12-14t21:59:43.10-05:00}}}",
             None),
        ]
        for document, objection in cases:
            with self.subTest(document=document):
                problems = compose_schema.problems(document)
                if objection is None:
                    self.assertEqual(problems, [])
                else:
                    where, reason = objection
                    self.assertEqual(len(problems), 1, problems)
                    self.assertTrue(problems[0].startswith(where + ": "), problems[0])
                    self.assertIn(reason, problems[0])


def drop_version(config):
    return "".join(line for line in config.splitlines(keepends=True) if not line.startswith("version:"))


ABSENT = "<absent>"


class Unordered(list):
    """A list whose order the rules leave open."""


class LaterFile(KeepAllTest):
    """newer.yml, then later.yml: tags, mixed forms and kept keys merge by
    the keep-all rules."""

    def test_merge_under_each_strategy(self):
        newer = load(self.read("newer.yml"))
        app, worker = newer["services"]["app"], newer["services"]["worker"]
        include = newer["include"] + ["included-later.yml"]
        # Mixed forms are written as a list of KEY=value, values as the source spelled them.
        environment = ["COUNT=3", "PI=3.14", "NOTHING", "OCTAL=0755", "WHEN=2001-12-14t21:59:43.10-05:00",
                       "LATER=1"]
        cases = [
            # path, default, existing wins, last wins
            (("name",), "fixtures-newer", "fixtures-newer", "fixtures-later"),
            (("include",), include, include, include),
            (("x-later",), True, True, True),
            (("models",), {**newer["models"], "embed": {"model": "ai/embeddinggemma"}},
             {**newer["models"], "embed": {"model": "ai/embeddinggemma"}}, {"embed": {"model": "ai/embeddinggemma"}}),
            (("volumes", "appdata"), newer["volumes"]["appdata"], newer["volumes"]["appdata"], ABSENT),
            (("volumes", "cache"), {"driver": "local"}, {"driver": "local"}, {"driver": "local"}),
            (("networks", "front", "driver"), "bridge", "bridge", "bridge"),
            (("networks", "front", "labels"), ABSENT, ["com.example.net=later"], ["com.example.net=later"]),
            (("services", "app", "image"), "example/app:2.0", "example/app:2.0", "example/app:2.1"),
            (("services", "app", "build"), app["build"], app["build"], app["build"]),
            (("services", "app", "annotations"), app["annotations"], app["annotations"], ABSENT),
            (("services", "app", "healthcheck"), app["healthcheck"], app["healthcheck"], ABSENT),
            (("services", "app", "develop"), app["develop"], app["develop"], ABSENT),
            (("services", "app", "ports"), app["ports"], app["ports"] + ["127.0.0.1:9090:80"],
             ["127.0.0.1:9090:80"]),
            (("services", "app", "labels"), {"com.example.stack": "newer"}, {"com.example.stack": "newer"},
             {"com.example.stack": "later"}),
            (("services", "app", "environment"), app["environment"],
             Unordered(["ENABLED=true"] + environment), Unordered(["ENABLED=false"] + environment)),
            (("services", "app", "networks"), app["networks"], app["networks"], app["networks"]),
            (("services", "app", "ulimits", "nofile"), app["ulimits"]["nofile"], app["ulimits"]["nofile"], 8192),
            (("services", "app", "x-owner"), "newer", "newer", "later"),
            (("services", "worker", "extends"), worker["extends"], worker["extends"], ABSENT),
            (("services", "worker", "command"), worker["command"], worker["command"],
             ["work", "--queue", "urgent"]),
            (("services", "db", "environment"), ABSENT, {"POSTGRES_DB": "app"}, {"POSTGRES_DB": "app"}),
        ]
        for column, (strategy, flags) in enumerate(STRATEGIES, 1):
            result = load(self.merged(flags, "newer.yml", "later.yml"))
            for case in cases:
                path, expected = case[0], case[column]
                with self.subTest(strategy=strategy, path=".".join(path)):
                    actual = result
                    for key in path:
                        actual = actual.get(key, ABSENT) if isinstance(actual, dict) else ABSENT
                    if isinstance(expected, Unordered):
                        self.assertIsInstance(actual, list)
                        self.assertEqual(sorted(actual), sorted(expected))
                    else:
                        self.assertEqual(differences(expected, actual), [])


if __name__ == "__main__":
    unittest.main()
