#!/usr/bin/env python3
"""Checks that no library source includes a header of a higher layer.

The layers, lowest first, are read from the fenced ``layers`` block of
docs/architecture.md: one line per layer, folders named on one line share a
layer. The library folders are the ZARNO_DIRS of CMakeLists.txt; each of them
must have a layer, so that a new folder cannot slip past the check. For every
.c, .cpp, .h and .inc file below a library folder, an include whose path starts
with a library folder (directly, or after resolving a relative path) must name
the file's own layer or a lower one. Headers outside the library folders
(public headers, generated files, system headers) are not judged.

Usage: check_layers.py ROOT      check the tree at ROOT; exit 1 on a violation
       check_layers.py --self-test
"""
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')
SOURCE_SUFFIXES = ('.c', '.cc', '.cpp', '.h', '.hpp', '.inc')


def read_layers(root):
    """{folder: rank} from the layers block of docs/architecture.md."""
    path = os.path.join(root, 'docs', 'architecture.md')
    ranks, inside = {}, False
    with open(path, encoding='utf-8') as f:
        for line in f:
            if line.strip() == '```layers':
                inside = True
                continue
            if inside and line.strip().startswith('```'):
                break
            if inside and line.strip():
                rank = len(set(ranks.values()))
                for folder in line.split():
                    ranks[folder] = rank
    if not ranks:
        raise SystemExit('%s: no ```layers block found' % path)
    return ranks


def read_library_dirs(root):
    """The folders whose sources make up the library (ZARNO_DIRS)."""
    with open(os.path.join(root, 'CMakeLists.txt'), encoding='utf-8') as f:
        text = f.read()
    m = re.search(r'set\(ZARNO_DIRS\s+([^)]*)\)', text)
    if not m:
        raise SystemExit('CMakeLists.txt: no set(ZARNO_DIRS ...) found')
    return m.group(1).split()


def included_folder(root, source_dir, target, folders):
    """The library folder an include names, or None."""
    first = target.split('/', 1)[0]
    if first in folders:
        return first
    if target.startswith('.'):
        resolved = os.path.relpath(os.path.normpath(os.path.join(source_dir, target)), root)
        first = resolved.split(os.sep, 1)[0]
        if first in folders:
            return first
    return None


def check(root):
    """A list of violation lines (empty when the tree is layered)."""
    root = os.path.abspath(root)
    ranks = read_layers(root)
    library = read_library_dirs(root)
    problems = ['CMakeLists.txt: library folder %s has no layer in docs/architecture.md' % d
                for d in library if d not in ranks]
    folders = set(library) | set(ranks)
    for folder in sorted(folders):
        base = os.path.join(root, folder)
        if folder not in ranks or not os.path.isdir(base):
            continue
        for dirpath, _, files in os.walk(base):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding='utf-8', errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = included_folder(root, dirpath, m.group(1), folders)
                        if target and target in ranks and ranks[target] > ranks[folder]:
                            problems.append('%s:%d: %s includes "%s" of the higher layer %s' %
                                            (os.path.relpath(path, root), number, folder, m.group(1), target))
    return problems


def self_test():
    """Runs the check on small trees with known answers."""
    layers = '```layers\nruntime\nmodel\nmip qp\nfileio\n```\n'
    cases = [
        # (what, files {path: text}, expected count of violations)
        ('downward and same-layer includes pass',
         {'model/a.cpp': '#include "runtime/x.h"\n#include "model/b.h"\n',
          'mip/c.cpp': '#include "qp/d.h"\n#include <vector>\n#include "zarno.h"\n'}, 0),
        ('an upward include is reported',
         {'runtime/a.cpp': '#include "model/problem.h"\n'}, 1),
        ('angle brackets and spaces do not hide one',
         {'runtime/a.h': '  #  include <fileio/stream.h>\n'}, 1),
        ('a relative path is resolved',
         {'model/sub/a.cpp': '#include "../../mip/x.h"\n'}, 1),
        ('every upward line counts',
         {'mip/a.cpp': '#include "fileio/a.h"\n#include "fileio/b.h"\n', 'runtime/b.h': '#include "qp/x.h"\n'}, 3),
        ('a library folder without a layer is reported',
         {'CMakeLists.txt': 'set(ZARNO_DIRS runtime model mip qp fileio extra)\n'}, 1),
    ]
    failures = 0
    for what, files, want in cases:
        with tempfile.TemporaryDirectory() as root:
            all_files = {'docs/architecture.md': layers,
                         'CMakeLists.txt': 'set(ZARNO_DIRS runtime model mip qp fileio)\n'}
            all_files.update(files)
            for rel, text in all_files.items():
                os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
                with open(os.path.join(root, rel), 'w', encoding='utf-8') as f:
                    f.write(text)
            got = check(root)
            if len(got) != want:
                failures += 1
                print('FAIL %s: %d violations, expected %d: %s' % (what, len(got), want, got))
    print('layer check self-test: %d of %d cases pass' % (len(cases) - failures, len(cases)))
    return 1 if failures else 0


def main(argv):
    if len(argv) == 2 and argv[1] == '--self-test':
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    problems = check(argv[1])
    for p in problems:
        print(p)
    if problems:
        print('%d upward include(s): a layer may include only its own and lower layers '
              '(docs/architecture.md); reach up through a hook instead.' % len(problems))
        return 1
    print('layers ok')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
