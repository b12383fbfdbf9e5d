// The indefinite solver on the quasi-definite KKT matrix [-D A'; A E] of every
// Netlib model, with the identity and the fill-reducing ordering: the inertia
// must be exactly (m, n, 0) and the refined solve must reach a relative
// residual below 1e-14.
#include <gtest/gtest.h>

#include "indef/kkt_netlib.h"

TEST(IndefKktSweep, EveryNetlibModelBothOrderings) {
  auto models = netlib_models();
  if (models.empty()) GTEST_SKIP() << "Netlib models not found (set ZARNO_TEST_DATA)";
  for (const NetlibModel &mdl : models) {
    LowerCols l;
    int n = 0, m = 0;
    if (!kkt_of_model(mdl, &l, &n, &m)) {
      ADD_FAILURE() << mdl.name << ": model not read";
      continue;
    }
    for (int ordering : {-1, 0}) {
      SCOPED_TRACE(mdl.name + " ordering " + std::to_string(ordering));
      kkt_check(l, n, m, ordering, 1);
    }
  }
}
