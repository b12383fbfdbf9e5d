// Cuts of the kind-3 cones of a disaggregation: the cones whose square
// reads as sum c_j x_j^2 + (linear part) <= rhs, each member with its
// epigraph column e_j >= x_j^2 and the linear row sum c_j e_j + (linear
// part) <= rhs.
//
// "perspective" runs first: for each member column (once per call, since
// kind-3 cones share the epigraph column of a member) the tangent of
// e_j >= x_j^2 at u = x_j, or, when x_j is 0 whenever a binary b is 0,
// the tangent of the perspective e_j b >= x_j^2 at (u, 1): it equals the
// plain tangent where b = 1 and reads -e_j <= 0 where b = 0, so it holds on
// every point of the model and cuts off fractional b the plain one leaves.
// "aggregate" then cuts each row in the model's own columns: the tangent
// of its quadratic form at the point, every linked member's term in its
// perspective. Both come from the cone cut table (sep_cone.cpp), which
// sets when they run; the member cuts take eps, the violation tolerance,
// from the cone data.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "mip/cuts/sep_cone.h"
#include "mip/ext/cone_data.h"
#include "mip/prop/implication_table.h"
#include "runtime/errors.h"

namespace {

// The square of a member below which it gets no cut of its own (its
// tangent would be nearly flat).
constexpr double kTinySquare = 1e-6;

// Whether the perspective of a member at u (q = u^2) is taken: its binary
// coefficient q must stand out of the noise next to the member's 2u.
bool use_perspective(int32_t link, double u, double q) {
  return link >= 0 && q > std::max(2 * std::fabs(u), 1.0) * 1e-9;
}

// A binary b < count with b = 0 implying column j <= 0 ('U' entries of
// the table) and j >= 0 ('L' entries); a side the column's bounds give
// (sign bit 1: j >= 0, bit 2: j <= 0) needs no entry. -1 for none.
int32_t table_link(const ImplicationTable *t, int32_t j, int sign, int32_t count) {
  if (!t || j < 0 || j >= t->column_count) return -1;
  auto premise_ok = [&](int32_t b, int32_t value) { return value == 0 && b != j && b >= 0 && b < count &&
                                                         b < t->column_count; };
  // The binaries of one side (few per column).
  std::vector<int32_t> side[2];
  for (int32_t sel = 0; sel < 2; ++sel) {
    int32_t b = -1, value = 0, implied = 0;
    char sense = 0;
    double bound = 0;
    for (int64_t e = impl_first(t, j, sel, &b, &value, &implied, &sense, &bound); e >= 0;
         e = impl_next(t, e, &b, &value, &implied, &sense, &bound)) {
      // 'U' (sel 0): b = 0 gives j <= bound; 'L': j >= bound. Invalidated
      // entries carry +-1e75 and fail these tests.
      const bool zero_side = sel == 0 ? bound <= 0.0 : bound >= 0.0 && bound < IMPL_INVALID_BOUND;
      if (implied == j && zero_side && premise_ok(b, value)) side[sel].push_back(b);
    }
  }
  if (sign & 1) return side[0].empty() ? -1 : side[0].front();
  if (sign & 2) return side[1].empty() ? -1 : side[1].front();
  for (int32_t b : side[0])
    if (std::find(side[1].begin(), side[1].end(), b) != side[1].end()) return b;
  return -1;
}

}  // namespace

int32_t cone_member_link(const ConeCutCall &c, int64_t p) {
  const ConeDisaggregation *dis = c.dis;
  const int32_t own = dis->link[p];
  if (own >= 0) return own < c.count ? own : -1;
  const int32_t m = dis->member[p];
  const MipConeData *d = c.data;
  // The table must be on the columns the cone data reads.
  if (!c.links || c.links->column_count != d->column_count) return -1;
  if (m < 0 || size_t(m) >= d->link_column.size() || d->link_column[size_t(m)] < 0) return -1;
  return table_link(c.links, d->link_column[size_t(m)], d->link_sign[size_t(m)], c.count);
}

int cone_perspective_cuts(const ConeCutCall &c, int32_t *cuts) {
  *cuts = 0;
  const ConeDisaggregation *dis = c.dis;
  const double eps = c.data->violation_tol;
  std::vector<char> done;
  try {
    done.assign(size_t(std::max(c.count, dis->first_new_column + dis->new_column_count)), 0);
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
  for (size_t k = 0; k + 1 < dis->begin.size(); ++k) {
    if (dis->kind[k] != kConeDisaggEpigraph) continue;
    for (int64_t p = dis->begin[k]; p < dis->begin[k + 1]; ++p) {
      const int32_t m = dis->member[p], e = dis->column[p], b = cone_member_link(c, p);
      if (done[size_t(e)]) continue;
      const double u = c.lifted[m], q = u * u;
      if (q < kTinySquare) continue;
      done[size_t(e)] = 1;
      const double xe = e < c.count ? c.x[e] : c.lifted[e];
      const bool persp = use_perspective(b, u, q);
      // The violation of the cut made: q - e for the tangent, q (2 - b) - e
      // for the perspective.
      double d = persp ? q * (2 - c.x[b]) - xe : q - xe;
      if (std::fabs(u) < 1) d /= std::max(std::fabs(u), 0.01);
      if (c.mode <= kConeModeRoot && !(d > eps)) continue;
      const int32_t ind[3] = {m, e, b};
      const double val[3] = {2 * u, -1.0, -q};
      bool added = false;
      if (int st = cone_cut_finish_add(c, persp ? 3 : 2, ind, val, persp ? 0.0 : q, &added)) return st;
      *cuts += added;
    }
  }
  return 0;
}

int cone_aggregate_cuts(const ConeCutCall &c, int32_t *cuts) {
  *cuts = 0;
  const ConeDisaggregation *dis = c.dis;
  std::vector<int32_t> ind;
  std::vector<double> val;
  for (size_t k = 0; k + 1 < dis->begin.size(); ++k) {
    if (dis->kind[k] != kConeDisaggEpigraph) continue;
    ind.clear();
    val.clear();
    auto put = [&ind, &val](int32_t j, double a) {
      if (a == 0.0) return;
      auto at = std::find(ind.begin(), ind.end(), j);
      if (at != ind.end()) val[size_t(at - ind.begin())] += a;
      else ind.push_back(j), val.push_back(a);
    };
    double rhs = dis->rhs[k], biggest = 0.0;
    for (int64_t p = dis->begin[k]; p < dis->begin[k + 1]; ++p) biggest = std::max(biggest, std::fabs(c.lifted[dis->member[p]]));
    // A member far below the largest is taken at 0: its term 0 <= c x^2
    // holds, and the cut keeps no coefficient of noise.
    const double theta = std::max(1.0, biggest) * c.data->member_zero_tol;
    try {
      for (int64_t p = dis->begin[k]; p < dis->begin[k + 1]; ++p) {
        const int32_t m = dis->member[p], b = cone_member_link(c, p);
        const double cj = dis->coef[p], u = std::fabs(c.lifted[m]) >= theta ? c.lifted[m] : 0.0, q = u * u;
        put(m, 2 * cj * u);
        if (use_perspective(b, u, q)) put(b, -cj * q);
        else rhs += cj * q;
      }
      for (int64_t p = dis->lin_begin[k]; p < dis->lin_begin[k + 1]; ++p) {
        put(dis->lin_col[p], dis->lin_coef[p]);
      }
    } catch (const std::bad_alloc &) {
      return ZRVERR_NO_MEMORY;
    }
    // Entries that cancelled leave the cut.
    size_t kept = 0;
    for (size_t i = 0; i < ind.size(); ++i)
      if (val[i] != 0.0) ind[kept] = ind[i], val[kept++] = val[i];
    ind.resize(kept), val.resize(kept);
    bool added = false;
    if (int st = cone_cut_finish_add(c, static_cast<int32_t>(ind.size()), ind.data(), val.data(), rhs, &added))
      return st;
    *cuts += added;
  }
  return 0;
}
