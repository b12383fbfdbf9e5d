// Fixture of the optimizer-driver tests: an environment whose error,
// warning and results channels are collected, small models loaded through
// the whole-model copy, public models read through the exported reader, and
// the test that tells whether the simplex cores are built yet.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "model/model_fixture.h"
#include "runtime/channel.h"
#include "runtime/limits.h"
#include "lp/optimizer_entries.h"
#include "netlib_check.h"
#include "test_data.h"
#include "zarno.h"

class DrvTest : public ModelTest {
 protected:
  std::string errors, warnings, results;
  static void collect(void *handle, const char *text) { *static_cast<std::string *>(handle) += text; }

  void SetUp() override {
    ModelTest::SetUp();
    msg_add_func_destination(env, env->chan_error, &errors, collect);
    msg_add_func_destination(env, env->chan_warning, &warnings, collect);
    msg_add_func_destination(env, env->chan_results, &results, collect);
  }

  static int lines(const std::string &s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
  }

  // A problem holding a dense model.
  Problem *model(const DenseModel &m) {
    Problem *lp = empty();
    EXPECT_EQ(load(lp, m), 0);
    return lp;
  }

  // An LP of nrows rows and ncols columns with an empty matrix, bounds
  // [0, 1] and zero costs.
  // Without a count per column the matrix is empty; with one, column j has
  // ones in rows j, j + 1, ... (modulo nrows; per_col <= nrows).
  Problem *sized(int32_t nrows, int32_t ncols, int32_t per_col = 0) {
    Problem *lp = empty();
    std::vector<double> obj(ncols, 0.0), lb(ncols, 0.0), ub(ncols, 1.0), rhs(nrows, 1.0);
    std::vector<char> sense(nrows, 'L');
    std::vector<int64_t> beg(ncols, 0);
    std::vector<int32_t> cnt(ncols, per_col), ind(1, 0);
    std::vector<double> val(1, 0.0);
    if (per_col > 0) {
      ind.assign(static_cast<size_t>(ncols) * per_col, 0);
      val.assign(ind.size(), 1.0);
      for (int32_t j = 0; j < ncols; ++j) {
        beg[j] = static_cast<int64_t>(j) * per_col;
        for (int32_t k = 0; k < per_col; ++k) ind[beg[j] + k] = (j + k) % nrows;
      }
    }
    EXPECT_EQ(chg_copylp(env, lp, ncols, nrows, 1, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                         ind.data(), val.data(), lb.data(), ub.data(), nullptr, nullptr, nullptr),
              0);
    return lp;
  }

  // A public model read through the exported reader; null (and the reason
  // in *why) when absent.
  Problem *netlib(const std::string &name, std::string *why) {
    const std::vector<NetlibModel> found = netlib_models_named({name});
    if (found.empty()) {
      *why = test_data_missing("netlib/" + name + ".mps.gz");
      return nullptr;
    }
    Problem *lp = empty(name.c_str());
    int st = ZRVreadcopyprob(env, lp, found[0].path.c_str(), nullptr);
    if (st) {
      *why = "reading " + found[0].path + " failed with " + std::to_string(st);
      lp_free(env, &lp);
      return nullptr;
    }
    return lp;
  }
};

// Published optimal objectives of the Netlib models at hand.
inline std::map<std::string, double> netlib_optima() {
  std::map<std::string, double> out;
  for (const NetlibModel &m : netlib_models()) out[m.name] = m.optimum;
  return out;
}

inline bool close_rel(double a, double b, double tol) { return std::fabs(a - b) <= tol * std::max(1.0, std::fabs(b)); }
