// Quadratic items into cones inside presolve's working problem.
#include "qp/qcp/socp_convert.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "presolve/driver/presolve.h"
#include "presolve/postsolve/postsolve_records.h"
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
  // What the current item wrote, kept for its undo records: entries in the
  // problem's columns, the row its linear part starts at, and how each of
  // its diagonal terms enters the cone.
  bool logging = false;
  struct Logged {
    int32_t row, col;
    double val;
  };
  std::vector<Logged> log;
  int32_t linear_row = -1;
  struct Carried {
    int32_t col;
    double scale;
    int32_t carrier;
  };
  std::vector<Carried> carriers;

  void begin_item() {
    log.clear();
    carriers.clear();
    linear_row = -1;
  }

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
    if (logging && c < first_col) log.push_back({r, c, v});
  }
  void take(int32_t) {}
  void carried(int32_t j, double scale, int32_t y) {
    if (logging) carriers.push_back({j, scale, y});
  }
  void linear_part() { linear_row = rows; }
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

// The undo records of item k (class cls) just converted into cone: the rows
// of a factored item (kind 29, closed by one with index -1 pushed first)
// and the columns of the problem its cone holds as themselves (42, undone
// before the rows, whose gathering joins them), how each column of a
// diagonal or pure cone item enters its cone (42), the linear part of the
// rotated form (40), a linear-only item's row (39). 0 or 1001.
int push_item_records(PresolveData *pd, const WorkingTarget &w, const QuadConstr *c, const Cone *cone, int32_t k,
                      int32_t cls, int32_t first_row, bool objective) {
  PostsolveRecord *r = nullptr;
  if (cls == QCP_CLASS_LINEAR) {
    if (int st = presolve_push_record(pd, c->lin_count + 1, &r, PSR_CONE_SPARSE_A, k, c->lin_count, c->rhs, 0, 0))
      return st;
    r->ind[0] = first_row;
    r->val[0] = 0.0;
    for (int32_t t = 0; t < c->lin_count; ++t) r->ind[t + 1] = c->lin_ind[t], r->val[t + 1] = c->lin_val[t];
    return 0;
  }
  const int32_t end_row = w.linear_row >= 0 ? w.linear_row : w.rows;
  if (cls == QCP_CLASS_FACTORED) {
    if (int st = presolve_push_record(pd, 1, &r, PSR_CONE_DUAL_VECTOR, -1, 1, 0, 0, 0)) return st;
    r->ind[0] = k;
    r->val[0] = 0.0;
    // The log is in row order: one record per defining row.
    size_t p = 0;
    for (int32_t i = first_row; i < end_row; ++i) {
      size_t q = p;
      while (q < w.log.size() && w.log[q].row == i) ++q;
      const int32_t n = static_cast<int32_t>(q - p);
      if (int st = presolve_push_record(pd, n, &r, PSR_CONE_DUAL_VECTOR, i, n, 0, 0, 0)) return st;
      for (int32_t e = 0; e < n; ++e) r->ind[e] = w.log[p + e].col, r->val[e] = w.log[p + e].val;
      p = q;
    }
    std::vector<int32_t> own;
    if (cone->head >= 0 && cone->head < w.first_col) own.push_back(cone->head);
    for (int32_t y : cone->members)
      if (y < w.first_col) own.push_back(y);
    if (!own.empty()) {
      const int32_t n = static_cast<int32_t>(own.size());
      if (int st = presolve_push_record(pd, 2 * n, &r, PSR_CONE_SPARSE_D, k, n, 0, 0, 0)) return st;
      for (int32_t e = 0; e < n; ++e)
        r->ind[2 * e] = r->ind[2 * e + 1] = own[static_cast<size_t>(e)], r->val[2 * e] = 1.0, r->val[2 * e + 1] = 0.0;
    }
  } else {
    const int32_t n = static_cast<int32_t>(w.carriers.size()) + c->lin_count;
    if (int st = presolve_push_record(pd, 2 * n, &r, PSR_CONE_SPARSE_D, k, n, 0, 0, 0)) {
      pd->qcp_duals_off = 1;
      return st;
    }
    int32_t e = 0;
    for (const auto &cr : w.carriers) {
      r->ind[e] = cr.col, r->val[e] = cr.scale, r->ind[e + 1] = cr.carrier, r->val[e + 1] = 0.0;
      e += 2;
    }
    for (int32_t t = 0; t < c->lin_count; ++t, e += 2)
      r->ind[e] = r->ind[e + 1] = c->lin_ind[t], r->val[e] = 1.0, r->val[e + 1] = 0.0;
  }
  if (objective || c->lin_count == 0 || w.linear_row < 0) return 0;
  // a_i/h from the first row of the rotated form, which holds a_i/(2h).
  const bool second = (pd->p1100 & 1) != 0;
  const int32_t head = second ? 2 : 1;
  if (int st = presolve_push_record(pd, c->lin_count + head, &r, PSR_CONE_SPARSE_B, k, c->lin_count, 0, 0, 0))
    return st;
  r->ind[0] = w.linear_row;
  r->val[0] = second ? 1.0 : 0.0;
  if (second) r->ind[1] = w.linear_row + 1, r->val[1] = 0.0;
  for (int32_t t = 0; t < c->lin_count; ++t) {
    double v = 0.0;
    for (const auto &l : w.log)
      if (l.row == w.linear_row && l.col == c->lin_ind[t]) v = 2.0 * l.val;
    r->ind[t + head] = c->lin_ind[t];
    r->val[t + head] = v;
  }
  return 0;
}

}  // namespace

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
  pc->reduced_count = -1;
  pc->constants = static_cast<double *>(mem_calloc(count > 0 ? count : 1, sizeof(double)));
  pc->status = static_cast<int32_t *>(mem_calloc(count > 0 ? count : 1, sizeof(int32_t)));
  pc->active = static_cast<int32_t *>(mem_calloc(count > 0 ? count : 1, sizeof(int32_t)));
  pc->member_start = static_cast<int64_t *>(mem_calloc(static_cast<uint64_t>(count) + 1, sizeof(int64_t)));
  pc->item_row_start = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(count) + 1, sizeof(int32_t)));
  pc->first_new_col = n0;
  if (!pc->constants || !pc->status || !pc->active || !pc->member_start || !pc->item_row_start) {
    presolve_cones_free(&pc);
    return ZRVERR_NO_MEMORY;
  }
  const bool records = pd->qcp_duals != 0;
  w.logging = records;
  int st = 0;
  for (int32_t k = 0; k < count && !st; ++k) {
    QuadConstr *c = set->items[k];
    const int32_t cls = set->item_class[k];
    const int32_t first_row = w.rows;
    pc->item_row_start[k] = first_row;
    pc->status[k] = -1;
    w.begin_item();
    if (cls == QCP_CLASS_EMPTY) continue;
    if (cls == QCP_CLASS_LINEAR) {
      const int32_t r = w.row('L', c->rhs);
      for (int32_t t = 0; t < c->lin_count; ++t) w.add(r, c->lin_ind[t], c->lin_val[t]);
      if (records && !w.overflow) st = push_item_records(pd, w, c, nullptr, k, cls, first_row, false);
      continue;
    }
    Cone &cone = cones[static_cast<size_t>(k)];
    cone.item = k;
    try {
      st = qcp_convert_cone_item(w, cone, c, cls, k == set->objective_item, pd->obj_sense, pd->p1100, taken);
    } catch (const std::bad_alloc &) {
      st = ZRVERR_NO_MEMORY;
    }
    if (!st && records && !w.overflow) {
      try {
        st = push_item_records(pd, w, c, &cone, k, cls, first_row, k == set->objective_item);
      } catch (const std::bad_alloc &) {
        st = ZRVERR_NO_MEMORY;
      }
    }
    pc->status[k] = k;
    pc->constants[k] = cone.f;
    pc->active[pc->active_count++] = k;
  }
  pc->item_row_start[count] = w.rows;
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
  // A cone with a constant: its record, for the dual of the constant.
  for (int32_t k = 0; k < count && records; ++k) {
    const double f = pc->constants[k];
    const int64_t b0 = pc->member_start[k], b1 = pc->member_start[k + 1];
    if (pc->status[k] < 0 || b1 == b0 || !(std::fabs(f) > 1e-10)) continue;
    const int32_t m = static_cast<int32_t>(b1 - b0);
    PostsolveRecord *r = nullptr;
    if (int sr = presolve_push_record(pd, m + 2, &r, PSR_CONE_SPARSE_C, f > 0 ? 2100000000 : -2100000000, m + 2, f,
                                      0, 0)) {
      presolve_cones_free(&pc);
      return sr;
    }
    r->ind[0] = k, r->val[0] = std::sqrt(std::fabs(f));
    r->ind[1] = 0, r->val[1] = 0.0;
    for (int32_t e = 0; e < m; ++e) r->ind[e + 2] = pc->member_list[b0 + e], r->val[e + 2] = 0.0;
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
