/*
 * Ranks reported incumbents in a bounded binary heap and moves the first one into the run.
 * Insertion takes over a candidate's vector by clearing the caller's pointer, so from then on the
 * heap frees it, unless installation swaps it into the run. Installing looks at slot 0 only,
 * tightens the cutoff, writes the optional solution file and then empties the heap. incheap_init
 * has to come first, because insertion relies on the spare slot behind the capacity.
 */
#include "distmip/incheap.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "distmip/log.h"
#include "mip/search/node_log.h"
#include "runtime/channel.h"
#include "runtime/params.h"
#include "runtime/status_codes.h"

bool incheap_before(const IncumbentCandidate &a, const IncumbentCandidate &b) {
  if (a.key != b.key) return a.key < b.key;
  if (a.solver != b.solver) return a.solver < b.solver;
  if (a.length <= 0 || !a.x || !b.x) return false;
  // Only the common prefix is compared; when it is equal, the shorter vector comes first. Byte
  // order is not numeric order, but as a tie-break it only has to be repeatable.
  const int64_t n = a.length < b.length ? a.length : b.length;
  const int c = std::memcmp(a.x, b.x, static_cast<size_t>(n) * sizeof(double));
  return c < 0 || (c == 0 && a.length < b.length);
}

int incheap_init(IncumbentHeap *heap, int64_t limit) {
  if (limit < 1) limit = 1;
  *heap = {};
  heap->entries = static_cast<IncumbentCandidate *>(mem_calloc(static_cast<uint64_t>(limit + 1), sizeof(IncumbentCandidate)));
  if (!heap->entries) return ZRVERR_NO_MEMORY;
  heap->limit = limit;
  // The capacity starts at the limit, so grow returns at once for a heap set up here.
  heap->capacity = limit;
  return 0;
}

void incheap_clear(IncumbentHeap *heap) {
  for (int64_t i = 0; i < heap->count; ++i) {
    mem_free(&heap->entries[i].x);
    heap->entries[i] = {};
  }
  heap->count = 0;
}

void incheap_free(IncumbentHeap *heap) {
  if (!heap) return;
  if (heap->entries) incheap_clear(heap);
  mem_free(&heap->entries);
  *heap = {};
}

namespace {

int grow(IncumbentHeap *heap, int64_t n) {
  if (heap->count + n <= heap->capacity || heap->capacity >= heap->limit) return 0;
  // Doubles beyond the need, but stops at the limit: capacity 4, n 3 and limit 10 ask for 14 and
  // get 10.
  int64_t want = 2 * (heap->capacity + n);
  if (want > heap->limit) want = heap->limit;
  void *grown = mem_realloc(heap->entries, static_cast<uint64_t>(want + 1) * sizeof(IncumbentCandidate));
  if (!grown) return ZRVERR_NO_MEMORY;
  heap->entries = static_cast<IncumbentCandidate *>(grown);
  // The slot at the old capacity was the spare and is already cleared, so clearing starts one
  // behind it.
  for (int64_t i = heap->capacity + 1; i <= want; ++i) heap->entries[i] = {};
  heap->capacity = want;
  return 0;
}

}  // namespace

int incheap_insert(IncumbentHeap *heap, int64_t n, IncumbentCandidate *candidates) {
  if (n <= 0) return 0;
  if (int st = grow(heap, n)) return st;
  IncumbentCandidate *e = heap->entries;
  for (int64_t k = 0; k < n; ++k) {
    // Room for the entry: below the limit the heap grows, at the limit the
    // spare slot takes it and one entry is dropped afterwards.
    if (heap->count >= heap->capacity && heap->count < heap->limit) return ZRVERR_NO_MEMORY;
    const IncumbentCandidate item = candidates[k];
    candidates[k].x = nullptr;
    int64_t i = heap->count;
    // A hole rises instead of entries being swapped: each parent that comes after the item moves
    // down one level. Slot 4 has the parent (4 + 1) / 2 - 1 = 1.
    while (i > 0) {
      const int64_t parent = (i + 1) / 2 - 1;
      if (!incheap_before(item, e[parent])) break;
      e[i] = e[parent];
      i = parent;
    }
    for (;;) {
      int64_t child = 2 * i + 1;
      if (child >= heap->count) break;
      if (child + 1 < heap->count && incheap_before(e[child + 1], e[child])) ++child;
      if (!incheap_before(e[child], item)) break;
      e[i] = e[child];
      i = child;
    }
    e[i] = item;
    if (heap->count < heap->limit) {
      heap->count += 1;
    } else {
      mem_free(&e[heap->count].x);
      e[heap->count] = {};
    }
  }
  return 0;
}

int incheap_would_accept(const IncumbentHeap *heap, const IncumbentCandidate *candidate) {
  if (heap->count < heap->limit) return 1;
  // Leaves start at count / 2, so with 5 entries the scan covers slots 2 to 4.
  for (int64_t i = heap->count / 2; i < heap->count; ++i) {
    const IncumbentCandidate &leaf = heap->entries[i];
    if (leaf.key > candidate->key || (leaf.key == candidate->key && leaf.solver >= candidate->solver)) return 1;
  }
  return 0;
}

namespace {

// The incumbent file of a new incumbent; the counter counts written files
// only, so a failed write leaves the next file the same number.
int write_incumbent_file(Environment *env, Problem *lp, DistIncumbent *run) {
  const char *prefix = param_str(env, ZRV_PARAM_INTSOLFILEPREFIX);
  if (!prefix || !prefix[0]) return 0;
  const int64_t number = run->incumbent_files + 1;
  char name[1100];
  std::snprintf(name, sizeof name, "%s-%05lld.sol", prefix, static_cast<long long>(number));
  const int st =
      nodelog_hooks.write_solution ? nodelog_hooks.write_solution(env, lp, name, run->x) : ZRVERR_FILE_WRITE;
  if (st != 0) {
    char out[1200];
    std::snprintf(out, sizeof out, "Unable to write new incumbent to file '%s'.\n", name);
    msg_puts(env, env->chan_error, out);
    return st;
  }
  run->incumbent_files = number;
  distmip_log(env, "New incumbent written to file '%s'.", name);
  return 0;
}

}  // namespace

int incheap_install_best(Environment *env, Problem *lp, DistIncumbent *run, IncumbentHeap *heap, int *improved) {
  if (improved) *improved = 0;
  if (heap->count == 0) return 0;
  IncumbentCandidate &best = heap->entries[0];
  // A vector the solver did not deliver in full is never installed.
  if (run->incumbent > best.key && best.x && best.length == run->ncols) {
    // The run's former vector goes into the heap entry, where incheap_clear below frees it.
    std::swap(run->x, best.x);
    run->incumbent = best.key;
    // The tighter cutoff is the larger one when maximising: 10 and 12 give 12 there, but 10 when
    // minimising.
    if (run->objsen < 0)
      run->cutoff = best.cutoff > run->cutoff ? best.cutoff : run->cutoff;
    else
      run->cutoff = best.cutoff < run->cutoff ? best.cutoff : run->cutoff;
    if (int st = write_incumbent_file(env, lp, run)) return st;
    run->solutions += 1;
    if (improved) *improved = 1;
  }
  incheap_clear(heap);
  return 0;
}
