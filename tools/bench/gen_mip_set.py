#!/usr/bin/env python3
"""Writes a set of generated MIP models, classes the MIPLIB list has few of, so that
speed is not measured on the shared models only.

  tools/bench/gen_mip_set.py OUT [--seed S] [--label HIGHS] [--limit SECONDS] [--jobs J]

OUT/genmip/ receives one MPS file per model (fixed seeds: the same files on
every run). With --label, each model is solved by the given peer program
(HiGHS, one thread, the time limit), and OUT/genmip/optima.tsv lists the
models it proves optimal with their objective, in the form miplib_sweep and
miplib_peers.py read (--set genmip); a model the peer does not close within
the limit is left out of the list. The optima thus come from another program,
not from this library.

Classes (three sizes each): multi-dimensional knapsack, capacitated facility
location, set covering, generalised assignment, capacitated lot sizing with
set-ups, fixed-charge network flow, bin packing (assignment form, symmetric)
and maximum weight independent set on a random graph (edge rows).
"""
import argparse
import os
import random
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor


class Model:
    """Rows and columns of a minimisation MIP, written as MPS."""

    def __init__(self, name):
        self.name = name
        self.rows = []      # (name, sense, rhs)
        self.cols = []      # (name, obj, lb, ub, integer, {row: coef})
        self.row_index = {}

    def row(self, name, sense, rhs):
        self.row_index[name] = len(self.rows)
        self.rows.append((name, sense, rhs))
        return name

    def col(self, name, obj, lb=0.0, ub=None, integer=False, entries=None):
        self.cols.append((name, obj, lb, ub, integer, dict(entries or {})))
        return len(self.cols) - 1

    def add(self, col, row, coef):
        e = self.cols[col][5]
        e[row] = e.get(row, 0.0) + coef

    def write(self, path):
        """Fixed-form MPS (every name 8 characters, fields at their columns), which free-form readers read too."""
        rname = {name: "R%07d" % k for k, (name, _, _) in enumerate(self.rows)}
        cname = ["C%07d" % k for k in range(len(self.cols))]

        def line(f1, f2, f3, f4=""):
            return (" %-2s %-8s  %-8s  %s" % (f1, f2, f3, f4)).rstrip() + "\n"

        with open(path, "w") as f:
            f.write("NAME          %s\nROWS\n N  OBJ\n" % self.name)
            for name, sense, _ in self.rows:
                f.write(" %s  %s\n" % (sense, rname[name]))
            f.write("COLUMNS\n")
            marker = False
            for k, (_, obj, lb, ub, integer, entries) in enumerate(self.cols):
                if integer != marker:
                    f.write(line("", "M%07d" % k, "'MARKER'", "             '%s'" % ("INTORG" if integer else "INTEND")))
                    marker = integer
                if obj or not any(entries.values()):
                    f.write(line("", cname[k], "OBJ", "%.10g" % obj))
                for r, v in entries.items():
                    if v:
                        f.write(line("", cname[k], rname[r], "%.10g" % v))
            if marker:
                f.write(line("", "M%07d" % len(self.cols), "'MARKER'", "             'INTEND'"))
            f.write("RHS\n")
            for name, _, rhs in self.rows:
                if rhs:
                    f.write(line("", "RHS", rname[name], "%.10g" % rhs))
            f.write("BOUNDS\n")
            for k, (_, _, lb, ub, integer, _) in enumerate(self.cols):
                if lb:
                    f.write(line("LO", "BND", cname[k], "%.10g" % lb))
                if ub is not None:
                    f.write(line("UP", "BND", cname[k], "%.10g" % ub))
                elif integer:
                    f.write(line("PL", "BND", cname[k]))
            f.write("ENDATA\n")


def knapsack(rng, name, n, m):
    """max sum p x subject to m capacity rows with correlated weights; written as min -p x."""
    md = Model(name)
    w = [[rng.randint(10, 100) for _ in range(n)] for _ in range(m)]
    for i in range(m):
        md.row("cap%d" % i, "L", sum(w[i]) // 2)
    for j in range(n):
        p = sum(w[i][j] for i in range(m)) // m + rng.randint(0, 20)
        md.col("x%d" % j, -p, 0, 1, True, {"cap%d" % i: w[i][j] for i in range(m)})
    return md


def facility(rng, name, nf, nc):
    """Open facilities (fixed cost, capacity) and serve every customer's demand at least cost."""
    md = Model(name)
    fx = [(rng.random(), rng.random()) for _ in range(nf)]
    cx = [(rng.random(), rng.random()) for _ in range(nc)]
    demand = [rng.randint(5, 35) for _ in range(nc)]
    total = sum(demand)
    cap = [rng.randint(int(1.5 * total / nf), int(4 * total / nf)) for _ in range(nf)]
    for c in range(nc):
        md.row("dem%d" % c, "E", 1)
    for f in range(nf):
        md.row("cap%d" % f, "L", 0)
    ys = [md.col("y%d" % f, rng.randint(200, 600) + cap[f] // 2, 0, 1, True, {"cap%d" % f: -cap[f]})
          for f in range(nf)]
    for f in range(nf):
        for c in range(nc):
            d = ((fx[f][0] - cx[c][0]) ** 2 + (fx[f][1] - cx[c][1]) ** 2) ** 0.5
            cost = round(10 * d * demand[c], 2)
            x = md.col("x%d_%d" % (f, c), cost, 0, 1, False, {"dem%d" % c: 1, "cap%d" % f: demand[c]})
            md.row("lnk%d_%d" % (f, c), "L", 0)
            md.add(x, "lnk%d_%d" % (f, c), 1)
            md.add(ys[f], "lnk%d_%d" % (f, c), -1)
    return md


def setcover(rng, name, m, n, density):
    md = Model(name)
    for i in range(m):
        md.row("r%d" % i, "G", 1)
    cover = [[] for _ in range(m)]
    for j in range(n):
        rows = [i for i in range(m) if rng.random() < density] or [rng.randrange(m)]
        for i in rows:
            cover[i].append(j)
        md.col("x%d" % j, rng.randint(1, 100), 0, 1, True, {"r%d" % i: 1 for i in rows})
    for i in range(m):
        if not cover[i]:
            md.add(rng.randrange(n), "r%d" % i, 1)
    return md


def gap(rng, name, agents, jobs):
    """Generalised assignment: each job to one agent within the agents' capacities, least cost."""
    md = Model(name)
    w = [[rng.randint(5, 25) for _ in range(jobs)] for _ in range(agents)]
    for a in range(agents):
        md.row("cap%d" % a, "L", int(0.8 * sum(w[a]) / agents))
    for j in range(jobs):
        md.row("job%d" % j, "E", 1)
    for a in range(agents):
        for j in range(jobs):
            md.col("x%d_%d" % (a, j), rng.randint(10, 50), 0, 1, True, {"cap%d" % a: w[a][j], "job%d" % j: 1})
    return md


def lotsizing(rng, name, items, periods):
    """Capacitated multi-item lot sizing with set-up costs and times (big-M set-up rows)."""
    md = Model(name)
    demand = [[rng.randint(0, 40) if t else 0 for t in range(periods)] for _ in range(items)]
    need = sum(sum(d) for d in demand)
    cap = int(1.5 * need / periods) + 20 * items
    for t in range(periods):
        md.row("cap%d" % t, "L", cap)
    for i in range(items):
        hold = rng.randint(1, 5)
        setup = rng.randint(50, 300)
        stime = rng.randint(5, 20)
        for t in range(periods):
            md.row("bal%d_%d" % (i, t), "E", demand[i][t])
            md.row("su%d_%d" % (i, t), "L", 0)
            rest = sum(demand[i][t:])
            x = md.col("x%d_%d" % (i, t), rng.randint(1, 3), 0, None, False,
                       {"bal%d_%d" % (i, t): 1, "su%d_%d" % (i, t): 1, "cap%d" % t: 1})
            md.col("y%d_%d" % (i, t), setup, 0, 1, True, {"su%d_%d" % (i, t): -min(rest, cap), "cap%d" % t: stime})
            s = md.col("s%d_%d" % (i, t), hold, 0, None, False, {"bal%d_%d" % (i, t): -1})
            if t + 1 < periods:
                md.add(s, "bal%d_%d" % (i, t + 1), 1)
    return md


def fixednet(rng, name, nodes, arcs):
    """Fixed-charge network flow: supplies to demands over arcs with a fixed cost when used."""
    md = Model(name)
    supply = [0] * nodes
    for _ in range(nodes // 2):
        a, b = rng.randrange(nodes), rng.randrange(nodes)
        q = rng.randint(5, 30)
        supply[a] += q
        supply[b] -= q
    for v in range(nodes):
        md.row("n%d" % v, "E", -supply[v])
    edges = set()
    for v in range(nodes):  # a ring in both directions keeps the model feasible
        edges.add((v, (v + 1) % nodes))
        edges.add(((v + 1) % nodes, v))
    while len(edges) < arcs:
        a, b = rng.randrange(nodes), rng.randrange(nodes)
        if a != b:
            edges.add((a, b))
    big = sum(s for s in supply if s > 0)
    for k, (a, b) in enumerate(sorted(edges)):
        u = rng.randint(big // 3, big)
        md.row("fc%d" % k, "L", 0)
        md.col("f%d" % k, rng.randint(1, 10), 0, u, False, {"n%d" % a: -1, "n%d" % b: 1, "fc%d" % k: 1})
        md.col("y%d" % k, rng.randint(20, 200), 0, 1, True, {"fc%d" % k: -u})
    return md


def binpacking(rng, name, items, bins):
    """Bin packing in the assignment form: bins are interchangeable (symmetric)."""
    md = Model(name)
    size = [rng.randint(20, 60) for _ in range(items)]
    capacity = 100
    for i in range(items):
        md.row("it%d" % i, "E", 1)
    for b in range(bins):
        md.row("cap%d" % b, "L", 0)
    for b in range(bins):
        md.col("u%d" % b, 1, 0, 1, True, {"cap%d" % b: -capacity})
    for b in range(bins):
        for i in range(items):
            md.col("x%d_%d" % (i, b), 0, 0, 1, True, {"it%d" % i: 1, "cap%d" % b: size[i]})
    return md


def independent_set(rng, name, n, p):
    """Maximum weight independent set with one row per edge (written as min -w x)."""
    md = Model(name)
    edges = [(a, b) for a in range(n) for b in range(a + 1, n) if rng.random() < p]
    for k, _ in enumerate(edges):
        md.row("e%d" % k, "L", 1)
    inc = [dict() for _ in range(n)]
    for k, (a, b) in enumerate(edges):
        inc[a]["e%d" % k] = 1
        inc[b]["e%d" % k] = 1
    for v in range(n):
        md.col("x%d" % v, -rng.randint(1, 10), 0, 1, True, inc[v])
    return md


CLASSES = [
    ("knap", knapsack, [(60, 5), (80, 5), (50, 10)]),
    ("cfl", facility, [(30, 100), (40, 120), (50, 150)]),
    ("scp", setcover, [(300, 2000, 0.02), (400, 3000, 0.015), (500, 4000, 0.01)]),
    ("gap", gap, [(15, 90), (20, 100), (20, 150)]),
    ("cls", lotsizing, [(10, 20), (12, 24), (15, 30)]),
    ("fcnf", fixednet, [(35, 150), (40, 180), (45, 200)]),
    ("bpp", binpacking, [(40, 20), (50, 25), (60, 30)]),
    ("mis", independent_set, [(250, 0.03), (300, 0.025), (400, 0.02)]),
]


def models(seed):
    for cls, make, sizes in CLASSES:
        for k, args in enumerate(sizes):
            rng = random.Random("%d-%s-%d" % (seed, cls, k))
            yield make(rng, "%s%d" % (cls, k + 1), *args)


def peer_optimum(highs, path, limit):
    """The objective the peer proves optimal within the limit, else None."""
    with tempfile.TemporaryDirectory() as tmp:
        opt = os.path.join(tmp, "opt")
        with open(opt, "w") as f:
            f.write("threads = 1\n")
        out = subprocess.run([highs, "--time_limit", str(limit), "--options_file", opt, path], cwd=tmp,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True).stdout
    report = out[out.find("Solving report"):] if "Solving report" in out else out
    status = re.search(r"^\s*Status\s+(.+?)\s*$", report, re.M)
    value = re.search(r"^\s*Primal bound\s+(\S+)", report, re.M)
    if status and status.group(1) == "Optimal" and value:
        return float(value.group(1))
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("out")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--label", help="the peer program whose proven optima make optima.tsv")
    ap.add_argument("--limit", type=float, default=300)
    ap.add_argument("--jobs", type=int, default=4)
    a = ap.parse_args()
    folder = os.path.join(a.out, "genmip")
    os.makedirs(folder, exist_ok=True)
    names = []
    for md in models(a.seed):
        md.write(os.path.join(folder, md.name + ".mps"))
        names.append(md.name)
    print("wrote %d models to %s" % (len(names), folder))
    if not a.label:
        return
    with ThreadPoolExecutor(a.jobs) as pool:
        optima = list(pool.map(lambda n: peer_optimum(a.label, os.path.join(folder, n + ".mps"), a.limit), names))
    with open(os.path.join(folder, "optima.tsv"), "w") as f:
        f.write("model\toptimal_objective\n")
        for name, value in zip(names, optima):
            if value is not None:
                f.write("%s\t%.10g\n" % (name, value))
            print("%-8s %s" % (name, "%.10g" % value if value is not None else "not closed"), file=sys.stderr)


if __name__ == "__main__":
    main()
