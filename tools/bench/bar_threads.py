#!/usr/bin/env python3
"""Thread scaling of the barrier: for each model, HiGHS's interior-point
solver (serial; timing peer only) and this library's barrier on 1, 2, 4 and 8
threads, run alternately model by model so that a change of the machine's
load falls on every column alike.

Columns (seconds, the smallest of the repeats):
  highs-ipm   HiGHS interior point with its crossover, presolve on
  bar/T       zarno_bench --method baropt (no crossover) on T threads
  bar+x/T     zarno_bench --method lpopt=4 (barrier, then crossover); its
              iteration count is the crossover's simplex iterations
  aug/T       the augmented-system barrier (hidden parameter 3027 = 0)
  chol/T      the seconds of the Cholesky factorizations of the bar/T run,
              summed from the display-level-2 timing lines (all but the first,
              which also opens the BLAS library); each line is floored at
              0.01 s, so the column means little below some 0.3 s
zarno_bench runs with presolve off, as for every method it times. The
iteration counts of each barrier on every thread count are printed after the
times; they must agree (the barrier's path does not depend on the thread
count in deterministic mode), and a model where they do not is marked '*'.
The load average of the machine is printed before and after the run: the
8-thread figures mean little on a machine that has fewer than 8 idle cores.
With --old BENCH a second zarno_bench (say a build of the base branch) runs
right after each run of --bench with the same arguments, so that the two
builds see the same load; its columns are marked 'o:' (o:bar/T, ...).

  tools/bench/bar_threads.py [--bench build/bench/tools/bench/zarno_bench] [--old BENCH] [--highs PATH]
                             [--data DIR] [--repeat N] [--threads 1,2,4,8]
                             [--methods bar,bar+x,aug] [MODEL ...]

MODEL is a Netlib name (DATA/netlib/MODEL.mps.gz) or a MIPLIB 3 name
(DATA/miplib3/MODEL.mps.gz, solved as its LP relaxation). Without models the
largest of both sets that are at hand are run.
"""
import argparse
import os
import re
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LARGEST = ["fit2d", "pilot", "greenbea", "d6cube", "ship08l", "25fv47", "fit1p", "maros",
           "dano3mip", "air04", "air05", "fast0507", "seymour", "nw04"]
METHODS = {"bar": ("baropt", []), "bar+x": ("lpopt=4", []), "aug": ("baropt", ["--int", "3027=0"])}


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def model_path(data, name):
    for sub, relax in (("netlib", False), ("miplib3", True)):
        p = os.path.join(data, sub, name + ".mps.gz")
        if os.path.exists(p):
            return p, relax
    return None, False


def zarno(args, path, relax, method, threads, bench=None):
    """Seconds, iterations and factor seconds of one run (None when it failed)."""
    meth, extra = METHODS[method]
    cmd = [bench or args.bench, "--method", meth, "--csv", "--int", "1067=%d" % threads] + extra
    if method == "bar":
        cmd += ["--int", "1035=1", "--int", "3010=2"]
    cmd += (["--relax"] if relax else []) + [path]
    try:
        out = subprocess.run(cmd, capture_output=True, text=True, timeout=args.time_limit * 2).stdout
    except subprocess.TimeoutExpired:
        return None, None, None
    for line in out.splitlines():
        f = line.split(",")
        if len(f) > 5 and f[1] == meth and f[2] in ("1", "24"):
            factor = [float(x) for x in re.findall(r"for iteration \(([0-9.]+)s,", out)]
            return float(f[4]), f[3], sum(factor[1:]) if method == "bar" else None
    return None, None, None


def highs(args, path, relax, tmp):
    cmd = [args.highs, "--solver", "ipm", "--time_limit", str(args.time_limit)]
    if relax:
        opt = os.path.join(tmp, "relax.opt")
        with open(opt, "w") as f:
            f.write("solve_relaxation = true\n")
        cmd += ["--options_file", opt]
    try:
        out = subprocess.run(cmd + [path], capture_output=True, text=True, timeout=args.time_limit * 2,
                             cwd=tmp).stdout
    except subprocess.TimeoutExpired:
        return None
    m = re.search(r"HiGHS run time\s*:\s*(\S+)", out)
    return float(m.group(1)) if m and "Model status        : Optimal" in out else None


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bench", default=os.path.join(ROOT, "build/bench/tools/bench/zarno_bench"))
    ap.add_argument("--old", help="a second zarno_bench, run right after each run of --bench")
    ap.add_argument("--highs", default="/work/shared/tools/highs")
    shared = os.path.join(ROOT, "../shared/data")
    if not os.path.isdir(shared):
        shared = os.path.join(ROOT, "../../shared/data")  # a worktree under /work/wt
    ap.add_argument("--data", default=os.environ.get("ZARNO_TEST_DATA", shared))
    ap.add_argument("--repeat", type=int, default=2)
    ap.add_argument("--threads", default="1,2,4,8")
    ap.add_argument("--methods", default="bar,bar+x,aug")
    ap.add_argument("--time-limit", type=float, default=300.0)
    ap.add_argument("models", nargs="*")
    args = ap.parse_args()
    threads = [int(t) for t in args.threads.split(",")]
    methods = [m for m in args.methods.split(",") if m in METHODS]
    models = []
    for name in args.models or LARGEST:
        path, relax = model_path(args.data, name)
        if path:
            models.append((name, path, relax))
        elif args.models:
            print("no file for %s" % name)
    print("load average before: %s" % load())
    tmp = tempfile.mkdtemp()
    times, iters, chol = {}, {}, {}
    for _ in range(args.repeat):
        for name, path, relax in models:
            times.setdefault((name, "highs-ipm"), []).append(highs(args, path, relax, tmp))
            for m in methods:
                for t in threads:
                    s, it, fs = zarno(args, path, relax, m, t)
                    times.setdefault((name, "%s/%d" % (m, t)), []).append(s)
                    iters.setdefault((name, m), {})[t] = it
                    if fs is not None:
                        chol.setdefault((name, t), []).append(fs)
                    if args.old:
                        s, it, _ = zarno(args, path, relax, m, t, args.old)
                        times.setdefault((name, "o:%s/%d" % (m, t)), []).append(s)
                        iters.setdefault((name, "o:" + m), {})[t] = it
    versions = ["", "o:"] if args.old else [""]
    cols = ["highs-ipm"] + ["%s%s/%d" % (o, m, t) for m in methods for t in threads for o in versions]
    if "bar" in methods:
        cols += ["chol/%d" % t for t in threads]
    print("load average after:  %s" % load())
    print("%-10s " % "model" + " ".join("%9s" % c for c in cols) + "   iterations (" +
          "; ".join(o + m for m in methods for o in versions) + ", threads " + ",".join(map(str, threads)) + ")")
    for name, _, _ in models:
        row = []
        for c in cols:
            if c.startswith("chol/"):
                v = chol.get((name, int(c[5:])), [])
            else:
                v = [x for x in times[(name, c)] if x is not None]
            row.append("%9.3f" % min(v) if v else "%9s" % "-")
        its = []
        for m in [o + m for m in methods for o in versions]:
            d = iters[(name, m)]
            seen = set(d[t] for t in threads)
            its.append(",".join(str(d[t]) for t in threads) + ("*" if len(seen) > 1 else ""))
        print("%-10s " % name + " ".join(row) + "   " + "; ".join(its))


if __name__ == "__main__":
    main()
