// Common implications of a disjunction (see disjunction_implications.h).
#include "mip/prop/disjunction_implications.h"

#include <algorithm>

#include "mip/prop/clique_table.h"
#include "mip/prop/cover_probing.h"
#include "mip/prop/implication_table.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"

namespace {

bool lower_kind(char kind) { return kind == '1' || kind == 'G'; }

// Whether the literal holds on the current bounds.
bool holds(const CoverProbeTables *t, int32_t j, char kind, double value, double eps) {
  switch (kind) {
    case '0': return t->upper[j] <= 0.5;
    case '1': return t->lower[j] >= 0.5;
    case 'L': return t->upper[j] <= value + eps;
    case 'G': return t->lower[j] >= value - eps;
    default: return false;
  }
}

// The walk over the literals: literal k advances a column when every
// literal before it advanced it too.
struct Walk {
  const CoverProbeTables *t;
  DisjunctionWork *w;
  int32_t k = 0;
  int32_t lower_listed = 0, upper_listed = 0;
  // After the first literal the lists are kept with the columns every
  // literal so far advanced at their front: only those can still advance.
  int32_t lower_alive = 0, upper_alive = 0;

  bool up(int32_t c) {
    if (w->lower_count[c] != k) return false;
    w->lower_count[c] = k + 1;
    if (k == 0) w->lower_list[lower_listed++] = c;
    return true;
  }
  bool down(int32_t c) {
    if (w->upper_count[c] != k) return false;
    w->upper_count[c] = k + 1;
    if (k == 0) w->upper_list[upper_listed++] = c;
    return true;
  }
  // With a bound value for a general column: the weakest over the literals.
  bool up(int32_t c, double b) {
    if (!up(c)) return false;
    w->lower_value[c] = k == 0 ? b : std::min(b, w->lower_value[c]);
    return true;
  }
  bool down(int32_t c, double b) {
    if (!down(c)) return false;
    w->upper_value[c] = k == 0 ? b : std::max(b, w->upper_value[c]);
    return true;
  }
  // After literal k: moves the columns it advanced to the front of each
  // list (the order of the lists matters only while the first literal
  // appends to them).
  void keep_advanced() {
    if (k == 0) {
      lower_alive = lower_listed;
      upper_alive = upper_listed;
      return;
    }
    lower_alive = keep(w->lower_list, w->lower_count, lower_alive);
    upper_alive = keep(w->upper_list, w->upper_count, upper_alive);
  }
  int32_t keep(int32_t *list, const int32_t *counts, int32_t alive) const {
    int32_t kept = 0;
    for (int32_t q = 0; q < alive; ++q)
      if (counts[list[q]] == k + 1) std::swap(list[kept++], list[q]);
    return kept;
  }
};

// The clique part of binary literal k >= 1 walked from the other end: a
// column still to advance must be on a clique of the literal, so each such
// column's own cliques are looked up in the literal's (few) cliques instead
// of walking every member of those cliques. Used when that is cheaper; it
// advances exactly the columns the member walk would. `mine` holds the
// literal's clique indices, sorted.
constexpr int32_t kFewCliques = 64;

bool shares_clique(const CliqueTable *cliques, int32_t c, int32_t complemented, const int32_t *mine, int32_t count) {
  const int32_t q_count = clique_table_incidence_count(cliques, c, complemented);
  const int32_t *list = clique_table_incidence_list(cliques, c, complemented);
  for (int32_t q = 0; list && q < q_count; ++q)
    if (std::binary_search(mine, mine + count, list[q])) return true;
  return false;
}

// Returns -1 when the member walk is cheaper, else (a) of the clique part.
int clique_part_from_alive(Walk &W, int32_t j, const int32_t *list, int32_t count) {
  const CoverProbeTables *t = W.t;
  if (W.k == 0 || count > kFewCliques) return -1;
  int64_t members = 0, lookups = 0;
  for (int32_t q = 0; q < count; ++q) members += clique_table_size_of(t->cliques, list[q]);
  for (int32_t q = 0; q < W.upper_alive && lookups < members; ++q)
    lookups += clique_table_incidence_count(t->cliques, W.w->upper_list[q], 0);
  for (int32_t q = 0; q < W.lower_alive && lookups < members; ++q)
    lookups += clique_table_incidence_count(t->cliques, W.w->lower_list[q], 1);
  if (lookups >= members) return -1;
  int32_t mine[kFewCliques];
  std::copy(list, list + count, mine);
  std::sort(mine, mine + count);
  bool a = false;
  // A plain member c (c at 1) of the literal's clique goes to 0; a
  // complemented one goes to 1.
  for (int32_t q = 0; q < W.upper_alive; ++q) {
    const int32_t c = W.w->upper_list[q];
    if (c != j && t->upper[c] > 0.5 && W.w->upper_count[c] == W.k && shares_clique(t->cliques, c, 0, mine, count))
      a |= W.down(c);
  }
  for (int32_t q = 0; q < W.lower_alive; ++q) {
    const int32_t c = W.w->lower_list[q];
    if (c != j && t->lower[c] < 0.5 && W.w->lower_count[c] == W.k && shares_clique(t->cliques, c, 1, mine, count))
      a |= W.up(c);
  }
  return a ? 1 : 0;
}

// A binary column's literal at value v. Returns (a): whether the literal or
// its cliques advanced a column; *impl_switch tells whether the next
// binary literal walks its implications.
bool binary_literal(Walk &W, int32_t j, int32_t v, bool clique_switch, bool *impl_switch, double eps, bool *stop) {
  const CoverProbeTables *t = W.t;
  bool a = v ? t->lower[j] < 0.5 && W.up(j) : t->upper[j] > 0.5 && W.down(j);
  if (clique_switch && clique_table_count(t->cliques) > 0 && clique_table_has_lists(t->cliques)) {
    const int32_t complemented = v ? 0 : 1;
    const int32_t count = clique_table_incidence_count(t->cliques, j, complemented);
    const int32_t *list = clique_table_incidence_list(t->cliques, j, complemented);
    const int from_alive = list ? clique_part_from_alive(W, j, list, count) : -1;
    if (from_alive >= 0) a |= from_alive > 0;
    for (int32_t q = 0; from_alive < 0 && list && q < count; ++q) {
      const int32_t size = clique_table_size_of(t->cliques, list[q]);
      const int32_t *lits = clique_table_literals_of(t->cliques, list[q]);
      for (int32_t i = 0; lits && i < size; ++i) {
        const int32_t c = clique_literal_column(lits[i]);
        if (c == j || c < 0 || c >= t->ncols) continue;
        // The other literals of the clique are false.
        if (clique_literal_plain(lits[i])) a |= t->upper[c] > 0.5 && W.down(c);
        else a |= t->lower[c] < 0.5 && W.up(c);
      }
    }
  }
  if (*impl_switch && impl_count(t->impls) > 0) {
    bool advanced = false;
    int32_t premise = 0, premise_value = 0, c = 0;
    char sense = 0;
    double beta = 0.0;
    for (int64_t e = impl_first_premise(t->impls, j, v, &premise, &premise_value, &c, &sense, &beta); e >= 0;
         e = impl_next_premise(t->impls, e, &premise, &premise_value, &c, &sense, &beta)) {
      if (c < 0 || c >= t->ncols) continue;
      if (sense == 'L') advanced |= t->lower[c] < beta - eps && W.up(c, beta);
      else advanced |= t->upper[c] > beta + eps && W.down(c, beta);
    }
    *impl_switch = advanced;
  } else {
    if (!a) *stop = true;
    *impl_switch = false;
  }
  return a;
}

// A general column's literal (lower-bound literal: j >= b). Returns (a):
// whether a binary whose implication contradicts the literal was advanced.
bool general_literal(Walk &W, int32_t j, bool lower, double b, bool clique_switch, bool *impl_switch, double eps) {
  const CoverProbeTables *t = W.t;
  *impl_switch = lower ? t->lower[j] < b - eps && W.up(j, b) : t->upper[j] > b + eps && W.down(j, b);
  if (!clique_switch || impl_count(t->impls) <= 0) return false;
  bool a = false;
  int32_t z = 0, zv = 0, c = 0;
  char sense = 0;
  double beta = 0.0;
  for (int64_t e = impl_first(t->impls, j, lower ? 0 : 1, &z, &zv, &c, &sense, &beta); e >= 0;
       e = impl_next(t->impls, e, &z, &zv, &c, &sense, &beta)) {
    if (z < 0 || z >= t->ncols) continue;
    if (lower ? !(beta < b - eps) : !(beta > b + eps)) continue;
    // The premise would contradict the literal: it is false.
    if (zv == 1) a |= t->upper[z] > 0.5 && W.down(z);
    else a |= t->lower[z] < 0.5 && W.up(z);
  }
  return a;
}

}  // namespace

int cprobe_common_implications(Environment *env, const CoverProbeTables *t, int32_t count, const int32_t *cols,
                               const double *values, const char *kinds, int check, DisjunctionWork *work,
                               int64_t *fixed, int64_t *tightened, bool apply) {
  if (fixed) *fixed = 0;
  if (tightened) *tightened = 0;
  if (!t || !t->lower || !t->upper || !t->ctype || count < 0 || (count > 0 && (!cols || !values || !kinds)))
    return ZRVERR_NULL_POINTER;
  const int32_t n = t->ncols;
  for (int32_t k = 0; k < count; ++k)
    if (cols[k] < 0 || cols[k] >= n || !(kinds[k] == '0' || kinds[k] == '1' || kinds[k] == 'L' || kinds[k] == 'G'))
      return ZRVERR_BAD_ARGUMENT;
  if (count == 0) return 0;
  const double eps = kParamEprhs.get(env);
  if (check)
    for (int32_t k = 0; k < count; ++k)
      if (holds(t, cols[k], kinds[k], values[k], eps)) return 0;

  // The caller's arrays, the missing ones from one block (counts zeroed).
  DisjunctionWork w = work ? *work : DisjunctionWork{};
  const uint64_t N = static_cast<uint64_t>(n > 0 ? n : 1);
  const bool complete = w.lower_value && w.upper_value && w.lower_list && w.upper_list && w.lower_count &&
                        w.upper_count;
  void *block = complete ? nullptr : mem_calloc(1, N * (4 * sizeof(int32_t) + 2 * sizeof(double)));
  if (!complete && !block) return ZRVERR_NO_MEMORY;
  double *d = static_cast<double *>(block);
  int32_t *i = d ? reinterpret_cast<int32_t *>(d + 2 * N) : nullptr;
  if (!w.lower_value) w.lower_value = d;
  if (!w.upper_value) w.upper_value = d + N;
  if (!w.lower_list) w.lower_list = i;
  if (!w.upper_list) w.upper_list = i + N;
  if (!w.lower_count) w.lower_count = i + 2 * N;
  if (!w.upper_count) w.upper_count = i + 3 * N;

  Walk W{t, &w};
  bool clique_switch = true, impl_switch = true;
  for (int32_t k = 0; k < count; ++k) {
    W.k = k;
    const int32_t j = cols[k];
    const bool lower = lower_kind(kinds[k]);
    bool a = false, stop = false;
    if (t->ctype[j] == 'B') a = binary_literal(W, j, lower ? 1 : 0, clique_switch, &impl_switch, eps, &stop);
    else a = general_literal(W, j, lower, values[k], clique_switch, &impl_switch, eps);
    if (stop || (!a && !impl_switch)) break;
    W.keep_advanced();
    clique_switch = a;
  }

  // The changes every literal implies.
  int64_t nfixed = 0, ntight = 0;
  for (int32_t q = 0; q < W.lower_listed; ++q) {
    const int32_t c = w.lower_list[q];
    if (w.lower_count[c] == count) {
      const bool binary = t->ctype[c] == 'B';
      double b = cprobe_round_up(t->lattice, c, binary ? 1.0 : w.lower_value[c], 1e-5);
      if (b > t->lower[c] + 1e-10) {
        // Relaxed stores: the tables may be the global bounds, which other
        // workers read without the lock.
        if (apply) __atomic_store(&t->lower[c], &b, __ATOMIC_RELAXED);
        ++(binary || b >= t->upper[c] - 1e-10 ? nfixed : ntight);
      }
    }
    w.lower_count[c] = 0;
  }
  for (int32_t q = 0; q < W.upper_listed; ++q) {
    const int32_t c = w.upper_list[q];
    if (w.upper_count[c] == count) {
      const bool binary = t->ctype[c] == 'B';
      double b = cprobe_round_down(t->lattice, c, binary ? 0.0 : w.upper_value[c], 1e-5);
      if (b < t->upper[c] - 1e-10) {
        if (apply) __atomic_store(&t->upper[c], &b, __ATOMIC_RELAXED);
        ++(binary || b <= t->lower[c] + 1e-10 ? nfixed : ntight);
      }
    }
    w.upper_count[c] = 0;
  }
  mem_free(&block);
  if (fixed) *fixed = nfixed;
  if (tightened) *tightened = ntight;
  return 0;
}

int cprobe_common_implications(Environment *env, const Problem *lp, MipSolveRecord *rec, int32_t count,
                               const int32_t *cols, const double *values, const char *kinds, int check,
                               DisjunctionWork *work, int64_t *fixed, int64_t *tightened) {
  if (fixed) *fixed = 0;
  if (tightened) *tightened = 0;
  CoverProbeTables t{};
  if (!cprobe_tables_of(lp, rec, &t)) return ZRVERR_NULL_POINTER;
  return cprobe_common_implications(env, &t, count, cols, values, kinds, check, work, fixed, tightened);
}
