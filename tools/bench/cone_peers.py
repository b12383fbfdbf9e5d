#!/usr/bin/env python3
"""The peers of the conic barrier on CBLIB second-order-cone models: cvxopt's
solvers.conelp (Debian python3-cvxopt) on the same CBF files, iterations,
seconds and primal objective per model.

Usage: cone_peers.py DIR MODEL...   (DIR holds MODEL.cbf.gz)
The CBF model  min c'x + c0  s.t.  A x + b in K_con, x in K_var  becomes
conelp's  min c'x  s.t.  G x + s = h, s in (R+ x Q x ...), A_eq x = b_eq.
"""
import gzip
import sys
import time

from cvxopt import matrix, solvers, spmatrix


def read(path):
    tok = gzip.open(path, "rt").read().split("\n")
    m = {"sense": 1, "obj": {}, "c0": 0.0, "var": [], "con": [], "a": [], "b": {}}
    i = 0
    def nums():
        nonlocal i
        while tok[i].strip() == "" or tok[i].startswith("#"):
            i += 1
        v = tok[i].split()
        i += 1
        return v
    while i < len(tok):
        line = tok[i].strip()
        i += 1
        if not line or line.startswith("#"):
            continue
        if line == "OBJSENSE":
            m["sense"] = -1 if nums()[0] == "MAX" else 1
        elif line in ("VAR", "CON"):
            n, k = map(int, nums())
            m[line.lower() + "n"] = n
            m[line.lower()] = [(c[0], int(c[1])) for c in (nums() for _ in range(k))]
        elif line == "OBJACOORD":
            for _ in range(int(nums()[0])):
                j, v = nums()
                m["obj"][int(j)] = m["obj"].get(int(j), 0.0) + float(v)
        elif line == "OBJBCOORD":
            m["c0"] = float(nums()[0])
        elif line == "ACOORD":
            for _ in range(int(nums()[0])):
                r, j, v = nums()
                m["a"].append((int(r), int(j), float(v)))
        elif line == "BCOORD":
            for _ in range(int(nums()[0])):
                r, v = nums()
                m["b"][int(r)] = m["b"].get(int(r), 0.0) + float(v)
        elif line == "VER":
            nums()
        else:
            raise ValueError("section " + line)
    return m


def build(m):
    n = m["varn"]
    rows = {}
    for r, j, v in m["a"]:
        rows.setdefault(r, []).append((j, v))
    # Each cone member is an affine expression e = a'x + b; conelp wants
    # s = h - G x, so G row = -a, h = b.
    lin, soc, eq = [], [], []
    def expr_con(r):
        return [(j, v) for j, v in rows.get(r, [])], m["b"].get(r, 0.0)
    at = 0
    for kind, dim in m["con"]:
        es = [expr_con(at + k) for k in range(dim)]
        if kind == "L+": lin += es
        elif kind == "L-": lin += [([(j, -v) for j, v in e], -b) for e, b in es]
        elif kind == "L=": eq += es
        elif kind == "Q": soc.append(es)
        elif kind == "QR": soc.append(rotated(es))
        elif kind != "F": raise ValueError("cone " + kind)
        at += dim
    at = 0
    for kind, dim in m["var"]:
        es = [([(at + k, 1.0)], 0.0) for k in range(dim)]
        if kind == "L+": lin += es
        elif kind == "L-": lin += [([(at + k, -1.0)], 0.0) for k in range(dim)]
        elif kind == "L=": eq += es
        elif kind == "Q": soc.append(es)
        elif kind == "QR": soc.append(rotated(es))
        elif kind != "F": raise ValueError("cone " + kind)
        at += dim
    G, h = [], []
    for e, b in lin + [x for q in soc for x in q]:
        G.append([(j, -v) for j, v in e])
        h.append(b)
    def sparse(rs, ncols):
        I, J, V = [], [], []
        for i, r in enumerate(rs):
            for j, v in r:
                I.append(i), J.append(j), V.append(v)
        return spmatrix(V, I, J, (len(rs), ncols))
    c = matrix([m["sense"] * m["obj"].get(j, 0.0) for j in range(n)])
    dims = {"l": len(lin), "q": [len(q) for q in soc], "s": []}
    args = dict(c=c, G=sparse(G, n), h=matrix(h), dims=dims)
    if eq:
        args["A"] = sparse([e for e, _ in eq], n)
        args["b"] = matrix([-b for _, b in eq])
    return args


def rotated(es):
    # 2 a b >= |r|^2, a, b >= 0  <=>  ((a + b) / sqrt2, (a - b) / sqrt2, r) in Q.
    s = 0.5 ** 0.5
    (ea, ba), (eb, bb) = es[0], es[1]
    plus = [(j, s * v) for j, v in ea] + [(j, s * v) for j, v in eb]
    minus = [(j, s * v) for j, v in ea] + [(j, -s * v) for j, v in eb]
    return [(plus, s * (ba + bb)), (minus, s * (ba - bb))] + es[2:]


def main():
    solvers.options["show_progress"] = False
    print("%-20s %6s %9s %18s" % ("model", "iters", "seconds", "objective"))
    for name in sys.argv[2:]:
        m = read("%s/%s.cbf.gz" % (sys.argv[1], name))
        args = build(m)
        t0 = time.time()
        r = solvers.conelp(**args)
        secs = time.time() - t0
        obj = m["sense"] * r["primal objective"] + m["c0"] if r["primal objective"] is not None else float("nan")
        print("%-20s %6d %9.3f %18.10g  %s" % (name, r["iterations"], secs, obj, r["status"]))


if __name__ == "__main__":
    main()
