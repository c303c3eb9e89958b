"""The comments that `stacksew --explain` appends to the lines of its output,
read and written by the end-to-end tests; standard library only.

A comment names where a value came from: `# SOURCE:LINE` after a scalar,
`# a.yml:3, b.yml:12` after a key whose value is a collection. Its `#` stands
at column 41 (40 code points before it, spaces filling the gap), or two
spaces after a line that is 40 code points or longer. A source that holds a
control character, `"`, `#` or `, ` is written double-quoted.

    split(line)     -> Comment(code, origins, aligned) or None
    strip(text)     -> the text without the comments
    commented(code, origins) -> the line with its comment
    comment_of(origins)      -> "# a.yml:3, b.yml:12"
    needs_binary(binary)     -> skips a test class when no binary is given
"""

import re
import unittest
from typing import NamedTuple

# The column before the "#": 40 code points of code and padding.
COLUMN = 40

_QUOTED = r'"(?:[^"\\]|\\.)*"'
_PLAIN = r'(?:(?!, )[^"#\x00-\x1f\x7f])+'
_ORIGIN = re.compile(r"(%s|%s):([0-9]+)" % (_QUOTED, _PLAIN))
_COMMENT = re.compile(r"# (?:%s|%s):[0-9]+(?:, (?:%s|%s):[0-9]+)*" % (_QUOTED, _PLAIN, _QUOTED, _PLAIN))


class Comment(NamedTuple):
    code: str        # the line as written without the flag
    origins: list    # [(source as written in the comment, line number)]
    aligned: bool    # the "#" stands where the layout puts it


def origins_of(comment):
    """[(source, line)] of a comment text "# a.yml:3, b.yml:12"; None when it
    is not one."""
    if not _COMMENT.fullmatch(comment):
        return None
    origins, at = [], 2
    while True:
        match = _ORIGIN.match(comment, at)
        origins.append((match.group(1), int(match.group(2))))
        at = match.end()
        if at == len(comment):
            return origins
        at += 2  # ", "


def split(line):
    """The comment at the end of `line` (a line without its line break), or
    None when it carries none. The comment begins at the first "#" after a
    space from which the rest of the line reads as a comment of origins; the
    code before it is what precedes the padding."""
    at = line.find("#")
    while at > 0:
        if line[at - 1] == " ":
            origins = origins_of(line[at:])
            if origins is not None:
                code = line[:at].rstrip(" ")
                if len(code) < COLUMN:
                    aligned = at == COLUMN
                else:
                    aligned = at == len(code) + 2
                return Comment(code, origins, aligned and code != "")
        at = line.find("#", at + 1)
    return None


def strip(text):
    """`text` with the spaces and the comment taken off every line that ends
    in one; line breaks are kept."""
    lines = text.split("\n")
    out = []
    for line in lines:
        comment = split(line)
        out.append(line if comment is None else comment.code)
    return "\n".join(out)


def source_text(source):
    """A source as a comment writes it: as given, double-quoted (with the
    escapes of the error texts) when it holds a control character, a quote,
    a "#" or ", "."""
    if not (re.search(r'[\x00-\x1f\x7f"#]', source) or ", " in source):
        return source
    escapes = {'"': '\\"', "\\": "\\\\", "\a": "\\a", "\b": "\\b", "\f": "\\f", "\n": "\\n", "\r": "\\r",
               "\t": "\\t", "\v": "\\v"}
    quoted = "".join(escapes.get(c, c if ord(c) >= 0x20 and c != "\x7f" else "\\x%02x" % ord(c)) for c in source)
    return '"' + quoted + '"'


def comment_of(origins):
    return "# " + ", ".join("%s:%d" % (source_text(source), line) for source, line in origins)


def commented(code, origins):
    """`code` with the comment of `origins` appended by the layout's rule."""
    gap = COLUMN - len(code) if len(code) < COLUMN else 2
    return code + " " * gap + comment_of(origins)


def needs_binary(binary):
    """The tests of a module run the built binary: skipped when none is given."""
    return unittest.skipIf(not binary, "STACKSEW is not set")
