#!/usr/bin/env python3
"""Writes a wide LP in free MPS format whose optimum is known by construction,
for timing sifting against the simplex methods and the peer solvers.

The construction is the one of the sifting tests (tests/sift/sift_fixture.h):
a sparse matrix with 2 to 4 entries per column, a point x* with m/2 columns
strictly inside their bounds and the rest at a bound, duals y* whose signs
suit the row senses ('L', 'G', 'E' in turn; every fourth inequality is not
tight and has y* = 0), reduced costs d* that are 0 on the interior columns,
positive at a lower bound and negative at an upper bound; b = A x* (plus room
on the loose rows) and c = A'y* + d*. Then x* and y* satisfy the optimality
conditions exactly, and c'x* is the optimum.

  tools/bench/gen_wide_lp.py ROWS COLUMNS OUT.mps [--seed S]

Prints the optimum; the file's first line names it too.
"""
import argparse
import random


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("rows", type=int)
    ap.add_argument("cols", type=int)
    ap.add_argument("out")
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    m, n = a.rows, a.cols
    rng = random.Random(a.seed)
    sense, loose, y = [], [], []
    for i in range(m):
        s = "LGE"[i % 3]
        sense.append(s)
        lo = s != "E" and i % 4 == 1
        loose.append(lo)
        mag = 0.5 + rng.random()
        if lo:
            y.append(0.0)
        elif s == "L":
            y.append(-mag)
        elif s == "G":
            y.append(mag)
        else:
            y.append(mag if rng.random() < 0.5 else -mag)
    ax = [0.0] * m
    interior = m // 2
    optimum = 0.0
    cols = []
    for j in range(n):
        k = 2 + rng.randrange(3)
        rows = [j] if j < m else []
        while len(rows) < k:
            i = rng.randrange(m)
            if i not in rows:
                rows.append(i)
        vals = [(1.0 if rng.random() < 0.5 else -1.0) * (0.5 + 2.0 * rng.random()) for _ in rows]
        ub = None if j % 7 == 3 else float(1 + int(9 * rng.random()))
        if j < interior:
            x, d = 0.25 + 0.5 * rng.random(), 0.0
        elif ub is not None and j % 3 == 0:
            x, d = ub, -(0.01 + rng.random())
        else:
            x, d = 0.0, 0.01 + rng.random()
        c = d + sum(v * y[i] for i, v in zip(rows, vals))
        for i, v in zip(rows, vals):
            ax[i] += v * x
        optimum += c * x
        cols.append((rows, vals, c, ub))
    with open(a.out, "w") as f:
        f.write("* optimum %.12g\n" % optimum)
        f.write("NAME WIDE%dX%d\nROWS\n N OBJ\n" % (m, n))
        for i in range(m):
            f.write(" %s R%d\n" % (sense[i], i))
        f.write("COLUMNS\n")
        for j, (rows, vals, c, _) in enumerate(cols):
            f.write(" C%d OBJ %.17g\n" % (j, c))
            for i, v in zip(rows, vals):
                f.write(" C%d R%d %.17g\n" % (j, i, v))
        f.write("RHS\n")
        for i in range(m):
            b = ax[i] + ((1.0 if sense[i] == "L" else -1.0) if loose[i] else 0.0)
            f.write(" RHS R%d %.17g\n" % (i, b))
        f.write("BOUNDS\n")
        for j, (_, _, _, ub) in enumerate(cols):
            if ub is not None:
                f.write(" UP BND C%d %.17g\n" % (j, ub))
        f.write("ENDATA\n")
    print("%.12g" % optimum)


if __name__ == "__main__":
    main()
