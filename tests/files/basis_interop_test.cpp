// Basis files exchanged with another LP solver (clp): its optimal basis read
// through our reader and written back by our writer restarts it without
// iterations, and so does the optimal basis our dual simplex writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "file_test_util.h"
#include "model/problem.h"
#include "run_command.h"
#include "zarno.h"

namespace {

const char *kClp = "/usr/bin/clp";

// The iteration count clp reports for its optimal solve, or -1.
int clp_iterations(const std::string &output) {
  size_t at = output.find("Optimal objective");
  if (at == std::string::npos) return -1;
  size_t dash = output.find(" - ", at);
  if (dash == std::string::npos) return -1;
  return atoi(output.c_str() + dash + 3);
}

struct Model : TestEnv {
  Problem *lp = nullptr;
  explicit Model(const std::string &path) {
    int st = 0;
    lp = lp_create_named(env, &st, "m");
    EXPECT_EQ(ZRVreadcopyprob(env, lp, path.c_str(), nullptr), 0) << errors;
  }
  ~Model() { lp_free(env, &lp); }
};

class BasisInterop : public ::testing::TestWithParam<const char *> {};

TEST_P(BasisInterop, BasesCrossBetweenTheSolvers) {
  if (access(kClp, X_OK) != 0) GTEST_SKIP() << "clp is not installed";
  const std::string name = GetParam();
  const std::string rel = "netlib/" + name + ".mps.gz";
  SKIP_WITHOUT_TEST_DATA(rel);
  // clp reads a plain copy.
  const std::string mps = test_tmp_file(name + ".mps");
  write_text_file(mps, read_gz(data_path(rel)));
  const std::string clp_bas = test_tmp_file("clp.bas"), ours = test_tmp_file("ours.bas");
  const std::string solve = std::string(kClp) + " " + mps + " -presolve off ";
  std::string out = run_command(solve + "-dualS -basisO " + clp_bas + " 2>&1");
  ASSERT_GT(clp_iterations(out), 0) << out;

  // clp's basis through our reader and writer.
  Model m(data_path(rel));
  ASSERT_EQ(ZRVreadcopybase(m.env, m.lp, clp_bas.c_str()), 0) << m.errors;
  ASSERT_EQ(ZRVmbasewrite(m.env, m.lp, ours.c_str()), 0) << m.errors;
  out = run_command(solve + "-basisI " + ours + " -dualS 2>&1");
  EXPECT_EQ(clp_iterations(out), 0) << out;

  // The optimal basis of our dual simplex.
  Model s(data_path(rel));
  ASSERT_EQ(ZRVdualopt(s.env, s.lp), 0);
  ASSERT_EQ(ZRVgetstat(s.env, s.lp), 1);
  ASSERT_EQ(ZRVmbasewrite(s.env, s.lp, ours.c_str()), 0) << s.errors;
  out = run_command(solve + "-basisI " + ours + " -dualS 2>&1");
  EXPECT_EQ(clp_iterations(out), 0) << out;

  // And it restarts our own dual simplex where it stopped.
  Model r(data_path(rel));
  ASSERT_EQ(ZRVreadcopybase(r.env, r.lp, ours.c_str()), 0) << r.errors;
  ASSERT_EQ(ZRVsetintparam(r.env, 1030 /* presolve */, 0), 0);
  ASSERT_EQ(ZRVdualopt(r.env, r.lp), 0);
  EXPECT_EQ(ZRVgetitcnt(r.env, r.lp), 0);
}

INSTANTIATE_TEST_SUITE_P(Netlib, BasisInterop,
                         ::testing::Values("afiro", "sc50a", "adlittle", "boeing1", "share2b"));

}  // namespace
