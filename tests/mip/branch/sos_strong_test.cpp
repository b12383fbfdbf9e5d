// Strong branching of special ordered sets: each child's value equals a
// cold dual simplex solve of the LP with that child's fixings, two threads
// give the values of one (each thread taking its block of the candidates),
// and the problem leaves the call as it came.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "../mip_fixture.h"
#include "mip/branch/set_branching.h"
#include "mip/branch/set_measures.h"
#include "mip/branch/set_strong_branching.h"
#include "mip/run/control_record.h"
#include "model/mipparts.h"
#include "runtime/mt/team.h"
#include "simplex/host/strong_branching.h"

namespace {

constexpr int kCols = 12;

class SosStrong : public MipTest {
 protected:
  ZRVLPptr plain = nullptr;  // the same model without sets, solved
  SosBranchData *data = nullptr;
  std::vector<int32_t> sets;
  std::vector<int64_t> splits;

  void TearDown() override {
    branch_sos_data_free(&data);
    ZRVfreeprob(env, &plain);
    MipTest::TearDown();
  }
  // min c'x over 12 columns (some lower bounds negative), three rows, one
  // of which keeps some set away from zero; sets {0..3} (type 2), {4..7}
  // (type 1), {8..11} (type 2).
  void build(ZRVLPptr p, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_int_distribution<int> coef(-3, 3), coin(0, 1);
    std::vector<double> obj(kCols), lb(kCols), ub(kCols);
    for (int j = 0; j < kCols; ++j) obj[j] = coef(g), lb[j] = coin(g) && coin(g) ? -1 : 0, ub[j] = 2;
    ASSERT_EQ(ZRVnewcols(env, p, kCols, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
    for (int r = 0; r < 3; ++r) {
      std::vector<int> ind;
      std::vector<double> val;
      for (int j = 0; j < kCols; ++j)
        if (coin(g)) ind.push_back(j), val.push_back(r == 0 ? 1.0 : coef(g));
      double rhs = r == 0 ? 1.0 : 3.0;
      char sense = r == 0 ? 'G' : 'L';
      int beg = 0;
      ASSERT_EQ(ZRVaddrows(env, p, 0, 1, int(ind.size()), &rhs, &sense, &beg, ind.data(), val.data(), nullptr,
                           nullptr),
                0);
    }
  }
  void SetUpModel(unsigned seed) {
    build(lp, seed);
    char types[3] = {'2', '1', '2'};
    int begins[3] = {0, 4, 8}, members[kCols];
    double weights[kCols];
    for (int j = 0; j < kCols; ++j) members[j] = j, weights[j] = j + 1;
    ASSERT_EQ(ZRVaddsos(env, lp, 3, kCols, types, begins, members, weights, nullptr), 0);
    int st = 0;
    data = branch_sos_data_create(env, reinterpret_cast<Problem *>(lp), &st);
    ASSERT_NE(data, nullptr);
    plain = ZRVcreateprob(env, &st, "plain");
    build(plain, seed);
    ASSERT_EQ(ZRVdualopt(env, plain), 0);
    ASSERT_EQ(ZRVgetstat(env, plain), 1);
    // Five candidates: sets with split positions inside them.
    sets = {0, 0, 1, 2, 1};
    splits = {1, 3, 5, 10, 7};
  }

  // The value of a child by a cold solve of the LP with its fixings.
  double cold(int32_t k, char side) {
    int st = 0;
    ZRVLPptr copy = ZRVcloneprob(env, plain, &st);
    EXPECT_NE(copy, nullptr);
    std::vector<int32_t> index(kCols);
    std::vector<char> letter(kCols);
    std::vector<double> value(kCols);
    SbBoundChanges list{0, kCols, index.data(), letter.data(), value.data()};
    EXPECT_EQ(branch_sos_child_bounds(env, reinterpret_cast<Problem *>(plain), data, sets[k], splits[k], side, &list),
              0);
    // Crossing bounds: infeasible without a solve.
    double lb[kCols], ub[kCols];
    EXPECT_EQ(ZRVgetlb(env, copy, lb, 0, kCols - 1), 0);
    EXPECT_EQ(ZRVgetub(env, copy, ub, 0, kCols - 1), 0);
    for (int32_t e = 0; e < list.count; ++e) {
      const int j = index[e];
      if (letter[e] == 'L' || letter[e] == 'B') lb[j] = std::max(lb[j], 0.0);
      if (letter[e] == 'U' || letter[e] == 'B') ub[j] = std::min(ub[j], 0.0);
    }
    double v = 1e75;
    bool crossed = false;
    for (int j = 0; j < kCols; ++j) crossed = crossed || lb[j] > ub[j];
    if (!crossed) {
      std::vector<int> all(kCols);
      std::vector<char> L(kCols, 'L'), U(kCols, 'U');
      for (int j = 0; j < kCols; ++j) all[j] = j;
      EXPECT_EQ(ZRVchgbds(env, copy, kCols, all.data(), L.data(), lb), 0);
      EXPECT_EQ(ZRVchgbds(env, copy, kCols, all.data(), U.data(), ub), 0);
      EXPECT_EQ(ZRVdualopt(env, copy), 0);
      if (ZRVgetstat(env, copy) == 1) EXPECT_EQ(ZRVgetobjval(env, copy, &v), 0);
      else EXPECT_EQ(ZRVgetstat(env, copy), 3);
    }
    ZRVfreeprob(env, &copy);
    return v;
  }

 public:
  int run(int32_t threads, std::vector<double> *left, std::vector<double> *right, std::vector<int32_t> *ls,
          std::vector<int32_t> *rs) {
    const int32_t n = int32_t(sets.size());
    left->assign(n, 0), right->assign(n, 0), ls->assign(n, -7), rs->assign(n, -7);
    return strong_branch_mip_ext(env, reinterpret_cast<Problem *>(plain), data, nullptr, nullptr, 1e-6, sets.data(),
                                 splits.data(), n, left->data(), right->data(), ls->data(), rs->data(), 1000000, 0,
                                 threads);
  }
};

bool close(double a, double b) { return std::fabs(a - b) <= 1e-7 * (1 + std::fabs(b)); }

TEST_F(SosStrong, ChildValuesEqualColdSolvesOnOneAndTwoThreads) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    TearDown();
    MipTest::SetUp();
    SetUpModel(seed);
    double base = 0;
    ASSERT_EQ(ZRVgetobjval(env, plain, &base), 0);
    std::vector<double> l1, r1, l2, r2;
    std::vector<int32_t> ls1, rs1, ls2, rs2;
    ASSERT_EQ(run(1, &l1, &r1, &ls1, &rs1), 0);
    for (size_t k = 0; k < sets.size(); ++k) {
      EXPECT_TRUE(close(l1[k], cold(int32_t(k), 'L'))) << k << ": " << l1[k];
      EXPECT_TRUE(close(r1[k], cold(int32_t(k), 'R'))) << k << ": " << r1[k];
      EXPECT_NE(ls1[k], -1);
      EXPECT_NE(rs1[k], -1);
    }
    // The problem is solved as before.
    double after = 0;
    ASSERT_EQ(ZRVgetstat(env, plain), 1);
    ASSERT_EQ(ZRVgetobjval(env, plain, &after), 0);
    EXPECT_EQ(after, base);

    // Two threads inside a team, as the search calls it.
    struct Call {
      SosStrong *test;
      std::vector<double> *l, *r;
      std::vector<int32_t> *ls, *rs;
    } call{this, &l2, &r2, &ls2, &rs2};
    const int team = team_run(
        env, &call,
        [](Environment *, void *arg) {
          auto *c = static_cast<Call *>(arg);
          return c->test->run(2, c->l, c->r, c->ls, c->rs);
        },
        2, 1, 0);
    ASSERT_EQ(team, 0);
    for (size_t k = 0; k < sets.size(); ++k) {
      EXPECT_TRUE(close(l2[k], l1[k])) << k;
      EXPECT_TRUE(close(r2[k], r1[k])) << k;
    }
  }
}

// The penalties of a split are lower bounds on each child's objective
// increase (minimisation sense), checked against cold solves of the child
// LPs in both senses; those refined from the optimal LP are never below the
// ones from the bounds alone, and on these models some are strictly above.
TEST_F(SosStrong, RefinedPenaltiesBoundTheChildIncreaseFromBelow) {
  int stronger = 0;
  for (int sense : {1, -1})
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " sense " << sense);
      TearDown();
      MipTest::SetUp();
      SetUpModel(seed);
      if (sense < 0) {
        ASSERT_EQ(ZRVchgobjsen(env, plain, -1), 0);
        ASSERT_EQ(ZRVdualopt(env, plain), 0);
      }
      if (ZRVgetstat(env, plain) != 1) continue;
      double z = 0;
      std::vector<double> x(kCols);
      ASSERT_EQ(ZRVgetobjval(env, plain, &z), 0);
      ASSERT_EQ(ZRVgetx(env, plain, x.data(), 0, kCols - 1), 0);
      Problem *p = reinterpret_cast<Problem *>(plain);
      const SosSets view = sos_sets_of_data(data);
      for (size_t k = 0; k < sets.size(); ++k) {
        double bl = -1, br = -1, pl = -1, pr = -1;
        branch_sos_penalties(env, p, &view, nullptr, sets[k], splits[k], 1e-6, &bl, &br);
        branch_sos_penalties(env, p, &view, x.data(), sets[k], splits[k], 1e-6, &pl, &pr);
        EXPECT_GE(pl, bl) << k;
        EXPECT_GE(pr, br) << k;
        stronger += (pl > bl + 1e-9) + (pr > br + 1e-9);
        for (auto [side, pen] : {std::pair{'L', pl}, std::pair{'R', pr}}) {
          const double v = cold(int32_t(k), side);
          if (v >= 1e75) continue;  // an infeasible child: any bound holds
          EXPECT_LE(pen, sense * (v - z) + 1e-7 * (1 + std::fabs(v))) << k << side << " z " << z << " child " << v;
        }
      }
      // The penalties leave the LP as it was solved.
      double after = 0;
      ASSERT_EQ(ZRVgetstat(env, plain), 1);
      ASSERT_EQ(ZRVgetobjval(env, plain, &after), 0);
      EXPECT_EQ(after, z);
    }
  EXPECT_GT(stronger, 0);
}

// The pseudo-cost rule strong-branches the sets never observed and writes
// their gains into the worker's own record; a merge then carries them to
// the master record.
TEST_F(SosStrong, GainsFromTrialsOfAWorkerReachTheMaster) {
  SetUpModel(2);
  int st = 0;
  SosBranchData *worker = branch_sos_data_clone(env, data, &st);
  ASSERT_NE(worker, nullptr);
  double z = 0;
  ASSERT_EQ(ZRVgetobjval(env, plain, &z), 0);
  std::vector<double> x(kCols, 0.5), down(3), up(3);  // every set violated
  MipControl ctl{};
  ctl.node_x = x.data();
  ctl.epint = 1e-6;
  ctl.node_obj = z;
  ctl.down_est = down.data();
  ctl.up_est = up.data();
  ctl.cand_capacity = 3;
  ctl.strong_it_lim = 1000000;
  ctl.seq_stride = 1;
  double gain = 0, score = -1e75;
  SosChoice choice;
  ASSERT_EQ(branch_sos_pseudocost(env, nullptr, reinterpret_cast<Problem *>(plain), &ctl, nullptr, worker, nullptr,
                                  &gain, &score, &choice, 0),
            0);
  EXPECT_GE(choice.set, 0);
  EXPECT_GT(worker->version, 0);
  int observed = 0;
  for (int32_t i = 0; i < 3; ++i) {
    observed += branch_sos_data_get_left(worker, i) > SOS_GAIN_UNSEEN ||
                branch_sos_data_get_right(worker, i) > SOS_GAIN_UNSEEN;
    EXPECT_LE(branch_sos_data_get_left(data, i), SOS_GAIN_UNSEEN);
  }
  EXPECT_GT(observed, 0);
  branch_sos_data_merge(data, worker, nullptr);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(branch_sos_data_get_left(data, i), branch_sos_data_get_left(worker, i)) << i;
    EXPECT_EQ(branch_sos_data_get_right(data, i), branch_sos_data_get_right(worker, i)) << i;
  }
  branch_sos_data_free(&worker);
  mem_free(&ctl.dual_neg);
  mem_free(&ctl.dual_pos);
}

// Thread i of n takes the set block n - 1 - i: five candidates on two
// threads give thread 0 the candidates 3-4 and thread 1 the candidates 0-2.
TEST(SosStrongBlocks, TheFirstThreadTakesTheLastBlock) {
  int32_t b = -1, e = -1;
  strong_branch_block(5, 2, 2 - 1 - 0, &b, &e);
  EXPECT_EQ(b, 3);
  EXPECT_EQ(e, 5);
  strong_branch_block(5, 2, 2 - 1 - 1, &b, &e);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(e, 3);
}

TEST_F(SosStrong, BadInputAnswersWithItsStatus) {
  SetUpModel(5);
  double l[1], r[1];
  int32_t s = 0;
  int64_t split = 1;
  EXPECT_EQ(strong_branch_mip_ext(env, reinterpret_cast<Problem *>(plain), data, nullptr, nullptr, 1e-6, &s, &split,
                                  -1, l, r, nullptr, nullptr, 100, 0, 1),
            ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(strong_branch_mip_ext(env, reinterpret_cast<Problem *>(plain), data, nullptr, nullptr, 1e-6, &s, &split, 1,
                                  nullptr, r, nullptr, nullptr, 100, 0, 1),
            ZRVERR_NULL_POINTER);
  EXPECT_EQ(strong_branch_mip_ext(env, reinterpret_cast<Problem *>(plain), data, nullptr, nullptr, 1e-6, &s, &split, 0,
                                  l, r, nullptr, nullptr, 100, 0, 1),
            0);
  EXPECT_EQ(strong_branch_mip_ext(nullptr, reinterpret_cast<Problem *>(plain), data, nullptr, nullptr, 1e-6, &s,
                                  &split, 1, l, r, nullptr, nullptr, 100, 0, 1),
            ZRVERR_NO_ENVIRONMENT);
}

}  // namespace
