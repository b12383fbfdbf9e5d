// The MIP data record of a problem: replacing it, failed creation, symmetry
// data shared with worker copies, column classes, and the MIP parts of the
// model data under cloning. Then the index checks, deletions and queries of
// sets and orders that must hold whatever the data-check parameter says.
#include "alloc_failure.h"
#include "mip/data/column_classes.h"
#include "mip/data/symmetry_patterns.h"
#include "mip/run/solve_record.h"
#include "mip_fixture.h"
#include "model/edit.h"

namespace {

using MipDataTest = MipTest;

TEST_F(MipDataTest, CreateReplacesTheRecordAndFailsWhole) {
  add_cols(3);
  char types[3] = {'I', 'I', 'B'};
  ASSERT_EQ(ZRVcopyctype(env, lp, types), 0);
  int cols[2] = {0, 2};
  ASSERT_EQ(ZRVcopyorder(env, lp, 2, cols, nullptr, nullptr), 0);
  ASSERT_NE(lp->mip, nullptr);
  ASSERT_NE(lp->mip->order, nullptr);
  lp->mip->solve = mipdata_solve_record_create(env, lp, nullptr);
  ASSERT_EQ(mipdata_create(env, lp), 0);  // the old order and solve state are freed (the sanitizer checks)
  EXPECT_EQ(lp->mip->order, nullptr);
  EXPECT_EQ(lp->mip->solve, nullptr);
  EXPECT_EQ(lp->mip->own_mutex, &lp->mip->mutex);
  EXPECT_GE(lp->mip->thread_count, 1);
  EXPECT_EQ(mipdata_create(env, nullptr), 1004);

  // Each allocation of the creation failing leaves the problem without a
  // record (the record itself, then its attachment).
  for (int nth = 1; nth <= 2; ++nth) {
    int st;
    {
      FailAllocation fail(nth);
      st = mipdata_create(env, lp);
      ASSERT_TRUE(fail.fired());
    }
    EXPECT_EQ(st, 1001) << nth;
    EXPECT_EQ(lp->mip, nullptr) << nth;
  }
  MipData *copy = nullptr;
  ASSERT_EQ(mipdata_create_clone(env, &copy), 0);
  EXPECT_EQ(copy->sharers, 0);
  EXPECT_EQ(mipdata_create_clone(env, nullptr), 1004);
  pthread_mutex_destroy(&copy->mutex);
  mem_free(&copy);
}

// A worker copy holds a share of its parent's symmetry record; freeing the
// copy's problem gives the share back and leaves the record to the parent.
TEST_F(MipDataTest, WorkerCopiesShareTheParentsSymmetryData) {
  ASSERT_EQ(mipdata_create(env, lp), 0);
  MipData *parent = lp->mip;
  int st = -1;
  ZRVLPptr worker_a = ZRVcreateprob(env, &st, "a"), worker_b = ZRVcreateprob(env, &st, "b");
  ASSERT_EQ(mipdata_create(env, worker_a), 0);
  ASSERT_EQ(mipdata_create(env, worker_b), 0);
  mipdata_share_symmetry(parent, worker_a->mip);  // no symmetry data yet: nothing shared
  EXPECT_EQ(worker_a->mip->symmetry, nullptr);
  EXPECT_EQ(worker_a->mip->parent_mutex, nullptr);
  EXPECT_EQ(parent->sharers, 0);

  auto *sym = static_cast<SymmPatternSet *>(mem_calloc(1, sizeof(SymmPatternSet)));
  mipdata_replace_symmetry(parent, sym);
  EXPECT_EQ(parent->symmetry_view, sym);
  mipdata_share_symmetry(parent, worker_a->mip);
  mipdata_share_symmetry(parent, worker_b->mip);
  EXPECT_EQ(parent->sharers, 2);
  EXPECT_EQ(worker_a->mip->symmetry, sym);
  EXPECT_EQ(worker_a->mip->symmetry_view, sym);
  EXPECT_EQ(worker_a->mip->parent_mutex, &parent->mutex);
  EXPECT_EQ(worker_a->mip->sharers, 0);

  ZRVfreeprob(env, &worker_a);
  EXPECT_EQ(parent->sharers, 1);
  EXPECT_EQ(parent->symmetry, sym);
  mipdata_release_symmetry(worker_b->mip);
  EXPECT_EQ(parent->sharers, 0);
  EXPECT_EQ(worker_b->mip->symmetry, nullptr);
  EXPECT_EQ(worker_b->mip->parent_mutex, nullptr);
  ZRVfreeprob(env, &worker_b);
  mipdata_release_symmetry(nullptr);
  // A change of the model's bounds drops the symmetry data found for it.
  add_cols(2);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  mipdata_replace_symmetry(parent, static_cast<SymmPatternSet *>(mem_calloc(1, sizeof(SymmPatternSet))));
  int j = 0;
  char lu = 'U';
  double bound = 2.0;
  ASSERT_EQ(ZRVchgbds(env, lp, 1, &j, &lu, &bound), 0);
  EXPECT_EQ(parent->symmetry, nullptr);
  EXPECT_EQ(parent->symmetry_view, nullptr);
  mipdata_replace_symmetry(parent, static_cast<SymmPatternSet *>(mem_calloc(1, sizeof(SymmPatternSet))));
  // The parent frees its own record with the problem (the sanitizer checks).
}

TEST_F(MipDataTest, ColumnClassesAreMadeWholeOrNotAtAll) {
  add_cols(5);
  ASSERT_EQ(lp_flush_pending(env, lp), 0);
  EXPECT_EQ(mipdata_colclass_create(lp), 1004);  // no MIP data
  EXPECT_EQ(mipdata_colclass_create(nullptr), 1004);
  ASSERT_EQ(mipdata_create(env, lp), 0);
  ASSERT_EQ(mipdata_colclass_create(lp), 0);
  ColumnClasses *c = lp->mip->col_classes;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->class_count, 12);
  EXPECT_EQ(c->row_status_bits, 0);
  EXPECT_EQ(c->value_range, 0);
  for (int32_t *a : {c->class_start, c->class_size, c->class_words, c->column_order, c->column_position})
    EXPECT_NE(a, nullptr);
  for (int32_t *a : {c->root_lower, c->root_range, c->lower_offsets, c->upper_offsets, c->list_positions,
                     c->int_work})
    EXPECT_EQ(a, nullptr);
  ASSERT_NE(c->changes, nullptr);
  EXPECT_EQ(mipdata_bdlist_count(c->changes), 0);
  c->column_position[4] = 4;  // the arrays hold one entry per column
  ASSERT_EQ(mipdata_bdlist_add(c->changes, 1, 'L', 'I', nullptr, 1.0), 0);
  ASSERT_EQ(mipdata_colclass_create(lp), 0);  // the old record goes (the sanitizer checks)
  for (int nth = 1; nth <= 7; ++nth) {
    int st;
    {
      FailAllocation fail(nth);
      st = mipdata_colclass_create(lp);
      ASSERT_TRUE(fail.fired()) << nth;
    }
    EXPECT_EQ(st, 1001) << nth;
    EXPECT_EQ(lp->mip->col_classes, nullptr) << nth;
  }
  ASSERT_EQ(mipdata_colclass_create(lp), 0);
  mipdata_colclass_free(&lp->mip->col_classes);
  EXPECT_EQ(lp->mip->col_classes, nullptr);
  mipdata_colclass_free(nullptr);
}

TEST_F(MipDataTest, ColumnTypesOfTheModelData) {
  add_cols(4);
  // Column types installed at creation: all 'C' give an integer count of 0.
  auto *all_c = static_cast<char *>(mem_alloc(static_cast<uint64_t>(lp->data->colcap > 4 ? lp->data->colcap : 4)));
  memset(all_c, 'C', 4);
  ASSERT_EQ(mipdata_install_ctype(env, lp, all_c), 0);
  EXPECT_EQ(lp->data->nint, 0);
  EXPECT_EQ(lp->probtype, PROBTYPE_MILP);

  // A source that is not a MIP copies nothing into a clone, even with types.
  int st = -1;
  ZRVLPptr lp_only = ZRVcreateprob(env, &st, "lp");
  std::vector<double> z(4, 0.0);
  ASSERT_EQ(ZRVnewcols(env, lp_only, 4, z.data(), z.data(), nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(lp_flush_pending(env, lp_only), 0);
  ASSERT_EQ(mipdata_create_ctype(env, lp_only), 0);
  lp_only->data->ctype[1] = 'I';
  ASSERT_EQ(lp_only->probtype, PROBTYPE_LP);
  ZRVLPptr target = ZRVcreateprob(env, &st, "t");
  ASSERT_EQ(ZRVnewcols(env, target, 4, z.data(), z.data(), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(mipdata_clone_mip_parts(env, target, lp_only), 0);
  EXPECT_EQ(target->data->ctype, nullptr);
  ZRVfreeprob(env, &target);
  ZRVfreeprob(env, &lp_only);
}

// Deleting sets by range merges pending changes and drops what the solver
// kept of the model, exactly as deleting them by flags does.
TEST_F(MipDataTest, DeletingSetsByRangeOrFlagsFlushesAndInvalidates) {
  struct Case {
    const char *what;
    int (*remove)(ZRVENVptr env, ZRVLPptr lp);
  } cases[] = {
      {"range", [](ZRVENVptr e, ZRVLPptr p) { return ZRVdelsos(e, p, 0, 0); }},
      {"flags",
       [](ZRVENVptr e, ZRVLPptr p) {
         int flags[2] = {1, 0};
         return ZRVdelsetsos(e, p, flags);
       }},
  };
  for (const Case &k : cases) {
    ZRVfreeprob(env, &lp);
    int st = -1;
    lp = ZRVcreateprob(env, &st, "p");
    add_cols(4);
    char types[2] = {'1', '1'};
    int beg[2] = {0, 2}, ind[4] = {0, 1, 2, 3};
    double wt[4] = {1, 2, 1, 2};
    ASSERT_EQ(ZRVcopysos(env, lp, 2, 4, types, beg, ind, wt, nullptr), 0);
    ASSERT_NE(lp->mip, nullptr);
    lp->mip->solve = mipdata_solve_record_create(env, lp, nullptr);  // the state a run left
    double o = 0, l = 0, u = 1;
    char c = 'B';
    ASSERT_EQ(ZRVEcacheNewCols(env, lp, 1, &o, &l, &u, &c, nullptr), 0);
    ASSERT_EQ(lp->data->ncols, 4);
    ASSERT_EQ(k.remove(env, lp), 0) << k.what;
    EXPECT_EQ(lp->data->ncols, 5) << k.what;            // the pending column was merged
    EXPECT_EQ(lp->mip->solve, nullptr) << k.what;       // the run's state is gone
    EXPECT_EQ(ZRVgetnumsos(env, lp), 1) << k.what;
    SetsRead r = read_sets(env, lp);
    EXPECT_EQ(r.members, (std::vector<int>{2, 3})) << k.what;
  }
}

// Indices that would be stored are checked with the data check off: set
// members, order columns and renamed sets.
TEST_F(MipDataTest, IndicesAreCheckedWithoutTheDataCheck) {
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_DATACHECK, 0), 0);
  add_cols(3);
  char types[3] = {'I', 'I', 'I'};
  ASSERT_EQ(ZRVcopyctype(env, lp, types), 0);
  char t = '1';
  int beg = 0, good[2] = {0, 1};
  double wt[2] = {1, 2};
  auto reset = [&]() {
    ASSERT_EQ(ZRVcopysos(env, lp, 1, 2, &t, &beg, good, wt, nullptr), 0);
    ASSERT_EQ(ZRVcopyorder(env, lp, 2, good, nullptr, nullptr), 0);
  };
  struct Case {
    const char *what;
    int want;
    bool sets_left, order_left;
    int (*call)(ZRVENVptr env, ZRVLPptr lp);
  } cases[] = {
      {"set member beyond the columns", 1201, false, true,
       [](ZRVENVptr e, ZRVLPptr p) {
         char ty = '1';
         int b = 0, m[2] = {0, 3};
         double w[2] = {1, 2};
         return ZRVaddsos(e, p, 1, 2, &ty, &b, m, w, nullptr);
       }},
      {"negative set member", 1201, false, true,
       [](ZRVENVptr e, ZRVLPptr p) {
         char ty = '2';
         int b = 0, m[2] = {-1, 2};
         double w[2] = {1, 2};
         return ZRVcopysos(e, p, 1, 2, &ty, &b, m, w, nullptr);
       }},
      {"order column beyond the columns", 1201, true, false,
       [](ZRVENVptr e, ZRVLPptr p) {
         int c[2] = {1, 3};
         return ZRVcopyorder(e, p, 2, c, nullptr, nullptr);
       }},
      {"negative order column", 1201, true, false,
       [](ZRVENVptr e, ZRVLPptr p) {
         int c[1] = {-1};
         return ZRVcopyorder(e, p, 1, c, nullptr, nullptr);
       }},
      {"renamed set beyond the sets", 1203, true, true,
       [](ZRVENVptr e, ZRVLPptr p) {
         int which[1] = {1};
         const char *nm[1] = {"x"};
         return ZRVEchgsosname(e, p, 1, which, const_cast<char **>(nm));
       }},
      {"negative renamed set", 1203, true, true,
       [](ZRVENVptr e, ZRVLPptr p) {
         int which[1] = {-1};
         const char *nm[1] = {"x"};
         return ZRVEchgsosname(e, p, 1, which, const_cast<char **>(nm));
       }},
  };
  for (const Case &k : cases) {
    reset();
    EXPECT_EQ(k.call(env, lp), k.want) << k.what;
    EXPECT_EQ(ZRVgetnumsos(env, lp), k.sets_left ? 1 : 0) << k.what;
    EXPECT_EQ(lp->mip->order != nullptr, k.order_left) << k.what;
    if (k.sets_left) {
      const SosStore *s = lp->data->sos;
      for (int64_t q = 0; q < s->begins[s->count]; ++q) EXPECT_TRUE(s->members[q] >= 0 && s->members[q] < 3);
    }
  }
}

// The values of an order under the data check, and the order queries.
TEST_F(MipDataTest, OrderValuesAndQueries) {
  add_cols(3);
  char types[3] = {'I', 'B', 'I'};
  ASSERT_EQ(ZRVcopyctype(env, lp, types), 0);
  int cols[2] = {0, 2}, prio[2] = {4, 1}, dir[2] = {1, -1};
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_DATACHECK, 1), 0);
  struct Case {
    const char *what;
    int cols[2], prio[2], dir[2], want;
  } cases[] = {
      {"repeated column", {2, 2}, {1, 1}, {0, 0}, 1222},
      {"negative priority", {0, 2}, {1, -1}, {0, 0}, 3006},
      {"direction 2", {0, 2}, {1, 1}, {0, 2}, 3007},
  };
  for (const Case &k : cases) {
    ASSERT_EQ(ZRVcopyorder(env, lp, 2, cols, prio, dir), 0);
    EXPECT_EQ(ZRVcopyorder(env, lp, 2, const_cast<int *>(k.cols), const_cast<int *>(k.prio),
                           const_cast<int *>(k.dir)),
              k.want)
        << k.what;
    EXPECT_EQ(lp->mip->order, nullptr) << k.what;  // no part of an order is left
  }
  ASSERT_EQ(ZRVcopyorder(env, lp, 2, cols, prio, dir), 0);
  int count = -1, surplus = 0, c[2], p[2], d[2];
  ASSERT_EQ(ZRVgetorder(env, lp, &count, c, p, d, 2, &surplus), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(p[0], 4);
  EXPECT_EQ(d[1], -1);
  const int before = error_lines();
  EXPECT_EQ(ZRVgetorder(env, lp, &count, c, p, d, 0, &surplus), 1207);
  EXPECT_EQ(surplus, -2);
  EXPECT_EQ(error_lines(), before);  // space 0 asks for the size without a message
  EXPECT_EQ(ZRVgetorder(env, lp, &count, c, p, d, 2, nullptr), 1004);
  ASSERT_EQ(ZRVcopyorder(env, lp, 0, cols, nullptr, nullptr), 0);  // count 0 removes the order
  EXPECT_EQ(ZRVgetorder(env, lp, &count, c, p, d, 2, &surplus), 3016);
  EXPECT_EQ(ZRVcopyorder(env, lp, -1, cols, nullptr, nullptr), 1003);

  // Set queries: an unknown name, and the body's own answer when the
  // problem cannot be resolved (callers inside the library reach it
  // without the exported checks).
  char t = '1';
  int beg = 0, m[2] = {0, 2};
  double w[2] = {1, 2};
  const char *nm[1] = {"only"};
  ASSERT_EQ(ZRVcopysos(env, lp, 1, 2, &t, &beg, m, w, const_cast<char **>(nm)), 0);
  int twice[2] = {0, 0};
  const char *two[2] = {"x", "y"};
  EXPECT_EQ(ZRVEchgsosname(env, lp, 2, twice, const_cast<char **>(two)), 1222);  // under the data check
  EXPECT_STREQ(mipdata_get_sos_name(env, lp, 0), "only");
  ASSERT_EQ(ZRVdelnames(env, lp), 0);
  EXPECT_STREQ(mipdata_get_sos_name(env, lp, 0), "s1");
  EXPECT_STREQ(mipdata_get_sos_name(nullptr, nullptr, 41), "s42");
  ASSERT_EQ(ZRVEchgsosname(env, lp, 1, &beg, const_cast<char **>(nm)), 0);
  int index = -1;
  EXPECT_EQ(ZRVgetsosindex(env, lp, "other", &index), 1210);
  EXPECT_EQ(ZRVgetsosindex(env, lp, "only", &index), 0);
  EXPECT_EQ(index, 0);
  int64_t n = -1, space_left = -1, sbeg[1];
  int32_t mem[2];
  double wts[2];
  char st[1];
  EXPECT_EQ(mipdata_get_sos(nullptr, lp, &n, st, sbeg, mem, wts, 2, &space_left, 0, 0), 1002);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(space_left, 0);
  ASSERT_EQ(mipdata_get_sos(env, lp, &n, st, sbeg, mem, wts, 2, &space_left, 0, 0), 0);
  EXPECT_EQ(n, 2);
}

// The order-file entries take their file names as constant strings.
TEST_F(MipDataTest, OrderFileEntriesTakeConstantFileNames) {
  add_cols(2);
  char types[2] = {'I', 'I'};
  ASSERT_EQ(ZRVcopyctype(env, lp, types), 0);
  const char *name = "order.ord";
  int count = 0;
  EXPECT_EQ(ZRVordwrite(env, lp, name), 3016);  // no order, none to be made
  EXPECT_EQ(ZRVreadcopyorder(env, lp, name), 1423);
  EXPECT_EQ(ZRVordread(env, name, 0, nullptr, &count, nullptr, nullptr, nullptr), 1004);
}

}  // namespace
