#!/usr/bin/env python3
"""Runs HiGHS and this library's MIP optimizer side by side on the MIPLIB models and prints one table.

For side-by-side comparison only; nothing of the peer's is linked or copied.
Per model, the two runs alternate (HiGHS first on even rows, ours first on odd
rows), one process each, one at a time, so that both see the same machine:
  highs    /work/shared/tools/highs --time_limit LIMIT --options_file F, F holding "threads = 1"
  ours     examples/miplib_sweep --tsv --threads 1 --tilim LIMIT FOLDER MODEL (exported interface only)
The table shows per model our verdict, status, objective, nodes and seconds
(the sweep's clock around ZRVmipopt), then HiGHS's status, objective, nodes
and seconds (its "Timing" line), and at the end the number of models each
solved within the limit: ours with the verdict right (status 101/102 at the
published optimum, point checked on the model), HiGHS with status Optimal and
an objective within 1e-4 relative (or 1e-6 absolute) of the published optimum.
A HiGHS objective off the optimum is marked '!', our verdicts wrong and error
are shown as they are. The published optimum of mas76 is taken as 40005.054
(the list's line is wrong), that of noswot as -41 (no point reaches the
list's -43 within the default feasibility tolerance).

  tools/bench/miplib_peers.py [--data DIR] [--sweep build/bench/examples/miplib_sweep] [--highs PATH]
                              [--limit SECONDS] [--only highs|ours] [-p NAME=VALUE ...] [--csv FILE]
                              [--highs-from CSV] [MODEL ...]

--csv writes the table; --highs-from takes the HiGHS columns of an earlier
--csv table instead of running HiGHS again (runs then no longer alternate).
"""
import argparse
import csv
import os
import re
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CORRECTIONS = {"mas76": 40005.054, "noswot": -41.0}


def shared(sub):
    """The shared folder beside the checkout, or beside the worktrees' folder."""
    for up in ("..", "../.."):
        d = os.path.normpath(os.path.join(ROOT, up, "shared", sub))
        if os.path.exists(d):
            return d
    return os.path.normpath(os.path.join(ROOT, "..", "shared", sub))


def data_dir():
    d = os.environ.get("ZARNO_TEST_DATA")
    if not d:
        return shared("data")
    return d if os.path.isabs(d) else os.path.normpath(os.path.join(ROOT, d))


def read_optima(folder):
    optima = {}
    with open(os.path.join(folder, "optima.tsv")) as f:
        next(f)
        for line in f:
            parts = line.split()
            if len(parts) >= 2:
                optima[parts[0]] = CORRECTIONS.get(parts[0], float(parts[1]))
    return optima


def model_file(folder, name):
    for suffix in (".mps.gz", ".mps", ".mps.bz2", ".lp.gz", ".lp"):
        p = os.path.join(folder, name + suffix)
        if os.path.exists(p):
            return p
    return None


def close_to(value, optimum):
    return value is not None and abs(value - optimum) <= max(1e-6, 1e-4 * max(abs(value), abs(optimum)))


def run(cmd, timeout, cwd):
    t0 = time.monotonic()
    try:
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=timeout, cwd=cwd)
        return p.stdout, time.monotonic() - t0
    except subprocess.TimeoutExpired:
        return None, time.monotonic() - t0


def field(pattern, text, cast=float):
    m = re.search(pattern, text or "", re.M)
    if not m:
        return None
    try:
        return cast(m.group(1))
    except ValueError:
        return None


def highs_command(highs, path, limit, scratch, threads):
    """The HiGHS command line under the time limit, its options file in scratch holding "threads = N"."""
    opt = os.path.join(scratch, "highs.opt")
    with open(opt, "w") as f:
        f.write("threads = %d\n" % threads)
    return [highs, "--time_limit", str(limit), "--options_file", opt, path]


def highs_one_thread(highs, path, limit, scratch, timeout):
    """HiGHS on one thread under the time limit: its output and wall seconds (None when killed)."""
    return run(highs_command(highs, path, limit, scratch, 1), timeout, scratch)


# A log line of HiGHS's search: source letter, nodes, queue, leaves,
# explored %, best bound, best solution, ..., time.
HIGHS_LOG_LINE = re.compile(r"^\s*([A-Za-z])\s+(\d+)\s+\d+\s+\d+\s+[\d.]+%\s+(\S+)\s+(\S+)\s.*\s([\d.]+)s\s*$")


def number(text):
    """The float of text, None when it is none or infinite."""
    try:
        v = float(text)
        return v if abs(v) < 1e30 else None
    except ValueError:
        return None


def gap(value, optimum):
    if value is None or optimum is None:
        return "-"
    return "%.3f%%" % (100.0 * abs(value - optimum) / max(1.0, abs(optimum)))


def highs_solution_line(line):
    """A HiGHS search log line with a solution: source letter, nodes, objective, seconds; else None."""
    m = HIGHS_LOG_LINE.match(line)
    if not m or number(m.group(4)) is None:
        return None
    return {"src": m.group(1), "nodes": int(m.group(2)), "objective": number(m.group(4)), "seconds": float(m.group(5))}


def run_highs(path, limit, scratch):
    out, wall = highs_one_thread(ARGS.highs, path, limit, scratch, 2 * limit + 60)
    if out is None:
        return {"status": "killed", "objective": None, "nodes": None, "seconds": wall}
    report = out[out.find("Solving report"):] if "Solving report" in out else out
    return {
        "status": field(r"^\s*Status\s+(.+?)\s*$", report, str) or "no report",
        "objective": field(r"^\s*Primal bound\s+(\S+)", report),
        "nodes": field(r"^\s*Nodes\s+(\d+)", report, int),
        "seconds": field(r"^\s*Timing\s+(\S+)", report) or wall,
    }


def highs_from(path):
    """The HiGHS columns of an earlier table."""
    out = {}
    with open(path) as f:
        for row in csv.DictReader(f):
            if row.get("highs_status"):
                out[row["model"]] = {
                    "status": row["highs_status"],
                    "objective": float(row["highs_objective"]) if row["highs_objective"] not in ("", "None") else None,
                    "nodes": int(row["highs_nodes"]) if row["highs_nodes"] not in ("", "None") else None,
                    "seconds": float(row["highs_seconds"]),
                }
    return out


def run_ours(folder, name, limit, scratch):
    cmd = [ARGS.sweep, "--tsv", "--threads", "1", "--tilim", str(limit)]
    for p in ARGS.param:
        cmd += ["-p", p]
    out, wall = run(cmd + [folder, name], 2 * limit + 60, scratch)
    if out is None:
        return {"verdict": "error", "status": "killed", "objective": None, "nodes": None, "seconds": wall, "note": ""}
    for line in out.splitlines():
        cols = line.split("\t")
        if len(cols) >= 10 and cols[0] == name:
            status = int(cols[2]) or int(cols[3])
            objective = float(cols[4])
            return {"verdict": cols[1], "status": str(status), "objective": None if objective != objective else objective,
                    "nodes": int(cols[6]), "seconds": float(cols[8]), "note": cols[10] if len(cols) > 10 else ""}
    tail = out.strip().splitlines()[-1:] if out.strip() else ["no output"]
    return {"verdict": "error", "status": "no line", "objective": None, "nodes": None, "seconds": wall,
            "note": tail[0][:80]}


def fmt(value, pattern):
    return format(value, pattern) if value is not None else "-"


def main():
    folder = os.path.join(ARGS.data, "miplib3")
    optima = read_optima(folder)
    names = [n for n in optima if not ARGS.models or n in ARGS.models]
    rows = []
    earlier = highs_from(ARGS.highs_from) if ARGS.highs_from else None
    scratch = tempfile.mkdtemp(prefix="miplib-peers-")
    head = "%-10s %-10s %6s %15s %9s %7s | %-19s %15s %9s %7s" % (
        "model", "ours", "status", "objective", "nodes", "seconds", "HiGHS status", "objective", "nodes", "seconds")
    print(head)
    print("-" * len(head))
    for k, name in enumerate(names):
        path = model_file(folder, name)
        if not path:
            continue
        opt = optima[name]
        order = ["highs", "ours"] if k % 2 == 0 else ["ours", "highs"]
        h = o = None
        for who in order:
            if who == "highs" and ARGS.only != "ours":
                h = earlier.get(name) if earlier is not None else run_highs(path, ARGS.limit, scratch)
            if who == "ours" and ARGS.only != "highs":
                o = run_ours(folder, name, ARGS.limit, scratch)
        h_right = h is not None and h["status"] == "Optimal" and close_to(h["objective"], opt)
        o_right = o is not None and o["verdict"] == "right"
        hs = "-"
        if h is not None:
            hs = h["status"][:18] + ("!" if h["status"] == "Optimal" and not h_right else "")
        print("%-10s %-10s %6s %15s %9s %7s | %-19s %15s %9s %7s%s" % (
            name, o["verdict"] if o else "-", o["status"] if o else "-", fmt(o and o["objective"], ".8g"),
            fmt(o and o["nodes"], "d"), fmt(o and o["seconds"], ".2f"), hs, fmt(h and h["objective"], ".8g"),
            fmt(h and h["nodes"], "d"), fmt(h and h["seconds"], ".2f"),
            ("  " + o["note"]) if o and o.get("note") and o["verdict"] != "right" else ""))
        sys.stdout.flush()
        rows.append((name, opt, o, h, o_right, h_right))
    n = len(rows)
    ours = sum(r[4] for r in rows)
    highs = sum(r[5] for r in rows)
    both = sum(r[4] and r[5] for r in rows)
    wrong = sum(1 for r in rows if r[2] and r[2]["verdict"] == "wrong")
    errors = sum(1 for r in rows if r[2] and r[2]["verdict"] == "error")
    print("-" * len(head))
    print("solved within %g s of %d models: ours %d (wrong %d, error %d), HiGHS %d, both %d" % (
        ARGS.limit, n, ours, wrong, errors, highs, both))
    if ARGS.csv:
        with open(ARGS.csv, "w", newline="") as f:
            w = csv.writer(f)
            w.writerow(["model", "optimum", "ours_verdict", "ours_status", "ours_objective", "ours_nodes",
                        "ours_seconds", "highs_status", "highs_objective", "highs_nodes", "highs_seconds"])
            for name, opt, o, h, _, _ in rows:
                w.writerow([name, opt] + ([o["verdict"], o["status"], o["objective"], o["nodes"], o["seconds"]]
                                          if o else [""] * 5) +
                           ([h["status"], h["objective"], h["nodes"], h["seconds"]] if h else [""] * 4))


if __name__ == "__main__":
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--data", default=data_dir())
    ap.add_argument("--sweep", default=os.path.join(ROOT, "build", "bench", "examples", "miplib_sweep"))
    ap.add_argument("--highs", default=shared("tools/highs"))
    ap.add_argument("--limit", type=float, default=60)
    ap.add_argument("--only", choices=["highs", "ours"])
    ap.add_argument("-p", "--param", action="append", default=[], help="NAME=VALUE passed to miplib_sweep")
    ap.add_argument("--csv")
    ap.add_argument("--highs-from")
    ap.add_argument("models", nargs="*")
    ARGS = ap.parse_args()
    main()
