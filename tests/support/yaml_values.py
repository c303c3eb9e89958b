"""A small YAML reader for end-to-end tests, standard library only.

It reads the block YAML that stacksew writes and the hand-written compose
fixtures into Python values, so that tests compare content instead of bytes:
block mappings and sequences (also indentless sequences and "- key: value"
items), one-line flow collections, plain, single- and double-quoted scalars on
one line, literal block scalars, comments, anchors, aliases, merge keys ("<<")
and tags. Folded block scalars, multi-line plain, quoted or flow values,
explicit keys ("? ") and several documents are refused with ValueError, never
misread.

Scalars resolve as stacksew's reader resolves them: null, booleans
(true/false only), integers (0x, 0o, 0b, a leading 0 for octal, "_" between
digits), floats, timestamps (kept as `Timestamp(text)`), else texts. Keys are
texts. The tags of the core schema give their type; any other tag gives
`Tagged(tag, value)`.
"""

import base64
import math
import re
from typing import NamedTuple


class Timestamp(NamedTuple):
    text: str


class Tagged(NamedTuple):
    tag: str
    value: object


_INT = re.compile(r"[-+]?(0[bB][01]+|0[oO][0-7]+|0[xX][0-9a-fA-F]+|0[0-7]*|[1-9][0-9]*)")
_FLOAT = re.compile(r"[-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?")
_NULLS = {"", "~", "null", "Null", "NULL"}
_TRUE = {"true", "True", "TRUE"}
_FALSE = {"false", "False", "FALSE"}
_INFINITY = {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"}
_ESCAPES = {"0": "\0", "a": "\a", "b": "\b", "t": "\t", "\t": "\t", "n": "\n", "v": "\v", "f": "\f",
            "r": "\r", "e": "\x1b", " ": " ", '"': '"', "/": "/", "\\": "\\", "N": "\x85",
            "_": "\xa0", "L": "\u2028", "P": "\u2029"}
_CORE_TAGS = {"!!str", "!!int", "!!float", "!!bool", "!!null", "!!timestamp", "!!binary", "!!map", "!!seq"}


def _timestamp(text):
    """2001-12-14, 2001-12-14T21:59:43.10Z, 2001-12-14t21:59:43+05:00, 2001-12-14 21:59:43.10"""
    m = re.fullmatch(r"(\d{4})-(\d{1,2})-(\d{1,2})(.*)", text, re.S)
    if not m:
        return False
    year, month, day = int(m.group(1)), int(m.group(2)), int(m.group(3))
    if not 1 <= month <= 12:
        return False
    leap = year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)
    days = [31, 29 if leap else 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][month - 1]
    if not 1 <= day <= days:
        return False
    if not m.group(4):
        return True
    t = re.fullmatch(r"([Tt]| +)(\d{1,2}):(\d{1,2}):(\d{1,2})(?:[.,]\d+)?(.*)", m.group(4), re.S)
    if not t or int(t.group(2)) > 23 or int(t.group(3)) > 59 or int(t.group(4)) > 59:
        return False
    zone = t.group(5)
    if t.group(1) not in ("T", "t"):
        return zone == ""
    z = re.fullmatch(r"[-+](\d{2}):(\d{2})", zone)
    return zone == "Z" or bool(z and int(z.group(1)) <= 24 and int(z.group(2)) <= 60)


def resolve_plain(text):
    """The value of an untagged plain scalar."""
    if text in _NULLS:
        return None
    if text in _TRUE:
        return True
    if text in _FALSE:
        return False
    if text in _INFINITY:
        return math.inf
    if text in {"-.inf", "-.Inf", "-.INF"}:
        return -math.inf
    if text in {".nan", ".NaN", ".NAN"}:
        return math.nan
    if text[0] in "+-0123456789":
        if _timestamp(text):
            return Timestamp(text)
        digits = text.replace("_", "")
        if _INT.fullmatch(digits):
            sign = -1 if digits[0] == "-" else 1
            body = digits.lstrip("+-")
            if len(body) > 1 and body[0] == "0" and body[1] not in "bBoOxX":
                return sign * int(body, 8)
            return sign * int(body, 0)
        if _FLOAT.fullmatch(digits):
            return float(digits)
    elif text[0] == "." and _FLOAT.fullmatch(text):
        return float(text)
    return text


def _apply_tag(tag, value, text, plain):
    """A tagged node's value; `text` is the scalar's text (None for collections)."""
    if tag is None:
        return resolve_plain(text) if plain else value
    tag = tag.replace("!<tag:yaml.org,2002:", "!!").rstrip(">") if tag.startswith("!<") else tag
    if tag not in _CORE_TAGS:
        return Tagged(tag, value if text is None else (resolve_plain(text) if plain else text))
    if text is None or tag in ("!!map", "!!seq"):
        return value
    if tag == "!!str":
        return text
    if tag == "!!binary":
        return base64.b64decode("".join(text.split()), validate=True)
    if tag == "!!timestamp":
        return Timestamp(text)
    resolved = resolve_plain(text)
    if tag == "!!float" and isinstance(resolved, int) and not isinstance(resolved, bool):
        return float(resolved)
    wanted = {"!!int": int, "!!float": float, "!!bool": bool, "!!null": type(None)}[tag]
    if type(resolved) is not wanted:
        raise ValueError(f"cannot read {text!r} as {tag}")
    return resolved


def _strip_comment(text):
    """The line without its comment; a "#" inside quotes is no comment."""
    quote = ""
    escaped = False
    for i, c in enumerate(text):
        if quote:
            if escaped:
                escaped = False
            elif c == "\\" and quote == '"':
                escaped = True
            elif c == quote:
                quote = ""
        elif c in "'\"" and (i == 0 or text[i - 1] in " \t[{,:"):
            quote = c
        elif c == "#" and (i == 0 or text[i - 1] in " \t"):
            return text[:i].rstrip()
    return text.rstrip()


def _key_end(text):
    """Where the ":" that ends a block mapping key stands, or -1."""
    i = 0
    if text[:1] in ("'", '"'):
        quote = text[0]
        i = 1
        while i < len(text):
            if quote == '"' and text[i] == "\\":
                i += 2
            elif text[i] == quote and quote == "'" and text[i + 1:i + 2] == "'":
                i += 2
            elif text[i] == quote:
                break
            else:
                i += 1
        i += 1
    elif text[:1] in ("[", "{"):
        return -1
    while i < len(text):
        if text[i] == ":" and (i + 1 == len(text) or text[i + 1] in " \t"):
            return i
        i += 1
    return -1


def _properties(text):
    """Splits "&anchor !tag rest" (either order) into its parts."""
    anchor = tag = None
    while text[:1] in ("&", "!"):
        word, _, text = text.partition(" ")
        text = text.lstrip(" ")
        if word.startswith("&"):
            anchor = word[1:]
        else:
            tag = word
    return anchor, tag, text


class _Reader:
    def __init__(self, text):
        self.lines = text.split("\n")
        self.pos = 0
        self.anchors = {}

    def next_content(self):
        """Indent and content of the next line that holds anything."""
        while self.pos < len(self.lines):
            raw = self.lines[self.pos]
            content = _strip_comment(raw.strip(" "))
            if content:
                return len(raw) - len(raw.lstrip(" ")), content
            self.pos += 1
        return None

    def node(self, parent, indentless=False):
        """The block node on the next lines, below a key or item at column
        `parent` whose own line holds no value; None when there is none."""
        line = self.next_content()
        if line is None:
            return None
        indent, content = line
        if indent > parent or (indentless and indent == parent and _is_item(content)):
            return self.block(indent, content, parent)
        return None

    def block(self, indent, content, parent):
        if content in ("---", "...") or content.startswith("--- "):
            raise ValueError(f"line {self.pos + 1}: one document only")
        if content.startswith("? "):
            raise ValueError(f"line {self.pos + 1}: explicit keys are not read")
        if _is_item(content):
            return self._sequence(indent)
        if _key_end(content) >= 0:
            return self._mapping(indent)
        self.pos += 1
        return self._value(content, parent)

    def _sequence(self, indent):
        items = []
        while True:
            line = self.next_content()
            if line is None or line[0] != indent or not _is_item(line[1]):
                return items
            raw = self.lines[self.pos]
            rest = raw[indent + 1:].lstrip(" ")
            if not _strip_comment(rest):
                self.pos += 1
                items.append(self.node(indent))
                continue
            # "- key: value" and "- - x" open a node right of the dash.
            column = len(raw) - len(rest)
            self.lines[self.pos] = " " * column + rest
            items.append(self.block(column, _strip_comment(rest), indent))

    def _mapping(self, indent):
        result = {}
        merges = []
        while True:
            line = self.next_content()
            if line is None or line[0] != indent or _is_item(line[1]):
                break
            content = line[1]
            end = _key_end(content)
            if end < 0:
                raise ValueError(f"line {self.pos + 1}: not a mapping entry: {content!r}")
            key_text = content[:end].strip()
            self.pos += 1
            value = self._value(content[end + 1:].strip(), indent, indentless=True)
            if key_text == "<<":
                merges.extend(value if isinstance(value, list) else [value])
                continue
            key = _key(key_text, self)
            if key in result:
                raise ValueError(f"line {self.pos}: duplicate key {key!r}")
            result[key] = value
        _merge(result, merges)
        return result

    def _value(self, text, parent, indentless=False):
        """A value that starts with `text` on its line; block nodes and block
        scalars go on below it."""
        anchor, tag, rest = _properties(text)
        if not rest:
            value = self.node(parent, indentless)
            value = _apply_tag(tag, None, "", True) if value is None else _apply_tag(tag, value, None, False)
        elif rest[0] in "|>":
            scalar = self._block_scalar(rest, parent)
            value = _apply_tag(tag, scalar, scalar, False)
        else:
            flow = _Flow(text, self)
            value = flow.value()
            if flow.pos != len(flow.text):
                raise ValueError(f"line {self.pos}: unread rest {flow.text[flow.pos:]!r}")
            return value
        if anchor:
            self.anchors[anchor] = value
        return value

    def _block_scalar(self, header, parent):
        m = re.fullmatch(r"\|([1-9]?)([-+]?)([1-9]?)", header)
        if not m:
            raise ValueError(f"line {self.pos}: only literal block scalars are read, not {header!r}")
        step, chomp = m.group(1) or m.group(3), m.group(2)
        body = []
        indent = parent + int(step) if step else None
        while self.pos < len(self.lines):
            raw = self.lines[self.pos]
            current = len(raw) - len(raw.lstrip(" "))
            if raw.strip(" ") and (current <= parent if indent is None else current < indent):
                break
            if raw.strip(" ") and indent is None:
                indent = current
            body.append(raw[indent:] if indent is not None else "")
            self.pos += 1
        trailing = 0
        while body and body[-1] == "":
            body.pop()
            trailing += 1
        if not body:
            return "\n" * trailing if chomp == "+" else ""
        text = "\n".join(body)
        if chomp == "-":
            return text
        return text + "\n" * (trailing + 1 if chomp == "+" else 1)


def _is_item(content):
    return content == "-" or content.startswith("- ")


def _key(text, reader):
    """A key as a text: plain keys as written, quoted or tagged ones by value."""
    if text[:1] not in ("'", '"', "!", "&", "*", "[", "{"):
        return text
    value = _Flow(text, reader).value(in_flow=True)
    if isinstance(value, (dict, list)):
        raise ValueError(f"a collection as a key: {text!r}")
    return "" if value is None else str(value)


def _merge(result, sources):
    """Merge keys: explicit keys win, then the earlier source."""
    for source in sources:
        if not isinstance(source, dict):
            raise ValueError("a merge key takes mappings only")
        for k, v in source.items():
            result.setdefault(k, v)


class _Flow:
    """One line's inline value: a scalar, an alias or a flow collection."""

    def __init__(self, text, reader):
        self.text = text
        self.pos = 0
        self.reader = reader

    def value(self, in_flow=False):
        self._blanks()
        anchor = tag = None
        while self.pos < len(self.text) and self.text[self.pos] in "&!":
            start = self.pos
            while self.pos < len(self.text) and self.text[self.pos] not in " ,]}":
                self.pos += 1
            word = self.text[start:self.pos]
            if word[0] == "&":
                anchor = word[1:]
            else:
                tag = word
            self._blanks()
        c = self.text[self.pos:self.pos + 1]
        if c == "*":
            start = self.pos + 1
            while self.pos < len(self.text) and self.text[self.pos] not in " ,]}":
                self.pos += 1
            name = self.text[start:self.pos]
            if name not in self.reader.anchors:
                raise ValueError(f"unknown alias *{name}")
            value = self.reader.anchors[name]
        elif c == "[":
            value = _apply_tag(tag, self._sequence(), None, False)
        elif c == "{":
            value = _apply_tag(tag, self._mapping(), None, False)
        elif c in ("'", '"'):
            text = self._quoted()
            value = _apply_tag(tag, text, text, False)
        else:
            text = self._plain(in_flow)
            value = _apply_tag(tag, None, text, True)
        if anchor:
            self.reader.anchors[anchor] = value
        self._blanks()
        return value

    def _blanks(self):
        while self.pos < len(self.text) and self.text[self.pos] in " \t":
            self.pos += 1

    def _plain(self, in_flow):
        """A plain scalar; inside a flow collection it ends at an indicator."""
        start = self.pos
        while self.pos < len(self.text):
            c = self.text[self.pos]
            after = self.text[self.pos + 1:self.pos + 2]
            if in_flow and (c in ",[]{}" or (c == ":" and after in ("", " ", ",", "]", "}"))):
                break
            self.pos += 1
        return self.text[start:self.pos].rstrip(" \t")

    def _quoted(self):
        quote = self.text[self.pos]
        self.pos += 1
        out = []
        while True:
            if self.pos >= len(self.text):
                raise ValueError(f"unclosed quote in {self.text!r}")
            c = self.text[self.pos]
            if c == quote:
                if quote == "'" and self.text[self.pos + 1:self.pos + 2] == "'":
                    out.append("'")
                    self.pos += 2
                    continue
                self.pos += 1
                return "".join(out)
            if quote == '"' and c == "\\":
                e = self.text[self.pos + 1]
                width = {"x": 2, "u": 4, "U": 8}.get(e)
                if width:
                    out.append(chr(int(self.text[self.pos + 2:self.pos + 2 + width], 16)))
                    self.pos += 2 + width
                    continue
                out.append(_ESCAPES[e])
                self.pos += 2
                continue
            out.append(c)
            self.pos += 1

    def _sequence(self):
        self.pos += 1
        items = []
        while True:
            self._blanks()
            if self.text[self.pos:self.pos + 1] == "]":
                self.pos += 1
                return items
            items.append(self.value(in_flow=True))
            self._separator("]")

    def _mapping(self):
        self.pos += 1
        result = {}
        merges = []
        while True:
            self._blanks()
            if self.text[self.pos:self.pos + 1] == "}":
                self.pos += 1
                _merge(result, merges)
                return result
            start = self.pos
            self.value(in_flow=True)
            key_text = self.text[start:self.pos].strip()
            value = None
            if self.text[self.pos:self.pos + 1] == ":":
                self.pos += 1
                self._blanks()
                if self.text[self.pos:self.pos + 1] not in (",", "}"):
                    value = self.value(in_flow=True)
            if key_text == "<<":
                merges.extend(value if isinstance(value, list) else [value])
            else:
                key = _key(key_text, self.reader)
                if key in result:
                    raise ValueError(f"duplicate key {key!r}")
                result[key] = value
            self._separator("}")

    def _separator(self, close):
        self._blanks()
        c = self.text[self.pos:self.pos + 1]
        if c == ",":
            self.pos += 1
        elif c != close:
            raise ValueError(f"expected ',' or {close!r} in {self.text!r} at {self.pos}")


def load(text):
    """The value of a YAML text that holds one document."""
    lines = text.split("\n")
    if lines and lines[0].startswith("---"):
        lines[0] = lines[0][3:]
    reader = _Reader("\n".join(lines))
    line = reader.next_content()
    if line is None:
        return None
    value = reader.block(*line, -1)
    if reader.next_content() is not None:
        raise ValueError(f"line {reader.pos + 1}: unread content {reader.lines[reader.pos]!r}")
    return value


def differences(expected, actual, path="$"):
    """The places where two values differ, types included (1 is not 1.0,
    True is not 1); mappings compare without order, sequences in order."""
    if isinstance(expected, dict) and isinstance(actual, dict):
        out = []
        for key in expected.keys() | actual.keys():
            where = f"{path}.{key}"
            if key not in actual:
                out.append(f"{where}: missing (expected {expected[key]!r})")
            elif key not in expected:
                out.append(f"{where}: not expected ({actual[key]!r})")
            else:
                out += differences(expected[key], actual[key], where)
        return sorted(out)
    if isinstance(expected, list) and isinstance(actual, list):
        if len(expected) != len(actual):
            return [f"{path}: expected {expected!r}, got {actual!r}"]
        return [d for i, (e, a) in enumerate(zip(expected, actual)) for d in differences(e, a, f"{path}[{i}]")]
    same_nan = isinstance(expected, float) and isinstance(actual, float) and math.isnan(expected) and \
        math.isnan(actual)
    if type(expected) is not type(actual) or (expected != actual and not same_nan):
        return [f"{path}: expected {expected!r}, got {actual!r}"]
    return []
