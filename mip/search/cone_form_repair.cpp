// Points of a cone form search completed from the model's integers (see
// cone_form_repair.h).
#include "mip/search/cone_form_repair.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <system_error>

#include "mip/ext/cone_data.h"
#include "mip/incumbent/solution_check.h"
#include "mip/search/cone_form_presolve.h"
#include "mip/search/cone_incumbent.h"
#include "mip/search/miqcp_search.h"
#include "model/problem.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "runtime/params.h"

namespace {

constexpr double kNoBound = -1e75;

// A conversion stopped by a limit.
bool is_limit_stop(int st) { return st == ZRV_STAT_TIME_LIMIT || st == ZRV_STAT_DETTIME_LIMIT; }

// The statuses by which the barrier solve reports a limit of the run.
bool is_limit(int st) {
  return st == ZRV_MIP_TIME_LIMIT_NO_SOLUTION || st == ZRV_MIP_DETTIME_LIMIT_NO_SOLUTION ||
         st == ZRV_MIP_ABORTED_NO_SOLUTION;
}

}  // namespace

struct ConeFormCompletion {
  Environment *owner = nullptr;  // the environment the companion was made in
  Problem *model = nullptr;      // the model the form was made of (its rows check a completed point)
  Problem *companion = nullptr;  // the continuous cone form
  ConeFormPresolve *pre = nullptr;
  const ConeDisaggregation *dis = nullptr;
  int32_t n = 0, nf = 0, ns = 0;  // columns of the model, the form and the searched problem
  std::vector<char> ctype;        // the model's types
  std::vector<double> lb, ub;     // the model's bounds
  std::vector<double> obj;        // the searched problem's objective, its offset and sense
  double offset = 0, sense = 1;
  std::mutex lock;
  ~ConeFormCompletion() {
    if (companion) lp_free(owner, &companion);
  }
};

int cone_form_completion_make(Environment *env, Problem *lp, int32_t form_cols, ConeFormPresolve *pre,
                              const ConeDisaggregation *dis, Problem *search,
                              std::shared_ptr<ConeFormCompletion> *out) {
  out->reset();
  try {
    auto c = std::make_shared<ConeFormCompletion>();
    c->owner = env;
    c->model = lp;
    if (int st = miqcp_build_cone_form(env, lp, &c->companion)) return is_limit_stop(st) ? 0 : st;
    const LpData *d = lp->data, *f = c->companion->data, *s = search->data;
    if (f->ncols != form_cols || f->ncols < d->ncols) return 0;
    c->pre = pre;
    c->dis = dis;
    c->n = d->ncols;
    c->nf = form_cols;
    c->ns = s->ncols;
    c->ctype.assign(size_t(c->n), 'C');
    if (d->ctype) c->ctype.assign(d->ctype, d->ctype + c->n);
    // The model's bounds (the form keeps them as rows, and its columns
    // wider): the integers are fixed within them.
    c->lb.assign(d->lb, d->lb + c->n);
    c->ub.assign(d->ub, d->ub + c->n);
    c->obj.assign(s->obj, s->obj + c->ns);
    c->offset = s->objoffset;
    c->sense = s->objsense < 0 ? -1.0 : 1.0;
    *out = std::move(c);
    return 0;
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
}

namespace {

// Whether the model takes point (its first n columns are the model's) as a
// solution: the integers rounded, as the model's offer of the search's
// answer rounds them, its rows, bounds and integrality checked and, with
// quadratic, every quadratic constraint held to ZRV_PARAM_EPRHS. The cone
// form holds its cones in its own scaling, so a point within its
// tolerance there may still break the model's constraint.
int model_holds(Environment *env, ConeFormCompletion *c, const double *point, bool quadratic, bool *holds) {
  *holds = false;
  std::vector<double> x(point, point + c->n);
  for (int32_t j = 0; j < c->n; ++j)
    if (c->ctype[size_t(j)] == 'B' || c->ctype[size_t(j)] == 'I') x[size_t(j)] = std::nearbyint(x[size_t(j)]);
  if (quadratic && qc_first_broken(c->model, x.data(), kParamEprhs.get(env)) >= 0) return 0;
  int feasible = 0;
  if (int st = mipdata_solution_is_feasible(env, c->model, c->ctype.data(), nullptr, nullptr, x.data(), &feasible))
    return st;
  *holds = feasible != 0;
  return 0;
}

// The model's objective at point (its first n columns), to be minimised.
double model_objective(const ConeFormCompletion *c, const double *point) {
  const LpData *d = c->model->data;
  double v = 0;
  for (int32_t j = 0; j < c->n; ++j) v += d->obj[j] * point[j];
  return d->objsense < 0 ? -v : v;
}

}  // namespace

int cone_form_complete(Environment *env, ConeFormCompletion *c, const double *x, std::vector<double> *values,
                       bool *done) {
  *done = false;
  try {
    std::vector<double> point(x, x + c->n);
    point.resize(size_t(c->nf), 0.0);
    ConeCheck check;
    int st = cone_incumbent_repair(env, c->companion, c->ctype.data(), c->n, c->lb.data(), c->ub.data(), kNoBound,
                                   point, &check);
    if (st) return st;
    if (!check.accepted || point.size() < size_t(c->nf)) return 0;
    // The point is the searched problem's, its columns consistent with the
    // form's rows: it is not pulled inside the model's constraints here
    // (the model's answer is made from the search's at the end, see
    // cone_form_model_answer).
    // The barrier holds the form's rows to its own tolerance only (and a run
    // stopped short of optimality is taken with its point): the completed
    // point must hold on the model's rows, bounds and integrality as any
    // solution from outside the LP does.
    bool holds = false;
    if ((st = model_holds(env, c, point.data(), false, &holds))) return st;
    if (!holds) return 0;
    values->assign(size_t(c->ns), 0.0);
    if (c->pre) {
      if (crush_x(env, c->pre->linear, point.data(), values->data())) return 0;
    } else {
      std::copy(point.begin(), point.begin() + std::min(c->nf, c->ns), values->begin());
    }
    cone_disagg_complete(c->dis, values);
    *done = true;
    return 0;
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  }
}

int cone_form_model_answer(Environment *env, ConeFormCompletion *c, const double *x, std::vector<double> *answer,
                           bool *done) {
  *done = false;
  try {
    std::lock_guard<std::mutex> hold(c->lock);
    const double eprhs = kParamEprhs.get(env);
    std::vector<double> point(x, x + c->n);
    bool holds = false;
    if (int st = model_holds(env, c, point.data(), true, &holds)) return st;
    if (!holds) {
      // Its quadratic constraints missed by a little: the continuous columns
      // pulled inside them, and the repair from its integers (fixed, the
      // cone form solved by the barrier, pulled inside likewise). The pull
      // keeps the point's integers but may give up objective (a step across
      // a constraint of large terms moves every column in it), the repair
      // gives the best the integers allow: of the two that the model takes,
      // the one of the better objective is the answer, so that the run's
      // bound and its answer stay within the gap.
      std::vector<double> pulled = point;
      cone_pull_inside(c->model, c->ctype.data(), c->n, c->lb.data(), c->ub.data(), eprhs, pulled.data());
      bool pulled_holds = false;
      if (int st = model_holds(env, c, pulled.data(), true, &pulled_holds)) return st;
      point.resize(size_t(c->nf), 0.0);
      ConeCheck check;
      const int st = cone_incumbent_repair(env, c->companion, c->ctype.data(), c->n, c->lb.data(), c->ub.data(),
                                           kNoBound, point, &check);
      if (st && !is_limit(st)) return st;
      if (!st && check.accepted && point.size() >= size_t(c->n)) {
        cone_pull_inside(c->model, c->ctype.data(), c->n, c->lb.data(), c->ub.data(), eprhs, point.data());
        if (int st2 = model_holds(env, c, point.data(), true, &holds)) return st2;
      }
      if (pulled_holds && (!holds || model_objective(c, pulled.data()) <= model_objective(c, point.data()))) {
        point = std::move(pulled);
        holds = true;
      }
    }
    // An integer at 0 that is a factor of a quadratic term leaves the cone
    // form's fixed problem without an interior, so the search's point (and
    // any repair on the form) holds its continuous part only approximately:
    // the model itself solved with those integers fixed gives their optimum.
    if (!holds || cone_fixing_zeroes_a_term(c->model, c->ctype.data(), c->n, x)) {
      std::vector<double> exact;
      double value = 0;
      bool solved = false;
      const int st = cone_model_fixed_solve(env, c->model, c->ctype.data(), c->n, x, c->lb.data(), c->ub.data(),
                                            &exact, &value, &solved);
      if (st && !is_limit(st)) return st;
      bool exact_holds = false;
      if (!st && solved) {
        // The barrier holds a constraint of large terms to its relative
        // accuracy: pulled inside it like the others.
        cone_pull_inside(c->model, c->ctype.data(), c->n, c->lb.data(), c->ub.data(), eprhs, exact.data());
        if (int st2 = model_holds(env, c, exact.data(), true, &exact_holds)) return st2;
      }
      if (exact_holds && (!holds || model_objective(c, exact.data()) < model_objective(c, point.data()))) {
        point = std::move(exact);
        holds = true;
      }
    }
    if (!holds) return 0;
    answer->assign(point.begin(), point.begin() + c->n);
    for (int32_t j = 0; j < c->n; ++j)
      if (c->ctype[size_t(j)] == 'B' || c->ctype[size_t(j)] == 'I')
        (*answer)[size_t(j)] = std::nearbyint((*answer)[size_t(j)]);
    *done = true;
    return 0;
  } catch (const std::bad_alloc &) {
    return ZRVERR_NO_MEMORY;
  } catch (const std::system_error &) {
    return ZRVERR_NO_MEMORY;
  }
}

namespace {

// A searched point that breaks a cone, completed from its own integers (the
// model's columns, read back through the form's presolve when it has one).
struct FormRepair final : ConeRepair {
  std::shared_ptr<ConeFormCompletion> c;
  explicit FormRepair(std::shared_ptr<ConeFormCompletion> from) : c(std::move(from)) {}
  // x in the model's columns (first) and the form's: false when the way
  // back of the form's presolve refuses it.
  bool to_model(Environment *env, const double *x, std::vector<double> *model) {
    model->assign(size_t(std::max(c->nf, c->ns)), 0.0);
    if (c->pre) return cone_form_uncrush(env, c->pre, x, model->data()) == 0;
    std::copy(x, x + std::min(c->nf, c->ns), model->begin());
    return true;
  }
  int repair(Environment *env, const double *x, double *out, double *objective, int *done) override {
    *done = 0;
    try {
      std::lock_guard<std::mutex> hold(c->lock);
      std::vector<double> model;
      if (!to_model(env, x, &model)) return 0;
      std::vector<double> values;
      bool completed = false;
      const int st = cone_form_complete(env, c.get(), model.data(), &values, &completed);
      // A limit inside the repair refuses the point; the run's own limit
      // checks then stop the search.
      if (is_limit(st)) return 0;
      if (st) return st;
      if (!completed) return 0;
      double v = c->offset;
      for (int32_t j = 0; j < c->ns; ++j) v += c->obj[size_t(j)] * values[size_t(j)];
      std::copy(values.begin(), values.end(), out);
      *objective = c->sense * v;
      *done = 1;
      return 0;
    } catch (const std::bad_alloc &) {
      return ZRVERR_NO_MEMORY;
    } catch (const std::system_error &) {
      return ZRVERR_NO_MEMORY;
    }
  }
};

}  // namespace

std::shared_ptr<ConeRepair> cone_form_repair_of(std::shared_ptr<ConeFormCompletion> c) {
  if (!c) return nullptr;
  try {
    return std::make_shared<FormRepair>(std::move(c));
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}
