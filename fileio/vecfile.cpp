// Vector files (a value and a dual for every column and row, by name) and
// the restart load of the simplex methods (a strict read of the basis file
// a run wrote).
#include <cstring>

#include "fileio/basfile.h"
#include "fileio/filemsg.h"
#include "fileio/mbaserw.h"
#include "fileio/mpsfield.h"
#include "fileio/readcopy.h"
#include "lp/simplex_entry.h"
#include "model/edit.h"
#include "model/problem.h"
#include "simplex/savestart.h"

// Writes a problem's primal and dual start values to a text file by name, reads such a file back
// as a start, and loads a basis file when a simplex run restarts. Writing prints the column
// records before the row records. Reading goes through rw_readcopy_run, which is handed
// vector_reader as its callback; that function gathers the records in work arrays and passes them
// on in a single lp_copystart call. The restart load is reached through splx_restart_load_hook,
// set during static initialization.
int bas_vecwrite(Environment *env, Problem *lp, const char *filename) {
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  if (!lp_has_primal_start(lp) || !lp_has_dual_start(lp)) return ZRVERR_NO_VECTOR;
  BasOut o;
  st = bas_out_open(env, lp, filename, nullptr, &o);
  if (!st) {
    const LpData *d = lp->data;
    const StartRecord *s = lp->start;
    // For a maximization (objsense < 0) the duals and reduced costs change sign on output: a
    // stored 2.5 is written as -2.5.
    const double sigma = d->objsense < 0 ? -1.0 : 1.0;
    const int w = o.wc > o.wr ? o.wc : o.wr;
    TickCounter *t = env_counter(env);
    io_printf(o.s, "NAME          %.255s\n", d->name ? d->name : "");
    auto line = [&](char key, const char *name, double value, double dual) {
      mps_copy_fixed_field(name, w, o.field_c, t);
      io_printf(o.s, " %c  %.255s  ", key, o.field_c);
      io_put_double(o.s, "23.15e", value);
      io_puts("  ", o.s);
      bas_put_value(&o, dual);
    };
    // The two kinds of dual are converted in opposite directions. With sigma 1 and both factors 4,
    // a dj of 0.5 goes out as 0.5 * 4 = 2, while a pi of 0.5 goes out as 0.5 / 4 = 0.125.
    for (int32_t j = 0; j < d->ncols; ++j)
      line('c', bas_out_col_name(&o, j), bas_col_out(&o, j, s->x[j]), sigma * (o.cs ? s->dj[j] * o.cs[j] : s->dj[j]));
    for (int32_t i = 0; i < d->nrows; ++i)
      line('r', bas_out_row_name(&o, i), bas_row_out(&o, i, s->rowact[i]),
           sigma * (o.rs ? s->pi[i] / o.rs[i] : s->pi[i]));
  }
  // Runs after a failed open too and takes its status along.
  return bas_out_close(&o, st);
}

namespace {

// Reads the records of a vector file and loads them as the start: values
// and, when every record carries one, duals.
int vector_reader(Environment *env, Problem *lp, Stream *s, void *) {
  const LpData *d = lp->data;
  BasReadWork w;
  int st = bas_work_alloc(&w, d->ncols, d->nrows, d->colname, d->rowname, 4, env_counter(env));
  if (st) return st;
  st = bas_read_name_line(env, &w, s);
  // key starts empty so that the ENDATA comparison after the loop is defined for a file without
  // records.
  char key[FILE_NAME_LIMIT + 1] = "", name[FILE_NAME_LIMIT + 1], v1[MPS_SHORT_TOKEN + 1], v2[MPS_SHORT_TOKEN + 1];
  bool no_duals = false;
  while (!st && bas_next_line(env, &w, &st)) {
    const uint64_t ln = w.line_no;
    const char *p = mps_get_name_token(env, w.line, key, w.cc, ln, &w.warnings);
    p = mps_get_name_token(env, p, name, w.cc, ln, &w.warnings);
    p = mps_get_short_token(env, p, v1, w.cc, ln, &w.warnings);
    mps_get_short_token(env, p, v2, w.cc, ln, &w.warnings);
    // A record without a value ends the read when its key starts with 'E'; the whole word is
    // compared only after the loop, so "END" stops here but still draws the warning. Another key
    // without a value is an error, negated because it is printed here.
    if (!v1[0]) {
      if (key[0] == 'E') break;
      file_error(env, ZRVERR_ENTRY_COUNT, (long long)ln);
      st = -ZRVERR_ENTRY_COUNT;
      break;
    }
    char k = key[0] >= 'A' && key[0] <= 'Z' ? char(key[0] + 32) : key[0];
    double value = 0.0, dual = 0.0;
    if ((st = mps_parse_number(env, v1, w.cc, ln, &value)) || (st = mps_parse_number(env, v2, w.cc, ln, &dual)))
      break;
    // One record without a second number is enough to withhold the duals of the whole file from
    // lp_copystart.
    if (!v2[0]) no_duals = true;
    if (k == 'r' || k == 'c') {
      const int at = k == 'r' ? 1 : 0;  // value arrays: column, row, then their duals
      int32_t i = bas_lookup(env, &w, k == 'r', name, 0, &st);
      if (i >= 0) {
        // A record "r R1 3 0.5" has at = 1, so 3 goes to vals[1] and 0.5 to vals[3]; with key c
        // they go to vals[0] and vals[2].
        w.vals[at][i] = value;
        w.vals[at + 2][i] = dual;
      }
    } else {
      bas_warn(env, &w, "Warning, line %lld: Unrecognized key '%c'.\n", (long long)ln, k);
    }
  }
  if (!st) {
    bas_warnings_not_printed(env, &w);
    if (strcmp(key, "ENDATA") != 0) file_warning(env, "Warning: 'ENDATA' missing.\n");
    if (no_duals) file_warning(env, "Warning: No dual values.\n");
    st = lp_copystart(env, lp, nullptr, nullptr, w.vals[0], w.vals[1], no_duals ? nullptr : w.vals[2],
                      no_duals ? nullptr : w.vals[3]);
    // A positive status is printed here and turned negative, which marks it as already reported.
    if (st > 0) st = -err_report_env(env, st);
  }
  bas_work_free(&w);
  return st;
}

}  // namespace

int bas_readcopyvec(Environment *env, Problem *lp, const char *filename) {
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  // Records find their column or row by name, so both sets of names have to exist.
  if (!lp_has_colnames(lp) || !lp_has_rownames(lp)) return ZRVERR_NO_NAMES;
  ReadCopySource src{filename, nullptr, 0, 0};
  return rw_readcopy_run(env, lp, &src, ".vec", nullptr, vector_reader, nullptr);
}

int bas_restart_load(Environment *env, Problem *lp, int mode) {
  LpData *d = lp->data;
  const int32_t n = d->ncols, m = d->nrows;
  BasNames nm;
  int st = bas_names_get(lp, lp_ticks(env), &nm);
  char *name = nullptr;
  int32_t *cstat = nullptr, *rstat = nullptr;
  double *x = nullptr, *rowvals = nullptr;
  Stream *s = nullptr;
  if (!st) {
    name = splx_basis_save_file_name(d->name);
    // The extra element keeps the request above zero bytes for a problem without columns, so a
    // null result can be read as lack of memory.
    cstat = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (uint64_t(n) + 1)));
    rstat = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (uint64_t(m) + 1)));
    if (!name || !cstat || !rstat) st = ZRVERR_NO_MEMORY;
  }
  char enc[512];
  rw_file_encoding(env, enc);
  if (!st)
    st = io_open_stream(env, name, nullptr, nullptr, nullptr, nullptr, "rb", ".bas", 0, nullptr, enc,
                        IO_COMPRESS_AUTO, &s);
  if (!st) st = bas_read_basis(env, s, n, m, nm.cols, nm.rows, cstat, rstat, &x, &rowvals, d->sense, BAS_MODE_STRICT);
  // The dual simplex takes no superbasic variables.
  if (!st && x && mode == 2) st = ZRVERR_NO_SUPERBASES;
  if (!st) st = -lp_copystart(env, lp, cstat, rstat, x, rowvals, nullptr, nullptr);
  // Reached on failures before the open as well, with s still null. The close status counts only
  // when nothing failed earlier.
  int cst = io_close_stream(&s);
  if (!st) st = cst;
  bas_names_free(&nm);
  mem_free(&name);
  mem_free(&cstat);
  mem_free(&rstat);
  mem_free(&x);
  mem_free(&rowvals);
  file_result(env, st == 0 ? "Load of restart from file succeeded.\n" : "Load of restart from file failed.\n");
  return st;
}

namespace {

// The simplex entries read the restart file through their hook.
struct InstallRestartLoad {
  InstallRestartLoad() { splx_restart_load_hook = bas_restart_load; }
} install_restart_load;

}  // namespace
