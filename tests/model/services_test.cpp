// Scaling, cloning, permutation and perturbation, clean-up.
#include <cmath>
#include <cstring>

#include "model_fixture.h"
#include "runtime/util.h"

namespace {

// frexp returns a mantissa in [0.5, 1), which is exactly 0.5 only for powers of two: 8 is 0.5 *
// 2^4, but 6 is 0.75 * 2^3. Zero and negative values are turned away first.
bool power_of_two(double v) {
  int e;
  return v > 0 && std::frexp(v, &e) == 0.5;
}

// Coefficients run from 1e-5 to 1e4, so scaling has work to do. There is one row of each sense,
// and the 'R' row adds a fifth column once flushed. Columns c and d each have an infinite bound.
// The permutation test finds original positions from the names, so they must stay a to d and r1 to
// r4, in this order.
DenseModel badly_scaled() {
  DenseModel m;
  m.obj = {1e3, 3, -0.25, 7e-4};
  m.lb = {0, -5, 0, -1e30};
  m.ub = {1e4, 5, 1e30, 2e-3};
  m.rhs = {4e5, 0.3, 0, 12};
  m.sense = {'L', 'G', 'E', 'R'};
  m.rng = {0, 0, 0, 6};
  m.a = {{1e4, 3e3, 0, 7}, {1e-3, 0, 0.5, 2e-2}, {0, 9, 1, 0}, {3, 0, 0, 1e-5}};
  m.colnames = {"a", "b", "c", "d"};
  m.rownames = {"r1", "r2", "r3", "r4"};
  return m;
}

// Copies the numbers of a problem so that two states can be compared later. Pending edits and
// range columns that are not yet built are not seen, so the problem should be flushed first.
struct Snapshot {
  std::vector<double> obj, lb, ub, rhs, val;
  std::vector<int32_t> ind;
  explicit Snapshot(const Problem *lp) {
    const LpData *d = lp->data;
    obj.assign(d->obj, d->obj + d->ncols_total);
    lb.assign(d->lb, d->lb + d->ncols_total);
    ub.assign(d->ub, d->ub + d->ncols_total);
    rhs.assign(d->rhs, d->rhs + d->nrows);
    // Entries are reached through matbeg and matcnt, so unused gaps between columns do not enter
    // the comparison, but the order of entries within a column does.
    for (int j = 0; j < d->ncols_total; ++j)
      for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
        ind.push_back(d->matind[k]), val.push_back(d->matval[k]);
  }
  // Doubles are compared by their bytes, so a difference in the last bit counts, and so does 0.0
  // against -0.0. The sizes are checked first, which keeps memcmp inside both arrays.
  bool operator==(const Snapshot &o) const {
    auto same = [](const std::vector<double> &a, const std::vector<double> &b) {
      return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
    };
    return same(obj, o.obj) && same(lb, o.lb) && same(ub, o.ub) && same(rhs, o.rhs) && same(val, o.val) &&
           ind == o.ind;
  }
};

}  // namespace

TEST(Scaling, FactorsRoundToPowersOfTwo) {
  struct {
    double in, out;
  } rows[] = {{3, 2}, {0.74, 0.5}, {1.5, 1}, {0.75, 1}, {1e80, std::ldexp(1.0, 249)}, {0.21, 0.25}, {1000, 1024}};
  // Values go to the nearer power of two: 0.21 lies above the midpoint 0.1875 and becomes 0.25.
  // Exact midpoints go towards 1, so 0.75 rises to 1 while 1.5 and 3 fall to 1 and 2. 1e80 is
  // above 2^265 and is held at 2^249.
  for (auto r : rows) EXPECT_EQ(lp_scale_round_pow2(r.in), r.out) << r.in;
}

TEST_F(ModelTest, ScalingIsExactAndReversibleBitForBit) {
  for (int mode : {0, 1}) {
    Problem *lp = empty();
    ASSERT_EQ(load(lp, badly_scaled()), 0);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    Snapshot before(lp);
    lp_set_scaling(env, lp, mode);
    const LpData *d = lp->data;
    ASSERT_TRUE(lp_is_scaled(lp)) << mode;
    EXPECT_EQ(d->scale_mode, mode);
    // Multiplying or dividing by a power of two changes only the exponent of a double. This is
    // what lets the unscaled values below match the originals bit for bit.
    for (int i = 0; i < d->nrows; ++i) EXPECT_TRUE(power_of_two(d->rowscale[i])) << mode;
    for (int j = 0; j < d->ncols_total; ++j) EXPECT_TRUE(power_of_two(d->colscale[j])) << mode;
    EXPECT_EQ(d->ub[2], 1e20);  // infinite bounds are not scaled
    Snapshot scaled(lp);
    EXPECT_FALSE(scaled == before);
    // Restores the numbers but keeps the factors, so the next call with the same mode can apply
    // them again instead of computing new ones.
    lp_unscale(env, lp);
    EXPECT_TRUE(Snapshot(lp) == before) << mode;
    EXPECT_EQ(d->scale_mode, mode);  // factors kept
    lp_set_scaling(env, lp, mode);  // same mode: the kept factors again
    EXPECT_TRUE(Snapshot(lp) == scaled) << mode;
    // Unlike lp_unscale, this also drops the factors: the mode returns to -1 and the store is
    // null.
    ASSERT_EQ(lp_unscaleprob(env, lp), 0);
    EXPECT_TRUE(Snapshot(lp) == before) << mode;
    EXPECT_EQ(d->scale_mode, -1);
    EXPECT_EQ(d->rowscale_store, nullptr);
  }
}

TEST_F(ModelTest, WellScaledModelsAreLeftAlone) {
  Problem *lp = empty();
  DenseModel m = small_model();  // entries between 0.5 and 4
  ASSERT_EQ(load(lp, m), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  Snapshot before(lp);
  lp_set_scaling(env, lp, 0);
  // -2 records that scaling was asked for but not applied, which differs from -1, where there are
  // no factors and no such record.
  EXPECT_EQ(lp->data->scale_mode, -2);
  lp_set_scaling(env, lp, 1);
  EXPECT_EQ(lp->data->scale_mode, -2);
  EXPECT_FALSE(lp_is_scaled(lp));
  EXPECT_TRUE(Snapshot(lp) == before);
  lp_set_scaling(env, lp, -1);  // only dropping the factors leaves the state
  EXPECT_EQ(lp->data->scale_mode, -2);

  // A model without rows ends unscaled without factors.
  Problem *q = empty();
  double obj[1] = {1}, lb[1] = {0}, ub[1] = {1};
  ASSERT_EQ(chg_copylp(env, q, 1, 0, 1, obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, lb, ub, nullptr,
                       nullptr, nullptr),
            0);
  lp_set_scaling(env, q, 0);
  EXPECT_EQ(q->data->scale_mode, -1);
}

TEST_F(ModelTest, EditsOnAScaledModelStoreScaledValues) {
  Problem *lp = empty();
  ASSERT_EQ(load(lp, badly_scaled()), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  lp_set_scaling(env, lp, 0);
  ASSERT_TRUE(lp_is_scaled(lp));
  const LpData *d = lp->data;
  int32_t j = 1;
  char k = 'U';
  double v = 3.0;
  ASSERT_EQ(chg_bds(env, lp, 1, &j, &k, &v), 0);
  // Bounds are multiplied by the column factor, while coefficients are divided by the row and
  // column factors. With factors 4 and 2, a bound of 3 is stored as 6 and a coefficient of 8 as 1,
  // so their product falls from 24 to 6, which is 24 divided by the row factor.
  EXPECT_EQ(d->ub[1], 3.0 * d->colscale[1]);
  ASSERT_EQ(chg_coef(env, lp, 0, 0, 8.0), 0);
  EXPECT_EQ(coef(lp, 0, 0), 8.0 / (d->rowscale[0] * d->colscale[0]));
  ASSERT_EQ(chg_coef(env, lp, 2, 0, 5.0), 0);  // a new coefficient goes to the cache
  EXPECT_EQ(d->cache->coef_count, 1);
  // The flush moves the cached coefficient into the matrix; the value found there is in scaled
  // terms like its neighbours.
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  EXPECT_EQ(coef(lp, 2, 0), 5.0 / (d->rowscale[2] * d->colscale[0]));
  lp_unscale(env, lp);
  EXPECT_EQ(coef(lp, 2, 0), 5.0);
  EXPECT_EQ(d->ub[1], 3.0);
}

TEST_F(ModelTest, ClonesAreIndependentCopies) {
  Problem *lp = empty("source");
  ASSERT_EQ(load(lp, badly_scaled()), 0);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  lp->data->objoffset = 4.5;
  ASSERT_EQ(chg_copy_objname(env, lp, "cost"), 0);
  lp_set_scaling(env, lp, 1);
  ASSERT_EQ(lp_start_new(lp), 0);
  // Set by hand, like the start above, to show that the clone takes over neither status nor start.
  lp->solstat = 1;
  int st = -1;
  Problem *c = lp_clone(env, lp, &st);
  ASSERT_EQ(st, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->solstat, -1);
  EXPECT_EQ(c->start, nullptr);
  EXPECT_EQ(c->solution, nullptr);
  EXPECT_EQ(c->factor, nullptr);
  EXPECT_EQ(c->data->objoffset, 4.5);
  EXPECT_STREQ(c->data->objname, "cost");
  EXPECT_STREQ(c->data->name, "source");
  ASSERT_TRUE(lp_is_scaled(c));
  EXPECT_EQ(c->data->scale_mode, lp->data->scale_mode);
  // The source was flushed before; the clone needs the same so that both snapshots cover the range
  // column.
  ASSERT_EQ(lp_flush_pending(env, c), 0);
  EXPECT_TRUE(Snapshot(c) == Snapshot(lp));
  for (int i = 0; i < lp->data->nrows; ++i) EXPECT_EQ(c->data->rowscale[i], lp->data->rowscale[i]);
  // Editing the clone leaves the source alone.
  ASSERT_EQ(chg_coef(env, c, 0, 0, 99.0), 0);
  ASSERT_EQ(chg_del_rows(env, c, 1, 1), 0);
  EXPECT_EQ(lp->data->nrows, 4);
  EXPECT_NE(coef(lp, 0, 0), coef(c, 0, 0));
  // The source goes first, so the reads after it fail if the clone shares names or arrays with it.
  lp_free(env, &lp);
  EXPECT_EQ(c->data->nrows, 3);
  EXPECT_STREQ(c->data->colname[0], "a");
  // Node kinds become ordinary kinds in the exported clone.
  c->probtype = PROBTYPE_NODELP;
  Problem *c2 = lp_clone(env, c, &st);
  ASSERT_NE(c2, nullptr);
  EXPECT_EQ(c2->probtype, PROBTYPE_LP);
  EXPECT_EQ(lp_clone(env, nullptr, &st), nullptr);
  EXPECT_EQ(st, ZRVERR_NO_PROBLEM);
}

TEST_F(ModelTest, PermutationIsReproducibleAndKeepsTheOffset) {
  // Builds, permutes and flushes a fresh problem for the given seed. The checks are EXPECT because
  // ASSERT macros cannot be used in a function that returns a value.
  auto permuted = [&](int seed) {
    Problem *lp = empty();
    EXPECT_EQ(load(lp, badly_scaled()), 0);
    lp->data->objoffset = -7.25;
    EXPECT_EQ(chg_copy_objname(env, lp, "obj"), 0);
    EXPECT_EQ(param_set_int(env, 1088, seed), 0);
    EXPECT_EQ(lp_random_permute(env, lp), 0);
    EXPECT_EQ(lp_flush_pending(env, lp), 0);
    return lp;
  };
  rand_set_state(env, 12345);
  Problem *a = permuted(17);
  int64_t after;
  rand_get_state(env, &after);
  EXPECT_EQ(after, 12345);  // the environment's sequence is untouched
  Problem *b = permuted(17);
  Problem *c = permuted(18);
  // Equal seeds must give equal problems. For seed 18 the test only asks for a correct
  // permutation, not for one that differs from seed 17.
  EXPECT_TRUE(Snapshot(a) == Snapshot(b));
  for (int j = 0; j < 4; ++j) EXPECT_STREQ(a->data->colname[j], b->data->colname[j]);
  EXPECT_EQ(a->data->objoffset, -7.25);
  EXPECT_STREQ(a->data->objname, "obj");
  // Every original column is found, with its name, bounds and entries by name.
  DenseModel m = badly_scaled();
  for (const Problem *p : {a, c}) {
    for (int j = 0; j < 4; ++j) {
      // The position of the name in "abcd" is the original column index, so "c" gives 2. Rows work
      // alike below: "r3" loses its letter, and 3 - 1 = 2.
      int oj = std::string("abcd").find(p->data->colname[j]);
      EXPECT_EQ(p->data->obj[j], m.obj[oj]);
      for (int i = 0; i < 4; ++i) {
        int oi = std::stoi(std::string(p->data->rowname[i]).substr(1)) - 1;
        EXPECT_EQ(coef(p, i, j), m.a[oi][oj]);
      }
    }
  }
}

TEST_F(ModelTest, PerturbationMovesNonZerosByLessThanTheirScale) {
  Problem *lp = empty();
  DenseModel m = small_model();
  // A zero is planted here, because zeros must stay exactly zero while other values move.
  m.rhs[1] = 0;
  ASSERT_EQ(load(lp, m), 0);
  ASSERT_EQ(param_set_int(env, 1108, 5), 0);
  lp_random_perturb(env, lp);
  const LpData *d = lp->data;
  EXPECT_EQ(d->rhs[1], 0.0);
  for (int j = 0; j < 4; ++j) {
    // The allowed shift grows with the value: for a cost of 4 it is below 5e-15. The product check
    // after it makes sure that no cost changes sign.
    EXPECT_LT(std::fabs(d->obj[j] - m.obj[j]), (std::fabs(m.obj[j]) + 1) * 1e-15);
    EXPECT_GE(d->obj[j] * m.obj[j], 0.0);
  }
}

TEST_F(ModelTest, CleanupDropsSmallValues) {
  Problem *lp = empty();
  double obj[1] = {-1e-10}, lb[1] = {1e-12}, ub[1] = {5}, rhs[3] = {1, 1, 1};
  char sense[3] = {'E', 'E', 'E'};
  int64_t beg[1] = {0};
  int32_t cnt[1] = {3}, ind[3] = {0, 1, 2};
  double val[3] = {1e-12, 3, -1e-10};
  ASSERT_EQ(chg_copylp(env, lp, 1, 3, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr, nullptr, nullptr), 0);
  // With a tolerance of 0 even 1e-12 stays, so all three entries remain.
  ASSERT_EQ(lp_cleanup(env, lp, 0.0), 0);
  EXPECT_EQ(lp->data->matcnt[0], 3);
  // The comparison is by magnitude: 1e-12 and -1e-10 both go, leaving the 3 in row 1. The cost and
  // the lower bound are cleaned in the same way and become 0.
  ASSERT_EQ(lp_cleanup(env, lp, 1e-9), 0);
  EXPECT_EQ(lp->data->matcnt[0], 1);
  EXPECT_EQ(coef(lp, 1, 0), 3.0);
  EXPECT_EQ(lp->data->obj[0], 0.0);
  EXPECT_EQ(lp->data->lb[0], 0.0);
}
