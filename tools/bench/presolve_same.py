#!/usr/bin/env python3
"""Checks that two builds of the library presolve and solve alike: the barrier
(zarno_bench --method baropt) on every Netlib model and every MIPLIB 3 LP
relaxation, with presolve off (the benchmark's default) and on, on each thread
count, once per build. For every model it compares the status, the barrier
iterations, the objective as printed, the deterministic ticks and the
presolve's summary lines (rows and columns eliminated, substitutions, size of
the reduced problem); it also compares the thread counts of the new build
with each other, ticks left out (the barrier's own ticks may depend on the
thread count). Prints the differences and a count of the models checked.

  tools/bench/presolve_same.py --old OLD_BENCH [--old-lib DIR] --new NEW_BENCH
                               [--data DIR] [--threads 1,8] [--time-limit S]

OLD_BENCH and NEW_BENCH are zarno_bench programs; --old-lib is put first on
the library path of the old one (a saved copy of an earlier libzarno.so).
Runs are in deterministic parallel mode, so that the comparison means
something on any number of threads.
"""
import argparse
import glob
import os
import re
import subprocess

SUMMARY = re.compile(r"(Reduced presolve eliminated|Presolve eliminated|Reduced LP has|Aggregator did|Removing)")


def sweep(bench, lib, data, threads, preind, mip, time_limit):
    env = dict(os.environ, ZARNO_TEST_DATA=data)
    if lib:
        env["LD_LIBRARY_PATH"] = lib
    cmd = [bench, "--method", "baropt", "--csv", "--time-limit", str(time_limit), "--int", "1035=1",
           "--int", "1067=%d" % threads, "--int", "1109=1", "--int", "1030=%d" % preind]
    if mip:
        cmd += ["--relax"] + sorted(glob.glob(os.path.join(data, "miplib3", "*.mps.gz")))
    out = subprocess.run(cmd, capture_output=True, text=True, env=env).stdout
    runs, summary = {}, []
    for line in out.splitlines():
        if SUMMARY.match(line):
            summary.append(line.strip())
            continue
        p = line.split(",")
        if len(p) == 10 and p[1] == "baropt":
            runs[p[0]] = (p[2], p[3], p[5], p[9], " / ".join(summary))
            summary = []
    return runs


def compare(label, a, b, with_ticks=True):
    diff = 0
    for m in sorted(set(a) | set(b)):
        x, y = a.get(m), b.get(m)
        if x and y and not with_ticks:
            x, y = x[:3] + x[4:], y[:3] + y[4:]
        if x != y:
            diff += 1
            print("%s %s: %s | %s" % (label, m, x, y))
    return diff


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--old", required=True)
    ap.add_argument("--old-lib")
    ap.add_argument("--new", required=True)
    ap.add_argument("--data", default=os.environ.get("ZARNO_TEST_DATA", "/work/shared/data"))
    ap.add_argument("--threads", default="1,8")
    ap.add_argument("--time-limit", type=float, default=60)
    args = ap.parse_args()
    threads = [int(t) for t in args.threads.split(",")]
    checked = diffs = 0
    for mip in (False, True):
        for preind in (0, 1):
            new_runs = {}
            for t in threads:
                label = "%s presolve %s T=%d" % ("miplib3" if mip else "netlib", "on" if preind else "off", t)
                old = sweep(args.old, args.old_lib, args.data, t, preind, mip, args.time_limit)
                new_runs[t] = sweep(args.new, None, args.data, t, preind, mip, args.time_limit)
                diffs += compare(label, old, new_runs[t])
                checked += len(new_runs[t])
            for t in threads[1:]:
                diffs += compare("new T=%d vs T=%d" % (threads[0], t), new_runs[threads[0]], new_runs[t], False)
    print("model runs checked %d, differences %d" % (checked, diffs))


if __name__ == "__main__":
    main()
