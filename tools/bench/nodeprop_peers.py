#!/usr/bin/env python3
"""Node presolve figures beside HiGHS: per model, this library's MIP optimizer with
ZRV_PARAM_PRESLVND -1, 0 and 1 (one thread, nodeprop_bench --search) and HiGHS
(threads = 1), run one at a time and alternating per model (HiGHS first on even
rows, last on odd rows). Prints nodes and seconds of every run, and for our runs
with node presolve the integer bounds it wrote into node problems and the nodes
it found empty.

  tools/bench/nodeprop_peers.py [--bench build/bench/tools/bench/nodeprop_bench] [--highs PATH]
                                [--limit SECONDS] [MODEL ...]

For side-by-side comparison only; nothing of the peer's is linked or copied.
"""
import argparse
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import miplib_peers  # noqa: E402

MODELS = ["p0201", "p0548", "p2756", "lseu", "mod008", "misc03", "bell3a", "vpm1", "gesa2"]
SETTINGS = [-1, 0, 1]


def run_ours(setting, name, limit, scratch):
    out, wall = miplib_peers.run([ARGS.bench, "--search", str(setting), "--tilim", str(limit), "--data",
                                  ARGS.data, name], 2 * limit + 60, scratch)
    for line in (out or "").splitlines():
        cols = line.split("\t")
        if len(cols) == 9 and cols[0] == name:
            return {"status": cols[2], "nodes": int(cols[4]), "seconds": float(cols[5]), "moved": int(cols[7]),
                    "empty": int(cols[8])}
    return {"status": "error", "nodes": None, "seconds": wall, "moved": None, "empty": None}


def main():
    folder = os.path.join(ARGS.data, "miplib3")
    scratch = tempfile.mkdtemp(prefix="nodeprop-peers-")
    miplib_peers.ARGS = ARGS
    head = "%-8s" % "model" + "".join(" | %4s %9s %7s" % ("P%+d" % s, "nodes", "sec") for s in SETTINGS) + \
        " | %9s %9s %9s %9s" % ("moved 0", "empty 0", "moved 1", "empty 1") + " | %9s %7s %s" % (
            "HiGHS nodes", "sec", "status")
    print(head)
    print("-" * len(head))
    for k, name in enumerate(ARGS.models or MODELS):
        path = miplib_peers.model_file(folder, name)
        if not path:
            continue
        ours, h = {}, None
        if k % 2 == 0:
            h = miplib_peers.run_highs(path, ARGS.limit, scratch)
        for s in SETTINGS:
            ours[s] = run_ours(s, name, ARGS.limit, scratch)
        if k % 2 == 1:
            h = miplib_peers.run_highs(path, ARGS.limit, scratch)
        fmt = miplib_peers.fmt
        line = "%-8s" % name
        for s in SETTINGS:
            o = ours[s]
            line += " | %4s %9s %7s" % (o["status"], fmt(o["nodes"], "d"), fmt(o["seconds"], ".2f"))
        line += " | %9s %9s %9s %9s" % (fmt(ours[0]["moved"], "d"), fmt(ours[0]["empty"], "d"),
                                        fmt(ours[1]["moved"], "d"), fmt(ours[1]["empty"], "d"))
        line += " | %11s %7s %s" % (fmt(h["nodes"], "d"), fmt(h["seconds"], ".2f"), h["status"])
        print(line)
        sys.stdout.flush()


if __name__ == "__main__":
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--data", default=miplib_peers.data_dir())
    ap.add_argument("--bench", default=os.path.join(miplib_peers.ROOT, "build", "bench", "tools", "bench",
                                                    "nodeprop_bench"))
    ap.add_argument("--highs", default=miplib_peers.shared("tools/highs"))
    ap.add_argument("--limit", type=float, default=60)
    ap.add_argument("models", nargs="*")
    ARGS = ap.parse_args()
    main()
