// Free functions of the pricing modules of both methods, which the work
// records call on release (each takes the problem and frees its object of
// the dual or primal work record through price_free_object), and the
// partial-pricing object's cost array the primal phase decision fills. The
// pricing modules' own headers declare them.
#pragma once
#include <cstdint>

#include "simplex/pricing/dual_pricing.h"  // the dual modules' free functions
#include "simplex/pricing/primal_pricing.h"  // the primal modules' free functions and cost arrays
#include "simplex/common/records.h"
