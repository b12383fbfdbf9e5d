// Queries about a MIP solve that has run or is running: node and iteration
// counts, open nodes, the best bound, the relative gap, the cutoff (the
// incumbent's value), cut counts per family and the root's ticks. They read
// the problem's MIP solve record; values kept in the minimisation sense are
// returned in the problem's objective sense.
#pragma once
#include <cstdint>

struct Environment;
struct Problem;

// Best bound: with MIP results the larger of the record's carried bound and
// the best-bound vector; a MIP without results: -1e75 (times the sense);
// 1004 without an output, 3003 for a problem that is not a MIP.
int mipdata_get_best_objval(Environment *env, Problem *lp, double *value);
// The relative gap between the incumbent and the best bound; 1217 without
// MIP results; a failing objective or bound query gives its negated status.
int mipdata_get_miprelgap(Environment *env, Problem *lp, double *value);
// The incumbent's objective value (1e75 times the sense without one); 1217
// without MIP results.
int mipdata_get_cutoff(Environment *env, Problem *lp, double *value);
// Cuts added of a family: type 0 counts enumerated covers with the covers,
// type 15 the purged user cuts with the user cuts. 1217 without MIP results,
// 1003 for a type outside 0..18.
int mipdata_get_numcuts(Environment *env, Problem *lp, int32_t type, int32_t *count);
// Deterministic ticks and seconds spent at the root; 0 and 0 without a solve
// record.
int mipdata_get_rootticks(Environment *env, Problem *lp, double *ticks, double *seconds);
// Counts; 0 on any failure, and then the status (3003 for a problem that is
// not a MIP, 1217 without MIP results) in *status (optional).
int64_t mipdata_get_mipitcnt(Environment *env, Problem *lp, int *status);
int64_t mipdata_get_nodecnt(Environment *env, Problem *lp, int *status);
int64_t mipdata_get_nodeleftcnt(Environment *env, Problem *lp, int *status);
// The node number of the incumbent; -1 on failure, with 1217 when the MIP
// results hold no incumbent.
int64_t mipdata_get_nodeint(Environment *env, Problem *lp, int *status);
// The method and the status of the run's last sub-problem solve; 0 on failure.
int32_t mipdata_get_submethod(Environment *env, Problem *lp, int *status);
int32_t mipdata_get_substat(Environment *env, Problem *lp, int *status);
// The same counts for the library's own readers (the solution files): the
// problem is resolved and checked here, and any failure gives 0.
int64_t mipdata_mip_nodes(Environment *env, Problem *lp);
int64_t mipdata_mip_iterations(Environment *env, Problem *lp);
