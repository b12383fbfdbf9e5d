#!/usr/bin/env python3
"""The first incumbent per MIPLIB model with the start heuristics beside the root LP, beside HiGHS.

For side-by-side comparison only; nothing of the peer's is linked or copied.
Per model, one process each, one at a time, alternating who goes first:
  ours   start_threads_bench --threads N --timeout LIMIT MODEL: the source of
         the first incumbent (entry, job K, root, -), its seconds from the
         optimize call, objective and gap, the root LP's end, the answer at
         the end of the root (node limit 0) and its gap
  highs  /work/shared/tools/highs --time_limit LIMIT with "threads = N": the
         first line of its search log with a solution (source letter,
         objective, seconds on its own clock, which includes reading the
         file); HiGHS is stopped once that line came (--full: let it run to
         its limit)
The gaps are to the published optimum (optima.tsv). The summary: the models
with a first incumbent before our root LP ended, the median and geometric
mean of our first-incumbent seconds over HiGHS's where both found one, and
who was first how often (both times taken as at least 0.05 s: HiGHS's log
shows tenths; equal ones are ties).

  tools/bench/start_threads_peers.py [--data DIR] [--bench PATH] [--highs PATH] [--threads 4] [--limit 30]
                                     [--tsv FILE] [--md FILE] [--full] [MODEL ...]

--tsv writes our rows (the bench's columns), --md a markdown table of both.
"""
import argparse
import math
import os
import statistics
import subprocess
import sys
import tempfile
import time

from miplib_peers import ROOT, data_dir, gap, highs_command, highs_solution_line, number, read_optima, run, shared

# Seconds below which both first-incumbent times count as this: HiGHS's log
# shows tenths of a second, so that below half of one the two times are
# not told apart (a tie, ratio 1).
FLOOR = 0.05


def highs_first(path):
    """HiGHS's first solution line (None: killed or no solution)."""
    scratch = tempfile.mkdtemp(prefix="start-threads-peers-")
    cmd = highs_command(ARGS.highs, path, ARGS.limit, scratch, ARGS.threads)
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, cwd=scratch)
    deadline = time.monotonic() + ARGS.limit + 60
    first = None
    try:
        for line in p.stdout:
            if first is None:
                first = highs_solution_line(line)
                if first and not ARGS.full:
                    break
            if time.monotonic() > deadline:
                break
    finally:
        if p.poll() is None:
            p.kill()
        p.wait()
    return first


def ours(name):
    """Our row's columns (a one-column row when the bench gave none)."""
    out, _, _ = run([ARGS.bench, "--data", ARGS.data, "--threads", str(ARGS.threads), "--timeout", str(ARGS.limit), name],
                 ARGS.limit + 120, ROOT)
    for line in (out or "").splitlines():
        cols = line.split("\t")
        if cols[0] == name:
            return cols
    return [name, "killed"]


def seconds(text):
    return number(text) if text not in (None, "-") else None


def main():
    folder = os.path.join(ARGS.data, "miplib3")
    optima = read_optima(folder)
    names = ARGS.models or list(optima)
    header = ["model", "first_source", "first_s", "first_objective", "first_gap", "root_lp_s", "final_objective",
              "final_gap", "feasible", "thread_runs", "caller_runs", "total_s", "status"]
    print("\t".join(header + ["highs_src", "highs_first_s", "highs_objective", "highs_gap"]))
    tsv = [header]
    md = ["| model | our first source | our first s | our root LP s | HiGHS first s | our gap at root end"
          " | HiGHS first gap |", "|---|---|---|---|---|---|---|"]
    before_root = both = ours_first = highs_first_count = ties = 0
    ratios = []
    for k, name in enumerate(names):
        path = os.path.join(folder, name + ".mps.gz")
        if not os.path.exists(path):
            continue
        z = optima.get(name)
        o = h = None
        for who in (("ours", "highs") if k % 2 == 0 else ("highs", "ours")):
            if who == "ours":
                o = ours(name)
            else:
                h = highs_first(path)
        o = o + ["-"] * (len(header) - len(o))
        tsv.append(o)
        h_obj = h["objective"] if h else None
        h_s = h["seconds"] if h else None
        print("\t".join(o + [h["src"] if h else "-", "-" if h_s is None else "%.3f" % h_s,
                             "-" if h_obj is None else "%.10g" % h_obj, gap(h_obj, z)]))
        sys.stdout.flush()
        md.append("| %s | %s | %s | %s | %s | %s | %s |" % (name, o[1], o[2], o[5], "-" if h_s is None else
                                                              "%.3f" % h_s, o[7], gap(h_obj, z)))
        o_s, root_s = seconds(o[2]), seconds(o[5])
        if o_s is not None and (root_s is None or o_s < root_s):
            before_root += 1
        if o_s is not None and h_s is not None:
            both += 1
            a, b = max(o_s, FLOOR), max(h_s, FLOOR)
            ratios.append(a / b)
            ours_first += a < b
            highs_first_count += b < a
            ties += a == b
    if ratios:
        median = statistics.median(ratios)
        geomean = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
        ratio_text = "median %.3g, geometric mean %.3g" % (median, geomean)
    else:
        ratio_text = "no model with both"
    summary = ("# %d models; a first incumbent before our root LP ended: %d; ours/HiGHS first-incumbent seconds over "
               "%d models with both (each at least %g s): %s; ours first %d, HiGHS first %d, tied %d" % (
                   len(tsv) - 1, before_root, both, FLOOR, ratio_text, ours_first, highs_first_count, ties))
    print(summary)
    if ARGS.tsv:
        with open(ARGS.tsv, "w") as f:
            f.write("# " + "\n".join("\t".join(r) for r in tsv) + "\n")
    if ARGS.md:
        with open(ARGS.md, "w") as f:
            f.write("\n".join(md) + "\n\n" + summary.lstrip("# ") + "\n")


if __name__ == "__main__":
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--data", default=data_dir())
    built = [os.path.join(ROOT, "build", b, "tools/bench/start_threads_bench") for b in ("bench", "release")]
    ap.add_argument("--bench", default=next((b for b in built if os.path.exists(b)), built[0]))
    ap.add_argument("--highs", default=shared("tools/highs"))
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--limit", type=float, default=30.0)
    ap.add_argument("--tsv")
    ap.add_argument("--md")
    ap.add_argument("--full", action="store_true")
    ap.add_argument("models", nargs="*")
    ARGS = ap.parse_args()
    main()
