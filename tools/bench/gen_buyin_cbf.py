#!/usr/bin/python3
"""Buy-in portfolios as mixed-integer CBF files, for miqcp_bench and
miqcp_peers.py: n assets with weights x_j in {0} or [lo, up] (a binary z_j
per asset, x_j <= up z_j and x_j >= lo z_j), weights summing to 1, at most
k assets held, returns r_j and independent risks sigma_j drawn from a fixed
seed. Two kinds:
  budget:    max r'x  s.t.  ||(sigma_j x_j)|| <= sqrt(rho)        (a cone "Q")
  variance:  max r'x - lambda v  s.t.  2 v (1/2) >= ||(sigma_j x_j)||^2
                                                     (a rotated cone "QR")
Usage: gen_buyin_cbf.py DIR   (writes buyin-{budget,variance}-N-K.cbf.gz)
"""
import gzip
import os
import random
import sys

SIZES = ((20, 6), (30, 8), (40, 10))


def model(n, k, variance, seed):
    rnd = random.Random(seed)
    ret = [rnd.uniform(0.05, 0.16) for _ in range(n)]
    sig = [0.08 + 2.0 * (r - 0.05) * rnd.uniform(0.8, 1.6) for r in ret]
    lo, up = 0.03, 0.25
    cols = 2 * n + (1 if variance else 0)
    x = list(range(n))
    z = list(range(n, 2 * n))
    v = 2 * n
    cons = []  # (kind, [(rows: [(col, val)], const)])
    cons.append(("L-", [([(x[j], 1.0), (z[j], -up)], 0.0) for j in range(n)]))
    cons.append(("L+", [([(x[j], 1.0), (z[j], -lo)], 0.0) for j in range(n)]))
    cons.append(("L-", [([(z[j], 1.0)], -1.0) for j in range(n)]))
    cons.append(("L=", [([(j, 1.0) for j in x], -1.0)]))
    cons.append(("L-", [([(j, 1.0) for j in z], -float(k))]))
    members = [([(x[j], sig[j])], 0.0) for j in range(n)]
    if variance:
        cons.append(("QR", [([(v, 1.0)], 0.0), ([], 0.5)] + members))
    else:
        # A risk budget a little below that of the equally weighted k best.
        rho = sum((s / k) ** 2 for s in sorted(sig)[:k]) * 1.6
        cons.append(("Q", [([], rho ** 0.5)] + members))
    obj = [(x[j], ret[j]) for j in range(n)]
    if variance:
        obj.append((v, -3.0))
    return cols, n, cons, obj


def write(path, cols, n, cons, obj):
    out = ["VER", "1", "", "OBJSENSE", "MAX", "", "VAR", "%d 1" % cols, "L+ %d" % cols, "",
           "INT", str(n)] + [str(n + j) for j in range(n)] + [""]
    rows = sum(len(rs) for _, rs in cons)
    out += ["CON", "%d %d" % (rows, len(cons))] + ["%s %d" % (kind, len(rs)) for kind, rs in cons] + [""]
    out += ["OBJACOORD", str(len(obj))] + ["%d %.17g" % (j, c) for j, c in obj] + [""]
    a, b, r = [], [], 0
    for _, rs in cons:
        for terms, const in rs:
            a += ["%d %d %.17g" % (r, j, c) for j, c in terms]
            if const != 0.0:
                b.append("%d %.17g" % (r, const))
            r += 1
    out += ["ACOORD", str(len(a))] + a + ["", "BCOORD", str(len(b))] + b + [""]
    with gzip.open(path, "wt") as f:
        f.write("\n".join(out))


def main():
    d = sys.argv[1]
    os.makedirs(d, exist_ok=True)
    for n, k in SIZES:
        for variance in (False, True):
            name = "buyin-%s-%d-%d" % ("variance" if variance else "budget", n, k)
            write(os.path.join(d, name + ".cbf.gz"), *model(n, k, variance, seed=1000 * n + k + variance))
            print(name)


if __name__ == "__main__":
    main()
