// Domination and merging of the clique table (see clique_merge.h).
#include "mip/prop/clique_merge.h"

#include <algorithm>

#include "mip/prop/clique_pass_pacing.h"
#include "mip/prop/clique_table.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/ticks.h"

namespace {

void charge(TickCounter *ticks, uint64_t n) {
  if (ticks) tick_add(ticks, n);
}

// The incidence list of a literal and its length (none without lists).
int32_t list_count(const CliqueTable *t, int32_t literal) {
  if (!t->incidence_lists[0]) return 0;
  return t->incidence_counts[clique_literal_plain(literal)][clique_literal_column(literal)];
}
const int32_t *list_of(const CliqueTable *t, int32_t literal) {
  return t->incidence_lists[clique_literal_plain(literal)][clique_literal_column(literal)];
}

// Scratch of a domination pass: a counter and a touched entry per clique,
// 2n literal marks (-1) for the fixings of a contained equality clique.
struct DominationScratch {
  int32_t *counters = nullptr, *touched = nullptr, *marks = nullptr;
  ~DominationScratch() { mem_free(&counters), mem_free(&touched), mem_free(&marks); }
  int make(int32_t n, int32_t cliques) {
    const uint64_t per = static_cast<uint64_t>(std::max(cliques, 1));
    const uint64_t two_n = 2 * static_cast<uint64_t>(std::max(n, 1));
    counters = static_cast<int32_t *>(mem_calloc(per, sizeof(int32_t)));
    touched = static_cast<int32_t *>(mem_alloc(per * sizeof(int32_t)));
    marks = static_cast<int32_t *>(mem_alloc(two_n * sizeof(int32_t)));
    if (!counters || !touched || !marks) return ZRVERR_NO_MEMORY;
    std::fill(marks, marks + two_n, -1);
    return 0;
  }
};

// Scans clique c (size s > 0): the cliques at least as large that hold its
// first k literals, literal after literal. Returns the number of cliques
// emptied (c among them when a clique contains it).
int64_t dominate_one(CliqueTable *t, double *lb, double *ub, int32_t c, DominationScratch *s, double *work,
                     TickCounter *ticks) {
  const int32_t size = t->clique_sizes[c];
  const bool equality = t->clique_kinds[c] == CLIQUE_KIND_EQUALITY;
  int32_t touched = 0;
  int64_t changes = 0;
  bool c_emptied = false;
  uint64_t scanned = 0;
  for (int32_t k = 0; k < size && !c_emptied; ++k) {
    const int32_t L = t->clique_literals[c][k];
    const int32_t count = list_count(t, L);
    const int32_t *inc = count ? list_of(t, L) : nullptr;
    int32_t matched = 0;
    for (int32_t q = 0; q < count; ++q) {
      const int32_t d = inc[q];
      if (d == c || t->clique_sizes[d] < size || s->counters[d] != k) continue;
      if (s->counters[d]++ == 0) s->touched[touched++] = d;
      ++matched;
      if (s->counters[d] != size) continue;
      // d holds every literal of c.
      if (!equality) {
        clique_delete(t, c);
        c_emptied = true;
        break;
      }
      // One literal of c is true: the others of d are false, and d says no more than c.
      clique_fix_superset_extras(t, lb, ub, c, d, s->marks, ticks);
      clique_delete(t, d);
      ++changes;
    }
    *work += count;
    scanned += static_cast<uint64_t>(count);
    if (matched == 0) break;
  }
  for (int32_t q = 0; q < touched; ++q) s->counters[s->touched[q]] = 0;
  charge(ticks, scanned + static_cast<uint64_t>(touched) + 1);
  return changes + (c_emptied ? 1 : 0);
}

}  // namespace

int clique_dominate(Environment *env, MipSolveRecord *rec, Stopwatch *clock, double budget) {
  if (!rec || !rec->cliques || !rec->glob_lb || !rec->glob_ub) return ZRVERR_NULL_POINTER;
  CliqueTable *t = rec->cliques;
  if (t->base || t->clique_count == 0) return 0;  // a view is never written
  DominationScratch s;
  if (int st = s.make(t->column_count, t->clique_count)) return st;
  CliquePhaseClock phase(env, clock);
  CliqueTimeLimits limits(env);
  budget = limits.budget(budget);
  TickCounter *ticks = lp_ticks(env);
  double work = 0.0;
  int64_t changes = 0;
  for (int32_t c = 0; c < t->clique_count && work < budget; ++c) {
    if (limits.exceeded(env, phase.get())) break;
    if (int code = limit_check_termination(env)) return limit_status_to_mip_nosol(code);
    if (t->clique_sizes[c] > 0) changes += dominate_one(t, rec->glob_lb, rec->glob_ub, c, &s, &work, ticks);
  }
  if (changes > 0) return clique_table_compact(t, rec->glob_lb, rec->glob_ub, ticks);
  return 0;
}

// ---------------------------------------------------------------------------
// Merging.

int clique_merge_scratch_make(CliqueMergeScratch *s, int32_t n, int32_t cliques) {
  *s = CliqueMergeScratch{};
  const uint64_t cols = static_cast<uint64_t>(std::max(n, 1));
  const uint64_t per = static_cast<uint64_t>(std::max(cliques, 1));
  s->stack_capacity = std::min<int64_t>(64, static_cast<int64_t>(cols));
  s->signs = static_cast<int32_t *>(mem_alloc(cols * sizeof(int32_t)));
  s->visited = static_cast<int32_t *>(mem_alloc(cols * sizeof(int32_t)));
  s->counters = static_cast<int32_t *>(mem_calloc(per, sizeof(int32_t)));
  s->touched = static_cast<int32_t *>(mem_alloc(per * sizeof(int32_t)));
  s->stack = static_cast<CliqueMergeFrame *>(
      mem_alloc(static_cast<uint64_t>(s->stack_capacity) * sizeof(CliqueMergeFrame)));
  if (!s->signs || !s->visited || !s->counters || !s->touched || !s->stack) {
    clique_merge_scratch_free(s);
    return ZRVERR_NO_MEMORY;
  }
  std::fill(s->signs, s->signs + cols, -1);
  return 0;
}

void clique_merge_scratch_free(CliqueMergeScratch *s) {
  mem_free(&s->signs), mem_free(&s->visited), mem_free(&s->counters), mem_free(&s->touched), mem_free(&s->stack);
  s->stack_capacity = 0;
}

namespace {

// The walk's state: the table read (the owner of a view), the table written
// (null for a view) and the root literal.
struct MergeWalk {
  const CliqueTable *t;
  CliqueTable *own;
  int32_t root;
  CliqueMergeScratch *s;
  int *conflict;
  double *work;
  uint64_t scanned;
  int64_t depth;

  // Reaching literal b: nothing when its column was reached at b's value,
  // a conflict at the other value, else the column is marked and b waits on
  // the stack for its cliques.
  int reach(int32_t b) {
    const int32_t j = clique_literal_column(b), v = clique_literal_plain(b);
    if (s->signs[j] == v) return 0;
    if (s->signs[j] == 1 - v) {
      *conflict = 1;
      return 0;
    }
    s->signs[j] = v;
    s->visited[s->visited_count++] = j;
    if (depth == s->stack_capacity) {
      const int64_t cap = s->stack_capacity * 2;
      void *grown = mem_realloc(s->stack, static_cast<uint64_t>(cap) * sizeof(CliqueMergeFrame));
      if (!grown) return ZRVERR_NO_MEMORY;
      s->stack = static_cast<CliqueMergeFrame *>(grown);
      s->stack_capacity = cap;
    }
    s->stack[depth++] = CliqueMergeFrame{b, 0, list_count(t, b), 0};
    return 0;
  }

  // The next literal m != b of b's cliques after the frame's position, or 0.
  int32_t next_false(CliqueMergeFrame *f) {
    while (f->list_pos < f->list_count) {
      // The list is read afresh: appending the root may move the root's list.
      const int32_t d = list_of(t, f->literal)[f->list_pos];
      const int32_t size = t->clique_sizes[d];
      if (f->lit_pos == 0) {
        *work += size;
        scanned += static_cast<uint64_t>(size) + 1;
      }
      while (f->lit_pos < size) {
        const int32_t m = t->clique_literals[d][f->lit_pos++];
        if (m != f->literal) return m;
      }
      ++f->list_pos;
      f->lit_pos = 0;
    }
    return 0;
  }

  // After the cliques of b: each clique of -b has one more false literal; one
  // that is entirely false takes the root, or is a contradiction.
  int count_false(int32_t b) {
    const int32_t count = list_count(t, -b);
    *work += count;
    scanned += static_cast<uint64_t>(count);
    for (int32_t k = 0; k < count; ++k) {
      const int32_t q = list_of(t, -b)[k];
      if (s->counters[q]++ == 0) s->touched[s->touched_count++] = q;
      if (s->counters[q] != t->clique_sizes[q]) continue;
      if (t->clique_kinds[q] == CLIQUE_KIND_EQUALITY) {
        *conflict = 1;
        return 0;
      }
      if (own)
        if (int st = clique_table_append_literal(own, q, root, CLIQUE_KIND_GROWN, nullptr)) return st;
    }
    return 0;
  }

  int run() {
    if (int st = reach(root)) return st;
    while (depth > 0 && !*conflict) {
      CliqueMergeFrame *f = &s->stack[depth - 1];
      if (const int32_t m = next_false(f)) {
        if (int st = reach(-m)) return st;
        continue;
      }
      const int32_t b = f->literal;
      --depth;
      if (int st = count_false(b)) return st;
    }
    return 0;
  }
};

}  // namespace

int clique_merge_literal(CliqueTable *table, int32_t root, CliqueMergeScratch *s, int *conflict, double *work,
                         TickCounter *ticks) {
  const CliqueTable *t = clique_table_storage(table);
  if (!t || !s || !conflict || !work) return ZRVERR_NULL_POINTER;
  if (root == 0 || root == INT32_MIN || clique_literal_column(root) >= t->column_count) return ZRVERR_BAD_ARGUMENT;
  MergeWalk w{t, table->base ? nullptr : table, root, s, conflict, work, 0, 0};
  const int st = w.run();
  charge(ticks, w.scanned + static_cast<uint64_t>(s->visited_count));
  return st;
}

int clique_merge(Environment *env, Problem *lp, MipSolveRecord *rec, CliqueTable *table, Stopwatch *clock) {
  if (!rec || !table || !rec->glob_lb || !rec->glob_ub) return ZRVERR_NULL_POINTER;
  const CliqueTable *t = clique_table_storage(table);
  if (!t || t->clique_count == 0) return 0;
  const int32_t n = t->column_count;
  int64_t literals = 0;
  for (int32_t j = 0; j < n; ++j)
    literals += (clique_table_incidence_count(t, j, 0) > 0) + (clique_table_incidence_count(t, j, 1) > 0);
  if (literals == 0) return 0;

  CliqueMergeScratch s;
  if (int st = clique_merge_scratch_make(&s, n, t->clique_count)) return st;
  struct Release {
    CliqueMergeScratch *s;
    ~Release() { clique_merge_scratch_free(s); }
  } release{&s};
  CliquePhaseClock phase(env, clock);
  CliqueTimeLimits limits(env);
  const double budget = limits.budget(static_cast<double>(n) * 1e6);
  const bool logging = clique_log_enabled(env, rec, 2);
  Stopwatch local;
  if (logging) timer_start(env, &local);
  else timer_clear(&local);
  uint64_t last_mark = 0;
  if (int st = clique_report_progress(env, lp, rec, 2, 0.0, true, &last_mark)) return st;

  TickCounter *ticks = lp_ticks(env);
  double *lb = rec->glob_lb, *ub = rec->glob_ub;
  double work = 0.0;
  int64_t done = 0;
  bool printed = false;
  for (int32_t j = 0; j < n && work < budget; ++j) {
    if (limits.exceeded(env, phase.get())) break;
    const double fraction = static_cast<double>(done) / static_cast<double>(literals);
    if (int st = clique_report_progress(env, lp, rec, 2, fraction, false, &last_mark)) return st;
    if (logging && clique_progress_line(env, &local, "merging", fraction)) printed = true;
    if (int code = limit_check_termination(env)) return limit_status_to_mip_nosol(code);
    for (int32_t plain = 0; plain < 2; ++plain) {
      if (clique_table_incidence_count(t, j, plain ? 0 : 1) <= 0) continue;
      const int32_t R = clique_literal_of(j, plain);
      s.visited_count = 0, s.touched_count = 0;
      int conflict = 0;
      const int st = clique_merge_literal(table, R, &s, &conflict, &work, ticks);
      if (conflict) clique_literal_fix_false(R, lb, ub);
      for (int32_t k = 0; k < s.visited_count; ++k) s.signs[s.visited[k]] = -1;
      for (int32_t k = 0; k < s.touched_count; ++k) s.counters[s.touched[k]] = 0;
      if (st) return st;
      ++done;
    }
  }
  if (!table->base)
    if (int st = clique_table_compact(table, lb, ub, ticks)) return st;
  if (rec->cliques)
    if (int st = clique_dominate(env, rec, phase.get(), budget - work)) return st;
  if (int st = clique_report_progress(env, lp, rec, 2, 1.0, true, &last_mark)) return st;
  if (logging && (printed || timer_elapsed_ticks(env, &local) >= 10000.0))
    timer_log_elapsed(env, env->chan_results, "Clique merging time = ", &local, -1, nullptr);
  return 0;
}
