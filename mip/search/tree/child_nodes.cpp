// Child nodes of a branching: pruning at the cutoff, node records for the
// surviving children, their lists and cuts, the first child applied in place
// and the others packed.
#include "mip/search/tree/child_nodes.h"

#include <algorithm>
#include <cmath>

#include "mip/data/bound_change_list.h"
#include "mip/branch/child_records.h"
#include "mip/search/tree/node_install.h"
#include "mip/branch/pseudo_costs.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/node_local_lists.h"
#include "mip/run/control_record.h"
#include "mip/data/mip_data.h"
#include "mip/run/working_lp_bounds.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/solve_record.h"
#include "mip/search/nodes/open_node.h"
#include "mip/search/nodes/node_packing.h"
#include "model/attached.h"
#include "model/cache.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/callbacks.h"
#include "runtime/mt/locks.h"
#include "zarno_types.h"

BbNode *branch_node_alloc() { return static_cast<BbNode *>(mem_calloc(1, sizeof(BbNode))); }

void branch_node_copy(BbNode *copy, const BbNode *node) {
  *copy = *node;
  copy->ext = nullptr;
  copy->words = nullptr;
  copy->word_count = 0;
  copy->seq = -1;
}

namespace {

constexpr double kTiny = 1e-10;
constexpr double kInfeasibleGap = 1e37;
// Records handled without a heap buffer for their node positions.
constexpr int32_t kLocalRecords = 16;

bool live(const Cut *c) { return c && c->tag >= 0; }
int32_t live_cuts(const BranchChildRecord *r) { return r->cuts ? cutpool_live_count(r->cuts) : 0; }
int32_t count_of(const BoundChangeList *l) { return l ? l->count : 0; }

bool variable_kind(char k) { return k == 'D' || k == 'U' || k == 'd' || k == 'u'; }

// The list exists and holds at least n entries.
int ensure_list(BoundChangeList **list, int32_t n) {
  int st = 0;
  if (!*list && !(*list = mipdata_bdlist_create(&st))) return st ? st : ZRVERR_NO_MEMORY;
  if (mipdata_bdlist_capacity(*list) < n) return mipdata_bdlist_reserve(*list, n);
  return 0;
}

// The column type an entry of column j is recorded with: a binary column
// already fixed in the node LP counts as integer.
char entry_type(const Problem *lp, const char *ctype, int32_t j) {
  const char t = ctype[j];
  if (t == 'B' && std::fabs(lp->data->ub[j] - lp->data->lb[j]) < kTiny) return 'I';
  return t;
}

// Two one-entry lists on the same integer column that split it at
// consecutive integers become a recognised down/up pair.
void recognise_pair(BranchChildRecord *records, int32_t n, const char *ctype) {
  if (n != 2) return;
  BranchChildRecord *a = &records[0], *b = &records[1];
  if (a->column != -1 || b->column != -1 || count_of(a->changes) != 1 || count_of(b->changes) != 1) return;
  const int32_t j = a->changes->indices[0];
  if (j < 0 || j != b->changes->indices[0] || (ctype[j] != 'I' && ctype[j] != 'B')) return;
  const char ta = a->changes->types[0], tb = b->changes->types[0];
  const double p = a->changes->values[0], q = b->changes->values[0];
  double value;
  if (ta == 'L' && tb == 'U' && p - q == 1.0) {
    a->kind = 'u';
    b->kind = 'd';
    value = q + 0.5;
  } else if (ta == 'U' && tb == 'L' && q - p == 1.0) {
    a->kind = 'd';
    b->kind = 'u';
    value = p + 0.5;
  } else {
    return;
  }
  a->column = b->column = j;
  a->value = b->value = value;
  mipdata_bdlist_clear(a->changes);
  mipdata_bdlist_clear(b->changes);
}

// The bound-change lists, cut lists and implication lists branching writes:
// set A of the node in process, set B where the packed children are built.
struct Lists {
  BoundChangeList **changes;
  LocalCutList **cuts;
  LocalImplicationList **impls;
  BoundChangeList **changes2;
};

int prepare_lists(MipControl *ctl, const BranchChildRecord *records, int32_t n, bool cuts, CutPoolSet *set) {
  const Lists a{&ctl->node_changes, &ctl->node_cuts, &ctl->node_impls, &ctl->node_changes2};
  const Lists b{&ctl->ref_changes, &ctl->ref_cuts, &ctl->ref_impls, &ctl->ref_changes2};
  int32_t most = 0, most2 = 0;
  for (int32_t k = 0; k < n; ++k) {
    most = std::max(most, count_of(records[k].changes));
    most2 = std::max(most2, count_of(records[k].changes2));
  }
  // Two entries per record change: a fixing of an integer column is split.
  const int32_t room = count_of(*a.changes) + 2 * most + 20;
  if (int st = ensure_list(a.changes, room)) return st;
  if (int st = ensure_list(b.changes, room)) return st;
  if (most2 > 0 || count_of(*a.changes2) > 0) {
    const int32_t room2 = count_of(*a.changes2) + most2 + 20;
    if (int st = ensure_list(a.changes2, room2)) return st;
    if (int st = ensure_list(b.changes2, room2)) return st;
  }
  if (cuts && !*a.cuts)
    if (int st = mipdata_local_cut_list_create(16, set, a.cuts)) return st;
  if ((cuts || mipdata_local_cut_count(*a.cuts) > 0) && !*b.cuts)
    if (int st = mipdata_local_cut_list_create(16, set, b.cuts)) return st;
  if (!*b.impls)
    if (int st = mipdata_local_impl_create(b.impls)) return st;
  return mipdata_local_impl_reserve(*b.impls, int64_t{mipdata_local_impl_count(*a.impls)} + 20);
}

// Set B becomes a copy of set A.
int copy_set(MipControl *ctl, TickCounter *ticks) {
  int st = mipdata_bdlist_copy(ctl->ref_changes, ctl->node_changes, ticks);
  if (!st && ctl->ref_cuts) {
    if (ctl->node_cuts) st = mipdata_local_cut_list_copy(ctl->ref_cuts, ctl->node_cuts, ticks);
    else mipdata_local_cut_list_clear(ctl->ref_cuts);
  }
  if (!st && ctl->ref_impls) {
    if (ctl->node_impls) st = mipdata_local_impl_copy(ctl->ref_impls, ctl->node_impls, ticks);
    else ctl->ref_impls->count = 0;
  }
  if (!st && ctl->ref_changes2) {
    if (ctl->node_changes2) st = mipdata_bdlist_copy(ctl->ref_changes2, ctl->node_changes2, ticks);
    else mipdata_bdlist_clear(ctl->ref_changes2);
  }
  return st;
}

// The record's bound changes on a child's list: a fixing of an integer column
// becomes a lower and an upper bound so that merging keeps the tighter ones.
int add_changes(const Problem *lp, const char *ctype, const BoundChangeList *from, BoundChangeList *to,
                TickCounter *ticks) {
  for (int32_t e = 0; e < count_of(from); ++e) {
    const int32_t j = from->indices[e];
    if (j < 0) continue;
    const char t = entry_type(lp, ctype, j);
    const double v = from->values[e];
    int st;
    if (from->types[e] == 'B' && ctype[j] == 'I') {
      st = mipdata_bdlist_add(to, j, 'L', t, ticks, v);
      if (!st) st = mipdata_bdlist_add(to, j, 'U', t, ticks, v);
    } else {
      st = mipdata_bdlist_add(to, j, from->types[e], t, ticks, v);
    }
    if (st) return st;
  }
  return 0;
}

// The shared identifiers of the created children's cuts: every cut goes into
// the shared pool as a cut of its child's subtree, in child and slot order,
// and ids receives its slot (the existing one for a duplicate, -1 for a cut
// the pool took as empty), one entry per live cut.
int share_cuts(Environment *env, CutPoolSet *set, BranchChildRecord *const *children, int32_t nchildren,
               int32_t *ids) {
  int32_t total = 0;
  for (int32_t k = 0; k < nchildren; ++k) {
    CutPool *cuts = children[k]->cuts;
    for (int32_t s = 0; cuts && s < cuts->count; ++s) {
      if (!live(cuts->slots[s])) continue;
      cuts->slots[s]->local = 1;  // a row of the child's subtree only
      if (int st = cutpool_set_share_local_cut(env, set, cuts->slots[s], &ids[total++])) return st;
    }
  }
  return 0;
}

// The branching bound of a first child of a variable branching, on set A's list.
int add_branching_bound(const Problem *lp, const char *ctype, const BranchChildRecord *r, BoundChangeList *to,
                        TickCounter *ticks) {
  const int32_t j = r->column;
  if (j < 0) return 0;
  const bool up = r->kind == 'U' || r->kind == 'u';
  const double bound = ctype[j] == 'C' ? r->value : std::floor(r->value + kTiny) + (up ? 1.0 : 0.0);
  return mipdata_bdlist_add(to, j, up ? 'L' : 'U', entry_type(lp, ctype, j), ticks, bound);
}

// The first child on the node LP: its branching bound, its bound changes and
// its cuts as rows.
int apply_first(Environment *env, Problem *lp, MipControl *ctl, const char *ctype, const IndicatorData *ind,
                BranchChildRecord *r) {
  ImpliedBoundsArgs implied{ind, ctl->ind_work, ctl->ind_changes};
  const ImpliedBoundsArgs *args = ind ? &implied : nullptr;
  int st = 0;
  if (variable_kind(r->kind) && r->column >= 0) {
    const char dir = r->kind == 'U' || r->kind == 'u' ? 'U' : 'D';
    char letter = 'U';
    const double bound = branch_child_bound(dir, ctype[r->column], &letter, r->value);
    int32_t built = 0;
    const bool has_copy = lp_records_ask(lp, &kAskRowCopyBuilt, &built) != 0;
    st = mipdata_apply_bound_changes(env, lp, 1, &r->column, &letter, &bound, args);
    if (has_copy) {
      RecordEdit e{.kind = REC_EDIT_ROW_COPY_BUILT, .sense = built};
      lp_records_edit(env, lp, &e);
    }
  }
  if (!st) st = mipdata_apply_bdlist(env, lp, r->changes, args);
  if (st || !r->cuts) return st;
  cutpool_compact(env, r->cuts);
  int32_t added = 0;
  for (int32_t s = 0; s < r->cuts->count && !st; ++s) {
    const Cut *c = r->cuts->slots[s];
    if (!live(c)) continue;
    const int64_t beg = 0;
    double rhs = c->rhs;
    char sense = c->sense;
    st = chg_add_rows(env, lp, 0, 1, c->nnz, &rhs, &sense, &beg, c->indices, c->values, nullptr, nullptr);
    if (!st) ++added;
  }
  if (!st && added) st = lp_flush_pending(env, lp);
  return st;
}

}  // namespace

int mip_branch(Environment *env, Problem *lp, MipData *mip, MipSolveRecord *solve, const char *ctype,
               const IndicatorData *ind, double cutoff, double parent_value, BranchChildRecord *records,
               int32_t *record_count, BbNode *node, BbNode **out, int32_t *created, int32_t state, int32_t thread) {
  if (!created || !record_count) return ZRVERR_NULL_POINTER;
  *created = 0;
  const int32_t n = *record_count;
  if (!env || !lp || !lp->data || !mip || !mip->control || !ctype || !node || !out || (n > 0 && !records))
    return ZRVERR_NULL_POINTER;
  if (n < 0) return ZRVERR_BAD_ARGUMENT;
  MipControl *ctl = mip->control;
  TickCounter *ticks = env_counter(env);
  PseudoCostTable *table = solve ? solve->pseudocosts : nullptr;
  const double z = ctl->node_obj;

  // The record of each created node and the cut offsets of the children.
  int32_t local_pos[kLocalRecords];
  BranchChildRecord *local_children[kLocalRecords];
  int32_t *pos = local_pos;
  BranchChildRecord **children = local_children;
  int32_t *ids = nullptr;
  if (n > kLocalRecords) {
    pos = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(n)));
    children = static_cast<BranchChildRecord **>(mem_alloc(sizeof(void *) * static_cast<uint64_t>(n)));
    if (!pos || !children) {
      if (pos != local_pos) mem_free(&pos);
      if (children != local_children) mem_free(&children);
      return ZRVERR_NO_MEMORY;
    }
  }
  bool ids_scratch = false;
  auto give_back = [&](int status) {
    if (pos != local_pos) mem_free(&pos);
    if (children != local_children) mem_free(&children);
    if (ids_scratch) mip_scratch_put_int2(ctl, &ids, ctl->ncols);
    mem_free(&ids);
    return status;
  };

  // Steps before any node changes: simple cuts to bounds, recognised pairs,
  // room in the lists.
  int32_t cut_total = 0;
  for (int32_t k = 0; k < n; ++k) {
    if (live_cuts(&records[k]) == 0) continue;
    int32_t remaining = live_cuts(&records[k]);
    if (int st = branch_worker_cuts_to_bounds(env, &records[k], ctype, nullptr, nullptr, &remaining))
      return give_back(st);
    cut_total += remaining;
  }
  recognise_pair(records, n, ctype);
  CutPoolSet *set = solve ? solve->cut_pools : nullptr;
  if (cut_total > 0 && !set) return give_back(ZRVERR_NULL_POINTER);
  if (int st = prepare_lists(ctl, records, n, cut_total > 0, set)) return give_back(st);
  // The shared identifiers of the children's cuts: a column-sized work array
  // of the control record when they fit.
  if (cut_total > 0) {
    if (cut_total <= ctl->ncols) ids = mip_scratch_get_int2(ctl, ctl->ncols);
    ids_scratch = ids != nullptr;
    if (!ids) ids = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(cut_total)));
    if (!ids) return give_back(ZRVERR_NO_MEMORY);
  }

  // The parent's record as its children inherit it.
  node->parent_number = ctl->node_id;
  node->objective = z;
  node->infeas_count = ctl->infeas_total;
  node->infeas_sum = state == 3 && !(ctl->infeas_sum > 0) ? -1.0 : ctl->infeas_sum;
  node->depth += 1;

  int32_t made = 0;
  int status = 0;
  int32_t looked_at = 0;  // records the pruning loop went through
  for (int32_t k = 0; k < n && !status; ++k) {
    BranchChildRecord *r = &records[k];
    const double b = std::max({parent_value - 1e-6, z, r->estimate});
    const bool infeasible = r->estimate - z > kInfeasibleGap;
    const bool cut_off = b >= cutoff;
    if (infeasible || cut_off) {
      BranchObservation o{};
      if (table && branch_child_observation(table, parent_value, b, cutoff, infeasible, cut_off, r->kind,
                                            r->column, r->value, r->ind_term, r->distance, &o))
        branch_pseudocost_update(env, table, ctl, o.column, 0, 0, o.gain, o.distance, o.infeasible, o.estimated);
      mip_node_report_deleted(env, r->seq, r->user_data);
    } else {
      BbNode *child = node;
      if (made > 0) {
        if (!(child = branch_node_alloc())) {
          status = ZRVERR_MIP_NO_MEMORY;
          break;
        }
        branch_node_copy(child, node);
      }
      child->bound = b;
      children[made] = r;
      out[made++] = child;
    }
    --*record_count;
    ++looked_at;
  }

  int32_t child_cuts = 0;
  for (int32_t c = 0; c < made; ++c) child_cuts += live_cuts(children[c]);
  if (!status && made > 0) {
    void *user = node->ext ? reinterpret_cast<void *>(node->ext->user_handle) : nullptr;
    mip_node_report_deleted(env, node->seq, user);
    node->seq = -1;
    if (node->ext) node->ext->user_handle = 0;
    if (child_cuts > 0) status = share_cuts(env, set, children, made, ids);
  }

  // Children from the last to the first: the first one lives in set A, the
  // others are built in set B and packed. pos[c] becomes the position of
  // child c's first cut among the shared identifiers.
  for (int32_t c = 0, offset = 0; c < made; ++c) {
    pos[c] = offset;
    offset += live_cuts(children[c]);
  }
  const int32_t base_rows = lp_num_rows(lp);
  bool first_filled = false;
  for (int32_t c = made - 1; c >= 0 && !status; --c) {
    BranchChildRecord *r = children[c];
    BbNode *child = out[c];
    if (c == 0) first_filled = true;
    child->branch_value = r->value;
    child->branch_dir = r->kind;
    child->branch_col = r->column;
    child->branch_set = r->set_index;
    child->seq = r->seq;
    child->estimate_gain = r->est_gain;
    child->branch_distance = r->distance;
    if (r->user_data) {
      NodeExtension *e = node_ext_get(child);
      if (!e) {
        status = ZRVERR_NO_MEMORY;
        break;
      }
      e->user_handle = reinterpret_cast<int64_t>(r->user_data);
    }
    if (c > 0 && (status = copy_set(ctl, ticks))) break;
    BoundChangeList *changes = c == 0 ? ctl->node_changes : ctl->ref_changes;
    LocalCutList *cuts = c == 0 ? ctl->node_cuts : ctl->ref_cuts;
    BoundChangeList *changes2 = c == 0 ? ctl->node_changes2 : ctl->ref_changes2;
    if ((status = add_changes(lp, ctype, r->changes, changes, ticks))) break;
    if (r->cuts) {
      int32_t id = pos[c], added = 0;
      for (int32_t s = 0; s < r->cuts->count && !status; ++s) {
        if (!live(r->cuts->slots[s])) continue;
        const int32_t shared = ids[id++];
        if (shared >= 0 && !mipdata_local_cut_list_contains(cuts, shared, ticks)) {
          status = mipdata_local_cut_list_add(cuts, shared, c == 0 ? base_rows + added++ : -1);
        } else {
          // Already a local cut of the parent (or empty): the child needs no
          // second row for it.
          cutpool_delete_cut(env, r->cuts, s);
        }
      }
      if (status) break;
    }
    for (int32_t e = 0; e < count_of(r->changes2) && !status; ++e)
      if (r->changes2->indices[e] >= 0)
        status = mipdata_bdlist_add(changes2, r->changes2->indices[e], r->changes2->types[e], 'I', ticks,
                                    r->changes2->values[e]);
    if (status) break;
    if (c == 0 && variable_kind(r->kind)) {
      if ((status = add_branching_bound(lp, ctype, r, changes, ticks))) break;
    }
    if (c > 0) {
      const SubproblemLists lists{ctl->ref_changes, ctl->ref_cuts, ctl->ref_impls, ctl->ref_changes2};
      status = mip_pack_node(env, lp, mip, ctype, child, &lists, 0);
      if (!status) mip_node_keep_row_ids(env, solve, lp, mip, &lists, child);
    }
  }
  if (!status && made > 0) status = apply_first(env, lp, ctl, ctype, ind, children[0]);

  if (status) {
    // Only the child in the parent's record survives; every other child's
    // sequence number is reported as deleted exactly once.
    for (int32_t c = 1; c < made; ++c) {
      out[c]->seq = -1;
      mip_node_report_deleted(env, children[c]->seq, children[c]->user_data);
      mip_node_free(env, &out[c]);
    }
    if (made > 0 && !first_filled) mip_node_report_deleted(env, children[0]->seq, children[0]->user_data);
    for (int32_t k = looked_at; k < n; ++k) mip_node_report_deleted(env, records[k].seq, records[k].user_data);
    *created = made > 0 ? 1 : 0;
    return give_back(status == ZRVERR_NO_MEMORY ? ZRVERR_MIP_NO_MEMORY : status);
  }
  *created = made;
  *record_count = 0;
  return give_back(0);
}
