// Symmetry detection: the model's graph, the automorphism search on it, the
// group size line and the hand-over of the generators to the caller.
#include "mip/symmetry/symmetry_detection.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "mip/prop/aggregation_forest.h"
#include "mip/run/solve_record.h"
#include "mip/symmetry/automorphism_search.h"
#include "mip/symmetry/generator_patterns.h"
#include "mip/symmetry/model_graph.h"
#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "runtime/errors.h"
#include "runtime/params.h"

namespace {

// Turns a model into a coloured graph, searches that graph for automorphisms and hands the
// generators on as symmetric patterns or as orbit lists. symm_detect is the core; the MIP, LP and
// continuous-column entry points choose its mode flags, bounds and receivers. Control runs from
// the quick refusals through the model graph, its adjacency and the search to the hand-over, which
// must come before the search is freed because it reads the generators there. Work is measured on
// the environment's tick counter, and the budget is a deadline on that same counter.
int64_t counter_units(TickCounter *tc) {
  return static_cast<int64_t>(__atomic_load_n(&tc->count, __ATOMIC_RELAXED));
}

// Enters b into a's orbit as the cycles of a generator ask: two lone
// elements form a list with a as its representative; a lone element is
// inserted after the other; two lists are merged.
void join(OrbitLists *o, int32_t a, int32_t b) {
  // Equal or out-of-range indices leave the lists alone, so callers need not filter them. Joining
  // 0 with 1 and then 0 with 2 gives 0 -> 1 -> 0, then 0 -> 2 -> 1 -> 0, with 0 still the
  // representative.
  if (a < 0 || b < 0 || a >= o->n || b >= o->n || a == b) return;
  int32_t *next = o->next;
  const bool a_alone = next[a] < 0, b_alone = next[b] < 0;
  if (a_alone && b_alone) {
    next[a] = b;
    next[b] = a;
    o->representative[a] = 1;
  } else if (a_alone) {
    // The lone element takes over the other's successor before the other is pointed at it; in the
    // opposite order the rest of the circle would be lost. No flag changes, since the existing
    // list already has its representative.
    next[a] = next[b];
    next[b] = a;
  } else if (b_alone) {
    next[b] = next[a];
    next[a] = b;
  } else {
    orbit_lists_merge(o, a, b);
    return;
  }
  ++o->links;
}

// The cycles of every generator, in the order found, entered into the
// column orbits (column points) and the row orbits (row points); other
// points are left out.
void collect_orbits(const SymmetrySearch *s, int32_t ncols, int32_t nrows, OrbitLists *columns, OrbitLists *rows,
                    TickCounter *tc) {
  for (int64_t k = 0; k < s->generator_count; ++k) {
    const int64_t *cyc = s->gen[k], len = s->gen_len[k];
    // A cycle is stored with its first point repeated at the end: 0 1 2 0 joins 1 and 2 to 0, and
    // the scan resumes after the closing 0.
    for (int64_t i = 0; i < len;) {
      const int64_t a = cyc[i];
      int64_t j = i + 1;
      OrbitLists *into = nullptr;
      int64_t offset = 0;
      if (a < ncols) {
        into = columns;
      } else if (a < int64_t{ncols} + nrows) {
        into = rows;
        offset = ncols;
      }
      for (; j < len && cyc[j] != a; ++j) {
        const int64_t b = cyc[j];
        // Both ends must be of the same kind. The test against ncols is needed besides the one
        // against n, because the column lists may hold more than ncols elements and a row point
        // would then pass as a column. With ncols 3, point 4 is row 1.
        if (into && b - offset >= 0 && b - offset < into->n && (offset == 0 ? b < ncols : b >= ncols))
          join(into, static_cast<int32_t>(a - offset), static_cast<int32_t>(b - offset));
      }
      i = j + 1;
    }
    tick_add(tc, static_cast<uint64_t>(len + 1));
  }
}

int64_t model_nonzeros(const LpData *d) {
  int64_t nnz = 0;
  for (int32_t j = 0; j < d->ncols; ++j) nnz += d->matcnt[j];
  return nnz;
}

}  // namespace

OrbitLists *orbit_lists_create(int32_t n, int *status) {
  if (n < 0) {
    if (status) *status = ZRVERR_BAD_ARGUMENT;
    return nullptr;
  }
  // Header, links and flags share one allocation: the 4-byte links follow the header directly and
  // the byte flags come last, so one mem_free releases them all.
  const uint64_t bytes = sizeof(OrbitLists) + 4 * static_cast<uint64_t>(n) + static_cast<uint64_t>(n) + 1;
  OrbitLists *o = static_cast<OrbitLists *>(mem_alloc(bytes));
  if (!o) {
    if (status) *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  o->n = n;
  o->links = 0;
  o->next = reinterpret_cast<int32_t *>(o + 1);
  o->representative = reinterpret_cast<uint8_t *>(o->next + n);
  for (int32_t e = 0; e < n; ++e) o->next[e] = -1;
  std::memset(o->representative, 0, static_cast<size_t>(n));
  if (status) *status = 0;
  return o;
}

void orbit_lists_free(OrbitLists **lists) {
  if (lists) mem_free(lists);
}

void orbit_lists_merge(OrbitLists *o, int32_t a, int32_t b) {
  if (!o || a < 0 || b < 0 || a >= o->n || b >= o->n || a == b) return;
  int32_t *next = o->next;
  // b on a's list already: nothing. Meanwhile find a's predecessor.
  int32_t pred_a = a;
  // The walk does two jobs, looking for b and finding the element that points back to a. It takes
  // time proportional to the list's length, which the shortcuts in join avoid for lone elements.
  if (next[a] >= 0) {
    for (int32_t x = next[a]; x != a; x = next[x]) {
      if (x == b) return;
      if (next[x] == a) pred_a = x;
    }
  } else {
    o->representative[a] = 1;
  }
  int32_t pred_b = b;
  if (next[b] >= 0) {
    o->representative[b] = 0;
    for (int32_t x = next[b]; x != b; x = next[x]) {
      o->representative[x] = 0;
      if (next[x] == b) pred_b = x;
    }
  }
  // Two links are redirected to make one circle. With 0 -> 1 -> 0 and 2 -> 3 -> 2, merging a = 0
  // and b = 2 finds predecessors 1 and 3 and yields 0 -> 1 -> 2 -> 3 -> 0.
  next[pred_a] = b;
  next[pred_b] = a;
  ++o->links;
}

size_t symm_group_size_line(char *buf, size_t cap, double order, double log10_order) {
  if (!buf || cap == 0) return 0;
  buf[0] = '\0';
  // The logarithm is split into exponent and mantissa: 7.5 gives E = 7 and M = 3.162278, printed
  // as 3.162278e+7. An order of 1 has logarithm 0, hence E = 0 and M = 1, and writes nothing.
  const int E = static_cast<int>(std::trunc(log10_order));
  const double M = std::pow(10.0, log10_order - E);
  if (E == 0 && !(M > 1.0)) return 0;
  int len;
  if (E >= 7)
    len = std::snprintf(buf, cap, "Found %fe+%d symmetric permutations.\n", M, E);
  else
    len = std::snprintf(buf, cap, "Found %lld symmetric permutations.\n", static_cast<long long>(std::llround(order)));
  if (len < 0) return 0;
  // snprintf returns the length it wanted to write, so a truncated line is reported as the cap - 1
  // characters that are in the buffer.
  return static_cast<size_t>(len) < cap ? static_cast<size_t>(len) : cap - 1;
}

int symm_detect(Environment *env, Problem *lp, MipSolveRecord *rec, OrbitLists *column_orbits,
                OrbitLists *row_orbits, const double *lower, const double *upper, int64_t tick_budget,
                int32_t *limit_hit, int32_t mip_mode, int32_t columns_only, SymmDetectSummary *summary) {
  if (limit_hit) *limit_hit = 0;
  if (summary) std::memset(summary, 0, sizeof(*summary));
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (lp_is_qp(lp) || lp_is_qcp(lp) || lp_has_node_qcp(lp)) return 0;
  const LpData *d = lp->data;
  if (d->ncols < 2 || d->nrows < 2 || model_nonzeros(d) < 3) return 0;
  if (!lower) lower = d->lb;
  if (!upper) upper = d->ub;
  TickCounter *tc = lp_ticks(env);
  // The deadline is an absolute counter value, with -1 for none. A budget of 1000 at count 5000
  // gives 6000, and the limit counts as hit from 6001 on.
  const int64_t deadline = tick_budget > 0 ? counter_units(tc) + tick_budget : -1;
  auto past_deadline = [&] { return deadline >= 0 && counter_units(tc) > deadline; };
  // Settings read once for the call.
  const int32_t display = kParamMipdisplay.get(env);
  const int32_t products = kParamSymmetryBlockProducts.get(env);
  const bool quiet = rec && rec->no_log;

  SymmIndicatorView indicators;
  symm_model_indicators(lp, &indicators);
  // An indicator entry without a binary column has no place in the graph:
  // no symmetry is looked for rather than one that ignores it.
  for (int32_t k = 0; k < indicators.count; ++k)
    if (indicators.indicator_col[k] < 0 && !(indicators.skip && indicators.skip[k])) return 0;
  SymmModelGraph mg;
  int st = symm_model_graph_build(env, lp, lower, upper, mip_mode, &indicators, &mg, tc);
  if (st) return st;
  if (summary) {
    summary->vertices = mg.vertex_count;
    summary->edges = mg.edge_count;
    summary->general = mg.general;
    summary->per_column = mg.per_column;
  }
  // Taken now because the model graph is freed before the search settings are filled in.
  const int64_t other_vertices = int64_t{mg.row_count} + mg.sos_count + mg.indicator_count;
  // Running out of budget here is no error: the status is 0, the limit flag is set and
  // summary->searched stays 0.
  if (past_deadline()) {
    symm_model_graph_free(&mg);
    if (limit_hit) *limit_hit = 1;
    return 0;
  }
  SymmGraph g{};
  st = symm_model_graph_adjacency(&mg, &g, tc);
  symm_model_graph_free(&mg);
  if (st) return st;
  SymmetrySearch *s = nullptr;
  st = symm_search_create(&s, env, &g, tc);
  if (st) {
    symm_graph_free(&g);
    return st;
  }
  SymmSearchSettings settings;
  settings.deadline = deadline;
  settings.column_count = d->ncols;
  settings.other_count = other_vertices;
  settings.columns_only = columns_only ? 1 : 0;
  settings.mip_mode = mip_mode ? 1 : 0;
  settings.types = d->ctype;
  settings.display = display;
  settings.quiet = quiet ? 1 : 0;
  const int r = symm_search(s, &settings);
  // A negative result carries the status with its sign turned. The search is released before the
  // graph it was created on, here and at the normal end.
  if (r < 0) {
    symm_search_free(&s);
    symm_graph_free(&g);
    if (limit_hit && past_deadline()) *limit_hit = 1;
    return -r;
  }
  double lg = 0.0;
  const double order = symm_group_size(s, &lg);
  if (summary) {
    summary->searched = 1;
    summary->generators = s->generator_count;
    summary->nodes = s->nodes;
    summary->group_size = order;
    summary->log10_group_size = lg;
    summary->stopped = s->stopped;
  }
  // The size line appears only if the search itself wrote progress lines, so it does not stand
  // alone in the log.
  if (env && s->progress_lines > 0 && display != 0 && !quiet) {
    char line[128];
    if (symm_group_size_line(line, sizeof line, order, lg) > 0) msg_puts(env, env->chan_results, line);
  }
  // MIP mode leaves the orbit lists untouched. Otherwise, with columns_only set, a row count of 0
  // makes collect_orbits skip the points beyond the columns.
  if (mip_mode)
    st = symm_build_patterns(s, env, lp, lower, upper, products);
  else
    collect_orbits(s, d->ncols, columns_only ? 0 : d->nrows, column_orbits, columns_only ? nullptr : row_orbits, tc);
  symm_search_free(&s);
  symm_graph_free(&g);
  if (limit_hit && past_deadline()) *limit_hit = 1;
  return st;
}

int symm_detect_mip(Environment *env, Problem *lp, MipSolveRecord *rec, int64_t tick_budget, int32_t *limit_hit) {
  // No orbit lists are needed, since MIP mode delivers its result through the pattern builder.
  return symm_detect(env, lp, rec, nullptr, nullptr, rec ? rec->glob_lb : nullptr, rec ? rec->glob_ub : nullptr,
                     tick_budget, limit_hit, 1, 1);
}

int symm_detect_lp(Environment *env, Problem *lp, OrbitLists *column_orbits, OrbitLists *row_orbits,
                   const double *lower, const double *upper, int64_t tick_budget, int32_t *limit_hit) {
  return symm_detect(env, lp, nullptr, column_orbits, row_orbits, lower, upper, tick_budget, limit_hit, 0, 0);
}

int symm_aggregate_continuous(Environment *env, Problem *lp, MipSolveRecord *rec, AggForest *forest,
                              double *lower, double *upper, int64_t tick_budget, int32_t *limit_hit) {
  if (limit_hit) *limit_hit = 0;
  if (!forest) return ZRVERR_NULL_POINTER;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  const LpData *d = lp->data;
  // Room for every column even when the forest addresses fewer: the forest
  // refuses those relations itself.
  int32_t size = prop_agg_capacity(forest);
  if (size < d->ncols) size = d->ncols;
  int st = 0;
  OrbitLists *orbits = orbit_lists_create(size, &st);
  if (!orbits) return st;
  st = symm_detect(env, lp, rec, orbits, nullptr, lower, upper, tick_budget, limit_hit, 0, 1);
  TickCounter *tc = lp_ticks(env);
  // A failed detection skips the loop through st. A model that was not examined leaves each
  // element alone and without a flag, so no relation is applied.
  for (int32_t c = orbits->n - 1; c >= 0 && st == 0; --c) {
    if (!orbits->representative[c] || orbits->next[c] == c || orbits->next[c] < 0) continue;
    // An orbit of k columns gives k - 1 relations, as the link back to the representative would be
    // redundant. The list 4 -> 1 -> 3 -> 4 yields the pairs (4, 1) and (1, 3).
    for (int32_t f = c, e = orbits->next[c]; e != c && e >= 0; f = e, e = orbits->next[e]) {
      st = prop_agg_apply_relation(env, forest, d->ctype, f, e, lower, 1.0, 0.0, upper, nullptr, nullptr);
      tick_add(tc, 5);
      if (st) break;
    }
  }
  orbit_lists_free(&orbits);
  return st;
}
