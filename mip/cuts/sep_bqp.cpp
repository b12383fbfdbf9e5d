// Product cuts in the unit box (mip/cuts/sep_bqp.h).
#include "mip/cuts/sep_bqp.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <utility>

#include "mip/cuts/bqp_model.h"
#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/sep_zerohalf.h"
#include "mip/data/mip_data.h"
#include "mip/ext/mipquad.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/separation_round.h"
#include "mip/run/control_record.h"
#include "mip/run/cut_types.h"
#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"
#include "mip/run/solve_record_worker_copy.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"

namespace {

constexpr double kTinyRange = 1e-5;
constexpr double kLargeBound = 100000.0;
constexpr double kViolation = 0.01;

double range_of(const double *lb, const double *ub, int32_t k) {
  const double r = ub[k] - lb[k];
  return r > kTinyRange ? r : 1.0;
}

// Calls f(i, j, w) for each product pair once (i < j).
template <class F> void for_each_pair(const MipQuadRecord *r, F &&f) {
  if (!r || r->entry_total <= 0) return;
  for (int32_t i = 0; i < r->orig_cols; ++i)
    for (int64_t k = r->entry_begin[i]; k < r->entry_begin[i] + r->entry_count[i]; ++k)
      if (r->entry_aux[k] >= 0 && r->entry_row[k] > i) f(i, r->entry_row[k], r->entry_aux[k]);
}

}  // namespace

int64_t bqp_root_iteration_budget(Environment *env, int64_t lines, int64_t per_line) {
  const int64_t fixed = kParamBqpRootIterations.get(env);
  return fixed >= 0 ? fixed : per_line * lines;
}

bool bqp_root_loop_stalled(double before, double now, double incumbent, double fraction) {
  if (!(std::fabs(incumbent) < 1e20) || !std::isfinite(before) || !std::isfinite(now)) return false;
  const double gap = incumbent - before;
  return gap > 0 && now - before < fraction * gap;
}

int bqp_scaled_point(const MipQuadRecord *r, int32_t n, const double *x, const double *lb, const double *ub,
                     std::vector<double> *u, TickCounter *ticks) {
  u->assign(static_cast<size_t>(n), 0.0);
  if (!r || r->entry_total <= 0) return 0;
  int large = 0;
  for (int32_t i = 0; i < r->orig_cols && i < n; ++i)
    if (r->entry_count[i] > 0) {
      const double w = ub[i] - lb[i];
      (*u)[i] = w > kTinyRange ? (x[i] - lb[i]) / w : 0.0;
    }
  for_each_pair(r, [&](int32_t i, int32_t j, int32_t w) {
    if (std::fabs(lb[i]) > kLargeBound || std::fabs(ub[i]) > kLargeBound || std::fabs(lb[j]) > kLargeBound ||
        std::fabs(ub[j]) > kLargeBound)
      large = 1;
    const double ri = ub[i] - lb[i], rj = ub[j] - lb[j];
    if (w < n && ri > kTinyRange && rj > kTinyRange)
      (*u)[w] = ((lb[j] - x[j]) * lb[i] + (x[w] - x[i] * lb[j])) / (ri * rj);
  });
  tick_add(ticks ? ticks : tick_default_counter(), static_cast<uint64_t>(n + r->entry_total));
  return large;
}

void bqp_box_cuts(const MipQuadRecord *r, const std::vector<double> &g, std::vector<BqpCut> *cuts) {
  for_each_pair(r, [&](int32_t i, int32_t j, int32_t w) {
    const double gi = g[i], gj = g[j], gw = g[w];
    if (1.0 - gi + gw - gj < -kViolation) cuts->push_back(BqpCut{{i, j, w}, {-1.0, -1.0, 1.0}, 'G', -1.0});
    if (gw < -kViolation) cuts->push_back(BqpCut{{w}, {1.0}, 'G', 0.0});
    if (gw - gi > kViolation) cuts->push_back(BqpCut{{i, w}, {-1.0, 1.0}, 'L', 0.0});
    if (gw - gj > kViolation) cuts->push_back(BqpCut{{j, w}, {-1.0, 1.0}, 'L', 0.0});
  });
}

bool bqp_map_cut(const MipQuadRecord *r, int32_t n, const double *lb, const double *ub, const BqpCut &s,
                 BqpCut *out, TickCounter *ticks) {
  std::vector<double> a(static_cast<size_t>(n), 0.0), c(static_cast<size_t>(n), 0.0);
  std::vector<char> in(static_cast<size_t>(n), 0);
  for (size_t k = 0; k < s.ind.size(); ++k) a[s.ind[k]] = s.val[k], in[s.ind[k]] = 1;
  double beta = s.rhs;
  for (int32_t k = 0; k < r->orig_cols && k < n; ++k) {
    if (r->entry_count[k] == 0) continue;
    const double rk = range_of(lb, ub, k);
    if (in[k]) c[k] += a[k] / rk, beta += a[k] * lb[k] / rk;
    for (int64_t e = r->entry_begin[k]; e < r->entry_begin[k] + r->entry_count[k]; ++e) {
      const int32_t w = r->entry_aux[e], j = r->entry_row[e];
      if (w < 0 || w >= n || !in[w] || j <= k) continue;
      const double big_e = range_of(lb, ub, j) * rk;
      c[w] = a[w] / big_e;
      c[k] -= lb[j] * a[w] / big_e;
      c[j] -= lb[k] * a[w] / big_e;
      beta -= lb[k] * lb[j] * a[w] / big_e;
    }
  }
  out->ind.clear(), out->val.clear();
  out->sense = s.sense;
  for (int32_t k = 0; k < n; ++k) {
    if (c[k] == 0.0) continue;
    if (std::fabs(c[k]) <= 1e-10) {
      beta -= c[k] > 0 ? c[k] * lb[k] : c[k] * ub[k];
      continue;
    }
    out->ind.push_back(k), out->val.push_back(c[k]);
  }
  out->rhs = beta;
  tick_add(ticks ? ticks : tick_default_counter(), static_cast<uint64_t>(n));
  return !out->ind.empty();
}

int bqp_separate_box(Environment *env, const MipQuadRecord *r, int32_t n, const double *x, const double *lb,
                     const double *ub, int32_t cut_budget, int64_t nz_budget, CutPool *pool, int32_t *added,
                     int64_t *nonzeros) {
  BqpNodeState node;
  return bqp_separate(env, r, nullptr, n, x, lb, ub, cut_budget, nz_budget, false, &node, pool, added, nonzeros);
}

namespace {

// The binary model seen by the cut kernel: its columns, then one slack per
// row ('L': a u + s = b, 'G': a u - s = b), with the point g and the
// slacks it leaves. The kernel borrows every array; its work slots are its
// own and go with it.
class ModelKernel {
 public:
  ModelKernel(const BqpData *m, const std::vector<double> &g) {
    const int32_t n = m->col_count, rows = m->row_count;
    begin_.resize(size_t(rows)), end_.resize(size_t(rows));
    lb_.assign(size_t(n + rows), 0.0), ub_.assign(size_t(n + rows), 1.0);
    type_.assign(size_t(n + rows), 'B'), x_.assign(size_t(n + rows), 0.0);
    tag_.assign(size_t(rows), 0);
    rhs_.assign(m->row_rhs, m->row_rhs + rows), sense_.assign(m->row_sense, m->row_sense + rows);
    for (int32_t j = 0; j < n; ++j) x_[j] = std::clamp(g[j], 0.0, 1.0);
    for (int32_t i = 0; i < rows; ++i) {
      begin_[i] = static_cast<int64_t>(index_.size());
      double activity = 0.0;
      for (int64_t e = m->row_begin[i]; e < m->row_begin[i + 1]; ++e) {
        index_.push_back(m->row_col[e]), value_.push_back(m->row_value[e]);
        activity += m->row_value[e] * x_[m->row_col[e]];
      }
      const bool less = sense_[i] == 'L';
      index_.push_back(n + i), value_.push_back(less ? 1.0 : -1.0);
      end_[i] = static_cast<int64_t>(index_.size());
      ub_[n + i] = 1e20, type_[n + i] = 'C';
      x_[n + i] = std::max(0.0, less ? rhs_[i] - activity : activity - rhs_[i]);
    }
    CutKernelWork &k = kernel_;
    k.own_rows = 1;
    k.ncols = n;
    k.nrows = k.nrows_loaded = k.row_capacity = k.model_rows = rows;
    k.ncols_total = n + rows;
    k.row_begin = begin_.data(), k.row_end = end_.data();
    k.col_index = k.private_index = index_.data();
    k.value = k.private_value = value_.data();
    k.rhs = rhs_.data(), k.sense = sense_.data(), k.row_tag = tag_.data();
    k.nnz = k.nnz_loaded = k.nnz_capacity = k.model_nnz = static_cast<int64_t>(index_.size());
    k.col_type = type_.data(), k.lb = lb_.data(), k.ub = ub_.data(), k.x = x_.data();
  }
  ~ModelKernel() { cut_kernel_free_work(&kernel_); }
  ModelKernel(const ModelKernel &) = delete;
  ModelKernel &operator=(const ModelKernel &) = delete;
  CutKernelWork *get() { return &kernel_; }

 private:
  CutKernelWork kernel_{};
  std::vector<int64_t> begin_, end_;
  std::vector<int32_t> index_, tag_;
  std::vector<double> value_, rhs_, lb_, ub_, x_;
  std::vector<char> sense_, type_;
};

struct HeldPool {
  CutPool *p = nullptr;
  ~HeldPool() { cutpool_free(&p); }
};

int model_cuts(Environment *env, const BqpData *model, const std::vector<double> &g, int64_t cut_budget,
               int64_t nz_budget, std::vector<BqpCut> *cuts);

}  // namespace

int bqp_model_cuts(Environment *env, const BqpData *model, const std::vector<double> &g, int64_t cut_budget,
                   int64_t nz_budget, std::vector<BqpCut> *cuts) {
  if (!model || model->row_count <= 0 || cut_budget < 1 || nz_budget < 1) return 0;
  const int32_t n = model->col_count;
  if (static_cast<int32_t>(g.size()) < n) return 0;
  try {
    return model_cuts(env, model, g, cut_budget, nz_budget, cuts);
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
}

namespace {

int model_cuts(Environment *env, const BqpData *model, const std::vector<double> &g, int64_t cut_budget,
               int64_t nz_budget, std::vector<BqpCut> *cuts) {
  const int32_t n = model->col_count;
  ModelKernel kernel(model, g);
  HeldPool pool;
  if (int st = cutpool_create(env, 1000, 10000, CUTPOOL_NO_INDEX, 0, nullptr, &pool.p)) return st;
  ZeroHalfSettings settings{};
  if (env) zerohalf_settings_read(env, &settings);
  else settings.eprhs = 1e-6;
  const ZeroHalfCall call{env, nullptr, kernel.get(), model->row_count, nullptr, 0, &settings,
                          cut_budget, nz_budget, pool.p};
  if (int st = zerohalf_collect(&call, nullptr)) return st;
  for (int32_t slot = 0; slot < pool.p->count; ++slot) {
    Cut *c = nullptr;
    if (cutpool_get_cut(pool.p, slot, &c) || !c || c->tag < 0 || c->nnz <= 0) continue;
    // A cut that kept a slack of the model has no meaning on the node's
    // columns.
    if (std::any_of(c->indices, c->indices + c->nnz, [n](int32_t j) { return j < 0 || j >= n; })) continue;
    cuts->push_back(BqpCut{std::vector<int32_t>(c->indices, c->indices + c->nnz),
                           std::vector<double>(c->values, c->values + c->nnz), c->sense, c->rhs});
  }
  return 0;
}

}  // namespace

namespace {

// The interior point of the box: 1/2 for an original column, 1/4 for a
// product, 0 for a square and every other column.
void reset_interior(const MipQuadRecord *r, int32_t n, std::vector<double> *p) {
  p->assign(static_cast<size_t>(n), 0.0);
  for (int32_t i = 0; i < r->orig_cols && i < n; ++i)
    if (r->entry_count[i] > 0) (*p)[i] = 0.5;
  for_each_pair(r, [&](int32_t, int32_t, int32_t w) {
    if (w < n) (*p)[w] = 0.25;
  });
}

// Adds the scaled cuts at g not yet in found: the products' bound
// inequalities, then the zero-half cuts of the binary model. 0 or the
// zero-half separator's status.
int collect(Environment *env, const MipQuadRecord *r, const BqpData *model, const std::vector<double> &g,
            int32_t cut_budget, int64_t nz_budget, std::vector<BqpCut> *found) {
  std::vector<BqpCut> round;
  bqp_box_cuts(r, g, &round);
  if (int st = bqp_model_cuts(env, model, g, cut_budget, nz_budget, &round)) return st;
  for (BqpCut &c : round) {
    const bool known = std::any_of(found->begin(), found->end(), [&](const BqpCut &k) {
      return k.ind == c.ind && k.val == c.val && k.sense == c.sense && k.rhs == c.rhs;
    });
    if (!known) found->push_back(std::move(c));
  }
  return 0;
}

}  // namespace

int bqp_separate(Environment *env, const MipQuadRecord *r, const BqpData *model, int32_t n, const double *x,
                 const double *lb, const double *ub, int32_t cut_budget, int64_t nz_budget, bool blended,
                 BqpNodeState *node, CutPool *pool, int32_t *added, int64_t *nonzeros) {
  *added = 0, *nonzeros = 0;
  // Squares alone (a separable record) give the separator nothing to do.
  if (cut_budget < 1 || nz_budget < 1 || !r || !node || r->entry_total <= 0 || !r->entry_count) return 0;
  try {
    TickCounter *ticks = env ? env_counter(env) : tick_default_counter();
    std::vector<double> u;
    if (bqp_scaled_point(r, n, x, lb, ub, &u, ticks)) return 0;
    std::vector<BqpCut> found;
    std::vector<double> g(static_cast<size_t>(n));
    constexpr int kBlendedRounds = 4;
    double alpha = 0.5;
    bool plain = true;
    for (int round = 0; blended && round < kBlendedRounds; ++round) {
      if (node->state == -1 || static_cast<int32_t>(node->interior.size()) != n) {
        reset_interior(r, n, &node->interior);
        node->state = 0;
      }
      double dist = 0.0;
      for (int32_t k = 0; k < n; ++k) {
        g[k] = alpha * u[k] + (1.0 - alpha) * node->interior[k];
        dist += (node->interior[k] - u[k]) * (node->interior[k] - u[k]);
      }
      if (std::sqrt(dist) < 0.01) {
        node->state = 1;
        plain = false;
        break;
      }
      const size_t before = found.size();
      if (int st = collect(env, r, model, g, cut_budget, nz_budget, &found)) return st;
      const size_t now = found.size() - before;
      if (now == 0) {
        node->interior = g;
        alpha = 0.5;
      } else if (found.size() >= 20) {
        plain = false;
        break;
      } else {
        alpha += (1.0 - alpha) * 0.5;
      }
    }
    if (plain) {
      node->state = 0;
      if (int st = collect(env, r, model, u, cut_budget, nz_budget, &found)) return st;
    }
    tick_add(ticks, static_cast<uint64_t>(n) * kBlendedRounds);
    if (found.empty()) {
      node->state = 1;
      return 0;
    }
    BqpCut mapped;
    for (const BqpCut &c : found) {
      if (*added >= cut_budget || *nonzeros >= nz_budget) break;
      if (!bqp_map_cut(r, n, lb, ub, c, &mapped, ticks)) continue;
      int32_t duplicate = 0, slot = -1;
      const int32_t nnz = static_cast<int32_t>(mapped.ind.size());
      if (int st = cutpool_add_cut(env, pool, cut_type_code(CutType::Bqp), 0, nnz,
                                   mapped.sense == 'G' ? CutSense::Greater : CutSense::Less, mapped.rhs,
                                   mapped.ind.data(), mapped.val.data(), &duplicate, &slot))
        return st;
      if (slot >= 0 && !duplicate) ++*added, *nonzeros += nnz;
    }
    if (*added == 0) node->state = 1;
    return 0;
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
}

namespace {

// The binary model of the run's products: built once, by the root loop's
// first call, into the solve record's BQP slot, and only read afterwards
// (the workers' copies of the record share it or carry their own copy).
// Where the slot is empty at a node (the root never separated), the call
// builds a model of its own into *own: workers of an opportunistic search
// share one record, whose slot no node may fill. Null for a separable
// record.
int run_model(Environment *env, Problem *lp, MipSolveRecord *solve, bool install, const BqpData **model,
              BqpData **own) {
  *model = mipdata_slot_view<const BqpData>(solve, MIP_SLOT_BQP);
  if (*model) return 0;
  BqpData *built = nullptr;
  if (int st = bqp_build_model(env, lp, &built)) return st;
  if (!built) return 0;
  if (!install) {
    *model = *own = built;
    return 0;
  }
  if (int st = mipdata_set_shared_bqp(env, solve, built)) {
    bqp_free(&built);
    return st;
  }
  *model = mipdata_slot_view<const BqpData>(solve, MIP_SLOT_BQP);
  return 0;
}

struct OwnModel {
  BqpData *p = nullptr;
  ~OwnModel() { bqp_free(&p); }
};

// Local cuts of a node wait here until the node loop puts them on its LP.
constexpr int32_t kLocalPoolCuts = 1000;
constexpr int64_t kLocalPoolNonzeros = 10000;

// The separator of the branch and cut's cut loops: the product cuts of a
// linearised objective in the unit box of the LP's bounds, with the
// zero-half cuts of the binary model of the products. In the root loop the
// bounds are the run's, so the cuts hold everywhere and go to the thread's
// new-cut pool of the run's set. At a node the bounds are the node's: the
// cuts hold in its subtree only and go to the control record's local-cut
// pool, and the record's BQP marker carries the separator's state between
// the rounds of the node (1 once a round found nothing).
int separate(MipSepRound *round, const void *, int32_t *cuts, int64_t *nonzeros) {
  *cuts = 0;
  *nonzeros = 0;
  Problem *lp = round->lp;
  if (!round->solve || !round->solve->cut_pools || !lp || !lp->data || !round->x) return 0;
  const MipQuadRecord *r = qp_mip_record_flag(lp) ? mipquad_record(lp) : nullptr;
  if (!r || round->cut_limit < 1 || round->nonzero_limit < 1) return 0;
  MipControl *control = round->mip ? round->mip->control : nullptr;
  if (!round->bqp_to_set && !control) return 0;
  const BqpData *model = nullptr;
  OwnModel own;
  if (int st = run_model(round->env, lp, round->solve, round->bqp_to_set && round->thread == 0, &model, &own.p))
    return st;
  CutPool *pool = nullptr;
  BqpNodeState state;
  if (round->bqp_to_set) {
    pool = cutpool_set_get_pool(round->solve->cut_pools, round->thread);
  } else {
    if (!control->pending_cuts)
      if (int st = cutpool_create(round->env, kLocalPoolCuts, kLocalPoolNonzeros, CUTPOOL_NO_INDEX, 0, nullptr,
                                  &control->pending_cuts))
        return st;
    pool = control->pending_cuts;
    state.state = control->bqp_marker;
  }
  if (!pool) return 0;
  int32_t added = 0;
  int64_t nz = 0;
  const int st = bqp_separate(round->env, r, model, lp->data->ncols, round->x, lp->data->lb, lp->data->ub,
                              static_cast<int32_t>(std::min<int64_t>(round->cut_limit, INT32_MAX)),
                              round->nonzero_limit, false, &state, pool, &added, &nz);
  if (!round->bqp_to_set) control->bqp_marker = state.state;
  *cuts = added;
  *nonzeros = nz;
  return st;
}

constexpr SeparatorEntry kBqp = {"BQP", CutType::Bqp, kSeparatorPriorityBqp, 1, nullptr, separate, nullptr,
                                 nullptr};

struct Register {
  Register() { mip_separator_register(&kBqp); }
} register_entry;

}  // namespace
