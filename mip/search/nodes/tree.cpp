// The branch-and-bound tree: creation and limits, selection keys, insertion
// with the memory check, selection, counts and teardown.
#include "mip/search/nodes/tree.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "mip/incumbent/incumbent.h"
#include "mip/run/best_bound.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/nodes/run_records.h"
#include "mip/search/nodes/tree_owner_reads.h"
#include "mip/run/solve_record.h"
#include "runtime/callbacks.h"
#include "runtime/channel.h"
#include "runtime/env.h"
#include "runtime/param_access.h"
#include "runtime/util.h"

namespace {

// Stands for "no value": an unset best bound, an empty store's key, an infinite gap. Code compares
// against it with plain < and min, so it has to stay larger than the keys tree_node_key hands out.
constexpr double kInf = 1e75;
// Largest key tree_node_key returns. It sits below kInf, so even a capped node still compares as
// better than an empty store.
constexpr double kKeyCap = 1e74;
constexpr int64_t kDefaultSlots = 128;

// Both readers accept a missing solve record and give null, so callers need one null test for "no
// record" and "no tree".
BbTree *tree_of(MipSolveRecord *solve) { return solve ? solve->tree : nullptr; }
RunRecord *run_record(MipSolveRecord *solve) { return solve ? solve->run_record : nullptr; }

void copy_workdir(char *dst, const char *src) {
  std::strncpy(dst, src ? src : "", 511);
  // strncpy writes no terminator when the source fills all 511 bytes, so the last byte is set by
  // hand. Longer paths are cut, which tree_set_limits allows for by comparing only 511 characters.
  dst[511] = '\0';
}

// Builds a tree in *out step by step and returns at the first failure. Once the record itself is
// allocated, *out stays set on an error, so the caller has to deal with a partly built tree:
// tree_create releases it, tree_worker_copy leaves it in its slot.
int tree_alloc(Environment *env, BbTree **out, int64_t slots, int32_t rule, int32_t var_select, int32_t mode,
               double workmem_mb, double trelim_mb, const char *workdir, int32_t depth_heap) {
  *out = static_cast<BbTree *>(mem_calloc(1, sizeof(BbTree)));
  if (!*out) return ZRVERR_NO_MEMORY;
  BbTree *t = *out;
  t->workers = 1;
  t->memory_target = tree_megabytes_to_bytes(workmem_mb);
  t->rule = rule;
  t->var_select = var_select;
  t->bb_interval = kParamBbinterval.get(env);
  // An empty tree has no bound yet. Starting at kInf lets the first insertion bring the value down
  // through its std::min.
  t->best_bound = kInf;
  copy_workdir(t->workdir, workdir);
  if (int st = lock_rw_init(env, &t->lock)) return st;
  int st = 0;
  // The pool gets the address of memory_total, because its own arrays count towards the tree's
  // memory as well as the nodes do.
  t->pool = tree_pool_create(slots > 0 ? slots : kDefaultSlots, rule, depth_heap, &t->memory_total, &st,
                             env_counter(env));
  if (st) return st;
  return node_file_state_init(t, mode, workdir, trelim_mb);
}

}  // namespace

// Draws a random key and adds 1 to nodes outside the incumbent's window, so every node inside it
// sorts before every node outside. The window is the smaller of gap s and |a| times gap r. With a
// = 100, r = 0.05 and s infinite, w is 5: a node with bound 103 keeps its draw, say 0.7, and one
// with bound 107 gets 1.7.
double tree_rule4_key(Environment *env, MipSolveRecord *solve, const BbNode *node) {
  const double a = tree_incumbent_objective(solve);
  const double r = tree_pool_gap(env, solve, 0), s = tree_pool_gap(env, solve, 1);
  double w = std::min(s, std::fabs(a) * r);
  // Neither gap limits the window here, so a tenth of |a| + 1 is used instead: 10.1 for an
  // incumbent of 100.
  if (w >= kKeyCap) w = (std::fabs(a) + 1.0) * 0.1;
  // The draws come from the run pool's stored state when a pool keeps one,
  // so the same insertions give the same keys in every run.
  uint64_t *state = tree_pool_random_state(solve);
  // The stored state goes into the generator before the draw and is read back after it, so the
  // next key continues the same sequence even if other code has drawn from this environment in
  // between.
  if (state) rand_set_state(env, *state);
  double key = rand_next_double(env);
  if (state) {
    int64_t now = 0;
    rand_get_state(env, &now);
    *state = static_cast<uint64_t>(now);
  }
  // The small term relative to |a| + 1 keeps a node lying on the window's edge inside despite
  // rounding.
  if (node->bound > a + w + (std::fabs(a) + 1.0) * 1e-10) key += 1.0;
  return key;
}

namespace {

// The memory check and the insertion of one node with its key.
int insert_checked(Environment *env, MipSolveRecord *solve, BbNode *node, double key) {
  BbTree *t = solve->tree;
  const double s = static_cast<double>(node_packed_size(node));
  // Nodes move to files only when this node would pass the target, node files are enabled, and the
  // pool has enough to be worth writing: more than 10 nodes, or more memory than one chunk. A
  // worker copy runs with mode 0 and so skips this.
  if (t->memory_total + s > t->memory_target && t->nodefile_mode > 0 && t->pool->count >= 1 &&
      (t->pool->count > 10 || t->memory_total > static_cast<double>(t->chunk_target)))
    if (int st = node_file_make_room(env, solve, t->memory_total + s - (t->memory_target - t->memory_target / 16),
                                     solve->estimate_reference))
      return st;
  if (int st = tree_pool_insert(t->pool, node, &t->memory_total, env_counter(env), key)) return st;
  // Charged only after the insertion worked. after_removal takes off the same node_packed_size, so
  // a node's packed size must not change while it is in the pool, or the total drifts.
  t->memory_total += s;
  // Workers read the bound without the tree's lock: relaxed atomic stores.
  double b = std::min(t->best_bound, node->bound);
  __atomic_store(&t->best_bound, &b, __ATOMIC_RELAXED);
  return 0;
}

// The bookkeeping of a node leaving the pool through a selection.
// The smallest bound over the pool and the node files.
void recompute_best_bound(BbTree *t, TickCounter *ticks) {
  // Takes the minimum over both stores. With neither holding a node the result is kInf, the value
  // of a new tree.
  double b = std::min({kInf, tree_disk_best_bound(t, ticks), tree_pool_best_key(t->pool)});
  __atomic_store(&t->best_bound, &b, __ATOMIC_RELAXED);
}

void after_removal(BbTree *t, const BbNode *node, TickCounter *ticks) {
  // Only a node at the tree's bound can have been the one that set it, so the scan is skipped for
  // others. The node must already be out of the pool, or its own bound would be found again.
  if (t->best_bound >= node->bound) recompute_best_bound(t, ticks);
  t->memory_total -= static_cast<double>(node_packed_size(node));
}

}  // namespace

// The test keeps "no limit" values such as 1e75 unchanged, so they still compare as infinite;
// ordinary values are scaled, 2 giving 2097152.
double tree_megabytes_to_bytes(double mb) { return mb < 9.999999999999999e68 ? mb * 1048576.0 : mb; }

int tree_create(Environment *env, BbTree **tree, int64_t slots, int32_t rule, int32_t var_select,
                int32_t nodefile_mode, double workmem_mb, double trelim_mb, const char *workdir) {
  if (!tree) return ZRVERR_NULL_POINTER;
  const int32_t depth_heap = kParamDepthHeap.get(env) == 1 ? 1 : 0;
  const int st =
      tree_alloc(env, tree, slots, rule, var_select, nodefile_mode, workmem_mb, trelim_mb, workdir, depth_heap);
  // A tree whose making failed half-way is not left in the slot: the next
  // run would take it for a made one and search a tree without a pool.
  if (st) tree_release(env, tree);
  return st;
}

// Built with node files off and zero limits; the shared tree's limits and interval are copied in
// afterwards. The parent link is set only when everything succeeded, and tree_set_limits relies on
// it to keep node files off in a worker's tree.
int tree_worker_copy(Environment *env, BbTree **tree, BbTree *shared) {
  if (!tree || !shared) return ZRVERR_NULL_POINTER;
  const int32_t depth_heap = shared->pool && shared->pool->depth_heap ? 1 : 0;
  int st = tree_alloc(env, tree, kDefaultSlots, shared->rule, shared->var_select, 0, 0.0, 0.0, shared->workdir,
                      depth_heap);
  if (*tree) {
    (*tree)->memory_target = shared->memory_target;
    (*tree)->memory_limit = shared->memory_limit;
    (*tree)->bb_interval = shared->bb_interval;
    if (!st) (*tree)->parent = shared;
  }
  return st;
}

// Applies new limits to an existing tree without moving any nodes. A lower memory target takes
// effect at the next insertion, in insert_checked.
int tree_set_limits(Environment *env, MipSolveRecord *solve, int32_t rule, int32_t var_select, int32_t nodefile_mode,
                    const char *workdir, double workmem_mb, double trelim_mb, int64_t bb_interval) {
  BbTree *t = tree_of(solve);
  if (!t) return ZRVERR_NULL_POINTER;
  t->memory_target = tree_megabytes_to_bytes(workmem_mb);
  t->memory_limit = tree_megabytes_to_bytes(trelim_mb);
  t->nodefile_mode = t->parent ? 0 : nodefile_mode;
  t->bb_interval = bb_interval;
  t->var_select = var_select;
  // Files may already lie in the first directory, so a changed path only gives a warning. Paths
  // that agree in their first 511 characters count as equal, since the stored copy is cut there.
  if (workdir && std::strncmp(workdir, t->workdir, 511) != 0) {
    Channel *res = nullptr, *warn = nullptr, *err = nullptr, *log = nullptr;
    env_get_channels(env, &res, &warn, &err, &log);
    msg_printf(warn, "Warning:  Cannot change node file directory during solution.\n");
    msg_printf(warn, "Using original directory\n");
  }
  if (rule == t->rule) return 0;
  // The pool changes over first, and the files are re-keyed only if that worked. Selection
  // compares pool keys with file keys, so both have to follow the same rule.
  int st = tree_pool_set_rule(env, solve, rule);
  if (!st) node_file_rekey(solve, env_counter(env));
  return st;
}

void tree_set_workers(BbTree *tree, void *team, int32_t count) {
  if (!tree) return;
  tree->team = team;
  tree->workers = count;
  tree->idle_count = 0;
  tree->wake.store(0, std::memory_order_release);
}

// Gives the key for the tree's current rule, where smaller is selected earlier. It is not a pure
// read: rules 2 and 3 may rewrite the node's estimate_gain, and rule 4 advances the random
// sequence.
double tree_node_key(Environment *env, MipSolveRecord *solve, BbNode *node) {
  BbTree *t = tree_of(solve);
  if (!node || !t) return 0.0;
  double key = 0.0;
  switch (t->rule) {
    case 0:
      // Later nodes get smaller keys, which makes the search dive. Sequence number 7 gives -7; an
      // unnumbered node when 9 have been created gives -10 and so goes ahead of all of them.
      key = node->seq != -1 ? -static_cast<double>(node->seq)
                            : -static_cast<double>(__atomic_load_n(&solve->counters.nodes_created, __ATOMIC_RELAXED)) - 1.0;
      break;
    case 1: {
      const double d = solve->root_intinf_count > 0 ? solve->root_intinf_count : 1.0;
      // The second term only breaks ties between nearly equal bounds in favour of fewer
      // infeasibilities. With bound 100, 2 infeasibilities and a root count of 4 it adds about
      // 5e-13.
      key = node->bound + (node->infeas_count / d) * 1e-10 * 1e-4 * (std::fabs(node->bound) + 1.0);
      break;
    }
    case 2:
    case 3:
      // For these two variable selections, and for nodes with branch_dir 'X', the gain already on
      // the node is used as it is; otherwise it is worked out afresh from the infeasibility sum.
      if (t->var_select != 2 && t->var_select != 4 && node->branch_dir != 'X')
        node->estimate_gain = solve_est_factor(solve, 0) * std::max(0.0, node->infeas_sum);
      // Objective 12, reference 10 and gain 4 give 16 under rule 2 and (2 + 4) / 4 = 1.5 under
      // rule 3. The 1e-10 avoids a division by zero for a node without gain.
      key = t->rule == 2 ? node->objective + node->estimate_gain
                         : (node->objective - solve->estimate_reference + node->estimate_gain) /
                               (node->estimate_gain + 1e-10);
      break;
    default:
      key = tree_rule4_key(env, solve, node);
      break;
  }
  return std::min(key, kKeyCap);
}

int tree_queue_node(Environment *env, MipSolveRecord *solve, int32_t thread, BbNode *node) {
  BbTree *t = tree_of(solve);
  if (!node) return 0;
  if (!t || !t->pool || thread < 0 || thread >= t->pool->queue_threads) return ZRVERR_BAD_ARGUMENT;
  OpenNodePool *p = t->pool;
  // A full queue is emptied into the pool first. If that fails, the new node has not been queued
  // and stays with the caller.
  if (p->queue_counts[thread] >= POOL_QUEUE_LENGTH)
    if (int st = tree_flush_thread_queue(env, solve, thread)) return st;
  // The count is read by other threads (tree_open_node_count) while the
  // queue's own thread writes it: relaxed atomic accesses.
  const int64_t k = p->queue_counts[thread];
  __atomic_store_n(&p->queue_counts[thread], k + 1, __ATOMIC_RELAXED);
  p->queue_nodes[thread][k] = node;
  p->queue_keys[thread][k] = tree_node_key(env, solve, node);
  return 0;
}

// Empties one thread's queue into the pool, last entry first, dropping nodes the cutoff has
// overtaken since they were queued. It changes the pool and the memory total, so on a shared tree
// the caller needs the write lock.
int tree_flush_thread_queue(Environment *env, MipSolveRecord *solve, int32_t thread) {
  BbTree *t = tree_of(solve);
  if (!t || !t->pool || thread < 0 || thread >= t->pool->queue_threads) return ZRVERR_BAD_ARGUMENT;
  OpenNodePool *p = t->pool;
  const double cutoff = tree_lp_cutoff(solve);
  BbNode **nodes = p->queue_nodes[thread];
  for (int64_t k = p->queue_counts[thread] - 1; k >= 0; --k) {
    BbNode *node = nodes[k];
    // The slot is cleared before the node is freed or handed over, so the queue keeps no pointer
    // to a node it no longer owns.
    nodes[k] = nullptr;
    tick_add(env_counter(env), 2);
    // A bound equal to the cutoff is dropped too. Such a node is recorded in the run statistics
    // before it is freed, because the record reads the node.
    if (node->bound >= cutoff) {
      mip_stats_node_done(env, run_record(solve), node, 4);
      mip_node_free(env, &node);
      continue;
    }
    if (int st = insert_checked(env, solve, node, p->queue_keys[thread][k])) {
      mip_stats_node_done(env, run_record(solve), node, 6);
      mip_node_free(env, &node);
      // Entries below k are untouched and stay queued. If insertion fails at k = 2 in a queue of
      // five, entries 4 and 3 are already dealt with, 2 is freed, and 0 and 1 remain for a later
      // flush.
      __atomic_store_n(&p->queue_counts[thread], k, __ATOMIC_RELAXED);
      return st == ZRVERR_NO_MEMORY ? ZRVERR_MIP_NO_MEMORY : st;
    }
  }
  __atomic_store_n(&p->queue_counts[thread], int64_t{0}, __ATOMIC_RELAXED);
  return 0;
}

int tree_insert_node(Environment *env, MipSolveRecord *solve, BbNode **node, double key) {
  if (!node || !*node || !tree_of(solve) || !solve->tree->pool) return ZRVERR_NULL_POINTER;
  // On an error *node is left set, so the caller still owns the node; after success the pool owns
  // it.
  if (int st = insert_checked(env, solve, *node, key)) return st;
  *node = nullptr;
  return 0;
}

int tree_move_one_node(Environment *env, MipSolveRecord *solve, MipSolveRecord *other, BbNode **node) {
  if (node) *node = nullptr;
  if (!tree_of(solve) || !tree_of(other)) return ZRVERR_NULL_POINTER;
  int64_t slot = -1;
  BbNode *moved = nullptr;
  // Selects without removing, so the node stays in the other tree until this one has accepted it.
  if (int st = tree_select_general(env, other, 0, 0, &slot, &moved)) return st;
  if (!moved) return 0;
  // The key is worked out anew, since this tree may follow another rule. A failure here returns
  // with the node still in the other tree, so nothing is lost.
  if (int st = insert_checked(env, solve, moved, tree_node_key(env, solve, moved))) return st;
  BbTree *o = other->tree;
  tree_pool_remove(o->pool, slot, &moved);
  // tree_take_slot is not used here because the selection above already counted; it would raise
  // the other tree's selections a second time.
  after_removal(o, moved, env_counter(env));
  if (node) *node = moved;
  return 0;
}

// Picks the next node in three steps: choose a candidate in the pool by key or by bound, read node
// files if they hold something better, then return the node's slot or take it out. Finding no node
// is a success with slot -1 and a null node.
int tree_select_general(Environment *env, MipSolveRecord *solve, int any, int remove, int64_t *slot_out,
                        BbNode **node_out) {
  if (slot_out) *slot_out = -1;
  if (node_out) *node_out = nullptr;
  BbTree *t = tree_of(solve);
  if (!t || !t->pool || !t->pool->primary_heap) return ZRVERR_NULL_POINTER;
  OpenNodePool *p = t->pool;
  TickCounter *ticks = env_counter(env);
  int64_t cand = -1;
  double pool_key = kInf, file_key = t->best_file_key;
  int bb_read = 0;
  bool best_bound_choice = false;
  if (tree_pool_count(p) > 0) {
    // Under rule 2 a regular share of selections goes by bound, so that the best bound keeps
    // moving. With an interval of 7 this happens at selections 0, 7, 14 and so on; an interval of
    // 0 turns it off and also keeps the modulo from dividing by zero.
    best_bound_choice = t->rule == 2 && t->bb_interval > 0 && t->selections % t->bb_interval == 0;
    if (!best_bound_choice) {
      const int64_t top = tree_pool_top_primary(p);
      const int32_t pool_gap_select = kParamPoolGapSearch.get(env);
      if (pool_gap_select > 0 && tree_has_incumbent(solve) &&
          (kParamSolnpoolgap.get(env) < kInf || kParamSolnpoolagap.get(env) < kInf) &&
          tree_pool_gap_cutoff(solve) < tree_pool_key_of(p, top)) {
        best_bound_choice = true;
      } else if ((pool_gap_select != 0 ||
                  (kParamPruneWithIncumbent.get(env) != 0 && kParamKeepCutoffNodes.get(env) == 0)) &&
                 tree_worth_exploring(env, solve, tree_pool_key_of(p, top))) {
        cand = any ? tree_pool_top_any(p) : top;
        // With any set, the lowest possible key makes the comparison with the files below come out
        // for the pool, so no file is read while the pool has a candidate.
        pool_key = any ? -kInf : tree_pool_top_key_primary(p);
      } else {
        best_bound_choice = true;
      }
    }
    if (best_bound_choice) {
      // A tree bound below the pool's best means the best node lies in a file. Dropping the
      // candidate forces a read below.
      if (t->file_count > 0 && tree_pool_best_key(p) > t->best_bound) {
        cand = -1;
        pool_key = kInf;
      } else {
        cand = tree_pool_top_slot(p);
        pool_key = tree_pool_best_key(p);
      }
      // The choice is now by bound, so the files' key has to be their best bound too; rule keys
      // and bounds are not comparable.
      file_key = tree_disk_best_bound(t, ticks);
      bb_read = 1;
    }
  }
  // Also reached with an empty pool, where cand is still -1. With files left, at least one chunk
  // is read even when a candidate exists, as the file's better node has to enter the pool first;
  // without files the candidate stands.
  if (cand < 0 || pool_key > file_key) {
    // A chunk read back may hold only nodes at the cutoff: the next one is
    // read until a node comes back or no chunk is left.
    bool read = false;
    while (t->file_count > 0 && (!read || cand < 0)) {
      if (int st = node_file_read(env, solve, bb_read)) return st;
      read = true;
      cand = tree_pool_top_slot(p);
    }
    if (cand < 0) return 0;
  }
  if (!remove) {
    // Counted here because nothing is removed; on the other path tree_take_slot counts. Each
    // selection therefore advances the best-bound interval by one.
    ++t->selections;
    if (slot_out) *slot_out = cand;
    tree_pool_peek(p, cand, node_out);
    return 0;
  }
  BbNode *node = tree_take_slot(t, cand, ticks);
  if (slot_out) *slot_out = cand;
  if (node_out) *node_out = node;
  return 0;
}

int tree_select_node(Environment *env, MipSolveRecord *solve, BbNode **node) {
  return tree_select_general(env, solve, 0, 1, nullptr, node);
}

int tree_select_covered(Environment *env, MipSolveRecord *solve, int32_t entry, BbNode **node) {
  BestBoundVector *bb = solve ? solve->bestbound : nullptr;
  if (bb && entry >= 0 && entry < bb->count && solve->tree) {
    const double tb = std::atomic_ref<double>(solve->tree->best_bound).load(std::memory_order_relaxed);
    // The entry is only lowered here. With the tree at 10 and the entry at 12 it becomes 10; an
    // entry already at 8 stays, since it covers a node the worker still holds.
    if (tb < bb->values[entry].load(std::memory_order_relaxed)) mipdata_bestbound_set(bb, entry, tb);
    // The entry is stored before the selection stores the tree's new bound.
    std::atomic_thread_fence(std::memory_order_release);
  }
  return tree_select_node(env, solve, node);
}

int tree_select_any(Environment *env, MipSolveRecord *solve, BbNode **node) {
  return tree_select_general(env, solve, 1, 1, nullptr, node);
}

// Takes no lock itself, unlike prune_at_cutoff, which wraps it with the tree's write lock.
int64_t tree_prune_at_cutoff(Environment *env, BbTree *tree, MipSolveRecord *solve, double cutoff) {
  if (!tree) return 0;
  int64_t removed = tree_free_open_nodes(env, tree, solve, cutoff);
  if (!tree_deletion_callback_set(env)) {
    const int64_t in_files = node_file_remove_all(tree, env_counter(env), cutoff);
    runrec_nodes_removed(env, run_record(solve), in_files);
    removed += in_files;
  }
  return removed;
}

void tree_refresh_best_bound(BbTree *tree, TickCounter *ticks) {
  if (tree) recompute_best_bound(tree, ticks);
}

// An empty slot gives null and changes no count. Otherwise the node passes to the caller, with the
// memory total and the tree's bound brought up to date.
BbNode *tree_take_slot(BbTree *tree, int64_t slot, TickCounter *ticks) {
  if (!tree || !tree->pool) return nullptr;
  BbNode *node = nullptr;
  tree_pool_remove(tree->pool, slot, &node);
  if (!node) return nullptr;
  ++tree->selections;
  after_removal(tree, node, ticks);
  return node;
}

void tree_keep_dive(BbTree *tree, const NodeHolder *holder, int32_t current) {
  if (!tree || !holder) return;
  TreeKeptDive &k = tree->kept_dive;
  // Clears what an earlier stop left, so slots skipped below are null and not names from an older
  // dive.
  k = TreeKeptDive{};
  for (int32_t s = 0; s < NODE_HOLDER_SLOTS; ++s) {
    const BbNode *node = s == current ? nullptr : holder_get_slot(holder, s);
    if (!node) continue;
    k.slots[s] = const_cast<BbNode *>(node);
    // These values identify the node later. The address alone is not enough, since a freed node's
    // memory can be used again for a different one.
    k.depth[s] = node->depth;
    k.parent[s] = node->parent_number;
    k.bound[s] = node->bound;
    k.branch_col[s] = node->branch_col;
  }
  k.current = current;
  k.dive = holder->dive;
  k.set = 1;
}

int32_t tree_take_kept_dive(Environment *env, BbTree *tree, NodeHolder *holder) {
  if (!tree || !tree->kept_dive.set) return -1;
  const TreeKeptDive k = tree->kept_dive;
  // The record is cleared before any further check, so a kept dive can be taken up once at most,
  // even when this call then returns -1.
  tree->kept_dive = TreeKeptDive{};
  if (!holder || k.current < 0 || k.current >= NODE_HOLDER_SLOTS) return -1;
  if (lock_rw_write(env, &tree->lock)) return -1;
  // tree_take_slot counts each node as a selection. The old value is put back at the end, so
  // resuming a dive does not shift rule 2's best-bound interval.
  const int64_t selections = tree->selections;
  for (int32_t s = 0; s < NODE_HOLDER_SLOTS && tree->pool; ++s) {
    // Skips a slot with no name kept, and one the holder already fills, so that a held node is not
    // overwritten.
    if (!k.slots[s] || holder_get_slot(holder, s)) continue;
    // Looks for the node by address over all pool slots, then checks its values. A mismatch means
    // the address now belongs to another node, which stays in the pool.
    for (int64_t p = 0; p < tree->pool->high_water; ++p) {
      BbNode *open = nullptr;
      tree_pool_peek(tree->pool, p, &open);
      if (open != k.slots[s]) continue;
      if (open->depth == k.depth[s] && open->parent_number == k.parent[s] && open->bound == k.bound[s] &&
          open->branch_col == k.branch_col[s])
        holder_set_slot(holder, s, tree_take_slot(tree, p, env_counter(env)));
      break;
    }
  }
  tree->selections = selections;
  lock_rw_unlock(&tree->lock);
  holder->dive = k.dive;
  return k.current;
}

namespace {

// Ends a tree; the solve record (for the run statistics) may be missing.
void teardown(Environment *env, BbTree **slot, MipSolveRecord *solve) {
  BbTree *t = slot ? *slot : nullptr;
  if (!t) return;
  TickCounter *ticks = env_counter(env);
  lock_rw_destroy(&t->lock);
  uint64_t reads = 0;
  if (tree_deletion_callback_set(env) && t->pool && t->pool->primary_heap) {
    // The callback sees every node: each file is read back and its nodes
    // freed through it. A file that cannot be read is deleted below.
    while (t->file_count > 0 && node_file_read_tree(env, t, solve, 0) == 0) {
      ++reads;
      tree_free_open_nodes(env, t, solve, -kInf);
    }
  }
  node_file_remove_all(t, ticks, -kInf);
  tree_pool_free(env, &t->pool, solve);
  // Follows the removal of the node files, since a directory still holding files could not be
  // deleted.
  node_file_remove_directory(t);
  mem_free(&t->summaries);
  mem_free(slot);
  tick_add(ticks, reads + 1);
}

// The tree follows the incumbent's events. They come on any worker of a
// parallel search, so each step takes the tree's lock (the incumbent's is
// released by then).
void prune_at_cutoff(Environment *env, MipSolveRecord *solve, double cutoff) {
  BbTree *t = tree_of(solve);
  // If the lock cannot be taken the pruning is skipped without an error. The nodes stay open, and
  // tree_flush_thread_queue still tests queued nodes against the cutoff.
  if (!t || lock_rw_write(env, &t->lock)) return;
  tree_prune_at_cutoff(env, t, solve, cutoff);
  lock_rw_unlock(&t->lock);
}

void refresh_bound(Environment *env, MipSolveRecord *solve) {
  BbTree *t = tree_of(solve);
  if (!t || lock_rw_write(env, &t->lock)) return;
  tree_refresh_best_bound(t, env_counter(env));
  lock_rw_unlock(&t->lock);
}

// Keys depend on the incumbent under rule 4 only.
void rekey_for_incumbent(Environment *env, MipSolveRecord *solve) {
  BbTree *t = tree_of(solve);
  if (!t || t->rule != 4 || lock_rw_write(env, &t->lock)) return;
  if (tree_pool_count(t->pool) > 0) tree_rekey_nodes(env, solve);
  lock_rw_unlock(&t->lock);
}

// A new incumbent: re-keying first; the pruning by the stored cutoff, with
// the best bound refreshed after it, once root-bound fixing has acted.
void rekey_on_incumbent(Environment *env, const IncumbentEvent *e) { rekey_for_incumbent(env, e->solve); }
// Pruning and refreshing each take and release the lock, so another worker may use the tree in
// between. The refresh works from the tree as it then is, so that does no harm to the bound.
void prune_on_incumbent(Environment *env, const IncumbentEvent *e) {
  if (!e->prunes) return;
  prune_at_cutoff(env, e->solve, e->stored_cutoff);
  refresh_bound(env, e->solve);
}

void note_incumbent(MipSolveRecord *solve, double objective) {
  // Workers add to the iteration count under the solve record's lock.
  if (solve)
    runrec_incumbent(nullptr, solve->run_record, __atomic_load_n(&solve->counters.lp_iterations, __ATOMIC_RELAXED), 0,
                     objective);
}

// The tree is a component of the solve record (the search reads it through
// MipSolveRecord::tree): every worker, independent or not, gets a tree of its
// own whose parent is the shared tree.
const MipSolveComponentOps kTreeComponent = {
    .name = "search tree",
    .order = 65,
    .release = [](Environment *env, MipSolveRecord *rec, void *, TickCounter *) { tree_release(env, &rec->tree); },
    .clone = [](const MipComponentCopy *c, void *, void **) {
      // A source record without a tree gives a copy without one, and that counts as success.
      return c->src->tree ? tree_worker_copy(c->env, &c->copy->tree, c->src->tree) : 0;
    },
};

// The constructor of the static object registers everything when the program is loaded, before any
// solve starts. Re-keying and pruning are registered for different stages of the same event.
struct InstallHooks {
  InstallHooks() {
    mip_solve_component_register(&kTreeComponent);
    incumbent_listen(incumbent_event_bit(INCUMBENT_EVENT_NEW_INCUMBENT), INCUMBENT_STAGE_ORDER, rekey_on_incumbent);
    incumbent_listen(incumbent_event_bit(INCUMBENT_EVENT_NEW_INCUMBENT), INCUMBENT_STAGE_PRUNE, prune_on_incumbent);
    incumbent_hooks.runrec_note = note_incumbent;
  }
} install_hooks;

}  // namespace

void tree_release(Environment *env, BbTree **tree) {
  // Passes no solve record, so the nodes are freed without the run statistics being told.
  if (tree && *tree) teardown(env, tree, nullptr);
}

void tree_teardown(Environment *env, MipSolveRecord *solve) {
  if (solve) teardown(env, &solve->tree, solve);
}

// The counts are stored atomically under the tree's lock, so that workers
// read them without it.
bool tree_is_empty(const BbTree *t) {
  // Nodes waiting in thread queues do not count here, so a tree can be empty by this test while
  // tree_open_node_count, which adds the queues, is above 0.
  return !t || (tree_pool_count(t->pool) == 0 && __atomic_load_n(&t->nodes_in_files, __ATOMIC_RELAXED) == 0);
}

double tree_open_bound(const BbTree *t) { return tree_is_empty(t) ? kInf : std::min(kInf, t->best_bound); }

int64_t tree_open_node_count(const BbTree *t) {
  if (!t || !t->pool) return 0;
  int64_t n = tree_pool_count(t->pool) + __atomic_load_n(&t->nodes_in_files, __ATOMIC_RELAXED);
  for (int32_t i = 0; i < t->pool->queue_threads; ++i) n += __atomic_load_n(&t->pool->queue_counts[i], __ATOMIC_RELAXED);
  return n;
}

int64_t tree_open_count(const BbTree *t) { return t ? tree_pool_count(t->pool) : 0; }
int64_t tree_disk_count(const BbTree *t) { return t ? t->nodes_in_files : 0; }
double tree_pool_bytes(const BbTree *t) { return t ? t->memory_total : 0.0; }

double tree_node_weight(const BbNode *node) {
  // Depth 3 gives 0.125. The limit of 1100 keeps the conversion to int in range and changes no
  // result, because 2^-1100 is already 0 in a double.
  return node ? std::ldexp(1.0, -static_cast<int>(std::min<int64_t>(node->depth, 1100))) : 0.0;
}

double tree_open_weight(const BbTree *t, TickCounter *ticks) {
  if (!t || !t->pool) return 0.0;
  const OpenNodePool *p = t->pool;
  double weight = 0.0;
  const auto add = [&weight](const BbNode *node) { weight += tree_node_weight(node); };
  // Runs over every slot up to the high-water mark, free ones included; tree_node_weight gives 0
  // for a null node, so gaps need no test.
  for (int64_t k = 0; k < p->high_water; ++k) add(p->slots[k].node);
  int64_t queued = 0;
  for (int32_t i = 0; i < p->queue_threads; ++i) {
    const int64_t count = __atomic_load_n(&p->queue_counts[i], __ATOMIC_RELAXED);
    for (int64_t k = 0; k < count; ++k) add(p->queue_nodes[i][k]);
    queued += count;
  }
  tick_add(ticks, static_cast<uint64_t>(p->high_water + queued) + 1);
  return weight;
}
