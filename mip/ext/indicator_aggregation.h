// Aggregation of indicator columns in the single-column indicator table: an
// indicator column z that a two-entry row makes a copy of another column y
// (z = y) or of its complement (z = 1 - y) is replaced by y in every entry
// it drives, with the activation flipped for a complement, and the link is
// added to the problem as an explicit equality row (the row that revealed it
// stays). An inequality row links z only when z occurs nowhere else and the
// row's sense lets z be chosen equal to the link without loss.
#pragma once
#include <cstdint>

#include "model/mipparts.h"
#include "model/problem.h"

// One pass over t's entries (the table of lp). It reports no status: a
// failure (memory, a row that cannot be added) ends the pass and leaves
// every entry either rewired together with its link row or as it was.
void preind_aggregate_indicators(Environment *env, Problem *lp, IndicatorData *t);
