#!/usr/bin/env python3
"""Runs HiGHS, CLP and this library's QP optimizers side by side on the Maros-Meszaros models and prints one table.

For side-by-side comparison only; nothing of the peers' is linked or copied.
Per model, the runs rotate (the first runner moves one place per row), one
process each, one at a time, so that all see the same machine:
  ours     examples/qp_sweep --tsv --tilim LIMIT [--preind P] FOLDER MODEL
           (ZRVqpopt, then ZRVbaropt; one thread; exported interface only)
  highs    /work/shared/tools/highs --time_limit LIMIT --options_file F MODEL.mps,
           F holding "threads = 1" (its QP solver; the model is unpacked first,
           since it reads no packed QPS file)
  clp      clp MODEL.qps.gz -sec LIMIT -solve (Debian's coinor-clp; --clp-barrier
           takes -barrier instead of -solve)
Every model of optima.tsv is reported, also where a runner failed or the
model file is absent. Per runner the table shows the status, the objective,
its relative error to the published optimum (|f - f*| / max(1, |f*|)), the
iterations and the seconds (the runner's own clock where it prints one).
A runner counts as right with an optimal status and a relative error within
1e-6 (1e-5 for the optima optima.tsv marks "table only"); an optimal status
off the optimum is marked '!'. The summary counts the right answers of each
runner and gives the geometric mean of our qpopt time over each peer's on
the models both answer right.

  tools/bench/qp_peers.py [--data DIR] [--sweep build/dev/examples/qp_sweep] [--highs PATH] [--clp PATH]
                          [--limit SECONDS] [--preind 0|1] [--clp-barrier] [--only ours|highs|clp]
                          [--csv FILE] [MODEL ...]
"""
import argparse
import csv
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import gzip

from peers import ROOT, data_dir, shared  # the checkout and the shared data beside it


def read_optima(folder):
    """[(name, optimum, tolerance)] in the list's order."""
    out = []
    with open(os.path.join(folder, "optima.tsv")) as f:
        next(f)
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) >= 2 and parts[0]:
                table_only = "table only" in line
                out.append((parts[0], float(parts[1]), 1e-5 if table_only else 1e-6))
    return out


def model_file(folder, name):
    for suffix in (".qps.gz", ".qps", ".mps.gz", ".mps"):
        p = os.path.join(folder, name + suffix)
        if os.path.exists(p):
            return p
    return None


def relerr(value, optimum):
    if value is None:
        return None
    return abs(value - optimum) / max(1.0, abs(optimum))


def run(cmd, timeout, cwd):
    """Runs cmd: its output (None when killed at the timeout) and wall seconds."""
    t0 = time.monotonic()
    with tempfile.TemporaryFile(mode="w+") as out:
        p = subprocess.Popen(cmd, stdout=out, stderr=subprocess.STDOUT, text=True, cwd=cwd)
        try:
            p.wait(timeout=timeout)
            killed = False
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
            killed = True
        wall = time.monotonic() - t0
        out.seek(0)
        text = out.read()
    return (None if killed else text), wall


def field(pattern, text, cast=float):
    m = re.search(pattern, text or "", re.M)
    if not m:
        return None
    try:
        return cast(m.group(1))
    except ValueError:
        return None


def failed(status, wall):
    return {"status": status, "objective": None, "iterations": None, "seconds": wall}


def run_highs(path, name, limit, scratch):
    plain = os.path.join(scratch, name + ".mps")
    try:
        opener = gzip.open if path.endswith(".gz") else open
        with opener(path, "rb") as src, open(plain, "wb") as dst:
            shutil.copyfileobj(src, dst)
    except OSError as e:
        return failed("unpack: %s" % e, 0.0)
    opt = os.path.join(scratch, "highs.opt")
    with open(opt, "w") as f:
        f.write("threads = 1\n")
    out, wall = run([ARGS.highs, "--time_limit", str(limit), "--options_file", opt, plain], 2 * limit + 60, scratch)
    os.remove(plain)
    if out is None:
        return failed("killed", wall)
    status = field(r"^Model status\s*:\s*(.+?)\s*$", out, str)
    if status is None:
        err = field(r"^ERROR:\s*(.+?)\s*$", out, str)
        return failed((err or "no report")[:40], wall)
    iters = field(r"^QP ASM\s+iterations:\s*(\d+)", out, int)
    if iters is None:
        iters = field(r"^\w+\s+iterations:\s*(\d+)", out, int)
    return {"status": status, "objective": field(r"^Objective value\s*:\s*(\S+)", out), "iterations": iters,
            "seconds": field(r"^HiGHS run time\s*:\s*(\S+)", out) or wall}


def run_clp(path, name, limit, scratch):
    cmd = [ARGS.clp, path, "-sec", str(limit), "-barrier" if ARGS.clp_barrier else "-solve"]
    out, wall = run(cmd, 2 * limit + 60, scratch)
    if out is None:
        return failed("killed", wall)
    m = re.search(r"^(\w[\w ]*?) objective (\S+) - (\d+) iterations time ([0-9.eE+-]+)", out, re.M)
    if not m:
        last = out.strip().splitlines()[-1] if out.strip() else "no output"
        return failed(last[:40], wall)
    status = m.group(1)
    objective = None
    try:
        objective = float(m.group(2))
    except ValueError:
        pass
    return {"status": status, "objective": objective, "iterations": int(m.group(3)), "seconds": float(m.group(4))}


def run_ours(folder, name, limit, scratch):
    """{"qpopt": run, "baropt": run} from one process of the sweep."""
    cmd = [ARGS.sweep, "--tsv", "--tilim", str(limit)]
    if ARGS.preind is not None:
        cmd += ["--preind", str(ARGS.preind)]
    out, wall = run(cmd + [folder, name], 4 * limit + 60, scratch)
    res = {}
    for line in (out or "").splitlines():
        cols = line.split("\t")
        if len(cols) >= 9 and cols[0] == name:
            obj = float(cols[4])
            res[cols[1]] = {"status": cols[2] + "/" + cols[3], "verdict": cols[8],
                            "objective": None if obj != obj else obj,
                            "iterations": int(cols[6]), "seconds": float(cols[7])}
    for opt in ("qpopt", "baropt"):
        if opt not in res:
            res[opt] = dict(failed("killed" if out is None else "no line", wall), verdict="failed")
    return res


def fmt(value, pattern):
    return format(value, pattern) if value is not None else "-"


def cell(run, opt, tol):
    if run is None:
        return "%-14s %15s %9s %7s %7s" % ("-", "-", "-", "-", "-")
    err = relerr(run["objective"], opt)
    right = run.get("right")
    status = str(run["status"])[:13] + ("!" if run.get("optimal") and not right else "")
    return "%-14s %15s %9s %7s %7s" % (status, fmt(run["objective"], ".8g"), fmt(err, ".1e"),
                                      fmt(run["iterations"], "d"), fmt(run["seconds"], ".2f"))


def peer_optimal(who, run):
    s = str(run["status"]).lower()
    return s == "optimal"


def main():
    folder = os.path.join(ARGS.data, "maros-meszaros")
    listed = [m for m in read_optima(folder) if not ARGS.models or m[0] in ARGS.models]
    scratch = tempfile.mkdtemp(prefix="qp-peers-")
    runners = ["ours", "highs", "clp"]
    labels = {"qpopt": "ours qpopt", "baropt": "ours baropt", "highs": "HiGHS", "clp": "CLP"}
    cols = ["qpopt", "baropt", "highs", "clp"]
    head = "%-10s" % "model"
    for c in cols:
        head += " | %-14s %15s %9s %7s %7s" % (labels[c], "objective", "rel.err", "iters", "seconds")
    print("time limit %g s, one thread%s" % (ARGS.limit, "" if ARGS.preind is None else ", our presolve %d" % ARGS.preind))
    print(head)
    print("-" * len(head))
    rows = []
    for k, (name, opt, tol) in enumerate(listed):
        path = model_file(folder, name)
        row = {"name": name, "opt": opt, "tol": tol}
        order = runners[k % 3:] + runners[:k % 3]
        for who in order:
            if ARGS.only and ARGS.only != who:
                continue
            if who == "ours":
                if path is None:
                    row["qpopt"] = row["baropt"] = dict(failed("absent", 0.0), verdict="failed")
                else:
                    row.update(run_ours(folder, name, ARGS.limit, scratch))
            elif path is None:
                row[who] = failed("absent", 0.0)
            else:
                row[who] = (run_highs if who == "highs" else run_clp)(path, name, ARGS.limit, scratch)
        for c in cols:
            r = row.get(c)
            if r is None:
                continue
            err = relerr(r["objective"], opt)
            if c in ("qpopt", "baropt"):
                r["right"] = r["verdict"] == "right"
                r["optimal"] = r["verdict"] in ("right", "wrong")
            else:
                r["optimal"] = peer_optimal(c, r)
                r["right"] = r["optimal"] and err is not None and err <= tol
        line = "%-10s" % name
        for c in cols:
            line += " | " + cell(row.get(c), opt, tol)
        print(line)
        sys.stdout.flush()
        rows.append(row)
    print("-" * len(head))
    summary = "%d models:" % len(rows)
    for c in cols:
        summary += " %s %d right;" % (labels[c], sum(1 for r in rows if r.get(c) and r[c]["right"]))
    for peer in ("highs", "clp"):
        logs = [math.log(max(r["qpopt"]["seconds"], 0.01) / max(r[peer]["seconds"], 0.01))
                for r in rows if r.get("qpopt") and r.get(peer) and r["qpopt"]["right"] and r[peer]["right"]]
        summary += " ours qpopt/%s time %s on %d;" % (labels[peer], fmt(math.exp(sum(logs) / len(logs)) if logs else None,
                                                                       ".3f"), len(logs))
    print(summary)
    shutil.rmtree(scratch, ignore_errors=True)
    if ARGS.csv:
        with open(ARGS.csv, "w", newline="") as f:
            w = csv.writer(f)
            head_row = ["model", "optimum"]
            for c in cols:
                head_row += [c + "_status", c + "_objective", c + "_relerr", c + "_iterations", c + "_seconds",
                             c + "_right"]
            w.writerow(head_row)
            for r in rows:
                cells = [r["name"], r["opt"]]
                for c in cols:
                    p = r.get(c)
                    cells += ([p["status"], p["objective"], relerr(p["objective"], r["opt"]), p["iterations"],
                               p["seconds"], int(p["right"])] if p else [""] * 6)
                w.writerow(cells)


if __name__ == "__main__":
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--data", default=data_dir())
    ap.add_argument("--sweep", default=os.path.join(ROOT, "build", "dev", "examples", "qp_sweep"))
    ap.add_argument("--highs", default=shared("tools/highs"))
    ap.add_argument("--clp", default=shutil.which("clp") or "clp")
    ap.add_argument("--clp-barrier", action="store_true", help="CLP's barrier in place of its default solve")
    ap.add_argument("--limit", type=float, default=60)
    ap.add_argument("--preind", type=int, choices=[0, 1], help="our presolve switch (default: the library's)")
    ap.add_argument("--only", choices=["ours", "highs", "clp"])
    ap.add_argument("--csv")
    ap.add_argument("models", nargs="*")
    ARGS = ap.parse_args()
    main()
