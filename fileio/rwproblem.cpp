// Model files and the problem object.
#include "fileio/rwproblem.h"

#include <cstring>

#include "analysis/conflict.h"
#include "fileio/filemsg.h"
#include "modeling/gc_store.h"
#include "fileio/rwutil.h"
#include "model/edit.h"
#include "model/extrarows.h"
#include "model/glue.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "model/problem.h"
#include "modeling/gc_linearize.h"
#include "network/netfind.h"
#include "qp/qcstore.h"
#include "qp/qprw.h"
#include "runtime/checks.h"
#include "runtime/encoding.h"
#include "runtime/nameset.h"
#include "runtime/params.h"
#include "sav/indrows.h"
#include "sav/savlegacy.h"
#include "sav/sav.h"

// Editing functions that may not be present in every build: the copy uses
// them when they are and sets the plain fields otherwise.
#pragma weak chg_copy_objname
#pragma weak chg_probname
#pragma weak chg_set_objoffset

namespace {

char *dup_text(const char *s) {
  size_t n = strlen(s) + 1;
  char *c = static_cast<char *>(mem_alloc(n));
  if (c) memcpy(c, s, n);
  return c;
}

int set_objname(Environment *env, Problem *lp, const char *name) {
  if (chg_copy_objname) return chg_copy_objname(env, lp, name);
  char *c = nullptr;
  if (name && *name) {
    c = dup_text(name);
    if (!c) return ZRVERR_NO_MEMORY;
  }
  mem_free(&lp->data->objname);
  lp->data->objname = c;
  return 0;
}

int set_probname(Environment *env, Problem *lp, char *utf8_name) {
  if (chg_probname) {
    int st = chg_probname(env, lp, utf8_name);
    mem_free(&utf8_name);
    return st;
  }
  mem_free(&lp->data->name);
  lp->data->name = utf8_name;
  return 0;
}

int set_objoffset(Environment *env, Problem *lp, double v) {
  if (chg_set_objoffset) return chg_set_objoffset(env, lp, v);
  lp->data->objoffset = v;
  return 0;
}

// The rows of a file's section appended to a new set (none for an empty section).
int rowset_to_extrarows(Environment *env, const FileRowSet *fs, int32_t ncols, int letter, ExtraRowSet **out) {
  if (!fs || fs->rows <= 0) return 0;
  const char **names = nullptr;
  if (rowset_named(fs)) {
    names = static_cast<const char **>(mem_alloc(uint64_t(fs->rows) * sizeof(char *)));
    if (!names) return ZRVERR_NO_MEMORY;
    for (int32_t i = 0; i < fs->rows; ++i) names[i] = fs->names->get(i);
  }
  int st = extrarows_append(env, out, letter, ncols, fs->rows, fs->starts[fs->rows], fs->rhs, fs->senses, fs->starts,
                            fs->indices, fs->values, names);
  mem_free(&names);
  return st;
}

// A problem's set as the writers' row store (none for an absent set). A set
// stored without data checks can hold ranged rows, which no file section can
// express: the writers' check refuses them before anything is written.
int extrarows_to_rowset(const ExtraRowSet *s, int letter, FileRowSet **out) {
  *out = nullptr;
  if (!s || s->count <= 0) return 0;
  int st = 0;
  FileRowSet *fs = rowset_create(s->count, s->row_starts[s->count], letter, 0, &st);
  for (int32_t i = 0; fs && !st && i < s->count; ++i) {
    int64_t b = s->row_starts[i];
    st = rowset_append(fs, s->names ? nameset_get(s->names, i) : nullptr, s->sense[i], s->rhs[i],
                       s->row_starts[i + 1] - b, s->col_index + b, s->values + b);
  }
  // A set stored without names is written under the writers' default
  // names, with their note; the store fills in names of its own.
  if (!st && fs && !s->names) fs->names->clear();
  if (st) rowset_free(&fs);
  *out = fs;
  return st;
}

}  // namespace

int rw_copy_model(Environment *env, Problem *lp, ReadModel *m) {
  if (m->net) return lp_copynettolp(env, lp, m->net);
  // A quadratic objective that cannot load ends the read before the
  // problem is touched, so it is never left holding part of the file.
  int st = 0;
  if (m->has_q && m->ncols > 0) {
    if (!m->qbeg || !m->qcnt) return ZRVERR_NULL_POINTER;
    st = qp_columns_symmetric(m->ncols, m->qbeg, m->qcnt, m->qind, m->qval);
    if (st == 1) return qp_report_asymmetric(env);
    if (st) return st;
  }
  // Sets and indicator constraints that their stores would refuse end the
  // read here, before the problem holds any of the new model.
  st = m->nsos > 0 ? mipdata_check_sos(env, m->ncols, m->nsos, m->nsosmem, m->sostype, m->sosbeg, m->sosind,
                                           m->soswt)
                       : 0;
  if (!st) st = indrows_check(env, m->indicators, m->ncols);
  if (!st && m->qc) st = qc_check_columns(m->qc, m->ncols);
  if (st) return st;
  bool types = false;
  if (m->ctype)
    for (int32_t j = 0; j < m->ncols; ++j)
      if (m->ctype[j] != 'C') types = true;
  // User cuts and lazy constraints are built beside the problem, so that a
  // set the problem refuses leaves it as it was; they replace its own sets.
  // The offset is set after the copy; it is checked (as the copy checks the
  // costs) before it, so that a refused file leaves the problem as it was.
  if ((st = util_check_dbl_array_below(env, 1, &m->objconst, LP_INFBOUND))) return st;
  ExtraRowSet *cuts = nullptr, *lazy = nullptr;
  st = rowset_to_extrarows(env, m->usercuts, m->ncols, EXTRAROWS_USERCUT_LETTER, &cuts);
  if (!st) st = rowset_to_extrarows(env, m->lazycons, m->ncols, EXTRAROWS_LAZY_LETTER, &lazy);
  if (!st)
    st = extrarows_copylp(env, lp, m->ncols, m->nrows, m->objsen, m->obj, m->rhs, m->sense, m->matbeg, m->matcnt,
                          m->matind, m->matval, m->lb, m->ub, m->range, m->colname, m->rowname, &cuts, &lazy);
  if (st) {
    extrarows_destroy(&cuts);
    extrarows_destroy(&lazy);
    return st;
  }
  st = set_objoffset(env, lp, m->objconst);
  if (!st) st = set_objname(env, lp, m->objname);
  if (!st && types) {
    LpData *d = lp->data;
    int64_t n = d->ncols_total > d->colcap ? d->ncols_total : d->colcap;
    if (n < d->ncols) n = d->ncols;
    char *ct = static_cast<char *>(mem_alloc(uint64_t(n > 0 ? n : 1)));
    if (!ct) return ZRVERR_NO_MEMORY;
    for (int64_t j = 0; j < n; ++j) ct[j] = j < m->ncols ? m->ctype[j] : 'C';
    st = mipdata_install_ctype(env, lp, ct);
  }
  if (!st && m->nsos > 0)
    st = mipdata_copy_sos(env, lp, m->nsos, m->nsosmem, m->sostype, m->sosbeg, m->sosind, m->soswt, m->sosname);
  if (!st) st = indrows_add(env, lp, m->indicators);
  if (!st && m->has_q) st = qp_load_columns(env, lp, m->qbeg, m->qcnt, m->qind, m->qval);
  // The constraints move from the read model to the problem.
  if (!st && m->qc) st = qc_data_install(env, lp, &m->qc);
  if (!st && m->cstat && m->rstat) sav_load_file_basis(env, lp, m->cstat, m->rstat, m->ncols, m->nrows, 1);
  return st;
}

// Hidden settings applied to a freshly read problem: a small random
// perturbation of its numbers, then a random order of its rows and columns,
// each seeded by its parameter value (both off by default).
int rw_after_read(Environment *env, Problem *lp) {
  int32_t perturb = 0, permute = 0;
  param_get_int(env, kParamPerturbSeed.number, &perturb);
  param_get_int(env, kParamPermuteSeed.number, &permute);
  if (perturb > 0) lp_random_perturb(env, lp);
  return permute > 0 ? lp_random_permute(env, lp) : 0;
}

static int readcopy(Environment *env, Problem *lp, const char *filename, const void *buffer, int64_t length,
                    int from_memory, const char *filetype) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  ReadModel m;
  char code;
  int installed = 0;
  int st = rw_read_model_into(env, filename, buffer, length, from_memory, filetype, lp, &m, &code, &installed);
  if (st) return st;
  char *name = nullptr;
  st = enc_latin1_to_utf8(filename ? filename : "", &name);
  if (!st && !installed) st = rw_copy_model(env, lp, &m);
  // A network file names the problem itself (its header or the file).
  const bool network = m.net != nullptr;
  if (m.net) net_free(env, &m.net);
  readmodel_free(&m);
  if (!st && !network) {
    st = set_probname(env, lp, name);
    name = nullptr;
  }
  mem_free(&name);
  if (!st) st = rw_after_read(env, lp);
  return st;
}

int rw_readcopyprob(Environment *env, ZRVLPptr lp, const char *filename, const char *filetype) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (!filename) return ZRVERR_NULL_POINTER;
  return readcopy(env, lp, filename, nullptr, 0, 0, filetype);
}

int rw_readcopyprob_dev(Environment *env, ZRVLPptr lp, const char *file_name, const void *buffer, ZRVINT64 length,
                        const char *file_type) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  return readcopy(env, lp, file_name, buffer, length < 0 ? 0 : length, 1, file_type);
}

// General constraints other than indicator constraints, which no model file
// carries.
static bool holds_other_general_constraints(const Problem *lp) {
  if (lp->copy_kind & GC_COPY_LINEARIZED) return gc_count_unwritable(lp) > 0;
  return lp_general_constraint_count(lp, 0, INT32_MAX) > lp_general_constraint_count(lp, INDROWS_KIND, INDROWS_KIND);
}

void problemview_free(ProblemView *pv) {
  for (double *&p : pv->scratch) mem_free(&p);
  for (FileRowSet *&s : pv->extra) rowset_free(&s);
  qp_view_free(&pv->q);
}

int modelview_from_problem(Environment *env, Problem *lp, ProblemView *pv) {
  memset(pv, 0, sizeof *pv);
  Problem *use = lp;
  if (!lp_resolve_fixed_for_query(lp, &use) || !use) return ZRVERR_NO_PROBLEM;
  int st = lp_flush_pending(env, use);
  if (st) return st;
  LpData *d = use->data;
  // Parts the text formats do not carry in this build: refusing beats
  // writing a model without them.
  if (holds_other_general_constraints(use)) return ZRVERR_UNSUPPORTED;
  if ((st = qp_view_from_problem(use, &pv->q))) return st;
  ModelView *v = &pv->v;
  v->probname = d->name ? d->name : "";
  v->ncols = d->ncols;
  v->nrows = d->nrows;
  v->objsen = d->objsense;
  v->obj = d->obj;
  v->objconst = d->objoffset;
  v->objname = d->objname;
  v->rhs = d->rhs;
  v->sense = d->sense;
  v->range = nullptr;
  for (int32_t i = 0; i < d->nrows && d->rngval; ++i)
    if (d->sense[i] == 'R') v->range = d->rngval;
  v->matbeg = d->matbeg;
  v->matcnt = d->matcnt;
  v->matind = d->matind;
  v->matval = d->matval;
  v->lb = d->lb;
  v->ub = d->ub;
  v->ctype = d->ctype;
  v->colname = lp_has_colnames(use) ? d->colname : nullptr;
  v->rowname = lp_has_rownames(use) ? d->rowname : nullptr;
  if (const SosStore *s = d->sos) {
    v->nsos = s->count;
    v->sostype = s->types;
    v->sosbeg = s->begins;
    v->sosind = s->members;
    v->soswt = s->weights;
    v->sosname = s->names ? nameset_names(s->names) : nullptr;
  }
  if (lp_is_scaled(use)) {
    // Written values are unscaled.
    int32_t n = d->ncols, m = d->nrows;
    int64_t nz = 0;
    for (int32_t j = 0; j < n; ++j) nz = d->matbeg[j] + d->matcnt[j] > nz ? d->matbeg[j] + d->matcnt[j] : nz;
    double *obj = static_cast<double *>(mem_alloc(uint64_t(n + 1) * sizeof(double)));
    double *lb = static_cast<double *>(mem_alloc(uint64_t(n + 1) * sizeof(double)));
    double *ub = static_cast<double *>(mem_alloc(uint64_t(n + 1) * sizeof(double)));
    double *rhs = static_cast<double *>(mem_alloc(uint64_t(m + 1) * sizeof(double)));
    double *rng = static_cast<double *>(mem_alloc(uint64_t(m + 1) * sizeof(double)));
    double *val = static_cast<double *>(mem_alloc(uint64_t(nz + 1) * sizeof(double)));
    double *list[6] = {obj, lb, ub, rhs, rng, val};
    for (int k = 0; k < 6; ++k) pv->scratch[k] = list[k];
    if (!obj || !lb || !ub || !rhs || !rng || !val) {
      problemview_free(pv);
      return ZRVERR_NO_MEMORY;
    }
    for (int32_t j = 0; j < n; ++j) {
      double c = d->colscale[j];
      obj[j] = d->obj[j] * c;
      lb[j] = d->lb[j] > -1e20 ? d->lb[j] / c : d->lb[j];
      ub[j] = d->ub[j] < 1e20 ? d->ub[j] / c : d->ub[j];
      for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q)
        val[q] = d->matval[q] * d->rowscale[d->matind[q]] * c;
    }
    for (int32_t i = 0; i < m; ++i) {
      rhs[i] = d->rhs[i] * d->rowscale[i];
      // Range values stay in the user's units while the problem is scaled.
      rng[i] = d->rngval ? d->rngval[i] : 0.0;
    }
    v->obj = obj;
    v->lb = lb;
    v->ub = ub;
    v->rhs = rhs;
    if (v->range) v->range = rng;
    v->matval = val;
  }
  st = extrarows_to_rowset(d->user_cuts, EXTRAROWS_USERCUT_LETTER, &pv->extra[0]);
  if (!st) st = extrarows_to_rowset(d->lazy_cons, EXTRAROWS_LAZY_LETTER, &pv->extra[1]);
  if (!st) st = indrows_from_problem(env, use, &pv->extra[2]);
  if (st) {
    problemview_free(pv);
    return st;
  }
  v->has_q = pv->q.present;
  v->qbeg = pv->q.beg;
  v->qcnt = pv->q.cnt;
  v->qind = pv->q.ind;
  v->qval = pv->q.val;
  v->qc = qc_data_of(use);
  v->usercuts = pv->extra[0];
  v->lazycons = pv->extra[1];
  v->indicators = pv->extra[2];
  return 0;
}

static int write_problem(Environment *env, Problem *lp, const char *filename, IoDevice *device, int kind) {
  if (!filename || !*filename) return 1421;
  ProblemView pv;
  int st = modelview_from_problem(env, lp, &pv);
  if (st) return st;
  st = rw_write_view(env, &pv.v, filename, device, kind);
  problemview_free(&pv);
  return st;
}

// The stored conflict of a problem as an LP file: a separate problem is
// built, written and freed; the problem itself is not changed.
static int write_conflict(Environment *env, Problem *lp, const char *filename, IoDevice *device) {
  if (int st = lp_flush_pending(env, lp)) return st;
  if (!lp->conflict_result) return CONFLICT_ERR_NOT_AVAILABLE;
  if (!filename || !*filename) return 1421;
  Problem *cp = nullptr;
  int sum_row = 0;
  int st = refine_build_conflict_problem(env, lp, &cp, &sum_row);
  if (!st) {
    ProblemView pv;
    st = modelview_from_problem(env, cp, &pv);
    if (!st) {
      st = rw_write_view(env, &pv.v, filename, device, RW_WRITE_LP, sum_row);
      problemview_free(&pv);
    }
  }
  if (cp) lp_free(env, &cp);
  return st;
}

int refine_write_conflict_lp(Environment *env, Problem *lp, const char *filename) {
  return write_conflict(env, lp, filename, nullptr);
}

int refine_write_conflict_lp_dev(Environment *env, Problem *lp, const char *name, ZRVIODEVICEptr device) {
  if (!device) return ZRVERR_NULL_POINTER;
  return write_conflict(env, lp, name, device);
}

int lpfile_lpwrite(Environment *env, ZRVLPptr lp, const char *filename) {
  return write_problem(env, lp, filename, nullptr, RW_WRITE_LP);
}
int lpfile_lprewrite(Environment *env, ZRVLPptr lp, const char *filename) {
  return write_problem(env, lp, filename, nullptr, RW_WRITE_RLP);
}
int mps_mpswrite(Environment *env, ZRVLPptr lp, const char *filename) {
  return write_problem(env, lp, filename, nullptr, RW_WRITE_MPS);
}
int mps_mpsrewrite(Environment *env, ZRVLPptr lp, const char *filename) {
  return write_problem(env, lp, filename, nullptr, RW_WRITE_REW);
}

static int writeprob(Environment *env, Problem *lp, const char *filename, IoDevice *device, const char *filetype) {
  Problem *use = lp;
  if (!lp_resolve_fixed_for_query(lp, &use) || !use) return ZRVERR_NO_PROBLEM;
  int st = lp_flush_pending(env, use);
  if (st) return st;
  if (!filename) return 1421;
  int kind = rw_write_kind(filename, filetype, &st);
  if (st) return st;
  // Constraints no file format carries are written as the rows and columns
  // of their linearisation, made on a private copy: the problem keeps them.
  Problem *copy = use;
  if (gc_needs_linearized_copy(use)) {
    copy = gc_clone_for_write(env, use, &st);
    if (!st && !copy) st = ZRVERR_NO_MEMORY;
    if (!st) st = gc_linearize_all(env, copy, nullptr, 1);
  }
  if (!st)
    st = kind == 6 ? (device ? sav_write_device(env, copy, filename, device) : sav_write_file(env, copy, filename))
                   : write_problem(env, copy, filename, device, kind);
  if (copy && copy != use) lp_free(env, &copy);
  return st;
}

int rw_writeprob(Environment *env, ZRVLPptr lp, const char *filename, const char *filetype) {
  return writeprob(env, lp, filename, nullptr, filetype);
}

int rw_writeprob_dev(Environment *env, ZRVLPptr lp, const char *file_name, ZRVIODEVICEptr device,
                     const char *file_type) {
  if (!device) return ZRVERR_NULL_POINTER;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (!lp_is_single_problem(lp)) return 1023;
  return writeprob(env, lp, file_name, device, file_type);
}

static int dualwrite(Environment *env, Problem *lp, const char *filename, IoDevice *device, double *shift) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (!shift) return ZRVERR_NULL_POINTER;
  *shift = 0.0;
  if (!filename || !*filename) return 1421;
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  if (lp_is_mip(lp)) return 1017;
  if (lp_has_qobj(lp)) return 1018;
  if (lp_is_qcp(lp)) return 1031;
  // The dual of the matrix alone would belong to a different primal.
  if (lazy_count(lp) > 0 || lp_has_indicators(lp)) return ZRVERR_UNSUPPORTED;
  ProblemView pv;
  st = modelview_from_problem(env, lp, &pv);
  if (st) return st;
  st = rw_write_dual_view(env, &pv.v, filename, device, shift);
  problemview_free(&pv);
  return st;
}

int mps_dualwrite(Environment *env, ZRVLPptr lp, const char *filename, double *objective_shift) {
  return dualwrite(env, lp, filename, nullptr, objective_shift);
}

int mps_dualwrite_dev(Environment *env, ZRVLPptr lp, const char *file_name, ZRVIODEVICEptr device,
                      double *objective_shift) {
  if (!device) return ZRVERR_NULL_POINTER;
  return dualwrite(env, lp, file_name, device, objective_shift);
}
