// The optimizers set the values their runs need without ever changing the
// user's parameters: a callback reading the caller's environment during a run
// and the caller after it find every value as the caller left it, whether
// the run ends normally, is stopped by the callback or fails for memory.
#include <cstdio>
#include <string>
#include <vector>

#include "entry_fixture.h"
#include "known_optimum.h"
#include "mip/cut_families.h"
#include "runtime/params.h"
#include "runtime/params_api.h"
#include "test_data.h"

namespace {

// Every parameter as the interface getters answer it.
std::vector<std::string> user_values(Environment *env) {
  std::vector<std::string> out;
  for (int i = 0; i < param_def_count; ++i) {
    const ParameterDef *d = param_defs[i];
    std::string v = std::to_string(d->number) + "=";
    switch (param_type_code(d)) {
      case PARAM_TYPE_INT: {
        int32_t x = 0;
        param_api_get_int(env, d->number, &x);
        v += std::to_string(x);
        break;
      }
      case PARAM_TYPE_LONG: {
        int64_t x = 0;
        param_api_get_long(env, d->number, &x);
        v += std::to_string(x);
        break;
      }
      case PARAM_TYPE_DBL: {
        double x = 0;
        param_api_get_dbl(env, d->number, &x);
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", x);  // every digit: 1e-9 is not 0
        v += text;
        break;
      }
      default: {
        char x[PARAM_STR_SIZE] = {};
        param_api_get_str(env, d->number, x);
        v += x;
      }
    }
    out.push_back(v);
  }
  return out;
}

// The entries of now that differ from then ("number=value", as now has them).
std::string differences(const std::vector<std::string> &then, const std::vector<std::string> &now) {
  std::string out;
  for (size_t i = 0; i < now.size() && i < then.size(); ++i)
    if (now[i] != then[i]) out += now[i] + " (was " + then[i] + ") ";
  return out;
}

struct Watch {
  Environment *caller;
  std::vector<std::string> expected;
  int calls = 0;
  std::string differing;  // every difference a callback saw, each once
  int stop_at = 0;  // the call that asks the run to stop (0: none)
};

int watch(ZRVENVptr, void *, int, void *handle) {
  auto *w = static_cast<Watch *>(handle);
  ++w->calls;
  const std::vector<std::string> now = user_values(w->caller);
  for (size_t i = 0; i < now.size() && i < w->expected.size(); ++i) {
    if (now[i] == w->expected[i]) continue;
    const std::string seen = now[i] + " (was " + w->expected[i] + ") ";
    if (w->differing.find(seen) == std::string::npos) w->differing += seen;
  }
  return w->stop_at != 0 && w->calls >= w->stop_at;
}

struct RunCase {
  const char *name;
  int lpmethod;  // the method parameter during the run (0: left alone)
  int (*entry)(ZRVENVptr, ZRVLPptr);
  bool calls_back;       // the run reaches the informational callback
};

int barrier_crossover(ZRVENVptr env, ZRVLPptr lp) { return ZRVhybbaropt(env, lp, 'p'); }
int network_then_dual(ZRVENVptr env, ZRVLPptr lp) { return ZRVhybnetopt(env, lp, 'd'); }

const RunCase kRuns[] = {
    {"primal simplex with presolve", 0, ZRVprimopt, true},
    {"dual simplex with presolve", 0, ZRVdualopt, true},
    {"barrier with crossover", 0, barrier_crossover, true},
    {"sifting", 0, ZRVsiftopt, true},
    {"network optimizer", 0, network_then_dual, false},
    {"concurrent", 6, ZRVlpopt, false},
};

class UserParamsTest : public DrvTest {
 protected:
  // Values that differ from the ones the runs need for themselves.
  void set_user_values() {
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_ADVIND, 0), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PERIND, 1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SIMDISPLAY, 2), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PPRIIND, 2), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_THREADS, 3), 0);
  }

  // The run with the case's method in place for its time.
  int run(const RunCase &c, Problem *lp, Watch *w) {
    if (c.lpmethod) EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_LPMETHOD, c.lpmethod), 0);
    if (w) {
      w->expected = user_values(env);
      EXPECT_EQ(ZRVsetlpcallbackfunc(env, watch, w), 0);
    }
    const int st = c.entry(env, lp);
    if (w) {
      EXPECT_EQ(ZRVsetlpcallbackfunc(env, nullptr, nullptr), 0);
      EXPECT_EQ(differences(w->expected, user_values(env)), "");
    }
    if (c.lpmethod) EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_LPMETHOD, 0), 0);
    return st;
  }
};

TEST_F(UserParamsTest, RunsLeaveTheUsersValuesAloneDuringAndAfter) {
  KnownOptimumLp m = known_optimum_lp({30, 90, 11});
  set_user_values();
  for (const RunCase &c : kRuns) {
    for (int stop_at : {0, 2}) {
      SCOPED_TRACE(testing::Message() << c.name << (stop_at ? ", stopped by the callback" : ""));
      Problem *lp = empty();
      ASSERT_EQ(m.copy_to(env, lp), 0);
      Watch w{env};
      w.stop_at = stop_at;
      EXPECT_EQ(run(c, lp, &w), 0) << errors;
      if (c.calls_back) EXPECT_GT(w.calls, 0);
      EXPECT_EQ(w.differing, "");
      if (stop_at == 0) {
        double obj = 0.0;
        EXPECT_EQ(ZRVgetstat(env, lp), 1);
        EXPECT_EQ(ZRVgetobjval(env, lp, &obj), 0);
        EXPECT_NEAR(obj, m.objval, 1e-6 * (1.0 + std::fabs(m.objval)));
      }
      lp_free(env, &lp);
    }
  }
}

TEST_F(UserParamsTest, FailedRunsLeaveTheUsersValuesAlone) {
  KnownOptimumLp m = known_optimum_lp({30, 90, 11});
  set_user_values();
  const std::vector<std::string> before = user_values(env);
  for (const RunCase &c : kRuns) {
    for (int64_t fail_at : {5, 60, 400}) {
      SCOPED_TRACE(testing::Message() << c.name << ", allocation " << fail_at << " fails");
      Problem *lp = empty();
      ASSERT_EQ(m.copy_to(env, lp), 0);
      mem_fail_after(fail_at);
      run(c, lp, nullptr);
      mem_fail_after(0);
      EXPECT_EQ(differences(before, user_values(env)), "");
      lp_free(env, &lp);
    }
  }
}

// The MIP runs: the search, polishing, populate and the run settings the MIP
// driver needs (a raised integrality tolerance, its polish-after times, the
// pool switches of populate) are the run's own; an informational callback
// reading the caller's parameters at every call and the caller after the run
// find the user's values.
struct MipCase {
  const char *name;
  void (*setup)(Environment *env);
  int (*entry)(ZRVENVptr, ZRVLPptr);
  const char *announced;  // text the run prints that shows it took its path ("": none)
};

void no_setup(Environment *) {}
void polish_after_first_solution(Environment *env) {
  EXPECT_EQ(ZRVsetlongparam(env, ZRV_PARAM_POLISHAFTERINTSOL, 1), 0);
  EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 1), 0);
}

// Polishing for a time after the node limit: it runs with zero gaps and its
// own time limit.
void polish_for_a_while(Environment *env) {
  EXPECT_EQ(ZRVsetdblparam(env, ZRV_PARAM_POLISHAFTERTIME, 1e75), 0);  // excludes a polishing time
  EXPECT_EQ(ZRVsetdblparam(env, ZRV_PARAM_POLISHTIME, 0.2), 0);
  EXPECT_EQ(ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 1), 0);
}

const MipCase kMipRuns[] = {
    {"plain MIP", no_setup, ZRVmipopt, ""},
    {"MIP with polishing", polish_after_first_solution, ZRVmipopt, "Starting solution polishing."},
    {"MIP polishing for a time", polish_for_a_while, ZRVmipopt, "seconds polishing solution."},
    {"populate", no_setup, ZRVpopulate, ""},
};

TEST_F(UserParamsTest, MipRunsLeaveTheUsersValuesAloneDuringAndAfter) {
  const std::string file = miplib3_file("lseu");
  if (!test_data_has(file)) GTEST_SKIP() << test_data_missing(file);
  const double optimum = miplib3_optimum("lseu");
  for (const MipCase &c : kMipRuns) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ZRVsetdefaults(env), 0);
    set_user_values();
    // Values below what the MIP driver runs with, and a node limit that
    // keeps the runs short.
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_EPINT, 0), 0);
    ASSERT_EQ(ZRVsetdblparam(env, ZRV_PARAM_POLISHAFTERTIME, 0), 0);
    ASSERT_EQ(ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 300), 0);
    // Without the cut families that close lseu before polishing would
    // start.
    for (int p : kRootClosingCutFamilies)
      ASSERT_EQ(ZRVsetintparam(env, p, -1), 0);
    // Nor the root heuristics, whose incumbents close it as well.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_HEURFREQ, -1), 0);
    c.setup(env);
    Problem *lp = empty();
    ASSERT_EQ(ZRVreadcopyprob(env, lp, data_path(file).c_str(), nullptr), 0);
    results.clear();
    Watch w{env};
    w.expected = user_values(env);
    ASSERT_EQ(ZRVsetinfocallbackfunc(env, watch, &w), 0);
    EXPECT_EQ(c.entry(env, lp), 0) << errors;
    EXPECT_EQ(ZRVsetinfocallbackfunc(env, nullptr, nullptr), 0);
    EXPECT_GT(w.calls, 0);
    EXPECT_EQ(w.differing, "");
    EXPECT_EQ(differences(w.expected, user_values(env)), "");
    if (*c.announced) EXPECT_NE(results.find(c.announced), std::string::npos) << results;
    // A solution no better than the published optimum (the run may stop at
    // its node limit before proving it).
    double obj = 0.0;
    EXPECT_EQ(ZRVgetobjval(env, lp, &obj), 0);
    EXPECT_GE(obj, optimum - 1e-6 * (1.0 + std::fabs(optimum)));
    lp_free(env, &lp);
  }
}

}  // namespace
