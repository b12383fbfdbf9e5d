// Stop and resume on every MIPLIB 3 model whose whole search takes more than
// 100 nodes and a few seconds at most: each is stopped by node limits and by
// time limits and resumed, several calls in a row, at one thread and at four
// in both parallel modes. No answer on the way contradicts the published
// optimum and the last call ends at it. The longer searches (bell3a, mitre,
// 10teams, vpm1, pk1) are swept by tools/bench/resume_sweep.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/resume_chain.h"
#include "test_data.h"

TEST(MiplibResume, EveryStoppedSearchResumesToThePublishedOptimum) {
  SKIP_WITHOUT_TEST_DATA("miplib3/optima.tsv");
  const char *const models[] = {"blend2", "egout", "enigma",  "flugpl", "gen",   "gesa3",  "gt2",   "l152lav",
                                "lseu",   "misc03", "mod008", "p0033",  "p0201", "p0548", "qnet1", "stein27"};
  const std::vector<std::vector<ResumeStop>> chains = {
      {{false, 100}, {false, 0}},
      {{false, 100}, {false, 200}, {false, 500}, {false, 0}},
      {{true, 0.05}, {true, 0.2}, {false, 0}},
  };
  const int configs[3][2] = {{1, 1}, {4, 1}, {4, -1}};
  int ran = 0;
  for (const char *model : models)
    for (const auto &stops : chains)
      for (const auto &tm : configs) ran += run_resume_chain({model, tm[0], tm[1], stops, true}) ? 1 : 0;
  if (!ran) GTEST_SKIP() << test_data_missing(miplib3_file("p0201"));
}
