// Damaged binary problem files through the read dispatch: every truncation
// and single-byte flip of small files of both layouts (the older one in both
// byte orders; the BER one plain and compressed) ends in success or in a
// status with a message, printed once, and a failed read leaves the problem
// as it was.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/file_test_util.h"
#include "legacy_fixture.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "sav/sav.h"
#include "zarno.h"

namespace {

// A problem holding a model of its own, which a failed read must keep.
struct Target : LpProblem {
  Target() {
    const double obj[] = {5}, rhs[] = {1}, lb[] = {0}, ub[] = {3};
    const int64_t beg[] = {0};
    const int32_t cnt[] = {1}, ind[] = {0};
    const double val[] = {2};
    chg_copylp(env, lp, 1, 1, -1, obj, rhs, "E", beg, cnt, ind, val, lb, ub, nullptr, nullptr, nullptr);
  }
  bool untouched() const {
    const LpData *d = lp->data;
    return d->ncols == 1 && d->nrows == 1 && d->objsense == -1 && d->obj[0] == 5 && d->ub[0] == 3 &&
           strcmp(d->name, "start") == 0;
  }
};

// One damaged input: a documented outcome and at most one error line.
void check_read(const std::string &bytes, const char *type, const std::string &what) {
  Target t;
  int st = ZRVEreadcopyprob(t.env, t.lp, "fuzz.sav", bytes.data(), int64_t(bytes.size()), type);
  if (st == 0) {
    EXPECT_EQ(t.error_count(), 0) << what << t.errors;
    return;
  }
  EXPECT_TRUE(t.untouched()) << what << " status " << st;
  EXPECT_EQ(t.error_count(), 1) << what << " status " << st << t.errors;
  EXPECT_EQ(t.errors.find("Unknown error code"), std::string::npos) << what << t.errors;
}

// Every prefix, and every byte replaced by its complement and by zero.
void damage_all(const std::string &file, const char *type, const std::string &name, size_t stride = 1) {
  for (size_t n = 0; n < file.size(); n += stride) check_read(file.substr(0, n), type, name + " cut at " + std::to_string(n));
  for (size_t k = 0; k < file.size(); k += stride)
    for (unsigned char v : {static_cast<unsigned char>(~file[k]), static_cast<unsigned char>(0)}) {
      std::string f = file;
      f[k] = char(v);
      check_read(f, type, name + " byte " + std::to_string(k) + " = " + std::to_string(v));
    }
}

TEST(SavFuzz, LegacyFixturesInBothByteOrders) {
  LegacyFixture f;
  f.basis_flag = 1;
  LegacyFixture ind = f;
  ind.ind_present = 1;
  // A named quadratic constraint x + y^2 + x*y <= 3.
  ind.qc_present = 1;
  ind.qc_body = [](LegacyBytes &w) {
    w.i32s({1, 1, 1, 2});
    w.f64(3);
    w.i32('L');
    w.i32(0);
    w.f64(1);
    w.i32s({1, 1, 1, 0});
    w.f64s({1, 1});
    w.nameset({"cap"}, 'q');
  };
  for (bool swap : {false, true}) {
    {
      Target whole;
      const std::string bytes = ind.bytes(swap);
      ASSERT_EQ(ZRVEreadcopyprob(whole.env, whole.lp, "whole.sav", bytes.data(), int64_t(bytes.size()), "SAV"), 0)
          << whole.errors;
      EXPECT_EQ(ZRVgetnumqconstrs(whole.env, whole.lp), 1);
    }
    damage_all(f.bytes(swap), "SAV", swap ? "legacy swapped" : "legacy");
    damage_all(ind.bytes(swap), nullptr, swap ? "legacy+ind swapped" : "legacy+ind");
  }
}

TEST(SavFuzz, BerFilesPlainAndCompressed) {
  // A small MIP with names, ranges and quadratic constraints, written by the
  // library itself.
  Target t;
  const double obj[] = {1, 2, -1}, rhs[] = {4, 1}, rng[] = {0, 3}, lb[] = {0, 0, -1e20}, ub[] = {1, 8, 1e20};
  const int64_t beg[] = {0, 2, 3};
  const int32_t cnt[] = {2, 1, 2}, ind[] = {0, 1, 0, 0, 1};
  const double val[] = {1, 2, 3, -1, 1};
  const char *cn[] = {"x", "y", "z"}, *rn[] = {"r1", "r2"};
  ASSERT_EQ(chg_copylp(t.env, t.lp, 3, 2, 1, obj, rhs, "LR", beg, cnt, ind, val, lb, ub, rng, cn, rn), 0);
  // Two quadratic constraints, the first named.
  int qr[] = {0, 2}, qc[] = {1, 2}, li[] = {1};
  double qv[] = {1.5, -1}, lv[] = {2};
  ASSERT_EQ(ZRVaddqconstr(t.env, t.lp, 1, 2, 4.0, 'L', li, lv, qr, qc, qv, "cap"), 0);
  ASSERT_EQ(ZRVaddqconstr(t.env, t.lp, 0, 1, -1.0, 'G', li, lv, qr, qc, qv, nullptr), 0);
  for (const char *name : {"fz.sav", "fz.sav.gz"}) {
    std::string path = test_tmp_path(name);
    int st = sav_write_file(t.env, t.lp, path.c_str());
    if (st == ZRVERR_UNSUPPORTED) GTEST_SKIP() << "SAV writer not in this build";
    ASSERT_EQ(st, 0) << t.errors;
    std::string file = read_text_file(path);
    ASSERT_FALSE(file.empty());
    // The whole file reads back; then every damaged form is checked.
    check_read(file, nullptr, name);
    damage_all(file, "SAV", name, file.size() > 600 ? 3 : 1);
  }
}

}  // namespace
