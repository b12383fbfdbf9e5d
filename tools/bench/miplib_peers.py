#!/usr/bin/env python3
"""Runs HiGHS, CBC and this library's MIP optimizer side by side on the MIPLIB models and prints one table.

For side-by-side comparison only; nothing of the peers' is linked or copied.
Per model, the runs rotate (the first runner moves one place per row), one
process each, one at a time, so that all see the same machine:
  highs    /work/shared/tools/highs --time_limit LIMIT --options_file F, F holding "threads = N"
  cbc      cbc FILE -sec LIMIT -threads N -solve (Debian's coinor-cbc)
  ours     examples/miplib_sweep --tsv --threads N --tilim LIMIT FOLDER MODEL (exported interface only)
The table shows per model our verdict, status, objective, best bound, nodes, seconds
(the sweep's clock around ZRVmipopt) and peak resident size, then each
peer's status, objective, best bound, nodes, seconds and peak resident size, and at the
end the number of models each solved within the limit and the geometric
means of our time over each peer's on the models both solve. Ours counts as
solved with the verdict right (status 101/102 at the published optimum,
point checked on the model), a peer with an optimal status and an objective
within 1e-4 relative (or 1e-6 absolute) of the published optimum. A peer's
objective off the optimum is marked '!', our verdicts wrong and error are
shown as they are. The published optimum of mas76 is taken as 40005.054 (the
list's line is wrong), that of noswot as -41 (no point reaches the list's
-43 within the default feasibility tolerance). The peak resident size is
the process's own (wait4), so reading the model counts for every runner.

  tools/bench/miplib_peers.py [--data DIR] [--sweep build/bench/examples/miplib_sweep] [--highs PATH]
                              [--cbc PATH] [--no-cbc] [--threads N] [--set miplib3|genmip] [--limit SECONDS]
                              [--only highs|cbc|ours] [-p NAME=VALUE ...] [--csv FILE]
                              [--highs-from CSV] [MODEL ...]

--set genmip takes the generated models of tools/bench/gen_mip_set.py (with
its optima.tsv from --label) in place of the MIPLIB list. --csv writes the
table; --highs-from takes the peers' columns of an earlier
--csv table instead of running them again (runs then no longer alternate).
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
    """Runs cmd: its output (None when killed at the timeout), wall seconds and peak resident size in MB."""
    t0 = time.monotonic()
    with tempfile.TemporaryFile(mode="w+") as out:
        p = subprocess.Popen(cmd, stdout=out, stderr=subprocess.STDOUT, text=True, cwd=cwd)
        killed = False
        while True:
            pid, _, usage = os.wait4(p.pid, os.WNOHANG)
            if pid:
                break
            if time.monotonic() - t0 > timeout:
                p.kill()
                _, _, usage = os.wait4(p.pid, 0)
                killed = True
                break
            time.sleep(0.02)
        p.returncode = 0  # reaped here: keep Popen from waiting again
        wall = time.monotonic() - t0
        out.seek(0)
        text = out.read()
    return (None if killed else text), wall, usage.ru_maxrss / 1024.0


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
    """HiGHS on one thread under the time limit: its output (None when killed), wall seconds, peak MB."""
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
    out, wall, mb = run(highs_command(ARGS.highs, path, limit, scratch, ARGS.threads), 2 * limit + 60, scratch)
    if out is None:
        return {"status": "killed", "objective": None, "bound": None, "nodes": None, "seconds": wall, "mb": mb}
    report = out[out.find("Solving report"):] if "Solving report" in out else out
    return {
        "status": field(r"^\s*Status\s+(.+?)\s*$", report, str) or "no report",
        "objective": field(r"^\s*Primal bound\s+(\S+)", report),
        "bound": field(r"^\s*Dual bound\s+(\S+)", report),
        "nodes": field(r"^\s*Nodes\s+(\d+)", report, int),
        "seconds": field(r"^\s*Timing\s+(\S+)", report) or wall,
        "mb": mb,
    }


def run_cbc(path, limit, scratch):
    """CBC under the time limit; its status is "Optimal" when it reports an optimal solution found."""
    cmd = [ARGS.cbc, path, "-sec", str(limit), "-threads", str(ARGS.threads), "-solve"]
    out, wall, mb = run(cmd, 2 * limit + 60, scratch)
    if out is None:
        return {"status": "killed", "objective": None, "bound": None, "nodes": None, "seconds": wall, "mb": mb}
    result = field(r"^Result - (.+?)\s*$", out, str) or "no result"
    status = "Optimal" if result.startswith("Optimal solution found") else result
    objective = field(r"^Objective value:\s+(\S+)", out)
    # CBC prints its lower bound only when the search stopped short of a proof.
    bound = field(r"^Lower bound:\s+(\S+)", out)
    return {
        "status": status,
        "objective": objective,
        "bound": objective if bound is None and status == "Optimal" else bound,
        "nodes": field(r"^Enumerated nodes:\s+(\d+)", out, int),
        "seconds": field(r"Wallclock seconds\):\s+(\S+)\s*$", out) or wall,
        "mb": mb,
    }


def peers_from(path):
    """The peers' columns of an earlier table: {"highs": {model: run}, "cbc": {model: run}}."""
    def opt_float(v):
        return float(v) if v not in ("", "None", None) else None

    out = {"highs": {}, "cbc": {}}
    with open(path) as f:
        for row in csv.DictReader(f):
            for who in out:
                if row.get(who + "_status"):
                    out[who][row["model"]] = {
                        "status": row[who + "_status"],
                        "objective": opt_float(row[who + "_objective"]),
                        "bound": opt_float(row.get(who + "_bound")),
                        "nodes": int(row[who + "_nodes"]) if row[who + "_nodes"] not in ("", "None") else None,
                        "seconds": float(row[who + "_seconds"]),
                        "mb": opt_float(row.get(who + "_mb")),
                    }
    return out


def run_ours(folder, name, limit, scratch):
    cmd = [ARGS.sweep, "--tsv", "--threads", str(ARGS.threads), "--tilim", str(limit)]
    for p in ARGS.param:
        cmd += ["-p", p]
    out, wall, mb = run(cmd + [folder, name], 2 * limit + 60, scratch)
    if out is None:
        return {"verdict": "error", "status": "killed", "objective": None, "bound": None, "nodes": None, "seconds": wall,
                "note": "", "mb": mb}
    for line in out.splitlines():
        cols = line.split("\t")
        if len(cols) >= 10 and cols[0] == name:
            status = int(cols[2]) or int(cols[3])
            objective, bound = float(cols[4]), float(cols[5])
            return {"verdict": cols[1], "status": str(status), "objective": None if objective != objective else objective,
                    "bound": None if bound != bound else bound,
                    "nodes": int(cols[6]), "seconds": float(cols[8]), "note": cols[10] if len(cols) > 10 else "",
                    "mb": mb}
    tail = out.strip().splitlines()[-1:] if out.strip() else ["no output"]
    return {"verdict": "error", "status": "no line", "objective": None, "bound": None, "nodes": None, "seconds": wall,
            "note": tail[0][:80], "mb": mb}


def fmt(value, pattern):
    return format(value, pattern) if value is not None else "-"


def geomean_ratio(rows, peer):
    """The geometric mean of our seconds over the peer's on the models both solve, and their number."""
    logs = [math.log(max(r["ours"]["seconds"], 0.01) / max(r[peer]["seconds"], 0.01))
            for r in rows if r["ours_right"] and r[peer + "_right"]]
    return (math.exp(sum(logs) / len(logs)) if logs else None), len(logs)


def peer_cell(run, right):
    if run is None:
        return "%-19s %15s %15s %9s %7s %6s" % ("-", "-", "-", "-", "-", "-")
    status = run["status"][:18] + ("!" if run["status"] == "Optimal" and not right else "")
    return "%-19s %15s %15s %9s %7s %6s" % (status, fmt(run["objective"], ".8g"), fmt(run.get("bound"), ".8g"),
                                            fmt(run["nodes"], "d"),
                                      fmt(run["seconds"], ".2f"), fmt(run.get("mb"), ".0f"))


def main():
    folder = os.path.join(ARGS.data, ARGS.set)
    optima = read_optima(folder)
    names = [n for n in optima if not ARGS.models or n in ARGS.models]
    rows = []
    earlier = peers_from(ARGS.highs_from) if ARGS.highs_from else None
    runners = {"highs": run_highs, "cbc": run_cbc}
    peers = ["highs"] + ([] if ARGS.no_cbc else ["cbc"])
    scratch = tempfile.mkdtemp(prefix="miplib-peers-")
    head = "%-10s %-10s %6s %15s %15s %9s %7s %6s" % ("model", "ours", "status", "objective", "best bound", "nodes",
                                                      "seconds", "MB")
    for peer in peers:
        label = "HiGHS" if peer == "highs" else "CBC"
        head += " | %-19s %15s %15s %9s %7s %6s" % (label + " status", "objective", "best bound", "nodes", "seconds",
                                                     "MB")
    print(head)
    print("-" * len(head))
    for k, name in enumerate(names):
        path = model_file(folder, name)
        if not path:
            continue
        opt = optima[name]
        order = ["ours"] + peers
        shift = k % len(order)
        order = order[shift:] + order[:shift]
        row = {"name": name, "opt": opt, "ours": None, "highs": None, "cbc": None}
        for who in order:
            if ARGS.only and ARGS.only != who:
                continue
            if who == "ours":
                row["ours"] = run_ours(folder, name, ARGS.limit, scratch)
            elif earlier is not None:
                row[who] = earlier[who].get(name)
            else:
                row[who] = runners[who](path, ARGS.limit, scratch)
        o = row["ours"]
        row["ours_right"] = o is not None and o["verdict"] == "right"
        for peer in ("highs", "cbc"):
            r = row[peer]
            row[peer + "_right"] = r is not None and r["status"] == "Optimal" and close_to(r["objective"], opt)
        line = "%-10s %-10s %6s %15s %15s %9s %7s %6s" % (
            name, o["verdict"] if o else "-", o["status"] if o else "-", fmt(o and o["objective"], ".8g"),
            fmt(o and o.get("bound"), ".8g"),
            fmt(o and o["nodes"], "d"), fmt(o and o["seconds"], ".2f"), fmt(o and o.get("mb"), ".0f"))
        for peer in peers:
            line += " | " + peer_cell(row[peer], row[peer + "_right"])
        if o and o.get("note") and o["verdict"] != "right":
            line += "  " + o["note"]
        print(line)
        sys.stdout.flush()
        rows.append(row)
    n = len(rows)
    ours = sum(r["ours_right"] for r in rows)
    wrong = sum(1 for r in rows if r["ours"] and r["ours"]["verdict"] == "wrong")
    errors = sum(1 for r in rows if r["ours"] and r["ours"]["verdict"] == "error")
    print("-" * len(head))
    summary = "solved within %g s of %d models, %d thread(s): ours %d (wrong %d, error %d)" % (
        ARGS.limit, n, ARGS.threads, ours, wrong, errors)
    for peer in peers:
        label = "HiGHS" if peer == "highs" else "CBC"
        solved = sum(r[peer + "_right"] for r in rows)
        ratio, both = geomean_ratio(rows, peer)
        summary += "; %s %d, both %d, ours/%s time %s" % (label, solved, both, label,
                                                           fmt(ratio, ".3f") if ratio else "-")
    print(summary)
    if ARGS.csv:
        with open(ARGS.csv, "w", newline="") as f:
            w = csv.writer(f)
            head_row = ["model", "optimum", "ours_verdict", "ours_status", "ours_objective", "ours_bound", "ours_nodes",
                        "ours_seconds", "ours_mb"]
            for peer in ("highs", "cbc"):
                head_row += [peer + "_status", peer + "_objective", peer + "_bound", peer + "_nodes", peer + "_seconds",
                             peer + "_mb"]
            w.writerow(head_row)
            for r in rows:
                o = r["ours"]
                cells = [r["name"], r["opt"]] + ([o["verdict"], o["status"], o["objective"], o.get("bound"), o["nodes"],
                                                  o["seconds"], o["mb"]] if o else [""] * 7)
                for peer in ("highs", "cbc"):
                    p = r[peer]
                    cells += ([p["status"], p["objective"], p.get("bound"), p["nodes"], p["seconds"], p.get("mb")]
                              if p else [""] * 6)
                w.writerow(cells)


if __name__ == "__main__":
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--data", default=data_dir())
    ap.add_argument("--sweep", default=os.path.join(ROOT, "build", "bench", "examples", "miplib_sweep"))
    ap.add_argument("--highs", default=shared("tools/highs"))
    ap.add_argument("--cbc", default=shutil.which("cbc") or "cbc")
    ap.add_argument("--no-cbc", action="store_true", help="leave CBC out")
    ap.add_argument("--threads", type=int, default=1)
    ap.add_argument("--set", default="miplib3", help="the folder under --data holding the models and optima.tsv")
    ap.add_argument("--limit", type=float, default=60)
    ap.add_argument("--only", choices=["highs", "cbc", "ours"])
    ap.add_argument("-p", "--param", action="append", default=[], help="NAME=VALUE passed to miplib_sweep")
    ap.add_argument("--csv")
    ap.add_argument("--highs-from")
    ap.add_argument("models", nargs="*")
    ARGS = ap.parse_args()
    main()
