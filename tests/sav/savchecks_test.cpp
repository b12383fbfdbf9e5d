// Binary problem files whose matrix layout, enumerated fields or numbers
// cannot stand for a model: each is refused with the status of its fault,
// with the data check off (the default) and on, and leaves the problem as it
// was.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "sav_fixture.h"

namespace {

// The tests here turn in-memory arrays into an encoded problem file and hand its octets to the
// reader. A file starts as the well-formed two-by-two LP that LpArrays holds by default, with()
// applies one change to it, and arrays_file() encodes the result without checking it. The refusal
// test loads a reference model first, so it can compare status and surviving model; the second
// test reads files that must be accepted.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The LP section of two columns over two rows, every array as given.
struct LpArrays {
  // These counts are also the lengths arrays_file() passes for the arrays, so a case that changes
  // them must resize the vectors to match.
  int32_t n = 2, m = 2;
  // Column 0 holds 1 and 2 in rows 0 and 1, column 1 holds 3 and 4; starts {0, 2} with counts {2,
  // 2} cover the four entries exactly once.
  std::vector<double> obj{1, 1}, rhs{3, 3}, lb{0, 0}, ub{4, 4}, val{1, 2, 3, 4};
  std::vector<int32_t> ind{0, 1, 0, 1}, cnt{2, 2};
  std::vector<int64_t> beg{0, 2};
  std::string sense = "LL", ctype;  // no column types when empty
  bool has_offset = false;
  double offset = 0;
  // Writes only the contents: arrays_file() opens and closes the section around it.
  std::function<int(Asn1Context *)> mip;  // a MIP section when set
};

std::string arrays_file(const LpArrays &a) {
  return build_file([&](Asn1Context *c) {
    // The entry count follows val alone, so ind must be at least as long.
    const int64_t T = int64_t(a.val.size());
    int st = write_header(c);
    if (!st) st = asn1_write_begin(c, SAV_TAG_OBJNAME);
    if (!st) st = asn1_write_string(c, nullptr);
    if (!st) st = asn1_write_end(c, SAV_TAG_OBJNAME);
    if (!st) st = asn1_write_begin(c, SAV_TAG_LP);
    if (!st) st = asn1_write_int(c, a.n);
    if (!st) st = asn1_write_int(c, a.m);
    if (!st) st = asn1_write_int(c, 1);
    // The sizes are written a second time as 64-bit values and agree with n and m, which leaves
    // the arrays as the place of the fault.
    if (!st) st = asn1_write_int64(c, a.n);
    if (!st) st = asn1_write_int64(c, a.m);
    if (!st) st = asn1_write_int64(c, T);
    if (!st) st = asn1_write_double_array(c, a.n, a.obj.data(), -1);
    if (!st) st = asn1_write_double_array(c, a.m, a.rhs.data(), -1);
    if (!st) st = asn1_write_double_array(c, a.n, a.lb.data(), -1);
    if (!st) st = asn1_write_double_array(c, a.n, a.ub.data(), -1);
    if (!st) st = asn1_write_double_array(c, T, a.val.data(), -1);
    if (!st) st = asn1_write_int_array(c, T, a.ind.data());
    if (!st) st = asn1_write_int64_array(c, a.n, a.beg.data());
    if (!st) st = asn1_write_int_array(c, a.n, a.cnt.data());
    if (!st) st = asn1_write_char_array(c, a.m, a.sense.data(), -1);
    if (!st && !a.ctype.empty()) st = asn1_write_char_array(c, a.n, a.ctype.data(), SAV_TAG_CTYPE);
    if (!st && a.has_offset) st = asn1_write_double(c, a.offset);
    if (!st) st = asn1_write_end(c, SAV_TAG_LP);
    if (!st && a.mip) {
      st = asn1_write_begin(c, SAV_TAG_MIP);
      if (!st) st = a.mip(c);
      if (!st) st = asn1_write_end(c, SAV_TAG_MIP);
    }
    if (!st) st = asn1_write_begin(c, SAV_TAG_START);
    return st ? st : asn1_write_end(c, SAV_TAG_START);
  });
}

// One user cut over both columns, with the given indices and right-hand side.
std::function<int(Asn1Context *)> one_cut(std::vector<int32_t> ind, double rhs) {
  // Capturing by value keeps the indices and right-hand side alive until the file is encoded,
  // after one_cut() has returned.
  return [=](Asn1Context *c) {
    const int64_t b[] = {0};
    const double v[] = {1, 1};
    int st = asn1_write_begin(c, SAV_TAG_USERCUTS);
    // One row with two entries, so ind must hold two indices.
    if (!st) st = asn1_write_rows(c, 1, 2, b, ind.data(), v, "L", &rhs);
    return st ? st : asn1_write_end(c, SAV_TAG_USERCUTS);
  };
}

// The model a refused file must leave in place.
void load_reference(SavEnv &p) {
  // Three columns and one row, unlike the two by two of the files, so a model replaced by mistake
  // already differs in its counts.
  double obj[] = {5, 6, 7}, rhs[] = {1}, lb[] = {0, 0, 0}, ub[] = {1, 2, 3}, val[] = {1, 1, 1};
  char sense[] = {'G'};
  int beg[] = {0, 1, 2}, cnt[] = {1, 1, 1}, ind[] = {0, 0, 0};
  ASSERT_EQ(ZRVcopylp(p.env, p.lp, 3, 1, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0) << p.errors;
}

template <class F> LpArrays with(F change) {
  LpArrays a;
  change(a);
  return a;
}

TEST(SavChecks, MalformedMatricesAndValuesAreRefusedWhateverTheDataCheck) {
  struct Case {
    const char *what;
    // Other fields move along where needed to isolate a fault: a count of 3 exceeds the two rows,
    // while starts {0, 3} and counts {3, 1} still tile the four entries. With starts {0, 1} and
    // counts {2, 2}, both columns claim entry 1.
    LpArrays file;
    int status;
  } cases[] = {
      {"starts descending", with([](LpArrays &a) { a.beg = {2, 0}; }), 1226},
      {"count negative", with([](LpArrays &a) { a.cnt = {-1, 2}; }), 1227},
      {"count above the rows", with([](LpArrays &a) { a.beg = {0, 3}, a.cnt = {3, 1}; }), 1227},
      {"columns overlap", with([](LpArrays &a) { a.beg = {0, 1}; }), 1228},
      {"row index out of range", with([](LpArrays &a) { a.ind = {0, 2, 0, 1}; }), 1203},
      {"row twice in a column", with([](LpArrays &a) { a.ind = {0, 1, 1, 1}; }), 1222},
      {"column twice in a cut", with([](LpArrays &a) { a.mip = one_cut({1, 1}, 1); }), 1222},
      {"objective NaN", with([](LpArrays &a) { a.obj[1] = kNaN; }), 1225},
      {"objective infinite", with([](LpArrays &a) { a.obj[0] = -kInf; }), 1233},
      {"right-hand side infinite", with([](LpArrays &a) { a.rhs[0] = kInf; }), 1233},
      {"coefficient NaN", with([](LpArrays &a) { a.val[2] = kNaN; }), 1225},
      {"lower bound NaN", with([](LpArrays &a) { a.lb[0] = kNaN; }), 1225},
      {"upper bound NaN", with([](LpArrays &a) { a.ub[1] = kNaN; }), 1225},
      {"objective constant NaN", with([](LpArrays &a) { a.has_offset = true, a.offset = kNaN; }), 1225},
      {"cut right-hand side NaN", with([](LpArrays &a) { a.mip = one_cut({0, 1}, kNaN); }), 1225},
      {"row sense X", with([](LpArrays &a) { a.sense = "LX"; }), 1215},
      {"column type Q", with([](LpArrays &a) { a.ctype = "IQ"; }), 3021},
  };
  SavEnv ref;
  load_reference(ref);
  for (int check : {0, 1}) {
    for (const Case &k : cases) {
      SavEnv r;
      // A fresh problem for each case keeps damage from one file out of the next comparison.
      load_reference(r);
      ASSERT_EQ(ZRVsetintparam(r.env, ZRV_PARAM_DATACHECK, check), 0);
      r.clear();
      EXPECT_EQ(read_bytes(r.env, r.lp, arrays_file(k.file), "SAV"), k.status)
          << k.what << ", data check " << check << "\n"
          << r.errors;
      expect_same_model(ref.lp, r.lp, k.what);
    }
  }
}

// Infinite bounds mean "no bound" and are read as such; the well-formed
// file of the table above reads.
TEST(SavChecks, InfiniteBoundsAreNoBounds) {
  SavEnv r;
  // The unchanged arrays must read, or the refusals above could come from the encoding rather than
  // from the change made to it.
  ASSERT_EQ(read_bytes(r.env, r.lp, arrays_file(LpArrays{}), "SAV"), 0) << r.errors;
  LpArrays a;
  a.lb[0] = -kInf;
  a.ub[1] = kInf;
  ASSERT_EQ(read_bytes(r.env, r.lp, arrays_file(a), "SAV"), 0) << r.errors;
  // The IEEE infinity is stored as the finite value 1e20, with its sign kept.
  EXPECT_EQ(r.d()->lb[0], -1e20);
  EXPECT_EQ(r.d()->ub[1], 1e20);
  EXPECT_EQ(r.d()->matcnt[1], 2);
}

}  // namespace
