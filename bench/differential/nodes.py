"""YAML documents as node trees: the generators build them, the writer turns
them into text, and the rules that explain a difference look at them.

A node keeps what a reader sees and a value loses: the spelling of a scalar
(`~` or `Null`, `0755`), its quoting, its tag, anchors, aliases and `<<` merge
keys. `resolved()` gives the tree a reader builds, aliases replaced by what
they name and merge keys folded in, tags kept.

`parse_flow()` reads one-line flow documents (`{services: {web: {...}}}`) into
nodes, so that hand-written cases can be checked against the rules.
"""

import json
import re


class Node:
    tag = None
    anchor = None

    def props(self):
        parts = []
        if self.tag:
            parts.append(self.tag)
        if self.anchor:
            parts.append("&" + self.anchor)
        return " ".join(parts)


class Scalar(Node):
    """style: plain, single, double or literal (a `|` block)."""

    def __init__(self, text, style="plain", tag=None, anchor=None):
        self.text, self.style, self.tag, self.anchor = text, style, tag, anchor

    def __repr__(self):
        return f"Scalar({self.text!r}, {self.style}, {self.tag})"


class Map(Node):
    """items: (key, value) in order; a key given as a text is a plain scalar."""

    def __init__(self, items=None, flow=False, tag=None, anchor=None):
        self.items = [(k if isinstance(k, Scalar) else Scalar(k), v) for k, v in items or []]
        self.flow, self.tag, self.anchor = flow, tag, anchor

    def get(self, key):
        for k, v in self.items:
            if k.text == key:
                return v
        return None

    def keys(self):
        return [k.text for k, _ in self.items]

    def __repr__(self):
        return f"Map({self.items!r}, {self.tag})"


class Seq(Node):
    def __init__(self, items=None, flow=False, tag=None, anchor=None, indentless=False):
        self.items = list(items or [])
        self.flow, self.tag, self.anchor, self.indentless = flow, tag, anchor, indentless

    def __repr__(self):
        return f"Seq({self.items!r}, {self.tag})"


class Alias(Node):
    def __init__(self, name):
        self.name = name


def key(text, style="plain"):
    return Scalar(text, style)


def mapping(pairs, flow=False, tag=None, anchor=None):
    """pairs: (text or Scalar, Node) in order."""
    return Map(pairs, flow=flow, tag=tag, anchor=anchor)


# --- scalars as a reader resolves them --------------------------------------------

NULL_SPELLINGS = {"", "~", "null", "Null", "NULL"}
_INT = re.compile(r"[-+]?(0[bB][01]+|0[oO][0-7]+|0[xX][0-9a-fA-F]+|0[0-7]*|[1-9][0-9_]*)")
_FLOAT = re.compile(r"[-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?")
CORE_TAG = re.compile(r"!!\w+")


def is_null(node):
    """A null value: a null spelling or `!!null`; a tag other than the null
    tag makes a value of its own."""
    if node is None:
        return True
    if not isinstance(node, Scalar) or node.style != "plain":
        return False
    return node.tag in (None, "!!null") and node.text in NULL_SPELLINGS


def is_false_or_zero(node):
    """`false`, `0` and their spellings, with or without their core tag."""
    if not isinstance(node, Scalar) or node.tag not in (None, "!!bool", "!!int", "!override"):
        return False
    text = node.text.strip() if node.style == "plain" or node.tag else None
    if text is None:
        return False
    if text in ("false", "False", "FALSE"):
        return True
    if _INT.fullmatch(text):
        digits = re.sub(r"^[-+]?(0[bBoOxX])?", "", text).replace("_", "")
        return digits == "" or set(digits) <= {"0"}
    return False


def walk(node):
    """Every node of a resolved tree, keys aside, depth first."""
    yield node
    if isinstance(node, Map):
        for _, v in node.items:
            yield from walk(v)
    elif isinstance(node, Seq):
        for v in node.items:
            yield from walk(v)


def same(a, b):
    """Two resolved trees written alike (spelling, form, tags)."""
    if type(a) is not type(b) or a.tag != b.tag:
        return False
    if isinstance(a, Scalar):
        return a.text == b.text and (a.style == "plain") == (b.style == "plain")
    if isinstance(a, Seq):
        return len(a.items) == len(b.items) and all(same(x, y) for x, y in zip(a.items, b.items))
    return (len(a.items) == len(b.items)
            and all(ka.text == kb.text and same(va, vb) for (ka, va), (kb, vb) in zip(a.items, b.items)))


# --- resolving anchors, aliases and merge keys --------------------------------------

def resolved(root):
    """The tree a reader builds: aliases replaced by the node they name (as
    resolved at their anchor), `<<` entries folded into their mapping, the
    mapping's own keys first."""
    anchors = {}

    def go(node):
        if isinstance(node, Alias):
            if node.name not in anchors:
                raise ValueError(f"alias *{node.name} before its anchor")
            return anchors[node.name]
        if isinstance(node, Scalar):
            out = Scalar(node.text, node.style, node.tag)
        elif isinstance(node, Seq):
            out = Seq(flow=node.flow, tag=node.tag)
            if node.anchor:
                anchors[node.anchor] = out
            out.items = [go(v) for v in node.items]
            return out
        else:
            out = Map(flow=node.flow, tag=node.tag)
            if node.anchor:
                anchors[node.anchor] = out
            own, merged = [], []
            for k, v in node.items:
                value = go(v)
                if k.text == "<<" and k.style == "plain":
                    sources = value.items if isinstance(value, Seq) else [value]
                    merged.extend(s for s in sources if isinstance(s, Map))
                else:
                    own.append((key(k.text, k.style), value))
            present = {k.text for k, _ in own}
            for source in merged:
                for k, v in source.items:
                    if k.text not in present:
                        present.add(k.text)
                        own.append((k, v))
            out.items = own
            return out
        if node.anchor:
            anchors[node.anchor] = out
        return out

    return go(root)


# --- writing ------------------------------------------------------------------

def _scalar(node):
    if node.style == "single":
        text = "'" + node.text.replace("'", "''") + "'"
    elif node.style == "double":
        text = json.dumps(node.text, ensure_ascii=False)
    else:
        text = node.text
    props = node.props()
    return f"{props} {text}" if props and text else (props or text)


def _flow_entry(node):
    # A tag before a `,` or a closing bracket needs a space, or the bracket joins the tag.
    text = flow(node)
    return text + " " if isinstance(node, Scalar) and node.text == "" and node.props() else text


def flow(node):
    if isinstance(node, Alias):
        return "*" + node.name
    if isinstance(node, Scalar):
        if node.style == "literal":
            raise ValueError("a literal block in a flow collection")
        return _scalar(node)
    if isinstance(node, Map):
        body = "{" + ", ".join(f"{_scalar(k)}: {_flow_entry(v)}" for k, v in node.items) + "}"
    else:
        parts = [_flow_entry(v) for v in node.items]
        if any(p == "" for p in parts):
            raise ValueError("an empty entry in a flow list")
        body = "[" + ", ".join(parts) + "]"
    props = node.props()
    return f"{props} {body}" if props else body


def _is_block(node):
    return isinstance(node, (Map, Seq)) and not node.flow and node.items


def _value(node, indent, head, out):
    """Writes `head` (`key:` or `-`, already indented) followed by node."""
    props = node.props() if not isinstance(node, Alias) else ""
    if _is_block(node):
        if props:
            out.append(f"{head} {props}")
            child = indent + 2
            if isinstance(node, Map):
                _map(node, child, out)
            else:
                _seq(node, child, out)
            return
        lines = []
        if isinstance(node, Map):
            _map(node, indent + 2, lines)
        else:
            _seq(node, indent if node.indentless and head.endswith(":") else indent + 2, lines)
        if head.lstrip() == "-":
            # Compact form: the first entry on the line of the dash.
            first = lines[0]
            lines[0] = head + " " + first[indent + 2:]
            out.extend(lines)
        else:
            out.append(head)
            out.extend(lines)
        return
    if isinstance(node, Scalar) and node.style == "literal":
        out.append(f"{head} {props + ' ' if props else ''}|{'' if node.text.endswith(chr(10)) else '-'}")
        for line in node.text.splitlines():
            out.append((" " * (indent + 2) + line) if line else "")
        return
    text = flow(node)
    out.append(f"{head} {text}" if text else head)


def _map(node, indent, out):
    for k, v in node.items:
        _value(v, indent, " " * indent + _scalar(k) + ":", out)


def _seq(node, indent, out):
    for v in node.items:
        _value(v, indent, " " * indent + "-", out)


def write(document):
    """A document's text: block style where the nodes ask for it."""
    if isinstance(document, Scalar):
        return _scalar(document) + "\n"
    if not _is_block(document):
        return flow(document) + "\n"
    out = []
    _map(document, 0, out) if isinstance(document, Map) else _seq(document, 0, out)
    return "\n".join(out) + "\n"


# --- reading one-line flow documents -------------------------------------------------

_PLAIN_END = set(",:[]{}")


def parse_flow(text):
    """Reads a flow document: `{a: !reset ~, b: [x, 'y z'], <<: *c, d: &c {e: }}`.
    Plain scalars run to `,`, `]`, `}` or `: `; empty values are empty plain scalars."""
    pos = 0

    def skip():
        nonlocal pos
        while pos < len(text) and text[pos] == " ":
            pos += 1

    def word():
        nonlocal pos
        start = pos
        while pos < len(text) and text[pos] not in " ,[]{}":
            pos += 1
        return text[start:pos]

    def node():
        nonlocal pos
        skip()
        tag = anchor = None
        while pos < len(text) and text[pos] in "!&":
            if text[pos] == "!":
                tag = word()
            else:
                pos += 1
                anchor = word()
            skip()
        if pos < len(text) and text[pos] == "*":
            pos += 1
            return Alias(word())
        c = text[pos] if pos < len(text) else ""
        if c == "{":
            pos += 1
            out = Map(flow=True, tag=tag, anchor=anchor)
            skip()
            while text[pos] != "}":
                k = node()
                skip()
                if text[pos] != ":":
                    raise ValueError(f"':' expected at {pos}: {text}")
                pos += 1
                out.items.append((k, node()))
                skip()
                if text[pos] == ",":
                    pos += 1
                    skip()
            pos += 1
            return out
        if c == "[":
            pos += 1
            out = Seq(flow=True, tag=tag, anchor=anchor)
            skip()
            while text[pos] != "]":
                out.items.append(node())
                skip()
                if text[pos] == ",":
                    pos += 1
                    skip()
            pos += 1
            return out
        if c in ("'", '"'):
            end = text.index(c, pos + 1)
            value = text[pos + 1:end]
            pos = end + 1
            return Scalar(value, "single" if c == "'" else "double", tag, anchor)
        start = pos
        while pos < len(text) and text[pos] not in ",[]{}" and not (text[pos] == ":" and text[pos + 1:pos + 2] in (" ", ",", "}", "]", "")):
            pos += 1
        return Scalar(text[start:pos].rstrip(), "plain", tag, anchor)

    out = node()
    skip()
    if pos != len(text):
        raise ValueError(f"trailing text at {pos}: {text}")
    return out
