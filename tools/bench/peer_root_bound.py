#!/usr/bin/env python3
"""Prints the peer solver's root bound on MIPLIB 3 models, beside the root gap table of the cut harness.

For comparison only; nothing of the peer's is linked or copied. Per model the
peer solver runs once, one thread, limited to the root node, with an options
file holding

    mip_max_nodes = 1
    threads = 1

and the bound reported is the BestBound of the last node-0 line of its log
(the root bound after its cut rounds), with the published optimum and the
gap left, (optimum - bound) / max(1, |optimum|). Given the output of the
root-LP cut harness (its gap table), also the share of the gap between the
harness's LP bound and the optimum that the peer's root closes, the figure
the harness prints per generator.

  tools/bench/peer_root_bound.py [--data DIR] [--peer PATH] [--limit SECONDS] [--harness FILE] [MODEL ...]

DIR defaults to ZARNO_TEST_DATA, else the shared data folder beside the
checkout; the models default to the twelve of the cut harness.
"""
import argparse
import math
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from miplib_peers import data_dir, read_optima  # noqa: E402

MODELS = ["p0033", "lseu", "mod008", "p0201", "stein27", "vpm1", "egout", "bell3a", "misc03", "pp08a", "gesa2",
          "qnet1"]
PEER = "/work/shared/tools/highs"

# A node line of the peer's log: an optional source letter, then processed
# nodes, queued nodes, leaves, explored share, BestBound, BestSol, ...
NODE_LINE = re.compile(r"^\s*(?:[A-Za-z]\s+)?(\d+)\s+(\d+)\s+(\d+)\s+[\d.]+%\s+(\S+)\s+(\S+)")


def number(text):
    try:
        return float(text)
    except ValueError:
        return None


def root_bound(log):
    """The finite BestBound of the last node-0 line that has one."""
    last = None
    for line in log.splitlines():
        m = NODE_LINE.match(line)
        if not m or int(m.group(1)) != 0:
            continue
        bound = number(m.group(4))
        if bound is not None and math.isfinite(bound):
            last = bound
    return last


def harness_lp_bounds(path):
    """Model -> LP bound from the harness's gap table (model, LP bound, optimum, ...)."""
    bounds = {}
    if not path:
        return bounds
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 3 and parts[0] in MODELS:
                lp, opt = number(parts[1]), number(parts[2])
                if lp is not None and opt is not None:
                    bounds[parts[0]] = lp
    return bounds


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--data", default=data_dir())
    ap.add_argument("--peer", default=PEER)
    ap.add_argument("--limit", type=float, default=300.0, help="seconds per model")
    ap.add_argument("--harness", help="output of the root-LP cut harness, for the gap closed")
    ap.add_argument("models", nargs="*", default=MODELS)
    args = ap.parse_args()
    lp_bounds = harness_lp_bounds(args.harness)
    folder = os.path.join(args.data, "miplib3")
    optima = read_optima(folder)
    with tempfile.TemporaryDirectory() as tmp:
        options = os.path.join(tmp, "root.opt")
        with open(options, "w") as f:
            f.write("mip_max_nodes = 1\nthreads = 1\n")
        print("%-8s %18s %18s %10s %8s" % ("model", "root bound", "optimum", "gap left", "closed"))
        for name in args.models:
            path = os.path.join(folder, name + ".mps.gz")
            if not os.path.exists(path):
                print("%-8s not found in %s" % (name, folder))
                continue
            try:
                out = subprocess.run([args.peer, "--options_file", options, "--time_limit", str(args.limit), path],
                                     cwd=tmp, capture_output=True, text=True, timeout=args.limit + 60)
                log = out.stdout + out.stderr
            except subprocess.TimeoutExpired:
                print("%-8s no answer within %g s" % (name, args.limit + 60))
                continue
            bound = root_bound(log)
            opt = optima.get(name)
            left = "%10.2e" % ((opt - bound) / max(1.0, abs(opt))) if bound is not None and opt is not None else "-"
            lp = lp_bounds.get(name)
            closed = "-"
            if bound is not None and opt is not None and lp is not None and abs(opt - lp) > 1e-9:
                closed = "%8.3f" % ((bound - lp) / (opt - lp))
            fmt = lambda v: "%18.6f" % v if v is not None else "%18s" % "-"
            print("%-8s %s %s %10s %8s" % (name, fmt(bound), fmt(opt), left, closed))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
