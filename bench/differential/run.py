"""Differential run of two stacksew builds; scripts/differential is its
front end and documents the usage.

Per seed, each generator (generate.py) gives a set of 2 or 3 documents, which
go into a directory of their own; both builds merge the set there under each
strategy, with and without -k, and must agree on standard output, standard
error and exit status. A difference is accepted only where a rule of
explain.py names a construct of the input that the rule concerns (none under
--strict); any other difference, a timeout or a signal fails the run.
"""

import argparse
import concurrent.futures
import difflib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import explain
import generate
from nodes import parse_flow, resolved, write

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
CACHE = os.path.join(ROOT, "build-differential")
DEFAULT_BASE = "880ecce"
STRATEGIES = [("default", []), ("-f", ["-f"]), ("-l", ["-l"])]
FILE_NAMES = ["a.yml", "b.yml", "c.yml"]
TIMEOUT = 10
JOBS = 6


# --- builds -----------------------------------------------------------------------

def run_logged(command, log):
    with open(log, "a") as out:
        out.write("$ " + " ".join(command) + "\n")
        out.flush()
        done = subprocess.run(command, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    if done.returncode != 0:
        with open(log) as f:
            tail = f.readlines()[-30:]
        sys.exit(f"differential: {' '.join(command)} failed (exit {done.returncode}); log {log}:\n" + "".join(tail))


def build(source, tree, label):
    """Release build of the binary alone, the way scripts/run makes it."""
    os.makedirs(tree, exist_ok=True)
    log = os.path.join(tree, "differential-build.log")
    print(f"building {label} in {os.path.relpath(tree, ROOT)} (log: {os.path.relpath(log, ROOT)})", flush=True)
    run_logged(["cmake", "-S", source, "-B", tree, "-DCMAKE_BUILD_TYPE=Release", "-DSTACKSEW_TESTS=OFF"], log)
    run_logged(["cmake", "--build", tree, "--target", "stacksew", f"-j{JOBS}"], log)
    return os.path.join(tree, "stacksew")


def base_binary(revision):
    """The build of a revision, from a detached worktree in the cache; built
    once per revision."""
    done = subprocess.run(["git", "-C", ROOT, "rev-parse", "--verify", "--quiet", revision + "^{commit}"],
                          capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"differential: {revision!r} names no revision")
    commit = done.stdout.strip()
    tree = os.path.join(CACHE, "base-" + commit)
    binary = os.path.join(tree, "build-release", "stacksew")
    built = os.path.join(tree, "build-release", ".differential-built")
    if os.path.exists(built) and os.path.exists(binary):
        return binary, commit
    if not os.path.exists(os.path.join(tree, ".git")):
        os.makedirs(CACHE, exist_ok=True)
        add = subprocess.run(["git", "-C", ROOT, "worktree", "add", "--detach", tree, commit],
                             capture_output=True, text=True)
        if add.returncode != 0:
            sys.exit(f"differential: git worktree add {tree} failed:\n{add.stderr}")
    build(tree, os.path.join(tree, "build-release"), f"base {commit[:12]}")
    open(built, "w").close()
    return binary, commit


# --- one set ----------------------------------------------------------------------

def execute(binary, args, cwd):
    """(exit status, stdout, stderr, trouble): trouble names a timeout or a signal."""
    # A session of its own, so that a timeout ends whatever the binary started too.
    child = subprocess.Popen([binary, *args], cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, start_new_session=True,
                             env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"})
    try:
        stdout, stderr = child.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        os.killpg(child.pid, signal.SIGKILL)
        child.communicate()
        return None, b"", b"", f"timed out after {TIMEOUT} s"
    trouble = None
    if child.returncode < 0:
        try:
            trouble = "killed by " + signal.Signals(-child.returncode).name
        except ValueError:
            trouble = f"killed by signal {-child.returncode}"
    return child.returncode, stdout, stderr, trouble


def text_diff(name, old, new):
    old_lines = old.decode(errors="replace").splitlines(keepends=True)
    new_lines = new.decode(errors="replace").splitlines(keepends=True)
    lines = list(difflib.unified_diff(old_lines, new_lines, f"base {name}", f"new {name}"))
    return "".join(line if line.endswith("\n") else line + "\n\\ No newline at end of file\n" for line in lines)


def check_set(generator_class, seed, options, work):
    """Runs one set; gives its record: runs, and for each difference its rules."""
    generator = generator_class(seed)
    documents = generator.documents()
    directory = os.path.join(work, f"seed{seed}-{generator.name}")
    os.makedirs(directory)
    names = FILE_NAMES[:len(documents)]
    for name, document in zip(names, documents):
        text = write(document)
        if getattr(document, "syntax_error", False):
            text += "broken: [unclosed\n"
        with open(os.path.join(directory, name), "w") as f:
            f.write(text)
    trees = [resolved(d) for d in documents]
    record = {"generator": generator.name, "seed": seed, "directory": directory, "runs": 0, "same": 0,
              "concerned": 0, "accepted": 0, "by_rule": {}, "failures": [], "base_ok": {False: 0, True: 0},
              "total": {False: 0, True: 0}}
    for strategy, flags in STRATEGIES:
        for keep_all in (False, True):
            args = flags + (["-k"] if keep_all else []) + names
            base = execute(options.base, args, directory)
            new = without_flag_lines(execute(options.new, args, directory), options.new_flag)
            record["runs"] += 1
            record["total"][keep_all] += 1
            record["base_ok"][keep_all] += base[0] == 0
            command = "stacksew " + " ".join(args)
            rules = explain.explain(trees, strategy, keep_all)
            record["concerned"] += bool(rules)
            if options.strict:
                rules = []
            if base[3] or new[3]:
                record["failures"].append((command, "\n".join(
                    f"{which} build {run[3]}" for which, run in (("base", base), ("new", new)) if run[3]) + "\n"))
                continue
            if base[:3] == new[:3]:
                record["same"] += 1
                continue
            if rules:
                record["accepted"] += 1
                for r in rules:
                    record["by_rule"][r] = record["by_rule"].get(r, 0) + 1
                continue
            detail = ""
            if base[0] != new[0]:
                detail += f"exit status: base {base[0]}, new {new[0]}\n"
            detail += text_diff("stdout", base[1], new[1]) + text_diff("stderr", base[2], new[2])
            record["failures"].append((command, detail))
    if not record["failures"] and not options.keep:
        shutil.rmtree(directory)
    return record


def without_flag_lines(run, flags):
    """The run with the usage lines of `flags` taken out of its standard error."""
    if not flags:
        return run
    marks = tuple(f"--{flag} ".encode() for flag in flags)
    kept = [line for line in run[2].split(b"\n") if not line.lstrip().startswith(marks)]
    return (run[0], run[1], b"\n".join(kept), run[3])


def check_seed(seed, options, work):
    return [check_set(g, seed, options, work) for g in generate.GENERATORS]


# --- the run -------------------------------------------------------------------------

def seed_range(text):
    try:
        first, _, last = text.partition("-")
        first, last = int(first), int(last or first)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is no range A-B")
    if first < 0 or last < first:
        raise argparse.ArgumentTypeError(f"{text!r} is no range A-B with A <= B")
    return range(first, last + 1)


def self_test():
    """Each rule's check on the hand-written cases; the generators give the
    same documents for the same seed, and their texts read back."""
    failed = 0
    by_name = {r.rule: r for r in explain.RULES}
    covered = {}
    for name, strategy, keep_all, texts, expected in explain.CASES:
        trees = [resolved(parse_flow(t)) for t in texts]
        got = by_name[name](trees, strategy, keep_all)
        covered.setdefault(name, set()).add(expected)
        if got != expected:
            failed += 1
            print(f"FAIL {name} {strategy} {'-k' if keep_all else ''} {texts}: {got}, expected {expected}")
    for name in by_name:
        if covered.get(name) != {True, False}:
            failed += 1
            print(f"FAIL {name}: needs a case that matches and one that does not")
    for g in generate.GENERATORS:
        for seed in range(1, 50):
            first = [write(d) for d in g(seed).documents()]
            if first != [write(d) for d in g(seed).documents()]:
                failed += 1
                print(f"FAIL {g.name} seed {seed}: another set on the second call")
            for d in g(seed).documents():
                resolved(d)
    print(f"self-test: {len(explain.CASES)} cases, {len(by_name)} rules, {failed} failed")
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(prog="scripts/differential", description=__doc__.split("\n\n")[0])
    parser.add_argument("--base", default=DEFAULT_BASE, metavar="REV",
                        help=f"revision to compare against (default {DEFAULT_BASE})")
    parser.add_argument("--new", metavar="BINARY", help="binary to check (default: a build of this tree)")
    parser.add_argument("--seeds", type=seed_range, default=seed_range("1-300"), metavar="A-B",
                        help="seeds, both ends included (default 1-300)")
    parser.add_argument("--keep", action="store_true", help="keep the input sets of every seed, not only failed ones")
    parser.add_argument("--strict", action="store_true", help="accept no difference at all")
    parser.add_argument("--new-flag", action="append", default=[], metavar="NAME",
                        help="a flag the base lacks: its line in the new build's usage text is left out")
    parser.add_argument("--show", type=int, default=20, metavar="N",
                        help="print the diffs of the first N failed runs (default 20)")
    parser.add_argument("--self-test", action="store_true", help="check the rules' checks and the generators")
    options = parser.parse_args()
    if options.self_test:
        return self_test()

    options.base, commit = base_binary(options.base)
    if options.new:
        options.new = os.path.abspath(options.new)
        if not os.access(options.new, os.X_OK):
            sys.exit(f"differential: {options.new} is no executable")
    else:
        options.new = build(ROOT, os.path.join(CACHE, "new"), "this tree")
    print(f"base: {os.path.relpath(options.base, ROOT)} ({commit[:12]})\nnew:  {options.new}", flush=True)

    work = tempfile.mkdtemp(prefix="stacksew-differential-")
    seeds = list(options.seeds)
    start = time.monotonic()
    records = []
    with concurrent.futures.ProcessPoolExecutor(max_workers=min(JOBS, os.cpu_count() or 1)) as pool:
        for result in pool.map(check_seed, seeds, [options] * len(seeds), [work] * len(seeds)):
            records.extend(result)
    elapsed = time.monotonic() - start

    failures = [(r, command, detail) for r in records for command, detail in r["failures"]]
    for i, (r, command, detail) in enumerate(failures):
        print(f"\nFAILED seed {r['seed']} {r['generator']}: {command}  (in {r['directory']})")
        if i < options.show:
            lines = detail.splitlines(keepends=True)
            print("".join(lines[:200]) + (f"... {len(lines) - 200} more lines\n" if len(lines) > 200 else ""), end="")
    runs = sum(r["runs"] for r in records)
    same = sum(r["same"] for r in records)
    accepted = sum(r["accepted"] for r in records)
    by_rule = {}
    for r in records:
        for rule, n in r["by_rule"].items():
            by_rule[rule] = by_rule.get(rule, 0) + n
    print(f"\nsets: {len(records)} ({len(seeds)} seeds x {len(generate.GENERATORS)} generators)")
    print(f"runs: {runs} ({2 * runs} executions) in {elapsed:.1f} s, {runs / elapsed:.0f} runs/s")
    for g in generate.GENERATORS:
        mine = [r for r in records if r["generator"] == g.name]
        shares = []
        for keep_all in (False, True):
            total = sum(r["total"][keep_all] for r in mine)
            ok = sum(r["base_ok"][keep_all] for r in mine)
            shares.append(f"{100 * ok / max(total, 1):.0f}% {'with' if keep_all else 'without'} -k")
        print(f"  {g.name}: the base build exits 0 in {', '.join(shares)}")
    concerned = sum(r["concerned"] for r in records)
    print(f"runs whose input a rule concerns (where a difference is accepted): {concerned}")
    print(f"identical: {same}")
    print(f"accepted: {accepted}" + ("  (--strict)" if options.strict else
                                                 ", by rule (a difference counts under each rule it matches):"
                                                 if accepted else ""))
    for rule in explain.RULES:
        if by_rule.get(rule.rule):
            print(f"  {rule.rule}: {by_rule[rule.rule]}  ({rule.text})")
    print(f"failed: {len(failures)}")
    if failures or options.keep:
        print(f"input sets kept in {work}")
    else:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
