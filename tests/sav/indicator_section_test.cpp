// The indicator section of binary problem files, built element by element:
// linear parts taken from their start and end positions (which need not be
// in order), and damaged sections refused before the problem is touched,
// whatever the data-check setting: positions outside the coefficient arrays,
// columns out of range, counts the arrays do not back, names not one per
// constraint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/indicator_fixture.h"
#include "model/mipparts.h"
#include "runtime/nameset.h"
#include "sav/indrows.h"
#include "sav_fixture.h"

namespace {

// The section over the one-column model of lp_file (column x, named), every array as
// given: by default two constraints whose linear parts lie out of order in
// the coefficient arrays, the second without an indicator column.
struct IndSection {
  int32_t n = 2;
  int64_t nnz = 3;
  std::vector<int32_t> columns{0, -1}, kinds{1, -3};
  std::vector<double> rhs{2, 1};
  std::string senses = "LE";
  std::vector<int64_t> starts{1, 0}, ends{2, 1};
  std::vector<int32_t> indices{0, 0, 0};
  std::vector<double> values{5, 7, 9};
  int names = -1;  // number of names written (-1: no name element)
};

int write_section(Asn1Context *c, const IndSection &s) {
  int st = asn1_write_begin(c, SAV_TAG_INDICATOR);
  if (!st) st = asn1_write_int(c, s.n);
  if (!st) st = asn1_write_int64(c, s.nnz);
  if (!st) st = asn1_write_int_array(c, int64_t(s.columns.size()), s.columns.data());
  if (!st) st = asn1_write_int_array(c, int64_t(s.kinds.size()), s.kinds.data());
  if (!st) st = asn1_write_double_array(c, int64_t(s.rhs.size()), s.rhs.data(), -1);
  if (!st) st = asn1_write_char_array(c, int64_t(s.senses.size()), s.senses.data(), -1);
  if (!st) st = asn1_write_int64_array(c, int64_t(s.starts.size()), s.starts.data());
  if (!st) st = asn1_write_int64_array(c, int64_t(s.ends.size()), s.ends.data());
  if (!st) st = asn1_write_int_array(c, int64_t(s.indices.size()), s.indices.data());
  if (!st) st = asn1_write_double_array(c, int64_t(s.values.size()), s.values.data(), -1);
  if (!st && s.names >= 0) {
    int nst = 0;
    NameSet *set = nameset_create(4, 64, 'i', 0, &nst);
    const char *texts[] = {"first", "second", "third"};
    if (!nst) nst = nameset_add(set, s.names, texts, nullptr);
    st = nst ? nst : nameset_write_ber(c, set);
    nameset_free(&set);
  }
  return st ? st : asn1_write_end(c, SAV_TAG_INDICATOR);
}

std::string file_with(const IndSection &s) {
  LpFields f;
  f.col_names = 1;
  return lp_file(f, [&](Asn1Context *c) { return write_section(c, s); });
}

TEST(SavIndicators, LinearPartsAreTakenFromTheirPositions) {
  for (int names : {-1, 2}) {
    IndSection s;
    s.names = names;
    SavEnv p;
    ASSERT_EQ(read_bytes(p.env, p.lp, file_with(s)), 0) << p.errors;
    const std::vector<IndicatorCase> want = {
        {"x", 0, 1, 'L', 2, {{"x", 7}}, names < 0 ? "i1" : "first"},
        {"", 1, 3, 'E', 1, {{"x", 5}}, names < 0 ? "i2" : "second"},
    };
    expect_indicators(p.env, p.lp, want, "names " + std::to_string(names));
  }
}

TEST(SavIndicators, DamagedSectionsAreRefusedAndLeaveTheProblem) {
  struct Case {
    const char *what;
    void (*damage)(IndSection *);
    int status;
  } cases[] = {
      {"negative count", [](IndSection *s) { s->n = -1; }, ZRVERR_SAV_SHORT},
      {"negative non-zero count", [](IndSection *s) { s->nnz = -1; }, ZRVERR_SAV_SHORT},
      {"count beyond the arrays", [](IndSection *s) { s->n = 3; }, ZRVERR_SAV_SHORT},
      {"non-zeros beyond the arrays", [](IndSection *s) { s->nnz = 4; }, ZRVERR_SAV_SHORT},
      {"negative start", [](IndSection *s) { s->starts[0] = -1; }, ZRVERR_SAV_SHORT},
      {"start after end", [](IndSection *s) { s->starts[0] = 2, s->ends[0] = 1; }, ZRVERR_SAV_SHORT},
      {"end past the arrays", [](IndSection *s) { s->ends[0] = 4; }, ZRVERR_SAV_SHORT},
      {"column index n", [](IndSection *s) { s->indices[1] = 1; }, ZRVERR_SAV_SHORT},
      {"column index -1", [](IndSection *s) { s->indices[0] = -1; }, ZRVERR_SAV_SHORT},
      {"indicator column n", [](IndSection *s) { s->columns[0] = 1; }, ZRVERR_SAV_SHORT},
      {"indicator column -2", [](IndSection *s) { s->columns[1] = -2; }, ZRVERR_SAV_SHORT},
      {"names not one per constraint", [](IndSection *s) { s->names = 3; }, ZRVERR_SAV_SHORT},
      {"sense of a ranged row", [](IndSection *s) { s->senses[1] = 'R'; }, ZRVERR_SAV_VALUE},
  };
  for (int datacheck : {0, 1}) {
    for (const Case &c : cases) {
      IndSection s;
      c.damage(&s);
      SavEnv p;
      ZRVsetintparam(p.env, ZRV_PARAM_DATACHECK, datacheck);
      EXPECT_EQ(read_bytes(p.env, p.lp, file_with(s)), c.status) << c.what;
      EXPECT_EQ(p.d()->ncols, 0) << c.what;
      EXPECT_EQ(ind_get_count(p.env, p.lp), 0) << c.what;
    }
  }
}

// With the data check on, a linear part naming a column twice is refused as
// the add refuses it, before the problem holds any of the file.
TEST(SavIndicators, TheDataCheckRefusesARepeatedColumnBeforeTheCopy) {
  IndSection s;
  s.starts[0] = 0, s.ends[0] = 2;
  SavEnv off, on;
  ZRVsetintparam(on.env, ZRV_PARAM_DATACHECK, 1);
  EXPECT_EQ(read_bytes(on.env, on.lp, file_with(s)), ZRVERR_DUPLICATE_ENTRY);
  EXPECT_EQ(on.d()->ncols, 0);
  ASSERT_EQ(read_bytes(off.env, off.lp, file_with(s)), 0) << off.errors;
  EXPECT_EQ(ind_get_count(off.env, off.lp), 2);
}

// The single-column record writes each entry as a row of one coefficient
// 1.0 on its target column: begins 0, 1, 2, ends 1, 2, 3, its states as the
// signed kinds; read back, each is a constraint of type 1 with that one
// entry, complemented where the state is -1.
TEST(SavIndicators, TheSingleColumnRecordIsWrittenAsRowsOfOneEntry) {
  char sense[] = {'L', 'G', 'E'};
  double rhs[] = {4, 1, 2};
  int32_t binary[] = {0, 0, 1}, target[] = {1, 1, 0}, state[] = {1, -1, 1}, bigm[] = {-1, -1, -1};
  IndicatorData d{};
  d.count = d.capacity = 3;
  d.sense = sense;
  d.rhs = rhs;
  d.binary_col = binary;
  d.target_col = target;
  d.bigm_row = bigm;
  d.state = state;
  d.from_model = 1;
  FileRowSet *rows = nullptr;
  ASSERT_EQ(indrows_from_record(&d, &rows), 0);
  ASSERT_NE(rows, nullptr);
  const std::string section = build_file([&](Asn1Context *c) { return sav_write_indicator_rows(c, rows); });
  LpFields two;
  two.n = 2, two.N = 2, two.T = 2, two.count = 0, two.col_names = 2;
  const std::string file = lp_file(two, [&](Asn1Context *c) { return sav_write_indicator_rows(c, rows); });
  rowset_free(&rows);

  ReaderOver in(section);
  Asn1Context c;
  asn1_init_reader(&c, nullptr, in.r);
  int32_t n = 0, codes[3] = {}, columns[3] = {}, indices[3] = {};
  int64_t nnz = 0, begins[3] = {}, ends[3] = {};
  double rh[3] = {}, values[3] = {};
  char senses[3] = {};
  ASSERT_EQ(asn1_read_begin(&c, SAV_TAG_FILE), 0);
  ASSERT_EQ(asn1_read_begin(&c, SAV_TAG_INDICATOR), 0);
  ASSERT_EQ(asn1_read_int(&c, &n), 0);
  ASSERT_EQ(asn1_read_int64(&c, &nnz), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(nnz, 3);
  ASSERT_EQ(asn1_read_int_array(&c, 3, columns), 0);
  ASSERT_EQ(asn1_read_int_array(&c, 3, codes), 0);
  ASSERT_EQ(asn1_read_double_array(&c, 3, rh, -1), 0);
  ASSERT_EQ(asn1_read_char_array(&c, 3, senses, -1), 0);
  ASSERT_EQ(asn1_read_int64_array(&c, 3, begins), 0);
  ASSERT_EQ(asn1_read_int64_array(&c, 3, ends), 0);
  ASSERT_EQ(asn1_read_int_array(&c, 3, indices), 0);
  ASSERT_EQ(asn1_read_double_array(&c, 3, values, -1), 0);
  int more = 1;
  ASSERT_EQ(asn1_read_has_tag(&c, SAV_TAG_NAMESET, &more), 0);
  EXPECT_EQ(more, 0) << "an unnamed record writes no names";
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(columns[k], binary[k]) << k;
    EXPECT_EQ(codes[k], state[k]) << k;
    EXPECT_EQ(rh[k], rhs[k]) << k;
    EXPECT_EQ(senses[k], sense[k]) << k;
    EXPECT_EQ(begins[k], k) << k;
    EXPECT_EQ(ends[k], k + 1) << k;
    EXPECT_EQ(indices[k], target[k]) << k;
    EXPECT_EQ(values[k], 1.0) << k;
  }

  SavEnv p;
  ASSERT_EQ(read_bytes(p.env, p.lp, file), 0) << p.errors;
  const std::vector<IndicatorCase> want = {
      {"x", 0, 1, 'L', 4, {{"y", 1}}, "i1"},
      {"x", 1, 1, 'G', 1, {{"y", 1}}, "i2"},
      {"y", 0, 1, 'E', 2, {{"x", 1}}, "i3"},
  };
  expect_indicators(p.env, p.lp, want, "record");
}

}  // namespace
