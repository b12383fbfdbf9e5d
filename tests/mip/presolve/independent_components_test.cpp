// Independent components: the search (links through rows, quadratic terms,
// sets and indicators, never through fixed columns), the grouping, the
// fixing of components whose signs allow it (hand-solved cases), the loop
// of the settling on hand-made block models (fewest rows first, the work
// allowance in counter units, the size limits, components needing a sub-MIP
// reported incomplete, the cases left alone). The optimizer on MIPLIB models joined
// block-diagonally is in tests/netlib/components_joined_run_test.cpp.
#include "mip/presolve/independent_components.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "../mip_fixture.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/control_record.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "model/qpdata.h"
#include "runtime/core.h"
#include "test_data.h"
#include "zarno.h"

namespace {

struct Row {
  char sense;
  double rhs;
  std::vector<std::pair<int, double>> terms;
};

// A structure for the search and the fixing, owning its arrays.
struct Structure {
  int n = 0;
  std::vector<Row> rows;
  std::vector<double> obj, lb, ub;
  std::string types;
  // Sets: type and members.
  std::vector<std::pair<char, std::vector<int>>> sets;
  // Indicators: binary, active value, sense, rhs, linear part.
  struct Ind {
    int binary, active;
    char sense;
    double rhs;
    std::vector<std::pair<int, double>> terms;
  };
  std::vector<Ind> inds;
  // Quadratic objective entries (both triangles given by the caller).
  std::vector<std::tuple<int, int, double>> quad;

  // Built arrays.
  std::vector<int64_t> matbeg, rbeg, rend;
  std::vector<int32_t> matcnt, matind, rcols;
  std::vector<double> matval, rvals, rhs;
  std::vector<char> sense;
  SosStore sos{};
  std::vector<char> sos_types;
  std::vector<int64_t> sos_begins;
  std::vector<int32_t> sos_members;
  std::vector<int32_t> ibin, iact, icols;
  std::vector<char> isense;
  std::vector<double> irhs, ivals;
  std::vector<int64_t> ibeg;
  QMatrix qm{};
  std::vector<int64_t> qbeg;
  std::vector<int32_t> qcnt, qind;
  std::vector<double> qval;

  MipCompModel build() {
    const int m = static_cast<int>(rows.size());
    if (obj.empty()) obj.assign(n, 1.0);
    if (lb.empty()) lb.assign(n, 0.0);
    if (ub.empty()) ub.assign(n, 10.0);
    if (types.empty()) types.assign(n, 'I');
    std::vector<std::vector<std::pair<int, double>>> cols(n);
    rbeg.assign(m, 0), rend.assign(m, 0), rcols.clear(), rvals.clear(), rhs.clear(), sense.clear();
    for (int i = 0; i < m; ++i) {
      rbeg[i] = static_cast<int64_t>(rcols.size());
      for (auto [j, a] : rows[i].terms) rcols.push_back(j), rvals.push_back(a), cols[j].push_back({i, a});
      rend[i] = static_cast<int64_t>(rcols.size());
      rhs.push_back(rows[i].rhs), sense.push_back(rows[i].sense);
    }
    matbeg.assign(n, 0), matcnt.assign(n, 0), matind.clear(), matval.clear();
    for (int j = 0; j < n; ++j) {
      matbeg[j] = static_cast<int64_t>(matind.size());
      matcnt[j] = static_cast<int32_t>(cols[j].size());
      for (auto [i, a] : cols[j]) matind.push_back(i), matval.push_back(a);
    }
    MipCompModel md{};
    md.ncols = n, md.nrows = m;
    md.matbeg = matbeg.data(), md.matcnt = matcnt.data(), md.matind = matind.data(), md.matval = matval.data();
    md.row_begin = rbeg.data(), md.row_end = rend.data(), md.row_cols = rcols.data(), md.row_values = rvals.data();
    md.sense = sense.data(), md.rhs = rhs.data(), md.obj = obj.data(), md.objsense = 1, md.ctype = types.data();
    if (!sets.empty()) {
      sos_types.clear(), sos_begins.assign(1, 0), sos_members.clear();
      for (auto &[t, mem] : sets) {
        sos_types.push_back(t);
        for (int j : mem) sos_members.push_back(j);
        sos_begins.push_back(static_cast<int64_t>(sos_members.size()));
      }
      sos.count = static_cast<int32_t>(sets.size());
      sos.types = sos_types.data(), sos.begins = sos_begins.data(), sos.members = sos_members.data();
      md.sos = &sos;
    }
    if (!inds.empty()) {
      ibeg.assign(1, 0);
      for (const Ind &t : inds) {
        ibin.push_back(t.binary), iact.push_back(t.active), isense.push_back(t.sense), irhs.push_back(t.rhs);
        for (auto [j, a] : t.terms) icols.push_back(j), ivals.push_back(a);
        ibeg.push_back(static_cast<int64_t>(icols.size()));
      }
      md.ind = {static_cast<int32_t>(inds.size()), ibin.data(), iact.data(), isense.data(), irhs.data(),
                ibeg.data(),                       icols.data(), ivals.data()};
    }
    if (!quad.empty()) {
      std::vector<std::vector<std::pair<int, double>>> qc(n);
      for (auto [a, b, v] : quad) qc[a].push_back({b, v});
      qbeg.assign(n, 0), qcnt.assign(n, 0);
      for (int j = 0; j < n; ++j) {
        qbeg[j] = static_cast<int64_t>(qind.size());
        qcnt[j] = static_cast<int32_t>(qc[j].size());
        for (auto [k, v] : qc[j]) qind.push_back(k), qval.push_back(v);
      }
      qm.qbeg = qbeg.data(), qm.qcnt = qcnt.data(), qm.qind = qind.data(), qm.qval = qval.data();
      md.q = &qm;
    }
    return md;
  }
};

// Two blocks {0, 1} (row 0) and {2, 3} (row 1); each case may link them.
Structure two_blocks() {
  Structure s;
  s.n = 4;
  s.rows = {{'L', 4, {{0, 1}, {1, 1}}}, {'L', 4, {{2, 1}, {3, 1}}}};
  return s;
}

TEST(ComponentSearch, LinksThroughRowsSetsQuadraticTermsAndIndicatorsButNotFixedColumns) {
  struct Case {
    const char *name;
    void (*link)(Structure *);
    int components;
  } const cases[] = {
      {"separate", [](Structure *) {}, 2},
      {"row", [](Structure *s) { s->rows.push_back({'G', 1, {{1, 1}, {2, 1}}}); }, 1},
      {"set", [](Structure *s) { s->sets.push_back({'1', {1, 3}}); }, 1},
      {"quadratic", [](Structure *s) { s->quad = {{0, 3, 1.0}, {3, 0, 1.0}}; }, 1},
      {"indicator binary to column", [](Structure *s) { s->inds.push_back({0, 1, 'L', 2, {{2, 1}}}); }, 1},
      {"indicator from its column", [](Structure *s) { s->inds.push_back({3, 1, 'L', 2, {{1, 1}}}); }, 1},
      // Column 4 sits in both rows: it joins them unless it is fixed.
      {"shared column",
       [](Structure *s) {
         s->n = 5;
         s->rows[0].terms.push_back({4, 1}), s->rows[1].terms.push_back({4, 1});
       },
       1},
      {"shared fixed column",
       [](Structure *s) {
         s->n = 5;
         s->lb = {0, 0, 0, 0, 3}, s->ub = {10, 10, 10, 10, 3};
         s->rows[0].terms.push_back({4, 1}), s->rows[1].terms.push_back({4, 1});
       },
       2},
      {"set through a fixed column",
       [](Structure *s) {
         s->n = 5;
         s->lb = {0, 0, 0, 0, 0}, s->ub = {10, 10, 10, 10, 0};
         s->sets.push_back({'1', {0, 4}});
       },
       2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Structure s = two_blocks();
    c.link(&s);
    const MipCompModel m = s.build();
    MipCompPartition p;
    ASSERT_EQ(mipcomp_search(&m, s.lb.data(), s.ub.data(), &p, nullptr), 0);
    EXPECT_EQ(p.k, c.components);
    int total = 0;
    for (int b = 0; b <= p.k; ++b) total += p.col_count[b];
    EXPECT_EQ(total, s.n);
  }
}

TEST(ComponentSearch, FixedColumnsTakeIdZeroAndRowsOnlyTheyReachKeepNone) {
  Structure s;
  s.n = 4;
  s.lb = {0, 0, 2, 0}, s.ub = {10, 10, 2, 10};
  // Row 2 holds only the fixed column 2; row 1 joins 1 and 3 to it.
  s.rows = {{'L', 4, {{0, 1}}}, {'L', 4, {{1, 1}, {2, 1}}}, {'L', 3, {{2, 1}}}, {'E', 1, {{3, 1}}}};
  const MipCompModel m = s.build();
  MipCompPartition p;
  ASSERT_EQ(mipcomp_search(&m, s.lb.data(), s.ub.data(), &p, nullptr), 0);
  EXPECT_EQ(p.k, 3);
  EXPECT_EQ(p.col_id, (std::vector<int32_t>{1, 2, 0, 3}));
  EXPECT_EQ(p.row_id, (std::vector<int32_t>{1, 2, -1, 3}));
  EXPECT_EQ(p.col_count, (std::vector<int32_t>{1, 1, 1, 1}));
  // Equal sizes: the first found is the largest.
  EXPECT_EQ(p.largest, 1);
}

TEST(ComponentSearch, LargestHasMostColumnsAndBadMembersAreRefused) {
  Structure s;
  s.n = 5;
  s.rows = {{'L', 4, {{0, 1}}}, {'L', 4, {{1, 1}, {2, 1}, {3, 1}}}};
  MipCompModel m = s.build();
  MipCompPartition p;
  ASSERT_EQ(mipcomp_search(&m, s.lb.data(), s.ub.data(), &p, nullptr), 0);
  EXPECT_EQ(p.k, 3);  // {0}, {1, 2, 3}, {4}
  EXPECT_EQ(p.largest, 2);

  s.sets.push_back({'1', {1, 7}});
  m = s.build();
  EXPECT_EQ(mipcomp_search(&m, s.lb.data(), s.ub.data(), &p, nullptr), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(mipcomp_search(nullptr, s.lb.data(), s.ub.data(), &p, nullptr), ZRVERR_NULL_POINTER);
}

TEST(ComponentBuckets, GroupsItemsInAscendingOrderAndLeavesNegativeIdsOut) {
  const int32_t ids[] = {2, -1, 0, 2, 1, 0, -1, 2};
  const int32_t counts[] = {2, 1, 3};
  int32_t begins[4] = {}, list[6] = {};
  ASSERT_EQ(mipcomp_bucket_by_component(8, 2, ids, counts, begins, list, nullptr), 0);
  EXPECT_EQ(std::vector<int32_t>(begins, begins + 4), (std::vector<int32_t>{0, 2, 3, 6}));
  EXPECT_EQ(std::vector<int32_t>(list, list + 6), (std::vector<int32_t>{2, 5, 4, 0, 3, 7}));
  // More items of a component than its count: refused, nothing written past.
  const int32_t short_counts[] = {2, 1, 2};
  EXPECT_EQ(mipcomp_bucket_by_component(8, 2, ids, short_counts, begins, list, nullptr), ZRVERR_BAD_ARGUMENT);
}

// Fixing of a one-block structure (the block is component 1): which columns
// end fixed and where, worked out by hand.
TEST(ComponentFixing, FixesWhereSignsAllowAndNowhereElse) {
  struct Case {
    const char *name;
    Structure s;
    std::vector<double> fixed_at;  // NAN: not fixed
    int all_fixed;
  };
  const double no = NAN;
  auto block = [](std::vector<Row> rows, std::vector<double> obj, std::string types = "II") {
    Structure s;
    s.n = static_cast<int>(obj.size());
    s.rows = std::move(rows);
    s.obj = std::move(obj);
    s.types = std::move(types);
    return s;
  };
  std::vector<Case> cases = {
      {"x1 + x2 <= 4, positive costs: both at 0", block({{'L', 4, {{0, 1}, {1, 1}}}}, {1, 2}), {0, 0}, 1},
      {"an equality never", block({{'E', 4, {{0, 1}, {1, 1}}}}, {1, 2}), {no, no}, 0},
      {"negative cost against a <= row", block({{'L', 4, {{0, 1}, {1, 1}}}}, {-1, 1}), {no, 0}, 0},
      {">= row and negative cost: at the upper bound", block({{'G', 4, {{0, 1}, {1, 1}}}}, {-1, -2}), {10, 10}, 1},
      {"a redundant row does not stop it", block({{'L', 25, {{0, 1}, {1, 1}}}}, {-1, -1}), {10, 10}, 1},
      {"a zero cost follows the row's signs", block({{'L', 4, {{0, 1}, {1, -1}}}}, {0, 0}), {0, 10}, 1},
  };
  {
    // A set member goes to 0 only.
    Structure s = block({{'G', 2, {{0, 1}, {1, 1}}}}, {-1, -1});
    s.sets.push_back({'1', {0, 1}});
    cases.push_back({"set members only at 0", s, {no, no}, 0});
  }
  {
    Structure s = block({{'L', 4, {{0, 1}, {1, 1}}}}, {1, 1});
    s.sets.push_back({'1', {0, 1}});
    cases.push_back({"set members at 0", s, {0, 0}, 1});
  }
  {
    // Binary 0 switches y >= 2.5 on; the binary goes off (to 0 here: its
    // constraint applies at 1) and y, an integer, to 3 at the least.
    Structure s = block({{'L', 20, {{0, 1}, {1, 1}}}}, {0, 0});
    s.lb = {0, 0}, s.ub = {1, 10};
    s.inds.push_back({0, 1, 'G', 2.5, {{1, 1}}});
    s.rows.clear();
    s.types = "BI";
    cases.push_back({"indicator: binary off, integer column rounded inside the bound", s, {0, 3}, 1});
  }
  {
    Structure s = block({}, {1, 0});
    s.lb = {0, 0}, s.ub = {1, 10};
    s.inds.push_back({0, 0, 'L', 4, {{1, 1}}});  // applies at 0: the binary goes to 1
    s.types = "BC";
    cases.push_back({"indicator active at 0 against a positive cost", s, {no, 0}, 0});
  }
  {
    // Quadratic: a positive diagonal at l >= 0 keeps l; a negative one forbids.
    Structure s = block({{'L', 4, {{0, 1}, {1, 1}}}}, {0, 0});
    s.lb = {2, 0};
    s.quad = {{0, 0, 1.0}, {1, 1, -1.0}};
    cases.push_back({"quadratic diagonals", s, {2, no}, 0});
  }
  {
    Structure s = block({{'L', 4e9, {{0, 1}}}}, {-1}, "C");
    s.ub = {3e9};
    cases.push_back({"a value of 2.1e9 or more is not fixed", s, {no}, 0});
  }
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    const MipCompModel m = c.s.build();
    MipCompPartition p;
    ASSERT_EQ(mipcomp_search(&m, c.s.lb.data(), c.s.ub.data(), &p, nullptr), 0);
    ASSERT_EQ(p.k, 1);
    MipCompLists lists;
    ASSERT_EQ(mipcomp_make_lists(&m, &p, &lists, nullptr), 0);
    std::vector<double> lb = c.s.lb, ub = c.s.ub, x(c.s.n, -7.0);
    int32_t fixed = 5, all_fixed = -1;
    ASSERT_EQ(mipcomp_fix_trivial(&m, &p, &lists, 1, lb.data(), ub.data(), x.data(), &fixed, &all_fixed, nullptr), 0);
    int count = 0;
    for (int j = 0; j < c.s.n; ++j) {
      SCOPED_TRACE(j);
      if (std::isnan(c.fixed_at[j])) {
        EXPECT_EQ(lb[j], c.s.lb[j]);
        EXPECT_EQ(ub[j], c.s.ub[j]);
        EXPECT_EQ(x[j], -7.0);
      } else {
        ++count;
        EXPECT_EQ(lb[j], c.fixed_at[j]);
        EXPECT_EQ(ub[j], c.fixed_at[j]);
        EXPECT_EQ(x[j], c.fixed_at[j]);
      }
    }
    EXPECT_EQ(fixed, 5 + count);
    EXPECT_EQ(all_fixed, c.all_fixed);
  }
}

// Hand-made block models through the settling itself, on a problem with its
// run records.
struct Block {
  std::vector<Row> rows;  // columns numbered inside the block
  std::vector<double> obj;
  std::string types;
};

class ComponentsTest : public MipTest {
 protected:
  std::vector<int> first;  // first column of each block

  void TearDown() override {
    if (lp && lp->mip && lp->mip->control) mip_control_free(&lp->mip->control, 2, nullptr);
    MipTest::TearDown();
  }

  void make(const std::vector<Block> &blocks, bool lazy_row = false) {
    const double ub = 10.0;
    int col = 0;
    for (const Block &b : blocks) {
      first.push_back(col);
      const int n = static_cast<int>(b.obj.size());
      std::vector<double> obj = b.obj, lb(n, 0.0), u(n, ub);
      std::string types = b.types.empty() ? std::string(n, 'I') : b.types;
      ASSERT_EQ(ZRVnewcols(env, lp, n, obj.data(), lb.data(), u.data(), types.data(), nullptr), 0);
      for (const Row &r : b.rows) {
        std::vector<std::pair<int, double>> t;
        for (auto [j, a] : r.terms) t.push_back({j + col, a});
        add_row(t, r.sense, r.rhs);
      }
      col += n;
    }
    if (lazy_row) {
      double rhs = 100, val = 1;
      char sense = 'L';
      int beg = 0, ind = 0;
      ASSERT_EQ(ZRVaddlazyconstraints(env, lp, 1, 1, &rhs, &sense, &beg, &ind, &val, nullptr), 0);
    }
    make_search_records(env, lp);
    ASSERT_FALSE(HasFatalFailure());
    // The LP the search solves: a copy of the problem, freed with it.
    int st = 0;
    lp->node = lp_clone(env, lp, &st);
    ASSERT_NE(lp->node, nullptr) << st;
  }

  int run(int mode, uint64_t work = 0, int32_t *incomplete = nullptr) {
    return mip_components(env, lp, lp->mip->solve, lp->mip->control, nullptr, nullptr, mode, work, incomplete);
  }
  bool fixed(int j) const { return lp->mip->solve->glob_ub[j] - lp->mip->solve->glob_lb[j] <= 1e-10; }
  int fixed_in(int block, int n) const {
    int k = 0;
    for (int j = first[block]; j < first[block] + n; ++j) k += fixed(j);
    return k;
  }
};

// A block the search must keep: an equality over many columns.
Block big_block(int n) {
  Block b;
  Row r{'E', 7, {}};
  for (int j = 0; j < n; ++j) r.terms.push_back({j, 1.0 + j % 3});
  b.rows = {r};
  b.obj.assign(n, 1.0);
  return b;
}
// x1 + x2 <= 4 over [0, 10] with positive costs, rows times over: settled
// by fixing.
Block trivial_block(int rows) {
  Block b;
  for (int i = 0; i < rows; ++i) b.rows.push_back({'L', 4.0 + i, {{0, 1}, {1, 1}}});
  b.obj = {1, 2};
  return b;
}

TEST_F(ComponentsTest, TrivialComponentsAreFixedAndTheLargestIsLeft) {
  make({trivial_block(3), trivial_block(1), big_block(6)});
  ASSERT_FALSE(HasFatalFailure());
  int32_t incomplete = -1;
  ASSERT_EQ(run(0, 0, &incomplete), 0);
  EXPECT_EQ(incomplete, 0);
  EXPECT_EQ(fixed_in(0, 2), 2);
  EXPECT_EQ(fixed_in(1, 2), 2);
  EXPECT_EQ(fixed_in(2, 6), 0);
  // The node LP took the fixings.
  const double *ub = lp->node->data->ub;
  EXPECT_EQ(ub[0], 0.0);
  EXPECT_EQ(ub[3], 0.0);
  EXPECT_EQ(ub[4], 10.0);
}

// The allowance is counted in counter units: with every unit of work
// charged 2^27 times (an instrumented counter), mode 0's 1e8 units pass
// after the first component, which is the one with the fewest rows; a tenth
// of the work done so far and mode 3's 5e9 units let more through. Read as
// ticks of 2^20 units, the allowance would let all of them through.
TEST_F(ComponentsTest, WorkAllowanceInCounterUnitsStopsTheLoopFewestRowsFirst) {
  std::vector<Block> blocks;
  for (int i = 0; i < 19; ++i) blocks.push_back(trivial_block(3));
  blocks.push_back(trivial_block(1));  // found last, fewest rows
  blocks.push_back(big_block(6));
  make(blocks);
  ASSERT_FALSE(HasFatalFailure());
  TickCounter *counter = env_counter(env);
  const int32_t shift = counter->shift;
  auto settled = [&](int mode, uint64_t work) {
    // Every trivial block back to its bounds before each run.
    for (int j = 0; j < 40; ++j) lp->mip->solve->glob_lb[j] = 0, lp->mip->solve->glob_ub[j] = 10;
    counter->shift = 27;
    const int st = run(mode, work);
    counter->shift = shift;
    EXPECT_EQ(st, 0);
    int blocks_fixed = 0;
    for (int b = 0; b < 20; ++b) blocks_fixed += fixed_in(b, 2) == 2;
    return blocks_fixed;
  };
  EXPECT_EQ(settled(0, 0), 1);
  EXPECT_EQ(fixed_in(19, 2), 2);  // the one-row block went first
  const int with_work = settled(0, 10000000000ull);
  EXPECT_GT(with_work, 1);
  EXPECT_LT(with_work, 20);
  const int mode3 = settled(3, 0);
  EXPECT_GT(mode3, with_work);
  // An honest counter: all of them.
  for (int j = 0; j < 40; ++j) lp->mip->solve->glob_lb[j] = 0, lp->mip->solve->glob_ub[j] = 10;
  ASSERT_EQ(run(0, 0), 0);
  for (int b = 0; b < 20; ++b) EXPECT_EQ(fixed_in(b, 2), 2) << b;
}

TEST_F(ComponentsTest, ComponentNeedingASubMipIsReportedIncompleteAndLeftToTheSearch) {
  Block eq;  // x1 + 2 x2 = 4: never fixed by signs
  eq.rows = {{'E', 4, {{0, 1}, {1, 2}}}};
  eq.obj = {1, 1};
  make({eq, big_block(6)});
  ASSERT_FALSE(HasFatalFailure());
  int32_t incomplete = 0;
  ASSERT_EQ(run(0, 0, &incomplete), 0);
  EXPECT_EQ(incomplete, 1);
  EXPECT_EQ(fixed_in(0, 2), 0);
  EXPECT_EQ(fixed_in(1, 6), 0);
}

// 500 columns pass the sub-MIP size of modes 0 to 2: the component is
// skipped there and tried in mode 3, and in mode 2 once an incumbent vector
// inside the bounds exists (the problem has a node LP).
TEST_F(ComponentsTest, ComponentsAbove499ColumnsAreTriedInMode3OrInMode2FromAnIncumbent) {
  make({big_block(500), big_block(501)});
  ASSERT_FALSE(HasFatalFailure());
  for (int mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(mode);
    int32_t incomplete = -1;
    ASSERT_EQ(run(mode, 0, &incomplete), 0);
    EXPECT_EQ(incomplete, mode == 3 ? 1 : 0);
  }
  MipSolveRecord *solve = lp->mip->solve;
  if (!solve->incumbent) ASSERT_EQ(incumbent_state_create(env, lp, &solve->incumbent), 0);
  std::vector<double> x(1001, 0.0);
  int32_t accepted = 0;
  ASSERT_EQ(incumbent_update(solve->incumbent, env, lp, nullptr, 0, 0, 0.0, 0, 0, 0, 0, x.data(), 0, 0, nullptr, 0,
                             nullptr, nullptr, 1, &accepted),
            0);
  ASSERT_EQ(accepted, 1);
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    int32_t incomplete = -1;
    ASSERT_EQ(run(mode, 0, &incomplete), 0);
    EXPECT_EQ(incomplete, mode == 2 ? 1 : 0);
  }
}

TEST_F(ComponentsTest, LeftAloneWhenOffAndOnBadArguments) {
  make({trivial_block(1), big_block(6)});
  ASSERT_FALSE(HasFatalFailure());
  int32_t incomplete = -1;
  EXPECT_EQ(run(-1, 0, &incomplete), 0);
  EXPECT_EQ(incomplete, 0);
  EXPECT_EQ(fixed_in(0, 2), 0);
  EXPECT_EQ(mip_components(nullptr, lp, lp->mip->solve, nullptr, nullptr, nullptr, 0, 0, &incomplete),
            ZRVERR_NULL_POINTER);
  EXPECT_EQ(mip_components(env, lp, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr), ZRVERR_NULL_POINTER);
}

TEST_F(ComponentsTest, LazyConstraintsKeepTheProblemWhole) {
  make({trivial_block(1), big_block(6)}, true);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(run(0), 0);
  EXPECT_EQ(fixed_in(0, 2), 0);
}

// A branch or incumbent callback may ask for points a fixing by dominance
// removes (a child forcing a column up, a rejected incumbent).
TEST_F(ComponentsTest, SteeringCallbacksKeepTheProblemWhole) {
  make({trivial_block(1), big_block(6)});
  ASSERT_FALSE(HasFatalFailure());
  MipControl *control = lp->mip->control;
  static int dummy = 0;
  void *marker = &dummy;
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which);
    if (which == 0) control->branch_cb = reinterpret_cast<ZRVBRANCHCALLBACKFUNC *>(marker);
    else control->incumbent_cb = reinterpret_cast<ZRVINCUMBENTCALLBACKFUNC *>(marker);
    EXPECT_EQ(run(0), 0);
    EXPECT_EQ(fixed_in(0, 2), 0);
    control->branch_cb = nullptr, control->incumbent_cb = nullptr;
  }
  ASSERT_EQ(run(0), 0);
  EXPECT_EQ(fixed_in(0, 2), 2);
}

TEST_F(ComponentsTest, SingleComponentChangesNothing) {
  Block b = trivial_block(1);
  b.obj = {1, 2, 3};
  b.rows[0].terms.push_back({2, 1});
  make({b});
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(run(3), 0);
  EXPECT_EQ(fixed_in(0, 3), 0);
}

// What a solved sub-MIP gives back, on sub-MIPs made by hand for the first
// block's columns and solved by the optimizer; each sub-MIP that ran is
// charged 1000001 counter units beyond its own work.
TEST_F(ComponentsTest, SubMipResultsFixOptimalValuesAndFlagInfeasibleOrUnfinishedOnes) {
  make({trivial_block(1), big_block(6)});
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    const char *name;
    double coef_x, rhs;
    bool solve;
    std::vector<double> fixed_at;  // empty: nothing fixed
    int infeasible, incomplete;
  } const cases[] = {
      {"optimal: min x + y, x + 2y = 4", 1, 4, true, {0, 2}, 0, 0},
      {"infeasible: 2x + 2y = 3", 2, 3, true, {}, 1, 0},
      {"not solved", 1, 4, false, {}, 0, 1},
  };
  MipSolveRecord *solve = lp->mip->solve;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    solve->glob_lb[0] = solve->glob_lb[1] = 0, solve->glob_ub[0] = solve->glob_ub[1] = 10;
    int st = 0;
    ZRVLPptr sub = ZRVcreateprob(env, &st, "sub");
    ASSERT_NE(sub, nullptr);
    double obj[] = {1, 1}, lb[] = {0, 0}, ub[] = {10, 10};
    char types[] = "II";
    ASSERT_EQ(ZRVnewcols(env, sub, 2, obj, lb, ub, types, nullptr), 0);
    double rhs = c.rhs, val[] = {c.coef_x, 2};
    char sense = 'E';
    int beg = 0, ind[] = {0, 1};
    ASSERT_EQ(ZRVaddrows(env, sub, 0, 1, 2, &rhs, &sense, &beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
    if (c.solve) ASSERT_EQ(ZRVmipopt(env, sub), 0);
    const int32_t map[] = {first[0], first[0] + 1};
    std::vector<double> x(8, -1.0);
    int32_t fixed = 0, infeasible = 0, incomplete = 0;
    const uint64_t before = env_counter(env)->count;
    ASSERT_EQ(mipcomp_take_submip_result(env, sub, map, solve->glob_lb, solve->glob_ub, x.data(), &fixed,
                                         &infeasible, &incomplete),
              0);
    const uint64_t charged = env_counter(env)->count - before;
    EXPECT_GE(charged, MIPCOMP_SUBMIP_CHARGE);
    if (!c.solve) EXPECT_EQ(charged, MIPCOMP_SUBMIP_CHARGE);
    EXPECT_EQ(infeasible, c.infeasible);
    EXPECT_EQ(incomplete, c.incomplete);
    EXPECT_EQ(fixed, static_cast<int32_t>(c.fixed_at.size()));
    for (size_t k = 0; k < c.fixed_at.size(); ++k) {
      EXPECT_EQ(solve->glob_lb[map[k]], c.fixed_at[k]);
      EXPECT_EQ(solve->glob_ub[map[k]], c.fixed_at[k]);
      EXPECT_EQ(x[map[k]], c.fixed_at[k]);
    }
    if (c.fixed_at.empty()) EXPECT_EQ(solve->glob_ub[0], 10.0);
    ZRVfreeprob(env, &sub);
  }
}

// An infeasible component ends the search as proven: 101 when an incumbent
// exists (it is then optimal), 103 without one.
TEST_F(ComponentsTest, InfeasibleComponentStatusFollowsTheIncumbent) {
  make({trivial_block(1), big_block(6)});
  ASSERT_FALSE(HasFatalFailure());
  MipSolveRecord *solve = lp->mip->solve;
  EXPECT_EQ(mipcomp_infeasible_status(solve, lp), ZRV_MIP_INFEASIBLE);
  if (!solve->incumbent) ASSERT_EQ(incumbent_state_create(env, lp, &solve->incumbent), 0);
  int32_t accepted = 0;
  ASSERT_EQ(incumbent_update_simple(solve->incumbent, env, 0, 0, 0, 0, 12.0, 0, 0, &accepted), 0);
  ASSERT_EQ(accepted, 1);
  EXPECT_EQ(mipcomp_infeasible_status(solve, lp), ZRV_MIP_OPTIMAL);
}

}  // namespace
