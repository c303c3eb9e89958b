"""The rules that may change the output, each with a check on the input that
says whether the rule can apply to it.

A rule is called with the set's documents (resolved node trees), the
strategy ("default", "-f" or "-l") and whether -k is given, and returns True
when the input holds the construct it concerns; `rule()` registers a check
with the strategies and the -k setting where the rule applies, and the check
sees the documents and the strategy.

A difference between the two builds is accepted only where some rule
returns True. The checks are meant to be narrow: each looks for the one
construct its rule names, at the place the rule names it.
"""

from nodes import Map, Scalar, Seq, CORE_TAG, NULL_SPELLINGS, is_false_or_zero, is_null, same, walk

MARKS = ("!reset", "!override")
RECORD_SECTIONS = ("services", "networks", "volumes", "secrets")
TOP_MODELLED = ("version",) + RECORD_SECTIONS
# A service's fields held in the records, and the forms the records hold them in.
SERVICE_LISTS = ("command", "cap_add", "cap_drop", "environment", "labels", "extra_hosts", "ports", "secrets",
                 "volumes")
SERVICE_MAPS = ("networks", "deploy", "ulimits")
# Fields keyed by name, written as KEY=value entries where their forms mix.
NAME_KEYED = ("environment", "labels", "args", "annotations", "sysctls")

RULES = []


def rule(name, strategies=("default", "-f", "-l"), keep_all=None):
    """Registers a check; keep_all None: with and without -k."""

    def register(check):
        def applies(documents, strategy, keep):
            if strategy not in strategies or (keep_all is not None and keep != keep_all):
                return False
            return bool(check(documents, strategy))

        applies.rule = name
        applies.text = " ".join(check.__doc__.split())
        RULES.append(applies)
        return applies

    return register


def explain(documents, strategy, keep_all):
    """The names of the rules whose check matches the input."""
    return [r.rule for r in RULES if r(documents, strategy, keep_all)]


# --- where things are -------------------------------------------------------------

def maps(documents):
    return [d for d in documents if isinstance(d, Map)]


def definitions(document, section):
    """(name, definition) of a section, the definition a Map or a null."""
    body = document.get(section) if isinstance(document, Map) else None
    if not isinstance(body, Map):
        return []
    return [(k.text, v) for k, v in body.items]


def services(document):
    return [(n, s) for n, s in definitions(document, "services") if isinstance(s, Map)]


def entries(node):
    return node.items if isinstance(node, Seq) else []


def _holds(node, kinds):
    return node is None or is_null(node) or isinstance(node, kinds)


def modelled(path, node):
    """Whether the value at path (from the document's root) is a field the
    records hold, in a form they hold it in; anything else is kept as written."""
    n = len(path)
    if n == 0:
        return True
    top = path[0]
    if n == 1:
        return top == "version" and isinstance(node, Scalar) or top in RECORD_SECTIONS and _holds(node, Map)
    if top not in RECORD_SECTIONS:
        return False
    if n == 2:
        return _holds(node, Map)
    field = path[2]
    if top == "services":
        if n == 3:
            if field == "image":
                return isinstance(node, Scalar)
            if field == "depends_on":
                return _holds(node, (Seq, Map))
            if field in SERVICE_LISTS:
                return _holds(node, Seq)
            if field in SERVICE_MAPS:
                return _holds(node, Map)
            return False
        inner = path[3]
        if field in SERVICE_LISTS:
            return n == 4 and isinstance(node, Scalar)
        if field == "depends_on":
            if n == 4:
                return isinstance(node, Scalar) if isinstance(inner, int) else _holds(node, Map)
            return n == 5 and path[4] in ("condition", "restart") and isinstance(node, Scalar)
        if field == "networks":
            if n == 4:
                return _holds(node, Map)
            if path[4] != "aliases":
                return False
            return _holds(node, Seq) if n == 5 else n == 6 and isinstance(node, Scalar)
        if field == "deploy":
            if inner != "resources":
                return False
            if n == 4:
                return _holds(node, Map)
            if path[4] not in ("limits", "reservations"):
                return False
            return _holds(node, Map) if n == 5 else n == 6 and path[5] in ("cpus", "memory") and isinstance(node, Scalar)
        if field == "ulimits":
            if inner == "nproc":
                return n == 4 and isinstance(node, Scalar)
            if inner == "nofile":
                return _holds(node, Map) if n == 4 else n == 5 and path[4] in ("hard", "soft") and isinstance(node, Scalar)
        return False
    if top == "networks":
        if field in ("driver", "external"):
            return n == 3 and isinstance(node, Scalar)
        if field != "ipam":
            return False
        if n == 3:
            return _holds(node, Map)
        if path[3] != "config":
            return False
        if n == 4:
            return _holds(node, Seq)
        return _holds(node, Map) if n == 5 else n == 6 and path[5] == "subnet" and isinstance(node, Scalar)
    wanted = "external" if top == "volumes" else "file"
    return n == 3 and field == wanted and isinstance(node, Scalar)


def positions(document):
    """path -> (node, kept) for every value of a document; kept when the value
    is outside the modelled fields or inside a value that is."""
    out = {}

    def visit(path, node, kept):
        out[path] = (node, kept)
        children = (node.items if isinstance(node, Map) else
                    list(enumerate(node.items)) if isinstance(node, Seq) else [])
        for k, v in children:
            p = path + (k.text if isinstance(k, Scalar) else k,)
            visit(p, v, kept or not modelled(p, v))

    if isinstance(document, Map):
        visit((), document, False)
    return out


def kept_values(document):
    return [(p, n) for p, (n, kept) in positions(document).items() if kept]


def _marked(node):
    return node is not None and node.tag in MARKS


# --- the rules ----------------------------------------------------------------------

def _split_inside_braces(text):
    """Whether a `${...}` expression of text holds a ':'."""
    i = text.find("${")
    while i >= 0:
        depth, j = 0, i + 1
        while j < len(text):
            if text[j] == "{":
                depth += 1
            elif text[j] == "}":
                depth -= 1
                if depth == 0:
                    break
            j += 1
        if ":" in text[i:j]:
            return True
        i = text.find("${", j)
    return False


@rule("VOLUME-SPLIT")
def volume_split(documents, strategy):
    """A service's short volume entry is split at a ':' outside `${...}`
    only; an entry with a ':' inside a `${...}` expression changes."""
    return any(isinstance(v, Scalar) and _split_inside_braces(v.text)
               for d in maps(documents) for _, s in services(d) for v in entries(s.get("volumes")))


@rule("K1", strategies=("default",), keep_all=True)
def top_level_null(documents, strategy):
    """Default strategy: a top-level key outside the records that is null or
    `!reset` in one file takes the value another file gives it."""
    given, empty = {}, {}
    for i, d in enumerate(maps(documents)):
        for k, v in d.items:
            if k.text in TOP_MODELLED:
                continue
            (empty if is_null(v) or v.tag == "!reset" else given).setdefault(k.text, set()).add(i)
    return any(given.get(name, set()) - files for name, files in empty.items())


@rule("K3", strategies=("-l",), keep_all=True)
def later_false_or_zero(documents, strategy):
    """Last wins: a value kept whole given as false or 0 in a later file
    replaces another value or form of an earlier file."""
    seen = [positions(d) for d in documents]
    for j in range(1, len(seen)):
        for path, (node, kept) in seen[j].items():
            if not is_false_or_zero(node):
                continue
            for earlier in seen[:j]:
                if path in earlier:
                    other, other_kept = earlier[path]
                    if (kept or other_kept) and not same(other, node):
                        return True
    return False


@rule("K4", keep_all=True)
def kept_scalar_spelling(documents, strategy):
    """A kept value spelled as a null (`~`, `Null`, empty, `null`) or with a
    core tag (`!!str`, `!!float`, `!!int`, `!!binary`, ...), or a name-keyed
    mapping (environment, labels, build args) with a tagged value."""
    for d in maps(documents):
        for path, node in kept_values(d):
            if isinstance(node, Scalar) and (
                    node.style == "plain" and node.tag is None and node.text in NULL_SPELLINGS
                    or node.tag and CORE_TAG.fullmatch(node.tag)):
                return True
            if (isinstance(node, Map) and path and path[-1] in NAME_KEYED
                    and any(v.tag for _, v in node.items)):
                return True
    return False


@rule("K5", keep_all=True)
def long_secret_entries(documents, strategy):
    """A service's `secrets` or `configs` with long (mapping) entries."""
    return any(isinstance(e, Map) for d in maps(documents) for _, s in services(d)
               for field in ("secrets", "configs") for e in entries(s.get(field)))


@rule("K6", keep_all=True)
def mixed_volumes(documents, strategy):
    """A service's `volumes` holding long (mapping) and short entries: in
    one file, or under -f and -l over the files that define the service."""
    kinds = {}
    for i, d in enumerate(maps(documents)):
        for name, s in services(d):
            for e in entries(s.get("volumes")):
                kinds.setdefault(name if strategy != "default" else (i, name), set()).add(isinstance(e, Map))
    return any(len(k) == 2 for k in kinds.values())


@rule("K7", keep_all=True)
def marked_extra_hosts(documents, strategy):
    """`extra_hosts` as a mapping with `!reset` or `!override` on a host."""
    return any(isinstance(s.get("extra_hosts"), Map) and any(_marked(v) for _, v in s.get("extra_hosts").items)
               for d in maps(documents) for _, s in services(d))


@rule("K8", strategies=("-l",), keep_all=True)
def overridden_section(documents, strategy):
    """Last wins: `!override` on a section (services, networks, volumes,
    secrets, configs) that holds `!override` definitions."""
    for d in maps(documents):
        for section in RECORD_SECTIONS + ("configs",):
            body = d.get(section)
            if (isinstance(body, Map) and body.tag == "!override"
                    and any(v.tag == "!override" for _, v in body.items)):
                return True
    return False


@rule("K9", keep_all=True)
def marked_network(documents, strategy):
    """A network's `driver` or `external` with `!reset` or `!override`, or a
    network definition with one of them."""
    for d in maps(documents):
        for _, network in definitions(d, "networks"):
            if _marked(network):
                return True
            if isinstance(network, Map) and any(_marked(network.get(f)) for f in ("driver", "external")):
                return True
    return False


@rule("K10", strategies=("-l",), keep_all=True)
def later_long_entries(documents, strategy):
    """Last wins: a service's long `secrets`/`configs` entry, or a long
    `env_file` entry (a mapping with `path`), in a later file."""
    for d in maps(documents[1:]):
        for _, s in services(d):
            if any(isinstance(e, Map) for f in ("secrets", "configs") for e in entries(s.get(f))):
                return True
            if any(isinstance(e, Map) and e.get("path") is not None for e in entries(s.get("env_file"))):
                return True
    return False


@rule("K11", keep_all=True)
def includes(documents, strategy):
    """A top-level `include` in more than one file."""
    return sum(1 for d in maps(documents) if "include" in d.keys()) > 1


@rule("K14", keep_all=True)
def reset_with_tags(documents, strategy):
    """A `!reset` value that holds tagged entries."""
    for d in maps(documents):
        for node in walk(d):
            if node.tag == "!reset" and isinstance(node, (Map, Seq)):
                if any(inner is not node and inner.tag for inner in walk(node)):
                    return True
    return False


@rule("K15", keep_all=True)
def empty_depends_on(documents, strategy):
    """An empty `depends_on` (`[]` or `{}`)."""
    return any(isinstance(s.get("depends_on"), (Seq, Map)) and not s.get("depends_on").items
               for d in maps(documents) for _, s in services(d))


# --- hand-written cases ------------------------------------------------------------

# (rule, strategy, keep_all, documents as flow texts, whether the check matches)
CASES = [
    ("VOLUME-SPLIT", "default", False, ["{services: {web: {volumes: ['${A:-x:y}:/data']}}}"], True),
    ("VOLUME-SPLIT", "-l", True, ["{services: {web: {volumes: ['${VOL:?need:it}:/v']}}}"], True),
    ("VOLUME-SPLIT", "-f", False, ["{services: {web: {volumes: ['${HOME}/x:/x', 'a:b']}}}"], False),
    ("VOLUME-SPLIT", "-f", True, ["{x-a: ['${A:-x:y}:/data'], services: {web: {image: x}}}"], False),
    ("K1", "default", True, ["{name: ~}", "{name: app}"], True),
    ("K1", "default", True, ["{x-a: !reset {b: 1}}", "{x-a: {c: 2}}"], True),
    ("K1", "default", True, ["{name: app}", "{name: }"], True),
    ("K1", "default", True, ["{name: ~}", "{name: Null}"], False),
    ("K1", "-l", True, ["{name: ~}", "{name: app}"], False),
    ("K1", "default", False, ["{name: ~}", "{name: app}"], False),
    ("K1", "default", True, ["{version: ~}", "{version: '3.8'}"], False),
    ("K3", "-l", True, ["{volumes: {v: {external: {name: shared}}}}", "{volumes: {v: {external: false}}}"], True),
    ("K3", "-l", True, ["{x-a: {b: 1}}", "{x-a: 0}"], True),
    ("K3", "-l", True, ["{services: {web: {privileged: true}}}", "{services: {web: {privileged: false}}}"], True),
    ("K3", "-l", True, ["{volumes: {v: {external: true}}}", "{volumes: {v: {external: false}}}"], False),
    ("K3", "-l", True, ["{services: {web: {ulimits: {nproc: 100}}}}", "{services: {web: {ulimits: {nproc: 0}}}}"],
     False),
    ("K3", "-l", True, ["{services: {web: {init: false}}}", "{services: {web: {init: true}}}"], False),
    ("K3", "-f", True, ["{x-a: {b: 1}}", "{x-a: 0}"], False),
    ("K4", "default", True, ["{services: {web: {restart: Null}}}"], True),
    ("K4", "-f", True, ["{x-a: {b: !!float 1}}"], True),
    ("K4", "-l", True, ["{services: {web: {environment: {A: !override 1}}}}"], True),
    ("K4", "-l", True, ["{services: {web: {build: {args: {A: !!str 1}}}}}"], True),
    ("K4", "-l", True, ["{services: {web: {image: ~, command: [!!str 1]}}}"], False),
    ("K4", "-l", True, ["{services: {web: {environment: [A=1], restart: 'null'}}}"], False),
    ("K4", "-l", False, ["{x-a: ~}"], False),
    ("K5", "default", True, ["{services: {web: {configs: [{source: a}]}}}"], True),
    ("K5", "default", True, ["{services: {web: {secrets: [a, b]}}}"], False),
    ("K6", "-f", True, ["{services: {web: {volumes: [{type: bind, source: ., target: /a}, 'b:/b']}}}"], True),
    ("K6", "-f", True, ["{services: {web: {volumes: ['b:/b']}}}",
                        "{services: {web: {volumes: [{type: bind, source: ., target: /a}]}}}"], True),
    ("K6", "-f", True, ["{services: {web: {volumes: ['b:/b']}, db: {volumes: [{target: /a}]}}}"], False),
    ("K6", "default", True, ["{services: {web: {volumes: ['b:/b']}}}",
                             "{services: {web: {volumes: [{type: bind, source: ., target: /a}]}}}"], False),
    ("K7", "-l", True, ["{services: {web: {extra_hosts: {a: !reset 10.0.0.1}}}}"], True),
    ("K7", "-l", True, ["{services: {web: {extra_hosts: {a: 10.0.0.1}}}}"], False),
    ("K8", "-l", True, ["{services: {}}", "{services: !override {web: !override {image: x}}}"], True),
    ("K8", "-l", True, ["{services: !override {web: {image: x}}}"], False),
    ("K8", "-f", True, ["{services: !override {web: !override {image: x}}}"], False),
    ("K9", "-f", True, ["{networks: {n: {driver: !reset x}}}"], True),
    ("K9", "-f", True, ["{networks: {n: !override {driver: x}}}"], True),
    ("K9", "-f", True, ["{networks: {n: {labels: !reset {a: b}}}}"], False),
    ("K10", "-l", True, ["{services: {}}", "{services: {web: {env_file: [{path: a.env, required: false}]}}}"], True),
    ("K10", "-l", True, ["{services: {web: {secrets: [{source: a}]}}}", "{services: {web: {secrets: [a]}}}"], False),
    ("K11", "-f", True, ["{include: [a.yml]}", "{include: [b.yml]}"], True),
    ("K11", "-f", True, ["{include: [a.yml]}", "{name: x}"], False),
    ("K14", "-l", True, ["{x-a: !reset {b: !!str 1}}"], True),
    ("K14", "-l", True, ["{x-a: !reset {b: 1}}"], False),
    ("K15", "-l", True, ["{services: {web: {depends_on: {}}}}"], True),
    ("K15", "-l", True, ["{services: {web: {depends_on: [db]}}}"], False),
]
