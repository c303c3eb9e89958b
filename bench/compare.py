#!/usr/bin/env python3
"""Whole-process runs of stacksew against the floor (libyaml reading and
writing the same inputs again), alternated run by run so that both meet the
same load on the machine.

usage: compare.py STACKSEW FLOOR [--baseline OTHER_STACKSEW]... [--keep-all] [--explain] [--runs N] [--cases a,b]
Prints per case the median wall time and CPU time (user + system) of each
program, the median of its ratios to the floor run of the same round, and the
peak resident memory. With --baseline, an earlier stacksew build is run in the
same alternation (given more than once, each of them: base1, base2, ...). With --keep-all, stacksew -k joins the alternation in every
case (and so does each baseline that has -k), its cost over the run without
-k is printed per case, and three cases
merge twenty 2 MB documents whose services hold keys that only -k reads
(build, healthcheck, restart, logging). With --explain, stacksew --explain
(and with --keep-all also stacksew -k --explain) joins the alternation, and
its cost over the same run without the flag is printed per case.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def generate(path, *args):
    with open(path, "w") as out:
        subprocess.run([sys.executable, os.path.join(HERE, "generate.py"), *map(str, args)], stdout=out, check=True)


def make_inputs(work, keep_all):
    """The cases: (name, flags, files, runs)."""
    small = [os.path.join(work, f"small{s}.yml") for s in (1, 2)]
    for seed, path in enumerate(small, 1):
        generate(path, 10, seed)
    large = [os.path.join(work, f"large{s:02}.yml") for s in range(1, 21)]
    for seed, path in enumerate(large, 1):
        generate(path, 2060, seed)
    entries = os.path.join(work, "entries.yml")
    generate(entries, 1300, 1, 20000, 5000)
    cases = [
        ("small x2", [], small, 40),
        ("2MB x20", [], large, 5),
        ("2MB x20 -f", ["-f"], large, 5),
        ("2MB x20 -l", ["-l"], large, 5),
        ("entries -l", ["-l"], [entries], 10),
    ]
    if keep_all:
        kept = [os.path.join(work, f"kept{s:02}.yml") for s in range(1, 21)]
        for seed, path in enumerate(kept, 1):
            generate(path, "--kept", 2060, seed)
        cases += [
            ("kept x20", [], kept, 5),
            ("kept x20 -f", ["-f"], kept, 5),
            ("kept x20 -l", ["-l"], kept, 5),
        ]
    return cases


def run_once(argv):
    """Wall and CPU seconds of one run, output discarded."""
    actions = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)]
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"failed ({code}): {' '.join(argv)}")
    return wall, usage.ru_utime + usage.ru_stime


def peak_kib(argv):
    """Peak resident memory of one run. A child of this interpreter would report
    the interpreter's own pages (they are the child's until it execs), so the
    run is started by /usr/bin/time, a small process."""
    with tempfile.NamedTemporaryFile("r") as report, open(os.devnull, "wb") as null:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name, *argv], stdout=null, check=True)
        return int(report.read().split()[-1])


def has_keep_all(binary):
    """Whether a build knows -k (builds from before it do not)."""
    text = subprocess.run([binary, "--help"], capture_output=True, text=True).stdout
    return "--keep-all" in text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("stacksew")
    parser.add_argument("floor")
    parser.add_argument("--baseline", action="append", default=[])
    parser.add_argument("--keep-all", action="store_true", help="time stacksew -k too, and the kept-keys cases")
    parser.add_argument("--explain", action="store_true", help="time stacksew --explain too")
    parser.add_argument("--runs", type=int, default=0, help="runs per program and case (default: per case)")
    parser.add_argument("--cases", default="", help="comma-separated case names to keep")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as work:
        cases = make_inputs(work, args.keep_all)
        if args.cases:
            keep = args.cases.split(",")
            cases = [c for c in cases if c[0] in keep]
        programs = [("floor", lambda flags, files: [args.floor, *files]),
                    ("stacksew", lambda flags, files: [args.stacksew, *flags, *files])]
        labels = ["baseline"] if len(args.baseline) == 1 else [f"base{i}" for i in range(1, len(args.baseline) + 1)]
        for label, binary in zip(labels, args.baseline):
            print(f"{label}: {binary}")
            programs.append((label, lambda flags, files, b=binary: [b, *flags, *files]))
        if args.keep_all:
            programs.append(("keep-all", lambda flags, files: [args.stacksew, "-k", *flags, *files]))
            for label, binary in zip(labels, args.baseline):
                if has_keep_all(binary):
                    programs.append((f"{label} -k", lambda flags, files, b=binary: [b, "-k", *flags, *files]))
        if args.explain:
            programs.append(("explain", lambda flags, files: [args.stacksew, "--explain", *flags, *files]))
            if args.keep_all:
                programs.append(("-k explain", lambda flags, files: [args.stacksew, "-k", "--explain", *flags, *files]))
        size = {c[0]: sum(os.path.getsize(f) for f in c[2]) for c in cases}
        header = f"{'case':<12} {'input':>8} {'program':<9} {'wall ms':>9} {'cpu ms':>9} {'peak MiB':>9} {'wall/floor':>10} {'cpu/floor':>9}"
        print(header)
        for name, flags, files, runs in cases:
            runs = args.runs or runs
            samples = {p: [] for p, _ in programs}
            run_once(programs[0][1](flags, files))  # warm the page cache
            for _ in range(runs):
                for program, argv in programs:
                    samples[program].append(run_once(argv(flags, files)))
            for program, _ in programs:
                wall = statistics.median(s[0] for s in samples[program])
                cpu = statistics.median(s[1] for s in samples[program])
                # The host's speed drifts over seconds, so each run is set
                # against the floor's run of the same round.
                wall_ratio = statistics.median(s[0] / f[0] for s, f in zip(samples[program], samples["floor"]))
                cpu_ratio = statistics.median(s[1] / f[1] for s, f in zip(samples[program], samples["floor"]))
                peak = peak_kib(dict(programs)[program](flags, files)) / 1024
                print(f"{name:<12} {size[name] / 2**20:>6.1f}MB {program:<9} {wall * 1e3:>9.1f} {cpu * 1e3:>9.1f} "
                      f"{peak:>9.1f} {wall_ratio:>10.2f} {cpu_ratio:>9.2f}")
            if args.keep_all:
                # -k against the run without it, round by round.
                pairs = list(zip(samples["keep-all"], samples["stacksew"]))
                wall = statistics.median(k[0] / s[0] for k, s in pairs)
                cpu = statistics.median(k[1] / s[1] for k, s in pairs)
                print(f"{name:<12} -k over the run without it: wall x{wall:.3f}, cpu x{cpu:.3f}")
            if args.explain:
                # --explain against the same run without it, round by round.
                for flagged, plain in (("explain", "stacksew"), ("-k explain", "keep-all")):
                    if flagged not in samples:
                        continue
                    pairs = list(zip(samples[flagged], samples[plain]))
                    wall = statistics.median(e[0] / s[0] for e, s in pairs)
                    cpu = statistics.median(e[1] / s[1] for e, s in pairs)
                    print(f"{name:<12} {flagged} over the run without it: wall x{wall:.3f}, cpu x{cpu:.3f}")
            sys.stdout.flush()


if __name__ == "__main__":
    main()
