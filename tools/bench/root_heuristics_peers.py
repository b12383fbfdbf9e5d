#!/usr/bin/env python3
"""The first incumbent per MIPLIB model: this library's default root beside HiGHS.

For side-by-side comparison only; nothing of the peer's is linked or copied.
Per model, one process each, one at a time:
  ours   root_heuristics_bench --no-ids --timeout LIMIT MODEL: the default root
         (one thread, node limit 0), the id of the method that found the first
         incumbent, its seconds and the root's answer
  highs  /work/shared/tools/highs --time_limit LIMIT with "threads = 1": the
         first line of its log with a solution (source letter, node count,
         objective, seconds), and its status and primal bound at the end
The gaps are to the published optimum (optima.tsv).

  tools/bench/root_heuristics_peers.py [--data DIR] [--bench build/bench/tools/bench/root_heuristics_bench]
                                       [--highs PATH] [--limit SECONDS] [MODEL ...]
"""
import argparse
import os
import re
import sys

from miplib_peers import ROOT, data_dir, gap, highs_one_thread, highs_solution_line, number, read_optima, run, shared

def highs_first(path, limit, scratch):
    out, _, _ = highs_one_thread(ARGS.highs, path, limit, scratch, limit + 60)
    if out is None:
        return {"src": "killed", "nodes": None, "objective": None, "seconds": None, "status": "killed", "final": None}
    first = {"src": "-", "nodes": None, "objective": None, "seconds": None}
    for line in out.splitlines():
        solution = highs_solution_line(line)
        if solution:
            first = solution
            break
    status = re.search(r"^\s*Status\s+(.+?)\s*$", out, re.M)
    final = re.search(r"^\s*Primal bound\s+(\S+)", out, re.M)
    first["status"] = status.group(1) if status else "no report"
    first["final"] = number(final.group(1)) if final else None
    return first


def ours(folder, name, limit):
    out, _, _ = run([ARGS.bench, "--data", ARGS.data, "--no-ids", "--timeout", str(limit), name], limit + 60, ROOT)
    row = {"id": "-", "name": "-", "status": "killed", "objective": None, "feasible": "-", "seconds": None,
           "root": None}
    for line in (out or "").splitlines():
        cols = line.split("\t")
        if len(cols) >= 2 and cols[0] == name and cols[1] in ("timeout", "crash"):
            row["status"] = cols[1]
        if len(cols) >= 13 and cols[0] == name and cols[1] == "default":
            row = {"id": cols[2], "name": cols[3], "status": cols[4], "objective": number(cols[6]),
                   "feasible": cols[8], "seconds": number(cols[9]), "root": number(cols[11])}
    return row


def fmt(v, f="%.3f"):
    return "-" if v is None else f % v


def main():
    global ARGS
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--data", default=data_dir())
    built = [os.path.join(ROOT, "build", b, "tools/bench/root_heuristics_bench") for b in ("bench", "release")]
    ap.add_argument("--bench", default=next((b for b in built if os.path.exists(b)), built[0]))
    ap.add_argument("--highs", default=os.path.join(shared("tools"), "highs"))
    ap.add_argument("--limit", type=float, default=20.0)
    ap.add_argument("models", nargs="*")
    ARGS = ap.parse_args()
    folder = os.path.join(ARGS.data, "miplib3")
    optima = read_optima(folder)
    names = ARGS.models or list(optima)
    scratch = os.environ.get("TMPDIR", "/tmp")
    print("\t".join(["model", "optimum", "our_first_id", "our_method", "our_status", "our_objective", "our_gap",
                     "our_feasible", "our_first_s", "our_root_s", "highs_src", "highs_nodes", "highs_objective",
                     "highs_gap", "highs_first_s", "highs_status"]))
    found = [0, 0]
    for name in names:
        path = os.path.join(folder, name + ".mps.gz")
        if not os.path.exists(path) or not os.path.exists(ARGS.bench) and not os.path.exists(ARGS.highs):
            continue
        z = optima.get(name)
        o = ours(folder, name, ARGS.limit) if os.path.exists(ARGS.bench) else {}
        h = highs_first(path, ARGS.limit, scratch) if os.path.exists(ARGS.highs) else {}
        found[0] += o.get("objective") is not None
        found[1] += h.get("objective") is not None
        print("\t".join([name, fmt(z, "%.10g"), o.get("id", "-"), o.get("name", "-"), o.get("status", "-"),
                         fmt(o.get("objective"), "%.10g"), gap(o.get("objective"), z) if z is not None else "-",
                         o.get("feasible", "-"), fmt(o.get("seconds")), fmt(o.get("root")), h.get("src", "-"),
                         fmt(h.get("nodes"), "%d"), fmt(h.get("objective"), "%.10g"),
                         gap(h.get("objective"), z) if z is not None else "-", fmt(h.get("seconds")),
                         h.get("status", "-")]))
        sys.stdout.flush()
    print("# models with a first incumbent: ours (root only) %d, HiGHS (within %g s) %d" % (found[0], ARGS.limit,
                                                                                           found[1]))


if __name__ == "__main__":
    main()
