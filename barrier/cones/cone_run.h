// Scalars of one conic barrier run kept beside the BarrierState (in its
// cone_aux), released with the state's other cone arrays.
#pragma once
#include <cstdint>

#include "barrier/interior/barrier_records.h"

struct ConeRun {
  double rho_tau;       // right-hand side of the tau-kappa product
  double rho_g;         // right-hand side of the gap equation
  double beta;          // neighbourhood fraction of the step rule
  int32_t nu;           // degree of the homogeneous cone
  int32_t homogeneous;  // 0: tau 1 and kappa 0 throughout
  // The explicit tau column S(W c~, b) depends on the scaling alone: the
  // predictor solves it, the corrector of the same iteration reuses it
  // (with its c'W u and b'w) until the next factorization clears the flag.
  int32_t tau_column_ready;
  double tau_g2, tau_h2;
  // Set once a step near the answer lost the rows' accuracy: the rest of
  // the run refines every normal-equations solve more tightly.
  int32_t refine_tight;
};

inline ConeRun *cone_run(const BarrierState *st) { return static_cast<ConeRun *>(st->cone_aux); }
