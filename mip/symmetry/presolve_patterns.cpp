// The MIP's symmetric patterns as a presolve module of the finish: on the
// reduced problem of a MIP at symmetry setting 1 the patterns found tighten
// bounds by rank and add ordering rows there.
#include "mip/symmetry/pattern_search.h"
#include "presolve/driver/presolve_modules.h"

namespace {

int reduce_by_patterns(Environment *env, Problem *reduced, PresolveData *, uint32_t, int64_t *changed) {
  int32_t flag = 0;
  const int st = symm_find_patterns(env, reduced, &flag);
  *changed = flag != 0 ? 1 : 0;
  return st;
}

const PresolveModule kSymmetricPatterns = {
    .name = "symmetric patterns", .priority = 0, .stages = PRESOLVE_AT_FINISH, .reduce = reduce_by_patterns};

struct RegisterSymmetricPatterns {
  RegisterSymmetricPatterns() { presolve_module_register(&kSymmetricPatterns); }
} register_symmetric_patterns;

}  // namespace
