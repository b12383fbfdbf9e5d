// The preparation of a presolved MIP for its search: presolve the problem
// when it holds no presolve record yet, then, in passes, build and
// strengthen the reduced problem's MIP data and presolve the reduced problem
// again with what was learned. Called by the MIP optimize entry before the
// search (mode 0, ZRV_PARAM_PROBE as probing level, the fractions 0.1 and
// 0.1).
//
// One pass on the reduced problem J: binary type-1 sets become rows; J's
// solve record, control record, row nogoods, implication table and clique
// table are made when missing (the root set-up later reuses them and builds
// only what is still missing); in the first pass the heuristics that run
// before the root LP, without a root relaxation beside them; probing and
// cover probing from the second pass on (or from the first when the pass
// counter starts at 1); conflicting cliques fixed and equivalent binaries
// recorded; at ZRV_PARAM_SYMMETRY 4 (with pruning by the incumbent on, P
// without lazy rows) J's symmetric patterns found and their blocks fixed;
// from the second pass on (or the first, as for probing) the independent
// components settled apart (hidden 2092; not with the pool-gap search, lazy
// slack rows or dual reductions off; below mode 3 only until a pass found a
// split); the incumbents found on J carried to the original problem; J's
// bounds tightened to the solve record's global bounds; then the
// re-presolve. The passes go on while each re-presolve removes enough
// columns (prepare_pass_continues).
//
// Everything made on J goes with J at the re-presolve (its successor holds
// only what the re-presolve carries: cuts, cliques, implications,
// conflicts), so the root never reads patterns of an older J. When the
// passes end on J itself, patterns made on it in that pass are dropped: the
// root finds its own on J's final bounds.
//
// A strengthening step that ends with a search outcome rather than a
// failure (probing proving infeasibility, a limit reached) stops the passes
// with 0: J goes to the search, which finds the same outcome itself.
#pragma once
#include <cstdint>

#include "runtime/ticks.h"

struct Environment;
struct Problem;
class ParamRunScope;

// 0 (also when there is nothing to prepare), or the failing status of a
// service. repeat_mode 1 frees the cut pools of J's solve record before
// each re-presolve. probing: the probing level (0: chosen per pass).
// probe_timer paces probing (ZRV_PARAM_PROBETIME, ZRV_PARAM_PROBEDETTIME);
// it runs while probing runs here. control_timer is copied into every
// control record made here. fraction and fraction_step: the share of
// columns a re-presolve must remove for another pass, and its growth.
// params (may be null): the run's own values, where early heuristics that
// found nothing note that the rest of the run runs no synchronous start
// job again.
int presolve_mip_prepare(Environment *env, Problem *lp, int32_t repeat_mode, int32_t probing,
                         Stopwatch *probe_timer, Stopwatch *control_timer, double fraction, double fraction_step,
                         ParamRunScope *params = nullptr);

// 1 when some type-1 special ordered set of the problem has only binary
// members, else 0 (type-2 sets are not looked at). The scan stops at the
// first such set and is charged to ticks (may be null).
int lp_has_binary_sos1(const Problem *lp, TickCounter *ticks);

// The decision after a re-presolve. pass: the pass counter; columns: J's
// column count after the re-presolve; start_columns: its count when the
// pass began; *fraction grows by step when a further pass follows. Pass 0
// always goes on (its re-presolve is not tested); a later pass goes on only
// when the re-presolve left fewer than (1 - fraction) x start_columns.
bool prepare_pass_continues(int32_t pass, int32_t columns, int32_t start_columns, double *fraction, double step);
