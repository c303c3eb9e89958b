#!/usr/bin/env python3
"""Sums heaptrack's peak stacks (flame-graph lines: frames joined by ';', then
the bytes) by what allocated them: the record a reader or merge step made, the
packed text lists, the YAML node trees, the map nodes of each map type.

usage: heap_breakdown.py STACKS
"""
import collections
import re
import sys

# The innermost frame that names what is allocated wins; the first pattern
# that matches a frame names its group.
GROUPS = [
    (r"PackedTexts::grow", "packed text lists (environment, labels, ports, ...)"),
    (r"yaml::Document::AddText|yaml::Pool<", "YAML texts of the documents read"),
    (r"yaml::Document::Add\b|yaml::Document::Add\(", "YAML node trees of the documents read"),
    (r"CompactText::set", "texts over 15 bytes (CompactText)"),
    (r"KeptKeys|KeptValue|KeptBlock", "kept keys and values (-k)"),
    (r"std::map<std::__cxx11::basic_string<char[^;]*std::unique_ptr<stacksew::compose::(\w+)",
     "map nodes of {0} entries"),
    (r"std::make_unique<stacksew::compose::(\w+)", "records: {0}"),
    (r"Decoder::value<stacksew::compose::(\w+)>", "records: {0}"),
]


def group_of(frames):
    for frame in reversed(frames):
        for pattern, name in GROUPS:
            m = re.search(pattern, frame)
            if m:
                return name.format(*m.groups())
    inside = [f for f in frames if "stacksew::" in f]
    if not inside:
        return "outside the tool (runtime, libraries)"
    return "other: " + re.sub(r"\(.*", "", inside[-1])[:80]


def main():
    sums = collections.Counter()
    with open(sys.argv[1]) as stacks:
        for line in stacks:
            stack, _, cost = line.rstrip("\n").rpartition(" ")
            sums[group_of(stack.split(";"))] += int(cost)
    total = sum(sums.values())
    print(f"{total / 2**20:7.2f} MiB  heap at its peak")
    for name, cost in sums.most_common():
        if cost >= 2**14:
            print(f"{cost / 2**20:7.2f} MiB  {100 * cost / total:5.1f}%  {name}")


if __name__ == "__main__":
    main()
