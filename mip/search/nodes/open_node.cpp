// Creating, measuring and freeing open nodes and their extensions.
#include "mip/search/nodes/open_node.h"

#include <cmath>

#include "mip/incumbent/solution_acceptance.h"
#include "mip/branch/child_records.h"
#include "mip/data/bound_change_list.h"
#include "mip/lp/node_local_lists.h"
#include "mip/search/nodes/cut_row_ids.h"
#include "mip/run/control_record.h"
#include "mip/incumbent/pricing_norm_snapshots.h"
#include "model/problem.h"
#include "runtime/callbacks.h"
#include "runtime/mt/locks.h"
#include "runtime/params.h"
#include "solution/query.h"
#include "zarno_types.h"

BbNode *node_create() {
  auto *n = static_cast<BbNode *>(mem_calloc(1, sizeof(BbNode)));
  if (!n) return nullptr;
  n->objective = -1e37;
  n->bound = -1e37;
  n->branch_shift = -2.0;
  // Negative means "no distance given": node processing then derives the
  // pseudo-cost distance from the branching value.
  n->branch_distance = -1.0;
  n->branch_col = -1;
  n->branch_set = -1;
  n->seq = -1;
  n->packed = 'F';
  n->branch_dir = 'N';
  return n;
}

int node_ext_create(NodeExtension **ext) {
  *ext = static_cast<NodeExtension *>(mem_calloc(1, sizeof(NodeExtension)));
  return *ext ? 0 : ZRVERR_NO_MEMORY;
}

NodeExtension *node_ext_get(BbNode *node) {
  if (!node->ext) node_ext_create(&node->ext);
  return node->ext;
}

void node_ext_free(NodeExtension **ext) {
  if (!ext || !*ext) return;
  NodeExtension *e = *ext;
  mipdata_bdlist_free(&e->changes);
  mipdata_bdlist_free(&e->changes2);
  if (e->impls) mipdata_local_impl_free(&e->impls);
  if (e->cuts) mipdata_local_cut_list_free(&e->cuts);
  norms_snapshot_free(&e->norms);
  cut_row_ids_release(&e->row_ids);
  mem_free(ext);
}

bool node_ext_is_empty(const NodeExtension *ext) {
  return !ext || (!ext->norms && !ext->cuts && !ext->changes && !ext->changes2 && !ext->impls &&
                  ext->user_handle == 0 && !ext->row_ids);
}

void mip_node_report_deleted(Environment *env, int64_t seq, void *user) {
  void **words = env ? env_mip_callback_words(env) : nullptr;
  if (seq == -1 || !words || !words[CB_MIP_DELETENODE_WORDS]) return;
  auto *fn = reinterpret_cast<ZRVDELETENODECALLBACKFUNC64 *>(words[CB_MIP_DELETENODE_WORDS]);
  EnvGuard guard;
  lock_env_guard_acquire(&guard, env);
  fn(reinterpret_cast<ZRVENVptr>(env), NODE_DELETE_WHEREFROM, words[CB_MIP_DELETENODE_WORDS + 1], seq, user);
  lock_env_guard_release(&guard);
}

void mip_branch_records_dropped(Environment *env, BranchChildRecord *records, int32_t count) {
  for (int32_t k = 0; records && k < count; ++k) {
    if (!records[k].user_data) continue;
    mip_node_report_deleted(env, records[k].seq, records[k].user_data);
    records[k].user_data = nullptr;
  }
}

void mip_node_free(Environment *env, BbNode **node) {
  if (!node || !*node) return;
  BbNode *n = *node;
  mip_node_report_deleted(env, n->seq, n->ext ? reinterpret_cast<void *>(n->ext->user_handle) : nullptr);
  node_ext_free(&n->ext);
  mem_free(&n->words);
  mem_free(node);
}

int64_t node_packed_size(const BbNode *node) {
  if (!node) return 0;
  int64_t size = static_cast<int64_t>(sizeof(BbNode)) + 4 * static_cast<int64_t>(node->word_count);
  const NodeExtension *e = node->ext;
  if (!e) return size;
  size += static_cast<int64_t>(sizeof(NodeExtension));
  if (e->norms) size += static_cast<int64_t>(sizeof(NormSnapshot)) + norms_snapshot_packed_size(e->norms);
  // Local cut and implication lists are charged by their owners' packed
  // sizes once those lists exist; no list counts 0.
  size += e->changes ? mipdata_bdlist_packed_size(e->changes) : 0;
  size += e->changes2 ? mipdata_bdlist_packed_size(e->changes2) : 0;
  return size;
}

int mip_node_enumeration_keeps_open(Environment *env, Problem *node_lp, const BbNode *node) {
  // A node made by branching on one column j, carrying at most one change
  // of its own: it stays open while the value the branch rounded j's
  // parent value to still lies within the node LP's bounds of j.
  if (!node || !node_lp || !node_lp->data || node->infeas_sum != -1.0 || node->entry_count > 1 ||
      node->branch_col < 0 || node->branch_set >= 0 || node->branch_col >= node_lp->data->ncols)
    return 0;
  const int32_t j = node->branch_col;
  const double v = std::floor(node->branch_value + 0.5);
  double lb = -1e20, ub = 1e20;
  if (query_get_lb(env, node_lp, &lb, j, j) || query_get_ub(env, node_lp, &ub, j, j)) return 0;
  const double tol = param_dbl(env, ZRV_PARAM_EPINT);
  return lb - tol < v && v < ub + tol ? 1 : 0;
}

namespace {

struct InstallHooks {
  InstallHooks() { accept_hooks.enumeration_keeps_open = mip_node_enumeration_keeps_open; }
} install_hooks;

}  // namespace
