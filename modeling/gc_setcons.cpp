// Set constraints on a numeric column: the records of member, card, sum,
// min and max, adding them, and their linearisation over the membership
// binaries of the set variable.
#include "modeling/gc_setcons.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "mip/ext/indicators.h"
#include "model/cache.h"
#include "model/glue.h"
#include "modeling/gc_linearize.h"
#include "modeling/gc_setvar.h"
#include "runtime/checks.h"

namespace {
constexpr int32_t kIndicatorImplies = 1;  // the row holds when the binary is 1

// Every record begins with these two fields (common initial sequence).
struct ColumnSetHead {
  // Free, link and column_of cast a record of any of the three types to this one, so a field put
  // before these in one record would have to go into all of them.
  GcIndexList column;
  int32_t setvar_index;
};
// The asserts cover setvar_index only; column has to stay the first field too, since the casts
// begin at the address of the record.
static_assert(offsetof(SetMemberCons, setvar_index) == offsetof(ColumnSetHead, setvar_index));
static_assert(offsetof(SetCardCons, setvar_index) == offsetof(ColumnSetHead, setvar_index));
static_assert(offsetof(SetWeightedCons, setvar_index) == offsetof(ColumnSetHead, setvar_index));

// Rounds the fixed part up to a multiple of 16 so that the doubles behind it are aligned: 40 would
// become 48, and 48 stays 48. record_new uses it for both the size and the pointer, which have to
// agree.
uint64_t weighted_head() { return (sizeof(SetWeightedCons) + 15u) & ~uint64_t(15); }

// The block of a record of kind (weights for 15..17), its column list of
// capacity 1 holding x. Null without memory, nothing left allocated.
void *record_new(int32_t kind, int32_t x, int32_t set_var, int32_t k, const double *weights, TickCounter *ticks) {
  // The weighted kinds take one block for the struct and its k doubles. k is widened before the
  // multiplication, so a large count does not overflow 32 bits.
  uint64_t bytes = sizeof(SetCardCons);
  if (kind == GC_KIND_SET_MEMBER) bytes = sizeof(SetMemberCons);
  else if (kind != GC_KIND_SET_CARD) bytes = weighted_head() + static_cast<uint64_t>(k) * sizeof(double);
  auto *block = static_cast<char *>(mem_calloc(1, bytes));
  if (!block) return nullptr;
  auto *h = reinterpret_cast<ColumnSetHead *>(block);
  // The column list is set up and freed apart from the block, so a failure here has to give the
  // block back.
  if (gc_index_list_init(&h->column, 1)) {
    mem_free(&block);
    return nullptr;
  }
  h->column.ind[0] = x;
  h->column.length = 1;
  h->setvar_index = set_var;
  if (kind != GC_KIND_SET_MEMBER && kind != GC_KIND_SET_CARD) {
    auto *w = reinterpret_cast<SetWeightedCons *>(block);
    w->weight_count = k;
    w->weights = reinterpret_cast<double *>(block + weighted_head());
    // Copied, so the record does not depend on the caller's array after this call.
    for (int32_t i = 0; i < k; ++i) w->weights[i] = weights[i];
    tick_add(ticks, static_cast<uint64_t>(k) + 1);
  }
  return block;
}

// The list is freed first because it is reached through the block; the weights lie inside the
// block and need no call of their own. Clearing the caller's pointer makes a second call do
// nothing.
void column_set_free(void **data, TickCounter *) {
  auto *h = static_cast<ColumnSetHead *>(*data);
  if (!h) return;
  gc_index_list_free(&h->column);
  mem_free(&h);
  *data = nullptr;
}

// Pushes the list on the front of the node's chain. Nothing is allocated, but the chain then
// points into the record, so the record must outlive its place there.
int column_set_link(GcNode *node, void *data, TickCounter *, int32_t, GcColumnRefs *) {
  auto *h = static_cast<ColumnSetHead *>(data);
  h->column.next = node->lists;
  h->column.role = 0;
  node->lists = &h->column;
  return 0;
}

// The column x as the store keeps it (-1 once it was deleted).
int32_t column_of(const ColumnSetHead *h) { return h->column.length == 1 ? h->column.ind[0] : -1; }

int member_copy(Environment *env, const GcNode *, const void *data, void **out) {
  const auto *src = static_cast<const SetMemberCons *>(data);
  auto *r = static_cast<SetMemberCons *>(
      record_new(GC_KIND_SET_MEMBER, src->column.ind ? src->column.ind[0] : -1, src->setvar_index, 0, nullptr,
                 lp_ticks(env)));
  // record_new sets the length to 1, so the source's length is put back. Otherwise the copy of a
  // record whose x was deleted would seem to have a column again, and column_of would return a
  // stale entry.
  if (r) r->member_value = src->member_value, r->column.length = src->column.length;
  *out = r;
  return r ? 0 : ZRVERR_NO_MEMORY;
}

int card_copy(Environment *env, const GcNode *, const void *data, void **out) {
  const auto *src = static_cast<const SetCardCons *>(data);
  auto *r = static_cast<SetCardCons *>(record_new(GC_KIND_SET_CARD, src->column.ind ? src->column.ind[0] : -1,
                                                  src->setvar_index, 0, nullptr, lp_ticks(env)));
  if (r) r->column.length = src->column.length;
  *out = r;
  return r ? 0 : ZRVERR_NO_MEMORY;
}

// Going through record_new gives the copy a column list and weights of its own; assigning the
// struct would leave both pointers on the source's storage.
int weighted_copy(Environment *env, const GcNode *, const void *data, void **out) {
  const auto *src = static_cast<const SetWeightedCons *>(data);
  // The kind only decides the layout: any weighted kind gives the same.
  auto *r = static_cast<SetWeightedCons *>(record_new(GC_KIND_SET_SUM, src->column.ind ? src->column.ind[0] : -1,
                                                      src->setvar_index, src->weight_count, src->weights,
                                                      lp_ticks(env)));
  if (r) r->column.length = src->column.length;
  *out = r;
  return r ? 0 : ZRVERR_NO_MEMORY;
}

int add_row(Environment *env, Problem *lp, const std::vector<int32_t> &ind, const std::vector<double> &val, char sense,
            double rhs) {
  const int64_t beg = 0;
  return gc_add_rows(env, lp, 1, static_cast<int64_t>(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(),
                     nullptr);
}

// x - sum_j c_j b_j = 0 over the membership binaries of S (c_j = 1 for card).
int linear_tie(Environment *env, Problem *lp, int32_t x, const SetVar *s, const double *weights) {
  std::vector<int32_t> ind;
  std::vector<double> val;
  try {
    // Room for x and one entry per value is reserved here, so the push_backs below cannot
    // allocate, and so cannot throw, outside the try.
    ind.reserve(static_cast<size_t>(s->value_count) + 1);
    val.reserve(static_cast<size_t>(s->value_count) + 1);
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  ind.push_back(x);
  val.push_back(1.0);
  for (int32_t j = 0; j < s->value_count; ++j) {
    ind.push_back(s->member_columns[j]);
    // With weights 2 and 5 the row is x - 2 b_0 - 5 b_1 = 0: x is 7 when both values are held and
    // 0 for the empty set. Without weights the same row gives 2 and 0.
    val.push_back(weights ? -weights[j] : -1.0);
  }
  tick_add(lp_ticks(env), static_cast<uint64_t>(s->value_count) + 1);
  return add_row(env, lp, ind, val, 'E', 0.0);
}

int member_linearize(Environment *env, Problem *lp, void *data) {
  auto *r = static_cast<SetMemberCons *>(data);
  SetVar *s = nullptr;
  if (int st = setvar_lookup(env, lp, r->setvar_index, &s)) return st;
  const int32_t x = column_of(reinterpret_cast<ColumnSetHead *>(r));
  if (x < 0) return 0;  // x was deleted: nothing is tied
  const int32_t b = setvar_member_binary(s, r->member_value, lp_ticks(env));
  // No binary stands for a value the set cannot hold, so x itself is fixed at 0.
  if (b < 0) return add_row(env, lp, {x}, {1.0}, 'E', 0.0);
  return add_row(env, lp, {x, b}, {1.0, -1.0}, 'E', 0.0);
}

int card_linearize(Environment *env, Problem *lp, void *data) {
  auto *r = static_cast<SetCardCons *>(data);
  SetVar *s = nullptr;
  if (int st = setvar_lookup(env, lp, r->setvar_index, &s)) return st;
  const int32_t x = column_of(reinterpret_cast<ColumnSetHead *>(r));
  if (x < 0) return 0;
  return linear_tie(env, lp, x, s, nullptr);
}

// The set variable of a weighted constraint, refused (1200) when the weights
// do not give one per possible value.
int weighted_set(Environment *env, Problem *lp, const SetWeightedCons *r, SetVar **s) {
  // Equal counts are what lets the callers index the weights and member_columns with one loop
  // variable.
  if (int st = setvar_lookup(env, lp, r->setvar_index, s)) return st;
  return (*s)->value_count == r->weight_count ? 0 : ZRVERR_INDEX_RANGE;
}

int sum_linearize(Environment *env, Problem *lp, void *data) {
  auto *r = static_cast<SetWeightedCons *>(data);
  SetVar *s = nullptr;
  if (int st = weighted_set(env, lp, r, &s)) return st;
  const int32_t x = column_of(reinterpret_cast<ColumnSetHead *>(r));
  if (x < 0) return 0;
  return linear_tie(env, lp, x, s, r->weights);
}

// x = min (is_max 0) or max (1) of the weights of the values in S. With a
// binary y_i per weight: y_i <= b_i; y_i = 1 gives x >= w_i (min), y_i = 0
// leaves x >= wmin; value i in S gives x <= w_i through an indicator; and
// a * sum y >= sum b, so that a set that holds a value has some y_i = 1.
int extreme_linearize(Environment *env, Problem *lp, SetWeightedCons *r, int is_max) {
  SetVar *s = nullptr;
  if (int st = weighted_set(env, lp, r, &s)) return st;
  const int32_t x = column_of(reinterpret_cast<ColumnSetHead *>(r));
  if (x < 0) return 0;
  const int32_t a = r->weight_count;
  // Ends as the least weight of all for min and the greatest for max, the bound on x where y_i =
  // 0. With no weights it stays infinite but goes unused, as the loop that reads it makes no pass.
  double extreme = is_max ? -GC_INFINITY : GC_INFINITY;
  for (int32_t i = 0; i < a; ++i) extreme = is_max ? std::max(extreme, r->weights[i]) : std::min(extreme, r->weights[i]);
  // Read before the append, because the new columns are numbered from the old column count.
  const int32_t first_y = lp_num_cols(lp);
  int st = 0;
  if (a > 0) {
    std::vector<char> types;
    try {
      types.assign(static_cast<size_t>(a), 'B');
    } catch (...) {
      return ZRVERR_NO_MEMORY;
    }
    if ((st = gc_add_columns(env, lp, a, nullptr, nullptr, nullptr, types.data(), nullptr))) return st;
  }
  // The indicator's sense and the floor row's sense: x <= w_i and
  // (w_i - wmin) y_i - x <= -wmin for min, both turned round for max.
  const char tie = is_max ? 'G' : 'L';
  const double one = 1.0;
  for (int32_t i = 0; i < a && !st; ++i) {
    const int32_t b = s->member_columns[i], y = first_y + i;
    const double w = r->weights[i];
    if ((st = gc_add_indicator_internal(env, lp, b, 0, 1, w, tie, &x, &one, kIndicatorImplies, nullptr))) break;
    if ((st = add_row(env, lp, {b, y}, {1.0, -1.0}, 'G', 0.0))) break;
    // Min with weights 3, 8 and 5: weight 8 has gap 5 and right side 5 - 8 = -3, so 5 y - x <= -3,
    // which is x >= 8 for y = 1 and x >= 3 for y = 0. Max: weight 5 has gap -3 and right side -8,
    // so -3 y - x >= -8, which is x <= 5 or x <= 8.
    const double gap = w - extreme;
    st = add_row(env, lp, {y, x}, {gap, -1.0}, tie, gap - w);
  }
  if (st) return st;
  std::vector<int32_t> ind;
  std::vector<double> val;
  try {
    ind.reserve(2 * static_cast<size_t>(a));
    val.reserve(2 * static_cast<size_t>(a));
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  // The factor a suffices for any set, since sum b is at most a and one y_i = 1 then meets the
  // row. If S holds just 8 and 5 of the weights 3, 8 and 5, the y of 8 would need x >= 8 against x
  // <= 5, so the y of 5 is 1 and x = 5.
  for (int32_t i = 0; i < a; ++i) ind.push_back(first_y + i), val.push_back(static_cast<double>(a));
  for (int32_t i = 0; i < a; ++i) ind.push_back(s->member_columns[i]), val.push_back(-1.0);
  tick_add(lp_ticks(env), 4 * static_cast<uint64_t>(a) + 1);
  return add_row(env, lp, ind, val, 'G', 0.0);
}

int min_linearize(Environment *env, Problem *lp, void *data) {
  return extreme_linearize(env, lp, static_cast<SetWeightedCons *>(data), 0);
}

int max_linearize(Environment *env, Problem *lp, void *data) {
  return extreme_linearize(env, lp, static_cast<SetWeightedCons *>(data), 1);
}

// Common path of the five exported operations. The arguments are checked before anything is
// allocated, and env before the steps that use it.
int add_record(Environment *env, Problem *lp, int32_t kind, int x, int set_var, int k, const double *weights,
               double v, const char *name) {
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (k < 0) return ZRVERR_BAD_ARGUMENT;
  if (k > 0 && !weights) return ZRVERR_NULL_POINTER;
  const int32_t column = x;
  if (int st = util_check_index_array(env, 'c', lp_num_cols(lp), 1, &column)) return st;
  TickCounter *ticks = lp_ticks(env);
  void *r = record_new(kind, x, set_var, k, weights, ticks);
  if (!r) return ZRVERR_NO_MEMORY;
  // record_new has no parameter for the member value, so it is filled in before the store gets the
  // record.
  if (kind == GC_KIND_SET_MEMBER) static_cast<SetMemberCons *>(r)->member_value = v;
  lp_invalidate_for_change(env, lp, 11);
  const int st = gc_add(env, lp, r, kind, name);
  // The store owns the record only after success; until then it is freed here, column list
  // included.
  if (st) column_set_free(&r, ticks);
  return st;
}
}  // namespace

const GcHandlerTable kSetMemberHandlers = {
    .free = column_set_free,
    .link = column_set_link,
    .copy = member_copy,
    .linearize = member_linearize,
    .presolve = nullptr,
    .check = nullptr,
    .write_lp = nullptr,
};

const GcHandlerTable kSetCardHandlers = {
    .free = column_set_free,
    .link = column_set_link,
    .copy = card_copy,
    .linearize = card_linearize,
    .presolve = nullptr,
    .check = nullptr,
    .write_lp = nullptr,
};

// Sum, min and max share free, link and copy because their records have one layout; only the
// linearisation tells them apart.
const GcHandlerTable kSetSumHandlers = {
    .free = column_set_free,
    .link = column_set_link,
    .copy = weighted_copy,
    .linearize = sum_linearize,
    .presolve = nullptr,
    .check = nullptr,
    .write_lp = nullptr,
};

const GcHandlerTable kSetMinHandlers = {
    .free = column_set_free,
    .link = column_set_link,
    .copy = weighted_copy,
    .linearize = min_linearize,
    .presolve = nullptr,
    .check = nullptr,
    .write_lp = nullptr,
};

const GcHandlerTable kSetMaxHandlers = {
    .free = column_set_free,
    .link = column_set_link,
    .copy = weighted_copy,
    .linearize = max_linearize,
    .presolve = nullptr,
    .check = nullptr,
    .write_lp = nullptr,
};

// A count of 0 lets the null weights pass the checks in add_record.
int setvar_add_member(Environment *env, Problem *lp, int x, int set_var, double v, const char *name) {
  return add_record(env, lp, GC_KIND_SET_MEMBER, x, set_var, 0, nullptr, v, name);
}

int setvar_add_card(Environment *env, Problem *lp, int x, int set_var, const char *name) {
  return add_record(env, lp, GC_KIND_SET_CARD, x, set_var, 0, nullptr, 0.0, name);
}

int setvar_add_sum(Environment *env, Problem *lp, int x, int set_var, int k, const double *weights,
                   const char *name) {
  return add_record(env, lp, GC_KIND_SET_SUM, x, set_var, k, weights, 0.0, name);
}

// Stores the same record as setvar_add_sum; the kind alone makes it a minimum.
int setvar_add_min(Environment *env, Problem *lp, int x, int set_var, int k, const double *weights,
                   const char *name) {
  return add_record(env, lp, GC_KIND_SET_MIN, x, set_var, k, weights, 0.0, name);
}

int setvar_add_max(Environment *env, Problem *lp, int x, int set_var, int k, const double *weights,
                   const char *name) {
  return add_record(env, lp, GC_KIND_SET_MAX, x, set_var, k, weights, 0.0, name);
}
