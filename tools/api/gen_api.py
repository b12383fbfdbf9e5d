#!/usr/bin/env python3
"""Generates the exported interface from the operation table.

Usage: gen_api.py TABLE OUTDIR

Writes, below OUTDIR:
  include/zarno.h          public declarations of every width
  autosrc/api_impl.h       prototypes of the hand-written implementations
  autosrc/api_generated.cpp  wrappers, generated implementations, group
                           tables and the dispatch root
  autosrc/api_catalog.inc  one entry per export, for the interface tests
  zarno.map                the linker export list

The table format is described at the top of the table itself.
"""
import os
import re
import sys

WIDTHS = ['', 'S', 'L']
WNAME = ['P', 'S', 'L']

# key: (number, slots, extension naming)
GROUPS = {
    'ext': (0, 78, True),
    'bar': (1, 2, False),
    'main': (2, 230, False),
    'remote': (3, 9, False),
    'ind': (4, 1, False),
    'mip': (5, 132, False),
    'net': (6, 47, False),
    'qp': (7, 9, False),
    'qc': (8, 11, False),
    'dist': (9, 4, False),
    'extdist': (10, 1, True),
    'nd': (None, 0, False),
    'ndext': (None, 0, True),
}
GROUP_COUNT = 12

INT64 = 'ZRVINT64'

SIMPLE = {
    'env': ['ZRVENVptr'] * 3,
    'lp': ['ZRVLPptr'] * 3,
    'net': ['ZRVNETptr'] * 3,
    'chan': ['ZRVCHANNELptr'] * 3,
    'envp': ['ZRVENVptr *'] * 3,
    'lpp': ['ZRVLPptr *'] * 3,
    'netp': ['ZRVNETptr *'] * 3,
    'chanp': ['ZRVCHANNELptr *'] * 3,
    'handle': ['void *'] * 3,
    'file': ['FILE *'] * 3,
    'int': ['int'] * 3,
    'dbl': ['double'] * 3,
    'char': ['char'] * 3,
    'long': [INT64] * 3,
    'usize': ['size_t'] * 3,
    'nz': ['int', 'int', INT64],
    'size': ['int', INT64, INT64],
    'beg[]': ['int *', 'int *', INT64 + ' *'],
    'int[]': ['int *'] * 3,
    'dbl[]': ['double *'] * 3,
    'char[]': ['char *'] * 3,
    'char*[]': ['char **'] * 3,
    'names': ['char **'] * 3,
    'str': ['const char *'] * 3,
    'path': ['const char *'] * 3,
    'out int': ['int *'] * 3,
    'out dbl': ['double *'] * 3,
    'out long': [INT64 + ' *'] * 3,
    'out char': ['char *'] * 3,
    'out nz': ['int *', 'int *', INT64 + ' *'],
    'out size': ['int *', INT64 + ' *', INT64 + ' *'],
    'out beg[]': ['int *', 'int *', INT64 + ' *'],
    'out int[]': ['int *'] * 3,
    'out dbl[]': ['double *'] * 3,
    'out char[]': ['char *'] * 3,
    'io int[]': ['int *'] * 3,
    'io dbl[]': ['double *'] * 3,
    'io char[]': ['char *'] * 3,
}

RESULTS = {
    'status': ['int'] * 3,
    'int': ['int'] * 3,
    'nz': ['int', 'int', INT64],
    'size': ['int', INT64, INT64],
    'long': [INT64] * 3,
    'usize': ['size_t'] * 3,
    'dbl': ['double'] * 3,
    'void': ['void'] * 3,
    'ptr': ['void *'] * 3,
}

# Checks a generated implementation knows how to make.
GEN_CHECKS = re.compile(r'^(env\*?|none|single|fixed|null\([\w, ]+\)|neg\([\w, ]+\)|zero\([\w, ]+\)|'
                        r'range\(\w+, *\w+, *(rows|cols)\))$')


class TableError(Exception):
    pass


def ctype_custom(t):
    return t.replace('_', ' ').replace('*', ' *').replace('  ', ' ').strip()


class Arg:
    def __init__(self, text, where):
        text = text.strip()
        if text == '...':
            self.kinds = ['...'] * 3
            self.name = None
            return
        m = re.match(r'^(.*\S)\s+([A-Za-z_]\w*)$', text)
        if not m:
            raise TableError('%s: cannot read argument "%s"' % (where, text))
        kind, self.name = m.group(1), m.group(2)
        kinds = kind.split('/')
        if len(kinds) == 1:
            kinds = kinds * 3
        if len(kinds) != 3:
            raise TableError('%s: argument "%s" needs one kind or three' % (where, text))
        self.kinds = [k.strip() for k in kinds]
        for k in self.kinds:
            self.params(k, 0, where)

    def params(self, kind, w, where='?'):
        return self.cparams(kind.partition('@')[0], w, where)

    def cparams(self, kind, w, where='?'):
        """C parameters (type, name) of this argument in width w."""
        n = self.name
        if kind == '...':
            return [('...', None)]
        if kind.startswith('fn:'):
            return [(kind[3:] + ' *', n)]
        if kind.startswith('handle:'):
            return [(ctype_custom(kind[7:]), n)]
        if kind.startswith('out ptr'):
            t = ctype_custom(kind[8:]) if kind.startswith('out ptr:') else 'void *'
            return [(t + ' *', n)]
        if kind == 'strbuf':
            return [('char *', n), (SIMPLE['size'][w], n + '_size'),
                    (SIMPLE['out size'][w], n + '_surplus')]
        if kind == 'namebuf':
            return [('char **', n), ('char *', n + '_store'),
                    (SIMPLE['size'][w], n + '_storesize'),
                    (SIMPLE['out size'][w], n + '_surplus')]
        if kind not in SIMPLE:
            raise TableError('%s: unknown argument kind "%s"' % (where, kind))
        return [(SIMPLE[kind][w], n)]


def result_type(res, w, where):
    base = res.split('=')[0]
    if base.startswith('ptr:'):
        return ctype_custom(base[4:])
    if base not in RESULTS:
        raise TableError('%s: unknown result "%s"' % (where, res))
    return RESULTS[base][w]


class Op:
    def __init__(self, line, lineno):
        where = 'line %d' % lineno
        line = re.sub(r'\s*\|\s*$', '', line)
        f = [x.strip() for x in line.split('|')]
        if len(f) < 8:
            raise TableError('%s: expected at least 8 fields' % where)
        while len(f) < 9:
            f.append('')
        head = f[0].split()
        if len(head) != 3:
            raise TableError('%s: first field is "group slot base"' % where)
        self.group, slot, self.base = head
        if self.group not in GROUPS:
            raise TableError('%s: unknown group %s' % (where, self.group))
        self.gnum, self.gsize, self.extnames = GROUPS[self.group]
        self.slot = None if slot == '-' else int(slot)
        if (self.slot is None) != (self.gnum is None):
            raise TableError('%s: slot "-" is for non-dispatched rows only' % where)
        if self.slot is not None and not 0 <= self.slot < self.gsize:
            raise TableError('%s: slot %d outside the group' % (where, self.slot))
        self.where = '%s (%s)' % (where, self.base)
        self.widths = [c in f[1] for c in 'PSL']
        wk = f[2].split()
        self.wrapper = wk[0] if wk else ''
        self.clear = []
        for extra in wk[1:]:
            m = re.match(r'clear\(([\w,]+)\)$', extra)
            if not m:
                raise TableError('%s: unknown wrapper option %s' % (self.where, extra))
            self.clear += m.group(1).split(',')
        if self.wrapper not in ('env', 'env-status', 'lp-first', 'chan-first', 'close', 'errstr',
                                'dist', 'none'):
            raise TableError('%s: unknown wrapper kind %s' % (self.where, self.wrapper))
        if (self.wrapper == 'none') != (self.gnum is None):
            raise TableError('%s: wrapper "none" is for non-dispatched rows only' % self.where)
        self.result = f[3]
        self.args = [Arg(a, self.where) for a in split_args(f[4])]
        self.checks = f[5]
        self.core = f[6]
        self.impl = f[7] or '-'
        self.flags = f[8].split()
        if self.impl not in ('-', 'gen', 'hand', 'ext'):
            raise TableError('%s: impl is -, gen, hand or ext' % self.where)
        if self.impl == 'ext' and self.gnum is not None:
            raise TableError('%s: impl ext is for non-dispatched rows only' % self.where)
        names = [a.name for a in self.args if a.name]
        for c in self.clear:
            if c not in names:
                raise TableError('%s: clear() names unknown argument %s' % (self.where, c))
        for w in range(3):
            result_type(self.result, w, self.where)

    def export_name(self, w):
        pre = 'ZRV' + WIDTHS[w]
        if self.extnames:
            pre += 'E'
        return pre + self.base

    def sort_key(self):
        return self.base.lower()

    def params(self, w):
        out = []
        for a in self.args:
            out += a.params(a.kinds[w], w, self.where)
        return out

    def rtype(self, w):
        return result_type(self.result, w, self.where)

    def failure_value(self, w):
        """Value of a value-returning implementation after a failure."""
        rt = self.rtype(w)
        if '=' in self.result:
            return self.result.split('=', 1)[1]
        return zero_of(rt)

    def quiet_codes(self):
        for fl in self.flags:
            if fl == 'quiet':
                return 'all'
            if fl.startswith('quiet='):
                return [int(x) for x in fl[6:].split(',')]
        return []

    def flag(self, name):
        for fl in self.flags:
            if fl.startswith(name + '='):
                return fl[len(name) + 1:]
        return None


def zero_of(rt):
    if rt == 'void':
        return None
    if '*' in rt or rt.endswith('ptr'):
        return 'nullptr'
    if rt == 'double':
        return '0.0'
    return '0'


def split_args(s):
    s = s.strip()
    if not s:
        return []
    return [x for x in (p.strip() for p in s.split(',')) if x]


def read_table(path):
    ops = []
    with open(path) as fh:
        for i, line in enumerate(fh, 1):
            line = line.rstrip('\n')
            if not line.strip() or line.lstrip().startswith('#'):
                continue
            ops.append(Op(line, i))
    return ops


def check_table(ops):
    seen = {}
    names = {}
    by_group = {}
    for op in ops:
        if op.slot is not None:
            key = (op.group, op.slot)
            if key in seen:
                raise TableError('%s: slot %d of %s taken by %s too' %
                                 (op.where, op.slot, op.group, seen[key].base))
            seen[key] = op
            by_group.setdefault(op.group, []).append(op)
        for w in range(3):
            if op.widths[w]:
                n = op.export_name(w)
                if n in names:
                    raise TableError('%s: export %s defined twice' % (op.where, n))
                names[n] = op
    # Slot order is the case-insensitive order of the base names.
    for g, lst in by_group.items():
        lst.sort(key=lambda o: o.slot)
        for a, b in zip(lst, lst[1:]):
            if not a.sort_key() < b.sort_key():
                raise TableError('group %s: %s (slot %d) does not sort before %s (slot %d)' %
                                 (g, a.base, a.slot, b.base, b.slot))


# ---------------------------------------------------------------------------
def decl(params):
    if not params:
        return 'void'
    return ', '.join(p if p == '...' else ('%s%s%s' % (t, '' if t.endswith('*') else ' ', n))
                     for t, n in params for p in [t])


def decl_names(params):
    return ', '.join(n for t, n in params if n)


def impl_params(op, w):
    """Parameters of the implementation in a slot."""
    ps = op.params(w)
    if op.wrapper in ('lp-first', 'chan-first'):
        ps = [('Environment *', 'env_')] + ps
    if ps and ps[-1][0] == '...':
        ps = ps[:-1] + [('va_list', 'ap_')]
    return ps


def impl_type(op, w):
    return '%s (*)(%s)' % (op.rtype(w), decl(impl_params(op, w)))


def hand_name(op, w):
    """Name of a hand-written implementation for width w: the plain name is
    shared by every width with the plain C signature."""
    base = 'api_%s_%s' % (op.group, op.base)
    if w == 0 or (impl_params(op, w) == impl_params(op, 0) and op.rtype(w) == op.rtype(0)):
        return base
    if w == 2 and impl_params(op, 2) == impl_params(op, 1) and op.rtype(2) == op.rtype(1):
        return base + '_S'
    return base + '_' + WNAME[w]


def gen_impl_name(op, w):
    return 'api_gen_%s_%s_%s' % (op.group, op.base, WNAME[w])


def named_thunk(op, w):
    """Slot function of a hand-written implementation flagged "named": it
    passes the exported name of its width first."""
    return 'api_named_%s_%s_%s' % (op.group, op.base, WNAME[w])


def is_named(op):
    return op.impl == 'hand' and op.gnum is not None and NAMED in op.flags


def slot_fn(op, w):
    """The function placed in the slot for width w, or None."""
    if not op.widths[w] or op.impl == '-':
        return None
    if op.impl == 'hand':
        return named_thunk(op, w) if is_named(op) else hand_name(op, w)
    return gen_impl_name(op, w)


# ---------------------------------------------------------------------------
HEADER_PRELUDE = '''/* ZARNO callable optimization library: public declarations.
   Generated from tools/api/operations.tbl; do not edit. */
#ifndef ZARNO_H
#define ZARNO_H

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

#include "zarno_types.h"

#if defined(__has_include)
#if __has_include("zarno_params.h")
#include "zarno_params.h"
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif
'''

HEADER_END = '''
#ifdef __cplusplus
}
#endif

#endif /* ZARNO_H */
'''


def write_header(ops, path):
    out = [HEADER_PRELUDE]
    for w, title in ((0, 'plain width'), (1, 'S width'), (2, 'L width')):
        out.append('\n/* ---- %s ---- */\n' % title)
        for op in ops:
            if not op.widths[w]:
                continue
            out.append('ZRVAPI %s ZRVPUBLIC %s(%s);\n' %
                       (op.rtype(w), op.export_name(w), decl(op.params(w))))
    out.append(HEADER_END)
    write_if_changed(path, ''.join(out))


def write_impl_header(ops, path):
    out = ['// Prototypes of the hand-written implementations named by the operation\n'
           '// table. Generated from tools/api/operations.tbl; do not edit.\n'
           '#pragma once\n#include <cstdarg>\n#include <cstddef>\n#include <cstdio>\n\n'
           '#include "runtime/core.h"\n#include "zarno.h"\n\n']
    done = set()
    for op in ops:
        if op.impl != 'hand':
            continue
        for w in range(3):
            if not op.widths[w]:
                continue
            if op.gnum is None:
                name = 'api_%s_%s' % (op.group, op.base)
                ps = op.params(w)
                if ps and ps[-1][0] == '...':
                    ps = ps[:-1] + [('va_list', 'ap_')]
                sig = '%s %s(%s);\n' % (op.rtype(w), name, decl(ps))
            else:
                name = hand_name(op, w)
                ps = impl_params(op, w)
                if is_named(op):
                    ps = [('const char *', 'export_name')] + ps
                sig = '%s %s(%s);\n' % (op.rtype(w), name, decl(ps))
            if name in done:
                continue
            done.add(name)
            out.append(sig)
    write_if_changed(path, ''.join(out))


# ---------------------------------------------------------------------------
def arg_by_name(op, name):
    for a in op.args:
        if a.name == name:
            return a
    return None


def gen_implementation(op, w, out):
    """Implementation that makes the table's checks, converts widths and
    encodings, calls the core and reports."""
    # A count (result int or size) comes from a core that takes the status
    # output last and returns the value; a failure is reported and answered
    # with the row's failure value, and a 64-bit count is narrowed for the
    # plain width with 1810.
    counted = op.result.split('=')[0] in ('int', 'size')
    if op.result != 'status' and not counted:
        raise TableError('%s: a generated implementation returns a status or a count' % op.where)
    if op.wrapper not in ('env', 'lp-first'):
        raise TableError('%s: a generated implementation needs a handle-first or problem-first wrapper' %
                         op.where)
    # A problem-first implementation receives the problem's environment
    # first; every table argument follows it.
    lp_first = op.wrapper == 'lp-first'
    ps = impl_params(op, w) if lp_first else op.params(w)
    rest = op.args if lp_first else op.args[1:]
    env_name = 'env_' if lp_first else op.args[0].name
    checks = [c.strip() for c in op.checks.split(';') if c.strip()]
    for c in checks:
        if not GEN_CHECKS.match(c):
            raise TableError('%s: a generated implementation cannot make the check "%s"' %
                             (op.where, c))
    lp = next((a.name for a in rest if a.kinds[w] == 'lp'), None)
    body = ['  Environment *e_ = api_accept_handle(%s);\n' % env_name,
            '  int status = 0;\n']
    if lp:
        body.append('  Problem *lp_ = %s;\n' % lp)
    for c in checks:
        m = re.match(r'zero\(([\w, ]+)\)', c)
        if m:
            for n in m.group(1).split(','):
                body.append('  if (%s) *%s = 0;\n' % (n.strip(), n.strip()))
    lpx = 'lp_' if lp else 'nullptr'
    for c in checks:
        if c in ('env', 'env*'):
            body.append('  if (!status) status = env_check(e_, %s);\n' % lpx)
            if c == 'env*':
                body.append('  if (status == 1804) status = 0;\n')
        elif c in ('single', 'fixed'):
            if not lp:
                raise TableError('%s: check %s needs a problem argument' % (op.where, c))
            if c == 'single':
                body.append('  if (!status) status = env_check_lp_single(e_, lp_);\n')
            else:
                body.append('  if (!status) status = env_check_lp_query(e_, lp_, &lp_);\n')
        elif c == 'none':
            pass
        elif c.startswith('range('):
            b, e, kind = [x.strip() for x in c[6:-1].split(',')]
            for n in (b, e):
                if not arg_by_name(op, n):
                    raise TableError('%s: check names unknown argument %s' % (op.where, n))
            if not lp:
                raise TableError('%s: check %s needs a problem argument' % (op.where, c))
            count = 'lp_num_rows(lp_)' if kind == 'rows' else 'lp_num_cols(lp_)'
            body.append('  if (!status && !util_check_begin_end(e_, "%s", %s, %s, 0, %s)) '
                        'status = ZRVERR_INDEX_RANGE;\n' % (op.export_name(w), b, e, count))
        else:
            m = re.match(r'(null|neg)\(([\w, ]+)\)', c)
            if not m:
                continue
            for n in m.group(2).split(','):
                n = n.strip()
                if not arg_by_name(op, n):
                    raise TableError('%s: check names unknown argument %s' % (op.where, n))
                if m.group(1) == 'null':
                    body.append('  if (!status && !%s) status = ZRVERR_NULL_POINTER;\n' % n)
                else:
                    body.append('  if (!status && %s < 0) status = ZRVERR_BAD_ARGUMENT;\n' % n)
    # Conversions: each argument's expression for the core, temporaries freed
    # on every path, copy-back after the call.
    expr = {'env': 'e_'}
    after = []
    release = []
    for a in rest:
        kind = a.kinds[w]
        base, _, count = kind.partition('@')
        ctypes = a.params(base, w, op.where) if base != kind else a.params(kind, w, op.where)
        n = a.name
        expr[n] = n
        if base == 'lp':
            expr[n] = 'lp_'
        elif base == 'beg[]' and ctypes[0][0] == 'int *':
            if not count:
                raise TableError('%s: begin array %s needs its count (beg[]@count)' % (op.where, n))
            body.append('  int64_t *w_%s = nullptr;\n' % n)
            body.append('  if (!status && %s) status = mem_widen_int_array(&w_%s, %s, %s);\n' %
                        (n, n, n, count))
            expr[n] = 'w_%s' % n
            release.append('  mem_free_widened(&w_%s);\n' % n)
        elif base == 'out nz' and ctypes[0][0] == 'int *':
            body.append('  int64_t t_%s = 0;\n' % n)
            expr[n] = '%s ? &t_%s : nullptr' % (n, n)
            after.append('  if (!status && %s) status = util_long_to_int(t_%s, %s);\n' % (n, n, n))
        elif base == 'str':
            body.append('  const char *u_%s = nullptr;\n  char *o_%s = nullptr;\n' % (n, n))
            body.append('  if (!status) status = enc_to_utf8(e_, %s, &u_%s, &o_%s);\n' % (n, n, n))
            expr[n] = 'u_%s' % n
            release.append('  mem_free(&o_%s);\n' % n)
        elif base == 'names':
            if not count:
                raise TableError('%s: names %s need their count (names@count)' % (op.where, n))
            body.append('  EncNameList l_%s{};\n' % n)
            body.append('  if (!status && %s) status = enc_names_to_utf8(e_, %s, %s, &l_%s);\n' %
                        (n, n, count, n))
            expr[n] = '%s ? l_%s.names : nullptr' % (n, n)
            release.append('  enc_free_names(&l_%s);\n' % n)
        elif base in ('strbuf', 'namebuf', 'out beg[]', 'out size') and ctypes[0][0] == 'int *' \
                or base in ('strbuf', 'namebuf', 'out beg[]'):
            raise TableError('%s: argument kind %s needs a hand-written implementation' %
                             (op.where, base))
    core = op.core
    m = re.match(r'^(\w+)\((.*)\)$', core)
    if m:
        fn = m.group(1)
        cargs = [x.strip() for x in m.group(2).split(',') if x.strip()]
        cargs = ['(%s)' % expr[x] if x in expr and ' ' in expr[x] else expr.get(x, x) for x in cargs]
    else:
        fn = core
        cargs = ['e_'] + ['(%s)' % expr[a.name] if ' ' in expr[a.name] else expr[a.name]
                          for a in rest]
    if counted:
        if after or release or op.quiet_codes():
            raise TableError('%s: a generated count takes no conversions or quiet flags' % op.where)
        rt = op.rtype(w)
        wide = 'int64_t' if op.result.startswith('size') else 'int'
        body.append('  %s value = %s;\n' % (wide, op.failure_value(w)))
        body.append('  if (!status) value = %s(%s);\n' % (fn, ', '.join(cargs + ['&status'])))
        body.append('  if (status) {\n    api_report(e_, status);\n    value = %s;\n  }\n' % op.failure_value(w))
        if wide == 'int64_t' and rt == 'int':
            body.append('  return err_int_overflow(e_, value);\n')
        else:
            body.append('  return value;\n')
        out.append('static %s %s(%s) {\n%s}\n\n' % (rt, gen_impl_name(op, w), decl(ps), ''.join(body)))
        return
    body.append('  if (!status) status = %s(%s);\n' % (fn, ', '.join(cargs)))
    body += after
    body += release
    q = op.quiet_codes()
    if q == 'all':
        body.append('  return status < 0 ? -status : status;\n')
    elif q:
        cond = ' || '.join('status == %d' % c for c in q)
        body.append('  if (%s) return status;\n' % cond)
        body.append('  return api_report(e_, status);\n')
    else:
        body.append('  return api_report(e_, status);\n')
    out.append('static int %s(%s) {\n%s}\n\n' % (gen_impl_name(op, w), decl(ps), ''.join(body)))


def wrapper(op, w, out):
    name = op.export_name(w)
    rt = op.rtype(w)
    ps = op.params(w)
    idx = w * GROUP_COUNT + op.gnum
    tname = table_type(op.group, w)
    ok_ret = 'return ' if rt != 'void' else ''
    lines = ['extern "C" ZRV_EXPORT %s %s(%s) {\n' % (rt, name, decl(ps))]
    for c in op.clear:
        lines.append('  if (%s) *%s = nullptr;\n' % (c, c))
    zero = op.failure_value(w) if FAILS_ALIKE in op.flags else zero_of(rt)
    noenv = 'return %s;' % zero if zero is not None else 'return;'
    empty = noenv
    status_arg = None
    if op.wrapper == 'env-status':
        status_arg = next(a.name for a in op.args if a.kinds[w] == 'out int' and a.name == 'status')
    if rt == 'int' and op.result == 'status':
        noenv = 'return ZRVERR_NO_ENVIRONMENT;'
        empty = 'return ZRVERR_UNSUPPORTED;'
    call_names = [n for t, n in ps if n]
    if op.wrapper in ('env', 'env-status', 'errstr', 'dist'):
        lines.append('  Environment *e = %s;\n' % ps[0][1])
    elif op.wrapper == 'close':
        lines.append('  Environment *e = %s ? *%s : nullptr;\n' % (ps[0][1], ps[0][1]))
        noenv = 'return 0;'
    elif op.wrapper == 'lp-first':
        lines.append('  Environment *e = problem_handle_env(%s);\n' % ps[0][1])
        call_names = ['e'] + call_names
    elif op.wrapper == 'chan-first':
        lines.append('  Environment *e = api_channel_env(%s);\n' % ps[0][1])
        call_names = ['e'] + call_names
        noenv = 'return 0;'
        empty = 'return 0;'
    if op.wrapper == 'env-status':
        lines.append('  if (!api_has_root(e)) {\n    if (%s) *%s = ZRVERR_NO_ENVIRONMENT;\n'
                     '    return nullptr;\n  }\n' % (status_arg, status_arg))
    elif op.wrapper == 'errstr':
        lines.append('  if (!api_has_root(e)) return api_errstr_without_env(%s);\n' %
                     ', '.join(n for t, n in ps[1:]))
    else:
        lines.append('  if (!api_has_root(e)) %s\n' % noenv)
    refusal(op, w, 'e', lines)
    lines.append('  auto t = static_cast<const %s *>(e->dispatch_root->table[%d]);\n' % (tname, idx))
    if op.wrapper == 'dist':
        lines.append('  if (t && (t->flags & 1u)) t = &%s;\n' % builtin_name(op.group, w))
    lines.append('  auto f = t ? reinterpret_cast<%s>(t->slot[%d]) : nullptr;\n' %
                 (impl_type(op, w), op.slot))
    lines.append('  if (!f) {\n    err_report_through_api_table(e, ZRVERR_UNSUPPORTED);\n')
    if op.wrapper == 'env-status':
        lines.append('    if (%s) *%s = ZRVERR_UNSUPPORTED;\n    return nullptr;\n  }\n' %
                     (status_arg, status_arg))
    else:
        lines.append('    %s\n  }\n' % empty)
    if ps and ps[-1][0] == '...':
        last = [n for t, n in ps if n][-1]
        call_names = call_names + ['ap']
        lines.append('  va_list ap;\n  va_start(ap, %s);\n' % last)
        if rt == 'void':
            lines.append('  f(%s);\n  va_end(ap);\n}\n\n' % ', '.join(call_names))
        else:
            lines.append('  %s r = f(%s);\n  va_end(ap);\n  return r;\n}\n\n' %
                         (rt, ', '.join(call_names)))
    else:
        lines.append('  %sf(%s);\n}\n\n' % (ok_ret, ', '.join(call_names)))
    out.append(''.join(lines))


REFUSED_IN_CALLBACK = 'refused-in-callback'
# A hand-written implementation that names its width's export in messages.
NAMED = 'width-name'
# A value query whose wrapper answers the implementation's failure value.
FAILS_ALIKE = 'fails-alike'
# The answer reads a clock.
CLOCK = 'clock'
# The S and L forms of a callback setter keep the handle of a NULL function.
WIDE_PAIR = 'wide-pair'


def refusal(op, w, env_expr, lines):
    """The refusal of a row flagged refused-in-callback: the operation changes
    or frees a problem or an environment, or starts an optimization, and is
    called from a callback of an optimization on the same environment tree
    (1804, before anything is looked at or changed)."""
    if REFUSED_IN_CALLBACK not in op.flags:
        return
    rt = op.rtype(w)
    status = next((a.name for a in op.args if a.kinds[w] == 'out int' and a.name == 'status'), None)
    # A row that reports nothing refuses without a report too.
    env_expr = '%s, %d' % (env_expr, 0 if op.quiet_codes() == 'all' else 1)
    if rt == 'int' and op.result == 'status':
        lines.append('  if (int refused = api_refused_in_callback(%s)) return refused;\n' % env_expr)
    elif rt == 'void':
        lines.append('  if (api_refused_in_callback(%s)) return;\n' % env_expr)
    elif op.result.startswith('ptr') and status:
        lines.append('  if (int refused = api_refused_in_callback(%s)) {\n    if (%s) *%s = refused;\n'
                     '    return nullptr;\n  }\n' % (env_expr, status, status))
    elif op.result.startswith('ptr'):
        lines.append('  if (api_refused_in_callback(%s)) return nullptr;\n' % env_expr)
    else:
        raise TableError('%s: %s needs a status result, a pointer or no result' % (op.where, REFUSED_IN_CALLBACK))


def nd_function(op, w, out):
    """A non-dispatched export: every width calls the same implementation."""
    name = op.export_name(w)
    rt = op.rtype(w)
    ps = op.params(w)
    names = [n for t, n in ps if n]
    ret = 'return ' if rt != 'void' else ''
    if op.impl == 'hand':
        target = 'api_%s_%s' % (op.group, op.base)
    else:
        target = op.core
    if ps and ps[-1][0] == '...':
        raise TableError('%s: variable arguments in a non-dispatched export' % op.where)
    lines = []
    if REFUSED_IN_CALLBACK in op.flags:
        if not op.args or op.args[0].kinds[w] != 'env':
            raise TableError('%s: %s needs the environment first' % (op.where, REFUSED_IN_CALLBACK))
        refusal(op, w, op.args[0].name, lines)
    out.append('extern "C" ZRV_EXPORT %s %s(%s) {\n%s  %s%s(%s);\n}\n\n' %
               (rt, name, decl(ps), ''.join(lines), ret, target, ', '.join(names)))


def table_type(group, w):
    return 'ApiTable_%s_%s' % (group, WNAME[w])


def builtin_name(group, w):
    return 'api_builtin_%s_%s' % (group, WNAME[w])


def write_cpp(ops, path, table_path):
    out = ['// Exported wrappers, generated implementations, group tables and the\n'
           '// dispatch root. Generated from tools/api/operations.tbl; do not edit.\n'
           '#include <cstdarg>\n#include <cstdint>\n#include <cstdio>\n\n'
           '#include "autosrc/api_frame.h"\n#include "autosrc/api_impl.h"\n'
           '#include "model/cache.h"\n#include "model/glue.h"\n#include "runtime/checks.h"\n#include "runtime/core.h"\n'
           '#include "runtime/encoding.h"\n#include "runtime/errors.h"\n#include "zarno.h"\n']
    incs = sorted(set(op.flag('inc') for op in ops if op.impl == 'gen' and op.flag('inc')))
    for i in incs:
        out.append('#include "%s"\n' % i)
    out.append('\n#pragma GCC diagnostic ignored "-Wcast-function-type"\n\n')
    by_group = {}
    for op in ops:
        if op.gnum is not None:
            by_group.setdefault(op.group, {})[op.slot] = op
    # Table layouts: one typed member per slot, then the flag word.
    for g, (gnum, size, _) in GROUPS.items():
        if gnum is None:
            continue
        for w in range(3):
            out.append('struct %s {\n' % table_type(g, w))
            out.append('  ApiFn slot[%d];\n  uint64_t flags;\n};\n' % size)
    out.append('\n')
    # Generated implementations.
    for op in ops:
        if op.impl != 'gen' or op.gnum is None:
            continue
        for w in range(3):
            if op.widths[w]:
                gen_implementation(op, w, out)
    # Slot functions of the hand-written implementations that take the
    # exported name of their width.
    for op in ops:
        if not is_named(op):
            continue
        for w in range(3):
            if not op.widths[w]:
                continue
            ps = impl_params(op, w)
            call = '%s("%s"%s)' % (hand_name(op, w), op.export_name(w),
                                   ''.join(', ' + n for t, n in ps if n))
            ret = '' if op.rtype(w) == 'void' else 'return '
            out.append('static %s %s(%s) { %s%s; }\n' %
                       (op.rtype(w), named_thunk(op, w), decl(ps), ret, call))
    out.append('\n')
    # Tables.
    for g, (gnum, size, _) in GROUPS.items():
        if gnum is None:
            continue
        slots = by_group.get(g, {})
        for w in range(3):
            cells = []
            for s in range(size):
                op = slots.get(s)
                fn = slot_fn(op, w) if op else None
                cells.append('reinterpret_cast<ApiFn>(&%s)' % fn if fn else 'nullptr')
            flags = '0'
            if g in ('dist', 'extdist'):
                out.append('const %s %s = {{%s}, 0};\n' %
                           (table_type(g, w), builtin_name(g, w), ', '.join(cells)))
                out.append('static const %s api_table_%s_%s = {{%s}, 1};\n' %
                           (table_type(g, w), g, WNAME[w], ', '.join(['nullptr'] * size)))
            else:
                out.append('static const %s api_table_%s_%s = {{%s}, %s};\n' %
                           (table_type(g, w), g, WNAME[w], ', '.join(cells), flags))
    out.append('\n')
    # Root: nine widths of group tables, the local three filled, a null tail.
    entries = ['nullptr'] * (9 * GROUP_COUNT)
    for g, (gnum, size, _) in GROUPS.items():
        if gnum is None:
            continue
        for w in range(3):
            entries[w * GROUP_COUNT + gnum] = '&api_table_%s_%s' % (g, WNAME[w])
    out.append('const ApiDispatchRoot api_static_root = {{\n    %s}};\n\n' % ',\n    '.join(entries))
    out.append('const ApiDispatchRoot *api_root() { return &api_static_root; }\n\n')
    out.append('// Every new local environment gets the root from the runtime through this hook.\n'
               'namespace {\n'
               'struct InstallRootHook {\n'
               '  InstallRootHook() { env_dispatch_root_hook = api_root; }\n'
               '} install_root_hook;\n'
               '}  // namespace\n\n')
    # Wrappers.
    for op in ops:
        for w in range(3):
            if not op.widths[w]:
                continue
            if op.gnum is None:
                if op.impl not in ('-', 'ext'):
                    nd_function(op, w, out)
            else:
                wrapper(op, w, out)
    write_if_changed(path, ''.join(out))


def sweep_call(op, w):
    """A call with a chosen handle and every other argument zero or NULL."""
    ps = op.params(w)
    args = []
    for i, (t, n) in enumerate(ps):
        if t == '...':
            continue
        if i == 0 and op.wrapper not in ('none',) and t in ('ZRVENVptr', 'ZRVLPptr', 'ZRVCHANNELptr'):
            args.append('(%s)h' % t)
        elif i == 0 and op.wrapper == 'close':
            args.append('(ZRVENVptr *)hp')
        elif t in ('int', 'char', 'size_t', INT64):
            args.append('0')
        elif t == 'double':
            args.append('0.0')
        else:
            args.append('(%s)nullptr' % t)
    call = '%s(%s)' % (op.export_name(w), ', '.join(args))
    rt = op.rtype(w)
    if rt == 'void':
        return '{ %s; return 0; }' % call
    if '*' in rt or rt.endswith('ptr'):
        return '{ return %s == nullptr ? 0 : 1; }' % call
    if rt == 'double':
        return '{ return %s == 0.0 ? 0 : 1; }' % call
    return '{ return (long long)%s; }' % call


def range_query(op, kinds=('dbl[]', 'out dbl[]'), same=True):
    """True for a row with an implementation that fills an array of one of
    the kinds over begin..end of a problem in every width: its parity recipe
    is a call over a range."""
    if op.gnum is None or op.impl == '-' or op.result != 'status' or not all(op.widths):
        return False
    ks = [a.kinds for a in op.args]
    if same and any(len(set(k)) != 1 for k in ks):
        return False
    f = [k[0] for k in ks]
    return len(f) == 5 and f[:2] == ['env', 'lp'] and f[2] in kinds and f[3:] == ['int', 'int']


def names_width(op):
    """True when the row's messages name the export of the width."""
    return is_named(op) or (op.impl == 'gen' and 'range(' in op.checks)


def write_range_recipes(ops, out):
    """API_RANGE_QUERY(base, names_width, plain, S, L) for every range
    query: each form called with an environment, a problem, an array and a
    range."""
    out.append('#ifdef API_RANGE_QUERY\n')
    for op in ops:
        if not range_query(op):
            continue
        calls = ['[](ZRVENVptr e, ZRVLPptr l, double *a, int b, int n) { return %s(e, l, a, b, n); }' %
                 op.export_name(w) for w in range(3)]
        out.append('API_RANGE_QUERY("%s", %d,\n                %s)\n' %
                   (op.base, 1 if names_width(op) else 0, ',\n                '.join(calls)))
    out.append('#endif\n')
    # Character arrays: API_CHAR_QUERY(base, names_width, plain, S, L).
    out.append('#ifdef API_CHAR_QUERY\n')
    for op in ops:
        if not range_query(op, ('char[]', 'out char[]')):
            continue
        calls = ['[](ZRVENVptr e, ZRVLPptr l, char *a, int b, int n) { return %s(e, l, a, b, n); }' %
                 op.export_name(w) for w in range(3)]
        out.append('API_CHAR_QUERY("%s", %d,\n               %s)\n' %
                   (op.base, 1 if names_width(op) else 0, ',\n               '.join(calls)))
    out.append('#endif\n')
    # Matrix slices: API_MATRIX_QUERY(base, names_width, plain, S, L), each
    # called with 64-bit counts, begins and space (narrowed for 32-bit forms).
    out.append('#ifdef API_MATRIX_QUERY\n')
    for op in ops:
        if not swept_in_every_width(op) or kinds_of(op) != MATRIX_KINDS:
            continue
        calls = []
        for w in range(3):
            n = op.export_name(w)
            if w < 2:
                body = ('int c = 0, s32 = 0; int b32[8] = {}; '
                        'int r = %s(e, l, &c, b32, i, v, int(z), &s32, b, n); '
                        '*nz = c; *u = s32; for (int k = 0; k < 8; ++k) beg[k] = b32[k]; return r;' % n)
            else:
                body = 'return %s(e, l, nz, beg, i, v, z, u, b, n);' % n
            # In parentheses: the body's commas are not the macro's.
            calls.append('([](ZRVENVptr e, ZRVLPptr l, ZRVINT64 *nz, ZRVINT64 *beg, int *i, double *v, '
                         'ZRVINT64 z, ZRVINT64 *u, int b, int n) { %s })' % body)
        out.append('API_MATRIX_QUERY("%s", %d,\n                 %s)\n' %
                   (op.base, 1 if names_width(op) else 0, ',\n                 '.join(calls)))
    out.append('#endif\n')
    # Name buffers: API_NAME_QUERY(base, names_width, plain, S, L), each
    # called with a 64-bit size and surplus (narrowed for a 32-bit form).
    out.append('#ifdef API_NAME_QUERY\n')
    for op in ops:
        if not range_query(op, ('namebuf',), same=False):
            continue
        calls = []
        for w in range(3):
            if op.args[2].params('namebuf', w, op.where)[2][0] == 'int':
                body = ('int s32 = 0; int r = %s(e, l, p, s, int(z), &s32, b, n); *u = s32; return r;' %
                        op.export_name(w))
            else:
                body = 'return %s(e, l, p, s, z, u, b, n);' % op.export_name(w)
            calls.append('[](ZRVENVptr e, ZRVLPptr l, char **p, char *s, ZRVINT64 z, ZRVINT64 *u, int b, '
                         'int n) { %s }' % body)
        out.append('API_NAME_QUERY("%s", %d,\n               %s)\n' %
                   (op.base, 1 if names_width(op) else 0, ',\n               '.join(calls)))
    out.append('#endif\n')


def kinds_of(op):
    return [a.kinds[0] for a in op.args]


def swept_in_every_width(op):
    """A dispatched row with an implementation in all three widths."""
    return op.gnum is not None and op.impl != '-' and all(op.widths)


def handle_range_query(op, handle):
    """(env, HANDLE, array, begin, end) with one kind in every width."""
    return swept_in_every_width(op) and op.result == 'status' and \
        all(len(set(a.kinds)) == 1 for a in op.args) and \
        kinds_of(op) in ([['env', handle, k, 'int', 'int'] for k in ('dbl[]', 'out dbl[]')])


def pool_range_query(op):
    """(env, lp, solution number, array, begin, end)."""
    return swept_in_every_width(op) and op.result == 'status' and \
        kinds_of(op) in (['env', 'lp', 'int', k, 'int', 'int'] for k in ('dbl[]', 'out dbl[]'))


def index_query(op, handle='lp'):
    """(env, HANDLE, name, out index)."""
    return swept_in_every_width(op) and op.result == 'status' and \
        kinds_of(op) == ['env', handle, 'str', 'out int']


def text_query(op, handle, indexed):
    """(env, HANDLE, buffer, size, surplus[, index]): one name or text."""
    return swept_in_every_width(op) and op.result == 'status' and \
        kinds_of(op) == ['env', handle, 'strbuf'] + (['int'] if indexed else [])


def array_query(op):
    """(env, lp, then ints and double arrays only): a query over vectors
    such as the sensitivity ranges, the basis inverse and the crushes."""
    k = kinds_of(op)
    return swept_in_every_width(op) and op.result == 'status' and REFUSED_IN_CALLBACK not in op.flags and \
        all(len(set(a.kinds)) == 1 for a in op.args) and k[:2] == ['env', 'lp'] and len(k) > 2 and \
        all(x in ('int', 'dbl[]', 'out dbl[]') for x in k[2:]) and any(x != 'int' for x in k[2:]) and \
        not range_query(op) and not pool_range_query(op)


# Argument kinds a generic recipe fills from a record of scalars and short
# arrays (ApiParityArgs of the parity test): kind -> (member, by address).
PLAIN_SLOTS = {
    'int': ('i', False), 'dbl': ('d', False), 'char': ('c', False),
    'out int': ('oi', True), 'out dbl': ('od', True), 'out char': ('oc', True),
    'int[]': ('ia', False), 'out int[]': ('ia', False), 'dbl[]': ('da', False), 'out dbl[]': ('da', False),
    'char[]': ('ca', False), 'out char[]': ('ca', False),
    'str': ('s', False), 'names': ('nm', False), 'char*[]': ('nm', False), 'io int[]': ('ia', False),
    'path': ('p', False), 'long': ('lg', False), 'out long': ('olg', True),
    'handle:ZRVIODEVICEptr': ('dv', False),
}
# Kinds only the rows called from inside a callback take: untyped result
# buffers and user handles, the handle a call hands back, a problem handed
# back.
CALLBACK_SLOTS = {
    'handle': ('h', False), 'out ptr': ('ov', True), 'out ptr:ZRVLPptr': ('olp', True),
}
# Handles, streams and message functions of the rows that make, free or use
# handles of their own: called on an environment made for the call.
HANDLE_SLOTS = {
    'envp': ('ep', True), 'lpp': ('lpp', True), 'netp': ('netp', True), 'chanp': ('chp', True),
    'chan': ('ch', False), 'lp': ('lps', False), 'net': ('nets', False), 'file': ('fp', False),
    'out ptr:FILE*': ('ofp', True), 'out ptr:ZRVCHANNELptr': ('och', True), 'fn:ZRVMSGFUNC': ('mf', False),
    'handle:volatile_int*': ('vi', False), 'handle:const_void*': ('cv', False),
    'out ptr:ZRVNETptr': ('onet', True),
}

# Kinds whose width differs between the forms: 64-bit members, narrowed
# into 32-bit temporaries for a 32-bit form and copied back after the call.
WIDE_SLOTS = {
    'nz': ('z', False), 'size': ('z', False), 'out nz': ('oz', True), 'out size': ('oz', True),
    'beg[]': ('b', False), 'out beg[]': ('b', False),
}
PLAIN_SLOT_COUNT = 8
PLAIN_ARRAY_LENGTH = 160  # room for every count a recipe is called with


def slot_of(kind):
    kind = kind.partition('@')[0]
    return PLAIN_SLOTS.get(kind) or WIDE_SLOTS.get(kind)


def handle_slot(op, a):
    """The record member of an argument of a handle recipe: a handle record
    is a serializer to store into or a deserializer to load from."""
    if a.kinds[0] == 'handle' and a.name == 'record':
        return ('ser' if op.base.startswith('store') else 'deser', False)
    return slot_of(a.kinds[0]) or CALLBACK_SLOTS.get(a.kinds[0]) or HANDLE_SLOTS[a.kinds[0]]


def plain_query(op):
    """A query of a problem or network whose other arguments are scalars,
    out scalars and arrays of one width in every form."""
    k = kinds_of(op)
    first = 2 if k[1:2] in (['lp'], ['net']) else 1  # an environment query has no other handle
    if not (swept_in_every_width(op) and op.result == 'status' and REFUSED_IN_CALLBACK not in op.flags and
            CLOCK not in op.flags and
            op.wrapper == 'env' and all(len(set(a.kinds)) == 1 for a in op.args) and k[:1] == ['env'] and
            len(k) > first and all(slot_of(x) for x in k[first:])):
        return False
    if 'path' in k or 'handle:ZRVIODEVICEptr' in k:
        return False  # a file or device row: file_op
    members = [slot_of(x)[0] for x in k[first:]]
    return all(members.count(m) <= PLAIN_SLOT_COUNT for m in members)


def problem_out_query(op):
    """(env, lp, out problem): a problem the library owns, handed back."""
    return swept_in_every_width(op) and op.result == 'status' and REFUSED_IN_CALLBACK not in op.flags and \
        kinds_of(op) == ['env', 'lp', 'out ptr:ZRVLPptr']


def net_name_query(op):
    """(env, net, names, store, size, surplus, begin, end)."""
    return swept_in_every_width(op) and op.result == 'status' and \
        kinds_of(op) == ['env', 'net', 'namebuf', 'int', 'int']


def value_query(op, handle):
    """(env, HANDLE) answering a value: a count, a status or a number."""
    return swept_in_every_width(op) and op.wrapper == 'env' and \
        op.result.split('=')[0] in ('int', 'dbl', 'nz', 'size') and kinds_of(op) == ['env', handle]


def indexed_value_query(op):
    """(env, lp, int or int[]) answering a value."""
    return swept_in_every_width(op) and op.wrapper == 'env' and \
        op.result.split('=')[0] in ('int', 'dbl', 'nz', 'size') and \
        kinds_of(op) in (['env', 'lp', 'int'], ['env', 'lp', 'int[]'])


def out_value_query(op, handle):
    """(env, HANDLE, out value) answering a status."""
    return swept_in_every_width(op) and op.result == 'status' and \
        kinds_of(op) in (['env', handle, 'out dbl'], ['env', handle, 'out int']) and \
        REFUSED_IN_CALLBACK not in op.flags


MATRIX_KINDS = ['env', 'lp', 'out nz', 'out beg[]', 'out int[]', 'out dbl[]', 'nz', 'out nz', 'int', 'int']


def slot_calls(op):
    """The three forms' calls of a row whose arguments after the handle are
    members of one ApiParityArgs record, in the order of its arguments. A row
    called from inside a callback takes the callback's data and its
    wherefrom after the environment."""
    second = op.args[1].kinds[0] if len(op.args) > 1 else None
    in_callback = callback_query(op)
    if in_callback:
        handles = ['e', 'c', 'f']
        sig = 'ZRVENVptr e, void *c, int f, ApiParityArgs *a'
        unused = '(void)a;'
    else:
        handles = {'lp': ['e', 'l'], 'net': ['e', 't']}.get(second, ['e'])
        if op.args[0].kinds[0] != 'env':
            handles = []  # problem, channel or handle address first: taken from the record
        sig = 'ZRVENVptr e, ZRVLPptr l, ZRVNETptr t, ApiParityArgs *a'
        unused = '(void)e, (void)l, (void)t, (void)a;'
    calls = []
    for w in range(3):
        used = {}
        args, before, after = [], [], []
        for a in op.args[len(handles):]:
            if a.kinds[0] == '...':
                continue
            member, address = handle_slot(op, a)
            n = used.get(member, 0)
            used[member] = n + 1
            ref = 'a->%s[%d]' % (member, n)
            ctype = a.params(a.kinds[w], w, op.where)[0][0]
            if a.kinds[0].partition('@')[0] in WIDE_SLOTS and ctype.startswith('int'):
                # A 32-bit form: a temporary, narrowed in and widened back.
                tmp = 'n_%s%d' % (member, n)
                if member == 'b':
                    before.append('int %s[%d]; for (int k = 0; k < %d; ++k) %s[k] = int(%s[k]);' %
                                  (tmp, PLAIN_ARRAY_LENGTH, PLAIN_ARRAY_LENGTH, tmp, ref))
                    after.append('for (int k = 0; k < %d; ++k) %s[k] = %s[k];' % (PLAIN_ARRAY_LENGTH, ref, tmp))
                    args.append(tmp)
                elif address:
                    before.append('int %s = int(%s);' % (tmp, ref))
                    after.append('%s = %s;' % (ref, tmp))
                    args.append('&' + tmp)
                else:
                    args.append('int(%s)' % ref)
            else:
                args.append(('&' if address else '') + ref)
        call = '%s(%s)' % (op.export_name(w), ', '.join(handles + args))
        # A value, a text or a handle answered is kept in the record.
        rt = op.rtype(w)
        if op.result == 'status':
            call = 'int r = %s;' % call
        elif rt == 'void':
            call = '%s; int r = 0;' % call
        elif rt in ('ZRVLPptr', 'ZRVNETptr', 'ZRVCHANNELptr'):
            call = 'a->made_%s = %s; int r = 0;' % (rt[3:-3].lower(), call)
        elif rt in ('char *', 'const char *'):
            call = 'a->text = %s; int r = 0;' % call
        elif '*' in rt:
            call = 'a->made = (const void *)%s; int r = 0;' % call
        else:
            call = 'a->value = double(%s); int r = 0;' % call
        body = ' '.join(before + [call] + after + ['return r;'])
        calls.append('([](%s) { %s %s })' % (sig, unused, body))
    return calls


def handle_op(op):
    """A row that makes, frees or uses handles, streams or message functions,
    or answers a value, a text or a handle, with no other recipe: called on
    an environment made for the call."""
    k = kinds_of(op)
    if not (swept_in_every_width(op) and op.wrapper != 'dist' and all(len(set(a.kinds)) == 1 for a in op.args)):
        return False
    if '...' in k and k != ['chan', 'str', '...']:
        return False  # variable arguments only after a format, called without any
    args = [a for a in op.args if a.kinds[0] not in ('env', '...')]
    if not all(slot_of(a.kinds[0]) or a.kinds[0] in CALLBACK_SLOTS or a.kinds[0] in HANDLE_SLOTS for a in args):
        return False
    for a in args:
        if a.kinds[0] == 'handle' and a.name != 'record' and 'fn:ZRVMSGFUNC' not in k:
            return False  # a caller's buffer of a size the row does not give
    members = [handle_slot(op, a)[0] for a in args]
    return all(members.count(m) <= PLAIN_SLOT_COUNT for m in members)


def callback_query(op):
    """A row called from inside a callback (its data and wherefrom after the
    environment) whose further arguments are members of the record."""
    k = kinds_of(op)
    return swept_in_every_width(op) and op.result == 'status' and len(op.args) > 2 and \
        op.args[1].name == 'cbdata' and k[1] == 'handle' and k[2] == 'int' and \
        all(slot_of(x) or x in CALLBACK_SLOTS for x in k[3:])


def callback_pair(op, verb):
    """A callback setter (verb 'set') or getter ('get') of the environment:
    (env, fn, handle) or (env, out fn, out handle)."""
    k = kinds_of(op)
    if not (swept_in_every_width(op) and op.result == 'status' and op.base.startswith(verb) and
            op.base.endswith('callbackfunc') and len(k) == 3 and k[0] == 'env'):
        return False
    if verb == 'set':
        return k[1].startswith('fn:') and k[2] == 'handle'
    return k[1].startswith('out ptr:') and k[2] == 'out ptr'


def callback_pair_calls(op, verb):
    """The three forms of a setter called with an untyped function, or of a
    getter storing the function it gives as an untyped pointer."""
    calls = []
    for w in range(3):
        ftype = op.args[1].kinds[w].partition(':')[2].rstrip('*')
        if verb == 'set':
            calls.append('([](ZRVENVptr e, void *f, void *h) { return %s(e, reinterpret_cast<%s *>(f), h); })' %
                         (op.export_name(w), ftype))
        else:
            calls.append('([](ZRVENVptr e, void **f, void **h) { %s *g = reinterpret_cast<%s *>(0x1); '
                         'int r = %s(e, f ? &g : nullptr, h); if (f) *f = reinterpret_cast<void *>(g); '
                         'return r; })' % (ftype, ftype, op.export_name(w)))
    return calls


def env_edit_op(op):
    """A change of an environment's settings whose arguments are scalars,
    strings and out scalars: called on a fresh environment per width."""
    k = kinds_of(op)
    if not (swept_in_every_width(op) and op.result == 'status' and REFUSED_IN_CALLBACK in op.flags and
            op.wrapper == 'env' and all(len(set(a.kinds)) == 1 for a in op.args) and k[:1] == ['env'] and
            'path' not in k and all(slot_of(x) for x in k[1:])):
        return False
    members = [slot_of(x)[0] for x in k[1:]]
    return all(members.count(m) <= PLAIN_SLOT_COUNT for m in members)


def edit_op(op):
    """An operation that changes or solves its problem, whose arguments
    after the problem are scalars, out scalars and arrays: called on a clone
    per width."""
    k = kinds_of(op)
    if not (swept_in_every_width(op) and op.result == 'status' and REFUSED_IN_CALLBACK in op.flags and
            all(len(set(a.kinds)) == 1 for a in op.args) and k[:1] == ['env'] and len(k) > 1 and
            k[1] in ('lp', 'net') and all(slot_of(x) for x in k[2:])):
        return False
    members = [slot_of(x)[0] for x in k[2:]]
    return all(members.count(m) <= PLAIN_SLOT_COUNT for m in members)


def file_op(op):
    """A writer of a file (a name kind path) or a device that leaves its
    problem as it is, or a reader or writer of an environment's files:
    called per width into a file or a device of its own, whose contents are
    compared."""
    k = kinds_of(op)
    first = 2 if k[1:2] in (['lp'], ['net']) else 1
    if not (swept_in_every_width(op) and op.result == 'status' and op.wrapper == 'env' and
            all(len(set(a.kinds)) == 1 for a in op.args) and k[:1] == ['env'] and
            ('path' in k or 'handle:ZRVIODEVICEptr' in k) and all(slot_of(x) for x in k[first:])):
        return False
    if REFUSED_IN_CALLBACK in op.flags and first == 2:
        return False  # a reader into a problem: not a file the sweep compares
    members = [slot_of(x)[0] for x in k[first:]]
    return all(members.count(m) <= PLAIN_SLOT_COUNT for m in members)


def plain_query_taken(op):
    """True when a recipe of a narrower shape already calls the row."""
    return range_query(op) or range_query(op, ('char[]', 'out char[]')) or handle_range_query(op, 'net') or \
        (swept_in_every_width(op) and kinds_of(op) == MATRIX_KINDS) or \
        pool_range_query(op) or array_query(op) or index_query(op) or index_query(op, 'net') or \
        any(out_value_query(op, h) for h in ('lp', 'net'))


def has_other_recipe(op):
    return range_query(op) or range_query(op, ('char[]', 'out char[]')) or \
        range_query(op, ('namebuf',), same=False) or \
        (swept_in_every_width(op) and kinds_of(op) == MATRIX_KINDS) or \
        handle_range_query(op, 'net') or pool_range_query(op) or index_query(op) or \
        index_query(op, 'net') or net_name_query(op) or array_query(op) or problem_out_query(op) or \
        (plain_query(op) and not plain_query_taken(op)) or edit_op(op) or file_op(op) or \
        callback_query(op) or callback_pair(op, 'set') or callback_pair(op, 'get') or env_edit_op(op) or \
        any(text_query(op, h, i) for h in ('lp', 'net') for i in (False, True)) or \
        indexed_value_query(op) or any(value_query(op, h) or out_value_query(op, h) for h in ('lp', 'net'))


def handle_recipe(op):
    """The handle recipe takes what no other recipe calls."""
    return handle_op(op) and not has_other_recipe(op)


def has_recipe(op):
    return has_other_recipe(op) or handle_recipe(op)


def unswept_reason(op):
    """Why a row with an implementation has no parity recipe."""
    k = kinds_of(op)
    if not all(op.widths):
        return 'not exported in every width'
    if CLOCK in op.flags:
        return 'reads a clock: two calls answer differently'
    if op.wrapper == 'close' or op.base.endswith('freeprob') or 'envp' in k or 'lpp' in k or 'netp' in k:
        return 'frees or opens a handle: needs one of its own'
    if any(x in ('path', 'file') or x.startswith('handle:ZRVIODEVICE') for x in k):
        return 'reads or writes a file or a device'
    if any(x.startswith('fn:') or (x.startswith('out ptr:') and 'CALLBACK' in x) for x in k):
        return 'registers or reads a callback'
    if any(a.name == 'cbdata' for a in op.args):
        return 'called from inside a callback'
    if '...' in k:
        return 'takes variable arguments'
    if op.result.split('=')[0].startswith('ptr'):
        return 'hands back a handle or a buffer'
    if k[:1] != ['env'] or len(k) < 2 or k[1] not in ('lp', 'net'):
        return 'takes no problem: covered by the environment tests'
    if REFUSED_IN_CALLBACK in op.flags:
        return 'changes its problem with arguments no recipe fills (%s)' % ', '.join(k)
    return 'no recipe for its argument shape (%s)' % ', '.join(k)


def write_more_recipes(ops, out):
    """The recipes of the network ranges, the pool ranges, the index, value
    and out-value queries, then API_UNSWEPT(group, slot, base, reason) for every row with
    an implementation that none of the recipes calls."""
    def emit(macro, pred, sig, call):
        out.append('#ifdef %s\n' % macro)
        for op in ops:
            if not pred(op):
                continue
            # In parentheses: a body's commas are not the macro's.
            calls = ['([](%s) { return %s; })' % (sig, call(op, w)) for w in range(3)]
            out.append('%s("%s", %d,\n    %s)\n' %
                       (macro, op.base, 1 if names_width(op) else 0, ',\n    '.join(calls)))
        out.append('#endif\n')

    emit('API_NET_RANGE_QUERY', lambda op: handle_range_query(op, 'net'),
         'ZRVENVptr e, ZRVNETptr t, double *a, int b, int n',
         lambda op, w: '%s(e, t, a, b, n)' % op.export_name(w))
    emit('API_POOL_RANGE_QUERY', pool_range_query,
         'ZRVENVptr e, ZRVLPptr l, int k, double *a, int b, int n',
         lambda op, w: '%s(e, l, k, a, b, n)' % op.export_name(w))
    emit('API_INDEX_QUERY', index_query, 'ZRVENVptr e, ZRVLPptr l, const char *s, int *i',
         lambda op, w: '%s(e, l, s, i)' % op.export_name(w))
    emit('API_NET_INDEX_QUERY', lambda op: index_query(op, 'net'),
         'ZRVENVptr e, ZRVNETptr t, const char *s, int *i',
         lambda op, w: '%s(e, t, s, i)' % op.export_name(w))
    # Network names with a 64-bit size and surplus, narrowed for the plain form.
    def net_names(op, w):
        if op.args[2].params('namebuf', w, op.where)[2][0] == 'int':
            return ('[&] { int s32 = 0; int r = %s(e, t, p, s, int(z), &s32, b, n); *u = s32; return r; }()' %
                    op.export_name(w))
        return '%s(e, t, p, s, z, u, b, n)' % op.export_name(w)
    emit('API_NET_NAME_QUERY', net_name_query,
         'ZRVENVptr e, ZRVNETptr t, char **p, char *s, ZRVINT64 z, ZRVINT64 *u, int b, int n', net_names)
    # One name or text: API_TEXT_QUERY(base, names_width, plain, S, L), each
    # called with a handle, a 64-bit size and surplus and an index (-1 where
    # the row takes none); the plain form narrowed.
    def texts(op, w):
        handle = 'l' if op.args[1].kinds[0] == 'lp' else 't'
        index = ', k' if len(op.args) == 4 else ''
        unused = '(void)l, (void)t, (void)k, '  # the recipe's shape serves both handles
        if op.args[2].params('strbuf', w, op.where)[1][0] == 'int':
            return ('(%s[&] { int s32 = 0; int r = %s(e, %s, s, int(z), &s32%s); *u = s32; return r; }())' %
                    (unused, op.export_name(w), handle, index))
        return '(%s%s(e, %s, s, z, u%s))' % (unused, op.export_name(w), handle, index)
    emit('API_TEXT_QUERY', lambda op: any(text_query(op, h, i) for h in ('lp', 'net') for i in (False, True)),
         'ZRVENVptr e, ZRVLPptr l, ZRVNETptr t, char *s, ZRVINT64 z, ZRVINT64 *u, int k', texts)
    # Ints and double arrays: API_ARRAY_QUERY(base, names_width, ints,
    # arrays, ranged, plain, S, L), each called with the ints and the arrays
    # in their order; ranged when the ints are a begin and an end.
    out.append('#ifdef API_ARRAY_QUERY\n')
    for op in ops:
        if not array_query(op):
            continue
        ints = arrays = 0
        args = []
        for a in op.args[2:]:
            if a.kinds[0] == 'int':
                args.append('i[%d]' % ints)
                ints += 1
            else:
                args.append('a[%d]' % arrays)
                arrays += 1
        ranged = [a.name for a in op.args if a.kinds[0] == 'int'] == ['begin', 'end']
        calls = ['([](ZRVENVptr e, ZRVLPptr l, const int *i, double *const *a) '
                 '{ (void)i; return %s(e, l, %s); })' % (op.export_name(w), ', '.join(args)) for w in range(3)]
        out.append('API_ARRAY_QUERY("%s", %d, %d, %d, %d,\n    %s)\n' %
                   (op.base, 1 if names_width(op) else 0, ints, arrays, 1 if ranged else 0,
                    ',\n    '.join(calls)))
    out.append('#endif\n')
    # The other queries of scalars and arrays: API_PLAIN_QUERY(base,
    # names_width, plain, S, L), each called with the members of one
    # ApiParityArgs record in the order of its arguments.
    out.append('#ifdef API_PLAIN_QUERY\n')
    for op in ops:
        if not plain_query(op) or plain_query_taken(op):
            continue
        calls = slot_calls(op)
        out.append('API_PLAIN_QUERY("%s", %d,\n    %s)\n' %
                   (op.base, 1 if names_width(op) else 0, ',\n    '.join(calls)))
    out.append('#endif\n')
    # A value of one int or one int array: API_INDEXED_VALUE_QUERY(base,
    # names_width, plain, S, L), called with an int and an array of ints.
    emit('API_INDEXED_VALUE_QUERY', indexed_value_query, 'ZRVENVptr e, ZRVLPptr p, int v, int *a',
         lambda op, w: '((void)v, (void)a, double(%s(e, p, %s)))' %
         (op.export_name(w), 'v' if op.args[2].kinds[0] == 'int' else 'a'))
    # Changes and solves: API_EDIT_RECIPE(base, names_width, plain, S, L),
    # called like API_PLAIN_QUERY on a clone of the problem per width.
    # Writers: API_FILE_RECIPE(base, names_width, plain, S, L), like
    # API_PLAIN_QUERY with the file names in the path members.
    # API_NET_FILE_RECIPE the same for a network; API_ENV_FILE_RECIPE for the
    # files of an environment, on a fresh one per width.
    for macro, handle in (('API_FILE_RECIPE', 'lp'), ('API_NET_FILE_RECIPE', 'net'), ('API_ENV_FILE_RECIPE', None)):
        out.append('#ifdef %s\n' % macro)
        for op in ops:
            second = op.args[1].kinds[0] if len(op.args) > 1 else None
            if file_op(op) and (second == handle or (handle is None and second not in ('lp', 'net'))):
                out.append('%s("%s", %d,\n    %s)\n' %
                           (macro, op.base, 1 if names_width(op) else 0, ',\n    '.join(slot_calls(op))))
        out.append('#endif\n')
    # Rows called from inside a callback: API_CALLBACK_RECIPE(base,
    # names_width, plain, S, L), each called with the environment, the
    # callback's data and wherefrom, and a record.
    # Changes of an environment's settings: API_ENV_EDIT_RECIPE, called like
    # API_PLAIN_QUERY on a fresh environment per width.
    # Rows of handles, streams, values and texts: API_HANDLE_RECIPE, called
    # like API_PLAIN_QUERY on an environment made for the call, a value, a
    # text or a handle answered kept in the record.
    # The second field of API_HANDLE_RECIPE has bit 2 set for a row that
    # reads a clock: its out values differ between any two calls.
    for macro, pred in (('API_CALLBACK_RECIPE', callback_query), ('API_ENV_EDIT_RECIPE', env_edit_op),
                        ('API_HANDLE_RECIPE', handle_recipe)):
        out.append('#ifdef %s\n' % macro)
        for op in ops:
            if pred(op):
                out.append('%s("%s", %d,\n    %s)\n' %
                           (macro, op.base, (1 if names_width(op) else 0) | (4 if CLOCK in op.flags else 0),
                            ',\n    '.join(slot_calls(op))))
        out.append('#endif\n')
    # Callback setters and getters: API_CALLBACK_SET(base, names_width,
    # plain, S, L) and API_CALLBACK_GET the same, with the function untyped.
    # API_CALLBACK_SET's second field is 2 for a wide-pair setter.
    for macro, verb in (('API_CALLBACK_SET', 'set'), ('API_CALLBACK_GET', 'get')):
        out.append('#ifdef %s\n' % macro)
        for op in ops:
            if callback_pair(op, verb):
                out.append('%s("%s", %d,\n    %s)\n' %
                           (macro, op.base, (1 if names_width(op) else 0) | (2 if WIDE_PAIR in op.flags else 0),
                            ',\n    '.join(callback_pair_calls(op, verb))))
        out.append('#endif\n')
    # API_NET_EDIT_RECIPE the same for a network, on one built per width.
    for macro, handle in (('API_EDIT_RECIPE', 'lp'), ('API_NET_EDIT_RECIPE', 'net')):
        out.append('#ifdef %s\n' % macro)
        for op in ops:
            if edit_op(op) and op.args[1].kinds[0] == handle:
                out.append('%s("%s", %d,\n    %s)\n' %
                           (macro, op.base, 1 if names_width(op) else 0, ',\n    '.join(slot_calls(op))))
        out.append('#endif\n')
    emit('API_PROBLEM_OUT_QUERY', problem_out_query, 'ZRVENVptr e, ZRVLPptr l, ZRVLPptr *p',
         lambda op, w: '%s(e, l, p)' % op.export_name(w))
    # Values as double, whatever their width: the counts of the fixtures fit.
    for handle, t in (('lp', 'ZRVLPptr'), ('net', 'ZRVNETptr')):
        emit('API_%s_VALUE_QUERY' % handle.upper(), lambda op, h=handle: value_query(op, h),
             'ZRVENVptr e, %s p' % t, lambda op, w: 'double(%s(e, p))' % op.export_name(w))
        for kind, ct in (('out dbl', 'double'), ('out int', 'int')):
            emit('API_%s_OUT_%s_QUERY' % (handle.upper(), kind[4:].upper()),
                 lambda op, h=handle, kd=kind: out_value_query(op, h) and op.args[2].kinds[0] == kd,
                 'ZRVENVptr e, %s p, %s *v' % (t, ct), lambda op, w: '%s(e, p, v)' % op.export_name(w))
    out.append('#ifdef API_UNSWEPT\n')
    for op in ops:
        if op.gnum is None or op.impl == '-' or has_recipe(op):
            continue
        out.append('API_UNSWEPT(%d, %d, "%s", "%s")\n' % (op.gnum, op.slot, op.base, unswept_reason(op)))
    out.append('#endif\n')


def write_catalog(ops, path):
    """Entries {export, width, group, slot, base, wrapper, result, sweep},
    then the parity recipes."""
    out = ['// One entry per export. Generated from tools/api/operations.tbl.\n',
           '#ifdef API_EXPORT\n']
    for op in ops:
        for w in range(3):
            if not op.widths[w]:
                continue
            if op.gnum is None and op.impl in ('-', 'ext'):
                continue
            out.append('API_EXPORT("%s", %d, %d, %d, "%s", "%s", "%s", "%s",\n'
                       '           [](void *h, void *hp) -> long long %s)\n' %
                       (op.export_name(w), w, -1 if op.gnum is None else op.gnum,
                        -1 if op.slot is None else op.slot, op.base, op.wrapper,
                        op.result.split('=')[0], op.impl, sweep_call(op, w)))
    out.append('#endif\n')
    write_range_recipes(ops, out)
    write_more_recipes(ops, out)
    write_if_changed(path, ''.join(out))


def write_map(ops, path):
    names = []
    for op in ops:
        for w in range(3):
            if op.widths[w] and not (op.gnum is None and op.impl == '-'):
                names.append(op.export_name(w))
    out = ['{\n  global:\n']
    out += ['    %s;\n' % n for n in sorted(names)]
    out.append('    Java_*;\n  local:\n    *;\n};\n')
    write_if_changed(path, ''.join(out))


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        with open(path) as fh:
            if fh.read() == text:
                return
    except OSError:
        pass
    tmp = path + '.tmp'
    with open(tmp, 'w') as fh:
        fh.write(text)
    os.replace(tmp, path)


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    table, outdir = sys.argv[1], sys.argv[2]
    try:
        ops = read_table(table)
        check_table(ops)
        write_header(ops, os.path.join(outdir, 'include', 'zarno.h'))
        write_impl_header(ops, os.path.join(outdir, 'autosrc', 'api_impl.h'))
        write_cpp(ops, os.path.join(outdir, 'autosrc', 'api_generated.cpp'), table)
        write_catalog(ops, os.path.join(outdir, 'autosrc', 'api_catalog.inc'))
        write_map(ops, os.path.join(outdir, 'zarno.map'))
    except TableError as e:
        sys.stderr.write('%s: %s\n' % (table, e))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
