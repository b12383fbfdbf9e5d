"""Tests of the interface generator on small tables."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
GEN = os.path.join(HERE, '..', '..', 'tools', 'api', 'gen_api.py')


def run(rows):
    tmp = tempfile.mkdtemp()
    table = os.path.join(tmp, 'ops.tbl')
    with open(table, 'w') as fh:
        fh.write('# fixture\n' + '\n'.join(rows) + '\n')
    out = os.path.join(tmp, 'out')
    r = subprocess.run([sys.executable, GEN, table, out], capture_output=True, text=True)
    files = {}
    if r.returncode == 0:
        for rel in ('include/zarno.h', 'autosrc/api_generated.cpp', 'zarno.map',
                    'autosrc/api_impl.h', 'autosrc/api_catalog.inc'):
            with open(os.path.join(out, rel)) as fh:
                files[rel] = fh.read()
    return r.returncode, r.stderr, files


BASE = 'main 0 addchannel | PSL | env | ptr:ZRVCHANNELptr | env env | env | - | - |'


class TableChecks(unittest.TestCase):
    def test_order_is_checked_without_letter_case(self):
        ok, err, _ = run(['ext 25 cacheNewCols | PSL | env | status | env env | env | - | - |',
                          'ext 40 getCache | PSL | lp-first | ptr | lp lp | env | - | - |'])
        self.assertEqual(ok, 0, err)
        bad, err, _ = run(['ext 25 getCache | PSL | lp-first | ptr | lp lp | env | - | - |',
                           'ext 40 cacheNewCols | PSL | env | status | env env | env | - | - |'])
        self.assertNotEqual(bad, 0)
        self.assertIn('does not sort before', err)

    def test_rejects_broken_rows(self):
        cases = {
            'taken by a too': ['main 3 a | PSL | env | status | env env | env | - | - |',
                                 'main 3 b | PSL | env | status | env env | env | - | - |'],
            'outside the group': ['qp 9 x | PSL | env | status | env env | env | - | - |'],
            'unknown argument kind': ['main 1 x | PSL | env | status | env env, blob b | env | - | - |'],
            'unknown wrapper kind': ['main 1 x | PSL | odd | status | env env | env | - | - |'],
            'cannot make the check': ['main 1 x | PSL | env | status | env env | range(0,1) | core_x | gen |'],
            'needs its count': ['main 1 x | PSL | env | status | env env, beg[] b | env | core_x | gen |'],
            'hand-written': ['main 1 x | PSL | env | status | env env, strbuf b | env | core_x | gen |'],
        }
        for what, rows in cases.items():
            code, err, _ = run(rows)
            self.assertNotEqual(code, 0, what)
            self.assertIn(what, err, what)


class Output(unittest.TestCase):
    def test_three_widths_and_plain_only_rows(self):
        code, err, f = run([BASE, 'main 68 findiis | P | env | status | env env, lp lp | env | - | - |',
                            'nd - malloc | PSL | none | ptr | usize size | - | - | hand |'])
        self.assertEqual(code, 0, err)
        for name in ('ZRVaddchannel', 'ZRVSaddchannel', 'ZRVLaddchannel', 'ZRVfindiis',
                     'ZRVmalloc', 'ZRVSmalloc', 'ZRVLmalloc'):
            self.assertIn(' %s(' % name, f['include/zarno.h'])
            self.assertIn('    %s;' % name, f['zarno.map'])
        self.assertNotIn('ZRVSfindiis', f['zarno.map'])
        self.assertIn('void * api_nd_malloc(size_t size);', f['autosrc/api_impl.h'])

    def test_width_kinds(self):
        code, err, f = run(['main 1 x | PSL | env | nz | env env, nz n, size s, beg[]@n b | env | - | - |'])
        self.assertEqual(code, 0, err)
        h = f['include/zarno.h']
        self.assertIn('int ZRVPUBLIC ZRVx(ZRVENVptr env, int n, int s, int *b);', h)
        self.assertIn('int ZRVPUBLIC ZRVSx(ZRVENVptr env, int n, ZRVINT64 s, int *b);', h)
        self.assertIn('ZRVINT64 ZRVPUBLIC ZRVLx(ZRVENVptr env, ZRVINT64 n, ZRVINT64 s, ZRVINT64 *b);', h)

    def test_generated_implementation_converts_per_width(self):
        row = ('main 1 x | PSL | env | status | env env, lp lp, int cnt, beg[]@cnt beg, out nz total, '
               'str name, names@cnt colname | single; neg(cnt) | core_x | gen | quiet=1207')
        code, err, f = run([row])
        self.assertEqual(code, 0, err)
        cpp = f['autosrc/api_generated.cpp']
        plain = cpp[cpp.index('api_gen_main_x_P('):cpp.index('api_gen_main_x_S(')]
        wide = cpp[cpp.index('api_gen_main_x_L('):]
        self.assertIn('env_check_lp_single(e_, lp_)', plain)
        self.assertIn('mem_widen_int_array(&w_beg, beg, cnt)', plain)
        self.assertIn('util_long_to_int(t_total, total)', plain)
        self.assertIn('enc_to_utf8(e_, name, &u_name, &o_name)', plain)
        self.assertIn('enc_names_to_utf8(e_, colname, cnt, &l_colname)', plain)
        self.assertIn('mem_free_widened(&w_beg)', plain)
        self.assertIn('if (status == 1207) return status;', plain)
        self.assertNotIn('mem_widen_int_array', wide[:wide.index('\n}\n')])
        self.assertNotIn('util_long_to_int', wide[:wide.index('\n}\n')])

    def test_generated_count_reports_and_narrows_the_plain_width(self):
        code, err, f = run(['main 1 x | PSL | env | size=-1 | env env, lp lp | env; fixed | core_x | gen |',
                            'main 2 y | PSL | env | int | env env, lp lp | env | core_y | gen |'])
        self.assertEqual(code, 0, err)
        cpp = f['autosrc/api_generated.cpp']
        plain = cpp[cpp.index('api_gen_main_x_P('):cpp.index('api_gen_main_x_S(')]
        wide = cpp[cpp.index('api_gen_main_x_S('):cpp.index('api_gen_main_x_L(')]
        self.assertIn('value = core_x(e_, lp_, &status);', plain)
        self.assertIn('api_report(e_, status);\n    value = -1;', plain)
        self.assertIn('return err_int_overflow(e_, value);', plain)
        self.assertIn('return value;', wide)
        self.assertNotIn('err_int_overflow', cpp[cpp.index('api_gen_main_y_P('):])
        code, err, _ = run(['main 1 x | PSL | env | dbl | env env | env | core_x | gen |'])
        self.assertNotEqual(code, 0)
        self.assertIn('returns a status or a count', err)

    def test_callback_getters_clear_before_dispatch(self):
        code, err, f = run(['main 1 getx | PSL | env clear(fn,h) | status | env env, out ptr fn, out ptr h | env | - | - |'])
        self.assertEqual(code, 0, err)
        cpp = f['autosrc/api_generated.cpp']
        body = cpp[cpp.index('ZRVgetx('):]
        self.assertLess(body.index('if (fn) *fn = nullptr;'), body.index('api_has_root'))

    def test_width_named_implementation_gets_the_export_of_each_width(self):
        # Plain and S share one implementation; each slot passes its own name.
        code, err, f = run(['main 1 x | PSL | env | status | env env, lp lp, int b, int e | env | - | hand | width-name'])
        self.assertEqual(code, 0, err)
        self.assertIn('int api_main_x(const char *export_name, ZRVENVptr env, ZRVLPptr lp, int b, int e);',
                      f['autosrc/api_impl.h'])
        cpp = f['autosrc/api_generated.cpp']
        for w, name in (('P', 'ZRVx'), ('S', 'ZRVSx'), ('L', 'ZRVLx')):
            self.assertIn('api_named_main_x_%s(ZRVENVptr env, ZRVLPptr lp, int b, int e) '
                          '{ return api_main_x("%s", env, lp, b, e); }' % (w, name), cpp)
            self.assertIn('&api_named_main_x_%s)' % w, cpp)

    def test_failure_value_without_an_environment(self):
        code, err, f = run(['main 1 x | PSL | env | int=-1 | env env, lp lp | env | - | hand | fails-alike',
                            'main 2 y | PSL | env | int=-1 | env env, lp lp | env | - | hand |'])
        self.assertEqual(code, 0, err)
        cpp = f['autosrc/api_generated.cpp']
        x = cpp[cpp.index('int ZRVx('):cpp.index('int ZRVy(')]
        self.assertIn('if (!api_has_root(e)) return -1;', x)
        self.assertIn('err_report_through_api_table(e, ZRVERR_UNSUPPORTED);\n    return -1;', x)
        y = cpp[cpp.index('int ZRVy('):]
        self.assertIn('if (!api_has_root(e)) return 0;', y)

    def test_every_implemented_row_gets_a_recipe_or_a_reason(self):
        code, err, f = run([
            'main 1 a | PSL | env | int | env env, lp lp | env | - | hand |',
            'main 2 b | PSL | env | status | env env, lp lp, file f | env | - | hand | refused-in-callback',
            'main 7 h | PSL | env | status | env env, lp lp, int n, dbl[] x | env | - | hand | refused-in-callback',
            'main 3 c | PSL | env | status | env env, lp lp, handle h | env | - | hand |',
            'main 4 d | P | env | status | env env, lp lp, out dbl v | env | - | hand |',
            'main 5 e | PSL | env | status | env env, lp lp, out dbl v | env | - | - |',
            'main 6 g | PSL | env | status | env env, lp lp, int b, dbl[] y | env | - | hand |',
            'main 8 k | PSL | env | status | env env, lp lp, path p, handle:ZRVDESERIALIZERptr d | env | - | hand |'])
        self.assertEqual(code, 0, err)
        inc = f['autosrc/api_catalog.inc']
        self.assertIn('API_LP_VALUE_QUERY("a", 0,', inc)
        self.assertIn('API_ARRAY_QUERY("g", 0, 1, 1, 0,', inc)
        self.assertIn('API_EDIT_RECIPE("h", 0,', inc)
        # A stream is the handle recipe's: it gives each call one of its own.
        self.assertIn('API_HANDLE_RECIPE("b", 0,', inc)
        self.assertIn('int r = ZRVSb(e, l, a->fp[0]);', inc)
        self.assertIn('API_UNSWEPT(2, 8, "k", "reads or writes a file or a device")', inc)
        self.assertIn('API_UNSWEPT(2, 3, "c", "no recipe for its argument shape (env, lp, handle)")', inc)
        self.assertIn('API_UNSWEPT(2, 4, "d", "not exported in every width")', inc)
        # A row without an implementation answers 1811 everywhere: neither.
        recipes = inc[inc.index('#ifdef API_RANGE_QUERY'):]
        self.assertNotIn('"e"', recipes)


    def test_callback_recipes(self):
        # In-callback rows take the callback's data and wherefrom; setters
        # and getters pair by name, a wide-pair setter marked by bit 1; a
        # value without a status is kept in the record.
        code, err, f = run([
            'mip 1 getcallbackx | PSL | env | status | env env, handle cbdata, int wherefrom, size node, '
            'out nz count, handle result | none | - | hand |',
            'mip 2 getfoocallbackfunc | PSL | env clear(callback,cbhandle) | status | env env, '
            'out ptr:ZRVCALLBACKFUNC* callback, out ptr cbhandle | none | - | hand | quiet',
            'mip 3 setfoocallbackfunc | PSL | env | status | env env, fn:ZRVCALLBACKFUNC callback, '
            'handle cbhandle | env | - | hand | quiet refused-in-callback wide-pair',
            'main 4 getmax | PSL | env | int | env env | env | - | hand |',
            'main 5 setknob | PSL | env | status | env env, int number, long value | env | - | hand | '
            'refused-in-callback'])
        self.assertEqual(code, 0, err)
        inc = f['autosrc/api_catalog.inc']
        self.assertIn('API_CALLBACK_RECIPE("getcallbackx", 0,', inc)
        self.assertIn('([](ZRVENVptr e, void *c, int f, ApiParityArgs *a) { (void)a; int n_oz0 = int(a->oz[0]); '
                      'int r = ZRVgetcallbackx(e, c, f, int(a->z[0]), &n_oz0, a->h[0]); a->oz[0] = n_oz0; '
                      'return r; })', inc)
        self.assertIn('int r = ZRVSgetcallbackx(e, c, f, a->z[0], &n_oz0, a->h[0]);', inc)
        self.assertIn('int r = ZRVLgetcallbackx(e, c, f, a->z[0], &a->oz[0], a->h[0]);', inc)
        self.assertIn('API_CALLBACK_SET("setfoocallbackfunc", 2,', inc)
        self.assertIn('ZRVSsetfoocallbackfunc(e, reinterpret_cast<ZRVCALLBACKFUNC *>(f), h)', inc)
        self.assertIn('API_CALLBACK_GET("getfoocallbackfunc", 0,', inc)
        self.assertIn('a->value = double(ZRVLgetmax(e)); int r = 0;', inc)
        self.assertIn('API_ENV_EDIT_RECIPE("setknob", 0,', inc)
        self.assertNotIn('API_UNSWEPT(', inc[inc.index('#ifdef API_UNSWEPT'):].replace('#ifdef API_UNSWEPT', ''))


if __name__ == '__main__':
    unittest.main()
