// Node files: the record codec, chunks in modes 1 to 3 and their round trip
// through the tree, the chunk choice, raw chunks, the directory rules and
// permissions, failures that must leave the pool as it was.
#include "mip/search/nodes/node_files.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "mip/data/bound_change_list.h"
#include "mip/incumbent/incumbent.h"
#include "mip/lp/node_local_lists.h"
#include "mip/incumbent/pricing_norm_snapshots.h"
#include "runtime/limits.h"
#include "test_tmp.h"
#include "tree_fixture.h"

namespace {

// Entries of a directory other than "." and "..".
std::vector<std::string> listing(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

int mode_of(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

void remove_tree(const std::string &dir) {
  for (const std::string &name : listing(dir)) unlink((dir + "/" + name).c_str());
  rmdir(dir.c_str());
}

class NodeFileTest : public TreeTest {
 protected:
  // A node with an extension: two bound changes, a user handle and, when
  // asked, two dual norms.
  BbNode *rich_node(double bound, int64_t seq, int32_t words, bool norms = false) {
    BbNode *n = node(bound, seq, words);
    NodeExtension *e = node_ext_get(n);
    int st = 0;
    e->changes = mipdata_bdlist_create(&st);
    mipdata_bdlist_add(e->changes, 3, 'U', 'C', nullptr, -0.25);
    mipdata_bdlist_add(e->changes, 1, 'L', 'C', nullptr, 2.5);
    e->user_handle = 1000 + seq;
    if (norms) {
      e->norms = norms_snapshot_create();
      const double values[2] = {1.5, 2.5};
      const int32_t heads[2] = {4, -2};
      norms_snapshot_set_dual(e->norms, 2, values, heads, nullptr);
    }
    return n;
  }
  // Takes every node out of the tree: sequence number -> the node's words and user handle.
  std::map<int64_t, std::pair<std::vector<uint32_t>, int64_t>> drain() {
    std::map<int64_t, std::pair<std::vector<uint32_t>, int64_t>> got;
    for (;;) {
      BbNode *n = nullptr;
      EXPECT_EQ(tree_select_node(env, solve, &n), 0);
      if (!n) break;
      EXPECT_EQ(got.count(n->seq), 0u) << "taken twice: " << n->seq;
      got[n->seq] = {std::vector<uint32_t>(n->words, n->words + n->word_count), n->ext ? n->ext->user_handle : -1};
      n->seq = -1;
      mip_node_free(env, &n);
    }
    return got;
  }
  std::string dir_of_tree() const { return solve->tree->file_dir; }
};

TEST_F(NodeFileTest, RecordRoundTripKeepsScalarsWordsAndExtension) {
  BbNode *n = rich_node(4.5, 17, 5, true);
  n->branch_dir = 'U';
  n->branch_col = 12;
  n->depth = 9;
  ASSERT_EQ(mipdata_local_impl_create(&n->ext->impls), 0);
  ASSERT_EQ(mipdata_local_impl_append(n->ext->impls, 7, 2.5, 30), 0);
  ASSERT_EQ(mipdata_local_impl_append(n->ext->impls, 1LL << 40, -1.0, 31), 0);
  BbNode *plain = node(1.0, 3);
  for (BbNode *src : {n, plain}) {
    const int64_t size = node_file_record_size(src);
    EXPECT_EQ(size, src->ext ? 124 + 20 + (12 + 2 * 12) + 4 + (4 + 2 * 13) + 4 + (4 + 2 * 20) + 8 : 124);
    std::vector<unsigned char> buf(size);
    EXPECT_EQ(node_file_pack_node(src, buf.data(), nullptr), buf.data() + size);
    BbNode *back = node_create();
    ASSERT_EQ(node_file_unpack_node(back, buf.data(), nullptr), 0);
    EXPECT_EQ(std::memcmp(back, src, NODE_SCALAR_BYTES), 0);
    ASSERT_EQ(back->word_count, src->word_count);
    for (int32_t i = 0; i < src->word_count; ++i) EXPECT_EQ(back->words[i], src->words[i]);
    ASSERT_EQ(back->ext != nullptr, src->ext != nullptr);
    if (src->ext) {
      EXPECT_EQ(back->ext->user_handle, 1017);
      ASSERT_NE(back->ext->changes, nullptr);
      EXPECT_EQ(back->ext->changes->count, 2);
      EXPECT_EQ(back->ext->changes->values[0], -0.25);
      EXPECT_EQ(back->ext->changes->types[1], 'L');
      EXPECT_EQ(back->ext->changes2, nullptr);
      ASSERT_NE(back->ext->norms, nullptr);
      EXPECT_EQ(back->ext->norms->dual_count, 2);
      EXPECT_EQ(back->ext->norms->dual_heads[1], -2);
      EXPECT_EQ(back->ext->norms->dual_norms[1], 2.5);
      ASSERT_EQ(mipdata_local_impl_count(back->ext->impls), 2);
      EXPECT_EQ(back->ext->impls->entries[1], 1LL << 40);
      EXPECT_EQ(back->ext->impls->values[0], 2.5);
      EXPECT_EQ(back->ext->impls->rows[1], 31);
    }
    back->seq = -1;
    mip_node_free(env, &back);
  }
  n->seq = plain->seq = -1;
  mip_node_free(env, &n);
  mip_node_free(env, &plain);
}

TEST_F(NodeFileTest, ChunksComeBackWholeInEveryMode) {
  for (int mode : {1, 2, 3}) {
    tree_teardown(env, solve);
    make_tree(1, mode, 1e75, test_tmp_dir().c_str());
    for (int64_t s = 1; s <= 24; ++s) ASSERT_EQ(insert(rich_node(static_cast<double>(s), s, 40 + s)), 0);
    const double memory = solve->tree->memory_total;
    ASSERT_EQ(node_file_choose_and_write(env, solve, 0.0), 0) << mode;
    // A quarter of the nodes, those of the largest keys (bounds 19..24).
    EXPECT_EQ(solve->tree->nodes_in_files, 6);
    EXPECT_EQ(tree_open_count(solve->tree), 18);
    EXPECT_EQ(tree_open_node_count(solve->tree), 24);
    EXPECT_EQ(solve->tree->best_file_key, 19.0);
    EXPECT_LT(solve->tree->memory_total, memory);
    EXPECT_EQ(solve->tree->best_bound, 1.0);
    if (mode == 1) {
      EXPECT_EQ(dir_of_tree(), "");
      EXPECT_NE(solve->tree->summaries[0].data, nullptr);
    } else {
      ASSERT_NE(dir_of_tree(), "");
      EXPECT_EQ(mode_of(dir_of_tree()), 0700);
      const std::vector<std::string> files = listing(dir_of_tree());
      ASSERT_EQ(files.size(), 1u);
      EXPECT_EQ(files[0], "zrv0");
      EXPECT_EQ(mode_of(dir_of_tree() + "/zrv0"), 0600);
    }
    auto got = drain();
    ASSERT_EQ(got.size(), 24u) << mode;
    for (int64_t s = 1; s <= 24; ++s) {
      EXPECT_EQ(got[s].first.size(), static_cast<size_t>(40 + s));
      EXPECT_EQ(got[s].first[1], static_cast<uint32_t>(s * 1000003 + 7919));
      EXPECT_EQ(got[s].second, 1000 + s);
    }
    EXPECT_EQ(solve->tree->file_count, 0);
    EXPECT_EQ(solve->tree->stored_file_bytes, 0.0);
    const std::string dir = dir_of_tree();
    if (mode != 1) EXPECT_TRUE(listing(dir).empty());  // the file went when it was read
    tree_teardown(env, solve);
    if (mode != 1) EXPECT_EQ(mode_of(dir), -1);  // and the directory with the tree
  }
}

TEST_F(NodeFileTest, FortyNodesOfAHundredThousandBytesGiveAChunkOfTen) {
  make_tree(0, 1);
  for (int64_t s = 1; s <= 40; ++s) {
    BbNode *n = node(1.0, s, (100000 - 124) / 4);
    ASSERT_EQ(node_file_record_size(n), 100000);
    ASSERT_EQ(insert(n), 0);
  }
  ASSERT_EQ(node_file_choose_and_write(env, solve, 0.0), 0);
  EXPECT_EQ(solve->tree->summaries[0].node_count, 10);
  EXPECT_EQ(solve->tree->summaries[0].raw_length, 1000000);
  EXPECT_EQ(solve->tree->summaries[0].keys[0], -10.0);  // the oldest ten: the largest depth-first keys
  // A single node larger than the chunk target still goes on its own.
  tree_teardown(env, solve);
  make_tree(0, 1);
  for (int64_t s = 1; s <= 2; ++s) insert(node(1.0, s, 300000));
  ASSERT_EQ(node_file_choose_and_write(env, solve, 0.0), 0);
  EXPECT_EQ(solve->tree->nodes_in_files, 1);
}

// A pool over its memory target makes room for a sixteenth of the target at
// a time, in chunks no larger than the chunk target: the memory stays under
// the target after every insertion, and every node comes back from the files.
TEST_F(NodeFileTest, AFullPoolMakesRoomInChunks) {
  make_tree(1, 1, 32.0);  // 32 MB
  const double target = solve->tree->memory_target;
  for (int64_t s = 1; s <= 400; ++s) {
    ASSERT_EQ(insert(node(static_cast<double>((s * 37) % 400), s, (100000 - 124) / 4)), 0);
    ASSERT_LE(solve->tree->memory_total, target) << s;
  }
  EXPECT_GT(solve->tree->file_count, 2);
  for (int64_t f = 0; f < solve->tree->file_count; ++f)
    EXPECT_LE(solve->tree->summaries[f].raw_length, NODE_FILE_CHUNK_TARGET) << f;
  EXPECT_EQ(tree_open_node_count(solve->tree), 400);
  EXPECT_EQ(drain().size(), 400u);
}

// A run told to stop (here by the terminate flag) writes no room: its last
// nodes stay in memory. Without the stop the room is written in chunks.
TEST_F(NodeFileTest, ARunToldToStopWritesNoRoom) {
  make_tree(1, 1, 1e75);
  for (int64_t s = 1; s <= 60; ++s) ASSERT_EQ(insert(node(static_cast<double>(s % 7), s, (100000 - 124) / 4)), 0);
  ASSERT_EQ(solve->tree->file_count, 0);
  int flag = 1;
  ASSERT_EQ(limit_set_terminate_flag(env, &flag), 0);
  ASSERT_EQ(node_file_make_room(env, solve, 40 * 100000.0, 0.0), 0);
  EXPECT_EQ(solve->tree->file_count, 0);
  EXPECT_EQ(tree_pool_count(solve->tree->pool), 60);
  flag = 0;
  ASSERT_EQ(node_file_make_room(env, solve, 30 * 100000.0, 0.0), 0);
  EXPECT_GE(solve->tree->file_count, 2);
  ASSERT_EQ(limit_set_terminate_flag(env, nullptr), 0);
  EXPECT_EQ(tree_open_node_count(solve->tree), 60);
  EXPECT_EQ(drain().size(), 60u);
}

TEST_F(NodeFileTest, IncompressibleChunkIsKeptRaw) {
  make_tree(1, 1);
  std::mt19937 gen(5);
  for (int64_t s = 1; s <= 8; ++s) {
    BbNode *n = node(static_cast<double>(s), s, 2000);
    for (int32_t i = 0; i < 2000; ++i) n->words[i] = static_cast<uint32_t>(gen());
    insert(n);
  }
  ASSERT_EQ(node_file_choose_and_write(env, solve, 0.0), 0);
  const NodeFileSummary &s = solve->tree->summaries[0];
  EXPECT_EQ(s.stored_length, s.raw_length);
  // A compressible one is kept compressed.
  for (int64_t s2 = 9; s2 <= 16; ++s2) {
    BbNode *n = node(100.0 + static_cast<double>(s2), s2, 2000);
    std::fill(n->words, n->words + 2000, 7u);
    insert(n);
  }
  ASSERT_EQ(node_file_choose_and_write(env, solve, 0.0), 0);
  ASSERT_EQ(solve->tree->file_count, 2);
  bool smaller = false;
  for (int i = 0; i < 2; ++i)
    smaller = smaller || solve->tree->summaries[i].stored_length < solve->tree->summaries[i].raw_length;
  EXPECT_TRUE(smaller);
  EXPECT_EQ(drain().size(), 16u);
}

TEST_F(NodeFileTest, DirectoryLimits) {
  EXPECT_TRUE(node_file_dir_fits(std::string(537, 'a').c_str()));
  EXPECT_FALSE(node_file_dir_fits(std::string(538, 'a').c_str()));
  // A work directory of 511 characters, the longest the parameter holds.
  std::string dir = test_tmp_dir() + "d";
  while (dir.size() < 511) {
    mkdir(dir.c_str(), 0755);
    dir += "/" + std::string(std::min<size_t>(200, 511 - dir.size() - 1), 'x');
  }
  ASSERT_EQ(dir.size(), 511u);
  mkdir(dir.c_str(), 0755);
  ASSERT_EQ(mode_of(dir), 0755);
  make_tree(1, 2, 1e75, dir.c_str());
  for (int64_t s = 1; s <= 8; ++s) insert(node(static_cast<double>(s), s, 10));
  ASSERT_EQ(node_file_choose_and_write(env, solve, 0.0), 0);
  EXPECT_EQ(dir_of_tree().size(), 511u + 10u);
  EXPECT_EQ(drain().size(), 8u);
  tree_teardown(env, solve);
  EXPECT_TRUE(listing(dir).empty());
}

TEST_F(NodeFileTest, RemovedDirectoryFailsTheWriteAndKeepsTheNodes) {
  make_tree(1, 2, 1e75, test_tmp_dir().c_str());
  for (int64_t s = 1; s <= 16; ++s) insert(node(static_cast<double>(s), s, 50));
  ASSERT_EQ(node_file_choose_and_write(env, solve, 0.0), 0);
  const std::string dir = dir_of_tree();
  remove_tree(dir);
  BbTree *t = solve->tree;
  const double memory = t->memory_total, best = t->best_bound;
  const int64_t open = tree_open_count(t), files = t->file_count;
  EXPECT_EQ(node_file_choose_and_write(env, solve, 0.0), ZRVERR_OOC_OPEN);
  EXPECT_EQ(tree_open_count(t), open);
  EXPECT_EQ(t->memory_total, memory);
  EXPECT_EQ(t->best_bound, best);
  EXPECT_EQ(t->file_count, files);
  EXPECT_EQ(t->nodes_in_files, 4);
  // The chunk whose file went cannot be read: it stays counted, the pool keeps
  // serving its own nodes, and the selection reports the failure.
  EXPECT_EQ(node_file_read(env, solve, 0), ZRVERR_OOC_OPEN);
  EXPECT_EQ(t->nodes_in_files, 4);
  EXPECT_EQ(tree_open_count(t), open);
}

TEST_F(NodeFileTest, MemoryCheckWritesOnlyAboveTenNodesOrTheChunkTarget) {
  make_tree(1, 1, 1e-9);  // a target of about zero bytes
  for (int64_t s = 1; s <= 11; ++s) ASSERT_EQ(insert(node(static_cast<double>(s), s, 8)), 0);
  EXPECT_EQ(solve->tree->file_count, 0);
  ASSERT_EQ(insert(node(12.0, 12, 8)), 0);
  EXPECT_EQ(solve->tree->file_count, 1);
  // Mode 0 never writes.
  tree_teardown(env, solve);
  make_tree(1, 0, 1e-9);
  for (int64_t s = 1; s <= 40; ++s) insert(node(static_cast<double>(s), s, 8));
  EXPECT_EQ(solve->tree->file_count, 0);
}

TEST_F(NodeFileTest, TeardownReportsEverySequenceNumberOnce) {
  watch_deletions();
  make_tree(1, 3, 1e75, test_tmp_dir().c_str());
  for (int64_t s = 1; s <= 20; ++s) insert(node(static_cast<double>(s), s, 30));
  ASSERT_EQ(node_file_choose_and_write(env, solve, 0.0), 0);
  ASSERT_EQ(node_file_choose_and_write(env, solve, 0.0), 0);
  EXPECT_TRUE(deleted.empty());  // writing a chunk is no deletion
  const std::string dir = dir_of_tree();
  tree_teardown(env, solve);
  std::sort(deleted.begin(), deleted.end());
  std::vector<int64_t> all(20);
  for (int i = 0; i < 20; ++i) all[i] = i + 1;
  EXPECT_EQ(deleted, all);
  EXPECT_EQ(mode_of(dir), -1);
}

}  // namespace

namespace {

class NodeFileCutoffTest : public NodeFileTest {
 protected:
  IncumbentState *state = nullptr;
  void TearDown() override {
    tree_teardown(env, solve);
    incumbent_state_free(&state, nullptr);
    NodeFileTest::TearDown();
  }
  // Nodes of bounds 1..16 with those of bounds 13..16 in a chunk, then an
  // incumbent of objective 14.5.
  void chunk_then_incumbent() {
    make_tree(1, 1);
    for (int64_t s = 1; s <= 16; ++s) insert(node(static_cast<double>(s), s, 6));
    ASSERT_EQ(node_file_choose_and_write(env, solve, 0.0), 0);
    ASSERT_EQ(solve->tree->nodes_in_files, 4);
    ASSERT_EQ(incumbent_state_create_for(env, 4, 1, 0.0, 0.0, &state), 0);
    int32_t accepted = 0;
    ASSERT_EQ(incumbent_update_simple(state, env, 0, 0, 0, 0, 14.5, 0, 0, &accepted), 0);
    ASSERT_EQ(accepted, 1);
    solve->incumbent = state;
    ASSERT_LE(incumbent_get_cutoff(env, state), 14.5);
    ASSERT_GT(incumbent_get_cutoff(env, state), 14.0);
  }
};

TEST_F(NodeFileCutoffTest, ReadBackDropsNodesAtTheCutoff) {
  chunk_then_incumbent();
  ASSERT_EQ(node_file_read(env, solve, 0), 0);
  EXPECT_EQ(tree_open_count(solve->tree), 14);  // 13 and 14 came back
  EXPECT_EQ(solve->run_record->open_nodes, -2);  // 15 and 16 were dropped
  EXPECT_EQ(solve->tree->nodes_in_files, 0);
}

TEST_F(NodeFileCutoffTest, WithADeletionCallbackDroppedNodesAreReported) {
  watch_deletions();
  chunk_then_incumbent();
  ASSERT_EQ(node_file_read(env, solve, 0), 0);
  EXPECT_EQ(tree_open_count(solve->tree), 14);
  std::sort(deleted.begin(), deleted.end());
  EXPECT_EQ(deleted, (std::vector<int64_t>{15, 16}));
}

TEST_F(NodeFileTest, SelectionReadsTheChunkHoldingTheBestBound) {
  make_tree(2, 1);
  ASSERT_EQ(tree_set_limits(env, solve, 2, 0, 1, ".", 1e75, 1e75, 1), 0);  // best bound at every selection
  // The best estimates have the worst bounds, so the chunk of the largest
  // estimate keys holds the smallest bounds.
  for (int64_t s = 1; s <= 12; ++s) {
    BbNode *n = node(static_cast<double>(s), s, 4);
    n->objective = 100.0 + static_cast<double>(12 - s);
    insert(n);
  }
  ASSERT_EQ(node_file_choose_and_write(env, solve, 0.0), 0);  // bounds 1..3
  EXPECT_EQ(solve->tree->best_bound, 1.0);
  EXPECT_EQ(tree_disk_best_bound(solve->tree, nullptr), 1.0);
  EXPECT_EQ(select_seq(), 1);
  EXPECT_EQ(solve->tree->file_count, 0);
  EXPECT_EQ(solve->tree->best_bound, 2.0);
}

TEST_F(NodeFileTest, MovingANodeBetweenTrees) {
  make_tree(1);
  for (int64_t s = 1; s <= 3; ++s) insert(node(static_cast<double>(s), s));
  MipSolveRecord other{};
  other.bound_floor = -1e75;
  ASSERT_EQ(tree_worker_copy(env, &other.tree, solve->tree), 0);
  EXPECT_EQ(other.tree->parent, solve->tree);
  EXPECT_EQ(other.tree->nodefile_mode, 0);
  BbNode *moved = nullptr;
  ASSERT_EQ(tree_move_one_node(env, &other, solve, &moved), 0);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->seq, 1);
  EXPECT_EQ(tree_open_count(solve->tree), 2);
  EXPECT_EQ(tree_open_count(other.tree), 1);
  EXPECT_EQ(solve->tree->best_bound, 2.0);
  EXPECT_EQ(other.tree->best_bound, 1.0);
  tree_teardown(env, &other);
}

}  // namespace

namespace {

// Pruning at a new cutoff: the open nodes and the node files at or above it
// go. With a node-deletion callback set the files keep their nodes (the
// callback is told of each node as it is read back) and only the pool is
// pruned; the best bound then still counts the files.
TEST_F(NodeFileTest, PruneAtCutoffKeepsNodeFilesForADeletionCallback) {
  for (bool callback : {false, true}) {
    SCOPED_TRACE(callback);
    deleted.clear();
    if (callback) watch_deletions();
    make_tree(1, 1);
    for (int64_t s = 1; s <= 16; ++s) insert(node(static_cast<double>(s), s, 6));
    ASSERT_EQ(node_file_choose_and_write(env, solve, 0.0), 0);
    ASSERT_EQ(solve->tree->nodes_in_files, 4);  // bounds 13 to 16
    const int64_t open_before = solve->run_record->open_nodes;
    EXPECT_EQ(tree_prune_at_cutoff(env, solve->tree, solve, 10.5), callback ? 2 : 6);
    EXPECT_EQ(tree_open_count(solve->tree), 10);
    EXPECT_EQ(solve->tree->nodes_in_files, callback ? 4 : 0);
    EXPECT_EQ(solve->run_record->open_nodes - open_before, callback ? -2 : -6);
    std::sort(deleted.begin(), deleted.end());
    const std::vector<int64_t> told = callback ? std::vector<int64_t>{11, 12} : std::vector<int64_t>{};
    EXPECT_EQ(deleted, told);

    EXPECT_EQ(tree_prune_at_cutoff(env, solve->tree, solve, 0.5), 10);
    tree_refresh_best_bound(solve->tree, env_counter(env));
    EXPECT_DOUBLE_EQ(solve->tree->best_bound, callback ? 13.0 : 1e75);
    tree_teardown(env, solve);
  }
  EXPECT_EQ(tree_prune_at_cutoff(env, nullptr, solve, 0.0), 0);
  tree_refresh_best_bound(nullptr, nullptr);
}

}  // namespace
