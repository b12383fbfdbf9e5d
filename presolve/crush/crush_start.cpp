// Carrying a problem's start into its presolved problem before the simplex
// runs on the reduced problem. A start of values (x, duals or both) is
// crushed and installed as the reduced problem's start. A start that holds
// only a basis is first evaluated on the original problem: the basis is
// factored and turned into primal values (primal simplex) or duals (dual
// simplex), which then replace the basis in the original's start record.
#include <cstring>

#include "model/edit.h"
#include "model/glue.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/driver/presolve.h"
#include "simplex/host/explicit_pivot.h"
#include "simplex/host/explicit_pivot_local.h"
#include "simplex/common/records.h"

namespace {

// Values of the structural columns and duals of the rows of the factored
// basis in the solution record, in the caller's units.
void basis_values(const Problem *lp, double *x, double *pi) {
  const SolutionRecord *s = lp->solution;
  const LpData *d = lp->data;
  const bool scaled = lp_is_scaled(lp);
  const double *cs = scaled ? d->colscale : nullptr, *rs = scaled ? d->rowscale : nullptr;
  if (x) {
    for (int32_t j = 0; j < d->ncols; ++j) {
      int32_t st = s->status_all[j];
      x[j] = st == SPLX_AT_LOWER ? d->lb[j] : st == SPLX_AT_UPPER ? d->ub[j] : 0.0;
    }
    for (int32_t p = 0; p < d->nrows; ++p)
      if (s->head[p] < d->ncols) x[s->head[p]] = s->basic_x[p];
    const IndexedValueList &sb = s->superbasic_primal;
    for (int32_t t = 0; t < sb.count; ++t)
      if (sb.index[t] < d->ncols) x[sb.index[t]] = sb.value[t];
    if (cs)
      for (int32_t j = 0; j < d->ncols; ++j) x[j] /= cs[j];
  }
  if (pi) {
    double sign = d->objsense < 0 ? -1.0 : 1.0;
    for (int32_t i = 0; i < d->nrows; ++i) pi[i] = rs ? sign * s->pi[i] / rs[i] : sign * s->pi[i];
  }
}

// Turns the start's basis into values on the original problem and keeps
// them as its start (x for method 2 is not asked: duals only, and the
// reverse for the primal method).
int evaluate_basis(Environment *env, Problem *lp, int32_t method) {
  const bool dual = method == SPLX_METHOD_DUAL;
  int st = splx_ensure_factored_basis(env, lp, dual ? 0 : 1, dual ? 1 : 0);
  // The fixed columns' bounds and right-hand sides are put back first, so
  // that their values are those of the original problem.
  pivot_restore_fixed(env, lp);
  if (st) return st;
  const LpData *d = lp->data;
  int32_t n = dual ? d->nrows : d->ncols;
  auto *v = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(n > 0 ? n : 1)));
  if (!v) return ZRVERR_NO_MEMORY;
  basis_values(lp, dual ? nullptr : v, dual ? v : nullptr);
  st = dual ? lp_copy_start_arrays(env, lp, nullptr, nullptr, nullptr, nullptr, nullptr, v, 2)
            : lp_copy_start_arrays(env, lp, nullptr, nullptr, v, nullptr, nullptr, nullptr, 2);
  mem_free(&v);
  return st;
}

}  // namespace

int crush_start(Environment *env, Problem *lp, int32_t method) {
  PresolveData *pd = lp->presolve;
  if (!pd || !lp->start) return 0;
  lp_unscale(env, lp);
  StartRecord *s = lp->start;
  if (!s->x && !s->pi) {
    if (!lp_has_basis(lp)) return 0;
    int st = evaluate_basis(env, lp, method);
    if (st) return st;
    s = lp->start;
  }
  Problem *red = pd->reduced;
  if (!red || !s) return 0;
  const LpData *d = lp->data, *rd = red->data;
  uint64_t cols = static_cast<uint64_t>(rd->ncols_total > 0 ? rd->ncols_total : 1);
  uint64_t rows = static_cast<uint64_t>(rd->nrows > 0 ? rd->nrows : 1);
  uint64_t size = 0;
  if (!mem_sizeof_arrays(&size, 2, (uint64_t)8, cols, (uint64_t)8, rows + static_cast<uint64_t>(d->nrows)))
    return ZRVERR_NO_MEMORY;
  auto *block = static_cast<unsigned char *>(mem_calloc(1, size));
  if (!block) return ZRVERR_NO_MEMORY;
  double *rx = reinterpret_cast<double *>(block);
  double *rpi = reinterpret_cast<double *>(block + ((8 * cols + 15) & ~uint64_t(15)));
  double *upi = rpi + rows;
  int st = 0;
  bool with_x = s->x != nullptr;
  if (with_x) st = crush_x(env, lp, s->x, rx);
  if (!st && s->pi) {
    // The start keeps duals in the minimisation sense; the crush takes the
    // caller's.
    double sign = d->objsense < 0 ? -1.0 : 1.0;
    for (int32_t i = 0; i < d->nrows; ++i) upi[i] = sign * s->pi[i];
    st = crush_pi(env, lp, upi, rpi);
    if (!st) st = lp_copystart(env, red, nullptr, nullptr, with_x ? rx : nullptr, nullptr, nullptr, rpi);
  } else if (!st) {
    st = lp_copystart(env, red, nullptr, nullptr, rx, nullptr, nullptr, nullptr);
  }
  mem_free(&block);
  return st;
}
