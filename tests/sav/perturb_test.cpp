// Perturbed-problem files: the draws follow the bounds of each column, the
// files are reproducible from the seed, and problem and random state are the
// same after the call as before.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/file_test_util.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/iodevice.h"
#include "runtime/params.h"
#include "runtime/util.h"
#include "sav/otherrw.h"
#include "sav/sav.h"
#include "zarno.h"

namespace {

constexpr double kInf = 1e20;

// min x0 + 2 x1 - x2 + 3 x3
//   r0:  x0 + x2 + x3 <= 10
//   r1: 2 x0 - x3     >= 1
//   r2:  x1 + x2      in [2, 6] (ranged)
// x0 in [0, 10], x1 fixed at 2, x2 in (-inf, 5], x3 in [1, inf).
struct SmallLp : TestEnv {
  Problem *lp = nullptr;
  SmallLp() {
    int st = 0;
    lp = lp_create_named(env, &st, "p");
    const double obj[] = {1, 2, -1, 3}, rhs[] = {10, 1, 2}, rng[] = {0, 0, 4};
    const double lb[] = {0, 2, -kInf, 1}, ub[] = {10, 2, 5, kInf};
    const int64_t beg[] = {0, 2, 3, 5};
    const int32_t cnt[] = {2, 1, 2, 2}, ind[] = {0, 1, 2, 0, 2, 0, 1};
    const double val[] = {1, 2, 1, 1, 1, 1, -1};
    st = chg_copylp(env, lp, 4, 3, 1, obj, rhs, "LGR", beg, cnt, ind, val, lb, ub, rng, nullptr, nullptr);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(lp_flush_pending(env, lp), 0);
  }
  ~SmallLp() { lp_free(env, &lp); }
  std::vector<double> draws(int n) {
    rand_reset(env);
    std::vector<double> r(static_cast<size_t>(n));
    for (double &x : r) x = rand_next_double(env);
    return r;
  }
};

TEST(Perturb, PrimalMovesRightHandSidesAndUpperBounds) {
  SmallLp p;
  const double eps = 0.01;
  std::vector<double> r = p.draws(4);
  rand_reset(p.env);
  sav_perturb_primal(p.env, p.lp, eps);
  const LpData *d = p.lp->data;
  // x0: v = r0 eps moves r0 and r1, upper gets v + r1 eps. x1 is fixed: no
  // draw. x2 has no finite lower bound: no rhs move, upper + r2 eps.
  // x3 has no finite upper bound: v = r3 eps moves r0 and r1 only.
  const double v0 = r[0] * eps, v3 = r[3] * eps;
  EXPECT_DOUBLE_EQ(d->rhs[0], 10 + v0 + v3);
  EXPECT_DOUBLE_EQ(d->rhs[1], 1 + 2 * v0 - v3);
  EXPECT_EQ(d->rhs[2], 2);
  EXPECT_DOUBLE_EQ(d->ub[0], 10 + v0 + r[1] * eps);
  EXPECT_EQ(d->ub[1], 2);
  EXPECT_DOUBLE_EQ(d->ub[2], 5 + r[2] * eps);
  EXPECT_GE(d->ub[3], kInf);
  EXPECT_EQ(d->lb[0], 0);
}

TEST(Perturb, DualMovesTheObjectiveThroughBoundsAndSlacks) {
  SmallLp p;
  const LpData *d = p.lp->data;
  // One range column for r2 and a slack for each of r0 and r1.
  ASSERT_EQ(d->ncols_total, 5);
  ASSERT_EQ(d->ncols_slack - d->ncols_total, 2);
  const double eps = 0.5;
  const double s = d->objsense;
  // Draws: x0 lower, x0 upper, x1 lower, x1 upper, x2 upper, x3 lower, then
  // the range column (its bounds as stored), then the two slacks.
  int range_draws = (d->lb[4] > -kInf) + (d->ub[4] < kInf);
  std::vector<double> r = p.draws(6 + range_draws + 2);
  std::vector<double> obj0(d->obj, d->obj + 4);
  std::vector<double> y(3, 0.0);
  rand_reset(p.env);
  sav_perturb_dual(p.env, p.lp, eps, y.data());
  double c[4] = {obj0[0] + (r[0] - r[1]) * eps * s, obj0[1] + (r[2] - r[3]) * eps * s,
                 obj0[2] + (0 - r[4]) * eps * s, obj0[3] + (r[5] - 0) * eps * s};
  std::vector<double> yy(3, 0.0);
  size_t k = 6;
  double dv = d->lb[4] > -kInf ? r[k++] * eps : 0, ev = d->ub[4] < kInf ? r[k++] * eps : 0;
  yy[size_t(d->matind[d->matbeg[4]])] = d->matval[d->matbeg[4]] * s * (dv - ev);
  for (int q = 0; q < 2; ++q) yy[size_t(d->ineq_rows[q])] = r[k++] * eps * s * d->ineq_coef[q];
  c[0] -= yy[0] * 1 + yy[1] * 2;
  c[1] -= yy[2];
  c[2] -= yy[0] + yy[2];
  c[3] -= yy[0] - yy[1];
  for (int j = 0; j < 4; ++j) EXPECT_DOUBLE_EQ(d->obj[j], c[j]) << j;
}

// The problem's numbers as the queries give them, and the random state.
struct Snapshot {
  std::vector<double> rhs, ub, obj;
  int64_t rand = 0;
  explicit Snapshot(SmallLp &p) {
    const LpData *d = p.lp->data;
    rhs.assign(d->rhs, d->rhs + d->nrows);
    ub.assign(d->ub, d->ub + d->ncols);
    obj.assign(d->obj, d->obj + d->ncols);
    rand_get_state(p.env, &rand);
  }
  bool operator==(const Snapshot &o) const { return rhs == o.rhs && ub == o.ub && obj == o.obj && rand == o.rand; }
};

TEST(Perturb, FilesAreReproducibleAndLeaveNoTrace) {
  SmallLp p;
  // The random state is moved away from the seed: each call must put it back.
  rand_next_double(p.env);
  rand_next_double(p.env);
  using Writer = int (*)(Environment *, Problem *, const char *, double);
  for (Writer w : {Writer(sav_pperwrite), Writer(sav_dperwrite)}) {
    // One call: the problem's numbers and the random state as before it.
    auto call = [&](const std::string &path, double eps) {
      Snapshot before(p);
      int st = w(p.env, p.lp, path.c_str(), eps);
      EXPECT_TRUE(Snapshot(p) == before) << path;
      return st;
    };
    std::string a = test_tmp_path("a.sav"), b = test_tmp_path("b.sav"), c = test_tmp_path("c.sav"),
                zero = test_tmp_path("zero.sav"), plain = test_tmp_path("plain.sav");
    ASSERT_EQ(call(a, 0.1), 0) << p.errors;
    ASSERT_EQ(call(b, 0.1), 0);
    EXPECT_EQ(read_text_file(a), read_text_file(b));
    ASSERT_EQ(param_set_int(p.env, 1124, 7), 0);  // another seed
    ASSERT_EQ(call(c, 0.1), 0);
    EXPECT_NE(read_text_file(a), read_text_file(c));
    ASSERT_EQ(param_set_int(p.env, 1124, 201502031), 0);
    // Size 0: the numbers of the plain writer.
    ASSERT_EQ(call(zero, 0.0), 0);
    ASSERT_EQ(sav_write_file(p.env, p.lp, plain.c_str()), 0);
    EXPECT_EQ(read_text_file(zero), read_text_file(plain));
  }
}

// A device whose writes fail: the writer's failure is the answer, and the
// problem is given its values back all the same.
TEST(Perturb, FailingDeviceReturnsTheFailure) {
  SmallLp p;
  IoDevice dev{};
  dev.write = [](const void *, size_t, IoDevice *) -> size_t { return 0; };
  dev.flush = [](IoDevice *) { return -1; };
  dev.error = [](IoDevice *) { return 1; };
  dev.eof = [](IoDevice *) { return 0; };
  dev.close = [](IoDevice *) { return 0; };
  Snapshot before(p);
  EXPECT_NE(sav_pperwrite_dev(p.env, p.lp, "dev.sav", &dev, 0.1), 0);
  EXPECT_NE(sav_dperwrite_dev(p.env, p.lp, "dev.sav", &dev, 0.1), 0);
  EXPECT_TRUE(Snapshot(p) == before);
}

// Through the exported writers, and back through the reader: each number
// moved no further than the rules allow, the lower bounds not at all.
TEST(Perturb, ExportedWritersReadBackWithinTheirBounds) {
  SmallLp p;
  const double eps = 0.25;
  std::string path = test_tmp_path("primal.sav");
  ASSERT_EQ(ZRVpperwrite(p.env, p.lp, path.c_str(), eps), 0) << p.errors;
  LpProblem back;
  ASSERT_EQ(ZRVreadcopyprob(back.env, back.lp, path.c_str(), nullptr), 0) << back.errors;
  double rhs[3], ub[4], lb[4], obj[4];
  ASSERT_EQ(ZRVgetrhs(back.env, back.lp, rhs, 0, 2), 0);
  ASSERT_EQ(ZRVgetub(back.env, back.lp, ub, 0, 3), 0);
  ASSERT_EQ(ZRVgetlb(back.env, back.lp, lb, 0, 3), 0);
  // Row r0 gains v0 + v3, row r1 2 v0 - v3, each v below eps; r2 holds only
  // the fixed column and one without a finite lower bound.
  EXPECT_TRUE(rhs[0] >= 10 && rhs[0] < 10 + 2 * eps) << rhs[0];
  EXPECT_TRUE(rhs[1] > 1 - eps && rhs[1] < 1 + 2 * eps) << rhs[1];
  EXPECT_EQ(rhs[2], 2);
  EXPECT_TRUE(ub[0] >= 10 && ub[0] < 10 + 2 * eps) << ub[0];
  EXPECT_EQ(ub[1], 2);
  EXPECT_TRUE(ub[2] >= 5 && ub[2] < 5 + eps) << ub[2];
  EXPECT_GE(ub[3], kInf);
  EXPECT_EQ(lb[0], 0);
  EXPECT_EQ(lb[3], 1);
  // The dual form onto a memory device, read back from the memory.
  IoDevice *dev = nullptr;
  ASSERT_EQ(io_device_open_memory(nullptr, 0, IODEVICE_MODE_WRITE, &dev), 0);
  ASSERT_EQ(ZRVEdperwritedev(p.env, p.lp, "dual.sav", dev, 0.0), 0) << p.errors;
  LpProblem dual;
  ASSERT_EQ(ZRVEreadcopyprob(dual.env, dual.lp, "dual.sav", io_device_memory_data(dev),
                             int64_t(io_device_memory_length(dev)), nullptr),
            0)
      << dual.errors;
  io_device_close(&dev);
  ASSERT_EQ(ZRVgetobj(dual.env, dual.lp, obj, 0, 3), 0);
  EXPECT_EQ(obj[0], 1);  // size 0: the objective as it is
  EXPECT_EQ(obj[3], 3);
}

TEST(Perturb, EntryChecks) {
  SmallLp p;
  EXPECT_EQ(sav_pperwrite(p.env, nullptr, "x.sav", 0.1), ZRVERR_NO_PROBLEM);
  EXPECT_EQ(sav_dperwrite_dev(p.env, p.lp, "x.sav", nullptr, 0.1), ZRVERR_NULL_POINTER);
  EXPECT_EQ(sav_pperwrite_dev(p.env, p.lp, "x.sav", nullptr, 0.1), ZRVERR_NULL_POINTER);
}

}  // namespace
