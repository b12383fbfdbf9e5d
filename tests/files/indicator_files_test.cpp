// Indicator constraints in model files: a model built through the exported
// functions, written in every format (plain and compressed) and read back
// into a new problem, holds the constraints it was built with, with and
// without names; hand-written LP and MPS texts read to the constraints they
// state; constraints a format cannot state are refused before a file is
// written.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "file_test_util.h"
#include "indicator_fixture.h"
#include "mip/ext/indicator_table.h"

namespace {

struct Api {
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  Api() {
    int st = 0;
    env = ZRVopenZARNO(&st);
    lp = ZRVcreateprob(env, &st, "ind");
  }
  ~Api() {
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
};

const char *const kSuffixes[] = {".lp", ".mps", ".sav", ".lp.gz", ".mps.gz", ".sav.gz"};

std::vector<IndicatorCase> with_default_names(std::vector<IndicatorCase> cases) {
  char name[32];
  for (size_t i = 0; i < cases.size(); ++i) {
    snprintf(name, sizeof name, "i%zu", i + 1);
    cases[i].name = name;
  }
  return cases;
}

TEST(IndicatorFiles, EveryFormatReadsBackTheConstraintsBuilt) {
  const std::vector<IndicatorCase> table = indicator_table();
  for (bool named : {true, false}) {
    Api a;
    ASSERT_EQ(build_indicator_lp(a.env, a.lp), 0);
    ASSERT_EQ(add_indicators(a.env, a.lp, table, named), 0);
    // Unnamed constraints come back under the default names, whether the
    // file states them (text formats) or not (binary files).
    const std::vector<IndicatorCase> want = named ? table : with_default_names(table);
    for (const char *suffix : kSuffixes) {
      const std::string what = std::string(named ? "named " : "unnamed ") + suffix;
      const std::string path = test_tmp_file(std::string("indicators_") + (named ? "n" : "u") + suffix);
      ASSERT_EQ(ZRVwriteprob(a.env, a.lp, path.c_str(), nullptr), 0) << what;
      Api b;
      ASSERT_EQ(ZRVreadcopyprob(b.env, b.lp, path.c_str(), nullptr), 0) << what;
      EXPECT_EQ(ZRVgetnumcols(b.env, b.lp), 5) << what;
      EXPECT_EQ(ZRVgetnumrows(b.env, b.lp), 1) << what;
      expect_indicators(b.env, b.lp, want, what);
      std::remove(path.c_str());
    }
  }
}

// A problem whose constraints live only in its single-column table writes
// them from the table: each a row of coefficient 1 on its target column,
// complemented where the entry's state is -1, under the table's names.
TEST(IndicatorFiles, TheSingleColumnTableIsWrittenFromTheTable) {
  const std::vector<IndicatorCase> want = {
      {"b1", 0, 1, 'L', 4, {{"x", 1}}, "t1"},
      {"b2", 1, 1, 'G', 1, {{"y", 1}}, "t2"},
      {"b1", 0, 1, 'E', 2, {{"z", 1}}, "t3"},
  };
  Api a;
  ASSERT_EQ(build_indicator_lp(a.env, a.lp), 0);
  IndicatorData *table = nullptr;
  ASSERT_EQ(ind_create(3, &table), 0);
  for (const IndicatorCase &c : want)
    ASSERT_EQ(ind_add(table, column_of(a.env, a.lp, c.column), column_of(a.env, a.lp, c.terms.begin()->first),
                      c.complemented, c.sense, -1, c.rhs, c.name.c_str(), nullptr),
              0);
  ASSERT_EQ(ind_table_install(a.env, a.lp, table), 0);
  ASSERT_EQ(ind_source(a.lp), IND_SOURCE_TABLE);
  for (const char *suffix : kSuffixes) {
    const std::string path = test_tmp_file(std::string("indicator_table") + suffix);
    ASSERT_EQ(ZRVwriteprob(a.env, a.lp, path.c_str(), nullptr), 0) << suffix;
    Api b;
    ASSERT_EQ(ZRVreadcopyprob(b.env, b.lp, path.c_str(), nullptr), 0) << suffix;
    expect_indicators(b.env, b.lp, want, std::string("table ") + suffix);
    std::remove(path.c_str());
  }
}

// Texts as a person writes them: the LP arrows and the MPS kinds, a
// complemented constraint of each type.
TEST(IndicatorFiles, HandWrittenTextsReadToTheConstraintsTheyState) {
  const std::vector<IndicatorCase> want = {
      {"b", 0, 1, 'L', 4, {{"x", 1}, {"y", 2}}, "c1"},
      {"b", 1, 2, 'G', 1, {{"y", 1}}, "c2"},
      {"d", 1, 3, 'E', 2, {{"x", 3}, {"y", -1}}, "c3"},
  };
  const std::string lp =
      "Minimize\n obj: x + y\nSubject To\n r: x + y <= 10\n c1: b = 1 -> x + 2 y <= 4\n"
      " c2: b = 0 <- y >= 1\n c3: d = 0 <-> 3 x - y = 2\nBinaries\n b d\nEnd\n";
  const std::string mps =
      "NAME t\nROWS\n N obj\n L r\n L c1\n G c2\n E c3\nCOLUMNS\n"
      "    x obj 1 r 1\n    x c1 1 c3 3\n    y obj 1 r 1\n    y c1 2 c2 1\n    y c3 -1\n"
      "    b obj 0\n    d obj 0\nRHS\n    rhs r 10 c1 4\n    rhs c2 1 c3 2\nBOUNDS\n BV bnd b\n BV bnd d\n"
      "INDICATORS\n IF c1 b 1\n OI c2 b 0\n FF c3 d 0\nENDATA\n";
  for (const auto &text : {std::make_pair(lp, "LP"), std::make_pair(mps, "MPS")}) {
    Api a;
    ASSERT_EQ(ZRVEreadcopyprob(a.env, a.lp, "text", text.first.data(), int64_t(text.first.size()), text.second), 0)
        << text.second;
    EXPECT_EQ(ZRVgetnumrows(a.env, a.lp), 1) << text.second;
    expect_indicators(a.env, a.lp, want, text.second);
  }
}

// A constraint without an indicator column has no LP form; one of a type
// beyond the three arrows no text form. Both are refused before a file is
// written; the binary file keeps both.
TEST(IndicatorFiles, ConstraintsAFormatCannotStateAreRefused) {
  struct Case {
    std::string column;
    int type;
    int lp, mps;
  } cases[] = {{"", 1, ZRVERR_UNSUPPORTED, 0}, {"b1", 7, ZRVERR_UNSUPPORTED, ZRVERR_UNSUPPORTED}};
  for (const Case &c : cases) {
    const std::vector<IndicatorCase> one = {{c.column, 1, c.type, 'L', 2, {{"x", 1}}, "only"}};
    Api a;
    ASSERT_EQ(build_indicator_lp(a.env, a.lp), 0);
    ASSERT_EQ(add_indicators(a.env, a.lp, one, true), 0);
    const int want[] = {c.lp, c.mps, 0};
    const char *suffix[] = {".lp", ".mps", ".sav"};
    for (int k = 0; k < 3; ++k) {
      const std::string what = c.column + "/" + std::to_string(c.type) + suffix[k];
      const std::string path = test_tmp_file(std::string("indicator_refused") + suffix[k]);
      std::remove(path.c_str());
      ASSERT_EQ(ZRVwriteprob(a.env, a.lp, path.c_str(), nullptr), want[k]) << what;
      FILE *f = fopen(path.c_str(), "rb");
      EXPECT_EQ(f != nullptr, want[k] == 0) << what;
      if (f) fclose(f);
      if (want[k]) continue;
      Api b;
      ASSERT_EQ(ZRVreadcopyprob(b.env, b.lp, path.c_str(), nullptr), 0) << what;
      expect_indicators(b.env, b.lp, one, what);
      std::remove(path.c_str());
    }
  }
}

}  // namespace
