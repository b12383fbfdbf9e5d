// Weak stand-ins of the quadratic optimizer (solution/pending.h): no QP
// working problem, no quadratic data. Its definitions replace them.
#include "solution/pending.h"
#include "solution/soln.h"

ZRV_WEAK Problem *qp_working_problem(Problem *) { return nullptr; }
ZRV_WEAK int qc_get_constr(Environment *, Problem *, int32_t *, int64_t *, double *, char *, int32_t *, double *,
                           int32_t, int32_t *, int32_t *, int32_t *, double *, int64_t, int64_t *, int32_t) {
  return ZRVERR_UNSUPPORTED;
}
ZRV_WEAK int32_t qp_get_numquad(Environment *, Problem *, int *status) {
  if (status) *status = 0;
  return 0;
}
ZRV_WEAK int64_t qp_get_numqpnz(Environment *, Problem *, int *status) {
  if (status) *status = 0;
  return 0;
}
ZRV_WEAK int qp_get_quad(Environment *, Problem *, int64_t *, int64_t *, int32_t *, double *, int64_t, int64_t *,
                         int32_t, int32_t) {
  return ZRVERR_UNSUPPORTED;
}
