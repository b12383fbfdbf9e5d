// Aggregation of indicator columns through two-entry rows.
#include "mip/ext/indicator_aggregation.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "model/edit.h"
#include "model/glue.h"
#include "model/qpdata.h"

namespace {
constexpr double kRatioTol = 1e-13;
constexpr int64_t kNotAggregable = std::numeric_limits<int64_t>::max();

struct Pass {
  Environment *env;
  Problem *lp;
  IndicatorData *t;
  std::vector<int64_t> use;       // per column
  std::vector<double> rhs;        // per row
  std::vector<int32_t> map;       // 0 itself, k + 1 column k, -(k + 1) complement of column k
  std::vector<int64_t> row_begin, row_end;
  std::vector<int32_t> row_ind;
  std::vector<double> row_val;
  int32_t rows = 0;
};

bool near(double v, double target) { return std::fabs(v - target) <= kRatioTol; }

// The representative of column j; each complement passed flips *flip.
int32_t representative(const Pass *p, int32_t j, bool *flip) {
  // A chain is at most as long as the column count; the bound guards a
  // cycle, which a correct map never holds.
  for (size_t steps = 0; steps <= p->map.size() && p->map[j] != 0; ++steps) {
    const int32_t m = p->map[j];
    if (m < 0) *flip = !*flip;
    j = (m < 0 ? -m : m) - 1;
  }
  return j;
}

void rewire_entry(Pass *p, int32_t i) {
  IndicatorData *t = p->t;
  if (t->binary_col[i] < 0) return;
  bool flip = false;
  t->binary_col[i] = representative(p, t->binary_col[i], &flip);
  if (flip) t->state[i] = -t->state[i];
}

bool is_binary(const LpData *d, int32_t y) {
  if (!d->ctype) return false;
  return d->ctype[y] == 'B' || (d->ctype[y] == 'I' && d->lb[y] >= 0.0 && d->ub[y] <= 1.0);
}

// Removes entry q of row r in the row copy (the last entry moves into its
// place).
void drop_entry(Pass *p, int32_t r, int64_t q) {
  const int64_t last = --p->row_end[r];
  p->row_ind[q] = p->row_ind[last];
  p->row_val[q] = p->row_val[last];
}

// 1 when the indicator of entry i was replaced by y (or its complement) and
// the link row added; 0 otherwise, with nothing changed.
int substitute_indicator(Pass *p, int32_t i, int32_t y, bool complement) {
  IndicatorData *t = p->t;
  const int32_t z = t->binary_col[i];
  y = representative(p, y, &complement);
  if (y == z) return 0;
  // The link row first: without it the rewired entry would mean something
  // else.
  const int32_t ind[2] = {y, z};
  const double val[2] = {1.0, complement ? 1.0 : -1.0};
  const double rhs = complement ? 1.0 : 0.0;
  const char eq = 'E';
  const int64_t beg = 0;
  // Added at once (not through the change cache); a failure leaves no part
  // of it behind.
  if (lp_flush_pending(p->env, p->lp)) return 0;
  const int32_t before = p->lp->data->nrows;
  if (chg_add_rows(p->env, p->lp, 0, 1, 2, &rhs, &eq, &beg, ind, val, nullptr, nullptr)) {
    // The row may have been made without its entries.
    if (!lp_flush_pending(p->env, p->lp) && p->lp->data->nrows > before)
      chg_del_rows(p->env, p->lp, before, p->lp->data->nrows - 1);
    return 0;
  }
  const LpData *d = p->lp->data;
  if (d->ctype && d->ctype[y] != 'B') {
    const char bin = 'B';
    mipdata_chg_ctype(p->env, p->lp, 1, &y, &bin);
    d = p->lp->data;
  }
  for (int64_t e = d->matbeg[z]; e < d->matbeg[z] + d->matcnt[z]; ++e) {
    const int32_t r = d->matind[e];
    if (r >= p->rows) continue;
    int64_t qz = -1, qy = -1;
    for (int64_t q = p->row_begin[r]; q < p->row_end[r] && (qz < 0 || qy < 0); ++q) {
      if (p->row_ind[q] == z) qz = q;
      else if (p->row_ind[q] == y) qy = q;
    }
    if (qz < 0) continue;
    if (qy < 0) {
      --p->use[z];
      continue;
    }
    const double az = p->row_val[qz];
    if (complement) {
      p->row_val[qy] -= az;
      p->rhs[r] -= az;
    } else {
      p->row_val[qy] += az;
    }
    if (p->row_val[qy] == 0.0) {
      drop_entry(p, r, qy);
      if (p->use[y] != kNotAggregable) --p->use[y];
      // z's entry may have been the row's last one, moved into qy.
      if (qz == p->row_end[r]) qz = qy;
    }
    drop_entry(p, r, qz);
    if (p->use[z] != kNotAggregable) --p->use[z];
  }
  t->binary_col[i] = y;
  p->map[z] = complement ? -(y + 1) : y + 1;
  if (complement) t->state[i] = -t->state[i];
  if (p->use[z] != kNotAggregable) --p->use[z];
  return 1;
}

int prepare(Pass *p) {
  const LpData *d = p->lp->data;
  const int32_t n = d->ncols, m = d->nrows;
  try {
    p->use.assign(static_cast<size_t>(n), 0);
    p->rhs.assign(d->rhs, d->rhs + m);
    p->map.assign(static_cast<size_t>(n), 0);
    p->row_begin.assign(static_cast<size_t>(m) + 1, 0);
    for (int32_t j = 0; j < n; ++j) {
      p->use[j] = d->matcnt[j];
      for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) ++p->row_begin[d->matind[e] + 1];
    }
    for (int32_t r = 0; r < m; ++r) p->row_begin[r + 1] += p->row_begin[r];
    p->row_end.assign(p->row_begin.begin(), p->row_begin.end() - 1);
    p->row_ind.resize(static_cast<size_t>(p->row_begin[m]));
    p->row_val.resize(static_cast<size_t>(p->row_begin[m]));
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  for (int32_t j = 0; j < n; ++j)
    for (int64_t e = d->matbeg[j]; e < d->matbeg[j] + d->matcnt[j]; ++e) {
      const int64_t q = p->row_end[d->matind[e]]++;
      p->row_ind[q] = j;
      p->row_val[q] = d->matval[e];
    }
  p->rows = m;
  const IndicatorData *t = p->t;
  for (int32_t i = 0; i < t->count; ++i) {
    if (t->binary_col[i] >= 0 && t->binary_col[i] < n) ++p->use[t->binary_col[i]];
    if (t->target_col[i] >= 0 && t->target_col[i] < n) ++p->use[t->target_col[i]];
  }
  // Columns of a quadratic objective and of special ordered sets are not
  // aggregated through inequalities.
  if (lp_has_qobj(p->lp) && p->lp->qp && p->lp->qp->qmat) {
    const QMatrix *q = p->lp->qp->qmat;
    for (int32_t j = 0; j < n; ++j) {
      const bool quadratic = q->separable ? (q->diag && q->diag[j] != 0.0) : (q->qcnt && q->qcnt[j] > 0);
      if (quadratic) p->use[j] = kNotAggregable;
    }
  }
  if (d->sos) {
    const SosStore *s = d->sos;
    for (int64_t k = 0; k < s->begins[s->count]; ++k)
      if (s->members[k] >= 0 && s->members[k] < n) p->use[s->members[k]] = kNotAggregable;
  }
  return 0;
}

void scan_entry(Pass *p, int32_t i) {
  IndicatorData *t = p->t;
  rewire_entry(p, i);
  const int32_t z = t->binary_col[i];
  if (z < 0 || z >= static_cast<int32_t>(p->map.size())) return;
  // By offset within the column: a failed link row may have moved it.
  for (int64_t k = 0; k < p->lp->data->matcnt[z]; ++k) {
    const LpData *d = p->lp->data;
    const int32_t r = d->matind[d->matbeg[z] + k];
    if (r >= p->rows || p->row_end[r] - p->row_begin[r] != 2) continue;
    const int64_t q = p->row_begin[r];
    const bool z_first = p->row_ind[q] == z;
    if (!z_first && p->row_ind[q + 1] != z) continue;
    const int32_t y = p->row_ind[z_first ? q + 1 : q];
    const double az = p->row_val[z_first ? q : q + 1], ay = p->row_val[z_first ? q + 1 : q];
    if (p->use[z] == kNotAggregable && p->use[y] == kNotAggregable) continue;
    if (std::fabs(az) < kRatioTol || std::fabs(ay) < kRatioTol) continue;
    const double rho = ay / az, beta = p->rhs[r] / az;
    if (d->sense[r] != 'E') {
      if (!is_binary(d, y) || p->use[z] != 2) continue;
      char s = d->sense[r];
      if (az < 0.0) s = s == 'L' ? 'G' : s == 'G' ? 'L' : s;
      if (s != (t->state[i] < 0 ? 'L' : 'G')) continue;
    }
    bool complement;
    if (near(rho, 1.0) && near(beta, 1.0)) complement = true;
    else if (near(rho, -1.0) && near(beta, 0.0)) complement = false;
    else continue;
    if (substitute_indicator(p, i, y, complement)) return;
  }
}
}  // namespace

void preind_aggregate_indicators(Environment *env, Problem *lp, IndicatorData *t) {
  if (!t || t->count == 0) return;
  if (lp_flush_pending(env, lp)) return;
  Pass p{.env = env, .lp = lp, .t = t, .use = {}, .rhs = {}, .map = {}, .row_begin = {}, .row_end = {},
         .row_ind = {}, .row_val = {}, .rows = 0};
  if (prepare(&p)) return;
  TickCounter *ticks = lp_ticks(env);
  const LpData *d = lp->data;
  tick_add(ticks, static_cast<uint64_t>(d->ncols) + static_cast<uint64_t>(p.row_begin[p.rows]));
  for (int32_t i = 0; i < t->count; ++i) {
    scan_entry(&p, i);
    const int32_t z = t->binary_col[i];
    if (z >= 0 && z < lp->data->ncols) tick_add(ticks, static_cast<uint64_t>(lp->data->matcnt[z]) + 1);
  }
  for (int32_t i = 0; i < t->count; ++i) rewire_entry(&p, i);
  tick_add(ticks, static_cast<uint64_t>(t->count));
}
