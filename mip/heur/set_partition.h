// The greedy set partition: a first point of a pure 0/1 model whose rows are
// all equalities (an exact cover), found without any LP. The columns fixed
// at 1 are taken first; then the free columns are walked in the chosen
// order and each one that over-covers no row is taken, until every row is
// met exactly.
#pragma once
#include <cstdint>

struct HeurContext;
struct Stopwatch;

// The orders the free columns are tried in.
enum SetPartitionOrder : int32_t {
  SET_PARTITION_INDEX = 0,        // column order
  SET_PARTITION_COST = 1,         // objective (minimisation form)
  SET_PARTITION_COST_PER_ROW = 2, // objective per covered row
  SET_PARTITION_SIZE = 3,         // most rows first, ties by objective
};

// Runs on the context's MIP problem and solve record (which may lack its
// counts of binary columns and equality rows). direct nonzero: a complete
// point goes to the incumbent as it is (heur_offer_direct, its found line
// timed on watch); direct 0: it is handed to heur_fix_and_solve on the
// context's working LP (the node sub-problem with its MIP data and work
// record), whose bounds are put back afterwards. *found and *objective
// (each may be null) are written on every way out: 1 and the accepted
// value (minimisation form), else 0 and 1e75. 0 also when the model does
// not fit or no cover was found; 1001; a MIP no-solution status when a
// limit stopped it; or a status of the offer, the acceptance or the reset.
int heur_greedy_set_partition(const HeurContext *ctx, int32_t direct, int32_t ordering, const Stopwatch *watch,
                              int32_t *found, double *objective);
