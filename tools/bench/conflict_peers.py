#!/usr/bin/env python3
"""Nodes, seconds and learned clauses with clause learning off and on, beside HiGHS.

For side-by-side comparison only; nothing of the peer's is linked or copied.
Per model, one process each, one at a time, alternating who goes first:
ours through conflict_bench's search part (one thread, the analysis mode at
-1 and at 0: status, nodes, seconds, analyses, clauses, one-literal
fixings), HiGHS with "threads = 1".

  tools/bench/conflict_peers.py [--bench build/bench/tools/bench/conflict_bench] [--highs PATH]
                                [--limit 60] [--md FILE] [MODEL ...]
"""
import argparse
import os
import sys
import tempfile

from miplib_peers import ROOT, data_dir, field, highs_one_thread, model_file, run, shared

MODELS = ("stein27", "enigma", "p0201", "misc03", "mas74", "10teams")


def run_ours(name, limit):
    """conflict_bench's two search lines for name: {mode: row}."""
    cmd = [ARGS.bench, "--data", data_dir(), "--no-boxes", "--seconds", str(limit), name]
    out, wall, _ = run(cmd, 4 * limit + 120, ROOT)
    rows = {}
    for line in (out or "").splitlines():
        c = line.split()
        if len(c) == 10 and c[0] == name:
            rows[int(c[1])] = {"status": int(c[3]), "nodes": int(c[4]), "seconds": float(c[5]),
                               "analyses": int(c[6]), "clauses": int(c[7]), "fixings": int(c[8])}
    return rows


def run_highs(path, limit, scratch):
    out, wall, _ = highs_one_thread(ARGS.highs, path, limit, scratch, 2 * limit + 60)
    if out is None:
        return {"status": "killed", "nodes": None, "seconds": wall}
    report = out[out.find("Solving report"):] if "Solving report" in out else out
    return {"status": field(r"^\s*Status\s+(.+?)\s*$", report, str) or "no report",
            "nodes": field(r"^\s*Nodes\s+(\d+)", report, int),
            "seconds": field(r"^\s*Timing\s+(\S+)", report) or wall}


def ours_cell(r):
    if r is None:
        return "- | - | - | -"
    return "%d / %.2f (%d) | %d | %d | %d" % (r["nodes"], r["seconds"], r["status"], r["analyses"], r["clauses"],
                                             r["fixings"])


def main():
    global ARGS
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bench", default=os.path.join(ROOT, "build", "bench", "tools", "bench", "conflict_bench"))
    ap.add_argument("--highs", default=shared(os.path.join("tools", "highs")))
    ap.add_argument("--limit", type=int, default=60)
    ap.add_argument("--md")
    ap.add_argument("models", nargs="*")
    ARGS = ap.parse_args()
    folder = os.path.join(data_dir(), "miplib3")
    scratch = tempfile.mkdtemp(prefix="conflict-peers-")
    lines = ["| model | off: nodes / s (status) | analyses | clauses | fixings | on: nodes / s (status) | analyses | "
             "clauses | fixings | HiGHS nodes / s |", "|---" * 10 + "|"]
    for k, name in enumerate(ARGS.models or MODELS):
        path = model_file(folder, name)
        cells = {}

        def ours():
            cells["ours"] = run_ours(name, ARGS.limit)

        def peer():
            h = run_highs(path, ARGS.limit, scratch)
            cells["highs"] = "%s / %.2f (%s)" % (h["nodes"] if h["nodes"] is not None else "-", h["seconds"],
                                                 h["status"])

        for step in ((ours, peer) if k % 2 == 0 else (peer, ours)):
            step()
        rows = cells["ours"]
        lines.append("| %s | %s | %s | %s |" % (name, ours_cell(rows.get(-1)), ours_cell(rows.get(0)), cells["highs"]))
        print(lines[-1], flush=True)
    text = "\n".join(lines) + "\n"
    print(text)
    if ARGS.md:
        with open(ARGS.md, "w") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
