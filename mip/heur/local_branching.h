// Local branching (method id 29): an improvement search around the
// incumbent. The working LP's rows over the node's working bounds, with the
// problem's column types, become a sub-MIP on a child environment, built once
// per call; one extra row lets at most k of the free binaries differ from
// the incumbent. The sub-MIP is solved in passes that stop at every new
// solution under the incumbent's cutoff; each one is offered as incumbent.
// After an improvement the row is re-centred on the new incumbent with the
// full k; a sub-MIP that runs out of nodes or iterations without a solution
// halves k (while above 5); anything else ends the search, at the latest
// after 20 rounds.
#pragma once
#include <cstdint>

#include "mip/heur/heuristic_runner.h"

// The method of id 29: 0 or a status; *found 1 when some round improved the
// incumbent, *objective the value of the last solution the incumbent took
// (1e75 when none).
int mip_local_branching(const HeurContext *ctx, int32_t *found, double *objective);

// The size of the next round after a round that ended with sub-MIP status
// status (improved: it installed a new incumbent): k halved after a node or
// iteration limit without solution while k is above 5, start after an
// improvement, else 0 (the search stops).
int32_t local_branching_next_k(int32_t k, int32_t start, int32_t status, bool improved);

// The local-branching row over the binaries of the n columns that are free
// in [lb, ub] (width above 1e-10), in the sub-MIP's indices colmap (-1: not
// in the sub-MIP): +1 where the incumbent value x is below int_tol, else -1;
// *rhs k minus the count of -1 entries. ind and val take up to n entries;
// returns the entry count.
int32_t local_branching_row(int32_t n, const char *ctype, const double *lb, const double *ub, const double *x,
                            const int32_t *colmap, double int_tol, int32_t k, int32_t *ind, double *val,
                            double *rhs);
