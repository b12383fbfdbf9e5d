// Release of the pricing objects that hang on the two work records. Every
// pricing object is one block from the project allocator, and the work
// record's candidate list may be storage inside it: the release detaches
// such a list before it frees the block. The pricing modules free their
// objects through splx_free_pricing_object; the work records call the
// modules' free functions below.
#pragma once
#include <cstdint>

#include "simplex/records.h"

// Detaches *list (and zeroes *list_len) when it lies inside the block of
// `bytes` bytes at *object, frees the block and nulls the slot. A null slot
// is left alone.
void splx_free_pricing_object(void **object, int64_t bytes, int32_t **list, int32_t *list_len);

// Free functions of the pricing modules (each takes the problem and frees
// its object of the dual or primal work record).
void dual_full_free(Problem *lp);
void dual_steep_free(Problem *lp);
void price_partial_free(Problem *lp);
void price_full_free(Problem *lp);
void price_devex_free(Problem *lp);
void price_steep_free(Problem *lp);

// Cost array of the primal partial-pricing object (one per structural
// column), null without the object; and the note that it was refilled.
double *price_partial_cost_array(Problem *lp);
void price_partial_costs_refreshed(Problem *lp);
