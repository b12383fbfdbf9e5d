#!/usr/bin/env python3
"""Generates the header of the library's status codes: one name per code.

usage: gen_statuses.py statuses.tsv errors_table.cpp status_codes.h
       gen_statuses.py --self-test

Every code below 9000 must have a text in the error table (codes from 9000 up
are results that never reach a caller); every name and every code may appear
once. The header is rewritten only when its text changes.
"""
import os
import re
import sys


class TableError(Exception):
    pass


def table_codes(table_text):
    """The codes that have a text in the error table's source."""
    return set(int(m.group(1)) for m in re.finditer(r'^\s*\{(\d+), "', table_text, re.M))


def header_text(tsv_text, texts):
    rows = []
    for lineno, line in enumerate(tsv_text.split("\n"), 1):
        if not line or line.startswith("#"):
            continue
        fields = line.split("\t")
        if (len(fields) != 2 or not fields[0].isdigit()
                or not re.fullmatch(r"ZRVERR_[A-Z0-9_]+", fields[1])):
            raise TableError("line %d: expected a code and a ZRVERR_ name" % lineno)
        rows.append((int(fields[0]), fields[1]))
    for what, column in (("code", 0), ("name", 1)):
        seen = set()
        for row in rows:
            if row[column] in seen:
                raise TableError("%s %s appears twice" % (what, row[column]))
            seen.add(row[column])
    for code, name in rows:
        if code < 9000 and code not in texts:
            raise TableError("%s: code %d has no text in the error table" % (name, code))
    out = ["// Generated from runtime/statuses.tsv by runtime/gen_statuses.py; do not edit.",
           "// The status codes of the library, one name per code (their texts are in",
           "// runtime/errors_table.cpp).",
           "#pragma once",
           "",
           "enum : int {"]
    out += ["  %s = %d," % (name, code) for code, name in sorted(rows)]
    out += ["};", ""]
    return "\n".join(out)


def self_test():
    table = '    {1001, "Out of memory"},\n    {1217, "No solution exists"},\n'
    cases = [
        # (what, tsv, expected error or None)
        ("rows come out sorted by code", "1217\tZRVERR_NO_SOLUTION\n# note\n\n1001\tZRVERR_NO_MEMORY\n", None),
        ("a code with two names", "1001\tZRVERR_NO_MEMORY\n1001\tZRVERR_OUT_OF_MEMORY\n",
         "code 1001 appears twice"),
        ("a name with two codes", "1001\tZRVERR_NO_MEMORY\n1217\tZRVERR_NO_MEMORY\n",
         "name ZRVERR_NO_MEMORY appears twice"),
        ("a code without a text", "1005\tZRVERR_SOMETHING\n", "code 1005 has no text"),
        ("an internal code needs no text", "9034\tZRVERR_MT_SIGNALLED\n", None),
        ("a name outside the prefix", "1001\tPRE_NO_MEMORY\n", "line 1: expected"),
        ("a line without a tab", "1001 ZRVERR_NO_MEMORY\n", "line 1: expected"),
    ]
    failures = 0
    for what, tsv, expected in cases:
        try:
            got = header_text(tsv, table_codes(table))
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
    if len(sys.argv) != 4:
        sys.stderr.write("usage: gen_statuses.py statuses.tsv errors_table.cpp status_codes.h\n")
        return 1
    with open(sys.argv[1], encoding="utf-8") as f:
        tsv = f.read()
    with open(sys.argv[2], encoding="utf-8") as f:
        texts = table_codes(f.read())
    try:
        text = header_text(tsv, texts)
    except TableError as e:
        sys.stderr.write("gen_statuses.py: %s\n" % e)
        return 1
    path = sys.argv[3]
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return 0
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
