// The factor out of core: with memory emphasis and a small working memory
// the factor lives in temporary files (panels and update blocks crossing
// file ends when the file capacity is small) and gives the in-memory
// solution; the files and their directory vanish with the factor, and after
// a failed set-up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <string>

#include "barrier/cholesky/out_of_core.h"
#include "normal_fixture.h"
#include "test_tmp.h"

namespace {

// A k x k grid: one row per node ('L'), one column per node and one per
// edge between neighbours, so that M is a grid Laplacian plus a diagonal and
// its factor has a deep tree of small supernodes.
HandLp grid_lp(int k) {
  HandLp h;
  h.rows = k * k;
  h.rhs.assign(h.rows, 1.0);
  h.sense.assign(h.rows, 'L');
  auto node = [k](int a, int b) { return a * k + b; };
  for (int a = 0; a < k; ++a)
    for (int b = 0; b < k; ++b) {
      h.colent.push_back({{node(a, b), 1.0}});
      if (a + 1 < k) h.colent.push_back({{node(a, b), 1.0}, {node(a + 1, b), -1.0}});
      if (b + 1 < k) h.colent.push_back({{node(a, b), 2.0}, {node(a, b + 1), -0.5}});
    }
  h.cols = static_cast<int>(h.colent.size());
  h.obj.assign(h.cols, 1.0);
  h.lb.assign(h.cols, 0.0);
  h.ub.assign(h.cols, 1e20);
  return h;
}

bool path_exists(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

}  // namespace

TEST_F(NormalEquationsTest, OutOfCoreGivesTheInMemorySolution) {
  const HandLp model = grid_lp(18);
  const int m = model.rows;
  std::vector<double> y0(m);
  for (int i = 0; i < m; ++i) y0[i] = std::sin(0.4 * i) + 0.5;
  prepare(model, 0, 0, 1e-3, 1e3, 3);
  ASSERT_EQ(w->factor->memory_emphasis, 0);
  ASSERT_EQ(bar_factor_normal(env, w), 0);
  const std::vector<double> plain = solve_and_check(y0);
  const int64_t factor_size = w->factor->nnz;

  std::string warnings;
  Channel *res, *warn, *err, *log;
  env_get_channels(env, &res, &warn, &err, &log);
  msg_add_func_destination(env, warn, &warnings, sink);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MEMORYEMPHASIS, 1), 0);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_BARDISPLAY, 2), 0);
  ASSERT_EQ(ZRVsetstrparam(env, ZRV_PARAM_WORKDIR, test_tmp_dir().c_str()), 0);
  // Working memory: far too small (raised to twice the largest panel), a
  // fraction of the factor (in-memory subtrees and panel groups), and all of
  // it; each with files of 61 doubles, so that panels and blocks cross files.
  const double mb = 1.0 / 131072.0;
  const double workmem[] = {1e-9, 0.3 * factor_size * mb + 0.37 * mb, 2.0 * factor_size * mb};
  for (double wm : workmem) {
    SCOPED_TRACE(::testing::Message() << "work memory " << wm);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_WORKMEM, wm), 0);
    results.clear();
    warnings.clear();
    file_capacity = 61;
    prepare(model, 0, 0, 1e-3, 1e3, 3);
    CholeskyFactor *f = w->factor;
    if (wm >= factor_size * mb) {
      // The factor fits: the symbolic analysis keeps it in memory.
      EXPECT_EQ(f->memory_emphasis, 0);
      EXPECT_EQ(results.find("out-of-core"), std::string::npos);
      continue;
    }
    ASSERT_EQ(f->memory_emphasis, 1);
    const OutOfCoreStore &s = f->ooc;
    EXPECT_GT(s.factor_files, 1);
    // Both kinds of the partition take part: panels factorized one by one
    // and in-memory subtrees whose update matrices go to the update files.
    int kinds[3] = {0, 0, 0};
    for (int32_t j = 0; j < f->dim; j = f->work_i[j] + 1) kinds[s.panel_state[j]]++;
    EXPECT_GT(kinds[2], 0);
    EXPECT_GT(kinds[1], 0);
    EXPECT_GT(s.update_files, 0);
    EXPECT_EQ(s.capacity, std::max<int64_t>(61, s.work_size - s.budget));
    const std::string dir = s.dir;
    EXPECT_NE(results.find("Creating directory " + dir + " for Barrier out-of-core files\n"), std::string::npos);
    EXPECT_NE(results.find("Writing 0MB factor matrix and 0MB update matrix\n"), std::string::npos);
    EXPECT_NE(results.find("Out-of-core factorization with 0MB of working storage\n"), std::string::npos);
    EXPECT_TRUE(path_exists(dir));
    const bool raised = wm < 1e-6;
    // A working size that is not a whole number of doubles is truncated.
    if (!raised) {
      EXPECT_EQ(s.work_size, static_cast<int64_t>(wm * 131072.0));
    }
    EXPECT_EQ(warnings.rfind("WARNING: not enough working storage allocated, increasing to ", 0) == 0, raised);
    ASSERT_EQ(bar_factor_normal(env, w), 0);
    EXPECT_EQ(s.loaded_first, -1);
    const std::vector<double> y = solve_and_check(y0);
    for (int i = 0; i < m; ++i) EXPECT_NEAR(y[i], plain[i], 1e-10 * (1.0 + std::fabs(plain[i]))) << i;
    // A second factorization rewrites the files in place.
    ASSERT_EQ(bar_factor_normal(env, w), 0);
    solve_and_check(y0);
    // A read that fails stops the solve with 1802 and forgets the run that
    // was being loaded.
    std::fclose(f->ooc.files[0]);
    f->ooc.files[0] = nullptr;
    std::vector<double> rhs(m, 1.0), out(m);
    EXPECT_EQ(bar_solve_normal(env, w, out.data(), rhs.data()), ZRVERR_OOC_READ);
    EXPECT_EQ(s.loaded_first, -1);
    EXPECT_EQ(s.loaded_end, -1);
    bar_factor_free(&w->factor, lp_ticks(env));
    EXPECT_FALSE(path_exists(dir));
  }
}

// A work directory under a missing folder: the set-up fails with the
// status of the directory maker (already printed), no engine and no files.
TEST_F(NormalEquationsTest, OutOfCoreSetUpFailureLeavesNothing) {
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_MEMORYEMPHASIS, 1), 0);
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_WORKMEM, 1e-9), 0);
  const std::string missing = test_tmp_dir() + "no-such-folder/deeper";
  ASSERT_EQ(ZRVsetstrparam(env, ZRV_PARAM_WORKDIR, missing.c_str()), 0);
  h = random_lp(30, 40, 0.1, 5);
  w = work_of(load(h));
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(bar_factor_create(env, &w->factor, 30, 30, 0, 1), 0);
  ASSERT_EQ(barrier_order(env, w->lp, w->factor, nullptr), 0);
  EXPECT_EQ(bar_symbolic_normal(env, w, 0), -1422);
  EXPECT_EQ(w->factor->engine, nullptr);
  EXPECT_EQ(w->factor->ooc.dir[0], '\0');
  EXPECT_FALSE(path_exists(test_tmp_dir() + "no-such-folder"));
}
