#!/usr/bin/env python3
"""Times the peer LP solvers on the public Netlib models and prints one table.

Peers (for side-by-side timing only; nothing of theirs is linked or copied):
  highs         HiGHS with its default settings (its choice of method, presolve on)
  highs-dual    HiGHS dual simplex, presolve off   (simplex_strategy = 1)
  highs-dual-p  HiGHS dual simplex, presolve on
  highs-primal  HiGHS primal simplex, presolve off (simplex_strategy = 4)
  highs-primal-p HiGHS primal simplex, presolve on
  clp-dual      CLP dual simplex, presolve off     (-dualsimplex)
  clp-primal    CLP primal simplex, presolve off   (-primalsimplex)
  glpk          GLPK glpsol, its default simplex
  glpk-dual     GLPK glpsol --dual
  highs-ipm     HiGHS interior point with its crossover, presolve on
  clp-barrier   CLP barrier with its crossover, presolve on (-barrier)
  glpk-interior GLPK glpsol --interior (no crossover)
With --zarno BENCH (the zarno_bench program of this folder) the dual and
primal simplex of this library are timed too (--zarno-methods picks them, for
instance lpopt=2 for the LP entry with the dual method), each model in its own
process.

Seconds are the solve time each solver reports: HiGHS "HiGHS run time" (in
hundredths), CLP "iterations time", zarno_bench its clock around the
optimizer call; glpsol reports tenths only, so its column is the wall time of
its process, reading included. With --clock wall every column is the wall
time of one process that reads and solves the model (process start included,
some 10-50 ms). With --clock cpu it is the processor time (user plus
system, all threads) of that process: on a busy machine it depends less on
the other load than the wall time, and it shows what threads spinning or
racing cost. With --clock rss the columns hold the peak resident size in
MB of each process instead of a time (the smallest of the repeats), so the
ratios compare memory. A time is marked '!' when the objective misses the
published optimum by more than 1e-6 relative, '-' when the run failed or
timed out. Geometric means are over times floored at 1e-4 s, each column's
over the models it and highs-dual both solved right, once only those where
highs-dual needs at least 0.1 s and once all, with the ratio of the column's
mean to highs-dual's on the same models.

With --relax the models are those of DATA/miplib3 solved as LP relaxations
(zarno_bench --relax; HiGHS with solve_relaxation = true); no optimum of a
relaxation is published, so a time is marked '!' when its objective misses
that of the reference column's run on the same model.

  tools/bench/peers.py [--data DIR] [--zarno build/release/tools/bench/zarno_bench] [--zarno-base OLD_BENCH]
                       [--ref COLUMN]
                       [--zarno-int NUM=VALUE,...] [--peers highs-dual,clp-dual,...] [--repeat N]
                       [--clock solver|wall|cpu|rss] [--relax]
                       [--csv FILE] [MODEL ...]
"""
import argparse
import csv
import math
import os
import re
import resource
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FREE_COPIES = {"blend", "forplan", "gfrd-pnc", "sierra"}
FLOOR = 1e-4
SCRATCH = None


def shared(sub):
    """The shared folder beside the checkout, or beside the worktrees' folder."""
    for up in ("..", "../.."):
        d = os.path.normpath(os.path.join(ROOT, up, "shared", sub))
        if os.path.exists(d):
            return d
    return os.path.normpath(os.path.join(ROOT, "..", "shared", sub))


def data_dir():
    d = os.environ.get("ZARNO_TEST_DATA")
    if not d:
        return shared("data")
    return d if os.path.isabs(d) else os.path.normpath(os.path.join(ROOT, d))


def models(data, names):
    if ARGS.relax:
        folder = os.path.join(data, "miplib3")
        found = sorted(f[:-len(".mps.gz")] for f in os.listdir(folder) if f.endswith(".mps.gz"))
        return [(n, os.path.join(folder, n + ".mps.gz"), False, None) for n in found if not names or n in names]
    optima = {}
    with open(os.path.join(data, "netlib", "optima.tsv")) as f:
        next(f)
        for line in f:
            parts = line.split()
            if len(parts) >= 2:
                optima[parts[0]] = float(parts[1])
    out = []
    for name, opt in optima.items():
        if names and name not in names:
            continue
        free = name in FREE_COPIES
        path = os.path.join(data, "netlib-free" if free else "netlib", name + ".mps.gz")
        if os.path.exists(path):
            out.append((name, path, free, opt))
    return out


LAST_CPU = None
LAST_RSS = None


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def run(cmd, timeout):
    """Output and wall time of one process; its processor time in LAST_CPU,
    its peak resident size in MB in LAST_RSS (with --clock rss)."""
    global LAST_CPU, LAST_RSS
    t0, c0 = time.monotonic(), children_cpu()
    rss_file = os.path.join(SCRATCH, "peak-rss.txt")
    if ARGS.clock == "rss":
        # The peak of that one process, as the time program reports it.
        cmd = ["/usr/bin/time", "-f", "%M", "-o", rss_file] + list(cmd)
    LAST_RSS = None
    try:
        # In the scratch folder, so that log files the solvers write land there.
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=timeout,
                           cwd=SCRATCH)
        LAST_CPU = children_cpu() - c0
        if ARGS.clock == "rss":
            with open(rss_file) as f:
                LAST_RSS = float(f.read().split()[-1]) / 1024.0
        return p.stdout, time.monotonic() - t0
    except subprocess.TimeoutExpired:
        LAST_CPU = None
        return None, time.monotonic() - t0


def num(pattern, text):
    m = re.search(pattern, text or "", re.M)
    return float(m.group(1)) if m else None


def pick(solver_secs, wall):
    """The time of the chosen clock."""
    if ARGS.clock == "cpu" and LAST_CPU is not None:
        return LAST_CPU
    if ARGS.clock == "rss" and LAST_RSS is not None:
        return LAST_RSS
    return solver_secs if ARGS.clock == "solver" and solver_secs is not None else wall


def highs_options(tmp, tag, lines):
    """An options file for HiGHS; with --relax it also drops the integrality."""
    opt = os.path.join(tmp, "highs-%s.opt" % tag)
    with open(opt, "w") as f:
        f.write("".join(line + "\n" for line in lines + (["solve_relaxation = true"] if ARGS.relax else [])))
    return ["--options_file", opt]


def highs_default(name, path, free, limit, tmp):
    out, wall = run([ARGS.highs, "--time_limit", str(limit)] + highs_options(tmp, "default", []) + [path], limit * 2)
    if out is None or "Model status        : Optimal" not in out:
        return None, None
    return pick(num(r"HiGHS run time\s*:\s*(\S+)", out), wall), num(r"Objective value\s*:\s*(\S+)", out)


def highs(strategy, presolve):
    def go(name, path, free, limit, tmp):
        cmd = [ARGS.highs, "--solver", "simplex", "--presolve", "on" if presolve else "off",
               "--time_limit", str(limit)] + highs_options(tmp, str(strategy), ["simplex_strategy = %d" % strategy]) + [path]
        out, wall = run(cmd, limit * 2)
        if out is None or "Model status        : Optimal" not in out:
            return None, None
        return pick(num(r"HiGHS run time\s*:\s*(\S+)", out), wall), num(r"Objective value\s*:\s*(\S+)", out)
    return go


def highs_ipm(name, path, free, limit, tmp):
    out, wall = run([ARGS.highs, "--solver", "ipm", "--time_limit", str(limit)] + highs_options(tmp, "ipm", []) + [path],
                    limit * 2)
    if out is None or "Model status        : Optimal" not in out:
        return None, None
    return pick(num(r"HiGHS run time\s*:\s*(\S+)", out), wall), num(r"Objective value\s*:\s*(\S+)", out)


def clp(method, presolve="off"):
    def go(name, path, free, limit, tmp):
        out, wall = run(["clp", path, "-presolve", presolve, "-seconds", str(limit), method], limit * 2)
        if out is None or not re.search(r"^Optimal objective", out or "", re.M):
            return None, None
        return pick(num(r"iterations time ([0-9.eE+-]+)", out), wall), num(r"^Optimal objective (\S+)", out)
    return go


def glpk(extra):
    def go(name, path, free, limit, tmp):
        cmd = ["glpsol", "--freemps" if free else "--mps", path, "--tmlim", str(limit)] + extra
        out, wall = run(cmd, limit * 2)
        if out is None or not re.search(r"OPTIMAL (LP )?SOLUTION FOUND", out):
            return None, None
        objs = re.findall(r"obj =\s*([-+0-9.eE]+)", out)
        return wall, float(objs[-1]) if objs else None
    return go


def zarno(column, bench=None):
    # METHOD@T runs the method on T threads (parameter 1067).
    method, _, threads = column.partition("@")

    def go(name, path, free, limit, tmp):
        extra = []
        for kv in (ARGS.zarno_int or "").split(",") + (["1067=" + threads] if threads else []):
            if kv:
                extra += ["--int", kv]
        out, wall = run([bench or ARGS.zarno, "--method", method, "--csv", "--data", ARGS.data, "--time-limit", str(limit)] +
                        (["--relax"] if ARGS.relax else []) + extra + [path], limit * 2)
        for row in csv.reader((out or "").splitlines()):
            if len(row) >= 5 and row[0] == name and row[1] == method and row[2] == "1":
                return pick(float(row[4]), wall), float(row[5])
        return None, None
    return go


PEERS = {
    "highs": highs_default,
    "highs-dual": highs(1, False),
    "highs-dual-p": highs(1, True),
    "highs-primal": highs(4, False),
    "highs-primal-p": highs(4, True),
    "clp-dual": clp("-dualsimplex"),
    "clp-primal": clp("-primalsimplex"),
    "glpk": glpk([]),
    "glpk-dual": glpk(["--dual"]),
    "highs-ipm": highs_ipm,
    "clp-barrier": clp("-barrier", "on"),
    "glpk-interior": glpk(["--interior"]),
}


def geomean(values):
    return math.exp(sum(math.log(max(v, FLOOR)) for v in values) / len(values)) if values else float("nan")


def main():
    global ARGS
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--data", default=data_dir())
    ap.add_argument("--highs", default=shared("tools/highs"))
    ap.add_argument("--zarno", help="the zarno_bench program; adds the zarno-dual and zarno-primal columns")
    ap.add_argument("--zarno-base", help="a second zarno_bench (an older build, say); adds base-zarno-* columns")
    ap.add_argument("--ref", default="highs-dual", help="the column the others are compared with")
    ap.add_argument("--zarno-methods", default="dual,primal",
                    help="zarno_bench methods to time: dual, primal, baropt, lpopt=N (the LP entry with method N);"
                         " METHOD@T runs it on T threads")
    ap.add_argument("--zarno-int", default="",
                    help="integer parameters for zarno_bench, NUM=VALUE,... (1030=1: presolve on)")
    ap.add_argument("--peers", default=",".join(PEERS))
    ap.add_argument("--time-limit", type=float, default=60)
    ap.add_argument("--repeat", type=int, default=1, help="runs per model and column; the fastest counts")
    ap.add_argument("--clock", choices=("wall", "solver", "cpu", "rss"), default="solver")
    ap.add_argument("--csv", help="also write the times to this file")
    ap.add_argument("--relax", action="store_true", help="the LP relaxations of the MIPLIB 3 models instead of Netlib")
    ap.add_argument("names", nargs="*")
    ARGS = ap.parse_args()
    # The solvers run in a scratch folder: paths given relative to here.
    ARGS.data, ARGS.highs = os.path.abspath(ARGS.data), os.path.abspath(ARGS.highs)
    if ARGS.zarno:
        ARGS.zarno = os.path.abspath(ARGS.zarno)
    if ARGS.zarno_base:
        ARGS.zarno_base = os.path.abspath(ARGS.zarno_base)
    columns = [(c, PEERS[c]) for c in ARGS.peers.split(",") if c]
    if ARGS.zarno:
        columns = [("zarno-" + m, zarno(m)) for m in ARGS.zarno_methods.split(",") if m] + columns
    if ARGS.zarno and ARGS.zarno_base:
        columns = [("base-zarno-" + m, zarno(m, ARGS.zarno_base)) for m in ARGS.zarno_methods.split(",") if m] + columns
    table = {}
    global SCRATCH
    with tempfile.TemporaryDirectory() as tmp:
        SCRATCH = tmp
        for name, path, free, opt in models(ARGS.data, set(ARGS.names)):
            table[name] = {}
            for col, go in columns:
                # The fastest of the repeats: the others ran slower for reasons
                # outside the solver (other load on the machine).
                runs = []
                for _ in range(ARGS.repeat):
                    secs, obj = go(name, path, free, ARGS.time_limit, tmp)
                    if secs is not None:
                        runs.append((secs, obj))
                table[name][col] = min(runs, key=lambda r: r[0]) if runs else (None, None)
            # A relaxation is checked against the reference column's objective.
            if opt is None and ARGS.ref in table[name]:
                opt = table[name][ARGS.ref][1]
            for col, _ in columns:
                secs, obj = table[name][col]
                table[name][col] = (secs, obj is not None and opt is not None and
                                    abs(obj - opt) <= 1e-6 * max(1.0, abs(opt)))
            cells = " ".join(fmt(table[name][c]) for c, _ in columns)
            print("%-10s %s" % (name, cells), flush=True)
    names = list(table)
    print()
    print("%-10s %s" % ("model", " ".join("%12s" % c for c, _ in columns)))
    for name in names:
        print("%-10s %s" % (name, " ".join(fmt(table[name][c]) for c, _ in columns)))
    ref = ARGS.ref if any(c == ARGS.ref for c, _ in columns) else columns[0][0]
    ok = lambda n, c: table[n][c][0] is not None and table[n][c][1]
    # Each column against the reference on the models both solved right.
    both = {c: [n for n in names if ok(n, c) and ok(n, ref)] for c, _ in columns}
    slow = {c: [n for n in both[c] if table[n][ref][0] >= 0.1] for c, _ in columns}

    def row(label, value):
        print("%-10s %s   %s" % ("", " ".join(value(c) for c, _ in columns), label))

    for label, subset in (("%s >= 0.1 s" % ref, slow), ("all", both)):
        row("geomean, models solved by the column and %s, %s" % (ref, label),
            lambda c: "%12.4f" % geomean([table[n][c][0] for n in subset[c]]))
        row("geomean ratio to %s on the same models, %s" % (ref, label),
            lambda c: "%12.3f" % (geomean([table[n][c][0] for n in subset[c]]) /
                                  geomean([table[n][ref][0] for n in subset[c]])))
        row("models in the mean, %s" % label, lambda c: "%12d" % len(subset[c]))
    row("total seconds, models solved by the column", lambda c: "%12.3f" % sum(
        table[n][c][0] for n in names if ok(n, c)))
    row("failed, timed out or wrong", lambda c: "%12d" % sum(1 for n in names if not ok(n, c)))
    if ARGS.csv:
        with open(ARGS.csv, "w", newline="") as f:
            w = csv.writer(f)
            w.writerow(["model"] + [c for c, _ in columns])
            for n in names:
                w.writerow([n] + ["" if table[n][c][0] is None else ("%.4f" % table[n][c][0]) + ("" if table[n][c][1] else "!")
                                  for c, _ in columns])


def fmt(cell):
    secs, right = cell
    if secs is None:
        return "%12s" % "-"
    return "%12s" % (("%.4f" % secs) + ("" if right else "!"))


if __name__ == "__main__":
    sys.exit(main())
