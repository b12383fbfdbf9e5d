// Probing one binary column: hand-worked models for what the two trials
// prove (cliques with and without the LP filter, an aggregation, the lists
// of a failed trial, a common bound, nothing learned at a node), the
// reduced-cost test on a solved LP, and random small MIPs checked by
// enumeration: every bound, clique, implication and aggregation probing
// keeps holds at every feasible point, and a node probe undoes its trials
// exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "../mip_fixture.h"
#include "mip/incumbent/incumbent.h"
#include "mip/incumbent/root_bound_fixing.h"
#include "mip/prop/aggregation_forest.h"
#include "mip/prop/probe_column.h"
#include "probe_fixture.h"
#include "runtime/errors.h"

namespace {

using Change = std::tuple<int32_t, char, double>;  // column, sense, value

// What probe_column needs beyond the box: the four trails over its bounds,
// the result and row-slack lists, the scratch, a clique table to learn into
// (the box's own when it has one) and an aggregation forest.
struct Prober {
  ProbeBox &box;
  RevArray rev[4];
  std::vector<int32_t> scratch, cols, slack_rows, slack_trials;
  std::vector<char> senses;
  std::vector<double> values, slack_values;
  ProbeResultList list{};
  ProbeSlackList slacks{};
  CliqueTable *own_cliques = nullptr;
  AggForest *forest = nullptr;
  int64_t fixed = 0, tightened = 0;
  int32_t failed = -2;

  explicit Prober(ProbeBox &b) : box(b) {
    const int32_t n = box.n, m = box.m;
    for (int k = 0; k < 4; ++k) {
      prop_rev_clear(&rev[k]);
      EXPECT_EQ(prop_rev_create(box.env, &rev[k], n + m, k < 2 ? box.lower.data() : box.upper.data()), 0);
    }
    scratch.assign(std::max(n, 2 * m) + 1, 0);
    cols.assign(2 * n, 0), senses.assign(2 * n, 0), values.assign(2 * n, 0);
    list = {0, 2 * n, cols.data(), senses.data(), values.data()};
    slack_rows.assign(2 * m + 2, 0), slack_trials.assign(2 * m + 2, 0), slack_values.assign(2 * m + 2, 0);
    slacks = {0, 2 * m + 2, slack_rows.data(), slack_trials.data(), slack_values.data()};
    if (!box.cliques) {
      EXPECT_EQ(clique_table_create(&own_cliques, n, 1, &box.ticks), 0);
      box.w.view.cliques = own_cliques;
    }
    box.w.new_cliques = box.w.view.cliques;
    box.w.new_impls = box.impls;
    EXPECT_EQ(prop_agg_create(&forest, m, n, 0, &box.ticks), 0);
    box.w.aggs = forest;
  }
  ~Prober() {
    for (auto &r : rev) prop_rev_free(box.env, &r);
    clique_table_free(&own_cliques);
    prop_agg_free(&forest);
  }
  CliqueTable *cliques() const { return box.w.view.cliques; }

  int probe(int32_t j, int32_t level, const double *lp_x = nullptr, const Problem *lp = nullptr,
            bool with_slacks = false, int64_t clique_budget = int64_t(1) << 40) {
    return probe_column(box.env, lp, &box.w, rev, &box.rq, &box.lq, lp_x, j, level, &failed, &fixed, &tightened,
                        scratch.data(), &list, with_slacks ? &slacks : nullptr, nullptr, clique_budget);
  }
  std::vector<Change> changes() const {
    std::vector<Change> out;
    for (int32_t e = 0; e < list.count; ++e) out.emplace_back(list.cols[e], list.senses[e], list.values[e]);
    return out;
  }
  std::vector<std::vector<int32_t>> probing_cliques() const {
    std::vector<std::vector<int32_t>> out;
    for (int32_t c = 0; c < clique_table_count(cliques()); ++c) {
      if (clique_table_kind_of(cliques(), c) != CLIQUE_KIND_PROBING) continue;
      const int32_t *l = clique_table_literals_of(cliques(), c);
      out.emplace_back(l, l + clique_table_size_of(cliques(), c));
    }
    return out;
  }
};

// Sorted copy: lists are compared as sets of changes.
std::vector<Change> sorted(std::vector<Change> v) {
  std::sort(v.begin(), v.end());
  return v;
}

ProbeBox::Row row(std::vector<double> a, char sense, double rhs) { return {std::move(a), sense, rhs}; }

class ProbeColumnTest : public MipTest {};

// The models of the column probe's cases, each probed on column 0.
struct Case {
  const char *name;
  std::string types;
  std::vector<double> lower, upper;
  std::vector<ProbeBox::Row> rows;
  int32_t level;
  std::vector<double> lp_x;  // empty: no LP point
  int32_t failed;
  std::vector<Change> list;                    // forced changes, as a set
  std::vector<std::pair<int32_t, double>> lower_after, upper_after;  // bounds after the call
  std::function<void(const Prober &)> check;   // what was learned
  int64_t clique_budget = int64_t(1) << 40;
};

TEST_F(ProbeColumnTest, WhatTheTrialsProve) {
  auto no_impls = [](const Prober &p) { EXPECT_EQ(impl_count(p.box.impls), 0); };
  const std::vector<Case> cases = {
      {"x <= y: the trial at 1 forces y; the LP point 0.6/0.4 violates {x, -y} by 0.2, so the pair is kept",
       "BB", {0, 0}, {1, 1}, {row({1, -1}, 'L', 0)}, 0, {0.6, 0.4}, -1, {}, {}, {},
       [&](const Prober &p) {
         EXPECT_EQ(p.probing_cliques(), (std::vector<std::vector<int32_t>>{{1, -2}}));
         no_impls(p);  // y is binary: its bound is a clique, not an implication
       }},
      {"x <= y without an LP point: the pair is kept", "BB", {0, 0}, {1, 1}, {row({1, -1}, 'L', 0)}, 0, {}, -1, {},
       {}, {}, [](const Prober &p) { EXPECT_EQ(p.probing_cliques().size(), 1u); }},
      {"x <= y with the clique table at its literal budget: no clique", "BB", {0, 0}, {1, 1},
       {row({1, -1}, 'L', 0)}, 0, {}, -1, {}, {}, {},
       [](const Prober &p) { EXPECT_TRUE(p.probing_cliques().empty()); }, 0},
      {"x <= y with an LP point that satisfies the pair (0.2 + 0.1 - 1): no clique", "BB", {0, 0}, {1, 1},
       {row({1, -1}, 'L', 0)}, 0, {0.2, 0.9}, -1, {}, {}, {},
       [](const Prober &p) { EXPECT_TRUE(p.probing_cliques().empty()); }},
      {"y = 10x through y <= 10x and y >= 10x: y is aggregated as 0 + 10x and implied by both trials", "BC", {0, 0},
       {1, 10}, {row({-10, 1}, 'L', 0), row({-10, 1}, 'G', 0)}, 0, {}, -1, {}, {{1, 0}}, {{1, 10}},
       [](const Prober &p) {
         double a = 0, b = 0;
         EXPECT_EQ(prop_agg_find(p.forest, 1, &a, &b, nullptr), 0);
         EXPECT_EQ(a, 10);
         EXPECT_EQ(b, 0);
         EXPECT_EQ(prop_agg_count(p.forest), 1);
         EXPECT_EQ(impl_count(p.box.impls), 2);  // x = 0 => y <= 0, x = 1 => y >= 10
       }},
      {"the trial at 0 is infeasible: the list is (x, 'L', 1) alone and the trial at 1 never runs", "BB", {0, 0},
       {1, 1}, {row({1, 1}, 'G', 2)}, -1, {}, 0, {{0, 'L', 1.0}}, {{0, 0}, {1, 0}}, {},
       [](const Prober &p) {
         EXPECT_EQ(p.rev[1].undone_len + p.rev[1].trail_len + p.rev[3].undone_len + p.rev[3].trail_len, 0);
       }},
      {"the trial at 0 is infeasible at the root: x is fixed at 1 and y follows through x <= y", "BB", {0, 0},
       {1, 1}, {row({1, 0}, 'G', 0.5), row({1, -1}, 'L', 0)}, 0, {}, 0, {{0, 'L', 1.0}}, {{0, 1}, {1, 1}}, {},
       nullptr},
      {"the trial at 1 is infeasible after the trial at 0 tightened three bounds: those three and x <= 0", "BBBB",
       {0, 0, 0, 0}, {1, 1, 1, 1},
       {row({1, 1, 0, 0}, 'G', 1), row({1, 0, 1, 0}, 'G', 1), row({1, 0, 0, 1}, 'G', 1), row({1, 0, 0, 0}, 'L', 0.5)},
       -1, {}, 1, {{1, 'L', 1.0}, {2, 'L', 1.0}, {3, 'L', 1.0}, {0, 'U', 0.0}}, {{1, 0}}, {{0, 1}}, nullptr},
      {"the same at the root: the four changes are applied", "BBBB", {0, 0, 0, 0}, {1, 1, 1, 1},
       {row({1, 1, 0, 0}, 'G', 1), row({1, 0, 1, 0}, 'G', 1), row({1, 0, 0, 1}, 'G', 1), row({1, 0, 0, 0}, 'L', 0.5)},
       0, {}, 1, {{1, 'L', 1.0}, {2, 'L', 1.0}, {3, 'L', 1.0}, {0, 'U', 0.0}}, {{1, 1}, {2, 1}, {3, 1}}, {{0, 0}},
       nullptr},
      {"k >= 2 - 2x and k >= 5x: the trials raise k to 2 and to 5, the weaker bound 2 becomes global", "BI",
       {0, 0}, {1, 10}, {row({2, 1}, 'G', 2), row({-5, 1}, 'G', 0)}, 0, {}, -1, {{1, 'L', 2.0}}, {{1, 2}}, {{1, 10}},
       [](const Prober &p) {
         // x = 1 => k >= 5 stays an implication (k is not binary).
         bool found = false;
         for (int64_t e = 0; e < impl_count(p.box.impls); ++e) {
           int32_t z, v, y;
           char s;
           double b;
           uint32_t tag;
           impl_get_entry(p.box.impls, e, &z, &v, &y, &s, &b, &tag);
           found |= z == 0 && v == 1 && y == 1 && s == 'L' && b == 5 && tag == 0;
         }
         EXPECT_TRUE(found);
       }},
      {"the common bound at a node is returned, not applied", "BI", {0, 0}, {1, 10},
       {row({2, 1}, 'G', 2), row({-5, 1}, 'G', 0)}, -1, {}, -1, {{1, 'L', 2.0}}, {{1, 0}}, {}, nullptr},
      {"a node learns nothing: no clique, implication or aggregation from x <= y and z = 10x", "BBC", {0, 0, 0},
       {1, 1, 10}, {row({1, -1, 0}, 'L', 0), row({-10, 0, 1}, 'L', 0), row({-10, 0, 1}, 'G', 0)}, -1, {0.6, 0.4, 5},
       -1, {}, {{2, 0}}, {{2, 10}},
       [](const Prober &p) {
         EXPECT_TRUE(p.probing_cliques().empty());
         EXPECT_EQ(impl_count(p.box.impls), 0);
         EXPECT_EQ(prop_agg_count(p.forest), 0);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ProbeBox box;
    box.types = c.types;
    box.lower = c.lower;
    box.upper = c.upper;
    box.rows = c.rows;
    box.want_implications();
    ASSERT_TRUE(box.finish(env));
    Prober p(box);
    EXPECT_EQ(p.probe(0, c.level, c.lp_x.empty() ? nullptr : c.lp_x.data(), nullptr, false, c.clique_budget), 0);
    EXPECT_EQ(p.failed, c.failed);
    EXPECT_EQ(sorted(p.changes()), sorted(c.list));
    if (c.failed == 1) {  // trial 0's lower bounds come before its upper bounds
      const auto l = p.changes();
      EXPECT_TRUE(std::is_partitioned(l.begin(), l.end(), [](const Change &x) { return std::get<1>(x) == 'L'; }));
    }
    for (auto [k, v] : c.lower_after) EXPECT_EQ(box.lower[k], v) << "lower bound of column " << k;
    for (auto [k, v] : c.upper_after) EXPECT_EQ(box.upper[k], v) << "upper bound of column " << k;
    if (c.check) c.check(p);
  }
}

// x + y = 1 and x - y = 0 have no integer point: the trial at 0 fails (y
// must be 1 and 0), and applying x = 1 fails the same way, which proves the
// problem infeasible (no incumbent: 103).
TEST_F(ProbeColumnTest, ResultsThatEmptyTheBoxEndTheRun) {
  for (const bool with_incumbent : {false, true}) {
    SCOPED_TRACE(with_incumbent ? "with an incumbent: 101" : "without an incumbent: 103");
    ProbeBox box;
    box.types = "BB";
    box.lower = {0, 0};
    box.upper = {1, 1};
    box.rows = {row({1, 1}, 'E', 1), row({1, -1}, 'E', 0)};
    box.want_implications();
    ASSERT_TRUE(box.finish(env));
    IncumbentState *inc = nullptr;
    ASSERT_EQ(incumbent_state_create_for(env, 2, 1, 0, 0, &inc), 0);
    int32_t accepted = 0;
    if (with_incumbent) {
      ASSERT_EQ(incumbent_update_simple(inc, env, 0, 0, 0, 0, 3.0, 0, 0, &accepted), 0);
    }
    box.w.view.incumbent = inc;
    {
      Prober p(box);
      EXPECT_EQ(p.probe(0, 0), with_incumbent ? ZRV_MIP_OPTIMAL : ZRV_MIP_INFEASIBLE);
      EXPECT_EQ(p.failed, 0);
    }
    incumbent_state_free(&inc, nullptr);
  }
}

// A random small MIP: 8 binaries and 3 integers with four values each, six
// rows of 2 to 5 entries with coefficients in -3..3 made feasible at a
// random point, in half of the models a planted pair x_a = x_b or
// x_a + x_b = 1; with every feasible point, found by enumeration.
struct RandomModel {
  std::string types;
  std::vector<double> lower, upper;
  std::vector<ProbeBox::Row> rows;
  std::vector<std::vector<double>> points;
};

double activity(const ProbeBox::Row &r, const std::vector<double> &x) {
  double s = 0;
  for (size_t k = 0; k < x.size(); ++k) s += r.a[k] * x[k];
  return s;
}
bool satisfies(const ProbeBox::Row &r, const std::vector<double> &x) {
  const double a = activity(r, x);
  return r.sense == 'L' ? a <= r.rhs + 1e-9 : r.sense == 'G' ? a >= r.rhs - 1e-9 : std::fabs(a - r.rhs) <= 1e-9;
}

RandomModel random_model(std::mt19937 &rng) {
  RandomModel m;
  const int32_t n = 11;
  m.types = "BBBBBBBBIII";
  for (int32_t j = 0; j < n; ++j) {
    const double l = j < 8 ? 0.0 : double(int(rng() % 2)) - 1.0;
    m.lower.push_back(l);
    m.upper.push_back(j < 8 ? 1.0 : l + 3.0);
  }
  std::vector<double> at(n);
  for (int32_t j = 0; j < n; ++j) at[j] = m.lower[j] + double(rng() % int(m.upper[j] - m.lower[j] + 1));
  for (int32_t i = 0; i < 6; ++i) {
    std::vector<double> a(n, 0.0);
    const int32_t len = 2 + int32_t(rng() % 4);
    for (int32_t e = 0; e < len; ++e) {
      const int32_t c = int32_t(rng() % 7) - 3;
      a[rng() % n] = c == 0 ? 1 : c;
    }
    const char sense = rng() % 2 ? 'L' : 'G';
    ProbeBox::Row r{a, sense, 0.0};
    const double slack = double(rng() % 3);
    r.rhs = activity(r, at) + (sense == 'L' ? slack : -slack);
    m.rows.push_back(r);
  }
  if (rng() % 2) {
    const int32_t x = int32_t(rng() % 8), y = (x + 1 + int32_t(rng() % 7)) % 8;
    std::vector<double> a(n, 0.0);
    const bool same = rng() % 2;
    a[x] = 1;
    a[y] = same ? -1 : 1;
    ProbeBox::Row r{a, 'E', 0.0};
    r.rhs = activity(r, at);
    if (r.rhs == 0 || r.rhs == 1 || r.rhs == -1) m.rows.push_back(r);
  }
  std::vector<double> x(m.lower);
  std::function<void(int32_t)> walk = [&](int32_t j) {
    if (j == n) {
      for (const auto &r : m.rows)
        if (!satisfies(r, x)) return;
      m.points.push_back(x);
      return;
    }
    for (double v = m.lower[j]; v <= m.upper[j]; v += 1) x[j] = v, walk(j + 1);
  };
  walk(0);
  return m;
}

// The value of variable y (a column, or the slack of row y - n) at point x.
double variable_value(const RandomModel &m, int32_t y, const std::vector<double> &x) {
  const int32_t n = int32_t(m.types.size());
  if (y < n) return x[y];
  const ProbeBox::Row &r = m.rows[y - n];
  return r.sense == 'G' ? activity(r, x) - r.rhs : r.rhs - activity(r, x);
}

// Every feasible point lies in the box and satisfies every clique,
// implication and aggregation the probes kept.
void expect_points_hold(Prober &p, const RandomModel &m) {
  const ProbeBox &box = p.box;
  const int32_t n = box.n;
  for (const auto &x : m.points) {
    for (int32_t k = 0; k < n; ++k) {
      ASSERT_GE(x[k], box.lower[k] - 1e-9) << "column " << k;
      ASSERT_LE(x[k], box.upper[k] + 1e-9) << "column " << k;
    }
    for (int32_t c = 0; c < clique_table_count(p.cliques()); ++c) {
      const int32_t *l = clique_table_literals_of(p.cliques(), c);
      int32_t on = 0;
      for (int32_t e = 0; e < clique_table_size_of(p.cliques(), c); ++e)
        on += (l[e] > 0 ? x[l[e] - 1] : 1 - x[-l[e] - 1]) > 0.5;
      ASSERT_LE(on, 1) << "clique " << c;
    }
    for (int64_t e = 0; e < impl_count(box.impls); ++e) {
      int32_t z, v, y;
      char s;
      double b;
      uint32_t tag;
      impl_get_entry(box.impls, e, &z, &v, &y, &s, &b, &tag);
      if (std::fabs(b) >= IMPL_INVALID_BOUND || std::fabs(x[z] - v) > 0.5) continue;
      const double value = variable_value(m, y, x);
      if (s == 'L') ASSERT_GE(value, b - 1e-9) << "x" << z << " = " << v << " => var " << y << " >= " << b;
      else ASSERT_LE(value, b + 1e-9) << "x" << z << " = " << v << " => var " << y << " <= " << b;
    }
    for (int32_t k = 0; k < n; ++k) {
      double a = 1, b = 0;
      const int32_t r = prop_agg_find(p.forest, k, &a, &b, nullptr);
      ASSERT_NEAR(x[k], a * x[r] + b, 1e-9) << "column " << k << " through " << r;
    }
  }
}

// The kept activities equal those over the bounds now (within rounding).
void expect_activities_current(ProbeBox &box) {
  for (int32_t i = 0; i < box.m; ++i) {
    double amin, amax;
    int32_t imin, imax;
    box.fresh_activity(i, &amin, &imin, &amax, &imax);
    ASSERT_EQ(box.inf_min[i], imin) << "row " << i;
    ASSERT_EQ(box.inf_max[i], imax) << "row " << i;
    ASSERT_NEAR(box.act_min[i], amin, 1e-9) << "row " << i;
    ASSERT_NEAR(box.act_max[i], amax, 1e-9) << "row " << i;
  }
}

TEST_F(ProbeColumnTest, RandomModelsAgreeWithEnumeration) {
  std::mt19937 rng(20261229);
  int64_t learned = 0, forced = 0, aggregated = 0, models = 0;
  while (models < 40) {
    RandomModel m = random_model(rng);
    if (m.points.empty()) continue;
    ++models;
    SCOPED_TRACE("model " + std::to_string(models));
    ProbeBox box;
    box.types = m.types;
    box.lower = m.lower;
    box.upper = m.upper;
    box.rows = m.rows;
    box.want_implications();
    ASSERT_TRUE(box.finish(env));
    Prober p(box);
    for (int32_t j = 0; j < 8; ++j) {
      if (box.lower[j] == box.upper[j]) continue;
      SCOPED_TRACE("column " + std::to_string(j));
      // A node probe leaves bounds and activities as they were, and what
      // it returns holds at every feasible point.
      const std::vector<double> lo(box.lower), up(box.upper), amin(box.act_min), amax(box.act_max);
      const std::vector<int32_t> imin(box.inf_min), imax(box.inf_max);
      ASSERT_EQ(p.probe(j, -1), 0);
      ASSERT_EQ(box.lower, lo);
      ASSERT_EQ(box.upper, up);
      ASSERT_EQ(box.inf_min, imin);
      ASSERT_EQ(box.inf_max, imax);
      for (int32_t i = 0; i < box.m; ++i) {
        ASSERT_NEAR(box.act_min[i], amin[i], 1e-9);
        ASSERT_NEAR(box.act_max[i], amax[i], 1e-9);
      }
      for (const auto &[k, s, v] : p.changes())
        for (const auto &x : m.points)
          ASSERT_TRUE(s == 'L' ? x[k] >= v - 1e-9 : x[k] <= v + 1e-9) << k << s << v;
      // The root probe applies and learns.
      const int64_t before = impl_count(box.impls) + clique_table_count(p.cliques());
      ASSERT_EQ(p.probe(j, 0, nullptr, nullptr, true), 0);
      forced += p.list.count;
      learned += impl_count(box.impls) + clique_table_count(p.cliques()) - before;
      expect_points_hold(p, m);
      expect_activities_current(box);
    }
    aggregated += prop_agg_count(p.forest);
  }
  // The models exercise every kind of result.
  EXPECT_GT(forced, 0);
  EXPECT_GT(learned, 0);
  EXPECT_GT(aggregated, 0);
}

// The row slacks a trial forces hold at every feasible point with the
// probed column at the trial value, and the list is the same whatever the
// scratch held before: stale positions that point into the list being built
// must not drop or repeat a row.
TEST_F(ProbeColumnTest, RowSlacksHoldAndIgnoreStaleScratch) {
  std::mt19937 rng(20261230);
  int64_t models = 0, slacks = 0;
  using Slack = std::tuple<int32_t, int32_t, double>;  // row, trial, slack
  while (models < 30) {
    RandomModel m = random_model(rng);
    if (m.points.empty()) continue;
    ++models;
    SCOPED_TRACE("model " + std::to_string(models));
    ProbeBox box;
    box.types = m.types;
    box.lower = m.lower;
    box.upper = m.upper;
    box.rows = m.rows;
    ASSERT_TRUE(box.finish(env));
    Prober p(box);
    const int32_t n = box.n, R = box.m;
    for (int32_t j = 0; j < 8; ++j) {
      if (box.lower[j] == box.upper[j]) continue;
      SCOPED_TRACE("column " + std::to_string(j));
      std::vector<std::vector<Slack>> seen;
      for (int fill = 0; fill < 3; ++fill) {
        // Clean, every position naming slot 0, and positions cycling over
        // the first slots with the list part naming rows.
        for (size_t k = 0; k < p.scratch.size(); ++k)
          p.scratch[k] = fill == 0 ? -1 : fill == 1 ? 0 : int32_t(k % 3) % std::max<int32_t>(R, 1);
        ASSERT_EQ(p.probe(j, -1, nullptr, nullptr, true), 0);
        std::vector<Slack> got;
        for (int32_t e = 0; e < p.slacks.count; ++e)
          got.emplace_back(p.slacks.rows[e], p.slacks.trials[e], p.slacks.slacks[e]);
        seen.push_back(got);
      }
      EXPECT_EQ(seen[1], seen[0]);
      EXPECT_EQ(seen[2], seen[0]);
      for (const auto &[row, trial, s] : seen[0]) {
        ASSERT_GE(row, 0);
        ASSERT_LT(row, R);
        for (const auto &x : m.points)
          if (x[j] == trial) ASSERT_GE(variable_value(m, n + row, x), s - 1e-9) << "row " << row << " trial " << trial;
      }
      slacks += int64_t(seen[0].size());
    }
  }
  EXPECT_GT(slacks, 0);
}

// min cx + y with y >= 2, x binary, y in [0, 10]. With c = 5 the LP optimum
// 2 has x at its lower bound with reduced cost 5, so the trial x = 1 costs
// at least 7; with c = -5 the optimum -3 has x at its upper bound and the
// trial x = 0 costs at least 2. Above the cutoff such a trial fails; below
// it the root keeps the bound for x at the trial value. While populate keeps
// the nodes within its pool gap, the test compares with the wider reduction
// cutoff, not the incumbent's.
TEST_F(ProbeColumnTest, ReducedCostTestOnTheSolvedLp) {
  add_cols(2);
  int idx = 0;
  double ub = 1;
  char up = 'U';
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &idx, &up, &ub), 0);
  add_row({{1, 1}}, 'G', 2);
  struct CostCase {
    const char *name;
    double cost;  // of x
    int32_t cost_test, level;
    double cutoff;     // the user's cutoff
    double incumbent;  // 1e75: none
    int32_t keep_pool_gap;
    double pool_abs_gap;
    int32_t failed;
    double lower_x, upper_x;  // x's bounds after the call
    double bound_at[2];       // the root bounds kept for x at 0 and at 1
  };
  const CostCase cases[] = {
      {"cutoff 6: the trial at 1 fails and x is fixed at 0", 5, 1, 0, 6, 1e75, 0, 1e75, 1, 0, 0, {-1e75, -1e75}},
      {"cutoff 8: both trials stand; the root keeps 7 for x at 1", 5, 1, 0, 8, 1e75, 0, 1e75, -1, 0, 1, {-1e75, 7}},
      {"cutoff 8 at a node: nothing is kept", 5, 1, -1, 8, 1e75, 0, 1e75, -1, 0, 1, {-1e75, -1e75}},
      {"the run's switch off: no cost test even at cutoff 6", 5, 0, 0, 6, 1e75, 0, 1e75, -1, 0, 1, {-1e75, -1e75}},
      {"an incumbent of 5 cuts the trial at 1 off", 5, 1, 0, 1e75, 5, 0, 1e75, 1, 0, 0, {-1e75, -1e75}},
      {"an incumbent of 5 while nodes within a pool gap of 10 are kept: the trial at 1 stands", 5, 1, 0, 1e75, 5, 1,
       10, -1, 0, 1, {-1e75, 7}},
      {"x at its upper bound, cutoff 0: the trial at 0 fails and x is fixed at 1", -5, 1, 0, 0, 1e75, 0, 1e75, 0, 1,
       1, {-1e75, -1e75}},
      {"x at its upper bound, cutoff 8: the root keeps 2 for x at 0", -5, 1, 0, 8, 1e75, 0, 1e75, -1, 0, 1,
       {2, -1e75}},
  };
  for (const CostCase &c : cases) {
    SCOPED_TRACE(c.name);
    double cost = c.cost;
    ASSERT_EQ(ZRVchgobj(env, lp, 1, &idx, &cost), 0);
    ASSERT_EQ(ZRVlpopt(env, lp), 0);
    ASSERT_EQ(ZRVgetstat(env, lp), 1);
    ProbeBox box;
    box.types = "BC";
    box.lower = {0, 0};
    box.upper = {1, 10};
    box.rows = {row({0, 1}, 'G', 2)};
    box.want_implications();
    ASSERT_TRUE(box.finish(env));
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_SOLNPOOLAGAP, c.pool_abs_gap), 0);
    IncumbentState *inc = nullptr;
    ASSERT_EQ(incumbent_state_create_for(env, 2, 1, 0, 0, &inc), 0);
    incumbent_apply_user_cutoff(env, inc, c.cutoff);
    if (c.incumbent < 1e75) {
      int32_t accepted = 0;
      ASSERT_EQ(incumbent_update_simple(inc, env, 0, 0, 0, 0, c.incumbent, 0, 0, &accepted), 0);
      ASSERT_EQ(accepted, 1);
    }
    incumbent_set_lp_cutoff_mode(inc, c.keep_pool_gap);
    int st = 0;
    RootBoundRecord *rc = mipdata_rtbound_create(env, box.m, box.n, &st);
    ASSERT_NE(rc, nullptr);
    box.w.view.incumbent = inc;
    box.w.rc_bounds = rc;
    box.w.cost_test = c.cost_test;
    {
      Prober p(box);
      EXPECT_EQ(p.probe(0, c.level, nullptr, lp), 0);
      EXPECT_EQ(p.failed, c.failed);
    }
    EXPECT_EQ(box.lower[0], c.lower_x);
    EXPECT_EQ(box.upper[0], c.upper_x);
    EXPECT_NEAR(mipdata_rtbound_get(rc, 0, 0), c.bound_at[0], 1e-9);
    EXPECT_NEAR(mipdata_rtbound_get(rc, 0, 1), c.bound_at[1], 1e-9);
    mipdata_rtbound_free(&rc);
    incumbent_state_free(&inc, nullptr);
  }
}

// A relation probing finds that meets one the forest holds already fixes a
// root; the fixing must reach the bounds through propagation like any other
// result. The forest says c = 2x and the rows c = 10x: only x = 0 fits, and
// c <= 10x then brings c down to 0. With y = 1 - x in the forest, the rows
// y = x leave no point.
TEST_F(ProbeColumnTest, AggregationThatFixesARootIsPropagated) {
  struct AggCase {
    const char *name;
    std::string types;
    std::vector<double> upper;
    double a, b;  // the forest's relation x_1 = a x_0 + b
    double coef;  // the rows x_1 = coef x_0
    int status;
    double upper_after[2];
  };
  const AggCase cases[] = {
      {"c = 2x known, c = 10x probed: x = 0 and c = 0", "BC", {1, 10}, 2, 0, 10, 0, {0, 0}},
      {"y = 1 - x known, y = x probed: no point", "BB", {1, 1}, -1, 1, 1, ZRV_MIP_INFEASIBLE, {0, 0}},
  };
  for (const AggCase &c : cases) {
    SCOPED_TRACE(c.name);
    ProbeBox box;
    box.types = c.types;
    box.lower = {0, 0};
    box.upper = c.upper;
    box.rows = {row({-c.coef, 1}, 'L', 0), row({-c.coef, 1}, 'G', 0)};
    box.want_implications();
    ASSERT_TRUE(box.finish(env));
    Prober p(box);
    ASSERT_EQ(prop_agg_apply_relation(env, p.forest, box.types.c_str(), 1, 0, nullptr, c.a, c.b, nullptr, nullptr,
                                      nullptr),
              0);
    EXPECT_EQ(p.probe(0, 0), c.status);
    if (c.status != 0) continue;
    EXPECT_EQ(box.upper[0], c.upper_after[0]);
    EXPECT_EQ(box.upper[1], c.upper_after[1]);
    expect_activities_current(box);
  }
}

}  // namespace
