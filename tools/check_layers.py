#!/usr/bin/env python3
"""Checks the layers of the library: its includes and its links.

The layers, lowest first, are read from the fenced ``layers`` block of
docs/architecture.md: one line per layer, folders named on one line share a
layer. The library folders are the ZARNO_DIRS of CMakeLists.txt; each of them
must have a layer, so that a new folder cannot slip past the check. For every
.c, .cpp, .h and .inc file below a library folder, an include whose path starts
with a library folder (directly, or after resolving a relative path) must name
the file's own layer or a lower one. Headers outside the library folders
(public headers, generated files, system headers) are not judged.

A layer may order its own sub-folders the same way in the fenced
``sublayers`` block: one line per sub-layer, lowest first, each naming a
folder path below a layer ("mip" for the files directly in it, "mip/lp" for
those below mip/lp/). Within a folder that has such lines every file belongs
to the longest listed path above it, an include of a file of the same folder
must name its own sub-layer or a lower one, and a sub-folder directly below
it that has no line is reported, so that a new one cannot slip past either.
A sub-layer may be split further the same way ("mip/search/tree" below
"mip/search"): the folders below it then each need a line too, and each may
stand anywhere in the order, above or below its parent's own files.

The link check reads the symbol tables of the library's objects (readelf),
each object taking the layer of the folder its source lies in (generated
sources count for the folder they are generated for, generated/autosrc for
autosrc). It reports
  up        an object that references a symbol defined in a higher layer
            (where a weak stand-in and a strong definition both exist, the
            strong one is the definition the linker keeps);
  dead      a weak definition shadowed by a strong one: the stand-in never
            runs and only hides the call it stands for;
  mismatch  a weak definition of a function whose strong definition has a
            different signature (another mangled name): the stand-in is never
            replaced and answers forever;
  split     weak definitions of one function with different signatures and
            no owner yet: when the owner comes, one of them stays behind.
Weak definitions here are the explicit ones; inline functions and template
instances (weak too, in COMDAT groups) are not stand-ins and are ignored.
Today's tree still carries such links. They are listed in a baseline file,
one per line, that may only shrink: the check fails on a violation that is
not listed and on a listed one that no longer occurs, so the list stays exact.

The hooks of the tree are counted too: a hook slot is a function-pointer
member of a struct or class whose name ends in "Hooks" (MipSolveRecordHooks),
a single hook variable a function-pointer variable at namespace scope whose
name ends in "_hook" (limit_team_signalled_hook), counted where it is
defined. A function pointer may be written out, possibly over several lines,
or named through an alias (using F = R (*)(...); typedef; a pointer to an
alias of a function type), or be a std::atomic of one. Their count per file
is kept in a baseline that may only go down: the check fails when a file has
more hooks than its line, when a file without a line has hooks, and when a
file has fewer than its line says, so whoever removes a hook lowers it.

Usage: check_layers.py ROOT      check the includes of the tree at ROOT
       check_layers.py ROOT --objects LIST --baseline FILE
                                 also check the links of the objects named
                                 in LIST (one path a line) against FILE
       check_layers.py ROOT --objects LIST --write-baseline FILE
                                 write the violations found to FILE
       check_layers.py ROOT --hooks-baseline FILE
                                 also check the hooks per file against FILE
       check_layers.py ROOT --write-hooks-baseline FILE
                                 write the hooks per file found to FILE
       check_layers.py ROOT --list-hooks
                                 print every table with its slots and every
                                 single hook variable
       check_layers.py --self-test [CXX]
                                 check small sample trees and the hook count
                                 on a sample tree; with a compiler, also the
                                 link check on small sample objects
(The options combine.)
Exit status 1 on a violation.
"""
import collections
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]')
SOURCE_SUFFIXES = ('.c', '.cc', '.cpp', '.h', '.hpp', '.inc')


def read_block(root, kind):
    """{folder: rank} from the fenced block of that kind in
    docs/architecture.md: one rank per line, lowest first (empty when the
    block is missing)."""
    path = os.path.join(root, 'docs', 'architecture.md')
    ranks, inside = {}, False
    with open(path, encoding='utf-8') as f:
        for line in f:
            if line.strip() == '```' + kind:
                inside = True
                continue
            if inside and line.strip().startswith('```'):
                break
            if inside and line.strip():
                rank = len(set(ranks.values()))
                for folder in line.split():
                    ranks[folder.strip('/')] = rank
    return ranks


def read_layers(root):
    """{folder: rank} from the layers block of docs/architecture.md."""
    ranks = read_block(root, 'layers')
    if not ranks:
        raise SystemExit('%s: no ```layers block found' % os.path.join(root, 'docs', 'architecture.md'))
    return ranks


def read_sublayers(root):
    """{folder path: rank} from the sublayers block (empty when there is none)."""
    return read_block(root, 'sublayers')


def sublayer_of(rel_path, subranks):
    """The longest listed sub-layer path holding the file rel_path (a path
    relative to the project with '/' separators), or None."""
    parts = rel_path.split('/')[:-1]
    for n in range(len(parts), 0, -1):
        key = '/'.join(parts[:n])
        if key in subranks:
            return key
    return None


def check_sublayers(root, subranks):
    """Violation lines of the includes between the sub-folders of a layer."""
    problems = []
    tops = sorted(set(p.split('/', 1)[0] for p in subranks))
    # A folder that has lines for some of its sub-folders (a layer's folder,
    # or a sub-layer split further, as mip/search into mip/search/tree) must
    # have a line for each of them.
    parents = set(tops) | set(p.rsplit('/', 1)[0] for p in subranks if '/' in p)
    unlisted = set()
    for parent in sorted(parents):
        base = os.path.join(root, parent)
        if not os.path.isdir(base):
            continue
        for entry in sorted(os.listdir(base)):
            rel = parent + '/' + entry
            if os.path.isdir(os.path.join(base, entry)) and rel not in subranks:
                unlisted.add(rel)
                problems.append('%s: sub-folder has no line in the sublayers block of docs/architecture.md' % rel)
    for top in tops:
        base = os.path.join(root, top)
        if not os.path.isdir(base):
            continue
        for dirpath, _, files in os.walk(base):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root).replace(os.sep, '/')
                parts = rel.split('/')
                if any('/'.join(parts[:n]) in unlisted for n in range(2, len(parts))):
                    continue  # reported above as a sub-folder without a line
                own = sublayer_of(rel, subranks)
                if own is None:
                    continue
                with open(path, encoding='utf-8', errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(1)
                        if target.startswith('.'):
                            target = os.path.relpath(os.path.normpath(os.path.join(dirpath, target)), root)
                            target = target.replace(os.sep, '/')
                        if target.split('/', 1)[0] != top:
                            continue
                        other = sublayer_of(target, subranks)
                        if other is not None and subranks[other] > subranks[own]:
                            problems.append('%s:%d: %s includes "%s" of the higher sub-layer %s' %
                                            (rel, number, own, m.group(1), other))
    return problems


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
    return problems + check_sublayers(root, read_sublayers(root))


SYMBOL = re.compile(r'^\s*\d+:\s+[0-9a-fA-F]+\s+\S+\s+(\w+)\s+(\w+)\s+\S+\s+(\S+)\s+(\S+)\s*$')
GROUP_MEMBER = re.compile(r'^\s+\[\s*(\d+)\]\s+\S+\s*$')
GLOBAL_BINDS = ('GLOBAL', 'WEAK', 'UNIQUE')


def object_source(path):
    """The source path, relative to the project, an object was built from:
    CMake puts it after the target's ``<name>.dir/`` folder; generated
    sources sit below ``generated/`` in the build tree."""
    rel = path.replace(os.sep, '/')
    cut = rel.rfind('.dir/')
    if cut >= 0:
        rel = os.path.normpath(rel[cut + len('.dir/'):]).replace(os.sep, '/')
    if rel.startswith('generated/'):
        rel = rel[len('generated/'):]
    return rel[:-2] if rel.endswith('.o') else rel


def read_object(path):
    """(strong, weak, undefined): the global symbols an object defines
    strongly, defines weakly on purpose, and references. Weak definitions in
    COMDAT groups (inline functions, template instances) are left out."""
    out = subprocess.run(['readelf', '-W', '-s', '-g', path], check=True,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True).stdout
    return parse_readelf(out)


def parse_readelf(out):
    """read_object on the text of ``readelf -W -s -g``."""
    grouped, in_group, symbols = set(), False, []
    for line in out.splitlines():
        if 'group section [' in line:
            # Only COMDAT groups hold vague linkage; other groups (as coverage
            # instrumentation makes round a weak function) do not.
            in_group = line.startswith('COMDAT')
            continue
        m = SYMBOL.match(line)
        if m:
            in_group = False
            symbols.append(m.groups())
            continue
        m = GROUP_MEMBER.match(line) if in_group else None
        if m:
            grouped.add(m.group(1))
    strong, weak, undefined = set(), set(), set()
    for kind, bind, index, name in symbols:
        if bind not in GLOBAL_BINDS or kind in ('FILE', 'SECTION'):
            continue
        if index == 'UND':
            undefined.add(name)
        elif bind == 'WEAK':
            if index not in grouped:
                weak.add(name)
        else:
            strong.add(name)
    return strong, weak, undefined


def demangle(names):
    """{symbol: readable name} through c++filt (the symbols themselves where
    it is missing)."""
    names = sorted(names)
    try:
        out = subprocess.run(['c++filt'], input='\n'.join(names) + '\n', check=True,
                             stdout=subprocess.PIPE, text=True).stdout.splitlines()
    except (OSError, subprocess.CalledProcessError):
        out = names
    return dict(zip(names, out)) if len(out) == len(names) else {n: n for n in names}


def function_name(readable):
    """The name of a function without its parameters and return type."""
    head = readable.split('(', 1)[0]
    return head.rsplit(' ', 1)[-1]


def link_check(objects, ranks):
    """(violations, counts) for the objects [(path, ...)] of the library."""
    layered = []
    for path in objects:
        source = object_source(path)
        folder = source.split('/', 1)[0]
        if folder in ranks:
            layered.append((source, folder, path))
    if objects and not layered:
        raise SystemExit('none of the %d objects lies in a layered folder: is the object list '
                         'from this build?' % len(objects))
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        tables = list(pool.map(lambda item: read_object(item[2]), layered))
    strong, weak = collections.defaultdict(list), collections.defaultdict(list)
    for (source, folder, _), (defs, weak_defs, _) in zip(layered, tables):
        for name in defs:
            strong[name].append((source, folder))
        for name in weak_defs:
            weak[name].append((source, folder))
    readable = demangle(set(strong) | set(weak))
    strong_by_name = collections.defaultdict(set)
    for name in strong:
        strong_by_name[function_name(readable[name])].add(name)

    violations, pairs = set(), collections.Counter()
    for (source, folder, _), (_, _, undefined) in zip(layered, tables):
        for name in undefined:
            # The definition the linker keeps: the strong one, else the
            # lowest weak one.
            owners = strong.get(name) or sorted(weak.get(name, []), key=lambda o: ranks[o[1]])
            if not owners:
                continue
            owner = owners[0][1]
            if ranks[owner] > ranks[folder]:
                violations.add('up %s -> %s: %s' % (source, owner, readable[name]))
                pairs['%s -> %s' % (folder, owner)] += 1
    weak_by_name = collections.defaultdict(set)
    for name in weak:
        weak_by_name[function_name(readable[name])].add(name)
    dead = mismatched = split = 0
    for name, definers in weak.items():
        for source, _ in definers:
            if name in strong:
                violations.add('dead %s: %s' % (source, readable[name]))
                dead += 1
                continue
            others = sorted(readable[o] for o in strong_by_name.get(function_name(readable[name]), ()))
            if others:
                violations.add('mismatch %s: %s vs %s' % (source, readable[name], ' / '.join(others)))
                mismatched += 1
                continue
            twins = sorted(readable[o] for o in weak_by_name[function_name(readable[name])] if o != name)
            if twins:
                violations.add('split %s: %s vs %s' % (source, readable[name], ' / '.join(twins)))
                split += 1
    counts = {'pairs': pairs, 'weak': sum(len(d) for d in weak.values()),
              'dead': dead, 'mismatch': mismatched, 'split': split}
    return sorted(violations), counts


def read_baseline(path):
    with open(path, encoding='utf-8') as f:
        return set(line.rstrip('\n') for line in f if line.strip() and not line.startswith('#'))


BASELINE_HEAD = ('# Link-level layer violations the tree still carries (tools/check_layers.py).\n'
                 '# This list may only shrink: the layering test fails on a violation not\n'
                 '# listed here and on a line here that no longer occurs. Remove the lines\n'
                 '# of what you mend; never add one.\n')


def report_counts(counts, out=sys.stdout):
    for pair, n in sorted(counts['pairs'].items(), key=lambda kv: (-kv[1], kv[0])):
        print('  references %s: %d' % (pair, n), file=out)
    print('  references upward: %d; weak definitions: %d, of them dead (owner exists): %d, '
          'mismatched with their owner: %d, split (two signatures, no owner yet): %d' %
          (sum(counts['pairs'].values()), counts['weak'], counts['dead'], counts['mismatch'],
           counts['split']), file=out)


def compare_baseline(found, baseline):
    """Violation lines for the link check against a baseline."""
    found = set(found)
    problems = ['new: %s' % v for v in sorted(found - baseline)]
    problems += ['gone (remove it from the baseline): %s' % v for v in sorted(baseline - found)]
    return problems


def read_object_list(path):
    with open(path, encoding='utf-8') as f:
        objects = [line.strip() for line in f if line.strip()]
    missing = [o for o in objects if not os.path.exists(o)]
    if missing:
        raise SystemExit('%s: %d object(s) not built yet (build the library first), e.g. %s' %
                         (path, len(missing), missing[0]))
    return objects


# ---------------------------------------------------------------------------
# The hook count. A hook slot is a function-pointer member of a struct (or
# class) whose name ends in "Hooks"; a single hook variable is a function
# pointer defined at namespace scope whose name ends in "_hook". Both are how
# a lower layer reaches up today; a component an owner attaches, an entry of
# a plug-in table or an event replaces them. Their count per file is kept in
# a baseline that may only shrink.
#
# A function pointer is written directly (R (*name)(...), also over several
# lines), through an alias of a pointer type (using F = R (*)(...); or
# typedef R (*F)(...); then F name), as a pointer to an alias of a function
# type (using G = R(...); then G *name), or as std::atomic of either. The
# aliases are gathered from every library folder and include/.

HOOK_TABLE = re.compile(r'\b(?:struct|class)\s+(?:\[\[[^\]]*\]\]\s*|alignas\s*\([^)]*\)\s*)*(\w*Hooks)\s*(?:final\s*)?'
                        r'(?::[^{;()]*)?\{')
# A declarator (R (*name)(...)): the name of a pointer to a function,
# possibly of an array of them or behind a calling-convention macro.
DIRECT_POINTER = re.compile(r'\(\s*(?:\w+\s+)?\*\s*(?:const\s+)?(\w+)\s*(?:\[[^\]]*\]\s*)*\)\s*\(')
ALIAS_USING = re.compile(r'\busing\s+(\w+)\s*=\s*([^;]*);')
ALIAS_TYPEDEF = re.compile(r'\btypedef\s+([^;]*);')
SPECIFIERS = re.compile(r'^(?:(?:static|inline|extern|constexpr|constinit|mutable|thread_local|volatile|const|'
                        r'alignas\s*\([^)]*\)|\[\[[^\]]*\]\])\s*)+')


def strip_code(text):
    """The text with comments, preprocessor lines and the contents of string
    and character literals blanked out (line breaks kept, so positions keep
    their line numbers)."""
    out, i, n, line_start = [], 0, len(text), True
    while i < n:
        c = text[i]
        if c == '\n':
            out.append(c)
            i += 1
            line_start = True
            continue
        if line_start and c == '#':
            # A directive, with its continuation lines.
            while i < n and text[i] != '\n':
                if text[i] == '\\' and i + 1 < n and text[i + 1] == '\n':
                    out.append('\n')
                    i += 2
                    continue
                i += 1
            continue
        if not c.isspace():
            line_start = False
        if text.startswith('//', i):
            while i < n and text[i] != '\n':
                i += 1
            continue
        if text.startswith('/*', i):
            end = text.find('*/', i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:end]))
            i = end
            continue
        if c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            open_paren = text.find('(', i + 2)
            if open_paren >= 0:
                delimiter = text[i + 2:open_paren]
                close = text.find(')' + delimiter + '"', open_paren)
                end = n if close < 0 else close + len(delimiter) + 2
                out.append('""' + '\n' * text.count('\n', i, end))
                i = end
                continue
        if c == "'" and i > 0 and (text[i - 1].isalnum() or text[i - 1] == '_'):
            # A digit separator (1'000) when the word before starts with a digit.
            j = i - 1
            while j >= 0 and (text[j].isalnum() or text[j] == '_' or text[j] == "'"):
                j -= 1
            if text[j + 1].isdigit():
                out.append(c)
                i += 1
                continue
        if c in '"\'':
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            out.append(c + c)
            i = j + 1
            continue
        out.append(c)
        i += 1
    return ''.join(out)


def matching_brace(text, start):
    """The index just past the brace closing the one at start."""
    depth = 0
    for i in range(start, len(text)):
        if text[i] == '{':
            depth += 1
        elif text[i] == '}':
            depth -= 1
            if depth == 0:
                return i + 1
    return len(text)


def depth_zero(text, chars):
    """The indices of the characters of chars in text outside (), [] and <>
    (an opening one itself counts as outside)."""
    found, depth, angle = [], 0, 0
    for i, c in enumerate(text):
        if c in chars and depth == 0 and angle == 0:
            found.append(i)
        if c in '([':
            depth += 1
        elif c in ')]':
            depth -= 1
        elif c == '<' and depth == 0:
            angle += 1
        elif c == '>' and depth == 0 and angle > 0 and text[i - 1] != '-':
            angle -= 1
    return found


def ends_function_head(text):
    """Whether a brace after text opens a function body (a member function,
    a constructor, a lambda) rather than an initializer or a nested type."""
    head = text.rstrip()
    head = re.sub(r'(?:\b(?:const|noexcept|override|final|mutable|volatile)\b\s*|&+\s*)+$', '', head).rstrip()
    head = re.sub(r'->\s*[\w:<>*&\s]+$', '', head).rstrip()
    return head.endswith(')') or re.search(r'\)\s*:[^;]*$', head) is not None


def statements(body):
    """The declarations of a scope's text, with the contents of nested braces
    dropped: [(text, offset of its start)]. A function body ends its
    declaration; the scopes of namespaces and extern "C" blocks open into the
    same list."""
    out, first, start, i, n = [], 0, 0, 0, len(body)
    current = []

    def close(upto, next_start):
        out.append((''.join(current) + body[start:upto], first))
        current.clear()
        return next_start, next_start

    while i < n:
        c = body[i]
        if c in ';}':  # a '}' here ends a namespace opened below
            first, start = close(i, i + 1)
            i += 1
            continue
        if c == '{':
            head = ''.join(current) + body[start:i]
            if re.search(r'(?:^|\s)(?:inline\s+)?namespace\b[\w:\s]*(?:\[\[[^\]]*\]\]\s*)?$', head) or \
                    re.search(r'\bextern\s*""\s*$', head):
                current.clear()
                first = start = i = i + 1
                continue
            end = matching_brace(body, i)
            if ends_function_head(head):
                current[:] = ['{}']
                start = i
                first, start = close(start, end)
                out[-1] = (head + '{}', out[-1][1])
                i = end
                continue
            current[:] = [head + '{}']
            start = i = end
            continue
        i += 1
    out.append((''.join(current) + body[start:], first))
    return [(t, o) for t, o in out if t.strip()]


def read_function_aliases(texts):
    """(pointer, function): the names of aliases of function-pointer types and
    of function types in the stripped texts."""
    pointer, function, plain = set(), set(), {}
    for text in texts:
        for m in ALIAS_USING.finditer(text):
            name, target = m.group(1), ' '.join(m.group(2).split())
            if re.search(r'\(\s*(?:\w+\s+)?\*\s*\)\s*\(', target):
                pointer.add(name)
            elif re.search(r'\)\s*(?:noexcept\s*)?$', target) and '(' in target:
                function.add(name)
            else:
                plain[name] = target
        for m in ALIAS_TYPEDEF.finditer(text):
            decl = ' '.join(m.group(1).split())
            d = DIRECT_POINTER.search(decl)
            if d:
                pointer.add(d.group(1))
                continue
            f = re.match(r'.*?\b(\w+)\s*\([^()]*(?:\([^()]*\)[^()]*)*\)\s*$', decl)
            if f and not re.search(r'\(\s*\*', decl):
                function.add(f.group(1))
            else:
                w = re.match(r'(.*\S)\s+(\w+)$', decl)
                if w:
                    plain[w.group(2)] = w.group(1)
    # Aliases of aliases (using F2 = F1;).
    changed = True
    while changed:
        changed = False
        for name, target in list(plain.items()):
            kind = pointer_kind(target, pointer, function)
            if kind:
                (pointer if kind == 'pointer' else function).add(name)
                del plain[name]
                changed = True
    return pointer, function


def pointer_kind(type_text, pointer, function):
    """'pointer' when type_text names a function-pointer type, 'function'
    when it names a function type, else None."""
    t = SPECIFIERS.sub('', type_text.strip())
    t = re.sub(r'\s*\bconst\s*$', '', t).strip()
    stars = 0
    while t.endswith('*'):
        stars += 1
        t = re.sub(r'\s*\bconst\s*$', '', t[:-1].rstrip()).strip()
    t = SPECIFIERS.sub('', t).strip()
    m = re.match(r'^(?:std\s*::\s*)?atomic\s*<(.*)>$', t)
    if m:
        return 'pointer' if stars == 0 and pointer_kind(m.group(1), pointer, function) == 'pointer' else None
    if re.search(r'\(\s*(?:\w+\s+)?\*\s*\)\s*\(', t):
        base = 'pointer'
    else:
        name = re.sub(r'^(?:typename\s+)?(?:[\w]+\s*::\s*)*', '', t)
        base = 'pointer' if name in pointer else 'function' if name in function else None
    if base == 'pointer' and stars == 0:
        return 'pointer'
    if base == 'function' and stars == 0:
        return 'function'
    if base == 'function' and stars == 1:
        return 'pointer'
    return None


def function_pointer_names(statement, pointer, function):
    """The names a declaration statement declares as function pointers
    (empty for a function, a type, or data of another type)."""
    text = ' '.join(statement.split())
    text = re.sub(r'^(?:(?:public|private|protected)\s*:\s*)+', '', text)
    if not text or re.match(r'^(?:using|typedef|friend|static_assert|template|return|struct|class|enum|union|'
                            r'namespace|operator)\b', text):
        return []
    names, last, base_type = [], 0, None
    for index, cut in enumerate(depth_zero(text, ',') + [len(text)]):
        piece, last = text[last:cut].strip(), cut + 1
        equal = depth_zero(piece, '=')
        if equal:
            piece = piece[:equal[0]].rstrip()
        piece = re.sub(r'\{\}$', '', piece).rstrip()
        opening = set(depth_zero(piece, '('))
        direct = [m for m in DIRECT_POINTER.finditer(piece) if m.start() in opening]
        if direct:
            names.append(direct[0].group(1))
            continue
        m = re.match(r'^(.*?)\s*(\w+)\s*(?:\[[^\]]*\]\s*)*$', piece)
        if not m or m.group(2) in ('const', 'volatile') or m.group(2)[0].isdigit():
            continue
        head, name = m.group(1), m.group(2)
        if index == 0:
            base_type = re.sub(r'[\s*&]+$', '', head)
            stars = head[len(base_type):]
        elif base_type is not None and re.match(r'^[\s*]*$', head):
            stars = head
        else:
            continue
        if base_type and pointer_kind(base_type + ' ' + stars.replace(' ', ''), pointer, function) == 'pointer':
            names.append(name)
    return names


def hook_source_files(root):
    """[(path relative to root, stripped text)] of the library's sources and
    of include/ (the latter only for their aliases)."""
    folders = read_library_dirs(root)
    out = []
    for folder in sorted(set(folders) | {'include'}):
        base = os.path.join(root, folder)
        if not os.path.isdir(base):
            continue
        for dirpath, dirs, files in os.walk(base):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    path = os.path.join(dirpath, name)
                    with open(path, encoding='utf-8', errors='replace') as f:
                        text = strip_code(f.read())
                    out.append((os.path.relpath(path, root).replace(os.sep, '/'), text, folder != 'include'))
    return out


def count_hooks(root):
    """(tables, variables): [(file, line, table, [slot names])] for every
    struct named *Hooks with at least one slot, and [(file, line, name)] for
    every single hook variable defined at namespace scope."""
    sources = hook_source_files(os.path.abspath(root))
    pointer, function = read_function_aliases(text for _, text, _ in sources)
    tables, variables = [], []
    for rel, text, counted in sources:
        if not counted:
            continue
        for m in HOOK_TABLE.finditer(text):
            end = matching_brace(text, m.end() - 1)
            body = text[m.end():end - 1]
            slots = []
            for statement, _ in statements(body):
                slots += function_pointer_names(statement, pointer, function)
            if slots:
                tables.append((rel, text.count('\n', 0, m.start()) + 1, m.group(1), slots))
        if '_hook' not in text:
            continue
        for statement, offset in statements(text):
            flat = ' '.join(statement.split())
            if '_hook' not in flat:
                continue
            declaration_only = re.match(r'^(?:\[\[[^\]]*\]\]\s*)*extern\b', flat) and not depth_zero(flat, '=') \
                and not flat.endswith('{}')
            if declaration_only:
                continue
            for name in function_pointer_names(statement, pointer, function):
                if name.endswith('_hook'):
                    at = text.find(name, offset)
                    variables.append((rel, text.count('\n', 0, at) + 1, name))
    return tables, variables


def hooks_per_file(tables, variables):
    counts = collections.Counter()
    for rel, _, _, slots in tables:
        counts[rel] += len(slots)
    for rel, _, _ in variables:
        counts[rel] += 1
    return counts


def report_hooks(tables, variables, out=sys.stdout):
    for rel, line, name, slots in sorted(tables, key=lambda t: (-len(t[3]), t[0], t[1])):
        print('  %s (%s:%d): %d slot(s)' % (name, rel, line, len(slots)), file=out)
    by_file = collections.Counter(rel for rel, _, _ in variables)
    for rel, n in sorted(by_file.items(), key=lambda kv: (-kv[1], kv[0])):
        print('  %s: %d single hook variable(s)' % (rel, n), file=out)
    print('hooks: %d slot(s) in %d table(s), %d single hook variable(s), %d in all, in %d file(s)' %
          (sum(len(t[3]) for t in tables), len(tables), len(variables),
           sum(len(t[3]) for t in tables) + len(variables), len(hooks_per_file(tables, variables))), file=out)


HOOKS_BASELINE_HEAD = (
    '# Hooks per file (tools/check_layers.py): the function-pointer members of\n'
    '# the structs named *Hooks and the function-pointer variables named *_hook.\n'
    '# The counts may only go down: the layering test fails when a file has more\n'
    '# hooks than its line says (or hooks and no line), and when it has fewer\n'
    '# (lower its line; delete it at 0). Regenerate with\n'
    '#   tools/check_layers.py . --write-hooks-baseline tools/hooks_baseline.txt\n')


def read_hooks_baseline(path):
    counts = {}
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            if not line.strip() or line.startswith('#'):
                continue
            m = re.match(r'^\s*(\S+):\s*(\d+)\s*$', line)
            if not m:
                raise SystemExit('%s:%d: expected "file: count", got %r' % (path, number, line.rstrip('\n')))
            counts[m.group(1)] = int(m.group(2))
    return counts


def write_hooks_baseline(path, counts, totals):
    with open(path, 'w', encoding='utf-8') as f:
        f.write(HOOKS_BASELINE_HEAD)
        f.write('# In all: %d slot(s) in %d table(s) and %d single hook variable(s).\n' % totals)
        for rel in sorted(counts):
            f.write('%s: %d\n' % (rel, counts[rel]))


def compare_hooks(found, baseline):
    """Problem lines for the hooks per file against the baseline."""
    problems = []
    for rel in sorted(set(found) | set(baseline)):
        have, allowed = found.get(rel, 0), baseline.get(rel, 0)
        if have > allowed and not allowed:
            problems.append('hooks: %s has %d hook(s) and no line in the baseline: a new hook is not '
                            'allowed; attach a component, add a table entry or publish an event' % (rel, have))
        elif have > allowed:
            problems.append('hooks: %s has %d hook(s), the baseline allows %d: a new hook is not allowed; '
                            'attach a component, add a table entry or publish an event' % (rel, have, allowed))
        elif have < allowed:
            problems.append('hooks: %s has %d hook(s), the baseline still says %d: lower its line%s' %
                            (rel, have, allowed, ' (delete it)' if not have else ''))
    return problems


def self_test():
    """Runs the check on small trees with known answers."""
    layers = ('```layers\nruntime\nmodel\nmip qp\nfileio\n```\n'
              '```sublayers\nmip\nmip/lp\nmip/conflict mip/symmetry\nmip/search/nodes\nmip/search\n'
              'mip/search/tree\n```\n')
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
        ('sub-folders include their own, same-line and lower sub-layers',
         {'mip/search/a.cpp': '#include "mip/lp/b.h"\n#include "mip/c.h"\n#include "mip/search/d.h"\n',
          'mip/conflict/a.cpp': '#include "mip/symmetry/b.h"\n',
          'mip/symmetry/b.h': '#include "mip/conflict/a.h"\n#include "model/x.h"\n'}, 0),
        ('the bottom of a folder including a sub-folder is reported',
         {'mip/a.cpp': '#include "mip/lp/b.h"\n'}, 1),
        ('a relative include between sub-folders is resolved',
         {'mip/lp/a.cpp': '#include "../search/b.h"\n#include "../c.h"\n'}, 1),
        ('a folder below a sub-layer belongs to it',
         {'mip/conflict/deep/a.cpp': '#include "mip/lp/b.h"\n',
          'mip/lp/deep/a.cpp': '#include "../../conflict/b.h"\n'}, 1),
        ('a sub-folder without a line is reported, and its includes are not judged',
         {'mip/extra/a.cpp': '#include "mip/search/b.h"\n'}, 1),
        ('nested sub-layers take the place of their line, above or below their parent',
         {'mip/search/tree/a.cpp': '#include "mip/search/b.h"\n#include "mip/search/nodes/c.h"\n',
          'mip/search/b.cpp': '#include "mip/search/nodes/c.h"\n#include "mip/lp/d.h"\n',
          'mip/search/nodes/c.cpp': '#include "mip/lp/d.h"\n#include "mip/search/nodes/e.h"\n'}, 0),
        ('a nested sub-layer including a higher one is reported',
         {'mip/search/nodes/a.cpp': '#include "mip/search/b.h"\n#include "mip/search/tree/c.h"\n',
          'mip/search/b.cpp': '#include "../search/tree/c.h"\n'}, 3),
        ('a folder beside listed nested sub-layers needs a line of its own',
         {'mip/search/extra/a.cpp': '#include "mip/search/tree/b.h"\n'}, 1),
        ('folders without sub-layer lines keep their sub-folders unjudged',
         {'runtime/mt/a.cpp': '#include "runtime/b.h"\n', 'model/sub/a.cpp': '#include "model/c.h"\n'}, 0),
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
    print('include check self-test: %d of %d cases pass' % (len(cases) - failures, len(cases)))
    return failures


def link_self_test(cxx):
    """Runs the link check on small objects built with the compiler CXX."""
    ranks = {'runtime': 0, 'model': 1, 'factor': 2, 'mip': 3, 'autosrc': 4}
    cases = [
        # (what, sources {path: text}, expected sorted kinds of violations)
        ('a downward call and an inline function in two layers pass',
         {'runtime/a.cpp': 'int rt_count(int n) { return n; }\n',
          'model/b.cpp': 'int rt_count(int);\ninline int twice(int x) { return 2 * x; }\n'
                         'int model_count(int n) { return twice(rt_count(n)); }\n',
          'mip/c.cpp': 'inline int twice(int x) { return 2 * x; }\nint mip_count(int n) { return twice(n); }\n'},
         []),
        ('a call to a higher layer is an upward reference',
         {'model/a.cpp': 'int mip_solve(int);\nint model_edit(int n) { return mip_solve(n); }\n',
          'mip/b.cpp': 'int mip_solve(int n) { return n + 1; }\n'},
         ['up']),
        ('a weak stand-in shadowed by its owner is dead, and its callers reach up',
         {'model/stand.cpp': '__attribute__((weak)) int lu_free(int n) { return 0; }\n',
          'model/use.cpp': 'int lu_free(int);\nint model_free(int n) { return lu_free(n); }\n',
          'factor/lu.cpp': 'int lu_free(int n) { return n; }\n'},
         ['dead', 'up']),
        ('a stand-in whose owner takes other arguments is never replaced',
         {'model/stand.cpp': '__attribute__((weak)) int pool_count(int n) { return 0; }\n',
          'mip/pool.cpp': 'int pool_count(long n, int k) { return k; }\n'},
         ['mismatch']),
        ('two stand-ins of one function with different arguments are split',
         {'model/stand.cpp': '__attribute__((weak)) int pool_count(int n) { return 0; }\n',
          'factor/stand.cpp': '__attribute__((weak)) int pool_count(int n, int k) { return 0; }\n'},
         ['split', 'split']),
        ('a weak definition with no owner is left alone; a generated source takes its folder',
         {'runtime/root.cpp': '__attribute__((weak)) int api_root(int n) { return 0; }\n',
          'generated/autosrc/api.cpp': 'int api_root(int);\nint api_call(int n) { return api_root(n); }\n'},
         []),
    ]
    failures = 0
    for what, sources, want in cases:
        with tempfile.TemporaryDirectory() as tmp:
            objects = []
            for rel, text in sources.items():
                src = os.path.join(tmp, 'src', rel)
                obj = os.path.join(tmp, 'CMakeFiles', 'core.dir', '.', rel + '.o')
                for path in (src, obj):
                    os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(src, 'w', encoding='utf-8') as f:
                    f.write(text)
                subprocess.run([cxx, '-c', '-O0', '-fPIC', src, '-o', obj], check=True)
                objects.append(obj)
            found, _ = link_check(objects, ranks)
            got = sorted(v.split(' ', 1)[0] for v in found)
            if got != want:
                failures += 1
                print('FAIL %s: %s, expected %s' % (what, found, want))
            # The baseline holds exactly what is found: listed ones pass, a
            # new one and a mended one fail.
            if found and (compare_baseline(found, set(found)) or
                          len(compare_baseline(found, set(found[1:]))) != 1 or
                          len(compare_baseline(found[1:], set(found))) != 1):
                failures += 1
                print('FAIL %s: the baseline comparison' % what)
    # A listing as clang writes it with coverage instrumentation: an inline
    # function in a COMDAT group, a weak stand-in in a plain group with its
    # counters. Only the inline function is vague linkage.
    listing = (
        "COMDAT group section [    3] `.group' [_Z5twicei] contains 2 sections:\n"
        "   [Index]    Name\n"
        "   [    4]   .text._Z5twicei\n"
        "   [   40]   __sancov_cntrs\n"
        "\n"
        "group section [    5] `.group' [_Z7lu_freei] contains 2 sections:\n"
        "   [Index]    Name\n"
        "   [    6]   .text._Z7lu_freei\n"
        "   [   41]   __sancov_cntrs\n"
        "\n"
        "Symbol table '.symtab' contains 4 entries:\n"
        "   Num:    Value          Size Type    Bind   Vis      Ndx Name\n"
        "     1: 0000000000000000    12 FUNC    WEAK   DEFAULT    4 _Z5twicei\n"
        "     2: 0000000000000000    11 FUNC    WEAK   DEFAULT    6 _Z7lu_freei\n"
        "     3: 0000000000000000    30 FUNC    GLOBAL DEFAULT    8 _Z10model_edit\n"
        "     4: 0000000000000000     0 NOTYPE  GLOBAL DEFAULT  UND _Z9mip_solvei\n")
    if parse_readelf(listing) != ({'_Z10model_edit'}, {'_Z7lu_freei'}, {'_Z9mip_solvei'}):
        failures += 1
        print('FAIL a weak function in a plain section group: %s' % (parse_readelf(listing),))
    print('link check self-test: %d of %d cases pass' % (len(cases) + 1 - failures, len(cases) + 1))
    return failures


def hooks_self_test():
    """Runs the hook count on a small tree with known answers."""
    files = {
        'runtime/fns.h': (
            'using TeamFn = int (*)(int);\n'
            'typedef void (*SinkFn)(const char *);\n'
            'using PlainFn = int(int, int);\n'
            'typedef int CallbackFunc(void *data);\n'
            'using TeamFnAgain = TeamFn;\n'
            '#define DECLARE_HOOK(name) int (*name##_hook)(int)\n'),
        'runtime/a.h': (
            '#include "runtime/fns.h"\n'
            '// int (*commented_hook)(int);  struct CommentHooks { int (*x)(int); };\n'
            'struct RunHooks {\n'
            '  // a direct slot, one over three lines, an array of them\n'
            '  int (*first)(int a,\n'
            '               const char *b,\n'
            '               double c);\n'
            '  const char *(*named)(int);\n'
            '  void (*pair[2])(void);\n'
            '  TeamFn alias;             // pointer aliases, also of an alias\n'
            '  TeamFnAgain alias_again, *not_a_slot;\n'
            '  SinkFn sink = nullptr;\n'
            '  PlainFn *through_function_type;\n'
            '  CallbackFunc *callback;\n'
            '  std::atomic<TeamFn> atomic_alias;\n'
            '  std::atomic<int (*)(int, long)> atomic_direct{nullptr};\n'
            '  int (*a)(int), (*b)(int);\n'
            '  void *context;            // data, not slots\n'
            '  int32_t *buffer;\n'
            '  PlainFn **pointer_to_pointer;\n'
            '  int call(int (*cb)(int)) { return cb(1); }\n'
            '  RunHooks() : context(nullptr) {}\n'
            '  struct Inner { int (*inner)(int); };\n'
            '  const char *text = "int (*in_string)(int);";\n'
            '};\n'
            'struct InstallHooks {\n'
            '  InstallHooks() { run_hooks.first = nullptr; }\n'
            '};\n'
            'struct NotATable { int (*x)(int); };\n'
            'extern int (*team_hook)(int);\n'
            'extern TeamFn alias_hook;\n'
            'void util_noop_hook();\n'
            'void set_hook(int kind, TeamFn other_hook);\n'),
        'runtime/a.cpp': (
            '#include "runtime/a.h"\n'
            'int (*team_hook)(int) = nullptr;\n'
            'TeamFn alias_hook = nullptr;\n'
            'namespace {\n'
            'const char *(*multi_line_hook)(int kind,\n'
            '                               int64_t i) = nullptr;\n'
            'std::atomic<SinkFn> atomic_hook{nullptr};\n'
            '}  // namespace\n'
            'void util_noop_hook() {}\n'
            'void set_hook(int kind, TeamFn other_hook) { int (*local_hook)(int) = nullptr; }\n'
            'int (*not_named_so)(int) = nullptr;\n'
            'int plain_hook = 0;\n'
            'extern "C" {\n'
            'int (*c_hook)(int) = nullptr;\n'
            '}\n'),
        'include/types.h': 'typedef int PUBLICFUNC(int env);\n',
        'model/b.h': ('struct alignas(64) ModelHooks final : Base {\n  PUBLICFUNC *from_public;\n  int (*one)(int);\n};\n'
                      'extern PUBLICFUNC *public_hook;\n'),
    }
    want_tables = {'RunHooks': ['first', 'named', 'pair', 'alias', 'alias_again', 'sink', 'through_function_type',
                                'callback', 'atomic_alias', 'atomic_direct', 'a', 'b'],
                   'ModelHooks': ['from_public', 'one']}
    want_variables = ['team_hook', 'alias_hook', 'multi_line_hook', 'atomic_hook', 'c_hook']
    failures = 0
    with tempfile.TemporaryDirectory() as root:
        files['CMakeLists.txt'] = 'set(ZARNO_DIRS runtime model)\n'
        for rel, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)) or root, exist_ok=True)
            with open(os.path.join(root, rel), 'w', encoding='utf-8') as f:
                f.write(text)
        tables, variables = count_hooks(root)
        got_tables = {name: slots for _, _, name, slots in tables}
        if got_tables != want_tables:
            failures += 1
            print('FAIL hook slots: %s, expected %s' % (got_tables, want_tables))
        got_variables = [name for _, _, name in variables]
        if got_variables != want_variables or any(rel != 'runtime/a.cpp' for rel, _, _ in variables):
            failures += 1
            print('FAIL single hook variables: %s, expected %s in runtime/a.cpp' % (variables, want_variables))
        lines = {name: line for _, line, name in variables}
        if lines.get('multi_line_hook') != 5 or lines.get('atomic_hook') != 7 or [t[1] for t in tables if t[2] == 'RunHooks'] != [3]:
            failures += 1
            print('FAIL line numbers: %s, %s' % (lines, [t[:3] for t in tables]))
        found = hooks_per_file(tables, variables)
        if dict(found) != {'runtime/a.h': 12, 'model/b.h': 2, 'runtime/a.cpp': 5}:
            failures += 1
            print('FAIL hooks per file: %s' % dict(found))
        # The baseline: equal passes, written and read back it is equal; a
        # file with more hooks, a new file with hooks, one with fewer and one
        # whose hooks all went each give one problem.
        path = os.path.join(root, 'hooks_baseline.txt')
        write_hooks_baseline(path, found, (14, 2, 5))
        cases = [(dict(found), 0), ({**found, 'model/b.h': 3}, 1), ({**found, 'model/c.h': 1}, 1),
                 ({**found, 'runtime/a.cpp': 4}, 1), ({k: v for k, v in found.items() if k != 'model/b.h'}, 1),
                 ({**found, 'model/b.h': 1, 'model/c.h': 1}, 2)]
        if read_hooks_baseline(path) != dict(found):
            failures += 1
            print('FAIL the hooks baseline read back: %s' % read_hooks_baseline(path))
        for counts, want in cases:
            got = compare_hooks(counts, read_hooks_baseline(path))
            if len(got) != want:
                failures += 1
                print('FAIL hooks baseline comparison of %s: %s' % (counts, got))
    print('hook count self-test: %d of %d cases pass' % (5 + len(cases) - failures, 5 + len(cases)))
    return failures


def main(argv):
    args = argv[1:]
    if args and args[0] == '--self-test':
        failures = self_test() + hooks_self_test()
        if len(args) > 1:
            failures += link_self_test(args[1])
        return 1 if failures else 0
    options = {}
    while True:
        if len(args) >= 3 and args[1] in ('--objects', '--baseline', '--write-baseline', '--hooks-baseline',
                                          '--write-hooks-baseline'):
            options[args[1]] = args[2]
            del args[1:3]
        elif len(args) >= 2 and args[1] == '--list-hooks':
            options[args[1]] = True
            del args[1]
        else:
            break
    baselines = ('--baseline' in options) + ('--write-baseline' in options)
    if len(args) != 1 or baselines != ('--objects' in options):
        print(__doc__)
        return 2
    root = args[0]
    problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print('%d upward include(s): a layer may include only its own and lower layers '
              '(docs/architecture.md); reach up through a hook instead.' % len(problems))
    if '--objects' in options:
        found, counts = link_check(read_object_list(options['--objects']), read_layers(os.path.abspath(root)))
        print('link check: %d violation(s)' % len(found))
        report_counts(counts)
        if '--write-baseline' in options:
            with open(options['--write-baseline'], 'w', encoding='utf-8') as f:
                f.write(BASELINE_HEAD + ''.join(v + '\n' for v in found))
            print('wrote %s' % options['--write-baseline'])
        else:
            link_problems = compare_baseline(found, read_baseline(options['--baseline']))
            for p in link_problems:
                print(p)
            if link_problems:
                print('%d link violation(s) differ from %s: a lower layer may not reference a '
                      'higher one, nor a weak stand-in be shadowed by or differ from its owner.' %
                      (len(link_problems), options['--baseline']))
                problems += link_problems
    if {'--hooks-baseline', '--write-hooks-baseline', '--list-hooks'} & set(options):
        tables, variables = count_hooks(root)
        found = hooks_per_file(tables, variables)
        if '--list-hooks' in options:
            for rel, line, name, slots in sorted(tables):
                print('%s:%d: %s: %s' % (rel, line, name, ' '.join(slots)))
            for rel, line, name in sorted(variables):
                print('%s:%d: %s' % (rel, line, name))
        report_hooks(tables, variables)
        if '--write-hooks-baseline' in options:
            path = options['--write-hooks-baseline']
            before = sum(read_hooks_baseline(path).values()) if os.path.exists(path) else None
            write_hooks_baseline(path, found, (sum(len(t[3]) for t in tables), len(tables), len(variables)))
            print('wrote %s: %d hook(s)%s' % (path, sum(found.values()),
                                               '' if before is None else ' (it had %d)' % before))
        if '--hooks-baseline' in options:
            hook_problems = compare_hooks(found, read_hooks_baseline(options['--hooks-baseline']))
            for p in hook_problems:
                print(p)
            if hook_problems:
                print('%d file(s) differ from %s: the count of hooks may only go down, and the line of a '
                      'file goes down with it (tools/check_layers.py ROOT --write-hooks-baseline FILE '
                      'rewrites it; docs/architecture.md).' % (len(hook_problems), options['--hooks-baseline']))
                problems += hook_problems
    if problems:
        return 1
    print('layers ok')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
