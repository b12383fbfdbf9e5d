// Building the cone-form problem of a problem with convex quadratic items and
// mapping its solution back.
#include "qp/qcp/qcp_cone_problem.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "model/edit.h"
#include "model/problem.h"
#include "presolve/working/derived_vectors.h"
#include "qp/qcp/qcfactor.h"
#include "qp/qcp/qcp_cone_items.h"
#include "qp/qcp/qcp_set.h"
#include "qp/qcstore.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"

namespace {

constexpr double kInf = 1e20;

struct Entry {
  int32_t row, col;
  double val;
};

// Owners of the rows of the cone form, for the way back of the duals.
constexpr int32_t kOwnRow = -1;        // a row of the problem
constexpr int32_t kOwnObjective = -2;  // a row of the objective's cone
constexpr int32_t kOwnBound = -3;      // a bound of a column, as a row

struct Builder {
  std::vector<double> obj, lb, ub;
  std::vector<double> rhs;
  std::vector<char> sense;
  std::vector<int32_t> row_owner;
  std::vector<int32_t> col_item;  // per column of the problem: the item whose cone holds it as itself
  // Per column of the problem: the item whose bound |x| <= r replaced it
  // (lower, upper), -1 where the column's own bound holds.
  std::vector<int32_t> lower_item, upper_item;
  // Columns outside the cones moved onto [0, ...): x = v + x' (index j) or
  // x = v - x' (index -j-1), in the order they were made.
  std::vector<std::pair<int32_t, double>> shifts;
  int32_t owner = kOwnRow;
  std::vector<QcpConeMove> *moves = nullptr;  // the caller's list of what must be undone, or none
  std::vector<Entry> entries;
  std::vector<Cone> cones;

  // A column of the problem serving as itself in the current item's cone.
  void take(int32_t j) { col_item[j] = owner; }
  void carried(int32_t, double, int32_t) {}
  void linear_part() {}
  int32_t col(double lo, double up, double c = 0.0) {
    obj.push_back(c);
    lb.push_back(lo);
    ub.push_back(up);
    return static_cast<int32_t>(obj.size()) - 1;
  }
  int32_t row(char s, double b) {
    sense.push_back(s);
    rhs.push_back(b);
    row_owner.push_back(owner);
    return static_cast<int32_t>(rhs.size()) - 1;
  }
  void add(int32_t r, int32_t c, double v) {
    if (v != 0.0) entries.push_back({r, c, v});
  }
  void moved(QcpMoveKind kind, int32_t index, int32_t c, int32_t r, double v, int32_t outside = 0) {
    if (moves) moves->push_back({kind, index, c, r, v, outside});
  }
  // The row x >= v (lower) or x <= v of column j (outside: j lies in no cone).
  void bound_row(int32_t j, bool lower, double v, bool outside = false) {
    const int32_t r = row(lower ? 'G' : 'L', v);
    add(r, j, 1.0);
    moved(QCP_MOVE_BOUND_ROW, lower ? -j - 1 : j, j, r, v, outside ? 1 : 0);
  }
};

int build(Environment *env, Problem *lp, const QcPresolveSet *set, int32_t p1100, int primal, int mode, Builder &b,
          double *offset) {
  const LpData *d = lp->data;
  // The range columns of ranged rows are columns like the others; a ranged
  // row is then an equality.
  const int32_t n = d->ncols_total > d->ncols ? d->ncols_total : d->ncols, m = d->nrows;
  // Room for what the items add (the set's counts) and for a bound row or a
  // cone head per column, so that building appends without moving.
  int64_t nnz = 0;
  for (int32_t j = 0; j < n; ++j) nnz += d->matcnt[j];
  const size_t cols_room = static_cast<size_t>(n) * 2 + static_cast<size_t>(set->added_cols) + 8;
  const size_t rows_room = static_cast<size_t>(m) + static_cast<size_t>(set->added_rows) + 2 * static_cast<size_t>(n) + 8;
  b.obj.reserve(cols_room);
  b.lb.reserve(cols_room);
  b.ub.reserve(cols_room);
  b.rhs.reserve(rows_room);
  b.sense.reserve(rows_room);
  b.row_owner.reserve(rows_room);
  b.entries.reserve(static_cast<size_t>(nnz + set->added_nnz) + 2 * static_cast<size_t>(n) + 8);
  for (int32_t j = 0; j < n; ++j) b.col(d->lb[j], d->ub[j], d->obj[j] + (j < set->col_count ? set->obj_adjust[j] : 0));
  for (int32_t i = 0; i < m; ++i) b.row(d->sense[i] == 'R' ? 'E' : d->sense[i], d->rhs[i]);
  for (int32_t j = 0; j < n; ++j)
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) b.add(d->matind[k], j, d->matval[k]);
  *offset = d->objoffset + set->obj_constant;
  std::vector<uint8_t> taken(n, 0);
  b.col_item.assign(n, kOwnRow);
  b.lower_item.assign(n, -1);
  b.upper_item.assign(n, -1);
  const double eps = kParamEprhs.get(env);
  // Per column: the quadratic terms of the items that hold it.
  std::vector<int32_t> quad_uses(n, 0);
  for (int32_t k = 0; k < set->item_count; ++k)
    if (set->item_class[k] >= 0)
      for (int64_t t = 0; t < set->items[k]->quad_count; ++t) {
        const QuadConstr *c = set->items[k];
        if (c->quad_col[t] < n) ++quad_uses[c->quad_col[t]];
        if (c->quad_row[t] != c->quad_col[t] && c->quad_row[t] < n) ++quad_uses[c->quad_row[t]];
      }
  const double sense = d->objsense < 0 ? -1.0 : 1.0;
  for (int32_t k = 0; k < set->item_count; ++k) {
    QuadConstr *c = set->items[k];
    const int32_t cls = set->item_class[k];
    b.owner = k == set->objective_item ? kOwnObjective : k;
    if (cls == QCP_CLASS_EMPTY) continue;
    if (primal && !b.moves && cls == QCP_CLASS_DIAGONAL && k != set->objective_item && c->quad_count == 1 &&
        c->lin_count == 0 && c->quad_val[0] != 0 && c->quad_col[0] < n && quad_uses[c->quad_col[0]] == 1) {
      // A cone of one entry is a bound. q x^2 <= b with q > 0 (a member and
      // no head) is |x| <= sqrt(b/q), no point when b/q is below 0 beyond the
      // tolerance; with q < 0 (a head, nonnegative by the convexity rules,
      // and b <= 0) it is x >= sqrt(b/q). Only bounds it tightens are its. A
      // column in another cone keeps this one, whose head is cheaper than
      // the two bound rows a member's bounds would become.
      const int32_t j = c->quad_col[0];
      double r2 = c->rhs / c->quad_val[0];
      if (c->quad_val[0] > 0 && r2 < -1e4 * eps * eps) return ZRVERR_PRESOLVE_INFEASIBLE;
      const double r = std::sqrt(std::max(r2, 0.0));
      const bool member = c->quad_val[0] > 0;
      const double lower = member ? -r : r;
      if (lower > b.lb[j] + 1e-10) {
        b.lb[j] = lower;
        b.lower_item[j] = k;
      }
      if (member && r < b.ub[j] - 1e-10) {
        b.ub[j] = r;
        b.upper_item[j] = k;
      }
      if (b.lb[j] > b.ub[j] + eps) return ZRVERR_PRESOLVE_INFEASIBLE;
      if (b.lb[j] > b.ub[j]) b.lb[j] = b.ub[j];
      continue;
    }
    if (cls == QCP_CLASS_LINEAR) {
      const int32_t r = b.row('L', c->rhs);
      for (int32_t t = 0; t < c->lin_count; ++t) b.add(r, c->lin_ind[t], c->lin_val[t]);
      continue;
    }
    Cone cone;
    cone.item = k == set->objective_item ? -2 : k;
    if (int st = qcp_convert_cone_item(b, cone, c, cls, k == set->objective_item, sense, p1100, taken)) return st;
    b.cones.push_back(std::move(cone));
  }
  // Cones without a head or with a constant get a column to carry it. A
  // cone without head whose constant is positive beyond the tolerance
  // (sum members^2 + f <= 0) has no point: with primal reductions presolve
  // says so itself.
  for (Cone &cone : b.cones) {
    b.owner = cone.item;
    if (cone.head < 0 && primal && cone.f > 1e4 * eps * eps) return ZRVERR_PRESOLVE_INFEASIBLE;
    if (cone.head < 0) {
      cone.head = b.col(0.0, kInf);
      const double top = cone.f < 0 ? std::sqrt(-cone.f) : 0.0;
      const int32_t r = b.row('L', top);
      b.add(r, cone.head, 1.0);
      b.moved(QCP_MOVE_HEAD, cone.item, cone.head, r, top);
      if (cone.f < 0) cone.f = 0.0;
    }
    if (cone.f > 0) {
      const int32_t w = b.col(-kInf, kInf);
      const int32_t r = b.row('G', std::sqrt(cone.f));
      b.add(r, w, 1.0);
      b.moved(QCP_MOVE_MEMBER, cone.item, w, r, std::sqrt(cone.f));
      cone.members.push_back(w);
      cone.f = 0.0;
    } else if (cone.f < 0) {
      return ZRVERR_UNSUPPORTED;  // excluded by the convexity rules
    }
  }
  // Bounds: heads only nonnegative, members free, the rest of each bound a
  // row. A column outside the cones is shifted onto a lower bound 0, or
  // reflected when it has only an upper bound (its rows' right-hand sides and
  // the objective's constant take the difference); a free one gets a cone of
  // its own. In MIP mode every bound stays on its column.
  b.owner = kOwnBound;
  std::vector<int8_t> role(b.obj.size(), 0);
  for (const Cone &cone : b.cones) {
    role[cone.head] = 2;
    for (int32_t j : cone.members) role[j] = 1;
  }
  const int32_t cols = static_cast<int32_t>(b.obj.size());
  // Every row so far sees the shifts; the bound rows below are written over
  // the shifted columns themselves.
  const int32_t shifted_rows = static_cast<int32_t>(b.rhs.size());
  std::vector<double> shift(cols, 0.0);
  std::vector<int8_t> reflected(cols, 0);
  for (int32_t j = 0; j < cols; ++j) {
    if (role[j] != 0 || mode != QCP_FORM_SHIFT) continue;
    const double lo = b.lb[j], up = b.ub[j];
    if (lo > -kInf && lo != 0.0) {
      // Only finite bounds move: an infinite upper bound stays infinite, and
      // a finite one stays finite (below the infinity of 1e20).
      shift[j] = lo;
      b.shifts.push_back({j, lo});
      b.moved(QCP_MOVE_SHIFT, j, j, -1, lo);
      *offset += b.obj[j] * lo;
      b.lb[j] = 0.0;
      if (up < kInf) b.ub[j] = std::min(up - lo, 9.9e19);
    } else if (lo <= -kInf && up < kInf) {
      shift[j] = up;
      reflected[j] = 1;
      b.shifts.push_back({-j - 1, up});
      b.moved(QCP_MOVE_SHIFT, -j - 1, j, -1, up);
      *offset += b.obj[j] * up;
      b.obj[j] = -b.obj[j];
      b.lb[j] = 0.0;
      b.ub[j] = kInf;
    }
  }
  if (!b.shifts.empty()) {
    for (Entry &e : b.entries) {
      if (e.row >= shifted_rows || (shift[e.col] == 0.0 && !reflected[e.col])) continue;
      b.rhs[e.row] -= e.val * shift[e.col];
      if (reflected[e.col]) e.val = -e.val;
    }
  }
  for (int32_t j = 0; j < cols; ++j) {
    const double lo = b.lb[j], up = b.ub[j];
    if (mode == QCP_FORM_MIP && role[j] != 0) {
      // A head is nonnegative; beyond that the bounds stay the column's.
      if (role[j] == 2) {
        if (up < -eps && primal) return ZRVERR_PRESOLVE_INFEASIBLE;
        if (up < 0 && up >= -eps) b.ub[j] = 0.0;
        if (lo < 0) b.lb[j] = 0.0;
      }
      continue;
    }
    if (mode == QCP_FORM_MIP && (lo > -kInf || up < kInf)) continue;
    auto bound_rows = [&](double keep_lo) {
      if (lo > -kInf && lo != keep_lo) b.bound_row(j, true, lo, role[j] == 0);
      if (up < kInf) b.bound_row(j, false, up, role[j] == 0);
    };
    if (role[j] == 2) {
      // A head is nonnegative: an upper bound below 0 within the tolerance
      // is 0, beyond it (with primal reductions) there is no point.
      if (up < -eps && primal) return ZRVERR_PRESOLVE_INFEASIBLE;
      const double head_up = up < 0 && up >= -eps ? 0.0 : up;
      const double kept = std::max(lo, 0.0);
      if (kept > 0) b.bound_row(j, true, kept);
      if (head_up < kInf) b.bound_row(j, false, head_up);
      b.lb[j] = 0.0;
      b.ub[j] = kInf;
    } else if (role[j] == 1) {
      bound_rows(-kInf - 1.0);
      b.lb[j] = -kInf;
      b.ub[j] = kInf;
    } else if (lo == 0.0) {
      bound_rows(0.0);
      b.ub[j] = kInf;
    } else {
      bound_rows(-kInf - 1.0);
      b.lb[j] = -kInf;
      b.ub[j] = kInf;
      Cone own;
      own.head = b.col(0.0, kInf);
      own.members.push_back(j);
      b.cones.push_back(std::move(own));
    }
  }
  return 0;
}

}  // namespace

int qcp_cone_problem_build(Environment *env, Problem *lp, const QcPresolveSet *set, int32_t p1100, int primal,
                           int mode, Problem **out, void **map, std::vector<QcpConeMove> *moves) {
  *out = nullptr;
  *map = nullptr;
  const LpData *d = lp->data;
  const int32_t all_cols = d->ncols_total > d->ncols ? d->ncols_total : d->ncols;
  int st = 0;
  try {
    Builder b;
    b.moves = moves;
    if (moves) moves->clear();
    double offset = 0.0;
    st = build(env, lp, set, p1100, primal, mode, b, &offset);
    if (st) return st;
    const int32_t cols = static_cast<int32_t>(b.obj.size()), rows = static_cast<int32_t>(b.rhs.size());
    if (b.obj.size() > 2100000000u || b.rhs.size() > 2100000000u) return ZRVERR_SIZE_LIMITS;
    std::stable_sort(b.entries.begin(), b.entries.end(), [](const Entry &x, const Entry &y) {
      return x.col != y.col ? x.col < y.col : x.row < y.row;
    });
    std::vector<int64_t> beg(cols + 1, 0);
    std::vector<int32_t> cnt(cols, 0), ind;
    std::vector<double> val;
    ind.reserve(b.entries.size() + 1);
    val.reserve(b.entries.size() + 1);
    for (const Entry &e : b.entries) {
      // Entries of one position are summed (a column may meet a row twice).
      if (!ind.empty() && cnt[e.col] > 0 && ind.back() == e.row) {
        val.back() += e.val;
        continue;
      }
      ind.push_back(e.row);
      val.push_back(e.val);
      ++cnt[e.col];
    }
    for (int32_t j = 0; j < cols; ++j) beg[j + 1] = beg[j] + cnt[j];
    ind.push_back(0);
    val.push_back(0.0);
    // Names where the problem has them: its own for its columns and rows,
    // the added ones "CV%lld" and "CR%lld" numbered from 0 ("NCV", "NCR" in
    // the node problem of a MIP with quadratic constraints).
    const bool node = lp->probtype == PROBTYPE_NODEQCP;
    std::vector<std::string> col_names, row_names;
    std::vector<const char *> col_ptr, row_ptr;
    auto names = [](const char *const *own, int32_t own_count, int32_t total, const char *tag,
                    std::vector<std::string> &text, std::vector<const char *> &ptr) {
      text.reserve(static_cast<size_t>(total - own_count));
      ptr.resize(static_cast<size_t>(total));
      for (int32_t k = own_count; k < total; ++k) text.push_back(tag + std::to_string(k - own_count));
      for (int32_t k = 0; k < total; ++k)
        ptr[static_cast<size_t>(k)] = k < own_count ? own[k] : text[static_cast<size_t>(k - own_count)].c_str();
    };
    if (lp_has_colnames(lp)) names(d->colname, d->ncols, cols, node ? "NCV" : "CV", col_names, col_ptr);
    if (lp_has_rownames(lp)) names(d->rowname, d->nrows, rows, node ? "NCR" : "CR", row_names, row_ptr);
    st = 0;
    Problem *red = lp_create_named(env, &st, "qcp");
    if (!red) return st ? st : ZRVERR_NO_MEMORY;
    st = chg_copylp(env, red, cols, rows, d->objsense, b.obj.data(), b.rhs.data(), b.sense.data(), beg.data(),
                    cnt.data(), ind.data(), val.data(), b.lb.data(), b.ub.data(), nullptr,
                    col_ptr.empty() ? nullptr : col_ptr.data(), row_ptr.empty() ? nullptr : row_ptr.data());
    if (!st) st = chg_set_objoffset(env, red, offset);
    for (size_t k = 0; k < b.cones.size(); ++k) {
      if (st) break;
      const Cone &cone = b.cones[k];
      // The objective's cone, a constraint's under its name, the others by
      // number.
      char number[32];
      std::snprintf(number, sizeof(number), "qc%lld", static_cast<long long>(k));
      const char *name = cone.item == -2 ? "OBJQPART" : cone.item >= 0 ? qc_get_name(env, lp, cone.item) : number;
      std::vector<int32_t> q;
      std::vector<double> v;
      q.push_back(cone.head);
      v.push_back(-1.0);
      for (int32_t j : cone.members) q.push_back(j), v.push_back(1.0);
      int32_t none = 0;
      double zero = 0.0;
      st = qc_add(env, red, 0, static_cast<int64_t>(q.size()), 'L', &none, 0.0, &zero, q.data(), q.data(), v.data(),
                  name);
    }
    if (!st) st = lp_flush_pending(env, red);
    if (!st) {
      // The owners of the rows and the cone items of the columns, one block.
      const int64_t words =
          4 + static_cast<int64_t>(rows) + 3 * static_cast<int64_t>(all_cols) + 3 * static_cast<int64_t>(b.shifts.size());
      auto *m = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(words) * sizeof(int32_t)));
      if (!m) {
        st = ZRVERR_NO_MEMORY;
      } else {
        m[0] = rows;
        m[1] = all_cols;
        m[2] = set->constraint_count;
        m[3] = static_cast<int32_t>(b.shifts.size());
        std::copy(b.row_owner.begin(), b.row_owner.end(), m + 4);
        std::copy(b.col_item.begin(), b.col_item.end(), m + 4 + rows);
        std::copy(b.lower_item.begin(), b.lower_item.end(), m + 4 + rows + all_cols);
        std::copy(b.upper_item.begin(), b.upper_item.end(), m + 4 + rows + 2 * static_cast<int64_t>(all_cols));
        int32_t *at = m + 4 + rows + 3 * static_cast<int64_t>(all_cols);
        for (const auto &sh : b.shifts) {
          at[0] = sh.first;
          std::memcpy(at + 1, &sh.second, sizeof(double));
          at += 3;
        }
        *map = m;
      }
    }
    if (st) {
      lp_free(env, &red);
      return st;
    }
    *out = red;
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
  return 0;
}

namespace {

// The shifts of the map: x = v + x' (index j) or x = v - x' (index -j-1).
struct Shift {
  int32_t index;
  double value;
};
std::vector<Shift> map_shifts(const int32_t *map) {
  std::vector<Shift> out(static_cast<size_t>(map[3]));
  const int32_t *at = map + 4 + map[0] + 3 * static_cast<int64_t>(map[1]);
  for (Shift &sh : out) {
    sh.index = at[0];
    std::memcpy(&sh.value, at + 1, sizeof(double));
    at += 3;
  }
  return out;
}

// The duals of the cone form carried back: the rows' as they are; for a
// column of the problem, its bound rows and (outside the items' cones) its
// own reduced cost make its reduced cost; the rows of an item and the cone
// dual of a column an item's cone holds as itself make the item's dual
// vector. So c + Qx - A'pi - sum_k d_k - dj = 0 holds as the cone form's
// stationarity does.
// by_records: the bound rows' duals and the reflections' signs are left to
// the caller's records.
int uncrush_duals(Problem *lp, const Problem *red, const int32_t *map, SolutionRecord *s, bool by_records) {
  const SolutionRecord *rs = red->solution;
  const LpData *d = lp->data, *rd = red->data;
  const int32_t rows = map[0], n = map[1], items = map[2];
  const int32_t all_cols = d->ncols_total > d->ncols ? d->ncols_total : d->ncols;
  if (rows != rd->nrows || n != all_cols || rd->ncols < n) return ZRVERR_UNSUPPORTED;
  const int32_t *owner = map + 4, *col_item = map + 4 + rows;
  const int32_t *lower_item = col_item + n, *upper_item = col_item + 2 * static_cast<int64_t>(n);
  // The query gives each vector times the objective sense.
  const double sigma = d->objsense < 0 ? -1.0 : 1.0;
  // A reflected column's reduced cost and dual parts change sign with it.
  std::vector<double> sign(static_cast<size_t>(n), 1.0);
  for (const Shift &sh : map_shifts(map))
    if (sh.index < 0) sign[static_cast<size_t>(-sh.index - 1)] = -1.0;
  for (int32_t i = 0; i < d->nrows; ++i) s->pi[i] = rs->pi[i];
  struct Part {
    int32_t item, col;
    double val;
  };
  std::vector<Part> parts;
  for (int32_t j = 0; j < n; ++j) {
    double dj = 0.0;
    for (int64_t k = rd->matbeg[j]; k < rd->matbeg[j] + rd->matcnt[j]; ++k) {
      const int32_t r = rd->matind[k], who = owner[r];
      const double v = rs->pi[r] * rd->matval[k];
      if (who == kOwnBound) {
        if (!by_records) dj += v;
      } else if (who >= 0) parts.push_back({who, j, sign[j] * v});
    }
    if (col_item[j] >= 0) parts.push_back({col_item[j], j, rs->dj[j]});
    else if (col_item[j] == kOwnRow) dj += rs->dj[j];
    if (!by_records) dj *= sign[j];
    // A reduced cost that holds a bound a constraint q x^2 <= b gave is
    // that constraint's dual.
    const double dmin = sigma * dj;
    const int32_t by = dmin > 0 ? lower_item[j] : dmin < 0 ? upper_item[j] : -1;
    if (by >= 0) {
      parts.push_back({by, j, dj});
      dj = 0.0;
    }
    s->dj[j] = dj;
  }
  std::sort(parts.begin(), parts.end(),
            [](const Part &a, const Part &b) { return a.item != b.item ? a.item < b.item : a.col < b.col; });
  auto *vec = static_cast<ConeVector *>(mem_calloc(static_cast<uint64_t>(items > 0 ? items : 1), sizeof(ConeVector)));
  if (!vec) return ZRVERR_NO_MEMORY;
  int st = 0;
  size_t p = 0;
  for (int32_t k = 0; k < items && !st; ++k) {
    size_t e = p;
    while (e < parts.size() && parts[e].item == k) ++e;
    const size_t len = e - p;
    vec[k].index = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (len ? len : 1)));
    vec[k].value = static_cast<double *>(mem_alloc(sizeof(double) * (len ? len : 1)));
    if (!vec[k].index || !vec[k].value) {
      st = ZRVERR_NO_MEMORY;
      break;
    }
    int32_t c = 0;
    for (size_t t = p; t < e; ++t) {
      if (c > 0 && vec[k].index[c - 1] == parts[t].col) {
        vec[k].value[c - 1] += sigma * parts[t].val;
      } else {
        vec[k].index[c] = parts[t].col;
        vec[k].value[c++] = sigma * parts[t].val;
      }
    }
    vec[k].count = c;
    p = e;
  }
  if (st) {
    for (int32_t k = 0; k < items; ++k) {
      mem_free(&vec[k].index);
      mem_free(&vec[k].value);
    }
    mem_free(&vec);
    return st;
  }
  qcp_store_dual_vectors(s, vec, items);
  return 0;
}

}  // namespace

void qcp_store_dual_vectors(SolutionRecord *s, ConeVector *vec, int32_t items) {
  for (int32_t k = 0; k < s->qc_item_count && s->qc_items; ++k) {
    mem_free(&s->qc_items[k].index);
    mem_free(&s->qc_items[k].value);
  }
  mem_free(&s->qc_items);
  s->qc_items = vec;
  s->qc_item_count = items;
}

int qcp_cone_problem_uncrush(Environment *env, Problem *lp, Problem *red, const void *map, int duals,
                             int by_records) {
  TickCounter *ticks = lp_ticks(env);
  if (int st = lp_solution_init(lp, 4, ticks)) return st;
  SolutionRecord *s = lp->solution;
  const LpData *d = lp->data;
  const SolutionRecord *rs = red ? red->solution : nullptr;
  for (int32_t j = 0; j < d->ncols_total; ++j) s->x[j] = rs && rs->x ? rs->x[j] : 0.0;
  if (map && !by_records) {
    const int32_t *m = static_cast<const int32_t *>(map);
    try {
      for (const Shift &sh : map_shifts(m)) {
        const int32_t j = sh.index >= 0 ? sh.index : -sh.index - 1;
        if (j < d->ncols_total) s->x[j] = sh.index >= 0 ? sh.value + s->x[j] : sh.value - s->x[j];
      }
    } catch (const std::bad_alloc &) {
      return ZRVERR_NO_MEMORY;
    }
  }
  if (int st = lp_slack_from_x(env, lp, s->x, s->slack, 1, ticks)) return st;
  s->objective = presolve_objval_from_x(lp, s->x, ticks);
  // Without a reduced problem nothing was left to solve: the values are
  // those presolve fixed, feasible both ways.
  s->primal_feasible = rs ? rs->primal_feasible : red ? 0 : 1;
  s->dual_feasible = rs ? rs->dual_feasible : red ? 0 : 1;
  int st = 0;
  const bool have = duals && map && rs && rs->pi && rs->dj && s->pi && s->dj;
  try {
    if (have) st = uncrush_duals(lp, red, static_cast<const int32_t *>(map), s, by_records != 0);
  } catch (const std::bad_alloc &) {
    st = ZRVERR_NO_MEMORY;
  }
  if (!have || st == ZRVERR_UNSUPPORTED) {
    // Primal values only.
    s->pi = nullptr;
    s->dj = nullptr;
    st = 0;
  }
  return st;
}
