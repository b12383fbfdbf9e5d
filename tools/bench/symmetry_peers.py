#!/usr/bin/env python3
"""Nodes and seconds of symmetric models with symmetry handling off, automatic and with fixing, beside HiGHS.

For side-by-side comparison only; nothing of the peer's is linked or copied.
The models: stein27 and 10teams from MIPLIB 3, and hand-made ones written
here as MPS files with their optima known by construction:
  binpack6 .. binpack8  B identical bins of capacity 100; the items fill
                        B - 1 bins exactly (so B - 1 bins are optimal and
                        the LP bound is B - 1 as well)
  php8_7                8 pigeons into 7 holes, each pigeon in a hole and
                        no two pigeons in one hole (a row per pair): infeasible
Per model, one process each, one at a time, alternating who goes first:
ours through miplib_sweep (one thread, ZRV_PARAM_SYMMETRY 0, -1 and 4),
HiGHS with "threads = 1".

  tools/bench/symmetry_peers.py [--sweep PATH] [--highs PATH] [--limit 60] [--md FILE] [MODEL ...]
"""
import argparse
import os
import random
import shutil
import sys
import tempfile

from miplib_peers import ROOT, data_dir, field, gap, highs_one_thread, run, shared

LEVELS = (0, -1, 4)
INFEASIBLE = "infeasible"


def write_mps(path, name, obj, rows, cols, integer, bounds):
    """rows: list of (name, sense, rhs); cols: dict column -> list of (row, value); obj: column -> cost."""
    with open(path, "w") as f:
        f.write("NAME %s\nROWS\n N obj\n" % name)
        for r, sense, _ in rows:
            f.write(" %s %s\n" % (sense, r))
        f.write("COLUMNS\n")
        f.write(" MARKER 'MARKER' 'INTORG'\n")
        for c in cols:
            if c in obj and obj[c] != 0:
                f.write(" %s obj %g\n" % (c, obj[c]))
            for r, v in cols[c]:
                f.write(" %s %s %g\n" % (c, r, v))
        f.write(" MARKER 'MARKER' 'INTEND'\n")
        f.write("RHS\n")
        for r, _, rhs in rows:
            if rhs != 0:
                f.write(" rhs %s %g\n" % (r, rhs))
        f.write("BOUNDS\n")
        for c in cols:
            lo, up = bounds.get(c, (0, 1))
            if (lo, up) == (0, 1):
                f.write(" BV bnd %s\n" % c)
            else:
                f.write(" LO bnd %s %g\n UP bnd %s %g\n" % (c, lo, c, up))
        f.write("ENDATA\n")


def binpack(path, bins, seed):
    """Items that fill bins - 1 bins of capacity 100 exactly, cut at random."""
    rnd = random.Random(seed)
    items = []
    for _ in range(bins - 1):
        left = 100
        while left > 0:
            s = min(left, rnd.randint(15, 45))
            if left - s < 10:
                s = left
            items.append(s)
            left -= s
    rnd.shuffle(items)
    rows, cols, obj = [], {}, {}
    for i in range(len(items)):
        rows.append(("a%d" % i, "E", 1))
    for b in range(bins):
        rows.append(("c%d" % b, "L", 0))
    for b in range(bins):
        y = "y%d" % b
        obj[y] = 1
        cols[y] = [("c%d" % b, -100)]
        for i, s in enumerate(items):
            cols["x%d_%d" % (i, b)] = [("a%d" % i, 1), ("c%d" % b, s)]
    write_mps(path, os.path.basename(path)[:-4], obj, rows, cols, True, {})
    return bins - 1


def php(path, pigeons, holes):
    rows, cols = [], {}
    for p in range(pigeons):
        rows.append(("p%d" % p, "G", 1))
    pairs = [(p, q) for p in range(pigeons) for q in range(p + 1, pigeons)]
    for h in range(holes):
        for p, q in pairs:
            rows.append(("h%d_%d_%d" % (h, p, q), "L", 1))
    for p in range(pigeons):
        for h in range(holes):
            cols["x%d_%d" % (p, h)] = [("p%d" % p, 1)] + [("h%d_%d_%d" % (h, a, b), 1) for a, b in pairs if p in (a, b)]
    write_mps(path, os.path.basename(path)[:-4], {}, rows, cols, True, {})
    return INFEASIBLE


def build_models(folder):
    """The hand-made models in folder, with an optima.tsv for the feasible ones; name -> (file, optimum)."""
    models = {}
    for bins in (6, 7, 8):
        name = "binpack%d" % bins
        p = os.path.join(folder, name + ".mps")
        models[name] = (p, binpack(p, bins, 1000 + bins))
    p = os.path.join(folder, "php8_7.mps")
    models["php8_7"] = (p, php(p, 8, 7))
    miplib = os.path.join(data_dir(), "miplib3")
    optima = {}
    with open(os.path.join(miplib, "optima.tsv")) as f:
        next(f)
        for line in f:
            parts = line.split()
            if len(parts) >= 2:
                optima[parts[0]] = float(parts[1])
    for name in ("stein27", "10teams"):
        for suffix in (".mps.gz", ".mps", ".mps.bz2"):
            src = os.path.join(miplib, name + suffix)
            if os.path.exists(src):
                dst = os.path.join(folder, name + suffix)
                shutil.copy(src, dst)
                models[name] = (dst, optima[name])
                break
    with open(os.path.join(folder, "optima.tsv"), "w") as f:
        f.write("model\toptimal_objective\n")
        # An infeasible model is listed with 0 so that the sweep runs it;
        # its verdict here reads the status instead.
        for name, (_, opt) in models.items():
            f.write("%s\t%.12g\n" % (name, 0 if opt == INFEASIBLE else opt))
    return models


def run_ours(folder, name, level, limit):
    cmd = [ARGS.sweep, "--tsv", "--threads", "1", "--tilim", str(limit), "-p", "ZRV_PARAM_SYMMETRY=%d" % level,
           folder, name]
    out, wall, _ = run(cmd, 2 * limit + 60, folder)
    if out is None:
        return {"verdict": "killed", "status": None, "objective": None, "nodes": None, "seconds": wall}
    for line in out.splitlines():
        c = line.split("\t")
        if len(c) >= 10 and c[0] == name:
            obj = float(c[4])
            return {"verdict": c[1], "status": int(c[2]) or int(c[3]), "objective": None if obj != obj else obj,
                    "nodes": int(c[6]), "seconds": float(c[8])}
    return {"verdict": "error", "status": None, "objective": None, "nodes": None, "seconds": wall}


def run_highs(path, limit, scratch):
    out, wall, _ = highs_one_thread(ARGS.highs, path, limit, scratch, 2 * limit + 60)
    if out is None:
        return {"status": "killed", "objective": None, "nodes": None, "seconds": wall}
    report = out[out.find("Solving report"):] if "Solving report" in out else out
    return {"status": field(r"^\s*Status\s+(.+?)\s*$", report, str) or "no report",
            "objective": field(r"^\s*Primal bound\s+(\S+)", report),
            "nodes": field(r"^\s*Nodes\s+(\d+)", report, int),
            "seconds": field(r"^\s*Timing\s+(\S+)", report) or wall}


def verdict(r, optimum):
    """Ours: right, wrong or unfinished; an infeasible model is right only with the infeasible status."""
    if optimum == INFEASIBLE:
        if r["status"] in (103, 119):
            return "right"
        return "unfinished" if r["objective"] is None else "wrong"
    return r["verdict"]


def main():
    global ARGS
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--sweep", default=os.path.join(ROOT, "build", "release", "examples", "miplib_sweep"))
    ap.add_argument("--highs", default=shared(os.path.join("tools", "highs")))
    ap.add_argument("--limit", type=int, default=60)
    ap.add_argument("--md")
    ap.add_argument("models", nargs="*")
    ARGS = ap.parse_args()
    folder = tempfile.mkdtemp(prefix="symmetry-peers-")
    models = build_models(folder)
    names = ARGS.models or list(models)
    lines = ["| model | optimum | " + " | ".join("SYMMETRY %d nodes / s" % l for l in LEVELS) +
             " | HiGHS nodes / s |", "|---" * (3 + len(LEVELS)) + "|"]
    wrong = 0
    for k, name in enumerate(names):
        path, optimum = models[name]
        cells = {}

        def ours():
            for level in LEVELS:
                r = run_ours(folder, name, level, ARGS.limit)
                v = verdict(r, optimum)
                cells[level] = "%s / %.2f%s" % (r["nodes"] if r["nodes"] is not None else "-", r["seconds"],
                                                "" if v == "right" else " (%s)" % v)
                if v == "wrong":
                    cells["wrong"] = True

        def peer():
            h = run_highs(path, ARGS.limit, folder)
            cells["highs"] = "%s / %.2f (%s)" % (h["nodes"] if h["nodes"] is not None else "-", h["seconds"],
                                                 h["status"])

        for step in ((ours, peer) if k % 2 == 0 else (peer, ours)):
            step()
        wrong += 1 if cells.get("wrong") else 0
        opt = optimum if optimum == INFEASIBLE else "%g" % optimum
        lines.append("| %s | %s | %s | %s |" % (name, opt, " | ".join(cells[l] for l in LEVELS), cells["highs"]))
        print(lines[-1], flush=True)
    lines.append("")
    lines.append("wrong answers: %d" % wrong)
    text = "\n".join(lines) + "\n"
    print(text)
    if ARGS.md:
        with open(ARGS.md, "w") as f:
            f.write(text)
    shutil.rmtree(folder, ignore_errors=True)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
