// A tree on a bare solve record, with a run record, for the pool, tree and
// node-file tests; nodes are made with the given bound, sequence number and
// packed words, and the node-deletion callback records what it is told.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../mip_fixture.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/nodes/run_records.h"
#include "mip/run/best_bound.h"
#include "mip/search/nodes/tree.h"
#include "mip/run/solve_record.h"
#include "runtime/callbacks.h"

class TreeTest : public MipTest {
 protected:
  MipSolveRecord *solve = nullptr;
  RunRecordList *runs = nullptr;
  std::vector<int64_t> deleted;  // sequence numbers the deletion callback saw

  void SetUp() override {
    MipTest::SetUp();
    solve = new MipSolveRecord{};
    solve->bound_floor = -1e75;
    solve->estimate_reference = 1e75;
    solve->est_factor[0] = 0.5;
    solve->root_intinf_count = -1;
    ASSERT_EQ(runrec_list_create(&runs, 8), 0);
    ASSERT_EQ(runrec_list_append(env, runs, 4, 4, &solve->run_record), 0);
  }
  void TearDown() override {
    tree_teardown(env, solve);
    delete solve;
    runrec_list_destroy(&runs);
    MipTest::TearDown();
  }
  // A tree with the given rule and node-file mode; WORKMEM in megabytes.
  void make_tree(int32_t rule, int32_t mode = 0, double workmem = 1e75, const char *dir = ".") {
    ASSERT_EQ(tree_create(env, &solve->tree, 0, rule, 0, mode, workmem, 1e75, dir), 0);
  }
  BbNode *node(double bound, int64_t seq, int32_t words = 0, int32_t niinf = 0) {
    BbNode *n = node_create();
    n->bound = n->objective = bound;
    n->seq = seq;
    n->infeas_count = niinf;
    if (words > 0) {
      n->words = static_cast<uint32_t *>(mem_alloc(4 * static_cast<uint64_t>(words)));
      for (int32_t i = 0; i < words; ++i) n->words[i] = static_cast<uint32_t>(seq * 1000003 + int64_t{i} * 7919);
      n->word_count = words;
      n->packed = 'T';
    }
    return n;
  }
  int insert(BbNode *n) {
    BbNode *p = n;
    return tree_insert_node(env, solve, &p, tree_node_key(env, solve, p));
  }
  int64_t select_seq() {
    BbNode *n = nullptr;
    EXPECT_EQ(tree_select_node(env, solve, &n), 0);
    if (!n) return -100;
    const int64_t s = n->seq;
    n->seq = -1;
    mip_node_free(env, &n);
    return s;
  }
  static int on_delete(ZRVENVptr, int wherefrom, void *handle, ZRVINT64 seq, void *) {
    if (wherefrom == NODE_DELETE_WHEREFROM) static_cast<TreeTest *>(handle)->deleted.push_back(seq);
    return 0;
  }
  void watch_deletions() {
    void **words = env_mip_callback_words(env);
    words[CB_MIP_DELETENODE_WORDS] = reinterpret_cast<void *>(&on_delete);
    words[CB_MIP_DELETENODE_WORDS + 1] = this;
  }
};
