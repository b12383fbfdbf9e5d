#!/usr/bin/env python3
"""Checks that a shared library exports exactly the functions of an export
list (plus Java_* natives): check_exports.py LIBRARY MAPFILE"""
import re
import subprocess
import sys


def main():
    lib, mapfile = sys.argv[1], sys.argv[2]
    want = set()
    for line in open(mapfile):
        m = re.match(r'\s+(ZRV\w+);', line)
        if m:
            want.add(m.group(1))
    out = subprocess.run(['nm', '-D', '--defined-only', lib], check=True,
                         capture_output=True, text=True).stdout
    have = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in 'TtWwDdBbRrVviu':
            have.add(parts[2].split('@')[0])
    have = {n for n in have if not n.startswith('_')}
    missing = sorted(want - have)
    extra = sorted(n for n in have - want if not n.startswith('Java_'))
    for n in missing:
        print('not exported:', n)
    for n in extra:
        print('exported but not in the list:', n)
    print('%d exports checked' % len(want))
    return 1 if missing or extra else 0


if __name__ == '__main__':
    sys.exit(main())
