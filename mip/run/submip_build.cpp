// Sub-MIP construction from tightened column bounds (see submip_build.h).
#include "mip/run/submip_build.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "model/edit.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "model/qpdata.h"
#include "qp/qpqrychg.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "runtime/params.h"

namespace {

// Bound width below which a column counts as fixed, and the crossing that
// makes a fixing infeasible.
constexpr double kFixedWidth = 1e-10;
constexpr double kCrossedWidth = -1e-6;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Contribution a * v of a bound to an activity, infinite bounds kept infinite.
double bound_term(double a, double v) {
  if (a == 0.0) return 0.0;
  if (v >= LP_INFBOUND) return a > 0 ? kInf : -kInf;
  if (v <= -LP_INFBOUND) return a > 0 ? -kInf : kInf;
  return a * v;
}

// The interval [low, high] a row asks its activity to lie in; a ranged row
// spans rhs and rhs + range, whichever way the range points.
void row_interval(char s, double b, double range, double *low, double *high) {
  *low = -kInf, *high = kInf;
  switch (s) {
    case 'L': *high = b; break;
    case 'G': *low = b; break;
    case 'R':
      *low = std::min(b, b + range);
      *high = std::max(b, b + range);
      break;
    default: *low = *high = b; break;
  }
}

struct Work {
  int32_t *keep;       // per source column
  int32_t *listed;     // listed columns
  double *act_lo;      // per source row
  double *act_hi;
  int32_t *kept_in_row;
  int32_t *touched_mark;
  int32_t *new_row;
  int32_t *touched;    // touched rows
  int32_t *sos_pos;    // SOS members with a new index, one set at a time
  double *sos_w;
};

// One entry of the restricted Q, set with its mirror (i <= j).
struct QuadEntry {
  int32_t i, j;
  double value;
};

// Restricts the quadratic objective ½x'Qx of src (unscaled) to the kept
// columns (colmap[j] >= 0): a listed column that is not kept stands at
// lb[j], every other one at 0. Each stored entry (both triangles) is
// ½·Q_ij·x_i·x_j; with one end fixed at v it adds ½·Q_ij·v to the kept
// column's linear coefficient, with both fixed ½·Q_ij·v_i·v_j to the offset.
// 0 or 1001.
int restrict_quadratic(const Problem *src, const double *lb, const int32_t *listed, int32_t nlisted,
                       const int32_t *colmap, double *nobj, double *offset, std::vector<QuadEntry> *out,
                       TickCounter *ticks) {
  const QMatrix *q = src->qp->qmat;
  const int32_t n = src->data->ncols;
  try {
    std::vector<double> v(size_t(n), 0.0);
    for (int32_t k = 0; k < nlisted; ++k)
      if (colmap[listed[k]] < 0) v[listed[k]] = lb[listed[k]];
    uint64_t work = static_cast<uint64_t>(n) + 1;
    const auto entry = [&](int32_t i, int32_t j, double value) {
      const int32_t a = colmap[i], b = colmap[j];
      if (a >= 0 && b >= 0) {
        if (a <= b) out->push_back(QuadEntry{a, b, value});
      } else if (a >= 0) {
        nobj[a] += 0.5 * value * v[j];
      } else if (b >= 0) {
        nobj[b] += 0.5 * value * v[i];
      } else {
        *offset += 0.5 * value * v[i] * v[j];
      }
    };
    if (q->separable) {
      for (int32_t j = 0; j < n; ++j)
        if (q->diag[j] != 0.0) entry(j, j, q->diag[j]);
    } else {
      for (int32_t j = 0; j < n; ++j) {
        for (int64_t e = q->qbeg[j]; e < q->qbeg[j] + q->qcnt[j]; ++e) entry(q->qind[e], j, q->qval[e]);
        work += static_cast<uint64_t>(q->qcnt[j]);
      }
    }
    tick_add(ticks, work);
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
  return 0;
}

}  // namespace

int heur_submip_build(Environment *env, Environment *child, const Problem *base, Problem *src, Problem **out,
                      const SosStore *sos, double member_tol, const SubmipIndicators *ind, const char *ctype,
                      const double *obj, const double *lb, const double *ub, const char *sense,
                      const int32_t *list, int32_t list_len, int keep_extra_rows, int always_build,
                      int32_t *colmap, int32_t *kept, int32_t *revmap, int *infeasible) {
  if (out) *out = nullptr;
  if (infeasible) *infeasible = 0;
  if (!env || !child || !out || !lp_is_valid(src) || !lp_is_valid(base) || !ctype || !lb || !ub || !colmap)
    return ZRVERR_NULL_POINTER;
  if (list && list_len < 0) return ZRVERR_NULL_POINTER;
  // Parts this builder cannot restrict are refused, never left out. A
  // quadratic objective without the linear one has nothing to restrict.
  if (lp_has_qconstrs(src) || lp_has_general_constraints(src) || (ind && ind->count > 0))
    return ZRVERR_UNSUPPORTED;

  TickCounter *ticks = env_counter(env);
  const double t = kParamEprhs.get(env);
  lp_unscale(env, src);
  const LpData *d = src->data;
  const int32_t ncols = d->ncols, nrows = d->nrows, base_rows = base->data->nrows;
  const char *rsense = sense ? sense : d->sense;
  int infeas = 0;

  int64_t sos_members = 0;
  if (sos && sos->count > 0) sos_members = sos->begins[sos->count];
  Work w{};
  MemSlab slab;
  slab.add(&w.keep, ncols);
  slab.add(&w.listed, ncols);
  slab.add(&w.act_lo, nrows);
  slab.add(&w.act_hi, nrows);
  slab.add(&w.kept_in_row, nrows);
  slab.add(&w.touched_mark, nrows);
  slab.add(&w.new_row, nrows);
  slab.add(&w.touched, nrows);
  slab.add(&w.sos_pos, static_cast<uint64_t>(sos_members));
  slab.add(&w.sos_w, static_cast<uint64_t>(sos_members));
  if (!slab.allocate()) return ZRVERR_NO_MEMORY;
  std::fill(w.keep, w.keep + ncols, 0);

  // SOS sets: members that may be nonzero keep their columns while the set
  // is still open.
  int open_sets = 0;
  if (sos) {
    for (int32_t s = 0; s < sos->count; ++s) {
      const int64_t b = sos->begins[s], e = sos->begins[s + 1];
      int64_t first = -1, last = -1, able = 0;
      for (int64_t p = b; p < e; ++p) {
        if (ub[sos->members[p]] <= member_tol) continue;
        ++able;
        if (first < 0) first = p;
        last = p;
        if (sos->types[s] == '1') w.keep[sos->members[p]] = 1;
      }
      if (sos->types[s] == '1') {
        if (able > 1) ++open_sets;
      } else if (sos->types[s] == '2' && able > 1 && last > first + 1) {
        for (int64_t p = b; p < e; ++p) w.keep[sos->members[p]] = 1;
        ++open_sets;
      }
    }
    tick_add(ticks, static_cast<uint64_t>(sos_members) + 1);
  }

  // Columns: listed when they move anything, kept when not fixed.
  int32_t nlisted = 0;
  const int32_t nscan = list ? list_len : ncols;
  for (int32_t k = 0; k < nscan; ++k) {
    const int32_t j = list ? list[k] : k;
    if (j < 0 || j >= ncols) return ZRVERR_INDEX_RANGE;
    const double width = ub[j] - lb[j];
    if (width > kFixedWidth) w.keep[j] |= 1;
    if (!(w.keep[j] & 2) && (lb[j] != 0.0 || (w.keep[j] & 1))) {
      w.keep[j] |= 2;
      w.listed[nlisted++] = j;
    }
    if (!(w.keep[j] & 1) && width < kCrossedWidth) infeas = 1;
  }
  // Bit 0 marks kept columns, bit 1 listed ones; a column kept by a set but
  // outside the list stays fixed at zero.
  for (int32_t j = 0; j < ncols; ++j) w.keep[j] = w.keep[j] == 3 ? 1 : 0;
  int32_t f = 0, k_int = 0;
  for (int32_t q = 0; q < nlisted; ++q)
    if (w.keep[w.listed[q]]) {
      ++f;
      if (ctype[w.listed[q]] != 'C') ++k_int;
    }
  tick_add(ticks, static_cast<uint64_t>(nscan) + 1);

  if (kept) *kept = f;
  if (f == 0 || (!always_build && k_int == 0 && open_sets == 0 && !ind)) {
    if (infeasible) *infeasible = infeas;
    return 0;
  }

  // Activities of the touched rows over the given bounds.
  std::sort(w.listed, w.listed + nlisted);
  std::fill(w.touched_mark, w.touched_mark + nrows, 0);
  int32_t ntouched = 0;
  uint64_t entries = 0;
  for (int32_t q = 0; q < nlisted; ++q) {
    const int32_t j = w.listed[q];
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    entries += static_cast<uint64_t>(e - b);
    for (int64_t p = b; p < e; ++p) {
      const int32_t i = d->matind[p];
      const double a = d->matval[p];
      if (!w.touched_mark[i]) {
        w.touched_mark[i] = 1;
        w.touched[ntouched++] = i;
        w.act_lo[i] = w.act_hi[i] = 0.0;
        w.kept_in_row[i] = 0;
      }
      w.act_lo[i] += bound_term(a, a > 0 ? lb[j] : ub[j]);
      w.act_hi[i] += bound_term(a, a > 0 ? ub[j] : lb[j]);
      if (w.keep[j]) ++w.kept_in_row[i];
    }
  }
  tick_add(ticks, entries + static_cast<uint64_t>(nlisted) + 1);

  // Row classification: a row with a fixed activity is only checked; the
  // others stay when they can still bind.
  std::sort(w.touched, w.touched + ntouched);
  std::fill(w.new_row, w.new_row + nrows, -1);
  int32_t new_rows = 0;
  int64_t new_nz = 0;
  for (int32_t q = 0; q < ntouched; ++q) {
    const int32_t i = w.touched[q];
    const double lo = w.act_lo[i], hi = w.act_hi[i];
    double low = 0, high = 0;
    row_interval(rsense[i], d->rhs[i], d->rngval ? d->rngval[i] : 0.0, &low, &high);
    if (w.kept_in_row[i] == 0 || std::fabs(hi - lo) < kFixedWidth) {
      if (lo > high + t || hi < low - t) infeas = 1;
      continue;
    }
    if (i >= base_rows && !keep_extra_rows) continue;
    const char s = rsense[i];
    if (s != 'L' && s != 'G' && s != 'E' && s != 'R') continue;
    if (lo < low - t || hi > high + t) {
      w.new_row[i] = new_rows++;
      new_nz += w.kept_in_row[i];
    }
  }
  tick_add(ticks, static_cast<uint64_t>(ntouched) + 1);

  // Arrays of the new problem.
  double *nobj = nullptr, *nlb = nullptr, *nub = nullptr, *nrhs = nullptr, *nrng = nullptr, *nval = nullptr;
  char *nctype = nullptr, *nsense = nullptr;
  int64_t *nbeg = nullptr;
  int32_t *ncnt = nullptr, *nind = nullptr;
  MemSlab outs;
  outs.add(&nobj, f);
  outs.add(&nlb, f);
  outs.add(&nub, f);
  outs.add(&nctype, f);
  outs.add(&nbeg, f);
  outs.add(&ncnt, f);
  outs.add(&nrhs, new_rows);
  outs.add(&nsense, new_rows);
  if (d->rngval) outs.add(&nrng, new_rows);
  outs.add(&nind, static_cast<uint64_t>(new_nz));
  outs.add(&nval, static_cast<uint64_t>(new_nz));
  if (!outs.allocate()) return ZRVERR_NO_MEMORY;
  for (int32_t q = 0; q < ntouched; ++q) {
    const int32_t i = w.touched[q], r = w.new_row[i];
    if (r < 0) continue;
    nrhs[r] = d->rhs[i];
    nsense[r] = rsense[i];
    if (nrng) nrng[r] = d->rngval[i];
  }
  double offset = obj ? d->objoffset : 0.0;

  // Kept columns become new columns; fixed listed columns move their
  // values into the kept rows' right-hand sides and the offset.
  for (int32_t j = 0; j < ncols; ++j) colmap[j] = -1;
  int32_t nc = 0;
  int64_t nz = 0;
  for (int32_t q = 0; q < nlisted; ++q) {
    const int32_t j = w.listed[q];
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    if (w.keep[j]) {
      nobj[nc] = obj ? obj[j] : 0.0;
      nctype[nc] = ctype[j];
      nlb[nc] = lb[j];
      nub[nc] = ub[j];
      nbeg[nc] = nz;
      for (int64_t p = b; p < e; ++p) {
        const int32_t r = w.new_row[d->matind[p]];
        if (r < 0) continue;
        nind[nz] = r;
        nval[nz++] = d->matval[p];
      }
      ncnt[nc] = static_cast<int32_t>(nz - nbeg[nc]);
      colmap[j] = nc;
      if (revmap) revmap[nc] = j;
      ++nc;
    } else {
      const double v = lb[j];
      for (int64_t p = b; p < e; ++p) {
        const int32_t r = w.new_row[d->matind[p]];
        if (r >= 0) nrhs[r] -= d->matval[p] * v;
      }
      if (obj) offset += obj[j] * v;
    }
  }
  tick_add(ticks, entries + static_cast<uint64_t>(nlisted) + 1);

  // A quadratic objective over the kept columns: the products with fixed
  // columns move into the linear objective and the offset.
  std::vector<QuadEntry> quad;
  if (obj && lp_has_qobj(src)) {
    if (int st = restrict_quadratic(src, lb, w.listed, nlisted, colmap, nobj, &offset, &quad, ticks)) return st;
  }

  int st = 0;
  Problem *np = lp_create_named(child, &st, "");
  if (!np && !st) st = ZRVERR_NO_MEMORY;
  if (!st)
    st = chg_copylp(child, np, f, new_rows, d->objsense, nobj, nrhs, nsense, nbeg, ncnt, nind, nval, nlb, nub, nrng,
                    nullptr, nullptr);
  if (!st) st = mipdata_copy_ctype(child, np, nctype);

  // SOS sets restricted to their members with a new index.
  if (!st && sos) {
    char type = 0;
    const int64_t zero = 0;
    for (int32_t s = 0; s < sos->count && !st; ++s) {
      type = sos->types[s];
      if (type != '1' && type != '2') continue;
      int32_t m = 0;
      for (int64_t p = sos->begins[s]; p < sos->begins[s + 1]; ++p) {
        const int32_t c = colmap[sos->members[p]];
        if (c < 0) continue;
        w.sos_pos[m] = c;
        w.sos_w[m++] = sos->weights[p];
      }
      if (m >= 2) st = mipdata_add_sos(child, np, 1, m, &type, &zero, w.sos_pos, w.sos_w, nullptr);
    }
  }
  if (!st && obj) st = chg_set_objoffset(child, np, offset);
  for (size_t k = 0; k < quad.size() && !st; ++k) st = qp_chg_coef(child, np, quad[k].i, quad[k].j, quad[k].value);
  if (!st && !quad.empty()) st = lp_flush_pending(child, np);
  if (st) {
    if (np) lp_free(child, &np);
    for (int32_t j = 0; j < ncols; ++j) colmap[j] = -1;
    return st;
  }
  *out = np;
  if (infeasible) *infeasible = infeas;
  return 0;
}
