// The active cuts of a MIP solve (the other MIP progress queries are
// generated from the operation table).
#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "mip/lp/activecuts.h"
#include "model/problem.h"
#include "runtime/errors.h"

// The active cuts of a MIP run. The core counts non-zeros in 64 bits; the
// plain width passes its begins through a 64-bit copy of cut-space entries
// and narrows the begins written, the non-zero count and the non-zero
// surplus (1810 when one does not fit).
namespace {
template <class Nz>
int grab_active_cuts(ZRVENVptr h, ZRVLPptr lp, int *cut_count, Nz *nz_count, Nz *begins, int *indices,
                     double *values, char *senses, double *rhs, int cut_space, Nz nz_space, int *cut_surplus,
                     Nz *nz_surplus) {
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, lp, 0);
  if (!st && !lp_is_valid(lp)) st = ZRVERR_NO_PROBLEM;
  if (st) return api_report(env, st);
  constexpr bool wide = sizeof(Nz) == sizeof(int64_t);
  int64_t *wbeg = nullptr;
  if constexpr (wide) {
    wbeg = reinterpret_cast<int64_t *>(begins);
  } else if (begins) {
    if ((st = mem_widen_int_array_into(&wbeg, begins, cut_space > 0 ? cut_space : 0, 0, 1)))
      return api_report(env, st);
  }
  // The core writes the counts only when there is an active list.
  int32_t count = -1;
  int64_t nnz = -1, nz_left = 0;
  int32_t cut_left = 0;
  st = mipdata_grab_active_cuts(env, lp, &count, &nnz, wbeg, indices,
                                values, senses, rhs, cut_space, nz_space, &cut_left, &nz_left);
  if (st && st != ZRVERR_ARRAY_TOO_SHORT) {
    if constexpr (!wide) mem_free(&wbeg);
    return api_report(env, st);
  }
  const bool counted = count >= 0;
  if (cut_count && counted) *cut_count = count;
  if (cut_surplus) *cut_surplus = cut_left;
  int nst = 0;
  if constexpr (wide) {
    if (nz_count && counted) *nz_count = nnz;
    if (nz_surplus) *nz_surplus = nz_left;
  } else {
    if (wbeg) nst = mem_narrow_long_array(&wbeg, begins, count);
    int32_t narrow = 0;
    if (nz_count && counted) {
      if (util_long_to_int(nnz, &narrow)) nst = ZRVERR_INT_OVERFLOW;
      *nz_count = narrow;
    }
    if (nz_surplus) {
      if (util_long_to_int(nz_left, &narrow)) nst = ZRVERR_INT_OVERFLOW;
      *nz_surplus = narrow;
    }
  }
  return api_report(env, nst ? nst : st);
}
}  // namespace

int api_ext_grabactivecuts(ZRVENVptr h, ZRVLPptr lp, int *cut_count, int *non_zero_count, int *begins,
                           int *column_indices, double *coefficients, char *senses, double *right_hand_sides,
                           int cut_space, int non_zero_space, int *cut_surplus, int *non_zero_surplus) {
  return grab_active_cuts(h, lp, cut_count, non_zero_count, begins, column_indices, coefficients, senses,
                          right_hand_sides, cut_space, non_zero_space, cut_surplus, non_zero_surplus);
}

int api_ext_grabactivecuts_L(ZRVENVptr h, ZRVLPptr lp, int *cut_count, ZRVINT64 *non_zero_count, ZRVINT64 *begins,
                             int *column_indices, double *coefficients, char *senses, double *right_hand_sides,
                             int cut_space, ZRVINT64 non_zero_space, int *cut_surplus, ZRVINT64 *non_zero_surplus) {
  return grab_active_cuts(h, lp, cut_count, non_zero_count, begins, column_indices, coefficients, senses,
                          right_hand_sides, cut_space, non_zero_space, cut_surplus, non_zero_surplus);
}
