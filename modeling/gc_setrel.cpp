// Relations between set variables: the records, adding them, and their
// linearisation over the membership binaries of the set variables.
#include "modeling/gc_setrel.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "model/cache.h"
#include "model/glue.h"
#include "modeling/gc_linearize.h"
#include "modeling/gc_setvar.h"
#include "runtime/checks.h"

namespace {
// Rounds the fixed part up to a multiple of 16 so that the doubles placed behind it are aligned:
// 40 would become 48, and 48 stays 48.
uint64_t list_head(uint64_t fixed) { return (fixed + 15u) & ~uint64_t(15); }

// One row under construction. Entries naming the same column are merged
// when it is added (a relation may name one set variable twice).
struct Row {
  // In the order of the calls, duplicates included, until add_row sorts them in place.
  std::vector<std::pair<int32_t, double>> entries;
  void add(int32_t column, double coef) { entries.emplace_back(column, coef); }
};

// Sorts by column, sums each run of one column and drops sums of 0: entries (7, 1), (4, -1), (7,
// -1) leave column 4 with -1. When everything cancels the row is still added, without entries. A
// set stated to be a proper subset of itself ends that way as 0 >= 1, which cannot be met.
int add_row(Environment *env, Problem *lp, Row *row, char sense, double rhs) {
  std::vector<int32_t> ind;
  std::vector<double> val;
  try {
    auto &e = row->entries;
    std::sort(e.begin(), e.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    ind.reserve(e.size());
    val.reserve(e.size());
    // The inner loop moves p on to the next column, so this one has no step of its own.
    for (size_t p = 0; p < e.size();) {
      double sum = 0.0;
      const int32_t j = e[p].first;
      for (; p < e.size() && e[p].first == j; ++p) sum += e[p].second;
      if (sum != 0.0) ind.push_back(j), val.push_back(sum);
    }
    tick_add(lp_ticks(env), static_cast<uint64_t>(e.size()) + 1);
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  const int64_t beg = 0;
  return gc_add_rows(env, lp, 1, static_cast<int64_t>(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(),
                     nullptr);
}

// A row of a single binary: b = value.
int fix(Environment *env, Problem *lp, int32_t b, double value) {
  Row r;
  r.add(b, 1.0);
  return add_row(env, lp, &r, 'E', value);
}

// With no entries the left side is 0, so the row is either always true or never: 'E' with 1 reads
// 0 = 1 and leaves the problem without a solution.
int empty_row(Environment *env, Problem *lp, char sense, double rhs) {
  Row r;
  return add_row(env, lp, &r, sense, rhs);
}

// The membership binaries of the values of a set variable in the other one:
// -1 where it cannot hold the value.
std::vector<int32_t> binaries_in(const SetVar *from, const SetVar *in, TickCounter *ticks) {
  // Entry j belongs to from->possible_values[j]; the match is by value, not by position. If one
  // set may hold 1, 4, 6 and the other 4, 6, the result is -1, then the binaries of 4 and of 6.
  std::vector<int32_t> b(static_cast<size_t>(from->value_count));
  for (int32_t j = 0; j < from->value_count; ++j) b[static_cast<size_t>(j)] = setvar_member_binary(in, from->possible_values[j], ticks);
  return b;
}

// `count` new binaries, numbered from the column count before the append.
int new_binaries(Environment *env, Problem *lp, int32_t count, int32_t *first) {
  *first = lp_num_cols(lp);
  // Nothing to append is a success. *first is set all the same, but a caller that asked for none
  // has no column to use it for.
  if (count == 0) return 0;
  std::vector<char> types;
  try {
    types.assign(static_cast<size_t>(count), 'B');
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  return gc_add_columns(env, lp, count, nullptr, nullptr, nullptr, types.data(), nullptr);
}

// A record is one block, its value list included, so one call frees it.
void block_free(void **data, TickCounter *) {
  if (!*data) return;
  mem_free(data);
  *data = nullptr;
}

// ---------------------------------------------------------------------------
// Records.

template <class T> int fixed_copy(Environment *, const GcNode *, const void *data, void **out) {
  // The assignment fills the whole struct, so the memory need not be zeroed. Records with a value
  // list go through list_copy instead, because their pointer must not be shared.
  auto *r = static_cast<T *>(mem_alloc(sizeof(T)));
  if (r) *r = *static_cast<const T *>(data);
  *out = r;
  return r ? 0 : ZRVERR_NO_MEMORY;
}

// Domain and neqcst: the fixed part, then the constant values.
template <class T> T *list_record_new(int32_t k, const double *values, TickCounter *ticks) {
  // Struct and values share one block, so const_values has to point into that same block. Fields
  // other than the list are 0 from mem_calloc until the caller sets them.
  const uint64_t head = list_head(sizeof(T));
  auto *block = static_cast<char *>(mem_calloc(1, head + static_cast<uint64_t>(k) * sizeof(double)));
  if (!block) return nullptr;
  auto *r = reinterpret_cast<T *>(block);
  r->const_count = k;
  r->const_values = reinterpret_cast<double *>(block + head);
  for (int32_t i = 0; i < k; ++i) r->const_values[i] = values[i];
  tick_add(ticks, static_cast<uint64_t>(k) + 1);
  return r;
}

template <class T> int list_copy(Environment *env, const GcNode *, const void *data, void **out) {
  const auto *src = static_cast<const T *>(data);
  T *r = list_record_new<T>(src->const_count, src->const_values, lp_ticks(env));
  if (r) {
    // The assignment below brings over the set index and any flags, but also the source's pointer.
    // The copy's own pointer is kept aside and put back, or the copy would read the source's
    // block, even after that was freed.
    double *values = r->const_values;
    *r = *src;
    r->const_values = values;
  }
  *out = r;
  return r ? 0 : ZRVERR_NO_MEMORY;
}

// The set variables a relation names, looked up in field order before
// anything is added.
template <size_t N> int lookup_all(Environment *env, Problem *lp, const int32_t (&index)[N], SetVar *(&out)[N]) {
  // Stops at the first index that cannot be resolved. As the linearisations call this first, such
  // a refusal leaves no row or column of the relation behind.
  for (size_t i = 0; i < N; ++i)
    if (int st = setvar_lookup(env, lp, index[i], &out[i])) return st;
  return 0;
}

// ---------------------------------------------------------------------------
// Linearisations.

int subset_linearize(Environment *env, Problem *lp, void *data) {
  const auto *c = static_cast<const SetTripleCons *>(data);
  SetVar *v[2];
  if (int st = lookup_all(env, lp, {c->first_setvar, c->second_setvar}, v)) return st;
  const SetVar *p = v[0], *q = v[1];
  const std::vector<int32_t> in_q = binaries_in(p, q, lp_ticks(env));
  // If P may hold 1, 2 and Q may hold 2, 3, this gives P(1) = 0 and Q(2) - P(2) >= 0. The value 3
  // needs no row, since Q may hold more than P.
  for (int32_t j = 0; j < p->value_count; ++j) {
    const int32_t bq = in_q[static_cast<size_t>(j)];
    int st = 0;
    if (bq >= 0) {
      Row r;
      r.add(p->member_columns[j], -1.0);
      r.add(bq, 1.0);
      st = add_row(env, lp, &r, 'G', 0.0);
    } else {
      st = fix(env, lp, p->member_columns[j], 0.0);
    }
    if (st) return st;
  }
  // For this kind third is the strict flag; union and intersection keep a set variable index in
  // the same field.
  if (!c->third) return 0;
  // Proper: Q holds at least one value more than P.
  Row r;
  // The rows above already put P inside Q, so comparing the sizes is enough. In the example with
  // 1, 2 and 2, 3 the row is Q(2) + Q(3) - P(1) - P(2) >= 1.
  for (int32_t j = 0; j < q->value_count; ++j) r.add(q->member_columns[j], 1.0);
  for (int32_t j = 0; j < p->value_count; ++j) r.add(p->member_columns[j], -1.0);
  return add_row(env, lp, &r, 'G', 1.0);
}

// The number of distinct values of a list (a value given twice is one
// member of the constant set).
int32_t distinct_count(int32_t k, const double *values, TickCounter *ticks) {
  // A value counts only when it is not among those before it: 3, 5, 3 gives 2. Counting the second
  // 3 would shift the strict bounds of domain_linearize by one.
  int32_t m = 0;
  for (int32_t i = 0; i < k; ++i)
    if (setvar_find_value(i, values, values[i], ticks) < 0) ++m;
  return m;
}

int domain_linearize(Environment *env, Problem *lp, void *data) {
  const auto *c = static_cast<const SetDomainCons *>(data);
  SetVar *s = nullptr;
  if (int st = setvar_lookup(env, lp, c->first_setvar, &s)) return st;
  TickCounter *ticks = lp_ticks(env);
  const int32_t k = c->const_count;
  const double *d = c->const_values;
  int st = 0;
  if (c->superset_flag) {
    // A value of D that S cannot hold: 0 = 1 for each.
    for (int32_t i = 0; i < k && !st; ++i)
      if (setvar_find_value(s->value_count, s->possible_values, d[i], ticks) < 0) st = empty_row(env, lp, 'E', 1.0);
    if (st) return st;
  }
  // Each value S can hold is looked up in D. Inside D, superset fixes its binary at 1 and disjoint
  // at 0; outside D, subset fixes it at 0. Superset and disjoint together give one binary both
  // rows, so no solution is left once D has a value.
  for (int32_t j = 0; j < s->value_count && !st; ++j) {
    const int32_t b = s->member_columns[j];
    if (setvar_find_value(k, d, s->possible_values[j], ticks) >= 0) {
      if (c->superset_flag) st = fix(env, lp, b, 1.0);
      if (!st && c->disjoint_flag) st = fix(env, lp, b, 0.0);
    } else if (c->subset_flag) {
      st = fix(env, lp, b, 0.0);
    }
  }
  // Strict adds a row only along with subset or superset, and none at all when disjoint is set.
  if (st || !c->strict_flag || c->disjoint_flag) return st;
  // D = {2, 5} gives m = 2: a proper superset holds at least 3 values and a proper subset at most
  // 1. An empty D with subset asks for at most -1, which cannot be met, as the empty set has no
  // proper subset.
  const double m = distinct_count(k, d, ticks);
  auto cardinality = [&](char sense, double rhs) {
    Row r;
    for (int32_t j = 0; j < s->value_count; ++j) r.add(s->member_columns[j], 1.0);
    return add_row(env, lp, &r, sense, rhs);
  };
  if (c->superset_flag && (st = cardinality('G', m + 1.0))) return st;
  if (c->subset_flag) st = cardinality('L', m - 1.0);
  return st;
}

int union_linearize(Environment *env, Problem *lp, void *data) {
  const auto *c = static_cast<const SetTripleCons *>(data);
  SetVar *v[3];
  if (int st = lookup_all(env, lp, {c->first_setvar, c->second_setvar, c->third}, v)) return st;
  const SetVar *p = v[0], *q = v[1], *r = v[2];
  TickCounter *ticks = lp_ticks(env);
  const std::vector<int32_t> in_q = binaries_in(p, q, ticks), in_r = binaries_in(p, r, ticks);
  // P is the result and Q and R are the operands. A value that neither operand can hold gets the
  // first row alone, which then reads P(v) <= 0.
  for (int32_t j = 0; j < p->value_count; ++j) {
    const int32_t bq = in_q[static_cast<size_t>(j)], br = in_r[static_cast<size_t>(j)];
    auto row = [&](double coef_p, char sense) {
      Row w;
      w.add(p->member_columns[j], coef_p);
      if (bq >= 0) w.add(bq, -1.0);
      if (br >= 0) w.add(br, -1.0);
      return add_row(env, lp, &w, sense, 0.0);
    };
    // P(v) <= Q(v) + R(v), and 2 P(v) >= Q(v) + R(v) when either holds v.
    int st = row(1.0, 'L');
    // With Q(v) = 1 and R(v) = 0 this reads 2 P(v) - 1 >= 0, so P(v) = 1. The factor 2 is needed
    // when both are 1: P(v) - 2 >= 0 could not be met, while 2 P(v) - 2 >= 0 holds for P(v) = 1.
    if (!st && (bq >= 0 || br >= 0)) st = row(2.0, 'G');
    if (st) return st;
  }
  for (const SetVar *o : {q, r}) {
    // The loop over P does not reach values that P cannot hold. Such a value in Q or R would be in
    // the union but not in P, so it is kept out of both.
    for (int32_t j = 0; j < o->value_count; ++j)
      if (setvar_find_value(p->value_count, p->possible_values, o->possible_values[j], ticks) < 0)
        if (int st = fix(env, lp, o->member_columns[j], 0.0)) return st;
  }
  return 0;
}

int intersection_linearize(Environment *env, Problem *lp, void *data) {
  const auto *c = static_cast<const SetTripleCons *>(data);
  SetVar *v[3];
  if (int st = lookup_all(env, lp, {c->first_setvar, c->second_setvar, c->third}, v)) return st;
  const SetVar *p = v[0], *q = v[1], *r = v[2];
  TickCounter *ticks = lp_ticks(env);
  const std::vector<int32_t> in_q = binaries_in(p, q, ticks), in_r = binaries_in(p, r, ticks);
  for (int32_t j = 0; j < p->value_count; ++j) {
    const int32_t bp = p->member_columns[j], bq = in_q[static_cast<size_t>(j)], br = in_r[static_cast<size_t>(j)];
    int st = 0;
    if (bq >= 0 && br >= 0) {
      Row up, down;
      // The first row allows P(v) = 1 only when both others are 1: with just one of them, 2 - 1 <=
      // 0 fails. The second forces P(v) = 1 when both are: 0 - 2 >= -1 fails, and 1 - 2 >= -1
      // holds.
      up.add(bp, 2.0), up.add(bq, -1.0), up.add(br, -1.0);
      down.add(bp, 1.0), down.add(bq, -1.0), down.add(br, -1.0);
      if (!(st = add_row(env, lp, &up, 'L', 0.0))) st = add_row(env, lp, &down, 'G', -1.0);
    } else {
      st = fix(env, lp, bp, 0.0);
    }
    if (st) return st;
  }
  // A value both Q and R may hold but P cannot: not both.
  for (int32_t j = 0; j < q->value_count; ++j) {
    const double value = q->possible_values[j];
    const int32_t br = setvar_member_binary(r, value, ticks);
    // Without a binary in R the value cannot be in both sets, and a value P can hold was tied by
    // the loop above.
    if (br < 0 || setvar_find_value(p->value_count, p->possible_values, value, ticks) >= 0) continue;
    Row w;
    w.add(q->member_columns[j], 1.0), w.add(br, 1.0);
    if (int st = add_row(env, lp, &w, 'L', 1.0)) return st;
  }
  return 0;
}

int nullintersect_linearize(Environment *env, Problem *lp, void *data) {
  const auto *c = static_cast<const SetPairCons *>(data);
  SetVar *v[2];
  if (int st = lookup_all(env, lp, {c->first_setvar, c->second_setvar}, v)) return st;
  const std::vector<int32_t> in_q = binaries_in(v[0], v[1], lp_ticks(env));
  // Only a value both sets can hold may clash. If both indices name one set, add_row merges the
  // entries to 2 b <= 1, so every binary is 0: only the empty set is disjoint from itself.
  for (int32_t j = 0; j < v[0]->value_count; ++j) {
    if (in_q[static_cast<size_t>(j)] < 0) continue;
    Row w;
    w.add(v[0]->member_columns[j], 1.0), w.add(in_q[static_cast<size_t>(j)], 1.0);
    if (int st = add_row(env, lp, &w, 'L', 1.0)) return st;
  }
  return 0;
}

// Has to count by the same test as the loops that use the new binaries, since they step through
// them with z++ and skip the entries below 0.
int32_t count_held(const std::vector<int32_t> &b) {
  return static_cast<int32_t>(std::count_if(b.begin(), b.end(), [](int32_t c) { return c >= 0; }));
}

int intersect_linearize(Environment *env, Problem *lp, void *data) {
  const auto *c = static_cast<const SetPairCons *>(data);
  SetVar *v[2];
  if (int st = lookup_all(env, lp, {c->first_setvar, c->second_setvar}, v)) return st;
  const SetVar *p = v[0];
  const std::vector<int32_t> in_q = binaries_in(p, v[1], lp_ticks(env));
  int32_t z = 0;
  // One z for each value both sets can hold. If there is none, no column is added and the last row
  // becomes 0 >= 1, which cannot be met.
  if (int st = new_binaries(env, lp, count_held(in_q), &z)) return st;
  // z = 1 only where P(v) = Q(v); one z must be 1.
  Row any;
  for (int32_t j = 0; j < p->value_count; ++j) {
    const int32_t bq = in_q[static_cast<size_t>(j)];
    if (bq < 0) continue;
    Row a, b;
    a.add(z, 1.0), a.add(p->member_columns[j], 1.0), a.add(bq, -1.0);
    b.add(z, 1.0), b.add(p->member_columns[j], -1.0), b.add(bq, 1.0);
    if (int st = add_row(env, lp, &a, 'L', 1.0)) return st;
    if (int st = add_row(env, lp, &b, 'L', 1.0)) return st;
    // z moves on only for values that got past the continue, so it stays in step with the columns
    // made above.
    any.add(z++, 1.0);
  }
  return add_row(env, lp, &any, 'G', 1.0);
}

int eq_linearize(Environment *env, Problem *lp, void *data) {
  const auto *c = static_cast<const SetPairCons *>(data);
  SetVar *v[2];
  if (int st = lookup_all(env, lp, {c->first_setvar, c->second_setvar}, v)) return st;
  const SetVar *p = v[0], *q = v[1];
  TickCounter *ticks = lp_ticks(env);
  const std::vector<int32_t> in_q = binaries_in(p, q, ticks);
  // Where Q cannot hold v the row has one entry and reads P(v) = 0; the second loop does the same
  // for values only Q can hold. If both indices name one set, the entries cancel and the rows read
  // 0 = 0.
  for (int32_t j = 0; j < p->value_count; ++j) {
    Row w;
    w.add(p->member_columns[j], 1.0);
    if (in_q[static_cast<size_t>(j)] >= 0) w.add(in_q[static_cast<size_t>(j)], -1.0);
    if (int st = add_row(env, lp, &w, 'E', 0.0)) return st;
  }
  for (int32_t j = 0; j < q->value_count; ++j)
    if (setvar_find_value(p->value_count, p->possible_values, q->possible_values[j], ticks) < 0)
      if (int st = fix(env, lp, q->member_columns[j], 0.0)) return st;
  return 0;
}

int neq_linearize(Environment *env, Problem *lp, void *data) {
  const auto *c = static_cast<const SetPairCons *>(data);
  SetVar *v[2];
  if (int st = lookup_all(env, lp, {c->first_setvar, c->second_setvar}, v)) return st;
  const SetVar *p = v[0], *q = v[1];
  TickCounter *ticks = lp_ticks(env);
  const std::vector<int32_t> in_q = binaries_in(p, q, ticks);
  int32_t z = 0;
  if (int st = new_binaries(env, lp, count_held(in_q), &z)) return st;
  // Terms: z = 1 only where exactly one of P(v), Q(v) is 1; a value only one
  // side may hold counts as itself.
  Row terms;
  for (int32_t j = 0; j < p->value_count; ++j) {
    const int32_t bp = p->member_columns[j], bq = in_q[static_cast<size_t>(j)];
    if (bq < 0) {
      // Q cannot hold this value, so P(v) = 1 is already a difference and needs no z.
      terms.add(bp, 1.0);
      continue;
    }
    Row a, b;
    // The two rows give z <= 2 - P(v) - Q(v) and z <= P(v) + Q(v). Both at 1 or both at 0 force z
    // = 0; with exactly one at 1, z may be 1. It may also stay 0 there, as the last row asks for
    // one term at least, not for all.
    a.add(z, 1.0), a.add(bp, 1.0), a.add(bq, 1.0);
    b.add(z, -1.0), b.add(bp, 1.0), b.add(bq, 1.0);
    if (int st = add_row(env, lp, &a, 'L', 2.0)) return st;
    if (int st = add_row(env, lp, &b, 'G', 0.0)) return st;
    terms.add(z++, 1.0);
  }
  for (int32_t j = 0; j < q->value_count; ++j)
    if (setvar_find_value(p->value_count, p->possible_values, q->possible_values[j], ticks) < 0)
      terms.add(q->member_columns[j], 1.0);
  // If both indices name one set, every z is held at 0 and there are no other terms, so this row
  // cannot be met.
  return add_row(env, lp, &terms, 'G', 1.0);
}

int neqcst_linearize(Environment *env, Problem *lp, void *data) {
  const auto *c = static_cast<const SetConstCons *>(data);
  SetVar *s = nullptr;
  if (int st = setvar_lookup(env, lp, c->first_setvar, &s)) return st;
  TickCounter *ticks = lp_ticks(env);
  // Membership in D is noted and counted in a first pass, because new_binaries needs the number
  // before the first z is used.
  std::vector<char> in_d(static_cast<size_t>(s->value_count));
  int32_t held = 0;
  for (int32_t j = 0; j < s->value_count; ++j) {
    in_d[static_cast<size_t>(j)] = setvar_find_value(c->const_count, c->const_values, s->possible_values[j], ticks) >= 0;
    held += in_d[static_cast<size_t>(j)];
  }
  int32_t z = 0;
  if (int st = new_binaries(env, lp, held, &z)) return st;
  // Terms: S(v) where D lacks v, 1 - S(v) (as z) where D holds it.
  Row terms;
  for (int32_t j = 0; j < s->value_count; ++j) {
    const int32_t b = s->member_columns[j];
    if (!in_d[static_cast<size_t>(j)]) {
      terms.add(b, 1.0);
      continue;
    }
    Row w;
    // z is 1 just when S lacks the value. If S may hold 1 and 2 and D = {1}, the last row is z +
    // S(2) >= 1: S = {1} gives 0 + 0 and is ruled out, while S = {1, 2} gives 0 + 1.
    w.add(z, 1.0), w.add(b, 1.0);
    if (int st = add_row(env, lp, &w, 'E', 1.0)) return st;
    terms.add(z++, 1.0);
  }
  return add_row(env, lp, &terms, 'G', 1.0);
}

// The relations differ only in copy and linearisation. None has a link, as their records name set
// variables by index and carry no column list.
constexpr GcHandlerTable relation_table(int (*copy)(Environment *, const GcNode *, const void *, void **),
                                        int (*linearize)(Environment *, Problem *, void *)) {
  return {.free = block_free,
          .link = nullptr,
          .copy = copy,
          .linearize = linearize,
          .presolve = nullptr,
          .check = nullptr,
          .write_lp = nullptr};
}

// Indexed by the kind minus GC_KIND_SET_SUBSET, so the entries have to stand in the order of the
// kind codes.
const GcHandlerTable kRelationTables[] = {
    relation_table(fixed_copy<SetTripleCons>, subset_linearize),         // 18
    relation_table(list_copy<SetDomainCons>, domain_linearize),          // 19
    relation_table(fixed_copy<SetTripleCons>, union_linearize),          // 20
    relation_table(fixed_copy<SetTripleCons>, intersection_linearize),   // 21
    relation_table(fixed_copy<SetPairCons>, nullintersect_linearize),    // 22
    relation_table(fixed_copy<SetPairCons>, intersect_linearize),        // 23
    relation_table(fixed_copy<SetPairCons>, eq_linearize),               // 24
    relation_table(fixed_copy<SetPairCons>, neq_linearize),              // 25
    relation_table(list_copy<SetConstCons>, neqcst_linearize),           // 26
};
// Catches an entry too many or too few, but not two in the wrong order.
static_assert(std::size(kRelationTables) == GC_KIND_SET_NEQCST - GC_KIND_SET_SUBSET + 1);

// Adds a record made by the caller; it is freed when the store refuses it.
int store(Environment *env, Problem *lp, void *record, int32_t kind, const char *name) {
  // The callers pass on the result of their allocation untested; a null record is reported here
  // for all of them.
  if (!record) return ZRVERR_NO_MEMORY;
  lp_invalidate_for_change(env, lp, 11);
  const int st = gc_add(env, lp, record, kind, name);
  if (st) block_free(&record, lp_ticks(env));
  return st;
}

int check_handles(Environment *env, Problem *lp) {
  // Has to pass before a caller uses env, as with lp_ticks(env) in the list operations.
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  return 0;
}

int check_list(int k, const double *values) {
  // Run before the record is built, because k goes into the size of its block as an unsigned
  // number. An empty list may come with a null pointer.
  if (k < 0) return ZRVERR_BAD_ARGUMENT;
  if (k > 0 && !values) return ZRVERR_NULL_POINTER;
  return 0;
}

// Adds the records without a value list. The set variable indices are stored as given; they are
// looked up when the relation is linearised.
template <class T> int add_fixed(Environment *env, Problem *lp, const T &fields, int32_t kind, const char *name) {
  if (int st = check_handles(env, lp)) return st;
  auto *r = static_cast<T *>(mem_alloc(sizeof(T)));
  if (r) *r = fields;
  return store(env, lp, r, kind, name);
}
}  // namespace

const GcHandlerTable *setrel_handler_table(int32_t kind) {
  // Null is also the answer for kinds that gc_handler_table does not list, since its default case
  // ends here. Within the range, kind 22 gives entry 22 - 18 = 4.
  if (kind < GC_KIND_SET_SUBSET || kind > GC_KIND_SET_NEQCST) return nullptr;
  return &kRelationTables[kind - GC_KIND_SET_SUBSET];
}

int setvar_add_subset(Environment *env, Problem *lp, int p, int q, int strict, const char *name) {
  return add_fixed(env, lp, SetTripleCons{.first_setvar = p, .second_setvar = q, .third = strict},
                   GC_KIND_SET_SUBSET, name);
}

// The flags are kept as given and may be combined; domain_linearize only tests whether they are
// nonzero.
int setvar_add_domain(Environment *env, Problem *lp, int s, int k, const double *values, int subset, int superset,
                      int disjoint, int strict, const char *name) {
  if (int st = check_handles(env, lp)) return st;
  if (int st = check_list(k, values)) return st;
  SetDomainCons *r = list_record_new<SetDomainCons>(k, values, lp_ticks(env));
  if (r) {
    r->first_setvar = s;
    r->subset_flag = subset;
    r->superset_flag = superset;
    r->disjoint_flag = disjoint;
    r->strict_flag = strict;
  }
  return store(env, lp, r, GC_KIND_SET_DOMAIN, name);
}

// The order of the arguments matters: p is the union, q and r are its parts.
int setvar_add_union(Environment *env, Problem *lp, int p, int q, int r, const char *name) {
  return add_fixed(env, lp, SetTripleCons{.first_setvar = p, .second_setvar = q, .third = r}, GC_KIND_SET_UNION,
                   name);
}

int setvar_add_intersection(Environment *env, Problem *lp, int p, int q, int r, const char *name) {
  return add_fixed(env, lp, SetTripleCons{.first_setvar = p, .second_setvar = q, .third = r},
                   GC_KIND_SET_INTERSECTION, name);
}

int setvar_add_nullintersect(Environment *env, Problem *lp, int p, int q, const char *name) {
  return add_fixed(env, lp, SetPairCons{.first_setvar = p, .second_setvar = q}, GC_KIND_SET_NULLINTERSECT, name);
}

int setvar_add_intersect(Environment *env, Problem *lp, int p, int q, const char *name) {
  return add_fixed(env, lp, SetPairCons{.first_setvar = p, .second_setvar = q}, GC_KIND_SET_INTERSECT, name);
}

int setvar_add_eq(Environment *env, Problem *lp, int p, int q, const char *name) {
  return add_fixed(env, lp, SetPairCons{.first_setvar = p, .second_setvar = q}, GC_KIND_SET_EQ, name);
}

int setvar_add_neq(Environment *env, Problem *lp, int p, int q, const char *name) {
  return add_fixed(env, lp, SetPairCons{.first_setvar = p, .second_setvar = q}, GC_KIND_SET_NEQ, name);
}

// A count of 0 is accepted. D is then empty, no z is made, and the relation asks that S hold at
// least one value.
int setvar_add_neqcst(Environment *env, Problem *lp, int s, int k, const double *values, const char *name) {
  if (int st = check_handles(env, lp)) return st;
  if (int st = check_list(k, values)) return st;
  SetConstCons *r = list_record_new<SetConstCons>(k, values, lp_ticks(env));
  if (r) r->first_setvar = s;
  return store(env, lp, r, GC_KIND_SET_NEQCST, name);
}
