// The ramp-up of a distributed run: every remote solver races on the whole
// shipped problem with its own seed and settings, in stages bounded by a
// common deterministic tick horizon. After each stage, once every solver
// has paused at the horizon or ended, the master installs the best
// incumbent reported and decides: the run is solved, a limit ends it, one
// solver's tree is large enough to hand over (that solver wins), or the
// paused solves go on to a longer horizon.
#pragma once
#include <cstdint>

#include "distmip/run.h"

// The ramp-up settings of the run, read once from the local parameters.
struct RampupSettings {
  int32_t duration;        // ZRV_PARAM_RAMPUPDURATION: -1 none, 0 automatic, 1 then tree search, 2 to the end
  double dettime_limit;    // ZRV_PARAM_RAMPUPDETTILIM
  double time_limit;       // ZRV_PARAM_RAMPUPTILIM
  int64_t winner_nodes;    // open nodes a winner must hold (hidden 2176); -1: from the workers
  double first_horizon;    // hidden 2171, deterministic time (0: 1000)
  double interval;         // hidden 2172 (0: 500)
  int32_t poll_ms;         // hidden 2173, -1 adaptive
};
int rampup_read_settings(Environment *env, RampupSettings *out);
// The effective duration (steps 2 and 3 of the start): automatic becomes 2
// without ramp-up limits and winner target, else 1; the winner target is
// settled for durations 1 and 2.
void rampup_settle_duration(RampupSettings *s);

// The horizons in raw ticks (2^20 per unit of deterministic time).
int64_t rampup_first_horizon(const RampupSettings *s, double run_dettime_left);
int64_t rampup_first_interval(const RampupSettings *s);
// The next stage: U grows by V (capped by the ramp-up deterministic limit),
// V by 10% up to 100000 units.
void rampup_next_horizon(const RampupSettings *s, int64_t *horizon, int64_t *interval);

// Gives the listed solvers strategies of the built-in table: seed + l for
// worker l of a row, the row's parameters left at their default locally,
// hidden parameter 2159 set to 1; the seed grows by 10000 after each row.
int rampup_assign_strategies(DistMipRun *run, const int32_t *indices, int32_t count, int32_t *assigned,
                             int32_t *seed);

// The race. On return *duration_out (optional) holds the effective
// duration; no parameter of the environment is changed.
int distmip_rampup(DistMipRun *run, RampupResult *result, int32_t *duration_out);

// One evaluation of the solver states after a stage (exposed for tests):
// fills result->status (-1 undecided) and the winner from the solvers'
// rampup_state, incumbent, bound, lpstat, open_nodes and handover. When a
// result ended the stage early, proof holds the fewest ticks a solver ended
// at with one (else 9223372036800000000): only the solvers that ended at
// those ticks count, so the winner is the first to prove, whichever
// reply arrived first.
void rampup_evaluate(DistMipRun *run, const RampupSettings *settings, int64_t horizon, int64_t proof,
                     RampupResult *result);
// The proof ticks a stage is judged by: proof itself, or
// 9223372036800000000 when a solver that ended there claims infeasibility
// while some solver holds a solution (such a claim is disregarded and every
// report counts).
int64_t rampup_counted_proof(const DistMipRun *run, int64_t proof);
// Takes the progress of a solver paused at its horizon; a vector is offered
// to the incumbent heap only when it covers the shipped problem's columns,
// otherwise the solver is marked failed.
int rampup_take_progress(DistMipRun *run, DistMipSolver *s);
