// Free functions of the pricing modules of both methods, which the work
// records call on release (each takes the problem and frees its object of
// the dual or primal work record through price_free_object), and the
// partial-pricing object's cost array the primal phase decision fills.
// Weak stand-ins (simplex/standins.cpp) serve until the pricing
// modules provide them.
#pragma once
#include <cstdint>

#include "simplex/dprice.h"
#include "simplex/records.h"

void price_partial_free(Problem *lp);
void price_full_free(Problem *lp);
void price_devex_free(Problem *lp);
void price_steep_free(Problem *lp);

// Cost array of the primal partial-pricing object (one per structural
// column), null without the object; and the note that it was refilled.
double *price_partial_cost_array(Problem *lp);
void price_partial_costs_refreshed(Problem *lp);
