// Indicator entries in presolve: the working copy and its lock bits, the
// reductions of the MIP presolve over the entries, the rewrite of big-M rows
// into entries, the move of entries when a column is substituted, and the
// hand-over of the surviving entries to the reduced problem (with rows).
// Problems carry only the single-column table (ind_create, ind_add,
// ind_table_install); expected outcomes are worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/ext/ind_measures.h"
#include "mip/ext/indicator_mip_presolve.h"
#include "mip/ext/indicator_table.h"
#include "mip/ext/indicator_transfer.h"
#include "mip/presolve/mip_presolve.h"
#include "presolve/aggregator/aggregator.h"
#include "presolve/driver/presolve.h"
#include "presolve/driver/presolve_finish.h"
#include "mip_reduction_fixture.h"
#include "model/edit.h"
#include "model/mipparts.h"

namespace {

constexpr int kPresolveMessages = 1043;  // hidden switch of presolve's messages

// One entry of a table: binary z at its active value implies s (sense) rhs.
struct Entry {
  int32_t z, s;
  int complemented;
  char sense;
  double rhs;
};

IndicatorData *make_table(const std::vector<Entry> &entries) {
  IndicatorData *t = nullptr;
  EXPECT_EQ(ind_create(static_cast<int32_t>(entries.size()), &t), 0);
  for (const Entry &e : entries) EXPECT_EQ(ind_add(t, e.z, e.s, e.complemented, e.sense, -1, e.rhs, nullptr, nullptr), 0);
  return t;
}

// Columns z (binary) and s, one row z + s <= 100 that binds nothing.
DenseModel pair_model(double s_lb, double s_ub) {
  DenseModel m;
  m.obj = {0, 0};
  m.lb = {0, s_lb};
  m.ub = {1, s_ub};
  m.rhs = {100};
  m.sense = {'L'};
  m.a = {{1, 1}};
  return m;
}

class IndicatorPresolveTest : public MipReductionTest {
 protected:
  // Loads m with types t, installs the table and sets up the record.
  void start_with(const DenseModel &m, const std::string &t, const std::vector<Entry> &entries) {
    start_mip_uncounted(m, t, [&](Problem *p) { ASSERT_EQ(ind_table_install(env, p, make_table(entries)), 0); });
    count_row_integers();
  }
  IndicatorData *work() const { return static_cast<IndicatorData *>(d->ind_data); }
  int32_t state(int32_t k) const { return work()->state[k]; }
  int32_t keep(int32_t j) const { return d->col_keep ? d->col_keep[j] & IND_LOCK_ALL : 0; }
  int messages() const {
    int n = 0;
    for (size_t at = results.find("Infeasible indicator constraint\n"); at != std::string::npos;
         at = results.find("Infeasible indicator constraint\n", at + 1))
      ++n;
    return n;
  }
};

// --- Load and lock bits ----------------------------------------------------

TEST_F(IndicatorPresolveTest, LoadMakesBinariesAndSetsLockBitsPerStateAndSense) {
  // Columns: z0 (integer in [0, 3]), z1, s2, s3, s4.
  DenseModel m;
  m.obj = {0, 0, 0, 0, 0};
  m.lb = {0, 0, 0, 0, 0};
  m.ub = {3, 1, 10, 10, 10};
  m.rhs = {100};
  m.sense = {'L'};
  m.a = {{1, 1, 1, 1, 1}};
  start_with(m, "IBCCC", {{0, 2, 0, 'L', 5}, {1, 3, 1, 'G', 2}, {1, 4, 0, 'E', 4}});
  ASSERT_NE(work(), nullptr);
  EXPECT_EQ(work()->count, 3);
  EXPECT_EQ(d->col_type[0], 'B');
  EXPECT_EQ(d->col_ub[0], 1.0);
  EXPECT_EQ(lp->data->ctype[0], 'I') << "the user's column keeps its type";
  EXPECT_EQ(keep(0), IND_LOCK_MEMBER | IND_LOCK_UP);
  EXPECT_EQ(keep(1), IND_LOCK_ALL) << "active on zero and on one";
  EXPECT_EQ(keep(2), IND_LOCK_MEMBER | IND_LOCK_UP);
  EXPECT_EQ(keep(3), IND_LOCK_MEMBER | IND_LOCK_DOWN);
  EXPECT_EQ(keep(4), IND_LOCK_ALL);
  // Unconditional and dropped entries: no bits on the binary, the target
  // of a dropped one none at all.
  IndicatorData *t = make_table({{0, 1, 0, 'L', 1}, {2, 3, 0, 'G', 1}});
  t->state[0] = IND_STATE_ALWAYS_ACTIVE;
  t->state[1] = IND_STATE_DROPPED;
  std::vector<int32_t> words(4, 0);
  ind_mark_column_locks(t, words.data(), ticks());
  EXPECT_EQ(words, (std::vector<int32_t>{0, IND_LOCK_MEMBER | IND_LOCK_UP, 0, 0}));
  ind_free_data(&t);
}

TEST_F(IndicatorPresolveTest, LoadRefusesEntriesOutsideTheProblem) {
  for (const Entry &bad : {Entry{0, 7, 0, 'L', 1}, Entry{5, 1, 0, 'L', 1}, Entry{0, 1, 0, 'R', 1}}) {
    if (lp) next_case();
    lp = empty();
    ASSERT_EQ(load(lp, pair_model(0, 10)), 0);
    ASSERT_EQ(mipdata_copy_ctype(env, lp, "BC"), 0);
    ASSERT_EQ(ind_table_install(env, lp, make_table({bad})), 0);
    EXPECT_NE(presolve_setup(env, lp, 1, 0), 0);
    EXPECT_EQ(lp_indicator_data(lp)->count, 1) << "the user's table stays";
  }
}

TEST_F(IndicatorPresolveTest, BinaryWithoutZeroOrOneInItsRangeIsInfeasible) {
  // A continuous indicator column in [0.3, 0.7] can take neither value.
  DenseModel m = pair_model(0, 10);
  m.lb[0] = 0.3;
  m.ub[0] = 0.7;
  lp = empty();
  ASSERT_EQ(load(lp, m), 0);
  ASSERT_EQ(mipdata_copy_ctype(env, lp, "CC"), 0);
  ASSERT_EQ(ind_table_install(env, lp, make_table({{0, 1, 0, 'L', 5}})), 0);
  EXPECT_EQ(presolve_setup(env, lp, 1, 0), ZRVERR_PRESOLVE_INFEASIBLE);
  EXPECT_EQ(messages(), 1);
}

TEST_F(IndicatorPresolveTest, DualFixingOfAnEmptyColumnHonoursTheLock) {
  // s has no rows and a cost that pulls it up; z = 1 implies s <= 5 must
  // keep it from being fixed at its upper bound.
  DenseModel m;
  m.obj = {0, -1, 1};
  m.lb = {0, 0, 0};
  m.ub = {1, 10, 4};
  m.rhs = {3};
  m.sense = {'L'};
  m.a = {{1, 0, 1}};
  start_with(m, "BCC", {{0, 1, 0, 'L', 5}});
  ASSERT_EQ(presolve_empty_columns(env, d), 0);
  EXPECT_GE(d->col_active[1], 0) << "s is left for the indicator";
  EXPECT_EQ(d->col_ub[1], 10.0);
}

// --- Reductions of the MIP presolve ------------------------------------------

struct FixedBinaryCase {
  const char *name;
  double z_lb, z_ub;
  int complemented;
  char sense;
  double rhs, s_lb, s_ub;
  double want_lb, want_ub;  // bounds of s afterwards
};

TEST_F(IndicatorPresolveTest, FixedBinaryMakesEntryUnconditionalOrDropsIt) {
  const std::vector<FixedBinaryCase> cases = {
      {"inactive value: dropped", 0, 0, 0, 'L', 5, 0, 10, 0, 10},
      {"active value: bound, then dropped", 1, 1, 0, 'L', 5, 0, 10, 0, 5},
      {"complemented at zero: bound", 0, 0, 1, 'G', 3, 0, 10, 3, 10},
      {"equality becomes both bounds", 1, 1, 0, 'E', 4, 0, 10, 4, 4},
      {"already implied by the bounds", 1, 1, 0, 'L', 12, 0, 10, 0, 10},
  };
  for (const FixedBinaryCase &c : cases) {
    SCOPED_TRACE(c.name);
    DenseModel m = pair_model(c.s_lb, c.s_ub);
    m.lb[0] = c.z_lb;
    m.ub[0] = c.z_ub;
    start_with(m, "BC", {{0, 1, c.complemented, c.sense, c.rhs}});
    ASSERT_EQ(ind_mip_presolve(env, lp), 0);
    EXPECT_EQ(state(0), IND_STATE_DROPPED);
    EXPECT_EQ(d->col_lb[1], c.want_lb);
    EXPECT_EQ(d->col_ub[1], c.want_ub);
    EXPECT_EQ(keep(1), 0) << "a dropped entry leaves no lock";
  }
}

TEST_F(IndicatorPresolveTest, FreeBinaryWithRoomyTargetIsLeftAlone) {
  start_with(pair_model(0, 10), "BC", {{0, 1, 0, 'L', 5}});
  ASSERT_EQ(ind_mip_presolve(env, lp), 0);
  EXPECT_EQ(state(0), IND_STATE_ACTIVE_ON_ONE);
  EXPECT_EQ(d->col_ub[1], 10.0);
  EXPECT_EQ(keep(0), IND_LOCK_MEMBER | IND_LOCK_UP) << "locks set afresh";
}

TEST_F(IndicatorPresolveTest, ViolatedTargetFixesBinaryAtInactiveValue) {
  // s in [7, 10]: z = 1 implies s <= 5 cannot hold, so z = 0; the
  // complemented form forces z = 1.
  for (int complemented : {0, 1}) {
    SCOPED_TRACE(complemented);
    start_with(pair_model(7, 10), "BC", {{0, 1, complemented, 'L', 5}});
    ASSERT_EQ(ind_mip_presolve(env, lp), 0);
    EXPECT_EQ(state(0), IND_STATE_DROPPED);
    EXPECT_LT(d->col_active[0], 0);
    EXPECT_EQ(fixed_value(0), complemented ? 1.0 : 0.0);
    EXPECT_TRUE(results.empty());
  }
}

TEST_F(IndicatorPresolveTest, ImpossibleUnconditionalEntryIsInfeasibleWithOneMessage) {
  // z fixed at 1 and s fixed at 7: both entries z = 1 => s <= 5 fail, the
  // first ends the run.
  DenseModel m = pair_model(7, 7);
  m.lb[0] = 1;
  start_with(m, "BC", {{0, 1, 0, 'L', 5}, {0, 1, 0, 'L', 6}});
  EXPECT_EQ(ind_mip_presolve(env, lp), ZRVERR_PRESOLVE_INFEASIBLE);
  EXPECT_EQ(messages(), 1);
  // Quiet runs and the presolve message switch off print nothing.
  start_with(m, "BC", {{0, 1, 0, 'L', 5}});
  results.clear();
  d->quiet = 1;
  EXPECT_EQ(ind_mip_presolve(env, lp), ZRVERR_PRESOLVE_INFEASIBLE);
  start_with(m, "BC", {{0, 1, 0, 'L', 5}});
  results.clear();
  ASSERT_EQ(param_set_int(env, kPresolveMessages, 0), 0);
  EXPECT_EQ(ind_presolve_final_pass(env, d), ZRVERR_PRESOLVE_INFEASIBLE);
  EXPECT_EQ(messages(), 0);
}

TEST_F(IndicatorPresolveTest, SelfReferencingEntryFixesOrDropsTheBinary) {
  // z = 1 implies z <= rhs.
  struct Case {
    double rhs;
    int complemented;
    char sense;
    bool fixes;
    double value;
  };
  for (const Case &c : {Case{0.5, 0, 'L', true, 0.0}, Case{1.0, 0, 'L', false, 0.0},
                        Case{0.5, 1, 'G', true, 1.0}, Case{0.5, 1, 'L', false, 0.0},
                        Case{0.5, 0, 'E', true, 0.0}}) {
    SCOPED_TRACE(testing::Message() << c.sense << " " << c.rhs << " complemented " << c.complemented);
    start_with(pair_model(0, 10), "BC", {{0, 0, c.complemented, c.sense, c.rhs}});
    ASSERT_EQ(ind_presolve_final_pass(env, d), 0);
    EXPECT_EQ(state(0), IND_STATE_DROPPED);
    EXPECT_EQ(d->col_active[0] < 0, c.fixes);
    if (c.fixes) {
      EXPECT_EQ(fixed_value(0), c.value);
    }
  }
}

// --- Big-M rows into entries ------------------------------------------------

// x + 500 z <= rhs over x in [0, 100] (continuous) and z (type given).
DenseModel switch_model(double rhs, char sense = 'L') {
  DenseModel m;
  m.obj = {-1, 1};
  m.lb = {0, 0};
  m.ub = {100, 1};
  m.rhs = {rhs};
  m.sense = {sense};
  m.a = {{1, 500}};
  m.colnames = {"x", "z"};
  return m;
}

TEST_F(IndicatorPresolveTest, BigmRowBecomesEntryOnNewColumn) {
  start_mip(switch_model(550), "CB");
  d->p2096 = 100;
  ASSERT_EQ(ind_from_bigm_rows(env, lp, d), 0);
  ASSERT_EQ(d->col_count, 3);
  EXPECT_EQ(d->col_type[2], 'C');
  EXPECT_EQ(d->col_lb[2], 0.0);
  EXPECT_EQ(d->col_ub[2], 500.0);
  EXPECT_STREQ(d->col_name[2], "NI0");
  EXPECT_EQ(row(0), (std::vector<double>{1, 0, 1})) << "x + k <= 550";
  EXPECT_EQ(d->row_rhs[0], 550.0);
  expect_copies_agree();
  ASSERT_NE(work(), nullptr);
  ASSERT_EQ(work()->count, 1);
  EXPECT_EQ(work()->sense[0], 'G');
  EXPECT_EQ(work()->state[0], IND_STATE_ACTIVE_ON_ONE);
  EXPECT_EQ(work()->rhs[0], 500.0);
  EXPECT_EQ(work()->binary_col[0], 1);
  EXPECT_EQ(work()->target_col[0], 2);
  EXPECT_EQ(keep(2), IND_LOCK_MEMBER | IND_LOCK_DOWN);
  // The row's activities stay those of the original row.
  EXPECT_NEAR(d->row_max_act[0], 600.0, 1e-9);
  EXPECT_NEAR(d->row_min_act[0], 0.0, 1e-9);
}

TEST_F(IndicatorPresolveTest, BigmRowsThatDoNotQualifyStay) {
  struct Case {
    const char *name;
    double threshold, rhs;
    char sense;
    const char *types;
  };
  for (const Case &c : {Case{"default threshold", 1e75, 550, 'L', "CB"}, Case{"redundant row", 100, 600, 'L', "CB"},
                        Case{"equality", 100, 550, 'E', "CB"}, Case{"general integer", 100, 550, 'L', "CI"},
                        Case{"coefficient below threshold", 600, 550, 'L', "CB"}}) {
    SCOPED_TRACE(c.name);
    DenseModel m = switch_model(c.rhs, c.sense);
    if (c.types[1] == 'I') m.ub[1] = 3;
    start_mip(m, c.types);
    d->p2096 = c.threshold;
    ASSERT_EQ(ind_from_bigm_rows(env, lp, d), 0);
    EXPECT_EQ(d->col_count, 2);
    EXPECT_EQ(d->ind_data, nullptr);
  }
}

TEST_F(IndicatorPresolveTest, BigmRewriteKeepsExistingEntries) {
  DenseModel m = switch_model(550);
  m.obj.push_back(0);
  m.lb.push_back(0);
  m.ub.push_back(9);
  m.a[0].push_back(0);
  m.colnames.push_back("y");
  start_with(m, "CBC", {{1, 2, 1, 'L', 4}});
  d->p2096 = 100;
  ASSERT_EQ(ind_from_bigm_rows(env, lp, d), 0);
  ASSERT_EQ(work()->count, 2);
  EXPECT_EQ(work()->target_col[0], 2);
  EXPECT_EQ(work()->state[0], IND_STATE_ACTIVE_ON_ZERO);
  EXPECT_EQ(work()->target_col[1], 3);
  EXPECT_EQ(keep(2), IND_LOCK_MEMBER | IND_LOCK_UP);
  EXPECT_EQ(keep(1), IND_LOCK_ALL);
}

// --- Substituted columns -----------------------------------------------------

TEST_F(IndicatorPresolveTest, SubstitutedColumnHandsItsEntriesOn) {
  // Columns z0, z1 binaries, s2, s3.
  DenseModel m;
  m.obj = {0, 0, 0, 0};
  m.lb = {0, 0, 0, 0};
  m.ub = {1, 1, 10, 10};
  m.rhs = {100};
  m.sense = {'L'};
  m.a = {{1, 1, 1, 1}};
  start_with(m, "BBCC", {{0, 2, 0, 'L', 2}, {1, 2, 0, 'G', 1}});
  // s2 + 2 s3 = 4: s3 = 2 - s2 / 2, so s2 <= 2 becomes s3 >= 1.
  ind_substitute_column(d, 2, 3, 1.0, 2.0, 4.0, ticks());
  EXPECT_EQ(work()->target_col[0], 3);
  EXPECT_EQ(work()->sense[0], 'G');
  EXPECT_EQ(work()->rhs[0], 1.0);
  EXPECT_EQ(work()->sense[1], 'L');
  EXPECT_EQ(work()->rhs[1], 1.5);
  EXPECT_EQ(keep(3), IND_LOCK_ALL);
  // z0 + z1 = 1: z0 at 1 is z1 at 0, the entry becomes complemented.
  ind_substitute_column(d, 0, 1, 1.0, 1.0, 1.0, ticks());
  EXPECT_EQ(work()->binary_col[0], 1);
  EXPECT_EQ(work()->state[0], IND_STATE_ACTIVE_ON_ZERO);
  EXPECT_EQ(work()->state[1], IND_STATE_ACTIVE_ON_ONE);
}

TEST_F(IndicatorPresolveTest, AggregatorMovesEntriesOntoTheKeptColumn) {
  // s + t = 10 over s in [0, 10], t in [0, 20]; z = 1 implies s <= 4. One of
  // s and t goes; the entry must then say the same on the other.
  DenseModel m;
  m.obj = {1, 0, 1};
  m.lb = {0, 0, 0};
  m.ub = {1, 10, 20};
  m.rhs = {10, 30};
  m.sense = {'E', 'L'};
  m.a = {{0, 1, 1}, {1, 0, 2}};
  start_with(m, "BCC", {{0, 1, 0, 'L', 4}});
  ASSERT_EQ(agg_aggregate(env, lp, nullptr, 0), 0);
  ASSERT_TRUE(d->col_active[1] < 0 || d->col_active[2] < 0) << "the doubleton is substituted";
  const int32_t kept = d->col_active[1] < 0 ? 2 : 1;
  ASSERT_EQ(work()->target_col[0], kept);
  EXPECT_NE(keep(kept) & IND_LOCK_MEMBER, 0);
  // Over the row's points, the entry on the kept column holds exactly
  // where s <= 4 does.
  for (double sv = 0; sv <= 10; sv += 0.5) {
    const double v = kept == 1 ? sv : 10 - sv;
    const double r = work()->rhs[0];
    const bool holds = work()->sense[0] == 'L' ? v <= r + 1e-9 : v >= r - 1e-9;
    EXPECT_EQ(holds, sv <= 4 + 1e-9) << "s = " << sv;
  }
}

// --- Hand-over to the reduced problem ----------------------------------------

class IndicatorTransferTest : public IndicatorPresolveTest {
 protected:
  Problem *red = nullptr;
  int32_t rows_before = 0;

  void TearDown() override {
    if (red) lp_free(env, &red);
    IndicatorPresolveTest::TearDown();
  }
  // The record of lp over m (big-M limit as given) and its copy as the
  // reduced problem, all columns and rows kept in place.
  void prepare(const DenseModel &m, const std::string &types, const std::vector<Entry> &entries,
               double limit = -1) {
    if (red) lp_free(env, &red);
    start_with(m, types, entries);
    d->p2097 = limit;
    red = empty("red");
    ASSERT_EQ(load(red, m), 0);
    ASSERT_EQ(mipdata_copy_ctype(env, red, types.c_str()), 0);
    rows_before = red->data->nrows;
  }
  int transfer(const DenseModel &m, const std::string &types, const std::vector<Entry> &entries,
               double limit = -1) {
    prepare(m, types, entries, limit);
    return run();
  }
  int run() {
    std::vector<int32_t> cols(static_cast<size_t>(d->col_count)), rows(static_cast<size_t>(d->row_count));
    for (size_t j = 0; j < cols.size(); ++j) cols[j] = static_cast<int32_t>(j);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int32_t>(i);
    return ind_transfer_to_reduced(env, lp, red, cols.data(), rows.data());
  }
  int32_t added_rows() const { return red->data->nrows - rows_before; }
  const IndicatorData *handed() const { return lp_indicator_data(red); }
  // Added row k as (z coefficient, s coefficient, sense, rhs).
  std::vector<double> added(int32_t k) const {
    const int32_t r = rows_before + k;
    return {coef(red, r, 0), coef(red, r, 1), static_cast<double>(red->data->sense[r]), red->data->rhs[r]};
  }
};

TEST_F(IndicatorTransferTest, LimitZeroHandsEveryEntryOverWithoutRows) {
  ASSERT_EQ(transfer(pair_model(0, 5), "BC", {{0, 1, 0, 'L', 0}, {0, 1, 1, 'G', 1}}, 0), 0);
  EXPECT_EQ(added_rows(), 0);
  const IndicatorData *t = handed();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->count, 2);
  EXPECT_EQ(t->from_model, 0);
  EXPECT_EQ(t->state[1], IND_STATE_ACTIVE_ON_ZERO);
  EXPECT_EQ(t->bigm_row[0], -1);
  ASSERT_NE(t->retired, nullptr);
  EXPECT_EQ(t->retired[0] + t->retired[1], 0);
  ASSERT_NE(t->bigm, nullptr);
  EXPECT_EQ(t->bigm[0], 5.0) << "reach of s above 0";
  EXPECT_EQ(t->bigm[1], 1.0) << "reach of s below 1";
  ASSERT_NE(t->by_binary_begin, nullptr);
  EXPECT_EQ(t->by_binary_begin[1] - t->by_binary_begin[0], 2);
  ASSERT_NE(t->by_target_begin, nullptr);
  EXPECT_EQ(t->by_target_begin[2] - t->by_target_begin[1], 2);
}

TEST_F(IndicatorTransferTest, AutomaticLimitsWithAndWithoutNumericalEmphasis) {
  // z = 1 implies s <= 0.
  const Entry entry{0, 1, 0, 'L', 0};
  prepare(pair_model(0, 5), "BC", {entry});
  ASSERT_EQ(param_set_int(env, ZRV_PARAM_NUMERICALEMPHASIS, 1), 0);
  ASSERT_EQ(run(), 0);
  ASSERT_EQ(added_rows(), 1);
  EXPECT_EQ(added(0), (std::vector<double>{5, 1, 'L', 5})) << "s + 5 z <= 5";
  EXPECT_EQ(handed(), nullptr);

  prepare(pair_model(0, 50), "BC", {entry});
  ASSERT_EQ(param_set_int(env, ZRV_PARAM_NUMERICALEMPHASIS, 1), 0);
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(added_rows(), 0);
  ASSERT_NE(handed(), nullptr);
  EXPECT_EQ(handed()->count, 1);

  ASSERT_EQ(transfer(pair_model(0, 50), "BC", {entry}), 0);
  ASSERT_EQ(added_rows(), 1);
  EXPECT_EQ(added(0), (std::vector<double>{50, 1, 'L', 50})) << "s + 50 z <= 50";
  ASSERT_NE(handed(), nullptr);
  EXPECT_EQ(handed()->bigm_row[0], rows_before);
}

TEST_F(IndicatorTransferTest, ComplementaryPairBecomesOneRow) {
  ASSERT_EQ(transfer(pair_model(0, 10), "BC", {{0, 1, 0, 'L', 2}, {0, 1, 1, 'L', 7}}), 0);
  ASSERT_EQ(added_rows(), 1);
  EXPECT_EQ(added(0), (std::vector<double>{5, 1, 'L', 7})) << "s + 5 z <= 7";
  EXPECT_EQ(handed(), nullptr);
}

TEST_F(IndicatorTransferTest, OppositeSensesMakeNoPairRow) {
  // z = 1 implies s <= 2 and z = 0 implies s >= 7, s in [0, 10]: each gets
  // its own big-M row (M = 8 and 7, below the low limit).
  ASSERT_EQ(transfer(pair_model(0, 10), "BC", {{0, 1, 0, 'L', 2}, {0, 1, 1, 'G', 7}}), 0);
  ASSERT_EQ(added_rows(), 2);
  EXPECT_EQ(added(0), (std::vector<double>{8, 1, 'L', 10}));
  EXPECT_EQ(added(1), (std::vector<double>{7, 1, 'G', 7}));
  EXPECT_EQ(handed(), nullptr);
}

TEST_F(IndicatorTransferTest, OnlyTheLaterOfTwoEntriesOnOneSideFormsAPair) {
  // Entries 0 and 1 active on one, entry 2 on zero: the pair row is made of
  // entries 1 and 2 (s + 4 z <= 7); entry 0 gets its big-M row (M = 9).
  ASSERT_EQ(transfer(pair_model(0, 10), "BC", {{0, 1, 0, 'L', 1}, {0, 1, 0, 'L', 3}, {0, 1, 1, 'L', 7}}), 0);
  ASSERT_EQ(added_rows(), 2);
  EXPECT_EQ(added(0), (std::vector<double>{4, 1, 'L', 7}));
  EXPECT_EQ(added(1), (std::vector<double>{9, 1, 'L', 10}));
}

TEST_F(IndicatorTransferTest, IntegerTargetRoundsAndRedundantEntryGoes) {
  ASSERT_EQ(transfer(pair_model(0, 100), "BI", {{0, 1, 0, 'L', 3.4}}, 0), 0);
  ASSERT_NE(handed(), nullptr);
  EXPECT_EQ(handed()->rhs[0], 3.0);
  EXPECT_EQ(handed()->target_col[0], 1);

  ASSERT_EQ(transfer(pair_model(0, 5), "BC", {{0, 1, 0, 'L', 5}}), 0);
  EXPECT_EQ(added_rows(), 0);
  EXPECT_EQ(handed(), nullptr);
}

TEST_F(IndicatorTransferTest, UnconditionalEntryBecomesPlainRowBeforeLaterBigmRows) {
  // Entry 0 unconditional (s <= 4), entry 1 z = 1 implies s <= 0 with
  // M = 10: row and entry, its big-M row the second one added.
  prepare(pair_model(0, 10), "BC", {{0, 1, 0, 'L', 4}, {0, 1, 0, 'L', 0}});
  work()->state[0] = IND_STATE_ALWAYS_ACTIVE;
  ASSERT_EQ(run(), 0);
  ASSERT_EQ(added_rows(), 2);
  EXPECT_EQ(added(0), (std::vector<double>{0, 1, 'L', 4}));
  EXPECT_EQ(added(1), (std::vector<double>{10, 1, 'L', 10}));
  ASSERT_NE(handed(), nullptr);
  ASSERT_EQ(handed()->count, 1);
  EXPECT_EQ(handed()->bigm_row[0], rows_before + 1);
}

// --- Big-M rows of the heuristics --------------------------------------------

TEST_F(IndicatorPresolveTest, HeuristicBigmRowsCapTheCoefficient) {
  // Columns z0, s1 in [0, 10], s2 in [0, 1e20].
  DenseModel m;
  m.obj = {0, 0, 0};
  m.lb = {0, 0, 0};
  m.ub = {1, 10, 1e20};
  m.rhs = {100};
  m.sense = {'L'};
  m.a = {{1, 1, 0}};
  lp = empty();
  ASSERT_EQ(load(lp, m), 0);
  IndicatorData *t = make_table({{0, 1, 0, 'L', 2}, {0, 1, 1, 'G', 3}, {0, 2, 0, 'E', 4}, {0, 1, 0, 'L', 1}});
  t->bigm_row[3] = 0;  // has a row already
  ASSERT_EQ(ind_add_bigm_rows(env, t, lp, 1e4), 0);
  ASSERT_EQ(lp->data->nrows, 5);
  auto row_of = [&](int r) {
    return std::vector<double>{coef(lp, r, 0), coef(lp, r, 1), coef(lp, r, 2), static_cast<double>(lp->data->sense[r]),
                               lp->data->rhs[r]};
  };
  EXPECT_EQ(row_of(1), (std::vector<double>{8, 1, 0, 'L', 10})) << "s + 8 z <= 10";
  EXPECT_EQ(row_of(2), (std::vector<double>{3, 1, 0, 'G', 3})) << "s + 3 z >= 3";
  EXPECT_EQ(row_of(3), (std::vector<double>{1e4, 0, 1, 'L', 4 + 1e4})) << "capped";
  EXPECT_EQ(row_of(4), (std::vector<double>{-4, 0, 1, 'G', 0})) << "s - 4 z >= 0";
  ind_free_data(&t);
}

// --- Through the MIP presolve ----------------------------------------------

TEST_F(IndicatorPresolveTest, MipPresolveHandsEntriesToReducedProblemAndCountsThem) {
  // max x + s + 2 z subject to x + s <= 20 and x + z <= 10.5, z = 1
  // implying s <= 3: the entry survives (the binary pays, the target too).
  DenseModel m;
  m.objsense = -1;
  m.obj = {1, 1, 2};
  m.lb = {0, 0, 0};
  m.ub = {10, 1e20, 1};
  m.rhs = {20, 10.5};
  m.sense = {'L', 'L'};
  m.a = {{1, 1, 0}, {1, 0, 1}};
  lp = empty();
  ASSERT_EQ(load(lp, m), 0);
  ASSERT_EQ(mipdata_copy_ctype(env, lp, "CCB"), 0);
  ASSERT_EQ(ind_table_install(env, lp, make_table({{2, 1, 0, 'L', 3}})), 0);
  ASSERT_EQ(mip_presolve(env, lp, 1), 0);
  Problem *reduced = presolve_reduced(lp);
  ASSERT_NE(reduced, nullptr);
  const IndicatorData *t = lp_indicator_data(reduced);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->count, 1);
  EXPECT_EQ(t->sense[0], 'L');
  EXPECT_EQ(t->rhs[0], 3.0);
  ASSERT_GE(t->target_col[0], 0);
  ASSERT_LT(t->target_col[0], reduced->data->ncols);
  EXPECT_EQ(reduced->data->ctype[t->binary_col[0]], 'B');
  EXPECT_NE(results.find("and 1 indicators.\n"), std::string::npos) << results;
  EXPECT_EQ(lp_indicator_data(lp)->count, 1) << "the user's table stays";
}

TEST_F(IndicatorPresolveTest, MipPresolveFixesTheBinaryOfAnEntryTheRowsRefute) {
  // x + s >= 5 with x in [0, 1] forces s >= 4, so z = 1 implying s <= 3 is
  // refuted: z is fixed at 0 and nothing is handed over.
  DenseModel m;
  m.obj = {1, 1, -1};
  m.lb = {0, 0, 0};
  m.ub = {1, 10, 1};
  m.rhs = {5};
  m.sense = {'G'};
  m.a = {{1, 1, 0}};
  lp = empty();
  ASSERT_EQ(load(lp, m), 0);
  ASSERT_EQ(mipdata_copy_ctype(env, lp, "CCB"), 0);
  ASSERT_EQ(ind_table_install(env, lp, make_table({{2, 1, 0, 'L', 3}})), 0);
  ASSERT_EQ(mip_presolve(env, lp, 1), 0);
  // Everything goes: z, which the objective pulls up, sits at its lower
  // bound.
  EXPECT_EQ(presolve_reduced(lp), nullptr);
  EXPECT_NE(results.find("All rows and columns eliminated.\n"), std::string::npos) << results;
  ASSERT_NE(lp->presolve, nullptr);
  EXPECT_EQ(lp->presolve->col_status[2], -1) << "z fixed at its lower bound";
}

TEST_F(IndicatorPresolveTest, MipPresolveReportsAnImpossibleEntryOnce) {
  // z fixed at 1 and s fixed at 7 against z = 1 implying s <= 5.
  DenseModel m = pair_model(7, 7);
  m.lb[0] = 1;
  m.obj = {1, 1};
  lp = empty();
  ASSERT_EQ(load(lp, m), 0);
  ASSERT_EQ(mipdata_copy_ctype(env, lp, "BC"), 0);
  ASSERT_EQ(ind_table_install(env, lp, make_table({{0, 1, 0, 'L', 5}, {0, 1, 0, 'L', 6}})), 0);
  EXPECT_EQ(mip_presolve(env, lp, 1), ZRVERR_PRESOLVE_INFEASIBLE);
  EXPECT_EQ(messages(), 1) << results;
  EXPECT_EQ(lp->presolve, nullptr) << "the record is freed";
  EXPECT_EQ(lp_indicator_data(lp)->count, 2);
}

TEST_F(IndicatorPresolveTest, MipPresolveRewritesBigmRowsWhenAsked) {
  // max x + y + 60 z1 + 60 z2 over x + 500 z1 <= 550, y + 500 z2 <= 550
  // and x + y + 100 z1 + 100 z2 <= 180 (x, y in [0, 100]), primal
  // reductions only and no coefficient reduction (which would shrink the
  // switch to the row's excess): with hidden 2096 at 100 a switch leaves its row for a
  // new column NI0, and the reduced problem carries the entry tying them.
  DenseModel m;
  m.objsense = -1;
  m.obj = {1, 1, 60, 60};
  m.lb = {0, 0, 0, 0};
  m.ub = {100, 100, 1, 1};
  m.rhs = {550, 550, 180};
  m.sense = {'L', 'L', 'L'};
  m.a = {{1, 0, 500, 0}, {0, 1, 0, 500}, {1, 1, 100, 100}};
  m.colnames = {"x", "y", "z1", "z2"};
  lp = empty();
  ASSERT_EQ(load(lp, m), 0);
  ASSERT_EQ(mipdata_copy_ctype(env, lp, "CCBB"), 0);
  ASSERT_EQ(param_set_dbl(env, 2096, 100), 0);
  ASSERT_EQ(param_set_int(env, ZRV_PARAM_REDUCE, 1), 0);
  ASSERT_EQ(param_set_int(env, ZRV_PARAM_COEREDIND, 0), 0);
  ASSERT_EQ(mip_presolve(env, lp, 1), 0);
  Problem *reduced = presolve_reduced(lp);
  ASSERT_NE(reduced, nullptr) << results;
  // Both switches leave their rows: NI0 and NI1, each tied to its binary
  // by z = 1 implies k >= 500, which also gets its big-M row (M = 500).
  const IndicatorData *t = lp_indicator_data(reduced);
  ASSERT_NE(t, nullptr) << results;
  ASSERT_EQ(t->count, 2);
  EXPECT_EQ(reduced->data->nrows, 5);
  for (int32_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const int32_t col = t->target_col[k];
    ASSERT_GE(col, 0);
    EXPECT_STREQ(reduced->data->colname[col], k == 0 ? "NI0" : "NI1");
    EXPECT_EQ(t->sense[k], 'G');
    EXPECT_EQ(t->state[k], IND_STATE_ACTIVE_ON_ONE);
    EXPECT_EQ(t->rhs[k], 500.0);
    EXPECT_GE(t->bigm_row[k], 3);
    EXPECT_EQ(reduced->data->ctype[t->binary_col[k]], 'B');
  }
  // A feasible point of the model (x 0, y 80, z1 1, z2 0) crushes to a point
  // of the reduced problem: rows, bounds and entries hold.
  const std::vector<double> x = {0, 80, 1, 0};
  std::vector<double> rx(static_cast<size_t>(reduced->data->ncols));
  ASSERT_EQ(crush_x(env, lp, x.data(), rx.data()), 0);
  const LpData *rd = reduced->data;
  for (int32_t j = 0; j < rd->ncols; ++j) {
    EXPECT_GE(rx[static_cast<size_t>(j)], rd->lb[j] - 1e-9) << j;
    EXPECT_LE(rx[static_cast<size_t>(j)], rd->ub[j] + 1e-9) << j;
  }
  for (int32_t i = 0; i < rd->nrows; ++i) {
    double act = 0;
    for (int32_t j = 0; j < rd->ncols; ++j) act += coef(reduced, i, j) * rx[static_cast<size_t>(j)];
    EXPECT_TRUE(holds(act, rd->sense[i], rd->rhs[i], 1e-9)) << "row " << i << " activity " << act;
  }
  int32_t violated = -1;
  ASSERT_EQ(ind_solution_infeasibility(env, reduced, t, rx.data(), &violated), 0);
  EXPECT_EQ(violated, 0);
}

TEST_F(IndicatorPresolveTest, FinishRunsTheFixingLoopExceptWithoutReductions) {
  // s in [7, 7] refutes z = 1 implying s <= 5: the finish of a run fixes z
  // at 0; without reductions (mode 2) the entry reaches the reduced problem
  // as it is (its M of 2 makes it a big-M row there).
  DenseModel m = pair_model(7, 7);
  m.obj = {-1, 0};
  for (int32_t mode : {1, 2}) {
    SCOPED_TRACE(mode);
    if (lp) next_case();
    lp = empty();
    ASSERT_EQ(load(lp, m), 0);
    ASSERT_EQ(mipdata_copy_ctype(env, lp, "BC"), 0);
    ASSERT_EQ(ind_table_install(env, lp, make_table({{0, 1, 0, 'L', 5}})), 0);
    ASSERT_EQ(presolve_setup(env, lp, -1, mode), 0);
    d = lp->presolve;
    // The row activities the driver's opening computes before any fixing.
    presolve_reset_row_activity(d, lp_ticks(env));
    ASSERT_EQ(presolve_finish(env, lp, d), 0);
    Problem *reduced = presolve_reduced(lp);
    if (mode == 1) {
      EXPECT_EQ(work()->state[0], IND_STATE_DROPPED);
      EXPECT_EQ(d->col_status[0], -1) << "z fixed at its lower bound";
      continue;
    }
    ASSERT_NE(reduced, nullptr) << results;
    ASSERT_EQ(reduced->data->nrows, 2);
    EXPECT_EQ(coef(reduced, 1, 0), 2.0) << "s + 2 z <= 7";
    EXPECT_EQ(reduced->data->rhs[1], 7.0);
  }
}

}  // namespace
