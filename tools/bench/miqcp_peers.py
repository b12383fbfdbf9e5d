#!/usr/bin/python3
"""The peer of the MIQCP search on mixed-integer CBLIB models: ECOS's branch
and bound (Debian r-cran-ecosolver, through Rscript) on the same CBF files,
the file's integer variables declared integer; iterations, seconds, primal
objective and ECOS's status per model, beside miqcp_bench's table.

Usage: miqcp_peers.py DIR MODEL...   (DIR holds MODEL.cbf.gz)
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cone_peers import build, ecos, read  # noqa: E402


def main():
    print("%-20s %-7s %6s %9s %18s" % ("model", "peer", "iters", "seconds", "objective"))
    for name in sys.argv[2:]:
        m = read("%s/%s.cbf.gz" % (sys.argv[1], name))
        e = ecos(build(m), m["sense"], m["c0"], m["int"])
        if e:
            print("%-20s %-7s %6d %9.3f %18.10g  %s" % ((name, "ecos-bb") + e))
        else:
            print("%-20s %-7s no answer" % (name, "ecos-bb"))


if __name__ == "__main__":
    main()
