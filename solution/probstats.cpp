// Problem statistics and non-zero histograms (solution/probstats.h).
#include "solution/probstats.h"

#include <algorithm>
#include <cmath>

#include "model/api_cores.h"
#include "model/cache.h"
#include "model/extrarows.h"
#include "model/mipparts.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "solution/pending.h"
#include "solution/quadqueries.h"
#include "solution/query.h"
#include "solution/solnutil.h"

namespace {

// Gathers the size and value-range statistics of a problem and builds histograms of entries per
// column or row. ZRVEgetprobstats checks its pointers, lets probstats_collect fill one ProbStats,
// then copies and narrows the results. Both arrays of that record are indexed by output number, so
// the helpers write straight into the slots they own. Value ranges go through RangeScan objects,
// written out only after the scans are finished. Both entry points run lp_completelp_entry before
// they read the problem's data. This constant is the bound size treated as infinite and, with
// either sign, the usual default of an absent range.
constexpr double kInf = 1e20;
// Columns whose bounds lie closer together than this count as fixed, both in the bound classes and
// in the histograms.
constexpr double kFixed = 1e-10;

// Smallest and largest of the values a scan visits, replaced only on a
// strictly smaller or larger one; a scan that kept nothing is absent.
struct RangeScan {
  // Together with a largest value of 0 these starts suit magnitudes. Signed values need a start of
  // -1e75: upper bounds -5 and -2 must give -2, which a start of 0 would hide.
  double smallest = 1e75;
  double largest = 0;
  bool any = false;
  explicit RangeScan(double largest_start = 0) : largest(largest_start) {}
  void add(double v) {
    any = true;
    if (v < smallest) smallest = v;
    if (v > largest) largest = v;
  }
  // A magnitude; zeros are skipped unless kept.
  void add_abs(double v, bool keep_zero = false) {
    // Skipping zeros keeps the smallest magnitude meaningful: 0, -3 and 7 give the pair 3 and 7.
    // With keep_zero the same values give 0 and 7.
    if (v != 0 || keep_zero) add(std::fabs(v));
  }
  // Writes the pair (smallest, largest) with the defaults of an absent one.
  void put(double *small, double *large, double absent_small = -kInf, double absent_large = kInf) const {
    *small = any ? smallest : absent_small;
    *large = any ? largest : absent_large;
  }
};

// Rows of an extra row set: count, non-zeros, right-hand sides not 0,
// senses 'G', 'L', 'E' into out[0..5]; coefficient and rhs scans.
void extra_rows(const ExtraRowSet *set, int64_t *out, RangeScan *coef, RangeScan *rhs) {
  // An absent or empty set leaves out untouched, and the counts below are added to what is there,
  // so the caller must pass zeroed counters.
  if (!set || set->count <= 0) return;
  out[0] = set->count;
  // The difference of the end offsets gives the total even when the first row does not start at 0;
  // row_starts therefore needs count + 1 entries.
  out[1] = set->row_starts[set->count] - set->row_starts[0];
  for (int32_t i = 0; i < set->count; i++) {
    out[2] += set->rhs[i] != 0;
    out[3] += set->sense[i] == 'G';
    out[4] += set->sense[i] == 'L';
    out[5] += set->sense[i] == 'E';
    rhs->add_abs(set->rhs[i]);
  }
  for (int64_t k = set->row_starts[0]; k < set->row_starts[set->count]; k++) coef->add_abs(set->values[k]);
}

// Indicator constraints: number, right-hand sides not 0, linear non-zeros,
// complemented, senses 'L', 'E' and any other (outputs 27..33).
void indicator_counts(Environment *env, Problem *lp, ProbStats *s) {
  const int32_t count = ind_get_count(env, lp);
  s->count[27] = std::max(0, count);
  for (int32_t i = 0; i < count; i++) {
    int32_t col = 0, compl_ = 0, nz = 0, surplus = 0;
    double rhs = 0;
    char sense = 0;
    // A call with no arrays and space 0 only asks for sizes. Status 1207 is the expected answer
    // for a constraint with coefficients, and surplus is then minus the space needed: three
    // coefficients give -3, which adds 3 to output 29. Other failures skip the constraint, though
    // output 27 still includes it.
    const int st = ind_get_indconstr(env, lp, &col, &compl_, &nz, &rhs, &sense, nullptr, nullptr, 0, &surplus, i);
    if (st && st != 1207) continue;
    s->count[30] += compl_ != 0;
    s->count[28] += rhs != 0;
    s->count[31] += sense == 'L';
    s->count[32] += sense == 'E';
    s->count[33] += sense != 'L' && sense != 'E';
    s->count[29] += -int64_t(surplus);
  }
}

// Quadratic constraints (outputs 21..26, pairs 46..51), for a problem of a
// quadratic-constraint type.
void qc_stats(Environment *env, Problem *lp, ProbStats *s, RangeScan *quad, RangeScan *lin, RangeScan *rhs) {
  // Works in two passes: the first fills the counts and finds the longest linear and quadratic
  // parts, the second fetches the coefficients into buffers of those sizes. For other problem
  // types the counts stay 0 and the scans stay absent.
  if (!lp_is_qcp(lp)) return;
  const int32_t count = qc_count(lp);
  s->count[21] = std::max(0, count);
  int32_t lin_most = 0;
  int64_t quad_most = 0;
  for (int32_t i = 0; i < count; i++) {
    int32_t lc = 0, ls = 0;
    int64_t qc = 0, qs = 0;
    double r = 0;
    char sense = 0;
    const int st = qc_get_constr(env, lp, &lc, &qc, &r, &sense, nullptr, nullptr, 0, &ls, nullptr, nullptr, nullptr,
                                 0, &qs, i);
    if (st && st != 1207) continue;
    s->count[22] += r != 0;
    s->count[23] += sense == 'L';
    s->count[24] += sense == 'G';
    s->count[25] += -qs;
    s->count[26] += -int64_t(ls);
    rhs->add_abs(r);
    // Surpluses are zero or negative here, so negating them gives lengths. Constraints with 4 and
    // 9 linear terms give a buffer of 9, which the second pass reuses for each constraint.
    lin_most = std::max(lin_most, -ls);
    quad_most = std::max(quad_most, -qs);
  }
  SolnScratch<int32_t> li(lin_most), qr(quad_most), qcol(quad_most);
  SolnScratch<double> lv(lin_most), qv(quad_most);
  // Without buffers the counts from the first pass stay, and the coefficient scans stay absent.
  if (!li.p || !qr.p || !qcol.p || !lv.p || !qv.p) return;
  for (int32_t i = 0; i < count; i++) {
    int32_t lc = 0, ls = 0;
    int64_t qc = 0, qs = 0;
    double r = 0;
    char sense = 0;
    if (qc_get_constr(env, lp, &lc, &qc, &r, &sense, li.p, lv.p, lin_most, &ls, qr.p, qcol.p, qv.p, quad_most, &qs,
                      i))
      continue;
    for (int32_t k = 0; k < lc; k++) lin->add_abs(lv.p[k]);
    for (int64_t k = 0; k < qc; k++) quad->add_abs(qv.p[k]);
  }
}

// Quadratic objective (outputs 19, 20, pair 44..45): each symmetric pair
// once, unscaled by the factors of both its columns.
void qp_stats(Environment *env, Problem *lp, ProbStats *s, RangeScan *scan) {
  if (!lp_has_qobj(lp)) return;
  int st = 0;
  // The counts are stored before the early returns below, so they are reported even when no
  // coefficient can be scanned.
  s->count[19] = qp_get_numquad(env, lp, &st);
  s->count[20] = qp_get_numqpnz(env, lp, &st);
  const int32_t n = lp->data->ncols;
  const int64_t nz = s->count[20];
  if (n <= 0 || nz <= 0) return;
  SolnScratch<int64_t> beg(n);
  SolnScratch<int32_t> ind(nz);
  SolnScratch<double> val(nz);
  int64_t got = 0, surplus = 0;
  if (!beg.p || !ind.p || !val.p || qp_get_quad(env, lp, &got, beg.p, ind.p, val.p, nz, &surplus, 0, n - 1)) return;
  const double *cs = lp_is_scaled(lp) ? lp->data->colscale : nullptr;
  for (int32_t j = 0; j < n; j++) {
    // The starts array has n entries and no closing one, so the last column ends at the number of
    // entries returned.
    const int64_t e = j + 1 < n ? beg.p[j + 1] : got;
    // A row index below j is the mirror of an entry already seen: the pair (0,1) and (1,0) is
    // scanned once, in column 0, while diagonal entries pass the test too.
    for (int64_t k = beg.p[j]; k < e; k++)
      if (ind.p[k] >= j) scan->add_abs(cs ? val.p[k] * cs[j] * cs[ind.p[k]] : val.p[k]);
  }
}

}  // namespace

// Non-zero and member totals, which can outgrow 32 bits although row and column counts fit. The
// narrowing list in ZRVEgetprobstats must name the same outputs, since its plain copy skips these
// and nothing else would write them.
bool probstats_is_wide(int out) {
  switch (out) {
    case 5: case 20: case 25: case 26: case 29: case 66: case 69: case 76: case 82: return true;
    default: return false;
  }
}

// The kind encodes the mixture of member types: 0 no members, 1 to 3 purely continuous, binary or
// integer, 4 all three, 5 continuous with binary, 6 continuous with integer, 7 binary with
// integer. Two continuous members and one binary give 3 members of kind 5; one more integer member
// gives kind 4. A column in several sets is counted once per set.
void probstats_sos_kind(const SosStore *sos, const char *ctype, char type, int64_t *members, int32_t *kind) {
  int64_t cont = 0, bin = 0, integer = 0;
  for (int32_t i = 0; sos && i < sos->count; i++) {
    // Any type other than '1' belongs to the second group, matching how probstats_collect counts
    // the sets.
    if ((sos->types[i] == '1') != (type == '1')) continue;
    for (int64_t k = sos->begins[i]; k < sos->begins[i + 1]; k++) {
      // Without column types each member is continuous. Semi-continuous 'S' is grouped with
      // continuous, and semi-integer 'N' with integer.
      const char t = ctype ? ctype[sos->members[k]] : 'C';
      cont += t == 'C' || t == 'S';
      bin += t == 'B';
      integer += t == 'I' || t == 'N';
    }
  }
  *members = cont + bin + integer;
  if (*members == 0) *kind = 0;
  else if (cont == *members) *kind = 1;
  else if (bin == *members) *kind = 2;
  else if (integer == *members) *kind = 3;
  else if (cont && bin) *kind = integer ? 4 : 5;
  else if (cont) *kind = 6;
  else *kind = 7;
}

// The index outputs name indicator constraints, not columns or coefficient positions. When no
// non-zero value was seen, the minimum is 1e75, the maximum 0 and both indices -1; an invalid
// problem gives the same answer with status 0. Each output pointer may be null.
int ind_coef_stats(Environment *env, Problem *lp, double *min_coef, int32_t *min_coef_index, double *max_coef,
                   int32_t *max_coef_index, double *min_rhs, int32_t *min_rhs_index, double *max_rhs,
                   int32_t *max_rhs_index) {
  struct Scan {
    double lo = 1e75, hi = 0.0;
    int32_t lo_at = -1, hi_at = -1;
    void see(double v, int32_t i) {
      const double a = std::fabs(v);
      if (a == 0.0) return;
      // Strict comparisons keep the first constraint on a tie. The first non-zero value passes
      // this test because hi starts at 0, so one value can become both the largest and the
      // smallest.
      if (a > hi) hi = a, hi_at = i;
      if (a < lo) lo = a, lo_at = i;
    }
    void put(double *l, int32_t *l_at, double *h, int32_t *h_at) const {
      if (l) *l = lo;
      if (l_at) *l_at = lo_at;
      if (h) *h = hi;
      if (h_at) *h_at = hi_at;
    }
  } coef, rhs;
  const int32_t count = lp_is_valid(lp) ? ind_get_count(env, lp) : 0;
  if (count > 0) {
    // Room for a constraint on every column, pending ones included.
    const int32_t room = std::max({1, lp->data->ncols_total, lp_num_cols(lp)});
    SolnScratch<int32_t> ind(room);
    SolnScratch<double> val(room);
    if (!ind.p || !val.p) return ZRVERR_NO_MEMORY;
    for (int32_t i = 0; i < count; i++) {
      int32_t col = 0, compl_ = 0, nz = 0, surplus = 0;
      double r = 0;
      char sense = 0;
      // A constraint that cannot be fetched contributes neither coefficients nor a right-hand
      // side.
      if (ind_get_indconstr(env, lp, &col, &compl_, &nz, &r, &sense, ind.p, val.p, room, &surplus, i)) continue;
      for (int32_t k = 0; k < nz; k++) coef.see(val.p[k], i);
      rhs.see(r, i);
    }
  }
  coef.put(min_coef, min_coef_index, max_coef, max_coef_index);
  rhs.put(min_rhs, min_rhs_index, max_rhs, max_rhs_index);
  return 0;
}

// Unlike in ind_coef_stats, the four pointers must not be null, because the absent defaults are
// written through them directly.
int ind_coef_range(Environment *env, Problem *lp, double *coef_min, double *coef_max, double *rhs_min,
                   double *rhs_max) {
  int32_t coef_at = -1, rhs_at = -1;
  if (int st = ind_coef_stats(env, lp, coef_min, &coef_at, coef_max, nullptr, rhs_min, &rhs_at, rhs_max, nullptr))
    return st;
  // An index still at -1 marks a scan that kept nothing; its pair of 1e75 and 0 is replaced by the
  // defaults the other ranges use. Coefficients and right-hand sides are judged separately, as a
  // model may have only zero right-hand sides.
  if (coef_at < 0) *coef_min = -kInf, *coef_max = kInf;
  if (rhs_at < 0) *rhs_min = -kInf, *rhs_max = kInf;
  return 0;
}

int probstats_collect(Environment *env, Problem *lp, ProbStats *s) {
  // The counters below are incremented in place, so both arrays must start at zero. They have one
  // entry more than there are outputs because numbering starts at 1 and slot 0 is unused.
  std::fill(s->count, s->count + PROBSTATS_OUTPUTS + 1, 0);
  std::fill(s->value, s->value + PROBSTATS_OUTPUTS + 1, 0.0);
  if (int st = lp_completelp_entry(env, lp)) {
    err_report_env(env, st);
    return 1;
  }
  const LpData *d = lp->data;
  const int32_t m = query_get_numrows(lp), n = query_get_numcols(lp);
  s->count[1] = m;
  s->count[2] = n;
  // Testing only for zero needs no unscaling, since a non-zero scale factor does not change the
  // outcome; the same holds for the right-hand sides below.
  for (int32_t j = 0; j < n; j++) s->count[3] += d->obj[j] != 0;
  // The matrix count as the non-zero query gives it (its failures printed).
  s->count[5] = query_count_nonzeros(env, lp);
  for (int32_t i = 0; i < m; i++) {
    s->count[6] += d->sense[i] == 'E';
    s->count[7] += d->sense[i] == 'G';
    s->count[8] += d->sense[i] == 'L';
    s->count[9] += d->sense[i] == 'R' && d->rngval;
    s->count[4] += d->rhs[i] != 0;
  }
  // Scaled data is read in the caller's units.
  const bool scaled = lp_is_scaled(lp);
  const double *rs = scaled ? d->rowscale : nullptr, *cs = scaled ? d->colscale : nullptr;
  // Column bounds are divided by the column factor, while matrix and objective coefficients are
  // multiplied by it. A stored bound of 6 with factor 2 is 3 for the caller, and a stored cost of
  // 6 is 12.
  auto col_factor = [&](int32_t j) { return cs ? cs[j] : 1.0; };
  auto row_factor = [&](int32_t i) { return rs ? rs[i] : 1.0; };
  // Upper bounds may all be negative, hence the low start for the largest. Only the smallest of
  // the first scan and the largest of the second are reported.
  RangeScan bounds_low, bounds_high(-1e75);
  for (int32_t j = 0; j < n; j++) {
    const char t = d->ctype ? d->ctype[j] : 'C';
    const double l = d->lb[j] / col_factor(j), u = d->ub[j] / col_factor(j);
    if (t == 'B' || t == 'I' || t == 'S' || t == 'N') {
      s->count[t == 'B' ? 15 : t == 'I' ? 16 : t == 'S' ? 17 : 18]++;
    } else {
      const bool has_l = l > -kInf, has_u = u < kInf;
      // The order of the tests decides the class: [0, inf) goes to 10, a free column to 11, [3, 3]
      // to 12, [0, 5] to 13, and [2, inf) or (-inf, 4] to 14. Only columns of none of the four
      // types above get here.
      if (l == 0 && !has_u) s->count[10]++;
      else if (!has_l && !has_u) s->count[11]++;
      else if (has_l && has_u) s->count[u - l < kFixed ? 12 : 13]++;
      else s->count[14]++;
    }
    // A semi-continuous column may be 0: it counts with lower bound 0.
    const double low = (t == 'S' || t == 'N') ? 0.0 : l;
    if (low > -kInf) bounds_low.add(low);
    if (u < kInf) bounds_high.add(u);
  }
  // Special ordered sets of a MIP.
  const SosStore *sos = d->sos;
  if (lp_is_mip(lp) && sos && sos->count > 0) {
    s->count[64] = sos->count;
    for (int32_t i = 0; i < sos->count; i++) s->count[sos->types[i] == '1' ? 65 : 68]++;
    int32_t kind = 0;
    // The kind is a 32-bit result and the slot 64-bit, so it passes through a local variable.
    if (s->count[65]) probstats_sos_kind(sos, d->ctype, '1', &s->count[66], &kind), s->count[67] = kind;
    if (s->count[68]) probstats_sos_kind(sos, d->ctype, '2', &s->count[69], &kind), s->count[70] = kind;
  }
  RangeScan lazy_coef, lazy_rhs, cut_coef, cut_rhs;
  int64_t lazy[6] = {}, cuts[6] = {};
  extra_rows(d->lazy_cons, lazy, &lazy_coef, &lazy_rhs);
  extra_rows(d->user_cuts, cuts, &cut_coef, &cut_rhs);
  // These tables follow the order in which extra_rows fills its array: count, non-zeros, non-zero
  // right-hand sides, then 'G', 'L' and 'E'. The count of lazy constraints thus lands in output 75
  // and their 'G' rows in 72. A change of order there must be repeated here.
  const int lazy_out[6] = {75, 76, 71, 72, 73, 74}, cut_out[6] = {81, 82, 77, 78, 79, 80};
  for (int k = 0; k < 6; k++) s->count[lazy_out[k]] = lazy[k], s->count[cut_out[k]] = cuts[k];
  indicator_counts(env, lp, s);
  RangeScan qp_scan, qc_quad, qc_lin, qc_rhs;
  qp_stats(env, lp, s, &qp_scan);
  qc_stats(env, lp, s, &qc_quad, &qc_lin, &qc_rhs);
  // The range scans of the linear model.
  RangeScan matrix, rhs, range(-1e75), obj;
  for (int32_t j = 0; j < n; j++) {
    // Each column ends at its start plus its own count, so unused space between columns is not
    // read.
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++)
      matrix.add_abs(d->matval[k] * row_factor(d->matind[k]) * col_factor(j));
    obj.add_abs(d->obj[j] * col_factor(j));
  }
  for (int32_t i = 0; i < m; i++) {
    rhs.add_abs(d->rhs[i] * row_factor(i));
    // Range values are held in the caller's units whether or not the
    // model is scaled.
    if (d->sense[i] == 'R' && d->rngval) range.add_abs(d->rngval[i], true);
  }
  // Ordered as coefficient minimum and maximum, then right-hand side minimum and maximum, because
  // the array is copied as one block into outputs 52 to 55.
  double ind_coef[4];
  if (ind_coef_range(env, lp, &ind_coef[0], &ind_coef[1], &ind_coef[2], &ind_coef[3])) return 1;
  double *v = s->value;
  // The matrix pair has its largest value in output 34 and its smallest in 35; the other pairs put
  // the smallest first.
  matrix.put(&v[35], &v[34]);
  rhs.put(&v[36], &v[37]);
  // A model without ranged rows reports 1e75 and -1e75 here instead of the usual defaults.
  range.put(&v[38], &v[39], 1e75, -1e75);
  obj.put(&v[40], &v[41]);
  double unused;
  bounds_low.put(&v[42], &unused);
  bounds_high.put(&unused, &v[43]);
  qp_scan.put(&v[44], &v[45]);
  qc_quad.put(&v[46], &v[47]);
  qc_lin.put(&v[48], &v[49]);
  qc_rhs.put(&v[50], &v[51]);
  std::copy(ind_coef, ind_coef + 4, &v[52]);
  lazy_coef.put(&v[56], &v[57]);
  lazy_rhs.put(&v[58], &v[59]);
  cut_coef.put(&v[60], &v[61]);
  cut_rhs.put(&v[62], &v[63]);
  return 0;
}

extern "C" {

// Parameter numbers are output numbers. They are gathered into two tables, integers for 1 to 33
// and 64 to 82 and doubles for 34 to 63, so that checking and copying can run as loops. Outputs
// are written only after the null check and the collection have both succeeded.
int ZRVEgetprobstats(Environment *env, Problem *lp, int32_t *o1, int32_t *o2, int32_t *o3, int32_t *o4,
                     int32_t *o5, int32_t *o6, int32_t *o7, int32_t *o8, int32_t *o9, int32_t *o10, int32_t *o11,
                     int32_t *o12, int32_t *o13, int32_t *o14, int32_t *o15, int32_t *o16, int32_t *o17,
                     int32_t *o18, int32_t *o19, int32_t *o20, int32_t *o21, int32_t *o22, int32_t *o23,
                     int32_t *o24, int32_t *o25, int32_t *o26, int32_t *o27, int32_t *o28, int32_t *o29,
                     int32_t *o30, int32_t *o31, int32_t *o32, int32_t *o33, double *o34, double *o35, double *o36,
                     double *o37, double *o38, double *o39, double *o40, double *o41, double *o42, double *o43,
                     double *o44, double *o45, double *o46, double *o47, double *o48, double *o49, double *o50,
                     double *o51, double *o52, double *o53, double *o54, double *o55, double *o56, double *o57,
                     double *o58, double *o59, double *o60, double *o61, double *o62, double *o63, int32_t *o64,
                     int32_t *o65, int32_t *o66, int32_t *o67, int32_t *o68, int32_t *o69, int32_t *o70,
                     int32_t *o71, int32_t *o72, int32_t *o73, int32_t *o74, int32_t *o75, int32_t *o76,
                     int32_t *o77, int32_t *o78, int32_t *o79, int32_t *o80, int32_t *o81, int32_t *o82) {
  if (!env_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  int32_t *ip[PROBSTATS_OUTPUTS + 1] = {};
  double *dp[PROBSTATS_OUTPUTS + 1] = {};
  ip[1] = o1;
  ip[2] = o2;
  ip[3] = o3;
  ip[4] = o4;
  ip[5] = o5;
  ip[6] = o6;
  ip[7] = o7;
  ip[8] = o8;
  ip[9] = o9;
  ip[10] = o10;
  ip[11] = o11;
  ip[12] = o12;
  ip[13] = o13;
  ip[14] = o14;
  ip[15] = o15;
  ip[16] = o16;
  ip[17] = o17;
  ip[18] = o18;
  ip[19] = o19;
  ip[20] = o20;
  ip[21] = o21;
  ip[22] = o22;
  ip[23] = o23;
  ip[24] = o24;
  ip[25] = o25;
  ip[26] = o26;
  ip[27] = o27;
  ip[28] = o28;
  ip[29] = o29;
  ip[30] = o30;
  ip[31] = o31;
  ip[32] = o32;
  ip[33] = o33;
  ip[64] = o64;
  ip[65] = o65;
  ip[66] = o66;
  ip[67] = o67;
  ip[68] = o68;
  ip[69] = o69;
  ip[70] = o70;
  ip[71] = o71;
  ip[72] = o72;
  ip[73] = o73;
  ip[74] = o74;
  ip[75] = o75;
  ip[76] = o76;
  ip[77] = o77;
  ip[78] = o78;
  ip[79] = o79;
  ip[80] = o80;
  ip[81] = o81;
  ip[82] = o82;
  dp[34] = o34;
  dp[35] = o35;
  dp[36] = o36;
  dp[37] = o37;
  dp[38] = o38;
  dp[39] = o39;
  dp[40] = o40;
  dp[41] = o41;
  dp[42] = o42;
  dp[43] = o43;
  dp[44] = o44;
  dp[45] = o45;
  dp[46] = o46;
  dp[47] = o47;
  dp[48] = o48;
  dp[49] = o49;
  dp[50] = o50;
  dp[51] = o51;
  dp[52] = o52;
  dp[53] = o53;
  dp[54] = o54;
  dp[55] = o55;
  dp[56] = o56;
  dp[57] = o57;
  dp[58] = o58;
  dp[59] = o59;
  dp[60] = o60;
  dp[61] = o61;
  dp[62] = o62;
  dp[63] = o63;
  // A host that passes a null output gets an error, not a crash.
  for (int out = 1; out <= PROBSTATS_OUTPUTS; out++)
    if (probstats_is_value(out) ? !dp[out] : !ip[out]) return ZRVERR_NULL_POINTER;
  ProbStats *s = static_cast<ProbStats *>(mem_alloc(sizeof(ProbStats)));
  if (!s) return ZRVERR_NO_MEMORY;
  int status = probstats_collect(env->self, lp, s);
  if (status == 0) {
    // The values and the ordinary counts are copied first, so they are already in place if a wide
    // count below overflows. That loop also goes on after an overflow, and the error is returned
    // at the end.
    for (int out = 1; out <= PROBSTATS_OUTPUTS; out++) {
      if (probstats_is_value(out)) *dp[out] = s->value[out];
      else if (!probstats_is_wide(out)) *ip[out] = int32_t(s->count[out]);
    }
    // The wide counts are narrowed in this order; any overflow is 1810.
    for (int out : {82, 76, 69, 66, 29, 26, 25, 20, 5})
      if (util_long_to_int(s->count[out], ip[out])) status = ZRVERR_INT_OVERFLOW;
  }
  mem_free(&s);
  return status;
}

// Entry k of hist receives the number of columns, for 'c', or rows, for 'r', with exactly k
// non-zeros in non-fixed columns. The caller must provide room for rows + 1 or columns + 1 entries
// respectively. Each failure returns 1.
int ZRVEgethist(Environment *env, Problem *lp, int key, int32_t *hist) {
  if (!env_valid(env) || !hist || (key != 'c' && key != 'r')) return 1;
  env = env->self;
  Problem *use = lp;
  // The resolved problem may differ from the one passed in, so the sizes and data below must come
  // from use, not lp.
  if (!lp_is_valid(lp) || !lp_resolve_fixed_for_solve(lp, &use)) return 1;
  if (int st = lp_completelp_entry(env, use)) {
    err_report_env(env, st);
    return 1;
  }
  const LpData *d = use->data;
  const int32_t m = d->nrows, n = d->ncols;
  auto fixed = [&](int32_t j) { return std::fabs(d->ub[j] - d->lb[j]) < kFixed; };
  if (key == 'c') {
    // A column can have from 0 to m entries, hence m + 1 slots to clear.
    std::fill(hist, hist + m + 1, 0);
    for (int32_t j = 0; j < n; j++)
      if (!fixed(j)) hist[d->matcnt[j]]++;
    return 0;
  }
  std::fill(hist, hist + n + 1, 0);
  // The matrix is stored by column, so row lengths are tallied first. If column 0 meets rows 0 and
  // 1 and column 1 meets row 1, the lengths are 1 and 2, giving one row each in hist[1] and
  // hist[2].
  SolnScratch<int32_t> per_row(m);
  if (!per_row.p) return 1;
  std::fill(per_row.p, per_row.p + m, 0);
  for (int32_t j = 0; j < n; j++)
    if (!fixed(j))
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; k++) per_row.p[d->matind[k]]++;
  // A row that is empty or meets only fixed columns still counts, in hist[0].
  for (int32_t i = 0; i < m; i++) hist[per_row.p[i]]++;
  return 0;
}

}  // extern "C"
