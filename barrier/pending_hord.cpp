// Stand-ins for the entries the ordering and the symbolic factorization call
// whose owners are not merged yet.
#include "barrier/barwork.h"
#include "barrier/chol.h"
#include "barrier/dense.h"

ZRV_WEAK int chol_init(Environment *, BarrierLp *, CholeskyFactor *, DenseColumnSet *, int) { return 0; }

ZRV_WEAK void chol_dense_transpose(Environment *, const BarrierLp *, DenseColumnSet *, const int32_t *) {}
