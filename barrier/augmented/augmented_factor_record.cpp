// Creation and release of the augmented-system factor record, and the factor
// of Q that presolve and the QP code read: its build, its non-zero count and
// the small eigen-decomposition that splits a 2x2 pivot.
#include <cmath>

#include "barrier/augmented/augmented_factor.h"
#include "model/problem.h"
#include "model/qpdata.h"

// The record moves through fixed stages: creation gives it the diagonals and the permutation, then
// ordering, symbolic analysis and numeric factorization fill it, each using the result of the one
// before. A creation that fails midway leaves the partial record in the caller's pointer, to be
// released with augsys_factor_free. diag_neg and inv_perm are the second halves of the blocks at
// diag_pos and perm and are never freed themselves. Once the factor of Q is built, the count walks
// its pivots and uses sym2x2_eigen to split the 2x2 ones.
int augsys_factor_create(AugSystemFactor **factor, int32_t dim, TickCounter *tc) {
  *factor = static_cast<AugSystemFactor *>(mem_calloc(1, sizeof(AugSystemFactor)));
  if (!*factor) return ZRVERR_NO_MEMORY;
  if (dim < 0) return ZRVERR_NO_MEMORY;
  AugSystemFactor *f = *factor;
  const uint64_t order = static_cast<uint64_t>(dim);
  f->diag_pos = static_cast<double *>(mem_calloc(2 * order + 1, sizeof(double)));
  if (!f->diag_pos) return ZRVERR_NO_MEMORY;
  f->diag_neg = f->diag_pos + order;
  f->perm = static_cast<int32_t *>(mem_alloc((2 * order + 1) * sizeof(int32_t)));
  if (!f->perm) return ZRVERR_NO_MEMORY;
  f->inv_perm = f->perm + order;
  tick_add(tc, 2 * order);
  return 0;
}

void augsys_factor_free(AugSystemFactor **factor, TickCounter *tc) {
  if (!factor || !*factor) return;
  AugSystemFactor *f = *factor;
  // Must come before the symbolic release, which frees the arrays that hold the block and
  // pivot-kind pointers.
  augsys_factor_numeric_free(f, tc);  // blocks, pivot kinds and the solver
  augsys_symbolic_free(f, tc);
  mem_free(&f->diag_pos);
  f->diag_neg = nullptr;
  mem_free(&f->perm);
  f->inv_perm = nullptr;
  mem_free(factor);
}

// Replaces an earlier factor of Q. After a failure the unfinished record stays in qp->aug_qfactor,
// and the next build frees it first.
int augsys_qfactor_build(Environment *env, Problem *lp, TickCounter *tc) {
  if (!lp || !lp->qp || !lp->qp->qmat) return ZRVERR_BAD_ARGUMENT;
  QpData *qp = lp->qp;
  augsys_factor_free(&qp->aug_qfactor, tc);
  int status = augsys_factor_create(&qp->aug_qfactor, qp->qmat->qcols, tc);
  if (status == 0) status = augsys_order_q(env, qp);
  if (status == 0) status = augsys_symbolic(env, lp, nullptr, qp->aug_qfactor, 1, 1, AUG_KIND_Q);
  if (status == 0) status = augsys_factor_numeric(env, lp, nullptr, qp->aug_qfactor, 1, AUG_KIND_Q);
  return status;
}

// Counts, per position of Q, the entries that the pivots' columns contribute. nneg covers negative
// 1x1 pivots only; 2x2 pivots are tallied in n2x2 whatever their signs.
void augsys_qfactor_count(AugSystemFactor *f, TickCounter *tc, int32_t *n2x2, int32_t *nneg) {
  constexpr double kTiny = 1e-13;
  *n2x2 = 0;
  *nneg = 0;
  f->nz_total = 0;
  if (!f->nz_count) return;
  for (int32_t i = 0; i < f->dim; ++i) f->nz_count[i] = 0;
  auto count = [f](int32_t index) {
    f->nz_count[index] += 1;
    f->nz_total += 1;
  };
  for (int32_t s = 0; s < f->supernode_count; ++s) {
    const int32_t R = f->sn_rows[s], P = f->sn_cols[s];
    const int32_t *rows = f->sn_row_index[s];
    const int32_t *kind = f->sn_pivot_kind ? f->sn_pivot_kind[s] : nullptr;
    const double *B = f->sn_block ? f->sn_block[s] : nullptr;
    // Without numeric blocks there are no pivots to read, so the supernode adds nothing.
    if (!kind || !B) continue;
    tick_add(tc, static_cast<uint64_t>(R) * static_cast<uint64_t>(P));
    for (int32_t j = 0; j < P;) {
      // Blocks are stored by columns of R values: with R = 5, column 2 starts at 10 and its pivot
      // is at 12.
      const double *col = B + static_cast<int64_t>(j) * R;
      if (kind[j] == AUG_PIVOT_1X1) {
        const double p = col[j];
        // The test is on the root of the pivot, so 1e-20 (root 1e-10) is live while 1e-28 (root
        // 1e-14) is dropped.
        if (std::sqrt(std::fabs(p)) > kTiny) {
          count(rows[j]);
          for (int32_t r = j + 1; r < R; ++r)
            if (std::fabs(col[r]) > kTiny) count(rows[r]);
          if (p < 0) ++*nneg;
        }
        ++j;
      } else if (kind[j] == AUG_PIVOT_2X2_FIRST && j + 1 < P) {
        const double *col2 = col + R;
        const double o = col[j], t = col[j + 1], u = col2[j + 1];
        const double F = o * u - t * t;
        // The same split as the reformulation that fills the counted room.
        double lmax, lmin, f1, f2, e1, e2;
        sym2x2_eigen(&lmax, &lmin, &f1, &f2, &e1, &e2, o, t, u);
        const bool max_live = std::sqrt(std::fabs(lmax)) > kTiny;
        const bool min_live = std::sqrt(std::fabs(lmin)) > kTiny;
        // The first row of the pair has an entry if a live eigenvector has a component there. The
        // rows below are tested on their values times the inverse of the pivot block, whose
        // determinant is F.
        if ((max_live && std::fabs(f1) > kTiny) || (min_live && std::fabs(e1) > kTiny)) {
          count(rows[j]);
          for (int32_t r = j + 2; r < R; ++r)
            if (std::fabs((col[r] * u - col2[r] * t) / F) > kTiny) count(rows[r]);
        }
        if ((max_live && std::fabs(f2) > kTiny) || (min_live && std::fabs(e2) > kTiny)) {
          count(rows[j + 1]);
          for (int32_t r = j + 2; r < R; ++r)
            if (std::fabs((-col[r] * t + col2[r] * o) / F) > kTiny) count(rows[r]);
        }
        ++*n2x2;
        j += 2;
      } else {
        ++j;  // zero pivot (or a column the factorization left undecided)
      }
    }
  }
}

// Hands out pointers into the Q data and the factor record, not copies; nz_count is lost when the
// factor is rebuilt.
void augsys_qfactor_maps(const Problem *lp, int32_t **q_columns, int32_t **nz_count) {
  const QpData *qp = lp ? lp->qp : nullptr;
  *q_columns = qp && qp->qmat ? qp->qmat->qpos_col : nullptr;
  *nz_count = qp && qp->aug_qfactor ? qp->aug_qfactor->nz_count : nullptr;
}

// Eigenvalues l1 >= l2 of the matrix with rows (a, b) and (b, c), with unit vectors (p, q) for l1
// and (r, t) for l2. For a = 5, b = 2, c = 2: d = 3, e = 5, the values are 6 and 1, and g = 4
// gives (4, 2) and (2, -4) before scaling.
void sym2x2_eigen(double *l1, double *l2, double *p, double *q, double *r, double *t, double a, double b,
                  double c) {
  const double d = a - c;
  const double e = std::sqrt(4 * b * b + d * d);
  *l1 = (a + c + e) / 2;
  *l2 = (a + c - e) / 2;
  // The branch picks the g whose two terms have the same sign, so no digits cancel when b is
  // small.
  if (a > c) {
    const double g = (d + e) / 2;
    *p = g, *q = b, *r = b, *t = -g;
  } else {
    const double g = (d - e) / 2;
    *p = b, *q = -g, *r = g, *t = b;
  }
  const double n1 = std::hypot(*p, *q), n2 = std::hypot(*r, *t);
  // A multiple of the identity (b = 0, a = c) gives two zero vectors above;
  // every vector is an eigenvector then, so the unit pair is returned.
  if (n1 > 0) *p /= n1, *q /= n1;
  else *p = 1, *q = 0;
  if (n2 > 0) *r /= n2, *t /= n2;
  else *r = 0, *t = 1;
}
