// Special ordered sets through the exported functions: storing, appending,
// deleting and renaming sets, the failure policy that drops a half-edited
// store, the queries, and the sets' fate under column deletion and cloning.
#include <cmath>

#include "mip_fixture.h"
#include "model/extrarows.h"
#include "runtime/nameset.h"

namespace {

// Fixture for the tests of sets built in memory. The problem has no columns until a test adds
// them, and add_cols has to come before any set, since members are column indices.
class SosTest : public MipTest {
 protected:
  // Three named sets over six columns: {0,2,4} type 1, {1,3} type 2, {5} type 1.
  void three_sets() {
    add_cols(6);
    char types[3] = {'1', '2', '1'};
    // Begins are positions in ind and wt: {0, 3, 5} with six members gives set b positions 3 and
    // 4, which are columns 1 and 3. Weights restart in each set, as they need to differ only
    // within one.
    int beg[3] = {0, 3, 5}, ind[6] = {0, 2, 4, 1, 3, 5};
    double wt[6] = {1, 2, 3, 1, 2, 1};
    const char *names[3] = {"a", "b", "c"};
    ASSERT_EQ(ZRVcopysos(env, lp, 3, 6, types, beg, ind, wt, const_cast<char **>(names)), 0) << errors;
  }
};

TEST_F(SosTest, CopyRebasesBeginsSortsByWeightAndMakesAMip) {
  add_cols(9);
  EXPECT_EQ(lp->probtype, PROBTYPE_LP);
  // Members 5 and 6 form set 0, members 7 and 8 set 1; entries before
  // begins[0] are not part of the sets.
  char types[2] = {'1', '2'};
  // The first begin is subtracted from the others: {5, 7} is stored as {0, 2}, and the closing
  // entry becomes 9 - 5 = 4.
  int beg[2] = {5, 7};
  // The five skipped entries hold -7, which is no column, so taking one of them into a set would
  // show in the members below.
  int ind[9] = {-7, -7, -7, -7, -7, 3, 1, 8, 2};
  double wt[9] = {0, 0, 0, 0, 0, 2.0, 1.0, 5.0, 4.0};
  ASSERT_EQ(ZRVcopysos(env, lp, 2, 9, types, beg, ind, wt, nullptr), 0) << errors;
  EXPECT_EQ(lp->probtype, PROBTYPE_MILP);
  ASSERT_NE(lp->data->ctype, nullptr);
  EXPECT_EQ(ZRVgetnumint(env, lp), 0);
  SetsRead r = read_sets(env, lp);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.begins, (std::vector<int>{0, 2}));
  // The store keeps one begin more than there are sets, the end of the last one; the query result
  // leaves it out.
  EXPECT_EQ(lp->data->sos->begins[2], 4);
  EXPECT_EQ(r.members, (std::vector<int>{1, 3, 2, 8}));  // each set by increasing weight
  EXPECT_EQ(r.weights, (std::vector<double>{1.0, 2.0, 4.0, 5.0}));
  EXPECT_EQ(r.types, (std::vector<char>{'1', '2'}));
  // Without names the name queries answer 1219.
  char *ptr[2];
  char store[32];
  int surplus = 0;
  EXPECT_EQ(ZRVgetsosname(env, lp, ptr, store, 32, &surplus, 0, 1), 1219);
}

TEST_F(SosTest, CopyOfNoSetsKeepsTheSetsAndStillGivesColumnTypes) {
  add_cols(2);
  // With both counts zero the arrays may be null.
  ASSERT_EQ(ZRVcopysos(env, lp, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_NE(lp->data->ctype, nullptr);
  EXPECT_EQ(lp->probtype, PROBTYPE_MILP);
  char t = '1';
  int beg = 0, ind[2] = {0, 1};
  double wt[2] = {1, 2};
  ASSERT_EQ(ZRVcopysos(env, lp, 1, 2, &t, &beg, ind, wt, nullptr), 0);
  // Copying zero sets is no way to clear the store: the set copied before stays. Only a copy with
  // at least one set replaces what is there.
  ASSERT_EQ(ZRVcopysos(env, lp, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ZRVgetnumsos(env, lp), 1);
}

TEST_F(SosTest, EqualWeightsRefuseTheSetsAndDropTheStore) {
  three_sets();
  char t = '1';
  int beg = 0, ind[2] = {0, 1};
  // Weights need not be identical to be refused: a gap of 1e-12 counts as equal, while the 2e-10
  // used further down is accepted.
  double wt[2] = {1.0, 1.0 + 1e-12};
  EXPECT_EQ(ZRVaddsos(env, lp, 1, 2, &t, &beg, ind, wt, nullptr), 3010);
  EXPECT_NE(errors.find("Set does not have unique weights"), std::string::npos);
  // The three sets stored earlier go as well, not just the refused one. A caller has to copy its
  // sets again after a failed add.
  EXPECT_EQ(ZRVgetnumsos(env, lp), 0);  // no half-edited sets remain
  EXPECT_EQ(lp->data->sos, nullptr);
  // Weights 1e-10 apart are distinct enough.
  wt[1] = 1.0 + 2e-10;
  // A dropped store does not block later edits; the copy simply builds a new one.
  EXPECT_EQ(ZRVcopysos(env, lp, 1, 2, &t, &beg, ind, wt, nullptr), 0);
  EXPECT_EQ(ZRVgetnumsos(env, lp), 1);
}

TEST_F(SosTest, BadArgumentsAreStatusesAndDropTheStore) {
  ZRVsetintparam(env, ZRV_PARAM_DATACHECK, 1);
  struct Case {
    int nsets, nmem;
    const char *types;
    int beg[2];
    int ind[3];
    int status;
  } cases[] = {
      {-1, 0, "1", {0, 0}, {0, 1, 2}, 1003},
      {1, -2, "1", {0, 0}, {0, 1, 2}, 1003},
      {1, 3, nullptr, {0, 0}, {0, 1, 2}, 1004},
      {1, 3, "1", {0, 0}, {0, 1, 99}, 1201},     // a member outside the model
      {1, 3, "1", {0, 0}, {0, -1, 2}, 1201},
      {2, 3, "12", {2, 1}, {0, 1, 2}, 1226},     // begins not ascending
      {1, 3, "1", {4, 0}, {0, 1, 2}, 1200},      // first begin behind the members
      {1, 3, "3", {0, 0}, {0, 1, 2}, 3009},      // type letter
      {1, 3, "1", {0, 0}, {0, 1, 1}, 1222},      // a repeated member
  };
  // Needed for its six columns, which put members 0 to 2 inside the model and 99 and -1 outside
  // it. Its sets are replaced by the first copy in the loop.
  three_sets();
  for (const Case &k : cases) {
    // Each refused edit meets one stored set and leaves none.
    char t = '1';
    int b = 0, m[2] = {0, 1};
    double w[2] = {1, 2};
    // The previous case has left no store, so the set is copied anew each time; otherwise a count
    // of 0 after the refusal would prove nothing.
    ASSERT_EQ(ZRVcopysos(env, lp, 1, 2, &t, &b, m, w, nullptr), 0);
    // Distinct weights, so that no case can be refused for equal weights instead of for the fault
    // it is about.
    double wt[3] = {1, 2, 3};
    EXPECT_EQ(ZRVaddsos(env, lp, k.nsets, k.nmem, const_cast<char *>(k.types), const_cast<int *>(k.beg),
                        const_cast<int *>(k.ind), wt, nullptr),
              k.status)
        << k.status;
    EXPECT_EQ(ZRVgetnumsos(env, lp), 0) << k.status;
  }
}

TEST_F(SosTest, AppendingNamedSetsNamesTheOldOnesByDefault) {
  add_cols(4);
  char types[2] = {'1', '1'};
  int beg[2] = {0, 2}, ind[4] = {0, 1, 2, 3};
  double wt[4] = {1, 2, 1, 2};
  ASSERT_EQ(ZRVcopysos(env, lp, 2, 4, types, beg, ind, wt, nullptr), 0);
  // One set with weights 2, 1, 3 is stored in weight order.
  char t = '2';
  // Sorted by weight, members 3, 0, 2 with weights 2, 1, 3 become 0, 3, 2, the last three entries
  // of the expected members.
  int b = 0, mem[3] = {3, 0, 2};
  double w[3] = {2.0, 1.0, 3.0};
  const char *name[1] = {"big"};
  ASSERT_EQ(ZRVaddsos(env, lp, 1, 3, &t, &b, mem, w, const_cast<char **>(name)), 0) << errors;
  SetsRead r = read_sets(env, lp);
  ASSERT_EQ(r.status, 0);
  // Once one set has a name all of them need one, so the two older sets get "s1" and "s2" from
  // their positions, counted from 1.
  EXPECT_EQ(r.names, (std::vector<std::string>{"s1", "s2", "big"}));
  // The appended set begins at 4, the number of members stored before it; the caller's own begin
  // of 0 is relative to the arrays passed in.
  EXPECT_EQ(r.begins, (std::vector<int>{0, 2, 4}));
  EXPECT_EQ(r.members, (std::vector<int>{0, 1, 2, 3, 0, 3, 2}));
  EXPECT_EQ(r.types.back(), '2');
  int index = -1;
  EXPECT_EQ(ZRVgetsosindex(env, lp, "big", &index), 0);
  EXPECT_EQ(index, 2);
  int before = error_lines();
  EXPECT_EQ(ZRVgetsosindex(env, lp, "none", &index), 1210);
  EXPECT_EQ(error_lines(), before);  // a missing name is not an error line
}

TEST_F(SosTest, DeletingRangesOfSets) {
  three_sets();
  // The range is inclusive at both ends, so 1, 1 deletes one set. The members of b leave a gap
  // that c closes: its begin moves from 5 to 3.
  ASSERT_EQ(ZRVdelsos(env, lp, 1, 1), 0);
  SetsRead r = read_sets(env, lp);
  EXPECT_EQ(r.names, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(r.members, (std::vector<int>{0, 2, 4, 5}));
  EXPECT_EQ(r.begins, (std::vector<int>{0, 3}));
  EXPECT_EQ(r.types, (std::vector<char>{'1', '1'}));
  // The last set only lowers the count.
  ASSERT_EQ(ZRVdelsos(env, lp, 1, 1), 0);
  EXPECT_EQ(ZRVgetnumsos(env, lp), 1);
  EXPECT_NE(lp->data->sos, nullptr);
  // Bad ranges: an empty one silently, one beyond the sets with a message.
  int before = error_lines();
  // The begin lies after the end, which makes the range empty. It is still refused with a status,
  // not taken as nothing to do.
  EXPECT_EQ(ZRVdelsos(env, lp, 1, 0), 1200);
  EXPECT_EQ(error_lines(), before);
  EXPECT_EQ(ZRVdelsos(env, lp, 0, 1), 1200);
  EXPECT_EQ(error_lines(), before + 1);
  // Unlike a refused add, a refused deletion keeps the stored sets.
  EXPECT_EQ(ZRVgetnumsos(env, lp), 1);
  // All of them frees the store.
  ASSERT_EQ(ZRVdelsos(env, lp, 0, 0), 0);
  EXPECT_EQ(lp->data->sos, nullptr);
  // The absence of sets is accepted before the range is judged: 0 to 3 would be out of range for
  // the one set that was there.
  EXPECT_EQ(ZRVdelsos(env, lp, 0, 3), 0);  // without sets nothing happens
}

TEST_F(SosTest, DeletingFlaggedSetsGivesTheNewIndices) {
  three_sets();
  // The array is both input and output: {0, 1, 0} comes back as {0, -1, 1}, with -1 for a deleted
  // set and the new index for a kept one.
  int flags[3] = {0, 1, 0};
  ASSERT_EQ(ZRVdelsetsos(env, lp, flags), 0);
  EXPECT_EQ(flags[0], 0);
  EXPECT_EQ(flags[1], -1);
  EXPECT_EQ(flags[2], 1);
  SetsRead r = read_sets(env, lp);
  EXPECT_EQ(r.names, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(r.members, (std::vector<int>{0, 2, 4, 5}));
  // Any nonzero flag deletes, so 7 works like 1. Two entries are enough because two sets are left.
  int all[2] = {1, 7};
  ASSERT_EQ(ZRVdelsetsos(env, lp, all), 0);
  EXPECT_EQ(all[0], -1);
  EXPECT_EQ(lp->data->sos, nullptr);
  EXPECT_EQ(ZRVdelsetsos(env, lp, nullptr), 1004);
}

TEST_F(SosTest, RenamingUnnamedSetsAndDeletingNames) {
  add_cols(3);
  char types[3] = {'1', '1', '1'};
  int beg[3] = {0, 1, 2}, ind[3] = {0, 1, 2};
  // Equal weights are fine here, since each set has a single member and weights are compared only
  // within a set.
  double wt[3] = {1, 1, 1};
  ASSERT_EQ(ZRVcopysos(env, lp, 3, 3, types, beg, ind, wt, nullptr), 0);
  int which[1] = {1};
  const char *nm[1] = {"middle"};
  // Naming one set of an unnamed store gives the others their default names, "s1" and "s3".
  ASSERT_EQ(ZRVEchgsosname(env, lp, 1, which, const_cast<char **>(nm)), 0);
  SetsRead r = read_sets(env, lp);
  EXPECT_EQ(r.names, (std::vector<std::string>{"s1", "middle", "s3"}));
  int index = -1;
  EXPECT_EQ(ZRVgetsosindex(env, lp, "middle", &index), 0);
  EXPECT_EQ(index, 1);
  // One past the last of the three sets, the smallest index that is out of range.
  which[0] = 3;
  EXPECT_EQ(ZRVEchgsosname(env, lp, 1, which, const_cast<char **>(nm)), 1203);
  ASSERT_EQ(ZRVdelnames(env, lp), 0);
  // With no names at all the lookup answers 1219, not the 1210 of a name that is not found among
  // existing ones.
  EXPECT_EQ(ZRVgetsosindex(env, lp, "middle", &index), 1219);
  EXPECT_EQ(ZRVgetnumsos(env, lp), 3);
}

TEST_F(SosTest, NamesCrossTheInterfaceInItsEncoding) {
  // Has to come before the name is passed in, since names are converted as they cross the
  // interface.
  ASSERT_EQ(ZRVsetstrparam(env, ZRV_PARAM_APIENCODING, "ISO-8859-1"), 0);
  add_cols(2);
  char t = '1';
  int beg = 0, ind[2] = {0, 1};
  double wt[2] = {1, 2};
  const char *name[1] = {"\xE9t\xE9"};
  ASSERT_EQ(ZRVcopysos(env, lp, 1, 2, &t, &beg, ind, wt, const_cast<char **>(name)), 0);
  EXPECT_STREQ(nameset_get(lp->data->sos->names, 0), "\xC3\xA9t\xC3\xA9");  // kept as UTF-8
  char *ptr[1] = {nullptr};
  char store[8];
  int surplus = 0;
  ASSERT_EQ(ZRVgetsosname(env, lp, ptr, store, 8, &surplus, 0, 0), 0);
  EXPECT_STREQ(ptr[0], "\xE9t\xE9");
  // Space is counted in the caller's encoding with the terminator: three characters and a null
  // take 4 of the 8 bytes. The UTF-8 form in the store would need 6.
  EXPECT_EQ(surplus, 4);
  EXPECT_EQ(ZRVgetsosname(env, lp, ptr, store, 0, &surplus, 0, 0), 1207);
  // A negative surplus is the space that was lacking, so a first call with size 0 tells the caller
  // to provide 4 bytes.
  EXPECT_EQ(surplus, -4);
  int index = -1;
  // The lookup takes the name in the interface encoding too, so it must be converted before it is
  // compared with the stored UTF-8.
  EXPECT_EQ(ZRVgetsosindex(env, lp, name[0], &index), 0);
  EXPECT_EQ(index, 0);
}

TEST_F(SosTest, MembersThatDoNotFitGiveTheTypesAndZeroBegins) {
  three_sets();
  // The start values differ from the expected results, so the zeros and the type letters checked
  // below must have been written by the failing call.
  int count = -1, surplus = 0;
  char types[2] = {0, 0};
  int begins[2] = {9, 9}, members[2];
  double weights[2];
  int before = error_lines();
  EXPECT_EQ(ZRVgetsos(env, lp, &count, types, begins, members, weights, 2, &surplus, 1, 2), 1207);
  EXPECT_EQ(surplus, -1);  // three members, room for two
  EXPECT_EQ(count, 0);
  EXPECT_EQ(begins[0], 0);
  EXPECT_EQ(begins[1], 0);
  EXPECT_EQ(types[0], '2');
  EXPECT_EQ(types[1], '1');
  EXPECT_EQ(error_lines(), before + 1);
  EXPECT_EQ(ZRVgetsos(env, lp, &count, types, begins, members, weights, 2, nullptr, 0, 0), 1004);
  EXPECT_EQ(ZRVgetsos(env, lp, &count, types, begins, members, weights, 2, &surplus, 0, 3), 1200);
  // The 64-bit form.
  ZRVINT64 lcount = 0, lbeg[1], lsurplus = 0;
  // Set 1 alone has two members and exactly fills the room for two, so the surplus is 0 and the
  // call succeeds.
  EXPECT_EQ(ZRVLgetsos(env, lp, &lcount, types, lbeg, members, weights, 2, &lsurplus, 1, 1), 0);
  EXPECT_EQ(lcount, 2);
  EXPECT_EQ(lsurplus, 0);
  EXPECT_EQ(members[0], 1);
  EXPECT_EQ(members[1], 3);
}

TEST_F(SosTest, InfeasibilityOfPoints) {
  add_cols(4);
  // Only the first n columns are members, and x is indexed by column. In the first case a type 1
  // set may keep one nonzero member: 0.7 stays and 0.3 is the infeasibility.
  struct Case {
    char type;
    int n;
    double x[4];
    double want;
  } cases[] = {
      {'1', 3, {0.3, 0, 0.7, 0}, 0.3},
      {'1', 3, {0, 0, 0.7, 0}, 0.0},
      {'2', 3, {0, 0.5, 0.3, 0}, 0.0},     // two nonzero neighbours
      {'2', 4, {0.5, 0, 0.2, 0.3}, 0.3},   // best pair first, the later pair of equal sum second
      {'2', 4, {0.2, 0, 0.5, 0.3}, 0.0},   // the second member of the runner-up pair
      {'2', 3, {0.5, 0, 0.3, 0}, 0.3},     // two nonzero members apart
  };
  for (const Case &k : cases) {
    int beg = 0, ind[4] = {0, 1, 2, 3};
    double wt[4] = {1, 2, 3, 4};
    char t = k.type;
    // Each copy replaces the set of the case before, so index 0 is the set under test.
    ASSERT_EQ(ZRVcopysos(env, lp, 1, k.n, &t, &beg, ind, wt, nullptr), 0);
    // No case expects -1, so a result that was never written cannot pass.
    double out = -1;
    EXPECT_EQ(ZRVgetsosinfeas(env, lp, const_cast<double *>(k.x), &out, 0, 0), 0);
    EXPECT_DOUBLE_EQ(out, k.want) << k.type << " " << k.x[0] << " " << k.x[1] << " " << k.x[2];
  }
  double out;
  EXPECT_EQ(ZRVgetsosinfeas(env, lp, nullptr, nullptr, 0, 0), 1004);
  double x[4] = {0, 0, 0, 0};
  EXPECT_EQ(ZRVgetsosinfeas(env, lp, x, &out, 0, 1), 1200);
}

TEST_F(SosTest, QueriesOnAProblemWithoutSetsOrTypes) {
  add_cols(2);
  EXPECT_EQ(ZRVgetnumsos(env, lp), 0);
  int count, surplus;
  // The columns have no types yet, and that is what gives 3003. The count query above answers 0 in
  // the same state.
  EXPECT_EQ(ZRVgetsos(env, lp, &count, nullptr, nullptr, nullptr, nullptr, 0, &surplus, 0, 0), 3003);
  // This function returns a count, not a status, so a null problem gives 0 where the copy below
  // can report 1009.
  EXPECT_EQ(ZRVgetnumsos(env, nullptr), 0);
  EXPECT_EQ(ZRVcopysos(env, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 1009);
}

TEST_F(SosTest, ColumnDeletionRenumbersMembersAndKeepsEmptySets) {
  three_sets();
  // Set a {0, 2, 4} loses column 2 and becomes {0, 2}, b {1, 3} loses column 1 and becomes {1},
  // and c {5} becomes {3}. The weights stay with their members.
  ASSERT_EQ(ZRVdelcols(env, lp, 1, 2), 0);  // columns 3, 4, 5 become 1, 2, 3
  SetsRead r = read_sets(env, lp);
  EXPECT_EQ(r.begins, (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(r.members, (std::vector<int>{0, 2, 1, 3}));
  EXPECT_EQ(r.weights, (std::vector<double>{1, 3, 2, 1}));
  int del[4] = {0, 1, 0, 0};
  ASSERT_EQ(ZRVdelsetcols(env, lp, del), 0);  // set b loses its last member
  r = read_sets(env, lp);
  EXPECT_EQ(ZRVgetnumsos(env, lp), 3);
  // Sets b and c both begin at 2, which is how an empty set is stored. It keeps its index, so the
  // sets after it are not renumbered.
  EXPECT_EQ(r.begins, (std::vector<int>{0, 2, 2}));
  EXPECT_EQ(r.members, (std::vector<int>{0, 1, 2}));
}

TEST_F(SosTest, CloneCopiesTheSetsWithTheirNames) {
  three_sets();
  int st = -1;
  ZRVLPptr copy = ZRVcloneprob(env, lp, &st);
  ASSERT_NE(copy, nullptr);
  SetsRead a = read_sets(env, lp), b = read_sets(env, copy);
  EXPECT_EQ(a.members, b.members);
  EXPECT_EQ(a.weights, b.weights);
  EXPECT_EQ(a.types, b.types);
  EXPECT_EQ(b.names, (std::vector<std::string>{"a", "b", "c"}));
  // The copy owns a store of its own, so editing or freeing one problem leaves the sets of the
  // other alone.
  EXPECT_NE(copy->data->sos, lp->data->sos);
  ZRVfreeprob(env, &copy);
}

TEST_F(SosTest, CloneCopiesUserCutsAndLazyConstraints) {
  three_sets();
  double rhs[2] = {1, 2};
  char sense[2] = {'L', 'G'};
  // The first row has columns 0 and 5, the second only column 3.
  int beg[2] = {0, 2}, ind[3] = {0, 5, 3};
  double val[3] = {1, 2, 3};
  const char *names[2] = {"cut1", "cut2"};
  ASSERT_EQ(ZRVaddusercuts(env, lp, 2, 3, rhs, sense, beg, ind, val, const_cast<char **>(names)), 0) << errors;
  // Reuses the same arrays with one row and two entries, so only the first row becomes a lazy
  // constraint, this time without a name.
  ASSERT_EQ(ZRVaddlazyconstraints(env, lp, 1, 2, rhs, sense, beg, ind, val, nullptr), 0) << errors;
  int st = -1;
  ZRVLPptr copy = ZRVcloneprob(env, lp, &st);
  ASSERT_NE(copy, nullptr);
  const ExtraRowSet *cuts = copy->data->user_cuts, *lazy = copy->data->lazy_cons;
  ASSERT_NE(cuts, nullptr);
  ASSERT_NE(lazy, nullptr);
  EXPECT_NE(cuts, lp->data->user_cuts);
  ASSERT_EQ(cuts->count, 2);
  // As with the sets, there is one start more than there are rows, and the last one equals the
  // number of entries.
  EXPECT_EQ(cuts->row_starts[2], 3);
  EXPECT_EQ(cuts->col_index[2], 3);
  EXPECT_EQ(cuts->sense[1], 'G');
  ASSERT_NE(cuts->names, nullptr);
  EXPECT_STREQ(nameset_get(cuts->names, 1), "cut2");
  EXPECT_EQ(lazy->count, 1);
  ZRVfreeprob(env, &copy);
}

}  // namespace
