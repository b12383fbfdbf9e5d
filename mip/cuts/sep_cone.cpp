// Tangent and bound cuts of second-order cones.
#include "mip/cuts/sep_cone.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <vector>

#include "mip/ext/cone_data.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/run/cut_types.h"
#include "runtime/errors.h"

namespace {
constexpr double kNone = 1e75;

}  // namespace

bool cone_cut_gate(int mode, double v, double p, double eps, bool *stalled) {
  *stalled = false;
  switch (mode) {
    case kConeModeNode:
      if (!(v > eps)) return false;
      // A violation that shrinks only slowly since the last call is left
      // for branching: cutting it again gains little.
      if (p == kNone || v > 10000 || v < p / 2) return true;
      *stalled = true;
      return false;
    case kConeModeRoot:
      return v > eps;
    case kConeModeBarrier:
      return !(v <= -1e8);
    default:
      return true;
  }
}

int cone_tangent_cuts(const MipConeData *data, const double *x, int mode, double max_dynamism, double *violation,
                      const ConeCutSink *sink, int32_t *cuts, int64_t *nonzeros, int32_t *stalled) {
  if (cuts) *cuts = 0;
  if (nonzeros) *nonzeros = 0;
  if (stalled) *stalled = 0;
  if (!data || !x || !sink || !sink->add) return ZRVERR_NULL_POINTER;
  std::vector<int32_t> ind;
  std::vector<double> val;
  try {
    ind.reserve(size_t(data->column_count) + 1);
    val.reserve(size_t(data->column_count) + 1);
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
  const double eps = data->violation_tol;
  for (int32_t i = 0; i < data->cone_count; ++i) {
    const int64_t b = data->cone_begin[i], e = data->cone_begin[i + 1];
    if (e - b < 2) continue;
    const int32_t h = data->raw_member[b];
    const double norm = cone_norm(data, i, x);
    const double v = norm - x[h];
    const double prev = violation ? violation[i] : kNone;
    if (violation) violation[i] = v;
    bool slow = false;
    if (!cone_cut_gate(mode, v, prev, eps, &slow)) {
      if (slow && stalled) ++*stalled;
      continue;
    }
    double biggest = 0.0;
    for (int64_t k = b + 1; k < e; ++k) biggest = std::max(biggest, std::fabs(x[data->raw_member[k]]));
    const double theta = std::max({1.0, norm, biggest}) * data->member_zero_tol;
    ind.clear();
    val.clear();
    double sq = 0.0, lo = kNone, hi = 0.0;
    for (int64_t k = b + 1; k < e; ++k) {
      const int32_t j = data->raw_member[k];
      const double xj = x[j];
      if (!(std::fabs(xj) >= theta)) continue;
      // A column listed twice in a cone gets one entry with the sum.
      auto at = std::find(ind.begin(), ind.end(), j);
      if (at != ind.end()) val[at - ind.begin()] += xj;
      else ind.push_back(j), val.push_back(xj);
      sq += xj * xj;
    }
    const bool violated = v > eps;
    if (ind.empty()) {
      if (violated && stalled) ++*stalled;
      continue;
    }
    const double head = std::sqrt(sq);
    for (double a : val) lo = std::min(lo, std::fabs(a)), hi = std::max(hi, std::fabs(a));
    if (std::max(head, hi) / std::min(head, lo) > max_dynamism) {
      if (violated && stalled) ++*stalled;
      continue;
    }
    auto at = std::find(ind.begin(), ind.end(), h);
    if (at != ind.end()) val[at - ind.begin()] -= head;
    else ind.push_back(h), val.push_back(-head);
    int dup = 0;
    const int st = sink->add(sink->context, static_cast<int32_t>(ind.size()), ind.data(), val.data(), 0.0, &dup);
    if (st) return st;
    if (!dup) {
      if (cuts) ++*cuts;
      if (nonzeros) *nonzeros += static_cast<int64_t>(ind.size());
    } else if (violated && stalled) {
      ++*stalled;
    }
  }
  return 0;
}

int cone_initial_cuts(const MipConeData *data, const ConeCutSink *sink, int32_t *cuts) {
  if (cuts) *cuts = 0;
  if (!data || data->cone_count == 0) return 0;
  if (!sink || !sink->add) return ZRVERR_NULL_POINTER;
  for (int32_t i = 0; i < data->cone_count; ++i) {
    const int64_t b = data->cone_begin[i], e = data->cone_begin[i + 1];
    const int32_t h = data->raw_member[b];
    for (int64_t k = b + 1; k < e; ++k) {
      const int32_t j = data->raw_member[k];
      if (j == h) continue;
      for (double s : {1.0, -1.0}) {
        const int32_t ind[2] = {h, j};
        const double val[2] = {-1.0, s};
        int dup = 0;
        if (int st = sink->add(sink->context, 2, ind, val, 0.0, &dup)) return st;
        if (!dup && cuts) ++*cuts;
      }
    }
  }
  return 0;
}

namespace {

// The kind-1 cuts: tangents of the rotated cones x_j^2 <= y_j h.
int rotated_cuts(const ConeCutCall &c, int32_t *cuts) {
  const ConeDisaggregation *dis = c.dis;
  const double eps = c.data->violation_tol;
  for (size_t k = 0; k + 1 < dis->begin.size(); ++k) {
    if (dis->kind[k] != kConeDisaggRotated) continue;
    const int32_t h = dis->head[k];
    const double hl = c.lifted[h];
    for (int64_t p = dis->begin[k]; p < dis->begin[k + 1]; ++p) {
      const int32_t m = dis->member[p], y = dis->column[p];
      const double u = c.x[m], q = u * u;
      if (q < 1e-6) continue;
      const double yl = c.lifted[y];
      // The point's own y where it has one, else the lifted value.
      const double yx = y < c.count ? c.x[y] : yl;
      double d = q - yx * hl;
      if (std::fabs(u) < 1) d /= std::max(std::fabs(u), 0.01);
      if (c.mode <= kConeModeRoot && !(d > eps)) continue;
      const double t = (hl - yl) / 2, s = std::sqrt(q + t * t);
      int32_t ind[3];
      double val[3];
      int32_t len = 0;
      for (auto [j, a] : {std::pair<int32_t, double>{m, 2 * u}, {y, -(s + t)}, {h, t - s}})
        if (a != 0.0) ind[len] = j, val[len++] = a;
      double lo = kNone, hi = 0.0;
      for (int32_t i = 0; i < len; ++i) lo = std::min(lo, std::fabs(val[i])), hi = std::max(hi, std::fabs(val[i]));
      if (len < 2 || hi / lo > c.max_dynamism) continue;
      int dup = 0;
      if (int st = c.sink->add(c.sink->context, len, ind, val, 0.0, &dup)) return st;
      if (!dup) ++*cuts;
    }
  }
  return 0;
}

constexpr uint32_t kEveryMode = ~0u;

// In priority order: the rotated cones' tangents, the epigraphs' (with
// their perspectives), then the aggregate of each kind-3 row, which reads
// the same point as its members' cuts.
constexpr ConeCutKind kKinds[kConeCutKindCount] = {
    {"rotated", kConeDisaggRotated, kEveryMode, 300, 1, rotated_cuts},
    {"perspective", kConeDisaggEpigraph, kEveryMode, 200, 1, cone_perspective_cuts},
    {"aggregate", kConeDisaggEpigraph, kEveryMode, 100, 1, cone_aggregate_cuts},
};
static_assert(kConeCutKindCount <= ConeCutTally::kKinds);

}  // namespace

const ConeCutKind *cone_cut_kind_at(int32_t k) { return k >= 0 && k < kConeCutKindCount ? &kKinds[k] : nullptr; }

void cone_cut_counts(const MipConeData *data, ConeCutCounts *out) {
  *out = ConeCutCounts{};
  if (!data || !data->tally) return;
  for (int32_t k = 0; k < kConeCutKindCount; ++k) {
    out->calls[k] = data->tally->calls[k].load(std::memory_order_relaxed);
    out->cuts[k] = data->tally->cuts[k].load(std::memory_order_relaxed);
  }
}

int cone_cut_finish_add(const ConeCutCall &c, int32_t count, const int32_t *ind, const double *val, double rhs,
                        bool *added) {
  *added = false;
  if (count < 1) return 0;
  double lo = kNone, hi = 0.0, activity = -rhs;
  for (int32_t i = 0; i < count; ++i) {
    const double a = std::fabs(val[i]);
    lo = std::min(lo, a), hi = std::max(hi, a);
    activity += val[i] * (ind[i] < c.count ? c.x[ind[i]] : c.lifted[ind[i]]);  // new columns past x: lifted
  }
  if (!(lo > 0) || hi / lo > c.max_dynamism) return 0;
  if (c.mode < kConeModeBarrier && !(activity / std::max(hi, 1.0) > 1e-5)) return 0;
  int dup = 0;
  if (int st = c.sink->add(c.sink->context, count, ind, val, rhs, &dup)) return st;
  *added = !dup;
  return 0;
}

namespace {

int member_cuts(const MipConeData *data, const ConeDisaggregation *dis, const ImplicationTable *links,
                const double *x, int32_t count, int mode, double max_dynamism, const ConeCutSink *sink,
                int32_t *cuts) {
  if (cuts) *cuts = 0;
  if (!dis || dis->begin.size() < 2) return 0;
  if (!data || !x || !sink || !sink->add) return ZRVERR_NULL_POINTER;
  std::vector<double> lifted;
  try {
    cone_disagg_lift(dis, x, count, lifted);
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
  const ConeCutCall call{data, dis, x, lifted.data(), count, mode, max_dynamism, sink, links};
  bool has[4] = {};
  for (int32_t k : dis->kind)
    if (k >= 0 && k < 4) has[k] = true;
  for (int32_t k = 0; k < kConeCutKindCount; ++k) {
    const ConeCutKind &e = kKinds[k];
    if (!has[e.kind] || !(e.modes & (1u << std::min(mode, 31)))) continue;
    ConeCutTally *tally = data->tally.get();
    const int64_t calls = tally ? tally->calls[k].fetch_add(1, std::memory_order_relaxed) : 0;
    if (e.frequency > 1 && calls % e.frequency != 0) continue;
    int32_t found = 0;
    const int st = e.separate(call, &found);
    if (tally) tally->cuts[k].fetch_add(found, std::memory_order_relaxed);
    if (cuts) *cuts += found;
    if (st) return st;
  }
  return 0;
}

}  // namespace

int cone_member_cuts(const MipConeData *data, const ConeDisaggregation *dis, const double *x, int32_t count,
                     int mode, double max_dynamism, const ConeCutSink *sink, int32_t *cuts) {
  return member_cuts(data, dis, nullptr, x, count, mode, max_dynamism, sink, cuts);
}

int cone_candidate_cuts(const MipConeData *data, const double *x, int32_t count, const ConeCutSink *sink,
                        int32_t *cuts) {
  if (cuts) *cuts = 0;
  int32_t tangents = 0, stalled = 0, members = 0;
  int64_t nonzeros = 0;
  if (int st = cone_tangent_cuts(data, x, kConeModeRoot, 1e75, nullptr, sink, &tangents, &nonzeros, &stalled))
    return st;
  if (cuts) *cuts = tangents;
  // Only a point that breaks a cone is cut off: the members' cuts come
  // with the tangents, never alone.
  const ConeDisaggregation *dis = data->dis.get();
  if (tangents == 0 || !dis || count < dis->first_new_column + dis->new_column_count) return 0;
  const int st = cone_member_cuts(data, dis, x, count, kConeModeRoot, kConeMaxDynamism, sink, &members);
  if (cuts) *cuts += members;
  return st;
}

double cone_disagg_max_violation(const ConeDisaggregation *dis, const double *x) {
  double worst = -kNone;
  if (!dis || !x) return worst;
  for (size_t k = 0; k + 1 < dis->begin.size(); ++k) {
    const bool epi = dis->kind[k] == kConeDisaggEpigraph;
    const double h = x[dis->head[k]];
    double tie = epi ? -dis->rhs[k] : -h;
    for (int64_t p = dis->begin[k]; p < dis->begin[k + 1]; ++p) {
      const double u = x[dis->member[p]], y = x[dis->column[p]];
      worst = std::max(worst, epi ? u * u - y : u * u - y * h);
      tie += dis->coef[p] * y;
    }
    for (int64_t p = dis->lin_begin[k]; p < dis->lin_begin[k + 1]; ++p) tie += dis->lin_coef[p] * x[dis->lin_col[p]];
    worst = std::max(worst, tie);
  }
  return worst;
}

namespace {
struct PoolSink {
  Environment *env;
  CutPoolSet *set;
  int32_t thread;
  std::vector<int32_t> ind;
  std::vector<double> val;
};
int add_to_pool(void *context, int32_t count, const int32_t *ind, const double *val, double rhs, int *duplicate) {
  auto *p = static_cast<PoolSink *>(context);
  int32_t dup = 0, slot = -1;
  // The pool normalises the row in place: it gets a copy.
  try {
    p->ind.assign(ind, ind + count);
    p->val.assign(val, val + count);
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
  const int st = cutpool_set_add_cut(p->env, p->set, p->thread, cut_type_code(CutType::Cone), 0, count,
                                     CutSense::Less, rhs, p->ind.data(), p->val.data(), &dup, &slot);
  *duplicate = dup;
  return st;
}
}  // namespace

int cone_cuts_separate(Environment *env, const MipConeData *data, const ImplicationTable *links, CutPoolSet *set,
                       int32_t thread, const double *x, int mode, int32_t *cuts) {
  if (cuts) *cuts = 0;
  if (!data || data->cone_count == 0) return 0;
  if (!set || !x) return ZRVERR_NULL_POINTER;
  PoolSink target{env, set, thread, {}, {}};
  const ConeCutSink sink{&target, add_to_pool};
  int64_t nonzeros = 0;
  int32_t stalled = 0;
  if (int st = cone_tangent_cuts(data, x, mode, kConeMaxDynamism, nullptr, &sink, cuts, &nonzeros, &stalled))
    return st;
  // The rotated cones of a disaggregation in the searched problem: their
  // tangents bound one member each.
  const ConeDisaggregation *dis = data->dis.get();
  if (!dis) return 0;
  int32_t members = 0;
  const int st = member_cuts(data, dis, links, x, dis->first_new_column + dis->new_column_count, mode,
                             kConeMaxDynamism, &sink, &members);
  if (cuts) *cuts += members;
  return st;
}
