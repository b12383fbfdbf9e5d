// Problem object, records, predicates and internal columns.
#include <cstring>

#include "model_fixture.h"
#include "simplex/simplex_state.h"

namespace {

// Counts the nodes on the environment's object list that are of problem kind and hold exactly this
// pointer. The pointer is compared but not dereferenced, so it may also be the address of a
// problem already freed.
int count_registered(Environment *env, Problem *lp) {
  int n = 0;
  for (EnvObjectNode *p = env->objects; p; p = p->next) n += p->kind == ENV_OBJ_PROBLEM && p->object == lp;
  return n;
}

// Copies the list into a mem_alloc block that can be handed to lp_new. cap counts elements, not
// bytes, and must be at least the length of the list; slots beyond the list are left unwritten.
template <class T> T *give(std::initializer_list<T> v, size_t cap) {
  T *p = static_cast<T *>(mem_alloc(sizeof(T) * cap));
  size_t k = 0;
  for (T x : v) p[k++] = x;
  return p;
}

}  // namespace

TEST_F(ModelTest, EmptyProblemIsRegisteredOnceAndFreedWithItsPointer) {
  int st = -1;
  Problem *lp = lp_create_named(env, &st, nullptr);
  ASSERT_EQ(st, 0);
  ASSERT_NE(lp, nullptr);
  EXPECT_STREQ(lp->data->name, "");
  EXPECT_EQ(lp->data->nrows, 0);
  EXPECT_EQ(lp->data->ncols, 0);
  EXPECT_EQ(lp->data->objsense, 1);
  EXPECT_EQ(lp->data->rowcap, 1);
  EXPECT_EQ(lp->data->colcap, 1);
  EXPECT_EQ(lp->data->nzcap, 1);
  EXPECT_EQ(lp->solstat, -1);
  EXPECT_EQ(lp->probtype, 0);
  EXPECT_EQ(lp->data->cache->clean, 1);
  EXPECT_EQ(count_registered(env, lp), 1);
  EXPECT_TRUE(lp_is_valid(lp));
  EXPECT_TRUE(lp_is_single_problem(lp));

  // lp_free nulls the caller's pointer, so the address is kept apart to look for it in the
  // registry afterwards.
  Problem *copy = lp;
  lp_free(env, &lp);
  EXPECT_EQ(lp, nullptr);
  EXPECT_EQ(count_registered(env, copy), 0);
  lp_free(env, &lp);  // a null problem is left alone
}

TEST_F(ModelTest, ClosingTheEnvironmentFreesItsProblems) {
  Problem *a = empty("a");
  Problem *b = empty("b");
  ASSERT_EQ(load(b, small_model()), 0);
  ASSERT_EQ(lp_flush_pending(env, b), 0);
  (void)a;
  env_close(&env);  // the sanitizer reports anything left behind
  int st;
  // Gives the fixture member a live environment again, so that what runs after the body does not
  // meet the closed one.
  env = env_open(&st);
}

TEST_F(ModelTest, ConstructorBuildsRangeColumnsSlacksAndClippedBounds) {
  // Four columns, rows: R (range 5), L, R (range -3), G.
  auto build = [&](int colcap, int *st) {
    char *name = give<char>({'m', 0}, 2);
    return lp_new(env, st, &name, 4, 4, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, colcap, 4, 10, 0, 0, nullptr);
  };
  int st = 0;
  // Without the required arrays the constructor answers 1004.
  EXPECT_EQ(build(8, &st), nullptr);
  EXPECT_EQ(st, ZRVERR_NULL_POINTER);

  auto make = [&](int colcap, int *status) {
    char *name = give<char>({'m', 0}, 2);
    // Column arrays get colcap slots rather than four, because the range columns are placed behind
    // the given ones. No rows are added, so the row arrays need just four.
    double *obj = give<double>({1, 1, 1, 1}, colcap);
    double *rhs = give<double>({1, 2, 3, 4}, 4);
    char *sense = give<char>({'R', 'L', 'R', 'G'}, 4);
    int64_t *beg = give<int64_t>({0, 1, 2, 3}, colcap);
    int32_t *cnt = give<int32_t>({1, 1, 1, 1}, colcap);
    int32_t *ind = give<int32_t>({0, 1, 2, 3}, 10);
    double *val = give<double>({1, 1, 1, 1}, 10);
    double *lb = give<double>({-1e30, 0, 0, 0}, colcap);
    double *ub = give<double>({1e30, 1, 1, 1}, colcap);
    double *rng = give<double>({5, 0, -3, 0}, 4);
    Problem *lp = lp_new(env, status, &name, 4, 4, 1, &obj, &rhs, &sense, &beg, &cnt, &ind, &val, &lb, &ub, &rng,
                         nullptr, nullptr, nullptr, nullptr, colcap, 4, 10, 0, 0, nullptr);
    EXPECT_EQ(obj, nullptr);  // taken in every case
    return lp;
  };
  Problem *lp = make(8, &st);
  ASSERT_EQ(st, 0);
  const LpData *d = lp->data;
  EXPECT_EQ(d->ncols, 4);
  // Each of the two 'R' rows gets a range column behind the user columns, at indices 4 and 5,
  // hence 4 + 2 = 6.
  EXPECT_EQ(d->ncols_total, 6);
  EXPECT_EQ(d->pending_range_cols, 0);
  EXPECT_EQ(coef(lp, 0, 4), -1.0);
  EXPECT_EQ(coef(lp, 2, 5), -1.0);
  EXPECT_EQ(d->matcnt[4], 1);
  // A range r gives its column the bounds min(0, r) and max(0, r). With the coefficient -1, row 0
  // reads ax - y = 1 with y in [0, 5], so ax runs from 1 to 6. Row 2 has y in [-3, 0] and the
  // right-hand side 3, so ax runs from 0 to 3.
  EXPECT_EQ(d->lb[4], 0.0);
  EXPECT_EQ(d->ub[4], 5.0);
  EXPECT_EQ(d->lb[5], -3.0);
  EXPECT_EQ(d->ub[5], 0.0);
  // The bounds of -1e30 and 1e30 given for column 0 are cut to 1e20 in magnitude.
  EXPECT_EQ(d->lb[0], -1e20);
  EXPECT_EQ(d->ub[0], 1e20);
  // Slacks: the 'L' row (+1) and the 'G' row (-1), in row order.
  EXPECT_EQ(d->ncols_slack, 8);
  // The lists are packed: entry k holds the row of the k-th slack and its sign, so the range rows
  // 0 and 2 take no entry.
  EXPECT_EQ(d->ineq_rows[0], 1);
  EXPECT_EQ(d->ineq_coef[0], 1.0);
  EXPECT_EQ(d->ineq_rows[1], 3);
  EXPECT_EQ(d->ineq_coef[1], -1.0);
  for (int j = 0; j < d->ncols_total; ++j) EXPECT_EQ(d->matend[j], d->matbeg[j] + d->matcnt[j]);
  lp_free(env, &lp);

  // Not enough column capacity for the range columns.
  EXPECT_EQ(make(5, &st), nullptr);
  // Four user columns and two range columns need six slots, but colcap is 5.
  EXPECT_EQ(st, ZRVERR_INTERNAL_NO_ROOM);

  // A capacity of 0 fails before anything is taken.
  char *name = give<char>({'m', 0}, 2);
  EXPECT_EQ(lp_new(env, &st, &name, 0, 0, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 1, 1, 0, 0, nullptr),
            nullptr);
  EXPECT_EQ(st, ZRVERR_INTERNAL_CAPACITY);
  ASSERT_NE(name, nullptr);
  // The constructor did not take the name, so it still belongs to the test and has to be released
  // here.
  mem_free(&name);
}

TEST_F(ModelTest, RangeColumnsFollowRangeValues) {
  Problem *lp = empty();
  DenseModel m;
  m.obj = {1};
  m.lb = {0};
  m.ub = {1};
  m.rhs = {1, 1, 1};
  m.sense = {'R', 'R', 'R'};
  m.rng = {5, -5, 0};
  m.a = {{1}, {1}, {1}};
  ASSERT_EQ(load(lp, m), 0);
  // Loading only counts the range columns that are due. The flush builds them, so ncols_total
  // includes them only from then on.
  EXPECT_EQ(lp->data->pending_range_cols, 3);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  const LpData *d = lp->data;
  ASSERT_EQ(d->ncols_total, 4);
  EXPECT_EQ(d->lb[1], 0.0);
  EXPECT_EQ(d->ub[1], 5.0);
  EXPECT_EQ(d->lb[2], -5.0);
  EXPECT_EQ(d->ub[2], 0.0);
  // A range of 0 still gets its own column, fixed at 0, so each 'R' row has one.
  EXPECT_EQ(d->lb[3], 0.0);
  EXPECT_EQ(d->ub[3], 0.0);
  // Dropping the columns makes all three due again and leaves the single user column. The
  // inequality lists are marked invalid along with it.
  lp_drop_range_cols(lp, 0);
  EXPECT_EQ(d->pending_range_cols, 3);
  EXPECT_EQ(d->ncols_total, 1);
  EXPECT_EQ(d->ineq_lists_valid, 0);
}

TEST_F(ModelTest, RefactorIntervalFollowsTheParameter) {
  int32_t interval, automatic;
  lp_get_refactor_interval(env, &interval, &automatic);
  EXPECT_EQ(interval, 10000);
  EXPECT_EQ(automatic, 1);
  ASSERT_EQ(param_set_int(env, 1031, 100), 0);
  lp_get_refactor_interval(env, &interval, &automatic);
  // An explicit setting is reported as one less than the parameter, 100 giving 99, and clears the
  // automatic flag.
  EXPECT_EQ(interval, 99);
  EXPECT_EQ(automatic, 0);
}

TEST_F(ModelTest, PredicatesOnTypesAndStatuses) {
  Problem *lp = empty();
  Problem *fixed = empty("fixed");
  lp->probtype = PROBTYPE_FIXEDMILP;
  EXPECT_FALSE(lp_is_mip(lp));
  EXPECT_FALSE(lp_is_single_problem(lp));
  EXPECT_TRUE(lp_is_milp_or_fixed(lp));
  Problem *out = nullptr;
  // Without a sub-problem the call returns 0 and the output stays null; with one it returns 1 and
  // hands out the pointer itself, not a copy.
  EXPECT_EQ(lp_resolve_fixed_for_query(lp, &out), 0);  // no fixed sub-problem
  EXPECT_EQ(out, nullptr);
  lp->fixed = fixed;
  EXPECT_EQ(lp_resolve_fixed_for_query(lp, &out), 1);
  EXPECT_EQ(out, fixed);
  // The borrowed problem is detached and the type restored, so the status rows below run on a
  // plain LP.
  lp->fixed = nullptr;
  lp->probtype = PROBTYPE_LP;

  // final_plain and final_stopped are the answers of lp_stat_is_final with the flag 0 and 1.
  // Status 2, for instance, is final only with the flag set, while 10, 13 and 25 are final with
  // neither.
  struct {
    int stat;
    int needs_solve, unbounded, final_plain, final_stopped;
  } rows[] = {{-1, 1, 0, 0, 1}, {0, 1, 0, 0, 1},  {1, 0, 0, 1, 1},  {2, 0, 1, 0, 1},
              {4, 1, 1, 0, 1},  {5, 0, 0, 1, 1},  {10, 1, 0, 0, 0}, {13, 1, 0, 0, 0},
              {21, 1, 1, 0, 1}, {25, 1, 0, 0, 0}, {70, 1, 0, 0, 1}};
  for (auto &r : rows) {
    lp->solstat = r.stat;
    EXPECT_EQ(lp_needs_solve(lp), r.needs_solve) << r.stat;
    EXPECT_EQ(lp_stat_is_unbounded(lp), r.unbounded) << r.stat;
    EXPECT_EQ(lp_stat_is_final(lp, 0), r.final_plain) << r.stat;
    EXPECT_EQ(lp_stat_is_final(lp, 1), r.final_stopped) << r.stat;
  }

  // Solution kinds: status 5 is optimal but not strictly; a QP solved by the
  // dual simplex has a QP simplex solution, not a simplex-kind one.
  ASSERT_EQ(lp_solution_init(lp, 2, tick_default_counter()), 0);
  // No solve runs here, so the presence flag and the status are set by hand to stand for a
  // finished one.
  lp->solution->present = 1;
  lp->solstat = 5;
  EXPECT_TRUE(lp_has_basic_solution(lp));
  EXPECT_TRUE(lp_solution_is_optimal(lp));
  EXPECT_FALSE(lp_solution_is_optimal_strict(lp));
  lp->probtype = PROBTYPE_QP;
  EXPECT_FALSE(lp_solution_is_simplex_kind(lp));
  EXPECT_TRUE(lp_has_qp_simplex_solution(lp));
  lp->probtype = PROBTYPE_LP;

  int neg = 0;
  // The sign does not decide whether a number is an error code: -1001 and 1001 both are, and neg
  // reports the minus. 999 lies below the range.
  EXPECT_EQ(err_is_error_code(-1001, &neg), 1);
  EXPECT_EQ(neg, 1);
  EXPECT_EQ(err_is_error_code(1001, &neg), 1);
  EXPECT_EQ(err_is_error_code(999, &neg), 0);
  EXPECT_FALSE(lp_is_valid(nullptr));
  EXPECT_FALSE(lp_has_basis(nullptr));
}

TEST_F(ModelTest, StartAndSolutionRecords) {
  Problem *lp = empty();
  ASSERT_EQ(load(lp, small_model()), 0);
  // A new start record is empty: the problem has a start, yet each question about the content is
  // answered with no until that part is filled.
  ASSERT_EQ(lp_start_new(lp), 0);
  EXPECT_TRUE(lp_has_start(lp));
  EXPECT_FALSE(lp_has_basis(lp));
  EXPECT_FALSE(lp_has_primal_start(lp));
  EXPECT_FALSE(lp_has_dual_start(lp));
  EXPECT_FALSE(lp_has_primal_norms(lp));
  EXPECT_FALSE(lp_has_dual_norms(lp));
  lp->start->dnorm = static_cast<double *>(mem_alloc(8));
  lp->start->dnorm_head = static_cast<int32_t *>(mem_alloc(4));
  EXPECT_FALSE(lp_has_dual_norms(lp));  // arrays without a count
  lp->start->dnorm_count = 1;
  EXPECT_TRUE(lp_has_dual_norms(lp));

  TickCounter *t = tick_default_counter();
  ASSERT_EQ(lp_solution_init(lp, 1, t), 0);
  SolutionRecord *first = lp->solution;
  double *pi = first->pi;
  // A marker value: if the second init keeps the record but resets its header, the 7 must be gone
  // while the arrays stay where they were.
  first->itcnt = 7;
  ASSERT_EQ(lp_solution_init(lp, 2, t), 0);  // compatible: kept, header reset
  EXPECT_EQ(lp->solution, first);
  EXPECT_EQ(lp->solution->pi, pi);
  EXPECT_EQ(lp->solution->itcnt, 0);
  EXPECT_EQ(lp->solution->method, 2);
  ASSERT_EQ(lp_solution_init(lp, 4, t), 0);  // barrier: replaced
  // The check is on the contents, because a replacement record could land on the old address.
  EXPECT_NE(lp->solution->x, nullptr);
  EXPECT_EQ(lp->solution->status_all, nullptr);

  ASSERT_EQ(lp_simplex_state_init(lp, 5, 0.01), 0);
  int32_t *keep = lp->simplex->key_ints1;
  // The same size key keeps the arrays and updates only the tolerance; a different key, as in the
  // call with 9, is taken over into the state.
  ASSERT_EQ(lp_simplex_state_init(lp, 5, 0.02), 0);
  EXPECT_EQ(lp->simplex->key_ints1, keep);
  EXPECT_EQ(lp->simplex->markowitz, 0.02);
  ASSERT_EQ(lp_simplex_state_init(lp, 9, 0.02), 0);
  EXPECT_EQ(lp->simplex->size_key, 9);
}

TEST(SolutionRecord, SuperbasicCapacityFallsBackBeforeOverflowing) {
  // Normally the capacity is the first argument plus twice the second: 100 + 2 * 10 = 120.
  EXPECT_EQ(lp_superbasic_capacity(100, 10), 120);
  // Doubling would give 2400000100, beyond the 32-bit limit, so the second argument is added once:
  // 100 + 1200000000.
  EXPECT_EQ(lp_superbasic_capacity(100, 1200000000), 1200000100);
  // Even the single sum, 2147483700, is too large, so the result stops at the largest 32-bit
  // value.
  EXPECT_EQ(lp_superbasic_capacity(100, 2147483600), 2147483647);
}
