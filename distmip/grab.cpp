// Grabbing open nodes and active cuts from a remote solver.
#include "distmip/grab.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "distmip/remote_calls.h"

namespace {

// These mark "no change" in the dense arrays of bound_changes_merge. A lower bound at or below the
// first, or an upper bound at or above the second, is therefore not reported, unless both bounds
// of the column are equal.
constexpr double kFreeLower = -1e20, kFreeUpper = 1e20;
constexpr int kGrowRounds = 8;
// The most nodes one grab asks for: the export writes a bound and two begins
// for every node it takes, so the node arrays are sized by the request, and
// a request comes from counts a remote solver reported.
constexpr int64_t kMostNodesPerGrab = int64_t(1) << 20;

// A fresh array of at least n elements (the old contents are not kept: every
// grab fills the buffers anew).
template <class T>
bool renew(T **p, int64_t n) {
  // The old array goes first, so a failure leaves a null pointer while the capacity recorded by
  // the caller keeps its former value. Callers have to reset that capacity or free the record.
  mem_free(p);
  *p = static_cast<T *>(mem_calloc(static_cast<uint64_t>(std::max<int64_t>(n, 1)), sizeof(T)));
  return *p != nullptr;
}

// A group's capacity is raised only once all its arrays exist. After false some arrays may be gone
// although the old capacity still stands, which is why grab_nodes_fetch then frees the whole
// record. The begins and row starts get one extra entry for the closing total.
bool reserve(GrabBuffers *b, int64_t nodes, int64_t bounds, int64_t rows, int64_t nz) {
  if (nodes > b->node_capacity) {
    if (!renew(&b->node_bound, nodes) || !renew(&b->bound_begin, nodes + 1) || !renew(&b->row_begin, nodes + 1))
      return false;
    b->node_capacity = nodes;
  }
  if (bounds > b->bound_capacity) {
    if (!renew(&b->bound_ind, bounds) || !renew(&b->bound_val, bounds) || !renew(&b->bound_lu, bounds)) return false;
    b->bound_capacity = bounds;
  }
  if (rows > b->row_capacity) {
    if (!renew(&b->rhs, rows) || !renew(&b->sense, rows) || !renew(&b->row_start, rows + 1)) return false;
    b->row_capacity = rows;
  }
  if (nz > b->nz_capacity) {
    if (!renew(&b->ind, nz) || !renew(&b->val, nz)) return false;
    b->nz_capacity = nz;
  }
  // Every array exists once reserved, so a grab never passes a null array.
  return (b->node_bound || renew(&b->node_bound, 0)) && (b->bound_begin || renew(&b->bound_begin, 1)) &&
         (b->row_begin || renew(&b->row_begin, 1)) && (b->bound_ind || renew(&b->bound_ind, 0)) &&
         (b->bound_val || renew(&b->bound_val, 0)) && (b->bound_lu || renew(&b->bound_lu, 0)) &&
         (b->rhs || renew(&b->rhs, 0)) && (b->sense || renew(&b->sense, 0)) &&
         (b->row_start || renew(&b->row_start, 1)) && (b->ind || renew(&b->ind, 0)) && (b->val || renew(&b->val, 0));
}

bool is_bound_letter(char c) { return c == 'L' || c == 'U' || c == 'B'; }
bool is_sense(char c) { return c == 'L' || c == 'G' || c == 'E'; }

// Begins from 0, non-decreasing, the closing entry equal to the total.
bool begins_ok(int64_t n, const int64_t *begin, int64_t total) {
  // Fixed ends and non-decreasing steps together keep all entries within [0, total], so slices cut
  // from them stay in range. For n = 2 and total 5, {0, 3, 5} passes and {0, 6, 5} fails at the
  // last step.
  if (begin[0] != 0 || begin[n] != total) return false;
  for (int64_t k = 0; k < n; ++k)
    if (begin[k] > begin[k + 1]) return false;
  return true;
}

bool entries_ok(int64_t n, const int32_t *ind, const double *val, int32_t ncols) {
  // Indices are tested because they later address arrays of ncols elements. Infinite values pass,
  // NaN does not.
  for (int64_t q = 0; q < n; ++q)
    if (ind[q] < 0 || ind[q] >= ncols || std::isnan(val[q])) return false;
  return true;
}

}  // namespace

// Turns a "too short" answer into the capacities for the next round. A negative surplus is the
// number of missing elements: capacity 100 with surplus -20 becomes 120, while zero or positive
// surpluses leave theirs as they are.
int grab_more_room(int round, int n, const int64_t *surplus, int64_t *capacity) {
  bool short_of_room = false;
  for (int k = 0; k < n; ++k)
    if (surplus[k] < 0) {
      // Tested before subtracting so that the sum cannot overflow. INT64_MIN is caught as well:
      // the right side is then -1, which is below any valid capacity.
      if (capacity[k] > INT64_MAX + surplus[k]) return ZRVERR_PROTOCOL;
      capacity[k] -= surplus[k];
      short_of_room = true;
    }
  // An answer that names no shortage would make the next round identical, so it is an error. The
  // round limit ends the exchange with a solver that keeps asking: the eighth short answer fails.
  return short_of_room && round + 1 < kGrowRounds ? 0 : ZRVERR_PROTOCOL;
}

void grab_buffers_free(GrabBuffers *b) {
  mem_free(&b->node_bound);
  mem_free(&b->bound_begin);
  mem_free(&b->row_begin);
  mem_free(&b->bound_ind);
  mem_free(&b->bound_val);
  mem_free(&b->bound_lu);
  mem_free(&b->rhs);
  mem_free(&b->sense);
  mem_free(&b->row_start);
  mem_free(&b->ind);
  mem_free(&b->val);
  *b = GrabBuffers{};
}

// Turns row ends into row starts in place; the array needs rows + 1 entries. Ends {2, 5, 9} become
// {0, 2, 5, 9}. Moving from the back copies each end before it is overwritten.
void grab_ends_to_starts(int64_t rows, int64_t nonzeros, int64_t *row_start) {
  for (int64_t r = rows; r > 0; --r) row_start[r] = row_start[r - 1];
  row_start[0] = 0;
  row_start[rows] = nonzeros;
}

int grab_check_rows(int64_t rows, int64_t nonzeros, const int64_t *start, const char *sense, const double *rhs,
                    const int32_t *ind, const double *val, int32_t ncols) {
  // Without rows the starts are not looked at, so leftover non-zeros have to be refused here.
  if (rows < 0 || nonzeros < 0 || (rows == 0 && nonzeros != 0)) return ZRVERR_PROTOCOL;
  if (rows > 0 && !begins_ok(rows, start, nonzeros)) return ZRVERR_PROTOCOL;
  for (int64_t r = 0; r < rows; ++r)
    if (!is_sense(sense[r]) || std::isnan(rhs[r])) return ZRVERR_PROTOCOL;
  return entries_ok(nonzeros, ind, val, ncols) ? 0 : ZRVERR_PROTOCOL;
}

int grab_check_nodes(const GrabBuffers *b, int32_t ncols, int64_t max_nodes) {
  const int64_t n = b->count;
  // The counts come from the solver and limit the loops below, so they are held against the
  // capacities before any array is read.
  if (n < 0 || n > max_nodes || n > b->node_capacity) return ZRVERR_PROTOCOL;
  if (b->bounds < 0 || b->bounds > b->bound_capacity || b->rows < 0 || b->rows > b->row_capacity ||
      b->nonzeros < 0 || b->nonzeros > b->nz_capacity)
    return ZRVERR_PROTOCOL;
  if (n == 0) return b->bounds == 0 && b->rows == 0 && b->nonzeros == 0 ? 0 : ZRVERR_PROTOCOL;
  // The closing entries come from the totals; the node's own begins must lead
  // up to them.
  if (!begins_ok(n, b->bound_begin, b->bounds) || !begins_ok(n, b->row_begin, b->rows)) return ZRVERR_PROTOCOL;
  for (int64_t k = 0; k < n; ++k)
    if (std::isnan(b->node_bound[k])) return ZRVERR_PROTOCOL;
  if (!entries_ok(b->bounds, b->bound_ind, b->bound_val, ncols)) return ZRVERR_PROTOCOL;
  for (int64_t q = 0; q < b->bounds; ++q)
    if (!is_bound_letter(b->bound_lu[q])) return ZRVERR_PROTOCOL;
  // Row ends: non-decreasing, the last one the non-zero total.
  int64_t previous = 0;
  for (int64_t r = 0; r < b->rows; ++r) {
    if (b->row_start[r] < previous || b->row_start[r] > b->nonzeros) return ZRVERR_PROTOCOL;
    previous = b->row_start[r];
  }
  if (previous != b->nonzeros) return ZRVERR_PROTOCOL;
  for (int64_t r = 0; r < b->rows; ++r)
    if (!is_sense(b->sense[r]) || std::isnan(b->rhs[r])) return ZRVERR_PROTOCOL;
  return entries_ok(b->nonzeros, b->ind, b->val, ncols) ? 0 : ZRVERR_PROTOCOL;
}

int grab_nodes_fetch(Environment *env, void *lp, int32_t ncols, int64_t max_nodes, GrabBuffers *b) {
  // Cleared first, so that an exit before an answer is accepted leaves the buffers describing no
  // nodes rather than the previous grab's.
  b->count = b->bounds = b->rows = b->nonzeros = 0;
  if (max_nodes < 1) return 0;
  max_nodes = std::min(max_nodes, kMostNodesPerGrab);
  remote_calls::GrabNodesFn *grab = remote_calls::grab_nodes(env);
  if (!grab) return ZRVERR_UNSUPPORTED;
  int64_t bounds = b->bound_capacity, rows = b->row_capacity, nz = b->nz_capacity;
  for (int round = 0;; ++round) {
    if (!reserve(b, max_nodes, bounds, rows, nz)) {
      grab_buffers_free(b);
      return ZRVERR_NO_MEMORY;
    }
    int64_t count = 0, nb = 0, nr = 0, nn = 0, bsur = 0, rsur = 0, zsur = 0;
    const int st = grab(env, lp, &count, b->node_bound, &nb, b->bound_begin, b->bound_ind, b->bound_val, b->bound_lu,
                        b->bound_capacity, &bsur, &nr, b->row_begin, b->rhs, b->sense, b->row_capacity, &rsur, &nn,
                        b->row_start, b->ind, b->val, b->nz_capacity, &zsur, max_nodes);
    if (st == ZRVERR_ARRAY_TOO_SHORT) {
      const int64_t surplus[3] = {bsur, rsur, zsur};
      int64_t room[3] = {b->bound_capacity, b->row_capacity, b->nz_capacity};
      if (const int bad = grab_more_room(round, 3, surplus, room)) return bad;
      bounds = room[0], rows = room[1], nz = room[2];
      continue;
    }
    if (st) return st;
    b->count = count;
    b->bounds = nb;
    b->rows = nr;
    b->nonzeros = nn;
    break;
  }
  // The count indexes the two closing writes, so it is tested before them. Up to max_nodes fits,
  // because reserve gave both begin arrays at least max_nodes + 1 entries.
  if (b->count < 0 || b->count > max_nodes) return ZRVERR_PROTOCOL;
  if (b->count > 0) {
    b->bound_begin[b->count] = b->bounds;
    b->row_begin[b->count] = b->rows;
  }
  if (const int st = grab_check_nodes(b, ncols, max_nodes)) return st;
  // Must follow the check, which reads this array as row ends, and precede grab_build_nodes, which
  // reads it as row starts.
  grab_ends_to_starts(b->rows, b->nonzeros, b->row_start);
  return 0;
}

void bound_merge_free(BoundMergeScratch *s) {
  mem_free(&s->lower);
  mem_free(&s->upper);
  mem_free(&s->ind);
  mem_free(&s->val);
  mem_free(&s->lu);
  *s = BoundMergeScratch{};
}

// Folds the parent's and the child's changes into one list without repeats, through dense arrays
// indexed by column. Between calls these hold only the free values; take restores them for the
// touched columns, so the cost follows the number of changes and not ncols.
int bound_changes_merge(BoundMergeScratch *s, int32_t ncols, int32_t nparent, const int32_t *pind, const char *plu,
                        const double *pval, int64_t nchild, const int32_t *cind, const char *clu, const double *cval) {
  s->count = 0;
  // All indices are tested before the first write. Nothing can fail once writing has begun, so an
  // error cannot leave stale bounds behind for the next call.
  for (int32_t q = 0; q < nparent; ++q)
    if (pind[q] < 0 || pind[q] >= ncols) return ZRVERR_BAD_ARGUMENT;
  for (int64_t q = 0; q < nchild; ++q)
    if (cind[q] < 0 || cind[q] >= ncols) return ZRVERR_BAD_ARGUMENT;
  if (s->ncols != ncols) {
    mem_free(&s->lower);
    mem_free(&s->upper);
    // Zero until both arrays are filled, so a call after a failed allocation sets them up again.
    s->ncols = 0;
    if (!renew(&s->lower, ncols) || !renew(&s->upper, ncols)) return ZRVERR_NO_MEMORY;
    std::fill(s->lower, s->lower + ncols, kFreeLower);
    std::fill(s->upper, s->upper + ncols, kFreeUpper);
    s->ncols = ncols;
  }
  const int64_t most = static_cast<int64_t>(nparent) + nchild;
  if (most > INT32_MAX) return ZRVERR_BAD_ARGUMENT;
  if (most > s->capacity) {
    if (!renew(&s->ind, most) || !renew(&s->val, most) || !renew(&s->lu, most)) {
      // Some of the three arrays may be gone, so capacity 0 makes the next non-empty merge
      // allocate all of them.
      s->capacity = 0;
      return ZRVERR_NO_MEMORY;
    }
    s->capacity = most;
  }
  auto write = [s](int32_t j, char lu, double v) {
    if (lu != 'U') s->lower[j] = v;
    if (lu != 'L') s->upper[j] = v;
  };
  auto take = [s](int32_t j) {
    double &lo = s->lower[j], &up = s->upper[j];
    // Two entries for a column need two different values and so at least two changes, while equal
    // bounds give one 'B'. The output therefore fits into the nparent + nchild elements reserved.
    if (lo == up) {
      s->ind[s->count] = j, s->lu[s->count] = 'B', s->val[s->count++] = lo;
    } else {
      if (lo > kFreeLower) s->ind[s->count] = j, s->lu[s->count] = 'L', s->val[s->count++] = lo;
      if (up < kFreeUpper) s->ind[s->count] = j, s->lu[s->count] = 'U', s->val[s->count++] = up;
    }
    lo = kFreeLower;
    up = kFreeUpper;
  };
  // The parent goes first so that the child's value wins. Parent 'L' 0 and 'U' 5 on column 3,
  // followed by child 'L' 5, leave both bounds at 5 and yield the single entry 'B' 5.
  for (int32_t q = 0; q < nparent; ++q) write(pind[q], plu[q], pval[q]);
  for (int64_t q = 0; q < nchild; ++q) write(cind[q], clu[q], cval[q]);
  // A column met again is already back at its free values and adds nothing, so repeated indices
  // need no other marking.
  for (int32_t q = 0; q < nparent; ++q) take(pind[q]);
  for (int64_t q = 0; q < nchild; ++q) take(cind[q]);
  return 0;
}

int grab_build_nodes(const GrabBuffers *b, const DistNode *parent, double objsen, double cutoff, int32_t ncols,
                     BoundMergeScratch *scratch, NodeHeap *heap, int64_t *created, double *last_bound) {
  for (int64_t l = 0; l < b->count; ++l) {
    // Bounds are multiplied by objsen before they are compared or stored. With objsen -1 a bound
    // of 40 becomes -40, and a cutoff of -45 drops the node. A node exactly at the cutoff is kept.
    const double s = objsen * b->node_bound[l];
    if (cutoff < kDistNoBound && cutoff < s) continue;
    const int64_t b0 = b->bound_begin[l], nb = b->bound_begin[l + 1] - b0;
    const int64_t r0 = b->row_begin[l], nr = b->row_begin[l + 1] - r0;
    const int64_t z0 = b->row_start[r0], nz = b->row_start[r0 + nr] - z0;
    if (nr > INT32_MAX) return ZRVERR_PROTOCOL;
    const int32_t *cind = b->bound_ind + b0;
    const char *clu = b->bound_lu + b0;
    const double *cval = b->bound_val + b0;
    int64_t nchanges = nb;
    // The new node's list has to carry the parent's changes as well as its own. If the parent has
    // none, the child's slice is used directly and the merge is skipped.
    if (parent && parent->nbounds > 0) {
      if (const int st = bound_changes_merge(scratch, ncols, parent->nbounds, parent->bound_ind, parent->bound_lu,
                                             parent->bound_val, nb, cind, clu, cval))
        return st;
      cind = scratch->ind, clu = scratch->lu, cval = scratch->val;
      nchanges = scratch->count;
    }
    if (nchanges > INT32_MAX) return ZRVERR_PROTOCOL;
    DistNode *node = nullptr;
    if (const int st = dist_node_create(static_cast<int32_t>(nchanges), static_cast<int32_t>(nr), nz, &node))
      return st;
    if (nchanges > 0) {
      std::memcpy(node->bound_ind, cind, sizeof(int32_t) * static_cast<size_t>(nchanges));
      std::memcpy(node->bound_lu, clu, static_cast<size_t>(nchanges));
      std::memcpy(node->bound_val, cval, sizeof(double) * static_cast<size_t>(nchanges));
    }
    SharedCutSet *head = node->rows;
    if (nr > 0) {
      std::memcpy(head->rhs, b->rhs + r0, sizeof(double) * static_cast<size_t>(nr));
      std::memcpy(head->sense, b->sense + r0, static_cast<size_t>(nr));
      // The starts are shifted to count from this node's first non-zero: {4, 7, 9} with z0 = 4
      // becomes {0, 3, 5}. The loop includes r = nr to copy the closing entry.
      for (int64_t r = 0; r <= nr; ++r) head->start[r] = b->row_start[r0 + r] - z0;
    }
    if (nz > 0) {
      std::memcpy(head->ind, b->ind + z0, sizeof(int32_t) * static_cast<size_t>(nz));
      std::memcpy(head->val, b->val + z0, sizeof(double) * static_cast<size_t>(nz));
    }
    node->bound = s;
    if (parent) {
      // The parent's chains are shared, not copied, so each one takes another reference for every
      // node that points to it.
      head->parent = parent->rows;
      if (parent->rows) parent->rows->refs += 1;
      node->cuts = parent->cuts;
      if (parent->cuts) parent->cuts->refs += 1;
      node->parent_id = parent->id;
      // A node's bound is not allowed below its parent's: parent 12 and s 11.5 store 12. The
      // cutoff test above used s itself.
      node->bound = std::max(parent->bound, s);
    }
    // Read before the push, which receives the address of the pointer; node is not used again
    // after a successful push. If the push fails, the node is still this function's to release.
    const double bound = node->bound;
    if (const int st = node_heap_push(heap, &node)) {
      node_release(&node);
      return st;
    }
    if (created) *created += 1;
    if (last_bound) *last_bound = bound;
  }
  return 0;
}

int grab_active_cuts(Environment *env, void *lp, int32_t ncols, int32_t placement, DistNode *node) {
  if (!node || !node->cuts_grabbable || placement == ACTIVE_CUTS_NEVER) return 0;
  remote_calls::GrabActiveCutsFn *grab = remote_calls::grab_active_cuts(env);
  if (!grab) return ZRVERR_UNSUPPORTED;
  int32_t rows = 0, rsur = 0;
  int64_t nz = 0, zsur = 0;
  // A call with no arrays and no room only asks for the sizes: rsur -3 and zsur -7 mean 3 rows
  // with 7 non-zeros.
  int st = grab(env, lp, &rows, &nz, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, &rsur, &zsur);
  if (st == 0) return 0;  // no active cuts
  if (st != ZRVERR_ARRAY_TOO_SHORT) return st;
  // The smallest integers are refused because negating them would overflow.
  if (rsur > 0 || zsur > 0 || rsur == INT32_MIN || zsur == INT64_MIN) return ZRVERR_PROTOCOL;
  rows = -rsur;
  nz = -zsur;
  if (rows == 0) return nz == 0 ? 0 : ZRVERR_PROTOCOL;
  SharedCutSet *set = static_cast<SharedCutSet *>(mem_calloc(1, sizeof(SharedCutSet)));
  // The set comes zeroed, so its arrays are null until allocated and drop can release a half-built
  // one. It reads through set, so it may only be called after the null test below.
  auto drop = [&set](int status) {
    mem_free(&set->rhs);
    mem_free(&set->sense);
    mem_free(&set->start);
    mem_free(&set->ind);
    mem_free(&set->val);
    mem_free(&set);
    return status;
  };
  if (!set) return ZRVERR_NO_MEMORY;
  if (!renew(&set->start, int64_t(rows) + 1) || !renew(&set->sense, rows) || !renew(&set->rhs, rows) ||
      !renew(&set->ind, nz) || !renew(&set->val, nz))
    return drop(ZRVERR_NO_MEMORY);
  int32_t got = 0;
  int64_t got_nz = 0;
  st = grab(env, lp, &got, &got_nz, set->start, set->ind, set->val, set->sense, set->rhs, rows, nz, &rsur, &zsur);
  // The room matches the sizes the solver itself just gave, so a second "too short" is a
  // contradiction and not a reason to retry.
  if (st) return drop(st == ZRVERR_ARRAY_TOO_SHORT ? ZRVERR_PROTOCOL : st);
  if (got < 0 || got > rows || got_nz < 0 || got_nz > nz) return drop(ZRVERR_PROTOCOL);
  set->start[got] = got_nz;
  if (grab_check_rows(got, got_nz, set->start, set->sense, set->rhs, set->ind, set->val, ncols))
    return drop(ZRVERR_PROTOCOL);
  set->rows = got;
  set->row_capacity = rows;
  set->nonzeros = got_nz;
  // The single reference is the node's own. Its former reference to the old chain passes to
  // set->parent.
  set->refs = 1;
  SharedCutSet **chain = placement == ACTIVE_CUTS_AS_USER_CUTS ? &node->cuts : &node->rows;
  set->parent = *chain;
  *chain = set;
  // Cleared only once the set is linked, so a later grab under this node does not add the same
  // cuts again.
  node->cuts_grabbable = 0;
  return 0;
}

int distmip_grab_nodes(const GrabRun *run, GrabTarget *target, int64_t n, int64_t *got, double *last_bound) {
  if (got) *got = 0;
  if (last_bound) *last_bound = kDistNoBound;
  run->buffers->count = 0;
  // The active cuts must come before the nodes: grab_build_nodes hands the chains of target->node
  // to the new nodes, and cuts linked later would not reach them. With n below 1 only this step
  // runs.
  int st = grab_active_cuts(target->env, target->lp, run->ncols, run->placement, target->node);
  if (st || n < 1) return st;
  st = grab_nodes_fetch(target->env, target->lp, run->ncols, n, run->buffers);
  int64_t created = 0;
  if (!st) {
    // Every node taken over counts, also one the cutoff then drops: it left
    // the solver's tree all the same.
    if (run->super_nodes) *run->super_nodes += run->buffers->count;
    st = grab_build_nodes(run->buffers, target->node, run->objsen, run->cutoff, run->ncols, run->scratch,
                          target->heap, &created, last_bound);
  }
  // Reported on failure too, since nodes pushed before the error stay in the heap.
  if (got) *got = created;
  // Running out of memory gives back the reusable buffers and scratch; the next grab allocates
  // them anew.
  if (st == ZRVERR_NO_MEMORY) {
    grab_buffers_free(run->buffers);
    bound_merge_free(run->scratch);
  }
  return st;
}
