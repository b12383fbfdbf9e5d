// Relations x = a*y + b between pairs of columns that some optimal solution
// satisfies, collected in an aggregation forest and then substituted away
// (aggregated_substitution.h). Sources:
//   - the relations of an earlier solve (the solve record's forest), when it
//     records any and addresses no more columns than the working problem;
//   - symmetric patterns whose blocks share no row: each column of a later
//     block equals its counterpart in the first block
//     (presolve_block_aggregate; the MIP's root processing has the same form
//     over its own bounds and the solve record's forest);
//   - implications tying a general column to a binary: when v = 1 (or 0)
//     forces c to its upper bound and v = 0 (or 1) forces it to its lower
//     bound, c = l + (u - l)*v (or u + (l - u)*v);
//   - orbits of continuous columns, which may all take one value.
// The load of a MIP's working problem runs presolve_implied_aggregation with
// every source; presolve probing runs it without sources after recording
// its own relations in the working forest.
#pragma once
#include <cstdint>

struct AggForest;
struct Environment;
struct ImplicationTable;
struct PresolveData;
struct Problem;
struct SymmPatternSet;

// Restriction bits of a column that keep it out of a symmetric block.
constexpr int32_t kBlockKeepMask = 0x3ffff;

// Rows of the column-major matrix a block check reads: the columns of lp's
// own matrix, or those of the working problem of pd (rows with a positive
// entry count only).
struct BlockMatrix {
  const Problem *lp;
  const PresolveData *pd;
};

// Symmetric-block aggregation over blocks (patterns: block b, position p
// of pattern k is slot pattern_start[k] + b*size + p). A pattern whose
// blocks agree position by position on lb, ub and type (and keep & 0x3ffff
// is 0 when keep is given) and share no row of the matrix, counting the
// columns already tied to each of them, records x_f = x_d for every column
// f of a later block and its counterpart d in the first block, both active
// (active absent or positive) and not yet tied. Patterns with fewer than two
// blocks, or naming a column outside the forest, are passed over. row_mark
// (one entry per matrix row, all 0, left all 0) and cycle (one entry per
// column, need not be set) are the caller's scratch; *count receives the
// relations recorded. Nothing for null arguments (*count 0 when count is
// given).
void presolve_block_aggregate(Environment *env, BlockMatrix matrix, const SymmPatternSet *blocks, const int32_t *active,
                              const int32_t *keep, const char *col_type, double *lb, double *ub, AggForest *forest,
                              int32_t *row_mark, int32_t *cycle, int32_t *count);

// (Re)creates pd->agg_forest for the working rows and columns (room for
// col_capacity) and, when source is given, copies its relations in (a
// source that addresses more columns than the working problem is not
// copied). 0, ZRVERR_NULL_POINTER for a null record, or the forest's status.
int presolve_agg_forest_init(PresolveData *pd, const AggForest *source, Environment *env);

// The sources of the working problem's relations.
struct AggregationSources {
  AggForest *inherited;                 // relations of an earlier solve (used when it records any)
  const SymmPatternSet *patterns;       // symmetric patterns over the working columns
  const ImplicationTable *implications; // implications over the working columns
  bool orbits;                          // orbit relations of continuous columns
};

// The sources the problem's MIP data offers: none for an LP, without MIP
// data, with presolve off, in a set-up without reductions (mode 2) or
// without primal reductions; without dual reductions only the
// implications (the other sources keep only some optimal solution);
// use_sources 0 keeps only the inherited relations.
AggregationSources presolve_aggregation_sources(Environment *env, Problem *lp, const PresolveData *pd,
                                                int use_sources);

// Substitutes an existing pd->agg_forest first; then, with any source,
// collects the sources' relations into a fresh forest and substitutes them,
// the orbit relations last. *count receives every column substituted. The
// working forest is released at the end. 0; ZRVERR_NULL_POINTER for a null
// record or count; ZRVERR_NO_MEMORY; or the status of forest creation,
// substitution (ZRVERR_PRESOLVE_INFEASIBLE among them) or orbit relations.
// An LP (no column types) substitutes only an existing forest.
int presolve_implied_aggregation_from(Environment *env, Problem *lp, PresolveData *pd,
                                      const AggregationSources *sources, int refresh, int64_t *count);

// presolve_implied_aggregation_from with presolve_aggregation_sources.
int presolve_implied_aggregation(Environment *env, Problem *lp, PresolveData *pd, int use_sources, int refresh,
                                 int64_t *count);
