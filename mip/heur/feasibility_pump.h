// The feasibility pump (method id 10): looks for a first integer point by
// alternating between the working LP and a rounding of its solution. Each
// round the integer columns of the LP solution are rounded with random
// thresholds and the LP is solved again with an objective that measures the
// L1 distance to that rounding, so that LP point and rounding are pulled
// toward each other. Binaries are pumped first (phase 1), then all integer
// columns (phase 2, only with general integers), whose interior roundings
// need a distance column and two rows each for the length of one solve. A
// weight alpha lets the problem's own objective steer the first rounds.
//
// An integral end point is fixed and its continuous part solved through the
// shared services; otherwise a small sub-MIP that minimises the distance to
// the best point is asked for one feasible solution. The working LP's
// objective, its objective limits, the columns and rows added and its
// pricing record come back on every path; the node itself is restored by
// heur_restore_node_lp.
#pragma once
#include <cstdint>

#include "mip/heur/heuristic_runner.h"

struct HeurStatBlock;
struct Stopwatch;

// The method of id 10: 0 or a status; *found and *objective as every
// method's.
int heur_feasibility_pump(const HeurContext *ctx, int32_t *found, double *objective);

// One phase of the pump (1: binaries, 2: all integer columns) on the working
// LP of ctx, timed by sw (its mark spaces the progress lines). alpha and y
// (the best point, one value per column of the MIP problem) carry over
// between phases; *best_infeasibility, *iterations, *perturbations and
// *stop are written. 0, an error, or the MIP status of an exhausted limit.
int mip_feasibility_pump(const HeurContext *ctx, int32_t phase, Stopwatch *sw, double *alpha, double *y,
                         double *best_infeasibility, int32_t *iterations, int32_t *perturbations, int32_t *stop);

// The steps of a round, apart for tests. cols lists the count integer
// columns of the phase.

// The random threshold of a rounding from a uniform draw u: 2u(1 - u) for
// u <= 0.5, else 1 - 2u(1 - u).
double pump_threshold(double u);

// The infeasibility of x over the listed columns: the sum of the distances
// to the nearest integer of the values that are more than eps away from one.
double pump_infeasibility(const double *x, const int32_t *cols, int32_t count, double eps);

// The cycle hash of x: the sum of (floor(x_j + 0.5) + 0.5) / (j + 1).
double pump_cycle_hash(const double *x, const int32_t *cols, int32_t count);

// The roundings seen so far with their weights: capacity pairs.
struct PumpHistory {
  double *hash;
  double *alpha;
  int32_t count;
  int32_t capacity;
};
// 1 when hash repeats a rounding seen with a weight within 0.005 of alpha
// (a cycle). Otherwise 0: a new hash is recorded (while there is room), a
// known one takes alpha as its weight.
int pump_history_cycle(PumpHistory *h, double hash, double alpha);

// How many of listed candidates a stalled round flips: 0 without
// candidates (no draw), 1 + draw mod listed below 21 candidates, else
// min(listed, 10 + draw mod 21).
int32_t pump_flip_count(int32_t listed, HeurStatBlock *generator);

// A stalled round: the listed columns whose rounding r is more than eps
// away from x, sorted by that distance, largest first, and the first
// pump_flip_count of them moved one step toward x. order and distance
// hold count entries. Returns the number flipped.
int32_t pump_flip(const double *x, double *r, const int32_t *cols, int32_t count, double eps, int32_t *order,
                  double *distance, HeurStatBlock *generator, TickCounter *ticks);

// A cycle: every listed column with a range (lb < ub) whose draw u falls
// below |x_j - r_j| + 0.03 moves its rounding one step, up from its lower
// bound or toward x, else down. One draw per listed column.
void pump_perturb(const double *x, double *r, const int32_t *cols, int32_t count, const double *lb,
                  const double *ub, HeurStatBlock *generator);
