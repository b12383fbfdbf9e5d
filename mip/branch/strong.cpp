// Strong branching in the MIP (see mip/branch/strong.h).
#include "mip/branch/strong.h"

#include "lp/optimizer_entries.h"
#include "mip/infeasibility.h"
#include "simplex/host/strong_branching.h"

namespace {

// Violated sets through their owner's measure; none while it is absent.
int sos_infeasibility(Environment *env, const Problem *lp, const SosBranchData *sos, const double *x,
                      double tolerance, int within_bounds, int32_t *count, double *sum) {
  *count = 0;
  *sum = 0.0;
  if (!branch_sos_infeasibility_hook) return 0;
  return branch_sos_infeasibility_hook(env, lp, sos, x, tolerance, within_bounds, count, sum);
}

struct InstallServices {
  InstallServices() { branch_strong_install_services(); }
};
const InstallServices install_services;

}  // namespace

void branch_strong_install_services() {
  StrongBranchMipServices &s = strong_branch_mip_services;
  s.solve = entry_dual_simplex;
  s.count_fractional = mipdata_count_fractional;
  s.sos_infeasibility = sos_infeasibility;
}
