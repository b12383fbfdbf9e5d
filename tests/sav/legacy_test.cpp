// Files of the older binary problem layout: the field reads, the reader
// itself on fixtures written in both byte orders, damaged files, and the
// read dispatch that copies what was read into a problem.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/file_test_util.h"
#include "files/indicator_fixture.h"
#include "legacy_fixture.h"
#include "model/edit.h"
#include "model/extrarows.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "model/problem.h"
#include "runtime/encoding.h"
#include "runtime/nameset.h"
#include "runtime/params.h"
#include "runtime/stream.h"
#include "sav/sav.h"
#include "sav/savlegacy.h"
#include "zarno.h"

namespace {

// A read state over the bytes, in the given byte order, with a converter.
struct RecReader : MemStream {
  LegacySavReader r{};
  RecReader(std::string bytes, int swap, const char *encoding = "ISO-8859-1") : MemStream(std::move(bytes)) {
    int icu = 0;
    r = {s, swap, enc_open_converter(encoding, &icu)};
  }
  ~RecReader() { enc_close_converter(r.converter); }
};

// The problem of a test, and a file of bytes read into it.
struct ProbEnv : LpProblem {
  int read(const std::string &bytes, const char *type = "SAV") {
    return ZRVEreadcopyprob(env, lp, "old.sav", bytes.data(), int64_t(bytes.size()), type);
  }
};

int read_legacy(TestEnv &t, const std::string &bytes, LegacySavModel *m) {
  MemStream ms(bytes);
  return sav_read_legacy(t.env, "old.sav", ms.s, m);
}

TEST(LegacyRecords, ScalarsFollowTheByteOrder) {
  struct Case {
    std::string bytes;
    int swap;
    int32_t value;
  } cases[] = {
      {std::string("\0\0\0\1", 4), 1, 1},
      {std::string("\1\0\0\0", 4), 1, 16777216},
      {std::string("\1\0\0\0", 4), 0, 1},
      {std::string("\xff\xff\xff\xfe", 4), 1, -2},
  };
  for (const Case &c : cases) {
    RecReader rr(c.bytes, c.swap);
    int32_t v = 0;
    ASSERT_EQ(savrec_read_i32(&rr.r, &v), 0);
    EXPECT_EQ(v, c.value);
  }
  // Unsigned fields widen without sign; signed ones with it.
  RecReader rr(std::string("\xff\xff\xff\xff\xff\xff\xff\xff", 8), 0);
  uint64_t u = 0;
  int64_t i = 0;
  ASSERT_EQ(savrec_read_u32_as_u64(&rr.r, &u), 0);
  ASSERT_EQ(savrec_read_i32_as_i64(&rr.r, &i), 0);
  EXPECT_EQ(u, 4294967295ull);
  EXPECT_EQ(i, -1);
  EXPECT_EQ(savrec_read_i32_as_i64(&rr.r, &i), 1561);
  EXPECT_EQ(i, -1);  // untouched by the short read
  // An 8-byte value reversed whole.
  LegacyBytes w;
  w.swap = true;
  w.f64(0.1);
  RecReader rd(w.b, 1);
  double d = 0;
  ASSERT_EQ(savrec_read_64(&rd.r, &d), 0);
  EXPECT_EQ(d, 0.1);
}

TEST(LegacyRecords, StringsAndArrays) {
  std::string bytes;
  bytes += '\0';                    // no string
  bytes += char(255);               // 255 bytes, no terminator among them
  bytes += std::string(255, 'a');
  RecReader rr(bytes, 0);
  char *s = reinterpret_cast<char *>(1);
  ASSERT_EQ(savrec_read_string(&rr.r, &s), 0);
  EXPECT_EQ(s, nullptr);
  ASSERT_EQ(savrec_read_string(&rr.r, &s), 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(strlen(s), 255u);  // terminated by the reader
  mem_free(&s);
  // Count 0: a one-byte block with minimum 1, none with minimum 0.
  void *p = nullptr;
  ASSERT_EQ(savrec_read_bytes_alloc(&rr.r, 0, &p, 1), 0);
  EXPECT_NE(p, nullptr);
  mem_free(&p);
  ASSERT_EQ(savrec_read_bytes_alloc(&rr.r, 0, &p, 0), 0);
  EXPECT_EQ(p, nullptr);
  // A short read inside an array keeps its block for the caller.
  RecReader shortr(std::string(10, '\1'), 0);
  int32_t *a = nullptr;
  EXPECT_EQ(savrec_read_i32_array(&shortr.r, 3, &a, 0), 1561);
  EXPECT_NE(a, nullptr);
  mem_free(&a);
  // A count far beyond the data does not claim memory for it first.
  RecReader huge(std::string(64, '\0'), 0);
  double *v = nullptr;
  EXPECT_EQ(savrec_read_f64_array(&huge.r, 2000000000, &v, 8), 1561);
  mem_free(&v);
  EXPECT_EQ(savrec_read_f64_array(&huge.r, -1, &v, 8), 1561);
}

TEST(LegacyRecords, NamesBlocksRecodeToUtf8) {
  // a, bb and c in ASCII come back unchanged, pool size 7.
  {
    RecReader rr("", 0);
    char *pool = static_cast<char *>(mem_alloc(7));
    memcpy(pool, "a\0bb\0c\0", 7);
    uint64_t size = 7;
    int32_t offs[3] = {0, 2, 5};
    char *names[3] = {};
    ASSERT_EQ(savrec_recode_names(&rr.r, 3, names, &size, &pool, offs), 0);
    EXPECT_EQ(size, 7u);
    EXPECT_STREQ(names[0], "a");
    EXPECT_STREQ(names[1], "bb");
    EXPECT_STREQ(names[2], "c");
    mem_free(&pool);
  }
  // ISO-8859-1 accents, as a names block and as one string.
  {
    RecReader rr("", 0, "ISO-8859-1");
    const char latin[] = "\xe9t\xe9\0\xc5ngstr\xf6m";
    char *pool = static_cast<char *>(mem_alloc(sizeof latin));
    memcpy(pool, latin, sizeof latin);
    uint64_t size = sizeof latin;
    int32_t offs[2] = {0, 4};
    char *names[2] = {};
    ASSERT_EQ(savrec_recode_names(&rr.r, 2, names, &size, &pool, offs), 0);
    EXPECT_STREQ(names[0], "\xc3\xa9t\xc3\xa9");
    EXPECT_STREQ(names[1], "\xc3\x85ngstr\xc3\xb6m");
    EXPECT_EQ(size, 6u + 11u);
    mem_free(&pool);
    char *s = static_cast<char *>(mem_alloc(8));
    strcpy(s, "gar\xe7on");
    ASSERT_EQ(savrec_recode_string(&rr.r, &s), 0);
    EXPECT_STREQ(s, "gar\xc3\xa7on");
    mem_free(&s);
  }
  // Offsets outside the pool, or a last name without its zero byte.
  struct Bad {
    int32_t off;
    std::string pool;
  } bad[] = {{7, std::string("a\0bb\0c\0", 7)}, {-1, std::string("a\0", 2)}, {0, std::string("abc", 3)}};
  for (const Bad &b : bad) {
    RecReader rr("", 0);
    char *pool = static_cast<char *>(mem_alloc(b.pool.size()));
    memcpy(pool, b.pool.data(), b.pool.size());
    uint64_t size = b.pool.size();
    int32_t offs[1] = {b.off};
    char *names[1] = {};
    EXPECT_EQ(savrec_recode_names(&rr.r, 1, names, &size, &pool, offs), 1561) << b.off;
    mem_free(&pool);
  }
}

TEST(LegacyReader, FixtureLoadsInBothByteOrders) {
  LegacyFixture f;
  f.basis_flag = 1;
  for (bool swap : {false, true}) {
    ProbEnv p;
    ASSERT_EQ(p.read(f.bytes(swap)), 0) << p.errors;
    const LpData *d = p.lp->data;
    ASSERT_EQ(d->ncols, 2);
    ASSERT_EQ(d->nrows, 2);
    EXPECT_EQ(d->objsense, 1);
    EXPECT_EQ(d->obj[0], 1);
    EXPECT_EQ(d->obj[1], 2);
    EXPECT_EQ(d->ub[0], 10);
    EXPECT_GE(d->ub[1], 1e20);
    EXPECT_EQ(d->rhs[1], 3);
    EXPECT_EQ(d->sense[0], 'G');
    EXPECT_EQ(d->sense[1], 'R');
    EXPECT_EQ(d->rngval[1], 5);
    // Column y = storage slots 3 and 4: coefficients 1 and -1.
    ASSERT_EQ(d->matcnt[1], 2);
    EXPECT_EQ(d->matval[d->matbeg[1] + 1], -1);
    EXPECT_STREQ(d->colname[1], "y");
    EXPECT_STREQ(d->rowname[0], "c1");
    EXPECT_STREQ(d->objname, "obj");
    EXPECT_EQ(d->ctype[0], 'I');
    ASSERT_NE(d->sos, nullptr);
    EXPECT_EQ(d->sos->count, 1);
    EXPECT_STREQ(nameset_get(d->sos->names, 0), "s1");
    ASSERT_NE(d->user_cuts, nullptr);
    EXPECT_EQ(d->user_cuts->count, 1);
    EXPECT_STREQ(nameset_get(d->user_cuts->names, 0), "cut1");
    EXPECT_EQ(d->lazy_cons, nullptr);
    ASSERT_TRUE(p.lp->start && p.lp->start->cstat);
    EXPECT_EQ(p.lp->start->cstat[0], 1);
    EXPECT_EQ(p.lp->start->rstat[1], 1);
    EXPECT_NE(p.warnings.find("Basis is loaded"), std::string::npos);
    EXPECT_EQ(p.error_count(), 0);
  }
}

TEST(LegacyReader, HeaderDecidesTheBlocks) {
  // Only the product word: header and LP blocks alone.
  LegacyFixture lp;
  lp.header = "ZARNO";
  lp.mip = lp.quad = lp.cuts = lp.qc = lp.tail = false;
  // Version 919 has no tail block (the cuts then carry no names), 920 has.
  LegacyFixture v919, v920;
  v919.header = "ZARNOMIPQCQ    919";
  v919.tail = false;
  v920.header = "ZARNOMIPQCQ    920";
  struct Case {
    const LegacyFixture &f;
    bool ctype, cut_names;
  } cases[] = {{lp, false, false}, {v919, true, false}, {v920, true, true}};
  for (const Case &c : cases) {
    TestEnv t;
    LegacySavModel m;
    ASSERT_EQ(read_legacy(t, c.f.bytes(false), &m), 0) << c.f.header << t.errors;
    EXPECT_EQ(m.ctype != nullptr, c.ctype) << c.f.header;
    if (c.ctype) {
      ASSERT_NE(m.usercuts, nullptr);
      EXPECT_EQ(m.usercuts->names->count() != 0, c.cut_names) << c.f.header;
      EXPECT_EQ(m.sosnames != nullptr, c.cut_names) << c.f.header;
    }
    legacy_model_free(&m);
  }
}

// Cut rows whose first row starts after unused entries: the problem gets
// the rows from their first entry on, with their names.
TEST(LegacyReader, CutRowsStartAtTheirFirstEntry) {
  LegacyFixture f;
  f.cut_rows = 2;
  f.cut_nz = 4;
  f.cutbeg = {1, 2};
  f.cutind = {0, 1, 0, 1};
  f.cutnames = {"a", "b"};
  ProbEnv p;
  ASSERT_EQ(p.read(f.bytes(false)), 0) << p.errors;
  const ExtraRowSet *c = p.lp->data->user_cuts;
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->count, 2);
  EXPECT_EQ(c->row_starts[0], 0);
  EXPECT_EQ(c->row_starts[1], 1);
  EXPECT_EQ(c->row_starts[2], 3);
  EXPECT_EQ(c->col_index[0], 1);
  EXPECT_EQ(c->col_index[1], 0);
  EXPECT_EQ(c->col_index[2], 1);
  EXPECT_STREQ(nameset_get(c->names, 0), "a");
  EXPECT_STREQ(nameset_get(c->names, 1), "b");
}

TEST(LegacyReader, OldSosFormIsDroppedWithAWarning) {
  LegacyFixture f;
  f.header = "ZARNOMIP 2.0";
  f.quad = f.cuts = f.qc = f.tail = false;
  f.old_sos = true;
  f.nsos = 2;
  TestEnv t;
  LegacySavModel m;
  ASSERT_EQ(read_legacy(t, f.bytes(true), &m), 0) << t.errors;
  EXPECT_EQ(m.nsos, 0);
  EXPECT_EQ(m.nsosnz, 0);
  ASSERT_NE(m.ctype, nullptr);
  EXPECT_EQ(m.ctype[0], 'I');
  EXPECT_EQ(t.warnings, "File 'old.sav' has old format SOS definitions.\nThey will be ignored.\n");
  legacy_model_free(&m);
}

TEST(LegacyReader, HeaderAndByteOrderFailures) {
  LegacyFixture wrong_word;
  wrong_word.header = "ZAVIZOZEDUD 12060200";
  LegacyFixture bad_flags;  // a flag of 2 is implausible in both byte orders
  bad_flags.basis_flag = 2;
  std::string full = LegacyFixture().bytes(false);
  struct Case {
    std::string bytes;
    int status;
    const char *message;
  } cases[] = {
      {std::string(1, '\0') + full.substr(1), -1560, "File 'old.sav' is not a SAV file"},
      {wrong_word.bytes(false), -1560, "File 'old.sav' is not a SAV file"},
      {"", -1560, "File 'old.sav' is not a SAV file"},
      {bad_flags.bytes(false), -1563, "File 'old.sav' has an incompatible format"},
      // Ends inside the counts: no second pass.
      {full.substr(0, 22 + 22 + 40), 1561, nullptr},
  };
  for (const Case &c : cases) {
    TestEnv t;
    LegacySavModel m;
    EXPECT_EQ(read_legacy(t, c.bytes, &m), c.status) << c.bytes.size();
    EXPECT_EQ(m.obj, nullptr);
    if (c.message) {
      EXPECT_EQ(t.error_count(), 1) << t.errors;
      EXPECT_NE(t.errors.find(c.message), std::string::npos) << t.errors;
    } else {
      EXPECT_EQ(t.error_count(), 0) << t.errors;
    }
  }
}

TEST(LegacyReader, LatinProblemNameComesBackInUtf8) {
  LegacyFixture f;
  f.probname = "R\xe9seau \xe0 d\xe9" "bit";
  f.colpool = std::string("\xe9\0y\0", 4);
  TestEnv t;
  ASSERT_EQ(param_set_str(t.env, 1129, "ISO-8859-1"), 0);
  LegacySavModel m;
  ASSERT_EQ(read_legacy(t, f.bytes(false), &m), 0) << t.errors;
  EXPECT_STREQ(m.probname, "R\xc3\xa9seau \xc3\xa0 d\xc3\xa9" "bit");
  EXPECT_STREQ(m.colname[0], "\xc3\xa9");
  legacy_model_free(&m);
}

TEST(LegacyReader, EdgeCountsAndCapacities) {
  // Names flag 0 with a pool: consumed, no names. Basis flag with no
  // columns or rows: no status arrays. Capacity 0 comes back as 1.
  LegacyFixture f;
  f.colnames_flag = 0;
  f.colpool = std::string(12, 'z');
  TestEnv t;
  LegacySavModel m;
  ASSERT_EQ(read_legacy(t, f.bytes(false), &m), 0) << t.errors;
  EXPECT_EQ(m.colname, nullptr);
  EXPECT_NE(m.rowname, nullptr);
  legacy_model_free(&m);

  LegacyFixture e;
  e.header = "ZARNO";
  e.mip = e.quad = e.cuts = e.qc = e.tail = false;
  e.basis_flag = 1;
  e.numcols = e.numrows = e.colspace = e.rowspace = e.nzspace = 0;
  e.ranges_flag = e.colnames_flag = e.rownames_flag = 0;
  e.obj = e.rhs = e.lb = e.ub = e.matval = e.range = {};
  e.senses.clear();
  e.matbeg = e.matcnt = e.matind = e.cstat = e.rstat = {};
  e.colpool.clear();
  e.rowpool.clear();
  ASSERT_EQ(read_legacy(t, e.bytes(true), &m), 0) << t.errors;
  EXPECT_EQ(m.cstat, nullptr);
  EXPECT_EQ(m.rstat, nullptr);
  EXPECT_EQ(m.colspace, 1);
  EXPECT_EQ(m.rowspace, 1);
  EXPECT_EQ(m.nzspace, 1);
  legacy_model_free(&m);
}

// Damaged counts, starts, offsets and indices end the read with 1561 and
// leave the problem as it was.
TEST(LegacyReader, DamagedFilesAreRefused) {
  struct Case {
    const char *what;
    void (*damage)(LegacyFixture &);
  } cases[] = {
      {"more columns than capacity", [](LegacyFixture &f) { f.numcols = 4; }},
      {"column beyond the storage", [](LegacyFixture &f) { f.matbeg[1] = 4; }},
      {"negative column count", [](LegacyFixture &f) { f.matcnt[0] = -1; }},
      {"row index outside the rows", [](LegacyFixture &f) { f.matind[1] = 2; }},
      {"unknown row sense", [](LegacyFixture &f) { f.senses[0] = 'X'; }},
      {"name offset outside the pool", [](LegacyFixture &f) { f.coloffs[1] = 40; }},
      {"pool without the last zero", [](LegacyFixture &f) { f.colpool = std::string("x\0yy", 4); }},
      {"SOS member outside the columns", [](LegacyFixture &f) { f.sosind[1] = 5; }},
      {"SOS start beyond the members", [](LegacyFixture &f) { f.sosbeg[0] = 3; }},
      {"negative SOS count", [](LegacyFixture &f) { f.nsos = -1; f.sosbeg.clear(); }},
      {"cut row start beyond its entries", [](LegacyFixture &f) { f.cutbeg[0] = 3; }},
      {"cut column outside the columns", [](LegacyFixture &f) { f.cutind[0] = 2; }},
      {"negative cut count", [](LegacyFixture &f) { f.cut_rows = -1; f.cutbeg.clear(); }},
      {"SOS names for another count", [](LegacyFixture &f) { f.sosnames = {"a", "b"}; }},
  };
  for (const Case &c : cases) {
    LegacyFixture f;
    c.damage(f);
    for (bool swap : {false, true}) {
      ProbEnv p;
      EXPECT_EQ(p.read(f.bytes(swap)), 1561) << c.what;
      EXPECT_EQ(p.lp->data->ncols, 0) << c.what;
      EXPECT_STREQ(p.lp->data->name, "start") << c.what;
      EXPECT_EQ(p.error_count(), 1) << c.what << p.errors;
    }
  }
}

// The quadratic block reaches the problem in both byte orders: a full matrix
// (here Q(x, x) = 1) and one value per column (qnz 2: Q = diag(1, 1)).
TEST(LegacyReader, QuadraticBlockLoads) {
  for (int32_t full : {1, 0}) {
    for (bool swap : {false, true}) {
      LegacyFixture f;
      f.qfull = full;
      f.qnz = full ? 1 : 2;
      f.qrow = 0;
      ProbEnv p;
      ASSERT_EQ(p.read(f.bytes(swap)), 0) << full << p.errors;
      ASSERT_NE(p.lp->qp, nullptr) << full;
      double v = 0;
      EXPECT_EQ(ZRVgetqpcoef(p.env, p.lp, 0, 0, &v), 0);
      EXPECT_EQ(v, 1.0);
      EXPECT_EQ(ZRVgetqpcoef(p.env, p.lp, 1, 1, &v), 0);
      EXPECT_EQ(v, full ? 0.0 : 1.0);
    }
  }
}

// A block of quadratic constraints cut short; the fixture's quadratic block
// holds Q(y, x) = 1 without its mirror, which cannot load;
// starts, counts and rows that do not fit the block are damaged data. Each
// is refused before the problem is touched.
TEST(LegacyReader, PartsThatCannotLoadAreRefused) {
  struct Case {
    const char *what;
    int32_t qc_present, qnz;
    int32_t beg0, cnt0, row;
    int status;
  } cases[] = {
      {"quadratic constraints cut short", 1, 0, 0, 1, 1, 1561},
      {"Q without its mirror", 0, 1, 0, 1, 1, 5012},
      {"Q column past its entries", 0, 1, 0, 2, 1, 1564},
      {"Q column before its entries", 0, 1, -1, 1, 1, 1564},
      {"Q row past the columns", 0, 1, 0, 1, 2, 1564},
  };
  for (const Case &k : cases) {
    LegacyFixture f;
    f.qc_present = k.qc_present;
    f.qnz = k.qnz;
    f.qfull = 1;
    f.qbeg0 = k.beg0;
    f.qcnt0 = k.cnt0;
    f.qrow = k.row;
    ProbEnv p;
    EXPECT_EQ(p.read(f.bytes(false)), k.status) << k.what << p.errors;
    EXPECT_EQ(p.lp->data->ncols, 0) << k.what;
  }
}

// Quadratic constraints of the older layout: kept with default names when
// the file gives none, named otherwise, in normal form; indices outside the
// columns, negative counts and senses other than 'L' and 'G' refuse the file.
TEST(LegacyReader, QuadraticConstraints) {
  // One constraint: x + 2 y + x*y + y^2 (y*x given as stored) <= 3, then
  // y >= 1 without quadratic terms.
  auto block = [](int32_t named, int32_t lin_col, int32_t quad_count, int32_t sense) {
    return [=](LegacyBytes &w) {
      w.i32s({named, 2});
      w.i32s({2, quad_count});
      w.f64(3);
      w.i32(sense);
      w.i32s({0, lin_col});
      w.f64s({1, 2});
      for (int32_t k = 0; k < quad_count; ++k) w.i32(k == 0 ? 0 : 1);  // rows
      for (int32_t k = 0; k < quad_count; ++k) w.i32(1);              // columns
      for (int32_t k = 0; k < quad_count; ++k) w.f64(1);
      w.i32s({1, 0});
      w.f64(1);
      w.i32('G');
      w.i32(1);
      w.f64(1);
      if (named) w.nameset({"cap", "low"}, 'q');
    };
  };
  for (int32_t named : {0, 1}) {
    for (bool swap : {false, true}) {
      LegacyFixture f;
      f.qc_present = 1;
      f.qc_body = block(named, 1, 2, 'L');
      ProbEnv p;
      ASSERT_EQ(p.read(f.bytes(swap)), 0) << named << p.errors;
      ASSERT_EQ(ZRVgetnumqconstrs(p.env, p.lp), 2);
      EXPECT_EQ(ZRVgetprobtype(p.env, p.lp), 11);
      int lc = 0, qc = 0, ls = 0, qs = 0, li[4], r[4], c[4];
      double rhs = 0, lv[4], v[4];
      char sense = 0;
      ASSERT_EQ(ZRVgetqconstr(p.env, p.lp, &lc, &qc, &rhs, &sense, li, lv, 4, &ls, r, c, v, 4, &qs, 0), 0);
      EXPECT_EQ(lc, 2);
      EXPECT_EQ(li[1], 1);
      EXPECT_EQ(lv[1], 2);
      ASSERT_EQ(qc, 2);
      EXPECT_EQ(r[0], 1);  // (0, 1) stored in the lower triangle
      EXPECT_EQ(c[0], 0);
      EXPECT_EQ(r[1], 1);
      EXPECT_EQ(c[1], 1);
      EXPECT_EQ(sense, 'L');
      EXPECT_EQ(rhs, 3);
      char buf[16] = {};
      int surplus = 0;
      EXPECT_EQ(ZRVgetqconstrname(p.env, p.lp, buf, sizeof buf, &surplus, 1), named ? 0 : 1219);
      if (named) EXPECT_STREQ(buf, "low");
    }
  }
  struct Case {
    const char *what;
    int32_t lin_col, quad_count, sense;
    int status;
  } cases[] = {
      {"linear column past the columns", 2, 2, 'L', 1561},
      {"linear column -1", -1, 2, 'L', 1561},
      {"negative quadratic count", 1, -1, 'L', 1561},
      {"equality sense", 1, 2, 'E', 6002},
  };
  for (const Case &k : cases) {
    LegacyFixture f;
    f.qc_present = 1;
    f.qc_body = block(1, k.lin_col, k.quad_count, k.sense);
    ProbEnv p;
    EXPECT_EQ(p.read(f.bytes(false)), k.status) << k.what << p.errors;
    EXPECT_EQ(p.lp->data->ncols, 0) << k.what;
    EXPECT_EQ(ZRVgetnumqconstrs(p.env, p.lp), 0) << k.what;
  }
}

// The indicator rows, stored with a gap between them, reach the problem
// packed, with their columns, kinds (the second complemented), senses and
// names.
TEST(LegacyReader, IndicatorRowsReachTheProblem) {
  LegacyFixture ind;
  ind.ind_present = 1;
  const std::vector<IndicatorCase> want = {
      {"y", 0, 1, 'L', 4, {{"x", 1}, {"y", 1}}, "i1"},
      {"y", 1, 2, 'G', 6, {{"x", 2}, {"y", 2}}, "i2"},
  };
  for (bool swap : {false, true}) {
    ProbEnv p;
    ASSERT_EQ(p.read(ind.bytes(swap)), 0) << p.errors;
    EXPECT_EQ(p.lp->data->ncols, 2);
    expect_indicators(p.env, p.lp, want, swap ? "swapped" : "native");
  }
}

TEST(LegacyReader, BasisWarnings) {
  LegacyFixture f;
  f.basis_flag = 1;
  LegacyFixture bad = f;
  bad.cstat[0] = 7;
  struct Case {
    const LegacyFixture &f;
    int advind;
    const char *warnings;
  } cases[] = {
      {f, 0, "Warning:  File contains basis.  Basis is loaded.\nWarning:  Advanced indicator is not set.\n"},
      {bad, 1, "Warning:  File contains basis.  Basis not loaded.\n"},
  };
  for (const Case &c : cases) {
    ProbEnv p;
    ASSERT_EQ(param_set_int(p.env, 1001, c.advind), 0);
    ASSERT_EQ(p.read(c.f.bytes(false)), 0) << p.errors;
    EXPECT_EQ(p.warnings, c.warnings);
  }
}

// ZARNO_SAVFILE_VERSION 0 sends every binary file to the older-layout
// reader: a file of that layout loads, an element tree is not one.
TEST(LegacyReader, VersionZeroReadsOnlyTheOlderLayout) {
  ProbEnv p;
  const double obj[] = {1}, rhs[] = {1}, lb[] = {0}, ub[] = {1};
  const int64_t beg[] = {0};
  const int32_t cnt[] = {1}, ind[] = {0};
  const double val[] = {1};
  ASSERT_EQ(chg_copylp(p.env, p.lp, 1, 1, 1, obj, rhs, "L", beg, cnt, ind, val, lb, ub, nullptr, nullptr, nullptr),
            0);
  std::string path = test_tmp_path("tree.sav");
  ASSERT_EQ(sav_write_file(p.env, p.lp, path.c_str()), 0);
  setenv("ZARNO_SAVFILE_VERSION", "0", 1);
  p.clear();
  EXPECT_EQ(ZRVreadcopyprob(p.env, p.lp, path.c_str(), nullptr), 1560);
  EXPECT_NE(p.errors.find("is not a SAV file"), std::string::npos) << p.errors;
  EXPECT_EQ(p.error_count(), 1);
  EXPECT_EQ(p.lp->data->ncols, 1);  // kept
  EXPECT_EQ(p.read(LegacyFixture().bytes(false)), 0) << p.errors;
  EXPECT_EQ(p.lp->data->ncols, 2);
  unsetenv("ZARNO_SAVFILE_VERSION");
  EXPECT_EQ(ZRVreadcopyprob(p.env, p.lp, path.c_str(), nullptr), 0) << p.errors;
  EXPECT_EQ(p.lp->data->ncols, 1);
}

TEST(LegacyReader, ContentDetectionFindsTheLayout) {
  ProbEnv p;
  ASSERT_EQ(p.read(LegacyFixture().bytes(true), nullptr), 0) << p.errors;
  EXPECT_EQ(p.lp->data->ncols, 2);
  EXPECT_STREQ(p.lp->data->name, "old.sav");
}

}  // namespace
