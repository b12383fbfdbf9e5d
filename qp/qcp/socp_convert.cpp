// Quadratic items into cones inside presolve's working problem.
#include "qp/qcp/socp_convert.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "presolve/driver/presolve.h"
#include "qp/qcp/qcp_cone_items.h"
#include "qp/qcp/qcp_set.h"
#include "runtime/errors.h"

namespace {

// Appends rows, columns and entries into the room of the working problem;
// any write beyond it marks the conversion as failed instead of happening.
struct WorkingTarget {
  PresolveData *pd;
  int32_t first_col, first_row, cols, rows;
  int64_t new_base;               // first entry of the new columns' room
  std::vector<int64_t> room_end;  // per existing column: end of its room
  bool overflow = false;
  uint64_t touched = 0;

  int32_t col(double lo, double up, double c = 0.0) {
    const int64_t beg = new_base + static_cast<int64_t>(cols - first_col) * kSocpNewColumnRoom;
    if (cols >= pd->col_capacity || beg + kSocpNewColumnRoom > pd->nnz_capacity) {
      overflow = true;
      return -1;
    }
    const int32_t j = cols++;
    pd->col_lb[j] = lo;
    pd->col_ub[j] = up;
    pd->col_obj[j] = c;
    pd->col_status[j] = -100;
    if (pd->col_type) pd->col_type[j] = 'C';
    pd->col_beg[j] = beg;
    pd->col_end[j] = beg;
    return j;
  }
  int32_t row(char s, double b) {
    if (rows >= pd->row_capacity) {
      overflow = true;
      return -1;
    }
    const int32_t i = rows++;
    pd->row_rhs[i] = b;
    pd->row_sense[i] = s;
    if (pd->row_status) pd->row_status[i] = 0;
    return i;
  }
  void add(int32_t r, int32_t c, double v) {
    if (v == 0.0) return;
    if (r < 0 || c < 0) {
      overflow = true;
      return;
    }
    const int64_t end = c < first_col ? room_end[static_cast<size_t>(c)] : pd->col_beg[c] + kSocpNewColumnRoom;
    int64_t &p = pd->col_end[c];
    if (p >= end) {
      overflow = true;
      return;
    }
    pd->col_ind[p] = r;
    pd->col_val[p] = v;
    ++p;
    ++touched;
  }
  void take(int32_t) {}
};

// Names "QCV%lld" / "QCR%lld" for the columns or rows from first to count-1,
// stored after the last existing name of the pool. false when the pool has
// no room for them.
bool name_new(char **names, char *pool, int64_t pool_size, int32_t existing, int32_t first, int32_t count,
              const char *prefix) {
  if (!names || count <= first) return true;
  int64_t used = 0;
  for (int32_t k = 0; k < existing; ++k)
    if (names[k] && names[k] >= pool && names[k] < pool + pool_size) {
      const int64_t end = (names[k] - pool) + static_cast<int64_t>(std::strlen(names[k])) + 1;
      if (end > used) used = end;
    }
  for (int32_t k = first; k < count; ++k) {
    char buf[32];
    const int len = std::snprintf(buf, sizeof buf, "%s%lld", prefix, static_cast<long long>(k - first));
    if (!pool || used + len + 1 > pool_size) return false;
    std::memcpy(pool + used, buf, static_cast<size_t>(len) + 1);
    names[k] = pool + used;
    used += len + 1;
  }
  return true;
}

}  // namespace

void presolve_cones_free(PresolveCones **cones) {
  if (!cones || !*cones) return;
  PresolveCones *c = *cones;
  mem_free(&c->col_start);
  mem_free(&c->col_count);
  mem_free(&c->entries);
  mem_free(&c->constants);
  mem_free(&c->status);
  mem_free(&c->member_start);
  mem_free(&c->member_list);
  mem_free(&c->active);
  mem_free(cones);
}

int socp_presolve_convert(PresolveData *pd, QcPresolveSet *set, TickCounter *ticks, PresolveCones **out) {
  *out = nullptr;
  const int32_t n0 = pd->col_count, m0 = pd->row_count;
  if (set->col_count > n0) return ZRVERR_UNSUPPORTED;
  WorkingTarget w{.pd = pd, .first_col = n0, .first_row = m0, .cols = n0, .rows = m0, .new_base = 0, .room_end = {}};
  std::vector<Cone> cones;
  std::vector<uint8_t> taken;
  try {
    w.room_end.resize(static_cast<size_t>(n0));
    cones.resize(static_cast<size_t>(set->item_count));
    taken.assign(static_cast<size_t>(n0), 0);
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
  // Each column's end moves back to its entries; new entries go into the
  // room behind them.
  for (int32_t j = 0; j < n0; ++j) {
    w.room_end[static_cast<size_t>(j)] = pd->col_end[j];
    if (j < set->col_count) pd->col_end[j] -= static_cast<int64_t>(set->col_extra[j]);
    if (pd->col_end[j] < pd->col_beg[j]) return ZRVERR_UNSUPPORTED;
    if (w.room_end[static_cast<size_t>(j)] > w.new_base) w.new_base = w.room_end[static_cast<size_t>(j)];
  }
  PresolveCones *pc = static_cast<PresolveCones *>(mem_calloc(1, sizeof(PresolveCones)));
  if (!pc) return ZRVERR_NO_MEMORY;
  const int32_t count = set->item_count;
  pc->cone_count = count;
  pc->removed_count = set->linear_or_empty;
  pc->objective_cone = set->objective_item;
  pc->constants = static_cast<double *>(mem_calloc(count > 0 ? count : 1, sizeof(double)));
  pc->status = static_cast<int32_t *>(mem_calloc(count > 0 ? count : 1, sizeof(int32_t)));
  pc->active = static_cast<int32_t *>(mem_calloc(count > 0 ? count : 1, sizeof(int32_t)));
  pc->member_start = static_cast<int64_t *>(mem_calloc(static_cast<uint64_t>(count) + 1, sizeof(int64_t)));
  if (!pc->constants || !pc->status || !pc->active || !pc->member_start) {
    presolve_cones_free(&pc);
    return ZRVERR_NO_MEMORY;
  }
  int st = 0;
  for (int32_t k = 0; k < count && !st; ++k) {
    QuadConstr *c = set->items[k];
    const int32_t cls = set->item_class[k];
    pc->status[k] = -1;
    if (cls == QCP_CLASS_EMPTY) continue;
    if (cls == QCP_CLASS_LINEAR) {
      const int32_t r = w.row('L', c->rhs);
      for (int32_t t = 0; t < c->lin_count; ++t) w.add(r, c->lin_ind[t], c->lin_val[t]);
      continue;
    }
    Cone &cone = cones[static_cast<size_t>(k)];
    cone.item = k;
    try {
      st = qcp_convert_cone_item(w, cone, c, cls, k == set->objective_item, pd->obj_sense, pd->p1100, taken);
    } catch (const std::bad_alloc &) {
      st = ZRVERR_NO_MEMORY;
    }
    pc->status[k] = k;
    pc->constants[k] = cone.f;
    pc->active[pc->active_count++] = k;
  }
  if (!st && w.overflow) st = ZRVERR_UNSUPPORTED;
  if (!st && (!name_new(pd->col_name, pd->col_name_pool, pd->col_name_pool_size, n0, n0, w.cols, "QCV") ||
              !name_new(pd->row_name, pd->row_name_pool, pd->row_name_pool_size, m0, m0, w.rows, "QCR")))
    st = ZRVERR_UNSUPPORTED;
  // The cones column-wise: each cone's columns in its order, the head
  // first (as -column-1), then per column the cones it is in.
  int64_t members = 0;
  for (const Cone &cone : cones) members += (cone.head >= 0) + static_cast<int64_t>(cone.members.size());
  const int32_t cols = w.cols;
  if (!st) {
    pc->col_total = cols;
    pc->member_list = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(members > 0 ? members : 1) * 4));
    pc->entries = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(members > 0 ? members : 1) * 4));
    pc->col_count = static_cast<int32_t *>(mem_calloc(cols > 0 ? cols : 1, sizeof(int32_t)));
    pc->col_start = static_cast<int64_t *>(mem_calloc(static_cast<uint64_t>(cols) + 1, sizeof(int64_t)));
    if (!pc->member_list || !pc->entries || !pc->col_count || !pc->col_start) st = ZRVERR_NO_MEMORY;
  }
  if (st) {
    presolve_cones_free(&pc);
    return st;
  }
  int64_t pos = 0;
  for (int32_t k = 0; k < count; ++k) {
    pc->member_start[k] = pos;
    const Cone &cone = cones[static_cast<size_t>(k)];
    if (cone.head >= 0) pc->member_list[pos++] = -cone.head - 1;
    for (int32_t y : cone.members) pc->member_list[pos++] = y;
  }
  pc->member_start[count] = pos;
  for (int64_t p = 0; p < pos; ++p) {
    const int32_t v = pc->member_list[p];
    ++pc->col_count[v < 0 ? -v - 1 : v];
  }
  for (int32_t j = 0; j < cols; ++j) pc->col_start[j + 1] = pc->col_start[j] + pc->col_count[j];
  std::vector<int64_t> fill(pc->col_start, pc->col_start + cols);
  for (int32_t k = 0; k < count; ++k)
    for (int64_t p = pc->member_start[k]; p < pc->member_start[k + 1]; ++p) {
      const int32_t v = pc->member_list[p];
      const int32_t j = v < 0 ? -v - 1 : v;
      pc->entries[fill[static_cast<size_t>(j)]++] = v < 0 ? -k - 1 : k;
    }
  // Counts from the entries that matter.
  int64_t nnz = 0;
  std::vector<int32_t> row_count(static_cast<size_t>(w.rows), 0);
  for (int32_t j = 0; j < cols; ++j) {
    int32_t len = 0;
    for (int64_t p = pd->col_beg[j]; p < pd->col_end[j]; ++p)
      if (std::fabs(pd->col_val[p]) > 1e-13) {
        ++len;
        ++row_count[static_cast<size_t>(pd->col_ind[p])];
      }
    if (pd->col_active) pd->col_active[j] = len;
    if (j >= n0) pd->col_len[j] = kSocpNewColumnRoom;
    nnz += pd->col_end[j] - pd->col_beg[j];
  }
  pd->col_beg[cols] = w.new_base + static_cast<int64_t>(cols - n0) * kSocpNewColumnRoom;
  if (pd->row_active)
    for (int32_t i = 0; i < w.rows; ++i) pd->row_active[i] = row_count[static_cast<size_t>(i)];
  pd->col_count = cols;
  pd->row_count = w.rows;
  pd->nnz = nnz;
  if (ticks) tick_add(ticks, w.touched + static_cast<uint64_t>(pos) * 2);
  *out = pc;
  return 0;
}
