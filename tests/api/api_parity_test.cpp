// Parity of the three widths, driven by the operation table: every range
// query the generator gives a recipe for is called in its plain, S and L
// forms on copies of one solved LP, over the row range, the column range and
// a range one past the end; status, the filled entries and the error lines
// must agree. Rows whose messages name the width's export may differ in that
// name only.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zarno.h"

namespace {

using RangeCall = int (*)(ZRVENVptr, ZRVLPptr, double *, int, int);

struct RangeRecipe {
  const char *base;
  int names_width;
  RangeCall call[3];
};

#define API_RANGE_QUERY(base, names_width, plain, s, l) {base, names_width, {plain, s, l}},
const RangeRecipe kRecipes[] = {
#include "autosrc/api_catalog.inc"
};
#undef API_RANGE_QUERY

using CharCall = int (*)(ZRVENVptr, ZRVLPptr, char *, int, int);
struct CharRecipe {
  const char *base;
  int names_width;
  CharCall call[3];
};
#define API_CHAR_QUERY(base, names_width, plain, s, l) {base, names_width, {plain, s, l}},
const CharRecipe kCharRecipes[] = {
#include "autosrc/api_catalog.inc"
};
#undef API_CHAR_QUERY

using NameCall = int (*)(ZRVENVptr, ZRVLPptr, char **, char *, ZRVINT64, ZRVINT64 *, int, int);
struct NameRecipe {
  const char *base;
  int names_width;
  NameCall call[3];
};
#define API_NAME_QUERY(base, names_width, plain, s, l) {base, names_width, {plain, s, l}},
const NameRecipe kNameRecipes[] = {
#include "autosrc/api_catalog.inc"
};
#undef API_NAME_QUERY

using MatrixCall = int (*)(ZRVENVptr, ZRVLPptr, ZRVINT64 *, ZRVINT64 *, int *, double *, ZRVINT64, ZRVINT64 *,
                          int, int);
struct MatrixRecipe {
  const char *base;
  int names_width;
  MatrixCall call[3];
};
#define API_MATRIX_QUERY(base, names_width, plain, s, l) {base, names_width, {plain, s, l}},
const MatrixRecipe kMatrixRecipes[] = {
#include "autosrc/api_catalog.inc"
};
#undef API_MATRIX_QUERY

const char *const kPrefix[3] = {"ZRV", "ZRVS", "ZRVL"};

void collect(void *handle, const char *text) { static_cast<std::string *>(handle)->append(text); }

std::string replace_all(std::string text, const std::string &from, const std::string &to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Two rows (one ranged) over three columns, with names, solved to optimality.
class Parity : public ::testing::Test {
 protected:
  void SetUp() override {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
    ZRVCHANNELptr res, warn, err, log;
    ASSERT_EQ(ZRVgetchannels(env, &res, &warn, &err, &log), 0);
    ASSERT_EQ(ZRVaddfuncdest(env, err, &errors, collect), 0);
    for (auto &lp : lps) {
      lp = ZRVcreateprob(env, &st, "parity");
      ASSERT_EQ(st, 0);
      double obj[3] = {-1, -2, -1}, rhs[2] = {4, 1}, rng[2] = {0, 5}, lb[3] = {0, 0, 0}, ub[3] = {3, 3, 3};
      char sense[2] = {'L', 'R'};
      int beg[3] = {0, 2, 3}, cnt[3] = {2, 1, 2}, ind[5] = {0, 1, 0, 0, 1};
      double val[5] = {1, 1, 1, 1, -1};
      const char *cols[3] = {"x", "y", "z"}, *rows[2] = {"c1", "c2"};
      ASSERT_EQ(ZRVcopylpwnames(env, lp, 3, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng,
                                const_cast<char **>(cols), const_cast<char **>(rows)), 0);
      ASSERT_EQ(ZRVlpopt(env, lp), 0);
      ASSERT_EQ(ZRVgetstat(env, lp), 1);
    }
  }
  void TearDown() override {
    for (auto &lp : lps) ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
  // The error lines of one call, the width's export name replaced by the
  // plain one where the row allows that difference.
  template <class F>
  std::string lines_of(bool names_width, int w, const char *base, F call) {
    errors.clear();
    call();
    if (!names_width) return errors;
    return replace_all(errors, std::string(kPrefix[w]) + base, std::string("ZRV") + base);
  }
  ZRVENVptr env = nullptr;
  ZRVLPptr lps[3] = {};
  std::string errors;
};

const int kRanges[][2] = {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {2, 1}};

std::string range_text(const char *base, const int *range) {
  return std::string(base) + " " + std::to_string(range[0]) + ".." + std::to_string(range[1]);
}

}  // namespace

TEST_F(Parity, RangeQueriesAnswerAsThePlainWidth) {
  ASSERT_GT(sizeof kRecipes / sizeof kRecipes[0], 0u);
  const int ranges[][2] = {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {2, 1}};
  for (const RangeRecipe &r : kRecipes) {
    for (const auto &range : ranges) {
      int status[3];
      std::vector<double> out[3];
      std::string text[3];
      for (int w = 0; w < 3; ++w) {
        out[w].assign(8, -7.5);
        errors.clear();
        status[w] = r.call[w](env, lps[w], out[w].data(), range[0], range[1]);
        text[w] = errors;
        if (r.names_width) text[w] = replace_all(text[w], std::string(kPrefix[w]) + r.base, std::string("ZRV") + r.base);
      }
      const std::string what = std::string(r.base) + " " + std::to_string(range[0]) + ".." + std::to_string(range[1]);
      const int filled = range[1] >= range[0] ? range[1] - range[0] + 1 : 0;
      for (int w = 1; w < 3; ++w) {
        EXPECT_EQ(status[w], status[0]) << kPrefix[w] << what;
        EXPECT_EQ(text[w], text[0]) << kPrefix[w] << what;
        if (status[0] == 0 && status[w] == 0)
          for (int k = 0; k < filled; ++k) EXPECT_EQ(out[w][k], out[0][k]) << kPrefix[w] << what << " entry " << k;
      }
    }
  }
}

TEST_F(Parity, CharacterQueriesAnswerAsThePlainWidth) {
  ASSERT_GT(sizeof kCharRecipes / sizeof kCharRecipes[0], 0u);
  for (const CharRecipe &r : kCharRecipes) {
    for (const auto &range : kRanges) {
      int status[3];
      std::string out[3], text[3];
      for (int w = 0; w < 3; ++w) {
        out[w].assign(8, '?');
        text[w] = lines_of(r.names_width, w, r.base,
                           [&] { status[w] = r.call[w](env, lps[w], out[w].data(), range[0], range[1]); });
      }
      const int filled = range[1] >= range[0] ? range[1] - range[0] + 1 : 0;
      for (int w = 1; w < 3; ++w) {
        EXPECT_EQ(status[w], status[0]) << kPrefix[w] << range_text(r.base, range);
        EXPECT_EQ(text[w], text[0]) << kPrefix[w] << range_text(r.base, range);
        if (status[0] == 0 && status[w] == 0)
          EXPECT_EQ(out[w].substr(0, filled), out[0].substr(0, filled)) << kPrefix[w] << range_text(r.base, range);
      }
    }
  }
}

TEST_F(Parity, NameQueriesAnswerAsThePlainWidth) {
  // Each range with the size question, a room that fits and a short room.
  ASSERT_GT(sizeof kNameRecipes / sizeof kNameRecipes[0], 0u);
  int answered = 0;
  for (const NameRecipe &r : kNameRecipes) {
    for (const auto &range : kRanges) {
      for (const ZRVINT64 size : {ZRVINT64{0}, ZRVINT64{64}, ZRVINT64{3}}) {
        int status[3];
        ZRVINT64 surplus[3];
        std::vector<std::string> names[3];
        std::string text[3];
        for (int w = 0; w < 3; ++w) {
          char *p[8] = {};
          char store[64];
          surplus[w] = 99;
          text[w] = lines_of(r.names_width, w, r.base, [&] {
            status[w] = r.call[w](env, lps[w], p, store, size, &surplus[w], range[0], range[1]);
          });
          for (int k = 0; status[w] == 0 && k <= range[1] - range[0]; ++k) names[w].push_back(p[k] ? p[k] : "");
        }
        const std::string what = range_text(r.base, range) + " size " + std::to_string(size);
        for (int w = 1; w < 3; ++w) {
          EXPECT_EQ(status[w], status[0]) << kPrefix[w] << what;
          EXPECT_EQ(surplus[w], surplus[0]) << kPrefix[w] << what;
          EXPECT_EQ(text[w], text[0]) << kPrefix[w] << what;
          EXPECT_EQ(names[w], names[0]) << kPrefix[w] << what;
          answered += status[0] == 0 && status[w] == 0 && !names[0].empty();
        }
      }
    }
  }
  EXPECT_GT(answered, 0);
}

TEST_F(Parity, MatrixSlicesAnswerAsThePlainWidth) {
  // Each range with the size question, room for all and a short room; the
  // begins of the slice and its entries up to the count filled.
  ASSERT_GT(sizeof kMatrixRecipes / sizeof kMatrixRecipes[0], 0u);
  int answered = 0;  // calls that succeeded, so that the entries were compared
  for (const MatrixRecipe &r : kMatrixRecipes) {
    for (const auto &range : kRanges) {
      for (const ZRVINT64 space : {ZRVINT64{0}, ZRVINT64{8}, ZRVINT64{1}}) {
        int status[3];
        ZRVINT64 nz[3], surplus[3], beg[3][8];
        int ind[3][8];
        double val[3][8];
        std::string text[3];
        for (int w = 0; w < 3; ++w) {
          nz[w] = surplus[w] = -99;
          for (int k = 0; k < 8; ++k) beg[w][k] = -1, ind[w][k] = -1, val[w][k] = -1;
          text[w] = lines_of(r.names_width, w, r.base, [&] {
            status[w] = r.call[w](env, lps[w], &nz[w], beg[w], ind[w], val[w], space, &surplus[w], range[0],
                                  range[1]);
          });
        }
        const std::string what = range_text(r.base, range) + " space " + std::to_string(space);
        const int slices = range[1] >= range[0] ? range[1] - range[0] + 1 : 0;
        for (int w = 1; w < 3; ++w) {
          EXPECT_EQ(status[w], status[0]) << kPrefix[w] << what;
          EXPECT_EQ(surplus[w], surplus[0]) << kPrefix[w] << what;
          EXPECT_EQ(text[w], text[0]) << kPrefix[w] << what;
          if (status[0] != 0 || status[w] != 0) continue;
          ++answered;
          EXPECT_EQ(nz[w], nz[0]) << kPrefix[w] << what;
          for (int k = 0; k < slices; ++k) EXPECT_EQ(beg[w][k], beg[0][k]) << kPrefix[w] << what;
          for (int k = 0; k < nz[0] && k < 8; ++k) {
            EXPECT_EQ(ind[w][k], ind[0][k]) << kPrefix[w] << what;
            EXPECT_EQ(val[w][k], val[0][k]) << kPrefix[w] << what;
          }
        }
      }
    }
  }
  EXPECT_GT(answered, 0);
}
