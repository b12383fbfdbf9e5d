"""Generates the Java natives from the operation table.

Usage: gen_jni.py TABLE JNITABLE ZARNO_JAVA_IN OUTDIR
       gen_jni.py TABLE JNITABLE --unsized

Writes, below OUTDIR:
  jni/zarno_natives.cpp       the natives (C++), one per export and width
  java/veka/zarno/Zarno.java  the Java class: ZARNO_JAVA_IN with the native
                              declarations in place of its @NATIVES@ line
  jni/natives_smoke.inc       every generated native beside its exported
                              function, both called with 0 and null
                              arguments, for the tests
  jni/natives.tsv             Java method, JNI symbol, descriptor and
                              table result of every native, for the export check
--unsized lists the natives with an array argument whose length no rule
gives (they make no length check on that argument).

The mapping from argument kinds to Java types is described in JNITABLE.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_api  # noqa: E402

SKIP_GROUPS = {'remote', 'extdist'}
SKIP_PREFIXES = ('siftget', 'siftadd', 'siftdel', 'siftset', 'serializer', 'deserializer', 'iodevice', 'ordread')


class Entry(object):
    def __init__(self):
        self.skip = False
        self.plain = False
        self.strings = False
        self.java = None
        self.hand = None
        self.lens = {}
        self.after = None
        self.rethrow = False
        self.args = None
        self.bytes = set()
        self.ints = set()
        self.bytearrays = set()
        self.moves = []
        self.counted = []


def read_jni_table(path):
    entries = {}
    with open(path) as fh:
        for i, line in enumerate(fh, 1):
            line = line.strip()
            if not line or line.startswith('#'):
                continue
            names, _, rest = line.partition('|')
            for name in names.split(','):
                # Lines naming one export add to what earlier lines said.
                s = entries.setdefault(name.strip(), Entry())
                for w in rest.split():
                    apply_word(s, w, '%s line %d' % (path, i))
    return entries


def apply_word(s, w, where):
    if w == 'skip':
        s.skip = True
    elif w == 'plain':
        s.plain = True
    elif w == 'string':
        s.strings = True
    elif w.startswith('java='):
        s.java = w[5:]
    elif w.startswith('hand='):
        s.hand = w[5:]
    elif w.startswith('bytes='):
        s.bytes.add(w[6:])
    elif w.startswith('args='):
        s.args = w[5:].split(',')
    elif w == 'rethrow':
        s.rethrow = True
    elif w.startswith('after='):
        s.after = w[6:]
    elif w.startswith('len='):
        a, _, e = w[4:].partition(':')
        s.lens[a] = e
    elif not apply_order_word(s, w):
        raise gen_api.TableError('%s: unknown word %s' % (where, w))


def apply_order_word(s, w):
    """Words of argument forms, of the Java parameter order and of outputs
    sized by the query's own counts; False for a word that is none of them."""
    if w.startswith('int='):
        s.ints.add(w[4:])
    elif w.startswith('bytearrays='):
        s.bytearrays.add(w[11:])
    elif w.startswith('move='):
        a, _, b = w[5:].partition(':')
        s.moves.append((a, b))
    elif w.startswith('counted='):
        c, _, arrs = w[8:].partition(':')
        s.counted.append((c, arrs.split(',')))
    else:
        return False
    return True


def mangle(name):
    return name.replace('_', '_1')


JTYPES = {'J': 'jlong', 'I': 'jint', 'D': 'jdouble', 'B': 'jbyte', 'V': 'void',
          '[I': 'jintArray', '[J': 'jlongArray', '[D': 'jdoubleArray', '[B': 'jbyteArray',
          'Ljava/lang/String;': 'jstring', '[Ljava/lang/String;': 'jobjectArray',
          '[[B': 'jobjectArray', '[Ljava/lang/Object;': 'jobjectArray', 'Ljava/lang/Object;': 'jobject'}
JAVA = {'J': 'long', 'I': 'int', 'D': 'double', 'V': 'void', '[I': 'int[]', '[J': 'long[]',
        '[D': 'double[]', '[B': 'byte[]', 'Ljava/lang/String;': 'String',
        '[Ljava/lang/String;': 'String[]', '[[B': 'byte[][]', '[Ljava/lang/Object;': 'Object[]',
        'Ljava/lang/Object;': 'Object'}


class Param(object):
    """One Java parameter and what it gives the exported function."""

    def __init__(self, name, desc, call, holder=None, copying=False, array=False, after=None):
        self.after = after
        self.name = name
        self.desc = desc
        self.call = call
        self.holder = holder
        self.copying = copying
        self.array = array


class Unmapped(Exception):
    pass


def map_arg(op, a, w, entry):
    """Java parameters of argument a of op in width w."""
    kind = a.kinds[w].partition('@')[0]
    n = a.name
    cps = a.cparams(kind, w, op.where)
    ct = cps[0][0]
    if kind == '...' or kind.startswith('fn:'):
        raise Unmapped(kind)
    if kind.startswith('handle') and n in entry.ints:
        return [Param(n, 'I', 'reinterpret_cast<%s>(static_cast<intptr_t>(%s))' % (ct, n))]
    if kind in ('names', 'char*[]') and n in entry.bytearrays:
        return [Param(n, '[[B', 'h_%s.ptr()' % n, 'jnibridge::JByteArrayArray h_%s(jenv, %s);' % (n, n),
                      True, True)]
    if kind.startswith('handle') and n in entry.bytes:
        return [Param(n, '[B', 'reinterpret_cast<%s>(h_%s.ptr())' % (ct, n),
                      'jnibridge::JByteArray h_%s(jenv, %s);' % (n, n), False, True)]
    if kind in ('env', 'lp', 'net', 'chan', 'file') or kind.startswith('handle'):
        return [Param(n, 'J', 'reinterpret_cast<%s>(%s)' % (ct, n))]
    if kind in ('int', 'nz') or (kind == 'size' and w == 0):
        return [Param(n, 'I', n)]
    if kind == 'size' or kind == 'long':
        return [Param(n, 'J', 'static_cast<ZRVINT64>(%s)' % n)]
    if kind == 'char':
        return [Param(n, 'I', 'static_cast<char>(%s)' % n)]
    if kind == 'usize':
        return [Param(n, 'I', 'static_cast<size_t>(static_cast<int64_t>(%s))' % n)]
    if kind == 'dbl':
        return [Param(n, 'D', n)]
    if kind in ('envp', 'lpp', 'netp', 'chanp') or kind.startswith('out ptr'):
        return [Param(n, '[J', 'reinterpret_cast<%s>(h_%s.ptr())' % (ct, n),
                      'jnibridge::JLongArray h_%s(jenv, %s);' % (n, n), True, True)]
    if kind in ('str', 'path'):
        if entry.strings and kind == 'str':
            return [Param(n, 'Ljava/lang/String;', 'h_%s.ptr()' % n,
                          'jnibridge::CharString h_%s(jenv, %s);' % (n, n))]
        return [Param(n, '[B', 'h_%s.ptr()' % n, 'jnibridge::JByteArray h_%s(jenv, %s, true);' % (n, n),
                      False, True)]
    if kind in ('names', 'char*[]'):
        return [Param(n, '[Ljava/lang/String;', 'h_%s.ptr()' % n,
                      'jnibridge::CharStringArray h_%s(jenv, %s);' % (n, n), False, True)]
    if kind == 'strbuf':
        sz = 'I' if w == 0 else 'J'
        out = [Param(n, '[B', 'h_%s.ptr()' % n, 'jnibridge::JByteArray h_%s(jenv, %s);' % (n, n),
                     False, True),
               Param(n + '_size', sz, n + '_size')]
        out += map_simple_array(n + '_surplus', cps[2][0])
        return out
    if kind == 'namebuf':
        raise Unmapped(kind)
    return map_simple_array(n, ct)


def map_simple_array(n, ct):
    if ct == 'int *':
        return [Param(n, '[I', 'h_%s.ptr()' % n, 'jnibridge::JIntArray h_%s(jenv, %s);' % (n, n), True, True)]
    if ct == 'ZRVINT64 *':
        return [Param(n, '[J', 'reinterpret_cast<ZRVINT64 *>(h_%s.ptr())' % n,
                      'jnibridge::JLongLongArray h_%s(jenv, %s);' % (n, n), True, True)]
    if ct == 'double *':
        return [Param(n, '[D', 'h_%s.ptr()' % n, 'jnibridge::JDoubleArray h_%s(jenv, %s);' % (n, n),
                      False, True)]
    if ct == 'char *':
        return [Param(n, '[B', 'h_%s.ptr()' % n, 'jnibridge::JByteArray h_%s(jenv, %s);' % (n, n),
                      False, True)]
    raise Unmapped(ct)


def result_of(op, w):
    """(Java result descriptor, convention) with convention ret, status or raise."""
    base = op.result.split('=')[0]
    names = [a.name for a in op.args]
    if base.startswith('ptr'):
        if 'status' in names and op.args[names.index('status')].kinds[w] == 'out int':
            return 'J', 'status'
        return 'J', 'raise'
    if base in ('status', 'int', 'nz') or (base == 'size' and w == 0):
        return 'I', 'ret'
    if base in ('size', 'long', 'usize'):
        return 'J', 'raise'
    if base == 'dbl':
        return 'D', 'raise'
    if base == 'void':
        return 'V', 'raise'
    raise Unmapped(base)


def length_rules(op, w, entry, params):
    """{Java parameter: C expression of the elements it needs}."""
    arrays = [p for p in params if p.array]
    by = {a.name: a for a in op.args}
    names = set(by)
    lens = {}
    for a in op.args:
        k = a.kinds[w]
        if '@' in k and a.name in [p.name for p in arrays]:
            lens[a.name] = k.partition('@')[2]
    scalar = lambda a: a.kinds[w].partition('@')[0] in ('int', 'nz', 'size')  # noqa: E731
    if 'begin' in names and 'end' in names and scalar(by['begin']) and scalar(by['end']):
        space = [a.name for a in op.args if 'space' in a.name and scalar(a)]
        for p in arrays:
            if p.name in lens or p.name not in by:
                continue
            k = by[p.name].kinds[w].partition('@')[0]
            if not k.endswith('[]'):
                continue
            if space and not k.startswith('out beg'):
                lens[p.name] = space[0]
            else:
                lens[p.name] = 'end - begin + 1'
    else:
        counts = [a.name for a in op.args if scalar(a) and 'count' in a.name]
        if len(counts) == 1:
            for p in arrays:
                k = by[p.name].kinds[w].partition('@')[0] if p.name in by else ''
                if p.name not in lens and (k.endswith('[]') or k == 'names'):
                    lens[p.name] = counts[0]
    # A value returned through a pointer needs element 0: for the in-place
    # arrays an empty one would be written past its end.
    for a in op.args:
        k = a.kinds[w].partition('@')[0]
        if a.name not in lens and a.name in [p.name for p in arrays] and (
                k in ('out int', 'out dbl', 'out long', 'out nz', 'out size', 'out char', 'envp', 'lpp',
                      'netp', 'chanp') or k.startswith('out ptr')):
            lens[a.name] = '1'
        if k == 'strbuf' and a.name + '_surplus' not in lens:
            lens[a.name + '_surplus'] = '1'
            lens[a.name] = a.name + '_size'
    for a, e in entry.lens.items():
        if a not in names:
            raise gen_api.TableError('%s: len= names unknown argument %s' % (op.where, a))
        lens[a] = e
    return lens


def java_order(params, entry, op):
    """The Java parameters: those of the exported function in its order,
    with each move=A:B of the side table putting A just before B."""
    out = list(params)
    for a, b in entry.moves:
        names = [p.name for p in out]
        if a not in names or b not in names:
            raise gen_api.TableError('%s: move=%s:%s names an unknown argument' % (op.where, a, b))
        p = out.pop(names.index(a))
        out.insert([q.name for q in out].index(b), p)
    return out


def counted_query(op, w, entry, cparams, conv):
    """Lines of a native whose output arrays are as long as counts the
    exported function itself returns: it is asked first with those arrays
    left out, then every array is compared with its count. A failing first
    call is the answer, with the counts it left copied back."""
    if conv != 'ret':
        raise gen_api.TableError('%s: counted= needs a status result' % op.where)
    by = {p.name: p for p in cparams}
    skip = set()
    out = ['    // The sizes of the outputs: the same query with the arrays left out.']
    for c, arrs in entry.counted:
        if c not in by or by[c].desc != '[I' or any(a not in by for a in arrs):
            raise gen_api.TableError('%s: counted=%s names an unknown argument' % (op.where, c))
        skip.update(arrs)
        out.append('    int n_%s = 0;' % c)
    args = []
    for p in cparams:
        if p.name in skip:
            args.append('nullptr')
        elif p.name in [c for c, _ in entry.counted]:
            args.append('h_%s.ptr() ? h_%s.ptr() : &n_%s' % (p.name, p.name, p.name))
        else:
            args.append(p.call)
    out.append('    if (int rc = %s(%s)) {' % (op.export_name(w), ', '.join(args)))
    for p in cparams:
        if p.copying:
            out.append('      h_%s.done();' % p.name)
    out.append('      return rc;')
    out.append('    }')
    for c, arrs in entry.counted:
        out.append('    if (h_%s.ptr()) n_%s = h_%s.ptr()[0];' % (c, c, c))
        for a in arrs:
            out.append('    if (jnibridge::too_short(jenv, %s, n_%s)) throw jnibridge::kArrayTooShort;' % (a, c))
    return out


# Counts of the parts of a problem the length rules may name, with the
# helper of the bridge that reads each.
PROBLEM_COUNTS = {'prerows': 'presolved_rows', 'precols': 'presolved_cols', 'sos': 'problem_sos',
                  'qcs': 'problem_qconstrs', 'inds': 'problem_indconstrs', 'filters': 'pool_filters',
                  'poolsolns': 'pool_solutions', 'mipstarts': 'problem_mipstarts'}


def problem_counts(e, op):
    """Puts the helpers in place of the count words of PROBLEM_COUNTS, and
    of rows and cols in a problem-first row (no environment argument)."""
    names = [a.name for a in op.args]
    env = 'reinterpret_cast<void *>(env)' if 'env' in names else 'nullptr'
    words = dict(PROBLEM_COUNTS)
    if 'env' not in names:
        words.update(rows='problem_rows', cols='problem_cols')
    e = re.sub(r'\bends\((\w+),\s*(\w+)\)', r'jnibridge::largest_end(jenv, \1, \2)', e)
    for word, helper in words.items():
        if re.search(r'\b%s\b' % word, e):
            if 'lp' not in names:
                raise gen_api.TableError('%s: %s without a problem argument' % (op.where, word))
            e = re.sub(r'\b%s\b' % word, 'jnibridge::%s(%s, reinterpret_cast<void *>(lp))' % (helper, env), e)
    return e


def c_expr(e, op):
    e = problem_counts(e, op)
    names = [a.name for a in op.args]
    lp = 'lp' if 'lp' in names else None
    e = re.sub(r'\bextent\((\w+),\s*(\w+),\s*(\w+)\)',
               r'jnibridge::begin_extent(jenv, \1, \2, \3)', e)
    e = re.sub(r'\bsum\((\w+),\s*(\w+)\)', r'jnibridge::sum_counts(jenv, \1, \2)', e)
    if re.search(r'\b(rows|cols)\b', e):
        if not lp:
            raise gen_api.TableError('%s: rows or cols without a problem argument' % op.where)
        e = re.sub(r'\brows\b', 'jnibridge::problem_rows(reinterpret_cast<void *>(env), '
                   'reinterpret_cast<void *>(lp))', e)
        e = re.sub(r'\bcols\b', 'jnibridge::problem_cols(reinterpret_cast<void *>(env), '
                   'reinterpret_cast<void *>(lp))', e)
    if re.search(r'\b(nodes|arcs)\b', e):
        if 'net' not in names:
            raise gen_api.TableError('%s: nodes or arcs without a network argument' % op.where)
        e = re.sub(r'\bnodes\b', 'jnibridge::network_nodes(reinterpret_cast<void *>(net))', e)
        e = re.sub(r'\barcs\b', 'jnibridge::network_arcs(reinterpret_cast<void *>(net))', e)
    return '(static_cast<int64_t>(%s))' % e if re.fullmatch(r'\w+', e) else '(%s)' % e


class Native(object):
    def __init__(self, java, desc, body, params=None, conv=None, kind=''):
        self.smoke = None
        self.kind = kind
        self.java = java
        self.desc = desc
        self.body = body
        self.params = params
        self.conv = conv

    def symbol(self):
        return getattr(self, 'long_symbol', None) or 'Java_veka_zarno_Zarno_' + mangle(self.java)


def jni_params(params):
    return ''.join(', %s %s' % (JTYPES[p.desc], p.name) for p in params)


def gen_native(op, w, entry, unsized, mapper=None):
    name = op.export_name(w)
    java = entry.java or name
    params = []
    for a in op.args:
        params += (mapper or map_arg)(op, a, w, entry)
    rdesc, conv = result_of(op, w)
    cparams, params = params, java_order(params, entry, op)
    desc = '(%s)%s' % (''.join(p.desc for p in params), rdesc)
    lens = length_rules(op, w, entry, params)
    counted = {a for _, arrs in entry.counted for a in arrs}
    for p in params:
        if p.array and p.name not in lens and p.name not in counted and p.desc not in ('[B',) and \
                'status' != p.name:
            if not (p.desc == '[J' and p.copying and p.name.endswith(('_p', 'env', 'lp'))):
                unsized.append('%s %s' % (java, p.name))
    rt = JTYPES[rdesc]
    out = []
    out.append('extern "C" JNIEXPORT %s JNICALL %s(JNIEnv *jenv, jclass%s) {' %
               (rt, 'Java_veka_zarno_Zarno_' + mangle(java), jni_params(params)))
    status_arr = 'status' if conv == 'status' else None
    out.append('  try {')
    checks = [(p.name, c_expr(lens[p.name], op)) for p in params if p.array and p.name in lens
              and p.name not in counted]
    for pn, e in checks:
        out.append('    if (jnibridge::too_short(jenv, %s, %s)) throw jnibridge::kArrayTooShort;' % (pn, e))
    for p in params:
        if p.holder:
            out.append('    ' + p.holder)
    if entry.counted:
        out += counted_query(op, w, entry, cparams, conv)
    call = '%s(%s)' % (name, ', '.join(p.call for p in cparams))
    crt = op.rtype(w)
    if rdesc == 'V':
        out.append('    %s;' % call)
    elif conv in ('status', 'raise') and rdesc == 'J' and ('*' in crt or crt.endswith('ptr')):
        out.append('    jlong r = static_cast<jlong>(reinterpret_cast<intptr_t>(%s));' % call)
    else:
        out.append('    %s r = static_cast<%s>(%s);' % (rt, rt, call))
    for p in params:
        if p.copying:
            out.append('    h_%s.done();' % p.name)
        if p.after:
            out.append('    ' + p.after)
    if entry.after:
        out.append('    jnibridge::%s(r);' % entry.after)
    if entry.rethrow:
        out.append('    jnibridge::rethrow_callback_exception(jenv);')
    if rdesc != 'V':
        out.append('    return r;')
    else:
        out.append('    return;')
    out.append('  } catch (int code) {')
    if conv == 'ret':
        out.append('    return code;')
    elif conv == 'status':
        out.append('    jnibridge::store_status(jenv, %s, code);' % status_arr)
        out.append('    return 0;')
    else:
        out.append('    jnibridge::javaThrow(jenv, code);')
        out.append('    return%s;' % ('' if rdesc == 'V' else ' 0'))
    out.append('  }')
    out.append('}')
    n = Native(java, desc, '\n'.join(out) + '\n', params, conv, op.result.split('=')[0])
    n.smoke = smoke_entry(op, w, n)
    return n


ZERO = {'J': '0', 'I': '0', 'D': '0.0'}


def smoke_entry(op, w, n):
    """A native and its exported function, each called with 0 and null arguments."""
    jargs = ''.join(', ' + ZERO.get(p.desc, 'nullptr') for p in n.params)
    cargs = []
    for t, _ in op.params(w):
        cargs.append('nullptr' if '*' in t or t.endswith('ptr') else '0')
    res = lambda call: '(void)%s; return 0;' % call if n.desc.endswith(')V') else \
        'return (long long)(intptr_t)%s;' % call if n.desc.endswith(')J') and (
            '*' in op.rtype(w) or op.rtype(w).endswith('ptr')) else 'return (long long)%s;' % call  # noqa: E731
    return ('JNI_SMOKE("%s", [](JNIEnv *jenv) -> long long { %s },\n'
            '          []() -> long long { %s })\n' %
            (n.java, res('%s(jenv, nullptr%s)' % (n.symbol(), jargs)),
             res('%s(%s)' % (op.export_name(w), ', '.join(cargs)))))


def gen_name_query(op, w, unsized):
    """The name queries: one Java call sizes and fetches."""
    name = op.export_name(w)
    names = [a.name for a in op.args]
    handle = names[1]
    kinds = [a.kinds[w] for a in op.args]
    if 'namebuf' in kinds:
        desc = '(JJII[I)[Ljava/lang/String;'
        body = ('extern "C" JNIEXPORT jobjectArray JNICALL %s(JNIEnv *jenv, jclass, jlong env, jlong %s, '
                'jint begin, jint end, jintArray status) {\n'
                '  return jnibridge::name_range(jenv, status, begin, end,\n'
                '                               [&](char **names, char *store, int size, int *surplus) {\n'
                '                                 return %s(reinterpret_cast<ZRVENVptr>(env), '
                'reinterpret_cast<%s>(%s), names, store, size, surplus, begin, end);\n'
                '                               });\n}\n')
        ct = op.args[1].cparams(op.args[1].kinds[w], w)[0][0]
        body = body % ('Java_veka_zarno_Zarno_' + mangle(name), handle, name, ct, handle)
        return named(Native(name, desc, body), ['env', handle, 'begin', 'end', 'status'])
    ct = op.args[1].cparams(op.args[1].kinds[w], w)[0][0]
    rest = names[names.index('buf') + 1:]
    if rest:
        desc = '(JJI[I)Ljava/lang/String;'
        body = ('extern "C" JNIEXPORT jstring JNICALL %s(JNIEnv *jenv, jclass, jlong env, jlong %s, '
                'jint index, jintArray status) {\n'
                '  return jnibridge::name_single(jenv, status, [&](char *buf, int size, int *surplus) {\n'
                '    return %s(reinterpret_cast<ZRVENVptr>(env), reinterpret_cast<%s>(%s), buf, size, '
                'surplus, index);\n  });\n}\n')
        body = body % ('Java_veka_zarno_Zarno_' + mangle(name), handle, name, ct, handle)
        return named(Native(name, desc, body), ['env', handle, 'index', 'status'])
    desc = '(JJ[Ljava/lang/String;)I'
    body = ('extern "C" JNIEXPORT jint JNICALL %s(JNIEnv *jenv, jclass, jlong env, jlong %s, '
            'jobjectArray out) {\n'
            '  return jnibridge::name_into(jenv, out, [&](char *buf, int size, int *surplus) {\n'
            '    return %s(reinterpret_cast<ZRVENVptr>(env), reinterpret_cast<%s>(%s), buf, size, surplus);\n'
            '  });\n}\n')
    body = body % ('Java_veka_zarno_Zarno_' + mangle(name), handle, name, ct, handle)
    return named(Native(name, desc, body), ['env', handle, 'name'])


def named(n, names):
    """Gives the Java parameters of a native written from a template their names."""
    n.params = [Param(x, None, None) for x in names]
    return n


def is_name_query(op, w):
    kinds = [a.kinds[w] for a in op.args]
    if 'namebuf' in kinds:
        return True
    return 'strbuf' in kinds and op.base.lower().endswith('name')


def entry_of(entries, name, base):
    """What the side table says of export name: the lines of its base name,
    then those naming the export (a word of these wins)."""
    b, e = entries.get(base), entries.get(name)
    if not b or not e or b is e:
        return e or b or Entry()
    out = Entry()
    for src in (b, e):
        for k, v in vars(src).items():
            if isinstance(v, set):
                getattr(out, k).update(v)
            elif isinstance(v, dict):
                getattr(out, k).update(v)
            elif isinstance(v, list) and k != 'args':
                getattr(out, k).extend(v)
            elif v not in (None, False):
                setattr(out, k, v)
    return out


def natives(ops, entries, unsized):
    out = []
    for op in ops:
        if op.group in SKIP_GROUPS or op.base.lower().startswith(SKIP_PREFIXES) or 'callback' in op.base.lower():
            continue
        for w in (0, 1):
            if not op.widths[w]:
                continue
            name = op.export_name(w)
            entry = entry_of(entries, name, op.base)
            if entry.skip or (entry.plain and w != 0):
                continue
            if entry.hand:
                n = Native(entry.java or name, entry.hand, None)
                out.append(named(n, entry.args) if entry.args else n)
                continue
            try:
                if is_name_query(op, w):
                    if w == 0:
                        out.append(gen_name_query(op, w, unsized))
                    continue
                out.append(gen_native(op, w, entry, unsized))
            except Unmapped:
                continue
    return out


# The natives a Java callback calls while it runs, with the callback data it
# received: queries, cuts, branches and node user handles. A node user
# handle is a Java object the bridge holds through a global reference; the
# information queries are overloaded on the Java type of their result.
INFO_FORMS = (('[I', 'jintArray', '_3I'), ('[J', 'jlongArray', '_3J'), ('[D', 'jdoubleArray', '_3D'),
              ('[Ljava/lang/Object;', 'jobjectArray', '_3Ljava_lang_Object_2'))
# The user-handle calls exist in the 64-bit width only.
S_ONLY = ('callbacksetuserhandle', 'callbacksetnodeuserhandle')


def is_callback_context(op):
    b = op.base.lower()
    return 'callback' in b and not b.endswith('callbackfunc') and op.group not in SKIP_GROUPS


def map_callback_arg(op, a, w, entry):
    """Java parameters of a callback-context argument: node data as an Object
    (a global reference kept by the node once the call succeeds), the old
    handle as Object[]; everything else as in map_arg."""
    kind = a.kinds[w].partition('@')[0]
    n = a.name
    if kind == 'handle' and n in ('user_new_child', 'new_user'):
        child = 'true' if n == 'user_new_child' else 'false'
        return [Param(n, 'Ljava/lang/Object;', 'h_%s.ptr()' % n,
                      'jnibridge::NodeData h_%s(jenv, %s, %s);' % (n, n, child), after='h_%s.keep(r);' % n)]
    if kind.startswith('out ptr') and n == 'old_user':
        return [Param(n, '[Ljava/lang/Object;', '&h_%s.old' % n, 'jnibridge::OldHandle h_%s(jenv, %s);' % (n, n),
                      after='h_%s.give(r);' % n)]
    return map_arg(op, a, w, entry)


def gen_info_query(op, w, form):
    """One overload of an information query: the item is written into a
    working copy and reaches Java only when its type is the form's."""
    name = op.export_name(w)
    params = []
    for a in op.args[:-1]:
        params += map_arg(op, a, w, Entry())
    desc_arr, jt, suffix = form
    args = ''.join(p.desc for p in params)
    desc = '(%s%s)I' % (args, desc_arr)
    sym = 'Java_veka_zarno_Zarno_%s__%s%s' % (mangle(name), args.replace('[', '_3'), suffix)
    call = '%s(%s, out)' % (name, ', '.join(p.call for p in params))
    item = op.args[-2].name
    body = ('extern "C" JNIEXPORT jint JNICALL %s(JNIEnv *jenv, jclass%s, %s result) {\n'
            '  return jnibridge::info_query(jenv, jnibridge::InfoQuery::%s, %s, result,\n'
            '                               [&](void *out) { return %s; });\n}\n' %
            (sym, jni_params(params), jt, op.base.lower()[len('getcallback'):], item, call))
    n = Native(name, desc, body, params + [Param('result', desc_arr, None)], 'ret', 'status')
    n.long_symbol = sym
    n.smoke = smoke_entry(op, w, n)
    return n


def callback_natives(ops, entries, unsized):
    out = []
    for op in ops:
        if not is_callback_context(op):
            continue
        for w in (0, 1):
            if not op.widths[w]:
                continue
            entry = entries.get(op.export_name(w)) or entries.get(op.base) or Entry()
            if entry.skip or (entry.plain and w != 0) or (op.base.lower() in S_ONLY and w == 0):
                continue
            if op.args[-1].name == 'result':
                out += [gen_info_query(op, w, f) for f in INFO_FORMS]
            else:
                out.append(gen_native(op, w, entry, unsized, map_callback_arg))
    return out


def java_decl(n):
    m = re.match(r'^\((.*)\)(.*)$', n.desc)
    args, res = m.group(1), m.group(2)
    toks = re.findall(r'\[*(?:[JIDBVZ]|L[^;]+;)', args)
    ps = []
    for i, t in enumerate(toks):
        nm = n.params[i].name if n.params else 'a%d' % i
        if nm in ('native', 'int', 'long', 'double', 'char', 'byte', 'new', 'class', 'default'):
            nm += '_'
        ps.append('%s %s' % (JAVA[t], nm))
    return '  public static native %s %s(%s);' % (JAVA[res], n.java, ', '.join(ps))


JAVA_TYPES = {'void': 'V', 'int': 'I', 'long': 'J', 'double': 'D', 'byte': 'B', 'Object': 'Ljava/lang/Object;',
              'String': 'Ljava/lang/String;'}


def java_type(t):
    if t.endswith('[]'):
        return '[' + java_type(t[:-2])
    return JAVA_TYPES.get(t, 'Lveka/zarno/Zarno$%s;' % t)


def template_natives(template):
    """Rows of the natives the class template declares itself (callbacks,
    thread attachment, locks): their bodies are written by hand."""
    rows = []
    for m in re.finditer(r'public static native (\S+) (\w+)\(([^)]*)\);', template):
        params = [p.split()[0] for p in m.group(3).split(',') if p.strip()]
        desc = '(%s)%s' % (''.join(java_type(p) for p in params), java_type(m.group(1)))
        rows.append((m.group(2), 'Java_veka_zarno_Zarno_' + mangle(m.group(2)), desc, 'hand'))
    return rows


def main(argv):
    if len(argv) == 4 and argv[3] == '--unsized':
        ops = gen_api.read_table(argv[1])
        unsized = []
        entries = read_jni_table(argv[2])
        natives(ops, entries, unsized)
        callback_natives(ops, entries, unsized)
        if unsized:
            print('\n'.join(sorted(unsized)))
        return 0
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    ops = gen_api.read_table(argv[1])
    gen_api.check_table(ops)
    entries = read_jni_table(argv[2])
    unsized = []
    ns = natives(ops, entries, unsized) + callback_natives(ops, entries, unsized)
    outdir = argv[4]
    os.makedirs(os.path.join(outdir, 'jni'), exist_ok=True)
    os.makedirs(os.path.join(outdir, 'java', 'veka', 'zarno'), exist_ok=True)
    cpp = ['// Generated by tools/api/gen_jni.py from tools/api/operations.tbl: do not edit.',
           '#include <cstdint>', '#include "jni/natives.h"', '']
    cpp += [n.body for n in ns if n.body]
    gen_api.write_if_changed(os.path.join(outdir, 'jni', 'zarno_natives.cpp'), '\n'.join(cpp))
    with open(argv[3]) as fh:
        template = fh.read()
    decls = '\n'.join(java_decl(n) for n in sorted(ns, key=lambda n: n.java))
    if '  // @NATIVES@\n' not in template:
        raise gen_api.TableError('%s: no @NATIVES@ line' % argv[3])
    gen_api.write_if_changed(os.path.join(outdir, 'java', 'veka', 'zarno', 'Zarno.java'),
          template.replace('  // @NATIVES@\n', decls + '\n'))
    gen_api.write_if_changed(os.path.join(outdir, 'jni', 'natives_smoke.inc'),
                             '// Generated by tools/api/gen_jni.py: do not edit.\n' +
                             ''.join(n.smoke for n in ns if n.smoke))
    rows = [(n.java, n.symbol(), n.desc, n.kind) for n in ns]
    rows += template_natives(template)
    gen_api.write_if_changed(os.path.join(outdir, 'jni', 'natives.tsv'),
          ''.join('%s\t%s\t%s\t%s\n' % r for r in sorted(rows)))
    return 0


if __name__ == '__main__':
    try:
        sys.exit(main(sys.argv))
    except gen_api.TableError as e:
        sys.stderr.write('gen_jni.py: %s\n' % e)
        sys.exit(1)
