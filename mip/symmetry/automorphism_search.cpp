// Individualise-and-refine search for the generators and orbits of the
// colour-preserving automorphism group of a graph.
#include "mip/symmetry/automorphism_search.h"

#include <cmath>
#include <cstring>

#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/ticks.h"

namespace {

// Level records are made on first use and kept until symm_search_free, so a revisited level still
// has its candidate buffer and old counters. L must lie in 0..n, the range of the levels array.
// Returns null when the allocation fails.
SearchLevel *level_at(SymmetrySearch *s, int64_t L) {
  if (!s->levels[L]) s->levels[L] = static_cast<SearchLevel *>(mem_calloc(1, sizeof(SearchLevel)));
  return s->levels[L];
}

// Back to the state the level had at entry. A level on the first path holds
// the first path's cells, so the labelling can return to the first leaf's
// and the candidate permutation to the identity.
void undo_to_level(SymmetrySearch *s, int64_t L) {
  SymmPartition *p = &s->part;
  const SearchLevel *R = s->levels[L];
  symm_undo_to(p, R->trail_top, R->cell_count);
  // Before the first leaf there is no reference labelling to return to, and below the first path
  // nothing beyond symm_undo_to is done.
  if (!p->have_first || L > s->first_path_level) return;
  // Only support points are put back, so the cost follows the number of moved vertices and not n.
  // lab and inv are written as a pair to stay inverse to each other.
  for (int64_t i = 0; i < p->support_count; ++i) {
    const int64_t x = p->support[i], pos = p->first_inv[x];
    p->lab[pos] = x;
    p->inv[x] = pos;
    p->perm[x] = x;
    p->in_support[x] = 0;
  }
  tick_add(p->ticks, static_cast<uint64_t>(p->support_count + 1));
  p->support_count = 0;
}

// Whether the candidate permutation maps the graph onto itself: only the
// vertices it moves need a look.
bool is_automorphism(SymmetrySearch *s) {
  SymmPartition *p = &s->part;
  const int64_t *start = p->start, *adj = p->adj;
  int32_t *mark = p->hit_count;  // zero outside a refinement
  int64_t work = 1;
  bool ok = true;
  for (int64_t i = 0; i < p->support_count && ok; ++i) {
    const int64_t x = p->support[i], px = p->perm[x];
    if (px == x) continue;
    // With equal degrees the one-way test below is enough: when every neighbour of x uses up one
    // mark, no neighbour of px can be left over.
    if (start[x + 1] - start[x] != start[px + 1] - start[px]) {
      ok = false;
      break;
    }
    for (int64_t j = start[px]; j < start[px + 1]; ++j) ++mark[adj[j]];
    // Each image of a neighbour of x must use up one mark. If px has neighbours 3 and 4 and the
    // images are 4 and 5, then 4 drops to 0 and 5 is found at 0, so the test fails. The decrement
    // on 5 is taken back because the clearing loop visits only neighbours of px, and a leftover -1
    // would spoil the next use of the array.
    for (int64_t j = start[x]; j < start[x + 1]; ++j)
      if (mark[p->perm[adj[j]]]-- == 0) {
        ok = false;
        ++mark[p->perm[adj[j]]];
      }
    for (int64_t j = start[px]; j < start[px + 1]; ++j) mark[adj[j]] = 0;
    work += 3 * (start[x + 1] - start[x]);
  }
  tick_add(p->ticks, static_cast<uint64_t>(work));
  return ok;
}

// Each cycle is stored with its first point repeated at the end: (3 7 5) is 3 7 5 3, and the inner
// loop stops at the second 3. Each point is joined to the orbit of the cycle's first point.
void orbit_merge_cycles(SymmetrySearch *s, int64_t L, int64_t len, const int64_t *cycles) {
  for (int64_t i = 0; i < len;) {
    const int64_t x = cycles[i];
    int64_t j = i + 1;
    for (; cycles[j] != x; ++j) {
      int64_t a = symm_orbit_find(s, x), b = symm_orbit_find(s, cycles[j]);
      if (a == b) continue;
      // The smaller root wins, so a root is the smallest vertex of its orbit. orbit_size is kept
      // up to date at roots only; read it through symm_orbit_find.
      if (b < a) std::swap(a, b);
      s->parent[b] = a;
      s->orbit_size[a] += s->orbit_size[b];
    }
    i = j + 1;
  }
  // The orbit of this level's base point under all generators stored so far. symm_group_size
  // multiplies these values, so they must be refreshed after each merge.
  s->level_orbit[L] = s->orbit_size[symm_orbit_find(s, s->base[L])];
  tick_add(s->part.ticks, static_cast<uint64_t>(len + 1));
}

// Writes the cycles of the candidate permutation (those of recorded points)
// to the cycle buffer, merges them into the orbits and stores them as the
// next generator. Returns 0 or ZRVERR_NO_MEMORY.
int store_generator(SymmetrySearch *s) {
  SymmPartition *p = &s->part;
  int64_t len = 0;
  for (int64_t i = 0; i < p->support_count; ++i) {
    const int64_t x = p->support[i];
    // in_support doubles as a visited flag: 1 is a support point not yet walked, 2 one already
    // written as part of a cycle. Without it a cycle would be written once for each of its points.
    if (p->perm[x] == x || p->in_support[x] != 1) continue;
    const bool keep = x < s->record_limit;
    if (keep) s->cycle_buf[len++] = x;
    for (int64_t y = x;;) {
      p->in_support[y] = 2;
      y = p->perm[y];
      if (keep) s->cycle_buf[len++] = y;
      if (y == x) break;
    }
  }
  // Visited flags go back to 1, so the support reads as before the walk.
  for (int64_t i = 0; i < p->support_count; ++i) p->in_support[p->support[i]] = 1;
  tick_add(p->ticks, static_cast<uint64_t>(len + p->support_count + 1));
  // A permutation that moves only points outside the record limit leaves orbits, level_orbit and
  // the generator list unchanged, and still counts as success.
  if (len == 0) return 0;
  const int64_t L = s->first_path_level;
  orbit_merge_cycles(s, L, len, s->cycle_buf);
  int64_t *copy = static_cast<int64_t *>(mem_alloc(static_cast<uint64_t>(len) * sizeof(int64_t)));
  if (!copy) return ZRVERR_NO_MEMORY;
  std::memcpy(copy, s->cycle_buf, static_cast<size_t>(len) * sizeof(int64_t));
  // The count rises only after the slot is filled, so symm_search_free never meets a counted
  // generator without its copy.
  s->gen[s->generator_count] = copy;
  s->gen_len[s->generator_count] = len;
  s->gen_level[s->generator_count] = L;
  ++s->generator_count;
  return 0;
}

// A leaf that is not discrete is completed: on the first path by targets
// over every vertex, recorded; on later paths along the recorded targets in
// comparison mode. The smallest vertex of each target cell is split off.
// Returns 0, or 1 when a later path does not follow the first one.
int complete_leaf(SymmetrySearch *s) {
  SymmPartition *p = &s->part;
  const int64_t n = s->n;
  if (!p->have_first) {
    // The usual target limit and cursor are set aside so that cells outside the limit are split
    // too, then put back. Each pass splits a cell, so the loop ends when no target is left.
    const int64_t limit = p->target_limit, cursor = p->cursor;
    p->target_limit = n;
    p->cursor = 0;
    s->complete_count = 0;
    for (;;) {
      const int64_t T = symm_first_target_cell(p, nullptr);
      if (T == n) break;
      s->complete_target[s->complete_count++] = T;
      symm_split_off(p, p->lab[T], 0);
      symm_refine(p, 0, 0);
    }
    p->target_limit = limit;
    p->cursor = cursor;
    return 0;
  }
  for (int64_t i = 0; i < s->complete_count; ++i) {
    const int64_t T = s->complete_target[i];
    const int32_t r = p->cell[T];
    // The recorded position must still be the start of a cell with at least two vertices;
    // otherwise this path has a different cell structure and cannot match the first leaf.
    if (p->cells[r].first != T || p->cells[r].size < 2) return 1;
    int64_t smallest = p->lab[T];
    for (int64_t pos = T + 1; pos < T + p->cells[r].size; ++pos)
      if (p->lab[pos] < smallest) smallest = p->lab[pos];
    tick_add(p->ticks, static_cast<uint64_t>(p->cells[r].size));
    if (symm_split_off(p, smallest, 1) || symm_refine(p, 0, 1)) return 1;
  }
  return 0;
}

// Target of a new node: 0 with the target recorded, 1 at a leaf (with
// *generator set when the leaf gave one), -ZRVERR_NO_MEMORY.
int node_target(SymmetrySearch *s, int *generator) {
  SymmPartition *p = &s->part;
  const int64_t n = s->n, L = s->level;
  SearchLevel *R = s->levels[L];
  *generator = 0;
  ++s->nodes;
  int64_t T;
  if (p->have_first) {
    // Later paths take their target from the first path instead of searching for one. With three
    // base points, first_target[0..2] are cell positions and first_target[3] is n, which marks the
    // leaf; deeper levels count as leaves too.
    T = L <= s->base_len ? s->first_target[L] : n;
    if (T < n && (p->cells[p->cell[T]].first != T || p->cells[p->cell[T]].size < 2)) {
      ++s->bad_nodes;
      R->target = n;
      return 1;
    }
  } else {
    T = symm_first_target_cell(p, s->types);
    s->first_target[L] = T;
    if (T < n) s->base[s->base_len++] = p->lab[T];
    // Follows the first descent down and ends at the first leaf's level. symm_search moves it up
    // again as levels are worked off.
    s->first_path_level = L;
  }
  R->target = T;
  if (T < n) return 0;
  if (p->have_first) {
    // Completion is tried only when the cell counts differ, and the count is compared again
    // afterwards, since a replay can succeed and still end with another number of cells.
    if ((p->cell_count != p->first_leaf_cells && complete_leaf(s)) || p->cell_count != p->first_leaf_cells) {
      ++s->bad_nodes;
      return 1;
    }
    ++s->auto_tests;
    if (!is_automorphism(s)) {
      ++s->failed_tests;
      ++s->bad_nodes;
      return 1;
    }
    if (store_generator(s)) return -ZRVERR_NO_MEMORY;
    *generator = 1;
    return 1;
  }
  // complete_leaf must run before have_first is set, because that flag decides whether it records
  // targets or replays them. The cell count and labelling are saved after it, so they describe the
  // completed leaf.
  if (p->cell_count < n) complete_leaf(s);
  p->first_leaf_cells = p->cell_count;
  p->have_first = 1;
  p->support_count = 0;
  std::memcpy(p->first_lab, p->lab, static_cast<size_t>(n) * sizeof(int64_t));
  std::memcpy(p->first_inv, p->inv, static_cast<size_t>(n) * sizeof(int64_t));
  for (int64_t v = 0; v < n; ++v) p->perm[v] = v;
  tick_add(p->ticks, static_cast<uint64_t>(3 * n + 1));
  return 1;
}

// Candidates of a level after its first vertex. Returns false when the level
// has nothing more to try.
bool build_candidates(SymmetrySearch *s, SearchLevel *R, bool on_first_path, int *fail) {
  SymmPartition *p = &s->part;
  const int64_t first = R->target, size = p->cells[p->cell[first]].size;
  // The old contents are not needed, as the list is rebuilt below. The capacity is zeroed first so
  // that a failed allocation does not leave a size without a buffer.
  if (R->cand_cap < size) {
    mem_free(&R->cand);
    R->cand_cap = 0;
    R->cand = static_cast<int64_t *>(mem_alloc(static_cast<uint64_t>(size) * sizeof(int64_t)));
    if (!R->cand) {
      *fail = 1;
      return false;
    }
    R->cand_cap = size;
  }
  int64_t count = 0;
  for (int64_t pos = first; pos < first + size; ++pos) {
    const int64_t v = p->lab[pos];
    // One vertex per orbit is enough on the first path, since the others are reached through
    // generators already found. Below it the whole cell is kept.
    if (on_first_path && symm_orbit_find(s, v) != v) continue;
    R->cand[count] = v;
    // The vertex already tried goes to index 0, so index 1 starts with an untried one. With 5
    // tried first, a list 8 9 5 becomes 5 9 8.
    if (v == R->first_vertex) std::swap(R->cand[count], R->cand[0]);
    ++count;
  }
  tick_add(p->ticks, static_cast<uint64_t>(size + 1));
  R->cand_count = count;
  return count > 1;
}

// At the first-path level: drop candidates that stopped being orbit roots
// and bring the one of the smallest orbit to index c.
bool filter_candidates(SymmetrySearch *s, SearchLevel *R) {
  const int64_t c = R->cand_index;
  int64_t keep = c;
  for (int64_t i = c; i < R->cand_count; ++i) {
    const int64_t v = R->cand[i];
    if (symm_orbit_find(s, v) == v) R->cand[keep++] = v;
  }
  tick_add(s->part.ticks, static_cast<uint64_t>(R->cand_count - c + 1));
  R->cand_count = keep;
  if (keep <= c) return false;
  int64_t best = c;
  for (int64_t i = c + 1; i < keep; ++i)
    if (s->orbit_size[R->cand[i]] < s->orbit_size[R->cand[best]]) best = i;
  std::swap(R->cand[c], R->cand[best]);
  return true;
}

}  // namespace

// The first loop finds the root, the second points every vertex on the way straight at it, so
// later lookups are short. This writes to parent even though the orbits do not change.
int64_t symm_orbit_find(SymmetrySearch *s, int64_t v) {
  int64_t r = v;
  while (s->parent[r] != r) r = s->parent[r];
  while (s->parent[v] != r) {
    const int64_t next = s->parent[v];
    s->parent[v] = r;
    v = next;
  }
  return r;
}

// Also used on a half-built search, so levels and gen are tested before their entries are walked.
// Entries are freed before the arrays that hold them.
void symm_search_free(SymmetrySearch **ps) {
  if (!ps || !*ps) return;
  SymmetrySearch *s = *ps;
  if (s->levels)
    for (int64_t L = 0; L <= s->n; ++L)
      if (s->levels[L]) {
        mem_free(&s->levels[L]->cand);
        mem_free(&s->levels[L]);
      }
  if (s->gen)
    for (int64_t k = 0; k < s->generator_count; ++k) mem_free(&s->gen[k]);
  mem_free(&s->levels);
  mem_free(&s->first_target);
  mem_free(&s->complete_target);
  mem_free(&s->base);
  mem_free(&s->parent);
  mem_free(&s->orbit_size);
  mem_free(&s->level_orbit);
  mem_free(&s->gen);
  mem_free(&s->gen_len);
  mem_free(&s->gen_level);
  mem_free(&s->cycle_buf);
  symm_partition_free(&s->part);
  mem_free(ps);
}

int symm_search_create(SymmetrySearch **out, Environment *env, const SymmGraph *g, TickCounter *ticks) {
  *out = nullptr;
  if (!g || g->n < 1 || !g->start || !g->colour) return ZRVERR_BAD_ARGUMENT;
  SymmetrySearch *s = static_cast<SymmetrySearch *>(mem_calloc(1, sizeof(SymmetrySearch)));
  if (!s) return ZRVERR_NO_MEMORY;
  const int64_t n = g->n;
  const uint64_t un1 = static_cast<uint64_t>(n) + 1;
  s->env = env;
  s->n = n;
  s->level = -1;
  // Starting at n, no level counts as below the first path until node_target sets the real value.
  s->first_path_level = n;
  if (symm_partition_create(&s->part, g, ticks)) {
    mem_free(&s);
    return ZRVERR_NO_MEMORY;
  }
  s->levels = static_cast<SearchLevel **>(mem_calloc(un1, sizeof(SearchLevel *)));
  s->first_target = static_cast<int64_t *>(mem_alloc(un1 * sizeof(int64_t)));
  s->complete_target = static_cast<int64_t *>(mem_alloc(un1 * sizeof(int64_t)));
  s->base = static_cast<int64_t *>(mem_alloc(un1 * sizeof(int64_t)));
  s->parent = static_cast<int64_t *>(mem_alloc(un1 * sizeof(int64_t)));
  s->orbit_size = static_cast<int32_t *>(mem_alloc(un1 * sizeof(int32_t)));
  s->level_orbit = static_cast<int32_t *>(mem_calloc(un1, sizeof(int32_t)));
  s->gen = static_cast<int64_t **>(mem_calloc(un1, sizeof(int64_t *)));
  s->gen_len = static_cast<int64_t *>(mem_alloc(un1 * sizeof(int64_t)));
  s->gen_level = static_cast<int64_t *>(mem_alloc(un1 * sizeof(int64_t)));
  // A cycle of k points takes k + 1 entries and k is at least 2, so n points need at most 3n/2:
  // three swaps on six points fill nine.
  s->cycle_buf = static_cast<int64_t *>(mem_alloc(2 * un1 * sizeof(int64_t)));
  if (!s->levels || !s->first_target || !s->complete_target || !s->base || !s->parent || !s->orbit_size || !s->level_orbit || !s->gen ||
      !s->gen_len || !s->gen_level || !s->cycle_buf) {
    symm_search_free(&s);
    return ZRVERR_NO_MEMORY;
  }
  for (int64_t v = 0; v < n; ++v) {
    s->parent[v] = v;
    s->orbit_size[v] = 1;
  }
  s->record_limit = n;
  symm_initial_partition(&s->part, g->colour);
  *out = s;
  return 0;
}

// Returns 0 both when the tree is exhausted and when a limit ends the search; stopped tells them
// apart, with 1 for the node budget and 2 for the deadline. Errors come back negated. Generators
// found before a stop remain stored.
int symm_search(SymmetrySearch *s, const SymmSearchSettings *settings) {
  SymmPartition *p = &s->part;
  const int64_t n = s->n;
  // The default budget grows with the graph: 310 nodes for n = 100. A negative deadline means
  // none.
  int64_t budget = 3 * n + 10, deadline = -1;
  if (settings) {
    if (settings->node_budget > 0) budget = settings->node_budget;
    deadline = settings->deadline;
    const int64_t limit = settings->columns_only ? settings->column_count
                                                 : settings->column_count + settings->other_count;
    if (limit > 0 && limit < n) s->record_limit = limit;
    if (settings->columns_only && settings->column_count > 0 && settings->column_count < n) {
      p->target_limit = settings->column_count;
      if (settings->mip_mode) s->types = settings->types;
    }
  }
  Environment *env = s->env;
  const bool log = env && settings && settings->display >= 1 && !settings->quiet;
  Stopwatch sw;
  timer_clear(&sw);
  if (log) timer_start(env, &sw);
  SearchLevel *R = level_at(s, 0);
  if (!R) return -ZRVERR_NO_MEMORY;
  R->cell_count = p->cell_count;
  R->trail_top = p->trail_top;
  R->cand_index = 0;
  s->level = 0;
  p->level = 0;
  int64_t node = 1;
  for (;;) {
    // Every way back to the top of this loop raises node by one, so the budget bounds the number
    // of passes, retried candidates included.
    if (node > budget) {
      s->stopped = 1;
      return 0;
    }
    if (deadline >= 0 && static_cast<int64_t>(__atomic_load_n(&p->ticks->count, __ATOMIC_RELAXED)) > deadline) {
      s->stopped = 2;
      return 0;
    }
    if (node % 10 == 0 && env) {
      if (int t = limit_check_termination(env)) return -limit_status_to_mip_nosol(t);
      if (log && timer_ticks_since_mark(env, &sw, -1)) {
        timer_log_elapsed(env, env->chan_results, "Elapsed time for symmetry detection = ", &sw, -1, nullptr);
        ++s->progress_lines;
      }
    }
    const int64_t L = s->level;
    R = s->levels[L];
    p->level = L;
    int64_t v;
    bool backtrack = false;
    // cand_index tells the visits apart: 0 is a fresh node that still needs its target, 1 is the
    // first return, when the candidate list is built, and higher values continue through that
    // list.
    if (R->cand_index == 0) {
      int generator = 0;
      const int r = node_target(s, &generator);
      if (r < 0) return r;
      if (r == 1) {
        // One automorphism settles the candidate, so the rest of its subtree is skipped. With a
        // leaf at level 9 and the first path at 4, the level becomes 5 and the backtrack loop
        // steps to 4 and undoes there.
        if (generator) s->level = s->first_path_level + 1;
        backtrack = true;
      } else {
        const int64_t T = R->target, size = p->cells[p->cell[T]].size;
        // A provisional count that lets the backtrack loop return here with index 1. The real list
        // is built only then, when the orbits found deeper can already shorten it.
        R->cand_count = size;
        int64_t smallest = p->lab[T];
        for (int64_t pos = T + 1; pos < T + size; ++pos)
          if (p->lab[pos] < smallest) smallest = p->lab[pos];
        tick_add(p->ticks, static_cast<uint64_t>(size));
        R->first_vertex = smallest;
        v = smallest;
      }
    } else {
      const bool on_first_path = L <= s->first_path_level;
      if (R->cand_index == 1) {
        int fail = 0;
        if (!build_candidates(s, R, on_first_path, &fail)) {
          if (fail) return -ZRVERR_NO_MEMORY;
          backtrack = true;
        } else if (on_first_path) {
          // From here on deeper levels are off the first path, and new generators are credited to
          // this level.
          s->first_path_level = L;
        }
      }
      if (!backtrack && on_first_path && !filter_candidates(s, R)) backtrack = true;
      if (!backtrack) v = R->cand[R->cand_index];
    }
    bool next_candidate = false;
    if (!backtrack) {
      const int compare = p->have_first;
      const int c = R->cand_index > 0;
      // Once a first leaf exists, splitting and refining run in comparison mode, and a nonzero
      // result rules out this candidate without descending.
      if (symm_split_off(p, v, compare) || symm_refine(p, 0, compare)) {
        if (L > s->first_path_level) ++s->bad_nodes;
        undo_to_level(s, L);
        next_candidate = true;
      } else if (p->have_first && c && L <= s->first_path_level) {
        // On the first path a new candidate may already give a full automorphism after refinement,
        // which saves the descent to a leaf. A failed test is no verdict on the candidate, so the
        // search then goes deeper.
        ++s->auto_tests;
        if (is_automorphism(s)) {
          ++s->early_generators;
          // The generator must be stored before the undo, which resets the permutation to the
          // identity and empties the support.
          if (store_generator(s)) return -ZRVERR_NO_MEMORY;
          undo_to_level(s, L);
          next_candidate = true;
        } else {
          ++s->failed_tests;
        }
      }
      if (!next_candidate) {
        SearchLevel *D = level_at(s, L + 1);
        if (!D) return -ZRVERR_NO_MEMORY;
        // The child's entry state is taken after the split and refinement, so undoing to the child
        // keeps this vertex individualised. The counters are reset because the record may be
        // reused.
        D->cell_count = p->cell_count;
        D->trail_top = p->trail_top;
        D->cand_index = 0;
        D->cand_count = 0;
        s->level = L + 1;
        ++node;
        continue;
      }
    }
    if (next_candidate) {
      ++R->cand_index;
      if (R->cand_index < R->cand_count) {
        ++node;
        continue;
      }
    }
    // Backtrack to the nearest level with a candidate left.
    for (;;) {
      // The current level is given up first, then each parent is restored to its entry state
      // before its next candidate is considered. Falling below level 0 means the whole tree is
      // done.
      --s->level;
      if (s->level < 0) return 0;
      p->level = s->level;
      undo_to_level(s, s->level);
      SearchLevel *B = s->levels[s->level];
      ++B->cand_index;
      if (B->cand_index < B->cand_count) {
        ++node;
        break;
      }
    }
  }
}

// The group order is the product of the base point orbits over the levels: orbits of 4, 3 and 2
// give 24. Levels without a stored generator hold 0 and add no factor. The logarithm is summed
// separately, so it stays usable when the product overflows a double.
double symm_group_size(const SymmetrySearch *s, double *log10_size) {
  double size = 1.0, lg = 0.0;
  for (int64_t L = 0; L <= s->base_len && L <= s->n; ++L)
    if (s->level_orbit[L] > 1) {
      size *= s->level_orbit[L];
      lg += std::log10(static_cast<double>(s->level_orbit[L]));
    }
  if (log10_size) *log10_size = lg;
  return size;
}

int symm_graph_automorphisms(SymmetrySearch **out, Environment *env, const SymmGraph *g,
                             const SymmSearchSettings *settings, TickCounter *ticks) {
  if (!out) return ZRVERR_BAD_ARGUMENT;
  *out = nullptr;
  SymmetrySearch *s = nullptr;
  if (int st = symm_search_create(&s, env, g, ticks)) return st;
  const int r = symm_search(s, settings);
  // Only errors discard the search. One stopped by a limit is handed over as success with its
  // partial result, and the caller releases it with symm_search_free.
  if (r < 0) {
    symm_search_free(&s);
    return -r;
  }
  *out = s;
  return 0;
}
