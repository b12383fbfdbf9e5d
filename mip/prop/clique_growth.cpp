// Clique growth (see clique_growth.h).
#include "mip/prop/clique_growth.h"

#include <algorithm>
#include <cmath>

#include "mip/prop/clique_merge.h"
#include "mip/prop/clique_pass_pacing.h"
#include "mip/prop/clique_table.h"
#include "mip/run/solve_record.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/sort.h"
#include "runtime/ticks.h"
#include "runtime/util.h"
#include "model/problem.h"

namespace {

void charge(TickCounter *ticks, uint64_t n) {
  if (ticks) tick_add(ticks, n);
}

// Calls fn for every literal of every clique holding `literal` (its
// incidence list, in list order), adding each clique's size to the work
// measure; returns the entries touched, for the tick charge.
template <class Fn> uint64_t for_each_neighbour(const CliqueTable *t, int32_t literal, double *work, Fn &&fn) {
  const int32_t j = clique_literal_column(literal), f = clique_literal_plain(literal);
  const int32_t count = t->incidence_lists[0] ? t->incidence_counts[f][j] : 0;
  const int32_t *inc = count ? t->incidence_lists[f][j] : nullptr;
  uint64_t scanned = static_cast<uint64_t>(count);
  for (int32_t q = 0; q < count; ++q) {
    const int32_t d = inc[q];
    const int32_t sd = t->clique_sizes[d];
    const int32_t *ld = t->clique_literals[d];
    *work += sd;
    scanned += static_cast<uint64_t>(sd);
    for (int32_t k = 0; k < sd; ++k) fn(ld[k]);
  }
  return scanned;
}

// Whether one clique holding the literal at position p holds every literal
// after it as well (then the rest from p is a clique that every later step
// keeps whole). A clique is tried only when it is large enough, and a
// literal's membership is read off its incidence list, so a failing test
// usually stops at its first literal; the entries read go to the work
// measure.
bool one_clique_holds_rest(const CliqueTable *t, int32_t p, int32_t length, const int32_t *list, double *work,
                           TickCounter *ticks) {
  auto incidences = [t](int32_t L, int32_t *count) {
    const int32_t j = clique_literal_column(L), f = clique_literal_plain(L);
    *count = t->incidence_lists[0] ? t->incidence_counts[f][j] : 0;
    return *count ? t->incidence_lists[f][j] : static_cast<const int32_t *>(nullptr);
  };
  int32_t count = 0;
  const int32_t *inc = incidences(list[p], &count);
  const int32_t rest = length - p;
  uint64_t read = static_cast<uint64_t>(count);
  bool all = false;
  for (int32_t q = 0; q < count && !all; ++q) {
    const int32_t d = inc[q];
    if (t->clique_sizes[d] < rest) continue;
    all = true;
    for (int32_t k = p + 1; k < length && all; ++k) {
      int32_t c = 0;
      const int32_t *l = incidences(list[k], &c);
      int32_t e = 0;
      while (e < c && l[e] != d) ++e;
      read += static_cast<uint64_t>(e < c ? e + 1 : c);
      all = e < c;
    }
  }
  *work += static_cast<double>(read);
  charge(ticks, read);
  return all;
}

// The greedy extension from position 1 over a list whose first `size`
// entries are the clique; returns the accepted length. With shortcut, once
// the steps are past the clique's own literals and the candidates left lie
// in one clique, they are accepted without further steps (the same result:
// each of those steps would keep them all).
int32_t extend_greedy(const CliqueTable *t, int32_t size, int32_t length, int32_t *list, int32_t *marks, double *work,
                      TickCounter *ticks, int64_t step_limit, bool shortcut = false) {
  int32_t p = 1;
  int64_t steps = 0;
  while (length != size && p < length && steps < step_limit) {
    if (shortcut && p >= size && one_clique_holds_rest(t, p, length, list, work, ticks)) {
      const int64_t left = step_limit - steps;
      p = left >= length - p ? length : p + static_cast<int32_t>(left);
      break;
    }
    clique_extend_step(t, p, &length, list, marks, work, ticks);
    ++steps;
    ++p;
  }
  return std::max(size, std::min(p, length));
}

// Appends to the working list the candidates of the clique in its first
// `size` entries: the literals of the cliques of its first literal not
// already in the list, in clique order; with an LP point, a plain literal of
// column j only when x_j > threshold, a complemented one only when
// x_j < 1 - threshold. Marks are -1 again on return. Returns the length.
int32_t gather_candidates(const CliqueTable *t, int32_t size, int32_t *list, int32_t *marks, const double *x,
                          double threshold, double *work, TickCounter *ticks) {
  const int32_t n = t->column_count;
  for (int32_t k = 0; k < size; ++k) marks[clique_literal_slot(list[k], n)] = 0;
  int32_t length = size;
  const uint64_t scanned = for_each_neighbour(t, list[0], work, [&](int32_t L) {
    const int32_t s = clique_literal_slot(L, n);
    if (marks[s] != -1) return;
    if (x) {
      const double v = x[clique_literal_column(L)];
      if (L > 0 ? !(v > threshold) : !(v < 1.0 - threshold)) return;
    }
    marks[s] = 0;
    list[length++] = L;
  });
  for (int32_t k = 0; k < length; ++k) marks[clique_literal_slot(list[k], n)] = -1;
  charge(ticks, scanned + 2 * static_cast<uint64_t>(length));
  return length;
}

// Drops the candidates (entries from size on) whose column is fixed.
int32_t drop_fixed_candidates(const double *lb, const double *ub, int32_t size, int32_t length, int32_t *list) {
  int32_t kept = size;
  for (int32_t k = size; k < length; ++k) {
    const int32_t j = clique_literal_column(list[k]);
    if (lb[j] != ub[j]) list[kept++] = list[k];
  }
  return kept;
}

}  // namespace

void clique_extend_step(const CliqueTable *table, int32_t p, int32_t *length, int32_t *list, int32_t *marks,
                        double *work, TickCounter *ticks) {
  const CliqueTable *t = clique_table_owner(table);
  const int32_t n = t->column_count, m = *length;
  for (int32_t k = p + 1; k < m; ++k) marks[clique_literal_slot(list[k], n)] = 0;
  const uint64_t scanned = for_each_neighbour(t, list[p], work, [&](int32_t L) {
    int32_t &mk = marks[clique_literal_slot(L, n)];
    if (mk == 0) mk = 1;
  });
  int32_t kept = p + 1;
  for (int32_t k = p + 1; k < m; ++k) {
    int32_t &mk = marks[clique_literal_slot(list[k], n)];
    if (mk == 1) list[kept++] = list[k];
    mk = -1;
  }
  *length = kept;
  charge(ticks, scanned + 2 * static_cast<uint64_t>(m - p));
}

int clique_grow_one(CliqueTable *t, double *lb, double *ub, int32_t c, CliqueGrowthScratch *s,
                    CliqueGrowthCounts *counts, TickCounter *ticks) {
  if (!t || t->base || c < 0 || c >= t->clique_count) return 0;
  const int32_t v = t->clique_sizes[c];
  if (v < 2 || v > 99) return 0;
  for (int32_t k = 0; k < v; ++k) s->list[k] = t->clique_literals[c][k];
  int32_t length = gather_candidates(t, v, s->list, s->marks, nullptr, 0.0, &counts->work, ticks);
  length = drop_fixed_candidates(lb, ub, v, length, s->list);
  const int32_t size = extend_greedy(t, v, length, s->list, s->marks, &counts->work, ticks, INT64_C(2100000000));
  if (size <= v) return 0;
  ++counts->grown_count;
  if (t->clique_kinds[c] == CLIQUE_KIND_EQUALITY) {
    // One member is always true: every literal that conflicts with all of
    // them is false.
    for (int32_t k = v; k < size; ++k) clique_literal_fix_false(s->list[k], lb, ub);
    return 0;
  }
  for (int32_t k = v; k < size; ++k)
    if (int st = clique_table_append_literal(t, c, s->list[k], CLIQUE_KIND_GROWN, ticks)) return st;
  // Cliques the grown one now contains.
  if (!t->incidence_lists[0]) return 0;
  const int32_t grown = t->clique_sizes[c];
  int32_t touched = 0;
  bool stop = false;
  uint64_t work = 0;
  for (int32_t k = 0; k < grown && !stop; ++k) {
    const int32_t L = t->clique_literals[c][k];
    const int32_t j = clique_literal_column(L), f = clique_literal_plain(L);
    const int32_t count = t->incidence_counts[f][j];
    const int32_t *inc = t->incidence_lists[f][j];
    for (int32_t q = 0; q < count && !stop; ++q) {
      const int32_t d = inc[q];
      const int32_t sd = t->clique_sizes[d];
      ++work;
      if (sd == 0 || sd > grown) continue;
      if (s->counters[d]++ == 0) s->touched[touched++] = d;
      if (s->counters[d] != sd || d == c) continue;
      if (t->clique_kinds[d] == CLIQUE_KIND_EQUALITY) {
        clique_fix_superset_extras(t, lb, ub, d, c, s->marks, ticks);
        clique_delete(t, c);
        ++counts->dominated_count;
        stop = true;
      } else {
        clique_delete(t, d);
        ++counts->dominated_count;
      }
    }
  }
  for (int32_t q = 0; q < touched; ++q) s->counters[s->touched[q]] = 0;
  charge(ticks, work + static_cast<uint64_t>(touched));
  return 0;
}

namespace {

struct ScratchHolder {
  CliqueGrowthScratch s{};
  ~ScratchHolder() { mem_free(&s.marks), mem_free(&s.list), mem_free(&s.counters), mem_free(&s.touched); }
  int make(int32_t n, int32_t cliques) {
    const uint64_t two_n = 2 * static_cast<uint64_t>(n > 0 ? n : 1);
    const uint64_t per = static_cast<uint64_t>(cliques > 0 ? cliques : 1);
    s.marks = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * two_n));
    s.list = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (two_n + 1)));
    s.counters = static_cast<int32_t *>(mem_calloc(per, sizeof(int32_t)));
    s.touched = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * per));
    if (!s.marks || !s.list || !s.counters || !s.touched) return ZRVERR_NO_MEMORY;
    std::fill(s.marks, s.marks + two_n, -1);
    return 0;
  }
};

// Called before each eligible clique; nonzero ends the run with that status.
struct GrowthPacer {
  virtual int before(int32_t i, int32_t count) = 0;
};

int grow_all(Environment *env, CliqueTable *t, double *lb, double *ub, double budget, double weight,
             CliqueGrowthCounts *counts, TickCounter *ticks, GrowthPacer *pacer) {
  if (!t || t->base || t->clique_count == 0) return 0;
  ScratchHolder h;
  if (int st = h.make(t->column_count, t->clique_count)) return st;
  double factor = 1.0;
  int64_t processed = 0;
  const int32_t count = t->clique_count;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t kind = t->clique_kinds[i];
    if (kind == CLIQUE_KIND_PROBING || kind == CLIQUE_KIND_GROWN) continue;
    if (counts->work > factor * budget) break;
    if (int code = limit_check_termination(env)) return limit_status_to_mip_nosol(code);
    if (pacer)
      if (int st = pacer->before(i, count)) return st;
    if (int st = clique_grow_one(t, lb, ub, i, &h.s, counts, ticks)) return st;
    ++processed;
    factor = std::min(100.0, (10.0 * static_cast<double>(counts->grown_count) +
                              weight * static_cast<double>(counts->dominated_count)) /
                                     static_cast<double>(processed) +
                                 1.0);
  }
  return 0;
}

}  // namespace

int clique_grow_presolve(Environment *env, CliqueTable *table, double *lb, double *ub, int *grown, TickCounter *ticks,
                         double budget) {
  if (grown) *grown = 0;
  if (!table || !lb || !ub) return ZRVERR_NULL_POINTER;
  if (clique_table_count(table) == 0) return 0;
  CliqueGrowthCounts counts{};
  const int st = grow_all(env, table, lb, ub, budget, 100.0, &counts, ticks, nullptr);
  if (grown) *grown = counts.grown_count > 0 ? 1 : 0;
  return st;
}

double clique_grow_root_budget(int32_t probing_level, int32_t n) {
  static const double per_level[4] = {1000.0, 10000.0, 100000.0, 1000000.0};
  const int32_t l = std::clamp(probing_level, 0, 3);
  return per_level[l] * static_cast<double>(n > 0 ? n : 0);
}

int clique_grow_root(Environment *env, Problem *lp, MipSolveRecord *rec, Stopwatch *clock, double budget,
                     CliqueGrowthCounts *counts_out) {
  CliqueGrowthCounts counts{};
  if (counts_out) *counts_out = counts;
  if (!rec || !rec->cliques || !rec->glob_lb || !rec->glob_ub) return rec && !rec->cliques ? 0 : ZRVERR_NULL_POINTER;
  if (clique_table_count(rec->cliques) == 0) return 0;
  CliquePhaseClock phase(env, clock);
  Stopwatch local;
  timer_start(env, &local);
  timer_mark_ticks(env, &local);
  uint64_t last_mark = 0;
  struct RootPacer : GrowthPacer {
    Environment *env;
    Problem *lp;
    MipSolveRecord *rec;
    Stopwatch *local;
    uint64_t *last_mark;
    int before(int32_t i, int32_t count) override {
      if (i % 1000 != 0) return 0;
      const double fraction = count > 0 ? static_cast<double>(i) / count : 0.0;
      if (clique_log_enabled(env, rec, 1)) clique_progress_line(env, local, "growth", fraction);
      return clique_report_progress(env, lp, rec, 0, fraction, false, last_mark);
    }
  } pacer;
  pacer.env = env, pacer.lp = lp, pacer.rec = rec, pacer.local = &local, pacer.last_mark = &last_mark;
  int st = clique_report_progress(env, lp, rec, 0, 0.0, true, &last_mark);
  TickCounter *ticks = lp_ticks(env);
  if (!st) st = grow_all(env, rec->cliques, rec->glob_lb, rec->glob_ub, budget, 1.0, &counts, ticks, &pacer);
  // The cliques a grown clique contains went at once; the others, among
  // them those contained in cliques grown later, go with the budget left.
  if (!st && counts.grown_count >= 1) {
    st = clique_table_compact(rec->cliques, rec->glob_lb, rec->glob_ub, ticks);
    if (!st) st = clique_dominate(env, rec, phase.get(), budget - counts.work);
  }
  if (!st) st = clique_report_progress(env, lp, rec, 0, 1.0, true, &last_mark);
  if (counts_out) *counts_out = counts;
  return st;
}

double clique_lp_excess(int32_t length, const int32_t *literals, const double *x, TickCounter *ticks) {
  // Summed from -1: the result near the separators' thresholds keeps the
  // digits of the (small) literal values instead of those of a sum near 1.
  double excess = -1.0;
  for (int32_t k = 0; k < length; ++k) {
    const int32_t L = literals[k], j = clique_literal_column(L);
    excess += L > 0 ? x[j] : 1.0 - x[j];
  }
  charge(ticks, static_cast<uint64_t>(length));
  return excess;
}

void clique_extend_for_cut(Environment *env, const CliqueTable *table, const double *lb, const double *ub,
                           int32_t *list, int32_t *length, double threshold, int64_t step_limit, const double *x,
                           const double *priorities, double *sort_keys, int32_t *marks, double *work,
                           TickCounter *ticks) {
  const CliqueTable *t = clique_table_owner(table);
  const int32_t c = *length;
  if (!t || c < 1) return;
  int32_t m = gather_candidates(t, c, list, marks, x, threshold, work, ticks);
  if (x) {
    // The clique with every candidate must be violated enough, and hold
    // three literals, for the extension to be worth it.
    if (m < 3 || clique_lp_excess(m, list, x, ticks) < 0.1) return;
    for (int32_t a = env ? m - c - 1 : 0; a >= 1; --a) {
      const int64_t r = rand_next_int(env);
      const int32_t b = static_cast<int32_t>(static_cast<uint64_t>(r) % static_cast<uint64_t>(a + 1));
      std::swap(list[c + a], list[c + b]);
    }
  } else if (priorities && m > c) {
    for (int32_t k = c; k < m; ++k) sort_keys[k - c] = std::fabs(priorities[clique_literal_column(list[k])]);
    sort_dbl_int_asc(m - c, sort_keys, list + c, ticks);
  }
  const int32_t kept = drop_fixed_candidates(lb, ub, c, m, list);
  // The position may reach step_limit + c: that many steps from position 1.
  const int64_t limit = step_limit > INT64_MAX - c ? INT64_MAX : step_limit + c - 1;
  *length = extend_greedy(t, c, kept, list, marks, work, ticks, limit, true);
}
