// Cliques read off the model as they stand: set-packing and set-partitioning
// rows, and type-1 special ordered sets of binaries.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/prop/clique_table.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/errors.h"

// Turns rows and special ordered sets into cliques, using the bounds to leave out what is already
// decided. clique_table_add_row_cliques transposes the column-wise matrix into rows and passes
// them to clique_rows_add, which asks clique_row_class whether a row qualifies and hands its
// literals to clique_table_add. clique_sos_add fills a table the same way from ordered sets. Both
// collect literals in one buffer sized for the longest candidate and stop at the first failing
// status; cliques added before it stay in the table.
int clique_row_class(int32_t row_class) {
  // The range test guards the shift, which is undefined for a count of 64 or more. The mask has
  // bits 1, 2, 4, 5, 7 and 8 set, so these classes give 1.
  return row_class >= 0 && row_class < 64 && ((UINT64_C(0x1b6) >> row_class) & 1) ? 1 : 0;
}

int clique_rows_add(CliqueTable *table, int32_t nrows, const int32_t *row_classes, const int64_t *row_begin,
                    const int32_t *row_index, const double *row_value, const double *lb, const double *ub,
                    TickCounter *ticks) {
  if (!table || table->base || (nrows > 0 && (!row_classes || !row_begin || !lb || !ub)))
    return ZRVERR_NULL_POINTER;
  int32_t longest = 0;
  for (int32_t i = 0; i < nrows; ++i)
    if (clique_row_class(row_classes[i]))
      longest = std::max<int32_t>(longest, static_cast<int32_t>(row_begin[i + 1] - row_begin[i]));
  auto *literals = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(longest + 1)));
  if (!literals) return ZRVERR_NO_MEMORY;
  uint64_t work = 0;
  int st = 0;
  for (int32_t i = 0; i < nrows && !st; ++i) {
    const int32_t c = row_classes[i];
    if (!clique_row_class(c)) continue;
    const int32_t kind = (c == 1 || c == 4 || c == 7) ? CLIQUE_KIND_EQUALITY : CLIQUE_KIND_PACKING;
    // Classes 7 and 8 are read with all signs turned: -x1 - x2 + x3 gives the plain literals of x1
    // and x2 and the complemented one of x3.
    const double sign = (c == 7 || c == 8) ? -1.0 : 1.0;
    int32_t size = 0;
    bool dropped = false;
    for (int64_t k = row_begin[i]; k < row_begin[i + 1]; ++k) {
      const int32_t j = row_index[k];
      // Entries the row classes ignore are no members: the row's shape
      // holds without them.
      if (std::fabs(row_value[k]) <= 1e-13) continue;
      const bool plain = row_value[k] * sign > 0.0;
      if (plain ? lb[j] > 0.5 : ub[j] < 0.5) {
        dropped = true;  // a literal fixed at 1: every other one is 0, the row tells nothing more
        break;
      }
      // A false literal cannot be the true one, so the rest keep the row's kind: x1 + x2 + x3 = 1
      // with ub[x2] = 0 becomes the equality clique of x1 and x3. If nothing is left, no clique is
      // added.
      if (plain ? ub[j] <= 0.5 : lb[j] >= 0.5) continue;  // fixed at 0
      literals[size++] = clique_literal_of(j, plain ? 1 : 0);
    }
    work += static_cast<uint64_t>(row_begin[i + 1] - row_begin[i]) + 1;
    if (!dropped && size > 0) st = clique_table_add(table, size, literals, kind, nullptr, ticks);
  }
  mem_free(&literals);
  if (ticks) tick_add(ticks, work + static_cast<uint64_t>(nrows));
  return st;
}

int clique_sos_add(CliqueTable *table, int32_t count, const char *types, const int64_t *begins,
                   const int32_t *members, const char *ctype, const double *lb, const double *ub, int64_t limit,
                   TickCounter *ticks) {
  if (!table || table->base) return ZRVERR_NULL_POINTER;
  if (count <= 0 || !types || !begins || !members || !ctype) return 0;
  const int32_t n = table->column_count;
  int64_t longest = 0;
  for (int32_t s = 0; s < count; ++s) longest = std::max<int64_t>(longest, begins[s + 1] - begins[s]);
  auto *literals = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(longest + 1)));
  if (!literals) return ZRVERR_NO_MEMORY;
  int st = 0;
  uint64_t work = 0;
  // The limit is tested before a set, not within it, so the last set added may carry literal_total
  // past it.
  for (int32_t s = 0; s < count && !st && table->literal_total < limit; ++s) {
    if (types[s] != '1') continue;
    int32_t size = 0;
    for (int64_t k = begins[s]; k < begins[s + 1]; ++k) {
      const int32_t j = members[k];
      // Only binaries with bounds of exactly 0 and 1 join; leaving members out is harmless, since
      // any part of such a set still allows at most one nonzero.
      if (j < 0 || j >= n || ctype[j] != 'B' || lb[j] != 0.0 || ub[j] != 1.0) continue;
      literals[size++] = clique_literal_of(j, 1);
    }
    work += static_cast<uint64_t>(begins[s + 1] - begins[s]) + 1;
    if (size >= 2) st = clique_table_add(table, size, literals, CLIQUE_KIND_PACKING, nullptr, ticks);
  }
  mem_free(&literals);
  if (ticks) tick_add(ticks, work);
  return st;
}

int clique_table_add_row_cliques(Environment *env, Problem *lp, MipSolveRecord *rec) {
  if (!lp_is_valid(lp) || !rec || !rec->glob_lb || !rec->glob_ub) return ZRVERR_NULL_POINTER;
  const LpData *d = lp->data;
  const int32_t rows = d->nrows, cols = d->ncols;
  int32_t m = rec->base_rows >= 0 && rec->base_rows <= rows ? rec->base_rows : rows;
  const int32_t *classes = mipdata_slot_view<int32_t>(rec, MIP_SLOT_ROWCLASS_A);
  // Rows added after the classification have no class: they are not read.
  if (classes) {
    const int64_t classified = rec->slots->slot[MIP_SLOT_ROWCLASS_A].bytes / static_cast<int64_t>(sizeof(int32_t));
    if (classified < m) m = static_cast<int32_t>(classified);
  }
  TickCounter *ticks = lp_ticks(env);
  if (!rec->cliques)
    if (int st = clique_table_create(&rec->cliques, cols, 0, ticks)) return st;
  CliqueTable *table = rec->cliques;
  int st = 0;
  if (classes && m > 0) {
    // The rows of the clique classes, transposed from the columns.
    auto *begin = static_cast<int64_t *>(mem_calloc(static_cast<uint64_t>(m) + 1, sizeof(int64_t)));
    // Counts all stored entries, also those the loops below pass over, so index and value are
    // large enough for whatever remains.
    int64_t total = 0;
    for (int32_t j = 0; j < cols; ++j)
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) total += 1;
    auto *index = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(total + 1)));
    auto *value = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(total + 1)));
    if (!begin || !index || !value) {
      mem_free(&begin), mem_free(&index), mem_free(&value);
      return ZRVERR_NO_MEMORY;
    }
    // Row i is counted in begin[i + 1] so that the running sum turns counts into starts. This test
    // and the one in the filling loop must accept the same entries, or rows would run into each
    // other.
    for (int32_t j = 0; j < cols; ++j)
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
        if (d->matind[k] >= 0 && d->matind[k] < m && d->matval[k] != 0.0) ++begin[d->matind[k] + 1];
    for (int32_t i = 0; i < m; ++i) begin[i + 1] += begin[i];
    for (int32_t j = 0; j < cols; ++j)
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) {
        const int32_t i = d->matind[k];
        if (i < 0 || i >= m || d->matval[k] == 0.0) continue;
        index[begin[i]] = j, value[begin[i]] = d->matval[k], ++begin[i];
      }
    // Filling moved each begin[i] to the end of row i, which is the start of row i + 1; shifting
    // by one restores the starts. For rows of 2 and 3 entries, 0, 2, 5 became 2, 5, 5 and is 0, 2,
    // 5 again.
    for (int32_t i = m; i > 0; --i) begin[i] = begin[i - 1];
    begin[0] = 0;
    tick_add(ticks, 3 * static_cast<uint64_t>(total) + static_cast<uint64_t>(m));
    st = clique_rows_add(table, m, classes, begin, index, value, rec->glob_lb, rec->glob_ub, ticks);
    mem_free(&begin), mem_free(&index), mem_free(&value);
  }
  return st;
}
