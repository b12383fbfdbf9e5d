// Reductions of the quadratic objective ½ x'Qx + c'x of a MIP that use
// x·x = x for a binary column x, in place on the presolve record
// (presolve/driver/presolve.h).
//
// Q is held either as a symmetric matrix by columns (q_beg, q_len, q_ind,
// q_val; both (i, k) and (k, i) stored) or as one diagonal value per column
// (q_diag).
//
// mip_presolve_binary_diagonal moves the diagonal term of a binary column
// whose only Q entry is its diagonal (with a diagonal Q: every binary
// column) into its linear coefficient: ½ q x² = ½ q x on {0, 1}. The
// column's quadratic keep bits are cleared, so the linear rules may touch it
// again. The MIP presolve runs it before its loop and in every outer pass.
//
// mip_presolve_linearize_products replaces each product x_k·x_i of a binary
// column with a column of finite bounds by a new column z = x_k·x_i and two
// envelope rows on the side the objective pushes z to; with one factor
// binary the two rows fix z at the product at every optimum. Diagonal terms
// of those binaries go to the linear objective as above. The MIP presolve
// runs it once at its end when dual reductions are allowed.
#pragma once
#include <cstdint>

#include "runtime/core.h"
#include "runtime/ticks.h"

struct PresolveData;

// Over the columns of the pass list when the work lists are on, else over
// all structural columns. Each column changed counts as a modified
// coefficient; in list mode it is marked changed in the pass list.
void mip_presolve_binary_diagonal(PresolveData *pd, TickCounter *ticks);

// Nothing happens without a quadratic objective or when the record holds Q
// for a non-convex reformulation (q_kkt_reform, q_linearize). A column
// qualifies when it is binary, kept, and every kept column it has a Q entry
// with has both bounds finite; a pair with a qualifying side and both sides
// kept is replaced (a stored zero of such a pair is dropped). More than
// 2147483646 new entries: nothing is done. Columns that keep products keep
// them. Returns 0, ZRVERR_NO_MEMORY or a status of the services that grow
// the working problem; a failure before the rewrite of Q leaves Q as it was,
// a later one may leave it partly rewritten (the driver then ends the
// presolve with that status).
int mip_presolve_linearize_products(Environment *env, PresolveData *pd);
