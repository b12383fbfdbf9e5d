// Open nodes and active cuts taken out of a remote solver's tree, turned into
// node records of the master. The node export describes each row by its end
// (the non-zero count after the row); the master turns the ends into starts
// right after the grab, in this one place, and checks every array the solver
// answered with before anything indexes by it: a reply the master cannot use
// is refused with 1812 and nothing is built from it.
#pragma once
#include <cstdint>

#include "distmip/nodes.h"
#include "runtime/core.h"

// The arrays one node export fills, grown on demand; owned by the run.
struct GrabBuffers {
  int64_t node_capacity;
  double *node_bound;       // per node, objective sense times its bound
  int64_t *bound_begin;     // per node + 1
  int64_t *row_begin;       // per node + 1
  int64_t bound_capacity;
  int32_t *bound_ind;
  double *bound_val;
  char *bound_lu;
  int64_t row_capacity;
  double *rhs;
  char *sense;
  int64_t *row_start;       // rows + 1: the ends as answered, starts after the grab
  int64_t nz_capacity;
  int32_t *ind;
  double *val;
  // The last grab: nodes taken and the totals of their entries.
  int64_t count;
  int64_t bounds;
  int64_t rows;
  int64_t nonzeros;
};

void grab_buffers_free(GrabBuffers *b);

// Takes up to max_nodes (at most 2^20) open nodes from the solver's tree (its
// root's L-width node export), growing the buffers while the answer is 1207, then
// closes the start arrays from the totals, turns the row ends into starts and
// checks the result against ncols (grab_check_nodes). 1001 frees the
// buffers; a remote status is returned unchanged.
int grab_nodes_fetch(Environment *env, void *lp, int32_t ncols, int64_t max_nodes, GrabBuffers *b);

// Checks a grab as answered, before the ends become starts: counts within
// what was asked and the space given, node begins from 0, non-decreasing and
// within the totals, row ends non-decreasing and within the non-zero total,
// column indices in [0, ncols), letters 'L', 'U' or 'B', senses 'L', 'G' or
// 'E', no NaN. 0, or 1812.
int grab_check_nodes(const GrabBuffers *b, int32_t ncols, int64_t max_nodes);

// Rows given by their ends (end[r] = non-zeros up to and with row r) become
// rows given by their starts, with start[rows] = the non-zero total.
void grab_ends_to_starts(int64_t rows, int64_t nonzeros, int64_t *row_start);

// Dense lower and upper entries over the shipped columns (-1e20 and +1e20
// between uses) and the merged list of one node; owned by the run.
struct BoundMergeScratch {
  int32_t ncols;
  double *lower;
  double *upper;
  int64_t capacity;
  int32_t count;
  int32_t *ind;
  double *val;
  char *lu;
};

void bound_merge_free(BoundMergeScratch *s);

// The bound changes of a child under its parent's: the parent's changes, then
// the child's, are written into the dense entries ('L' the lower, 'U' the
// upper, 'B' both; later writes win); walking the parent's indices and then
// the child's, an index whose entries are equal gives one 'B' change,
// otherwise a lower entry above -1e20 an 'L' and an upper entry below 1e20 a
// 'U' change, and the entries are reset at once, so a repeated index gives
// nothing. The merged list is left in the scratch. The indices must lie in
// [0, ncols) (1003 otherwise, the scratch clean); 1001 on memory.
int bound_changes_merge(BoundMergeScratch *s, int32_t ncols, int32_t nparent, const int32_t *pind, const char *plu,
                        const double *pval, int64_t nchild, const int32_t *cind, const char *clu, const double *cval);

// Turns the nodes of a checked grab (starts, not ends) into node records
// under parent (null for none) and pushes them onto heap. A node whose bound
// in minimisation form (objsen times its exported bound) is above the cutoff
// c (minimisation form, 1e75 for none) is not built. Each record gets the
// merged bound changes, its own rows (starts made relative to its first
// non-zero), a link to the parent's row chain and the parent's cut chain
// (one reference more each), the parent's id, and the bound
// max(parent bound, node bound). *created counts the records pushed,
// *last_bound receives the bound of the last one (unchanged when none).
// 1001 on memory; the records built so far stay on the heap.
int grab_build_nodes(const GrabBuffers *b, const DistNode *parent, double objsen, double cutoff, int32_t ncols,
                     BoundMergeScratch *scratch, NodeHeap *heap, int64_t *created, double *last_bound);

// Cut placement of the active cuts of a node's solve.
enum : int32_t { ACTIVE_CUTS_NEVER = -1, ACTIVE_CUTS_AS_ROWS = 0, ACTIVE_CUTS_AS_USER_CUTS = 1 };

// Takes the active cuts of the solve under node once (its cuts-may-be-grabbed
// flag set, placement not -1): sized by a first call, fetched by a second,
// checked like a node's rows, then put at the head of the node's row chain
// (placement 0) or cut chain (placement 1) and the flag cleared. No cuts
// leave the node unchanged. 1812 for an answer that cannot be used, 1001,
// or the remote status.
int grab_active_cuts(Environment *env, void *lp, int32_t ncols, int32_t placement, DistNode *node);

// The sizing protocol of the exports: after answer 1207 in round `round`
// (from 0), each capacity grows by the room its surplus says is missing (a
// negative surplus). 0, or 1812 when the answer names no missing room or
// keeps asking after a few rounds (a paused tree does not change between
// calls, so a sound solver needs one round).
int grab_more_room(int round, int n, const int64_t *surplus, int64_t *capacity);

// What a grab from one solver reads and changes: the solver's remote
// environment and problem, its current node (the parent of what is
// grabbed) and its own heap, which receives the records.
struct GrabTarget {
  Environment *env;
  void *lp;
  DistNode *node;
  NodeHeap *heap;
};

// The run's side of a grab: the shipped column count, the objective sense,
// the popping cutoff (minimisation form, 1e75 for none), the placement of
// active cuts, the run's buffers and its super-node count.
struct GrabRun {
  int32_t ncols;
  double objsen;
  double cutoff;
  int32_t placement;
  GrabBuffers *buffers;
  BoundMergeScratch *scratch;
  int64_t *super_nodes;
};

// Grabbing from a busy solver: its node's active cuts first (once), then up
// to n open nodes, built into records on the solver's heap. The super-node
// count grows by the nodes taken out of the solver's tree, also those beyond
// the cutoff, of which no record is built; the buffers' count holds that
// number afterwards (0 when nothing was taken). *got counts the records,
// *last_bound receives the last one's bound (both optional; 0 and 1e75 when
// nothing was built). A memory failure frees the run's buffers and scratch
// and gives 1001; 1812 for an unusable answer; a remote status unchanged.
int distmip_grab_nodes(const GrabRun *run, GrabTarget *target, int64_t n, int64_t *got, double *last_bound);

// Checks rows given by their starts: row starts from 0, non-decreasing, the
// last equal to nonzeros; indices in [0, ncols); senses 'L', 'G', 'E'; no NaN
// right-hand side or coefficient. 0 or 1812.
int grab_check_rows(int64_t rows, int64_t nonzeros, const int64_t *start, const char *sense, const double *rhs,
                    const int32_t *ind, const double *val, int32_t ncols);
