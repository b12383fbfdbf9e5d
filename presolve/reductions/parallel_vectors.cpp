// Parallel-vector detection over the rows or the columns of the working
// problem, and the row-mode pair handler. One routine serves both
// orientations: vectors are bucketed by their active entry count, ordered by
// a hash of their support, and only runs of equal keys are compared; long
// runs are split first by a key built from seeded pseudo-random weights of
// their coefficients, and what remains is compared along chains.
#include <cmath>
#include <cstring>

#include "presolve/reductions/reduction_helpers.h"
#include "presolve/reductions/multi_line_reductions.h"
#include "presolve/postsolve/postsolve_records.h"
#include "presolve/driver/presolve_modules.h"
#include "runtime/mt/team.h"
#include "runtime/params.h"
#include "runtime/sort.h"

using namespace prered;

int presolve_vector_ratio(const int64_t *beg, const int64_t *end, const int32_t *ind, const double *val,
                          const int32_t *other_active, int32_t p, int32_t q, double *ratio, TickCounter *ticks) {
  int64_t i = beg[p], ie = end[p], k = beg[q], ke = end[q];
  int64_t walked = 0;
  double t = 0.0, f = 0.0;
  bool first = true;
  *ratio = 0.0;
  for (;;) {
    while (i < ie && other_active[ind[i]] <= 0) i++, walked++;
    while (k < ke && other_active[ind[k]] <= 0) k++, walked++;
    if (i >= ie || k >= ke) break;
    walked += 2;
    if (ind[i] != ind[k] || val[k] == 0.0) {
      tick_add(ticks, 2 * walked + 1);
      return 0;
    }
    double quo = val[i] / val[k];
    if (first) {
      t = f = quo;
      first = false;
    } else {
      if (quo < t) t = quo;
      if (quo > f) f = quo;
    }
    i++, k++;
  }
  tick_add(ticks, 2 * walked + 1);
  if (first || t * f < 0.0 || t == 0.0) return 0;
  double u = std::fabs(1.0 - f / t);
  if (u <= 0.01) *ratio = 0.5 * (t + f);
  return u <= 1e-10 ? 1 : 0;
}

double presolve_support_hash(const int32_t *other_active, int64_t length, const int32_t *indices) {
  double s1 = 0.0, s2 = 0.0;
  for (int64_t k = 0; k < length; k++) {
    int32_t i = indices[k];
    if (other_active[i] <= 0) continue;
    s1 += static_cast<double>(i) + 1.0;
    s2 += 1.0 / (static_cast<double>(i) + 1.0);
  }
  return std::sqrt(s1) + std::sqrt(s2);
}

namespace {

// State of one detection pass.
struct ParScan {
  Environment *env;
  Problem *lp;
  PresolveData *d;
  int mode;  // 1 rows, 0 columns
  const int64_t *beg, *end;
  const int32_t *ind;
  const double *val;
  int32_t *own_active;
  int32_t *other_active;
  ParallelPairHandler handler;
  double *key;
  double *sec;  // scratch keys of one run
  uint64_t seed;
  TickCounter *ticks;
  // Groups of parallel integer columns (column mode of a MIP with grouping
  // on): group g is (grp_col[k], grp_mult[k]) for k in [grp_start[g],
  // grp_start[g+1]); grp_start[ngroups] is where the open group starts.
  bool grouping;
  int32_t ngroups;
  int64_t *grp_start;
  int32_t *grp_col;
  double *grp_mult;
  char *grouped;  // per vector: member of a group of this pass
};

bool live(const ParScan &s, int32_t v) { return s.own_active[v] > 0; }

// Compares p and q through the handler: *ratio the group ratio it reports
// (0 without grouping or when ratio is not wanted), *compared whether it
// treated the pair as comparable.
int compare(ParScan &s, int32_t p, int32_t q, bool with_ratio, double *ratio = nullptr, int *compared = nullptr) {
  int cmp = 0;
  double r = 0.0;
  const int st =
      s.handler(s.env, s.lp, s.beg, s.end, s.ind, s.val, p, q, &cmp, with_ratio && s.grouping ? &r : nullptr);
  if (ratio) *ratio = st == 0 ? r : 0.0;
  if (compared) *compared = cmp;
  return st;
}

// --- Group recording ---------------------------------------------------------

bool can_group(const ParScan &s, int32_t v) { return s.grouping && !s.grouped[v] && s.own_active[v] > 0; }

void group_add(ParScan &s, int32_t v, double m) {
  const int64_t k = s.grp_start[s.ngroups + 1]++;
  s.grp_col[k] = v;
  s.grp_mult[k] = m;
  s.grouped[v] = 1;
}

// Closes the open group: kept with two members or more, else dropped.
void group_close(ParScan &s) {
  const int64_t b = s.grp_start[s.ngroups], e = s.grp_start[s.ngroups + 1];
  if (e - b >= 2) {
    s.ngroups++;
    s.grp_start[s.ngroups + 1] = e;
    return;
  }
  for (int64_t k = b; k < e; k++) s.grouped[s.grp_col[k]] = 0;
  s.grp_start[s.ngroups + 1] = b;
}

// A group of two or three known members, multipliers given.
void group_of(ParScan &s, int n, const int32_t *v, const double *m) {
  for (int i = 0; i < n; i++)
    if (!can_group(s, v[i])) return;
  for (int i = 0; i < n; i++) group_add(s, v[i], m[i]);
  group_close(s);
}

double first_active_coef(const ParScan &s, int32_t v) {
  for (int64_t k = s.beg[v]; k < s.end[v]; k++)
    if (s.other_active[s.ind[k]] > 0) return s.val[k];
  return 0.0;
}

// Key of the coefficient pattern: the k-th active entry after the first
// draws the k-th weight of the generator, so parallel vectors of one support
// get equal keys.
double coefficient_key(const ParScan &s, int32_t v) {
  uint64_t st = s.seed;
  double a0 = 0.0, sum = 0.0;
  bool have = false;
  int64_t n = 0;
  for (int64_t k = s.beg[v]; k < s.end[v]; k++) {
    if (s.other_active[s.ind[k]] <= 0) continue;
    n++;
    if (!have) {
      a0 = s.val[k];
      have = true;
      continue;
    }
    st = st * 6364136223846793005ull + 1442695040888963407ull;
    double w = static_cast<double>((st >> 32) & 0x7fffffffull) * (1.0 / 2147483648.0) + 1.1;
    double q = s.val[k] / a0;
    sum += q > 0.0 ? w * (q + 1.0) : w * w * (2.0 - q);
  }
  tick_add(s.ticks, 3 * n + 1);
  return sum;
}

void sort_by(ParScan &s, int32_t *run, int64_t len) { sort_perm_by_dbl_asc(len, s.key, run, s.ticks); }

int chain(ParScan &s, int32_t *run, int64_t len) {
  int64_t r = -1;
  // The open group: its head (multiplier 1) joins with the first partner; c
  // is the multiplier of the reference relative to the head.
  int32_t head = -1;
  double c = 1.0;
  for (int64_t i = 0; i < len; i++) {
    if (!live(s, run[i])) continue;
    if (r < 0) {
      r = i;
      head = run[i];
      continue;
    }
    double rho = 0.0;
    int cmp = 0;
    int st = compare(s, run[r], run[i], true, &rho, &cmp);
    if (st) return st;
    const bool moves = live(s, run[i]);
    if (s.grouping) {
      if (rho != 0.0) {
        c /= rho;
        if (s.grp_start[s.ngroups + 1] == s.grp_start[s.ngroups] && can_group(s, head)) group_add(s, head, 1.0);
        if (can_group(s, run[i])) group_add(s, run[i], c);
      } else if (!cmp) {
        group_close(s);
        head = moves ? run[i] : run[r];
        c = 1.0;
      }
    }
    if (moves) r = i;
  }
  if (s.grouping) group_close(s);
  if (s.mode != 0) return 0;
  r = -1;
  for (int64_t i = len - 1; i >= 0; i--) {
    if (!live(s, run[i])) continue;
    if (r < 0) {
      r = i;
      continue;
    }
    int st = compare(s, run[r], run[i], false);
    if (st) return st;
    if (live(s, run[i])) r = i;
  }
  return 0;
}

// Orders a long run by its secondary key (rows: the side they bound; columns:
// cost per unit of the first coefficient, integer columns apart) and compares
// it along a chain.
int secondary_chain(ParScan &s, int32_t *run, int64_t len) {
  PresolveData *d = s.d;
  double kmax = 0.0;
  for (int64_t i = 0; i < len; i++) {
    int32_t v = run[i];
    double a0 = first_active_coef(s, v);
    double k;
    if (s.mode == 1) {
      double sg = a0 > 0.0 ? 1.0 : -1.0;
      char sense = d->row_sense[v];
      k = sense == 'L' ? -sg : (sense == 'G' ? sg : 0.0);
    } else {
      k = a0 != 0.0 ? d->col_obj[v] / a0 : 0.0;
      if (std::fabs(k) > kmax) kmax = std::fabs(k);
    }
    s.key[v] = k;
  }
  if (s.mode == 0 && d->is_mip && d->col_type) {
    for (int64_t i = 0; i < len; i++) {
      int32_t v = run[i];
      if (d->col_type[v] == 'C') continue;
      double a0 = first_active_coef(s, v);
      if (a0 == 0.0) continue;
      double k = std::fabs(d->col_obj[v]) + kmax + 1.0 + std::fabs(a0) + 1.0 / std::fabs(a0);
      s.key[v] = a0 < 0.0 ? -k : k;
    }
  }
  tick_add(s.ticks, 2 * len + 1);
  sort_by(s, run, len);
  return chain(s, run, len);
}

int scan_stretch(ParScan &s, int32_t *run, int64_t len, int32_t count, bool rekeyed);

// A run of 7 or more equal support keys: key the coefficient pattern, snap
// near-equal neighbours, and scan the stretch again.
int rekey(ParScan &s, int32_t *run, int64_t len, int32_t count) {
  for (int64_t i = 0; i < len; i++) s.key[run[i]] = coefficient_key(s, run[i]);
  sort_by(s, run, len);
  for (int64_t i = 0; i + 1 < len; i++) {
    double a = s.key[run[i]], b = s.key[run[i + 1]];
    double dd = b - a;
    if (dd > 0.0 && dd < std::fmax(1.0, b) * 1e-10) s.key[run[i + 1]] = a;
  }
  return scan_stretch(s, run, len, count, true);
}

int treat_run(ParScan &s, int32_t *run, int64_t len, int64_t stretch_len, int32_t count, bool rekeyed) {
  if (len <= 1) return 0;
  if (len == 2) {
    if (!live(s, run[0]) || !live(s, run[1])) return 0;
    double r = 0.0;
    int st = compare(s, run[0], run[1], true, &r);
    if (!st && r != 0.0) {
      const double m[2] = {r, 1.0};
      group_of(s, 2, run, m);
    }
    return st;
  }
  if (len == 3) {
    int st;
    double r01 = 0.0, r02 = 0.0, r12 = 0.0;
    if (live(s, run[0]) && live(s, run[1]) && (st = compare(s, run[0], run[1], true, &r01))) return st;
    if (live(s, run[0]) && live(s, run[2]) && (st = compare(s, run[0], run[2], true, &r02))) return st;
    if (live(s, run[1]) && live(s, run[2]) && (st = compare(s, run[1], run[2], true, &r12))) return st;
    if (!s.grouping) return 0;
    // A ratio whose column a later comparison removed counts as 0.
    const bool a0 = live(s, run[0]), a1 = live(s, run[1]), a2 = live(s, run[2]);
    if (!a0 || !a1) r01 = 0.0;
    if (!a0 || !a2) r02 = 0.0;
    if (!a1 || !a2) r12 = 0.0;
    if (r01 != 0.0 && r12 != 0.0) {
      const double m[3] = {r01 * r12, r12, 1.0};
      group_of(s, 3, run, m);
    } else if (r01 != 0.0) {
      const double m[2] = {r01, 1.0};
      group_of(s, 2, run, m);
    } else if (r02 != 0.0) {
      const int32_t v[2] = {run[0], run[2]};
      const double m[2] = {r02, 1.0};
      group_of(s, 2, v, m);
    } else if (r12 != 0.0) {
      const double m[2] = {r12, 1.0};
      group_of(s, 2, run + 1, m);
    }
    return 0;
  }
  if (len <= 6) {
    double rho[6][6] = {};
    for (int64_t i = 0; i < len; i++) {
      for (int64_t j = i + 1; j < len && live(s, run[i]); j++) {
        if (!live(s, run[j])) continue;
        int st = compare(s, run[i], run[j], true, &rho[i][j]);
        if (st) return st;
      }
    }
    if (!s.grouping) return 0;
    // Each reference with a partner gathers its later partners not grouped
    // yet; a_j = a_i / rho_ij.
    for (int64_t i = 0; i < len; i++) {
      if (!can_group(s, run[i])) continue;
      int64_t partners = 0;
      for (int64_t j = i + 1; j < len; j++)
        if (rho[i][j] != 0.0 && can_group(s, run[j])) partners++;
      if (partners == 0) continue;
      group_add(s, run[i], 1.0);
      for (int64_t j = i + 1; j < len; j++)
        if (rho[i][j] != 0.0 && can_group(s, run[j])) group_add(s, run[j], 1.0 / rho[i][j]);
      group_close(s);
    }
    return 0;
  }
  if (count == 1 || (rekeyed && len == stretch_len)) return secondary_chain(s, run, len);
  return rekey(s, run, len, count);
}

int scan_stretch(ParScan &s, int32_t *run, int64_t len, int32_t count, bool rekeyed) {
  int64_t i = 0;
  while (i < len) {
    int64_t j = i + 1;
    double k = s.key[run[i]];
    while (j < len && s.key[run[j]] == k) j++;
    int st = treat_run(s, run + i, j - i, len, count, rekeyed);
    if (st) return st;
    i = j;
  }
  return 0;
}

// Orders one bucket by support key; a large bucket is first spread over 100
// sub-buckets by the key's share of the largest key.
void order_bucket(ParScan &s, int32_t *b, int64_t n, int32_t *scratch) {
  if (n < 1000) {
    sort_by(s, b, n);
    return;
  }
  double kmax = 0.0;
  for (int64_t i = 0; i < n; i++) kmax = std::fmax(kmax, s.key[b[i]]);
  int64_t cnt[101] = {0};
  auto slot = [&](int32_t v) {
    int64_t c = static_cast<int64_t>(std::floor(s.key[v] / (kmax + 1.0) * 100.0));
    return c < 0 ? 0 : (c > 99 ? 99 : c);
  };
  for (int64_t i = 0; i < n; i++) cnt[slot(b[i]) + 1]++;
  for (int c = 0; c < 100; c++) cnt[c + 1] += cnt[c];
  int64_t pos[100];
  for (int c = 0; c < 100; c++) pos[c] = cnt[c];
  for (int64_t i = 0; i < n; i++) scratch[pos[slot(b[i])]++] = b[i];
  std::memcpy(b, scratch, static_cast<size_t>(n) * sizeof(int32_t));
  for (int c = 0; c < 100; c++) sort_by(s, b + cnt[c], cnt[c + 1] - cnt[c]);
  tick_add(s.ticks, 4 * n + 1);
}

}  // namespace

int presolve_parallel_vectors(Environment *env, Problem *lp, int mode, int32_t other_count, int32_t vector_count,
                              const int64_t *beg, const int64_t *end, const int32_t *ind, const double *val,
                              int32_t *own_active, int32_t *other_active, const double *own_value,
                              int32_t listed_count, const int32_t *listed) {
  (void)own_value;
  PresolveData *d = lp->presolve;
  TickCounter *ticks = ticks_of(env);
  if (vector_count <= 0 || other_count < 0) return 0;
  ParScan s{};
  s.env = env;
  s.lp = lp;
  s.d = d;
  s.mode = mode;
  s.beg = beg;
  s.end = end;
  s.ind = ind;
  s.val = val;
  s.own_active = own_active;
  s.other_active = other_active;
  s.handler = mode == 1 ? presolve_parallel_row_pair : presolve_duplicate_column_pair;
  s.ticks = ticks;
  int32_t seed = 201502031;
  if (env && param_get_int(env, kParamRandomseed.number, &seed) != 0) seed = 201502031;
  s.seed = static_cast<uint64_t>(static_cast<int64_t>(seed));

  // The transposed copy: column-wise in row mode, row-wise in column mode.
  const int64_t *tbeg = mode == 1 ? d->col_beg : d->row_beg;
  const int64_t *tend = mode == 1 ? d->col_end : d->row_end;
  const int32_t *tind = mode == 1 ? d->col_ind : d->row_ind;

  int32_t *cand = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (static_cast<uint64_t>(vector_count) + 1)));
  int32_t *order = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (static_cast<uint64_t>(vector_count) + 1)));
  double *key = static_cast<double *>(mem_alloc(sizeof(double) * (static_cast<uint64_t>(vector_count) + 1)));
  int64_t *start = static_cast<int64_t *>(mem_alloc(sizeof(int64_t) * (static_cast<uint64_t>(other_count) + 2)));
  int32_t *touched = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (static_cast<uint64_t>(other_count) + 1)));
  // Groups of parallel integer columns: column mode of a MIP, with the
  // integer layer's services and hidden parameter 2145 not 0 (-1 is level 1).
  // Not while a quadratic reformulation's columns must stay the last ones.
  const PresolveColumnGroupOps *group_ops =
      mode == 0 && d->is_mip && d->col_type && env && d->qp_tail_count == 0 ? presolve_modules_column_groups()
                                                                             : nullptr;
  int32_t group_level = group_ops && group_ops->aggregate && group_ops->pair_gcd ? kParamVectorGrouping.get(env) : 0;
  if (group_level == -1) group_level = 1;
  int status = 0;
  if (group_level != 0) {
    const uint64_t n = static_cast<uint64_t>(vector_count) + 1;
    s.grp_start = static_cast<int64_t *>(mem_calloc(n / 2 + 2, sizeof(int64_t)));
    s.grp_col = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * n));
    s.grp_mult = static_cast<double *>(mem_alloc(sizeof(double) * n));
    s.grouped = static_cast<char *>(mem_calloc(n, 1));
    s.grouping = s.grp_start && s.grp_col && s.grp_mult && s.grouped;
    if (!s.grouping) status = ZRVERR_NO_MEMORY;
  }
  if (status || !cand || !order || !key || !start || !touched) {
    status = ZRVERR_NO_MEMORY;
    goto done;
  }
  s.key = key;
  {
    int64_t ncand = 0;
    bool subset = false;
    const int64_t off = static_cast<int64_t>(other_count) + 10;
    if (d->wl_mode != 0 && listed && listed_count < vector_count / 10 && off >= 0 && off <= 1073741823) {
      subset = true;
      // Touch the shared indices of the listed vectors.
      int64_t nt = 0;
      const int32_t mark_o = vector_count + 10;
      for (int32_t l = 0; l < listed_count; l++) {
        int32_t v = listed[l];
        if (v < 0 || v >= vector_count || own_active[v] <= 0) continue;
        for (int64_t k = beg[v]; k < end[v]; k++) {
          int32_t o = ind[k];
          if (o < other_count && other_active[o] > 1) {
            other_active[o] -= mark_o;
            touched[nt++] = o;
          }
        }
      }
      tick_add(ticks, 2 * static_cast<uint64_t>(listed_count) + 1);
      if (nt > other_count / 5) {
        for (int64_t t = 0; t < nt; t++) other_active[touched[t]] += mark_o;
        subset = false;
      } else {
        const int32_t cmark = static_cast<int32_t>(off), rmark = static_cast<int32_t>(2 * off);
        int64_t nrej = 0;
        int32_t *rejected = order;  // scratch until the buckets are built
        for (int32_t l = 0; l < listed_count; l++) {
          int32_t v = listed[l];
          if (v < 0 || v >= vector_count || own_active[v] <= 0) continue;
          own_active[v] -= cmark;
          cand[ncand++] = v;
        }
        for (int64_t t = 0; t < nt; t++) {
          int32_t o = touched[t];
          for (int64_t k = tbeg[o]; k < tend[o]; k++) {
            int32_t w = tind[k];
            if (w >= vector_count || own_active[w] <= 0) continue;
            bool whole = true;
            for (int64_t e = beg[w]; e < end[w]; e++)
              if (other_active[ind[e]] > 0) {
                whole = false;
                break;
              }
            tick_add(ticks, static_cast<uint64_t>(end[w] - beg[w]) + 1);
            if (whole) {
              own_active[w] -= cmark;
              cand[ncand++] = w;
            } else {
              own_active[w] -= rmark;
              rejected[nrej++] = w;
            }
          }
        }
        for (int64_t t = 0; t < nt; t++) other_active[touched[t]] += mark_o;
        for (int64_t c = 0; c < ncand; c++) own_active[cand[c]] += cmark;
        for (int64_t c = 0; c < nrej; c++) own_active[rejected[c]] += rmark;
        // Integer columns of the listed rows join in a MIP.
        if (mode == 0 && d->is_mip && d->col_type && d->wl_b_rows) {
          for (int64_t c = 0; c < ncand; c++) own_active[cand[c]] -= cmark;
          for (int32_t l = 0; l < d->wl_b_row_pos; l++) {
            int32_t r = d->wl_b_rows[l];
            if (r < 0 || r >= d->row_count) continue;
            for (int64_t k = d->row_beg[r]; k < d->row_end[r]; k++) {
              int32_t j = d->row_ind[k];
              if (j < vector_count && own_active[j] > 0 && d->col_type[j] != 'C') {
                own_active[j] -= cmark;
                cand[ncand++] = j;
              }
            }
          }
          for (int64_t c = 0; c < ncand; c++) own_active[cand[c]] += cmark;
        }
        int32_t n = 0;
        for (int64_t c = 0; c < ncand; c++) n = own_active[cand[c]] > n ? own_active[cand[c]] : n;
        if (n == 0 || (n == 1 && mode == 1)) goto done;
      }
    }
    if (!subset) {
      ncand = 0;
      for (int32_t v = 0; v < vector_count; v++)
        if (own_active[v] > 0) cand[ncand++] = v;
      tick_add(ticks, static_cast<uint64_t>(vector_count) + 1);
    }
    // Counting sort by active count; the key of each candidate is its
    // support hash.
    int32_t nmax = 0;
    for (int64_t c = 0; c < ncand; c++) {
      int32_t a = own_active[cand[c]];
      if (a > other_count) a = other_count;
      if (a > nmax) nmax = a;
    }
    std::memset(start, 0, sizeof(int64_t) * (static_cast<size_t>(nmax) + 2));
    for (int64_t c = 0; c < ncand; c++) start[own_active[cand[c]] > nmax ? nmax : own_active[cand[c]]]++;
    int64_t acc = 0;
    for (int32_t c = 0; c <= nmax; c++) {
      int64_t t = start[c];
      start[c] = acc;
      acc += t;
    }
    start[nmax + 1] = acc;
    {
      int64_t *pos = static_cast<int64_t *>(mem_alloc(sizeof(int64_t) * (static_cast<size_t>(nmax) + 2)));
      if (!pos) {
        status = ZRVERR_NO_MEMORY;
        goto done;
      }
      std::memcpy(pos, start, sizeof(int64_t) * (static_cast<size_t>(nmax) + 2));
      for (int64_t c = 0; c < ncand; c++) {
        int32_t v = cand[c];
        int32_t a = own_active[v] > nmax ? nmax : own_active[v];
        order[pos[a]++] = v;
      }
      mem_free(&pos);
    }
    {
      // Support keys, each written by one block of candidates alone: the
      // same keys on any number of threads.
      const int64_t entries = d->nnz > 0 && vector_count > 0 ? d->nnz / vector_count * ncand : ncand;
      const int T = ncand > 1 ? team_section_now(env, static_cast<uint64_t>(entries)) : 1;
      team_blocks(env, T, [&](int k, int TT) {
        const int64_t c1 = ncand * (k + 1) / TT;
        for (int64_t c = ncand * k / TT; c < c1; c++) {
          const int32_t v = cand[c];
          key[v] = presolve_support_hash(other_active, end[v] - beg[v], ind + beg[v]);
        }
      });
    }
    tick_add(ticks, 3 * static_cast<uint64_t>(ncand) + 1);
    for (int32_t c = 1; c <= nmax && status == 0; c++) {
      int64_t n = start[c + 1] - start[c];
      if (n < 2) continue;
      order_bucket(s, order + start[c], n, cand);
      status = scan_stretch(s, order + start[c], n, c, false);
    }
    if (status == 0 && s.ngroups > 0) {
      const PresolveColumnGroups groups{
          .count = s.ngroups, .start = s.grp_start, .col = s.grp_col, .mult = s.grp_mult};
      status = group_ops->aggregate(env, lp, group_level, &groups);
    }
  }
done:
  mem_free(&cand);
  mem_free(&order);
  mem_free(&key);
  mem_free(&start);
  mem_free(&touched);
  mem_free(&s.grp_start);
  mem_free(&s.grp_col);
  mem_free(&s.grp_mult);
  mem_free(&s.grouped);
  return status;
}

// ---------------------------------------------------------------------------
// Row-mode pair handler.

namespace {

enum PairAction { PA_NONE, PA_CONTRA, PA_REMOVE_A, PA_REMOVE_B, PA_EQUAL, PA_RANGE };

// What two parallel rows A and B (B scaled by r, its sense flipped for r < 0)
// decide, by their senses and d = rhs_A - r rhs_B (-1 below, 0 equal, 1 above).
PairAction pair_action(char sa, char sb, int cls) {
  switch (sa) {
    case 'E':
      if (sb == 'E') return cls != 0 ? PA_CONTRA : PA_REMOVE_B;
      if (sb == 'L' && cls > 0) return PA_CONTRA;
      if (sb == 'G' && cls < 0) return PA_CONTRA;
      return PA_REMOVE_B;
    case 'L':
      if (sb == 'L') return cls >= 0 ? PA_REMOVE_A : PA_REMOVE_B;
      if (sb == 'E') return cls < 0 ? PA_CONTRA : PA_REMOVE_A;
      if (sb == 'G') return cls < 0 ? PA_CONTRA : (cls == 0 ? PA_EQUAL : PA_RANGE);
      return PA_NONE;
    case 'G':
      if (sb == 'G') return cls <= 0 ? PA_REMOVE_A : PA_REMOVE_B;
      if (sb == 'E') return cls > 0 ? PA_CONTRA : PA_REMOVE_A;
      if (sb == 'L') return cls > 0 ? PA_CONTRA : (cls == 0 ? PA_EQUAL : PA_RANGE);
      return PA_NONE;
    default:
      return PA_NONE;
  }
}

}  // namespace

// Removes a redundant row: its columns lose one entry each, a column left
// without entries goes to the empty-column reduction. No fate code.
int presolve_drop_redundant_row(Environment *env, PresolveData *d, int32_t r) {
  if (d->row_active[r] < 1) return 0;
  d->rows_removed++;
  for (int64_t k = d->row_beg[r]; k < d->row_end[r]; k++) {
    int32_t j = d->row_ind[k];
    if (d->col_active[j] <= 0) continue;
    if (--d->col_active[j] == 0) {
      int st = presolve_empty_column(env, d, 0, j, d->col_lb[j], d->col_ub[j], d->col_obj[j]);
      if (st) return st;
    }
  }
  tick_add(ticks_of(env), 3 * static_cast<uint64_t>(d->row_end[r] - d->row_beg[r]) + 1);
  d->row_active[r] = -1;
  presolve_mark_changed(d, r, 0, 1, ticks_of(env));
  return 0;
}

int presolve_parallel_row_pair(Environment *env, Problem *lp, const int64_t *row_beg, const int64_t *row_end,
                               const int32_t *row_ind, const double *row_val, int32_t a, int32_t b, int *compared,
                               double *ratio_out) {
  PresolveData *d = lp->presolve;
  if (ratio_out) *ratio_out = 0.0;
  *compared = 1;
  double r = 0.0;
  if (!presolve_vector_ratio(row_beg, row_end, row_ind, row_val, d->col_active, a, b, &r, ticks_of(env)) ||
      r == 0.0) {
    *compared = 0;
    return 0;
  }
  double dd = d->row_rhs[a] - r * d->row_rhs[b];
  int cls = dd < -1e-10 ? -1 : (dd > 1e-10 ? 1 : 0);
  char sa = d->row_sense[a], sb = d->row_sense[b];
  if (r < 0.0) sb = sb == 'L' ? 'G' : (sb == 'G' ? 'L' : sb);
  switch (pair_action(sa, sb, cls)) {
    case PA_NONE:
      return 0;
    case PA_CONTRA:
      if (std::fabs(dd) <= d->feas_tol) return 0;
      if (report_row(env, lp, d, a) && report_row(env, lp, d, b)) {
        msg_printf(env->chan_results, "Constraints '%.255s' and ", row_name(env, d, a));
        msg_printf(env->chan_results, "'%.255s' are inconsistent.\n", row_name(env, d, b));
      }
      return 1117;
    case PA_REMOVE_A:
      return presolve_drop_redundant_row(env, d, a);
    case PA_REMOVE_B:
      return presolve_drop_redundant_row(env, d, b);
    case PA_EQUAL: {
      d->row_status[b] = -3;
      if (!d->is_mip) {
        PostsolveRecord *rec = nullptr;
        if (presolve_push_record(d, 3, &rec, 22, a, 3, 0.0, 0.0, 0.0)) return ZRVERR_NO_MEMORY;
        rec->ind[0] = static_cast<unsigned char>(d->row_sense[a]);
        rec->val[0] = 0.0;
        rec->ind[1] = static_cast<unsigned char>(d->row_sense[b]);
        rec->val[1] = 0.0;
        rec->ind[2] = b;
        rec->val[2] = r;
      }
      d->row_sense[a] = 'E';
      if (d->wl_mode != 0 && d->wl_b_row_mark) d->wl_b_row_mark[a] = 3;
      return presolve_drop_redundant_row(env, d, b);
    }
    case PA_RANGE:
      if (d->range_pair_row_a && d->range_pair_row_b && d->range_pair_ratio && d->range_pair_count < d->row_count) {
        d->range_pair_row_a[d->range_pair_count] = a;
        d->range_pair_row_b[d->range_pair_count] = b;
        d->range_pair_ratio[d->range_pair_count] = r;
        d->range_pair_count++;
      }
      *compared = 0;
      return 0;
  }
  return 0;
}
