// The cone mode of the postsolve record walk: the undo of the records the
// presolve of problems with quadratic constraints pushes (shifts of columns,
// bounds moved onto cones, the duals of cone members and the dual vector of
// every quadratic constraint), and the dual part of the linear kinds whose
// reduced cost is split between the work array and the cone part.
//
// A column index written "plain or complemented" is j >= 0 or -(j+1).
#include <algorithm>
#include <cmath>

#include "presolve/postsolve/unpresolve.h"
#include "runtime/errors.h"
#include "runtime/workvec.h"

namespace {

constexpr double kTol = 1e-10;

struct Col {
  int32_t j;
  bool complemented;
};
Col decode(int32_t index) { return index >= 0 ? Col{index, false} : Col{-(index + 1), true}; }

bool column_ok(const PostsolveConeWalk *c, int32_t j) { return j >= 0 && j < c->columns; }

// s c - sum pi_r a_r over the record's pairs.
double column_dj(const PostsolveRecord *r, const PostsolveWalk *w, double cost) {
  double v = w->sense * cost;
  for (int32_t k = 0; k < r->count; ++k) v -= w->pi[r->ind[k]] * r->val[k];
  return v;
}

// ---------------------------------------------------------------------------
// The marked sparse set over the columns.

bool set_ready(PostsolveConeWalk *c) {
  if (postsolve_cone_work_alloc(&c->set_list, &c->set_mark, &c->set_val, c->columns)) {
    c->status = ZRVERR_NO_MEMORY;
    return false;
  }
  return true;
}

void set_put(PostsolveConeWalk *c, int32_t j, double v, bool add) {
  if (!column_ok(c, j)) return;
  if (!c->set_mark[j]) {
    c->set_mark[j] = 1;
    c->set_list[c->set_count++] = j;
    c->set_val[j] = v;
  } else {
    c->set_val[j] = add ? c->set_val[j] + v : v;
  }
}

void set_clear(PostsolveConeWalk *c) {
  for (int32_t k = 0; k < c->set_count; ++k) {
    c->set_mark[c->set_list[k]] = 0;
    c->set_val[c->set_list[k]] = 0.0;
  }
  c->set_count = 0;
  c->set_pending = 0;
}

// ---------------------------------------------------------------------------
// Stage and norm positions.

bool positions_ready(PostsolveConeWalk *c, double **values, uint8_t **marks) {
  if (*values) return true;
  const uint64_t n = static_cast<uint64_t>(c->stage_size > 0 ? c->stage_size : 1);
  *values = static_cast<double *>(mem_calloc(n, sizeof(double)));
  *marks = static_cast<uint8_t *>(mem_calloc(n, 1));
  if (*values && *marks) return true;
  mem_free(values);
  mem_free(marks);
  c->status = ZRVERR_NO_MEMORY;
  return false;
}

// The staged value of position g, taken and unstaged; false when g holds none.
bool take_staged(PostsolveConeWalk *c, int32_t g, double *t) {
  if (!c->stage || g < 0 || g >= c->stage_size || !c->stage_mark[g]) return false;
  *t = c->stage[g];
  c->stage[g] = 0.0;
  c->stage_mark[g] = 0;
  return true;
}

// ---------------------------------------------------------------------------
// Dual vectors of the quadratic constraints.

struct Pair {
  int32_t col;
  double val;
};

// Stores pairs[0..n) as the dual vector of constraint q: entries above the
// tolerance, sorted by column, entries of one column summed.
void store_gradient(PostsolveConeWalk *c, int32_t q, Pair *pairs, int32_t n) {
  if (!c->gradients || q < 0 || q >= c->gradient_count) return;
  std::sort(pairs, pairs + n, [](const Pair &a, const Pair &b) { return a.col < b.col; });
  int32_t m = 0;
  for (int32_t k = 0; k < n; ++k) {
    if (m > 0 && pairs[m - 1].col == pairs[k].col) pairs[m - 1].val += pairs[k].val;
    else pairs[m++] = pairs[k];
  }
  PackedSparseVector *g = &c->gradients[q];
  util_spvec_free(g);
  if (util_spvec_alloc(g, m)) {
    c->status = ZRVERR_NO_MEMORY;
    return;
  }
  for (int32_t k = 0; k < m; ++k)
    if (std::fabs(pairs[k].val) > kTol) util_spvec_push(g, pairs[k].col, pairs[k].val);
}

// Room for n pairs; null (and the walk's status 1001) when there is none.
Pair *pairs_alloc(PostsolveConeWalk *c, int64_t n) {
  auto *p = static_cast<Pair *>(mem_alloc(static_cast<uint64_t>(n > 0 ? n : 1) * sizeof(Pair)));
  if (!p) c->status = ZRVERR_NO_MEMORY;
  return p;
}

// The set's entries join the dual vector of q (entries a kind-42 record of
// the same constraint stored before, for the columns its cone holds as
// themselves); the set is emptied.
void gather_set(PostsolveConeWalk *c, int32_t q) {
  const PackedSparseVector *g = c->gradients && q >= 0 && q < c->gradient_count ? &c->gradients[q] : nullptr;
  const int32_t stored = g && g->indices ? g->count : 0;
  Pair *p = pairs_alloc(c, static_cast<int64_t>(c->set_count) + stored);
  if (!p) return;
  int32_t n = 0;
  for (int32_t k = 0; k < stored; ++k) p[n++] = {g->indices[k], g->values[k]};
  for (int32_t k = 0; k < c->set_count; ++k) {
    const int32_t j = c->set_list[k];
    if (std::fabs(c->set_val[j]) > kTol) p[n++] = {j, c->set_val[j]};
  }
  store_gradient(c, q, p, n);
  mem_free(&p);
  set_clear(c);
}

// ---------------------------------------------------------------------------
// Conic kinds.

// 26: x = v + x' or x = v - x'; the cone part of the reduced cost joins the
// work array with the sign of the shift.
void cone_26(const PostsolveRecord *r, PostsolveWalk *w) {
  postsolve_undo_primal(r, w);
  PostsolveConeWalk *c = w->cone;
  const Col col = decode(r->index);
  if (!column_ok(c, col.j)) return;
  w->dj[col.j] += col.complemented ? -c->second[col.j] : c->second[col.j];
  c->second[col.j] = 0.0;
}

// 28: a bound row of a column: its reduced cost takes the row's dual.
void cone_28(const PostsolveRecord *r, PostsolveWalk *w) {
  PostsolveConeWalk *c = w->cone;
  const Col col = decode(r->index);
  if (!c->qc_duals || r->count < 1 || !column_ok(c, col.j)) return;
  const int32_t q = r->ind[0] >= 0 ? r->ind[0] : -(r->ind[0] + 1);
  if (w->row_room > 0 && q >= w->row_room) return;
  w->dj[col.j] += w->sense * c->qc_duals[q];
}

// 29: index -1 gathers the set into the dual vector of constraint ind[0]
// (adding to what it holds);
// another index i adds pi[i] times the record's entries to the set.
void cone_29(const PostsolveRecord *r, PostsolveWalk *w) {
  PostsolveConeWalk *c = w->cone;
  if (!set_ready(c)) return;
  if (r->index == -1) {
    if (r->count >= 1) gather_set(c, r->ind[0]);
    return;
  }
  const double p = w->pi[r->index];
  for (int32_t k = 0; k < r->count; ++k) set_put(c, r->ind[k], p * r->val[k], true);
}

// 30: the dual of a cone member rebuilt from the other members of its cone
// (ind[ind[1]] .. ind[count-1], plain or complemented) and the norm of its
// fixed members, or taken from the stage of position ind[0].
void cone_30(const PostsolveRecord *r, PostsolveWalk *w) {
  PostsolveConeWalk *c = w->cone;
  const Col col = decode(r->index);
  if (r->count < 2 || !column_ok(c, col.j) || !(std::fabs(r->val[0]) > kTol)) return;
  const double a = r->val[0], u0 = r->value1;
  const bool scaled = std::fabs(u0) > kTol;
  const double root = scaled ? std::sqrt(std::fabs(u0)) : 1.0;
  const int32_t g = r->ind[0];
  double t = 0.0;
  if (take_staged(c, g, &t)) {
    double v = scaled ? a * t / root : t;
    if (scaled && !col.complemented && u0 < -kTol) v = -v;
    c->second[col.j] = v;
    return;
  }
  const bool marked = c->norm && g >= 0 && g < c->stage_size && c->norm_mark[g];
  double sum = 0.0;
  if (marked) {
    const double n2 = c->norm[g] * c->norm[g];
    sum = (!col.complemented && c->norm_mark[g] == 1) ? -n2 : n2;
  }
  for (int32_t k = std::max(r->ind[1], 2); k < r->count; ++k) {
    const Col m = decode(r->ind[k]);
    if (!column_ok(c, m.j)) continue;
    const double s2 = c->second[m.j] * c->second[m.j];
    sum += (!col.complemented && m.complemented) ? -s2 : s2;
  }
  w->work += static_cast<uint64_t>(r->count);
  if (col.complemented) {
    c->second[col.j] = scaled ? a * std::sqrt(std::fabs(sum)) / root : std::sqrt(std::fabs(sum));
    return;
  }
  double v = std::sqrt(std::fabs(sum));
  if (!(a < -kTol)) v = -v;
  if (scaled) v *= std::fabs(a) / root;
  c->second[col.j] = v;
}

// 32 to 36: the part of a column's reduced cost that belongs to a bound the
// cone holds moves into the cone part.
void cone_32(const PostsolveRecord *r, PostsolveWalk *w) {
  PostsolveConeWalk *c = w->cone;
  const Col col = decode(r->index);
  if (!column_ok(c, col.j)) return;
  const double u0 = r->value1;
  if ((col.complemented && std::fabs(u0) <= kTol) || (!col.complemented && u0 <= -1e20)) {
    double &d = w->dj[col.j];
    c->second[col.j] += std::max(0.0, d);
    if (d > -kTol) d = 0.0;
  }
}

void cone_33(const PostsolveRecord *r, PostsolveWalk *w) {
  PostsolveConeWalk *c = w->cone;
  const Col col = decode(r->index);
  if (!column_ok(c, col.j) || !(r->value1 >= 1e20)) return;
  double &d = w->dj[col.j];
  c->second[col.j] += std::min(0.0, d);
  if (d < kTol) d = 0.0;
}

void cone_34(const PostsolveRecord *r, PostsolveWalk *w) {
  PostsolveConeWalk *c = w->cone;
  const Col col = decode(r->index);
  if (!column_ok(c, col.j)) return;
  double &d = w->dj[col.j];
  const double p = std::max(0.0, d);
  if (p > kTol) {
    c->second[col.j] += p;
    if (d > -kTol) d = 0.0;
  }
}

void cone_35(const PostsolveRecord *r, PostsolveWalk *w) {
  PostsolveConeWalk *c = w->cone;
  const Col col = decode(r->index);
  if (!column_ok(c, col.j)) return;
  double &d = w->dj[col.j];
  const double p = std::min(0.0, d);
  if (p < -kTol) {
    c->second[col.j] += p;
    if (d < kTol) d = 0.0;
  }
}

void cone_36(const PostsolveRecord *r, PostsolveWalk *w) {
  PostsolveConeWalk *c = w->cone;
  if (!column_ok(c, r->index)) return;
  c->second[r->index] += w->dj[r->index];
  w->dj[r->index] = 0.0;
}

// 37, 38: the dual of cone ind[0] staged at position Z.
void cone_37(const PostsolveRecord *r, PostsolveWalk *w) {
  PostsolveConeWalk *c = w->cone;
  if (!c->cone_duals || r->count < 1 || !positions_ready(c, &c->stage, &c->stage_mark)) return;
  const int32_t g = r->index;
  if (g < 0 || g >= c->stage_size) return;
  c->stage[g] += w->sense * c->cone_duals[r->ind[0]];
  c->stage_mark[g] = 1;
}

// 39: the dual vector of constraint Z: the record's entries (from position
// 1) times the dual of row ind[0].
void cone_39(const PostsolveRecord *r, PostsolveWalk *w) {
  PostsolveConeWalk *c = w->cone;
  if (r->count < 0) return;
  Pair *p = pairs_alloc(c, r->count);
  if (!p) return;
  const double pi = w->pi[r->ind[0]];
  int32_t n = 0;
  for (int32_t k = 0; k < r->count; ++k) {
    const double v = r->val[k + 1] * pi;
    if (std::fabs(v) > kTol) p[n++] = {r->ind[k + 1], v};
  }
  store_gradient(c, r->index, p, n);
  mem_free(&p);
  w->work += static_cast<uint64_t>(r->count);
}

// 40: the linear part of a rotated cone: the set holds its entries times
// half the dual of row ind[0] (val[0] not 1), or times half that dual plus
// the dual of the second row ind[1] (val[0] 1); assigned, and pending.
void cone_40(const PostsolveRecord *r, PostsolveWalk *w) {
  PostsolveConeWalk *c = w->cone;
  if (!set_ready(c)) return;
  c->set_pending = 1;
  if (r->val[0] != 1.0) {
    const double p = 0.5 * w->pi[r->ind[0]];
    for (int32_t k = 0; k < r->count; ++k) set_put(c, r->ind[k + 1], r->val[k + 1] * p, false);
  } else {
    const double p = 0.5 * w->pi[r->ind[0]] + w->pi[r->ind[1]];
    for (int32_t k = 0; k < r->count; ++k) set_put(c, r->ind[k + 2], r->val[k + 2] * p, false);
  }
  w->work += static_cast<uint64_t>(r->count);
}

// 41: the constant of a cone (sum members^2 + f <= head^2): the staged dual
// of its carrier becomes the norm of position ind[0].
void cone_41(const PostsolveRecord *r, PostsolveWalk *w) {
  PostsolveConeWalk *c = w->cone;
  if (r->count < 1) return;
  const int32_t g = r->ind[0];
  double t = 0.0;
  if (!take_staged(c, g, &t) || !positions_ready(c, &c->norm, &c->norm_mark)) return;
  const double u0 = r->value1;
  const double root = std::fabs(u0) > kTol ? std::sqrt(std::fabs(u0)) : 1.0;
  if (r->index < 0) {
    c->norm[g] = r->val[0] * t * (u0 > kTol ? -1.0 : 1.0) / root;
    c->norm_mark[g] = 2;
  } else {
    c->norm[g] = r->val[0] * t / root;
    c->norm_mark[g] = 1;
  }
}

// 42: the dual vector of constraint Z from pairs (column, cone column): each
// column takes its factor times the cone dual of its cone column, plus the
// set's value when the set is pending (a linear part, kind 40); the set's
// other entries follow and the set is emptied. A set that is not pending
// holds the sums of kind 29 for their own gathering and stays.
void cone_42(const PostsolveRecord *r, PostsolveWalk *w) {
  PostsolveConeWalk *c = w->cone;
  if (!set_ready(c)) return;
  Pair *p = pairs_alloc(c, static_cast<int64_t>(r->count) + c->set_count);
  if (!p) return;
  int32_t n = 0;
  for (int32_t k = 0; k + 1 < 2 * r->count; k += 2) {
    const int32_t j = r->ind[k], y = r->ind[k + 1];
    if (!column_ok(c, j) || !column_ok(c, y)) continue;
    double v = r->val[k] * c->second[y];
    if (y == j) c->second[j] = 0.0;
    if (c->set_pending && c->set_mark[j]) {
      v += c->set_val[j];
      c->set_mark[j] = 0;
    }
    if (std::fabs(v) > kTol) p[n++] = {j, v};
  }
  for (int32_t k = 0; k < c->set_count && c->set_pending; ++k) {
    const int32_t j = c->set_list[k];
    if (c->set_mark[j] && std::fabs(c->set_val[j]) > kTol) p[n++] = {j, c->set_val[j]};
  }
  store_gradient(c, r->index, p, n);
  mem_free(&p);
  if (c->set_pending) set_clear(c);
  w->work += 2 * static_cast<uint64_t>(r->count);
}

// ---------------------------------------------------------------------------
// Linear kinds in the cone mode.

// 3: the reduced cost computed as outside the cone mode, less the cone part.
void cone_3(const PostsolveRecord *r, PostsolveWalk *w) {
  postsolve_undo_plain(r, w);
  w->dj[r->index] -= w->cone->second[r->index];
}

// 4, 5: a column removed at a zero bound whose reduced cost is positive
// belongs to its cone unless a norm record of the same column came first.
void cone_4_5(const PostsolveRecord *r, PostsolveWalk *w) {
  PostsolveConeWalk *c = w->cone;
  postsolve_undo_primal(r, w);
  const int32_t z = r->index;
  if (!column_ok(c, z)) return;
  const double g = column_dj(r, w, r->value1);
  bool zero_bound = std::fabs(r->value2) <= kTol;
  if (r->kind == PSR_COL_AT_UPPER) zero_bound = zero_bound && std::fabs(r->value3) <= kTol;
  const PostsolveRecord *p = c->predecessor;
  const bool normed = p && p->kind == PSR_CONE_FIXED_NORM && decode(p->index).j == z;
  if (g > kTol && zero_bound && !normed) c->second[z] = g;
  else w->dj[z] += g - c->second[z];
}

// 6, 7: the row's dual as in solution mode; the column's reduced cost is
// cleared afterwards only when it has the bound's sign.
void cone_6_7(const PostsolveRecord *r, PostsolveWalk *w) {
  const bool lower = r->kind == PSR_SINGLETON_ROW_LOWER;
  const int32_t z = r->index, col = r->ind[0];
  const double a = r->val[0];
  if (w->restricted && w->col_map && w->col_map[col] >= 0) {
    if (lower && w->orig_lb && w->orig_lb[col] > r->value2 + kTol) return;
    if (!lower && w->orig_ub && r->value3 - kTol > w->orig_ub[col]) return;
  }
  const double d = w->dj[col];
  if (lower ? d > 0 : d < 0) w->pi[z] = d / a;
  else if (d == 0.0) w->pi[z] = 0.0;
  if (lower ? w->dj[col] > -kTol : w->dj[col] < kTol) w->dj[col] = 0.0;
}

// 9, 10: a forcing row; an entry flagged by the forcing row's column record
// (the predecessor, negative at the same position) also counts its cone part.
void cone_9_10(const PostsolveRecord *r, PostsolveWalk *w) {
  PostsolveConeWalk *c = w->cone;
  const bool at_min = r->kind == PSR_FORCING_ROW_MIN;
  const PostsolveRecord *p = c->predecessor;
  const bool has_flags = p && p->kind == PSR_FORCING_ROW_COLUMNS && p->ind;
  auto flagged = [&](int32_t k) { return has_flags && k < p->count && p->ind[k] < 0; };
  double ratio = 0.0;
  bool found = false;
  for (int32_t k = 0; k < r->count; ++k) {
    const int32_t j = r->ind[k];
    const double a = r->val[k];
    const double d = w->dj[j] + (flagged(k) ? c->second[j] : 0.0);
    const bool wrong = at_min ? ((a > 0 && d < 0) || (a < 0 && d > 0)) : ((a < 0 && d < 0) || (a > 0 && d > 0));
    if (!wrong) continue;
    const double q = d / a;
    if (at_min ? q < ratio : q > ratio) {
      ratio = q;
      found = true;
    }
  }
  w->work += 2 * static_cast<uint64_t>(r->count);
  if (!found) return;
  w->pi[r->index] = ratio;
  for (int32_t k = 0; k < r->count; ++k) {
    const int32_t j = r->ind[k];
    const double a = r->val[k];
    double &work = w->dj[j];
    double &second = c->second[j];
    if (!flagged(k)) {
      const double v = work - ratio * a;
      work = std::fabs(v) <= kTol ? 0.0 : v;
      continue;
    }
    // The whole reduced cost goes to one array by its sign (a positive one
    // is the cone's part), the other array cleared, so that the two still
    // add up to it.
    const double rc = work - ratio * a + second;
    if (rc < -kTol) {
      work = rc;
      second = 0.0;
    } else if (rc > kTol) {
      second = rc;
      work = 0.0;
    } else {
      work = 0.0;
      second = 0.0;
    }
  }
}

// 11: the substituted column's cone part goes with its reduced cost.
void cone_11(const PostsolveRecord *r, PostsolveWalk *w) {
  postsolve_undo_plain(r, w);
  w->cone->second[r->ind[0]] = 0.0;
}

// 13, 14: the slack column's reduced cost is its cone part.
void cone_13_14(const PostsolveRecord *r, PostsolveWalk *w) {
  const int32_t col = r->ind[0];
  const double kept = w->dj[col];
  postsolve_undo_plain(r, w);
  w->cone->second[col] = w->dj[col];
  w->dj[col] = kept;
}

// 15, 27: the aggregated column's cone part is cleared, not its work part.
void cone_15_27(const PostsolveRecord *r, PostsolveWalk *w) {
  const int32_t z = r->index;
  const double kept = w->dj[z];
  postsolve_undo_plain(r, w);
  w->dj[z] = kept;
  w->cone->second[z] = 0.0;
}

// 16 to 18: the part of c's work reduced cost that rests on the implied
// bound moves to the row and to e; e's share is a work part only when the
// flag ind[2] says that e rests on a bound of that sign.
void cone_doubleton(const PostsolveRecord *r, PostsolveWalk *w) {
  PostsolveConeWalk *c = w->cone;
  postsolve_undo_primal(r, w);
  const int32_t z = r->index, col = r->ind[0], e = r->ind[1];
  const double a = r->val[0], b = r->val[1];
  double &d = w->dj[col];
  double t;
  bool lower_test;
  if (r->kind == PSR_DOUBLETON_LOWER) {
    lower_test = true;
  } else if (r->kind == PSR_DOUBLETON_UPPER) {
    lower_test = false;
  } else {
    lower_test = d >= 0;
  }
  if (w->restricted && w->col_map && w->col_map[col] >= 0) {
    if (lower_test && w->orig_lb && w->orig_lb[col] > r->value2 + kTol) return;
    if (!lower_test && w->orig_ub && r->value3 - kTol > w->orig_ub[col]) return;
  }
  if (r->kind == PSR_DOUBLETON_LOWER) {
    t = std::max(0.0, d);
    if (d > -kTol) d = 0.0;
  } else if (r->kind == PSR_DOUBLETON_UPPER) {
    t = std::min(0.0, d);
    if (d < kTol) d = 0.0;
  } else {
    t = d;
    d = 0.0;
  }
  w->pi[z] += t / a;
  const double moved = -b * t / a;
  const int32_t flag = r->count > 2 ? r->ind[2] : 0;
  if ((moved > kTol && (flag == -4 || flag == -2)) || (moved < -kTol && (flag == -4 || flag == -3)))
    w->dj[e] = moved;
  else
    c->second[e] = moved;
}

// 19: f = ind[2] merged into Z with factor k: f's cone part is Z's over k;
// of Z's work reduced cost f takes the part of the sign that keeps it dual
// feasible at its own rest (positive for k > 0, negative for k < 0) and Z
// keeps the rest, so the two parts add up to what the merged column had.
void cone_19(const PostsolveRecord *r, PostsolveWalk *w) {
  PostsolveConeWalk *c = w->cone;
  postsolve_undo_primal(r, w);
  const int32_t z = r->index, f = r->ind[2];
  const double k = r->val[2];
  c->second[f] = c->second[z] / k;
  const double d = w->dj[z];
  const double part = k > 0 ? std::max(0.0, d) : std::min(0.0, d);
  w->dj[f] = part / k;
  w->dj[z] = d - part;
}

// 21: e's cone part follows Z's as its reduced cost does.
void cone_21(const PostsolveRecord *r, PostsolveWalk *w) {
  postsolve_undo_plain(r, w);
  const int32_t z = r->index, e = r->ind[2];
  w->cone->second[e] = w->cone->second[z] / r->val[2];
}

using ConeFn = void (*)(const PostsolveRecord *, PostsolveWalk *);

// Index = kind; null: the plain rule holds in the cone mode too.
const ConeFn kCone[PSR_KIND_LAST + 1] = {
    nullptr,        nullptr,  nullptr,   cone_3,         cone_4_5,   cone_4_5,   cone_6_7,   cone_6_7,
    nullptr,        cone_9_10, cone_9_10, cone_11,       nullptr,    cone_13_14, cone_13_14, cone_15_27,
    cone_doubleton, cone_doubleton, cone_doubleton, cone_19, nullptr, cone_21,   nullptr,    nullptr,
    nullptr,        nullptr,  cone_26,   cone_15_27,     cone_28,    cone_29,    cone_30,    nullptr,
    cone_32,        cone_33,  cone_34,   cone_35,        cone_36,    cone_37,    cone_37,    cone_39,
    cone_40,        cone_41,  cone_42,   nullptr,
};

}  // namespace

bool postsolve_cone_undo(const PostsolveRecord *r, PostsolveWalk *w) {
  PostsolveConeWalk *c = w->cone;
  // Without duals every kind is its plain primal undo.
  if (!c || !c->second || !w->dj || !w->pi) return false;
  const ConeFn fn = kCone[r->kind];
  if (!fn) return false;
  fn(r, w);
  return true;
}

void postsolve_cone_finish(PostsolveWalk *w, double *combined, double *dj, int32_t columns) {
  PostsolveConeWalk *c = w->cone;
  if (!c || !c->second || !w->dj) return;
  for (int32_t j = 0; j < columns; ++j) {
    if (combined) combined[j] = w->dj[j] + c->second[j];
    w->dj[j] += c->second[j];
  }
  if (!dj) return;
  if (dj != w->dj)
    for (int32_t j = 0; j < columns; ++j) dj[j] = w->dj[j];
  if (!c->gradients) return;
  for (int32_t q = 0; q < c->gradient_count; ++q) {
    const PackedSparseVector &g = c->gradients[q];
    for (int32_t k = 0; k < g.count; ++k)
      if (g.indices[k] >= 0 && g.indices[k] < columns) dj[g.indices[k]] += g.values[k];
  }
  w->work += 2 * static_cast<uint64_t>(columns);
}

int postsolve_cone_work_alloc(int32_t **list, uint8_t **marks, double **values, int64_t size) {
  if (*list) return 0;
  const uint64_t n = static_cast<uint64_t>(size > 0 ? size : 1);
  *list = static_cast<int32_t *>(mem_alloc(n * sizeof(int32_t)));
  *marks = static_cast<uint8_t *>(mem_calloc(n, 1));
  *values = static_cast<double *>(mem_calloc(n, sizeof(double)));
  if (*list && *marks && *values) return 0;
  mem_free(list);
  mem_free(marks);
  mem_free(values);
  return ZRVERR_NO_MEMORY;
}

void postsolve_cone_release(PostsolveConeWalk *c) {
  if (!c) return;
  mem_free(&c->set_list);
  mem_free(&c->set_mark);
  mem_free(&c->set_val);
  c->set_count = 0;
  c->set_pending = 0;
  mem_free(&c->stage);
  mem_free(&c->stage_mark);
  mem_free(&c->norm);
  mem_free(&c->norm_mark);
}
