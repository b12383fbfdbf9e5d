// Worker copies of a MIP solve record and their synchronisation with the main
// record, the setters of the shared slots, the transfer of statistics between
// records and the release of the cut pools.
//
// A worker copy (mipdata_solve_record_clone) shares the large read-mostly
// contents of its source (the shared slots) and copies its statistics and
// per-thread stores. Copy flags:
//   MIP_COPY_INDEPENDENT (1)    deep copies instead of shares, a fresh node
//                               log, a best-bound vector of its own;
//   MIP_COPY_NO_CUTS (2)        every cut-strategy field -1, the local
//                               implied-bound factor 1.0; no cut pools, no
//                               multi-commodity-flow or enumerated-cover data;
//   MIP_COPY_FRESH_CLIQUES (4)  an empty clique table for n columns (for the
//                               clique table's component: none is built);
//   MIP_COPY_FRESH_IMPL (8)     no implication table (its owner makes an
//                               empty one);
//   MIP_COPY_SHARE_IMPL (16)    the implication table is shared.
// With neither 8 nor 16 the implication table is deep-copied. Tree workers
// copy with 16; auxiliary root threads with 1, or 3 without cuts; the
// heuristic thread before the root LP with 0 and 15.
//
// A tree worker synchronises in three phases: counts (its statistics become
// increments over the main record), merge (the increments are added into the
// main record under its write lock; bounds only tighten) and copy (the main
// record's state is copied back into the worker). Nothing happens when the
// two records are the same. The counts and merge of different workers must
// not interleave: the tree search runs each phase of every worker in turn.
// The merge takes the main record's write lock and the copy-back its read
// lock, since an injected value may be stored from any thread meanwhile.
//
// The parts of other owners (incumbent state, run pool, tree, cut pools,
// pseudo-costs, ...) are copied, merged and copied back by the components
// those owners register (MipSolveComponentOps, mip/run/solve_record.h): the copy and
// each phase walk the record's components, in their order, at one point of
// the record's own steps. A kind that has no operation for a step is left
// alone by it.
#pragma once
#include <cstdint>

#include "mip/run/solve_record.h"

struct VarLocks;

enum : int32_t {
  MIP_COPY_INDEPENDENT = 1,
  MIP_COPY_NO_CUTS = 2,
  MIP_COPY_FRESH_CLIQUES = 4,
  MIP_COPY_FRESH_IMPL = 8,
  MIP_COPY_SHARE_IMPL = 16,
};

// A worker copy of src for the copy's problem lp, made in copy_env (whose
// lock-wait total receives any wait for src's read lock, held for the whole
// copy); the copying work is charged to env. Null with *status 1001 or the
// failing step's status: the half-made copy is released and src's read lock
// is given back on every path.
MipSolveRecord *mipdata_solve_record_clone(Environment *env, Environment *copy_env, Problem *lp,
                                           MipSolveRecord *src, int32_t flags, int *status);
// The same with the copying work charged to the counter given (a worker that
// makes its copy on its own thread keeps the caller's share apart).
MipSolveRecord *mipdata_solve_record_clone_charged(TickCounter *charge, Environment *copy_env, Problem *lp,
                                                   MipSolveRecord *src, int32_t flags, int *status);

// Phase 1: the worker's counters, LP statistics and separator counters become
// increments over the main record's (with the complement marker for a
// separator that succeeded since the last copy).
void mipdata_sync_worker_counts(Environment *env, MipSolveRecord *main, MipSolveRecord *worker, BbTree *tree);
// Phase 2: the increments are added into the main record under its write
// lock; bounds take the tighter of the two (row slacks' upper bounds too with
// row_flag). Returns the first failing status of the components' merges.
int mipdata_sync_worker_merge(Environment *env, Problem *lp, MipSolveRecord *main, MipSolveRecord *worker,
                              int32_t row_flag);
// Phase 3: the main record's state is copied into the worker. Returns the
// first failing status of the components' copies.
int mipdata_sync_worker_copy(Environment *env, Problem *lp, MipSolveRecord *main, MipSolveRecord *worker,
                             BbTree *tree, int32_t row_flag);
// The statistics of src into dst (used by the driver and after sub-MIPs);
// dst's best bound is filled with src's. The incumbent's statistics, which
// incumbent_flag asks for, have no owner that transfers them yet. 0.
int mipdata_solve_record_take_stats(Environment *env, MipSolveRecord *dst, const MipSolveRecord *src,
                                    int32_t incumbent_flag);

// Setters of the shared slots (set protocol). Plain arrays are given with
// their element count so that an independent copy can copy them; each
// returns 0 or the status of releasing the old content.
int mipdata_set_shared_rowclass_a(Environment *env, MipSolveRecord *rec, int32_t *values, int32_t m);
int mipdata_set_shared_rowclass_b(Environment *env, MipSolveRecord *rec, int32_t *values);  // 16 values
int mipdata_set_shared_nogood_data(Environment *env, MipSolveRecord *rec, double *values, int32_t m);
int mipdata_set_shared_dbl_array(Environment *env, MipSolveRecord *rec, double *values, int32_t m);
int mipdata_set_shared_conflict_pool(Environment *env, MipSolveRecord *rec, ConflictPool *pool);
int mipdata_set_shared_nogood_array(Environment *env, MipSolveRecord *rec, int32_t *entries, int64_t count);
// The column-wise nogood matrix: n + 1 begins, then begins[n] indices and
// values; slots 7 to 9 together; the status of the last release.
int mipdata_set_shared_nogood_rows(Environment *env, MipSolveRecord *rec, int64_t *begins, int32_t *indices,
                                   double *values, int32_t n);
int mipdata_set_shared_int_array(Environment *env, MipSolveRecord *rec, int32_t *values, int32_t n);
int mipdata_set_shared_mcf(Environment *env, MipSolveRecord *rec, void *data);
int mipdata_set_shared_cover_enum(Environment *env, MipSolveRecord *rec, void *covers);
int mipdata_set_shared_rc_row(Environment *env, MipSolveRecord *rec, void *row);
int mipdata_set_shared_dominance(Environment *env, MipSolveRecord *rec, void *data);
int mipdata_set_shared_varlocks(Environment *env, MipSolveRecord *rec, VarLocks *locks);
int mipdata_set_shared_implications(Environment *env, MipSolveRecord *rec, void *table);
int mipdata_set_shared_aux_record(Environment *env, MipSolveRecord *rec, void *gub_links);
int mipdata_set_shared_socp(Environment *env, MipSolveRecord *rec, void *cone);
int mipdata_set_shared_bqp(Environment *env, MipSolveRecord *rec, void *bqp);
