// The SOS reductions of the MIP presolve (mip/presolve/sos_reductions.h).
//
// A pass over the record's copy of the sets: the bounds first (impossible
// and settled sets), then the rows of each remaining set, then the
// compaction of the copy and the marking of the surviving members. While a
// set is examined its members carry no SOS bits in col_keep; the only
// fixings made meanwhile put members at zero, which no set forbids, and the
// rows removed here hand no emptied column to the empty-column reduction
// (that one reads the bits, and runs again once they are back).
#include "mip/presolve/sos_reductions.h"

#include <cmath>

#include "model/glue.h"
#include "model/mipparts.h"
#include "presolve/driver/presolve.h"
#include "presolve/postsolve/postsolve_records.h"
#include "presolve/reductions/multi_line_reductions.h"
#include "presolve/working/column_lattice.h"
#include "presolve/working/mip_presolve_utilities.h"
#include "runtime/channel.h"
#include "runtime/nameset.h"
#include "runtime/param_access.h"
#include "runtime/status_codes.h"

namespace {

constexpr double kNotMember = 1e20;   // coefficient slot of a column outside the set
constexpr double kUnbounded = 1e75;   // a contribution without bound
constexpr double kBinaryUpper = 1.0000000001;
constexpr double kPartitionRhsTol = 1e-10;
constexpr double kPartitionCoefTol = 1e-13;
constexpr double kRedundancyTol = 1e-10;
constexpr double kHugeCoef = 5e19;

bool removed(const PresolveData *pd, int32_t j) { return pd->col_active[j] < 0; }
bool is_infinite(double bound) { return std::fabs(bound) >= PRE_INF; }
bool continuous(const PresolveData *pd, int32_t j) {
  const char t = pd->col_type ? pd->col_type[j] : 'C';
  return t == 'C' || t == 'c';
}

// A member whose value cannot be zero: a removed one fixed away from zero,
// or one whose bounds exclude zero (feasibility tolerance for continuous
// members, integrality tolerance for the others).
bool forced_nonzero(const PresolveData *pd, int32_t j) {
  const double t = continuous(pd, j) ? pd->feas_tol : pd->int_tol;
  const double lb = pd->col_lb[j], ub = pd->col_ub[j];
  if (removed(pd, j)) return std::fabs(lb) > t;
  return lb > t || ub < -t;
}

// Bounds widened outward by one rounding step before they enter a sum.
double widened_upper(double u) { return u > 0 ? u * 1.0000000000000002 : u * 0.9999999999999997; }
double widened_lower(double l) { return l > 0 ? l * 0.9999999999999997 : l * 1.0000000000000002; }

// What a member at its upper bound adds to a row: 0 without coefficient,
// +-kUnbounded for an infinite bound.
double at_upper(double a, double ub) {
  if (a == 0.0) return 0.0;
  if (is_infinite(ub)) return a > 0 ? kUnbounded : -kUnbounded;
  return a * ub;
}

// Messages that name findings of the user's problem, and summary lines.
Channel *findings_channel(Environment *env, const PresolveData *pd) {
  if (pd->origin != 0 || pd->quiet || kParamPresolveDisplay.get(env) == 0) return nullptr;
  return env->chan_results;
}
Channel *summary_channel(Environment *env) {
  return kParamPresolveDisplay.get(env) != 0 ? env->chan_results : nullptr;
}

template <class T> bool alloc_zeroed(T **p, int64_t n) {
  *p = static_cast<T *>(mem_calloc(static_cast<uint64_t>(n > 0 ? n : 1), sizeof(T)));
  return *p != nullptr;
}

void scratch_free(SosRowScratch *w) {
  mem_free(&w->row_members);
  mem_free(&w->rows);
  mem_free(&w->span_pos);
  mem_free(&w->coef);
  mem_free(&w->pair_fails);
}

int scratch_alloc(const PresolveData *pd, const SosStore *s, SosRowScratch *w) {
  *w = SosRowScratch{};
  if (!alloc_zeroed(&w->row_members, pd->row_count) || !alloc_zeroed(&w->rows, pd->row_count) ||
      !alloc_zeroed(&w->span_pos, pd->col_count) || !alloc_zeroed(&w->coef, pd->col_count) ||
      !alloc_zeroed(&w->pair_fails, s->begins[s->count])) {
    scratch_free(w);
    return ZRVERR_NO_MEMORY;
  }
  for (int32_t j = 0; j < pd->col_count; ++j) {
    w->span_pos[j] = -1;
    w->coef[j] = kNotMember;
  }
  return 0;
}

// One set's view during its row tests: its span (the members from the first
// to the last one with a nonzero upper bound) and, for a '2' set, whether
// the partition row holds the span's two ends.
struct SetView {
  const int32_t *members;  // the set's members, span first at members[first]
  int64_t first, span;
  bool sos2;
  int32_t partition;       // -1: none
  bool first_in_partition, last_in_partition;
};

// The first collected equality row sum x = 1 over span members only that
// holds the whole span ('1') or the span without possibly its ends ('2').
void find_partition_row(const PresolveData *pd, const SosRowScratch *w, int32_t nrows, SetView *v,
                        uint64_t *work) {
  v->partition = -1;
  for (int32_t t = 0; t < nrows; ++t) {
    const int32_t r = w->rows[t];
    if (pd->row_sense[r] != 'E' || std::fabs(pd->row_rhs[r] - 1.0) > kPartitionRhsTol) continue;
    int64_t in_row = 0;
    bool ok = true, has_first = false, has_last = false;
    for (int64_t k = pd->row_beg[r]; k < pd->row_end[r] && ok; ++k) {
      const int32_t j = pd->row_ind[k];
      if (pd->col_active[j] <= 0) continue;
      const int32_t pos = w->span_pos[j];
      ok = pos >= 0 && std::fabs(pd->row_val[k] - 1.0) <= kPartitionCoefTol;
      ++in_row;
      has_first = has_first || pos == 0;
      has_last = has_last || pos == v->span - 1;
    }
    *work += static_cast<uint64_t>(pd->row_end[r] - pd->row_beg[r]);
    if (!ok) continue;
    const int64_t covered = v->sos2 ? in_row + !has_first + !has_last : in_row;
    if (covered != v->span) continue;
    v->partition = r;
    v->first_in_partition = has_first;
    v->last_in_partition = has_last;
    return;
  }
}

// A '1' set whose span is covered by its partition row and whose members lie
// in [0, 1]: the row alone then keeps at most one member at 1, so the
// members become binaries and the set is retired.
int binaries_from_partition(Environment *env, PresolveData *pd, SosStore *s, int32_t set, const SetView &v) {
  TickCounter *ticks = lp_ticks(env);
  for (int64_t q = 0; q < v.span; ++q) {
    const int32_t j = v.members[v.first + q];
    if (!removed(pd, j) && pd->col_ub[j] > kBinaryUpper) return 0;
  }
  s->types[set] = 'k';
  for (int64_t q = 0; q < v.span; ++q) {
    const int32_t j = v.members[v.first + q];
    if (removed(pd, j)) continue;
    if (continuous(pd, j) && pd->row_int_count)
      for (int64_t k = pd->col_beg[j]; k < pd->col_end[j]; ++k)
        if (pd->row_active[pd->col_ind[k]] > 0) pd->row_int_count[pd->col_ind[k]]++;
    pd->col_type[j] = 'B';
    if (pd->col_lattice) prop_lattice_set_type(pd->col_lattice, j, 'B');
    if (int st = presolve_tighten_bound_from_row(env, pd, j, v.partition, 0, &pd->bound_changes, pd->col_lb[j],
                                                 pd->col_ub[j]))
      return st;
    if (pd->wl_mode != 0) presolve_mark_changed(pd, j, 1, 0, ticks);
  }
  return 0;
}

// The range of what the members add to the row under test (coefficients in
// the scratch slots), each side possibly unbounded.
struct MemberRange {
  double lo = 0.0, hi = 0.0;
  bool lo_unbounded = false, hi_unbounded = false;
  void take(double value) {
    if (value >= kUnbounded) hi_unbounded = true;
    else if (value <= -kUnbounded) lo_unbounded = true;
    else lo = std::fmin(lo, value), hi = std::fmax(hi, value);
  }
};

// Range of a pair of adjacent span members (q, q + 1) of a '2' set with a
// partition row: both in the row, they split its 1 between them; an end
// missing from the row rides on its neighbour at 1.
void pair_range(const PresolveData *pd, const SosRowScratch *w, const SetView &v, int64_t q, double *lo,
                double *hi) {
  const int32_t u = v.members[v.first + q], x = v.members[v.first + q + 1];
  const double au = w->coef[u], ax = w->coef[x];
  const bool u_missing = q == 0 && !v.first_in_partition;
  const bool x_missing = q + 1 == v.span - 1 && !v.last_in_partition;
  if (!u_missing && !x_missing) {
    *lo = std::fmin(au, ax), *hi = std::fmax(au, ax);
    return;
  }
  const double base = u_missing ? ax : au;
  const double end = u_missing ? at_upper(au, pd->col_ub[u]) : at_upper(ax, pd->col_ub[x]);
  const double other = std::fabs(end) >= kUnbounded ? end : base + end;
  *lo = std::fmin(base, other), *hi = std::fmax(base, other);
}

// The tests of one row r holding at least two members.
int test_row(Environment *env, PresolveData *pd, SosRowScratch *w, const SetView &v, int32_t r, int32_t *fixed,
             uint64_t *work) {
  // The row's non-members give the finite parts F (maximum) and S (minimum)
  // of their activity with their infinite terms counted; the members'
  // coefficients go into their slots.
  double F = 0.0, S = 0.0;
  int32_t f_inf = 0, s_inf = 0;
  bool huge = false;
  for (int64_t k = pd->row_beg[r]; k < pd->row_end[r] && !huge; ++k) {
    const int32_t j = pd->row_ind[k];
    if (pd->col_active[j] <= 0) continue;
    const double a = pd->row_val[k];
    if (std::fabs(a) > kHugeCoef) {
      huge = true;
      break;
    }
    if (w->coef[j] != kNotMember) {
      w->coef[j] = a;
      continue;
    }
    const double lb = pd->col_lb[j], ub = pd->col_ub[j];
    const double up = a > 0 ? ub : lb, down = a > 0 ? lb : ub;
    if (is_infinite(up)) ++f_inf;
    else F += a * (a > 0 ? widened_upper(up) : widened_lower(up));
    if (is_infinite(down)) ++s_inf;
    else S += a * (a > 0 ? widened_lower(down) : widened_upper(down));
  }
  *work += 2 * static_cast<uint64_t>(pd->row_end[r] - pd->row_beg[r]);
  const char sense = pd->row_sense[r];
  const bool max_fin = f_inf == 0, min_fin = s_inf == 0;
  const bool usable = (min_fin && (max_fin || sense != 'G')) || (!min_fin && max_fin && sense != 'L');
  int st = 0;
  if (!huge && usable) {
    MemberRange m;
    if (!v.sos2) {
      for (int64_t q = 0; q < v.span; ++q) {
        const int32_t j = v.members[v.first + q];
        if (!removed(pd, j)) m.take(at_upper(w->coef[j], pd->col_ub[j]));
      }
    } else {
      for (int64_t q = 0; q < v.span; ++q) {
        const bool missing = (q == 0 && !v.first_in_partition) || (q == v.span - 1 && !v.last_in_partition);
        if (!missing) m.take(w->coef[v.members[v.first + q]]);
      }
      for (int64_t q = 0; q + 1 < v.span; ++q) {
        double lo, hi;
        pair_range(pd, w, v, q, &lo, &hi);
        m.take(lo);
        m.take(hi);
      }
    }
    const double K = pd->row_rhs[r], O = 100.0 * pd->feas_tol;
    const bool max_side = max_fin && !m.hi_unbounded, min_side = min_fin && !m.lo_unbounded;
    if (((sense == 'L' || sense == 'E') && min_side && m.lo + S > K + O) ||
        ((sense == 'G' || sense == 'E') && max_side && F + m.hi < K - O)) {
      st = ZRVERR_PRESOLVE_INFEASIBLE;
    } else if ((sense == 'L' && max_side && F + m.hi < K + kRedundancyTol) ||
               (sense == 'G' && min_side && m.lo + S > K - kRedundancyTol)) {
      st = presolve_remove_row(env, pd, pd->row_beg, pd->row_end, pd->row_ind, pd->row_active, pd->col_active, r,
                               0, 1);
    } else {
      // Members the row excludes: with one of them away from zero (and its
      // partner, for a '2' set) the row cannot be met.
      const double am = max_side ? K - F - O : -kUnbounded, bm = min_side ? K - S + O : kUnbounded;
      if (!v.sos2) {
        for (int64_t q = 0; q < v.span && !st; ++q) {
          const int32_t j = v.members[v.first + q];
          if (removed(pd, j)) continue;
          const double a = w->coef[j], c = at_upper(a, pd->col_ub[j]);
          if ((sense != 'L' && a >= 0 && c < am) || (sense != 'G' && a <= 0 && c > bm)) {
            st = mip_presolve_fix_zero(env, pd, j);
            ++*fixed;
          }
        }
      } else {
        for (int64_t q = 0; q + 1 < v.span; ++q) {
          double lo, hi;
          pair_range(pd, w, v, q, &lo, &hi);
          w->pair_fails[q] = (sense != 'L' && hi < am) || (sense != 'G' && lo > bm);
        }
        for (int64_t q = 0; q < v.span && !st; ++q) {
          const bool before = q == 0 || w->pair_fails[q - 1], after = q == v.span - 1 || w->pair_fails[q];
          const int32_t j = v.members[v.first + q];
          if (before && after && !removed(pd, j)) {
            st = mip_presolve_fix_zero(env, pd, j);
            ++*fixed;
          }
        }
      }
    }
  }
  for (int64_t k = pd->row_beg[r]; k < pd->row_end[r]; ++k)
    if (w->coef[pd->row_ind[k]] != kNotMember) w->coef[pd->row_ind[k]] = 0.0;
  return st;
}

int examine_set(Environment *env, PresolveData *pd, SosStore *s, int32_t set, SosRowScratch *w, int32_t *fixed) {
  const int64_t b = s->begins[set], e = s->begins[set + 1];
  SetView v{};
  v.members = s->members + b;
  v.sos2 = s->types[set] == '2';
  int64_t first = -1, last = -1;
  for (int64_t p = 0; p < e - b; ++p) {
    const int32_t j = v.members[p];
    if (pd->col_lb[j] != 0.0) return 0;
    if (pd->col_ub[j] != 0.0) {
      if (first < 0) first = p;
      last = p;
    }
  }
  if (first < 0 || last - first + 1 < 2 || (v.sos2 && last - first + 1 == 2)) return 0;
  v.first = first;
  v.span = last - first + 1;
  uint64_t work = static_cast<uint64_t>(e - b);
  int32_t nrows = 0;
  for (int64_t p = 0; p < e - b; ++p) {
    const int32_t j = v.members[p];
    if (removed(pd, j)) continue;
    w->coef[j] = 0.0;
    if (p >= first && p <= last) w->span_pos[j] = static_cast<int32_t>(p - first);
    for (int64_t k = pd->col_beg[j]; k < pd->col_end[j]; ++k) {
      const int32_t r = pd->col_ind[k];
      if (pd->row_active[r] > 0 && w->row_members[r]++ == 0) w->rows[nrows++] = r;
    }
    work += static_cast<uint64_t>(pd->col_end[j] - pd->col_beg[j]);
  }
  find_partition_row(pd, w, nrows, &v, &work);
  int st = 0;
  if (!v.sos2 && v.partition >= 0) {
    st = binaries_from_partition(env, pd, s, set, v);
  } else if (!v.sos2 || v.partition >= 0) {
    for (int32_t t = 0; t < nrows && !st; ++t) {
      const int32_t r = w->rows[t];
      if (r != v.partition && w->row_members[r] >= 2 && pd->row_active[r] > 0)
        st = test_row(env, pd, w, v, r, fixed, &work);
    }
  }
  for (int32_t t = 0; t < nrows; ++t) w->row_members[w->rows[t]] = 0;
  for (int64_t p = 0; p < e - b; ++p) {
    w->coef[v.members[p]] = kNotMember;
    w->span_pos[v.members[p]] = -1;
  }
  tick_add(lp_ticks(env), work);
  return st;
}

// The bounds of each live set, then its rows. Stops at the first failure.
int reduce_sets(Environment *env, PresolveData *pd, SosStore *s, SosRowScratch *w, int64_t *eliminated,
                int64_t *fixed) {
  TickCounter *ticks = lp_ticks(env);
  for (int32_t k = 0; k < s->count; ++k) {
    const char type = s->types[k];
    if (type != '1' && type != '2') continue;
    const int64_t b = s->begins[k], e = s->begins[k + 1];
    int64_t forced = 0, last = -1, before_last = -1;
    for (int64_t p = b; p < e; ++p) {
      const int32_t j = s->members[p];
      if (pd->col_keep) pd->col_keep[j] &= ~PRE_KEEP_SOS;
      if (forced_nonzero(pd, j)) ++forced, before_last = last, last = p;
    }
    tick_add(ticks, static_cast<uint64_t>(e - b) + 1);
    const bool sos2 = type == '2';
    if ((!sos2 && forced >= 2) || (sos2 && (forced >= 3 || (forced == 2 && last - before_last != 1)))) {
      if (Channel *ch = findings_channel(env, pd))
        msg_printf(ch, "Inconsistency between regular and SOS constraints.\n");
      return ZRVERR_PRESOLVE_INFEASIBLE;
    }
    if ((!sos2 && forced == 1) || (sos2 && forced == 2)) {
      // Settled: the forced members are its nonzeros, every other is zero.
      for (int64_t p = b; p < e; ++p) {
        const int32_t j = s->members[p];
        if (removed(pd, j)) continue;
        if (forced_nonzero(pd, j)) {
          if (pd->wl_mode != 0) presolve_mark_changed(pd, j, 1, 0, ticks);
          continue;
        }
        if (int st = mip_presolve_fix_zero(env, pd, j)) return st;
        ++*fixed;
      }
      s->types[k] = 'k';
      ++*eliminated;
      continue;
    }
    if (sos2 && forced == 1)
      for (int64_t p = b; p < e; ++p) {
        const int32_t j = s->members[p];
        if ((p >= last - 1 && p <= last + 1) || removed(pd, j)) continue;
        if (int st = mip_presolve_fix_zero(env, pd, j)) return st;
        ++*fixed;
      }
    int32_t n = 0;
    const int st = mip_presolve_sos_rows(env, pd, k, w, &n);
    *fixed += n;
    if (s->types[k] != type) ++*eliminated;
    if (st) return st;
  }
  return 0;
}

// Members at zero leave their sets ('2' sets keep the zeros inside their
// span); sets that can no longer be broken are dropped (counted), retired
// ones too (not counted); the map of the problem's sets follows. marks: one
// int per set.
void compact_sets(PresolveData *pd, SosStore *s, int32_t *marks, int64_t *eliminated, TickCounter *ticks) {
  int32_t kept = 0;
  int64_t out = 0;
  const int32_t count = s->count;
  for (int32_t k = 0; k < count; ++k) {
    const int64_t b = s->begins[k], e = s->begins[k + 1];
    const char type = s->types[k];
    marks[k] = -1;
    if (type != '1' && type != '2') continue;
    int64_t first = -1, last = -1, nonzero = 0;
    for (int64_t p = b; p < e; ++p) {
      const int32_t j = s->members[p];
      if (pd->col_lb[j] == 0.0 && pd->col_ub[j] == 0.0) continue;
      if (first < 0) first = p;
      last = p;
      ++nonzero;
    }
    if ((type == '1' && nonzero <= 1) || (type == '2' && (first < 0 || last - first + 1 <= 2))) {
      ++*eliminated;
      continue;
    }
    s->begins[kept] = out;
    s->types[kept] = type;
    for (int64_t p = first; p <= last; ++p) {
      const int32_t j = s->members[p];
      if (type == '1' && pd->col_lb[j] == 0.0 && pd->col_ub[j] == 0.0) continue;
      s->members[out] = j;
      s->weights[out] = s->weights[p];
      ++out;
    }
    marks[k] = kept++;
  }
  tick_add(ticks, static_cast<uint64_t>(count) + static_cast<uint64_t>(s->begins[count]));
  s->begins[kept] = out;
  if (kept > 0 && s->names) nameset_delete_marked(s->names, marks);
  s->count = kept;
  for (int32_t p = 0; p < pd->sos_count; ++p)
    if (pd->sos_status[p] >= 0) pd->sos_status[p] = pd->sos_status[p] < count ? marks[pd->sos_status[p]] : -1;
  if (kept == 0) {
    mipdata_sos_record_free(&s);
    pd->sos_data = nullptr;
  }
}

}  // namespace

int mip_presolve_fix_zero(Environment *env, PresolveData *pd, int32_t col) {
  // A removed column is left as it is, whatever its fate says: fixing it
  // again would count it twice.
  if (pd->col_active[col] < 0) return 0;
  int st = presolve_fix_column(pd, col, 0.0);
  if (!st) st = presolve_fix_column_at_bound(env, pd, col, 2);
  return st;
}

int mip_presolve_sos_rows(Environment *env, PresolveData *pd, int32_t set, SosRowScratch *scratch, int32_t *fixed) {
  *fixed = 0;
  SosStore *s = presolve_sos_copy(pd);
  if (!s || set < 0 || set >= s->count || (s->types[set] != '1' && s->types[set] != '2')) return 0;
  return examine_set(env, pd, s, set, scratch, fixed);
}

int mip_presolve_sos(Environment *env, Problem *lp, PresolveData *pd) {
  TickCounter *ticks = lp_ticks(env);
  SosStore *s = presolve_sos_copy(pd);
  int64_t eliminated = 0, fixed = 0;
  int st = 0;
  if (s && s->count > 0) {
    SosRowScratch w;
    if (scratch_alloc(pd, s, &w)) return ZRVERR_NO_MEMORY;
    auto *marks = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(s->count)));
    if (!marks) {
      scratch_free(&w);
      return ZRVERR_NO_MEMORY;
    }
    st = reduce_sets(env, pd, s, &w, &eliminated, &fixed);
    scratch_free(&w);
    if (!st) {
      compact_sets(pd, s, marks, &eliminated, ticks);
      presolve_mark_sos_members(pd, pd->col_keep, ticks);
    }
    mem_free(&marks);
  }
  if (!st && (eliminated > 0 || fixed > 0)) {
    st = presolve_empty_rows(env, lp);
    if (!st) pd->other_count_2 += static_cast<int32_t>(eliminated);
  }
  if (eliminated > 0)
    if (Channel *ch = summary_channel(env))
      msg_printf(ch, "MIP Presolve eliminated %lld redundant SOS constraints.\n", static_cast<long long>(eliminated));
  return st;
}
