// Fixture of the reduction tests: a small LP loaded through the whole-model
// copy, its presolve record set up with the working problem loaded and the
// row activities computed, and the tools that judge a reduction from outside:
// the working problem solved as an LP of its own (presolve off), the record
// walk run on that solution, and a check of the walked values against the
// rows and bounds of the model as given.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/model_fixture.h"
#include "presolve/reductions/multi_line_reductions.h"
#include "presolve/postsolve/postsolve_records.h"
#include "presolve/driver/presolve.h"
#include "presolve/postsolve/unpresolve.h"
#include "runtime/channel.h"
#include "zarno.h"

// One case of a table: a model, the pass's status, the rows (count_rows) or
// columns left, the record kinds oldest first, the results text and the
// optimum (nan: not solved).
struct PassCase {
  const char *name;
  DenseModel m;
  int status;
  int left;
  std::vector<int> kinds;
  const char *message;
  double optimum;
};

class ReductionTest : public ModelTest {
 protected:
  std::string results;
  Problem *lp = nullptr;
  PresolveData *d = nullptr;
  DenseModel given;

  static void collect(void *handle, const char *text) { *static_cast<std::string *>(handle) += text; }

  void SetUp() override {
    ModelTest::SetUp();
    msg_add_func_destination(env, env->chan_results, &results, collect);
  }
  void TearDown() override {
    if (lp) {
      if (lp->presolve) lp->presolve->sync_state = 0;
      presolve_free_data(env, lp);
      lp_free(env, &lp);
    }
    ModelTest::TearDown();
  }

  TickCounter *ticks() { return env_counter(env); }

  // Runs each case through the pass: status, size, records and messages as
  // stated; with an optimum, the model, the working problem and the
  // walked-back point all reach it.
  void run_cases(const std::vector<PassCase> &cases, int (*pass)(Environment *, Problem *), bool count_rows) {
    for (auto &c : cases) {
      SCOPED_TRACE(c.name);
      start(c.m);
      results.clear();
      EXPECT_EQ(pass(env, lp), c.status);
      EXPECT_EQ(count_rows ? kept_rows() : kept_cols(), c.left);
      EXPECT_EQ(kinds(), c.kinds);
      EXPECT_EQ(results, c.message);
      if (!std::isnan(c.optimum)) {
        EXPECT_NEAR(solve(c.m), c.optimum, 1e-9);
        EXPECT_NEAR(working_optimum(), c.optimum, 1e-9);
        expect_postsolved_optimum(c.optimum);
      }
      next_case();
    }
  }

  // Releases the case's problem and starts afresh for the next case.
  void next_case() {
    TearDown();
    lp = nullptr;
    SetUp();
  }

  // Loads m and sets up its presolve record (REDUCE reduce, PRELINEAR on).
  void start(const DenseModel &m, int reduce = 3) {
    given = m;
    lp = empty();
    ASSERT_EQ(load(lp, m), 0);
    ASSERT_EQ(param_set_int(env, 1057, reduce), 0);
    ASSERT_EQ(presolve_setup(env, lp, 1, 0), 0);
    d = lp->presolve;
    ASSERT_NE(d, nullptr);
    presolve_reset_row_activity(d, ticks());
  }

  // Turns the loaded problem into a MIP of the given column types.
  void make_mip(const std::string &types) {
    d->is_mip = 1;
    d->col_type = static_cast<char *>(mem_calloc(static_cast<uint64_t>(d->col_capacity) + 1, 1));
    for (int32_t j = 0; j < d->col_count; ++j) d->col_type[j] = j < static_cast<int>(types.size()) ? types[j] : 'C';
  }

  int kept_rows() const {
    int n = 0;
    for (int32_t i = 0; i < d->row_count; ++i) n += d->row_active[i] >= 0;
    return n;
  }
  int kept_cols() const {
    int n = 0;
    for (int32_t j = 0; j < d->col_count; ++j) n += d->col_active[j] >= 0;
    return n;
  }
  // Record kinds on the main stack, oldest first.
  std::vector<int> kinds() const {
    std::vector<int> k;
    for (const PostsolveRecord *r = d->postsolve_stack; r; r = r->next) k.insert(k.begin(), r->kind);
    return k;
  }
  const PostsolveRecord *top() const { return d->postsolve_stack; }

  // Optimal objective of a model solved with presolve off; nan when the solve
  // does not end optimal.
  double solve(const DenseModel &m, std::vector<double> *x = nullptr) {
    Problem *p = empty("solve");
    EXPECT_EQ(load(p, m, false), 0);
    int preind = 1;
    param_get_int(env, 1030, &preind);
    param_set_int(env, 1030, 0);
    double obj = NAN;
    int st = ZRVlpopt(reinterpret_cast<ZRVENVptr>(env), reinterpret_cast<ZRVLPptr>(p));
    int stat = 0;
    if (st == 0) stat = ZRVgetstat(reinterpret_cast<ZRVENVptr>(env), reinterpret_cast<ZRVLPptr>(p));
    if (st == 0 && stat == 1) {
      ZRVgetobjval(reinterpret_cast<ZRVENVptr>(env), reinterpret_cast<ZRVLPptr>(p), &obj);
      if (x) {
        x->assign(static_cast<size_t>(m.ncols()), 0.0);
        if (m.ncols() > 0)
          ZRVgetx(reinterpret_cast<ZRVENVptr>(env), reinterpret_cast<ZRVLPptr>(p), x->data(), 0, m.ncols() - 1);
      }
    }
    param_set_int(env, 1030, preind);
    lp_free(env, &p);
    return obj;
  }

  // The working problem as an LP of its own: kept rows and columns, entries
  // in kept rows, the objective constant left out (see working_optimum).
  DenseModel working(std::vector<int32_t> *cols = nullptr, std::vector<int32_t> *rows = nullptr) const {
    DenseModel w;
    w.objsense = d->obj_sense > 0 ? 1 : -1;
    std::vector<int32_t> rmap(static_cast<size_t>(d->row_count), -1), cm, rm;
    for (int32_t i = 0; i < d->row_count; ++i)
      if (d->row_active[i] >= 0) {
        rmap[static_cast<size_t>(i)] = static_cast<int32_t>(rm.size());
        rm.push_back(i);
        w.rhs.push_back(d->row_rhs[i]);
        w.sense.push_back(d->row_sense[i]);
      }
    for (int32_t j = 0; j < d->col_count; ++j)
      if (d->col_active[j] >= 0) {
        cm.push_back(j);
        w.obj.push_back(d->col_obj[j]);
        w.lb.push_back(d->col_lb[j] <= -1e20 ? -1e30 : d->col_lb[j]);
        w.ub.push_back(d->col_ub[j] >= 1e20 ? 1e30 : d->col_ub[j]);
      }
    w.a.assign(rm.size(), std::vector<double>(cm.size(), 0.0));
    for (size_t c = 0; c < cm.size(); ++c) {
      int32_t j = cm[c];
      for (int64_t k = d->col_beg[j]; k < d->col_end[j]; ++k) {
        int32_t i = d->col_ind[k];
        if (d->row_active[i] > 0) w.a[static_cast<size_t>(rmap[static_cast<size_t>(i)])][c] = d->col_val[k];
      }
    }
    if (cols) *cols = cm;
    if (rows) *rows = rm;
    return w;
  }

  double working_optimum(std::vector<double> *x = nullptr) { return solve(working(), x) + d->obj_offset; }

  // Solves the working problem, walks the records back and returns the
  // values of the working columns (the model's columns first).
  std::vector<double> postsolved_x() {
    std::vector<int32_t> cm, rm;
    DenseModel w = working(&cm, &rm);
    std::vector<double> xr;
    double obj = solve(w, &xr);
    EXPECT_FALSE(std::isnan(obj));
    std::vector<double> x(static_cast<size_t>(d->col_count), 0.0), slack(static_cast<size_t>(d->row_count), 0.0);
    std::vector<int32_t> col_map(static_cast<size_t>(d->col_count), -1);
    for (size_t c = 0; c < cm.size() && c < xr.size(); ++c) {
      x[static_cast<size_t>(cm[c])] = xr[c];
      col_map[static_cast<size_t>(cm[c])] = static_cast<int32_t>(c);
    }
    for (int32_t j = 0; j < d->col_count; ++j)
      if (d->col_active[j] < 0 && d->col_status[j] == -1) x[static_cast<size_t>(j)] = d->orig_lb[j];
      else if (d->col_active[j] < 0 && d->col_status[j] == -2) x[static_cast<size_t>(j)] = d->orig_ub[j];
    for (size_t r = 0; r < rm.size(); ++r) {
      double act = 0.0;
      for (size_t c = 0; c < cm.size() && c < xr.size(); ++c) act += w.a[r][c] * xr[c];
      slack[static_cast<size_t>(rm[r])] = w.rhs[r] - act;
    }
    PostsolveWalk walk{};
    walk.x = x.data();
    walk.slack = slack.data();
    walk.solution_mode = 1;
    walk.sense = d->obj_sense;
    walk.epopt = d->opt_tol;
    walk.col_map = col_map.data();
    walk.orig_lb = d->orig_lb;
    walk.orig_ub = d->orig_ub;
    postsolve_walk(d->postsolve_stack, &walk);
    return x;
  }

  // Largest violation of the given model's rows and bounds by x.
  double violation(const std::vector<double> &x) const {
    double v = 0.0;
    for (int j = 0; j < given.ncols(); ++j) {
      v = std::fmax(v, given.lb[static_cast<size_t>(j)] - x[static_cast<size_t>(j)]);
      v = std::fmax(v, x[static_cast<size_t>(j)] - given.ub[static_cast<size_t>(j)]);
    }
    for (int i = 0; i < given.nrows(); ++i) {
      double act = 0.0;
      for (int j = 0; j < given.ncols(); ++j) act += given.a[static_cast<size_t>(i)][static_cast<size_t>(j)] * x[static_cast<size_t>(j)];
      double r = given.rhs[static_cast<size_t>(i)];
      char s = given.sense[static_cast<size_t>(i)];
      if (s == 'L') v = std::fmax(v, act - r);
      else if (s == 'G') v = std::fmax(v, r - act);
      else v = std::fmax(v, std::fabs(act - r));
    }
    return v;
  }
  double objective(const std::vector<double> &x) const {
    double o = 0.0;
    for (int j = 0; j < given.ncols(); ++j) o += given.obj[static_cast<size_t>(j)] * x[static_cast<size_t>(j)];
    return o;
  }
  // The postsolved point is feasible for the given model and attains opt.
  void expect_postsolved_optimum(double opt) {
    std::vector<double> x = postsolved_x();
    EXPECT_LE(violation(x), 1e-7);
    EXPECT_NEAR(objective(x), opt, 1e-7 * (1.0 + std::fabs(opt)));
  }
};

// A dense model from rows of coefficients.
inline DenseModel dense(int objsense, std::vector<double> obj, std::vector<double> lb, std::vector<double> ub,
                        std::vector<std::vector<double>> a, std::vector<char> sense, std::vector<double> rhs) {
  DenseModel m;
  m.objsense = objsense;
  m.obj = std::move(obj);
  m.lb = std::move(lb);
  m.ub = std::move(ub);
  m.a = std::move(a);
  m.sense = std::move(sense);
  m.rhs = std::move(rhs);
  for (int j = 0; j < m.ncols(); ++j) m.colnames.push_back(std::string(1, static_cast<char>('x' + (j % 3))) + (j >= 3 ? std::to_string(j) : ""));
  for (int i = 0; i < m.nrows(); ++i) m.rownames.push_back("r" + std::to_string(i + 1));
  return m;
}

constexpr double INF = 1e30;
