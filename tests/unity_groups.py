#!/usr/bin/env python3
"""Packs the files of a test program into compile batches (tests/unity.cmake).

Every batch becomes one translation unit, so no file of a batch may use a
name that another file of the batch defines for itself: a helper in an
unnamed namespace, a static function or constant, a struct (a later file
would see a second definition, or the earlier file's one in place of the
library's; an earlier file's use may come from a library header that then
clashes with the later file's own definition). Each file's names are read from its lines at file scope (the
test files keep those unindented); a file goes into the first batch whose
names it does not use. A name read wrongly only splits batches that
could have been one; a name missed shows as a redefinition error naming both
files, and tests/unity_apart.txt then keeps one of them apart.

Files that define a macro or open a namespace with a using-directive at file
scope compile on their own: either would reach into the next file of a
batch without any error.

  unity_groups.py --target test_mip --size 8 --out groups.cmake \
      --apart tests/unity_apart.txt --base tests FILE...
"""
import argparse
import os
import re
import sys

# Lines that carry a file-scope definition.
TYPE_RE = re.compile(r"^(?:template\s*<.*>\s*)?(?:struct|class|union|enum(?:\s+class)?)\s+([A-Za-z_]\w*)")
ALIAS_RE = re.compile(r"^using\s+(?:([A-Za-z_]\w*)\s*=|[\w:]*::([A-Za-z_]\w*)\s*;)")
# A declaration: type words, then the name before "(", "=", "[", "{" or ";".
DECL_RE = re.compile(r"^(?!return\b|namespace\b|using\b|typedef\b|template\b|extern\b|static_assert\b|friend\b)"
                     r"[A-Za-z_][\w:<>,*&\s]*?[\s*&]([A-Za-z_][\w:]*)\s*(?:\(|=|\[|\{|;)")
# "int (*const kRun)(int) = &run;"
FUNCPTR_RE = re.compile(r"^[\w:<>\s*&]*\(\s*\*\s*(?:const\s+)?([A-Za-z_]\w*)\s*\)\s*\(")
ATTR_RE = re.compile(r"^\[\[[^\]]*\]\]\s*")
TYPEDEF_RE = re.compile(r"^typedef\b.*?([A-Za-z_]\w*)\s*(?:\)\s*\(.*)?;")
MORE_RE = re.compile(r",\s*([A-Za-z_]\w*)\s*(?==|\[)")
# Leaks into the next file of a batch.
LEAK_RE = re.compile(r"^\s*#\s*define\s|^using\s+namespace\s")
# Comments and literals, and the names used in the rest.
STRIP_RE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
USE_RE = re.compile(r"(?<![\w.>:])([A-Za-z_]\w*)")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
# Macro calls at file scope (TEST, INSTANTIATE_TEST_SUITE_P, ...) name nothing.
MACRO_RE = re.compile(r"^[A-Z_][A-Z0-9_]*\s*\(")


def names_of(path):
    """The file-scope names a file defines, or None when it must stay alone."""
    names = set()
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if LEAK_RE.match(line):
                return None
            line = ATTR_RE.sub("", line)
            if not line or line[0] in " \t#/}{" or MACRO_RE.match(line):
                continue
            for rx in (TYPE_RE, ALIAS_RE, TYPEDEF_RE, FUNCPTR_RE, DECL_RE):
                m = rx.match(line)
                if m:
                    names.add(m.group(1) or m.group(2))
                    # "int kA = 0, kB = 1;" defines kB too.
                    if rx is DECL_RE:
                        names.update(MORE_RE.findall(line[m.end(1):]))
                    break
    return names


_header_uses = {}


def uses_of(path, roots, stack=()):
    """The names a file uses unqualified (not after ".", "->" or "::"), with
    those of the project headers it includes: a header included by a later
    file of a batch meets the earlier files' definitions as well."""
    stack = stack + (path,)
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    uses = set(USE_RE.findall(STRIP_RE.sub(" ", text)))
    for inc in INCLUDE_RE.findall(text):
        for root in [os.path.dirname(path)] + roots:
            header = os.path.normpath(os.path.join(root, inc))
            if os.path.isfile(header):
                if header not in stack:
                    if header not in _header_uses:
                        _header_uses[header] = uses_of(header, roots, stack)
                    uses |= _header_uses[header]
                break
    return uses


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--target", required=True)
    ap.add_argument("--size", type=int, default=8)
    ap.add_argument("--out", required=True)
    ap.add_argument("--apart", required=True)
    ap.add_argument("--base", required=True)
    ap.add_argument("--include", action="append", default=[], help="a folder quoted includes are found in")
    ap.add_argument("files", nargs="*")
    a = ap.parse_args()

    apart = set()
    with open(a.apart, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                apart.add(line)

    batches = []  # [names defined, names used, [files]]
    for path in sorted(a.files):
        rel = os.path.relpath(path, a.base).replace(os.sep, "/")
        if rel in apart:
            continue
        names = names_of(path)
        if names is None:
            continue
        uses = uses_of(path, a.include) | names
        for defined, used, files in batches:
            if len(files) < a.size and not (uses & defined) and not (names & used):
                defined |= names
                used |= uses
                files.append(path)
                break
        else:
            batches.append([set(names), set(uses), [path]])

    lines = ["# Written by tests/unity_groups.py: the compile batches of %s." % a.target]
    for i, (_, _, files) in enumerate(batches):
        if len(files) < 2:
            continue
        quoted = " ".join('"%s"' % p for p in files)
        lines.append('set_source_files_properties(%s PROPERTIES UNITY_GROUP "%s_%d")' % (quoted, a.target, i))
    text = "\n".join(lines) + "\n"
    old = None
    if os.path.exists(a.out):
        with open(a.out, encoding="utf-8") as f:
            old = f.read()
    if old != text:
        with open(a.out, "w", encoding="utf-8") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
