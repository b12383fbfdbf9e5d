// Crushing and uncrushing of vectors, duals and forms, the presolve queries
// and protected columns, on a hand-solved presolve of a small LP:
//
//   min  x0 + 2 x1 + 3 x2 + 4 x3
//   r0:  x0 +  x1      + x3 <= 10
//   r1:  x0 -  x1           >= -2
//   r2:  x0      + 2 x2      = 6
//   x0, x1 in [0, 10], x2 free, x3 in [2, 5]
//
// Presolve fixes x3 at its lower bound 2 and substitutes the free column
// singleton x2 = 3 - x0/2 out through r2, leaving
//
//   min  -0.5 x0 + 2 x1 + 17
//   r0:  x0 + x1 <= 8
//   r1:  x0 - x1 >= -2
//
// Hand facts: objective form crushes to (-0.5, 2) with offset 17; r0 to (1, 1)
// with offset 2; reduced x (1, 4) uncrushes to (1, 4, 2.5, 2); the dual of
// the removed row r2 is c2 / 2 = 1.5.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "model/edit.h"
#include "model/problem.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/postsolve/postsolve_records.h"
#include "presolve/driver/presolve.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "zarno.h"

namespace {

template <class T> T *owned(std::initializer_list<T> v) {
  T *p = static_cast<T *>(mem_alloc(sizeof(T) * v.size()));
  int k = 0;
  for (const T &x : v) p[k++] = x;
  return p;
}

class CrushTest : public ::testing::Test {
 protected:
  Environment *env = nullptr;
  Problem *lp = nullptr;
  PresolveData *pd = nullptr;
  std::string errors, warnings;
  // The substitution record of x2 through r2: pivot 2, objective 3, right-hand
  // side 6, and x0 with coefficient 1.
  int32_t sub_ind[4] = {2, -1, -1, 0};
  double sub_val[4] = {2, 3, 6, 1};
  PostsolveRecord sub{PSR_FREE_SINGLETON, 2, 4, 0, 0, 0, nullptr, sub_ind, sub_val};

  static void sink(void *h, const char *text) { static_cast<std::string *>(h)->append(text); }

  Problem *make(int n, int m, std::vector<double> obj, std::vector<double> rhs, std::vector<char> sense,
                std::vector<int> beg, std::vector<int> cnt, std::vector<int> ind, std::vector<double> val,
                std::vector<double> lb, std::vector<double> ub) {
    int st = 0;
    Problem *p = ZRVcreateprob(env, &st, "crush");
    EXPECT_EQ(st, 0);
    EXPECT_EQ(ZRVcopylp(env, p, n, m, 1, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(), ind.data(),
                        val.data(), lb.data(), ub.data(), nullptr),
              0);
    EXPECT_EQ(lp_flush_pending(env, p), 0);
    return p;
  }

  void SetUp() override {
    int st = 0;
    env = env_open(&st);
    ASSERT_EQ(st, 0);
    Channel *res, *warn, *err, *log;
    env_get_channels(env, &res, &warn, &err, &log);
    msg_add_func_destination(env, err, &errors, sink);
    msg_add_func_destination(env, warn, &warnings, sink);
    lp = make(4, 3, {1, 2, 3, 4}, {10, -2, 6}, {'L', 'G', 'E'}, {0, 3, 5, 6}, {3, 2, 1, 1}, {0, 1, 2, 0, 1, 2, 0},
              {1, 1, 1, 1, -1, 2, 1}, {0, 0, -1e20, 2}, {10, 10, 1e20, 5});
    Problem *red = make(2, 2, {-0.5, 2}, {8, -2}, {'L', 'G'}, {0, 2}, {2, 2}, {0, 1, 0, 1}, {1, 1, 1, -1},
                        {0, 0}, {10, 10});
    pd = static_cast<PresolveData *>(mem_calloc(1, sizeof(PresolveData)));
    pd->method = 1;
    pd->reduced = red;
    pd->obj_sense = 1;
    pd->obj_offset = 17;
    pd->col_status = owned<int32_t>({0, 1, CRUSH_SUBSTITUTED, CRUSH_AT_LOWER});
    pd->row_status = owned<int32_t>({0, 1, -1});
    pd->col_count = pd->orig_col_count = pd->orig_struct_cols = pd->setup_col_count = pd->col_capacity = 4;
    pd->row_count = pd->row_capacity = 3;
    pd->crush_form_count = pd->uncrush_form_count = -1;
    pd->postsolve_stack = &sub;
    ASSERT_EQ(presolve_attach(lp, pd), 0);
  }
  void TearDown() override {
    EXPECT_EQ(ZRVfreepresolve(env, lp), 0);
    EXPECT_EQ(lp->presolve, nullptr);
    ZRVfreeprob(env, &lp);
    env_close(&env);
  }

  struct Form {
    std::vector<int> ind;
    std::vector<double> val;
    double offset = 0;
  };
  int crush(std::vector<int> ind, std::vector<double> val, Form *out, int presolved = 1) {
    out->ind.assign(8, -9);
    out->val.assign(8, 0);
    int n = 0;
    ind.reserve(1);  // an empty form is still given as arrays
    val.reserve(1);
    int st = presolved ? ZRVcrushform(env, lp, static_cast<int>(ind.size()), ind.data(), val.data(), &n,
                                      &out->offset, out->ind.data(), out->val.data())
                       : crush_form_original(env, lp, static_cast<int>(ind.size()), ind.data(), val.data(), &n,
                                             &out->offset, out->ind.data(), out->val.data());
    out->ind.resize(st ? 0 : n);
    out->val.resize(st ? 0 : n);
    return st;
  }
  // Drops the caches after a test changed the records they were built from.
  void drop_caches() {
    mem_free(&pd->crush_map);
    mem_free(&pd->reverse_col_map);
    mem_free(&pd->fixed_values);
    mem_free(&pd->crush_form_list);
    mem_free(&pd->uncrush_form_list);
    pd->crush_form_count = pd->uncrush_form_count = -1;
    for (int32_t k = 0; k < pd->thread_count; ++k) {
      mem_free(&pd->slot_dense[k]);
      mem_free(&pd->slot_index[k]);
    }
  }
  bool slot_clean() const {
    if (!pd->slot_dense) return true;
    for (int32_t k = 0; k < pd->thread_count; ++k)
      for (int32_t j = 0; pd->slot_dense[k] && j <= pd->col_capacity; ++j)
        if (pd->slot_dense[k][j] != 0) return false;
    return true;
  }
};

TEST_F(CrushTest, FormsCrushThroughFixingsAndSubstitutions) {
  struct Case {
    const char *name;
    std::vector<int> ind;
    std::vector<double> val;
    std::vector<int> out_ind;
    std::vector<double> out_val;
    double offset;
  } cases[] = {
      {"objective", {0, 1, 2, 3}, {1, 2, 3, 4}, {0, 1}, {-0.5, 2}, 17},
      {"row r0 through the fixed column", {0, 1, 3}, {1, 1, 1}, {0, 1}, {1, 1}, 2},
      {"the substituted column alone", {2}, {1}, {0}, {-0.5}, 3},
      {"x0 cancels against the substitution", {2, 0}, {2, 1}, {}, {}, 6},
      {"a column given twice keeps its last coefficient", {1, 1}, {5, 7}, {1}, {7}, 0},
      {"coefficients at most 1e-13 are zero", {0, 1}, {1e-14, -1e-13}, {}, {}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Form f;
    ASSERT_EQ(crush(c.ind, c.val, &f), 0);
    EXPECT_EQ(f.ind, c.out_ind);
    ASSERT_EQ(f.val.size(), c.out_val.size());
    for (size_t k = 0; k < f.val.size(); ++k) EXPECT_NEAR(f.val[k], c.out_val[k], 1e-12);
    EXPECT_NEAR(f.offset, c.offset, 1e-12);
    EXPECT_TRUE(slot_clean());
  }
  // Without the presolved-index flag the indices are the original columns.
  Form f;
  ASSERT_EQ(crush({0, 1, 2, 3}, {1, 2, 3, 4}, &f, 0), 0);
  EXPECT_EQ(f.ind, (std::vector<int>{0, 1}));
  EXPECT_EQ(warnings, "");

  // An empty form warns and comes back empty.
  ASSERT_EQ(crush({}, {}, &f), 0);
  EXPECT_TRUE(f.ind.empty());
  EXPECT_EQ(f.offset, 0);
  EXPECT_EQ(warnings, "Warning: form length is zero.\n");

  // An index out of range is reported once, with the index.
  errors.clear();
  EXPECT_EQ(crush({0, 7}, {1, 1}, &f), 1201);
  EXPECT_NE(errors.find("Column index 7 out of range"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("Column index 7", errors.find("Column index 7") + 1), std::string::npos) << errors;
  EXPECT_TRUE(slot_clean());

  // A calling thread without a work slot.
  env->thread_number = 3;
  EXPECT_EQ(crush({0}, {1}, &f), 1020);
  env->thread_number = 0;
}

TEST_F(CrushTest, UncrushFormsAndMergedColumns) {
  int in_ind[2] = {0, 1}, n = 0, out_ind[5];
  double in_val[2] = {3, 4}, off = 0, out_val[5];
  ASSERT_EQ(ZRVuncrushform(env, lp, 2, in_ind, in_val, &n, &off, out_ind, out_val), 0);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(std::vector<int>(out_ind, out_ind + 2), (std::vector<int>{0, 1}));
  EXPECT_EQ(std::vector<double>(out_val, out_val + 2), (std::vector<double>{3, 4}));
  EXPECT_EQ(off, 0);
  EXPECT_TRUE(slot_clean());

  // Reduced column 1 stands for x1 and a duplicate column x4 merged into it:
  // no form of the original columns equals a form on it, in either direction.
  int32_t ind[3] = {0, 0, 4};
  double val[3] = {0, 0, 2};
  PostsolveRecord merged{PSR_DUPLICATE_MERGED, 1, 3, 0, 0, 0, &sub, ind, val};
  pd->postsolve_stack = &merged;
  mem_free(&pd->col_status);
  pd->col_status = owned<int32_t>({0, 1, CRUSH_SUBSTITUTED, CRUSH_AT_LOWER, CRUSH_LOST});
  drop_caches();
  pd->col_count = pd->col_capacity = pd->orig_col_count = 5;
  EXPECT_EQ(ZRVuncrushform(env, lp, 2, in_ind, in_val, &n, &off, out_ind, out_val), 1120);
  EXPECT_TRUE(slot_clean());
  Form f;
  EXPECT_EQ(crush({0, 1}, {1, 1}, &f), 1121);
  EXPECT_TRUE(slot_clean());
  ASSERT_EQ(crush({0, 2}, {1, 1}, &f), 0);
  EXPECT_EQ(f.ind, (std::vector<int>{0}));
  // Out-of-range reduced index; bad arguments.
  int bad[1] = {2};
  EXPECT_EQ(ZRVuncrushform(env, lp, 1, bad, in_val, &n, &off, out_ind, out_val), 1201);
  EXPECT_EQ(ZRVuncrushform(env, lp, -1, in_ind, in_val, &n, &off, out_ind, out_val), 1003);
  EXPECT_EQ(ZRVuncrushform(env, lp, 1, in_ind, in_val, &n, nullptr, out_ind, out_val), 1004);
}

TEST_F(CrushTest, VectorsAndDualsBothWays) {
  double x[4] = {1, 4, 2.5, 2}, xr[2] = {-7, -7};
  ASSERT_EQ(ZRVcrushx(env, lp, x, xr), 0);
  EXPECT_EQ(xr[0], 1);
  EXPECT_EQ(xr[1], 4);

  // The older mapping fills fixed columns from their bounds and undoes the
  // substitution; the form identity a.uncrush(xr) = crush(a).xr + offset holds.
  setenv("ZARNO_OLDSTYLE_UNCRUSH", "yes", 1);
  double back[4] = {-7, -7, -7, -7};
  ASSERT_EQ(ZRVuncrushx(env, lp, back, xr), 0);
  unsetenv("ZARNO_OLDSTYLE_UNCRUSH");
  EXPECT_EQ(std::vector<double>(back, back + 4), (std::vector<double>{1, 4, 2.5, 2}));
  Form f;
  ASSERT_EQ(crush({0, 1, 2, 3}, {1, 2, 3, 4}, &f), 0);
  EXPECT_NEAR(1 * back[0] + 2 * back[1] + 3 * back[2] + 4 * back[3], f.val[0] * xr[0] + f.val[1] * xr[1] + f.offset,
              1e-12);
  // A short length copies only that many values.
  double two[2] = {-7, -7};
  setenv("ZARNO_OLDSTYLE_UNCRUSH", "yes", 1);
  ASSERT_EQ(uncrush_x(env, lp, two, xr, 1), 0);
  unsetenv("ZARNO_OLDSTYLE_UNCRUSH");
  EXPECT_EQ(two[0], 1);
  EXPECT_EQ(two[1], -7);

  // Duals: kept rows keep theirs, the removed row gets c2 / 2.
  double ppi[2] = {0.25, -0.5}, pi[3] = {-7, -7, -7}, back_pi[2];
  ASSERT_EQ(ZRVuncrushpi(env, lp, pi, ppi), 0);
  EXPECT_EQ(std::vector<double>(pi, pi + 3), (std::vector<double>{0.25, -0.5, 1.5}));
  ASSERT_EQ(ZRVcrushpi(env, lp, pi, back_pi), 0);
  EXPECT_EQ(back_pi[0], 0.25);
  EXPECT_EQ(back_pi[1], -0.5);
  // A maximisation presolve (sense factor -1) gives kept rows the same duals.
  pd->obj_sense = -1;
  ASSERT_EQ(ZRVuncrushpi(env, lp, pi, ppi), 0);
  EXPECT_EQ(pi[0], 0.25);
  EXPECT_EQ(pi[1], -0.5);
}

TEST_F(CrushTest, GuardsAndBadInput) {
  double a[4] = {0, 0, 0, 0}, b[4];
  errors.clear();
  // Extended columns that are neither original nor presolve's own: a quiet
  // refusal.
  pd->col_count = 5;
  EXPECT_EQ(ZRVcrushx(env, lp, a, b), 9015);
  EXPECT_EQ(errors, "");
  pd->col_count = 4;
  EXPECT_EQ(ZRVcrushx(env, lp, nullptr, b), 1004);
  EXPECT_EQ(ZRVcrushpi(env, lp, a, nullptr), 1004);
  EXPECT_EQ(ZRVuncrushpi(env, lp, nullptr, a), 1004);
  EXPECT_EQ(ZRVqpuncrushpi(env, lp, a, b, a), 5004);
  // A problem never presolved.
  Problem *plain = make(1, 0, {1}, {0}, {'L'}, {0}, {0}, {0}, {0}, {0}, {1});
  int prestat = -7, n = 0;
  double off;
  EXPECT_EQ(ZRVcrushx(env, plain, a, b), 1103);
  EXPECT_EQ(ZRVuncrushpi(env, plain, a, b), 1103);
  EXPECT_EQ(ZRVcrushform(env, plain, 1, &n, a, &n, &off, &n, b), 1103);
  EXPECT_EQ(ZRVgetprestat(env, plain, &prestat, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(prestat, 0);
  EXPECT_EQ(ZRVEgetorigcolind(env, plain, 5), 5);
  Problem *red = nullptr;
  EXPECT_EQ(ZRVgetredlp(env, plain, &red), 0);
  EXPECT_EQ(red, nullptr);
  EXPECT_EQ(ZRVfreepresolve(env, plain), 0);
  ZRVfreeprob(env, &plain);
  EXPECT_EQ(ZRVgetprestat(env, lp, nullptr, nullptr, nullptr, nullptr, nullptr), 1004);
  EXPECT_EQ(ZRVgetredlp(env, lp, nullptr), 1004);
  EXPECT_EQ(ZRVgetredlp(env, lp, &red), 0);
  EXPECT_EQ(red, pd->reduced);
}

TEST_F(CrushTest, StatusAndIndexQueries) {
  int prestat = -7, cstat[4], rstat[3], corig[2], rorig[2];
  ASSERT_EQ(ZRVgetprestat(env, lp, &prestat, cstat, rstat, corig, rorig), 0);
  EXPECT_EQ(prestat, 1);
  EXPECT_EQ(std::vector<int>(cstat, cstat + 4), (std::vector<int>{0, 1, -4, -1}));
  EXPECT_EQ(std::vector<int>(rstat, rstat + 3), (std::vector<int>{0, 1, -1}));
  EXPECT_EQ(std::vector<int>(corig, corig + 2), (std::vector<int>{0, 1}));
  EXPECT_EQ(std::vector<int>(rorig, rorig + 2), (std::vector<int>{0, 1}));
  EXPECT_EQ(ZRVEgetorigcolind(env, lp, 1), 1);
  EXPECT_EQ(ZRVEgetorigcolind(env, lp, 9), -1);
  EXPECT_EQ(ZRVEgetorigrowind(env, lp, 1), 1);
  EXPECT_EQ(ZRVEgetorigrowind(env, lp, 2), -1);

  // A row presolve turned into an equality.
  int r1[1] = {1};
  char e[1] = {'E'};
  ASSERT_EQ(ZRVchgsense(env, pd->reduced, 1, r1, e), 0);
  ASSERT_EQ(ZRVgetprestat(env, lp, nullptr, nullptr, rstat, nullptr, rorig), 0);
  EXPECT_EQ(rstat[1], -3);
  EXPECT_EQ(rorig[1], -1);

  // Everything removed: prestat 2 and the row outputs untouched.
  Problem *red = pd->reduced;
  pd->reduced = nullptr;
  rstat[0] = 77;
  ASSERT_EQ(ZRVgetprestat(env, lp, &prestat, nullptr, rstat, nullptr, nullptr), 0);
  EXPECT_EQ(prestat, 2);
  EXPECT_EQ(rstat[0], 77);
  pd->reduced = red;
}

TEST_F(CrushTest, ProtectedColumns) {
  int cols[3] = {3, 0, 2}, got[3], count = -1, surplus = 0;
  ASSERT_EQ(ZRVcopyprotected(env, lp, 3, cols), 0);
  errors.clear();
  // Asking for the length needed: a quiet 1207 and the surplus.
  EXPECT_EQ(ZRVgetprotected(env, lp, &count, got, 0, &surplus), 1207);
  EXPECT_EQ(surplus, -3);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(ZRVgetprotected(env, lp, &count, got, 2, &surplus), 1207);
  EXPECT_NE(errors, "");

  // Refused lists keep the old one: out of range, repeated, negative count.
  int out_of_range[2] = {1, 4}, repeated[2] = {1, 1};
  errors.clear();
  EXPECT_EQ(ZRVcopyprotected(env, lp, 2, out_of_range), 1201);
  EXPECT_NE(errors.find("Column index"), std::string::npos);
  EXPECT_EQ(ZRVcopyprotected(env, lp, 2, repeated), 1222);
  EXPECT_EQ(ZRVcopyprotected(env, lp, -1, cols), 1003);
  ASSERT_EQ(ZRVgetprotected(env, lp, &count, got, 3, &surplus), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(surplus, 0);
  EXPECT_EQ(std::vector<int>(got, got + 3), (std::vector<int>{3, 0, 2}));

  // Count 0 removes the list.
  ASSERT_EQ(ZRVcopyprotected(env, lp, 0, nullptr), 0);
  ASSERT_EQ(ZRVgetprotected(env, lp, &count, got, 0, &surplus), 0);
  EXPECT_EQ(surplus, 0);
}

TEST_F(CrushTest, CachesAndParallelPreparation) {
  double fixed[4];
  ASSERT_EQ(crush_fixed_column_values(lp, fixed, env_counter(env)), 0);
  EXPECT_EQ(std::vector<double>(fixed, fixed + 4), (std::vector<double>{1e75, 1e75, 1e75, 2}));
  EXPECT_EQ(pd->crush_map, nullptr) << "a map built only for the fixed values is not kept";

  // Two fixings of one column: the older one decides.
  int32_t none[1] = {0};
  double nv[1] = {0};
  PostsolveRecord older{PSR_COL_FIXED, 1, 0, 0, 1.5, 0, &sub, none, nv};
  PostsolveRecord newer{PSR_COL_FIXED, 1, 0, 0, 7, 0, &older, none, nv};
  pd->postsolve_stack = &newer;
  ASSERT_EQ(crush_fixed_column_values(lp, fixed, env_counter(env)), 0);
  EXPECT_EQ(fixed[1], 1.5);
  pd->postsolve_stack = &sub;

  ASSERT_EQ(presolve_prepare_parallel(env, lp, 3), 0);
  EXPECT_EQ(pd->thread_count, 3);
  for (int k = 0; k < 3; ++k) EXPECT_NE(pd->slot_dense[k], nullptr);
  EXPECT_NE(pd->crush_map, nullptr);
  EXPECT_NE(pd->reverse_col_map, nullptr);
  EXPECT_NE(pd->fixed_values, nullptr);
  EXPECT_EQ(pd->crush_form_count, 1);
  EXPECT_EQ(pd->uncrush_form_count, 0);
  // A second thread's slot now serves forms.
  env->thread_number = 2;
  Form f;
  EXPECT_EQ(crush({2}, {1}, &f), 0);
  env->thread_number = 0;
  EXPECT_TRUE(slot_clean());
}

// The value stack of a MIP presolve, undone newest record first.
TEST(LightStackTest, UncrushAppliesEachFormInOrder) {
  // Columns: 0..5. Records, oldest first:
  //   fix x5 = 4
  //   x0 = 1 + 2 x5                       (aggregated)
  //   x1 = ceil(max(0.2, 3 + x0 - 9.5))   groups read from the back
  //   x2 = floor(min(7.9, x0 + 0.5))
  //   kind -4 split of x3 (rest 2 at status 0): x3 = 1 + w, x4 = 5
  int32_t i_agg[1] = {5};
  double v_agg[1] = {2};
  int32_t i_ceil[4] = {-1, -1, 0, -2};
  double v_ceil[4] = {0, 0, 1, -6.5};
  int32_t i_floor[3] = {-2, 0, -1};
  double v_floor[3] = {0, 1, 0.5};
  int32_t i_split[3] = {-4, 0, 4};
  double v_split[3] = {1, 5, 3};
  LightPostsolveRecord fix{5, -1, 4, nullptr, nullptr, nullptr};
  LightPostsolveRecord agg{0, 1, 1, &fix, i_agg, v_agg};
  LightPostsolveRecord ceil_rec{1, 4, 0.2, &agg, i_ceil, v_ceil};
  LightPostsolveRecord floor_rec{2, 3, 7.9, &ceil_rec, i_floor, v_floor};
  LightPostsolveRecord split{3, 3, 0, &floor_rec, i_split, v_split};
  double x[6] = {0, 0, 0, 2, 0, 0};
  TickCounter t{0, 0};
  uncrush_light_stack(&split, x, &t);
  // split first (w = 2 >= 0 with status 0): x4 = 5, x3 = 3; then x2 from x0
  // (still 0): floor(0.5) = 0; x1 from x0 (0): ceil(max(0.2, 0 - 6.5)) = 1;
  // x0 = 1 + 2 x5 (x5 still 0) = 1; x5 = 4.
  EXPECT_EQ(std::vector<double>(x, x + 6), (std::vector<double>{1, 1, 0, 3, 5, 4}));
}

}  // namespace

namespace {

// A start carried into the reduced problem.
TEST_F(CrushTest, StartsAreCarriedIntoTheReducedProblem) {
  Problem *red = pd->reduced;
  // Values: x crushed; no duals given, none carried.
  // A start given to the model drops presolve data; the drivers give it
  // before presolving, so it is given here with the record set aside.
  auto give = [&](auto copy) {
    presolve_detach(lp);
    lp->presolve = nullptr;
    ASSERT_EQ(copy(), 0);
    ASSERT_EQ(presolve_attach(lp, pd), 0);
  };
  double x[4] = {1, 4, 2.5, 2};
  give([&] { return ZRVcopystart(env, lp, nullptr, nullptr, x, nullptr, nullptr, nullptr); });
  ASSERT_EQ(crush_start(env, lp, 1), 0);
  ASSERT_NE(red->start, nullptr);
  ASSERT_NE(red->start->x, nullptr);
  EXPECT_EQ(red->start->x[0], 1);
  EXPECT_EQ(red->start->x[1], 4);
  EXPECT_EQ(red->start->pi, nullptr);

  // A basis only: x0, x2 and the slack of r0 basic, x1 and x3 at their lower
  // bounds, r1 and r2 tight. By hand: r1 gives x0 = -2, r2 gives x2 = 4; the
  // duals solve pi0 = 0, 2 pi2 = 3, pi0 + pi1 + pi2 = 1.
  int cstat[4] = {1, 0, 1, 0}, rstat[3] = {1, 0, 0};
  for (int method : {1, 2}) {
    SCOPED_TRACE(method);
    give([&] { return ZRVcopybase(env, lp, cstat, rstat); });
    ASSERT_EQ(crush_start(env, lp, method), 0);
    ASSERT_EQ(lp->presolve, pd);
    ASSERT_NE(lp->start, nullptr);
    EXPECT_EQ(lp->start->cstat, nullptr) << "the basis became values";
    ASSERT_NE(red->start, nullptr);
    if (method == 1) {
      ASSERT_NE(lp->start->x, nullptr);
      EXPECT_NEAR(lp->start->x[0], -2, 1e-12);
      EXPECT_NEAR(lp->start->x[2], 4, 1e-12);
      EXPECT_NEAR(lp->start->x[3], 2, 1e-12);
      ASSERT_NE(red->start->x, nullptr);
      EXPECT_NEAR(red->start->x[0], -2, 1e-12);
      EXPECT_NEAR(red->start->x[1], 0, 1e-12);
      EXPECT_EQ(red->start->pi, nullptr);
    } else {
      ASSERT_NE(lp->start->pi, nullptr);
      EXPECT_EQ(lp->start->x, nullptr);
      EXPECT_NEAR(lp->start->pi[2], 1.5, 1e-12);
      ASSERT_NE(red->start->pi, nullptr);
      EXPECT_NEAR(red->start->pi[0], 0, 1e-12);
      EXPECT_NEAR(red->start->pi[1], -0.5, 1e-12);
      EXPECT_EQ(red->start->x, nullptr);
    }
  }
  // Nothing to carry: no presolve data, or no start.
  Problem *plain = make(1, 0, {1}, {0}, {'L'}, {0}, {0}, {0}, {0}, {0}, {1});
  EXPECT_EQ(crush_start(env, plain, 1), 0);
  ZRVfreeprob(env, &plain);
}

}  // namespace

namespace {

// The value stack of a MIP presolve: maps and forms read its records.
TEST_F(CrushTest, ValueStackMapsAndForms) {
  // Oldest first: x3 fixed at 2; x2 = 3 - x0/2; x1 = x1' + 2 x0 (a
  // substitution in which x1 stays a term of its own record).
  int32_t i2[1] = {0}, i1[2] = {1, 0};
  double v2[1] = {-0.5}, v1[2] = {1, 2};
  LightPostsolveRecord fix{3, -1, 2, nullptr, nullptr, nullptr};
  LightPostsolveRecord agg{2, 1, 3, &fix, i2, v2};
  LightPostsolveRecord self{1, 2, 0, &agg, i1, v1};
  drop_caches();
  pd->is_mip = 1;
  pd->light_stack = &self;
  pd->postsolve_stack = nullptr;
  mem_free(&pd->col_status);
  pd->col_status = owned<int32_t>({0, 1, CRUSH_SUBSTITUTED, CRUSH_FIXED_ELSEWHERE});
  int32_t *code = nullptr;
  ASSERT_EQ(crush_get_maps(lp, &code, nullptr, env_counter(env)), 0);
  EXPECT_EQ(std::vector<int32_t>(code, code + 4), (std::vector<int32_t>{0, CRUSH_SELF_TERM, -4, -3}));
  double fixed[4];
  ASSERT_EQ(crush_fixed_column_values(lp, fixed, env_counter(env)), 0);
  EXPECT_EQ(std::vector<double>(fixed, fixed + 4), (std::vector<double>{1e75, 1e75, 1e75, 2}));

  Form f;
  ASSERT_EQ(crush({2}, {1}, &f), 0);
  EXPECT_EQ(f.ind, (std::vector<int>{0}));
  EXPECT_NEAR(f.val[0], -0.5, 1e-12);
  EXPECT_NEAR(f.offset, 3, 1e-12);
  ASSERT_EQ(crush({3}, {2}, &f), 0);
  EXPECT_TRUE(f.ind.empty());
  EXPECT_NEAR(f.offset, 4, 1e-12);
  EXPECT_TRUE(slot_clean());
  pd->light_stack = nullptr;
}

}  // namespace
