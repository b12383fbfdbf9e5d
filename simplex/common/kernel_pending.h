// Operations that the pricing dispatch and the basis update call but whose
// owners are built with the dual and primal pricing modules and the method
// utilities. Each is declared here under its owner's name; the weak
// stand-ins of simplex/standins.cpp answer "not built" (or do nothing
// where no object can exist yet) until the owner's definition replaces them.
// The pricing objects are never created before their modules exist, so the
// object operations are reached only through objects that are present.
#pragma once
#include "simplex/pricing/primal_pricing.h"
#include "simplex/pricing/dual_pricing.h"
#include "simplex/common/records.h"

// The dual pricing objects' operations are declared in simplex/pricing/dual_pricing.h.
// The pricing record notes a basis exchange (kinds 1 and 6).
void dual_note_exchange(DualSimplexWork *dw, Problem *lp, TickCounter *ticks);

// The primal pricing objects' operations are those of simplex/pricing/primal_pricing.h.

