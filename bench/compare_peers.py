#!/usr/bin/env python3
"""Times pomiruka-scan beside general duplicate finders on two generated trees.

  bench/compare_peers.py [--exe build/native/cli/pomiruka-scan] [--runs 5] [--dir /tmp/pomiruka-bench]

Trees (made once, kept in --dir, remade when their description changes):
  mixed  about 20,000 files of 1 KiB to 2 MiB (log-uniform sizes) in nested
         folders, 10 % of them surplus copies of others;
  small  5,000 files of exactly 4,096 bytes, 50 duplicate pairs among them.

For each tree it first checks that every program finds the same groups, then
runs each program --runs times with a warm cache (one untimed run first, the
runs interleaved) and prints the median time, the ratio to the fastest median
and the peak resident memory. It reports; it asserts nothing.
Peers: bench/install.sh installs them.
"""
import argparse
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SEPARATOR = "-" * 40

TREES = {
    "mixed": {"files": 20000, "copies": 2000, "min": 1024, "max": 2 << 20, "folders": 200, "seed": 1},
    "small": {"files": 5000, "copies": 50, "min": 4096, "max": 4096, "folders": 20, "seed": 2},
}


def make_tree(root, spec):
    rng = random.Random(spec["seed"])
    folders = [root]
    for i in range(spec["folders"]):
        folders.append(os.path.join(rng.choice(folders), "d%d" % i))
    for folder in folders:
        os.makedirs(folder, exist_ok=True)
    originals = []
    unique = spec["files"] - spec["copies"]
    ratio = spec["max"] / spec["min"]
    for i in range(unique):
        size = int(spec["min"] * ratio ** rng.random())
        path = os.path.join(rng.choice(folders), "f%d.bin" % i)
        with open(path, "wb") as out:
            out.write(rng.randbytes(size))
        originals.append(path)
    # Each copy is of a different original, so copies come as pairs.
    for i, source in enumerate(rng.sample(originals, spec["copies"])):
        shutil.copyfile(source, os.path.join(rng.choice(folders), "copy%d.bin" % i))


def ensure_tree(base, name):
    root = os.path.join(base, name)
    stamp = os.path.join(base, name + ".json")
    spec = TREES[name]
    try:
        with open(stamp) as f:
            if json.load(f) == spec and os.path.isdir(root):
                return root
    except (OSError, ValueError):
        pass
    shutil.rmtree(root, ignore_errors=True)
    print("making tree %s in %s ..." % (name, root), file=sys.stderr)
    make_tree(root, spec)
    with open(stamp, "w") as f:
        json.dump(spec, f)
    return root


def blocks(text, is_separator):
    groups, group = set(), []
    for line in text.splitlines():
        if is_separator(line):
            if group:
                groups.add(frozenset(group))
            group = []
        else:
            group.append(os.path.abspath(line))
    if group:
        groups.add(frozenset(group))
    return groups


def rdfind_groups(results):
    by_id = {}
    with open(results, encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            fields = line.rstrip("\n").split(" ", 7)
            by_id.setdefault(abs(int(fields[1])), set()).add(os.path.abspath(fields[7]))
    return {frozenset(g) for g in by_id.values() if len(g) > 1}


def programs(exe, workdir):
    """name -> (command for a tree, groups parsed from stdout and the work dir)."""
    results = os.path.join(workdir, "rdfind-results.txt")
    return {
        "pomiruka-scan": (lambda root: [exe, root],
                          lambda out: blocks(out, lambda l: l == SEPARATOR)),
        "fdupes": (lambda root: ["fdupes", "-r", "-q", root], lambda out: blocks(out, lambda l: l == "")),
        "jdupes": (lambda root: ["jdupes", "-r", "-q", root], lambda out: blocks(out, lambda l: l == "")),
        "rmlint": (lambda root: ["rmlint", "-T", "df", "-o", "fdupes:stdout", root],
                   lambda out: blocks(out, lambda l: l == "")),
        "rdfind": (lambda root: ["rdfind", "-dryrun", "true", "-outputname", results, root],
                   lambda out: rdfind_groups(results)),
    }


def run_once(command, workdir, capture):
    """Wall time in seconds, peak resident memory in KiB, stdout (when captured).

    GNU time reports the peak of the program alone; a child forked from this
    interpreter would count the interpreter's pages until its exec."""
    report = os.path.join(workdir, "time-report.txt")
    out = subprocess.PIPE if capture else subprocess.DEVNULL
    start = time.perf_counter()
    child = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report] + command, cwd=workdir,
                           stdout=out, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    with open(report) as f:
        peak = int(f.read().split()[-1])
    text = child.stdout if capture else b""
    return elapsed, peak, text.decode("utf-8", "surrogateescape")


def bench_tree(name, root, progs, runs, workdir):
    print("\n### %s: %s\n" % (name, describe(name)))
    reference = None
    agreement = {}
    for prog, (command, parse) in progs.items():
        _, _, out = run_once(command(root), workdir, capture=True)  # also warms the cache
        groups = parse(out)
        if reference is None:
            reference = groups
        agreement[prog] = (len(groups), sum(len(g) for g in groups), groups == reference)

    times = {p: [] for p in progs}
    memory = {p: 0 for p in progs}
    for _ in range(runs):
        for prog, (command, _) in progs.items():
            elapsed, rss, _ = run_once(command(root), workdir, capture=False)
            times[prog].append(elapsed)
            memory[prog] = max(memory[prog], rss)
    medians = {p: statistics.median(t) for p, t in times.items()}
    fastest = min(medians.values())
    print("| program | median s (%d runs) | × fastest | peak RSS MiB | groups | files | same groups |" % runs)
    print("|---|---:|---:|---:|---:|---:|---|")
    for prog in sorted(progs, key=lambda p: medians[p]):
        count, files, same = agreement[prog]
        print("| %s | %.3f | %.2f | %.1f | %d | %d | %s |" % (
            prog, medians[prog], medians[prog] / fastest, memory[prog] / 1024.0, count, files,
            "yes" if same else "NO"))


def describe(name):
    spec = TREES[name]
    if spec["min"] == spec["max"]:
        return "%d files of %d bytes, %d duplicate pairs" % (spec["files"], spec["min"], spec["copies"])
    return "%d files of %d B to %d MiB in %d nested folders, %d surplus copies" % (
        spec["files"], spec["min"], spec["max"] >> 20, spec["folders"], spec["copies"])


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe", default=os.path.join(here, "..", "build", "native", "cli", "pomiruka-scan"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--dir", default=os.path.join(tempfile.gettempdir(), "pomiruka-bench"))
    parser.add_argument("--tree", choices=sorted(TREES), action="append")
    args = parser.parse_args()

    exe = os.path.abspath(args.exe)
    os.makedirs(args.dir, exist_ok=True)
    workdir = tempfile.mkdtemp(prefix="work-", dir=args.dir)  # where peers drop their files
    progs = programs(exe, workdir)
    if not os.access("/usr/bin/time", os.X_OK):
        sys.exit("/usr/bin/time is missing: run bench/install.sh")
    for prog, (command, _) in progs.items():
        if shutil.which(command("x")[0]) is None:
            sys.exit("%s is missing: run bench/install.sh" % prog)
    print("pomiruka-scan: %s; %d CPUs" % (exe, os.cpu_count()))
    for name in args.tree or ["mixed", "small"]:
        root = ensure_tree(args.dir, name)
        bench_tree(name, root, progs, args.runs, workdir)
    shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
