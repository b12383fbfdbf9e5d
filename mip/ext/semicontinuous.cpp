// Semi-continuous and semi-integer columns turned into an ordinary column, a
// binary, rows and indicator constraints.
#include "mip/ext/semicontinuous.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "mip/data/mip_data.h"
#include "mip/ext/indicators.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/mipparts.h"
#include "modeling/gc_linearize.h"
#include "modeling/gc_store.h"
#include "runtime/param_access.h"
#include "runtime/params.h"

namespace {

// Limits on the size of a bound that may become a row coefficient. The smaller one applies under
// numerical emphasis and sends more columns to indicators, which carry no large coefficient.
constexpr double kEmphasisBigBound = 10.0;
constexpr double kDefaultBigBound = 1e4;

bool semi_type(char t) { return t == 'S' || t == 'N'; }

// One replaced column and how its two sides are written.
struct ScColumn {
  int32_t column;
  // The bounds as they were before sc_linearize widens the column to include 0; rows and the fill
  // rule depend on these values.
  double lower, upper;
  bool lower_row;  // SCLB as a row (else the indicator z = 0 -> x >= 0)
  bool upper_row;  // SCUB as a row (else the indicator z = 0 -> x <= 0)
};

// "<prefix><column name>", or null names when the problem lacks row or
// column names (the cache then gives default names).
struct ScNames {
  bool named = false;
  const Problem *lp = nullptr;
  // Call only when named is set, since the column name array is read unconditionally. lp->data is
  // looked up on each call, so it stays usable after columns are appended.
  std::string make(const char *prefix, int32_t j) const {
    const char *name = lp->data->colname[j];
    return std::string(prefix) + (name ? name : "");
  }
};

// Extends the priority order by the binaries: each takes the priority and
// direction of its column's entry (0 when the column has none). 0 or 1001;
// the order is unchanged on failure.
int extend_order(PriorityOrder *o, const std::vector<ScColumn> &cols, int32_t first_binary) {
  const int32_t add = static_cast<int32_t>(cols.size()), total = o->count + add;
  std::vector<int32_t> position;
  try {
    position.assign(static_cast<size_t>(first_binary), -1);
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  // Maps a column to its entry in the order; if a column is listed twice, the later entry wins.
  for (int32_t k = 0; k < o->count; ++k)
    if (o->columns[k] >= 0 && o->columns[k] < first_binary) position[o->columns[k]] = k;
  const uint64_t bytes = static_cast<uint64_t>(total) * sizeof(int32_t);
  // All new arrays are obtained before the order is touched, which keeps it intact on failure.
  // Priorities or directions that were absent stay absent.
  int32_t *arrays[3] = {static_cast<int32_t *>(mem_alloc(bytes)),
                        o->priorities ? static_cast<int32_t *>(mem_alloc(bytes)) : nullptr,
                        o->directions ? static_cast<int32_t *>(mem_alloc(bytes)) : nullptr};
  int32_t *const old[3] = {o->columns, o->priorities, o->directions};
  bool failed = false;
  // A null new array is an error only where an old one existed to be extended.
  for (int a = 0; a < 3; ++a) failed = failed || (old[a] && !arrays[a]);
  if (failed) {
    for (int32_t *&p : arrays) mem_free(&p);
    return ZRVERR_NO_MEMORY;
  }
  for (int a = 0; a < 3; ++a) {
    if (!old[a]) continue;
    for (int32_t k = 0; k < o->count; ++k) arrays[a][k] = old[a][k];
  }
  for (int32_t k = 0; k < add; ++k) {
    // If column 4 has priority 7 in the order, its binary is appended with priority 7 as well.
    const int32_t at = position[cols[k].column];
    arrays[0][o->count + k] = first_binary + k;
    if (arrays[1]) arrays[1][o->count + k] = at >= 0 ? old[1][at] : 0;
    if (arrays[2]) arrays[2][o->count + k] = at >= 0 ? old[2][at] : 0;
  }
  mem_free(&o->columns);
  mem_free(&o->priorities);
  mem_free(&o->directions);
  o->columns = arrays[0];
  o->priorities = arrays[1];
  o->directions = arrays[2];
  o->count = total;
  return 0;
}

// Rows, indicators and rules of the replaced columns, the binaries being
// columns first_binary, first_binary + 1, ... of the problem.
int add_links(Environment *env, Problem *lp, const std::vector<ScColumn> &cols, int32_t first_binary,
              const ScNames &names) {
  std::vector<double> rhs, val;
  std::vector<char> sense;
  std::vector<int64_t> beg;
  std::vector<int32_t> ind;
  std::vector<std::string> row_names;
  const int32_t count = static_cast<int32_t>(cols.size());
  try {
    for (int32_t k = 0; k < count; ++k) {
      const ScColumn &c = cols[k];
      const int32_t z = first_binary + k;
      // Writes x - l·z >= 0. With l = 2, z = 1 demands x >= 2 and z = 0 leaves x >= 0.
      if (c.lower_row) {
        beg.push_back(static_cast<int64_t>(ind.size()));
        rhs.push_back(0.0), sense.push_back('G');
        ind.push_back(c.column), val.push_back(1.0);
        // A zero bound needs no entry for the binary; the row is then simply x >= 0.
        if (c.lower != 0.0) ind.push_back(z), val.push_back(-c.lower);
        if (names.named) row_names.push_back(names.make("SCLB_", c.column));
      }
      // Writes x - u·z <= 0. With u = 10, z = 1 allows x up to 10 and z = 0 forces x <= 0, which
      // together with the lower side pins x to 0.
      if (c.upper_row) {
        beg.push_back(static_cast<int64_t>(ind.size()));
        rhs.push_back(0.0), sense.push_back('L');
        ind.push_back(c.column), val.push_back(1.0);
        if (c.upper != 0.0) ind.push_back(z), val.push_back(-c.upper);
        if (names.named) row_names.push_back(names.make("SCUB_", c.column));
      }
    }
    // The closing start marks the end of the last row's entries, so beg has one element more than
    // there are rows.
    beg.push_back(static_cast<int64_t>(ind.size()));
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  const int32_t rows = static_cast<int32_t>(rhs.size());
  if (rows > 0) {
    std::vector<const char *> row_name_ptrs;
    try {
      // Pointers are collected only once row_names is complete, because growing that vector can
      // move the strings and invalidate them.
      for (const std::string &s : row_names) row_name_ptrs.push_back(s.c_str());
    } catch (...) {
      return ZRVERR_NO_MEMORY;
    }
    if (int st = gc_add_rows(env, lp, rows, static_cast<int64_t>(ind.size()), rhs.data(), sense.data(), beg.data(),
                             ind.data(), val.data(), names.named ? row_name_ptrs.data() : nullptr))
      return st;
  }
  for (int32_t k = 0; k < count; ++k) {
    // An indicator acts only at z = 0. At z = 1 the column's own bound does the work: a side
    // without a row has l <= -big or u >= big with big nonnegative, so widening to include 0
    // leaves that bound unchanged.
    const ScColumn &c = cols[k];
    const int32_t z = first_binary + k;
    const double one = 1.0;
    // z = 0 (complemented indicator) closes the side the bounds leave open.
    if (!c.lower_row) {
      const std::string name = names.named ? names.make("SCLB_", c.column) : std::string();
      if (int st = gc_add_indicator_internal(env, lp, z, 1, 1, 0.0, 'G', &c.column, &one, 1,
                                             names.named ? name.c_str() : nullptr))
        return st;
    }
    if (!c.upper_row) {
      const std::string name = names.named ? names.make("SCUB_", c.column) : std::string();
      if (int st = gc_add_indicator_internal(env, lp, z, 1, 1, 0.0, 'L', &c.column, &one, 1,
                                             names.named ? name.c_str() : nullptr))
        return st;
    }
    // Records the original range so that the binary can later be derived from a value of the
    // column. It is allocated with mem_alloc to match sc_rule_free.
    auto *rule = static_cast<ScRuleData *>(mem_alloc(sizeof(ScRuleData)));
    if (!rule) return ZRVERR_NO_MEMORY;
    *rule = {.column = c.column, .binary = z, .lower = c.lower, .upper = c.upper};
    if (int st = gc_aux_rule_append(lp, &kScRuleOps, rule)) return st;
  }
  return 0;
}

}  // namespace

// Connects each stored rule to the function that computes its binary and the one that releases it;
// nothing is needed for adjust.
const GcAuxRuleOps kScRuleOps = {
    .fill = sc_set_binary_from_x,
    .adjust = nullptr,
    .free = sc_rule_free,
};

double sc_big_bound(Environment *env) {
  // A nonnegative parameter value overrides both defaults, including 0, which leaves rows only to
  // sides with l > 0 or u < 0.
  const double hidden = kParamIndicatorBigmLimit.get(env);
  if (hidden >= 0.0) return hidden;
  return kParamNumericalemphasis.get(env) != 0 ? kEmphasisBigBound : kDefaultBigBound;
}

// Collects the semi columns, appends one binary for each, links them by rows and indicators, and
// only then widens the bounds and changes the types. The order matters: the links use the original
// bounds, and a type without its links would lose the gap between 0 and the range.
int sc_linearize(Environment *env, Problem *lp) {
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (int st = lp_flush_pending(env, lp)) return st;
  const LpData *d = lp->data;
  if (!lp_is_mip(lp) || !d->ctype) return 0;
  const double big = sc_big_bound(env);
  std::vector<ScColumn> cols;
  try {
    for (int32_t j = 0; j < d->ncols; ++j) {
      if (!semi_type(d->ctype[j])) continue;
      const double l = d->lb[j], u = d->ub[j];
      // With big = 10000, a column over [-100000, 50] gets an indicator for its lower side and a
      // row for its upper side.
      cols.push_back({.column = j, .lower = l, .upper = u, .lower_row = l > -big, .upper_row = u < big});
    }
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  tick_add(lp_ticks(env), static_cast<uint64_t>(d->ncols));
  // Nothing has been modified up to here, so a problem without semi columns leaves unchanged apart
  // from its flushed edits.
  if (cols.empty()) return 0;
  if (!lp->mip)
    if (int st = mipdata_create(env, lp)) return st;
  GcStore *store = nullptr;
  if (int st = gc_store_get(env, lp, &store)) return st;

  d = lp->data;
  // Taken before the columns are appended, so binary first_binary + k belongs to cols[k];
  // add_links and extend_order both rely on that pairing.
  const int32_t count = static_cast<int32_t>(cols.size()), first_binary = d->ncols;
  ScNames names{.named = d->rowname && d->colname, .lp = lp};
  {
    std::vector<double> zero, one;
    std::vector<char> binary;
    std::vector<std::string> col_names;
    std::vector<const char *> col_name_ptrs;
    try {
      zero.assign(static_cast<size_t>(count), 0.0);
      one.assign(static_cast<size_t>(count), 1.0);
      binary.assign(static_cast<size_t>(count), 'B');
      if (names.named) {
        for (const ScColumn &c : cols) col_names.push_back(names.make("SCBV_", c.column));
        for (const std::string &s : col_names) col_name_ptrs.push_back(s.c_str());
      }
    } catch (...) {
      return ZRVERR_NO_MEMORY;
    }
    if (int st = gc_add_columns(env, lp, count, zero.data(), zero.data(), one.data(), binary.data(),
                                names.named ? col_name_ptrs.data() : nullptr))
      return st;
  }
  // The binaries must be part of the problem before rows and indicators refer to their indices.
  if (int st = lp_flush_pending(env, lp)) return st;
  if (int st = add_links(env, lp, cols, first_binary, names)) return st;
  if (int st = lp_flush_pending(env, lp)) return st;

  // The column spans both of its values: 0 and [l, u].
  std::vector<int32_t> idx;
  std::vector<char> which;
  std::vector<double> bound;
  try {
    // [2, 10] becomes [0, 10] and [-5, -1] becomes [-5, 0]; a range that already contains 0 keeps
    // its bounds.
    for (const ScColumn &c : cols) {
      idx.push_back(c.column), which.push_back('L'), bound.push_back(std::fmin(c.lower, 0.0));
      idx.push_back(c.column), which.push_back('U'), bound.push_back(std::fmax(c.upper, 0.0));
    }
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  if (int st = chg_bds(env, lp, static_cast<int64_t>(idx.size()), idx.data(), which.data(), bound.data())) return st;

  PriorityOrder *order = lp->mip ? lp->mip->order : nullptr;
  // The order is extended only when it has entries and the parameter puts it to use.
  if (order && order->count > 0 && kParamMipordind.get(env) == 1)
    if (int st = extend_order(order, cols, first_binary)) return st;

  LpData *w = lp->data;
  for (const ScColumn &c : cols) {
    // A semi-continuous column leaves the integer count, while a semi-integer one was counted
    // before and remains so as an integer column.
    if (w->ctype[c.column] == 'S') {
      w->ctype[c.column] = 'C';
      --w->nint;
    } else {
      w->ctype[c.column] = 'I';
    }
  }
  // Types and count were written straight into the data, so the problem's derived state and its
  // type have to be brought up to date here.
  lp_invalidate_for_change(env, lp, 7);
  lp_update_type(lp);
  return 0;
}

int sc_set_binary_from_x(Environment *, void *data, double *x, int32_t *marks) {
  const auto *r = static_cast<const ScRuleData *>(data);
  // When marks are given and the column has no value yet, the binary is left unfilled as well.
  if (marks && marks[r->column] == 0) return 0;
  const double v = x[r->column];
  // Distance of v to [l, u] against its distance to 0; a tie keeps z = 1.
  const double to_range = std::fmax(std::fmax(r->lower - v, v - r->upper), 0.0);
  // For the range [2, 10], 0.5 is 1.5 away from it and 0.5 from 0, giving z = 0; 1.5 gives z = 1.
  // A value of 0 inside the range also gives 1, since both distances are 0.
  x[r->binary] = to_range <= std::fabs(v) ? 1.0 : 0.0;
  gc_aux_mark_filled(marks, r->binary);
  return 0;
}

void sc_rule_free(void **data, TickCounter *) { mem_free(data); }
