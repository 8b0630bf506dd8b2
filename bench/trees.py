"""The trees the benchmark searches: what each holds, how it is made, and keeping it between runs.

Every generated tree is made from a fixed seed, once, into BASE/NAME; BASE/NAME.json holds the description it
was made from, and a tree whose description changed is made again. A tree "in place" is a folder of the machine
searched where it stands: never made, copied or changed.
"""
import json
import os
import random
import shutil
import sys

CHUNK = 65536  # the unit the search reads and compares in

TREES = {
    # Log-uniform sizes in nested folders; each copy is of a different original, so copies come as pairs.
    "mixed": {"kind": "sized", "files": 20000, "copies": 2000, "min": 1024, "max": 2 << 20, "folders": 200,
              "seed": 1},
    # One size for every file: the leader rule alone would compare every pair.
    "small": {"kind": "sized", "files": 5000, "copies": 50, "min": 4096, "max": 4096, "folders": 20, "seed": 2},
    # One size, one first chunk: only a later chunk tells the files apart. Each original is a shared base with
    # one chunk replaced, the chunk drawn from "differ" (chunk 1 is the second; 13 and 15 are skipped at 50 %,
    # 1, 2, 13, 14 and 15 at 25 %, so coarser precisions legitimately find larger groups).
    "prefix": {"kind": "prefix", "files": 2000, "copies": 20, "size": 1 << 20, "folders": 20,
               "differ": [1, 1, 1, 2, 4, 8, 12, 13, 14, 15], "seed": 3},
    # Many small files in deep folders: the walks and the per-file costs dominate, and sizes repeat often.
    # Its 4,000 grouped files stay below the 4,096 rows a search lists, so the groups can be compared whole.
    "many": {"kind": "many", "files": 200000, "copies": 2000, "min": 512, "max": 8192, "leaves": 5000,
             "depth": [8, 12], "fanout": 3, "seed": 4},
    # The machine's own files, as a user's disk holds them: many small text files, links, hard links, empty files.
    "usr-share": {"kind": "in-place", "path": "/usr/share"},
    # The machine's libraries: fewer, larger files than /usr/share, many of them links to one another.
    "usr-lib": {"kind": "in-place", "path": "/usr/lib"},
    # A million tiny files: the per-file costs and the memory of the records decide. A share of the files are
    # copies of a pool of contents, so equal files come in groups of many, not only pairs.
    "million": {"kind": "million", "files": 1000000, "folders": 10000, "min": 1, "max": 4096, "pool": 50000,
                "copied": 0.4, "seed": 5},
    # About one file a folder, folders 2 to 7 deep, as a source tree, node_modules or a mail store holds them:
    # the walk's cost per folder decides. A tenth of the files are copies of others.
    "small-folders": {"kind": "small-folders", "files": 46000, "folders": 48500, "depth": [2, 7], "min": 64,
                      "max": 16384, "copies": 4600, "seed": 7},
    # Large files, as a folder of videos or disk images holds them: each search is bound by reading the files
    # whose size another shares, the copies.
    "big-files": {"kind": "sized", "files": 24, "copies": 8, "min": 32 << 20, "max": 128 << 20, "folders": 4,
                  "seed": 8},
    # A photo library: files of a few MiB whose sizes seldom repeat but for the copies of a few imports.
    "photos": {"kind": "sized", "files": 800, "copies": 100, "min": 1 << 20, "max": 5 << 20, "folders": 40,
               "seed": 9},
    # A second copy of a tree beside its original, as a backup or a copied photo library leaves it: every file is
    # in a pair, so the grouped rows are as many as the files. pomiruka-scan lists them all (--all) here.
    "twice": {"kind": "twice", "folders": 200, "files": 1000, "min": 1, "max": 4096, "seed": 6, "all": True},
}


def lists_all(root):
    """Whether pomiruka-scan lists every group (--all) on the tree at root: where nearly every file is grouped."""
    spec = TREES.get(os.path.basename(root.rstrip(os.sep)), {})
    return spec.get("all", False) and spec.get("kind") != "in-place"


def describe(name):
    spec = TREES[name]
    kind = spec["kind"]
    if kind == "in-place":
        return "%s, searched in place (read only)" % spec["path"]
    if kind == "million":
        return "%d files of %d B to %d KiB in %d folders, %d %% of them copies of %d contents" % (
            spec["files"], spec["min"], spec["max"] >> 10, spec["folders"], round(spec["copied"] * 100),
            spec["pool"])
    if kind == "sized" and spec["min"] == spec["max"]:
        return "%d files of %d bytes, %d duplicate pairs" % (spec["files"], spec["min"], spec["copies"])
    if kind == "sized":
        return "%d files of %d B to %d MiB in %d nested folders, %d surplus copies" % (
            spec["files"], spec["min"], spec["max"] >> 20, spec["folders"], spec["copies"])
    if kind == "prefix":
        return ("%d files of %d MiB with the same first 64 KiB, each differing in one later chunk "
                "(chunk drawn from %s), %d duplicate pairs" % (
                    spec["files"], spec["size"] >> 20, sorted(set(spec["differ"])), spec["copies"]))
    if kind == "small-folders":
        return "%d files of %d B to %d KiB in %d folders %d to %d deep, %d of them copies" % (
            spec["files"], spec["min"], spec["max"] >> 10, spec["folders"], spec["depth"][0], spec["depth"][1],
            spec["copies"])
    if kind == "twice":
        return "two copies of one tree of %d folders of %d files of %d B to %d KiB: %d files, every one in a pair" % (
            spec["folders"], spec["files"], spec["min"], spec["max"] >> 10, 2 * spec["folders"] * spec["files"])
    return "%d files of %d B to %d KiB in %d leaf folders %d to %d deep, %d duplicate pairs" % (
        spec["files"], spec["min"], spec["max"] >> 10, spec["leaves"], spec["depth"][0], spec["depth"][1],
        spec["copies"])


def nested_folders(root, rng, count):
    folders = [root]
    for i in range(count):
        folders.append(os.path.join(rng.choice(folders), "d%d" % i))
    return folders


def deep_folders(root, rng, spec):
    """Leaf folders of random depth whose names repeat per level, so upper levels are shared."""
    low, high = spec["depth"]
    leaves = set()
    while len(leaves) < spec["leaves"]:
        depth = rng.randint(low, high)
        leaves.add(os.path.join(root, *("d%d" % rng.randrange(spec["fanout"]) for _ in range(depth))))
    return sorted(leaves)


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)


def add_copies(rng, originals, folders, count):
    for i, source in enumerate(rng.sample(originals, count)):
        shutil.copyfile(source, os.path.join(rng.choice(folders), "copy%d.bin" % i))


def make_sized(root, spec, rng):
    folders = nested_folders(root, rng, spec["folders"])
    for folder in folders:
        os.makedirs(folder, exist_ok=True)
    originals = []
    ratio = spec["max"] / spec["min"]
    for i in range(spec["files"] - spec["copies"]):
        path = os.path.join(rng.choice(folders), "f%d.bin" % i)
        write(path, rng.randbytes(int(spec["min"] * ratio ** rng.random())))
        originals.append(path)
    add_copies(rng, originals, folders, spec["copies"])


def make_prefix(root, spec, rng):
    folders = nested_folders(root, rng, spec["folders"])
    for folder in folders:
        os.makedirs(folder, exist_ok=True)
    base = rng.randbytes(spec["size"])
    originals = []
    for i in range(spec["files"] - spec["copies"]):
        chunk = rng.choice(spec["differ"])
        data = bytearray(base)
        data[chunk * CHUNK:(chunk + 1) * CHUNK] = rng.randbytes(CHUNK)
        path = os.path.join(rng.choice(folders), "f%d.bin" % i)
        write(path, data)
        originals.append(path)
    add_copies(rng, originals, folders, spec["copies"])


def make_many(root, spec, rng):
    folders = deep_folders(root, rng, spec)
    for folder in folders:
        os.makedirs(folder, exist_ok=True)
    originals = []
    for i in range(spec["files"] - spec["copies"]):
        path = os.path.join(rng.choice(folders), "f%d.bin" % i)
        write(path, rng.randbytes(rng.randint(spec["min"], spec["max"])))
        originals.append(path)
    add_copies(rng, originals, folders, spec["copies"])


def make_million(root, spec, rng):
    """Folders two levels deep, as many at each; files written with bare system calls, or making a million of
    them would take most of an hour."""
    side = max(1, round(spec["folders"] ** 0.5))
    folders = [os.path.join(root, "d%03d" % (i // side), "e%03d" % (i % side)) for i in range(spec["folders"])]
    for folder in folders:
        os.makedirs(folder, exist_ok=True)
    pool = [rng.randbytes(rng.randint(spec["min"], spec["max"])) for _ in range(spec["pool"])]
    flags = os.O_WRONLY | os.O_CREAT | os.O_TRUNC
    for i in range(spec["files"]):
        if rng.random() < spec["copied"]:
            data = rng.choice(pool)
        else:
            data = rng.randbytes(rng.randint(spec["min"], spec["max"]))
        fd = os.open(os.path.join(folders[i % len(folders)], "f%d.bin" % i), flags, 0o644)
        os.write(fd, data)
        os.close(fd)


def make_small_folders(root, spec, rng):
    """Each folder under a random one that is not yet at the deepest level; the files in folders at least the
    least depth deep."""
    low, high = spec["depth"]
    folders = [(root, 0)]
    open_ones = [0]  # the folders that may take a subfolder
    for i in range(spec["folders"]):
        parent, depth = folders[rng.choice(open_ones)]
        folders.append((os.path.join(parent, "d%d" % i), depth + 1))
        if depth + 1 < high:
            open_ones.append(len(folders) - 1)
    for folder, _ in folders:
        os.makedirs(folder, exist_ok=True)
    places = [folder for folder, depth in folders if depth >= low] or [root]
    flags = os.O_WRONLY | os.O_CREAT | os.O_TRUNC
    contents = []
    for i in range(spec["files"]):
        if i >= spec["files"] - spec["copies"]:
            data = rng.choice(contents)
        else:
            data = rng.randbytes(rng.randint(spec["min"], spec["max"]))
            contents.append(data)
        fd = os.open(os.path.join(rng.choice(places), "f%d.txt" % i), flags, 0o644)
        os.write(fd, data)
        os.close(fd)


def make_twice(root, spec, rng):
    """The tree under a/, and the same files again under b/; written with bare system calls, as the million's."""
    flags = os.O_WRONLY | os.O_CREAT | os.O_TRUNC
    for i in range(spec["folders"]):
        folders = [os.path.join(root, copy, "d%03d" % i) for copy in ("a", "b")]
        for folder in folders:
            os.makedirs(folder, exist_ok=True)
        for j in range(spec["files"]):
            data = rng.randbytes(rng.randint(spec["min"], spec["max"]))
            for folder in folders:
                fd = os.open(os.path.join(folder, "f%04d.bin" % j), flags, 0o644)
                os.write(fd, data)
                os.close(fd)


MAKERS = {"small-folders": make_small_folders, "twice": make_twice, "sized": make_sized, "prefix": make_prefix, "many": make_many, "million": make_million}


def ensure_tree(base, name):
    spec = TREES[name]
    if spec["kind"] == "in-place":
        if not os.path.isdir(spec["path"]):
            sys.exit("%s is not a folder on this machine: leave the tree %s out" % (spec["path"], name))
        return spec["path"]
    root = os.path.join(base, name)
    stamp = os.path.join(base, name + ".json")
    try:
        with open(stamp) as f:
            if json.load(f) == spec and os.path.isdir(root):
                return root
    except (OSError, ValueError):
        pass
    shutil.rmtree(root, ignore_errors=True)
    print("making tree %s in %s ..." % (name, root), file=sys.stderr, flush=True)
    MAKERS[spec["kind"]](root, spec, random.Random(spec["seed"]))
    with open(stamp, "w") as f:
        json.dump(spec, f)
    return root


def tree_stats(root):
    """Files, folders, bytes, and the bytes of files whose size another file shares (what a finder may read)."""
    sizes = []
    folders = 0
    for folder, _, names in os.walk(root):
        folders += 1
        for name in names:
            sizes.append(os.lstat(os.path.join(folder, name)).st_size)
    count = {}
    for size in sizes:
        count[size] = count.get(size, 0) + 1
    shared = sum(size for size in sizes if count[size] > 1)
    return {"files": len(sizes), "folders": folders, "bytes": sum(sizes), "shared_bytes": shared}
