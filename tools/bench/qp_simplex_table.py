#!/usr/bin/env python3
"""Puts side by side the QP sweeps of several optimizer routes and HiGHS's QP solver.

For side-by-side comparison only; nothing of the peer's is linked or copied.
Inputs:
  ROUTE=FILE   the --tsv output of one examples/qp_sweep run (one route:
               --opt qp --qpmethod N, --opt primal|dual|lp, ...), any number
  --highs FILE the --csv output of tools/bench/qp_peers.py --only highs (repeatable:
               the list run in parts)
Every model of optima.tsv is reported, also where a run is missing. Per
route the table shows the verdict (right, wrong, limit: a time limit, or
'failed:S' with the solution status S), the iterations and the seconds; the
summary counts right, wrong and limit per route and gives the geometric
mean of the route's time over HiGHS's on the models both answer right
(times below 0.01 s counted as 0.01 s).

  tools/bench/qp_simplex_table.py [--data DIR] --highs FILE [--highs FILE]... ROUTE=FILE ...
"""
import argparse
import csv
import math
import os

from peers import data_dir

TIME_LIMIT = 11  # solution status of a solve stopped by its time limit


def read_models(folder):
    with open(os.path.join(folder, "optima.tsv")) as f:
        next(f)
        return [line.split("\t")[0] for line in f if line.split("\t")[0].strip()]


def read_sweep(path):
    """{model: {"verdict", "iterations", "seconds", "ticks"}} of one route."""
    out = {}
    with open(path) as f:
        for line in f:
            cells = line.rstrip("\n").split("\t")
            if len(cells) < 9 or cells[0] == "model":
                continue
            verdict = cells[8]
            if verdict == "failed":
                verdict = "limit" if cells[3] == str(TIME_LIMIT) else "failed:" + cells[3]
            out[cells[0]] = {"verdict": verdict, "iterations": cells[6], "seconds": float(cells[7]),
                             "ticks": cells[9] if len(cells) > 9 else ""}
    return out


def read_highs(path):
    out = {}
    with open(path) as f:
        for r in csv.DictReader(f):
            status = r["highs_status"]
            right = r["highs_right"] == "1"
            verdict = "right" if right else ("limit" if status.startswith("Time limit") else
                                             "wrong" if status == "Optimal" else "failed:" + status.replace(" ", "_"))
            out[r["model"]] = {"verdict": verdict, "iterations": r["highs_iterations"] or "-",
                               "seconds": float(r["highs_seconds"] or 0.0), "ticks": ""}
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--data", default=os.path.join(data_dir(), "maros-meszaros"))
    ap.add_argument("--highs", required=True, action="append", help="repeatable")
    ap.add_argument("routes", nargs="+")
    args = ap.parse_args()
    models = read_models(args.data)
    routes = []
    for given in args.routes:
        label, path = given.split("=", 1)
        routes.append((label, read_sweep(path)))
    highs = {}
    for path in args.highs:
        highs.update(read_highs(path))
    routes.append(("HiGHS", highs))
    head = "%-10s" % "model" + "".join(" | %-24s" % label for label, _ in routes)
    print(head)
    print("-" * len(head))
    for name in models:
        line = "%-10s" % name
        for _, runs in routes:
            r = runs.get(name)
            line += " | %-24s" % ("%s %s %.2f" % (r["verdict"], r["iterations"], r["seconds"]) if r else "-")
        print(line)
    print("-" * len(head))
    for label, runs in routes:
        verdicts = [runs[m]["verdict"] if m in runs else "missing" for m in models]
        counts = {k: sum(1 for v in verdicts if v == k) for k in ("right", "wrong", "limit")}
        other = len(models) - sum(counts.values())
        line = "%-8s right %3d, wrong %d, limit %d, other %d" % (label, counts["right"], counts["wrong"],
                                                               counts["limit"], other)
        if label != "HiGHS":
            logs = [math.log(max(runs[m]["seconds"], 0.01) / max(highs[m]["seconds"], 0.01))
                    for m in models if m in runs and m in highs and runs[m]["verdict"] == "right" and
                    highs[m]["verdict"] == "right"]
            if logs:
                line += "; time over HiGHS's %.3f on %d models" % (math.exp(sum(logs) / len(logs)), len(logs))
        print(line)


if __name__ == "__main__":
    main()
