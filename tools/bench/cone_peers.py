#!/usr/bin/python3
"""The peers of the conic barrier on CBLIB second-order-cone models: cvxopt's
solvers.conelp (Debian python3-cvxopt) and ECOS (Debian r-cran-ecosolver,
through Rscript) on the same CBF files, iterations, seconds and primal
objective per model.

Usage: cone_peers.py DIR MODEL...   (DIR holds MODEL.cbf.gz)
The CBF model  min c'x + c0  s.t.  A x + b in K_con, x in K_var  becomes
conelp's  min c'x  s.t.  G x + s = h, s in (R+ x Q x ...), A_eq x = b_eq.
"""
import gzip
import os
import subprocess
import sys
import tempfile
import time

from cvxopt import matrix, solvers, spmatrix


def read(path):
    tok = gzip.open(path, "rt").read().split("\n")
    m = {"sense": 1, "obj": {}, "c0": 0.0, "var": [], "con": [], "a": [], "b": {}, "int": []}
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
        elif line == "INT":
            m["int"] = [int(nums()[0]) for _ in range(int(nums()[0]))]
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


ECOS_R = r"""
suppressMessages(library(ECOSolveR)); suppressMessages(library(Matrix))
a <- commandArgs(TRUE); d <- a[1]
rd <- function(f) { t <- read.table(file.path(d, f)); t }
n <- scan(file.path(d, "n"), quiet = TRUE)
cc <- scan(file.path(d, "c"), quiet = TRUE); h <- scan(file.path(d, "h"), quiet = TRUE)
dl <- scan(file.path(d, "l"), quiet = TRUE); dq <- scan(file.path(d, "q"), quiet = TRUE)
g <- rd("G"); G <- sparseMatrix(i = g$V1 + 1, j = g$V2 + 1, x = g$V3, dims = c(length(h), n))
A <- NULL; b <- numeric(0); iv <- integer(0)
if (file.exists(file.path(d, "i"))) iv <- as.integer(scan(file.path(d, "i"), quiet = TRUE) + 1)
if (file.exists(file.path(d, "A"))) { e <- rd("A"); b <- scan(file.path(d, "b"), quiet = TRUE)
  A <- sparseMatrix(i = e$V1 + 1, j = e$V2 + 1, x = e$V3, dims = c(length(b), n)) }
t0 <- Sys.time()
r <- ECOS_csolve(c = cc, G = G, h = h, dims = list(l = as.integer(dl), q = as.integer(dq), e = 0L), A = A, b = b,
                 int_vars = iv)
s <- as.numeric(Sys.time() - t0, units = "secs")
cat(r$retcodes[["iter"]], s, sum(cc * r$x), r$infostring, "\n")
"""


def ecos(args, sense, c0, ints=()):
    """ECOS on the conelp form; with ints, its branch and bound over those
    columns (0-based)."""
    with tempfile.TemporaryDirectory() as d:
        def put(name, text):
            with open(os.path.join(d, name), "w") as f:
                f.write(text)
        put("n", "%d\n" % args["c"].size[0])
        put("c", " ".join(repr(v) for v in args["c"]) + "\n")
        put("h", " ".join(repr(v) for v in args["h"]) + "\n")
        put("l", "%d\n" % args["dims"]["l"])
        put("q", " ".join(str(q) for q in args["dims"]["q"]) + "\n")
        def trip(M):
            return "".join("%d %d %r\n" % (i, j, v) for i, j, v in zip(M.I, M.J, M.V))
        put("G", trip(args["G"]))
        if "A" in args:
            put("A", trip(args["A"]))
            put("b", " ".join(repr(v) for v in args["b"]) + "\n")
        if ints:
            put("i", " ".join(str(j) for j in ints) + "\n")
        put("run.R", ECOS_R)
        out = subprocess.run(["Rscript", os.path.join(d, "run.R"), d], capture_output=True, text=True).stdout.split()
        if len(out) < 3:
            return None
        return int(out[0]), float(out[1]), sense * float(out[2]) + c0, " ".join(out[3:])


def main():
    solvers.options["show_progress"] = False
    print("%-20s %-7s %6s %9s %18s" % ("model", "peer", "iters", "seconds", "objective"))
    for name in sys.argv[2:]:
        m = read("%s/%s.cbf.gz" % (sys.argv[1], name))
        args = build(m)
        e = ecos(args, m["sense"], m["c0"])
        if e:
            print("%-20s %-7s %6d %9.3f %18.10g  %s" % ((name, "ecos") + e))
        if os.environ.get("CONE_PEERS_NO_CVXOPT"):
            continue
        t0 = time.time()
        r = solvers.conelp(**args)
        secs = time.time() - t0
        obj = m["sense"] * r["primal objective"] + m["c0"] if r["primal objective"] is not None else float("nan")
        print("%-20s %-7s %6d %9.3f %18.10g  %s" % (name, "cvxopt", r["iterations"], secs, obj, r["status"]))


if __name__ == "__main__":
    main()
