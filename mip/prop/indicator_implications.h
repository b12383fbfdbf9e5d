// Implications of the single-column indicator table entered into the run's
// implication table at the root: the bound an entry puts on its target when
// its binary takes the activating value, and one row further the tightest
// bounds that this target bound implies on the other columns of the rows
// holding the target.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct MipSolveRecord;
struct IndicatorData;

// lp: the searched problem (column types, matrix, row senses and sides);
// rec: its solve record (root bounds, row copy, implication table); t: the
// table, or null. 0 (also without a table, bounds or implication table),
// 1001, or the first error of the implication table.
int ind_add_implications(Environment *env, const Problem *lp, MipSolveRecord *rec, const IndicatorData *t);
