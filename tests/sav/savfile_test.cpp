// Binary problem files through the exported functions: hand-made models
// with every part a file carries, the start section and the advanced-start
// setting, the version setting of the reader, additional data, and files
// that are damaged or inconsistent (which leave the problem as it was).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "model/edit.h"
#include "model/extrarows.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/nameset.h"
#include "sav_fixture.h"

namespace {

// A small MIP with names, a ranged row, an objective constant and name,
// semi-continuous and integer columns, two named special ordered sets, two
// named user cuts and one lazy constraint without names.
void build_mip(SavEnv &p) {
  // The matrix is stored by column: column j owns cnt[j] slots from beg[j]. Column z_3 starts at
  // slot 3 with two entries, 1e-7 in row 0 and 3 in row 2. Values such as 1e-7 and 1/3 have no
  // exact binary form, so any rounding on the way through a file shows in a bitwise comparison.
  double obj[] = {1, -2, 3, 0.5};
  double rhs[] = {4, 1, -2};
  char sense[] = {'L', 'R', 'G'};
  int beg[] = {0, 2, 3, 5};
  int cnt[] = {2, 1, 2, 1};
  int ind[] = {0, 1, 2, 0, 2, 1};
  double val[] = {1, -1, 2.5, 1e-7, 3, 1.0 / 3};
  double lb[] = {0, -1, 2, -HUGE_VAL};
  double ub[] = {10, 1e20, 5, 7};
  double rng[] = {0, 3, 0};
  // An ASSERT in this helper returns only from build_mip; the calling test goes on with whatever
  // has been loaded so far. The streamed error text then tells which call failed.
  ASSERT_EQ(ZRVcopylp(p.env, p.lp, 4, 3, -1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng), 0) << p.errors;
  const char *cn[] = {"x", "yy", "z_3", "w"};
  const char *rn[] = {"r0", "range", "g"};
  // The same arrays are loaded a second time, now with 64-bit starts, because this call also takes
  // the column and row names that ZRVcopylp has no arguments for.
  int64_t beg64[] = {0, 2, 3, 5};
  ASSERT_EQ(chg_copylp(p.env, p.lp, 4, 3, -1, obj, rhs, sense, beg64, cnt, ind, val, lb, ub, rng, cn, rn), 0);
  ASSERT_EQ(chg_copy_objname(p.env, p.lp, "profit"), 0);
  ASSERT_EQ(chg_set_objoffset(p.env, p.lp, -12.5), 0);
  char types[] = {'I', 'C', 'S', 'B'};
  ASSERT_EQ(ZRVcopyctype(p.env, p.lp, types), 0) << p.errors;
  // The sets share one member list: s_a takes slots 0 and 1 (columns 0 and 1), s_b takes slots 2
  // to 4 (columns 1, 2 and 3). Column 1 is in both, and the total of 5 passed to the call closes
  // the last set.
  char stype[] = {'1', '2'};
  int sbeg[] = {0, 2};
  int smem[] = {0, 1, 1, 2, 3};
  double swt[] = {1, 2, 1, 2, 3};
  char *snames[] = {const_cast<char *>("s_a"), const_cast<char *>("s_b")};
  ASSERT_EQ(ZRVaddsos(p.env, p.lp, 2, 5, stype, sbeg, smem, swt, snames), 0) << p.errors;
  double crhs[] = {5, 6};
  char csense[] = {'L', 'G'};
  // Read with the arrays below, cut1 is x + z_3 <= 5 from slots 0 and 1, and cut2 is -4 w >= 6
  // from slot 2.
  int cbeg[] = {0, 2};
  int cind[] = {0, 2, 3};
  double cval[] = {1, 1, -4};
  char *cnames[] = {const_cast<char *>("cut1"), const_cast<char *>("cut2")};
  ASSERT_EQ(ZRVaddusercuts(p.env, p.lp, 2, 3, crhs, csense, cbeg, cind, cval, cnames), 0) << p.errors;
  // One row, 2 yy + 2 w = 9. The null names argument gives a row set whose names are absent, the
  // case expect_same_rows has to tell apart from a named one.
  double lrhs[] = {9};
  char lsense[] = {'E'};
  int lbeg[] = {0};
  int lind[] = {1, 3};
  double lval[] = {2, 2};
  ASSERT_EQ(ZRVaddlazyconstraints(p.env, p.lp, 1, 2, lrhs, lsense, lbeg, lind, lval, nullptr), 0) << p.errors;
}

// Compares two row sets bit for bit, so even a last-digit change in a coefficient fails. The fatal
// checks come before the reads that rely on them: presence before the counts, counts before the
// arrays.
void expect_same_rows(const ExtraRowSet *a, const ExtraRowSet *b, const char *what) {
  ASSERT_EQ(a == nullptr, b == nullptr) << what;
  if (!a) return;
  ASSERT_EQ(a->count, b->count) << what;
  // The entry after the last row start is the number of coefficients. For the two user cuts the
  // starts are 0, 2, 3, so z is 3; it sizes the index and value comparisons for both sides.
  const int64_t z = a->row_starts[a->count];
  EXPECT_TRUE(same_bits(a->row_starts, b->row_starts, size_t(a->count + 1) * 8)) << what;
  EXPECT_TRUE(same_bits(a->col_index, b->col_index, size_t(z) * 4)) << what;
  EXPECT_TRUE(same_bits(a->values, b->values, size_t(z) * 8)) << what;
  EXPECT_TRUE(same_bits(a->rhs, b->rhs, size_t(a->count) * 8)) << what;
  EXPECT_TRUE(same_bits(a->sense, b->sense, size_t(a->count))) << what;
  ASSERT_EQ(a->names == nullptr, b->names == nullptr) << what;
  // The test of a->names inside the condition skips the loop for sets without names; the check
  // above has already made sure that b has none either.
  for (int32_t i = 0; a->names && i < a->count; ++i)
    EXPECT_STREQ(nameset_get(a->names, i), nameset_get(b->names, i)) << what;
}

// Writes the full model through the exported writer and reads it into a second environment.
// expect_same_model covers the linear part, and the sets, cuts and lazy rows are then compared
// array by array.
TEST(SavFile, MipWithSetsCutsLazyAndSemicontinuousColumns) {
  SavEnv a;
  build_mip(a);
  const std::string path = test_tmp_path("mip.sav");
  ASSERT_EQ(ZRVsavwrite(a.env, a.lp, path.c_str()), 0) << a.errors;
  SavEnv b;
  ASSERT_EQ(ZRVreadcopyprob(b.env, b.lp, path.c_str(), nullptr), 0) << b.errors;
  expect_same_model(a.lp, b.lp, "mip");
  EXPECT_TRUE(lp_is_mip(b.lp));
  // A successful read from a path makes that path the problem's name.
  // DamagedOrInconsistentFilesLeaveTheProblem relies on the opposite, that the name stays "p"
  // after a refusal.
  EXPECT_STREQ(b.d()->name, path.c_str());
  const SosStore *x = a.d()->sos, *y = b.d()->sos;
  ASSERT_NE(y, nullptr);
  ASSERT_EQ(y->count, 2);
  EXPECT_TRUE(same_bits(x->types, y->types, 2));
  // The begins hold one entry more than there are sets, so two sets give three 8-byte values; the
  // last one is the end of the member list.
  EXPECT_TRUE(same_bits(x->begins, y->begins, 3 * 8));
  EXPECT_TRUE(same_bits(x->members, y->members, 5 * 4));
  EXPECT_TRUE(same_bits(x->weights, y->weights, 5 * 8));
  ASSERT_NE(y->names, nullptr);
  EXPECT_STREQ(nameset_get(y->names, 1), "s_b");
  expect_same_rows(a.d()->user_cuts, b.d()->user_cuts, "user cuts");
  expect_same_rows(a.d()->lazy_cons, b.d()->lazy_cons, "lazy constraints");
  EXPECT_EQ(b.warnings, "");
}

// A MIP with sets only writes a MIP section holding only the sets; an LP
// writes no types and reads back as an LP.
TEST(SavFile, SectionsWrittenOnlyWithTheirData) {
  // Two columns and no rows, so the row and matrix arrays may all be null.
  SavEnv a;
  double obj[] = {1, 1};
  double lb[] = {0, 0}, ub[] = {1, 1};
  ASSERT_EQ(ZRVcopylp(a.env, a.lp, 2, 0, 1, obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, lb, ub,
                      nullptr),
            0);
  const std::string lp_only = sav_bytes(a.env, a.lp);
  // These are bare tag numbers in file order: header, objective name, LP section and start
  // section. The class is not part of the number, so 2 here is the header, while in the next list
  // 2 is an ASN.1 INTEGER and 16 a SEQUENCE.
  EXPECT_EQ(child_tags(lp_only), (std::vector<int>{2, 3, 4, 25}));
  EXPECT_EQ(child_tags(lp_only, {SAV_TAG_LP}), (std::vector<int>{2, 2, 2, 2, 2, 2, 16, 16, 16, 16, 16, 16, 16, 16, 16}));
  SavEnv b;
  ASSERT_EQ(read_bytes(b.env, b.lp, lp_only), 0) << b.errors;
  EXPECT_FALSE(lp_is_mip(b.lp));
  // A single set over both columns, without names, is enough to turn the LP into a MIP although no
  // column types were ever copied.
  char st[] = {'1'};
  int sb[] = {0};
  int sm[] = {0, 1};
  double sw[] = {1, 2};
  ASSERT_EQ(ZRVaddsos(a.env, a.lp, 1, 2, st, sb, sm, sw, nullptr), 0);
  const std::string with_sos = sav_bytes(a.env, a.lp);
  // Section 5 now stands between the LP section and the start section. The LP section also gains
  // the column types as its last child, which is what the check on back() looks at.
  EXPECT_EQ(child_tags(with_sos), (std::vector<int>{2, 3, 4, 5, 25}));
  EXPECT_EQ(child_tags(with_sos, {SAV_TAG_MIP}), std::vector<int>{SAV_TAG_SOS});
  EXPECT_EQ(child_tags(with_sos, {SAV_TAG_LP}).back(), SAV_TAG_CTYPE);
  SavEnv c;
  ASSERT_EQ(read_bytes(c.env, c.lp, with_sos), 0) << c.errors;
  ASSERT_NE(c.d()->sos, nullptr);
  EXPECT_EQ(c.d()->sos->names, nullptr);
  EXPECT_TRUE(lp_is_mip(c.lp));
}

// Pins the leading bytes of the format, so a change of the encoding fails here even if writer and
// reader change together and still agree with each other.
TEST(SavFile, EmptyProblemGoldenPrefix) {
  SavEnv a;
  const std::string b = sav_bytes(a.env, a.lp);
  ASSERT_GE(b.size(), 12u);
  // 61 L 62 L 02 01 01 78 ...: the file, its header, format version 1 and
  // the title's string element.
  size_t k = 0;
  // 0x61 is the application class (0x40) plus the constructed bit (0x20) plus tag 1; 0x62 below is
  // the same with tag 2.
  EXPECT_EQ(uint8_t(b[k++]), 0x61);
  // Steps over the length, whose size varies. A byte below 0x80 is the length itself, so one byte
  // is skipped; 0x82 announces two more bytes, so three are skipped; 0x80, the indefinite form,
  // has no further bytes and again skips one.
  k += (uint8_t(b[k]) & 0x80) ? 1 + (uint8_t(b[k]) & 0x7F) : 1;
  EXPECT_EQ(uint8_t(b[k++]), 0x62);
  k += (uint8_t(b[k]) & 0x80) ? 1 + (uint8_t(b[k]) & 0x7F) : 1;
  EXPECT_EQ(hex(b.substr(k, 4)), "02 01 01 78");
  // The offset 5 passes the four bytes just checked and the one length byte after 0x78. What
  // follows is the INTEGER 21 and the opening of a SEQUENCE with 63 content bytes.
  EXPECT_EQ(hex(b.substr(k + 5, 5)), "02 01 15 30 3F");
  // The INTEGER FF is -1, which marks an absent string and keeps it distinct from a string of
  // length 0.
  EXPECT_NE(b.find(std::string("\x63\x05\x78\x03\x02\x01\xFF", 7)), std::string::npos)
      << "objective name without text";
  // The explicit length 2 is needed: built from the literal alone, the string would end before the
  // zero byte and match any 0x79.
  EXPECT_NE(b.find(std::string("\x79\x00", 2)), std::string::npos) << "empty start section";
  // The target starts with one column, so the zero counts at the end prove that reading an empty
  // problem replaces the old model.
  SavEnv c;
  double obj[] = {1};
  double lb[] = {0}, ub[] = {1};
  ASSERT_EQ(ZRVcopylp(c.env, c.lp, 1, 0, 1, obj, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, lb, ub,
                      nullptr),
            0);
  ASSERT_EQ(read_bytes(c.env, c.lp, b), 0) << c.errors;
  EXPECT_EQ(c.d()->ncols, 0);
  EXPECT_EQ(c.d()->nrows, 0);
}

// The start section carries the basis while the advanced start is on; a
// read loads it with its warnings.
TEST(SavFile, BasisAndTheAdvancedStartSetting) {
  SavEnv a;
  build_mip(a);
  // Status 1 is basic, 0 at the lower and 2 at the upper bound. One basic column and two basic
  // rows make three, the number of rows, as a basis must have.
  int cstat[] = {1, 0, 2, 0};
  int rstat[] = {0, 1, 1};
  ASSERT_EQ(ZRVcopybase(a.env, a.lp, cstat, rstat), 0) << a.errors;
  struct Case {
    int advind_write, advind_read;
    bool basis;
    const char *warnings;
  } cases[] = {
      {1, 1, true, "Warning:  File contains basis.  Basis is loaded.\n"},
      {1, 0, true,
       "Warning:  File contains basis.  Basis is loaded.\nWarning:  Advanced indicator is not set.\n"},
      {0, 1, false, ""},
  };
  // The setting of the writing environment decides whether the basis goes into the file at all. On
  // the reading side it only adds the second warning; the basis is loaded either way.
  for (const Case &k : cases) {
    ASSERT_EQ(ZRVsetintparam(a.env, ZRV_PARAM_ADVIND, k.advind_write), 0);
    const std::string b = sav_bytes(a.env, a.lp);
    SavEnv r;
    ASSERT_EQ(ZRVsetintparam(r.env, ZRV_PARAM_ADVIND, k.advind_read), 0);
    ASSERT_EQ(read_bytes(r.env, r.lp, b), 0) << r.errors;
    EXPECT_EQ(r.warnings, k.warnings) << k.advind_write << k.advind_read;
    EXPECT_EQ(lp_has_basis(r.lp) != 0, k.basis);
    if (k.basis) {
      int c2[4], r2[3];
      ASSERT_EQ(ZRVgetbase(r.env, r.lp, c2, r2), 0) << r.errors;
      EXPECT_TRUE(same_bits(c2, cstat, sizeof cstat));
      EXPECT_TRUE(same_bits(r2, rstat, sizeof rstat));
    }
  }
}

// Scaled data are written unscaled; the problem written is not changed.
TEST(SavFile, ScaledProblemIsWrittenUnscaled) {
  SavEnv a;
  double obj[] = {1e4, 3e-3, 7};
  double rhs[] = {2e5, 4e-4};
  char sense[] = {'L', 'G'};
  int beg[] = {0, 2, 4};
  int cnt[] = {2, 2, 1};
  int ind[] = {0, 1, 0, 1, 1};
  double val[] = {1e3, 2e-3, 5e2, 7e-4, 3};
  double lb[] = {0, -1e3, -HUGE_VAL};
  double ub[] = {1e6, 1e20, 12};
  ASSERT_EQ(ZRVcopylp(a.env, a.lp, 3, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr), 0);
  // The reference copy is taken through a file before scaling is switched on, so both sides of the
  // comparison have gone through the same writer and reader.
  SavEnv plain;
  ASSERT_EQ(read_bytes(plain.env, plain.lp, sav_bytes(a.env, a.lp)), 0);
  lp_set_scaling(a.env, a.lp, 1);
  ASSERT_TRUE(lp_is_scaled(a.lp)) << "the model should be held scaled";
  // A copy of the five scaled coefficients, compared bitwise after the write to show that
  // unscaling for the file left the values held in memory alone.
  std::vector<double> held(a.d()->matval, a.d()->matval + 5);
  SavEnv b;
  ASSERT_EQ(read_bytes(b.env, b.lp, sav_bytes(a.env, a.lp)), 0) << b.errors;
  EXPECT_TRUE(same_bits(held.data(), a.d()->matval, 5 * 8)) << "the written problem changed";
  // Equality is tried first because infinite bounds would give inf - inf, a NaN that fails the
  // tolerance test. Scaling and unscaling may cost a rounding, so finite values get a relative
  // 1e-15, a few units in the last place; a reference of 0 must be met exactly.
  auto close = [](double x, double y) { return x == y || std::fabs(x - y) <= 1e-15 * std::fabs(y); };
  const LpData *x = plain.d(), *y = b.d();
  for (int j = 0; j < 3; ++j) {
    EXPECT_TRUE(close(y->obj[j], x->obj[j])) << j;
    EXPECT_TRUE(close(y->lb[j], x->lb[j])) << j;
    EXPECT_TRUE(close(y->ub[j], x->ub[j])) << j;
    for (int q = 0; q < x->matcnt[j]; ++q) {
      EXPECT_EQ(y->matind[y->matbeg[j] + q], x->matind[x->matbeg[j] + q]);
      EXPECT_TRUE(close(y->matval[y->matbeg[j] + q], x->matval[x->matbeg[j] + q])) << j << " " << q;
    }
  }
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(close(y->rhs[i], x->rhs[i])) << i;
}

// A storage with gaps between columns is written whole, the gaps as slots
// of row -1 and value 0, and reads back with the same coefficients.
TEST(SavFile, StorageGapsAreWrittenAsEmptySlots) {
  SavEnv a;
  double obj[] = {1, 2};
  double rhs[] = {1, 1};
  char sense[] = {'E', 'E'};
  // Column 0 uses slots 0 and 1 and column 1 uses slot 5, so slots 2 to 4 belong to no column.
  // Their row 7 does not exist in a two-row model and must not be taken for a coefficient.
  int64_t beg[] = {0, 5};
  int cnt[] = {2, 1};
  int ind[] = {0, 1, 7, 7, 7, 1};
  double val[] = {1, 2, 9, 9, 9, 3};
  double lb[] = {0, 0}, ub[] = {1, 1};
  ASSERT_EQ(chg_copylp(a.env, a.lp, 2, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, nullptr, nullptr, nullptr),
            0);
  ASSERT_EQ(a.d()->matbeg[1], 5) << "the model keeps the gap";
  SavEnv b;
  ASSERT_EQ(read_bytes(b.env, b.lp, sav_bytes(a.env, a.lp)), 0) << b.errors;
  expect_same_model(a.lp, b.lp, "gaps");
  // This looks at the source model, not the one read back: the copy itself has already replaced
  // the 7s and 9s in the gap by row -1 and value 0.
  for (int q = 2; q < 5; ++q) {
    EXPECT_EQ(a.d()->matind[q], -1);
    EXPECT_EQ(a.d()->matval[q], 0.0);
  }
}

// ---------------------------------------------------------------------------
// Reader selection, additional data, damaged files.

struct VersionVar {
  // Null removes the variable, which is a different case from setting it to some text. The
  // environment belongs to the whole process, so a guard should live only as long as the reads
  // that need it.
  explicit VersionVar(const char *v) {
    if (v) setenv("ZARNO_SAVFILE_VERSION", v, 1);
    else unsetenv("ZARNO_SAVFILE_VERSION");
  }
  // Leaves the variable unset, so the next loop pass and later tests see the default reader even
  // when an assertion ends the test early.
  ~VersionVar() { unsetenv("ZARNO_SAVFILE_VERSION"); }
};

// A leading blank or plus sign is accepted, as in " 3" and "+2". Negative numbers, trailing
// characters and plain text fall back to version 1, the same as an unset variable.
TEST(SavFile, VersionSettingChoosesTheReader) {
  struct Case {
    const char *value;
    int version;
  } cases[] = {{nullptr, 1}, {"1", 1}, {"0", 0}, {"", 0}, {"-1", 1}, {"2x", 1}, {" 3", 3}, {"+2", 2}, {"x", 1}};
  SavEnv a;
  build_mip(a);
  // One file serves all cases, since the setting is varied only for the reads.
  const std::string b = sav_bytes(a.env, a.lp);
  for (const Case &k : cases) {
    VersionVar v(k.value);
    EXPECT_EQ(sav_version_from_env(), k.version) << (k.value ? k.value : "unset");
    SavEnv r;
    const int st = read_bytes(r.env, r.lp, b, "SAV");
    if (k.version >= 1) {
      EXPECT_EQ(st, 0) << r.errors;
      EXPECT_EQ(r.d()->ncols, 4);
    } else {
      // The older-layout reader takes the file and refuses it.
      EXPECT_NE(st, 0) << (k.value ? k.value : "unset");
      EXPECT_EQ(r.d()->ncols, 0);
    }
  }
}

TEST(SavFile, AdditionalDataIsIgnoredWithWarnings) {
  LpFields f;
  // One integer after the regular fields is enough to count as additional data. The reader skips
  // it, reports the file first and then the section concerned, and still loads the model.
  f.extra = [](Asn1Context *c) { return asn1_write_int(c, 77); };
  SavEnv r;
  ASSERT_EQ(read_bytes(r.env, r.lp, lp_file(f)), 0) << r.errors;
  EXPECT_EQ(r.warnings, "Warning: Additional data in SAV file ignored.\nWarning: - additional LP data ignored.\n");
  EXPECT_EQ(r.d()->ncols, 1);
  EXPECT_STREQ(r.d()->objname, "cost");
  // Data after the last section belongs to the file: the first line alone.
  SavEnv t;
  const std::string tail = lp_file(LpFields{}, nullptr);
  // The whole file is spelled out by hand here so that the stray boolean can follow the closed
  // start section, outside any section.
  const std::string with_tail = build_file([](Asn1Context *c) {
    // Each write runs only while the status is 0, so the first error is what the builder returns.
    // The other builders below chain their calls in the same way.
    int st = write_header(c);
    if (!st) st = asn1_write_begin(c, SAV_TAG_OBJNAME);
    if (!st) st = asn1_write_string(c, nullptr);
    if (!st) st = asn1_write_end(c, SAV_TAG_OBJNAME);
    if (!st) st = write_lp_section(c, LpFields{});
    if (!st) st = asn1_write_begin(c, SAV_TAG_START);
    if (!st) st = asn1_write_end(c, SAV_TAG_START);
    return st ? st : asn1_write_bool(c, 1);
  });
  ASSERT_EQ(read_bytes(t.env, t.lp, with_tail), 0) << t.errors;
  EXPECT_EQ(t.warnings, "Warning: Additional data in SAV file ignored.\n");
  (void)tail;
}

// A file of the one-column model with a quadratic objective element of the
// given fields (h values, general or separable form, N columns).
std::string quad_file(int64_t h, int general, int32_t N, std::vector<int64_t> beg, std::vector<int32_t> cnt,
                      std::vector<int32_t> rows, std::vector<double> vals) {
  // The vectors are captured by value, so the writer owns its copies. Array lengths come from the
  // vectors and not from N, which lets a case contradict itself: start 0 with count 2 but one
  // stored value claims a slot that is not there and must give 1564.
  return lp_file(LpFields{}, [=](Asn1Context *c) {
    int st = asn1_write_begin(c, SAV_TAG_QUAD);
    if (!st) st = asn1_write_begin(c, SAV_TAG_QOBJ);
    if (!st) st = asn1_write_int64(c, h);
    if (!st) st = asn1_write_bool(c, general);
    if (!st) st = asn1_write_int(c, N);
    if (!st) st = asn1_write_int64_array(c, int64_t(beg.size()), beg.data());
    if (!st) st = asn1_write_int_array(c, int64_t(cnt.size()), cnt.data());
    if (!st) st = asn1_write_int_array(c, int64_t(rows.size()), rows.data());
    if (!st) st = asn1_write_double_array(c, int64_t(vals.size()), vals.data(), -1);
    if (!st) st = asn1_write_end(c, SAV_TAG_QOBJ);
    return st ? st : asn1_write_end(c, SAV_TAG_QUAD);
  });
}

// A rejected file leaves the problem as it was, whatever section failed.
TEST(SavFile, DamagedOrInconsistentFilesLeaveTheProblem) {
  // Starts from the default fields, a valid one-column model, and changes only what the case
  // names, so a refusal can be traced to that change.
  auto with = [](std::function<void(LpFields &)> change) {
    LpFields f;
    change(f);
    return lp_file(f);
  };
  // A file that ends after its header; it must be turned down on version or title before any
  // section is looked for.
  auto title = [](int version, const char *t) {
    return build_file([=](Asn1Context *c) { return write_header(c, version, t); });
  };
  struct Case {
    const char *what;
    std::string file;
    int status;
  } cases[] = {
      {"wrong title", title(1, "ZARNO binary SAV fil"), -1560},
      {"no title", title(1, nullptr), -1560},
      {"version 0", title(0, SAV_TITLE), -1560},
      {"negative column count", with([](LpFields &f) { f.n = -1; }), 1561},
      {"more columns than the storage", with([](LpFields &f) { f.n = 2; }), 1561},
      {"more rows than the row arrays", with([](LpFields &f) { f.m = 2; }), 1561},
      {"column beyond the coefficients", with([](LpFields &f) { f.count = 2; }), 1561},
      {"negative begin", with([](LpFields &f) { f.begin = -1; }), 1561},
      {"begin beyond the coefficients", with([](LpFields &f) { f.begin = 1; }), 1561},
      {"negative count", with([](LpFields &f) { f.count = -1; }), 1227},
      {"fewer column names than columns", with([](LpFields &f) { f.n = 2, f.N = 2, f.T = 2, f.col_names = 1; }),
       1561},
      {"count larger than the file", with([](LpFields &f) { f.N = 2000000000, f.T = 2000000000; }), 1561},
      {"quadratic constraints without their sequence", lp_file(LpFields{}, [](Asn1Context *c) {
         // A count of zero does not excuse the missing sequence: the reader expects the element
         // even when it would be empty.
         int st = asn1_write_begin(c, SAV_TAG_QUAD);
         if (!st) st = asn1_write_begin(c, SAV_TAG_QCONSTRS);
         if (!st) st = asn1_write_int(c, 0);
         if (!st) st = asn1_write_end(c, SAV_TAG_QCONSTRS);
         return st ? st : asn1_write_end(c, SAV_TAG_QUAD);
       }), 1561},
      // The quadratic objective's starts, counts, rows and column count come
      // from the file and are checked against the model it holds.
      {"Q over more columns than the storage", quad_file(1, 1, 2, {0, 1}, {1, 0}, {0}, {2}), 1564},
      {"Q column before its values", quad_file(1, 1, 1, {-1}, {1}, {0}, {2}), 1564},
      {"Q column past its values", quad_file(1, 1, 1, {0}, {2}, {0}, {2}), 1564},
      {"Q negative count", quad_file(1, 1, 1, {0}, {-1}, {0}, {2}), 1564},
      {"Q row past the columns", quad_file(1, 1, 1, {0}, {1}, {1}, {2}), 1564},
      {"Q negative row", quad_file(1, 1, 1, {0}, {1}, {-7}, {2}), 1564},
      {"separable Q of other length", quad_file(2, 0, 1, {}, {}, {}, {2, 3}), 1564},
      {"Q with NaN", quad_file(1, 1, 1, {0}, {1}, {0}, {std::nan("")}), -5012},
      {"empty indicator section", lp_file(LpFields{}, [](Asn1Context *c) {
         int st = asn1_write_begin(c, SAV_TAG_INDICATOR);
         return st ? st : asn1_write_end(c, SAV_TAG_INDICATOR);
       }), 1561},
      {"MIP start past the last column", lp_file(LpFields{}, [](Asn1Context *c) {
         int st = asn1_write_begin(c, SAV_TAG_MIP);
         if (!st) st = asn1_write_begin(c, SAV_TAG_MIPSTARTS);
         if (!st) st = asn1_write_int(c, 1);
         if (!st)
           st = asn1_write_seq(c, 1, [](Asn1Context *cc, int64_t, void *) {
             // The model has a single column, index 0, so 99 is out of range although the vector
             // itself is well formed.
             const int32_t col = 99;
             const double v = 1;
             int s2 = asn1_write_begin(cc, SAV_TAG_MIPSTART);
             if (!s2) s2 = asn1_write_sparse_vector(cc, 1, &col, &v);
             if (!s2) s2 = asn1_write_int(cc, 0);
             return s2 ? s2 : asn1_write_end(cc, SAV_TAG_MIPSTART);
           }, nullptr);
         if (!st) st = asn1_write_end(c, SAV_TAG_MIPSTARTS);
         return st ? st : asn1_write_end(c, SAV_TAG_MIP);
       }), 1564},
      {"negative set count", lp_file(LpFields{}, [](Asn1Context *c) {
         int st = asn1_write_begin(c, SAV_TAG_MIP);
         if (!st) st = asn1_write_begin(c, SAV_TAG_SOS);
         if (!st) st = asn1_write_int(c, -3);
         if (!st) st = asn1_write_int64(c, 0);
         if (!st) st = asn1_write_end(c, SAV_TAG_SOS);
         return st ? st : asn1_write_end(c, SAV_TAG_MIP);
       }), 1561},
      {"cut rows beyond their coefficients", lp_file(LpFields{}, [](Asn1Context *c) {
         // The second row starts at 5 while only one coefficient is stored, so following the
         // starts would read past the arrays.
         const int64_t b[] = {0, 5};
         const int32_t ind[] = {0};
         const double v[] = {1}, rhs[] = {1, 1};
         int st = asn1_write_begin(c, SAV_TAG_MIP);
         if (!st) st = asn1_write_begin(c, SAV_TAG_USERCUTS);
         if (!st) st = asn1_write_rows(c, 2, 1, b, ind, v, "LL", rhs);
         if (!st) st = asn1_write_end(c, SAV_TAG_USERCUTS);
         return st ? st : asn1_write_end(c, SAV_TAG_MIP);
       }), 1561},
  };
  // The untouched reference; each case builds its own identical target, so damage done by one file
  // cannot hide in the next case.
  SavEnv a;
  build_mip(a);
  for (const Case &k : cases) {
    SavEnv r;
    build_mip(r);
    // Drops the messages collected while building, so what is examined below comes from the read
    // alone.
    r.clear();
    // The sign in the table is not part of the expected result: -1560 expects the read to return
    // 1560. The table value itself is used again below to pick the cases whose message is checked.
    EXPECT_EQ(read_bytes(r.env, r.lp, k.file, "SAV"), std::abs(k.status)) << k.what << "\n" << r.errors;
    expect_same_model(a.lp, r.lp, k.what);
    // Sets and problem name are checked on their own in addition to the model comparison. A reader
    // that cleared the old problem before finding the fault would lose them.
    EXPECT_NE(r.d()->sos, nullptr) << k.what;
    EXPECT_STREQ(r.d()->name, "p") << k.what;
    if (k.status == -1560) {
      EXPECT_NE(r.errors.find("File 'buffer' is not a SAV file"), std::string::npos) << k.what;
    }
  }
}

// A path that cannot be opened gives 1422 from both exported writers, and a missing device gives
// 1004. The error count is checked after the first failure, before later calls can add messages.
TEST(SavFile, WriteFailures) {
  SavEnv a;
  build_mip(a);
  EXPECT_EQ(ZRVsavwrite(a.env, a.lp, "/nonexistent-folder/x.sav"), 1422);
  EXPECT_NE(a.errors.find("Could not open file '/nonexistent-folder/x.sav' for writing"), std::string::npos)
      << a.errors;
  EXPECT_EQ(a.error_count(), 1);
  EXPECT_EQ(ZRVsavwrite(a.env, a.lp, ""), 1422);
  EXPECT_EQ(ZRVwriteprob(a.env, a.lp, "/nonexistent-folder/x.sav", nullptr), 1422);
  EXPECT_EQ(ZRVEwriteprobdev(a.env, a.lp, "x.sav", nullptr, nullptr), 1004);
}

// A file cut anywhere after its outer header fails with 1561 and leaves the
// problem holding the model it had.
TEST(SavFile, TruncatedFileLeavesTheProblem) {
  const std::string mps = data_path("netlib/afiro.mps.gz");
  const std::string large = data_path("netlib/25fv47.mps.gz");
  if (!test_data_file_exists(mps)) GTEST_SKIP() << "no " << mps;
  if (!test_data_file_exists(large)) GTEST_SKIP() << "no " << large;
  SavEnv big;
  ASSERT_EQ(ZRVreadcopyprob(big.env, big.lp, large.c_str(), nullptr), 0);
  const std::string bytes = sav_bytes(big.env, big.lp);
  ASSERT_GT(bytes.size(), 8192u) << "the outer element must be of indefinite length";
  SavEnv keep;
  ASSERT_EQ(ZRVreadcopyprob(keep.env, keep.lp, mps.c_str(), nullptr), 0);
  // An element of indefinite length ends with two zero bytes. Cutting one byte leaves half of that
  // end mark and cutting three removes it with one byte before it, so even a file with nearly all
  // its data must be refused.
  for (size_t cut : {size_t(5), size_t(200), size_t(5000), bytes.size() / 2, bytes.size() - 3, bytes.size() - 1}) {
    SavEnv r;
    ASSERT_EQ(ZRVreadcopyprob(r.env, r.lp, mps.c_str(), nullptr), 0);
    r.clear();
    EXPECT_EQ(read_bytes(r.env, r.lp, bytes.substr(0, cut), "SAV"), 1561) << cut << r.errors;
    expect_same_model(keep.lp, r.lp, "cut at " + std::to_string(cut));
    // One message per refused file: the failure must not be reported again by each enclosing
    // section on the way out.
    EXPECT_EQ(r.error_count(), 1) << cut;
  }
}

// Presolve writes its reduced problem through the same writer, to a file
// and onto a device; the file reads back as a model of its own.
TEST(SavFile, PresolvedProblemIsWritten) {
  const std::string mps = data_path("netlib/afiro.mps.gz");
  if (!test_data_file_exists(mps)) GTEST_SKIP() << "no " << mps;
  SavEnv a;
  ASSERT_EQ(ZRVreadcopyprob(a.env, a.lp, mps.c_str(), nullptr), 0);
  const std::string path = test_tmp_path("reduced.sav");
  // The two offsets start with different values, so their comparison at the end fails if neither
  // call fills in its result.
  double off = -1, off_dev = -2;
  ASSERT_EQ(ZRVpreslvwrite(a.env, a.lp, path.c_str(), &off), 0) << a.errors;
  IoDevice *dev = nullptr;
  ASSERT_EQ(io_device_open_memory(nullptr, 0, IODEVICE_MODE_WRITE, &dev), 0);
  ASSERT_EQ(ZRVEpreslvwritedev(a.env, a.lp, "reduced.sav", dev, &off_dev), 0) << a.errors;
  // The bytes are copied out before the device is closed, because the pointer refers to memory the
  // device holds.
  const std::string bytes(static_cast<const char *>(io_device_memory_data(dev)), io_device_memory_length(dev));
  io_device_close(&dev);
  EXPECT_EQ(bytes, read_text_file(path));
  EXPECT_EQ(off, off_dev);
  SavEnv b;
  ASSERT_EQ(ZRVreadcopyprob(b.env, b.lp, path.c_str(), nullptr), 0) << b.errors;
  EXPECT_GT(b.d()->ncols, 0);
  // Presolve may remove rows but not add any, while the source problem must still have its 27 rows
  // after both writes.
  EXPECT_LE(b.d()->nrows, a.d()->nrows);
  EXPECT_EQ(a.d()->nrows, 27) << "the problem itself is not reduced";
}

}  // namespace
