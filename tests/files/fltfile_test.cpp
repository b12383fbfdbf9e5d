// Solution-pool filter files: round trips through plain and compressed
// files, the line rules of reading, reads that fail before or during the
// install, and the first read into a problem that never had filters.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "file_test_util.h"
#include "zarno.h"
#include "zarno_params.h"

namespace {

// One filter as the queries give it back.
struct Filter {
  int type = 0;
  std::string name;
  double lower = 0, upper = 0;
  std::vector<int> ind;
  std::vector<double> first, ref;  // ref only for diversity filters
  // Doubles are compared exactly, so an expected value must be the very double the reader ends up
  // with: 0.1234567 written with six digits is expected as 0.123457.
  bool operator==(const Filter &) const = default;
};

// Lets gtest print filters when a comparison fails; it has to stand in the namespace of Filter to
// be found. An entry shows as index:number, for kOld "4:2", and a diversity entry adds its
// reference value after a slash.
std::ostream &operator<<(std::ostream &os, const Filter &f) {
  os << "{type " << f.type << " " << f.name << " [" << f.lower << ", " << f.upper << "]";
  for (size_t k = 0; k < f.ind.size(); ++k)
    os << " " << f.ind[k] << ":" << f.first[k] << (f.ref.empty() ? "" : "/" + std::to_string(f.ref[k]));
  return os << "}";
}

class FilterFile : public ::testing::Test {
 protected:
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  // sink appends to these, so a test that wants the text of one call alone clears them before that
  // call.
  std::string warnings, errors;
  // Static, so that it converts to the plain function pointer the library takes; the handle passed
  // at registration brings the target string back.
  static void sink(void *h, const char *text) { static_cast<std::string *>(h)->append(text); }
  void SetUp() override {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ZRVCHANNELptr res, warn, err, log;
    ZRVgetchannels(env, &res, &warn, &err, &log);
    ZRVaddfuncdest(env, warn, &warnings, sink);
    ZRVaddfuncdest(env, err, &errors, sink);
    lp = make(true);
  }
  // Binary b1..b3, integer n4, continuous c5.
  ZRVLPptr make(bool named) {
    int st = 0;
    ZRVLPptr p = ZRVcreateprob(env, &st, "flt");
    double obj[5] = {1, 1, 1, 1, 1}, lb[5] = {0, 0, 0, 0, 0}, ub[5] = {1, 1, 1, 9, 9};
    char types[5] = {'B', 'B', 'B', 'I', 'C'};
    char *names[5] = {const_cast<char *>("b1"), const_cast<char *>("b2"), const_cast<char *>("b3"),
                      const_cast<char *>("n4"), const_cast<char *>("c5")};
    // With named false the problem gets no column names, the state BadArguments needs for status
    // 1219. EXPECT is used because the ASSERT macros return without a value and so don't compile
    // in a function that returns one.
    EXPECT_EQ(ZRVnewcols(env, p, 5, obj, lb, ub, types, named ? names : nullptr), 0);
    return p;
  }
  void TearDown() override {
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
  std::vector<Filter> filters(ZRVLPptr p) {
    std::vector<Filter> out;
    const int n = ZRVgetsolnpoolnumfilters(env, p);
    for (int k = 0; k < n; ++k) {
      Filter f;
      EXPECT_EQ(ZRVgetsolnpoolfiltertype(env, p, &f.type, k), 0);
      int count = 0, surplus = 0;
      std::vector<int> ind(5);
      std::vector<double> first(5), ref(5);
      // The type decides which query fits: 1 is a diversity filter with weights and reference
      // values, otherwise it is a range filter, which has coefficients and leaves ref unused.
      if (f.type == 1)
        EXPECT_EQ(ZRVgetsolnpooldivfilter(env, p, &f.lower, &f.upper, &count, ind.data(), first.data(), ref.data(),
                                          5, &surplus, k),
                  0);
      else
        EXPECT_EQ(ZRVgetsolnpoolrngfilter(env, p, &f.lower, &f.upper, &count, ind.data(), first.data(), 5,
                                          &surplus, k),
                  0);
      // The buffers are longer than the entries returned, so they are cut to count; without that a
      // filter with one entry would compare as one with five.
      f.ind.assign(ind.begin(), ind.begin() + count);
      f.first.assign(first.begin(), first.begin() + count);
      if (f.type == 1) f.ref.assign(ref.begin(), ref.begin() + count);
      char buf[64] = "";
      EXPECT_EQ(ZRVgetsolnpoolfiltername(env, p, buf, sizeof buf, &surplus, k), 0);
      f.name = buf;
      out.push_back(f);
    }
    return out;
  }
  int read_mem(ZRVLPptr p, const std::string &text) {
    return ZRVEreadcopysolnpoolfilters(env, p, "tag", text.data(), ZRVINT64(text.size()));
  }
  void add_old() {
    int ind[1] = {4};
    double coef[1] = {2};
    ASSERT_EQ(ZRVaddsolnpoolrngfilter(env, lp, 0, 5, 1, ind, coef, "old"), 0);
  }
  // What add_old installs, as filters gives it back. A read that fails before the install must
  // leave exactly this, and after a successful read it must be gone.
  const std::vector<Filter> kOld = {{2, "old", 0, 5, {4}, {2}, {}}};
};

TEST_F(FilterFile, RoundTripsPlainAndCompressed) {
  // Six significant digits survive; more come back rounded to six.
  int di[2] = {0, 2};
  // 0.1234567 has seven significant digits and comes back as 0.123457, while 1.5 survives
  // unchanged. The lower bound -1e20 below is written as -inf and read back as -1e20.
  double w[2] = {1.5, 0.1234567}, ref[2] = {1, 0};
  ASSERT_EQ(ZRVaddsolnpooldivfilter(env, lp, -1e20, 2, 2, di, w, ref, "d1"), 0);
  int ri[3] = {1, 3, 4};
  // Covers three printed shapes: -2.5e-07 with an exponent, 1234567 rounded to 1.23457e+06 and
  // thus read as 1234570, and 100000, whose six digits still fit without an exponent.
  double coef[3] = {-2.5e-7, 1234567, 100000};
  ASSERT_EQ(ZRVaddsolnpoolrngfilter(env, lp, -3.25, 1e20, 3, ri, coef, "r_2"), 0);
  const std::vector<Filter> want = {{1, "d1", -1e20, 2, {0, 2}, {1.5, 0.123457}, {1, 0}},
                                    {2, "r_2", -3.25, 1e20, {1, 3, 4}, {-2.5e-7, 1234570, 100000}, {}}};
  for (const char *suffix : {".flt", ".flt.gz", ".flt.bz2"}) {
    SCOPED_TRACE(suffix);
    const std::string file = test_tmp_file(std::string("f") + suffix);
    ASSERT_EQ(ZRVfltwrite(env, lp, file.c_str()), 0) << errors;
    ZRVLPptr other = make(true);
    warnings.clear();
    ASSERT_EQ(ZRVreadcopysolnpoolfilters(env, other, file.c_str()), 0) << errors;
    EXPECT_EQ(warnings, "");  // a file the writer wrote reads without a word
    EXPECT_EQ(filters(other), want);
    ZRVfreeprob(env, &other);
  }
  // The compressed file is unpacked and its layout checked as text, because a writer and a reader
  // that agreed on some other layout would still pass the round trip.
  const std::string text = read_gz(test_tmp_file("f.flt.gz"));
  EXPECT_NE(text.find("NAME          flt   Filters\nDIVFILTER  d1  -inf  2\n b1                 1.5  1\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("RNGFILTER  r_2  -3.25  inf\n b2                 -2.5e-07\n n4                 "
                      "1.23457e+06\n c5                 100000\nENDATA\n"),
            std::string::npos)
      << text;
}

TEST_F(FilterFile, DefaultNamesAndReferenceValuesLeftOut) {
  // Filters without names are written f1, f2, f3; a diversity filter
  // without reference values writes none, and they read back as 0.
  ZRVLPptr plain = make(true);
  // Index 1 is b2. Null weights are written as 1, and a reference value of 1e20 is what makes the
  // writer leave the field out.
  int ind[1] = {1};
  double one[1] = {1}, huge[1] = {1e20};
  ASSERT_EQ(ZRVaddsolnpooldivfilter(env, plain, 0, 1, 1, ind, nullptr, huge, nullptr), 0);
  ASSERT_EQ(ZRVaddsolnpoolrngfilter(env, plain, 0, 1, 1, ind, one, nullptr), 0);
  ASSERT_EQ(ZRVaddsolnpoolrngfilter(env, plain, 0, 1, 0, ind, one, nullptr), 0);
  const std::string file = test_tmp_file("names.flt");
  ASSERT_EQ(ZRVfltwrite(env, plain, file.c_str()), 0);
  EXPECT_NE(warnings.find("Default filter names f1, f2 ... to be created.\n"), std::string::npos) << warnings;
  const std::string text = read_gz(file);
  EXPECT_NE(text.find("DIVFILTER  f1  0  1\n b2                 1\nRNGFILTER  f2  0  1\n b2                 1\n"
                      "RNGFILTER  f3  0  1\nENDATA"),
            std::string::npos)
      << text;
  // Drops the default-name warning of the write, so that the one looked for next comes from the
  // read: the b2 line of f1 has no reference field and is read as 0.
  warnings.clear();
  ASSERT_EQ(ZRVreadcopysolnpoolfilters(env, lp, file.c_str()), 0);
  EXPECT_NE(warnings.find("Empty numeric fields read as zeros"), std::string::npos) << warnings;
  const std::vector<Filter> want = {
      {1, "f1", 0, 1, {1}, {1}, {0}}, {2, "f2", 0, 1, {1}, {1}, {}}, {2, "f3", 0, 1, {}, {}, {}}};
  EXPECT_EQ(filters(lp), want);
  ZRVfreeprob(env, &plain);
}

TEST_F(FilterFile, LineRules) {
  struct Case {
    const char *what;
    std::string text;
    int status;
    // A failed read must leave kOld; a successful one replaces it, even with nothing when the file
    // has no filters.
    std::vector<Filter> after;  // the problem's filters after the read
    const char *message;        // in the errors or warnings, when given
  };
  // The statuses tell the failures apart: 1434 a bad number, 1553 a wrong number of entries, 1447
  // a repeated filter name, 1233 crossed bounds. In the repeated-column row the entries b3, b1, b3
  // give the indices 2, 0: b3 keeps its first place and takes the last weight 5 and reference
  // value 0, and b1 has weight 2. Unknown columns and entries before the first filter warn and
  // don't fail the read.
  const Case cases[] = {
      {"only the NAME line deletes every filter", "NAME x\n", 0, {}, "'ENDATA' missing"},
      {"infinite bound spellings",
       "name\nRNGFILTER r -Inf +INF\n b1 1\nrngfilter s -INFINITY inf\nRNGFILTER t -inf Infinity\nENDATA\n",
       0,
       {{2, "r", -1e20, 1e20, {0}, {1}, {}}, {2, "s", -1e20, 1e20, {}, {}, {}}, {2, "t", -1e20, 1e20, {}, {}, {}}},
       nullptr},
      {"lower bound inf is no number", "NAME\nRNGFILTER r inf 1\nENDATA\n", 1434, kOld, nullptr},
      {"upper bound -inf is no number", "NAME\nRNGFILTER r 0 -inf\nENDATA\n", 1434, kOld, nullptr},
      {"no upper bound", "NAME\nRNGFILTER r 0\n b1 1\nENDATA\n", 1553, kOld, "Line 2: Wrong number of entries"},
      {"keyword and blanks", "NAME\nDIVFILTER   \nENDATA\n", 1553, kOld, "Wrong number of entries"},
      {"keyword ends the file", "NAME\nDIVFILTER", 1617, kOld, "Line 2: '' not valid identifier"},
      {"bad number in an entry", "NAME\nRNGFILTER r 0 1\n b1 1x\nENDATA\n", 1434, kOld, nullptr},
      {"diversity entry without reference value", "NAME\nDIVFILTER d 0 1\n b2 3\nENDATA\n", 0,
       {{1, "d", 0, 1, {1}, {3}, {0}}}, "Empty numeric fields read as zeros"},
      {"range entry ignores a second number, warned", "NAME\nRNGFILTER r 0 1\n b2 3 7\nENDATA\n", 0,
       {{2, "r", 0, 1, {1}, {3}, {}}}, "Warning, line 3: extra field '7' ignored.\n"},
      {"field after the bounds, warned", "NAME\nDIVFILTER d 0 1 x\n b2 1 0 9\nENDATA\n", 0,
       {{1, "d", 0, 1, {1}, {1}, {0}}}, "Warning, line 2: extra field 'x' ignored.\n"},
      {"lower above upper", "NAME\nRNGFILTER r 0 1\nDIVFILTER d 2 1\nENDATA\n", 1233, kOld,
       "ZARNO Error  1233: Numeric entry 2 at index 1 is outside valid range [-1e+20,1] (line 3: lower bound above "
       "the upper bound).\n"},
      {"equal bounds", "NAME\nRNGFILTER r 1 1\nENDATA\n", 0, {{2, "r", 1, 1, {}, {}, {}}}, nullptr},
      {"a name twice", "NAME\nRNGFILTER a 0 1\nDIVFILTER a 0 1\nENDATA\n", 1447, kOld,
       "ZARNO Error  1447: Line 3: Filter 'a' repeats.\n"},
      {"repeated column keeps its place, later numbers",
       "NAME\nDIVFILTER d 0 1\n b3 1 1\n b1 2 0\n b3 5 0\nENDATA\n", 0, {{1, "d", 0, 1, {2, 0}, {5, 2}, {0, 0}}},
       "repeated entry for 'b3'"},
      {"same column in two filters", "NAME\nRNGFILTER r 0 1\n b1 1\nRNGFILTER s 0 1\n b1 2\nENDATA\n", 0,
       {{2, "r", 0, 1, {0}, {1}, {}}, {2, "s", 0, 1, {0}, {2}, {}}}, nullptr},
      {"unknown column skipped", "NAME\nRNGFILTER r 0 1\n zz 1\n c5 4\nENDATA\n", 0,
       {{2, "r", 0, 1, {4}, {4}, {}}}, "'zz' is not a variable"},
      {"entry before any filter joins none", "NAME\n b1 1 1\nDIVFILTER d 0 1\n b2 1 1\nENDATA\n", 0,
       {{1, "d", 0, 1, {1}, {1}, {1}}}, "entry before the first filter ignored"},
      {"no NAME line", "ROWS\n", 1441, kOld, "No NAME section"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a new problem holding just the old filter; otherwise a successful case
    // would pass its filters on to the next one.
    ZRVfreeprob(env, &lp);
    lp = make(true);
    add_old();
    warnings.clear();
    errors.clear();
    EXPECT_EQ(read_mem(lp, c.text), c.status) << errors;
    EXPECT_EQ(filters(lp), c.after);
    if (c.message) {
      EXPECT_NE((errors + warnings).find(c.message), std::string::npos) << errors << warnings;
    }
  }
}

TEST_F(FilterFile, RefusedAdditionsKeepTheFiltersAddedBefore) {
  // The old filters go; the first file filter is added; the second names
  // an integer column and is refused.
  add_old();
  // b1 is binary and has index 0, so first is accepted; n4 is the integer column that a diversity
  // filter can't take. The file itself is well formed, so the failure comes in the install, after
  // the old filters were deleted.
  const std::string text = "NAME\nDIVFILTER first 0 1\n b1 1 1\nDIVFILTER second 0 1\n n4 1 1\nENDATA\n";
  EXPECT_EQ(read_mem(lp, text), 3414);
  // Neither the old state nor an empty one: the install isn't undone when it stops halfway.
  EXPECT_EQ(filters(lp), (std::vector<Filter>{{1, "first", 0, 1, {0}, {1}, {1}}}));
  // Without a pool there is nowhere to add a filter.
  ZRVLPptr fresh = make(true);
  // The parameter belongs to the environment, so it holds for the reads from here on until it is
  // set back to 5.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SOLNPOOLCAPACITY, 0), 0);
  EXPECT_EQ(read_mem(fresh, "NAME\nRNGFILTER r 0 1\nENDATA\n"), 3024);
  EXPECT_EQ(read_mem(fresh, "NAME\nENDATA\n"), 0);
  // A filter without entries is a filter all the same.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_SOLNPOOLCAPACITY, 5), 0);
  EXPECT_EQ(read_mem(fresh, "NAME\nDIVFILTER d 0 1\nRNGFILTER r 0 1\nENDATA\n"), 0);
  EXPECT_EQ(filters(fresh), (std::vector<Filter>{{1, "d", 0, 1, {}, {}, {}}, {2, "r", 0, 1, {}, {}, {}}}));
  ZRVfreeprob(env, &fresh);
}

TEST_F(FilterFile, FirstReadIntoAFreshProblem) {
  // No filter set exists yet: the read creates it instead of failing on
  // the deletion of filters that were never there.
  const std::string file = test_tmp_file("fresh.flt");
  write_text_file(file, "NAME\nRNGFILTER r 1 2\n c5 1\nENDATA\n");
  ASSERT_EQ(ZRVgetsolnpoolnumfilters(env, lp), 0);
  EXPECT_EQ(ZRVreadcopysolnpoolfilters(env, lp, file.c_str()), 0) << errors;
  EXPECT_EQ(filters(lp), (std::vector<Filter>{{2, "r", 1, 2, {4}, {1}, {}}}));
}

TEST_F(FilterFile, NonFiniteValuesWriteReadableFilesOrNone) {
  // Infinite bounds are written as the file's infinities (an infinity on
  // the other side as 1e20) and read back as the library's.
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_DATACHECK, 0), 0);
  int ind[1] = {0};
  double one[1] = {1};
  const double inf = INFINITY, nan = NAN;
  ASSERT_EQ(ZRVaddsolnpoolrngfilter(env, lp, -inf, inf, 1, ind, one, "open"), 0);
  // A lower bound of +inf can't be written as inf, which the reader refuses in that place with
  // 1434, so it becomes 1e+20. In the same way an upper bound of -inf becomes -1e+20.
  ASSERT_EQ(ZRVaddsolnpoolrngfilter(env, lp, inf, inf, 1, ind, one, "shut"), 0);
  ASSERT_EQ(ZRVaddsolnpooldivfilter(env, lp, -inf, -inf, 1, ind, one, one, "none"), 0);
  const std::string file = test_tmp_file("inf.flt");
  ASSERT_EQ(ZRVfltwrite(env, lp, file.c_str()), 0) << errors;
  // Kept as the reference for the refused writes further down, which must leave this file
  // unchanged.
  const std::string text = read_gz(file);
  EXPECT_NE(text.find("RNGFILTER  open  -inf  inf\n"), std::string::npos) << text;
  EXPECT_NE(text.find("RNGFILTER  shut  1e+20  inf\n"), std::string::npos) << text;
  EXPECT_NE(text.find("DIVFILTER  none  -inf  -1e+20\n"), std::string::npos) << text;
  ZRVLPptr back = make(true);
  ASSERT_EQ(ZRVreadcopysolnpoolfilters(env, back, file.c_str()), 0) << errors;
  EXPECT_EQ(filters(back), (std::vector<Filter>{{2, "open", -1e20, 1e20, {0}, {1}, {}},
                                                {2, "shut", 1e20, 1e20, {0}, {1}, {}},
                                                {1, "none", -1e20, -1e20, {0}, {1}, {1}}}));
  ZRVfreeprob(env, &back);

  // What the file cannot hold is refused before the file is touched (when
  // the filters take it at all).
  struct Bad {
    int kind;
    double lower, upper, first, ref;
    int status;
    const char *message;
  };
  // The bad filter is the fourth one added, after open, shut and none, which is why the bounds
  // message speaks of index 3.
  const Bad bad[] = {
      {2, nan, 1, 1, 0, 1650, "(lower bound of filter 'bad' is NaN)"},
      {2, 0, nan, 1, 0, 1650, "(upper bound of filter 'bad' is NaN)"},
      {2, 0, 1, inf, 0, 1650, "(coefficient of column 'b1' in filter 'bad' is Infinity)"},
      {1, 0, 1, nan, 0, 1650, "(weight of column 'b1' in filter 'bad' is NaN)"},
      {1, 0, 1, 1, nan, 1650, "(reference value of column 'b1' in filter 'bad' is NaN)"},
      {1, 0, 1, 1, -inf, 1650, "(reference value of column 'b1' in filter 'bad' is -Infinity)"},
      {2, 2, 1, 1, 0, 1233, "Numeric entry 2 at index 3 is outside valid range [-1e+20,1] (filter 'bad': lower"},
      {2, 0, 1, 1, 0, 1222, "Duplicate entry (filter name 'open')"},
  };
  for (const Bad &b : bad) {
    SCOPED_TRACE(b.message);
    ZRVLPptr p = make(true);
    ASSERT_EQ(ZRVaddsolnpoolrngfilter(env, p, -inf, inf, 1, ind, one, "open"), 0);
    ASSERT_EQ(ZRVaddsolnpoolrngfilter(env, p, inf, inf, 1, ind, one, "shut"), 0);
    ASSERT_EQ(ZRVaddsolnpooldivfilter(env, p, -inf, -inf, 1, ind, one, one, "none"), 0);
    double first[1] = {b.first}, ref[1] = {b.ref};
    const char *name = b.status == 1222 ? "open" : "bad";
    const int added = b.kind == 1 ? ZRVaddsolnpooldivfilter(env, p, b.lower, b.upper, 1, ind, first, ref, name)
                                  : ZRVaddsolnpoolrngfilter(env, p, b.lower, b.upper, 1, ind, first, name);
    // Some of these may already be refused by the add function; there is then nothing for the
    // writer to refuse, and the row is passed over.
    if (added == 0) {
      errors.clear();
      EXPECT_EQ(ZRVfltwrite(env, p, file.c_str()), b.status);
      EXPECT_NE(errors.find(b.message), std::string::npos) << errors;
      // The file still holds what the good write left, so equal text shows that a refused write
      // does not get as far as replacing it.
      EXPECT_EQ(read_gz(file), text);
    }
    ZRVfreeprob(env, &p);
  }
}

TEST_F(FilterFile, BadArguments) {
  add_old();
  // A valid file that would delete the filters if it were accepted, so kOld at the end shows that
  // the refused reads changed nothing.
  const std::string text = "NAME\nENDATA\n";
  EXPECT_EQ(ZRVreadcopysolnpoolfilters(env, lp, nullptr), 1004);
  EXPECT_EQ(ZRVEreadcopysolnpoolfilters(env, lp, nullptr, text.data(), ZRVINT64(text.size())), 1004);
  EXPECT_EQ(ZRVEreadcopysolnpoolfilters(env, nullptr, "tag", text.data(), ZRVINT64(text.size())), 1009);
  EXPECT_EQ(ZRVEreadcopysolnpoolfilters(env, lp, "tag", text.data(), -5), 1441);
  EXPECT_EQ(ZRVfltwrite(env, lp, ""), 1421);
  EXPECT_EQ(ZRVEfltwritedev(env, lp, "x.flt", nullptr), 1004);
  EXPECT_EQ(filters(lp), kOld);
  // Reading needs the column names; writing needs a MIP.
  ZRVLPptr unnamed = make(false);
  EXPECT_EQ(read_mem(unnamed, text), 1219);
  int st = 0;
  // No column types are set on this problem, so it is an LP and the writer refuses it with 3003.
  ZRVLPptr lp_only = ZRVcreateprob(env, &st, "lp");
  EXPECT_EQ(ZRVfltwrite(env, lp_only, test_tmp_file("lp.flt").c_str()), 3003);
  ZRVfreeprob(env, &lp_only);
  ZRVfreeprob(env, &unnamed);
}

}  // namespace
