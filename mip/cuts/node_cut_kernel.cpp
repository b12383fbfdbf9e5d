// The node cut loop's cut kernel: one per family search, borrowing the solve
// record's row copy of the presolved problem. The loop lies below the cut
// kernel, so the kernel installs its create and free services into the
// loop's hooks when the library starts.
#include "mip/cuts/cut_kernel.h"
#include "mip/lp/node_cut_loop.h"
#include "mip/run/row_copy.h"

namespace {

// A record without a row copy has nothing to lend: no kernel then.
int create_node_kernel(CutKernelWork **out, Problem *presolved, Problem *node_lp, MipSolveRecord *solve) {
  *out = nullptr;
  MipRowCopy view;
  mip_rowcopy_view(solve, &view);
  if (!view.row_begin) return 0;
  return cut_kernel_create(out, presolved, node_lp, solve, 0, 0);
}

struct InstallNodeCutKernel {
  InstallNodeCutKernel() {
    mip_node_cut_hooks.kernel_create = create_node_kernel;
    mip_node_cut_hooks.kernel_free = cut_kernel_free;
  }
} install_node_cut_kernel;

}  // namespace
