// Indicator entries into rows (see indicator_transfer.h).
#include "mip/ext/indicator_transfer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/ext/indicator_table.h"
#include "model/edit.h"
#include "presolve/driver/presolve.h"
#include "runtime/nameset.h"
#include "runtime/param_access.h"

namespace {

constexpr double kTiny = 1e-10;
constexpr double kAutoLowLimit = 10.0;
constexpr double kAutoHighLimit = 1e4;
constexpr double kReachMin = 1e-10;
constexpr double kReachMax = 1e6;

// Rows gathered for one call of the row addition.
struct RowBatch {
  std::vector<double> rhs;
  std::vector<char> sense;
  std::vector<int64_t> beg;
  std::vector<int32_t> ind;
  std::vector<double> val;

  // The row s + b*z (sense) r; one coefficient when s and z are one column,
  // none for z when it is negative.
  void add(int32_t s, int32_t z, double b, char sns, double r) {
    beg.push_back(static_cast<int64_t>(ind.size()));
    if (z == s) {
      ind.push_back(s);
      val.push_back(1.0 + b);
    } else {
      if (z >= 0 && b != 0.0) {
        ind.push_back(z);
        val.push_back(b);
      }
      ind.push_back(s);
      val.push_back(1.0);
    }
    sense.push_back(sns);
    rhs.push_back(r);
  }
  int32_t count() const { return static_cast<int32_t>(rhs.size()); }
  int flush(Environment *env, Problem *lp) const {
    if (rhs.empty()) return 0;
    return chg_add_rows(env, lp, 0, count(), static_cast<int64_t>(ind.size()), rhs.data(), sense.data(), beg.data(),
                        ind.data(), val.data(), nullptr, nullptr);
  }
};

// The sense an entry has over its target's bounds: 'L' and 'G' become 'E'
// when the other side already holds.
char pair_sense(char sense, double rhs, double lower, double upper) {
  if (sense == 'L' && rhs - kTiny < lower) return 'E';
  if (sense == 'G' && upper < rhs + kTiny) return 'E';
  return sense;
}

}  // namespace

int ind_transfer_to_reduced(Environment *env, Problem *lp, Problem *red, const int32_t *col_map,
                            const int32_t *row_map) {
  PresolveData *pd = lp ? lp->presolve : nullptr;
  const IndicatorData *working = pd ? static_cast<const IndicatorData *>(pd->ind_data) : nullptr;
  if (!working || working->count <= 0 || !red) return 0;
  TickCounter *ticks = lp_ticks(env);
  // The entries' senses, sides, states and big-M rows change on the way;
  // the record's working copy stays as presolve left it.
  const size_t count = static_cast<size_t>(working->count);
  std::vector<char> senses(working->sense, working->sense + count);
  std::vector<double> sides(working->rhs, working->rhs + count);
  std::vector<int32_t> states(working->state, working->state + count), rows_of(working->bigm_row, working->bigm_row + count);
  IndicatorData view = *working;
  view.sense = senses.data();
  view.rhs = sides.data();
  view.state = states.data();
  view.bigm_row = rows_of.data();
  IndicatorData *t = &view;
  lp_unscale(env, red);
  const LpData *rd = red->data;
  const int32_t n = rd->ncols;
  const double ftol = kParamEprhs.get(env), itol = std::max(kTiny, kParamEpint.get(env));
  const double p = pd->p2097;
  double lo_limit = p, hi_limit = p;
  if (p < 0) {
    lo_limit = kAutoLowLimit;
    hi_limit = kParamNumericalemphasis.get(env) == 0 && t->from_model == 1 ? kAutoHighLimit : kAutoLowLimit;
  }

  // Every entry still in use must have its columns in red.
  std::vector<int32_t> zc(static_cast<size_t>(t->count), -1), sc(static_cast<size_t>(t->count), -1);
  for (int32_t k = 0; k < t->count; ++k) {
    if (t->state[k] == IND_STATE_DROPPED) continue;
    const int32_t z = t->binary_col[k], s = t->target_col[k];
    // An entry without a binary acts as if the binary were at 0: never
    // (active on one) or always (active on zero).
    if (z < 0 && t->state[k] == IND_STATE_ACTIVE_ON_ONE) {
      t->state[k] = IND_STATE_DROPPED;
      continue;
    }
    if (z < 0 && t->state[k] == IND_STATE_ACTIVE_ON_ZERO) t->state[k] = IND_STATE_ALWAYS_ACTIVE;
    const int32_t zr = z >= 0 && z < pd->col_count ? col_map[z] : -1;
    const int32_t sr = s >= 0 && s < pd->col_count ? col_map[s] : -1;
    if (sr < 0 || sr >= n || (t->state[k] != IND_STATE_ALWAYS_ACTIVE && (zr < 0 || zr >= n)))
      return ZRVERR_INDEX_RANGE;
    zc[static_cast<size_t>(k)] = zr;
    sc[static_cast<size_t>(k)] = sr;
  }
  auto lower = [&](int32_t k) { return rd->lb[sc[static_cast<size_t>(k)]]; };
  auto upper = [&](int32_t k) { return rd->ub[sc[static_cast<size_t>(k)]]; };
  auto live = [&](int32_t k) {
    return t->state[k] == IND_STATE_ACTIVE_ON_ONE || t->state[k] == IND_STATE_ACTIVE_ON_ZERO;
  };

  const int32_t r0 = rd->nrows;
  RowBatch rows;
  // 1. Complementary pairs on one target and one binary: one exact row.
  if (hi_limit > 0) {
    std::vector<int32_t> up_entry(static_cast<size_t>(n), -1), down_entry(static_cast<size_t>(n), -1);
    for (int32_t k = 0; k < t->count; ++k) {
      if (t->state[k] == IND_STATE_ACTIVE_ON_ONE) up_entry[static_cast<size_t>(sc[static_cast<size_t>(k)])] = k;
      else if (t->state[k] == IND_STATE_ACTIVE_ON_ZERO)
        down_entry[static_cast<size_t>(sc[static_cast<size_t>(k)])] = k;
    }
    for (int32_t j = 0; j < n; ++j) {
      const int32_t i1 = up_entry[static_cast<size_t>(j)], i0 = down_entry[static_cast<size_t>(j)];
      if (i1 < 0 || i0 < 0 || t->binary_col[i1] != t->binary_col[i0]) continue;
      const double lj = rd->lb[j], uj = rd->ub[j];
      const char e1 = pair_sense(t->sense[i1], t->rhs[i1], lj, uj), e0 = pair_sense(t->sense[i0], t->rhs[i0], lj, uj);
      char combined;
      if (e1 == e0) combined = e1;
      else if (e1 == 'E') combined = e0;
      else if (e0 == 'E') combined = e1;
      else continue;
      const double rhs1 = t->rhs[i1], rhs0 = t->rhs[i0];
      if (!(std::fabs(rhs0) <= hi_limit && std::fabs(rhs0 - rhs1) <= hi_limit)) continue;
      rows.add(j, zc[static_cast<size_t>(i1)], rhs0 - rhs1, combined, rhs0);
      for (const int32_t i : {i1, i0}) {
        if (combined == 'E' || t->sense[i] == combined) t->state[i] = IND_STATE_DROPPED;
        else t->sense[i] = combined == 'G' ? 'L' : 'G';
      }
    }
    tick_add(ticks, static_cast<uint64_t>(t->count) + static_cast<uint64_t>(n));
  }

  // 2. Integer targets round their side; big-M coefficients decide each
  // entry's fate (w: 0 no row, > 0 row only, < 0 row and entry).
  std::vector<double> w(static_cast<size_t>(t->count), 0.0);
  int32_t kept = 0;
  int32_t next_row = r0 + rows.count();
  for (int32_t k = 0; k < t->count; ++k) {
    // Rows follow the entries' order: an unconditional entry's plain row
    // takes its place among the big-M rows.
    if (t->state[k] == IND_STATE_ALWAYS_ACTIVE) ++next_row;
    if (!live(k)) continue;
    const int32_t s = sc[static_cast<size_t>(k)];
    double &rhs = t->rhs[k];
    const char ctype = rd->ctype ? rd->ctype[s] : 'C';
    if (ctype != 'C' && t->sense[k] != 'E')
      rhs = t->sense[k] == 'L' ? std::floor(rhs + itol) : std::ceil(rhs - itol);
    if (t->bigm_row[k] >= 0) t->bigm_row[k] = t->bigm_row[k] < pd->row_count ? row_map[t->bigm_row[k]] : -1;
    double &wk = w[static_cast<size_t>(k)];
    char sense = t->sense[k];
    if (t->bigm_row[k] < 0 && hi_limit > 0) {
      const double l = lower(k), u = upper(k);
      if (sense == 'E') sense = rhs - kTiny < l ? 'L' : rhs + kTiny <= u ? 'E' : 'G';
      if (sense == 'L' || sense == 'G') {
        const bool leq = sense == 'L';
        if (leq ? u <= rhs + ftol : l >= rhs - ftol) {
          t->state[k] = IND_STATE_DROPPED;
          continue;
        }
        const double M = leq ? u - rhs : rhs - l;
        if (M < hi_limit) {
          wk = M;
          if (M >= lo_limit) {
            wk = -M;
            t->bigm_row[k] = next_row;
          }
          ++next_row;
        }
      }
    }
    if (wk != 0.0) t->sense[k] = sense;
    if (wk <= 0.0) ++kept;
  }

  // 3. The rows: unconditional entries as plain rows, big-M rows.
  for (int32_t k = 0; k < t->count; ++k) {
    const int32_t s = sc[static_cast<size_t>(k)], z = zc[static_cast<size_t>(k)];
    const double wk = w[static_cast<size_t>(k)];
    if (wk == 0.0) {
      if (t->state[k] == IND_STATE_ALWAYS_ACTIVE) rows.add(s, -1, 0.0, t->sense[k], t->rhs[k]);
      continue;
    }
    const double A = std::fabs(wk), rhs = t->rhs[k];
    const bool one = t->state[k] == IND_STATE_ACTIVE_ON_ONE;
    if (t->sense[k] == 'L') rows.add(s, z, one ? A : -A, 'L', one ? rhs + A : rhs);
    else rows.add(s, z, one ? -A : A, 'G', one ? rhs - A : rhs);
  }
  tick_add(ticks, 2 * static_cast<uint64_t>(t->count) + 1);
  // The rows go in first: a table handed to a problem that did not come
  // from the model is dropped by any later change of the model.
  if (int st = rows.flush(env, red)) return st;
  if (int st = lp_flush_pending(env, red)) return st;
  if (kept == 0) return 0;

  // 5.-7. red's own table.
  IndicatorData *out = nullptr;
  int st = ind_create(kept, &out);
  if (st) return st;
  out->from_model = 0;
  const bool named = t->names != nullptr;
  for (int32_t k = 0; k < t->count && !st; ++k) {
    if (!live(k) || w[static_cast<size_t>(k)] > 0.0) continue;
    const char *name = named && k < nameset_count(t->names) ? nameset_get(t->names, k) : nullptr;
    st = ind_add(out, zc[static_cast<size_t>(k)], sc[static_cast<size_t>(k)],
                 t->state[k] == IND_STATE_ACTIVE_ON_ZERO ? 1 : 0, t->sense[k], t->bigm_row[k], t->rhs[k], name, ticks);
  }
  if (!st) {
    out->retired = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(out->count > 0 ? out->count : 1),
                                                     sizeof(int32_t)));
    out->bigm = static_cast<double *>(mem_calloc(static_cast<uint64_t>(out->count > 0 ? out->count : 1),
                                                 sizeof(double)));
    if (!out->retired || !out->bigm) st = ZRVERR_NO_MEMORY;
  }
  const int32_t columns = std::max(rd->colcap, n);
  if (!st) st = ind_build_by_binary(out, columns, 1, ticks);
  if (!st) st = ind_build_by_target(out, columns, 1, ticks);
  if (!st) {
    for (int32_t k = 0; k < out->count; ++k) {
      const int32_t s = out->target_col[k];
      const double l = rd->lb[s], u = rd->ub[s], rhs = out->rhs[k];
      double reach = out->sense[k] == 'L' ? u - rhs : out->sense[k] == 'G' ? rhs - l : std::max(rhs - l, u - rhs);
      out->bigm[k] = std::clamp(reach, kReachMin, kReachMax);
    }
    st = ind_table_install(env, red, out);
  }
  if (st) ind_free_data(&out);
  return st;
}

int ind_add_bigm_rows(Environment *env, const IndicatorData *t, Problem *lp, double cap) {
  if (!t || !lp) return 0;
  if (int st = lp_flush_pending(env, lp)) return st;
  const LpData *d = lp->data;
  RowBatch rows;
  for (int32_t k = 0; k < t->count; ++k) {
    const int32_t state = t->state[k];
    if ((state != IND_STATE_ACTIVE_ON_ONE && state != IND_STATE_ACTIVE_ON_ZERO) || t->bigm_row[k] >= 0) continue;
    const int32_t s = t->target_col[k], z = t->binary_col[k];
    if (s < 0 || s >= d->ncols || z >= d->ncols) return ZRVERR_INDEX_RANGE;
    // Without a binary the entry acts as if its binary were at 0.
    if (z < 0 && state == IND_STATE_ACTIVE_ON_ONE) continue;
    const bool one = state == IND_STATE_ACTIVE_ON_ONE;
    const double rhs = t->rhs[k];
    if (t->sense[k] == 'L' || t->sense[k] == 'E') {
      const double M = std::min(std::fabs(d->ub[s] - rhs), cap);
      rows.add(s, z, one ? M : -M, 'L', one ? rhs + M : rhs);
    }
    if (t->sense[k] == 'G' || t->sense[k] == 'E') {
      const double M = std::min(std::fabs(rhs - d->lb[s]), cap);
      rows.add(s, z, one ? -M : M, 'G', one ? rhs - M : rhs);
    }
  }
  tick_add(lp_ticks(env), static_cast<uint64_t>(t->count) + 1);
  if (int st = rows.flush(env, lp)) return st;
  return lp_flush_pending(env, lp);
}
