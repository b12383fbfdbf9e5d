// Special ordered sets in model files: sets read from MPS and LP files reach
// the problem, problems with sets are written in both formats and read back
// with the same sets, and a file whose sets cannot be stored leaves the
// problem as it was.
#include "test_tmp.h"
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "mip_fixture.h"
#include "runtime/params.h"

namespace {

// The members of set "first" are listed out of weight order (3, 1, 2), so a reader that kept file
// order would fail against kExpected. Column x3 is in both sets, which the reader must accept.
const char *kMps =
    "NAME          sosmodel\n"
    "ROWS\n"
    " N  obj\n"
    " L  c1\n"
    "COLUMNS\n"
    "    x1  obj  1  c1  1\n"
    "    x2  obj  2  c1  1\n"
    "    x3  obj  3  c1  1\n"
    "    x4  obj  1  c1  1\n"
    "RHS\n"
    "    rhs  c1  10\n"
    "BOUNDS\n"
    " UP bnd  x1  4\n"
    " UP bnd  x2  4\n"
    " UP bnd  x3  4\n"
    " UP bnd  x4  4\n"
    "SOS\n"
    " S1 first\n"
    "    x1  3\n"
    "    x2  1\n"
    "    x3  2\n"
    " S2 second\n"
    "    x3  1.5\n"
    "    x4  2.5\n"
    "ENDATA\n";

// Same model as kMps in the LP format, with the same column names, set names and weights, so one
// expected value serves both sources.
const char *kLp =
    "Minimize\n obj: x1 + 2 x2 + 3 x3 + x4\n"
    "Subject To\n c1: x1 + x2 + x3 + x4 <= 10\n"
    "Bounds\n x1 <= 4\n x2 <= 4\n x3 <= 4\n x4 <= 4\n"
    "SOS\n first: S1 :: x1:3 x2:1 x3:2\n second: S2 :: x3:1.5 x4:2.5\n"
    "End\n";

std::string tmp_path(const std::string &name) { return test_tmp_path(name); }

// Binary mode keeps the line ends as they are in the text on each platform. An existing file is
// overwritten, so tests can reuse a file name.
void write_file(const std::string &path, const char *text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A set as names: type, then (column name, weight) in stored order.
struct NamedSet {
  char type;
  std::string name;
  std::vector<std::pair<std::string, double>> members;
  bool operator==(const NamedSet &o) const { return type == o.type && name == o.name && members == o.members; }
};

// Turns column indices into column names, so that two problems compare equal even when their
// columns are stored in a different order. The permuted read depends on this.
std::vector<NamedSet> named_sets(ZRVENVptr env, ZRVLPptr lp) {
  SetsRead r = read_sets(env, lp);
  EXPECT_EQ(r.status, 0);
  std::vector<NamedSet> out;
  const LpData *d = lp->data;
  for (size_t k = 0; k < r.types.size(); ++k) {
    // Sets stored without names get an empty string instead of an access past the end of r.names.
    NamedSet s{r.types[k], k < r.names.size() ? r.names[k] : "", {}};
    // The begins that were read have no closing entry, so the last set ends at the member count.
    // With begins {0, 3} and five members, set 0 takes positions 0 to 2 and set 1 takes 3 and 4.
    size_t e = k + 1 < r.begins.size() ? size_t(r.begins[k + 1]) : r.members.size();
    for (size_t q = size_t(r.begins[k]); q < e; ++q)
      s.members.emplace_back(d->colname[r.members[q]], r.weights[q]);
    out.push_back(s);
  }
  return out;
}

// Members stand by increasing weight, not in file order: x1 comes first in the files but has
// weight 3 and so ends up last.
const std::vector<NamedSet> kExpected = {
    {'1', "first", {{"x2", 1.0}, {"x3", 2.0}, {"x1", 3.0}}},
    {'2', "second", {{"x3", 1.5}, {"x4", 2.5}}},
};

using SosFileTest = MipTest;

TEST_F(SosFileTest, SetsSurviveReadingAndWritingInBothFormats) {
  struct Source {
    const char *text, *file;
  } sources[] = {{kMps, "sos_in.mps"}, {kLp, "sos_in.lp"}};
  for (const Source &src : sources) {
    std::string in = tmp_path(src.file);
    write_file(in, src.text);
    ASSERT_EQ(ZRVreadcopyprob(env, lp, in.c_str(), nullptr), 0) << src.file << errors;
    // Neither source declares an integer column; the sets alone make the problem a MILP.
    EXPECT_EQ(lp->probtype, PROBTYPE_MILP);
    EXPECT_EQ(named_sets(env, lp), kExpected) << src.file;
    for (const char *out_name : {"sos_out.mps", "sos_out.lp"}) {
      std::string out = tmp_path(out_name);
      ASSERT_EQ(ZRVwriteprob(env, lp, out.c_str(), nullptr), 0) << out_name << errors;
      int st = -1;
      // Reading back into a new problem means that the sets found there can only come from the
      // written file, not from what lp still holds.
      ZRVLPptr back = ZRVcreateprob(env, &st, "back");
      ASSERT_EQ(ZRVreadcopyprob(env, back, out.c_str(), nullptr), 0) << out_name << errors;
      EXPECT_EQ(named_sets(env, back), kExpected) << src.file << " -> " << out_name;
      ZRVfreeprob(env, &back);
    }
  }
}

TEST_F(SosFileTest, PermutedReadKeepsTheSetsOnTheirColumns) {
  // Has to be set before the read, because the columns are moved while the file is read in.
  ASSERT_EQ(param_set_int(env, 1088, 5), 0);
  std::string in = tmp_path("sos_in.mps");
  write_file(in, kMps);
  ASSERT_EQ(ZRVreadcopyprob(env, lp, in.c_str(), nullptr), 0) << errors;
  EXPECT_STRNE(lp->data->colname[0], "x1");  // the seed moves the columns
  EXPECT_EQ(named_sets(env, lp), kExpected);
}

// The default name counts from 1: the set at index 0 is written and read back as "s1".
TEST_F(SosFileTest, SetsWithoutNamesAreWrittenWithDefaultNames) {
  add_cols(3);
  char t = '1';
  int beg = 0, ind[3] = {0, 1, 2};
  double wt[3] = {1, 2, 3};
  ASSERT_EQ(ZRVcopysos(env, lp, 1, 3, &t, &beg, ind, wt, nullptr), 0);
  std::string out = tmp_path("sos_default.mps");
  ASSERT_EQ(ZRVwriteprob(env, lp, out.c_str(), nullptr), 0) << errors;
  int st = -1;
  ZRVLPptr back = ZRVcreateprob(env, &st, "back");
  ASSERT_EQ(ZRVreadcopyprob(env, back, out.c_str(), nullptr), 0) << errors;
  SetsRead r = read_sets(env, back);
  EXPECT_EQ(r.names, (std::vector<std::string>{"s1"}));
  EXPECT_EQ(r.members, (std::vector<int>{0, 1, 2}));
  ZRVfreeprob(env, &back);
}

// The good model is read first, so there is something to preserve. The refused file has two
// columns, so a count of 4 afterwards shows that none of it replaced the old problem.
TEST_F(SosFileTest, AFileWhoseSetsCannotBeStoredLeavesTheProblemAlone) {
  std::string in = tmp_path("sos_in.mps");
  write_file(in, kMps);
  ASSERT_EQ(ZRVreadcopyprob(env, lp, in.c_str(), nullptr), 0) << errors;
  const char *equal =
      "Minimize\n obj: a + b\nSubject To\n c1: a + b <= 1\nSOS\n s: S1 :: a:1 b:1\nEnd\n";
  std::string bad = tmp_path("sos_equal.lp");
  write_file(bad, equal);
  EXPECT_EQ(ZRVreadcopyprob(env, lp, bad.c_str(), nullptr), 3010);
  EXPECT_EQ(lp->data->ncols, 4);
  EXPECT_EQ(named_sets(env, lp), kExpected);
}

}  // namespace
