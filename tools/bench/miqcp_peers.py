#!/usr/bin/python3
"""The peer of the MIQCP search on mixed-integer CBF models: ECOS's branch
and bound (Debian r-cran-ecosolver, through Rscript and the CBF reader
miqcp_ecos.R) on the same files, the file's integer variables declared
integer: interior-point and branch-and-bound iterations, seconds, objective
and ECOS's status per model, beside miqcp_bench's table.

Usage: miqcp_peers.py DIR MODEL...   (DIR holds MODEL.cbf.gz)
Each run is bounded: MIQCP_PEERS_LIMIT seconds (300 by default) of wall
time, and MIQCP_PEERS_ITERS branch-and-bound iterations (100000).
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def ecos_bb(path, limit, iters):
    """One line of ECOS's answer on path, None when it gave none in time."""
    try:
        out = subprocess.run(["Rscript", os.path.join(HERE, "miqcp_ecos.R"), path, str(iters)],
                             capture_output=True, text=True, timeout=limit).stdout.split()
    except subprocess.TimeoutExpired:
        return None
    if len(out) < 5:
        return None
    return int(out[0]), int(out[1]), out[2], float(out[3]), float(out[4]), " ".join(out[5:])


def main():
    limit = float(os.environ.get("MIQCP_PEERS_LIMIT", "300"))
    iters = int(os.environ.get("MIQCP_PEERS_ITERS", "100000"))
    print("%-20s %-7s %5s %6s %8s %9s %18s  %s" % ("model", "peer", "exit", "iters", "bb.iters", "seconds",
                                                   "objective", "status"))
    for name in sys.argv[2:]:
        e = ecos_bb("%s/%s.cbf.gz" % (sys.argv[1], name), limit, iters)
        if e:
            print("%-20s %-7s %5d %6d %8s %9.3f %18.10g  %s" % ((name, "ecos-bb") + e))
        else:
            print("%-20s %-7s no answer within %g s" % (name, "ecos-bb", limit))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
