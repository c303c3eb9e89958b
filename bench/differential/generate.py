"""The two generators of document sets.

deep-merge: the documents of the deep-merge property test
(tests/unit/compose_deep_merge_test.cpp, DocumentGenerator), with the same
pools: the modelled subset only, small pools of names so that the merges meet
shared names, colliding keys, null references and empty entries often.

keep-all: whole compose files: keys outside the modelled subset at every
level, every form of the modelled keys, the `!reset`/`!override` marks, null
spellings, core tags, anchors, aliases and merge keys, scalars of every type.
Each set turns on a few families of constructs only (FEATURES), so that many
sets hold none of the constructs whose output may change, and a difference
there is caught. Now and then a set holds an input the reader refuses.

Both give a set as a list of node trees (see nodes.py); the same seed gives
the same set.
"""

import random

from nodes import Alias, Map, Scalar, Seq, key, mapping, parse_flow

# --- deep-merge ----------------------------------------------------------------


class DeepMergeGenerator:
    name = "deep-merge"

    def __init__(self, seed):
        self.r = random.Random(f"deep-merge:{seed}")
        self.count = 2 + seed % 2

    def documents(self):
        return [self.document() for _ in range(self.count)]

    def chance(self, one_in):
        return self.r.randint(1, one_in) == 1

    def pick(self, choices):
        return self.r.choice(choices)

    def list(self, pool):
        """A flow list of 0 to 4 entries from the pool, or null."""
        if self.chance(6):
            return "null"
        return "[" + ", ".join(self.pick(pool) for _ in range(self.r.randint(0, 4))) + "]"

    def section(self, out, name, names, body):
        if self.chance(3):
            return
        entries = []
        for entry in names:
            if self.chance(2):
                continue
            entries.append((entry, parse_flow("null" if self.chance(6) else body())))
        out.append((name, Map(entries) if entries else Scalar("")))

    def network(self):
        out = "{driver: " + self.pick(["bridge", "overlay", "''"]) + ", external: " + self.pick(["true", "false"])
        if not self.chance(3):
            pools = [self.pick(["{subnet: 10.0.0.0/24}", "{subnet: 10.0.1.0/24}", "{}"])
                     for _ in range(self.r.randint(0, 3))]
            out += ", ipam: {config: [" + ", ".join(pools) + "]}"
        return out + "}"

    def limits(self):
        return "{cpus: " + self.pick(["'1'", "'0.5'", "''"]) + ", memory: " + self.pick(["1G", "512M", "''"]) + "}"

    def service(self):
        fields = []

        def add(name, value):
            if not self.chance(2):
                fields.append(f"{name}: {value}")

        add("command", self.list(["run", "--fast", "''"]))
        add("cap_add", self.list(["NET_ADMIN", "SYS_TIME", "''"]))
        add("cap_drop", self.list(["ALL", "NET_ADMIN"]))
        # Never empty: an empty depends_on is written as null, which reads back as none.
        add("depends_on", "[" + self.pick(["db", "web", "cache"]) + ", " + self.pick(["db", "cache"]) + "]"
            if self.chance(2) else
            "{db: " + self.pick(["null", "{condition: service_healthy}", "{condition: service_started}"])
            + ", cache: {condition: service_started, restart: 'true'}}")
        add("deploy", "{}" if self.chance(4)
            else "{resources: {limits: " + self.limits() + ", reservations: " + self.limits() + "}}")
        add("environment", self.list(["A=1", "A=2", "B=", "DEBUG", "''", "C=x=y"]))
        add("extra_hosts", self.list(["'a:10.0.0.1'", "'b:10.0.0.2'"]))
        add("image", self.pick(["nginx", "redis:7", "''"]))
        add("labels", self.list(["a=1", "a=2", "b", "''"]))
        add("networks", "{front: " + self.pick(["null", "{aliases: [x, y]}", "{aliases: [y, '', y]}", "{}"])
            + ", back: " + self.pick(["null", "{aliases: [z]}"]) + "}")
        add("ports", self.list(["'80:80'", "'8080:80'", "'127.0.0.1:8080:81'", "'10.0.0.1:8080:80'", "'80'", "'443'",
                                "'9000-9001:9000-9001'", "''"]))
        add("secrets", self.list(["key", "token"]))
        add("ulimits", "{nproc: " + self.pick(["0", "100", "65535"]) + ", nofile: "
            + self.pick(["null", "{hard: 100, soft: 50}", "{hard: 200, soft: 0}"]) + "}")
        add("volumes", self.list(["'data:/var/lib/db'", "'other:/var/lib/db:ro'", "'logs:/var/log'", "/anon", "'a:b:c:d'",
                                  "''"]))
        return "{" + ", ".join(fields) + "}"

    def document(self):
        out = []
        if self.chance(2):
            out.append(("version", parse_flow(self.pick(["'3.8'", "'3.9'", "''", "null"]))))
        self.section(out, "networks", ["front", "back", "n10", "n9"], self.network)
        self.section(out, "secrets", ["key", "token"], lambda: "{file: " + self.pick(["./a", "./b", "''"]) + "}")
        self.section(out, "services", ["web", "db", "web2", "web10"], self.service)
        self.section(out, "volumes", ["data", "logs"], lambda: "{external: " + self.pick(["true", "false"]) + "}")
        return mapping(out) if out else parse_flow("{services: {}}")


# --- keep-all -------------------------------------------------------------------

# Families of constructs. "kept" and "anchors" come with their own chance; of
# the families that a rule of explain.py concerns, a set turns on none (one
# set in three), or one to three.
FEATURES = {
    "kept": 0.8,      # keys outside the modelled subset, modelled keys in their other forms
    "anchors": 0.4,   # anchors, aliases and << merge keys
    "errors": 0.12,   # one input the reader refuses
}
RULED = [
    "nulls",          # ~, null, Null and empty values where a key is kept
    "tags",           # !!str 80, !!float 1, !!int "3", !!binary, !!bool
    "marks",          # !reset and !override
    "long",           # long secrets, configs and env_file entries
    "mixed",          # long and short volumes in one list
    "vars",           # ${...} in volumes, some with a ':' inside
    "falsy",          # kept values given as false or 0
    "include",        # a top-level include
    "empty",          # an empty depends_on
]


def pool(*entries):
    """Entries are a flow text, or (flow text, feature or features that must be on)."""
    out = []
    for entry in entries:
        text, needs = entry if isinstance(entry, tuple) else (entry, ())
        out.append((text, frozenset((needs,) if isinstance(needs, str) else needs)))
    return out


def kept_pool(*entries):
    """The pool of a key outside the modelled subset: every entry needs "kept"."""
    return [(text, needs | {"kept"}) for text, needs in pool(*entries)]


SCALARS = pool(
    "text", "'quoted text'", '"80"', "0755", "1e3", "1.5", "-1", "0x1F", "true", "2001-12-14",
    "2001-12-14t21:59:43.10-05:00", "'2001-12-14'",
    ("~", "nulls"), ("null", "nulls"), ("Null", "nulls"), ("", "nulls"),
    ("!!str 80", "tags"), ("!!float 1", "tags"), ('!!int "3"', "tags"), ("!!binary /w==", "tags"),
    ("!!bool true", "tags"), ("!!str 0755", "tags"),
    ("false", "falsy"), ("0", "falsy"))

SERVICE_FIELDS = {
    # modelled fields, in their own forms and in others
    "image": pool("nginx", "redis:7", "''", "busybox:1.36", ("!!str 80", "tags"), ("~", "nulls"),
                  ("!reset", "marks"), ("!override busybox", "marks")),
    "command": pool("[run, --fast]", "[serve]", ("run --fast", "kept"), ("'serve'", "kept"), ("[]", "kept"),
                    ("!override [run, --slow]", "marks"), ("!reset", "marks"), ("~", "nulls")),
    "environment": pool("[A=1, B=, DEBUG, C=x=y]", "[A=2]", "[LATER=1]",
                        ("{A: 1, B: x, C: true}", "kept"), ("{A: 2, OCTAL: 0755, WHEN: 2001-12-14}", "kept"),
                        ("{A: 3, PI: 3.14}", "kept"), ("{B: ~, E: , N: Null}", ("kept", "nulls")),
                        ("{A: !!str 80, D: !!float 1}", ("kept", "tags")), ("{A: !override 9, Z: 1}", ("kept", "marks")),
                        ("!override [A=9]", "marks"), ("!reset", "marks"), ("!override {A: 8}", ("kept", "marks"))),
    "labels": pool("[a=1, b]", "[a=2]", ("{com.example.a: '1', com.example.b: x}", "kept"),
                   ("{com.example.a: '2'}", "kept"), ("{b: ~, c: }", ("kept", "nulls")),
                   ("{a: !!int '3'}", ("kept", "tags")), ("!override {a: '5'}", ("kept", "marks"))),
    "networks": pool("{front: {aliases: [x]}, back: }", "{front: }", "{back: {aliases: [y, z]}}",
                     ("[front, back]", "kept"), ("[back]", "kept"),
                     ("{front: {ipv4_address: 10.0.0.5, aliases: [y]}}", "kept"), ("{back: {priority: 10}}", "kept"),
                     ("!override [back]", ("kept", "marks")), ("{front: !reset , back: }", "marks")),
    "extra_hosts": pool("['a:10.0.0.1', 'b:10.0.0.2']", "['a:10.0.0.3']", ("{a: 10.0.0.1, b: 10.0.0.3}", "kept"),
                        ("{c: 10.0.0.9}", "kept"), ("{a: !reset 10.0.0.1, b: 10.0.0.2}", ("kept", "marks")),
                        ("{c: !override 10.0.0.9, a: 10.0.0.1}", ("kept", "marks")), ("['c=10.0.0.4']", "kept")),
    "ports": pool("['80:80', '8080:80']", "['127.0.0.1:8080:81']", "['443']", "['9000-9001:9000-9001']",
                  ("[{target: 80, published: '8080'}, '90:90']", "kept"),
                  ("[{target: 9000, published: 9000, protocol: udp, mode: host}]", "kept"),
                  ("['127.0.0.1:8080:81', {target: 81}]", "kept"), ("!override ['8081:80']", "marks")),
    "volumes": pool("[data:/var/lib/db, 'logs:/var/log:ro']", "['other:/var/lib/db:ro']", "[/anon]",
                    ("[{type: bind, source: ./src, target: /src}]", "kept"),
                    ("[{type: volume, source: data, target: /data, volume: {nocopy: true}}]", "kept"),
                    ("[{type: bind, source: ./src, target: /src}, data:/data]", ("kept", "mixed")),
                    ("['cache:/cache', {type: tmpfs, target: /run, tmpfs: {size: 1000}}]", ("kept", "mixed")),
                    ("['${DATA:-./data}:/data']", "vars"), ("['${A:-x:y}:/data:ro', /anon]", "vars"),
                    ("['${HOME}/x:/x']", "vars"), ("['${VOL:?need:it}:/v']", "vars"),
                    ("!override [data:/override]", "marks")),
    "secrets": pool("[key, token]", "[key]", ("[{source: key, target: /run/k, mode: 0440}, token]", ("kept", "long")),
                    ("[{source: token}]", ("kept", "long"))),
    "cap_add": pool("[NET_ADMIN]", "[SYS_TIME, NET_ADMIN]"),
    "cap_drop": pool("[ALL]"),
    "depends_on": pool("[db, api]", "[db]", "{db: {condition: service_healthy}}",
                       ("{db: {condition: service_healthy, required: false}}", "kept"),
                       ("{api: {condition: service_started, restart: true}}", "kept"),
                       ("{db: , api: {condition: service_completed_successfully}}", "kept"),
                       ("[]", "empty"), ("{}", "empty")),
    "ulimits": pool("{nproc: 100, nofile: {soft: 1024, hard: 2048}}", "{nproc: 65535}",
                    ("{nofile: 65535}", "kept"), ("{nproc: 0, memlock: {soft: -1, hard: -1}}", "kept"),
                    ("{nofile: 0}", ("kept", "falsy")), ("{nproc: {soft: 1, hard: 2}}", "kept")),
    "deploy": pool("{resources: {limits: {cpus: '0.5', memory: 512M}}}", "{}",
                   ("{replicas: 2, labels: {a: '1'}}", "kept"),
                   ("{resources: {limits: {cpus: '1', pids: 100}}, mode: replicated}", "kept"),
                   ("{placement: {constraints: [node.role == worker]}}", "kept"), ("{replicas: 0}", ("kept", "falsy"))),
    # kept keys
    "build": kept_pool("./ctx", "{context: ., dockerfile: Dockerfile}",
                  "{context: ./ctx, args: {VERSION: '1.2', WORKERS: 4}}",
                  "{context: ., args: [A=1, B], no_cache: true}",
                  "{target: runtime, labels: {com.example.a: '1'}}",
                  ("{args: {EMPTY: , A: ~}}", "nulls"), ("{context: ., args: {A: !!str 1}}", "tags"),
                  ("{no_cache: false}", "falsy"), ("!reset", "marks"), ("!override {context: ./other}", "marks")),
    "healthcheck": kept_pool("{test: [CMD, 'true'], interval: 10s}",
                        "{test: curl -f http://localhost, retries: 3}", "{disable: true}",
                        ("{disable: false, interval: 0}", "falsy"), ("!reset", "marks"),
                        ("!reset {test: [CMD, !!str 1]}", "marks"), ("{test: !override [CMD-SHELL, ok]}", "marks")),
    "restart": kept_pool("always", "'no'", "on-failure", "unless-stopped",
                    ("~", "nulls"), ("!reset", "marks"), ("false", "falsy")),
    "logging": kept_pool("{driver: json-file, options: {max-size: 10m}}", "{driver: syslog}",
                    "{options: {tag: x}}", ("!reset", "marks"),
                    ("{driver: json-file, options: !override {max-file: '3'}}", "marks")),
    "container_name": kept_pool("web-1", "'01'", ("!!str 0755", "tags"), ("", "nulls")),
    "env_file": kept_pool("app.env", "[app.env, extra.env]", "[extra.env]",
                     ("[{path: app.env, required: false}, extra.env]", "long"), ("[{path: ./x.env}]", "long"),
                     ("!reset", "marks")),
    "devices": kept_pool("[/dev/fuse:/dev/fuse]", "['/dev/sda:/dev/xvda:rwm', /dev/fuse:/dev/fuse]",
                    "['/dev/sda:/dev/sdb']"),
    "dns": kept_pool("8.8.8.8", "[8.8.8.8, 1.1.1.1]", "[1.1.1.1]"),
    "configs": kept_pool("[app_config]", "[cfg]",
                    ("[{source: app_config, target: /etc/app.conf}, cfg]", "long")),
    "sysctls": kept_pool("{net.core.somaxconn: 1024}", "[net.ipv4.ip_forward=1]"),
    "profiles": kept_pool("[frontend]", "[debug, frontend]"),
    "expose": kept_pool("['3000', 3001]", "['3000']"),
    "tmpfs": kept_pool("/tmp", "[/run, '/tmp:size=64m']"),
    "privileged": kept_pool("true", ("false", "falsy"), ("0", "falsy")),
    "init": kept_pool("true", ("false", "falsy")),
    "pids_limit": kept_pool("-1", "100", ("0", "falsy")),
    "extends": kept_pool("{service: base}", "base", "{file: common.yml, service: base}"),
    "stop_grace_period": kept_pool("10s", "1m30s"),
    "x-note": [(text, needs | {"kept"}) for text, needs in SCALARS],
}

NETWORK_FIELDS = {
    "driver": pool("bridge", "overlay", "''", ("!reset", "marks"), ("!override host", "marks"),
                   ("!reset bridge", "marks")),
    "external": pool("true", "false", ("{name: outside}", "kept"), ("!reset", "marks"), ("!override true", "marks"),
                     ("0", ("kept", "falsy"))),
    "ipam": pool("{config: [{subnet: 10.0.0.0/24}]}", "{config: [{subnet: 10.0.1.0/24}, {subnet: 10.0.0.0/24}]}",
                 ("{driver: default, config: [{subnet: 10.0.1.0/24, gateway: 10.0.1.1}]}", "kept")),
    "labels": kept_pool("{com.example.net: front}", "[com.example.net=back]",
                   ("{a: !!str 1}", "tags")),
    "attachable": kept_pool("true", ("false", "falsy")),
    "name": kept_pool("net-x", ("~", "nulls")),
    "internal": kept_pool("true", ("false", "falsy")),
    "driver_opts": kept_pool("{com.docker.network.driver.mtu: '1450'}"),
}

VOLUME_FIELDS = {
    "external": pool("true", "false", ("{name: shared}", "kept"), ("0", ("kept", "falsy")), ("!reset", "marks")),
    "driver": kept_pool("local"),
    "driver_opts": kept_pool("{type: none, o: bind, device: /srv/shared}", ("{size: 0}", "falsy")),
    "name": kept_pool("vol-x", ("~", "nulls")),
    "labels": kept_pool("{com.example.volume: shared}", "[a=1]"),
}

SECRET_FIELDS = {
    "file": pool("./a", "./b", "''"),
    "external": kept_pool("true", "{name: shared-key}", ("false", "falsy")),
    "name": kept_pool("sec-x"),
    "environment": kept_pool("TOKEN"),
    "labels": kept_pool("{a: '1'}"),
}

CONFIG_FIELDS = {
    "file": kept_pool("./app.conf", "./other.conf"),
    "external": kept_pool("true", ("false", "falsy")),
    "name": kept_pool("cfg-x"),
    "environment": kept_pool("APP_CONFIG"),
    "labels": kept_pool("[com.example.config=app]"),
}

TOP_LEVEL = {
    "name": kept_pool("app", "other", "'0755'", ("~", "nulls"), ("", "nulls"),
                 ("Null", "nulls"), ("!reset", "marks"), ("!reset ~", "marks"), ("!!str 0755", "tags")),
    "include": kept_pool(("[a.yml]", "include"), ("[{path: b.yml, project_directory: .}, a.yml]", "include"),
                    ("[c.yml]", "include"), ("[{path: [d.yml, e.yml], env_file: x.env}]", "include"),
                    ("!reset", "marks"), ("~", "nulls"), ("!override [d.yml]", "marks")),
    "models": kept_pool("{llm: {model: ai/smollm2, context_size: 4096}}", "{embed: {model: ai/x}}",
                   ("!override {embed: {model: ai/y}}", "marks"), ("~", "nulls")),
    "x-flag": kept_pool("true", "{a: 1, b: [x]}", ("false", "falsy"), ("0", "falsy"),
                   ("~", "nulls"), ("!reset", "marks")),
    "x-release": kept_pool("{date: 2001-12-14, mode: 0755, ratio: 1.5e3, hex: 0x1F, empty: {}, none: []}",
                      ("{code: !!str 0755, blob: !!binary /w==, f: !!float 1, i: !!int '3'}", "tags"),
                      "{stamp: '2001-12-14  21:59:43.10', when: 2001-12-14t21:59:43.10-05:00}",
                      ("{n: ~, e: , u: Null}", "nulls")),
}

SERVICE_NAMES = ["web", "db", "api", "web2", "web10"]
NETWORK_NAMES = ["front", "back", "n10"]
VOLUME_NAMES = ["data", "logs", "shared"]
SECRET_NAMES = ["key", "token"]
CONFIG_NAMES = ["app_config", "cfg"]


class KeepAllGenerator:
    name = "keep-all"

    def __init__(self, seed):
        self.r = random.Random(f"keep-all:{seed}")
        self.count = 2 + self.r.randint(0, 1)
        self.on = {f for f, p in FEATURES.items() if self.r.random() < p}
        self.on.update(self.r.sample(RULED, self.r.choice([0, 0, 1, 1, 2, 3])))
        if "kept" not in self.on:
            # Inside the subset, the marks on lists and booleans are refused without -k.
            self.on.discard("marks")

    def chance(self, one_in):
        return self.r.randint(1, one_in) == 1

    def pick(self, entries):
        """A node from a pool, among the entries whose feature is on; None if none is."""
        allowed = [text for text, needs in entries if needs <= self.on]
        return parse_flow(self.r.choice(allowed)) if allowed else None

    def blocky(self, node):
        """Most collections in block style; a flow collection keeps its children in flow."""
        if isinstance(node, (Map, Seq)) and node.items and not self.chance(4):
            node.flow = False
            if isinstance(node, Seq) and self.chance(3):
                node.indentless = True
            for child in (v for _, v in node.items) if isinstance(node, Map) else node.items:
                self.blocky(child)
        return node

    def body(self, fields, extra=()):
        """A definition: a random subset of fields, in a random order."""
        items = list(extra)
        names = list(fields)
        self.r.shuffle(names)
        for name in names:
            if self.chance(2):
                continue
            value = self.pick(fields[name])
            if value is not None:
                items.append((name, value))
        return Map(items)

    def section(self, names, fields, later):
        entries = []
        for name in names:
            if self.chance(2):
                continue
            if self.chance(7) and (fields is not CONFIG_FIELDS or "nulls" in self.on):
                # A top-level config is kept as written, so its null is a spelling that counts.
                value = parse_flow(self.r.choice(["~", "null", ""] if "nulls" in self.on else ["null"]))
            else:
                value = self.body(fields)
                if "marks" in self.on and later and self.chance(8):
                    value.tag = self.r.choice(["!reset", "!override"])
            entries.append((name, value))
        return Map(entries)

    def service(self, name, later, anchors):
        extra = []
        if "anchors" in self.on and anchors and self.chance(2):
            sources = [a for a in anchors if a in ("defaults", "more")]
            if sources:
                chosen = self.r.sample(sources, self.r.randint(1, len(sources)))
                extra.append(("<<", Alias(chosen[0]) if len(chosen) == 1 else Seq([Alias(a) for a in chosen], flow=True)))
        service = self.body(SERVICE_FIELDS, extra)
        if "anchors" in self.on:
            for i, (k, v) in enumerate(service.items):
                if k.text == "environment" and "env" in anchors and self.chance(3):
                    service.items[i] = (k, Alias("env"))
                elif k.text == "image" and isinstance(v, Scalar) and v.text and not v.tag:
                    if "img" in anchors and self.chance(2):
                        service.items[i] = (k, Alias("img"))
                    elif "img" not in anchors and self.chance(2):
                        v.anchor = "img"
                        anchors.add("img")
        return service

    def document(self, index):
        later = index > 0
        on = self.on
        head, items = [], []
        anchors = set()
        if "anchors" in on:
            if self.chance(2):
                head.append(("x-defaults", parse_flow(self.r.choice([
                    "&defaults {restart: always, logging: {driver: json-file}}",
                    "&defaults {labels: {com.example.stack: x}, environment: [FROM_DEFAULTS=1]}",
                    "&defaults {healthcheck: {test: [CMD, 'true']}, image: busybox}"] if "kept" in on else [
                    "&defaults {labels: [com.example.stack=x], environment: [FROM_DEFAULTS=1]}",
                    "&defaults {image: busybox, cap_add: [NET_ADMIN]}"]))))
                anchors.add("defaults")
            if self.chance(3):
                head.append(("x-more", parse_flow("&more {restart: on-failure, stop_grace_period: 5s}" if "kept" in on
                                                  else "&more {command: [run], image: redis:7}")))
                anchors.add("more")
            if self.chance(3):
                head.append(("x-env", parse_flow(self.r.choice(["&env {A: 1, B: two}", "&env [A=1, B=two]"]
                                                               if "kept" in on else ["&env [A=1, B=two]"]))))
                anchors.add("env")
        for name, entries in TOP_LEVEL.items():
            if not self.chance(3):
                value = self.pick(entries)
                if value is not None:
                    items.append((name, value))
        if self.chance(5):
            items.append(("version", parse_flow(self.r.choice(["'3.8'", "'3.9'", "''"]))))
        services = []
        for name in SERVICE_NAMES:
            if self.chance(2):
                continue
            if self.chance(8):
                services.append((name, parse_flow(self.r.choice(["~", "", "null"] if "nulls" in on else ["null"]))))
                continue
            service = self.service(name, later, anchors)
            if "marks" in on and later and self.chance(10):
                service.tag = self.r.choice(["!reset", "!override"])
            services.append((name, service))
        if services or self.chance(2):
            items.append(("services", Map(services)))
        for section, names, fields in (("networks", NETWORK_NAMES, NETWORK_FIELDS),
                                       ("volumes", VOLUME_NAMES, VOLUME_FIELDS),
                                       ("secrets", SECRET_NAMES, SECRET_FIELDS),
                                       ("configs", CONFIG_NAMES, CONFIG_FIELDS)):
            if section == "configs" and "kept" not in on:
                continue
            if not self.chance(3):
                items.append((section, self.section(names, fields, later)))
        if "marks" in on and later and self.chance(4):
            # A whole section replaced, with definitions that say so too.
            sections = [(i, k) for i, (k, v) in enumerate(items) if k in ("services", "networks", "volumes", "secrets",
                                                                          "configs") and isinstance(v, Map)]
            if sections:
                i, name = self.r.choice(sections)
                section = items[i][1]
                section.tag = "!override"
                for _, definition in section.items:
                    if isinstance(definition, Map) and definition.items and self.chance(2):
                        definition.tag = "!override"
        if "kept" in on and "configs" in [k for k, _ in items] and self.chance(3):
            configs = dict(items)["configs"]
            configs.items.append((key("inline"), Map([("content", Scalar("debug=false\nport=80\n", "literal"))])))
        self.r.shuffle(items)
        document = mapping(head + items)
        for _, value in document.items:
            self.blocky(value)
        if "configs" in [k.text for k, _ in document.items]:
            # A literal block sits in block collections only.
            configs = document.get("configs")
            inline = configs.get("inline") if isinstance(configs, Map) else None
            if inline is not None:
                configs.flow = inline.flow = False
        return document

    def documents(self):
        documents = [self.document(i) for i in range(self.count)]
        if "errors" in self.on:
            self.spoil(self.r.choice(documents))
        return documents

    def spoil(self, document):
        """One thing the reader refuses, somewhere in the document."""
        kind = self.r.choice(["entry-mark", "key-tag", "unknown-tag", "list-service", "scalar-section", "syntax"])
        if kind == "entry-mark":
            value = parse_flow(self.r.choice(["[!reset '80:80']", "['80:80', !override '90:90']"]))
            target = ("ports", value)
        elif kind == "key-tag":
            target = (Scalar("restart", tag=self.r.choice(["!reset", "!override"])), parse_flow("always"))
        elif kind == "unknown-tag":
            target = ("restart", parse_flow("!foo always"))
        elif kind in ("list-service", "scalar-section"):
            # A definition, or a section, that is neither a mapping nor empty.
            section, value = ("services", "{bad: [a, b]}") if kind == "list-service" else ("networks", "front")
            document.items = [(k, v) for k, v in document.items if k.text != section]
            document.items.append((key(section), parse_flow(value)))
            return
        else:
            document.syntax_error = True
            return
        services = document.get("services")
        if not isinstance(services, Map) or not any(isinstance(v, Map) for _, v in services.items):
            document.items = [(k, v) for k, v in document.items if k.text != "services"]
            services = Map()
            services.items.append((key("web"), Map()))
            document.items.append((key("services"), services))
        service = next(v for _, v in services.items if isinstance(v, Map))
        k, v = target
        service.items.append((k if isinstance(k, Scalar) else key(k), v))


GENERATORS = [DeepMergeGenerator, KeepAllGenerator]
