// The active cuts of a MIP solve (the other MIP progress queries are
// generated from the operation table).
#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "mip/run/proven_bound_export.h"
#include "mip/lp/active_cuts.h"
#include "mip/search/nodes/node_export.h"
#include "model/glue.h"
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

// Open nodes of a stopped search. The core counts in 64 bits; the plain
// width passes its node begins through 64-bit copies sized by the nodes the
// call takes and its row ends through a copy of row-space entries, then
// narrows the entries written and every count and surplus (1810 when one
// does not fit).
namespace {
template <class W>
void narrow_out(W *dst, int64_t v, int *st) {
  if (!dst) return;
  if constexpr (sizeof(W) == sizeof(int64_t)) {
    *dst = v;
  } else {
    int32_t n = 0;
    if (util_long_to_int(v, &n)) *st = ZRVERR_INT_OVERFLOW;
    *dst = n;
  }
}

template <class W, class M>
int grab_nodes(ZRVENVptr h, ZRVLPptr lp, W *node_count, double *node_bounds, W *bound_count, W *node_bound_begins,
               int *bound_indices, double *bound_values, char *bound_types, W bound_space, W *bound_surplus,
               W *cut_count, W *node_cut_begins, double *cut_right_hand, char *cut_senses, W cut_space,
               W *cut_surplus, W *non_zero_count, W *cut_ends, int *cut_column_indices, double *cut_coefficients,
               W non_zero_space, W *non_zero_surplus, M maximum_node_count) {
  Environment *env = api_accept_handle(h);
  int st = env_check_lp_single(env, lp);
  if (st) return api_report(env, st);
  constexpr bool wide = sizeof(W) == sizeof(int64_t);
  int64_t *wbb = nullptr, *wcb = nullptr, *wends = nullptr;
  if constexpr (wide) {
    wbb = reinterpret_cast<int64_t *>(node_bound_begins);
    wcb = reinterpret_cast<int64_t *>(node_cut_begins);
    wends = reinterpret_cast<int64_t *>(cut_ends);
  } else {
    const int64_t nodes = mipdata_grab_nodes_count(lp, maximum_node_count);
    if (node_bound_begins) st = mem_widen_int_array_into(&wbb, node_bound_begins, nodes, 0, 1);
    if (!st && node_cut_begins) st = mem_widen_int_array_into(&wcb, node_cut_begins, nodes, 0, 1);
    if (!st && cut_ends) st = mem_widen_int_array_into(&wends, cut_ends, cut_space > 0 ? cut_space : 0, 0, 1);
  }
  int64_t nodes = 0, bounds = 0, bound_left = 0, cuts = 0, cut_left = 0, nzs = 0, nz_left = 0;
  if (!st)
    st = mipdata_grab_nodes(env, lp, &nodes, node_bounds, &bounds, wbb, bound_indices, bound_values, bound_types,
                            bound_space, &bound_left, &cuts, wcb, cut_right_hand, cut_senses, cut_space, &cut_left,
                            &nzs, wends, cut_column_indices, cut_coefficients, non_zero_space, &nz_left,
                            maximum_node_count);
  int nst = 0;
  if constexpr (!wide) {
    const int64_t rows = cuts;
    if (wbb) nst = mem_narrow_long_array(&wbb, node_bound_begins, nodes) ? ZRVERR_INT_OVERFLOW : nst;
    if (wcb) nst = mem_narrow_long_array(&wcb, node_cut_begins, nodes) ? ZRVERR_INT_OVERFLOW : nst;
    if (wends) nst = mem_narrow_long_array(&wends, cut_ends, rows) ? ZRVERR_INT_OVERFLOW : nst;
  }
  narrow_out(node_count, nodes, &nst);
  narrow_out(bound_count, bounds, &nst);
  narrow_out(bound_surplus, bound_left, &nst);
  narrow_out(cut_count, cuts, &nst);
  narrow_out(cut_surplus, cut_left, &nst);
  narrow_out(non_zero_count, nzs, &nst);
  narrow_out(non_zero_surplus, nz_left, &nst);
  return api_report(env, st && st != ZRVERR_ARRAY_TOO_SHORT ? st : (nst ? nst : st));
}
}  // namespace

int api_ext_grabnodes(ZRVENVptr h, ZRVLPptr lp, int *node_count, double *node_bounds, int *bound_count,
                      int *node_bound_begins, int *bound_indices, double *bound_values, char *bound_types,
                      int bound_space, int *bound_surplus, int *cut_count, int *node_cut_begins, double *cut_right_hand,
                      char *cut_senses, int cut_space, int *cut_surplus, int *non_zero_count, int *cut_ends,
                      int *cut_column_indices, double *cut_coefficients, int non_zero_space, int *non_zero_surplus,
                      int maximum_node_count) {
  return grab_nodes(h, lp, node_count, node_bounds, bound_count, node_bound_begins, bound_indices, bound_values,
                    bound_types, bound_space, bound_surplus, cut_count, node_cut_begins, cut_right_hand, cut_senses,
                    cut_space, cut_surplus, non_zero_count, cut_ends, cut_column_indices, cut_coefficients,
                    non_zero_space, non_zero_surplus, maximum_node_count);
}

int api_ext_grabnodes_S(ZRVENVptr h, ZRVLPptr lp, int *node_count, double *node_bounds, int *bound_count,
                        int *node_bound_begins, int *bound_indices, double *bound_values, char *bound_types,
                        int bound_space, int *bound_surplus, int *cut_count, int *node_cut_begins,
                        double *cut_right_hand, char *cut_senses, int cut_space, int *cut_surplus,
                        int *non_zero_count, int *cut_ends, int *cut_column_indices, double *cut_coefficients,
                        int non_zero_space, int *non_zero_surplus, ZRVINT64 maximum_node_count) {
  return grab_nodes(h, lp, node_count, node_bounds, bound_count, node_bound_begins, bound_indices, bound_values,
                    bound_types, bound_space, bound_surplus, cut_count, node_cut_begins, cut_right_hand, cut_senses,
                    cut_space, cut_surplus, non_zero_count, cut_ends, cut_column_indices, cut_coefficients,
                    non_zero_space, non_zero_surplus, maximum_node_count);
}

int api_ext_grabnodes_L(ZRVENVptr h, ZRVLPptr lp, ZRVINT64 *node_count, double *node_bounds, ZRVINT64 *bound_count,
                        ZRVINT64 *node_bound_begins, int *bound_indices, double *bound_values, char *bound_types,
                        ZRVINT64 bound_space, ZRVINT64 *bound_surplus, ZRVINT64 *cut_count,
                        ZRVINT64 *node_cut_begins, double *cut_right_hand, char *cut_senses, ZRVINT64 cut_space,
                        ZRVINT64 *cut_surplus, ZRVINT64 *non_zero_count, ZRVINT64 *cut_ends,
                        int *cut_column_indices, double *cut_coefficients, ZRVINT64 non_zero_space,
                        ZRVINT64 *non_zero_surplus, ZRVINT64 maximum_node_count) {
  return grab_nodes(h, lp, node_count, node_bounds, bound_count, node_bound_begins, bound_indices, bound_values,
                    bound_types, bound_space, bound_surplus, cut_count, node_cut_begins, cut_right_hand, cut_senses,
                    cut_space, cut_surplus, non_zero_count, cut_ends, cut_column_indices, cut_coefficients,
                    non_zero_space, non_zero_surplus, maximum_node_count);
}

// The global bounds of a stopped search: counts in 64 bits in the core,
// narrowed for the plain width; 1207 is the answer to a size question and
// is returned without a report.
namespace {
template <class W>
int grab_global_info(ZRVENVptr h, ZRVLPptr lp, W *bound_count, int *bound_indices, double *bound_values,
                     char *bound_types, W bound_space, W *bound_surplus, W *cut_count, char *cut_senses,
                     double *cut_right_hand, W cut_space, W *cut_surplus, W *non_zero_count, int *cut_column_indices,
                     double *cut_coefficients, W non_zero_space, W *non_zero_surplus) {
  Environment *env = api_accept_handle(h);
  int st = env_check_lp_single(env, lp);
  if (st) return api_report(env, st);
  int64_t bounds = 0, bound_left = 0, cuts = 0, cut_left = 0, nzs = 0, nz_left = 0;
  st = mipdata_grab_global_info(env, lp, &bounds, bound_indices, bound_values, bound_types, bound_space, &bound_left,
                                &cuts, cut_senses, cut_right_hand, cut_space, &cut_left, &nzs, nullptr,
                                cut_column_indices, cut_coefficients, non_zero_space, &nz_left);
  int nst = 0;
  narrow_out(bound_count, bounds, &nst);
  narrow_out(bound_surplus, bound_left, &nst);
  narrow_out(cut_count, cuts, &nst);
  narrow_out(cut_surplus, cut_left, &nst);
  narrow_out(non_zero_count, nzs, &nst);
  narrow_out(non_zero_surplus, nz_left, &nst);
  if (st == ZRVERR_ARRAY_TOO_SHORT && !nst) return api_report(env, -st);
  return api_report(env, st && st != ZRVERR_ARRAY_TOO_SHORT ? st : (nst ? nst : st));
}
}  // namespace

int api_ext_grabglobalinfo(ZRVENVptr h, ZRVLPptr lp, int *bound_count, int *bound_indices, double *bound_values,
                           char *bound_types, int bound_space, int *bound_surplus, int *cut_count, char *cut_senses,
                           double *cut_right_hand, int cut_space, int *cut_surplus, int *non_zero_count, int *,
                           int *cut_column_indices, double *cut_coefficients, int non_zero_space,
                           int *non_zero_surplus) {
  return grab_global_info(h, lp, bound_count, bound_indices, bound_values, bound_types, bound_space, bound_surplus,
                          cut_count, cut_senses, cut_right_hand, cut_space, cut_surplus, non_zero_count,
                          cut_column_indices, cut_coefficients, non_zero_space, non_zero_surplus);
}

int api_ext_grabglobalinfo_L(ZRVENVptr h, ZRVLPptr lp, ZRVINT64 *bound_count, int *bound_indices,
                             double *bound_values, char *bound_types, ZRVINT64 bound_space, ZRVINT64 *bound_surplus,
                             ZRVINT64 *cut_count, char *cut_senses, double *cut_right_hand, ZRVINT64 cut_space,
                             ZRVINT64 *cut_surplus, ZRVINT64 *non_zero_count, ZRVINT64 *, int *cut_column_indices,
                             double *cut_coefficients, ZRVINT64 non_zero_space, ZRVINT64 *non_zero_surplus) {
  return grab_global_info(h, lp, bound_count, bound_indices, bound_values, bound_types, bound_space, bound_surplus,
                          cut_count, cut_senses, cut_right_hand, cut_space, cut_surplus, non_zero_count,
                          cut_column_indices, cut_coefficients, non_zero_space, non_zero_surplus);
}
