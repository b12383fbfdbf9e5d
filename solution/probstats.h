// Statistics of the model a problem holds, for hosts that describe a model
// (its one caller is a host bridge): sizes, rows by sense, columns by type
// and kind of bounds, the non-zero counts of every part of the model, and
// the smallest and largest magnitude of every kind of coefficient,
// right-hand side and bound; and the histograms of the matrix's non-zero
// counts by column or by row.
//
// The exports ZRVEgetprobstats and ZRVEgethist are called directly (plain
// width, no dispatch slot). Both apply the problem's pending changes and
// change nothing else.
#pragma once
#include <cstdint>

#include "model/problem.h"

// Outputs 1..82 of ZRVEgetprobstats, by their position in the argument list
// (entry 0 unused): counts, and the value pairs of outputs 34..63.
constexpr int PROBSTATS_OUTPUTS = 82;
struct ProbStats {
  int64_t count[PROBSTATS_OUTPUTS + 1];
  double value[PROBSTATS_OUTPUTS + 1];
};
// Whether an output is a double, and whether a count is taken in 64 bits
// and narrowed when written.
inline bool probstats_is_value(int out) { return out >= 34 && out <= 63; }
bool probstats_is_wide(int out);

// Takes the statistics: 0, or 1 when they could not be taken (pending
// changes that cannot be applied, printed; no memory for a scan).
int probstats_collect(Environment *env, Problem *lp, ProbStats *s);

// Number of members and the member kind code of the special ordered sets of
// one type ('1', or '2' for every set not of type '1'): 0 no counted member,
// 1 continuous only, 2 binary only, 3 integer only, 4 all three kinds,
// 5 continuous and binary, 6 continuous and integer, 7 binary and integer.
void probstats_sos_kind(const SosStore *sos, const char *ctype, char type, int64_t *members, int32_t *kind);

// Smallest and largest non-zero magnitude of the linear coefficients and of
// the right-hand sides of the indicator constraints, each with the
// constraint that holds it (1e75, 0 and -1 when there is none). Every
// output may be null. 0, or 1001 for the work arrays.
int ind_coef_stats(Environment *env, Problem *lp, double *min_coef, int32_t *min_coef_index, double *max_coef,
                   int32_t *max_coef_index, double *min_rhs, int32_t *min_rhs_index, double *max_rhs,
                   int32_t *max_rhs_index);
// The same as pairs for the statistics display; a pair without any value is
// (-1e20, 1e20).
int ind_coef_range(Environment *env, Problem *lp, double *coef_min, double *coef_max, double *rhs_min,
                   double *rhs_max);

extern "C" {
// Status 0; 1002 for a bad handle; 1004 when an output pointer is null
// (nothing written); 1 when the statistics could not be taken; 1810 when a
// wide count was clamped to 32 bits.
int ZRVEgetprobstats(Environment *env, Problem *lp, int32_t *o1, int32_t *o2, int32_t *o3, int32_t *o4,
                     int32_t *o5, int32_t *o6, int32_t *o7, int32_t *o8, int32_t *o9, int32_t *o10,
                     int32_t *o11, int32_t *o12, int32_t *o13, int32_t *o14, int32_t *o15, int32_t *o16,
                     int32_t *o17, int32_t *o18, int32_t *o19, int32_t *o20, int32_t *o21, int32_t *o22,
                     int32_t *o23, int32_t *o24, int32_t *o25, int32_t *o26, int32_t *o27, int32_t *o28,
                     int32_t *o29, int32_t *o30, int32_t *o31, int32_t *o32, int32_t *o33, double *o34,
                     double *o35, double *o36, double *o37, double *o38, double *o39, double *o40, double *o41,
                     double *o42, double *o43, double *o44, double *o45, double *o46, double *o47, double *o48,
                     double *o49, double *o50, double *o51, double *o52, double *o53, double *o54, double *o55,
                     double *o56, double *o57, double *o58, double *o59, double *o60, double *o61, double *o62,
                     double *o63, int32_t *o64, int32_t *o65, int32_t *o66, int32_t *o67, int32_t *o68,
                     int32_t *o69, int32_t *o70, int32_t *o71, int32_t *o72, int32_t *o73, int32_t *o74,
                     int32_t *o75, int32_t *o76, int32_t *o77, int32_t *o78, int32_t *o79, int32_t *o80,
                     int32_t *o81, int32_t *o82);
// Histogram of the non-zero counts of the non-fixed columns (key 'c',
// hist[0..rows]) or of the rows over the non-fixed columns (key 'r',
// hist[0..columns]). 0, or 1 on any failure (bad handle, unresolved
// problem, pending changes, other key, null hist, no memory); hist is left
// untouched for a bad key or a null pointer.
int ZRVEgethist(Environment *env, Problem *lp, int key, int32_t *hist);
}
