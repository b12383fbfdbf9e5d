// NaN and infinite values through every editing road of the exported
// interface, starts and norms included: refused with 1225 (NaN) or 1233
// (infinity) whatever the data check says, the problem and its start left
// exactly as they were; an infinite bound still means "no bound" unless the
// data check asks for finite values. And a network run whose sums go beyond
// the doubles is not called optimal.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "test_tmp.h"
#include "zarno.h"

namespace {

// These are variables and not literals because the tests also pass their addresses, as arrays of
// one value.
double kNaN = std::numeric_limits<double>::quiet_NaN();
double kInf = std::numeric_limits<double>::infinity();

// x0 + x1 <= 4, x0 - x1 >= -2 (ranged by 3), min x0 + 2 x1, 0 <= x <= 10.
void load_base(ZRVENVptr env, ZRVLPptr lp) {
  // By columns: column 0 has 1 in both rows, column 1 has 1 in row 0 and -1 in row 1. The range 3
  // counts for the 'R' row only, which therefore runs from -2 to 1.
  double obj[2] = {1, 2}, rhs[2] = {4, -2}, lb[2] = {0, 0}, ub[2] = {10, 10}, rng[2] = {0, 3}, val[4] = {1, 1, 1, -1};
  char sense[2] = {'L', 'R'};
  int beg[2] = {0, 2}, cnt[2] = {2, 2}, ind[4] = {0, 1, 0, 1};
  ASSERT_EQ(ZRVcopylp(env, lp, 2, 2, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng), 0);
  // A start (slack basis, values, duals) and both kinds of norms, so that a
  // refused call that replaced them shows.
  int cstat[2] = {0, 0}, rstat[2] = {1, 1}, head[2] = {-1, -2};
  // The six norms are all different, 2 to 7, so a replaced or exchanged one changes the text that
  // written() builds.
  double x[2] = {1, 2}, pi[2] = {0.5, -0.5}, dn[2] = {2, 3}, cn[2] = {4, 5}, rn[2] = {6, 7};
  ASSERT_EQ(ZRVcopystart(env, lp, cstat, rstat, x, nullptr, nullptr, pi), 0);
  ASSERT_EQ(ZRVcopydnorms(env, lp, dn, head, 2), 0);
  ASSERT_EQ(ZRVcopypnorms(env, lp, cn, rn, 2), 0);
}

// A file that cannot be opened gives an empty string and no failure here; written() puts the
// status of the vector and basis writes next to their text for that reason.
std::string file_text(const std::string &path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The model, its start and its norms as written out: the comparison of
// "before" and "after".
std::string written(ZRVENVptr env, ZRVLPptr lp) {
  // The paths are the same on each call, so a later call overwrites the files of an earlier one.
  // Snapshots are therefore compared as returned strings, not as files.
  const std::string model = test_tmp_path("model.lp"), vec = test_tmp_path("start.vec"),
                    bas = test_tmp_path("start.bas");
  // Writing also turns pending rows into rows of the model, so taking a snapshot is not neutral
  // for them; PendingRowsRefuseBadValuesToo depends on this.
  EXPECT_EQ(ZRVwriteprob(env, lp, model.c_str(), "LP"), 0);
  std::string out = file_text(model);
  // Each file is read only after its write has returned (the operands of a
  // sum of strings are evaluated in no fixed order).
  const int vec_status = ZRVvecwrite(env, lp, vec.c_str());
  // The status is part of the text, so a start that was lost, and can no longer be written, makes
  // a difference even if an old file is still there to be read.
  out += "vector " + std::to_string(vec_status) + "\n" + file_text(vec);
  const int bas_status = ZRVmbasewrite(env, lp, bas.c_str());
  out += "basis " + std::to_string(bas_status) + "\n" + file_text(bas);
  const int m = ZRVgetnumrows(env, lp), n = ZRVgetnumcols(env, lp);
  // One element more than needed, so that data() points at real storage even for a model without
  // rows or columns.
  std::vector<double> dn(m + 1), cn(n + 1), rn(m + 1);
  std::vector<int> head(m + 1);
  // With -1 as the initial count, the loops below add nothing if the query fails without setting
  // it.
  int dcount = -1, pcount = -1;
  // The two queries may run in either order within this expression. That does no harm, as they
  // fill separate buffers, and the counts are read only in the statements that follow.
  out += "norms " + std::to_string(ZRVgetdnorms(env, lp, dn.data(), head.data(), &dcount)) + " " +
         std::to_string(ZRVgetpnorms(env, lp, cn.data(), rn.data(), &pcount));
  // Norms are printed with six decimals, as in "-1:2.000000", so a change has to be larger than
  // that to show.
  for (int k = 0; k < dcount; ++k) out += " " + std::to_string(head[k]) + ":" + std::to_string(dn[k]);
  for (int k = 0; k < pcount; ++k) out += " c" + std::to_string(cn[k]);
  for (int i = 0; i < m && pcount >= 0; ++i) out += " r" + std::to_string(rn[i]);
  return out;
}

// ZRVcopystart of column values and row duals, with row values or reduced
// costs too when v goes there; v is the second entry of array `where` (0
// column values, 1 row values, 2 reduced costs, 3 row duals).
int copystart_with(ZRVENVptr env, ZRVLPptr lp, int where, double v) {
  // where must be 0 to 3. Column values and row duals are passed in each case, the other two only
  // when chosen: where = 2 sends reduced costs {0, v} and a null pointer for the row values. No
  // basis is passed.
  double a[4][2] = {{1, 1}, {0, 0}, {0, 0}, {0, 0}};
  a[where][1] = v;
  return ZRVcopystart(env, lp, nullptr, nullptr, a[0], where == 1 ? a[1] : nullptr, where == 2 ? a[2] : nullptr, a[3]);
}

using Edit = std::function<int(ZRVENVptr, ZRVLPptr, double)>;

// One way to bring a value into a problem. The edit must succeed on the base model for an ordinary
// finite value, because the tests expect 0 for it, and it must return the status of the call
// unchanged. The two flags choose the expected status, so a new case with a wrong flag fails even
// if the library is right.
struct EditCase {
  const char *name;
  Edit edit;
  bool bound;         // an infinite value means "no bound" here
  bool cost = false;  // the value is an objective coefficient or the offset
};

std::vector<EditCase> edit_cases() {
  // In the single-coefficient calls, row -1 stands for the objective, column -1 for the right-hand
  // side, column -2 for the range, and -1 in both for the offset. Where a call takes several
  // values, v mostly comes after valid ones, so an edit applied up to the bad value leaves a trace
  // in the snapshot.
  return {
      {"chgcoef matrix", [](ZRVENVptr e, ZRVLPptr l, double v) { return ZRVchgcoef(e, l, 0, 1, v); }, false},
      {"chgcoef objective", [](ZRVENVptr e, ZRVLPptr l, double v) { return ZRVchgcoef(e, l, -1, 0, v); }, false, true},
      {"chgcoef rhs", [](ZRVENVptr e, ZRVLPptr l, double v) { return ZRVchgcoef(e, l, 1, -1, v); }, false},
      {"chgcoef range", [](ZRVENVptr e, ZRVLPptr l, double v) { return ZRVchgcoef(e, l, 1, -2, v); }, false},
      {"chgcoef offset", [](ZRVENVptr e, ZRVLPptr l, double v) { return ZRVchgcoef(e, l, -1, -1, v); }, false, true},
      {"chgcoeflist",
       [](ZRVENVptr e, ZRVLPptr l, double v) {
         // Sets (0,0) to 5 and (1,0) to 6 before v reaches (0,1). Neither the 5 nor the 6 may
         // remain after a refusal.
         int r[3] = {0, 1, 0}, c[3] = {0, 0, 1};
         double x[3] = {5, 6, v};
         return ZRVchgcoeflist(e, l, 3, r, c, x);
       },
       false},
      {"chgcoeflist objective",
       [](ZRVENVptr e, ZRVLPptr l, double v) {
         // A matrix entry and an objective entry share one list, so refusing the cost must also
         // hold back the 5 at (0,0).
         int r[2] = {0, -1}, c[2] = {0, 1};
         double x[2] = {5, v};
         return ZRVchgcoeflist(e, l, 2, r, c, x);
       },
       false, true},
      {"chgobj",
       [](ZRVENVptr e, ZRVLPptr l, double v) {
         int j[2] = {0, 1};
         double x[2] = {3, v};
         return ZRVchgobj(e, l, 2, j, x);
       },
       false, true},
      {"chgrhs",
       [](ZRVENVptr e, ZRVLPptr l, double v) {
         int i[2] = {0, 1};
         double x[2] = {1, v};
         return ZRVchgrhs(e, l, 2, i, x);
       },
       false},
      {"chgrngval",
       [](ZRVENVptr e, ZRVLPptr l, double v) {
         // Row 1 is the ranged row of the base model.
         int i = 1;
         return ZRVchgrngval(e, l, 1, &i, &v);
       },
       false},
      {"chgobjoffset", [](ZRVENVptr e, ZRVLPptr l, double v) { return ZRVchgobjoffset(e, l, v); }, false, true},
      {"newcols objective",
       [](ZRVENVptr e, ZRVLPptr l, double v) {
         double obj[2] = {1, v};
         return ZRVnewcols(e, l, 2, obj, nullptr, nullptr, nullptr, nullptr);
       },
       false, true},
      {"newrows rhs",
       [](ZRVENVptr e, ZRVLPptr l, double v) {
         double rhs = v;
         char s = 'E';
         return ZRVnewrows(e, l, 1, &rhs, &s, nullptr, nullptr);
       },
       false},
      {"newrows range",
       [](ZRVENVptr e, ZRVLPptr l, double v) {
         // The sense is 'R' so that the range value belongs to a ranged row.
         double rhs = 1, rng = v;
         char s = 'R';
         return ZRVnewrows(e, l, 1, &rhs, &s, &rng, nullptr);
       },
       false},
      {"addcols coefficient",
       [](ZRVENVptr e, ZRVLPptr l, double v) {
         // The new column has a valid 1 in row 0 ahead of v in row 1; a refusal must leave no part
         // of the column behind.
         double obj = 1, val[2] = {1, v};
         int beg = 0, ind[2] = {0, 1};
         return ZRVaddcols(e, l, 1, 2, &obj, &beg, ind, val, nullptr, nullptr, nullptr);
       },
       false},
      {"addcols objective",
       [](ZRVENVptr e, ZRVLPptr l, double v) {
         double obj = v, val = 1;
         int beg = 0, ind = 0;
         return ZRVaddcols(e, l, 1, 1, &obj, &beg, &ind, &val, nullptr, nullptr, nullptr);
       },
       false, true},
      {"prechgobj",
       [](ZRVENVptr e, ZRVLPptr l, double v) {
         int j = 1;
         return ZRVprechgobj(e, l, 1, &j, &v);
       },
       false, true},
      {"Esetobjoffset", [](ZRVENVptr e, ZRVLPptr l, double v) { return ZRVEsetobjoffset(e, l, v); }, false, true},
      {"addrows rhs",
       [](ZRVENVptr e, ZRVLPptr l, double v) {
         double rhs = v, val = 1;
         char s = 'L';
         int beg = 0, ind = 0;
         return ZRVaddrows(e, l, 0, 1, 1, &rhs, &s, &beg, &ind, &val, nullptr, nullptr);
       },
       false},
      {"addrows coefficient",
       [](ZRVENVptr e, ZRVLPptr l, double v) {
         // There is no count array: row 0 ends where row 1 begins, at beg[1] = 1, and row 1 takes
         // the remaining two entries. The bad value is thus in the second row, after a complete
         // valid one.
         double rhs[2] = {1, 2}, val[3] = {1, 1, v};
         char s[2] = {'L', 'G'};
         int beg[2] = {0, 1}, ind[3] = {0, 0, 1};
         return ZRVaddrows(e, l, 0, 2, 3, rhs, s, beg, ind, val, nullptr, nullptr);
       },
       false},
      {"copylp objective",
       [](ZRVENVptr e, ZRVLPptr l, double v) {
         // The copied model has one row where the base has two, so a copy that replaced the old
         // model before refusing would show at once.
         double obj[2] = {v, 1}, rhs[1] = {1}, lb[2] = {0, 0}, ub[2] = {1, 1}, val[2] = {1, 1};
         char s[1] = {'L'};
         int beg[2] = {0, 1}, cnt[2] = {1, 1}, ind[2] = {0, 0};
         return ZRVcopylp(e, l, 2, 1, 1, obj, rhs, s, beg, cnt, ind, val, lb, ub, nullptr);
       },
       false, true},
      {"copylp coefficient",
       [](ZRVENVptr e, ZRVLPptr l, double v) {
         double obj[2] = {1, 1}, rhs[1] = {1}, lb[2] = {0, 0}, ub[2] = {1, 1}, val[2] = {1, v};
         char s[1] = {'L'};
         int beg[2] = {0, 1}, cnt[2] = {1, 1}, ind[2] = {0, 0};
         return ZRVcopylp(e, l, 2, 1, 1, obj, rhs, s, beg, cnt, ind, val, lb, ub, nullptr);
       },
       false},
      {"cache new columns",
       [](ZRVENVptr e, ZRVLPptr l, double v) {
         // The cache calls must refuse the value when it is handed over, not later when the
         // pending columns are generated: the test looks at the status of this call.
         double obj = v;
         return ZRVEcacheNewCols(e, l, 1, &obj, nullptr, nullptr, nullptr, nullptr);
       },
       false, true},
      {"cache new rows",
       [](ZRVENVptr e, ZRVLPptr l, double v) {
         double rhs = v;
         char s = 'L';
         return ZRVEcacheNewRows(e, l, 1, &rhs, &s, nullptr, nullptr);
       },
       false},
      {"cache new coefficients",
       [](ZRVENVptr e, ZRVLPptr l, double v) {
         // The base model already holds -1 at (1,1), so this entry meets an existing coefficient.
         int r = 1, c = 1;
         return ZRVEcacheNewNZsByNZ(e, l, 1, &r, &c, &v);
       },
       false},
      {"chgbds",
       [](ZRVENVptr e, ZRVLPptr l, double v) {
         // The valid lower bound 1 for column 0 precedes v, the upper bound of column 1. When v is
         // NaN, that first bound must not stay changed.
         int j[2] = {0, 1};
         char k[2] = {'L', 'U'};
         double x[2] = {1, v};
         return ZRVchgbds(e, l, 2, j, k, x);
       },
       true},
      {"newcols bound",
       [](ZRVENVptr e, ZRVLPptr l, double v) {
         // The signs are opposite so that +inf gives a free column. With -inf the pair is
         // reversed, lower +inf and upper -inf, and the call is still expected to return 0 when
         // the data check is off.
         double lb = -v, ub = v;
         return ZRVnewcols(e, l, 1, nullptr, &lb, &ub, nullptr, nullptr);
       },
       true},
      {"copylp bound",
       [](ZRVENVptr e, ZRVLPptr l, double v) {
         double obj[1] = {1}, rhs[1] = {1}, lb[1] = {0}, ub[1] = {v}, val[1] = {1};
         char s[1] = {'L'};
         int beg[1] = {0}, cnt[1] = {1}, ind[1] = {0};
         return ZRVcopylp(e, l, 1, 1, 1, obj, rhs, s, beg, cnt, ind, val, lb, ub, nullptr);
       },
       true},
      {"copystart column values", [](ZRVENVptr e, ZRVLPptr l, double v) { return copystart_with(e, l, 0, v); }, false},
      {"copystart row values", [](ZRVENVptr e, ZRVLPptr l, double v) { return copystart_with(e, l, 1, v); }, false},
      {"copystart reduced costs", [](ZRVENVptr e, ZRVLPptr l, double v) { return copystart_with(e, l, 2, v); }, false},
      {"copystart row duals", [](ZRVENVptr e, ZRVLPptr l, double v) { return copystart_with(e, l, 3, v); }, false},
      {"copystart basis and values",
       [](ZRVENVptr e, ZRVLPptr l, double v) {
         // Both columns are basic here, against the slack basis of the base problem, so taking
         // over the basis before checking the values would show.
         int cstat[2] = {1, 1}, rstat[2] = {0, 0};
         double x[2] = {v, 1};
         return ZRVcopystart(e, l, cstat, rstat, x, nullptr, nullptr, nullptr);
       },
       false},
      {"copybasednorms",
       [](ZRVENVptr e, ZRVLPptr l, double v) {
         // Column 0 and row 1 are basic, two for the two rows, which differs from the stored
         // start. A refusal must keep the old basis as well as the old norms.
         int cstat[2] = {1, 0}, rstat[2] = {0, 1};
         double dn[2] = {1, v};
         return ZRVcopybasednorms(e, l, cstat, rstat, dn);
       },
       false},
      {"copydnorms",
       [](ZRVENVptr e, ZRVLPptr l, double v) {
         int head[2] = {1, -1};
         double dn[2] = {1, v};
         return ZRVcopydnorms(e, l, dn, head, 2);
       },
       false},
      {"copypnorms columns",
       [](ZRVENVptr e, ZRVLPptr l, double v) {
         // The bad value is the first column norm here and the last row norm in the next case, so
         // both arrays are covered, and the next one with valid column norms before it.
         double cn[2] = {v, 1}, rn[2] = {1, 1};
         return ZRVcopypnorms(e, l, cn, rn, 2);
       },
       false},
      {"copypnorms rows",
       [](ZRVENVptr e, ZRVLPptr l, double v) {
         double cn[2] = {1, 1}, rn[2] = {1, v};
         return ZRVcopypnorms(e, l, cn, rn, 2);
       },
       false},
  };
}

// Gives each test an environment of its own. The tests free their problems and networks
// themselves, before TearDown closes the environment.
class NonFiniteEdits : public ::testing::Test {
 protected:
  ZRVENVptr env = nullptr;
  void SetUp() override {
    int st = -1;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
  }
  void TearDown() override { ZRVcloseZARNO(&env); }
  // A problem holding the base model.
  ZRVLPptr base() {
    // The ASSERT macros return without a value and cannot be used in this function. A failed
    // ASSERT inside load_base leaves only load_base, so the failure is recorded and the caller
    // still gets the problem.
    int st = 0;
    ZRVLPptr lp = ZRVcreateprob(env, &st, "p");
    EXPECT_EQ(st, 0);
    if (lp) load_base(env, lp);
    return lp;
  }
};

// Each combination of data check, edit and value gets a fresh problem, because an accepted
// infinite bound changes the one it is applied to.
TEST_F(NonFiniteEdits, RefusedOnEveryRoadLeavingTheProblemUnchanged) {
  const struct {
    const char *name;
    double value;
  } values[] = {{"NaN", kNaN}, {"+inf", kInf}, {"-inf", -kInf}};
  for (int datacheck : {0, 1}) {
    // Set before base() is called, so the base model itself also has to load under both settings.
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_DATACHECK, datacheck), 0);
    for (const EditCase &c : edit_cases()) {
      for (const auto &v : values) {
        SCOPED_TRACE(std::string(c.name) + " with " + v.name + ", data check " + std::to_string(datacheck));
        ZRVLPptr lp = base();
        ASSERT_NE(lp, nullptr);
        const std::string before = written(env, lp);
        const int got = c.edit(env, lp, v.value);
        const bool nan = std::isnan(v.value);
        // For "chgbds", +inf gives 0 with the data check off and 1233 with it on, while NaN gives
        // 1225 both times. The accepted case is not compared with the snapshot, since the bound
        // has really changed.
        if (c.bound && !nan && datacheck == 0) {
          EXPECT_EQ(got, 0);  // no bound
        } else {
          EXPECT_EQ(got, nan ? 1225 : 1233);
          EXPECT_EQ(written(env, lp), before);
        }
        ZRVfreeprob(env, &lp);
      }
    }
  }
}

// Runs the same edits with large finite values and goes by the cost flag. Bounds count as ordinary
// values here: being finite, they are expected to pass even with the data check on.
TEST_F(NonFiniteEdits, ObjectiveValuesAtTheInfinityConventionAreRefused) {
  // A cost or an offset of magnitude 1e20 or more is refused on every road
  // that sets one, with 1233, the problem left as it was; just below it is
  // taken. The other values take any finite magnitude.
  const double huge[] = {1e20, -1e20, 1e23, -1e100, 1e300, -1e300};
  for (int datacheck : {0, 1}) {
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_DATACHECK, datacheck), 0);
    for (const EditCase &c : edit_cases()) {
      for (double v : huge) {
        SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(v) + ", data check " + std::to_string(datacheck));
        ZRVLPptr lp = base();
        ASSERT_NE(lp, nullptr);
        const std::string before = written(env, lp);
        const int got = c.edit(env, lp, v);
        if (c.cost) {
          EXPECT_EQ(got, 1233);
          EXPECT_EQ(written(env, lp), before);
        } else {
          EXPECT_EQ(got, 0);
        }
        ZRVfreeprob(env, &lp);
      }
      // Only costs and offsets have a limit to test from below.
      if (!c.cost) continue;
      ZRVLPptr lp = base();
      ASSERT_NE(lp, nullptr);
      // The magnitude 9.9e19 lies just under 1e20. A new problem is used, so the result does not
      // depend on the refused edits before it.
      EXPECT_EQ(c.edit(env, lp, -9.9e19), 0) << c.name;
      ZRVfreeprob(env, &lp);
    }
  }
}

TEST_F(NonFiniteEdits, FilesWithHugeObjectiveValuesAreRefused) {
  // The readers refuse a cost or an objective constant at the infinity
  // convention as the copy does, and the problem keeps the model it held.
  const struct {
    const char *name, *type, *text;
  } files[] = {
      {"cost.lp", "LP", "Minimize\n obj: 1e23 x + y\nSubject To\n c1: x + y >= 1\nEnd\n"},
      {"offset.lp", "LP", "Minimize\n obj: x + y - 1e25\nSubject To\n c1: x + y >= 1\nEnd\n"},
      {"cost.mps", "MPS",
       "NAME T\nROWS\n N obj\n G c1\nCOLUMNS\n    x obj 1e300 c1 1\n    y obj 1 c1 1\nRHS\n    rhs c1 1\n"
       "ENDATA\n"},
      {"offset.mps", "MPS",
       "NAME T\nROWS\n N obj\n G c1\nCOLUMNS\n    x obj 1 c1 1\nRHS\n    rhs c1 1 obj 1e21\nENDATA\n"},
  };
  for (const auto &f : files) {
    SCOPED_TRACE(f.name);
    const std::string path = test_tmp_path(f.name);
    {
      // The stream is closed at the end of this block, which puts the text on disk before the
      // reader opens the file.
      std::ofstream out(path);
      out << f.text;
    }
    ZRVLPptr lp = base();
    ASSERT_NE(lp, nullptr);
    const std::string before = written(env, lp);
    // The limit goes by magnitude: "- 1e25" in offset.lp is a negative constant and is refused
    // like the positive costs.
    EXPECT_EQ(ZRVreadcopyprob(env, lp, path.c_str(), f.type), 1233);
    EXPECT_EQ(written(env, lp), before);
    ZRVfreeprob(env, &lp);
  }
}

TEST_F(NonFiniteEdits, PendingRowsRefuseBadValuesToo) {
  ZRVLPptr lp = base();
  ASSERT_NE(lp, nullptr);
  double rhs = 1;
  char s = 'L';
  // This becomes row 2. The snapshot that follows generates it, so the row cached after the
  // snapshot, row 3, is the only pending one.
  ASSERT_EQ(ZRVEcacheNewRows(env, lp, 1, &rhs, &s, nullptr, nullptr), 0);
  const std::string before = written(env, lp);
  ASSERT_EQ(ZRVEcacheNewRows(env, lp, 1, &rhs, &s, nullptr, nullptr), 0);  // pending again after the write
  int row = 3;
  EXPECT_EQ(ZRVchgrhs(env, lp, 1, &row, &kNaN), 1225);
  // Column 0 addresses a matrix entry of the pending row, column -2 its range; the call before
  // sets its right-hand side.
  EXPECT_EQ(ZRVchgcoef(env, lp, 3, 0, kInf), 1233);
  EXPECT_EQ(ZRVchgcoef(env, lp, 3, -2, kNaN), 1225);
  char bad = 'X';
  EXPECT_EQ(ZRVchgsense(env, lp, 1, &row, &bad), 1215);
  // Removes the pending row: two base rows plus two added minus one leaves three, the state of the
  // snapshot. Any effect on the other rows would show in the comparison.
  ASSERT_EQ(ZRVdelrows(env, lp, 3, 3), 0);
  EXPECT_EQ(ZRVgetnumrows(env, lp), 3);
  EXPECT_EQ(written(env, lp), before);
  ZRVfreeprob(env, &lp);
}

// The letter is checked when a sense is changed and on three ways of adding rows. One snapshot
// serves for the four calls because none of them may alter the problem.
TEST_F(NonFiniteEdits, SensesOutsideEGLRAreRefused) {
  ZRVLPptr lp = base();
  ASSERT_NE(lp, nullptr);
  const std::string before = written(env, lp);
  int row = 0;
  char bad = 'X';
  double rhs = 1, val = 1;
  int beg = 0, ind = 0;
  EXPECT_EQ(ZRVchgsense(env, lp, 1, &row, &bad), 1215);
  EXPECT_EQ(ZRVnewrows(env, lp, 1, &rhs, &bad, nullptr, nullptr), 1215);
  EXPECT_EQ(ZRVaddrows(env, lp, 0, 1, 1, &rhs, &bad, &beg, &ind, &val, nullptr, nullptr), 1215);
  EXPECT_EQ(ZRVEcacheNewRows(env, lp, 1, &rhs, &bad, nullptr, nullptr), 1215);
  EXPECT_EQ(written(env, lp), before);
  ZRVfreeprob(env, &lp);
}

TEST_F(NonFiniteEdits, NetworkValuesAreRefused) {
  int st = 0;
  ZRVNETptr net = ZRVNETcreateprob(env, &st, "n");
  ASSERT_EQ(st, 0);
  // Node 0 supplies one unit, node 1 takes it, and a single arc with cost 1 and bounds 0 to 5
  // joins them.
  double supply[2] = {1, -1}, lo = 0, up = 5, cost = 1;
  int from = 0, to = 1;
  ASSERT_EQ(ZRVNETcopynet(env, net, 1, 2, supply, nullptr, 1, &from, &to, &lo, &up, &cost, nullptr), 0);
  int k = 0;
  EXPECT_EQ(ZRVNETchgobj(env, net, 1, &k, &kNaN), 1225);
  EXPECT_EQ(ZRVNETchgobj(env, net, 1, &k, &kInf), 1233);
  EXPECT_EQ(ZRVNETchgsupply(env, net, 1, &k, &kNaN), 1225);
  char u = 'U';
  EXPECT_EQ(ZRVNETchgbds(env, net, 1, &k, &u, &kNaN), 1225);
  // This edit is accepted and lifts the bound of the arc. The optimum stays the same, since only
  // one unit has to move.
  EXPECT_EQ(ZRVNETchgbds(env, net, 1, &k, &u, &kInf), 0);  // no bound
  double bad_supply[2] = {kNaN, -1};
  // The bad supply comes with otherwise valid data; the node and arc counts and the cost read
  // below belong to the first copy.
  EXPECT_EQ(ZRVNETcopynet(env, net, 1, 2, bad_supply, nullptr, 1, &from, &to, &lo, &up, &cost, nullptr), 1225);
  EXPECT_EQ(ZRVNETaddarcs(env, net, 1, &from, &to, &lo, &up, &kInf, nullptr), 1233);
  // The refused copy and additions left the network as it was.
  EXPECT_EQ(ZRVNETgetnumnodes(env, net), 2);
  EXPECT_EQ(ZRVNETgetnumarcs(env, net), 1);
  double c = 0;
  ASSERT_EQ(ZRVNETgetobj(env, net, &c, 0, 0), 0);
  EXPECT_EQ(c, 1.0);
  ASSERT_EQ(ZRVNETprimopt(env, net), 0);
  int stat = 0;
  double objval = 0;
  ASSERT_EQ(ZRVNETsolution(env, net, &stat, &objval, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(stat, 1);
  // One unit at cost 1. The value also shows that the refused NaN supply did not get into the
  // network.
  EXPECT_EQ(objval, 1.0);
  ZRVNETfreeprob(env, &net);
}

TEST_F(NonFiniteEdits, NetworkRunBeyondTheDoublesIsNotOptimal) {
  // Two nodes joined by an arc each way, every value given finite. A cycle
  // of costs -1e308 at their upper bound 2 sums to -4e308; two costs of
  // 1e308 with a supply to move make phase 1 need a scale beyond the doubles.
  ZRVCHANNELptr res, warn, err, log;
  ASSERT_EQ(ZRVgetchannels(env, &res, &warn, &err, &log), 0);
  std::string warnings;
  // The lambda captures nothing, so it can serve as a plain function pointer; the string to append
  // to reaches it through the handle argument.
  ASSERT_EQ(ZRVaddfuncdest(env, warn, &warnings,
                           [](void *h, const char *t) { static_cast<std::string *>(h)->append(t); }),
            0);
  const struct {
    const char *name;
    double supply, up, cost;
    int stat;
  } cases[] = {
      {"finite cycle", 0, 2, -1e307, 1},
      {"objective beyond the doubles", 0, 2, -1e308, 6},
      {"phase-1 scale beyond the doubles", 2, 1e20, 1e308, 6},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, so that a warning from an earlier one is not counted below.
    warnings.clear();
    int st = 0;
    ZRVNETptr net = ZRVNETcreateprob(env, &st, "n");
    ASSERT_EQ(st, 0);
    double supply[2] = {c.supply, -c.supply}, lo[2] = {0, 0}, up[2] = {c.up, c.up}, cost[2] = {c.cost, c.cost};
    int from[2] = {0, 1}, to[2] = {1, 0};
    ASSERT_EQ(ZRVNETcopynet(env, net, 1, 2, supply, nullptr, 2, from, to, lo, up, cost, nullptr), 0);
    for (int run = 0; run < 2; ++run) {  // a second run keeps the verdict
      ASSERT_EQ(ZRVNETprimopt(env, net), 0);
      EXPECT_EQ(ZRVNETgetstat(env, net), c.stat);
      int pfeas = -1, dfeas = -1;
      ASSERT_EQ(ZRVNETsolninfo(env, net, &pfeas, &dfeas), 0);  // the solution stays readable
      // Dual feasibility is reported only together with status 1; with status 6 the query succeeds
      // but returns 0 for it.
      EXPECT_EQ(dfeas, c.stat == 1);
      // Read back after each run: costs left scaled or cut down by the first run would also change
      // what the second one solves.
      double kept[2] = {0, 0};  // the run gives the data back as it found it
      ASSERT_EQ(ZRVNETgetobj(env, net, kept, 0, 1), 0);
      EXPECT_EQ(kept[0], c.cost);
      EXPECT_EQ(kept[1], c.cost);
    }
    ZRVNETfreeprob(env, &net);
    // The text covers both runs of the case. The warning must be there for status 6 and must be
    // absent for the finite cycle.
    EXPECT_EQ(warnings.find("Warning: Non-finite values in the solution.") != std::string::npos, c.stat == 6);
  }
}

}  // namespace
