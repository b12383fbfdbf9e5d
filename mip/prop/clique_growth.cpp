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

// The cliques holding a literal (its incidence list; empty without lists).
struct Incidence {
  const int32_t *list;
  int32_t count;
};
Incidence incidence_of(const CliqueTable *t, int32_t literal) {
  const int32_t j = clique_literal_column(literal), f = clique_literal_plain(literal);
  const int32_t count = t->incidence_lists[0] ? t->incidence_counts[f][j] : 0;
  return {count ? t->incidence_lists[f][j] : nullptr, count};
}

// The entries a greedy step at this literal reads: the sizes of the cliques
// holding it.
double step_reads(const CliqueTable *t, Incidence inc) {
  double reads = 0.0;
  for (int32_t q = 0; q < inc.count; ++q) reads += t->clique_sizes[inc.list[q]];
  return reads;
}

// Per-clique scratch of the fast extension: a count >= 0 per clique (0
// between uses), marked for a moment by storing its complement (< 0). An
// emptied clique that an incidence list still names is never marked nor
// counted: it holds no literal.
void mark_cliques(const CliqueTable *t, int32_t *cm, Incidence inc) {
  for (int32_t q = 0; q < inc.count; ++q) {
    const int32_t d = inc.list[q];
    if (cm[d] >= 0 && t->clique_sizes[d] > 0) cm[d] = ~cm[d];
  }
}
void unmark_cliques(int32_t *cm, Incidence inc) {
  for (int32_t q = 0; q < inc.count; ++q)
    if (cm[inc.list[q]] < 0) cm[inc.list[q]] = ~cm[inc.list[q]];
}
bool holds_marked(const int32_t *cm, Incidence inc) {
  for (int32_t q = 0; q < inc.count; ++q)
    if (cm[inc.list[q]] < 0) return true;
  return false;
}

// A greedy step at position p computed from the incidence lists: the
// cliques of the literal at p are marked, and each later literal is kept
// when one of its own cliques is marked. Same result and work measure as
// clique_extend_step; it reads only incidence entries.
void filter_step(const CliqueTable *t, int32_t p, int32_t *length, int32_t *list, int32_t *cm, double *work,
                 TickCounter *ticks) {
  const Incidence at = incidence_of(t, list[p]);
  *work += step_reads(t, at);
  mark_cliques(t, cm, at);
  uint64_t read = 2 * static_cast<uint64_t>(at.count);
  int32_t kept = p + 1;
  for (int32_t k = p + 1; k < *length; ++k) {
    const Incidence inc = incidence_of(t, list[k]);
    read += static_cast<uint64_t>(inc.count) + 1;
    if (holds_marked(cm, inc)) list[kept++] = list[k];
  }
  unmark_cliques(cm, at);
  *length = kept;
  charge(ticks, read + static_cast<uint64_t>(at.count));
}

// The greedy from position p on, candidate by candidate: the entries from p
// (each already shares a clique with every literal before p) are kept in
// order while each shares a clique with every entry kept from p on, at most
// `left` of them. cm[d] counts the kept entries in clique d, so a candidate
// in a clique holding all of them is kept at once and one whose cliques
// hold fewer kept entries than there are is dropped at once; only the rest
// is checked entry by entry. The work measure gets what the steps at the
// kept positions read. Returns the position after the last kept entry.
// With all_kept_before, the run stops and sets *broken when an entry before
// that position is dropped (the list is then as it was on entry).
int32_t greedy_from(const CliqueTable *t, int32_t p, int32_t length, int32_t *list, int64_t left, int32_t *cm,
                    double *work, TickCounter *ticks, int32_t all_kept_before = 0, bool *broken = nullptr) {
  int32_t kept = p;
  uint64_t read = 0;
  for (int32_t k = p; k < length && kept - p < left; ++k) {
    const int32_t L = list[k];
    const Incidence inc = incidence_of(t, L);
    const int64_t need = kept - p;
    bool take = need == 0;
    int64_t held = 0;
    for (int32_t q = 0; q < inc.count && !take; ++q) {
      const int32_t h = cm[inc.list[q]];
      take = h == need;
      held += h;
    }
    read += static_cast<uint64_t>(inc.count) + 1;
    if (!take && held >= need) {
      mark_cliques(t, cm, inc);
      take = true;
      for (int32_t e = p; e < kept && take; ++e) {
        const Incidence other = incidence_of(t, list[e]);
        read += static_cast<uint64_t>(other.count);
        take = holds_marked(cm, other);
      }
      unmark_cliques(cm, inc);
      read += 2 * static_cast<uint64_t>(inc.count);
    }
    if (!take && k < all_kept_before) {
      *broken = true;  // an entry that had to be kept is dropped
      break;
    }
    if (!take) continue;
    list[kept++] = L;
    *work += step_reads(t, inc);
    // One count per clique even if a list names a clique twice.
    for (int32_t q = 0; q < inc.count; ++q) {
      const int32_t d = inc.list[q];
      if (cm[d] >= 0 && t->clique_sizes[d] > 0) cm[d] = ~(cm[d] + 1);
    }
    unmark_cliques(cm, inc);
    read += 3 * static_cast<uint64_t>(inc.count);
  }
  for (int32_t e = p; e < kept; ++e) {
    const Incidence inc = incidence_of(t, list[e]);
    for (int32_t q = 0; q < inc.count; ++q) cm[inc.list[q]] = 0;
    read += static_cast<uint64_t>(inc.count);
  }
  charge(ticks, read);
  return kept;
}

// The greedy extension from position 1 over a list whose first `size`
// entries are the clique; returns the accepted length. With clique_marks
// (one int per clique, 0 between uses) the same steps are computed from the
// incidence lists, candidate by candidate from position 1. That gives the
// steps' result and work whenever the clique's own literals are all kept
// and some candidate joins them (then every step runs); otherwise (nothing
// joins, or the step limit ends within the clique, where the steps may
// stop early) the list is as it was and the steps run one by one over the
// clique's literals, then candidate by candidate.
int32_t extend_greedy(const CliqueTable *t, int32_t size, int32_t length, int32_t *list, int32_t *marks, double *work,
                      TickCounter *ticks, int64_t step_limit, int32_t *clique_marks) {
  if (clique_marks && length != size && 1 < length && step_limit > 0) {
    double w = 0.0;
    bool broken = false;
    const int32_t kept = greedy_from(t, 1, length, list, step_limit, clique_marks, &w, ticks, size, &broken);
    if (!broken && kept > size) {
      *work += w;
      return kept;
    }
  }
  int32_t p = 1;
  int64_t steps = 0;
  while (length != size && p < length && steps < step_limit) {
    if (clique_marks && p >= size)
      return std::max(size, greedy_from(t, p, length, list, step_limit - steps, clique_marks, work, ticks));
    if (clique_marks) filter_step(t, p, &length, list, clique_marks, work, ticks);
    else clique_extend_step(t, p, &length, list, marks, work, ticks);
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
  const int32_t size =
      extend_greedy(t, v, length, s->list, s->marks, &counts->work, ticks, INT64_C(2100000000), s->counters);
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
                           const double *priorities, double *sort_keys, int32_t *marks, int32_t *clique_marks,
                           double *work, TickCounter *ticks) {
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
  *length = extend_greedy(t, c, kept, list, marks, work, ticks, limit, clique_marks);
}
