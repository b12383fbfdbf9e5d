// The plain and S widths of a matrix query get the core's 64-bit count,
// begins and surplus narrowed: a value beyond an int is stored clamped and
// the call answers 1810, no begin is left unwritten after one clamped, and
// what the core leaves alone comes back as the caller gave it.
// A core reporting offsets past 2^31 is played by a stand-in here, as no
// test can hold that many entries.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "autosrc/api_frame.h"

namespace {

constexpr int64_t kBig = int64_t(1) << 31;  // one past INT_MAX
constexpr int kUnset = -5;

struct Case {
  const char *what;
  int core_status;
  int64_t nz, surplus;
  int64_t beg[3];
  int status;       // after narrowing
  int nz_out;       // kUnset where it is not stored
  int surplus_out;
  int beg_out[3];
};

const Case kCases[] = {
    {"fits", 0, 5, 0, {0, 2, 4}, 0, 5, 0, {0, 2, 4}},
    {"size question", 1207, 0, -9, {0, 0, 0}, 1207, 0, -9, {0, 0, 0}},
    {"begins the core leaves alone", 1207, 0, -9, {kUnset, kUnset, kUnset}, 1207, 0, -9, {kUnset, kUnset, kUnset}},
    {"second begin beyond", 0, 5, 0, {0, kBig, kBig + 7}, 1810, 5, 0, {0, INT_MAX, INT_MAX}},
    {"only the last beyond", 0, 5, 0, {0, 1, kBig}, 1810, 5, 0, {0, 1, INT_MAX}},
    {"count beyond, begins whole", 0, kBig + 1, 0, {0, 1, 2}, 1810, INT_MAX, 0, {0, 1, 2}},
    {"below the range", 0, 5, 0, {0, -kBig - 1, 3}, 1810, 5, 0, {0, INT_MIN, 3}},
    {"surplus beyond stores nothing else", 1207, 1, -kBig - 3, {0, 1, 2}, 1810, kUnset, INT_MIN,
     {kUnset, kUnset, kUnset}},
    {"failure passes on what the core wrote", 1200, 5, 0, {0, kBig, 2}, 1200, 5, 0, {0, INT_MAX, 2}},
};

}  // namespace

TEST(ColumnDataNarrowing, ClampsEveryValueAndAnswers1810) {
  for (const Case &c : kCases) {
    int nz = kUnset, surplus = kUnset, beg[4] = {kUnset, kUnset, kUnset, kUnset};
    const int st = api_column_data_narrow(3, &nz, beg, &surplus, [&](int64_t *wnz, int64_t *wbeg, int64_t *wsur) {
      *wnz = c.nz;
      *wsur = c.surplus;
      for (int k = 0; k < 3; ++k)
        if (c.beg[k] != kUnset) wbeg[k] = c.beg[k];  // kUnset: the core writes nothing there
      return c.core_status;
    });
    EXPECT_EQ(st, c.status) << c.what;
    EXPECT_EQ(nz, c.nz_out) << c.what;
    EXPECT_EQ(surplus, c.surplus_out) << c.what;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(beg[k], c.beg_out[k]) << c.what << " begin " << k;
    EXPECT_EQ(beg[3], kUnset) << c.what << ": written past the range";
  }
}

TEST(ColumnDataNarrowing, MissingOutValuesReachTheCoreAsNull) {
  bool saw_null = false;
  EXPECT_EQ(api_column_data_narrow(2, nullptr, nullptr, nullptr,
                                   [&](int64_t *wnz, int64_t *wbeg, int64_t *wsur) {
                                     saw_null = !wnz && !wbeg && !wsur;
                                     return 0;
                                   }),
            0);
  EXPECT_TRUE(saw_null);
}
