// The indicator table's presolve module: what presolve (a lower layer that
// includes no MIP header) needs of the working copy of a problem's
// indicator table. Registered when the library starts.
//
//   load        the copy at set-up, with its lists and lock bits;
//   final_pass  the fixing loop at the end of a presolve run;
//   transfer    the surviving entries handed to the reduced problem;
//   substitute  entries moved when a column is substituted out;
//   release     the copy freed with the record's working arrays.
#include "mip/ext/indicator_mip_presolve.h"
#include "mip/ext/indicator_transfer.h"
#include "presolve/driver/presolve_modules.h"

namespace {

const PresolveIndicatorOps kIndicatorOps = {
    .load = ind_presolve_load,
    .final_pass = ind_presolve_final_pass,
    .transfer = ind_transfer_to_reduced,
    .substitute = ind_substitute_column,
    .release = ind_presolve_release,
};

const PresolveModule kIndicatorPresolve = {
    .name = "indicator table",
    .priority = 0,
    .stages = 0,
    .reduce = nullptr,
    .unpresolve = nullptr,
    .copy_sos_order = nullptr,
    .presolve_mip = nullptr,
    .solve_mip = nullptr,
    .has_mip_search = nullptr,
    .restrict_for_lazy = nullptr,
    .column_groups = nullptr,
    .implied_aggregation = nullptr,
    .indicators = &kIndicatorOps,
    .linearized_copy = nullptr,
};

struct RegisterIndicatorPresolve {
  RegisterIndicatorPresolve() { presolve_module_register(&kIndicatorPresolve); }
} register_indicator_presolve;

}  // namespace
