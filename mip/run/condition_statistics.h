// Condition statistics of the bases of a MIP's LP solves.
//
// Every LP solve of the MIP reports its basis here (mip_solve_lp). With
// the run's kappa mode 1 every tenth solve's basis is sampled, with mode 2
// every one, with other modes none; a sampled basis's estimated condition
// number is classed as stable (below 1e7), suspicious (below 1e10), unstable
// (below 1e14) or ill-posed. One record hangs on every solve record as a
// component of it (worker copies have their own, merged into the main one
// by the synchronisation of worker records). The estimate runs on the process-wide tick counter, so
// deterministic tick counts do not depend on the statistics.
#pragma once
#include <cstdint>

struct Environment;
struct MipKappaStats;
struct MipSolveRecord;
struct Problem;

// The statistics of a solve record, or null (no record).
MipKappaStats *mip_kappa_of(const MipSolveRecord *solve);

// The six figures the queries read: largest condition number, fractions of
// stable, suspicious, unstable and ill-posed bases, attention level (the
// ill-posed fraction + 0.3 x the unstable one + 0.01 x the suspicious one).
// False, with all six 0, when the record counted no basis.
bool mip_kappa_figures(MipKappaStats *stats, double figures[6]);

// Counts of a record: bases sampled, and LP solves reported.
int64_t mip_kappa_count(MipKappaStats *stats);
int64_t mip_kappa_seen(MipKappaStats *stats);

// Reports one LP solve on lp under the given mode.
void mip_kappa_observe(Environment *env, int32_t mode, MipKappaStats *stats, Problem *lp);

// Overwrites dst with src's values (the source read under its lock, the
// destination written under its own). A source that saw no LP solve leaves
// dst as it is; so do a missing record and dst == src.
void mip_kappa_copy(Environment *env, MipKappaStats *dst, MipKappaStats *src);

// The same between the statistics of two problems' solve records: the
// problem the user solved and the presolved one the search runs on keep one
// account of the bases of the whole MIP run. Nothing when either problem
// has no solve record or both share one.
void mip_kappa_copy_from(Environment *env, Problem *dst, Problem *src);
