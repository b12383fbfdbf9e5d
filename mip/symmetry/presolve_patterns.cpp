// Presolve reaches the symmetric-pattern search of the MIP through its hook:
// on the reduced problem of a MIP, at symmetry setting 1, the patterns found
// tighten bounds and add ordering rows there.
#include "mip/symmetry/pattern_search.h"
#include "presolve/driver/higher_layer_services.h"

namespace {

struct InstallPresolvePatterns {
  InstallPresolvePatterns() { presolve_symmetric_patterns_hook = symm_find_patterns; }
} install_presolve_patterns;

}  // namespace
