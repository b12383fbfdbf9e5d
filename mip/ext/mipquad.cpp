// The MIP quadratic record (mip/ext/mipquad.h): its life on a problem, its
// copies into clones, the quadratic set-up of a node problem and the KKT
// problem of the QP companion.
#include "mip/ext/mipquad.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "model/attached.h"
#include "model/edit.h"
#include "model/problem.h"
#include "model/qpdata.h"
#include "qp/qpkkt.h"
#include "qp/qpload.h"
#include "qp/qpqrychg.h"
#include "mip/data/working_copies.h"
#include "mip/run/integer_infeasibility.h"
#include "runtime/env.h"
#include "runtime/param_access.h"
#include "runtime/errors.h"

namespace {

constexpr double kInf = LP_INFBOUND;

void record_clear(Environment *env, MipQuadRecord *r) {
  mem_free(&r->qdiag);
  mem_free(&r->square_src);
  mem_free(&r->square_aux);
  mem_free(&r->entry_begin);
  mem_free(&r->entry_count);
  mem_free(&r->entry_aux);
  mem_free(&r->entry_row);
  mem_free(&r->entry_value);
  if (r->kkt_problem) lp_free(env, &r->kkt_problem);
  if (r->companion) lp_free(env, &r->companion);
  r->orig_cols = 0, r->square_count = 0, r->entry_total = 0, r->aux_count = 0;
}

void record_release(Environment *env, Problem *, AttachedRecord *rec, TickCounter *) {
  auto *r = static_cast<MipQuadRecord *>(rec->data);
  if (!r) return;
  record_clear(env, r);
  mem_free(&r);
  rec->data = nullptr;
}

int record_clone(Environment *env, Problem *target, const Problem *source, const AttachedRecord *) {
  return mipquad_clone(env, target, source);
}

int record_ask(const Problem *, const AttachedRecord *rec, const RecordQuestion *q, void *answer) {
  const auto *r = static_cast<const MipQuadRecord *>(rec->data);
  if (q != &kAskMipQuadTerms || !r) return 0;
  const int32_t terms = r->square_count + r->aux_count;
  if (answer) *static_cast<int32_t *>(answer) = terms;
  return terms > 0;
}

// The record lives only on the MIP's own problems (the presolved problem,
// node problems and their copies), whose quadratic objective is replaced
// while they are set up (the node's separable Q) without changing what the
// record describes: change events leave it alone.
const AttachedRecordOps kMipQuadOps = {
    .release = record_release,
    .changed = nullptr,
    .edit = nullptr,
    .deleted = nullptr,
    .clone = record_clone,
    .ask = record_ask,
    .derived = nullptr,
    .follow_state = nullptr,
    .set_follow_state = nullptr,
    .crush_form = nullptr,
};

template <class T> int copy_array(T **to, const T *from, int64_t n) {
  *to = nullptr;
  if (n <= 0 || !from) return 0;
  *to = static_cast<T *>(mem_alloc(static_cast<uint64_t>(n) * sizeof(T)));
  if (!*to) return ZRVERR_NO_MEMORY;
  std::memcpy(*to, from, static_cast<size_t>(n) * sizeof(T));
  return 0;
}

// Copies the term data (not the KKT problem nor the companion) of from
// into the cleared record to.
int copy_terms(MipQuadRecord *to, const MipQuadRecord *from) {
  to->orig_cols = from->orig_cols;
  to->square_count = from->square_count;
  to->entry_total = from->entry_total;
  to->aux_count = from->aux_count;
  int st = 0;
  if (from->square_count > 0) {
    if ((st = copy_array(&to->square_src, from->square_src, from->square_count)) ||
        (st = copy_array(&to->square_aux, from->square_aux, from->square_count)))
      return st;
  }
  if (from->entry_total > 0) {
    if ((st = copy_array(&to->entry_begin, from->entry_begin, int64_t{from->orig_cols} + 1)) ||
        (st = copy_array(&to->entry_count, from->entry_count, from->orig_cols)) ||
        (st = copy_array(&to->entry_aux, from->entry_aux, from->entry_total)) ||
        (st = copy_array(&to->entry_row, from->entry_row, from->entry_total)) ||
        (st = copy_array(&to->entry_value, from->entry_value, from->entry_total)))
      return st;
  }
  if (from->square_count > 0 || from->entry_total > 0 || from->aux_count > 0)
    if ((st = copy_array(&to->qdiag, from->qdiag, from->orig_cols))) return st;
  return 0;
}

// A copy of p made for a record: exactly its size, the same data and type.
Problem *copy_problem(Environment *env, Problem *p, int *status) {
  Problem *c = lp_clone_full(env, p, status);
  if (c && env) env_unregister_object(env, ENV_OBJ_PROBLEM, c);
  return c;
}

// The true Q over the original columns into the companion: the MIP's own Q
// when the companion has all its columns, else the record's copy of it.
int companion_q(Environment *env, Problem *companion, Problem *mip, const MipQuadRecord *r) {
  const int32_t n = companion->data->ncols;
  if (n == mip->data->ncols) return qp_data_copy(env, companion, mip);
  if (n != r->orig_cols) return ZRVERR_BAD_ARGUMENT;
  if (r->entry_total > 0)
    return qp_copy_quad_safe(env, companion, r->entry_begin, r->entry_count, r->entry_row, r->entry_value);
  return r->qdiag ? qp_copy_qpsep(env, companion, r->qdiag) : qp_create_empty(env, companion);
}

}  // namespace

MipQuadRecord *mipquad_record(const Problem *lp) {
  AttachedRecord *rec = lp ? lp_record_find(lp, &kMipQuadOps) : nullptr;
  return rec ? static_cast<MipQuadRecord *>(rec->data) : nullptr;
}

int mipquad_create(Environment *env, Problem *lp) {
  if (!lp) return ZRVERR_NO_PROBLEM;
  if (MipQuadRecord *r = mipquad_record(lp)) {
    record_clear(env, r);
    return 0;
  }
  auto *r = static_cast<MipQuadRecord *>(mem_calloc(1, sizeof(MipQuadRecord)));
  if (!r) return ZRVERR_NO_MEMORY;
  if (!lp_record_attach(lp, &kMipQuadOps, r)) {
    mem_free(&r);
    return ZRVERR_NO_MEMORY;
  }
  return 0;
}

void mipquad_clear(Environment *env, Problem *lp) {
  if (MipQuadRecord *r = mipquad_record(lp)) record_clear(env, r);
}

void mipquad_free(Environment *env, Problem *lp) {
  AttachedRecord *rec = lp ? lp_record_find(lp, &kMipQuadOps) : nullptr;
  if (rec) lp_record_drop(env, lp, rec);
}

int qp_mip_record_flag(const Problem *lp) {
  const MipQuadRecord *r = mipquad_record(lp);
  return r && r->entry_begin ? 1 : 0;
}

int mipquad_is_separable(const Problem *lp) {
  const MipQuadRecord *r = mipquad_record(lp);
  return r && !r->entry_begin ? 1 : 0;
}

Problem *mipquad_kkt_problem(const Problem *lp) {
  const MipQuadRecord *r = mipquad_record(lp);
  return r ? r->kkt_problem : nullptr;
}

Problem *mipquad_companion(const Problem *lp) {
  const MipQuadRecord *r = mipquad_record(lp);
  return r ? r->companion : nullptr;
}

int mipquad_clone(Environment *env, Problem *target, const Problem *source) {
  if (!target) return ZRVERR_NO_PROBLEM;
  const MipQuadRecord *s = mipquad_record(source);
  if (!s || !s->companion) {
    mipquad_free(env, target);
    return 0;
  }
  int st = mipquad_create(env, target);
  if (st) return st;
  MipQuadRecord *t = mipquad_record(target);
  if (!(st = copy_terms(t, s))) {
    // The copies are made at exactly their size (lp_clone_full copies the
    // model without growth room in a run scope of its own).
    if (s->kkt_problem && !(t->kkt_problem = copy_problem(env, s->kkt_problem, &st)) && !st)
      st = ZRVERR_NO_MEMORY;
    if (!st && !(t->companion = copy_problem(env, s->companion, &st)) && !st) st = ZRVERR_NO_MEMORY;
  }
  if (!st && t->kkt_problem) {
    t->kkt_problem->data->objoffset = s->kkt_problem->data->objoffset;
    t->kkt_problem->probtype = 4;
  }
  if (env) tick_add(env_counter(env), static_cast<uint64_t>(s->entry_total + s->square_count + s->orig_cols));
  if (st) mipquad_free(env, target);
  return st;
}

Problem *mipquad_build_kkt(Environment *env, Problem *companion, int *status) {
  int dummy = 0;
  if (!status) status = &dummy;
  *status = 0;
  if (!lp_is_valid(companion) || !companion->qp) {
    *status = ZRVERR_NO_PROBLEM;
    return nullptr;
  }
  const KktOptions opt{.name = "kkt", .dual_bounds = KKT_DUALS_SIGNED};
  if ((*status = qp_kkt_build(env, companion, &opt)) != 0) return nullptr;
  // The record owns the KKT problem, not the companion's quadratic data.
  Problem *kkt = companion->qp->kkt;
  companion->qp->kkt = nullptr;
  return kkt;
}

void mipquad_square_bounds(double l, double u, double *lo, double *up) {
  *lo = 0.0;
  *up = std::min(kInf, std::max(l * l, u * u));
}

void mipquad_product_bounds(double li, double ui, double lj, double uj, double *lo, double *up) {
  // Infinite bounds enter as ±1e20; the corners then reach ±1e40 and are
  // clipped, and 0·1e20 stays 0 as the product of a fixed-at-zero column.
  const double c[4] = {li * lj, li * uj, ui * lj, ui * uj};
  *lo = std::max(-kInf, *std::min_element(c, c + 4));
  *up = std::min(kInf, *std::max_element(c, c + 4));
}

int mipquad_linearize(Environment *env, Problem *lp) {
  if (!lp_is_valid(lp) || !lp->qp || !lp->qp->qmat) return ZRVERR_NO_PROBLEM;
  if (int st = lp_flush_pending(env, lp)) return st;
  if (lp_is_scaled(lp)) lp_unscale(env, lp);
  const LpData *d = lp->data;
  const QMatrix *q = lp->qp->qmat;
  const int32_t n = d->ncols;
  const double sigma = d->objsense < 0 ? -1.0 : 1.0;
  const bool general = !q->separable && q->qbeg && q->qcnt;
  auto diag_of = [&](int32_t j) {
    if (!general) return q->diag ? q->diag[j] : 0.0;
    for (int64_t e = q->qbeg[j]; e < q->qbeg[j] + q->qcnt[j]; ++e)
      if (q->qind[e] == j) return q->qval[e];
    return 0.0;
  };
  std::vector<double> qdiag(static_cast<size_t>(n)), lo, up;
  std::vector<int32_t> square_src, square_aux, entry_aux, entry_row, entry_count;
  std::vector<int64_t> entry_begin;
  std::vector<double> entry_value;
  try {
    for (int32_t j = 0; j < n; ++j) qdiag[j] = diag_of(j);
    int32_t next = n;
    auto square = [&](int32_t j) {
      double a, b;
      mipquad_square_bounds(d->lb[j], d->ub[j], &a, &b);
      lo.push_back(a), up.push_back(b);
      square_src.push_back(j), square_aux.push_back(next);
      return next++;
    };
    if (!general) {
      for (int32_t j = 0; j < n; ++j)
        if (sigma * qdiag[j] < 0) square(j);
    } else {
      // First pass: the entries below the diagonal and the squares get
      // their columns; second pass: each entry above the diagonal takes the
      // column of its mirror (Q holds both triangles, equal values).
      entry_begin.resize(static_cast<size_t>(n) + 1);
      entry_count.resize(static_cast<size_t>(n));
      int64_t total = 0;
      for (int32_t j = 0; j < n; ++j) entry_begin[j] = total, entry_count[j] = q->qcnt[j], total += q->qcnt[j];
      entry_begin[n] = total;
      entry_aux.assign(static_cast<size_t>(total), -1);
      entry_row.resize(static_cast<size_t>(total));
      entry_value.resize(static_cast<size_t>(total));
      for (int32_t j = 0; j < n; ++j)
        for (int64_t e = q->qbeg[j], k = entry_begin[j]; e < q->qbeg[j] + q->qcnt[j]; ++e, ++k) {
          const int32_t i = q->qind[e];
          entry_row[k] = i, entry_value[k] = q->qval[e];
          if (i == j && sigma * q->qval[e] < 0) {
            entry_aux[k] = square(j);
          } else if (i > j) {
            double a, b;
            mipquad_product_bounds(d->lb[i], d->ub[i], d->lb[j], d->ub[j], &a, &b);
            lo.push_back(a), up.push_back(b);
            entry_aux[k] = next++;
          }
        }
      for (int32_t j = 0; j < n; ++j)
        for (int64_t k = entry_begin[j]; k < entry_begin[j] + entry_count[j]; ++k) {
          const int32_t i = entry_row[k];
          if (i >= j) continue;
          for (int64_t m = entry_begin[i]; m < entry_begin[i] + entry_count[i]; ++m)
            if (entry_row[m] == j) {
              entry_aux[k] = entry_aux[m];
              break;
            }
        }
    }
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
  const int32_t added = static_cast<int32_t>(lo.size());
  if (added == 0) return 0;
  const int32_t aux = general ? added : 0;
  std::vector<double> zero;
  std::vector<char> ctype;
  std::vector<std::string> name_text;
  std::vector<const char *> names;
  try {
    zero.assign(static_cast<size_t>(added), 0.0);
    ctype.assign(static_cast<size_t>(added), 'C');
    if (d->colname)
      for (int32_t k = 0; k < added; ++k) name_text.push_back("QU" + std::to_string(k));
    for (const std::string &t : name_text) names.push_back(t.c_str());
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
  MipQuadRecord made{};
  auto take = [&]<class T>(T **to, const std::vector<T> &from) {
    return copy_array(to, from.data(), static_cast<int64_t>(from.size()));
  };
  int st = 0;
  if ((st = take(&made.qdiag, qdiag)) || (st = take(&made.square_src, square_src)) ||
      (st = take(&made.square_aux, square_aux)) || (st = take(&made.entry_begin, entry_begin)) ||
      (st = take(&made.entry_count, entry_count)) || (st = take(&made.entry_aux, entry_aux)) ||
      (st = take(&made.entry_row, entry_row)) || (st = take(&made.entry_value, entry_value))) {
    record_clear(env, &made);
    return st;
  }
  made.orig_cols = n;
  made.square_count = static_cast<int32_t>(square_src.size());
  made.entry_total = static_cast<int64_t>(entry_row.size());
  made.aux_count = aux;
  if ((st = mipquad_create(env, lp))) {
    record_clear(env, &made);
    return st;
  }
  const bool mip = lp_is_mip(lp);
  if ((st = chg_new_cols(env, lp, added, zero.data(), lo.data(), up.data(), mip ? ctype.data() : nullptr,
                         names.empty() ? nullptr : names.data()))) {
    record_clear(env, &made);
    mipquad_free(env, lp);
    return st;
  }
  *mipquad_record(lp) = made;
  tick_add(lp_ticks(env), static_cast<uint64_t>(n + made.entry_total));
  return 0;
}

int mipquad_node_setup(Environment *env, Problem *mip, Problem *node, Problem *companion) {
  const MipQuadRecord *r = mipquad_record(mip);
  if (!lp_qp_extra_record(mip) || !r) {
    if (companion) lp_free(env, &companion);
    return 0;
  }
  if (!lp_is_valid(node) || !lp_is_valid(companion)) {
    if (companion) lp_free(env, &companion);
    return ZRVERR_NO_PROBLEM;
  }
  int st = mipquad_create(env, node);
  MipQuadRecord *t = st ? nullptr : mipquad_record(node);
  if (t) {
    // The record owns the companion from here on, not the environment.
    if (env) env_unregister_object(env, ENV_OBJ_PROBLEM, companion);
    t->companion = companion;
    companion = nullptr;
    st = copy_terms(t, r);
  }
  if (companion) lp_free(env, &companion);
  const int32_t n = st ? 0 : node->data->ncols;
  double *v = st ? nullptr : static_cast<double *>(mem_calloc(static_cast<uint64_t>(n) + 1, sizeof(double)));
  if (!st && !v) st = ZRVERR_NO_MEMORY;
  if (!st) {
    // The objective of the auxiliary columns: ½·Q_jj for a square, the
    // product's value once per pair (from the entry below the diagonal, as
    // Q holds both triangles), and the diagonal terms that agree with the
    // sense stay in a separable Q.
    for (int32_t j = 0; j < std::min(n, r->orig_cols); ++j) v[j] = r->qdiag ? r->qdiag[j] : 0.0;
    for (int32_t k = 0; k < r->square_count && !st; ++k) {
      const int32_t j = r->square_src[k], a = r->square_aux[k];
      const double c = 0.5 * r->qdiag[j];
      st = chg_obj(env, node, 1, &a, &c);
      v[j] = 0.0;
    }
    for (int32_t j = 0; j < r->orig_cols && r->entry_total > 0 && !st; ++j)
      for (int64_t e = r->entry_begin[j]; e < r->entry_begin[j] + r->entry_count[j] && !st; ++e)
        if (r->entry_row[e] > j && r->entry_aux[e] >= 0) st = chg_obj(env, node, 1, &r->entry_aux[e], &r->entry_value[e]);
    if (!st) {
      const int qst = qp_copy_qpsep(env, node, v);
      if (qst) st = -qst;
    }
  }
  mem_free(&v);
  if (!st) st = companion_q(env, t->companion, mip, r);
  if (!st) t->kkt_problem = mipquad_build_kkt(env, t->companion, &st);
  if (st) mipquad_free(env, node);
  return st;
}

int mipquad_create_node_problem(Environment *env, Problem *lp) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (!lp_qp_extra_record(lp)) return mipdata_create_node_problem(env, lp);
  const MipQuadRecord *r = mipquad_record(lp);
  // The auxiliary columns are the last ones: the squares' in the separable
  // form, aux_count of them in the general one.
  const int32_t aux = r ? (r->entry_total > 0 ? r->aux_count : r->square_count) : 0;
  if (!r || r->orig_cols + aux != lp->data->ncols) return ZRVERR_UNSUPPORTED;
  if (int st = mipdata_create_node_copy(env, lp)) return st;
  // The companion: the model's rows over the original columns with the
  // full Q (the auxiliary columns carry neither rows nor Q entries).
  int st = 0;
  Problem *companion = lp_clone(env, lp, &st);
  if (!companion) st = st ? st : ZRVERR_NO_MEMORY;
  if (!st && aux > 0) st = chg_del_cols(env, companion, r->orig_cols, lp->data->ncols - 1);
  if (!st) st = qp_change_problem_type(env, companion, PROBTYPE_QP);
  if (!st) st = lp_flush_pending(env, companion);
  if (st) {
    if (companion) lp_free(env, &companion);
    lp_free_node_lp(env, lp);
    return st;
  }
  st = mipquad_node_setup(env, lp, lp->node, companion);
  if (st) lp_free_node_lp(env, lp);
  return st < 0 ? -st : st;
}

double mipquad_ray_curvature(const Problem *companion, const double *v, TickCounter *ticks) {
  if (!lp_is_valid(companion) || !companion->qp || !companion->qp->qmat || !v) return 0.0;
  const QMatrix *q = companion->qp->qmat;
  const int32_t n = companion->data->ncols;
  double sum = 0.0;
  if (q->separable || !q->qbeg) {
    for (int32_t j = 0; j < n && q->diag; ++j) sum += q->diag[j] * v[j] * v[j];
    tick_add(ticks ? ticks : tick_default_counter(), static_cast<uint64_t>(n));
    return sum;
  }
  for (int32_t j = 0; j < n; ++j)
    for (int64_t e = q->qbeg[j]; e < q->qbeg[j] + q->qcnt[j]; ++e) sum += v[q->qind[e]] * (0.5 * v[j]) * q->qval[e];
  tick_add(ticks ? ticks : tick_default_counter(), static_cast<uint64_t>(n + q->nnz));
  return sum;
}

namespace {
// Calls f(i, k, w) for each entry of an original column i with k >= i and
// an auxiliary column w.
template <class F> void for_each_product(const MipQuadRecord *r, int32_t ncols, F &&f) {
  const int32_t last = ncols - r->aux_count;
  for (int32_t i = 0; i < r->orig_cols && i < last; ++i)
    for (int64_t e = r->entry_begin[i]; e < r->entry_begin[i] + r->entry_count[i]; ++e)
      if (r->entry_aux[e] >= 0 && r->entry_row[e] >= i) f(i, r->entry_row[e], r->entry_aux[e]);
}
}  // namespace

int quadaux_check_squares(const Problem *lp, const double *x, double tol) {
  const MipQuadRecord *r = mipquad_record(lp);
  if (!r || !lp_qp_extra_record(lp)) return 1;
  for (int32_t k = 0; k < r->square_count; ++k) {
    const double v = x[r->square_src[k]];
    if (x[r->square_aux[k]] - v * v > tol) return 0;
  }
  return 1;
}

int quadaux_check_solution(const Problem *lp, const double *x, double tol) {
  const MipQuadRecord *r = mipquad_record(lp);
  if (!r || !lp_qp_extra_record(lp)) return 1;
  if (!qp_mip_record_flag(lp)) return quadaux_check_squares(lp, x, tol);
  bool ok = true;
  for_each_product(r, lp->data->ncols, [&](int32_t i, int32_t k, int32_t w) {
    if (std::fabs(x[i] * x[k] - x[w]) > tol) ok = false;
  });
  return ok ? 1 : 0;
}

void quadaux_correct(const Problem *lp, const double *obj, double *x, double *objective) {
  const MipQuadRecord *r = mipquad_record(lp);
  if (!r) return;
  auto set = [&](int32_t w, double v) {
    if (objective && obj) *objective += obj[w] * (v - x[w]);
    x[w] = v;
  };
  for (int32_t k = 0; k < r->square_count; ++k) set(r->square_aux[k], x[r->square_src[k]] * x[r->square_src[k]]);
  if (r->entry_total > 0)
    for_each_product(r, lp->data->ncols, [&](int32_t i, int32_t k, int32_t w) { set(w, x[i] * x[k]); });
}

namespace {
// The node infeasibility measure asks whether the node LP point breaks a
// linearised product; the record answers for its problem.
int qlin_violated(Environment *env, const Problem *lp, const double *x) {
  return x && !quadaux_check_solution(lp, x, kParamQuadProductTol.get(env)) ? 1 : 0;
}
struct InstallQlinCheck {
  InstallQlinCheck() { mip_qlin_check_hook = qlin_violated; }
} install_qlin_check;
}  // namespace
