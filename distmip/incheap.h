// Incumbent candidates reported by remote solvers: a bounded min-heap ranked
// by objective (minimisation form), then solver index, then the bytes of the
// vector, so the entry installed does not depend on the order of arrival;
// and the installation of the best one as the run's incumbent with its
// incumbent file.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct IncumbentCandidate {
  double key;          // objective in minimisation form
  int64_t solver;      // index of the reporting solver
  double cutoff;       // cutoff candidate in the problem's own sense
  double *x;           // owned vector in the space of the user's problem
  int64_t length;      // entries of x
};

struct IncumbentHeap {
  int64_t limit;     // most entries kept (at least 1)
  int64_t capacity;  // entries allocated, not counting the spare slot
  int64_t count;
  IncumbentCandidate *entries;  // capacity + 1 slots; the last one is the spare
};

// The incumbent fields of a run that installation changes. Objective values
// in minimisation form, cutoff in the problem's own sense; 1e75 for none.
struct DistIncumbent {
  int objsen;            // +1 minimise, -1 maximise
  double incumbent;      // 1e75 without one
  double cutoff;
  int64_t ncols;         // columns of the user's problem
  double *x;             // owned, ncols entries; swapped with the installed entry's vector
  int64_t solutions;     // incumbents installed
  int64_t incumbent_files;  // incumbent files written
};

// True when a comes before b in the heap's order.
bool incheap_before(const IncumbentCandidate &a, const IncumbentCandidate &b);

// A heap keeping at most limit entries (raised to 1): limit + 1 zeroed slots.
// 1001 when memory runs out.
int incheap_init(IncumbentHeap *heap, int64_t limit);
// Frees every entry's vector and the slots.
void incheap_free(IncumbentHeap *heap);
// Frees every entry's vector; the heap stays allocated and empty.
void incheap_clear(IncumbentHeap *heap);

// Inserts n candidates in order; the heap takes their vectors (also those it
// drops). 1001 when growing fails: the entries already held stay valid and
// the candidates not inserted stay with the caller.
int incheap_insert(IncumbentHeap *heap, int64_t n, IncumbentCandidate *candidates);
// 1 when the candidate would be kept by an insertion now.
int incheap_would_accept(const IncumbentHeap *heap, const IncumbentCandidate *candidate);

// Installs the heap's first entry when it improves on the run's incumbent:
// its vector becomes the run's x, the cutoff is tightened, and when
// ZRV_PARAM_INTSOLFILEPREFIX is set the values are written to
// "<prefix>-<number>.sol" (number = files written + 1, counted once the file
// is written). The heap is emptied afterwards unless a step failed, in which
// case the status is returned and the heap kept for another attempt.
// *improved (optional) receives 1 when an incumbent was installed.
int incheap_install_best(Environment *env, Problem *lp, DistIncumbent *run, IncumbentHeap *heap, int *improved);
