// The continuous second-order-cone models of CBLIB under ZARNO_TEST_DATA
// (cblib/*.cbf.gz), written in the cone form the conic barrier takes
// (every quadratic constraint -t^2 + sum x_k^2 <= 0 with t >= 0, the
// members free, every other column non-negative) and solved by the exported
// barrier. The primal objective must meet the published optimum
// (cblib/optima.tsv) to 1e-6 relative, and the answer is checked on the
// file's own data: every affine row in its cone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cone_fixture.h"
#include "runtime/param_access.h"
#include "test_data.h"
#include "test_tmp.h"
#include "tools/cblib_loader.h"
#include "tools/cone_form_loader.h"

namespace {

using cone_form::build_cone_form;
using cone_form::build_natural_form;
using cone_form::cone_violation;

class ConeCblibTest : public ConeEnvTest {
 protected:
  void natural_form(bool inside);
  // ZRVbaropt ends optimal at the published optimum want (1e-6 relative).
  void expect_published(ZRVLPptr lp, double want) {
    ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
    EXPECT_EQ(ZRVgetstat(env, lp), 1);
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_NEAR(obj, want, 1e-6 * std::max(1.0, std::fabs(want)));
  }
};

// The optima the models are held to: cblib/optima.tsv's, but for the
// entries below, where that table's value is not the optimum and no other
// published value is at hand.
// - qssp90: the table's -6.594247629 (a 2014 primal objective) lies 2.3e-05
//   above a point that holds on the file's rows and cones to 3e-13, so it is
//   no minimum. The value here is an independent conic solver's (ECOS 0.5.4,
//   r-cran-ecosolver, at tolerances 1e-10): primal -6.5944016825556 and dual
//   -6.59440168255746, with its point checked on the file's own data
//   (tools/bench/cone_peers.py with CONE_PEERS_ECOS_TOL=1e-10 repeats both).
std::map<std::string, double> test_optima(const std::string &dir) {
  std::map<std::string, double> best = cbf_optima(dir + "/optima.tsv");
  if (best.count("qssp90")) best["qssp90"] = -6.5944016825556;
  return best;
}

const char *const kModels[] = {"nql30", "nql60", "qssp30", "qssp60", "sched_50_50_orig", "sched_50_50_scaled",
                               "nb", "nb_L1", "nb_L2", "nb_L2_bessel", "chainsing-1000-1"};

TEST_F(ConeCblibTest, ModelsMeetTheirPublishedOptima) {
  const std::string dir = test_data_dir() + "/cblib";
  const std::map<std::string, double> best = test_optima(dir);
  if (best.empty()) GTEST_SKIP() << "no CBLIB optima (cblib/optima.tsv) under " << dir;
  int solved = 0;
  // The completion tolerance a hundredth of its default: the published
  // optima are met to 1e-6 relative only by iterates closer than the
  // default asks. A run that stops short of the tighter test (status 6,
  // non-optimal) is still held to the optimum and to the rows.
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_BARQCPEPCOMP, 1e-8), 0);
  for (const char *name : kModels) {
    SCOPED_TRACE(name);
    const std::string file = dir + "/" + name + ".cbf.gz";
    if (!best.count(name)) {
      std::printf("skipped %s: no published optimum\n", name);
      continue;
    }
    CbfModel m;
    const std::string why = cbf_read(file, &m);
    if (!why.empty()) {
      std::printf("skipped %s: %s\n", name, why.c_str());
      continue;
    }
    int st = 0;
    ZRVLPptr lp = ZRVcreateprob(env, &st, name);
    const std::string refused = build_cone_form(env, lp, m, &st);
    if (!refused.empty()) {
      std::printf("skipped %s: %s\n", name, refused.c_str());
      ZRVfreeprob(env, &lp);
      continue;
    }
    ASSERT_EQ(st, 0) << errors;
    ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
    const int stat = ZRVgetstat(env, lp);
    EXPECT_TRUE(stat == 1 || stat == 6) << stat;
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    const double want = best.at(name);
    EXPECT_NEAR(obj, want, 1e-6 * std::max(1.0, std::fabs(want)));
    std::vector<double> x = values(lp, ZRVgetnumcols(env, lp));
    // The method's stopping test bounds the residuals against the size of
    // the whole data, not row by row: measured per row and cone, relative to
    // each one's own terms, an optimal point may be off by a few 1e-6 (nql60
    // 1.7e-6 on one processor kernel, below 1e-6 on another).
    EXPECT_LT(cone_violation(m, x), 1e-5);
    std::printf("%s: status %d, objective %.10g (published %.10g), %d iterations\n", name, stat, obj, want,
                ZRVgetbaritcnt(env, lp));
    ++solved;
    ZRVfreeprob(env, &lp);
  }
  if (solved == 0) GTEST_SKIP() << "no CBLIB models (cblib/*.cbf.gz) under " << dir;
}

// The tight factor (hidden parameter 3032) keeps iterating past the
// completion tolerance while each iteration halves the worst measure, down
// to its share of the tolerance: the published optima are met, and the
// point holds on the file's rows and cones to 1e-6.
TEST_F(ConeCblibTest, TightFactorMeetsOptimaAtTheDefaultTolerance) {
  const std::string dir = test_data_dir() + "/cblib";
  const std::map<std::string, double> best = test_optima(dir);
  if (best.empty()) GTEST_SKIP() << "no CBLIB optima (cblib/optima.tsv) under " << dir;
  ASSERT_EQ(ZRVsetdblparam(env, 3032, 0.01), 0);
  int solved = 0;
  for (const char *name : {"chainsing-1000-1", "nql30", "sched_50_50_scaled"}) {
    SCOPED_TRACE(name);
    CbfModel m;
    if (!best.count(name) || !cbf_read(dir + "/" + name + ".cbf.gz", &m).empty()) {
      std::printf("skipped %s: not readable or no published optimum\n", name);
      continue;
    }
    int st = 0;
    ZRVLPptr lp = ZRVcreateprob(env, &st, name);
    ASSERT_EQ(build_cone_form(env, lp, m, &st), "");
    expect_published(lp, best.at(name));
    std::vector<double> x = values(lp, ZRVgetnumcols(env, lp));
    EXPECT_LT(cone_violation(m, x), 1e-6);
    ++solved;
    ZRVfreeprob(env, &lp);
  }
  if (solved == 0) GTEST_SKIP() << "no CBLIB models (cblib/*.cbf.gz) under " << dir;
}

// At the default completion tolerance the residuals next to the iterate
// keep falling after the gap has closed, while each iteration at least
// halves them: with the completion tolerance alone chainsing-1000-1
// (1.2e-6) and nql90 (2.2e-6) stopped where primal and dual objectives
// agreed to 1e-10 while both still carried the rows' violation. Both
// forms, and the natural one on both ways through presolve, meet the
// published optima, and the point holds on the file's rows and cones (on
// nql90 the last steps' solves lost digits, so that the largest row
// violation rose to 1e-4 while the 1-norm measures still passed, until a
// rise of it near the answer made the solves refine more tightly).
TEST_F(ConeCblibTest, DefaultToleranceMeetsTheOptima) {
  const std::string dir = test_data_dir() + "/cblib";
  const std::map<std::string, double> best = test_optima(dir);
  if (best.empty()) GTEST_SKIP() << "no CBLIB optima (cblib/optima.tsv) under " << dir;
  int solved = 0;
  for (const char *name : {"chainsing-1000-1", "nql90"}) {
    CbfModel m;
    if (!best.count(name) || !cbf_read(dir + "/" + name + ".cbf.gz", &m).empty()) {
      std::printf("skipped %s: not readable or no published optimum\n", name);
      continue;
    }
    for (int form : {0, 1, 2}) {
      SCOPED_TRACE(std::string(name) + (form == 0 ? " cone form" : form == 1 ? " natural form" : " natural form, cones in presolve"));
      ASSERT_EQ(ZRVsetintparam(env, kParamQcpConesInPresolve.number, form == 2 ? 1 : 0), 0);
      int st = 0;
      ZRVLPptr lp = ZRVcreateprob(env, &st, name);
      ASSERT_EQ(form == 0 ? build_cone_form(env, lp, m, &st) : build_natural_form(env, lp, m, &st), "");
      const double want = best.at(name);
      expect_published(lp, want);
      EXPECT_LT(cone_violation(m, values(lp, m.nvar)), 1e-6);
      if (form == 0) {
        // Limited to fewer iterations, the run ends after the completion
        // test had passed while the residuals were still being driven down:
        // an answer, not the iteration limit. chainsing-1000-1 one iteration
        // short ends at a point that passes the test itself. On nql90,
        // whether a completed iterate comes before a limit two iterations
        // short depends on the steps' rounding: the run ends at it, or at the
        // limit; never optimal off the optimum.
        const bool nql90 = std::string(name) == "nql90";
        const int iterations = ZRVgetbaritcnt(env, lp);
        ZRVINT64 limit = 0;
        ASSERT_EQ(ZRVgetlongparam(env, ZRV_PARAM_BARITLIM, &limit), 0);
        ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_BARITLIM, iterations - (nql90 ? 2 : 1)), 0);
        ASSERT_EQ(ZRVbaropt(env, lp), 0) << errors;
        const int stat = ZRVgetstat(env, lp);
        if (nql90 && stat != 1) {
          EXPECT_EQ(stat, 10);
        } else {
          EXPECT_EQ(stat, 1);
          double obj = 0;
          ASSERT_EQ(ZRVgetobjval(env, lp, &obj), 0);
          EXPECT_NEAR(obj, want, 1e-5 * std::max(1.0, std::fabs(want)));
        }
        ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_BARITLIM, limit), 0);
      }
      ZRVfreeprob(env, &lp);
    }
    ++solved;
  }
  ASSERT_EQ(ZRVsetintparam(env, kParamQcpConesInPresolve.number, 0), 0);
  if (solved == 0) GTEST_SKIP() << "no CBLIB models (cblib/*.cbf.gz) under " << dir;
}

// The same models in their natural form (quadratic constraints over the
// columns of the affine rows, rotated cones as x'x - 2yz <= 0), which
// presolve brings into cone form; and the LP and MPS copies of the smallest
// ones read back and solved alike.
// inside: presolve turns the quadratic constraints into cones of its
// working problem and reduces it (the hidden parameter), otherwise it
// builds the reduced problem in cone form at once.
void ConeCblibTest::natural_form(bool inside) {
  ASSERT_EQ(ZRVsetintparam(env, kParamQcpConesInPresolve.number, inside ? 1 : 0), 0);
  const std::string dir = test_data_dir() + "/cblib";
  const std::map<std::string, double> best = test_optima(dir);
  if (best.empty()) GTEST_SKIP() << "no CBLIB optima (cblib/optima.tsv) under " << dir;
  ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_BARQCPEPCOMP, 1e-8), 0);
  int solved = 0;
  std::vector<const char *> names(std::begin(kModels), std::end(kModels));
  names.push_back("qssp90");
  for (const char *name : names) {
    SCOPED_TRACE(name);
    const std::string file = dir + "/" + name + ".cbf.gz";
    if (!best.count(name)) continue;
    CbfModel m;
    if (!cbf_read(file, &m).empty()) continue;
    int st = 0;
    ZRVLPptr lp = ZRVcreateprob(env, &st, name);
    const std::string refused = build_natural_form(env, lp, m, &st);
    if (!refused.empty()) {
      std::printf("skipped %s: %s\n", name, refused.c_str());
      ZRVfreeprob(env, &lp);
      continue;
    }
    ASSERT_EQ(st, 0) << errors;
    const double want = best.at(name);
    const bool small = ZRVgetnumcols(env, lp) < 2000;
    std::vector<ZRVLPptr> copies = {lp};
    if (small)
      for (const char *ext : {".lp", ".mps"}) {
        const std::string path = test_tmp_path(std::string(name) + ext);
        ASSERT_EQ(ZRVwriteprob(env, lp, path.c_str(), nullptr), 0) << errors;
        ZRVLPptr copy = ZRVcreateprob(env, &st, name);
        ASSERT_EQ(ZRVreadcopyprob(env, copy, path.c_str(), nullptr), 0) << errors;
        std::remove(path.c_str());
        copies.push_back(copy);
      }
    for (ZRVLPptr p : copies) {
      ASSERT_EQ(ZRVbaropt(env, p), 0) << errors;
      const int stat = ZRVgetstat(env, p);
      EXPECT_TRUE(stat == 1 || stat == 6) << stat;
      double obj = 0;
      ASSERT_EQ(ZRVgetobjval(env, p, &obj), 0);
      EXPECT_NEAR(obj, want, 1e-6 * std::max(1.0, std::fabs(want)));
      std::vector<double> x = values(p, m.nvar);
      EXPECT_LT(cone_violation(m, x), 1e-5);  // per row and cone, as above
      if (p == lp) {
        std::vector<double> dj(static_cast<size_t>(ZRVgetnumcols(env, p)));
        const bool duals = !dj.empty() && ZRVgetdj(env, p, dj.data(), 0, static_cast<int>(dj.size()) - 1) == 0;
        std::printf("%s natural form%s: status %d, objective %.10g (optimum %.10g), %d iterations, %s\n", name,
                    inside ? " (cones in presolve)" : "", stat, obj, want, ZRVgetbaritcnt(env, p),
                    duals ? "duals" : "no duals");
      }
      ZRVfreeprob(env, &p);
    }
    ++solved;
  }
  if (solved == 0) GTEST_SKIP() << "no CBLIB models (cblib/*.cbf.gz) under " << dir;
}

TEST_F(ConeCblibTest, NaturalFormMeetsThePublishedOptima) { natural_form(false); }

TEST_F(ConeCblibTest, NaturalFormThroughReducedConesMeetsThePublishedOptima) { natural_form(true); }

}  // namespace
