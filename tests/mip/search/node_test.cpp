// Open-node records: the values of a blank node, the node-deletion
// callback on freeing, the extension and the memory a node is charged.
#include <gtest/gtest.h>

#include <vector>

#include "mip/data/bound_change_list.h"
#include "mip/search/nodes/open_node.h"
#include "runtime/callbacks.h"
#include "zarno.h"

namespace {

// Builds open-node records by hand, frees them and checks what the library reports and charges for
// them. A deletion callback appends each reported sequence number and user handle to one shared
// record, so the order of the frees can be read back afterwards. The fixture opens an environment
// per test; the callback reports nothing until a test installs it, which has to happen before the
// frees it should see.
struct Deleted {
  std::vector<long long> seq;
  std::vector<void *> handles;
  int wherefrom = 0;
};

int record_deletion(ZRVENVptr, int wherefrom, void *cbhandle, ZRVINT64 seqnum, void *handle) {
  auto *d = static_cast<Deleted *>(cbhandle);
  d->seq.push_back(seqnum);
  d->handles.push_back(handle);
  d->wherefrom = wherefrom;
  return 0;
}

class NodeTest : public ::testing::Test {
 protected:
  ZRVENVptr env = nullptr;
  // The environment keeps a raw pointer to this once the callback is installed, so it has to live
  // as long as env does.
  Deleted deleted;
  void SetUp() override {
    int st = 0;
    env = ZRVopenZARNO(&st);
    ASSERT_EQ(st, 0);
  }
  void TearDown() override { ZRVcloseZARNO(&env); }
  void install_callback() {
    void **words = env_mip_callback_words(env);
    // The slot is two consecutive words: the function first, then the handle that comes back as
    // cbhandle.
    words[CB_MIP_DELETENODE_WORDS] = reinterpret_cast<void *>(&record_deletion);
    words[CB_MIP_DELETENODE_WORDS + 1] = &deleted;
  }
};

TEST_F(NodeTest, BlankNodeHasNoBranchingDistance) {
  BbNode *n = node_create();
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->objective, -1e37);
  EXPECT_EQ(n->bound, -1e37);
  EXPECT_EQ(n->branch_shift, -2.0);
  // Negative: node processing derives the distance itself.
  EXPECT_LT(n->branch_distance, 0.0);
  EXPECT_EQ(n->branch_col, -1);
  EXPECT_EQ(n->branch_set, -1);
  EXPECT_EQ(n->seq, -1);
  EXPECT_EQ(n->packed, 'F');
  EXPECT_EQ(n->branch_dir, 'N');
  EXPECT_EQ(n->word_count, 0);
  EXPECT_EQ(n->ext, nullptr);
  EXPECT_EQ(n->words, nullptr);
  mip_node_free(nullptr, &n);
  EXPECT_EQ(n, nullptr);
  mip_node_free(nullptr, &n);  // null is accepted
}

TEST_F(NodeTest, FreeingReportsNumberedNodesOnly) {
  install_callback();
  std::vector<BbNode *> nodes;
  for (int k = 1; k <= 5; ++k) {
    BbNode *n = node_create();
    n->seq = k;
    // Only this node gets an extension; the others have no user handle to report and show up as
    // null.
    if (k == 3) {
      ASSERT_EQ(node_ext_create(&n->ext), 0);
      n->ext->user_handle = 77;
    }
    nodes.push_back(n);
  }
  BbNode *silent = node_create();  // never numbered
  BbNode *taken = node_create();   // numbered, then taken out of memory
  taken->seq = 9;
  // Back at the blank value -1, the node is freed as silently as one that never had a number.
  taken->seq = -1;
  mip_node_free(env, &silent);
  mip_node_free(env, &taken);
  // Freed from 5 down to 1, so node 3 is reported third and its handle 77 lands at index 2.
  for (int k = 4; k >= 0; --k) mip_node_free(env, &nodes[k]);
  EXPECT_EQ(deleted.seq, (std::vector<long long>{5, 4, 3, 2, 1}));
  EXPECT_EQ(deleted.handles[2], reinterpret_cast<void *>(77));
  EXPECT_EQ(deleted.handles[0], nullptr);
  EXPECT_EQ(deleted.wherefrom, NODE_DELETE_WHEREFROM);
}

TEST_F(NodeTest, ExtensionAndChargedSize) {
  EXPECT_TRUE(node_ext_is_empty(nullptr));
  BbNode *n = node_create();
  const int64_t bare = node_packed_size(n);
  EXPECT_EQ(bare, static_cast<int64_t>(sizeof(BbNode)));
  EXPECT_EQ(node_packed_size(nullptr), 0);
  ASSERT_EQ(node_ext_create(&n->ext), 0);
  n->ext->user_handle = 5;
  EXPECT_FALSE(node_ext_is_empty(n->ext));
  // An allocated extension still counts as empty while it holds nothing.
  n->ext->user_handle = 0;
  EXPECT_TRUE(node_ext_is_empty(n->ext));
  int st = 0;
  n->ext->changes = mipdata_bdlist_create(&st);
  ASSERT_EQ(mipdata_bdlist_add(n->ext->changes, 3, 'L', 'C', nullptr, 0.5), 0);
  n->words = static_cast<uint32_t *>(mem_alloc(4 * 10));
  n->word_count = 10;
  // Ten words of 4 bytes give the 40; the list with its single change accounts for the final 4 +
  // 13.
  EXPECT_EQ(node_packed_size(n), bare + 40 + static_cast<int64_t>(sizeof(NodeExtension)) + 4 + 13);
  mip_node_free(nullptr, &n);  // frees the words and the extension's lists
}

}  // namespace
