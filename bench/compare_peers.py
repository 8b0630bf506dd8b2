#!/usr/bin/env python3
"""Times pomiruka-scan, under every precision and at one thread, beside general duplicate finders on generated trees
and on the machine's own /usr/share and /usr/lib.

  bench/compare_peers.py [--exe build/native/cli/pomiruka-scan] [--runs 5] [--limit 120] [--cold] [--cache]
                         [--trees mixed small prefix many usr-share usr-lib million] [--precisions 100 50 25 0]
                         [--dir /tmp/pomiruka-bench]

Trees (made once, kept in --dir, remade when their description changes; see bench/trees.py):
  mixed   about 20,000 files of 1 KiB to 2 MiB (log-uniform sizes) in nested folders, 10 % surplus copies;
  small   5,000 files of exactly 4,096 bytes, 50 duplicate pairs among them;
  prefix  2,000 files of exactly 1 MiB with the same first 64 KiB, each differing from the others in one
          later chunk (the second, or one far in), 20 duplicate pairs;
  many    200,000 files of 0.5 to 8 KiB in leaf folders 8 to 12 deep, 2,000 duplicate pairs;
  usr-share  the machine's /usr/share, searched where it stands: read, never copied or changed;
  usr-lib    the machine's /usr/lib, the same way: fewer, larger files, many of them links;
  million    1,000,000 files of 1 B to 4 KiB in 10,000 folders, 40 % of them copies of 50,000 contents
          (making it takes some minutes, once);
  small-folders  46,000 files of 64 B to 16 KiB in 48,500 folders 2 to 7 deep, about one a folder, as a source
          tree holds them, a tenth of them copies;
  big-files  24 files of 32 to 128 MiB, 8 of them copies;
  photos  800 files of 1 to 5 MiB in 40 folders, 100 of them copies;
  twice   two copies of one tree of 200 folders of 1,000 files of 1 B to 4 KiB: 400,000 files, each in a pair;
          pomiruka-scan lists every group there (--all), as its rows are as many as the files.

For each tree it reads the whole tree once (so every run finds it in the cache), then runs each program once
with its output parsed, to compare the groups, and then --runs times more, the programs interleaved, and prints
one markdown table: the median wall time and the spread of the runs, the ratio to the fastest of those that
compare all contents (the peers and pomiruka-scan at 100 %), the peak resident memory (GNU time), its ratio
to the leanest peer's, the bytes each file of the tree costs ((the peak on the tree − the peak on an empty
folder) / files; each program is run once on an empty folder first), and the groups found. Floors of the tree run beside them: walking it (find listing the sizes, and fd, a parallel walker, listing
and sizing every file), reading every byte of it
once, and reading once every file whose size another file shares, by one reader and by 8 at once. A run longer
than --limit seconds is killed; the program is shown as slower than the limit and not run again on that tree.

With --cache pomiruka-scan also runs at 100 % with its digests' cache (--cache=FILE in the work folder): emptied
before each run (--cache-clear), the cost of a first search that keeps its digests, and warm, kept from the run
before, where a search reads only what changed; neither is a base of the ratios.

With --cold the page cache is dropped (echo 3 > /proc/sys/vm/drop_caches, after a sync) before every run of
every program and floor, the runs that collect the groups included, so every run reads from the disk; the
table's heading says so. Only root may drop the cache: without it --cold refuses to start. Empty files are left
out by every program (pomiruka-scan --no-empty, fdupes -n; the others leave them out by default).

pomiruka-scan runs at its default threads (POMIRUKA_THREADS removed from its environment: as many as the
hardware has, at most 8, but 1 on a rotating disk that is no hypervisor's; the heading line tells what the kernel
says of the trees' disk) under every precision (or those --precisions names), and at 100 % once more with
POMIRUKA_THREADS=1.

pomiruka-scan at 100 % should find exactly the peers' groups; at 50, 25 and 0 % it may merge groups, which the
table shows as "coarser". Groups are compared by the files their paths lead to, so a file one program lists under
a link and another under its own name counts as the same. It reports; it asserts nothing. Peers: bench/install.sh installs them.
"""
import argparse
import errno
import os
import platform
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
import trees  # noqa: E402

SEPARATOR = "-" * 40
PRECISIONS = (100, 50, 25, 0)
PEERS = ("fdupes", "jdupes", "rmlint", "rdfind")
THREADS = "POMIRUKA_THREADS"


def self_label(precision, one_thread=False):
    return "pomiruka-scan %d %%, %s" % (precision, "1 thread" if one_thread else "default threads")


def file_key(path):
    """What a listed path stands for: the file it leads to (device and inode), so that a file listed under a link
    by one program and under its own name by another is the same entry; the path itself when it leads nowhere."""
    try:
        st = os.stat(path)
        return (st.st_dev, st.st_ino)
    except OSError:
        return os.path.abspath(path)


def blocks(text, is_separator):
    groups, group = set(), []
    for line in text.splitlines():
        if is_separator(line):
            if group:
                groups.add(frozenset(group))
            group = []
        else:
            group.append(file_key(line))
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
            by_id.setdefault(abs(int(fields[1])), set()).add(file_key(fields[7]))
    return {frozenset(g) for g in by_id.values() if len(g) > 1}


class Program:
    """One row of the table: a command for a tree, for a duplicate finder how to read its groups, and the
    environment it runs in (None: this one's; else this one's with the given variables set, or removed where
    None)."""

    def __init__(self, label, kind, command, parse=None, env=None):
        self.label, self.kind, self.command, self.parse = label, kind, command, parse
        self.env = None
        if env is not None:
            self.env = {k: v for k, v in os.environ.items() if k not in env}
            self.env.update((k, v) for k, v in env.items() if v is not None)


# Reads each file named on standard input once, to its end, through one reused buffer: only open, read and
# close per file. (cat maps and unmaps a fresh buffer for every file, which doubles the cost of small files.)
# With "shared" it reads only the files whose size another file shares, as a finder comparing contents may have
# to; the lstat that takes costs what a finder's walk spends on sizes anyway. The buffer is mapped, so it starts
# on a page: on some processors the kernel copies into a buffer 8 or 16 bytes past an alignment 4 to 5 times
# slower, and a heap buffer's place shifts with whatever was allocated before it. With n readers it forks into n
# processes, each reading every n-th file.
READER = """
import collections, mmap, os, sys
paths = [p for p in sys.stdin.buffer.read().split(b"\\0") if p]
if sys.argv[1] == "shared":
    sizes = [os.lstat(p).st_size for p in paths]
    count = collections.Counter(sizes)
    paths = [p for p, size in zip(paths, sizes) if count[size] > 1]
readers, share = int(sys.argv[2]), 0
for i in range(1, readers):
    if os.fork() == 0:
        share = i
        break
view = memoryview(mmap.mmap(-1, 1 << 17))
for path in paths[share::readers]:
    fd = os.open(path, os.O_RDONLY)
    while os.readv(fd, [view]) == len(view):
        pass
    os.close(fd)
if share:
    os._exit(0)
for _ in range(1, readers):
    os.wait()
"""


def reader(root, which, readers=1):
    # -I -S: no site packages, which would add tens of milliseconds of start-up to a floor.
    return ["sh", "-c", 'find "$1" -type f -print0 | "$2" -I -S -c "$3" "$4" "$5"', "sh", root, sys.executable,
            READER, which, str(readers)]


def all_rows(root):
    return ["--all"] if trees.lists_all(root) else []


def programs(exe, workdir, precisions=PRECISIONS, cache=False):
    results = os.path.join(workdir, "rdfind-results.txt")
    rows = [
        Program("floor: walk", "floor", lambda root: ["find", root, "-type", "f", "-printf", "%s\n"]),
        # A parallel walker, listing every file with its size: the reference for a walk on many threads.
        Program("floor: walk by fd, parallel", "floor",
                lambda root: ["fdfind", "-u", "-t", "f", "-S", "-100000000k", ".", root]),
        Program("floor: read all", "floor", lambda root: reader(root, "all")),
        Program("floor: read shared sizes", "floor", lambda root: reader(root, "shared")),
        Program("floor: read shared sizes, 8 readers", "floor", lambda root: reader(root, "shared", 8)),
    ]
    ours = lambda out: blocks(out, lambda l: l == SEPARATOR)
    for p in precisions:
        rows.append(Program(self_label(p), "self",
                            lambda root, p=p: [exe, "--no-empty", "--precision=%d" % p] + all_rows(root) + [root],
                            ours, {THREADS: None}))
        if p == 100:
            rows.append(Program(self_label(p, one_thread=True), "self",
                                lambda root: [exe, "--no-empty", "--precision=100"] + all_rows(root) + [root], ours,
                                {THREADS: "1"}))
    if cache:
        # The digests' cache: emptied before each run, the cost of a first search that keeps its digests; and
        # kept from the run before (the groups' run warms it), where only what changed is read.
        emptied = os.path.join(workdir, "emptied.sqlite")
        warm = os.path.join(workdir, "warm.sqlite")
        rows.append(Program("pomiruka-scan 100 %, --cache emptied first", "self",
                            lambda root: [exe, "--no-empty", "--precision=100", "--cache-clear", "--cache=" + emptied]
                            + all_rows(root) + [root], ours, {THREADS: None}))
        rows.append(Program("pomiruka-scan 100 %, warm --cache", "self",
                            lambda root: [exe, "--no-empty", "--precision=100", "--cache=" + warm] + all_rows(root)
                            + [root], ours, {THREADS: None}))
    empty_line = lambda out: blocks(out, lambda l: l == "")
    rows += [
        Program("fdupes", "peer", lambda root: ["fdupes", "-r", "-n", "-q", root], empty_line),
        Program("jdupes", "peer", lambda root: ["jdupes", "-r", "-q", root], empty_line),
        Program("rmlint", "peer", lambda root: ["rmlint", "-T", "df", "-o", "fdupes:stdout", root], empty_line),
        Program("rdfind", "peer", lambda root: ["rdfind", "-dryrun", "true", "-outputname", results, root],
                lambda out: rdfind_groups(results)),
    ]
    return rows


DROP_CACHES = "/proc/sys/vm/drop_caches"


def drop_caches():
    """Writes the dirty pages out, then drops the clean ones with the dentries and inodes: the next run reads
    from the disk."""
    os.sync()
    with open(DROP_CACHES, "w") as f:
        f.write("3\n")


def run_once(command, workdir, capture, limit, env=None, cold=False):
    """(wall time in seconds, peak resident memory in KiB, stdout when captured, exit status), or None past
    the limit. Cold: the page cache is dropped first, outside the time.

    GNU time reports the peak of the program alone; a child forked from this interpreter would count the
    interpreter's pages until its exec. The run gets a session of its own, so a run past the limit is ended
    with everything it started (a pipeline's find and reader). The wait blocks rather than polls: a polled
    wait would round every time up to its polling step."""
    report = os.path.join(workdir, "time-report.txt")
    if os.path.exists(report):
        os.remove(report)
    if cold:
        drop_caches()
    start = time.perf_counter()
    child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", report] + command, cwd=workdir,
                             stdout=subprocess.PIPE if capture else subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, start_new_session=True, env=env)
    expired = threading.Event()

    def expire():
        expired.set()
        os.killpg(child.pid, signal.SIGKILL)

    timer = threading.Timer(limit, expire) if limit else None
    if timer:
        timer.start()
    out, _ = child.communicate()
    elapsed = time.perf_counter() - start
    if timer:
        timer.cancel()
        timer.join()
    if expired.is_set():
        return None
    with open(report) as f:
        peak = int(f.read().split()[-1])
    return elapsed, peak, (out or b"").decode("utf-8", "surrogateescape"), child.returncode


ROWS = 4096  # a search lists at most this many grouped files, the first in size order


def within(inner, outer):
    """True when every group of inner lies inside one group of outer."""
    where = {}
    for i, group in enumerate(outer):
        for path in group:
            where[path] = i
    return all(path in where for group in inner for path in group) and all(
        len({where[path] for path in group}) == 1 for group in inner)


def relation(groups, reference, cut):
    """How a finder's groups stand to the peers': the same, coarser (reference groups merged, as sampling fewer
    chunks or none may do), or different. pomiruka-scan's list stops at ROWS files; one that long (cut) is
    compared on the files it holds."""
    if reference is None:
        return "no peer finished"
    if not cut:
        if groups == reference:
            return "same"
        return "coarser" if within(reference, groups) else "DIFFERENT"
    # The rows are the first grouped files in size order, so every group of the last sizes listed may be cut
    # short: the same groups, as far as listed, when each listed group lies in one of the peers' and each of
    # theirs, cut to the listed files, in one listed group.
    listed = set().union(*groups)
    seen = {frozenset(r & listed) for r in reference} - {frozenset()}
    if within(groups, reference) and within(seen, groups):
        return "same (list cut at %d rows)" % ROWS
    return ("coarser (list cut at %d rows)" % ROWS) if within(seen, groups) else "DIFFERENT"


def peer_reference(found):
    """The groups most peers that finished agree on, or None when none finished."""
    results = [found[p] for p in PEERS if p in found]
    if not results:
        return None
    return max(results, key=lambda groups: sum(groups == other for other in results))


def progress(text):
    print(text, file=sys.stderr, flush=True)


def mib(count):
    return count / float(1 << 20)


def empty_peaks(progs, base, workdir):
    """Each program's peak resident memory, in KiB, on an empty folder: what it needs before any file."""
    empty = os.path.join(base, "empty")
    os.makedirs(empty, exist_ok=True)
    peaks = {}
    for prog in progs:
        result = run_once(prog.command(empty), workdir, capture=False, limit=None, env=prog.env)
        peaks[prog.label] = result[1]
    return peaks


def bench_tree(name, root, progs, runs, limit, workdir, cold=False, empty=None):
    stats = trees.tree_stats(root)
    print("\n### %s: %s%s\n" % (name, trees.describe(name),
                               " — cold: the page cache dropped before every run" if cold else " — warm"))
    print("%d files in %d folders, %.1f MiB; %.1f MiB in files whose size another file shares. "
          "Load average at the start: %.2f.%s\n" % (stats["files"], stats["folders"], mib(stats["bytes"]),
                                                    mib(stats["shared_bytes"]), os.getloadavg()[0],
                                                    " pomiruka-scan lists every group (--all)." if trees.lists_all(root)
                                                    else ""))
    if not cold:
        progress("%s: reading the tree into the cache ..." % name)
        warm = next(p for p in progs if p.label == "floor: read all")
        run_once(warm.command(root), workdir, capture=False, limit=None)

    found, status, rows, too_slow = {}, {}, {}, set()
    for prog in progs:
        if prog.parse is None:
            continue
        progress("%s: %s, groups ..." % (name, prog.label))
        result = run_once(prog.command(root), workdir, capture=True, limit=limit, env=prog.env, cold=cold)
        if result is None:
            too_slow.add(prog.label)
        else:
            found[prog.label] = prog.parse(result[2])
            status[prog.label] = result[3]
            # Counted in rows, not files: rows of one file under two paths are two.
            rows[prog.label] = sum(1 for line in result[2].splitlines() if line and line != SEPARATOR)

    times = {p.label: [] for p in progs}
    memory = {p.label: 0 for p in progs}
    for run in range(runs):
        progress("%s: run %d of %d ..." % (name, run + 1, runs))
        for prog in progs:
            if prog.label in too_slow:
                continue
            result = run_once(prog.command(root), workdir, capture=False, limit=limit, env=prog.env, cold=cold)
            if result is None:
                too_slow.add(prog.label)
                continue
            times[prog.label].append(result[0])
            memory[prog.label] = max(memory[prog.label], result[1])

    medians = {p: statistics.median(t) for p, t in times.items() if t and p not in too_slow}
    # The base of the ratios: the fastest of those that compare every byte they must.
    full = [p.label for p in progs
            if p.label in medians and (p.kind == "peer" or p.label.startswith("pomiruka-scan 100 %"))
            and "--cache" not in p.label]
    fastest = min(medians[p] for p in full) if full else None
    reference = peer_reference(found)

    # The base of the memory ratio: the leanest peer.
    peers_memory = [memory[p] for p in PEERS if p in medians]
    leanest = min(peers_memory) if peers_memory else None
    empty = empty or {}

    print("| | median s (%d runs) | spread s | × fastest | peak RSS MiB | × leanest peer | B / file | groups "
          "| files in groups | groups vs peers |" % runs)
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---|")
    for prog in progs:
        label = prog.label
        if label in medians:
            spread = "%.3f–%.3f" % (min(times[label]), max(times[label]))
            cells = ["%.3f" % medians[label], spread,
                     "%.2f" % (medians[label] / fastest) if fastest else "—", "%.1f" % mib(memory[label] * 1024),
                     "%.2f" % (memory[label] / leanest) if leanest else "—",
                     "%.0f" % ((memory[label] - empty[label]) * 1024.0 / stats["files"])
                     if label in empty and stats["files"] else "—"]
        else:
            cells = ["> %g" % limit, "—", "> %.0f" % (limit / fastest) if fastest else "—", "—", "—", "—"]
        if prog.parse is None:
            cells += ["—", "—", "—"]
        elif label in found:
            groups = found[label]
            # A cut list may end a row short: a last group left with one row is dropped.
            verdict = relation(groups, reference,
                               prog.kind == "self" and rows[label] >= ROWS - 1 and not trees.lists_all(root))
            if status[label] not in (0, 1):  # 1: pomiruka-scan found no duplicates
                verdict += " (exit status %d)" % status[label]
            cells += [str(len(groups)), str(sum(len(g) for g in groups)), verdict]
        else:
            cells += ["—", "—", "not known (past the limit)"]
        print("| %s | %s |" % (label, " | ".join(cells)))

    finished = [p for p in PEERS if p in found]
    agree = [p for p in finished if found[p] == reference]
    ours = found.get(self_label(100))
    if ours is None or reference is None:
        verdict = "not known: pomiruka-scan at 100 %% %s, peers finished: %s" % (
            "past the limit" if ours is None else "finished", ", ".join(finished) or "none")
    else:
        verdict = "%s (peers that agree with each other: %s%s)" % (
            "yes" if ours == reference else "NO", ", ".join(agree),
            "; differing: " + ", ".join(p for p in finished if p not in agree) if len(agree) < len(finished) else "")
    print("\nSame groups as the peers at 100 %%: %s.\n" % verdict, flush=True)


def version(command):
    try:
        out = subprocess.run(command, capture_output=True, text=True, timeout=10)
    except OSError:
        return "?"
    text = (out.stdout or out.stderr).strip().splitlines()
    return text[0].strip() if text else "?"


def read_line(path):
    try:
        with open(path) as f:
            return f.readline().strip()
    except OSError:
        return ""


def disk_kind(folder):
    """What the kernel says of the disk below folder and the names it goes by, which pomiruka-scan's default
    threads follow (a hypervisor's disk is no rotating disk, whatever its flag)."""
    device = os.stat(folder).st_dev
    if os.major(device) == 0:
        return "no block device"
    disk = os.path.realpath("/sys/dev/block/%d:%d" % (os.major(device), os.minor(device)))
    if os.path.exists(os.path.join(disk, "partition")):
        disk = os.path.dirname(disk)
    flag = read_line(os.path.join(disk, "queue", "rotational"))
    kind = {"1": "rotating", "0": "not rotating"}.get(flag, "of unknown kind")
    names = [os.path.basename(disk)]
    driver = os.path.join(disk, "device", "driver")
    if os.path.exists(driver):
        names.append("driver " + os.path.basename(os.path.realpath(driver)))
    names += [what + " " + text for what in ("vendor", "model")
              if (text := read_line(os.path.join(disk, "device", what)))]
    return "a disk the kernel reports as %s: %s" % (kind, ", ".join(names))


def describe_setup(exe, here, base):
    repo = os.path.dirname(here)
    commit = version(["git", "-C", repo, "rev-parse", "--short", "HEAD"])
    dirty = version(["git", "-C", repo, "status", "--porcelain", "--", "engine", "platform", "cli"])
    cpu = "?"
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(line.split(":", 1)[1].strip() for line in f if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    built = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(os.path.getmtime(exe)))
    print("pomiruka-scan: %s, built %s; the source checkout is now at %s%s" % (
        exe, built, commit, ", engine/platform/cli modified" if dirty not in ("", "?") else ""))
    print("peers: %s; %s; %s; %s" % (version(["fdupes", "--version"]), version(["jdupes", "-v"]),
                                     version(["rmlint", "--version"]), version(["rdfind", "-v"])))
    print("machine: %s, %d CPUs, Linux %s; trees on %s (%s, %s)" % (
        cpu, os.cpu_count(), platform.release(), base,
        version(["stat", "-f", "-c", "%T", base]), disk_kind(base)))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe", default=os.path.join(here, "..", "build", "native", "cli", "pomiruka-scan"))
    parser.add_argument("--runs", type=int, default=5, help="timed runs per program and tree (default 5)")
    parser.add_argument("--limit", type=float, default=120.0, help="seconds a run may take (default 120)")
    parser.add_argument("--dir", default=os.path.join(tempfile.gettempdir(), "pomiruka-bench"))
    parser.add_argument("--trees", nargs="+", choices=list(trees.TREES), default=list(trees.TREES))
    parser.add_argument("--precisions", nargs="+", type=int, choices=PRECISIONS, default=list(PRECISIONS),
                        help="the precisions pomiruka-scan runs at (default all)")
    parser.add_argument("--cache", action="store_true",
                        help="also run pomiruka-scan with the digests' cache, emptied before each run and warm")
    parser.add_argument("--cold", action="store_true",
                        help="drop the page cache before every run (root only)")
    args = parser.parse_args()

    if args.cold:
        # Refused before anything runs: a table half cold would mislead.
        if os.geteuid() != 0:
            sys.exit("--cold drops the page cache before every run, which only root may do: "
                     "run the benchmark as root, or leave --cold out")
        try:
            drop_caches()
        except OSError as error:
            sys.exit("--cold: cannot drop the page cache (%s: %s)" % (DROP_CACHES, os.strerror(error.errno or
                                                                                               errno.EIO)))

    exe = os.path.abspath(args.exe)
    if not os.access(exe, os.X_OK):
        sys.exit("%s is missing: build it first (cmake --preset native && cmake --build --preset native)" % exe)
    if not os.access("/usr/bin/time", os.X_OK):
        sys.exit("/usr/bin/time is missing: run bench/install.sh")
    for peer in PEERS + ("fdfind",):
        if subprocess.run(["sh", "-c", "command -v " + peer], stdout=subprocess.DEVNULL).returncode != 0:
            sys.exit("%s is missing: run bench/install.sh" % peer)
    base = os.path.abspath(args.dir)
    os.makedirs(base, exist_ok=True)
    workdir = tempfile.mkdtemp(prefix="work-", dir=base)  # where peers drop their files
    try:
        describe_setup(exe, here, base)
        print("runs: %s" % ("cold, the page cache dropped before every run of every program and floor" if args.cold
                            else "warm, every tree read into the page cache first"))
        progs = programs(exe, workdir, args.precisions, args.cache)
        progress("an empty folder, for what each program needs before any file ...")
        empty = empty_peaks(progs, base, workdir)
        for name in args.trees:
            root = trees.ensure_tree(base, name)
            bench_tree(name, root, progs, args.runs, args.limit, workdir, args.cold, empty)
    finally:
        for entry in os.listdir(workdir):
            os.remove(os.path.join(workdir, entry))
        os.rmdir(workdir)


if __name__ == "__main__":
    main()
