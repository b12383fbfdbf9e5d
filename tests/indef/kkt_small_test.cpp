// Quasi-definite KKT matrices of a few small Netlib models through the
// stand-alone interface (the whole collection runs in the netlib sweep).
#include <gtest/gtest.h>

#include "kkt_netlib.h"

TEST(IndefKkt, SmallNetlibModelsInertiaAndRefinedResidual) {
  auto models = netlib_models_named({"afiro", "sc50a", "adlittle", "share2b"});
  if (models.empty()) GTEST_SKIP() << "Netlib models not found (set ZARNO_TEST_DATA)";
  for (const NetlibModel &mdl : models) {
    LowerCols l;
    int n = 0, m = 0;
    ASSERT_TRUE(kkt_of_model(mdl, &l, &n, &m)) << mdl.name;
    for (int ordering : {-1, 0})
      for (int threads : {1, 4}) {
        SCOPED_TRACE(mdl.name + " ordering " + std::to_string(ordering) + " threads " + std::to_string(threads));
        kkt_check(l, n, m, ordering, threads);
      }
  }
}
