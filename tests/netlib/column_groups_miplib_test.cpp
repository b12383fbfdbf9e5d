// Small MIPLIB models solved through the MIP optimizer with the grouping of
// parallel integer columns at its default, off, and at levels 2 and 4: the
// published optimum, and the point feasible on the model as given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/miplib_module_runs.h"

namespace {

class ColumnGroupsMiplib : public MiplibModuleRuns {};

TEST_F(ColumnGroupsMiplib, OptimaWithGroupingLevels) {
  SKIP_WITHOUT_TEST_DATA("miplib3/optima.tsv");
  std::vector<MiplibVariant> variants;
  for (int level : {-1, 0, 2, 4})
    variants.push_back(
        {.what = "level " + std::to_string(level), .number = kParamVectorGrouping.number, .value = level});
  for (const char *name : {"p0033", "p0201", "lseu", "mod008", "misc03", "pp08a"}) {
    if (!test_data_has(miplib3_file(name))) continue;
    run_variants(name, variants);
  }
}

}  // namespace
