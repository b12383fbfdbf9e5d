// Worker copies of a MIP problem: clone environments and what they inherit,
// clone logs under ZRV_PARAM_CLONELOG, a worker's own node LP and MIP data,
// basis and solved-problem copies, and set-record copies.
#include "mip/run/worker_problem_clone.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <utility>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "alloc_failure.h"
#include "mip/data/bound_change_list.h"
#include "mip/data/column_class_fill.h"
#include "mip/run/solve_record.h"
#include "mip/data/working_copies.h"
#include "mip_fixture.h"
#include "model/edit.h"
#include "runtime/callbacks.h"
#include "runtime/channel.h"
#include "runtime/nameset.h"
#include "runtime/params.h"
#include "test_tmp.h"

namespace {

std::string file_text(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool file_exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

int count_of(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

int info_cb(Environment *, void *, int, void *) { return 0; }

class CloneTest : public MipTest {
 protected:
  FILE *parent_log = nullptr;

  void TearDown() override {
    mip_free_clone_envs(env);
    if (parent_log) {
      msg_set_log_file(env, nullptr);
      std::fclose(parent_log);
    }
    MipTest::TearDown();
  }

  // max 3x0 + 2x1 + 4x2 + x3 over binaries x0, x1, an integer x2 in [0, 5]
  // and a continuous x3 in [0, 10], with x0 + x1 + x2 + x3 <= 6 and
  // x0 + 2 x2 - x3 >= 1; then the run's records: control, solve record,
  // node problem and filled column classes.
  void build_mip() {
    double obj[4] = {3, 2, 4, 1}, lb[4] = {0, 0, 0, 0}, ub[4] = {1, 1, 5, 10};
    char types[4] = {'B', 'B', 'I', 'C'};
    ASSERT_EQ(ZRVnewcols(env, lp, 4, obj, lb, ub, types, nullptr), 0);
    double rhs[2] = {6, 1};
    char sense[2] = {'L', 'G'};
    int beg[2] = {0, 4}, ind[7] = {0, 1, 2, 3, 0, 2, 3};
    double val[7] = {1, 1, 1, 1, 1, 2, -1};
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 2, 7, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
    ASSERT_EQ(lp_flush_pending(env, lp), 0);
    ASSERT_EQ(lp_mip_record_ensure(env, lp), 0);
    ASSERT_EQ(mip_control_create(env, lp), 0);
    ASSERT_EQ(mipdata_solve_state_setup(env, lp, 0, 1, nullptr), 0);
    ASSERT_EQ(mipdata_create_node_problem(env, lp), 0);
    ASSERT_EQ(mipdata_colclass_create(lp), 0);
    ASSERT_EQ(mip_colclass_fill(env, lp, lp->mip->col_classes), 0);
  }

  // Opens worker i in clone i and frees its copies again.
  int open_and_close(int i, int open_log) {
    Problem *copy = nullptr;
    MipData *mip = nullptr;
    Environment *clone = env->clones[i];
    int st = mip_clone_worker_open(env, lp, clone, &copy, &mip, i, open_log);
    mipdata_clone_free(&mip, lp->data->ncols, nullptr);
    lp_free(clone, &copy);
    return st;
  }

  void set_workdir(const std::string &dir) { ASSERT_EQ(ZRVsetstrparam(env, ZRV_PARAM_WORKDIR, dir.c_str()), 0); }

  void give_parent_log(const std::string &path) {
    parent_log = std::fopen(path.c_str(), "w");
    ASSERT_NE(parent_log, nullptr);
    ASSERT_EQ(msg_set_log_file(env, parent_log), 0);
  }
};

// ---------------------------------------------------------------------------
// Clone environments.

TEST_F(CloneTest, ClonesInheritTheParentsViewAndGiveBackTheirTime) {
  build_mip();
  ASSERT_EQ(env_set_info_callback(env, info_cb, this), 0);
  env->current_lp = lp;
  give_parent_log(test_tmp_path("parent.log"));
  ASSERT_EQ(mip_clone_envs(env, 3), 0);
  env->current_lp = nullptr;
  for (int i = 0; i < 3; ++i) {
    Environment *c = env->clones[i];
    EnvCallbackFn fn = nullptr;
    void *handle = nullptr;
    env_get_info_callback(c, &fn, &handle);
    // Only clone 0 calls the informational callback.
    EXPECT_EQ(fn != nullptr, i == 0) << i;
    EXPECT_EQ(c->current_lp, lp) << i;
    FILE *f = nullptr;
    msg_get_log_file(c, &f);
    EXPECT_EQ(f, nullptr) << i;
  }
  // The parent's deterministic time after the parallel phase is the largest
  // of the clones' times, whichever clone did the most.
  tick_add(env_counter(env->clones[2]), 7000);
  tick_add(env_counter(env->clones[1]), 3000);
  const uint64_t most = env_counter(env->clones[2])->count;
  ASSERT_GT(most, env_counter(env)->count);
  // A clone that writes into the parent's own log file leaves it open for
  // the parent.
  ASSERT_EQ(msg_set_log_file(env->clones[1], parent_log), 0);
  mip_free_clone_envs(env);
  EXPECT_EQ(env_counter(env)->count, most);
  EXPECT_GT(std::fprintf(parent_log, "still open\n"), 0);
  EXPECT_EQ(std::fflush(parent_log), 0);
}

// ---------------------------------------------------------------------------
// Clone logs.

TEST_F(CloneTest, CloneLogsFollowTheSetting) {
  build_mip();
  struct Case {
    const char *what;
    int clonelog;
    bool parent_has_log;
    int open_log;
    bool unreachable_dir;
    bool written;
    bool empty_dir = false;  // run from the case's folder with WORKDIR ""
  };
  const Case cases[] = {
      {"-1 never, even with a log file", -1, true, 1, false, false},
      {"0 without a log file", 0, false, 1, false, false},
      {"0 with a log file", 0, true, 1, false, true},
      {"1 always", 1, false, 1, false, true},
      {"not asked for by the caller", 1, true, 0, false, false},
      {"a folder that does not exist is skipped", 1, false, 1, true, false},
      {"an empty folder name is the current folder", 1, false, 1, false, true, true},
  };
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  int k = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = test_tmp_dir() + "case" + std::to_string(k++);
    mkdir(dir.c_str(), 0755);
    for (int i = 0; i < 2; ++i) std::remove((dir + "/clone" + std::to_string(i) + ".log").c_str());
    set_workdir(c.empty_dir ? "" : c.unreachable_dir ? dir + "/missing/deeper" : dir);
    if (c.empty_dir) ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CLONELOG, c.clonelog), 0);
    if (c.parent_has_log) give_parent_log(dir + "/parent.log");
    ASSERT_EQ(mip_clone_envs(env, 2), 0);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(open_and_close(i, c.open_log), 0);
    mip_free_clone_envs(env);
    ASSERT_EQ(chdir(cwd), 0);
    for (int i = 0; i < 2; ++i) {
      const std::string path = dir + "/clone" + std::to_string(i) + ".log";
      ASSERT_EQ(file_exists(path), c.written) << path;
      if (!c.written) continue;
      const std::string text = file_text(path);
      const std::string header = "\nLog for 'p' Clone_" + std::to_string(i) + " (V" + ENV_VERSION_TEXT + ") ";
      EXPECT_EQ(text.rfind(header, 0), 0u) << text;
      EXPECT_EQ(count_of(text, "Log for"), 1) << text;
    }
    if (parent_log) {
      msg_set_log_file(env, nullptr);
      std::fclose(parent_log);
      parent_log = nullptr;
    }
  }
}

TEST_F(CloneTest, ALaterRunAppendsWithoutANewHeader) {
  build_mip();
  const std::string dir = test_tmp_dir();
  std::remove((dir + "clone0.log").c_str());
  set_workdir(dir);
  ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_CLONELOG, 1), 0);
  for (int run = 0; run < 3; ++run) {
    lp->mip->solve->run_number = run;
    ASSERT_EQ(mip_clone_envs(env, 1), 0);
    Problem *copy = nullptr;
    MipData *mip = nullptr;
    Environment *clone = env->clones[0];
    ASSERT_EQ(mip_clone_worker_open(env, lp, clone, &copy, &mip, 0, 1), 0);
    msg_printf(clone->chan_log, "run %d\n", run);
    mipdata_clone_free(&mip, 4, nullptr);
    lp_free(clone, &copy);
    mip_free_clone_envs(env);
  }
  const std::string text = file_text(dir + "clone0.log");
  EXPECT_EQ(count_of(text, "Log for 'p' Clone_0"), 1) << text;
  const size_t r0 = text.find("run 0\n"), r1 = text.find("run 1\n"), r2 = text.find("run 2\n");
  ASSERT_NE(r0, std::string::npos) << text;
  EXPECT_LT(text.find("Log for"), r0);
  EXPECT_LT(r0, r1);
  EXPECT_LT(r1, r2);
  EXPECT_NE(r2, std::string::npos);
}

// ---------------------------------------------------------------------------
// A worker's copies.

TEST_F(CloneTest, WorkerGetsItsOwnNodeLpAndMipData) {
  build_mip();
  MipControl *own = lp->mip->control;
  own->heur_weight[5] = 0.1;
  own->col_priority = static_cast<int32_t *>(mem_calloc(4, sizeof(int32_t)));
  own->col_priority[2] = 7;
  ASSERT_EQ(mipdata_bdlist_add(own->node_changes, 2, 'U', 'I', nullptr, 3), 0);
  ASSERT_EQ(mip_clone_envs(env, 2), 0);
  Environment *clone = env->clones[1];
  Problem *copy = nullptr;
  MipData *mip = nullptr;
  ASSERT_EQ(mip_clone_worker_open(env, lp, clone, &copy, &mip, 1, 1), 0);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(mip, nullptr);
  // The node LP copy is registered with the worker's clone, not another.
  EXPECT_NE(copy, lp->node);
  EXPECT_TRUE(env_holds_object(clone, ENV_OBJ_PROBLEM, copy));
  EXPECT_FALSE(env_holds_object(env->clones[0], ENV_OBJ_PROBLEM, copy));
  EXPECT_EQ(copy->data->nrows, lp->node->data->nrows);
  EXPECT_EQ(copy->data->ncols, 4);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(copy->data->ub[j], lp->node->data->ub[j]);
  if (lp->node->heur_record) {
    ASSERT_NE(copy->heur_record, nullptr);
    EXPECT_NE(copy->heur_record, lp->node->heur_record);
    EXPECT_EQ(copy->heur_record->index, -1);
  }
  // A worker control record: own arrays, the node's changes and the
  // priorities, heuristic weights as new, a copy of the conflict store.
  MipControl *w = mip->control;
  ASSERT_NE(w, nullptr);
  EXPECT_NE(w, own);
  EXPECT_NE(w->scratch, own->scratch);
  EXPECT_NE(w->node_x, own->node_x);
  EXPECT_EQ(w->heur_weight[5], 0.8);
  ASSERT_NE(w->conflicts, nullptr);
  EXPECT_NE(w->conflicts, own->conflicts);
  EXPECT_EQ(w->pending_cuts, nullptr);
  ASSERT_NE(w->col_priority, nullptr);
  EXPECT_NE(w->col_priority, own->col_priority);
  EXPECT_EQ(w->col_priority[2], 7);
  ASSERT_EQ(mipdata_bdlist_count(w->node_changes), 1);
  EXPECT_EQ(w->node_changes->values[0], 3);
  // Column classes: same contents, own arrays.
  const ColumnClasses *a = lp->mip->col_classes, *b = mip->col_classes;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->class_count, a->class_count);
  EXPECT_EQ(b->value_bits, a->value_bits);
  EXPECT_NE(b->column_order, a->column_order);
  for (int k = 0; k <= a->class_count; ++k) EXPECT_EQ(b->class_start[k], a->class_start[k]);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(b->column_position[j], a->column_position[j]);
  const int bounded = a->class_start[a->class_count - 1] - a->class_start[2];
  ASSERT_EQ(bounded, 1);  // x2 in [0, 5]
  EXPECT_EQ(b->root_lower[0], 0);
  EXPECT_EQ(b->root_range[0], 5);
  EXPECT_NE(b->changes, a->changes);
  // The copy is no longer the parent's: changing it leaves the parent alone.
  b->column_position[0] = 99;
  EXPECT_NE(a->column_position[0], 99);
  mipdata_clone_free(&mip, 4, nullptr);
  EXPECT_EQ(mip, nullptr);
  lp_free(clone, &copy);
}

TEST_F(CloneTest, ColumnClassCopyOfEmptyMissingAndBrokenClasses) {
  build_mip();
  MipData *copy = nullptr;
  ASSERT_EQ(mipdata_create_clone(env, &copy), 0);
  // Classes made but not filled yet: the column arrays only.
  ColumnClasses *fresh = nullptr;
  std::swap(fresh, lp->mip->col_classes);
  ASSERT_EQ(mipdata_colclass_create(lp), 0);
  std::swap(fresh, lp->mip->col_classes);
  ASSERT_EQ(mipdata_colclass_copy(lp, copy, fresh, nullptr), 0);
  ASSERT_NE(copy->col_classes, nullptr);
  EXPECT_NE(copy->col_classes->column_order, nullptr);
  EXPECT_EQ(copy->col_classes->root_lower, nullptr);
  EXPECT_EQ(copy->col_classes->int_work, nullptr);
  mipdata_colclass_free(&fresh);
  // No classes: the copy keeps none.
  ASSERT_EQ(mipdata_colclass_copy(lp, copy, nullptr, nullptr), 0);
  EXPECT_EQ(copy->col_classes, nullptr);
  // Counts that give a negative size: refused, nothing kept.
  ColumnClasses *filled = lp->mip->col_classes;
  const int32_t keep = filled->class_start[2];
  filled->class_start[2] = filled->class_start[filled->class_count - 1] + 1;
  EXPECT_EQ(mipdata_colclass_copy(lp, copy, filled, nullptr), ZRVERR_NO_MEMORY);
  EXPECT_EQ(copy->col_classes, nullptr);
  filled->class_start[2] = keep;
  EXPECT_EQ(mipdata_colclass_copy(nullptr, copy, filled, nullptr), ZRVERR_NO_PROBLEM);
  mipdata_clone_free(&copy, 4, nullptr);
}

TEST_F(CloneTest, WorkerOpenRefusesBadInputAndLeavesNothingOnFailure) {
  build_mip();
  ASSERT_EQ(mip_clone_envs(env, 1), 0);
  Environment *clone = env->clones[0];
  Problem *copy = reinterpret_cast<Problem *>(1);
  MipData *mip = reinterpret_cast<MipData *>(1);
  EXPECT_EQ(mip_clone_worker_open(env, nullptr, clone, &copy, &mip, 0, 0), ZRVERR_NO_PROBLEM);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(mip, nullptr);
  EXPECT_EQ(mip_clone_worker_open(env, lp, nullptr, &copy, &mip, 0, 0), ZRVERR_NO_ENVIRONMENT);
  EXPECT_EQ(mip_clone_worker_open(env, lp, clone, nullptr, &mip, 0, 0), ZRVERR_NULL_POINTER);
  // Every allocation failing in turn: a status, no copy left (ASan reports
  // a leak), the parent's records untouched.
  const int64_t n = allocations_made([&] { ASSERT_EQ(open_and_close(0, 0), 0); });
  ASSERT_GT(n, 10);
  int64_t failures = 0;
  for (int64_t nth = 1; nth <= n; ++nth) {
    FailAllocation f(nth);
    const int st = mip_clone_worker_open(env, lp, clone, &copy, &mip, 0, 0);
    // Whole or nothing: an allocation the copy can do without (a cache)
    // leaves both copies, any other a status and neither.
    if (st) {
      failures++;
      EXPECT_EQ(copy, nullptr) << nth;
      EXPECT_EQ(mip, nullptr) << nth;
    } else {
      EXPECT_NE(copy, nullptr) << nth;
      EXPECT_NE(mip, nullptr) << nth;
    }
    mipdata_clone_free(&mip, 4, nullptr);
    lp_free(clone, &copy);
  }
  EXPECT_GT(failures, n / 2);
  EXPECT_EQ(open_and_close(0, 0), 0);
}

// ---------------------------------------------------------------------------
// Bases and solved copies.

class BasisCopyTest : public MipTest {
 protected:
  // max x + y + z with x + 2y + z <= 4, 3x + y <= 6 (ranged down to 2),
  // x + y + z = 3 and its double 2x + 2y + 2z = 6, bounds [0, 10]: the slack
  // basis is far from optimal, and one of the two equalities keeps its
  // artificial column in the final basis.
  void build_lp() {
    double obj[3] = {1, 1, 1}, lb[3] = {0, 0, 0}, ub[3] = {10, 10, 10};
    ASSERT_EQ(ZRVnewcols(env, lp, 3, obj, lb, ub, nullptr, nullptr), 0);
    double rhs[4] = {4, 6, 3, 6};
    char sense[4] = {'L', 'R', 'E', 'E'};
    int beg[4] = {0, 3, 5, 8}, ind[11] = {0, 1, 2, 0, 1, 0, 1, 2, 0, 1, 2};
    double val[11] = {1, 2, 1, 3, 1, 1, 1, 1, 2, 2, 2};
    ASSERT_EQ(ZRVaddrows(env, lp, 0, 4, 11, rhs, sense, beg, ind, val, nullptr, nullptr), 0);
    int row = 1;
    double range = -4;
    ASSERT_EQ(ZRVchgrngval(env, lp, 1, &row, &range), 0);
    ASSERT_EQ(ZRVchgobjsen(env, lp, -1), 0);
    ASSERT_EQ(ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), 0);
  }
  double objective(Problem *p) {
    double v = 0;
    EXPECT_EQ(ZRVgetobjval(env, p, &v), 0);
    return v;
  }
};

TEST_F(BasisCopyTest, CopyStartedFromTheCopiedBasisNeedsNoIterations) {
  build_lp();
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  ASSERT_GT(ZRVgetitcnt(env, lp), 0);
  const double opt = objective(lp);
  EXPECT_NEAR(opt, 3.0, 1e-9);
  // The final basis keeps an artificial column behind the slacks.
  ASSERT_GT(lp->data->ref_cols, lp->data->ncols_slack);
  int st = 0;
  // A copy without the basis starts over ...
  Problem *cold = lp_clone_full(env, lp, &st);
  ASSERT_NE(cold, nullptr);
  ASSERT_EQ(ZRVdualopt(env, cold), 0);
  EXPECT_GT(ZRVgetitcnt(env, cold), 0);
  lp_free(env, &cold);
  // ... one with it is optimal at once.
  Problem *warm = lp_clone_full(env, lp, &st);
  ASSERT_NE(warm, nullptr);
  ASSERT_EQ(lp_copy_basic_solution(lp, warm, nullptr), 0);
  ASSERT_EQ(ZRVdualopt(env, warm), 0);
  EXPECT_EQ(ZRVgetitcnt(env, warm), 0);
  EXPECT_NEAR(objective(warm), opt, 1e-9);
  // A problem of another size does not take the basis; one without a basis
  // gives none.
  Problem *other = nullptr;
  other = lp_create_named(env, &st, "other");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(lp_copy_basic_solution(lp, other, nullptr), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(lp_copy_basic_solution(other, warm, nullptr), 0);
  EXPECT_EQ(lp_copy_basic_solution(nullptr, warm, nullptr), ZRVERR_NO_PROBLEM);
  lp_free(env, &other);
  lp_free(env, &warm);
}

TEST_F(BasisCopyTest, SolutionCloneIsSolvedFromTheSourcesBasis) {
  build_lp();
  ASSERT_EQ(ZRVdualopt(env, lp), 0);
  Problem *clone = nullptr;
  ASSERT_EQ(lp_solution_clone(env, lp, &clone), 0);
  ASSERT_NE(clone, nullptr);
  EXPECT_STREQ(clone->data->name, "solclone");
  EXPECT_EQ(ZRVgetstat(env, clone), 1);  // optimal
  EXPECT_EQ(ZRVgetitcnt(env, clone), 0);
  EXPECT_NEAR(objective(clone), objective(lp), 1e-9);
  // A second call replaces the clone; an invalid source clears it.
  ASSERT_EQ(lp_solution_clone(env, lp, &clone), 0);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(lp_solution_clone(env, nullptr, &clone), ZRVERR_NO_PROBLEM);
  EXPECT_EQ(clone, nullptr);
  EXPECT_EQ(lp_solution_clone(env, lp, nullptr), ZRVERR_NULL_POINTER);
}

// ---------------------------------------------------------------------------
// Set records.

TEST(SosDataCopy, CopiesSetsAndNumbersMissingWeights) {
  // Two sets {4, 1, 6} and {2, 0} without weights, with names.
  char types[2] = {'1', '2'};
  int64_t begins[3] = {0, 3, 5};
  int32_t members[6] = {4, 1, 6, 2, 0, 0};
  SosStore src{2, types, begins, members, nullptr, nullptr};
  int st = 0;
  src.names = nameset_create(2, 64, 's', 0, &st);
  ASSERT_NE(src.names, nullptr);
  const char *names[2] = {"first", "second"};
  ASSERT_EQ(nameset_add(src.names, 2, names, nullptr), 0);

  SosStore *copy = nullptr;
  ASSERT_EQ(sos_data_copy(&src, &copy, nullptr), 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->count, 2);
  EXPECT_EQ(std::string(copy->types, 2), "12");
  EXPECT_EQ(std::vector<int64_t>(copy->begins, copy->begins + 3), std::vector<int64_t>({0, 3, 5}));
  EXPECT_EQ(std::vector<int32_t>(copy->members, copy->members + 5), std::vector<int32_t>({4, 1, 6, 2, 0}));
  EXPECT_EQ(std::vector<double>(copy->weights, copy->weights + 5), std::vector<double>({1, 2, 3, 1, 2}));
  ASSERT_NE(copy->names, nullptr);
  EXPECT_STREQ(nameset_get(copy->names, 0), "first");
  EXPECT_STREQ(nameset_get(copy->names, 1), "second");
  mipdata_sos_record_free(&copy);

  // Given weights come across as they are.
  double weights[6] = {0.5, 1.5, 9, 2, 3, 0};
  src.weights = weights;
  ASSERT_EQ(sos_data_copy(&src, &copy, nullptr), 0);
  EXPECT_EQ(std::vector<double>(copy->weights, copy->weights + 5), std::vector<double>({0.5, 1.5, 9, 2, 3}));
  mipdata_sos_record_free(&copy);

  // Every allocation failing in turn: 1001, nothing made.
  const int64_t n = allocations_made([&] {
    ASSERT_EQ(sos_data_copy(&src, &copy, nullptr), 0);
    mipdata_sos_record_free(&copy);
  });
  for (int64_t nth = 1; nth <= n; ++nth) {
    FailAllocation f(nth);
    EXPECT_EQ(sos_data_copy(&src, &copy, nullptr), ZRVERR_NO_MEMORY) << nth;
    EXPECT_EQ(copy, nullptr) << nth;
  }
  // No sets: no copy.
  SosStore empty{};
  copy = reinterpret_cast<SosStore *>(1);
  EXPECT_EQ(sos_data_copy(&empty, &copy, nullptr), 0);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(sos_data_copy(nullptr, &copy, nullptr), 0);
  nameset_free(&src.names);
}

}  // namespace
