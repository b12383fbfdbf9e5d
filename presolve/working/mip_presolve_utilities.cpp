// Row integer counts, the progress test and the marking of set members for
// the MIP presolve (presolve/working/mip_presolve_utilities.h).
#include "presolve/working/mip_presolve_utilities.h"

// The arguments are counter values the caller saved earlier; a result of 1 means that at least one
// has moved since.
int presolve_made_progress(const PresolveData *pd, int32_t rows_removed, int32_t cols_removed,
                           int64_t further_sum, int64_t bound_changes, int64_t substitutions) {
  // The 32-bit counters are compared for any difference, the 64-bit ones
  // for growth only.
  if (pd->bound_changes > bound_changes || pd->substitutions > substitutions) return 1;
  if (pd->rows_removed != rows_removed || pd->cols_removed != cols_removed) return 1;
  return presolve_further_count_sum(pd) != further_sum ? 1 : 0;
}

void presolve_count_row_integers(PresolveData *pd, TickCounter *ticks) {
  if (!pd->row_int_count) return;
  // The counts are rebuilt from zero, so repeated calls do not accumulate, and without column
  // types all of them end at 0.
  for (int32_t i = 0; i < pd->row_count; ++i) pd->row_int_count[i] = 0;
  uint64_t work = static_cast<uint64_t>(pd->row_count) + static_cast<uint64_t>(pd->col_count);
  if (pd->col_type)
    for (int32_t j = 0; j < pd->col_count; ++j) {
      const char t = pd->col_type[j];
      if (pd->col_active[j] <= 0 || t == 'C' || t == 'c') continue;
      for (int64_t k = pd->col_beg[j]; k < pd->col_end[j]; ++k) {
        // The counts are gathered from the column-wise copy, so its entries must be current.
        // Removed columns and rows add nothing.
        const int32_t r = pd->col_ind[k];
        if (pd->row_active[r] > 0) pd->row_int_count[r]++;
      }
      work += static_cast<uint64_t>(pd->col_end[j] - pd->col_beg[j]);
    }
  tick_add(ticks, work);
}

void presolve_mark_sos_members(PresolveData *pd, int32_t *col_keep, TickCounter *ticks) {
  SosStore *s = presolve_sos_copy(pd);
  if (!s) return;
  const double t = pd->int_tol;
  for (int32_t k = 0; k < s->count; ++k) {
    const int64_t b = s->begins[k], e = s->begins[k + 1];
    // One member of a type 1 set, or two of a type 2 set, can be nonzero at will, so such a set
    // restricts nothing. It is retyped 'k' and its members receive no keep bits from it.
    if ((s->types[k] == '1' && e - b <= 1) || (s->types[k] == '2' && e - b <= 2)) {
      s->types[k] = 'k';
      continue;
    }
    if ((s->types[k] != '1' && s->types[k] != '2') || !col_keep) continue;
    for (int64_t p = b; p < e; ++p) {
      const int32_t j = s->members[p];
      int32_t word = PRE_KEEP_SOS_MEMBER;
      const double lb = pd->col_lb[j], ub = pd->col_ub[j];
      // The extra bits are set only if 0 lies within the bounds up to the tolerance. A column in
      // [0, 5] gets only the upper bit: fixing it at 0 is harmless to the set, while 5 would make
      // it nonzero.
      if (lb <= t && ub >= -t) {
        if (lb < 0.0) word |= PRE_KEEP_SOS_NOT_AT_LOWER;
        if (ub > 0.0) word |= PRE_KEEP_SOS_NOT_AT_UPPER;
      }
      // Bits are added to those already present, so a column in several sets collects the
      // restrictions of each.
      col_keep[j] |= word;
    }
  }
  tick_add(ticks, static_cast<uint64_t>(s->count) + static_cast<uint64_t>(s->begins[s->count]));
}
