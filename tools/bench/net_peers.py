#!/usr/bin/env python3
"""Times the network optimizer and the peers on generated min-cost flow problems.

For each size, net_bench (this folder, built with -DZARNO_BENCH=ON) generates
one instance, writes it as DIMACS (net.min) and MPS (net.mps) and times our
network simplex under each pricing rule, LP method 3 and the dual simplex;
then glpsol --mincost solves the DIMACS file, and glpsol, clp (dual simplex)
and HiGHS (dual simplex, presolve off and on) the MPS file, as in peers.py.
Prints one table: seconds per column, '!' when the objective differs from
glpsol's min-cost flow optimum by more than 1e-9 relative.

  tools/bench/net_peers.py --bench build/release/tools/bench/net_bench
                           [--sizes 10000x50000,20000x100000] [--seed S]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peers  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--bench", required=True)
    ap.add_argument("--sizes", default="2000x10000,10000x50000,20000x100000")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--time-limit", type=float, default=300)
    ap.add_argument("--highs", default=os.path.normpath(os.path.join(peers.ROOT, "../shared/tools/highs")))
    ap.add_argument("--clock", choices=("wall", "solver"), default="solver")
    args = ap.parse_args()
    peers.ARGS = args
    columns = ["net-0", "net-1", "net-2", "net-3", "lpnet", "lpdual", "glpk-mincost", "glpk", "clp-dual",
               "highs-dual", "highs-dual-p"]
    print("%-14s" % "nodes x arcs" + "".join("%14s" % c for c in columns))
    for size in args.sizes.split(","):
        n, m = size.split("x")
        tmp = tempfile.mkdtemp(prefix="netbench")
        out = subprocess.run([args.bench, "--nodes", n, "--arcs", m, "--seed", str(args.seed), "--dir", tmp],
                             capture_output=True, text=True).stdout
        times, objs = {}, {}
        for line in out.splitlines():
            name, stat, _, secs, obj = line.split(",")
            if stat == "1":
                times[name], objs[name] = float(secs), float(obj)
        mincost = os.path.join(tmp, "net.min")
        res, wall = peers.run(["glpsol", "--mincost", mincost, "--tmlim", str(int(args.time_limit))],
                              args.time_limit * 2)
        if res and "OPTIMAL" in res:
            found = re.findall(r"obj =\s*(\S+)", res)
            times["glpk-mincost"], objs["glpk-mincost"] = wall, float(found[-1]) if found else None
        mps = os.path.join(tmp, "net.mps")
        for name, go in (("glpk", peers.glpk([])), ("clp-dual", peers.clp("-dualsimplex")),
                         ("highs-dual", peers.highs(1, False)), ("highs-dual-p", peers.highs(1, True))):
            secs, obj = go("net", mps, True, args.time_limit, tmp)
            if secs is not None:
                times[name], objs[name] = secs, obj
        ref = objs.get("glpk-mincost")
        row = "%-14s" % size
        for c in columns:
            if c not in times:
                row += "%14s" % "-"
                continue
            wrong = ref is not None and objs[c] is not None and abs(objs[c] - ref) > 1e-9 * max(1.0, abs(ref))
            row += "%13.3f%s" % (times[c], "!" if wrong else " ")
        print(row, flush=True)


if __name__ == "__main__":
    main()
