#!/usr/bin/env python3
"""Summarises a peers.py CSV whose columns time methods on several thread
counts (--zarno-methods METHOD@T,...) against one reference column.

For every column: the geometric mean of its seconds over the reference's
(models where both solved right; once where the reference needs at least
0.1 s, once all). For every method timed on 1 and on more threads: the
geometric mean of T threads over 1 thread, and the models where T threads
took more than --slow times the one-thread seconds and at least --floor
seconds more (candidates to repeat with farm-bench, since one run on a
shared machine is noisy). Then the worst ten rows of a chosen column
against the reference.

  tools/bench/thread_table.py [--ref highs] [--worst zarno-lpopt=0@8] CSV [CSV ...]
"""
import argparse
import csv
import math
import re

FLOOR = 1e-4


def geomean(values):
    return math.exp(sum(math.log(max(v, FLOOR)) for v in values) / len(values)) if values else float("nan")


def read(path):
    with open(path) as f:
        rows = list(csv.reader(f))
    head, table = rows[0], {}
    for r in rows[1:]:
        cells = {}
        for c, v in zip(head[1:], r[1:]):
            cells[c] = float(v) if v and not v.endswith("!") else None
        table[r[0]] = cells
    return head[1:], table


def summarise(path, args):
    cols, table = read(path)
    ref = args.ref
    print("== %s (%d models; seconds over %s's)" % (path, len(table), ref))
    ok = lambda n, c: table[n].get(c) is not None and table[n].get(ref) is not None
    print("%-22s %10s %10s %6s" % ("column", ">=0.1 s", "all", "n"))
    for c in cols:
        if c == ref:
            continue
        both = [n for n in table if ok(n, c)]
        slow = [n for n in both if table[n][ref] >= 0.1]
        ratio = lambda ns: geomean([table[n][c] for n in ns]) / geomean([table[n][ref] for n in ns]) if ns else float("nan")
        print("%-22s %10.3f %10.3f %6d" % (c, ratio(slow), ratio(both), len(both)))
    by_method = {}
    for c in cols:
        m = re.match(r"(.*)@(\d+)$", c)
        if m:
            by_method.setdefault(m.group(1), {})[int(m.group(2))] = c
    print("\n%-22s %s" % ("T threads over 1", "geomean ratio (models where both solved)"))
    for meth, by_t in by_method.items():
        if 1 not in by_t:
            continue
        one = by_t[1]
        for t, c in sorted(by_t.items()):
            if t == 1:
                continue
            ns = [n for n in table if table[n].get(c) is not None and table[n].get(one) is not None]
            r = geomean([table[n][c] for n in ns]) / geomean([table[n][one] for n in ns]) if ns else float("nan")
            bad = [n for n in ns if table[n][c] > args.slow * table[n][one] and table[n][c] - table[n][one] >= args.floor]
            print("%-22s %8.3f  slower: %s" % (c, r, " ".join("%s(%.3f/%.3f)" % (n, table[n][c], table[n][one]) for n in bad)))
    if args.worst in cols:
        w = args.worst
        ns = [n for n in table if ok(n, w) and table[n][ref] >= 0.01]
        ns.sort(key=lambda n: -max(table[n][w], FLOOR) / max(table[n][ref], FLOOR))
        one = by_method.get(re.sub(r"@\d+$", "", w), {}).get(1)
        print("\nworst ten of %s against %s (reference at least 0.01 s)" % (w, ref))
        print("%-12s %10s %10s %8s %10s" % ("model", w.split("-", 1)[-1], ref, "ratio", "1 thread"))
        for n in ns[:10]:
            print("%-12s %10.4f %10.4f %8.2f %10s" % (n, table[n][w], table[n][ref], table[n][w] / max(table[n][ref], FLOOR),
                                                     "%.4f" % table[n][one] if one and table[n].get(one) is not None else "-"))
    print()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--ref", default="highs")
    ap.add_argument("--worst", default="zarno-lpopt=0@8")
    ap.add_argument("--slow", type=float, default=1.5)
    ap.add_argument("--floor", type=float, default=0.05)
    ap.add_argument("csv", nargs="+")
    args = ap.parse_args()
    for p in args.csv:
        summarise(p, args)


if __name__ == "__main__":
    main()
