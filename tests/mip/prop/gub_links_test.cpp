// GUB links: detection on a solve record's row copy, the link rule in
// record mode and inside node propagation, and the pass over the root
// bounds. Soundness is checked against brute-force enumeration of small
// random models whose link rows tie five to seven binaries of one packing or
// partitioning row (some complemented) to one integer or continuous column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "../mip_fixture.h"
#include "enumerate.h"
#include "mip/prop/bound_propagation.h"
#include "mip/prop/clique_table.h"
#include "mip/prop/gub_links.h"
#include "mip/prop/row_classes.h"
#include "mip/run/propagation_view.h"
#include "mip/run/row_copy.h"
#include "mip/run/search_setup.h"
#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"
#include "mip/run/solve_record_worker_copy.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/core.h"

namespace {

using enumtest::Model;

struct Row {
  std::vector<std::pair<int, double>> terms;
  char sense;
  double rhs;
};

// A model given by its columns and rows; the dense form feeds the checker.
struct LinkModel {
  std::vector<char> types;
  std::vector<double> lb, ub;
  std::vector<Row> rows;

  Model dense() const {
    Model M;
    M.n = static_cast<int>(types.size());
    M.m = static_cast<int>(rows.size());
    M.ctype = types;
    M.lb = M.glb = lb;
    M.ub = M.gub = ub;
    M.a.assign(M.m, std::vector<double>(M.n, 0.0));
    for (int i = 0; i < M.m; ++i) {
      for (auto [j, v] : rows[i].terms) M.a[i][j] = v;
      M.sense.push_back(rows[i].sense);
      M.rhs.push_back(rows[i].rhs);
    }
    M.c.assign(M.n, 0.0);
    return M;
  }
};

class GubLinks : public MipTest {
 protected:
  MipSolveRecord *rec = nullptr;
  LinkModel shape;

  void TearDown() override {
    mipdata_solve_record_free(env, &rec);
    MipTest::TearDown();
  }

  // Loads shape into lp and makes the record as the root holds it before its
  // GUB step: row copy, root bounds, types, plain row ranges, row cliques.
  void load_model(const LinkModel &s, bool with_ranges = true) {
    shape = s;
    mipdata_solve_record_free(env, &rec);
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "gub");
    ASSERT_NE(lp, nullptr);
    const int n = static_cast<int>(s.types.size());
    std::vector<double> obj(n, 0.0), lo = s.lb, hi = s.ub;
    std::vector<char> types = s.types;
    ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lo.data(), hi.data(), nullptr, nullptr), 0);
    ASSERT_EQ(ZRVcopyctype(env, lp, types.data()), 0);
    for (const Row &r : s.rows) add_row(r.terms, r.sense, r.rhs);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    rec = mipdata_solve_record_create(env, lp, &st);
    ASSERT_EQ(st, 0);
    ASSERT_EQ(mipdata_search_setup(env, lp, rec), 0);
    ASSERT_EQ(mipdata_row_class_build(env, lp, rec), 0);
    // Row cliques only: the knapsack fixings of the whole build would leave
    // the link rules little to show.
    ASSERT_EQ(clique_table_add_row_cliques(env, lp, rec), 0);
    ASSERT_EQ(clique_table_compact(rec->cliques, rec->glob_lb, rec->glob_ub, nullptr), 0);
    if (with_ranges) {
      const int m = static_cast<int>(s.rows.size());
      auto *ranges = static_cast<double *>(mem_alloc(sizeof(double) * (m > 0 ? m : 1)));
      for (int i = 0; i < m; ++i) ranges[i] = 1e20;  // every row may move by any amount
      ASSERT_EQ(mipdata_set_shared_nogood_data(env, rec, ranges, m), 0);
    }
  }
  const GubLinkSet *detect() {
    EXPECT_EQ(gub_link_detect(env, lp, rec), 0);
    return gub_link_set_of(rec);
  }
  int link_of_row(int r) const {
    const GubLinkSet *s = gub_link_set_of(rec);
    return s && r < s->nrows ? s->row_link[r] : -1;
  }
  // The rule on row r in record mode over the box (lb, ub), both sides.
  GubLinkRowResult propagate_row(int r, const std::vector<double> &lb, const std::vector<double> &ub,
                                 std::vector<int32_t> *fixes) {
    MipRowCopy rc;
    mip_rowcopy_view(rec, &rc);
    const int n = static_cast<int>(shape.types.size());
    // A heap block of exactly n + 2 entries, so that an overrun shows under
    // the address sanitizer.
    auto *buffer = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (n + 2)));
    GubLinkRowResult res{};
    EXPECT_EQ(gub_link_propagate_row(gub_link_set_of(rec), rc.row_begin, rc.row_end, rc.row_cols, rc.row_values,
                                     lp->data->rhs, lp->data->ctype, nullptr, lb.data(), ub.data(), r, 1, 1, buffer,
                                     n + 2, &res, nullptr),
              0);
    fixes->assign(buffer, buffer + res.fix_count);
    mem_free(&buffer);
    return res;
  }
  // Node propagation of all rows over the box, as node presolve runs it.
  int propagate_all(std::vector<double> *lb, std::vector<double> *ub) {
    const int n = static_cast<int>(shape.types.size()), m = static_cast<int>(shape.rows.size());
    lb->resize(n + m, 0.0);
    ub->resize(n + m, 1e20);
    PropWork w{};
    mipdata_propagator_init(&w, lp, rec, nullptr, lb->data(), ub->data(), lp->data->sense);
    const int64_t need = prop_item_count(&w);
    std::vector<int32_t> items(need + 1, 0), marks(need + 1, 0);
    auto *fix = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * (n + 2)));
    PropRunView run{};
    run.cutoff = 1e75;
    run.glob_lb = rec->glob_lb, run.glob_ub = rec->glob_ub;
    run.row_items = items.data(), run.row_marks = marks.data(), run.row_size = need + 1;
    run.fix_list = fix;
    run.tol = 1e-6;
    PropCallArgs args{PROP_ALL_ROWS, 0, 1, 0, 0, nullptr, nullptr, 0, nullptr, nullptr};
    PropCallResult out{};
    const int bad = prop_propagate_view(env, &run, &w, &args, &out);
    mem_free(&fix);
    return bad;
  }
};

// Random link models: k binaries in one packing or partitioning row (some
// complemented), a link row over them and y, sometimes a third row.
LinkModel random_link_model(std::mt19937 &g) {
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
  LinkModel s;
  const int k = uni(5, 7);
  const bool continuous = uni(0, 3) == 0;
  for (int j = 0; j < k; ++j) s.types.push_back('B'), s.lb.push_back(0), s.ub.push_back(1);
  s.types.push_back(continuous ? 'C' : 'I');
  const int ylo = uni(-6, 2);
  s.lb.push_back(ylo), s.ub.push_back(ylo + uni(2, 12));
  // The clique row: sum of literals <= 1 (or = 1).
  Row clique{{}, uni(0, 2) == 0 ? 'E' : 'L', 1.0};
  const int mode = uni(0, 2);  // 0 plain, 1 complemented, 2 mixed
  for (int j = 0; j < k; ++j) {
    const bool comp = mode == 1 || (mode == 2 && uni(0, 1));
    clique.terms.push_back({j, comp ? -1.0 : 1.0});
    if (comp) clique.rhs -= 1.0;
  }
  s.rows.push_back(clique);
  // The link row, with binary magnitudes spread by more than 1.
  Row link{{}, "LGE"[uni(0, 2)], 0.0};
  for (;;) {
    link.terms.clear();
    double hi = 0, lo = 1e9;
    for (int j = 0; j < k; ++j) {
      double a = uni(1, 9) * (uni(0, 3) ? 1 : -1);
      if (uni(0, 4) == 0) a = -a;
      link.terms.push_back({j, a});
      hi = std::max(hi, std::fabs(a)), lo = std::min(lo, std::fabs(a));
    }
    if (hi - lo > 1.0) break;
  }
  link.terms.push_back({k, static_cast<double>(uni(1, 3) * (uni(0, 1) ? 1 : -1))});
  link.rhs = uni(-6, 6);
  s.rows.push_back(link);
  if (uni(0, 2) == 0) {
    Row extra{{}, 'L', static_cast<double>(uni(0, 6))};
    for (int j = 0; j <= k; ++j)
      if (uni(0, 2) == 0) extra.terms.push_back({j, static_cast<double>(uni(-3, 3))});
    if (!extra.terms.empty()) s.rows.push_back(extra);
  }
  return s;
}

// A node box inside the root box: a few binaries fixed, y narrowed.
void random_box(std::mt19937 &g, const LinkModel &s, std::vector<double> *lb, std::vector<double> *ub) {
  auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
  *lb = s.lb, *ub = s.ub;
  const int n = static_cast<int>(s.types.size());
  for (int j = 0; j < n - 1; ++j)
    if (uni(0, 5) == 0) (*lb)[j] = (*ub)[j] = uni(0, 1);
  const int y = n - 1;
  if (uni(0, 1)) (*lb)[y] = std::min((*ub)[y], (*lb)[y] + uni(0, 4));
  if (uni(0, 1)) (*ub)[y] = std::max((*lb)[y], (*ub)[y] - uni(0, 4));
}

Model with_box(const LinkModel &s, const std::vector<double> &lb, const std::vector<double> &ub) {
  Model M = s.dense();
  M.lb.assign(lb.begin(), lb.begin() + M.n);
  M.ub.assign(ub.begin(), ub.begin() + M.n);
  return M;
}

TEST_F(GubLinks, RecordModeKeepsEveryFeasiblePoint) {
  std::mt19937 g(97);
  int links = 0, fixed = 0, bounded = 0, empty = 0;
  for (uint32_t seed = 0; seed < 300; ++seed) {
    g.seed(seed);
    ASSERT_NO_FATAL_FAILURE(load_model(random_link_model(g)));
    detect();
    const int i = link_of_row(1);
    if (i < 0) continue;
    ++links;
    for (int t = 0; t < 4; ++t) {
      std::vector<double> lb, ub;
      random_box(g, shape, &lb, &ub);
      const Model start = with_box(shape, lb, ub);
      std::vector<int32_t> fixes;
      const GubLinkRowResult res = propagate_row(1, lb, ub, &fixes);
      const int n = start.n, k = n - 1;
      ASSERT_LE(res.fix_count, k + 2) << "seed " << seed;
      ASSERT_EQ(res.y_col, k);
      Model after = start;
      for (int32_t f : fixes) {
        const int j = f < n ? f : f - n;
        after.lb[j] = after.ub[j] = f < n ? 0 : 1;
      }
      after.lb[k] = std::max(after.lb[k], res.y_lb);
      after.ub[k] = std::min(after.ub[k], res.y_ub);
      fixed += res.fix_count;
      bounded += res.y_lb > lb[k] || res.y_ub < ub[k];
      empty += res.infeasible;
      enumtest::check_sound(start, after, res.infeasible, seed, "record mode");
      if (HasFatalFailure()) return;
    }
  }
  // The models exercise the rule: links found, fixings, bounds, empty boxes.
  EXPECT_GT(links, 150);
  EXPECT_GT(fixed, 0);
  EXPECT_GT(bounded, 0);
  EXPECT_GT(empty, 0);
}

TEST_F(GubLinks, NodePropagationAndRootPassKeepEveryFeasiblePoint) {
  std::mt19937 g(1);
  int links = 0, root_infeasible = 0;
  for (uint32_t seed = 0; seed < 200; ++seed) {
    g.seed(1000 + seed);
    ASSERT_NO_FATAL_FAILURE(load_model(random_link_model(g)));
    detect();
    if (!gub_link_any(rec)) continue;
    ++links;
    const int n = static_cast<int>(shape.types.size());
    // Node propagation over a random box, link rows routed to their rule.
    std::vector<double> lb, ub;
    random_box(g, shape, &lb, &ub);
    const Model start = with_box(shape, lb, ub);
    lb.resize(n + shape.rows.size(), 0.0), ub.resize(n + shape.rows.size(), 1e20);
    const int bad = propagate_all(&lb, &ub);
    enumtest::check_sound(start, with_box(shape, lb, ub), bad, seed, "node propagation");
    if (HasFatalFailure()) return;
    // The pass over the root bounds.
    const Model root = with_box(shape, std::vector<double>(rec->glob_lb, rec->glob_lb + n),
                                std::vector<double>(rec->glob_ub, rec->glob_ub + n));
    const int st = gub_link_root_pass(env, lp, rec);
    ASSERT_TRUE(st == 0 || st == ZRV_MIP_INFEASIBLE) << st;
    root_infeasible += st != 0;
    enumtest::check_sound(root, with_box(shape, std::vector<double>(rec->glob_lb, rec->glob_lb + n),
                                         std::vector<double>(rec->glob_ub, rec->glob_ub + n)),
                          st != 0, seed, "root pass");
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(links, 100);
  EXPECT_GT(root_infeasible, 0);
}

// sum of 10 x0 + 8 x1 + 6 x2 + 4 x3 + 2 x4 - y = 0 with x0..x4 in one
// packing row and y integer in [5, 7]: only x2 can be 1.
LinkModel hand_model() {
  LinkModel s;
  for (int j = 0; j < 5; ++j) s.types.push_back('B'), s.lb.push_back(0), s.ub.push_back(1);
  s.types.push_back('I'), s.lb.push_back(5), s.ub.push_back(7);
  s.rows.push_back({{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}, 'L', 1});
  s.rows.push_back({{{0, 10}, {1, 8}, {2, 6}, {3, 4}, {4, 2}, {5, -1}}, 'E', 0});
  return s;
}

TEST_F(GubLinks, HandModelFixings) {
  ASSERT_NO_FATAL_FAILURE(load_model(hand_model()));
  const GubLinkSet *set = detect();
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->nlinks, 1);
  EXPECT_EQ(set->link_row[0], 1);
  EXPECT_EQ(set->link_flags[0], GUB_LINK_LE | GUB_LINK_GE | GUB_LINK_ALL_PLAIN | GUB_LINK_COEF_POS);
  // The marked row ranges hold the link mark at the link row only.
  const double *marked = mipdata_slot_view<const double>(rec, MIP_SLOT_ROW_DOUBLES);
  ASSERT_NE(marked, nullptr);
  EXPECT_EQ(marked[0], 1e20);
  EXPECT_EQ(marked[1], 1e76);

  // Record mode: the lower direction fixes x0, x1 (above 7), the upper one
  // x3, x4 (below 5); x2 stays free beside x0 as a candidate.
  std::vector<int32_t> fixes;
  GubLinkRowResult res = propagate_row(1, shape.lb, shape.ub, &fixes);
  std::sort(fixes.begin(), fixes.end());
  EXPECT_EQ(fixes, (std::vector<int32_t>{0, 1, 3, 4}));
  EXPECT_EQ(res.infeasible, 0);
  EXPECT_EQ(res.y_lb, 5);
  EXPECT_EQ(res.y_ub, 7);

  // With x0, x1, x3, x4 at 0 the one literal left must be 1 and y <= 6
  // (record mode: the lower direction does not see the fix of x2 yet).
  std::vector<double> lb = shape.lb, ub = shape.ub;
  for (int j : {0, 1, 3, 4}) ub[j] = 0;
  res = propagate_row(1, lb, ub, &fixes);
  EXPECT_EQ(fixes, (std::vector<int32_t>{6 + 2}));
  EXPECT_EQ(res.y_lb, 5);
  EXPECT_EQ(res.y_ub, 6);
  lb[2] = 1;
  res = propagate_row(1, lb, ub, &fixes);
  EXPECT_TRUE(fixes.empty());
  EXPECT_EQ(res.y_lb, 6);
  EXPECT_EQ(res.y_ub, 6);

  // The root pass applies the first round on the global bounds.
  ASSERT_EQ(gub_link_root_pass(env, lp, rec), 0);
  for (int j : {0, 1, 3, 4}) EXPECT_EQ(rec->glob_ub[j], 0) << j;
  EXPECT_EQ(rec->glob_ub[2], 1);
  // Node propagation reaches the end: x2 = 1, y = 6.
  std::vector<double> nlb = shape.lb, nub = shape.ub;
  nlb.resize(8, 0.0), nub.resize(8, 1e20);
  ASSERT_EQ(propagate_all(&nlb, &nub), 0);
  EXPECT_EQ(nlb[2], 1);
  EXPECT_EQ(nlb[5], 6);
  EXPECT_EQ(nub[5], 6);

  // y in [11, 12]: no literal reaches it, the root is infeasible.
  rec->glob_lb[5] = 11, rec->glob_ub[5] = 12;
  EXPECT_EQ(gub_link_root_pass(env, lp, rec), ZRV_MIP_INFEASIBLE);
}

// Edge cases of detection and of the rule, one model each.
TEST_F(GubLinks, EdgeCases) {
  auto packing = [](int k) {
    Row r{{}, 'L', 1};
    for (int j = 0; j < k; ++j) r.terms.push_back({j, 1});
    return r;
  };
  auto model = [&](std::vector<double> a, int extra_int, char yt = 'I') {
    LinkModel s;
    const int k = static_cast<int>(a.size());
    for (int j = 0; j < k; ++j) s.types.push_back('B'), s.lb.push_back(0), s.ub.push_back(1);
    for (int e = 0; e <= extra_int; ++e) s.types.push_back(yt), s.lb.push_back(0), s.ub.push_back(20);
    s.rows.push_back(packing(k));
    Row link{{}, 'L', 10};
    for (int j = 0; j < k; ++j) link.terms.push_back({j, a[j]});
    for (int e = 0; e <= extra_int; ++e) link.terms.push_back({k + e, -1});
    s.rows.push_back(link);
    return s;
  };
  // Fewer than five binaries in the problem: nothing is installed; else a
  // set, empty when no row is a link.
  const struct {
    const char *what;
    LinkModel s;
    bool link;
    bool set;
  } cases[] = {
      {"five binaries, spread above 1", model({9, 7, 5, 3, 1}, 0), true, true},
      {"four binaries (length 5)", model({9, 7, 5, 3}, 0), false, false},
      {"equal magnitudes", model({4, 4, 4, 4, 4}, 0), false, true},
      {"spread exactly 1", model({5, 5, 4.5, 4, 4}, 0), false, true},
      {"two non-binary columns", model({9, 7, 5, 3, 1}, 1), false, true},
      {"continuous y", model({9, 7, 5, 3, 1}, 0, 'C'), true, true},
  };
  for (const auto &c : cases) {
    ASSERT_NO_FATAL_FAILURE(load_model(c.s));
    const GubLinkSet *set = detect();
    ASSERT_EQ(set != nullptr, c.set) << c.what;
    EXPECT_EQ(gub_link_any(rec), c.link) << c.what;
    if (!set) continue;
    EXPECT_EQ(link_of_row(1) >= 0, c.link) << c.what;
    if (!c.link) {
      EXPECT_EQ(set->nlinks, 0) << c.what;
      EXPECT_EQ(mipdata_slot_view<const double>(rec, MIP_SLOT_ROW_DOUBLES), nullptr) << c.what;
    }
  }

  // An equality clique of exactly the row's binaries with every literal
  // fixed to 0 leaves no point.
  {
    LinkModel s = model({9, 7, 5, 3, 1}, 0);
    s.rows[0].sense = 'E';
    ASSERT_NO_FATAL_FAILURE(load_model(s));
    const GubLinkSet *set = detect();
    ASSERT_TRUE(gub_link_any(rec));
    EXPECT_TRUE(set->link_flags[0] & GUB_LINK_EXACT);
    std::vector<double> lb = shape.lb, ub = shape.ub;
    for (int j = 0; j < 5; ++j) ub[j] = 0;
    std::vector<int32_t> fixes;
    EXPECT_EQ(propagate_row(1, lb, ub, &fixes).infeasible, 1);
  }
  // Mixed signs, one literal fixed at 1: no other literal is fixed to 1 and
  // y's bounds come from that literal alone: 9 x0 - 7 x1 + 5 x2 - 3 x3 + x4
  // - y = 10 with x1 = 1 gives y = -17.
  {
    LinkModel s = model({9, -7, 5, -3, 1}, 0);
    s.rows[1].sense = 'E';
    s.lb[5] = -20;
    ASSERT_NO_FATAL_FAILURE(load_model(s));
    detect();
    ASSERT_TRUE(gub_link_any(rec));
    std::vector<double> lb = shape.lb, ub = shape.ub;
    lb[1] = 1;  // x1 = 1: y = -7 - 10 = -17
    std::vector<int32_t> fixes;
    const GubLinkRowResult res = propagate_row(1, lb, ub, &fixes);
    EXPECT_EQ(res.infeasible, 0);
    for (int32_t f : fixes) EXPECT_LT(f, 6) << "a fix to 1";
    EXPECT_EQ(res.y_lb, -17);
    EXPECT_EQ(res.y_ub, -17);
  }
  // A derived bound within 1e-6 of y's bound is not stored: 9 x0 + ... + x4
  // - y <= 10 gives y >= -10, nothing over y in [-10 - 5e-7, 20].
  {
    LinkModel s = model({9, 7, 5, 3, 1}, 0, 'C');
    s.lb[5] = -10;
    ASSERT_NO_FATAL_FAILURE(load_model(s));
    detect();
    ASSERT_TRUE(gub_link_any(rec));
    std::vector<double> lb = shape.lb, ub = shape.ub;
    lb[5] = -10 - 5e-7;
    std::vector<int32_t> fixes;
    GubLinkRowResult res = propagate_row(1, lb, ub, &fixes);
    EXPECT_EQ(res.y_lb, lb[5]);
    lb[5] = -10 - 1e-3;
    res = propagate_row(1, lb, ub, &fixes);
    EXPECT_EQ(res.y_lb, -10);
  }
  // Without the plain row ranges no marked copy is made; the set stays.
  {
    ASSERT_NO_FATAL_FAILURE(load_model(model({9, 7, 5, 3, 1}, 0), false));
    detect();
    EXPECT_TRUE(gub_link_any(rec));
    EXPECT_EQ(mipdata_slot_view<const double>(rec, MIP_SLOT_ROW_DOUBLES), nullptr);
  }
}

// A link over all n - 1 binaries with a full fix buffer of n + 2 entries:
// every call stays within k + 2 fixes (the buffer is checked under the
// address sanitizer).
TEST_F(GubLinks, LinkOverAllColumnsFitsTheFixBuffer) {
  std::mt19937 g(5);
  LinkModel s;
  const int k = 7;
  for (int j = 0; j < k; ++j) s.types.push_back('B'), s.lb.push_back(0), s.ub.push_back(1);
  s.types.push_back('I'), s.lb.push_back(-10), s.ub.push_back(10);
  Row clique{{}, 'E', 1}, link{{}, 'E', 0};
  const double a[k] = {13, 11, 9, 7, 5, 3, 1};
  for (int j = 0; j < k; ++j) clique.terms.push_back({j, 1}), link.terms.push_back({j, a[j]});
  link.terms.push_back({k, -1});
  s.rows = {clique, link};
  ASSERT_NO_FATAL_FAILURE(load_model(s));
  detect();
  ASSERT_TRUE(gub_link_any(rec));
  // y in [9, 10] leaves only x2: each direction fixes the literals on its
  // side to 0 (x2's fix to 1 waits for the next visit of the row).
  {
    std::vector<double> lb = shape.lb, ub = shape.ub;
    lb[k] = 9;
    std::vector<int32_t> fixes;
    const GubLinkRowResult res = propagate_row(1, lb, ub, &fixes);
    std::sort(fixes.begin(), fixes.end());
    EXPECT_EQ(fixes, (std::vector<int32_t>{0, 1, 3, 4, 5, 6}));
    EXPECT_EQ(res.infeasible, 0);
  }
  // Crossed bounds of y (y >= 13 over y <= 10) make the two directions fix
  // the same literals: k + 2 = n + 1 fixes, one short of the buffer's end.
  {
    std::vector<double> lb = shape.lb, ub = shape.ub;
    lb[k] = 13;
    std::vector<int32_t> fixes;
    const GubLinkRowResult res = propagate_row(1, lb, ub, &fixes);
    EXPECT_EQ(res.fix_count, k + 2);
  }
  for (int t = 0; t < 400; ++t) {
    std::vector<double> lb = shape.lb, ub = shape.ub;
    for (int j = 0; j < k; ++j)
      if (g() % 4 == 0) lb[j] = ub[j] = g() % 2;
    lb[k] = -10 + static_cast<int>(g() % 12);
    ub[k] = std::max(lb[k], 10.0 - static_cast<int>(g() % 12));
    std::vector<int32_t> fixes;
    const GubLinkRowResult res = propagate_row(1, lb, ub, &fixes);
    ASSERT_LE(res.fix_count, k + 2);
    enumtest::check_sound(with_box(shape, lb, ub), [&] {
      Model after = with_box(shape, lb, ub);
      for (int32_t f : fixes) {
        const int j = f < k + 1 ? f : f - (k + 1);
        after.lb[j] = after.ub[j] = f < k + 1 ? 0 : 1;
      }
      after.lb[k] = std::max(after.lb[k], res.y_lb), after.ub[k] = std::min(after.ub[k], res.y_ub);
      return after;
    }(), res.infeasible, t, "all columns");
    if (HasFatalFailure()) return;
  }
}

// The set lives in its slot: a worker copy shares it or, independent, takes
// a deep copy; rebuilding the row copy drops the set and the marked ranges.
TEST_F(GubLinks, SlotShareCopyAndRowCopyRebuild) {
  ASSERT_NO_FATAL_FAILURE(load_model(hand_model()));
  const GubLinkSet *set = detect();
  ASSERT_TRUE(gub_link_any(rec));
  for (int32_t flags : {0, int32_t{MIP_COPY_INDEPENDENT}}) {
    int st = -1;
    MipSolveRecord *w = mipdata_solve_record_clone(env, env, lp, rec, flags, &st);
    ASSERT_EQ(st, 0);
    ASSERT_NE(w, nullptr);
    const GubLinkSet *c = gub_link_set_of(w);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c == set, flags == 0);
    EXPECT_EQ(c->nlinks, 1);
    EXPECT_EQ(c->link_row[0], 1);
    EXPECT_EQ(c->row_link[1], 0);
    EXPECT_EQ(c->link_flags[0], set->link_flags[0]);
    EXPECT_EQ(c->pol_pool[0], 0);
    mipdata_solve_record_free(env, &w);
  }
  ASSERT_EQ(mip_rowcopy_build(lp, rec, nullptr), 0);
  EXPECT_EQ(gub_link_set_of(rec), nullptr);
  EXPECT_EQ(mipdata_slot_view<const double>(rec, MIP_SLOT_ROW_DOUBLES), nullptr);
}

// A failed allocation during detection answers 1001 and leaves both link
// slots and the special rows empty.
TEST_F(GubLinks, FailedAllocationsInstallNothing) {
  int failures = 0;
  for (int64_t k = 1; k < 40; ++k) {
    ASSERT_NO_FATAL_FAILURE(load_model(hand_model()));
    mem_fail_after(k);
    const int st = gub_link_detect(env, lp, rec);
    const bool fired = mem_fail_after(0) == 0;
    if (!fired) {
      EXPECT_EQ(st, 0);
      EXPECT_TRUE(gub_link_any(rec));
      break;
    }
    if (st == 0) continue;  // the failure hit an allocation the detection could do without
    ++failures;
    EXPECT_EQ(st, ZRVERR_NO_MEMORY) << k;
    EXPECT_EQ(gub_link_set_of(rec), nullptr) << k;
    EXPECT_EQ(mipdata_slot_view<const double>(rec, MIP_SLOT_ROW_DOUBLES), nullptr) << k;
    EXPECT_EQ(mipdata_slot_view<const int32_t>(rec, MIP_SLOT_INT_ARRAY), nullptr) << k;
  }
  EXPECT_GT(failures, 0);
}

// An equality link of a general integer through distinct magnitudes becomes
// a special row for branching; entries already set stay.
TEST_F(GubLinks, SpecialRowEntries) {
  ASSERT_NO_FATAL_FAILURE(load_model(hand_model()));
  auto *pre = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * 6));
  for (int j = 0; j < 6; ++j) pre[j] = j == 3 ? 0 : -1;
  ASSERT_EQ(mipdata_set_shared_int_array(env, rec, pre, 6), 0);
  detect();
  const int32_t *special = mipdata_slot_view<const int32_t>(rec, MIP_SLOT_INT_ARRAY);
  ASSERT_NE(special, nullptr);
  EXPECT_EQ((std::vector<int32_t>(special, special + 6)), (std::vector<int32_t>{1, 1, 1, 0, 1, -1}));
}

// Through the optimizer: random link models with an integer y and a random
// objective reach the optimum that enumeration finds (or report
// infeasibility when it finds no point).
TEST_F(GubLinks, OptimizerMatchesEnumeration) {
  std::mt19937 g(3);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  int solved = 0;
  for (uint32_t seed = 0; seed < 80; ++seed) {
    g.seed(5000 + seed);
    LinkModel s = random_link_model(g);
    s.types.back() = 'I';
    ASSERT_NO_FATAL_FAILURE(load_model(s));
    const int n = static_cast<int>(s.types.size());
    std::vector<int> idx(n);
    std::vector<double> c(n);
    for (int j = 0; j < n; ++j) idx[j] = j, c[j] = std::uniform_int_distribution<int>(-3, 3)(g);
    ASSERT_EQ(ZRVchgobj(env, lp, n, idx.data(), c.data()), 0);
    Model M = s.dense();
    M.c = c;
    double best = 1e75;
    enumtest::Checker(M).each_feasible(M.lb, M.ub, [&](const std::vector<double> &x, const double *, const double *) {
      double v = 0;
      for (int j = 0; j < n; ++j) v += c[j] * x[j];
      best = std::min(best, v);
    });
    ASSERT_EQ(ZRVmipopt(env, lp), 0) << "seed " << seed;
    const int stat = ZRVgetstat(env, lp);
    if (best >= 1e75) {
      EXPECT_EQ(stat, ZRV_MIP_INFEASIBLE) << "seed " << seed;
      continue;
    }
    ASSERT_TRUE(stat == ZRV_MIP_OPTIMAL || stat == ZRV_MIP_OPTIMAL_TOLERANCE) << "seed " << seed << " status " << stat;
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, best, 1e-6) << "seed " << seed;
    ++solved;
  }
  EXPECT_GT(solved, 40);
}

TEST(GubLinkSet, CreateCloneFree) {
  GubLinkSet *s = nullptr;
  EXPECT_EQ(gub_link_set_create(3, -1, 0, 0, &s), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(s, nullptr);
  ASSERT_EQ(gub_link_set_create(10, 4, 2, 7, &s), 0);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(s->row_link[r], -1);
  for (const void *p : {static_cast<const void *>(s->link_row), static_cast<const void *>(s->row_link),
                        static_cast<const void *>(s->link_flags), static_cast<const void *>(s->link_const),
                        static_cast<const void *>(s->link_pol_offset), static_cast<const void *>(s->pol_pool)})
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  s->pol_pool[6] = 1;
  s->link_const[1] = 2.5;
  GubLinkSet *c = nullptr;
  ASSERT_EQ(gub_link_set_clone(s, &c), 0);
  gub_link_set_free(&s);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(c->pol_pool[6], 1);
  EXPECT_EQ(c->link_const[1], 2.5);
  EXPECT_EQ(c->row_link[3], -1);
  gub_link_set_free(&c);
  EXPECT_EQ(gub_link_set_clone(nullptr, &c), ZRVERR_NULL_POINTER);
}

}  // namespace
