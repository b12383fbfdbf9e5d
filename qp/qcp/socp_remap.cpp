// The cones of a presolve renumbered over the reduced problem's columns.
#include <cmath>
#include <vector>

#include "qp/qcp/socp_convert.h"
#include "runtime/errors.h"

// Renumbers the surviving cones and rebuilds their column-wise lists over the reduced columns. A
// first pass counts the heads and members each cone still has, and a second turns those counts
// into new numbers in status, or stops with infeasibility. The rebuild then reads the old lists
// through status and col_map, so the old arrays are freed only after the new ones are filled.
int socp_presolve_remap_cones(PresolveCones *pc, const int32_t *col_map, int32_t reduced_cols, double eps,
                              int primal, int keep_empty, int32_t *duals_off) {
  const int32_t count = pc->cone_count, cols = pc->col_total;
  std::vector<int32_t> heads, members;
  try {
    heads.assign(static_cast<size_t>(count), 0);
    members.assign(static_cast<size_t>(count), 0);
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
  // A negative count marks a fixed column, so testing for > 0 skips it along with columns that are
  // in no cone.
  auto live = [&](int32_t j) { return pc->col_count[j] > 0 && col_map[j] >= 0 && col_map[j] < reduced_cols; };
  for (int32_t j = 0; j < cols; ++j) {
    if (!live(j)) continue;
    for (int64_t p = pc->col_start[j]; p < pc->col_start[j] + pc->col_count[j]; ++p) {
      const int32_t e = pc->entries[p];
      // A head entry holds -c - 1, which keeps cone 0 distinguishable: -1 is the head of cone 0,
      // -4 the head of cone 3.
      const int32_t c = e < 0 ? -e - 1 : e;
      if (pc->status[c] < 0) continue;
      ++(e < 0 ? heads : members)[static_cast<size_t>(c)];
    }
  }
  int32_t next = 0;
  for (int32_t c = 0; c < count; ++c) {
    if (pc->status[c] < 0) continue;
    const size_t k = static_cast<size_t>(c);
    // The bound is (100 eps)^2, so eps = 1e-6 gives 1e-8. This test must precede the removal
    // below, or an empty cone with a positive constant would vanish instead of proving
    // infeasibility.
    if (heads[k] == 0 && primal && pc->constants[c] > 1e4 * eps * eps) {
      if (duals_off) *duals_off = 1;
      return ZRVERR_PRESOLVE_INFEASIBLE;
    }
    if (heads[k] == 0 && members[k] == 0 && primal) {
      pc->status[c] = -1;
      ++pc->removed_count;
      continue;
    }
    pc->status[c] = next++;
  }
  pc->reduced_count = next;
  // The lists, constants and col_total keep their old numbering on this exit.
  if (next == 0 && !keep_empty) return 0;
  // Rebuilt over the reduced columns, each working column's entries in
  // remaining cones in their old order.
  int64_t total = 0;
  for (int32_t j = 0; j < cols; ++j)
    if (live(j))
      for (int64_t p = pc->col_start[j]; p < pc->col_start[j] + pc->col_count[j]; ++p) {
        const int32_t e = pc->entries[p];
        total += pc->status[e < 0 ? -e - 1 : e] >= 0;
      }
  auto *start = static_cast<int64_t *>(mem_calloc(static_cast<uint64_t>(reduced_cols) + 1, sizeof(int64_t)));
  auto *cnt = static_cast<int32_t *>(mem_calloc(reduced_cols > 0 ? reduced_cols : 1, sizeof(int32_t)));
  auto *ent = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(total > 0 ? total : 1) * sizeof(int32_t)));
  auto *con = static_cast<double *>(mem_calloc(next > 0 ? next : 1, sizeof(double)));
  if (!start || !cnt || !ent || !con) {
    mem_free(&start);
    mem_free(&cnt);
    mem_free(&ent);
    mem_free(&con);
    return ZRVERR_NO_MEMORY;
  }
  // When several live columns map to one reduced column, the first supplies its entries; total
  // counts them all, so ent is large enough either way.
  std::vector<int32_t> owner(static_cast<size_t>(reduced_cols), -1);
  for (int32_t j = 0; j < cols; ++j)
    if (live(j) && owner[static_cast<size_t>(col_map[j])] < 0) owner[static_cast<size_t>(col_map[j])] = j;
  int64_t pos = 0;
  for (int32_t r = 0; r < reduced_cols; ++r) {
    start[r] = pos;
    const int32_t j = owner[static_cast<size_t>(r)];
    if (j < 0) continue;
    for (int64_t p = pc->col_start[j]; p < pc->col_start[j] + pc->col_count[j]; ++p) {
      const int32_t e = pc->entries[p];
      const int32_t n = pc->status[e < 0 ? -e - 1 : e];
      if (n >= 0) ent[pos++] = e < 0 ? -n - 1 : n;
    }
    cnt[r] = static_cast<int32_t>(pos - start[r]);
  }
  start[reduced_cols] = pos;
  // From here constants is indexed by new cone number, while status stays indexed by the old one.
  for (int32_t c = 0; c < count; ++c)
    if (pc->status[c] >= 0) con[pc->status[c]] = pc->constants[c];
  mem_free(&pc->col_start);
  mem_free(&pc->col_count);
  mem_free(&pc->entries);
  mem_free(&pc->constants);
  pc->col_start = start;
  pc->col_count = cnt;
  pc->entries = ent;
  pc->constants = con;
  pc->col_total = reduced_cols;
  return 0;
}
