#!/usr/bin/python3
"""The peers of the conic barrier on CBLIB second-order-cone models: cvxopt's
solvers.conelp (Debian python3-cvxopt) and ECOS (Debian r-cran-ecosolver,
through Rscript) on the same CBF files, iterations, seconds and primal
objective per model.

Usage: cone_peers.py DIR MODEL...   (DIR holds MODEL.cbf.gz)
The CBF model  min c'x + c0  s.t.  A x + b in K_con, x in K_var  becomes
conelp's  min c'x  s.t.  G x + s = h, s in (R+ x Q x ...), A_eq x = b_eq.

conelp's own KKT solvers for second-order cones work on dense matrices of
the whole problem (its sparse one takes linear cones only), which takes
minutes per iteration on models of a few thousand columns; it is given a
sparse one here (sparse_kkt). Each peer runs in a child process under a time
limit (CONE_PEERS_LIMIT seconds, 60 by default), so one that does not finish
is reported as such and the table goes on. viol: the largest violation of
the file's own cones at the peer's point. CONE_PEERS_ECOS_TOL sets ECOS's
tolerances (1e-8 by default); CONE_PEERS (default "ecos,cvxopt") the peers.
"""
import gzip
import multiprocessing
import os
import subprocess
import sys
import tempfile
import time

from cvxopt import cholmod, matrix, misc, solvers, spmatrix, umfpack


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


def sparse_kkt(G, dims, A, reg=1e-10, small_cone=8):
    """A kktsolver for conelp that keeps the sparsity of G and A. It solves

        [ 0  A'  G'   ] [ ux ]   [ bx ]
        [ A  0   0    ] [ uy ] = [ by ]
        [ G  0  -W'W  ] [ uz ]   [ bz ]

    and returns z = W uz, as conelp asks. For a second-order cone block,
    W = beta (2 v v' - J), so W'W = beta^2 (I + U C U') with U = [v, Jv] and
    C = [[4 v'v, -2], [-2, 0]]: two unknowns a = C U' uz per cone keep the
    block sparse (rows  G x - beta^2 (uz + U a) = bz  and
    -beta^2 (U' uz - C^-1 a) = 0). The matrix is factored by UMFPACK, with a
    small regularisation of the first two blocks and two steps of
    refinement against the exact matrix. When every cone is small (at most
    small_cone entries) each W'W is written as its dense block instead: the
    regularised matrix is then quasidefinite, and CHOLMOD's LDL' factors it
    in any order, much faster than the LU; a solve it leaves inaccurate goes
    to the LU."""
    n = G.size[1]
    p = A.size[0] if A is not None else 0
    nl = dims["l"]
    qs = dims["q"]
    nz = nl + sum(qs)
    dense = all(q <= small_cone for q in qs)
    naux = 0 if dense else 2 * len(qs)
    N = n + p + nz + naux
    # The fixed part: A, G and their transposes.
    fi, fj, fv = [], [], []
    if p:
        for i, j, v in zip(A.I, A.J, A.V):
            fi += [n + i, j]
            fj += [j, n + i]
            fv += [v, v]
    for i, j, v in zip(G.I, G.J, G.V):
        fi += [n + p + i, j]
        fj += [j, n + p + i]
        fv += [v, v]

    def factor(W):
        I, J, V = list(fi), list(fj), list(fv)
        for k in range(n):
            I.append(k), J.append(k), V.append(reg)
        for k in range(p):
            I.append(n + k), J.append(n + k), V.append(-reg)
        d = W["d"]
        for k in range(nl):
            I.append(n + p + k), J.append(n + p + k), V.append(-d[k] ** 2)
        at = nl
        for c, q in enumerate(qs):
            v = W["v"][c]
            b2 = W["beta"][c] ** 2
            vv = sum(v[t] ** 2 for t in range(q))
            base = n + p + at
            if dense:
                # W'W = beta^2 (2 v v' - J)^2, written out.
                Wk = [[2 * v[i] * v[j] - (0.0 if i != j else 1.0 if i == 0 else -1.0) for j in range(q)]
                      for i in range(q)]
                for i in range(q):
                    for j in range(q):
                        I.append(base + i), J.append(base + j)
                        V.append(-b2 * sum(Wk[i][k] * Wk[k][j] for k in range(q)))
                at += q
                continue
            a0 = n + p + nz + 2 * c
            for t in range(q):
                I.append(base + t), J.append(base + t), V.append(-b2)
                jv = v[t] if t == 0 else -v[t]
                for col, u in ((a0, v[t]), (a0 + 1, jv)):
                    I += [base + t, col]
                    J += [col, base + t]
                    V += [-b2 * u, -b2 * u]
            # beta^2 C^-1 = beta^2 [[0, -1/2], [-1/2, -v'v]]
            I += [a0, a0 + 1, a0 + 1]
            J += [a0 + 1, a0, a0 + 1]
            V += [-0.5 * b2, -0.5 * b2, -vv * b2]
            at += q
        K = spmatrix(V, I, J, (N, N))
        # The exact matrix for the refinement: without the regularisation.
        E = K + spmatrix([-reg] * n + [reg] * p, list(range(n + p)), list(range(n + p)), (N, N))
        lu = []

        def by_lu(b):
            if not lu:
                lu.append(umfpack.numeric(K, umfpack.symbolic(K)))
            umfpack.solve(K, lu[0], b)
        ldl = []
        if dense:
            try:
                cholmod.options["supernodal"] = 0
                Fc = cholmod.symbolic(K)
                cholmod.numeric(K, Fc)
                ldl.append(Fc)
            except ArithmeticError:
                pass

        def refined(rhs, apply, steps, tol):
            # Refinement against the exact matrix until the residual is
            # below tol, at most steps times.
            u = +rhs
            apply(u)
            res = 0.0
            for _ in range(steps + 1):
                r = rhs - E * u
                res = max(abs(e) for e in r) if N else 0.0
                if res <= tol:
                    break
                apply(r)
                u += r
            return u, res

        def solve(x, y, z):
            rhs = matrix(0.0, (N, 1))
            rhs[:n] = x
            if p:
                rhs[n:n + p] = y
            rhs[n + p:n + p + nz] = z
            tol = 1e-9 * (1.0 + max(abs(e) for e in rhs))
            if ldl:
                u, res = refined(rhs, lambda b: cholmod.solve(ldl[0], b), 8, tol)
                # Without pivoting the LDL' may lose the accuracy the last
                # iterations need: the LU then solves the same matrix.
                if not res <= tol:
                    ldl.clear()
                    u, res = refined(rhs, by_lu, 2, 0.0)
            else:
                u, res = refined(rhs, by_lu, 2, 0.0)
            x[:] = u[:n]
            if p:
                y[:] = u[n:n + p]
            z[:] = u[n + p:n + p + nz]
            misc.scale(z, W)
        return solve
    return factor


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
ctl <- ecos.control()
if (file.exists(file.path(d, "tol"))) { t <- scan(file.path(d, "tol"), quiet = TRUE)
  ctl <- modifyList(ctl, list(FEASTOL = t, ABSTOL = t, RELTOL = t)) }
t0 <- Sys.time()
r <- ECOS_csolve(c = cc, G = G, h = h, dims = list(l = as.integer(dl), q = as.integer(dq), e = 0L), A = A, b = b,
                 int_vars = iv, control = ctl)
s <- as.numeric(Sys.time() - t0, units = "secs")
write(sprintf("%.17g", r$x), file.path(d, "x"))
cat(r$retcodes[["iter"]], s, sprintf("%.15g", sum(cc * r$x)), r$infostring, "\n")
"""


def ecos(args, sense, c0, ints=(), tol=None, point=None):
    """ECOS on the conelp form; with ints, its branch and bound over those
    columns (0-based). tol: its feasibility, absolute and relative
    tolerances (1e-8 by default); point: a list that receives its x."""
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
        if tol:
            put("tol", "%r\n" % tol)
        put("run.R", ECOS_R)
        out = subprocess.run(["Rscript", os.path.join(d, "run.R"), d], capture_output=True, text=True).stdout.split()
        if len(out) < 3:
            return None
        if point is not None and os.path.exists(os.path.join(d, "x")):
            point[:] = [float(v) for v in open(os.path.join(d, "x")).read().split()]
        return int(out[0]), float(out[1]), sense * float(out[2]) + c0, " ".join(out[3:])


def cvxopt(args, sense, c0, point=None):
    solvers.options["show_progress"] = False
    t0 = time.time()
    kkt = sparse_kkt(args["G"], args["dims"], args.get("A"))
    r = solvers.conelp(kktsolver=kkt, **args)
    secs = time.time() - t0
    obj = sense * r["primal objective"] + c0 if r["primal objective"] is not None else float("nan")
    if point is not None and r["x"] is not None:
        point[:] = list(r["x"])
    return r["iterations"], secs, obj, r["status"]


def violation(m, x):
    """The largest violation of the file's own cones at x: every constraint
    cone at A x + b, every variable cone at x (absolute)."""
    rows = {}
    for r, j, v in m["a"]:
        rows[r] = rows.get(r, 0.0) + v * x[j]

    def cone(kind, v):
        if kind == "L+":
            return max(0.0, -min(v))
        if kind == "L-":
            return max(0.0, max(v))
        if kind == "L=":
            return max(abs(e) for e in v)
        if kind == "Q":
            return max(0.0, sum(e * e for e in v[1:]) ** 0.5 - v[0])
        if kind == "QR":
            return max(0.0, sum(e * e for e in v[2:]) - 2 * v[0] * v[1], -v[0], -v[1])
        return 0.0
    worst, at = 0.0, 0
    for kind, dim in m["con"]:
        worst = max(worst, cone(kind, [rows.get(at + k, 0.0) + m["b"].get(at + k, 0.0) for k in range(dim)]))
        at += dim
    at = 0
    for kind, dim in m["var"]:
        worst = max(worst, cone(kind, x[at:at + dim]))
        at += dim
    return worst


def child(peer, path, out):
    # Its own process group, so that ending it ends ECOS's R process too.
    os.setpgrp()
    m = read(path)
    args = build(m)
    x = []
    try:
        if peer == "ecos":
            tol = os.environ.get("CONE_PEERS_ECOS_TOL")
            res = ecos(args, m["sense"], m["c0"], tol=float(tol) if tol else None, point=x)
        else:
            res = cvxopt(args, m["sense"], m["c0"], point=x)
        out.put(tuple(res) + (violation(m, x) if x else float("nan"),) if res else "no answer")
    except Exception as e:  # the peer's own failure, reported in the table
        out.put("failed: %s" % e)


def run_peer(peer, path, limit):
    """The peer on one model in a child process: its answer, or why none."""
    out = multiprocessing.Queue()
    proc = multiprocessing.Process(target=child, args=(peer, path, out))
    t0 = time.time()
    proc.start()
    res = None
    try:
        res = out.get(timeout=limit)
    except Exception:
        res = "no answer within %d s" % limit
    proc.join(max(1.0, limit - (time.time() - t0)))
    if proc.is_alive():
        try:
            os.killpg(proc.pid, 9)
        except ProcessLookupError:
            pass
        proc.join()
    return res


def main():
    limit = float(os.environ.get("CONE_PEERS_LIMIT", "60"))
    peers = [p for p in os.environ.get("CONE_PEERS", "ecos,cvxopt").split(",") if p in ("ecos", "cvxopt")]
    if os.environ.get("CONE_PEERS_NO_CVXOPT"):
        peers = [p for p in peers if p != "cvxopt"]
    print("%-20s %-7s %6s %9s %18s %9s" % ("model", "peer", "iters", "seconds", "objective", "viol"), flush=True)
    for name in sys.argv[2:]:
        path = "%s/%s.cbf.gz" % (sys.argv[1], name)
        for peer in peers:
            r = run_peer(peer, path, limit)
            if isinstance(r, tuple):
                it, secs, obj, status, viol = r
                print("%-20s %-7s %6d %9.3f %18.12g %9.1e  %s" % (name, peer, it, secs, obj, viol, status),
                      flush=True)
            else:
                print("%-20s %-7s %s" % (name, peer, r), flush=True)


if __name__ == "__main__":
    main()
