// The MIP's parts that live in records attached to a problem: the search's
// record (made, freed and renumbered through its operations), and what the
// problem object, the solution queries and the writers ask of the records of
// owners this build does not have (incumbent, general constraints,
// indicators, solution pool). A record of the test's own stands in for such
// an owner, attached the way the owner would attach it.
#include <string>
#include <vector>

#include "mip/data/mip_data.h"
#include "mip/data/result_queries.h"
#include "mip/run/solve_record.h"
#include "model/attached.h"
#include "model/mipparts.h"
#include "model_fixture.h"
#include "solution/pending.h"
#include "solution/soln.h"
#include "test_tmp.h"
#include "zarno.h"

namespace {

// What the record answers and what it heard.
struct Owner {
  int32_t indicators = 0;
  int64_t general = 0;  // general constraints of kinds 6..26
  bool incumbent = false;
  double objective = 0;
  std::vector<int> stale;  // degrees of REC_EDIT_SOLUTIONS_STALE
};
Owner *owner(const AttachedRecord *r) { return static_cast<Owner *>(r->data); }

int ask(const Problem *, const AttachedRecord *r, const RecordQuestion *question, void *answer) {
  Owner *o = owner(r);
  if (question == &kAskIndicators) {
    if (o->indicators == 0) return 0;
    *static_cast<int32_t *>(answer) = o->indicators;
    return 1;
  }
  if (question == &kAskGeneralConstraints) {
    auto *c = static_cast<RecordKindCount *>(answer);
    if (o->general == 0 || c->last_kind < 6 || c->first_kind > 26) return 0;
    c->count = o->general;
    return 1;
  }
  if (question == &kAskIncumbent) {
    if (o->incumbent && answer) *static_cast<RecordIncumbent *>(answer) = RecordIncumbent{1, 1, 0};
    return o->incumbent;
  }
  if (question == &kAskIncumbentValues) {
    if (!o->incumbent) return 0;
    if (auto *v = static_cast<RecordIncumbentValues *>(answer); v->obj) *v->obj = o->objective;
    return 1;
  }
  return 0;
}
int edit(Environment *, Problem *, AttachedRecord *r, const RecordEdit *e) {
  if (e->kind == REC_EDIT_SOLUTIONS_STALE) owner(r)->stale.push_back(e->sense);
  return 0;
}
constexpr AttachedRecordOps kOwnerRecord = {nullptr, nullptr, edit,    nullptr, nullptr,
                                            ask,     nullptr, nullptr, nullptr, nullptr};

}  // namespace

class MipRecordsTest : public ModelTest {
 protected:
  Problem *lp = nullptr;
  void SetUp() override {
    ModelTest::SetUp();
    lp = empty();
    ASSERT_EQ(load(lp, small_model()), 0);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
  }
  void TearDown() override {
    lp_free(env, &lp);
    ModelTest::TearDown();
  }
  int write(const char *type) {
    const std::string path = test_tmp_path(std::string("mip_records.") + type);
    return ZRVwriteprob(env, lp, path.c_str(), type);
  }
};

// The search's record is attached when it is made, drops the state of its
// last run on a change of the model, goes with the MIP parts when the problem
// becomes an LP, and is released with the problem (the sanitizer checks that
// nothing is left).
TEST_F(MipRecordsTest, SearchRecordFollowsTheProblem) {
  ASSERT_EQ(mipdata_change_problem_type(env, lp, PROBTYPE_MILP, nullptr), 0);
  ASSERT_EQ(mipdata_create(env, lp), 0);
  ASSERT_NE(lp->mip, nullptr);
  lp->mip->solve = mipdata_solve_record_create(env, lp, nullptr);
  EXPECT_EQ(mipdata_has_mip_results(lp), 0) << "a record without a status is no result";
  lp->solstat = 113;
  EXPECT_EQ(mipdata_has_mip_results(lp), 1);
  const double one = 1;
  const int32_t row = 0;
  ASSERT_EQ(chg_rhs(env, lp, 1, &row, &one), 0);
  EXPECT_EQ(lp->mip->solve, nullptr);
  EXPECT_EQ(mipdata_has_mip_results(lp), 0);

  ASSERT_EQ(mipdata_change_problem_type(env, lp, PROBTYPE_LP, nullptr), 0);
  EXPECT_EQ(lp->mip, nullptr);
  // A new record on the same problem, left for the problem's release.
  ASSERT_EQ(mipdata_create(env, lp), 0);
  ASSERT_EQ(mipdata_create(env, lp), 0);
  EXPECT_NE(lp->mip, nullptr);
}

// A question is keyed by its object's address: an owner that declares a
// question of its own (here the test) is answered by its record alone, while
// the search's record and the other owners' records answer 0 to it, and the
// new question takes no entry in any list of the model.
const RecordQuestion kAskTestCount{"test count"};
int test_count_ask(const Problem *, const AttachedRecord *, const RecordQuestion *question, void *answer) {
  if (question != &kAskTestCount) return 0;
  *static_cast<int32_t *>(answer) = 7;
  return 1;
}
constexpr AttachedRecordOps kTestCountRecord = {nullptr, nullptr, nullptr, nullptr, nullptr,
                                                test_count_ask, nullptr, nullptr, nullptr, nullptr};

TEST_F(MipRecordsTest, AQuestionIsAnsweredByTheRecordThatKnowsIt) {
  ASSERT_EQ(mipdata_change_problem_type(env, lp, PROBTYPE_MILP, nullptr), 0);
  ASSERT_EQ(mipdata_create(env, lp), 0);
  Owner o;
  o.incumbent = true;
  ASSERT_NE(lp_record_attach(lp, &kOwnerRecord, &o), nullptr);
  int32_t count = -1;
  EXPECT_EQ(lp_records_ask(lp, &kAskTestCount, &count), 0);
  EXPECT_EQ(count, -1);
  ASSERT_NE(lp_record_attach(lp, &kTestCountRecord, nullptr), nullptr);
  EXPECT_EQ(lp_records_ask(lp, &kAskTestCount, &count), 1);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(mipdata_has_incumbent(lp), 1) << "the owner of the incumbent still answers its own question";
  EXPECT_EQ(mipdata_answer_question(lp, &kAskTestCount, &count), 0);
  lp_record_detach(lp, lp_record_find(lp, &kTestCountRecord));
  lp_record_detach(lp, lp_record_find(lp, &kOwnerRecord));
}

// Without an owner's record: no incumbent, nothing sampled, no indicators,
// no general constraints, and the writers and the permutation take the
// problem as it is.
TEST_F(MipRecordsTest, NothingPresentWithoutARecord) {
  ASSERT_EQ(mipdata_change_problem_type(env, lp, PROBTYPE_MILP, nullptr), 0);
  double obj = -1, kappa = -1;
  EXPECT_EQ(soln_get_objval(env, lp, &obj), ZRVERR_NO_SOLUTION);
  EXPECT_EQ(mipdata_get_incumbent_solution(env, lp, &obj, nullptr, nullptr, 0, -1, 0, -1), ZRVERR_NO_SOLUTION);
  EXPECT_EQ(mip_kappa_quality(env, lp, &kappa, nullptr, nullptr, nullptr, nullptr, nullptr), 1269);
  EXPECT_EQ(kappa, 0.0);
  EXPECT_EQ(ind_get_count(env, lp), 0);
  int32_t col = -1;
  EXPECT_EQ(ind_get_indconstr(env, lp, &col, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0),
            ZRVERR_UNSUPPORTED);
  EXPECT_EQ(lp_has_genconstr_or_semicont(lp, tick_default_counter()), 0);
  for (const char *type : {"LP", "MPS", "SAV"}) EXPECT_EQ(write(type), 0) << type;
  ASSERT_EQ(mipdata_change_problem_type(env, lp, PROBTYPE_LP, nullptr), 0);
  EXPECT_EQ(mip_kappa_quality(env, lp, &kappa, nullptr, nullptr, nullptr, nullptr, nullptr), ZRVERR_NOT_MIP);
}

// A problem whose indicators or general constraints an owner keeps is never
// written or permuted as if they were absent.
TEST_F(MipRecordsTest, PartsAnOwnerKeepsAreNotDropped) {
  struct Case {
    int32_t indicators;
    int64_t general;
  } cases[] = {{2, 0}, {0, 3}};
  for (const Case &k : cases) {
    Owner o;
    o.indicators = k.indicators;
    o.general = k.general;
    ASSERT_NE(lp_record_attach(lp, &kOwnerRecord, &o), nullptr);
    EXPECT_EQ(ind_get_count(env, lp), k.indicators);
    EXPECT_EQ(lp_has_genconstr_or_semicont(lp, tick_default_counter()), k.general > 0);
    for (const char *type : {"LP", "MPS", "SAV"})
      EXPECT_EQ(write(type), ZRVERR_UNSUPPORTED) << type << " " << k.indicators;
    std::vector<double> before(lp->data->obj, lp->data->obj + lp->data->ncols);
    const int st = lp_random_permute(env, lp);
    EXPECT_TRUE(st == 0 || st == ZRVERR_UNSUPPORTED) << st;
    EXPECT_EQ(std::vector<double>(lp->data->obj, lp->data->obj + lp->data->ncols), before);
    lp_record_detach(lp, lp_record_find(lp, &kOwnerRecord));
  }
}

// The incumbent an owner keeps is what the solution queries read, and the
// owner hears which edits make its stored solutions stale.
TEST_F(MipRecordsTest, IncumbentAndStaleSolutionsReachTheOwner) {
  ASSERT_EQ(mipdata_change_problem_type(env, lp, PROBTYPE_MILP, nullptr), 0);
  Owner o;
  o.incumbent = true;
  o.objective = 12.5;
  ASSERT_NE(lp_record_attach(lp, &kOwnerRecord, &o), nullptr);
  double obj = 0;
  EXPECT_EQ(soln_get_objval(env, lp, &obj), 0);
  EXPECT_EQ(obj, 12.5);
  int method = 0, type = 0, pfeas = 0, dfeas = -1;
  EXPECT_EQ(soln_info(env, lp, &method, &type, &pfeas, &dfeas), 0);
  EXPECT_EQ(type, SOLN_TYPE_PRIMAL);
  EXPECT_EQ(pfeas, 1);
  EXPECT_EQ(dfeas, 0);

  const int32_t j = 0;
  const double v = 7;
  ASSERT_EQ(chg_obj(env, lp, 1, &j, &v), 0);
  ASSERT_EQ(chg_rhs(env, lp, 1, &j, &v), 0);
  EXPECT_EQ(o.stale, std::vector<int>({2, 1}));
  lp_record_detach(lp, lp_record_find(lp, &kOwnerRecord));
}
