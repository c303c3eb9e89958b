"""Validation of compose files against the compose format's JSON schema
(compose-format.schema.json beside this file), with PyYAML and jsonschema
(Debian's python3-yaml and python3-jsonschema; scripts/setup installs them).

A file is validated as a compose client takes it when it is loaded alone:
YAML 1.1 safe loading, merge keys ("<<") resolved, a key tagged `!reset`
absent and a value tagged `!override` taken as the plain value. Timestamps
stay texts, as the compose format holds them (JSON has no such type). Any
other local tag is refused.

MISSING names what is not installed, or is None; `problems` needs both.
"""

import json
import os

try:
    import jsonschema
    import yaml
except ImportError as error:  # the tests that need them say so and skip
    MISSING = f"{error.name} is not installed (scripts/setup installs python3-yaml and python3-jsonschema)"
else:
    MISSING = None

SCHEMA_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "compose-format.schema.json")


class _Reset:
    """The value of a key tagged `!reset`; the key is then taken away."""


_RESET = _Reset()
_validator = None


def _loader():
    class Loader(yaml.SafeLoader):
        pass

    def text(loader, node):
        return loader.construct_scalar(node)

    def override(loader, node):
        # The node again without its tag: a plain scalar resolves by its
        # spelling, a quoted or block one is a text.
        implicit = (isinstance(node, yaml.ScalarNode) and node.style is None, True)
        tag = loader.resolve(type(node), node.value, implicit)
        untagged = type(node)(tag, node.value, node.start_mark, node.end_mark)
        return loader.construct_object(untagged, deep=True)

    Loader.add_constructor("tag:yaml.org,2002:timestamp", text)
    Loader.add_constructor("!reset", lambda loader, node: _RESET)
    Loader.add_constructor("!override", override)
    return Loader


def _without_resets(value):
    if isinstance(value, dict):
        return {str(k): _without_resets(v) for k, v in value.items() if v is not _RESET}
    if isinstance(value, list):
        return [_without_resets(v) for v in value if v is not _RESET]
    return value


def load(text):
    """The document of a compose file as a compose client takes it."""
    return _without_resets(yaml.load(text, Loader=_loader()))


def validator():
    """The validator of the draft that the schema declares."""
    global _validator
    if _validator is None:
        with open(SCHEMA_FILE) as f:
            schema = json.load(f)
        declared = schema.get("$schema", "")
        # jsonschema knows draft 7 by its "http://...#" address only; the
        # schema may spell it with https and without the fragment.
        if "json-schema.org/draft-07/schema" not in declared:
            raise ValueError(f"{SCHEMA_FILE}: declares {declared!r}; only draft 7 is set up here")
        jsonschema.Draft7Validator.check_schema(schema)
        _validator = jsonschema.Draft7Validator(schema)
    return _validator


def _describe(error, depth=0):
    where = "$" + "".join(f"[{p!r}]" if isinstance(p, int) else f".{p}" for p in error.absolute_path)
    lines = ["  " * depth + f"{where}: {error.message}"]
    # Of a failed oneOf or anyOf, each alternative's own reason.
    for sub in sorted(error.context or [], key=lambda e: (list(e.schema_path), e.message)):
        lines += _describe(sub, depth + 1)
    return lines


def problems(text):
    """The schema's objections to a compose file's text, one text each with
    where it stands; empty when the file follows the schema."""
    errors = sorted(validator().iter_errors(load(text)), key=lambda e: [str(p) for p in e.absolute_path])
    return ["\n".join(_describe(error)) for error in errors]
