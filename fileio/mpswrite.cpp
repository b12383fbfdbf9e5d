// MPS writer and dual MPS writer on a model view.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "fileio/filemsg.h"
#include "fileio/lpwrite.h"
#include "fileio/mpsfield.h"
#include "fileio/writecheck.h"
#include "model/qcdata.h"
#include "runtime/nameset.h"

namespace {

// Bounds of magnitude 1e20 or more count as infinite: the tests use <= -INF and >= INF, so 1e20
// itself is already infinite.
constexpr double INF = 1e20;

// Formatting state of one output file. Set out, width and long_numbers first and then call init,
// which sizes the field buffers and settles pairing from them; a later change of width would leave
// both stale.
struct MpsOut {
  FileOut *out;
  int width = 8;
  bool long_numbers = true;
  // There are two buffers so that one print call can hold a field1 and a field2 result together. A
  // second call of the same method overwrites the text its earlier result points to.
  FileVec<char> f1, f2;
  int64_t marker = 0;
  // The first failure of a number's formatting. Writing goes on after it, and the writers look at
  // it once, after ENDATA.
  int status = 0;
  // Two entries share a data line when both fit in the classic 61 columns
  // (3 W + 4 N at most 74): only short numbers and names of 8 bytes do.
  bool pairing = false;
  bool open = false;  // a line holds the first entry of a pair

  int init() {
    // With short numbers and width 8 this is 24 + 48 = 72, so lines are paired; width 9 gives 75
    // and long numbers give at least 116, so neither is.
    pairing = 3 * width + 4 * (long_numbers ? 23 : 12) <= 74;
    int st = f1.resize(width + 1, ' ');
    if (!st) st = f2.resize(width + 1, ' ');
    return st;
  }
  const char *field1(const char *name) {
    mps_copy_fixed_field(name, width, f1.data, nullptr);
    return f1.data;
  }
  const char *field2(const char *name) {
    mps_copy_fixed_field(name, width, f2.data, nullptr);
    return f2.data;
  }
  // A number in the chosen form, right-aligned.
  void number(char *buf, double x) {
    // The caller's buf must have 96 bytes, the size both snprintf calls below assume.
    char t[80];
    int st;
    if (long_numbers) {
      st = file_format_signed(t, x);
      snprintf(buf, 96, "%23s", t);
    } else {
      st = mps_format_short(t, x);
      snprintf(buf, 96, "%12s", t);
    }
    // Only the first failure is kept, so a later one cannot hide it.
    if (st && !status) status = st;
  }
  // One entry of a run of entries: "    <a>  <b>  <num>" starts a line; when
  // pairing, the next entry of the run completes it as "   <b>  <num>\n".
  void entry(const char *a, const char *b, double x) {
    char nb[96];
    number(nb, x);
    // The second entry of a line prints no first field, so a is ignored here. All entries of a run
    // must therefore share the same a, and end_run must come before a changes, or an entry would
    // land under the previous name.
    if (open) {
      fileout_printf(out, "   %.255s  %s\n", field2(b), nb);
      open = false;
    } else if (pairing) {
      fileout_printf(out, "    %.255s  %.255s  %s", field1(a), field2(b), nb);
      open = true;
    } else {
      fileout_printf(out, "    %.255s  %.255s  %s\n", field1(a), field2(b), nb);
    }
  }
  // Ends a run: a line left with one entry is closed.
  void end_run() {
    // Does nothing when no line is pending, so callers end each run without testing whether it had
    // an odd number of entries or none.
    if (open) fileout_puts(out, "\n");
    open = false;
  }
  void bound(const char *type, const char *set, const char *col, const double *x) {
    // A null x writes a record without a number, as FR and MI need.
    if (x) {
      char nb[96];
      number(nb, *x);
      fileout_printf(out, " %s %.255s  %.255s  %s\n", type, field1(set), field2(col), nb);
    } else {
      fileout_printf(out, " %s %.255s  %.255s\n", type, field1(set), field2(col));
    }
  }
  void marker_line(const char *kind) {
    fileout_printf(out, "    MARK%04lld  'MARKER'                 '%s'\n", (long long)marker, kind);
    // The number is padded to four digits, so it wraps from 9999 to 0 to keep the marker name at
    // eight characters.
    marker = marker == 9999 ? 0 : marker + 1;
  }
};

// Bound records of one column (lower bound 0 with a negative upper bound
// gets an explicit LO record, so the reader keeps the lower bound).
void write_bound(MpsOut *o, const char *set, const char *col, double l, double u) {
  // The infinite cases come first, so the equality test further down only sees finite bounds.
  if (l <= -INF && u >= INF) {
    o->bound("FR", set, col, nullptr);
  } else if (l <= -INF) {
    o->bound("MI", set, col, nullptr);
    o->bound("UP", set, col, &u);
  } else if (u >= INF) {
    o->bound("LO", set, col, &l);
  } else if (l == u) {
    o->bound("FX", set, col, &l);
  } else {
    // Bounds 0 and 5 give only UP 5, bounds 2 and 5 give LO 2 and UP 5, and bounds 0 and -3 give
    // LO 0 and UP -3.
    if (l != 0.0 || u < 0.0) o->bound("LO", set, col, &l);
    o->bound("UP", set, col, &u);
  }
}

// Names by zero-based index, either borrowed from a caller's array or generated into gen. A
// borrowed array is not copied, so it must outlive this object.
struct Names {
  FileNames gen;
  char *const *given = nullptr;
  const char *get(int64_t i) const { return given ? given[i] : gen.get(i); }
};

int names_for(Environment *env, Names *nm, char *const *given, int64_t n, char letter, const char *word,
              bool generic) {
  // Given names are used as they are unless generic names were asked for, and no warning is issued
  // for them.
  if (given && !generic) {
    nm->given = given;
    return 0;
  }
  if (n > 0) file_warning(env, "Default %-6s names %c1, %c2 ... being created.\n", word, letter, letter);
  char buf[32];
  for (int64_t i = 0; i < n; ++i) {
    // Generated names count from 1: index 0 with letter 'x' becomes x1. The name checks below
    // build their default names by the same pattern.
    snprintf(buf, sizeof buf, "%c%lld", letter, (long long)(i + 1));
    int st = nm->gen.add(buf);
    if (st) return st;
  }
  return 0;
}

// Stored names as a name source of the checks (none: default names).
auto name_source(char *const *names) {
  return [names](int64_t i) -> const char * { return names ? names[i] : nullptr; };
}
auto name_source(const FileRowSet *s) {
  return [s](int64_t i) -> const char * { return rowset_named(s) ? s->names->get(i) : nullptr; };
}

int max_width(int w, const Names &nm, int64_t n) {
  // Widths are counted in bytes and capped at 255, which matches the %.255s of the print calls.
  // The result is never below the w passed in, so calls can be chained over several name lists.
  for (int64_t i = 0; i < n; ++i) {
    int64_t l = int64_t(strlen(nm.get(i)));
    if (l > w) w = int(l > 255 ? 255 : l);
  }
  return w;
}

// Column-wise copy of a row set's entries (none for an absent set).
int column_form(CrossForm *cf, const FileRowSet *s, int32_t ncols) {
  // An absent set gives ncols + 1 zero offsets, so a loop from beg[j] to beg[j + 1] is empty and
  // the COLUMNS code needs no null test.
  if (!s) return cf->beg.resize(int64_t(ncols) + 1, 0);
  return cf->build(
      s->rows, ncols, [s](int32_t i) { return s->starts[i]; }, [s](int32_t i) { return s->starts[i + 1]; },
      s->indices, s->values);
}

// The linear parts of the quadratic constraints by column.
int qc_linear_columns(CrossForm *cf, const QuadConstrData *qc, int32_t ncols) {
  // The constraints keep their linear terms one by one, so they are first gathered into a
  // temporary row set, which column_form can then turn into columns like any other set.
  FileRowSet *s = nullptr;
  if (!qc || qc->count == 0) return cf->beg.resize(int64_t(ncols) + 1, 0);
  int st = 0;
  int64_t nz = 0;
  for (int32_t i = 0; i < qc->count; ++i) nz += qc->constraints[i]->lin_count;
  s = rowset_create(qc->count, nz, 'q', 0, &st);
  for (int32_t i = 0; s && !st && i < qc->count; ++i) {
    const QuadConstr *c = qc->constraints[i];
    st = rowset_append(s, nullptr, c->sense, c->rhs, c->lin_count, c->lin_ind, c->lin_val);
  }
  if (!st && s) st = column_form(cf, s, ncols);
  // Reached on success and on failure alike, so the temporary set does not leak when an append
  // fails.
  rowset_free(&s);
  return st;
}

// The symmetric matrix of one constraint's triplets by column: a diagonal
// triplet once, an off-diagonal one as two entries of half its value.
struct SymEntry {
  int32_t col, row;
  double val;
};
// Terms (row 0, col 0, value 2) and (row 0, col 1, value 3) become, sorted by column, (0,0,2),
// (0,1,1.5) and (1,0,1.5), written as column, row, value. The two halves add up to the original
// term again.
int qc_symmetric_entries(const QuadConstr *c, FileVec<SymEntry> *out) {
  out->clear();
  // A term gives at most two entries, so this reservation covers all the pushes below.
  int st = out->reserve(2 * c->quad_count + 1);
  if (st) return st;
  for (int64_t k = 0; k < c->quad_count; ++k) {
    const int32_t r = c->quad_row[k], q = c->quad_col[k];
    const double v = c->quad_val[k];
    if (r == q) {
      out->push(SymEntry{q, r, v});
    } else {
      out->push(SymEntry{q, r, v / 2});
      out->push(SymEntry{r, q, v / 2});
    }
  }
  // By column, the entries of a column in the order of the terms; the work
  // follows the constraint's own size, not the problem's columns.
  std::stable_sort(out->data, out->data + out->size,
                   [](const SymEntry &x, const SymEntry &y) { return x.col < y.col; });
  return 0;
}

}  // namespace

namespace {

// The names of the linear program: objective, columns and rows.
int check_lp_names(Environment *env, const ModelView *v) {
  int st = file_check_name(env, v->objname, "Objective", -1);
  if (!st) st = file_check_names(env, v->ncols, "Column", name_source(v->colname));
  if (!st) st = file_check_names(env, v->nrows, "Row", name_source(v->rowname));
  return st;
}

// A quadratic constraint is a row of the ROWS section under its name: a
// name another row (or constraint) has already would not read back.
int check_qc_rows_distinct(Environment *env, const ModelView *v) {
  // Without quadratic constraints there is nothing to compare, and the set of names is not built
  // at all.
  if (!v->qc || v->qc->count == 0) return 0;
  FileNames seen;
  int st = seen.build_index();
  char buf[32];
  const char *obj = v->objname && v->objname[0] ? v->objname : "obj";
  if (!st) st = seen.add(obj);
  // Names of rows are only collected here, not compared with each other; the lookup is made for
  // the quadratic constraints alone.
  for (int32_t i = 0; !st && i < v->nrows; ++i) st = seen.add(writecheck_name(v->rowname, i, 'c', buf));
  // The rows of the other sets share the reader's names of rows.
  const FileRowSet *sets[3] = {v->indicators, v->usercuts, v->lazycons};
  const char letters[3] = {'i', 'u', 'l'};
  for (int k = 0; k < 3; ++k)
    for (int32_t i = 0; sets[k] && !st && i < sets[k]->rows; ++i) {
      // An unnamed set takes part with the names the writer would generate, so a quadratic
      // constraint called u1 clashes with the first cut of an unnamed user cut set.
      snprintf(buf, sizeof buf, "%c%lld", letters[k], (long long)(i + 1));
      st = seen.add(rowset_named(sets[k]) ? sets[k]->names->get(i) : buf);
    }
  for (int32_t i = 0; !st && i < v->qc->count; ++i) {
    const char *name = v->qc->names ? nameset_get(v->qc->names, i) : writecheck_name(nullptr, i, 'q', buf);
    // The lookup comes before the add, so a constraint is compared with everything ahead of it but
    // not with itself. The first clash ends the check; its code is reported here and returned
    // negated.
    if (seen.find(name) >= 0) {
      file_error(env, 1445, name);
      return -1445;
    }
    st = seen.add(name);
  }
  return st;
}

}  // namespace

// Checks run in sequence and the first nonzero status ends them. mps_write_view skips this call
// when it writes generic names or when the options say the names were checked already.
int mps_check_names(Environment *env, const ModelView *v) {
  int st = check_lp_names(env, v);
  if (!st) st = file_check_names(env, v->nsos, "SOS", name_source(v->sosname));
  if (!st && v->qc && v->qc->names)
    st = file_check_names(env, v->qc->count, "Quadratic constraint", name_source(nameset_names(v->qc->names)));
  if (!st) st = check_qc_rows_distinct(env, v);
  const FileRowSet *sets[3] = {v->indicators, v->usercuts, v->lazycons};
  const char *kinds[3] = {"Indicator constraint", "User cut", "Lazy constraint"};
  for (int k = 0; k < 3 && !st; ++k)
    if (sets[k]) st = file_check_names(env, sets[k]->rows, kinds[k], name_source(sets[k]));
  return st;
}

// Everything that can be refused early (options, names, field width) is settled before the first
// print, so those returns leave out without any text. From the header on, the sections follow in a
// fixed order, and failures are gathered into the status returned after ENDATA.
int mps_write_view(Environment *env, const ModelView *v, FileOut *out, const MpsWriteOptions *opt) {
  const MpsWriteOptions dflt{};
  int st = writer_begin(env, v, opt, dflt);
  if (st) return st;
  bool generic = opt->generic_names != 0;
  MpsOut o;
  o.out = out;
  o.long_numbers = opt->long_numbers != 0;
  const char *objrow = (!generic && v->objname && v->objname[0]) ? v->objname : "obj ";
  const char *rhsset = "rhs ", *rngset = "rng ", *bndset = "bnd ";
  Names cols, rows, sos, cuts, lazy, inds, qcs;
  const int32_t nqc = v->qc ? v->qc->count : 0;
  // Names keeps only a pointer into these arrays, so they have to live as long as cuts, lazy and
  // inds do.
  FileVec<char *> tmpc, tmpl, tmpi;
  st = rowset_name_pointers(v->usercuts, &tmpc);
  if (!st) st = rowset_name_pointers(v->lazycons, &tmpl);
  if (!st) st = rowset_name_pointers(v->indicators, &tmpi);
  int32_t ncut = v->usercuts ? v->usercuts->rows : 0;
  int32_t nlazy = v->lazycons ? v->lazycons->rows : 0;
  int32_t nind = v->indicators ? v->indicators->rows : 0;
  if (!st) st = names_for(env, &cols, v->colname, v->ncols, 'x', "column", generic);
  if (!st) st = names_for(env, &rows, v->rowname, v->nrows, 'c', "row", generic);
  if (!st) st = names_for(env, &sos, v->sosname, v->nsos, 's', "SOS", generic);
  if (!st)
    st = names_for(env, &qcs, v->qc && v->qc->names ? nameset_names(v->qc->names) : nullptr, nqc, 'q',
                   "quadratic constraint", generic);
  // An empty pointer array means the set has no names of its own; passing null makes names_for
  // generate them.
  if (!st) st = names_for(env, &inds, tmpi.size ? tmpi.data : nullptr, nind, 'i', "indicator constraint", generic);
  if (!st) st = names_for(env, &cuts, tmpc.size ? tmpc.data : nullptr, ncut, 'u', "user cut", generic);
  if (!st) st = names_for(env, &lazy, tmpl.size ? tmpl.data : nullptr, nlazy, 'l', "lazy constraints", generic);
  if (st) return st;
  if (!generic && !opt->checked && (st = mps_check_names(env, v))) return st;
  int w = 8;
  // One width serves every name field of the file, so it is the longest over all the name lists. A
  // single name above 8 bytes widens each line and also turns pairing off.
  for (const char *s : {objrow, rhsset, rngset, bndset}) w = int(strlen(s)) > w ? int(strlen(s)) : w;
  w = max_width(w, cols, v->ncols);
  w = max_width(w, rows, v->nrows);
  w = max_width(w, sos, v->nsos);
  w = max_width(w, inds, nind);
  w = max_width(w, qcs, nqc);
  w = max_width(w, cuts, ncut);
  w = max_width(w, lazy, nlazy);
  o.width = w;
  st = o.init();
  if (st) return st;
  // MPS lists coefficients column by column, while these sets are held by row, so each is turned
  // round once here rather than searched for every column.
  CrossForm cf_ind, cf_cut, cf_lazy, cf_qc;
  int cf_status = qc_linear_columns(&cf_qc, v->qc, v->ncols);
  if (!cf_status) cf_status = column_form(&cf_ind, v->indicators, v->ncols);
  if (!cf_status) cf_status = column_form(&cf_cut, v->usercuts, v->ncols);
  if (!cf_status) cf_status = column_form(&cf_lazy, v->lazycons, v->ncols);

  fileout_printf(out, "* ENCODING=%s\n", opt->encoding ? opt->encoding : "");
  fileout_printf(out, "NAME          %.255s\n", v->probname ? v->probname : "");
  fileout_puts(out, "ROWS\n");
  fileout_printf(out, " N  %.255s\n", o.field1(objrow));
  for (int32_t i = 0; i < v->nrows; ++i) {
    char s = v->sense[i];
    // MPS gives a ranged row as G or L plus a positive width. With right-hand side 4, range 3 is
    // written as G and means 4 to 7, while range -3 is written as L and means 1 to 4. The RANGES
    // section writes the absolute value, so the sign survives only in this letter.
    if (s == 'R' && v->range) s = v->range[i] >= 0 ? 'G' : 'L';
    fileout_printf(out, " %c  %.255s\n", s, o.field1(rows.get(i)));
  }
  for (int32_t i = 0; i < nqc; ++i)
    fileout_printf(out, " %c  %.255s\n", v->qc->constraints[i]->sense, o.field1(qcs.get(i)));
  for (int32_t i = 0; i < nind; ++i)
    fileout_printf(out, " %c  %.255s\n", v->indicators->senses[i], o.field1(inds.get(i)));
  if (ncut > 0) {
    fileout_puts(out, "USERCUTS\n");
    for (int32_t i = 0; i < ncut; ++i)
      fileout_printf(out, " %c  %.255s\n", v->usercuts->senses[i], o.field1(cuts.get(i)));
  }
  if (nlazy > 0) {
    fileout_puts(out, "LAZYCONS\n");
    for (int32_t i = 0; i < nlazy; ++i)
      fileout_printf(out, " %c  %.255s\n", v->lazycons->senses[i], o.field1(lazy.get(i)));
  }

  // COLUMNS: every column appears, with integer blocks between markers.
  if (cf_status) {
    st = cf_status;
  } else {
    fileout_puts(out, "COLUMNS\n");
    bool open = false;
    // The file states a minimisation, so a maximisation has its objective negated: maximise 3x is
    // written with the coefficient -3.
    double sig = v->objsen == -1 ? -1.0 : 1.0;
    for (int32_t j = 0; j < v->ncols; ++j) {
      if (v->ctype) {
        char t = v->ctype[j];
        bool integer = t == 'B' || t == 'I' || t == 'N';
        // Markers are written only where the kind changes: types C, I, I, C give INTORG before the
        // second column and INTEND before the fourth.
        if (!integer && open) {
          o.marker_line("INTEND");
          open = false;
        } else if (integer && !open) {
          o.marker_line("INTORG");
          open = true;
        }
      }
      // The objective entry and the matrix entries are one run; the
      // entries in each extra row set are a run of their own.
      const char *cn = cols.get(j);
      double c = v->obj ? v->obj[j] : 0.0;
      // A column without matrix entries gets an objective entry even when it is zero; otherwise it
      // could be absent from the file and the reader would not know it.
      if (c != 0.0 || v->matcnt[j] == 0) o.entry(cn, objrow, sig * c);
      // The end comes from matcnt, not from the next matbeg, so unused gaps between columns are
      // not written.
      for (int64_t q = v->matbeg[j]; q < v->matbeg[j] + v->matcnt[j]; ++q)
        o.entry(cn, rows.get(v->matind[q]), v->matval[q]);
      o.end_run();
      for (int64_t q = cf_qc.beg[j]; q < cf_qc.beg[j + 1]; ++q) o.entry(cn, qcs.get(cf_qc.line[q]), cf_qc.val[q]);
      o.end_run();
      for (int64_t q = cf_ind.beg[j]; q < cf_ind.beg[j + 1]; ++q)
        o.entry(cn, inds.get(cf_ind.line[q]), cf_ind.val[q]);
      o.end_run();
      for (int64_t q = cf_cut.beg[j]; q < cf_cut.beg[j + 1]; ++q)
        o.entry(cn, cuts.get(cf_cut.line[q]), cf_cut.val[q]);
      o.end_run();
      for (int64_t q = cf_lazy.beg[j]; q < cf_lazy.beg[j + 1]; ++q)
        o.entry(cn, lazy.get(cf_lazy.line[q]), cf_lazy.val[q]);
      o.end_run();
    }
    // Closes an integer block that runs up to the last column.
    if (open) o.marker_line("INTEND");
  }

  // RHS and RANGES each pair their entries across the whole section.
  fileout_puts(out, "RHS\n");
  // The reader takes minus this entry as the constant of the minimisation
  // the file states, so a maximisation's constant is negated with its
  // objective.
  if (v->objconst != 0.0) o.entry(rhsset, objrow, -(v->objsen == -1 ? -1.0 : 1.0) * v->objconst);
  // Zero right-hand sides are left out because zero is the MPS default. Every entry of this
  // section has rhsset as its first field, so a pair may join a row with a constraint of another
  // kind.
  for (int32_t i = 0; i < v->nrows; ++i)
    if (v->rhs[i] != 0.0) o.entry(rhsset, rows.get(i), v->rhs[i]);
  for (int32_t i = 0; i < nqc; ++i)
    if (v->qc->constraints[i]->rhs != 0.0) o.entry(rhsset, qcs.get(i), v->qc->constraints[i]->rhs);
  for (int32_t i = 0; i < nind; ++i)
    if (v->indicators->rhs[i] != 0.0) o.entry(rhsset, inds.get(i), v->indicators->rhs[i]);
  for (int32_t i = 0; i < ncut; ++i)
    if (v->usercuts->rhs[i] != 0.0) o.entry(rhsset, cuts.get(i), v->usercuts->rhs[i]);
  for (int32_t i = 0; i < nlazy; ++i)
    if (v->lazycons->rhs[i] != 0.0) o.entry(rhsset, lazy.get(i), v->lazycons->rhs[i]);
  o.end_run();

  if (v->range) {
    fileout_puts(out, "RANGES\n");
    for (int32_t i = 0; i < v->nrows; ++i)
      if (v->sense[i] == 'R') o.entry(rngset, rows.get(i), std::fabs(v->range[i]));
    o.end_run();
  }

  // The section is needed when some bound differs from 0 to infinity, or when a column of type I,
  // S or N needs a record whatever its bounds.
  bool need = false;
  for (int32_t j = 0; j < v->ncols && !need; ++j) {
    if (v->lb[j] != 0.0 || v->ub[j] < INF) need = true;
    if (v->ctype && (v->ctype[j] == 'I' || v->ctype[j] == 'S' || v->ctype[j] == 'N')) need = true;
  }
  if (need) {
    fileout_puts(out, "BOUNDS\n");
    for (int32_t j = 0; j < v->ncols; ++j) {
      char t = v->ctype ? v->ctype[j] : 'C';
      double l = v->lb[j], u = v->ub[j];
      const char *cn = cols.get(j);
      if (l == 0.0 && u >= INF && t != 'S' && t != 'N') {
        // Some MPS readers give an integer column between markers an upper bound of 1 when it has
        // no bound record, so a general integer with default bounds gets an explicit lower bound
        // of 0.
        if (t == 'I') {
          double zero = 0.0;
          o.bound("LI", bndset, cn, &zero);
        }
        continue;
      }
      if (t == 'S' || t == 'N') {
        o.bound("SC", bndset, cn, &u);
        // The SC record already holds the upper bound, so u is made infinite to stop write_bound
        // from repeating it. Bounds 2 and 10 come out as SC 10 and LO 2.
        u = INF;
      }
      write_bound(&o, bndset, cn, l, u);
    }
  }
  if (v->nsos > 0) {
    fileout_puts(out, "SOS\n");
    for (int32_t s = 0; s < v->nsos; ++s) {
      fileout_printf(out, " S%c %.255s\n", v->sostype[s], sos.get(s));
      // Unlike the matrix, which has counts, sets end where the next begins, so sosbeg needs nsos
      // + 1 offsets.
      for (int64_t q = v->sosbeg[s]; q < v->sosbeg[s + 1]; ++q) {
        char nb[96];
        o.number(nb, v->soswt[q]);
        fileout_printf(out, "    %.255s  %s\n", o.field1(cols.get(v->sosind[q])), nb);
      }
    }
  }
  // Q of the minimisation the file states: a maximisation's Q negated with
  // its objective.
  if (v->has_q && v->qcnt) {
    bool any = false;
    // A model flagged as quadratic may have only empty columns; the header is then left out.
    for (int32_t j = 0; j < v->ncols && !any; ++j) any = v->qcnt[j] > 0;
    if (any) {
      fileout_puts(out, "QMATRIX\n");
      const double sig = v->objsen == -1 ? -1.0 : 1.0;
      for (int32_t j = 0; j < v->ncols; ++j)
        for (int64_t q = v->qbeg[j]; q < v->qbeg[j] + v->qcnt[j]; ++q) {
          char nb[96];
          // Entries go out as stored, neither halved nor mirrored, in contrast to the QCMATRIX
          // sections.
          o.number(nb, sig * v->qval[q]);
          fileout_printf(out, "    %.255s  %.255s  %s\n", o.field1(cols.get(j)), o.field2(cols.get(v->qind[q])), nb);
        }
    }
  }
  // Each constraint's matrix in full (both halves of an off-diagonal term),
  // as the user gave it: no sense or scale factor applies.
  FileVec<SymEntry> sym;
  for (int32_t i = 0; i < nqc && !st; ++i) {
    fileout_printf(out, "QCMATRIX   %.255s\n", qcs.get(i));
    // qc_symmetric_entries clears sym first, so one buffer is reused for all constraints without
    // mixing their entries.
    if ((st = qc_symmetric_entries(v->qc->constraints[i], &sym))) break;
    for (int64_t k = 0; k < sym.size; ++k) {
      char nb[96];
      o.number(nb, sym[k].val);
      fileout_printf(out, "    %.255s  %.255s  %s\n", o.field1(cols.get(sym[k].col)), o.field2(cols.get(sym[k].row)),
                     nb);
    }
  }
  if (nind > 0) {
    fileout_puts(out, "INDICATORS\n");
    for (int32_t i = 0; i < nind; ++i) {
      // The size of the kind picks the record code and its sign the last field: 2 gives OI with 1,
      // and -1 gives IF with 0.
      int32_t k = v->indicators->indicator_kinds[i];
      int32_t a = k < 0 ? -k : k;
      const char *code = a == 1 ? "IF" : a == 2 ? "OI" : a == 3 ? "FF" : "??";
      int32_t c = v->indicators->indicator_columns[i];
      fileout_printf(out, " %s %.255s  %.255s  %d\n", code, o.field1(inds.get(i)), o.field2(c >= 0 ? cols.get(c) : ""),
                     k > 0 ? 1 : 0);
    }
  }
  fileout_puts(out, "ENDATA\n");
  // An earlier failure takes precedence, then a number that could not be formatted, and last the
  // status of the output itself.
  if (!st && o.status) {
    err_report_env(env, o.status);
    st = -o.status;
  }
  if (!st && out->status) st = out->status;
  return st;
}

namespace {

// The fixed columns of the dual (bounds equal and finite), the dual objective
// (right-hand sides less the fixed columns' contributions) and the objective
// shift they make.
int dual_fixed_terms(const ModelView *v, FileVec<unsigned char> *fixed, FileVec<double> *cobj, double *shift) {
  // For a minimisation of 3x with x fixed at 2 and a row 5x + y = 12, the row's dual cost is 12 -
  // 10 = 2 and the shift is -6; for a maximisation it is +6. The model's own constant takes no
  // part.
  int32_t m = v->nrows, n = v->ncols;
  int st = fixed->resize(n, 0);
  if (!st) st = cobj->resize(m, 0.0);
  if (st) return st;
  // Equality alone is not enough: both bounds must also be finite, since lb is multiplied into the
  // sums below.
  for (int32_t j = 0; j < n; ++j) (*fixed)[j] = v->lb[j] > -INF && v->ub[j] < INF && v->ub[j] == v->lb[j];
  for (int32_t i = 0; i < m; ++i) (*cobj)[i] = v->rhs[i];
  double sh = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    if (!(*fixed)[j]) continue;
    sh += (v->obj ? v->obj[j] : 0.0) * v->lb[j];
    for (int64_t q = v->matbeg[j]; q < v->matbeg[j] + v->matcnt[j]; ++q)
      (*cobj)[v->matind[q]] -= v->matval[q] * v->lb[j];
  }
  *shift = (v->objsen == -1 ? 1.0 : -1.0) * sh;
  return 0;
}

}  // namespace

int mps_check_dual_view(Environment *env, const ModelView *v) {
  // The mere presence of a type array refuses the problem, even if every column in it is
  // continuous.
  if (v->ctype) return 1017;
  // A ranged row has no dual column of this form; writing the dual of its
  // equality would describe another problem, so such problems are refused.
  if (v->range)
    for (int32_t i = 0; i < v->nrows; ++i)
      if (v->sense[i] == 'R') return ZRVERR_UNSUPPORTED;
  int st = modelview_check_writable(env, v, false);
  if (!st) st = check_lp_names(env, v);
  if (st) return st;
  // Finite data can still sum to an infinite dual objective or shift.
  FileVec<unsigned char> fixed;
  // The sums come from the same function the writer uses, so the values tested are those that will
  // be written.
  FileVec<double> cobj;
  double sh = 0.0;
  if ((st = dual_fixed_terms(v, &fixed, &cobj, &sh))) return st;
  // The fixed text and a name of 255 bytes need 292 bytes with the terminator, so detail does not
  // cut the message short.
  char nb[32], detail[300];
  for (int32_t i = 0; i < v->nrows; ++i)
    if (!std::isfinite(cobj[i])) {
      snprintf(detail, sizeof detail, "dual objective coefficient of row '%.255s'",
               writecheck_name(v->rowname, i, 'c', nb));
      return writecheck_report_number(env, cobj[i], detail);
    }
  if (!std::isfinite(sh)) return writecheck_report_number(env, sh, "objective shift");
  return 0;
}

// Writes the dual as a minimisation. Rows of the primal become columns, non-fixed columns become
// rows, and nonzero finite bounds become extra columns. By duality the file's optimum plus the
// shift is the primal optimum of a maximisation, or its negative for a minimisation, without the
// objective constant. The shift is zeroed before the checks, so a refused problem leaves 0 in it.
int mps_write_dual_view(Environment *env, const ModelView *v, FileOut *out, int long_numbers, double *shift) {
  if (!shift) return ZRVERR_NULL_POINTER;
  *shift = 0.0;
  int st = mps_check_dual_view(env, v);
  if (st) return st;
  int32_t m = v->nrows, n = v->ncols;
  double sigma = v->objsen == -1 ? 1.0 : -1.0;
  FileVec<unsigned char> fixed;
  FileVec<double> cobj;
  double sh = 0.0;
  if ((st = dual_fixed_terms(v, &fixed, &cobj, &sh))) return st;
  Names rown, coln;
  // The roles are swapped in the dual: column names label rows and row names label variables. The
  // warnings are therefore worded here, and names_for is called without an environment.
  if (!v->colname && n > 0) file_warning(env, "Default row names x1, x2 ... being created.\n");
  if (!v->rowname && m > 0) file_warning(env, "Default variable names c1, c2 ... being created.\n");
  st = names_for(nullptr, &coln, v->colname, n, 'x', "row", false);
  if (!st) st = names_for(nullptr, &rown, v->rowname, m, 'c', "column", false);
  if (st) return st;
  const char *objset = v->objname && v->objname[0] ? v->objname : "obj";
  MpsOut o;
  o.out = out;
  o.long_numbers = long_numbers != 0;
  int w = 8;
  w = max_width(w, coln, n);
  w = max_width(w, rown, m);
  if (int(strlen(objset)) > w) w = int(strlen(objset) > 255 ? 255 : strlen(objset));
  // Bound columns are called l or u plus a column number up to n, so the width must hold the
  // digits of n and one letter. That exceeds 8 only from n = 10000000 on.
  int digits = 1;
  for (int64_t k = n; k >= 10; k /= 10) ++digits;
  if (digits + 1 > w) w = digits + 1;
  o.width = w;
  st = o.init();
  if (st) return st;
  // Row-wise copy of the non-fixed columns' entries: the dual columns.
  FileVec<int64_t> rb;
  FileVec<int32_t> rc;
  FileVec<double> rv;
  st = rb.resize(int64_t(m) + 1, 0);
  if (st) return st;
  // Counts are stored one place to the right so that the running sum turns them into starts:
  // counts 2, 0, 3 are held as 0, 2, 0, 3 and become 0, 2, 2, 5.
  for (int32_t j = 0; j < n; ++j)
    if (!fixed[j])
      for (int64_t q = v->matbeg[j]; q < v->matbeg[j] + v->matcnt[j]; ++q) rb[v->matind[q] + 1] += 1;
  for (int32_t i = 0; i < m; ++i) rb[i + 1] += rb[i];
  st = rc.resize(rb[m], 0);
  if (!st) st = rv.resize(rb[m], 0.0);
  FileVec<int64_t> fill;
  if (!st) st = fill.resize(m, 0);
  if (st) return st;
  // fill is a moving write position for each row, which leaves rb intact as the row limits.
  // Columns are visited in rising order, so each row's entries end up in that order too.
  for (int32_t i = 0; i < m; ++i) fill[i] = rb[i];
  for (int32_t j = 0; j < n; ++j)
    if (!fixed[j])
      for (int64_t q = v->matbeg[j]; q < v->matbeg[j] + v->matcnt[j]; ++q) {
        int64_t p = fill[v->matind[q]]++;
        rc[p] = j;
        rv[p] = v->matval[q];
      }
  *shift = sh;
  if (sh == 0.0) {
    fileout_printf(out, "NAME          %.255s.dual\n", v->probname ? v->probname : "");
  } else {
    char sb[64];
    // The name shows the shift to ten decimals only; the caller gets the full value through shift.
    snprintf(sb, sizeof sb, "%18.10e", sh);
    fileout_printf(out, "NAME          %.255s.dual (objshift = %s)\n", v->probname ? v->probname : "", sb);
  }
  fileout_puts(out, "ROWS\n");
  // The primal's right-hand side is the dual's objective, so the objective row is named rhs, and
  // the RHS set below takes the name of the primal objective.
  fileout_printf(out, " N  %.255s\n", o.field1("rhs"));
  for (int32_t j = 0; j < n; ++j)
    if (!fixed[j]) fileout_printf(out, " %c  %.255s\n", v->lb[j] == 0.0 ? 'G' : 'E', o.field1(coln.get(j)));
  fileout_puts(out, "COLUMNS\n");
  bool any_free = false;
  for (int32_t i = 0; i < m; ++i) {
    // A G row is treated as an L row multiplied by -1, so its cost and all its coefficients change
    // sign and its dual variable can keep the default lower bound of 0.
    double g = v->sense[i] == 'G' ? -1.0 : 1.0;
    if (v->sense[i] == 'E') any_free = true;
    // As in the primal file, a column with no entries is written with a zero cost so that it is
    // still declared.
    if (cobj[i] != 0.0 || rb[i + 1] == rb[i]) o.entry(rown.get(i), "rhs", g * cobj[i]);
    for (int64_t q = rb[i]; q < rb[i + 1]; ++q) o.entry(rown.get(i), coln.get(rc[q]), g * rv[q]);
    o.end_run();
  }
  char buf[32];
  // A bound x >= 2 is taken as -x <= -2, which gives the column cost -2 and coefficient -1. Zero
  // lower bounds are skipped, as the row's G already stands for them.
  for (int32_t j = 0; j < n; ++j)
    if (!fixed[j] && v->lb[j] > -INF && v->lb[j] != 0.0) {
      snprintf(buf, sizeof buf, "l%lld", (long long)(j + 1));
      o.entry(buf, "rhs", -v->lb[j]);
      o.entry(buf, coln.get(j), -1.0);
      o.end_run();
    }
  // A bound x <= 9 gives cost 9 and coefficient 1. An upper bound of zero still needs its column,
  // so only infinite ones are skipped.
  for (int32_t j = 0; j < n; ++j)
    if (!fixed[j] && v->ub[j] < INF) {
      snprintf(buf, sizeof buf, "u%lld", (long long)(j + 1));
      o.entry(buf, "rhs", v->ub[j]);
      o.entry(buf, coln.get(j), 1.0);
      o.end_run();
    }
  fileout_puts(out, "RHS\n");
  for (int32_t j = 0; j < n; ++j) {
    double c = v->obj ? v->obj[j] : 0.0;
    // Fixed columns have no row in this file, so their costs must not appear here; they are part
    // of the shift. A cost of 3 is written as -3 for a minimisation and as 3 for a maximisation.
    if (!fixed[j] && c != 0.0) o.entry(objset, coln.get(j), sigma * c);
  }
  o.end_run();
  if (any_free) {
    fileout_puts(out, "BOUNDS\n");
    // The dual variable of an equality may take either sign, while the MPS default is 0 to
    // infinity. A column without cost or entries is left at the default, since its value changes
    // nothing.
    for (int32_t i = 0; i < m; ++i)
      if (v->sense[i] == 'E' && (cobj[i] != 0.0 || rb[i + 1] > rb[i])) o.bound("FR", "BOUND", rown.get(i), nullptr);
  }
  fileout_puts(out, "ENDATA\n");
  if (o.status) {
    err_report_env(env, o.status);
    return -o.status;
  }
  return out->status;
}
