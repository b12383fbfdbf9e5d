#!/usr/bin/env python3
"""Times the MIP search on one thread and on several threads, alternating per
model so that a change in the machine's load hits every column alike, and
prints one row per model: verdict, nodes and wall seconds per column.

Columns: 1 (one thread), Td (T threads, deterministic mode), To (T threads,
opportunistic mode). Every run is one miplib_sweep child (--jobs 1), so the
T-thread runs have the processors they ask for.

  tools/bench/mip_threads.py [--sweep build/bench/examples/miplib_sweep]
      [--threads 8] [--tilim 20] [--modes 1,8d,8o] [--tsv OUT] [--read TSV]
      [FOLDER] [MODEL ...]

--tsv OUT keeps the raw rows (column, then the sweep's tab-separated line);
--read TSV prints the table of rows kept earlier instead of running. A model
counts as slower on T threads where T threads solve it in more than 1.2 times
the one-thread seconds and at least 0.05 s more, or solve less (right on one
thread, unfinished on T).

A run that ends past 90% of --tilim has its nodes marked '*': from there on the
node heuristics run schedules keyed to the time limit (every 100th node), so
its search depends on the machine's speed and is no repeat check of the
deterministic mode. Compare repeats on runs that end before that mark.
"""
import argparse
import os
import subprocess
import sys

SLOW = 1.2
FLOOR = 0.05
LATE = 0.9


def mode_args(mode):
    if mode == "1":
        return ["--threads", "1"]
    threads, kind = mode[:-1], mode[-1]
    args = ["--threads", threads]
    if kind == "o":
        args += ["-p", "ZRV_PARAM_PARALLELMODE=-1"]
    return args


def run(sweep, folder, model, mode, tilim):
    cmd = [sweep] + mode_args(mode) + ["--tilim", str(tilim), "--jobs", "1", "--tsv", folder, model]
    out = subprocess.run(cmd, capture_output=True, text=True).stdout
    rows = [l for l in out.splitlines() if l.startswith(model + "\t")]
    return rows[0] if rows else model + "\terror"


def table(raw, modes, tilim):
    # raw: list of (mode, fields)
    by_model = {}
    order = []
    for mode, f in raw:
        if f[0] not in by_model:
            by_model[f[0]] = {}
            order.append(f[0])
        by_model[f[0]][mode] = f
    head = "model".ljust(12) + "".join(("%s verdict" % m).rjust(18) + "nodes".rjust(9) + "sec".rjust(8) for m in modes)
    print(head)
    solved = {m: 0 for m in modes}
    wrong = {m: 0 for m in modes}
    slower = []
    marked = False
    for name in order:
        line = name.ljust(12)
        cols = by_model[name]
        for m in modes:
            f = cols.get(m)
            if not f or len(f) < 9:
                line += "error".rjust(18) + "-".rjust(9) + "-".rjust(8)
                continue
            late = float(f[8]) > LATE * tilim
            line += f[1].rjust(18) + (f[6] + ("*" if late else "")).rjust(9) + ("%.2f" % float(f[8])).rjust(8)
            marked = marked or late
            solved[m] += f[1] == "right"
            wrong[m] += f[1] == "wrong"
        print(line)
        one = cols.get("1")
        if not one or len(one) < 9:
            continue
        for m in modes[1:]:
            f = cols.get(m)
            if not f or len(f) < 9:
                continue
            t1, tm = float(one[8]), float(f[8])
            if (one[1] == "right" and f[1] != "right") or (tm > SLOW * t1 and tm - t1 > FLOOR):
                slower.append("%s %s: %s %s nodes %.2f s against %s %s nodes %.2f s" %
                              (name, m, f[1], f[6], tm, one[1], one[6], t1))
    print()
    if marked:
        print("*: ended past %d%% of the %g s limit (schedules keyed to the limit ran)" % (100 * LATE, tilim))
    print("right: " + ", ".join("%s %d" % (m, solved[m]) for m in modes) +
          "; wrong: " + ", ".join("%s %d" % (m, wrong[m]) for m in modes))
    print("slower or solving less than one thread:")
    for s in slower:
        print("  " + s)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--sweep", default="build/bench/examples/miplib_sweep")
    p.add_argument("--threads", type=int, default=8)
    p.add_argument("--tilim", type=float, default=20)
    p.add_argument("--modes", default=None)
    p.add_argument("--tsv")
    p.add_argument("--read")
    p.add_argument("folder", nargs="?", default=os.path.join(os.environ.get("ZARNO_TEST_DATA", "../shared/data"), "miplib3"))
    p.add_argument("models", nargs="*")
    a = p.parse_args()
    modes = a.modes.split(",") if a.modes else ["1", "%dd" % a.threads, "%do" % a.threads]
    raw = []
    if a.read:
        with open(a.read) as f:
            for l in f:
                fields = l.rstrip("\n").split("\t")
                if len(fields) > 1:
                    raw.append((fields[0], fields[1:]))
        modes = [m for m in modes if any(r[0] == m for r in raw)] or sorted({r[0] for r in raw})
        table(raw, modes, a.tilim)
        return
    models = a.models
    if not models:
        with open(os.path.join(a.folder, "optima.tsv")) as f:
            models = [l.split("\t")[0] for l in f.read().splitlines()[1:] if l.strip()]
    out = open(a.tsv, "w") if a.tsv else None
    for name in models:
        for m in modes:
            line = run(a.sweep, a.folder, name, m, a.tilim)
            raw.append((m, line.split("\t")))
            if out:
                out.write(m + "\t" + line + "\n")
                out.flush()
        sys.stderr.write(name + "\n")
    table(raw, modes, a.tilim)


if __name__ == "__main__":
    main()
