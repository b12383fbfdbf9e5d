#!/usr/bin/env python3
"""Sets our MIP presolve's reductions beside HiGHS's on the MIPLIB models, in one table.

For side-by-side comparison only; nothing of the peer's is linked or copied.
Per model the two runs alternate (HiGHS first on even rows, ours first on odd
rows), one process each, one at a time:
  highs  /work/shared/tools/highs --time_limit LIMIT --options_file F ("threads = 1"):
         its "Presolve reductions: rows R(-r); columns C(-c); nonzeros N(-n)" line
         and its presolve seconds (the "(Presolve)" timing line)
  ours   build/bench/tools/bench/presolve_reductions MODEL (ZRVpresolve alone)
The table shows rows, columns and non-zeros removed by each, our presolve
seconds and ticks, HiGHS's presolve seconds, and the totals.

  tools/bench/presolve_peers.py [--data DIR] [--ours PATH] [--highs PATH] [--limit S]
                                [-p NAME=VALUE ...] [MODEL ...]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from miplib_peers import data_dir, read_optima, shared  # noqa: E402

REDUCTIONS = re.compile(r"Presolve reductions: rows (\d+)\(-(\d+)\); columns (\d+)\(-(\d+)\); nonzeros (\d+)\(-(\d+)\)")
PRESOLVE_TIME = re.compile(r"^\s*([0-9.]+) \(Presolve\)", re.M)


def model_file(folder, name):
    for suffix in (".mps.gz", ".mps", ".mps.bz2"):
        p = os.path.join(folder, name + suffix)
        if os.path.exists(p):
            return p
    return None


def run_highs(highs, path, limit, options):
    try:
        # In the folder of the options file, so that the peer's own log
        # lands there and not in the caller's tree.
        out = subprocess.run([highs, "--time_limit", str(limit), "--options_file", options, os.path.abspath(path)],
                             capture_output=True, text=True, timeout=limit + 60,
                             cwd=os.path.dirname(options)).stdout
    except subprocess.TimeoutExpired:
        return None
    m = REDUCTIONS.search(out)
    if not m:
        return None
    t = PRESOLVE_TIME.search(out)
    return {"removed": (int(m.group(2)), int(m.group(4)), int(m.group(6))),
            "seconds": float(t.group(1)) if t else float("nan")}


def run_ours(ours, folder, name, params):
    cmd = [ours, "--data", folder]
    for p in params:
        cmd += ["-p", p]
    out = subprocess.run(cmd + [name], capture_output=True, text=True, timeout=600).stdout
    for line in out.splitlines()[1:]:
        f = line.split("\t")
        if f[0] != name or len(f) < 10:
            return {"error": line}
        rows, cols, nz, rr, rc, rn = (int(v) for v in f[2:8])
        return {"removed": (rows - rr, cols - rc, nz - rn), "seconds": float(f[8]), "ticks": float(f[9]),
                "prestat": int(f[1])}
    return {"error": out.strip()[:80]}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--data")
    ap.add_argument("--ours", default=os.path.join(ROOT, "build/bench/tools/bench/presolve_reductions"))
    ap.add_argument("--highs", default=shared("tools/highs"))
    ap.add_argument("--limit", type=float, default=5.0)
    ap.add_argument("-p", action="append", default=[])
    ap.add_argument("models", nargs="*")
    a = ap.parse_args()
    folder = a.data or os.path.join(data_dir(), "miplib3")
    names = a.models or list(read_optima(folder))
    with tempfile.NamedTemporaryFile("w", suffix=".opt", delete=False) as f:
        f.write("threads = 1\n")
        options = f.name
    print("| model | ours rows/cols/nz removed | ours s | ours ticks | HiGHS rows/cols/nz removed | HiGHS s |")
    print("|---|---|---|---|---|---|")
    tot_ours, tot_highs = [0, 0, 0], [0, 0, 0]
    for k, name in enumerate(names):
        path = model_file(folder, name)
        if not path:
            continue
        order = ("highs", "ours") if k % 2 == 0 else ("ours", "highs")
        res = {}
        for who in order:
            res[who] = run_highs(a.highs, path, a.limit, options) if who == "highs" else \
                run_ours(a.ours, folder, name, a.p)
        o, h = res["ours"], res["highs"]
        if "error" in o:
            ours_text, os_text, ot_text = o["error"], "", ""
        else:
            ours_text = "%d / %d / %d" % o["removed"]
            os_text, ot_text = "%.3f" % o["seconds"], "%.0f" % o["ticks"]
            tot_ours = [x + y for x, y in zip(tot_ours, o["removed"])]
        if h:
            highs_text, hs_text = "%d / %d / %d" % h["removed"], "%.2f" % h["seconds"]
            tot_highs = [x + y for x, y in zip(tot_highs, h["removed"])]
        else:
            highs_text, hs_text = "no line", ""
        print("| %s | %s | %s | %s | %s | %s |" % (name, ours_text, os_text, ot_text, highs_text, hs_text))
        sys.stdout.flush()
    print("| total | %d / %d / %d | | | %d / %d / %d | |" % tuple(tot_ours + tot_highs))
    os.unlink(options)


if __name__ == "__main__":
    main()
