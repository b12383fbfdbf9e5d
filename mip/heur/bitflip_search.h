// The bit-flip local search (method id 34, start jobs 9 and 10): every
// column is a 0/1 value; a general-integer (and, when allowed, continuous)
// column with a small range is written as its own 0/1 value plus extra bit
// columns of weights 2, 4, 8, ..., held within its rounded bounds by extra
// rows. The engine (bitflip_engine.h) flips one value at a time until every
// row holds and, in the improvement mode, the objective meets a target
// below the incumbent; a complete assignment is handed to the LP of the
// continuous rest and offered to the incumbent.
#pragma once
#include <cstdint>

#include "mip/heur/bitflip_engine.h"

struct HeurContext;
struct StartJob;

// Builds the expansion and the engine's record from the context's MIP
// problem, its working bounds and the run's settings (the integer and
// continuous bit limits); deterministic is stored in the record. 0 with
// *built false when the expansion is abandoned (a range needs more bits than
// allowed, or a row is neither 'L', 'G' nor 'E'), 1001 when memory runs out
// (the record freed).
int heur_bitflip_build(const HeurContext *ctx, int32_t deterministic, BitflipWork *w, bool *built);

// Sets the assignment and the pass's best one by start type (1 all 0, 2
// all 1, 3 the incumbent's values, 4 the working lower bounds above 0.5;
// others keep it), clears the tabu steps, the step counter and the flip
// record, stores the minimising-form target T (1e20 or more: none) and
// computes the row state. *stuck 1 when the start cannot be repaired (or
// type 3 finds no incumbent vector). 0 or a status.
int heur_bitflip_restart(BitflipWork *w, int32_t start_type, double target, int32_t *stuck);

// The search: target fraction a, pass count passes (0: 8; negative: 8 /
// -passes, none below 1), feasibility_only (no target, from all zeros) and
// deterministic (one fixed order, no random draws). *found 1 when a point
// was handed over and accepted, its objective in *objective (else 0 and
// 1e75). 0 or a status; the node is packed and restored when the context
// has one.
int heur_bitflip_search(const HeurContext *ctx, double a, int64_t passes, int32_t feasibility_only,
                        int32_t deterministic, int32_t *found, double *objective);

// Jobs 9 and 10: the problem prepared, the search without node record
// with target fraction target (one pass when deterministic, else its
// default passes), then the node sub-problem's bounds reset.
int start_heur_bitflip_job(StartJob *job, double target, int32_t feasibility_only, int32_t deterministic);

// The objective target of the improvement mode in the minimising form:
// from the incumbent's objective z and the best bound b, moving by the
// fraction -a of the gap towards b when a is negative, else by the fraction
// a of |z| (-a when z is 0). Before the cutoff rule.
double bitflip_target_candidate(double a, double z, double b);

// The passes a pass count asks for: 0 means 8, a negative count -k means
// 8 / k (integer division; below 1 none), a positive count itself.
int64_t bitflip_pass_count(int64_t passes);
