// Indicator constraints into simple table entries, rows and columns.
#include "modeling/gc_indicator_linearize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "mip/ext/indicator_aggregation.h"
#include "mip/ext/indicator_table.h"
#include "mip/ext/indicators.h"
#include "mip/prop/row_strengthening.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "model/cache.h"
#include "model/edit.h"
#include "model/glue.h"
#include "modeling/gc_aux_rules.h"
#include "modeling/gc_linearize.h"
#include "modeling/gc_store.h"
#include "runtime/nameset.h"
#include "runtime/param_access.h"
#include "runtime/params.h"

namespace {
// Turns a problem's indicator constraints into table entries of the form "this value of a binary
// implies a bound on one column", adding rows and columns where needed.
// preind_linearize_indicators sizes the table and sends the constraints one by one through
// build_one, which cleans and strengthens the row and passes each required direction to
// preind_add_bigm_rows. A row without a single usable column first gets an activity column for the
// entry to refer to. Rules appended along the way let the values of such added columns be
// recomputed from the others. Pending edits are flushed at several points because bounds and types
// are read from lp->data. The table is installed after the last constraint has succeeded.
constexpr double kTiny = 1e-10;
// Slightly above 1, so that a divisor equal to 1 up to rounding does not trigger a pointless
// division.
constexpr double kIntDivisorFloor = 1.0000000001;
constexpr int32_t kStrengthenMaxEntries = 100;
constexpr size_t kNameBufferFloor = 264;

// Names of the rows and columns made for one constraint: the constraint's
// name with a suffix, in a buffer that grows as needed.
class NameBuffer {
 public:
  ~NameBuffer() { mem_free(&text_); }
  NameBuffer() = default;
  // Copying is ruled out because two objects would free the same text.
  NameBuffer(const NameBuffer &) = delete;
  NameBuffer &operator=(const NameBuffer &) = delete;
  // base + suffix, or null when base is null or memory runs out (*st 1001).
  const char *with(const char *base, const char *suffix, int *st) {
    if (!base) return nullptr;
    const size_t need = strlen(base) + strlen(suffix) + 1;
    // base must not point into this buffer, since growing may move the block before base is
    // copied. The returned text lasts until the next call or the end of the object.
    if (need > capacity_) {
      const size_t cap = std::max(need, kNameBufferFloor);
      auto *grown = static_cast<char *>(text_ ? mem_realloc(text_, cap) : mem_alloc(cap));
      if (!grown) {
        *st = ZRVERR_NO_MEMORY;
        return nullptr;
      }
      text_ = grown;
      capacity_ = cap;
    }
    memcpy(text_, base, strlen(base));
    memcpy(text_ + strlen(base), suffix, strlen(suffix) + 1);
    return text_;
  }

 private:
  char *text_ = nullptr;
  size_t capacity_ = 0;
};

// An owned copy of a row (indices and values) for a rule.
struct RowCopy {
  SparseVecBuf row;
};

int row_copy_make(const SparseVecBuf *src, TickCounter *ticks, SparseVecBuf *out) {
  *out = SparseVecBuf{};
  // A capacity of at least 1 gives even an empty row a real block.
  if (gc_sparse_buf_init(out, std::max(src->length, 1))) return ZRVERR_NO_MEMORY;
  if (gc_sparse_buf_copy(out, src, ticks)) {
    gc_sparse_buf_free(out);
    return ZRVERR_NO_MEMORY;
  }
  return 0;
}

// The activity-column rule: s = activity / K.
struct ActivityRule {
  int32_t column;
  // The row's activity is divided by this, so it must not be 0.
  double scale;
  SparseVecBuf row;
};

int activity_fill(Environment *env, void *data, double *x, int32_t *marks) {
  auto *r = static_cast<ActivityRule *>(data);
  // The row's own columns must already hold their values in x. Rules run head first when filling,
  // so columns defined by earlier rules are ready by then.
  x[r->column] = gc_sparse_dot(&r->row, x, lp_ticks(env)) / r->scale;
  gc_aux_mark_filled(marks, r->column);
  return 0;
}

// The column is fully determined by the row, so recovering it is the same computation without
// marks.
int activity_adjust(Environment *env, void *data, double *x) { return activity_fill(env, data, x, nullptr); }

void activity_free(void **data, TickCounter *) {
  auto *r = static_cast<ActivityRule *>(*data);
  if (!r) return;
  gc_sparse_buf_free(&r->row);
  mem_free(&r);
  *data = nullptr;
}

const GcAuxRuleOps kActivityRuleOps = {.fill = activity_fill, .adjust = activity_adjust, .free = activity_free};

// The split rule of an equality's converse: b1 = first, b2 = first + 1, with
// b1 -> s <= lo, b2 -> s >= hi and z + b1 + b2 = 1 (plain) or
// -z + b1 + b2 = 0 (complemented). While z is active both are 0; otherwise
// the one whose side the activity / K lies on is 1.
struct SplitRule {
  int32_t first;
  int32_t z;
  int32_t complemented;
  // lo and hi are already divided by scale, so they compare directly with s.
  double lo, hi, scale;
  SparseVecBuf row;
};

int split_fill(Environment *env, void *data, double *x, int32_t *marks) {
  auto *r = static_cast<SplitRule *>(data);
  // s is recomputed from the row instead of being read from the activity column, so this rule does
  // not need that column's value in x.
  const double s = gc_sparse_dot(&r->row, x, lp_ticks(env)) / r->scale;
  const double active = r->complemented ? 1.0 - x[r->z] : x[r->z];
  double b1 = 0.0, b2 = 0.0;
  // The 0.5 threshold tolerates a binary that is slightly off 0 or 1. With lo = 0.4, hi = 0.6 and
  // an inactive z, s = 0.7 sets b2. An s strictly between the two leaves both at 0, and the
  // linking row is then not satisfied.
  if (active < 0.5) {
    if (s <= r->lo) b1 = 1.0;
    else if (s >= r->hi) b2 = 1.0;
  }
  x[r->first] = b1;
  x[r->first + 1] = b2;
  gc_aux_mark_filled(marks, r->first);
  gc_aux_mark_filled(marks, r->first + 1);
  return 0;
}

int split_adjust(Environment *env, void *data, double *x) { return split_fill(env, data, x, nullptr); }

void split_free(void **data, TickCounter *) {
  auto *r = static_cast<SplitRule *>(*data);
  if (!r) return;
  gc_sparse_buf_free(&r->row);
  mem_free(&r);
  *data = nullptr;
}

const GcAuxRuleOps kSplitRuleOps = {.fill = split_fill, .adjust = split_adjust, .free = split_free};

int add_row(Environment *env, Problem *lp, const SparseVecBuf *row, char sense, double rhs, const char *name,
            int32_t extra_col = -1, double extra_val = 0.0) {
  std::vector<int32_t> ind;
  std::vector<double> val;
  try {
    // The row is copied so that the extra entry can be appended without changing the caller's row.
    // extra_col should not already occur in it, as no merging takes place.
    ind.assign(row->ind, row->ind + row->length);
    val.assign(row->val, row->val + row->length);
    if (extra_col >= 0) ind.push_back(extra_col), val.push_back(extra_val);
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  const int64_t beg = 0;
  const char *names[1] = {name};
  return gc_add_rows(env, lp, 1, static_cast<int64_t>(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(),
                     name ? names : nullptr);
}

int set_bound(Environment *env, Problem *lp, int32_t j, char which, double v) {
  // Flushing first lets j be a column that was added just before, such as the substitute binary of
  // build_one.
  if (int st = lp_flush_pending(env, lp)) return st;
  return chg_bds(env, lp, 1, &j, &which, &v);
}

// Fixes z at its active (on = true) or inactive value.
int fix_indicator(Environment *env, Problem *lp, int32_t z, bool complemented, bool on) {
  // A plain indicator is active at 1, a complemented one at 0. For example, on = true with
  // complemented = true gives at_one = false, and z is fixed at 0. A single bound is moved; the
  // other stays as it was.
  const bool at_one = on != complemented;
  return at_one ? set_bound(env, lp, z, 'L', 1.0) : set_bound(env, lp, z, 'U', 0.0);
}

bool all_integer(const SparseVecBuf *row, const char *ctype) {
  // Without column types the columns count as continuous.
  if (!ctype) return false;
  for (int32_t k = 0; k < row->length; ++k) {
    const char t = ctype[row->ind[k]];
    if (t != 'B' && t != 'I' && t != 'N') return false;
  }
  return true;
}

// The divisor of an all-integer row (0 when the row is not).
double integer_divisor(const SparseVecBuf *row, const char *ctype, TickCounter *ticks) {
  // all_integer is true for an empty row, so the length needs its own test.
  if (!all_integer(row, ctype) || row->length == 0) return 0.0;
  int is_int = 0;
  double g = 0.0;
  // A failed search is reported as no divisor, which merely forgoes the tightening that depends on
  // it.
  if (mipdata_row_int_gcd(row->length, row->ind, row->val, 0, nullptr, nullptr, nullptr, ctype, &is_int, &g,
                          ticks))
    return 0.0;
  return is_int ? g : 0.0;
}

// The constraint's row with repeated columns summed and zeros dropped.
int merged_copy(const SparseRowBuf *src, SparseVecBuf *out, TickCounter *ticks) {
  std::vector<std::pair<int32_t, double>> e;
  try {
    e.reserve(static_cast<size_t>(src->length));
    for (int32_t k = 0; k < src->length; ++k) e.emplace_back(src->ind[k], src->val[k]);
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  // Sorting brings repeated columns together for the summing loop. A row 3x + 2y - 3x ends as 2y
  // alone, which then needs no activity column.
  std::sort(e.begin(), e.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  size_t n = 0;
  for (size_t k = 0; k < e.size(); ++k) {
    if (n > 0 && e[n - 1].first == e[k].first) e[n - 1].second += e[k].second;
    else e[n++] = e[k];
  }
  *out = SparseVecBuf{};
  if (gc_sparse_buf_init(out, std::max<int32_t>(static_cast<int32_t>(n), 1))) return ZRVERR_NO_MEMORY;
  int32_t kept = 0;
  for (size_t k = 0; k < n; ++k) {
    if (e[k].second == 0.0) continue;
    out->ind[kept] = e[k].first;
    out->val[kept++] = e[k].second;
  }
  out->length = kept;
  // The constant is carried along because strengthen tests it before lifting.
  out->constant = src->constant;
  (void)ticks;
  return 0;
}

// Strengthens the copy and R in place (levels 2 and 3).
void strengthen(Environment *env, Problem *lp, int32_t level, char sense, SparseVecBuf *row, double *R) {
  // The row and R change together and must be used as a pair afterwards.
  const LpData *d = lp->data;
  TickCounter *ticks = lp_ticks(env);
  // The lifting is handed only the coefficients and R, so a row with a nonzero constant is left
  // out. Equalities are skipped too, as the call works on a single "less or equal" row.
  if (level > 1 && row->constant == 0.0 && row->length < kStrengthenMaxEntries && sense != 'E' && d->ctype) {
    // The row lifting takes integer columns' bounds as integral.
    bool integral = true;
    for (int32_t k = 0; k < row->length && integral; ++k) {
      const int32_t j = row->ind[k];
      const char t = d->ctype[j];
      if ((t == 'B' || t == 'I' || t == 'N') &&
          ((std::fabs(d->lb[j]) < GC_INFINITY && d->lb[j] != std::floor(d->lb[j])) ||
           (std::fabs(d->ub[j]) < GC_INFINITY && d->ub[j] != std::floor(d->ub[j]))))
        integral = false;
    }
    if (integral) {
      // A 'G' row is negated for the call and turned back afterwards: x + y >= 2 goes in as -x - y
      // <= -2.
      const double sign = sense == 'G' ? -1.0 : 1.0;
      for (int32_t k = 0; k < row->length; ++k) row->val[k] *= sign;
      double b = *R * sign;
      int32_t n = row->length, code = 0;
      // The new length is taken over only on success, while the sign is restored in both cases.
      if (mippre_tighten_row(env, d->ctype, d->lb, d->ub, ROW_STRENGTHEN_ROUNDING, &n, &b, row->ind, row->val,
                             nullptr, &code) == 0)
        row->length = n;
      for (int32_t k = 0; k < row->length; ++k) row->val[k] *= sign;
      *R = b * sign;
    }
  }
  if (level > 2) {
    const double g = integer_divisor(row, d->ctype, ticks);
    if (g > kIntDivisorFloor) {
      // R must share the divisor, so that row and right-hand side are scaled alike and the
      // relation stays equivalent. 4x + 6y <= 10 has g = 2 and g2 = 2 and becomes 2x + 3y <= 5;
      // with R = 9, g2 is 1 and nothing changes.
      const double pair[2] = {g, std::fabs(*R)};
      const double g2 = mipdata_coef_gcd(2, pair, ticks, kTiny);
      if (std::fabs(g2) > kIntDivisorFloor) {
        for (int32_t k = 0; k < row->length; ++k) row->val[k] /= g2;
        *R /= g2;
      }
    }
  }
}

struct Builder {
  Environment *env;
  Problem *lp;
  IndicatorData *table;
  // tol decides whether a row without entries holds; eps is the distance by which a row must be
  // violated in the converse direction.
  double tol, eps;
  int32_t level;
  NameBuffer names;
};

int ensure_binary(Builder *b, int32_t z, double *lb_z, double *ub_z) {
  Environment *env = b->env;
  Problem *lp = b->lp;
  if (int st = lp_flush_pending(env, lp)) return st;
  const LpData *d = lp->data;
  const char t = d->ctype ? d->ctype[z] : 'C';
  if (t != 'B') {
    // The bounds are read before the type change and then clipped to [0,1], so a tighter existing
    // bound survives: [-5, 0] becomes [0, 0].
    const double lo = d->lb[z], hi = d->ub[z];
    const char bin = 'B';
    if (int st = mipdata_chg_ctype(env, lp, 1, &z, &bin)) return st;
    if (int st = set_bound(env, lp, z, 'L', std::max(lo, 0.0))) return st;
    if (int st = set_bound(env, lp, z, 'U', std::min(hi, 1.0))) return st;
  }
  *lb_z = lp->data->lb[z];
  *ub_z = lp->data->ub[z];
  return 0;
}

// The forward direction means that an active z enforces the row. The converse, that the row
// holding makes z active, is built as its contrapositive: an inactive z forces the row to be
// violated by at least eps. An equality can be violated on two sides, so its converse needs two
// more binaries.
int build_one(Builder *b, const IndicatorConstraint *c, int32_t type, char sense, const char *name) {
  Environment *env = b->env;
  Problem *lp = b->lp;
  TickCounter *ticks = lp_ticks(env);
  const bool compl_ = gcind_complemented(c);
  int32_t z = gcind_column(c);
  int st = 0;
  if (z < 0) {
    // No indicator column: a new binary fixed at 0 stands for it.
    const double obj = 0.0, lo = 0.0, hi = 0.0;
    const char bin = 'B';
    // The index is taken before the column is added. At 0 this binary makes a plain constraint
    // inactive and a complemented one active.
    z = lp_num_cols(lp);
    if ((st = gc_add_columns(env, lp, 1, &obj, &lo, &hi, &bin, nullptr))) return st;
  }
  double lb_z = 0.0, ub_z = 0.0;
  if ((st = ensure_binary(b, z, &lb_z, &ub_z))) return st;
  const SparseRowBuf *row = &c->row;
  const double rhs = row->rhs;
  if (row->length == 0) {
    // With no entries the activity is 0, so the relation is decided now: sense 'L' with rhs = 3
    // holds, since 0 <= 3. A row that holds activates z through the converse; one that fails
    // deactivates z through the forward direction.
    const bool le = rhs >= -b->tol, ge = rhs <= b->tol;
    const bool holds = sense == 'L' ? le : sense == 'G' ? ge : le && ge;
    if (holds && (type & IND_REL_CONVERSE)) return fix_indicator(env, lp, z, compl_, true);
    if (!holds && (type & IND_REL_FORWARD)) return fix_indicator(env, lp, z, compl_, false);
    return 0;
  }
  SparseVecBuf copy{};
  if ((st = merged_copy(row, &copy, ticks))) return st;
  // Frees the merged copy on all the return paths below.
  struct Release {
    SparseVecBuf *p;
    ~Release() { gc_sparse_buf_free(p); }
  } release{&copy};
  double R = rhs;
  strengthen(env, lp, b->level, sense, &copy, &R);
  if (type & IND_REL_FORWARD) {
    if ((st = preind_add_bigm_rows(env, lp, b->table, z, compl_, &copy, sense, lb_z, ub_z, R, name))) return st;
  }
  if (!(type & IND_REL_CONVERSE)) return 0;
  // With both directions present, the converse gets its own suffix so that its names differ from
  // the forward ones.
  const char *base = (type & IND_REL_FORWARD) ? b->names.with(name, ".split", &st) : name;
  if (st) return st;
  double hi = R + b->eps, lo = R - b->eps;
  const double g = integer_divisor(&copy, lp->data->ctype, ticks);
  // The activity is a multiple of g, so the limits can move to the next multiple. With R = 6, eps
  // = 0.001 and g = 2, hi goes from 6.001 to 8 and lo from 5.999 to 4.
  if (g > b->eps) {
    hi = std::ceil(hi / g) * g;
    lo = std::floor(lo / g) * g;
  }
  // Flipping the complement makes the rows apply while z is inactive: the opposite of "at least R"
  // is "at most lo", and that of "at most R" is "at least hi".
  if (sense == 'G') return preind_add_bigm_rows(env, lp, b->table, z, !compl_, &copy, 'L', lb_z, ub_z, lo, base);
  if (sense == 'L') return preind_add_bigm_rows(env, lp, b->table, z, !compl_, &copy, 'G', lb_z, ub_z, hi, base);
  // Equality: s = activity / K lies below lo / K (b1) or above hi / K (b2)
  // unless z is active.
  const double K = std::max(1.0, gc_row_abs_sum(&copy, ticks));
  lo /= K;
  hi /= K;
  // The base name is copied: the buffer is reused for the second split row.
  std::vector<char> own;
  if (base) {
    try {
      own.assign(base, base + strlen(base) + 1);
    } catch (...) {
      return ZRVERR_NO_MEMORY;
    }
    base = own.data();
  }
  int32_t s = -1;
  if ((st = preind_add_activity_column(env, lp, &copy, base, &s, K))) return st;
  // Read after the activity column was added. The rule stores first and first + 1 before those
  // columns exist, so no other column may be added before the gc_add_columns call below.
  const int32_t first = lp_num_cols(lp);
  auto *rule = static_cast<SplitRule *>(mem_calloc(1, sizeof(SplitRule)));
  if (!rule) return ZRVERR_NO_MEMORY;
  *rule = SplitRule{.first = first, .z = z, .complemented = compl_ ? 1 : 0, .lo = lo, .hi = hi, .scale = K,
                    .row = SparseVecBuf{}};
  // The rule has not been appended yet, so it is freed here. After the append call it belongs to
  // the problem, even on failure, and must not be freed again.
  if ((st = row_copy_make(&copy, ticks, &rule->row))) {
    mem_free(&rule);
    return st;
  }
  if ((st = gc_aux_rule_append(lp, &kSplitRuleOps, rule))) return st;
  const double obj[2] = {0.0, 0.0}, lbs[2] = {0.0, 0.0}, ubs[2] = {1.0, 1.0};
  if ((st = gc_add_columns(env, lp, 2, obj, lbs, ubs, "BB", nullptr))) return st;
  if ((st = lp_flush_pending(env, lp))) return st;
  // A one-entry row that borrows local variables; it must not be passed to gc_sparse_buf_free.
  SparseVecBuf single{};
  int32_t one_ind = s;
  double one_val = 1.0;
  single.ind = &one_ind;
  single.val = &one_val;
  single.length = 1;
  // The coefficient 1 on s lets the entry name s directly, without a second activity column. It
  // states that b1 = 1 implies s <= lo.
  if ((st = preind_add_bigm_rows(env, lp, b->table, first, 0, &single, 'L', 0.0, 1.0, lo, base))) return st;
  const char *second = b->names.with(base, "2", &st);
  if (st) return st;
  if ((st = preind_add_bigm_rows(env, lp, b->table, first + 1, 0, &single, 'G', 0.0, 1.0, hi, second))) return st;
  const int32_t ind[3] = {z, first, first + 1};
  // With a plain z = 0 the row reads b1 + b2 = 1, so exactly one side must be violated; with z = 1
  // both binaries are forced to 0. The complemented form swaps the two values of z.
  const double val[3] = {compl_ ? -1.0 : 1.0, 1.0, 1.0};
  const double link = compl_ ? 0.0 : 1.0;
  const char eq = 'E';
  const int64_t beg = 0;
  return gc_add_rows(env, lp, 1, 3, &link, &eq, &beg, ind, val, nullptr);
}

// ---------------------------------------------------------------------------
// Pair rows: the entries on one binary, active at 0 and at 1, each give
// through the equality rows of their target a valid inequality; where the
// columns are sign-restricted the two combine into one row valid for both
// values of the binary.

struct SparseAccumulator {
  // value and present are indexed by column and stay allocated between groups; positions lists the
  // touched columns.
  std::vector<double> value;
  std::vector<int32_t> positions;
  std::vector<char> present;
  double rhs = 0.0;
  void add(int32_t w, double v) {
    if (!present[w]) present[w] = 1, positions.push_back(w), value[w] = 0.0;
    value[w] += v;
    // An exact cancellation leaves a tiny placeholder, which the 1e-13 cut in add_pair_rows
    // removes when it reaches the final row.
    if (value[w] == 0.0) value[w] = 1e-13;
  }
  void clear() {
    // Resetting just the touched columns keeps the cost independent of the number of columns.
    for (int32_t w : positions) present[w] = 0, value[w] = 0.0;
    positions.clear();
    rhs = 0.0;
  }
};

struct RowWise {
  // Row r occupies positions begin[r] up to, but not including, begin[r + 1].
  std::vector<int64_t> begin;
  std::vector<int32_t> ind;
  std::vector<double> val;
};

// 0, or 1 when the group must be abandoned.
int pair_row_accumulate(double c, double bound, const Problem *lp, const RowWise *rows, SparseAccumulator *acc,
                        int32_t x) {
  // An equality row t*x + sum(a*w) = b gives x = b/t - sum(a*w)/t. Putting this into the entry's
  // bound on x yields a "less or equal" inequality on the other columns, with c = 1 for x >= bound
  // and c = -1 for x <= bound. For 2w - x = 0 and x <= 4, t = -1 and the result is 2w <= 4.
  const LpData *d = lp->data;
  for (int64_t p = d->matbeg[x]; p < d->matbeg[x] + d->matcnt[x]; ++p) {
    const int32_t r = d->matind[p];
    if (d->sense[r] != 'E') continue;
    const double t = d->matval[p];
    if (std::fabs(t) < kTiny) continue;
    acc->rhs += (d->rhs[r] / t - bound) * c;
    for (int64_t q = rows->begin[r]; q < rows->begin[r + 1]; ++q) {
      const int32_t w = rows->ind[q];
      if (w == x) continue;
      // combine picks the weaker coefficient from the sign of the column, so one that can take
      // both signs makes the group unusable.
      if (d->lb[w] < 0.0 && d->ub[w] > 0.0) return 1;
      acc->add(w, c * rows->val[q] / t);
    }
  }
  return 0;
}

int add_pair_rows(Environment *env, Problem *lp, const IndicatorData *t) {
  if (int st = lp_flush_pending(env, lp)) return st;
  const LpData *d = lp->data;
  const int32_t n = d->ncols, m = d->nrows;
  RowWise rows;
  SparseAccumulator first, second;
  std::vector<int32_t> perm;
  try {
    // Builds a row-wise copy by counting: the counts are stored one place ahead, and the running
    // sum then turns them into row starts.
    rows.begin.assign(static_cast<size_t>(m) + 1, 0);
    for (int32_t j = 0; j < n; ++j)
      for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) ++rows.begin[d->matind[p] + 1];
    for (int32_t i = 0; i < m; ++i) rows.begin[i + 1] += rows.begin[i];
    rows.ind.resize(static_cast<size_t>(rows.begin[m]));
    rows.val.resize(static_cast<size_t>(rows.begin[m]));
    // The write positions are a separate copy, so begin still holds the row starts afterwards.
    std::vector<int64_t> fill(rows.begin.begin(), rows.begin.end() - 1);
    for (int32_t j = 0; j < n; ++j)
      for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; ++p) {
        const int64_t q = fill[d->matind[p]]++;
        rows.ind[q] = j;
        rows.val[q] = d->matval[p];
      }
    for (SparseAccumulator *a : {&first, &second}) {
      a->value.assign(static_cast<size_t>(n), 0.0);
      a->present.assign(static_cast<size_t>(n), 0);
    }
    perm.resize(static_cast<size_t>(t->count));
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  for (int32_t k = 0; k < t->count; ++k) perm[k] = k;
  // Grouping by binary goes through a permutation, so the table's own order stays unchanged.
  std::stable_sort(perm.begin(), perm.end(), [t](int32_t a, int32_t b) { return t->binary_col[a] < t->binary_col[b]; });
  std::vector<int32_t> out_ind;
  std::vector<double> out_val;
  for (int32_t g = 0; g < t->count;) {
    int32_t e = g + 1;
    while (e < t->count && t->binary_col[perm[e]] == t->binary_col[perm[g]]) ++e;
    const int32_t begin = g;
    g = e;
    // Two entries are the minimum for having one at each value of the binary.
    if (e - begin < 2 || t->binary_col[perm[begin]] < 0) continue;
    bool abandoned = false;
    for (int32_t k = begin; k < e && !abandoned; ++k) {
      const int32_t i = perm[k];
      // An equality entry or one without a valid target discards the whole group, not just that
      // entry.
      if (t->sense[i] == 'E' || t->target_col[i] < 0 || t->target_col[i] >= n) {
        abandoned = true;
        break;
      }
      const double c = t->sense[i] == 'G' ? 1.0 : -1.0;
      SparseAccumulator *a = t->state[i] == IND_STATE_ACTIVE_ON_ZERO ? &first : &second;
      if (pair_row_accumulate(c, t->rhs[i], lp, &rows, a, t->target_col[i])) abandoned = true;
    }
    // A side that gave no inequality leaves nothing to combine with the other.
    if (!abandoned && !first.positions.empty() && !second.positions.empty()) {
      try {
        out_ind.clear();
        out_val.clear();
        auto combine = [&](int32_t w) {
          const double v1 = first.present[w] ? first.value[w] : 0.0;
          const double v2 = second.present[w] ? second.value[w] : 0.0;
          // For w >= 0 the smaller coefficient gives the weaker left side, for w <= 0 the larger
          // one. From 2w <= 4 at one value and 5w <= 3 at the other, with w >= 0, comes 2w <= 4,
          // valid for both.
          double v = d->lb[w] >= 0.0 ? std::min(v1, v2) : std::max(v1, v2);
          if (v == 0.0) v = 1e-13;
          out_ind.push_back(w);
          out_val.push_back(v);
        };
        for (int32_t w : second.positions) combine(w);
        for (int32_t w : first.positions)
          if (!second.present[w]) combine(w);
      } catch (...) {
        return ZRVERR_NO_MEMORY;
      }
      std::vector<std::pair<int32_t, double>> sorted;
      try {
        for (size_t k = 0; k < out_ind.size(); ++k)
          if (std::fabs(out_val[k]) > 1e-13) sorted.emplace_back(out_ind[k], out_val[k]);
      } catch (...) {
        return ZRVERR_NO_MEMORY;
      }
      std::sort(sorted.begin(), sorted.end());
      if (!sorted.empty()) {
        std::vector<int32_t> ri(sorted.size());
        std::vector<double> rv(sorted.size());
        for (size_t k = 0; k < sorted.size(); ++k) ri[k] = sorted[k].first, rv[k] = sorted[k].second;
        // The larger right-hand side completes the weakening, so the row holds whichever value the
        // binary takes.
        const double rhs = std::max(first.rhs, second.rhs);
        const char le = 'L';
        const int64_t beg = 0;
        if (int st = gc_add_rows(env, lp, 1, static_cast<int64_t>(ri.size()), &rhs, &le, &beg, ri.data(),
                                 rv.data(), nullptr))
          return st;
      }
    }
    first.clear();
    second.clear();
  }
  // The flush waits until the loop has finished reading d and the row-wise copy.
  return lp_flush_pending(env, lp);
}
}  // namespace

int preind_add_activity_column(Environment *env, Problem *lp, const SparseVecBuf *row, const char *name,
                               int32_t *out_column, double scale) {
  TickCounter *ticks = lp_ticks(env);
  NameBuffer buffer;
  int st = 0;
  const char *row_name = buffer.with(name, "_row", &st);
  if (st) return st;
  // The next free index, which becomes the index of the column added below.
  const int32_t s = lp_num_cols(lp);
  // s is free; where the row's activity range is finite it bounds s (which
  // lets big-M rows over s be valid).
  if ((st = lp_flush_pending(env, lp))) return st;
  double amin = -GC_INFINITY, amax = GC_INFINITY;
  gc_row_activity_bounds(row, lp->data->lb, lp->data->ub, lp->data->ctype, &amin, &amax, ticks);
  const double obj = 0.0;
  // Dividing the limits keeps their order only for a positive scale.
  const double lo = amin > -GC_INFINITY ? amin / scale : -GC_INFINITY;
  const double hi = amax < GC_INFINITY ? amax / scale : GC_INFINITY;
  const char cont = 'C';
  const char *col_names[1] = {name};
  if ((st = gc_add_columns(env, lp, 1, &obj, &lo, &hi, &cont, name ? col_names : nullptr))) return st;
  // The row reads activity - scale * s = 0: with a scale of 7, 3x + 4y - 7s = 0 makes s the
  // activity divided by 7.
  if ((st = add_row(env, lp, row, 'E', 0.0, row_name, s, -scale))) return st;
  auto *rule = static_cast<ActivityRule *>(mem_calloc(1, sizeof(ActivityRule)));
  if (!rule) return ZRVERR_NO_MEMORY;
  *rule = ActivityRule{.column = s, .scale = scale, .row = SparseVecBuf{}};
  // The rule takes its own copy because it outlives the caller's row; build_one frees its copy on
  // return.
  if ((st = row_copy_make(row, ticks, &rule->row))) {
    mem_free(&rule);
    return st;
  }
  if ((st = gc_aux_rule_append(lp, &kActivityRuleOps, rule))) return st;
  *out_column = s;
  return 0;
}

int preind_add_bigm_rows(Environment *env, Problem *lp, IndicatorData *t, int32_t z, int complemented,
                         const SparseVecBuf *row, char sense, double lb_z, double ub_z, double rhs,
                         const char *name) {
  TickCounter *ticks = lp_ticks(env);
  int st = 0;
  // A z already fixed by its bounds needs no table entry. If it is fixed at the active value the
  // row is added unconditionally; otherwise nothing is imposed.
  if (lb_z > 0.5 || ub_z < 0.5) {
    const bool active = (lb_z > 0.5) != (complemented != 0);
    return active ? add_row(env, lp, row, sense, rhs, name) : 0;
  }
  int32_t bigm_row = -1;
  // M is the largest constant allowed, not the one used. At 0 or below no big-M rows are made and
  // the table entry alone carries the implication.
  const double M = kParamIndicatorBigm.get(env);
  if (M > 0.0) {
    if ((st = lp_flush_pending(env, lp))) return st;
    const LpData *d = lp->data;
    double amin = 0.0, amax = 0.0;
    gc_row_activity_bounds(row, d->lb, d->ub, d->ctype, &amin, &amax, ticks);
    double cz = 0.0;
    SparseVecBuf rest{};
    std::vector<int32_t> ind;
    std::vector<double> val;
    try {
      for (int32_t k = 0; k < row->length; ++k) {
        // z may occur in the row itself. Its coefficient is set aside and joined with the big-M
        // term, so that the new row holds z once.
        if (row->ind[k] == z) cz += row->val[k];
        else ind.push_back(row->ind[k]), val.push_back(row->val[k]);
      }
    } catch (...) {
      return ZRVERR_NO_MEMORY;
    }
    rest.ind = ind.data();
    rest.val = val.data();
    rest.length = static_cast<int32_t>(ind.size());
    NameBuffer buffer;
    // A big-M row is made only where the activity range makes it valid: a
    // smaller M would cut off points the inactive indicator allows.
    if (sense == 'L' || sense == 'E') {
      // m1 is how far the activity can exceed rhs; if it is not positive, the bounds already imply
      // the row. For 2x <= 4 with x <= 10, m1 = 16 and the plain row is 2x + 16z <= 20: z = 1
      // leaves 2x <= 4, z = 0 leaves 2x <= 20.
      const double m1 = amax - rhs;
      if (amax < GC_INFINITY && m1 > 0.0 && m1 <= M) {
        const char *nm = buffer.with(name, "_bigM1", &st);
        if (st) return st;
        bigm_row = lp_num_rows(lp);
        st = complemented ? add_row(env, lp, &rest, 'L', rhs, nm, z, cz - m1)
                          : add_row(env, lp, &rest, 'L', rhs + m1, nm, z, cz + m1);
        if (st) return st;
      }
    }
    if (sense == 'G' || sense == 'E') {
      // The mirror case: x + y >= 3 with a minimum activity of 0 gives m2 = 3 and x + y - 3z >= 0.
      // When an equality produces both rows, the table entry records this second one.
      const double m2 = rhs - amin;
      if (amin > -GC_INFINITY && m2 > 0.0 && m2 <= M) {
        const char *nm = buffer.with(name, "_bigM2", &st);
        if (st) return st;
        bigm_row = lp_num_rows(lp);
        st = complemented ? add_row(env, lp, &rest, 'G', rhs, nm, z, cz + m2)
                          : add_row(env, lp, &rest, 'G', rhs - m2, nm, z, cz - m2);
        if (st) return st;
      }
    }
  }
  int32_t target = -1;
  double value = 0.0;
  char entry_sense = sense;
  if (row->length == 1 && std::fabs(row->val[0]) > kTiny) {
    target = row->ind[0];
    // A single column needs no activity column, just a division, and a negative coefficient turns
    // the sense around: -2x <= 6 becomes x >= -3.
    value = rhs / row->val[0];
    if (row->val[0] < 0.0) entry_sense = sense == 'L' ? 'G' : sense == 'G' ? 'L' : sense;
  } else {
    // The bound is scaled like the column: 3x + 4y <= 14 has K = 7 and becomes s <= 2.
    const double K = std::max(1.0, gc_row_abs_sum(row, ticks));
    if ((st = preind_add_activity_column(env, lp, row, name, &target, K))) return st;
    value = rhs / K;
  }
  return ind_add(t, z, target, complemented, entry_sense, bigm_row, value, name, ticks);
}

int preind_linearize_indicators(Environment *env, Problem *lp, const IndicatorRelation *relations) {
  GcStore *s = gc_store_of(lp);
  const int32_t count = gc_kind_count(s, GC_KIND_INDICATOR);
  auto relation = [&](int32_t i) {
    // The store is looked up on each call instead of being held across the edits that build_one
    // makes. A given relations array overrides the constraint's own type and sense.
    const auto *c = static_cast<const IndicatorConstraint *>(gc_kind_data(gc_store_of(lp), GC_KIND_INDICATOR, i));
    return relations ? relations[i] : IndicatorRelation{.type = gcind_type(c), .sense = c->row.sense};
  };
  // An upper bound on the table size: one entry per forward direction, one per converse, two for
  // an equality's converse. Empty rows and fixed binaries use fewer. The 64-bit sum allows the
  // range check that follows.
  int64_t entries = 0;
  for (int32_t i = 0; i < count; ++i) {
    const IndicatorRelation r = relation(i);
    if (!r.type || !r.sense) continue;
    if (r.type & IND_REL_FORWARD) ++entries;
    if (r.type & IND_REL_CONVERSE) entries += r.sense == 'E' ? 2 : 1;
  }
  if (entries > INT32_MAX) return ZRVERR_NO_MEMORY;
  Builder b{.env = env,
            .lp = lp,
            .table = nullptr,
            .tol = kParamEprhs.get(env),
            .eps = kParamIndicatorComplementMargin.get(env),
            .level = kParamIndicatorLevel.get(env),
            .names = {}};
  if (int st = ind_create(static_cast<int32_t>(entries), &b.table)) return st;
  int st = 0;
  for (int32_t i = 0; i < count && !st; ++i) {
    const IndicatorRelation r = relation(i);
    // This must skip the same constraints as the counting loop, or the table size would not match.
    if (!r.type || !r.sense) continue;
    s = gc_store_of(lp);
    const auto *c = static_cast<const IndicatorConstraint *>(gc_kind_data(s, GC_KIND_INDICATOR, i));
    const NameSet *names = gc_kind_names(s, GC_KIND_INDICATOR);
    // The name is copied: adding rows and columns may move the store's.
    std::vector<char> name;
    if (names) {
      const char *text = nameset_get(names, i);
      if (text) {
        try {
          name.assign(text, text + strlen(text) + 1);
        } catch (...) {
          st = ZRVERR_NO_MEMORY;
          break;
        }
      }
    }
    st = build_one(&b, c, r.type, r.sense, name.empty() ? nullptr : name.data());
  }
  if (!st) st = lp_flush_pending(env, lp);
  if (!st) st = ind_table_install(env, lp, b.table);
  // Until installation succeeds the table belongs to this function, so an error at any stage frees
  // it here.
  if (st) {
    ind_free_data(&b.table);
    return st;
  }
  const int32_t level = b.level;
  // Aggregation needs level 4 and both parameters nonzero. The pair rows need level 5 and run
  // afterwards, so they read the table as aggregation leaves it.
  if (kParamAggind.get(env) != 0 && kParamPreind.get(env) != 0 && level >= 4) {
    preind_aggregate_indicators(env, lp, b.table);
    if (level >= 5) st = add_pair_rows(env, lp, b.table);
  }
  return st;
}
