// The single-column indicator table (IndicatorData, model/mipparts.h):
// making, filling, copying and freeing it, its incidence lists, and hanging
// it on a problem.
#pragma once
#include <cstdint>

#include "model/mipparts.h"

int ind_create(int32_t capacity, IndicatorData **out);
int ind_create_empty(IndicatorData **out);
// Appends one entry: state -1 when complemented, else 1. 9016 when full.
int ind_add(IndicatorData *t, int32_t binary_col, int32_t target_col, int32_t complemented, char sense,
            int32_t bigm_row, double rhs, const char *name, TickCounter *ticks);
// A copy of capacity max(min_capacity, count); with columns > 0 the
// optional arrays too. A null source gives a null copy.
int ind_copy_data(IndicatorData **out, const IndicatorData *source, int32_t min_capacity, int32_t columns,
                  TickCounter *ticks);
void ind_free_data(IndicatorData **t);
// Entries grouped by binary column (states 4 and 5 left out) and by target
// column (state 5 left out), rebuilt by a counting sort.
int ind_build_by_binary(IndicatorData *t, int32_t columns, int allocate, TickCounter *ticks);
int ind_build_by_target(IndicatorData *t, int32_t columns, int allocate, TickCounter *ticks);
// The entries seen as rows of a column-wise matrix over the target columns
// (the MPS writer's view): begin (64-bit) and counts per column, the entry
// numbers in increasing order within a column and 1.0 as every value. The
// arrays belong to the caller. 0 or 1001.
int ind_mps_column_view(const IndicatorData *t, int32_t columns, int64_t **begin, int32_t **counts,
                        int32_t **index, double **values, TickCounter *ticks);
// Gives the problem the table (the problem owns it from then on; a table it
// had goes). 1001 without memory, the table then staying with the caller.
int ind_table_install(Environment *env, Problem *lp, IndicatorData *table);
