#!/usr/bin/env python3
"""Checks that a shared library exports exactly the functions the public
header declares, and exactly those of the linker export list (plus Java_*
natives): check_exports.py LIBRARY HEADER MAPFILE

Both directions count: a declared function the library does not export fails
a host at link time; an export the header does not declare is an interface
nobody can call correctly."""
import re
import subprocess
import sys


def declared(header):
    """Names of the functions the header declares (ZRVAPI type ZRVPUBLIC name)."""
    text = open(header).read()
    return set(re.findall(r'\bZRVPUBLIC\s*\**\s*(ZRV\w+)\s*\(', text))


def listed(mapfile):
    names = set()
    for line in open(mapfile):
        m = re.match(r'\s+(ZRV\w+);', line)
        if m:
            names.add(m.group(1))
    return names


def exported(lib):
    out = subprocess.run(['nm', '-D', '--defined-only', lib], check=True,
                         capture_output=True, text=True).stdout
    have = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in 'TtWwDdBbRrVviu':
            have.add(parts[2].split('@')[0])
    return {n for n in have if not n.startswith('_') and not n.startswith('Java_')}


def compare(what, want, have, missing_text, extra_text):
    bad = 0
    for n in sorted(want - have):
        print('%s: %s %s' % (what, n, missing_text))
        bad += 1
    for n in sorted(have - want):
        print('%s: %s %s' % (what, n, extra_text))
        bad += 1
    return bad


def main():
    if len(sys.argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    lib, header, mapfile = sys.argv[1:]
    decl, names, have = declared(header), listed(mapfile), exported(lib)
    if not decl:
        print('no declarations found in', header)
        return 1
    bad = compare('header', decl, have, 'declared but not exported', 'exported but not declared')
    bad += compare('export list', names, have, 'listed but not exported', 'exported but not listed')
    print('%d declarations, %d listed, %d exported' % (len(decl), len(names), len(have)))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
