// Test-side harness of the LP solver sweeps: the list of public Netlib models
// with their published optima, a copy of a model's data taken through the
// exported interface before a solve, the solution read back after it, and an
// optimality check that uses only its own arithmetic on those arrays (primal
// feasibility, reduced costs, dual signs, complementarity, dual objective), so
// that a solver is judged by facts that do not come from the solver's own code.
//
// Used by the sweeps of tests/netlib and by any test that wants to know that
// an LP answer is really optimal. Header-only; the models are found through
// tests/test_data.h.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model/edit.h"
#include "model/problem.h"
#include "test_data.h"
#include "zarno.h"

// ---------------------------------------------------------------------------
// The models.

struct NetlibModel {
  std::string name;
  std::string path;  // the original file (fixed-column ones too)
  double optimum;    // published optimal objective
};

// Every model named in netlib/optima.tsv whose file is found (all of the
// shared collection, or the few bundled in tests/data without it), in the
// order of the file.
inline std::vector<NetlibModel> netlib_models() {
  std::vector<NetlibModel> out;
  const std::string optima = data_path("netlib/optima.tsv");
  static bool noted = false;
  if (!noted && optima.rfind(test_data_bundled_dir(), 0) == 0) {
    std::printf("[   NOTE   ] the public models are not in %s (set ZARNO_TEST_DATA): the Netlib sweeps run on the "
                "few models bundled in tests/data only\n",
                test_data_dir().c_str());
    noted = true;
  }
  std::ifstream in(optima);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    NetlibModel m;
    if (!(ss >> m.name >> m.optimum)) continue;
    const std::string rel = "netlib/" + m.name + ".mps.gz";
    if (!test_data_has(rel)) continue;
    m.path = data_path(rel);
    out.push_back(m);
  }
  return out;
}

// The models of a list that are present, looked up by name.
inline std::vector<NetlibModel> netlib_models_named(const std::vector<std::string> &names) {
  std::vector<NetlibModel> all = netlib_models(), out;
  for (const std::string &n : names)
    for (const NetlibModel &m : all)
      if (m.name == n) out.push_back(m);
  return out;
}

// A model name usable in a test name ('-' is not allowed there).
inline std::string netlib_test_name(const std::string &name) {
  std::string s = name;
  for (char &c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

// ---------------------------------------------------------------------------
// The model's data, in the caller's units.

struct LpArrays {
  int rows = 0, cols = 0;
  int objsen = 1;       // 1 minimize, -1 maximize
  double offset = 0.0;  // objective constant
  std::vector<double> obj, rhs, rng, lb, ub;
  std::vector<char> sense;
  std::vector<int> beg, ind;  // column-major matrix, beg has cols + 1 entries
  std::vector<double> val;
};

// Reads the model through the exported queries. A query the library does not
// offer yet (1811) is served from the problem's model data instead, which is
// in the caller's units as long as the problem is not scaled (before a solve).
inline int lp_arrays_read(ZRVENVptr env, ZRVLPptr lp, LpArrays *a) {
  const int m = ZRVgetnumrows(env, lp), n = ZRVgetnumcols(env, lp);
  a->rows = m;
  a->cols = n;
  a->obj.assign(n + 1, 0.0);
  a->lb.assign(n + 1, 0.0);
  a->ub.assign(n + 1, 0.0);
  a->rhs.assign(m + 1, 0.0);
  a->rng.assign(m + 1, 0.0);
  a->sense.assign(m + 1, 'E');
  Problem *p = lp;
  bool internal_ready = false;
  // The model data, made current, for the queries answered from it.
  auto data = [&]() -> const LpData * {
    if (!internal_ready) {
      if (!lp_is_valid(p) || lp_flush_pending(env, p) != 0 || lp_is_scaled(p)) return nullptr;
      internal_ready = true;
    }
    return p->data;
  };
  // Runs an exported query; when it is not offered, copies from the model data.
  auto query = [&](int status, auto &&fallback) -> int {
    if (status != ZRVERR_UNSUPPORTED) return status;
    const LpData *d = data();
    if (!d) return ZRVERR_UNSUPPORTED;
    fallback(d);
    return 0;
  };
  auto copy = [](std::vector<double> &dst, const double *src, int count) {
    if (src) std::copy(src, src + count, dst.begin());
  };
  int st = query(ZRVgetobj(env, lp, a->obj.data(), 0, n - 1), [&](const LpData *d) { copy(a->obj, d->obj, n); });
  if (!st) st = query(ZRVgetlb(env, lp, a->lb.data(), 0, n - 1), [&](const LpData *d) { copy(a->lb, d->lb, n); });
  if (!st) st = query(ZRVgetub(env, lp, a->ub.data(), 0, n - 1), [&](const LpData *d) { copy(a->ub, d->ub, n); });
  if (!st) st = query(ZRVgetrhs(env, lp, a->rhs.data(), 0, m - 1), [&](const LpData *d) { copy(a->rhs, d->rhs, m); });
  if (!st) st = query(ZRVgetrngval(env, lp, a->rng.data(), 0, m - 1), [&](const LpData *d) { copy(a->rng, d->rngval, m); });
  if (!st) {
    st = query(ZRVgetsense(env, lp, a->sense.data(), 0, m - 1),
               [&](const LpData *d) { std::copy(d->sense, d->sense + m, a->sense.begin()); });
  }
  if (!st) {
    int sen = ZRVgetobjsen(env, lp);
    if (sen == 1 || sen == -1) a->objsen = sen;
    else st = query(ZRVERR_UNSUPPORTED, [&](const LpData *d) { a->objsen = d->objsense; });
  }
  if (!st) st = query(ZRVgetcoef(env, lp, -1, -1, &a->offset), [&](const LpData *d) { a->offset = d->objoffset; });
  if (st) return st;
  // The matrix by columns.
  a->beg.assign(n + 1, 0);
  int nz = 0, surplus = 0;
  const int space = static_cast<int>(ZRVgetnumnz(env, lp));
  a->ind.assign(space + 1, 0);
  a->val.assign(space + 1, 0.0);
  if (n > 0) {
    st = ZRVgetcols(env, lp, &nz, a->beg.data(), a->ind.data(), a->val.data(), space, &surplus, 0, n - 1);
    if (st == ZRVERR_UNSUPPORTED) {
      const LpData *d = data();
      if (!d) return st;
      st = 0;
      nz = 0;
      for (int j = 0; j < n; ++j) {
        a->beg[j] = nz;
        for (int64_t q = d->matbeg[j]; q < d->matbeg[j] + d->matcnt[j]; ++q) {
          if (nz >= space) return ZRVERR_UNSUPPORTED;
          a->ind[nz] = d->matind[q];
          a->val[nz++] = d->matval[q];
        }
      }
    }
    if (st) return st;
  }
  a->beg[n] = nz;
  return 0;
}

// ---------------------------------------------------------------------------
// The solution, as the exported queries report it.

struct LpResult {
  int solstat = 0;
  double objval = 0.0;
  int primal_feasible = 0, dual_feasible = 0;
  std::vector<double> x, pi, slack, dj, ax;
};

inline int lp_result_read(ZRVENVptr env, ZRVLPptr lp, const LpArrays &a, LpResult *r) {
  r->x.assign(a.cols + 1, 0.0);
  r->dj.assign(a.cols + 1, 0.0);
  r->pi.assign(a.rows + 1, 0.0);
  r->slack.assign(a.rows + 1, 0.0);
  r->ax.assign(a.rows + 1, 0.0);
  int st = ZRVsolution(env, lp, &r->solstat, &r->objval, r->x.data(), r->pi.data(), r->slack.data(), r->dj.data());
  if (!st && a.rows > 0) st = ZRVgetax(env, lp, r->ax.data(), 0, a.rows - 1);
  if (!st) st = ZRVsolninfo(env, lp, nullptr, nullptr, &r->primal_feasible, &r->dual_feasible);
  return st;
}

// ---------------------------------------------------------------------------
// The optimality check.

// Lower and upper limit of the activity of row i.
inline std::pair<double, double> lp_row_limits(const LpArrays &a, int i) {
  const double inf = LP_INFBOUND, b = a.rhs[i];
  switch (a.sense[i]) {
    case 'L': return {-inf, b};
    case 'G': return {b, inf};
    case 'R': return a.rng[i] >= 0 ? std::make_pair(b, b + a.rng[i]) : std::make_pair(b + a.rng[i], b);
    default: return {b, b};
  }
}

// The largest violation of one kind and where it is.
struct KktWorst {
  explicit KktWorst(const char *w) : what(w) {}
  const char *what;
  double excess = 0.0;  // violation beyond its tolerance, relative to the tolerance
  int index = -1;
  std::string detail;
  void note(double violation, double allowed, int at, const std::string &text) {
    if (violation > allowed && violation / allowed > excess) {
      excess = violation / allowed;
      index = at;
      detail = text;
    }
  }
};

inline std::string kkt_fmt(const char *format, double a, double b, double c = 0.0) {
  char buf[256];
  std::snprintf(buf, sizeof buf, format, a, b, c);
  return buf;
}

// Checks that a reported solution is optimal for the model, each figure to
// tol relative to the size of the numbers it is made of: reported activities
// and slacks against A x, rows and columns within their limits, reduced costs
// equal to c - A'pi, duals of the sign their row or column allows
// (complementarity: a multiplier that is not zero needs its limit to be
// active), the objective equal to c'x and to the dual objective. Answers ""
// when everything holds, else one line per kind that fails, naming its worst
// entry.
inline std::string kkt_check(const LpArrays &a, const LpResult &r, double tol = 1e-6) {
  const int m = a.rows, n = a.cols;
  const double s = a.objsen, inf = LP_INFBOUND;
  auto finite = [&](double v) { return std::fabs(v) < inf; };
  KktWorst activity("row activity differs from A x"), slack("slack differs from the row activity"),
      row_bound("row outside its limits"), col_bound("column outside its bounds"),
      dj_resid("reduced cost differs from c - A'pi"), row_sign("row dual of the wrong sign or not complementary"),
      col_sign("reduced cost of the wrong sign or not complementary"), objective("objective differs from c'x"),
      dual_obj("dual objective differs from the primal objective");

  // Own activities, the magnitude of their terms, and A'pi.
  std::vector<double> act(m, 0.0), act_size(m, 0.0), atpi(n, 0.0), atpi_size(n, 0.0);
  double cmax = 0.0;
  for (int j = 0; j < n; ++j) {
    cmax = std::max(cmax, std::fabs(a.obj[j]));
    for (int q = a.beg[j]; q < a.beg[j + 1]; ++q) {
      const int i = a.ind[q];
      act[i] += a.val[q] * r.x[j];
      act_size[i] += std::fabs(a.val[q] * r.x[j]);
      atpi[j] += a.val[q] * r.pi[i];
      atpi_size[j] += std::fabs(a.val[q] * r.pi[i]);
    }
  }
  const double dual_tol = tol * (1.0 + cmax);

  double pobj = a.offset, pobj_size = std::fabs(a.offset);
  double dobj = a.offset;
  for (int j = 0; j < n; ++j) {
    const double x = r.x[j], lb = a.lb[j], ub = a.ub[j];
    pobj += a.obj[j] * x;
    pobj_size += std::fabs(a.obj[j] * x);
    const double lo_tol = tol * (1.0 + std::fabs(lb)), up_tol = tol * (1.0 + std::fabs(ub));
    if (finite(lb)) col_bound.note(lb - x, lo_tol, j, kkt_fmt("x %.10g below lower bound %.10g", x, lb));
    if (finite(ub)) col_bound.note(x - ub, up_tol, j, kkt_fmt("x %.10g above upper bound %.10g", x, ub));
    const double d = a.obj[j] - atpi[j];
    dj_resid.note(std::fabs(r.dj[j] - d), tol * (1.0 + std::fabs(a.obj[j]) + atpi_size[j]), j,
                  kkt_fmt("dj %.10g, c - A'pi %.10g", r.dj[j], d));
    // Minimization form: a positive s*dj needs x at its lower bound, a
    // negative one x at its upper bound.
    const double sd = s * r.dj[j], dtol = tol * (1.0 + std::fabs(a.obj[j]) + atpi_size[j]);
    const bool at_lower = finite(lb) && x <= lb + lo_tol, at_upper = finite(ub) && x >= ub - up_tol;
    if (!at_lower) col_sign.note(sd, dtol, j, kkt_fmt("dj %.10g with x %.10g above its lower bound %.10g", r.dj[j], x, lb));
    if (!at_upper) col_sign.note(-sd, dtol, j, kkt_fmt("dj %.10g with x %.10g below its upper bound %.10g", r.dj[j], x, ub));
    // Dual objective: the multiplier times the bound it rests on.
    double side = x;
    if (std::fabs(sd) > dtol) side = sd > 0 ? (finite(lb) ? lb : x) : (finite(ub) ? ub : x);
    dobj += r.dj[j] * side;
  }
  for (int i = 0; i < m; ++i) {
    const auto [lo, up] = lp_row_limits(a, i);
    const double ax = r.ax[i];
    activity.note(std::fabs(ax - act[i]), tol * (1.0 + act_size[i]), i,
                  kkt_fmt("reported %.10g, A x %.10g", ax, act[i]));
    const double expect = a.sense[i] == 'R' ? act[i] - a.rhs[i] : a.rhs[i] - act[i];
    slack.note(std::fabs(r.slack[i] - expect), tol * (1.0 + std::fabs(a.rhs[i]) + act_size[i]), i,
               kkt_fmt("slack %.10g, expected %.10g", r.slack[i], expect));
    const double lo_tol = tol * (1.0 + std::fabs(lo)), up_tol = tol * (1.0 + std::fabs(up));
    if (finite(lo)) row_bound.note(lo - act[i], lo_tol, i, kkt_fmt("A x %.10g below %.10g", act[i], lo));
    if (finite(up)) row_bound.note(act[i] - up, up_tol, i, kkt_fmt("A x %.10g above %.10g", act[i], up));
    // A row acts like a column with value A x: a positive s*pi needs the
    // lower limit active, a negative one the upper limit.
    const double sp = s * r.pi[i];
    const bool at_lower = finite(lo) && act[i] <= lo + lo_tol, at_upper = finite(up) && act[i] >= up - up_tol;
    if (!at_lower) row_sign.note(sp, dual_tol, i, kkt_fmt("pi %.10g with A x %.10g above its lower limit %.10g", r.pi[i], act[i], lo));
    if (!at_upper) row_sign.note(-sp, dual_tol, i, kkt_fmt("pi %.10g with A x %.10g below its upper limit %.10g", r.pi[i], act[i], up));
    double side = act[i];
    if (std::fabs(sp) > dual_tol) side = sp > 0 ? (finite(lo) ? lo : act[i]) : (finite(up) ? up : act[i]);
    dobj += r.pi[i] * side;
  }
  objective.note(std::fabs(r.objval - pobj), tol * (1.0 + pobj_size), -1,
                 kkt_fmt("reported %.12g, c'x %.12g", r.objval, pobj));
  dual_obj.note(std::fabs(dobj - pobj), tol * (1.0 + std::fabs(pobj)), -1,
                kkt_fmt("dual %.12g, primal %.12g", dobj, pobj));

  std::string out;
  for (const KktWorst *w : {&activity, &slack, &row_bound, &col_bound, &dj_resid, &row_sign, &col_sign, &objective,
                            &dual_obj}) {
    if (w->index < 0 && w->detail.empty()) continue;
    out += std::string(w->what) + (w->index >= 0 ? " at " + std::to_string(w->index) : "") + ": " + w->detail +
           kkt_fmt(" (%.3g times the tolerance)\n", w->excess, 0.0);
  }
  return out;
}

// The largest primal and dual infeasibilities of a reported solution on the
// model's own data, in absolute terms as the user's tolerances state them:
// columns outside their bounds and rows (A x summed here) outside their
// limits; reduced costs c - A'pi (summed here, not the reported ones) and row
// duals of the wrong sign where the column or row is not within the
// feasibility tolerance of the bound that allows that sign.
struct LpInfeasibility {
  double primal = 0.0, dual = 0.0;
  std::string primal_at, dual_at;  // "column j" or "row i" of each maximum
};

inline LpInfeasibility lp_infeasibility(const LpArrays &a, const LpResult &r, double feas_tol) {
  const int m = a.rows, n = a.cols;
  const double s = a.objsen, inf = LP_INFBOUND;
  auto finite = [&](double v) { return std::fabs(v) < inf; };
  std::vector<double> act(m, 0.0), atpi(n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int q = a.beg[j]; q < a.beg[j + 1]; ++q) {
      act[a.ind[q]] += a.val[q] * r.x[j];
      atpi[j] += a.val[q] * r.pi[a.ind[q]];
    }
  LpInfeasibility out;
  // One variable (column value or row activity) with its limits and its
  // multiplier in minimization form.
  auto judge = [&](double v, double lo, double up, double mult, const std::string &where) {
    const double p = std::max(finite(lo) ? lo - v : 0.0, finite(up) ? v - up : 0.0);
    if (p > out.primal) out.primal = p, out.primal_at = where;
    // A positive multiplier needs the lower limit active, a negative one the upper.
    double d = 0.0;
    if (!(finite(lo) && v <= lo + feas_tol)) d = std::max(d, mult);
    if (!(finite(up) && v >= up - feas_tol)) d = std::max(d, -mult);
    if (d > out.dual) out.dual = d, out.dual_at = where;
  };
  for (int j = 0; j < n; ++j) judge(r.x[j], a.lb[j], a.ub[j], s * (a.obj[j] - atpi[j]), "column " + std::to_string(j));
  for (int i = 0; i < m; ++i) {
    const auto [lo, up] = lp_row_limits(a, i);
    judge(act[i], lo, up, s * r.pi[i], "row " + std::to_string(i));
  }
  return out;
}

// "" when a solution meets the feasibility and optimality tolerances on the
// model's data, else what it misses. The sums here and the solver's differ
// by round-off, which the allowance of 1e-9 covers.
inline std::string tolerance_check(const LpArrays &a, const LpResult &r, double feas_tol, double opt_tol) {
  const LpInfeasibility f = lp_infeasibility(a, r, feas_tol);
  std::string out;
  if (f.primal > feas_tol + 1e-9) out += kkt_fmt("primal infeasibility %.3g above %.3g", f.primal, feas_tol) + " at " + f.primal_at + "\n";
  if (f.dual > opt_tol + 1e-9) out += kkt_fmt("dual infeasibility %.3g above %.3g", f.dual, opt_tol) + " at " + f.dual_at + "\n";
  return out;
}

// Relative difference of a value from a reference, for objective checks.
inline double netlib_rel_diff(double value, double reference) {
  return std::fabs(value - reference) / std::max(1.0, std::fabs(reference));
}

// ---------------------------------------------------------------------------
// One solve of one model, checked.

using LpOptimizer = int (*)(ZRVENVptr, ZRVLPptr);

struct NetlibRun {
  std::string skip;     // not empty: the answer could not be judged in full, and why
  std::string failure;  // not empty: what was wrong with the answer
  double seconds = 0.0;
  int solstat = 0;
  double objval = 0.0;
};

// Reads the model, sets the integer parameters (presolve stays at its
// default, on, unless they switch it off), runs the optimizer and checks status 1, the objective against the
// published optimum to tol relative, and the optimality of the solution.
// With user_tol above 0 the solution must also meet that feasibility and
// optimality tolerance in absolute terms (tolerance_check).
inline NetlibRun netlib_solve_checked(const NetlibModel &model, LpOptimizer optimize,
                                      const std::vector<std::pair<int, int>> &int_params = {}, double tol = 1e-6,
                                      double user_tol = 0.0) {
  NetlibRun run;
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) {
    run.failure = "environment not opened: " + std::to_string(st);
    return run;
  }
  ZRVLPptr lp = ZRVcreateprob(env, &st, model.name.c_str());
  LpArrays a;
  LpResult r;
  if (!lp) run.failure = "problem not created: " + std::to_string(st);
  for (const auto &[number, value] : int_params)
    if (run.failure.empty() && (st = ZRVsetintparam(env, number, value)) != 0)
      run.failure = "parameter " + std::to_string(number) + " = " + std::to_string(value) + ": " + std::to_string(st);
  if (run.failure.empty() && (st = ZRVreadcopyprob(env, lp, model.path.c_str(), nullptr)) != 0)
    run.failure = "read of " + model.path + ": " + std::to_string(st);
  if (run.failure.empty() && (st = lp_arrays_read(env, lp, &a)) != 0)
    run.failure = "model data not read: " + std::to_string(st);
  if (run.failure.empty()) {
    auto t0 = std::chrono::steady_clock::now();
    st = optimize(env, lp);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (st == ZRVERR_UNSUPPORTED) run.skip = "the optimizer is not built yet (1811)";
    else if (st) run.failure = "optimizer returned " + std::to_string(st);
  }
  if (run.failure.empty() && run.skip.empty()) {
    st = lp_result_read(env, lp, a, &r);
    if (st == ZRVERR_UNSUPPORTED) {
      // Without the solution queries only the status and the objective (kept
      // in the caller's sense) can be judged, from the problem's records.
      run.solstat = lp->solstat;
      run.objval = lp->solution ? lp->solution->objective : NAN;
      if (run.solstat != 1 || netlib_rel_diff(run.objval, model.optimum) > tol)
        run.failure = "status " + std::to_string(run.solstat) +
                      kkt_fmt(", objective %.12g, published optimum %.12g", run.objval, model.optimum);
      else
        run.skip = "status and objective right; the optimality check needs the solution queries (1811)";
    } else if (st) {
      run.failure = "solution not read: " + std::to_string(st);
    }
  }
  if (run.failure.empty() && run.skip.empty()) {
    run.solstat = r.solstat;
    run.objval = r.objval;
    if (r.solstat != 1) {
      run.failure = "status " + std::to_string(r.solstat) + ", objective " + kkt_fmt("%.12g", r.objval, 0.0);
    } else {
      if (netlib_rel_diff(r.objval, model.optimum) > tol)
        run.failure += kkt_fmt("objective %.12g, published optimum %.12g\n", r.objval, model.optimum);
      if (!r.primal_feasible || !r.dual_feasible)
        run.failure += "feasibility flags " + std::to_string(r.primal_feasible) + "/" +
                       std::to_string(r.dual_feasible) + " on an optimal status\n";
      run.failure += kkt_check(a, r, tol);
      if (user_tol > 0.0) run.failure += tolerance_check(a, r, user_tol, user_tol);
    }
  }
  if (lp) ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
  return run;
}
