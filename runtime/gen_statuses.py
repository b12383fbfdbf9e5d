#!/usr/bin/env python3
"""Generates the header of the library's status codes and solution statuses:
one name per code.

usage: gen_statuses.py statuses.tsv errors_table.cpp statustext.cpp status_codes.h
       gen_statuses.py --self-test

A ZRVERR_ name is a status code: every code below 9000 must have a text in the
error table (codes from 9000 up are results that never reach a caller). A
ZRV_STAT_ (LP) or ZRV_MIP_ (MIP) name is a solution status: every one but 0
(no solution) must have a text in the solution-status text table. Every name
may appear once, and every code once among the codes of its kind. The header
is rewritten only when its text changes.
"""
import os
import re
import sys


class TableError(Exception):
    pass


def table_codes(table_text):
    """The codes that have a text in the error table's source."""
    return set(int(m.group(1)) for m in re.finditer(r'^\s*\{(\d+), "', table_text, re.M))


# The names of the two kinds of rows: status codes and solution statuses.
STATUS_NAME = r"ZRVERR_[A-Z0-9_]+"
SOLUTION_NAME = r"ZRV_(STAT|MIP)_[A-Z0-9_]+"


def header_text(tsv_text, texts, solution_texts=frozenset()):
    rows = []
    for lineno, line in enumerate(tsv_text.split("\n"), 1):
        if not line or line.startswith("#"):
            continue
        fields = line.split("\t")
        if (len(fields) != 2 or not fields[0].isdigit()
                or not (re.fullmatch(STATUS_NAME, fields[1]) or re.fullmatch(SOLUTION_NAME, fields[1]))):
            raise TableError("line %d: expected a code and a ZRVERR_, ZRV_STAT_ or ZRV_MIP_ name" % lineno)
        rows.append((int(fields[0]), fields[1]))
    codes = [r for r in rows if r[1].startswith("ZRVERR_")]
    solutions = [r for r in rows if not r[1].startswith("ZRVERR_")]
    seen = set()
    for code, name in rows:
        if name in seen:
            raise TableError("name %s appears twice" % name)
        seen.add(name)
    for what, kind in (("code", codes), ("solution status", solutions)):
        seen = set()
        for code, name in kind:
            if code in seen:
                raise TableError("%s %d appears twice" % (what, code))
            seen.add(code)
    for code, name in codes:
        if code < 9000 and code not in texts:
            raise TableError("%s: code %d has no text in the error table" % (name, code))
    for code, name in solutions:
        if code != 0 and code not in solution_texts:
            raise TableError("%s: solution status %d has no text in the status text table" % (name, code))
    out = ["// Generated from runtime/statuses.tsv by runtime/gen_statuses.py; do not edit.",
           "// The status codes of the library, one name per code (their texts are in",
           "// runtime/errors_table.cpp).",
           "#pragma once",
           "",
           "enum : int {"]
    out += ["  %s = %d," % (name, code) for code, name in sorted(codes)]
    out += ["};", ""]
    if solutions:
        out += ["// The solution statuses of LP (ZRV_STAT_) and MIP (ZRV_MIP_) solves, one name",
                "// per status (their texts are in solution/statustext.cpp).",
                "enum : int {"]
        out += ["  %s = %d," % (name, code) for code, name in sorted(solutions)]
        out += ["};", ""]
    return "\n".join(out)


def self_test():
    table = '    {1001, "Out of memory"},\n    {1217, "No solution exists"},\n'
    solution_table = '    {1, "optimal", "optimal"},\n    {101, "integer optimal solution", "int optimal sol."},\n'
    cases = [
        # (what, tsv, expected error or None)
        ("rows come out sorted by code", "1217\tZRVERR_NO_SOLUTION\n# note\n\n1001\tZRVERR_NO_MEMORY\n", None),
        ("a code with two names", "1001\tZRVERR_NO_MEMORY\n1001\tZRVERR_OUT_OF_MEMORY\n",
         "code 1001 appears twice"),
        ("a name with two codes", "1001\tZRVERR_NO_MEMORY\n1217\tZRVERR_NO_MEMORY\n",
         "name ZRVERR_NO_MEMORY appears twice"),
        ("a code without a text", "1005\tZRVERR_SOMETHING\n", "code 1005 has no text"),
        ("an internal code needs no text", "9034\tZRVERR_MT_SIGNALLED\n", None),
        ("a solution status with its text", "101\tZRV_MIP_OPTIMAL\n1\tZRV_STAT_OPTIMAL\n", None),
        ("no solution needs no text", "0\tZRV_STAT_NONE\n", None),
        ("a solution status without a text", "105\tZRV_MIP_NODE_LIMIT\n", "solution status 105 has no text"),
        ("a solution status with two names", "101\tZRV_MIP_OPTIMAL\n101\tZRV_MIP_BEST\n",
         "solution status 101 appears twice"),
        ("a name for a code and a solution status", "1001\tZRVERR_NO_MEMORY\n1\tZRVERR_NO_MEMORY\n",
         "name ZRVERR_NO_MEMORY appears twice"),
        ("a name outside the prefix", "1001\tPRE_NO_MEMORY\n", "line 1: expected"),
        ("a line without a tab", "1001 ZRVERR_NO_MEMORY\n", "line 1: expected"),
    ]
    failures = 0
    for what, tsv, expected in cases:
        try:
            got = header_text(tsv, table_codes(table), table_codes(solution_table))
            err = None
        except TableError as e:
            got, err = None, str(e)
        if expected is None:
            ok = err is None
            if ok and what.startswith("rows"):
                ok = got.index("ZRVERR_NO_MEMORY = 1001,") < got.index("ZRVERR_NO_SOLUTION = 1217,")
        else:
            ok = err is not None and expected in err
        if not ok:
            failures += 1
            sys.stderr.write("FAIL %s: got %r\n" % (what, err or got))
    print("%d of %d cases pass" % (len(cases) - failures, len(cases)))
    return 1 if failures else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 5:
        sys.stderr.write("usage: gen_statuses.py statuses.tsv errors_table.cpp statustext.cpp status_codes.h\n")
        return 1
    with open(sys.argv[1], encoding="utf-8") as f:
        tsv = f.read()
    with open(sys.argv[2], encoding="utf-8") as f:
        texts = table_codes(f.read())
    with open(sys.argv[3], encoding="utf-8") as f:
        solution_texts = table_codes(f.read())
    try:
        text = header_text(tsv, texts, solution_texts)
    except TableError as e:
        sys.stderr.write("gen_statuses.py: %s\n" % e)
        return 1
    path = sys.argv[4]
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return 0
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
