// The second presolve of a presolved MIP folded into its presolve record.
//
// The folded record must map the new reduced problem E straight back to the
// MIP exactly as the two records did one after the other. A twin of each
// model, presolved the same way but with the second presolve left on its
// own reduced problem, gives that expectation: points of E uncrushed through
// the twin's second record and then its first.
#include "mip/presolve/mip_represolve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/mip_fixture.h"
#include "mip/point_check.h"
#include "mip/presolve/mip_presolve.h"
#include "mip/presolve/reduced_solve_map_back.h"
#include "mip/prop/clique_table.h"
#include "mip/prop/conflict_pool.h"
#include "mip/prop/implication_table.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/driver/presolve.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"

namespace {

constexpr int kNoReductions = 2;    // first presolve only sets the record up
constexpr int kFullReductions = 1;  // first presolve reduces and keeps the record
constexpr int kMaximize = -1;

class MipRepresolve : public MipTest {
 protected:
  ZRVLPptr twin = nullptr;

  void expect_represolved_optima(const std::vector<const char *> &models);

  void TearDown() override {
    ZRVfreeprob(env, &twin);
    MipTest::TearDown();
  }

  static Problem *reduced_of(const Problem *p) { return p && p->presolve ? p->presolve->reduced : nullptr; }

  // The small MIP of the hand-made cases:
  //   max 3 x0 + 4 x1 + 5 x2 + 6.5 x3 + 0.1 y
  //   3 x0 + 4 x1 + 5 x2 + 6 x3 + y <= 12,  x0 + x1 + x2 + x3 + x4 + x5 <= 3
  // x binary with x4 fixed at 0 and x5 at 1, y in [0, 10]. With x3_at_one
  // x3 is fixed at 1 too, as in a reduced problem whose bounds presolve
  // tightened.
  void build_hand(ZRVLPptr p, bool x3_at_one = false) {
    std::vector<double> obj = {3, 4, 5, 6.5, 0, 0, 0.1}, lb = {0, 0, 0, 0, 0, 1, 0}, ub = {1, 1, 1, 1, 0, 1, 10};
    if (x3_at_one) lb[3] = 1;
    std::string types = "BBBBBBC";
    ASSERT_EQ(ZRVnewcols(env, p, 7, obj.data(), lb.data(), ub.data(), types.data(), nullptr), 0);
    ASSERT_EQ(ZRVchgobjsen(env, p, kMaximize), 0);
    std::vector<double> rhs = {12, 3};
    std::vector<char> sense = {'L', 'L'};
    std::vector<int> beg = {0, 5};
    std::vector<int> ind = {0, 1, 2, 3, 6, 0, 1, 2, 3, 4, 5};
    std::vector<double> val = {3, 4, 5, 6, 1, 1, 1, 1, 1, 1, 1};
    ASSERT_EQ(ZRVaddrows(env, p, 0, 2, int(ind.size()), rhs.data(), sense.data(), beg.data(), ind.data(),
                         val.data(), nullptr, nullptr),
              0);
    ASSERT_EQ(lp_flush_pending(env, p), 0);
  }

  // lp and its twin made from the same model; false when the data lacks it.
  bool make_pair(const std::string &name) {
    if (name == "hand") {
      int st = 0;
      twin = ZRVcreateprob(env, &st, "twin");
      build_hand(lp);
      build_hand(twin);
      return true;
    }
    if (!load(name)) return false;
    int st = 0;
    twin = ZRVcreateprob(env, &st, name.c_str());
    EXPECT_EQ(ZRVreadcopyprob(env, twin, data_path(miplib3_file(name)).c_str(), nullptr), 0);
    return true;
  }

  std::vector<double> uncrush(Problem *p, const std::vector<double> &reduced) {
    const int32_t n = p->data->ncols_total;
    std::vector<double> x(static_cast<size_t>(std::max(n, 1)), 0.0);
    EXPECT_EQ(uncrush_x(env, p, x.data(), reduced.data(), n), 0);
    return x;
  }

  // Points of e: integer values for the discrete columns, each within its
  // bounds clipped to [-4, 4].
  static std::vector<std::vector<double>> points_of(const Problem *e, int count) {
    std::mt19937 gen(7);
    const LpData *d = e->data;
    std::vector<std::vector<double>> out;
    for (int k = 0; k < count; ++k) {
      std::vector<double> z(static_cast<size_t>(std::max(d->ncols_total, 1)), 0.0);
      for (int32_t j = 0; j < d->ncols_total; ++j) {
        const double lo = std::max(d->lb[j], -4.0), hi = std::max(lo, std::min(d->ub[j], 4.0));
        std::uniform_real_distribution<double> u(lo, hi);
        const bool integer = d->ctype && d->ctype[j] != 'C';
        z[j] = integer ? std::min(hi, std::max(lo, std::round(u(gen)))) : u(gen);
      }
      out.push_back(z);
    }
    return out;
  }

  static void expect_caches_empty(const PresolveData *v) {
    EXPECT_EQ(v->crush_map, nullptr);
    EXPECT_EQ(v->reverse_col_map, nullptr);
    EXPECT_EQ(v->fixed_values, nullptr);
    EXPECT_EQ(v->crush_form_count, -1);
    EXPECT_EQ(v->uncrush_form_count, -1);
    EXPECT_EQ(v->slot_dense, nullptr);
    EXPECT_EQ(v->slot_index, nullptr);
  }

  // Presolves lp and the twin in first_mode, fills every cache of lp's
  // record, then folds a second presolve into lp's record and leaves the
  // twin's second presolve on its reduced problem. Checks that points of
  // the new reduced problem uncrush alike through the folded record and
  // through the twin's two records.
  //
  // With given set, the reduced problem presolved again is a fresh copy of
  // the hand model with x3 fixed at 1 (a problem of its own, not derived
  // from lp, whose presolve fixes columns at its own bounds), given beside
  // lp's reduced problem of the same columns.
  void expect_fold_matches(const std::string &name, int first_mode, bool given) {
    ParamRunScope one(env);
    one.set(kParamThreads, 1);
    ASSERT_EQ(mip_presolve(env, lp, first_mode), 0) << errors;
    ASSERT_EQ(mip_presolve(env, twin, first_mode), 0) << errors;
    Problem *r = reduced_of(lp), *tr = reduced_of(twin);
    if (!r) GTEST_SKIP() << name << ": the first presolve left nothing";
    ASSERT_NE(tr, nullptr);
    int st = 0;
    ZRVLPptr own = nullptr, twin_own = nullptr;
    struct Release {
      ZRVENVptr env;
      ZRVLPptr *a, *b;
      ~Release() {
        ZRVfreeprob(env, a);
        ZRVfreeprob(env, b);
      }
    } release{env, &own, &twin_own};
    if (given) {
      own = ZRVcreateprob(env, &st, "own");
      twin_own = ZRVcreateprob(env, &st, "twin_own");
      build_hand(own, true);
      build_hand(twin_own, true);
      tr = twin_own;
    }
    ASSERT_EQ(presolve_prepare_parallel(env, lp, 2), 0);
    ASSERT_NE(lp->presolve->crush_map, nullptr);

    ASSERT_EQ(mip_represolve(env, lp, own), 0) << errors;
    ASSERT_EQ(mip_presolve(env, tr, kFullReductions), 0) << errors;
    if (own) {
      EXPECT_EQ(own->presolve, nullptr);
    }
    PresolveData *v = lp->presolve;
    ASSERT_NE(v, nullptr);
    expect_caches_empty(v);
    EXPECT_EQ(v->derived_mark, 1);
    Problem *e = v->reduced, *te = reduced_of(tr);
    ASSERT_EQ(e == nullptr, te == nullptr);
    EXPECT_NE(e, r);
    if (!e) return;
    EXPECT_EQ(e->origin, lp->origin);
    ASSERT_EQ(e->data->ncols, te->data->ncols);
    ASSERT_EQ(e->data->nrows, te->data->nrows);
    EXPECT_EQ(e->data->objoffset, te->data->objoffset);
    EXPECT_EQ(v->obj_offset, tr->presolve->obj_offset);
    // Each row of the model reaches E's row through the twin's two maps.
    const PresolveData *tv = twin->presolve, *tw = tr->presolve;
    for (int32_t i = 0; i < lp->data->nrows; ++i) {
      const int32_t mid = tv->row_status[i];
      const int32_t through = mid >= 0 ? tw->row_status[mid] : mid;
      EXPECT_EQ(v->row_status[i] >= 0 ? v->row_status[i] : -1, through >= 0 ? through : -1) << "row " << i;
    }
    for (const auto &z : points_of(e, 6)) {
      const std::vector<double> expected = uncrush(twin, uncrush(tr, z));
      const std::vector<double> folded = uncrush(lp, z);
      ASSERT_EQ(folded.size(), expected.size());
      for (size_t j = 0; j < folded.size(); ++j)
        ASSERT_NEAR(folded[j], expected[j], 1e-9 * (1 + std::fabs(expected[j]))) << name << " column " << j;
    }
    // The emptied caches build again from the folded record.
    EXPECT_EQ(presolve_prepare_parallel(env, lp, 2), 0);
  }
};

TEST_F(MipRepresolve, FoldedRecordUncrushesAsBothRecords) {
  struct Case {
    const char *name;
    int first_mode;
    bool given;
  };
  const Case cases[] = {{"hand", kNoReductions, false},   {"hand", kFullReductions, false},
                        {"hand", kNoReductions, true},    {"p0201", kNoReductions, false},
                        {"p0201", kFullReductions, false}, {"misc03", kNoReductions, false},
                        {"bell3a", kNoReductions, false}, {"bell3a", kFullReductions, false},
                        {"vpm1", kNoReductions, false},   {"vpm1", kFullReductions, false},
                        {"egout", kNoReductions, false},  {"egout", kFullReductions, false},
                        {"lseu", kFullReductions, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " first mode " + std::to_string(c.first_mode) + (c.given ? " given" : ""));
    ZRVfreeprob(env, &twin);
    if (!make_pair(c.name)) GTEST_SKIP() << "no MIPLIB 3 data (ZARNO_TEST_DATA)";
    expect_fold_matches(c.name, c.first_mode, c.given);
    EXPECT_EQ(error_lines(), 0) << errors;
    if (std::string(c.name) == "hand") {
      ZRVfreeprob(env, &lp);
      int st = 0;
      lp = ZRVcreateprob(env, &st, "p");
    }
  }
}

// At a fixed point the second presolve removes nothing; the reduced problem
// is still replaced, the caches emptied and the maps stay exact.
TEST_F(MipRepresolve, SecondPresolveThatRemovesNothingStillReplacesTheReducedProblem) {
  ASSERT_TRUE(make_pair("hand"));
  ParamRunScope one(env);
  one.set(kParamThreads, 1);
  ASSERT_EQ(mip_presolve(env, lp, kFullReductions), 0);
  ASSERT_EQ(mip_represolve(env, lp, nullptr), 0);
  ASSERT_EQ(mip_presolve(env, twin, kFullReductions), 0);
  ASSERT_EQ(mip_represolve(env, twin, nullptr), 0);
  Problem *before = reduced_of(lp);
  ASSERT_NE(before, nullptr);
  const int32_t cols = before->data->ncols, rows = before->data->nrows;
  ASSERT_EQ(presolve_prepare_parallel(env, lp, 1), 0);
  ASSERT_EQ(mip_represolve(env, lp, nullptr), 0);
  Problem *after = reduced_of(lp);
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after, before);
  EXPECT_EQ(after->data->ncols, cols);
  EXPECT_EQ(after->data->nrows, rows);
  expect_caches_empty(lp->presolve);
  for (const auto &z : points_of(after, 4)) {
    const std::vector<double> a = uncrush(lp, z), b = uncrush(twin, z);
    for (size_t j = 0; j < a.size(); ++j) EXPECT_NEAR(a[j], b[j], 1e-9 * (1 + std::fabs(b[j]))) << j;
  }
}

// The search's findings on R, made by hand on the hand model whose first
// presolve only set the record up (R is the whole model): the second
// presolve removes the fixed x4 (at 0) and x5 (at 1).
class MipRepresolveCarry : public MipRepresolve {
 protected:
  Problem *r = nullptr;
  MipSolveRecord *rec = nullptr;
  void SetUp() override {
    MipRepresolve::SetUp();
    build_hand(lp);
    ASSERT_EQ(mip_presolve(env, lp, kNoReductions), 0);
    r = reduced_of(lp);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->data->ncols, 7);
    make_search_records(env, r);
    rec = r->mip->solve;
  }
  ZRVLPptr own = nullptr;
  void TearDown() override {
    ZRVfreeprob(env, &own);
    MipRepresolve::TearDown();
  }
  // R becomes a fresh copy of the hand model, a problem of its own given
  // beside lp's reduced problem: its presolve fixes x4 and x5 at a bound of
  // the model (codes at lower or upper) instead of at a value.
  void use_own_reduced() {
    int st = 0;
    own = ZRVcreateprob(env, &st, "own");
    build_hand(own);
    r = own;
    make_search_records(env, r);
    rec = r->mip->solve;
  }
  int represolve() { return mip_represolve(env, lp, own); }
  // E's column of the model's column j, negative when E lost it.
  int32_t e_col(int32_t j) const { return lp->presolve->col_status[j]; }
  void expect_fixed_columns_gone() const {
    EXPECT_LT(e_col(4), 0);
    EXPECT_LT(e_col(5), 0);
  }
};

TEST_F(MipRepresolveCarry, CutsAreCrushedIntoTheNewReducedProblem) {
  // A cut of the shared pool over x0, x1, y and the fixed x5 (at 1), and
  // one of the auxiliary pool over x2, x3 and the fixed x4.
  CutPool *shared = rec->cut_pools->shared;
  ASSERT_NE(shared, nullptr);
  std::vector<int> ind = {0, 1, 6, 5};
  std::vector<double> val = {1, 1, 0.5, 2};
  int32_t dup = 0, slot = 0;
  ASSERT_EQ(cutpool_add_cut(env, shared, 3, 11, 4, CutSense::Less, 5.5, ind.data(), val.data(), &dup, &slot), 0);
  std::vector<int> ind2 = {2, 3, 4};
  std::vector<double> val2 = {1, 1, 3};
  ASSERT_EQ(cutpool_add_cut(env, rec->user_cut_pool, 5, 12, 3, CutSense::Less, 1.0, ind2.data(), val2.data(), &dup,
                            &slot),
            0);
  ASSERT_EQ(mip_represolve(env, lp, nullptr), 0) << errors;
  expect_fixed_columns_gone();
  Problem *e = reduced_of(lp);
  ASSERT_NE(e, nullptr);
  ASSERT_NE(e->mip, nullptr);
  MipSolveRecord *er = e->mip->solve;
  ASSERT_NE(er, nullptr);
  ASSERT_NE(er->cut_pools, nullptr);
  CutPool *carried = cutpool_set_get_pool(er->cut_pools, 0);
  ASSERT_EQ(cutpool_live_count(carried), 1);
  Cut *cut = nullptr;
  ASSERT_EQ(cutpool_get_cut(carried, 0, &cut), 0);
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->type, 3);
  EXPECT_EQ(cut->tag, 11);
  // x0 + x1 + 0.5 y <= 3.5 over E's columns: every point of E on the same
  // side of both forms.
  std::set<int32_t> cols(cut->indices, cut->indices + cut->nnz);
  for (int32_t c : cols) EXPECT_TRUE(c == e_col(0) || c == e_col(1) || c == e_col(6)) << c;
  for (const auto &z : points_of(e, 8)) {
    const std::vector<double> x = uncrush(lp, z);
    double original = 0, crushed = 0;
    for (size_t k = 0; k < ind.size(); ++k) original += val[k] * x[ind[k]];
    for (int32_t k = 0; k < cut->nnz; ++k) crushed += cut->values[k] * z[cut->indices[k]];
    EXPECT_EQ(original <= 5.5 + 1e-9, crushed <= cut->rhs + 1e-9);
  }
  ASSERT_NE(er->user_cut_pool, nullptr);
  EXPECT_EQ(cutpool_live_count(er->user_cut_pool), 1);
}

// Cliques of R over E's columns: each clique's literal set, by kind.
std::set<std::multiset<int32_t>> cliques_of(const CliqueTable *t) {
  std::set<std::multiset<int32_t>> got;
  for (int32_t i = 0; t && i < t->clique_count; ++i)
    got.insert(std::multiset<int32_t>(t->clique_literals[i], t->clique_literals[i] + t->clique_sizes[i]));
  return got;
}

// The cliques R holds in the two tests below.
void add_test_cliques(CliqueTable *t) {
  const int32_t with_zero[] = {1, 2, 5};    // x0, x1, x4 (fixed at 0)
  const int32_t with_one[] = {1, 3, 6};     // x0, x2, x5 (fixed at 1)
  const int32_t row_kind[] = {2, 3, 4};     // a packing clique: E's rows give it
  const int32_t complemented[] = {-1, 4};   // not x0, x3
  const int32_t upper_zero[] = {-5, 3, 4};  // not x4, x2, x3
  ASSERT_EQ(clique_table_add(t, 3, with_zero, CLIQUE_KIND_PROBING, nullptr, nullptr), 0);
  ASSERT_EQ(clique_table_add(t, 3, with_one, CLIQUE_KIND_PROBING, nullptr, nullptr), 0);
  ASSERT_EQ(clique_table_add(t, 3, row_kind, CLIQUE_KIND_PACKING, nullptr, nullptr), 0);
  ASSERT_EQ(clique_table_add(t, 2, complemented, CLIQUE_KIND_GROWN, nullptr, nullptr), 0);
  ASSERT_EQ(clique_table_add(t, 3, upper_zero, CLIQUE_KIND_GROWN, nullptr, nullptr), 0);
}

// With x4 and x5 fixed at a bound, a literal of x4 (lower bound 0) drops out
// and a clique with x5 (lower bound 1) is not carried; packing cliques are
// left to E's rows.
TEST_F(MipRepresolveCarry, CliquesFollowTheLiteralRules) {
  use_own_reduced();
  ASSERT_EQ(clique_table_create(&rec->cliques, 7, 0, nullptr), 0);
  add_test_cliques(rec->cliques);
  ASSERT_EQ(represolve(), 0) << errors;
  expect_fixed_columns_gone();
  for (int j = 0; j < 4; ++j) ASSERT_GE(e_col(j), 0) << j;
  Problem *e = reduced_of(lp);
  ASSERT_TRUE(e && e->mip && e->mip->solve);
  auto lit = [&](int32_t j, bool plain) { return clique_literal_of(e_col(j), plain ? 1 : 0); };
  const std::set<std::multiset<int32_t>> expected = {
      {lit(0, true), lit(1, true)}, {lit(0, false), lit(3, true)}, {lit(2, true), lit(3, true)}};
  EXPECT_EQ(cliques_of(e->mip->solve->cliques), expected);
}

// On the MIP's own reduced problem presolve fixes x4 and x5 at values (not
// at bounds of the model), which no literal rule covers: only the clique
// untouched by them is carried.
TEST_F(MipRepresolveCarry, CliquesWithColumnsFixedAtValuesAreNotCarried) {
  ASSERT_EQ(clique_table_create(&rec->cliques, 7, 0, nullptr), 0);
  add_test_cliques(rec->cliques);
  ASSERT_EQ(represolve(), 0) << errors;
  expect_fixed_columns_gone();
  Problem *e = reduced_of(lp);
  ASSERT_TRUE(e && e->mip && e->mip->solve);
  const std::set<std::multiset<int32_t>> expected = {
      {clique_literal_of(e_col(0), 0), clique_literal_of(e_col(3), 1)}};
  EXPECT_EQ(cliques_of(e->mip->solve->cliques), expected);
}

TEST_F(MipRepresolveCarry, ImplicationsWithinTheBoundsOfTheNewProblemAreSkipped) {
  ASSERT_EQ(impl_table_create_shared(env, rec, r->data->nrows, r->data->ncols), 0);
  ImplicationTable *t = impl_table_of(rec);
  ASSERT_NE(t, nullptr);
  // Without the duplicate index every add is an entry of its own.
  impl_table_index_free(t);
  struct Entry {
    char sense;
    double bound;
    bool carried;
  };
  // y in [0, 10] in E too; premise x0 = 1.
  const Entry entries[] = {{'U', 10 - 1e-7, false}, {'U', 6, true}, {'L', 1e-7, false}, {'L', 2, true}};
  for (const Entry &en : entries)
    ASSERT_EQ(impl_add(t, r->data->lb, r->data->ub, 0, 6, 'C', en.bound, en.sense, 1, 0), 0);
  // A premise the second presolve removes and an implied binary.
  ASSERT_EQ(impl_add(t, r->data->lb, r->data->ub, 5, 6, 'C', 3, 'U', 1, 0), 0);
  ASSERT_EQ(impl_add(t, r->data->lb, r->data->ub, 0, 1, 'B', 0, 'U', 1, 0), 0);
  ASSERT_EQ(mip_represolve(env, lp, nullptr), 0) << errors;
  expect_fixed_columns_gone();
  Problem *e = reduced_of(lp);
  ASSERT_TRUE(e && e->mip && e->mip->solve);
  const int32_t y = e_col(6), x0 = e_col(0);
  ASSERT_GE(y, 0);
  ASSERT_GE(x0, 0);
  ASSERT_EQ(e->data->lb[y], 0.0);
  ASSERT_EQ(e->data->ub[y], 10.0);
  const ImplicationTable *et = impl_table_of(e->mip->solve);
  ASSERT_NE(et, nullptr);
  std::multiset<std::pair<char, double>> got, expected;
  for (int64_t k = 0; k < impl_count(et); ++k) {
    int32_t premise = 0, value = 0, implied = 0;
    char sense = 0;
    double bound = 0;
    uint32_t tag = 0;
    impl_get_entry(et, k, &premise, &value, &implied, &sense, &bound, &tag);
    EXPECT_EQ(premise, x0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(implied, y);
    got.insert({sense, bound});
  }
  for (const Entry &en : entries)
    if (en.carried) expected.insert({en.sense, en.bound});
  EXPECT_EQ(got, expected);
}

// Conflicts move with their columns: a literal failing where x4 is fixed
// drops out, a clause x5 = 1 makes true is satisfied for good.
TEST_F(MipRepresolveCarry, ConflictsAreRewrittenOverTheNewReducedProblem) {
  use_own_reduced();
  if (!rec->conflicts) ASSERT_EQ(conflict_pool_create(env, &rec->conflicts, 7), 0);
  const int32_t kept[] = {0, 1, 4}, satisfied[] = {0, 5};
  const char ones[] = {'1', '1', '1'};
  ASSERT_EQ(conflict_pool_add(env, rec->conflicts, 3, kept, nullptr, ones, nullptr), 0);
  ASSERT_EQ(conflict_pool_add(env, rec->conflicts, 2, satisfied, nullptr, ones, nullptr), 0);
  ASSERT_EQ(represolve(), 0) << errors;
  expect_fixed_columns_gone();
  Problem *e = reduced_of(lp);
  ASSERT_TRUE(e && e->mip && e->mip->solve && e->mip->solve->conflicts);
  const ConflictPool *pool = e->mip->solve->conflicts;
  ASSERT_EQ(conflict_pool_count(pool), 1);
  std::multiset<int32_t> cols(pool->literal_column + pool->conflict_begin[0],
                              pool->literal_column + pool->conflict_end[0]);
  EXPECT_EQ(cols, (std::multiset<int32_t>{e_col(0), e_col(1)}));
}

// The second presolve runs with PRELINEAR 0 only when cuts are carried: the
// record's linear-reduction setting, OR-ed over both presolves, shows the
// value it ran with when the first one ran with 0.
TEST_F(MipRepresolve, SecondPresolveKeepsLinearReductionsOnlyWhenCutsAreCarried) {
  for (bool cuts : {false, true}) {
    SCOPED_TRACE(cuts ? "with cuts" : "without cuts");
    ZRVfreeprob(env, &lp);
    int st = 0;
    lp = ZRVcreateprob(env, &st, "p");
    build_hand(lp);
    {
      ParamRunScope linear_off(env);
      linear_off.set(kParamPrelinear, 0);
      ASSERT_EQ(mip_presolve(env, lp, kNoReductions), 0);
    }
    ASSERT_EQ(lp->presolve->linear, 0);
    Problem *r = reduced_of(lp);
    ASSERT_NE(r, nullptr);
    if (cuts) {
      make_search_records(env, r);
      std::vector<int> ind = {0, 1};
      std::vector<double> val = {1, 1};
      int32_t dup = 0, slot = 0;
      ASSERT_EQ(cutpool_add_cut(env, r->mip->solve->cut_pools->shared, 3, 0, 2, CutSense::Less, 1, ind.data(),
                                val.data(), &dup, &slot),
                0);
    }
    ASSERT_EQ(mip_represolve(env, lp, nullptr), 0) << errors;
    EXPECT_EQ(lp->presolve->linear, cuts ? 0 : 1);
    EXPECT_EQ(kParamPrelinear.get(env), 1);
  }
}

// The statuses of the checks, and the parameters the call may change for
// the second presolve back at the user's values after every call.
TEST_F(MipRepresolve, ChecksAnswerWithTheirStatusesAndLeaveTheParametersAsTheyWere) {
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PRELINEAR, 1), 0);
  ParamRunScope run(env);
  run.set(kParamRangeMerge, 1);
  run.set(kParamVectorGrouping, 2);
  auto params_kept = [&](const char *what) {
    int prelinear = -1;
    EXPECT_EQ(ZRVgetintparam(env, ZRV_PARAM_PRELINEAR, &prelinear), 0);
    EXPECT_EQ(prelinear, 1) << what;
    EXPECT_EQ(kParamPrelinear.get(env), 1) << what;
    EXPECT_EQ(kParamRangeMerge.get(env), 1) << what;
    EXPECT_EQ(kParamVectorGrouping.get(env), 2) << what;
  };
  // An LP problem, and the hand MIP beside it.
  int st = 0;
  ZRVLPptr lpprob = ZRVcreateprob(env, &st, "lp");
  std::vector<double> obj = {1}, lb = {0}, ub = {1};
  ASSERT_EQ(ZRVnewcols(env, lpprob, 1, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
  build_hand(lp);

  EXPECT_EQ(mip_represolve(nullptr, lp, nullptr), ZRVERR_NO_ENVIRONMENT);
  EXPECT_EQ(mip_represolve(env, nullptr, nullptr), ZRVERR_NOT_SINGLE_PROBLEM);
  EXPECT_EQ(mip_represolve(env, lpprob, nullptr), ZRVERR_NOT_MIP);
  params_kept("checks");
  // Without a record the call is the first presolve.
  ASSERT_EQ(mip_represolve(env, lp, nullptr), 0) << errors;
  ASSERT_NE(lp->presolve, nullptr);
  params_kept("first presolve");
  EXPECT_EQ(mip_represolve(env, lp, lpprob), ZRVERR_NOT_MIP);
  // A MIP of another column count does not fit the record.
  ZRVLPptr other = ZRVcreateprob(env, &st, "other");
  std::vector<double> o2 = {1, 1}, l2 = {0, 0}, u2 = {1, 1};
  std::string t2 = "BB";
  ASSERT_EQ(ZRVnewcols(env, other, 2, o2.data(), l2.data(), u2.data(), t2.data(), nullptr), 0);
  ASSERT_EQ(lp_flush_pending(env, other), 0);
  Problem *r = reduced_of(lp);
  ASSERT_NE(r, nullptr);
  if (r->data->ncols != 2) {
    EXPECT_EQ(mip_represolve(env, lp, other), ZRVERR_REDUCED_MISMATCH);
  }
  // A reduced problem with cuts (PRELINEAR goes to 0 for the second
  // presolve) that already holds a presolve record: nothing changes.
  make_search_records(env, r);
  std::vector<int> ind = {0};
  std::vector<double> val = {1};
  int32_t dup = 0, slot = 0;
  ASSERT_EQ(cutpool_add_cut(env, r->mip->solve->cut_pools->shared, 3, 0, 1, CutSense::Less, 1, ind.data(),
                            val.data(), &dup, &slot),
            0);
  ASSERT_EQ(mip_presolve(env, r, kNoReductions), 0);
  ASSERT_NE(r->presolve, nullptr);
  const int32_t cols = lp->presolve->col_count;
  EXPECT_EQ(mip_represolve(env, lp, nullptr), ZRVERR_REDUCED_MISMATCH);
  EXPECT_EQ(reduced_of(lp), r);
  EXPECT_EQ(lp->presolve->col_count, cols);
  params_kept("presolved reduced problem");
  // With R's own record gone the cuts are carried and the parameters still
  // come back.
  presolve_free_data(env, r);
  EXPECT_EQ(mip_represolve(env, lp, nullptr), 0) << errors;
  params_kept("carried cuts");
  ZRVfreeprob(env, &other);
  ZRVfreeprob(env, &lpprob);
}

// E solved as a MIP of its own and uncrushed through the folded record
// reaches the published optimum on the model's data.
void MipRepresolve::expect_represolved_optima(const std::vector<const char *> &models) {
  for (const char *name : models) {
    SCOPED_TRACE(name);
    if (!load(name)) GTEST_SKIP() << "no MIPLIB 3 data (ZARNO_TEST_DATA)";
    ModelData md;
    md.read(env, lp);
    ASSERT_EQ(mip_presolve(env, lp, kFullReductions), 0) << errors;
    ASSERT_EQ(mip_represolve(env, lp, nullptr), 0) << errors;
    solve_reduced_and_map_back(env, lp, reduced_of(lp), md, miplib3_optimum(name), name, errors);
    EXPECT_EQ(error_lines(), 0) << errors;
  }
}

TEST_F(MipRepresolve, NewReducedProblemSolvesToThePublishedOptimum) { expect_represolved_optima({"p0201"}); }

// The larger models (optimized builds only).
TEST_F(MipRepresolve, NewReducedProblemsOfLargerModelsSolveToThePublishedOptima) {
  expect_represolved_optima({"bell3a", "vpm1"});
}

}  // namespace
