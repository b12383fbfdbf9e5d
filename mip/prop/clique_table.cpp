// The clique table's storage and maintenance (see clique_table.h).
#include "mip/prop/clique_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/run/solve_record.h"
#include "mip/run/solve_record_worker_copy.h"
#include "runtime/param_access.h"
#include "runtime/blockpool.h"
#include "runtime/errors.h"

namespace {

// Stores cliques as literal arrays in an arena the table owns, with optional lists that lead from
// a literal back to its cliques. Adding, deleting and appending work in place and keep clique
// indices stable; clique_table_compact then drops false literals, renumbers the cliques and
// rebuilds lists and totals. A view holds only a pointer to its base: the readers follow it, while
// the functions that change cliques refuse a table with a base. At the end the table is registered
// as a component of the solve record, which releases and clones it.
void charge(TickCounter *ticks, uint64_t n) {
  if (ticks) tick_add(ticks, n);
}

uint64_t ints(int64_t count) { return sizeof(int32_t) * static_cast<uint64_t>(count > 0 ? count : 0); }

// Asks for at least one byte, so an empty block is requested as one byte. The resize and release
// helpers map a size of 0 to 1 as well, because the size they pass has to match the one requested
// here.
int arena_alloc(BlockPool *arena, uint64_t bytes, void **out) {
  return mem_pool_alloc(arena, out, bytes ? bytes : 1);
}

// Resizes an arena block from old_bytes to new_bytes, keeping the contents.
template <class T> int arena_resize(BlockPool *arena, T **block, uint64_t old_bytes, uint64_t new_bytes) {
  // The caller must know the block's current size. *block is replaced only on success, and then
  // the contents may lie at a new address.
  void *out = nullptr;
  const int st = *block ? mem_pool_realloc(arena, *block, old_bytes ? old_bytes : 1, &out, new_bytes ? new_bytes : 1)
                        : arena_alloc(arena, new_bytes, &out);
  if (st) return st;
  *block = static_cast<T *>(out);
  return 0;
}

template <class T> void arena_release(BlockPool *arena, T **block, uint64_t bytes) {
  if (!*block) return;
  void *b = *block;
  mem_pool_release(arena, &b, bytes ? bytes : 1);
  *block = nullptr;
}

// The two incidence list arrays (n null pointers each), when missing.
int make_lists(CliqueTable *t) {
  const int32_t n = t->column_count;
  for (int f = 0; f < 2; ++f) {
    // An array already made is kept, so a call after a partial failure makes just the missing one.
    if (t->incidence_lists[f]) continue;
    void *b = nullptr;
    if (int st = arena_alloc(t->arena, sizeof(int32_t *) * static_cast<uint64_t>(n > 0 ? n : 1), &b)) return st;
    std::memset(b, 0, sizeof(int32_t *) * static_cast<uint64_t>(n > 0 ? n : 1));
    t->incidence_lists[f] = static_cast<int32_t **>(b);
  }
  return 0;
}

// Appends clique index i to the list of literal L (one more entry in place).
int incidence_append(CliqueTable *t, int32_t literal, int32_t i) {
  const int f = clique_literal_plain(literal);
  const int32_t j = clique_literal_column(literal);
  int32_t &count = t->incidence_counts[f][j];
  int32_t *&list = t->incidence_lists[f][j];
  // The list grows by exactly one entry, so its count is also its block size, which later releases
  // rely on. The count goes up only after the resize succeeded.
  if (int st = arena_resize(t->arena, &list, ints(count), ints(count + 1))) return st;
  list[count++] = i;
  return 0;
}

}  // namespace

// Frees whatever *table holds first, so it must be null or a valid table on entry. A view gets the
// column count alone: its arena and arrays stay null and the caller sets the base. *table is set
// only on success.
int clique_table_init(CliqueTable **table, int32_t n, int view, TickCounter *ticks) {
  clique_table_free(table);
  if (n < 0) n = 0;
  auto *t = static_cast<CliqueTable *>(mem_calloc(1, sizeof(CliqueTable)));
  if (!t) return ZRVERR_NO_MEMORY;
  t->column_count = n;
  if (!view) {
    int st = mem_pool_create(&t->arena, CLIQUE_ARENA_CHUNK_BYTES, 0);
    void *sizes = nullptr, *kinds = nullptr, *lits = nullptr, *c0 = nullptr, *c1 = nullptr;
    const uint64_t cols = ints(n > 0 ? n : 1);
    if (!st) st = arena_alloc(t->arena, ints(CLIQUE_TABLE_START_CAPACITY), &sizes);
    if (!st) st = arena_alloc(t->arena, ints(CLIQUE_TABLE_START_CAPACITY), &kinds);
    if (!st) st = arena_alloc(t->arena, sizeof(int32_t *) * CLIQUE_TABLE_START_CAPACITY, &lits);
    if (!st) st = arena_alloc(t->arena, cols, &c0);
    if (!st) st = arena_alloc(t->arena, cols, &c1);
    if (st) {
      // The blocks obtained so far all lie in the arena and go with it; none needs its own
      // release.
      mem_pool_free(&t->arena);
      mem_free(&t);
      return st;
    }
    // Cleared so that unused slots hold null pointers. Sizes and kinds need no clearing: an entry
    // is written before clique_count covers it.
    std::memset(lits, 0, sizeof(int32_t *) * CLIQUE_TABLE_START_CAPACITY);
    std::memset(c0, 0, cols);
    std::memset(c1, 0, cols);
    t->clique_capacity = CLIQUE_TABLE_START_CAPACITY;
    t->clique_sizes = static_cast<int32_t *>(sizes);
    t->clique_kinds = static_cast<int32_t *>(kinds);
    t->clique_literals = static_cast<int32_t **>(lits);
    t->incidence_counts[0] = static_cast<int32_t *>(c0);
    t->incidence_counts[1] = static_cast<int32_t *>(c1);
    charge(ticks, static_cast<uint64_t>(n) / 2 + CLIQUE_TABLE_START_CAPACITY);
  }
  *table = t;
  return 0;
}

// Without lists, clique_table_add skips the incidence work and the lists first appear at a
// compaction. When making them fails, *table still holds the new table.
int clique_table_create(CliqueTable **table, int32_t n, int lists, TickCounter *ticks) {
  if (int st = clique_table_init(table, n, 0, ticks)) return st;
  if (lists) {
    if (int st = make_lists(*table)) return st;
    charge(ticks, static_cast<uint64_t>(n));
  }
  return 0;
}

// *target is freed before the source is read, so the two must not share a table. A shallow copy
// points at the source's storage, not at the source, so a view of a view reads the same base
// directly; that base must outlive the view.
int clique_table_copy(CliqueTable **target, const CliqueTable *source, int deep, TickCounter *ticks) {
  if (!target) return ZRVERR_NULL_POINTER;
  const CliqueTable *s = clique_table_storage(source);
  if (!s) {
    clique_table_free(target);
    return ZRVERR_NULL_POINTER;
  }
  if (int st = clique_table_init(target, s->column_count, deep ? 0 : 1, ticks)) return st;
  CliqueTable *t = *target;
  if (!deep) {
    t->base = s;
    return 0;
  }
  // The lists are made before the cliques so that each add below fills them. Deleted cliques are
  // copied as empty ones, which keeps every index equal to the source's.
  if (s->incidence_lists[0])
    if (int st = make_lists(t)) return st;
  for (int32_t i = 0; i < s->clique_count; ++i)
    if (int st = clique_table_add(t, s->clique_sizes[i], s->clique_literals[i], s->clique_kinds[i], nullptr, ticks))
      return st;
  return 0;
}

int clique_table_add(CliqueTable *t, int32_t size, const int32_t *literals, int32_t kind, int32_t *out_index,
                     TickCounter *ticks) {
  if (!t || t->base || !t->arena || size < 0 || (size > 0 && !literals)) return ZRVERR_NULL_POINTER;
  // A literal that names no column would index outside the incidence
  // arrays: refused before anything changes.
  for (int32_t k = 0; k < size; ++k)
    if (literals[k] == 0 || literals[k] == INT32_MIN || clique_literal_column(literals[k]) >= t->column_count)
      return ZRVERR_BAD_ARGUMENT;
  if (kind < 0 || kind >= CLIQUE_KIND_COUNT) return ZRVERR_BAD_ARGUMENT;
  if (t->clique_count >= t->clique_capacity) {
    // Grows by half, from 1000 to 1500 for example; the product is taken in 64 bits because three
    // times a large capacity would overflow int32_t.
    const int64_t grown = static_cast<int64_t>(t->clique_capacity) * 3 / 2;
    if (grown > INT32_MAX - 1) return ZRVERR_NO_MEMORY;
    const int32_t cap = static_cast<int32_t>(grown);
    const int32_t old = t->clique_capacity;
    int st = arena_resize(t->arena, &t->clique_sizes, ints(old), ints(cap));
    if (!st) st = arena_resize(t->arena, &t->clique_kinds, ints(old), ints(cap));
    if (!st) st = arena_resize(t->arena, &t->clique_literals, sizeof(int32_t *) * old, sizeof(int32_t *) * cap);
    if (st) return st;
    std::memset(t->clique_literals + old, 0, sizeof(int32_t *) * static_cast<uint64_t>(cap - old));
    t->clique_capacity = cap;
  }
  const int32_t i = t->clique_count;
  void *block = nullptr;
  // The literals are copied into a block of their own, so the caller may reuse its buffer for the
  // next clique, as clique_rows_add does.
  if (int st = arena_alloc(t->arena, ints(size), &block)) return st;
  if (size > 0) std::memcpy(block, literals, ints(size));
  t->clique_literals[i] = static_cast<int32_t *>(block);
  t->clique_sizes[i] = size;
  t->clique_kinds[i] = kind;
  ++t->kind_counts[kind];
  charge(ticks, static_cast<uint64_t>(size) + 2);
  if (t->incidence_lists[0]) {
    for (int32_t k = 0; k < size; ++k)
      if (int st = incidence_append(t, literals[k], i)) return st;
    charge(ticks, 2 * static_cast<uint64_t>(size));
  }
  if (out_index) *out_index = i;
  ++t->clique_count;
  t->literal_total += size;
  return 0;
}

// Empties clique i but leaves its slot, so other indices stay valid during a loop over the table.
// The incidence lists and kind_counts still include it until the next compaction, so readers must
// accept a clique of size 0. A second delete changes nothing.
void clique_delete(CliqueTable *t, int32_t i) {
  if (!t || t->base || i < 0 || i >= t->clique_count) return;
  arena_release(t->arena, &t->clique_literals[i], ints(t->clique_sizes[i]));
  t->literal_total -= t->clique_sizes[i];
  t->clique_sizes[i] = 0;
}

// Does not look whether the clique holds the literal already; the caller has to know. The literal
// goes last, so the ascending order a compaction leaves may be lost.
int clique_table_append_literal(CliqueTable *t, int32_t i, int32_t literal, int32_t kind, TickCounter *ticks) {
  if (!t || t->base || i < 0 || i >= t->clique_count) return ZRVERR_NULL_POINTER;
  if (literal == 0 || literal == INT32_MIN || clique_literal_column(literal) >= t->column_count)
    return ZRVERR_BAD_ARGUMENT;
  const int32_t size = t->clique_sizes[i];
  // The block may move: a pointer to this clique's literals taken before the call must be read
  // again.
  if (int st = arena_resize(t->arena, &t->clique_literals[i], ints(size), ints(size + 1))) return st;
  t->clique_literals[i][size] = literal;
  t->clique_sizes[i] = size + 1;
  t->clique_kinds[i] = kind;
  ++t->literal_total;
  charge(ticks, 2);
  if (t->incidence_lists[0]) return incidence_append(t, literal, i);
  return 0;
}

// Clique indices and literal pointers kept from before the call are no longer valid afterwards. A
// null lb or ub means that no literal is dropped on account of that bound.
int clique_table_compact(CliqueTable *t, const double *lb, const double *ub, TickCounter *ticks) {
  if (!t || t->base || !t->arena) return ZRVERR_NULL_POINTER;
  if (int st = make_lists(t)) return st;
  const int32_t n = t->column_count;
  uint64_t work = 0;
  // Fixed literals out; emptied cliques out, the others moved down in order.
  int32_t kept = 0;
  for (int32_t i = 0; i < t->clique_count; ++i) {
    int32_t size = t->clique_sizes[i];
    int32_t *lits = t->clique_literals[i];
    int32_t left = 0;
    for (int32_t k = 0; k < size; ++k) {
      const int32_t L = lits[k], j = clique_literal_column(L);
      // Only false literals go; true ones stay. With ub[3] = 0 the plain literal of column 3 is
      // dropped and its complemented one kept; with lb[3] = 1 it is the other way round.
      const bool keep = L > 0 ? (!ub || ub[j] > 0.9) : (!lb || lb[j] < 0.1);
      if (keep) lits[left++] = L;
    }
    work += static_cast<uint64_t>(size) + 1;
    if (left == 0) {
      arena_release(t->arena, &t->clique_literals[i], ints(size));
      t->clique_sizes[i] = 0;
      continue;
    }
    // A smaller block; when the arena cannot give one the old, larger block
    // stays (releasing it later by the smaller size is safe).
    if (left < size) arena_resize(t->arena, &lits, ints(size), ints(left));
    // Ascending order puts complemented literals, which are negative, before plain ones.
    std::sort(lits, lits + left);
    work += static_cast<uint64_t>(left) * 2;
    // kept is at most i, so a slot is overwritten only after it has been read.
    t->clique_literals[kept] = lits;
    t->clique_sizes[kept] = left;
    t->clique_kinds[kept] = t->clique_kinds[i];
    // The block now belongs to slot kept; leaving the old pointer would give one block two owners.
    if (kept != i) t->clique_literals[i] = nullptr;
    ++kept;
  }
  for (int32_t i = kept; i < t->clique_count; ++i) t->clique_literals[i] = nullptr, t->clique_sizes[i] = 0;
  t->clique_count = kept;
  // Exact incidence lists.
  for (int f = 0; f < 2; ++f)
    for (int32_t j = 0; j < n; ++j) {
      // The old count is the size of the list's block, so the release has to come before the
      // reset.
      arena_release(t->arena, &t->incidence_lists[f][j], ints(t->incidence_counts[f][j]));
      t->incidence_counts[f][j] = 0;
    }
  t->literal_total = 0;
  std::memset(t->kind_counts, 0, sizeof t->kind_counts);
  for (int32_t i = 0; i < kept; ++i) {
    for (int32_t k = 0; k < t->clique_sizes[i]; ++k) {
      const int32_t L = t->clique_literals[i][k];
      ++t->incidence_counts[clique_literal_plain(L)][clique_literal_column(L)];
    }
    t->literal_total += t->clique_sizes[i];
    ++t->kind_counts[t->clique_kinds[i]];
  }
  int32_t *fill[2] = {nullptr, nullptr};
  void *scratch = nullptr;
  // The lists are already gone here, so the counts go back to 0 as well; otherwise readers would
  // follow a positive count into a null list.
  if (int st = arena_alloc(t->arena, ints(2 * static_cast<int64_t>(n > 0 ? n : 1)), &scratch)) {
    std::memset(t->incidence_counts[0], 0, ints(n));
    std::memset(t->incidence_counts[1], 0, ints(n));
    return st;
  }
  fill[0] = static_cast<int32_t *>(scratch);
  // One write position per column and literal side: the first n entries serve the complemented
  // literals, the next n the plain ones.
  fill[1] = fill[0] + n;
  std::memset(scratch, 0, ints(2 * static_cast<int64_t>(n)));
  for (int f = 0; f < 2; ++f)
    for (int32_t j = 0; j < n; ++j) {
      const int32_t c = t->incidence_counts[f][j];
      if (c == 0) continue;
      void *b = nullptr;
      if (int st = arena_alloc(t->arena, ints(c), &b)) {
        // No list is filled yet: every list goes, every count becomes 0, and
        // readers find no incidences until the next compaction.
        for (int g = 0; g < 2; ++g)
          for (int32_t q = 0; q < n; ++q) {
            if (t->incidence_lists[g][q]) arena_release(t->arena, &t->incidence_lists[g][q], ints(t->incidence_counts[g][q]));
            t->incidence_counts[g][q] = 0;
          }
        arena_release(t->arena, &scratch, ints(2 * static_cast<int64_t>(n > 0 ? n : 1)));
        return st;
      }
      t->incidence_lists[f][j] = static_cast<int32_t *>(b);
    }
  // Cliques are taken by rising index, so each list comes out ascending. For cliques {x1, x2} and
  // {x1, x3}, the plain list of x1 becomes 0, 1. The counts made above are exact, so the positions
  // end at the block ends.
  for (int32_t i = 0; i < kept; ++i)
    for (int32_t k = 0; k < t->clique_sizes[i]; ++k) {
      const int32_t L = t->clique_literals[i][k];
      const int f = clique_literal_plain(L);
      const int32_t j = clique_literal_column(L);
      t->incidence_lists[f][j][fill[f][j]++] = i;
    }
  arena_release(t->arena, &scratch, ints(2 * static_cast<int64_t>(n > 0 ? n : 1)));
  charge(ticks, work + 2 * static_cast<uint64_t>(t->literal_total) + 2 * static_cast<uint64_t>(n));
  return 0;
}

// The arena takes all cliques and lists with it. A view has no arena of its own, so its base keeps
// its contents.
void clique_table_free(CliqueTable **table) {
  if (!table || !*table) return;
  mem_pool_free(&(*table)->arena);
  mem_free(table);
}

int clique_table_clear(CliqueTable **table, TickCounter *ticks) {
  if (!table || !*table) return 0;
  const CliqueTable *s = clique_table_storage(*table);
  if (!s || s->clique_count == 0) return 0;
  // Read before the create call, which frees the old table. Clearing a view of a filled table
  // leaves an empty table of its own in its place, and the base is not touched.
  const int lists = s->incidence_lists[0] ? 1 : 0;
  const int32_t n = (*table)->column_count;
  return clique_table_create(table, n, lists, ticks);
}

// Adds cliques in index order until target holds budget literals, then clears the source, so
// cliques beyond the budget are dropped. The test comes before each clique: with budget 10 and 8
// literals held, a clique of 4 still goes in and makes 12. target and *source must be different
// tables. If an add fails, the source is left as it was.
int clique_table_transfer(CliqueTable *target, CliqueTable **source, int64_t budget, TickCounter *ticks) {
  if (!target || !source || !*source) return ZRVERR_NULL_POINTER;
  const CliqueTable *s = clique_table_storage(*source);
  for (int32_t i = 0; i < s->clique_count && target->literal_total < budget; ++i)
    if (int st = clique_table_add(target, s->clique_sizes[i], s->clique_literals[i], s->clique_kinds[i], nullptr,
                                  ticks))
      return st;
  return clique_table_clear(source, ticks);
}

// Takes the literals of every column marked 1 out of the cliques without renumbering them. Lists
// of the other columns, kind_counts and literal_total are not adjusted here; a compaction
// recomputes them.
int clique_table_drop_columns(CliqueTable *t, const int32_t *marks, TickCounter *ticks) {
  if (!t || t->base || !marks) return ZRVERR_NULL_POINTER;
  uint64_t work = 0;
  for (int32_t i = 0; i < t->clique_count; ++i) {
    const int32_t size = t->clique_sizes[i];
    int32_t *lits = t->clique_literals[i];
    int32_t left = 0;
    for (int32_t k = 0; k < size; ++k)
      if (marks[clique_literal_column(lits[k])] != 1) lits[left++] = lits[k];
    work += static_cast<uint64_t>(size) + 1;
    // Unlike compaction, this also empties a clique with a single literal left, since one literal
    // alone conflicts with nothing.
    if (left <= 1) {
      arena_release(t->arena, &t->clique_literals[i], ints(size));
      t->clique_sizes[i] = 0;
    } else if (left < size) {
      if (int st = arena_resize(t->arena, &t->clique_literals[i], ints(size), ints(left))) return st;
      t->clique_sizes[i] = left;
    }
  }
  for (int32_t j = 0; j < t->column_count; ++j) {
    if (marks[j] != 1) continue;
    for (int f = 0; f < 2; ++f) {
      if (t->incidence_lists[f]) arena_release(t->arena, &t->incidence_lists[f][j], ints(t->incidence_counts[f][j]));
      t->incidence_counts[f][j] = 0;
    }
  }
  charge(ticks, work + static_cast<uint64_t>(t->column_count));
  return 0;
}

// Expects the clique holder to contain the clique eq, which it does not check. One literal of eq
// is true, so every extra literal of holder is false: with eq {x1, x2} and holder {x1, x2, x3},
// ub[x3] becomes 0, and for a complemented x3 lb[x3] becomes 1. Only bounds are written, so a view
// will do.
void clique_fix_superset_extras(const CliqueTable *table, double *lb, double *ub, int32_t eq, int32_t holder,
                                int32_t *marks, TickCounter *ticks) {
  const CliqueTable *t = clique_table_storage(table);
  if (!t || eq < 0 || holder < 0 || eq >= t->clique_count || holder >= t->clique_count) return;
  const int32_t se = t->clique_sizes[eq], sh = t->clique_sizes[holder];
  // Given containment, equal sizes mean equal cliques, with nothing extra to fix.
  if (se == sh) return;
  const int32_t n = t->column_count;
  const int32_t *le = t->clique_literals[eq], *lh = t->clique_literals[holder];
  // marks has one entry per literal slot and must be -1 throughout on entry; only the entries set
  // here are put back below, so the array can serve many calls without a full reset.
  for (int32_t k = 0; k < se; ++k) marks[clique_literal_slot(le[k], n)] = 0;
  for (int32_t k = 0; k < sh; ++k) {
    const int32_t L = lh[k];
    if (marks[clique_literal_slot(L, n)] == 0) continue;
    const int32_t j = clique_literal_column(L);
    if (L > 0) ub[j] = 0.0;
    else lb[j] = 1.0;
  }
  for (int32_t k = 0; k < se; ++k) marks[clique_literal_slot(le[k], n)] = -1;
  charge(ticks, 2 * static_cast<uint64_t>(se) + static_cast<uint64_t>(sh));
}

// For 1000 nonzeros, a factor of 2 and 50 columns the budget is 2000 + 100 + 100 = 2200 literals.
// Fewer than one nonzero counts as one.
int64_t clique_table_literal_budget_of(int64_t nonzeros, int32_t n, double factor) {
  const double sum = std::floor(static_cast<double>(std::max<int64_t>(1, nonzeros)) * factor) + 100.0 + 2.0 * n;
  // Written as a negated comparison so that a NaN also ends here; converting it or a sum beyond
  // int64_t would be undefined.
  if (!(sum < 9.2233720368e18)) return INT64_C(9223372036800000000);
  return static_cast<int64_t>(sum);
}

int64_t clique_table_literal_budget(Environment *env, const MipSolveRecord *rec) {
  const double factor = kParamCliqueLiteralFactor.get(env);
  const int64_t nz = rec && rec->rw_nnz > 0 ? rec->rw_nnz : 0;
  const int32_t n = rec ? rec->ncols : 0;
  return clique_table_literal_budget_of(nz, n, factor);
}

// Takes one step to the base, which is enough for views made by clique_table_copy, as these point
// at storage. clique_table_owner follows a chain of any length.
const CliqueTable *clique_table_storage(const CliqueTable *table) {
  return table && table->base ? table->base : table;
}
const CliqueTable *clique_table_owner(const CliqueTable *table) {
  while (table && table->base) table = table->base;
  return table;
}
int32_t clique_table_count(const CliqueTable *t) {
  t = clique_table_storage(t);
  return t ? t->clique_count : 0;
}
int64_t clique_table_literal_total(const CliqueTable *t) {
  t = clique_table_storage(t);
  return t ? t->literal_total : 0;
}
int32_t clique_table_column_count(const CliqueTable *t) {
  t = clique_table_storage(t);
  return t ? t->column_count : 0;
}
int32_t clique_table_kind_count(const CliqueTable *t, int32_t kind) {
  t = clique_table_storage(t);
  return t && kind >= 0 && kind < CLIQUE_KIND_COUNT ? t->kind_counts[kind] : 0;
}
// Sums kind_counts, so the result is a number of cliques, not of literals.
int64_t clique_table_members(const CliqueTable *t) {
  int64_t sum = 0;
  for (int32_t k = 0; k < CLIQUE_KIND_COUNT; ++k) sum += clique_table_kind_count(t, k);
  return sum;
}
int32_t clique_table_size_of(const CliqueTable *t, int32_t i) {
  t = clique_table_storage(t);
  return t && i >= 0 && i < t->clique_count ? t->clique_sizes[i] : 0;
}
// Answers -1 for an index out of range because 0 is a valid kind.
int32_t clique_table_kind_of(const CliqueTable *t, int32_t i) {
  t = clique_table_storage(t);
  return t && i >= 0 && i < t->clique_count ? t->clique_kinds[i] : -1;
}
// Points into the table's arena, so it holds only until the clique is changed or the table
// compacted or freed. A deleted clique gives null.
const int32_t *clique_table_literals_of(const CliqueTable *t, int32_t i) {
  t = clique_table_storage(t);
  return t && i >= 0 && i < t->clique_count ? t->clique_literals[i] : nullptr;
}
int32_t clique_table_incidence_count(const CliqueTable *t, int32_t column, int32_t complemented) {
  t = clique_table_storage(t);
  if (!t || column < 0 || column >= t->column_count || !t->incidence_counts[0]) return 0;
  // Index 0 holds the complemented literals and index 1 the plain ones, the reverse of the flag.
  return t->incidence_counts[complemented ? 0 : 1][column];
}
// Null also stands for a literal without cliques after a compaction, so take the length from
// clique_table_incidence_count before reading.
const int32_t *clique_table_incidence_list(const CliqueTable *t, int32_t column, int32_t complemented) {
  t = clique_table_storage(t);
  if (!t || column < 0 || column >= t->column_count || !t->incidence_lists[0]) return nullptr;
  return t->incidence_lists[complemented ? 0 : 1][column];
}

// The run's table is a component of the solve record (the search reads it
// through MipSolveRecord::cliques): freed with the record; a worker copy gets
// an empty table when asked for a fresh one, a deep copy when independent,
// else a view of the source's table.
namespace {
const MipSolveComponentOps kCliqueTableComponent = {
    .name = "clique table",
    .order = 30,
    .release = [](Environment *, MipSolveRecord *rec, void *, TickCounter *) { clique_table_free(&rec->cliques); },
    .clone = [](const MipComponentCopy *c, void *, void **) -> int {
      const CliqueTable *src = c->src->cliques;
      if (c->flags & MIP_COPY_FRESH_CLIQUES) {
        // A fresh table takes its column count from the source's table, or from the record when
        // that has none.
        const int32_t n = src ? clique_table_column_count(src) : c->src->ncols;
        return clique_table_create(&c->copy->cliques, n, 0, nullptr);
      }
      // A source without a table leaves the copy without one too.
      if (!src) return 0;
      return clique_table_copy(&c->copy->cliques, src, (c->flags & MIP_COPY_INDEPENDENT) ? 1 : 0, nullptr);
    },
};

// The constructor of this static object registers the component during static initialization. The
// component is defined above it in the same file and has static storage, so the registered pointer
// stays valid.
struct InstallCliqueTable {
  InstallCliqueTable() { mip_solve_component_register(&kCliqueTableComponent); }
} install_clique_table;
}  // namespace
