// The presolve module table and its walks.
#include "presolve/driver/presolve_modules.h"

#include "runtime/errors.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "runtime/plugintable.h"

namespace {

// Holds the registered presolve modules and dispatches to them in two ways. The stage run visits
// the whole table, calls the reductions whose stage bits match and sums their counts. The other
// walks stop at the first module with the wanted function or service record, so table order
// decides between two owners and a later one is not tried even when the first fails. What a walk
// gives when nobody answers differs: an error status, 0 or null.
PluginTable<PresolveModule, kMaxPresolveModules> g_table;

}  // namespace

int presolve_module_register(const PresolveModule *m) {
  // One non-null function or service pointer is enough; stages is not tested, so a module with
  // reduce but no stage bits is accepted and then passed over by every stage run.
  if (!m || (!m->reduce && !m->unpresolve && !m->copy_sos_order && !m->presolve_mip && !m->solve_mip &&
             !m->has_mip_search && !m->restrict_for_lazy && !m->column_groups &&
             !m->implied_aggregation && !m->indicators && !m->linearized_copy && !m->quadratic &&
             !m->quadratic_constraints))
    return ZRVERR_BAD_ARGUMENT;
  return g_table.add(m);
}

void presolve_module_unregister(const PresolveModule *m) { g_table.remove(m); }

int32_t presolve_module_count(void) { return g_table.count; }

const PresolveModule *presolve_module_at(int32_t k) { return g_table.at(k); }

int presolve_modules_run(Environment *env, Problem *work, PresolveData *pd, uint32_t stage, int64_t *substituted) {
  *substituted = 0;
  for (int32_t k = 0; k < g_table.count; ++k) {
    const PresolveModule *m = g_table.entry[k];
    // stages is a bit set: a module with the value 3 runs at both set-up (1) and finish (2).
    if (!m->reduce || !(m->stages & stage)) continue;
    int64_t n = 0;
    // A failing module's own count is not added. If two modules report 3 and 2 and the third
    // fails, *substituted stays at 5.
    if (int st = m->reduce(env, work, pd, stage, &n)) return st;
    *substituted += n;
  }
  return 0;
}

int presolve_modules_unpresolve(Environment *env, Problem *lp) {
  for (int32_t k = 0; k < g_table.count; ++k)
    if (g_table.entry[k]->unpresolve) return g_table.entry[k]->unpresolve(env, lp);
  return ZRVERR_UNSUPPORTED;
}

int presolve_modules_copy_sos_order(Environment *env, Problem *lp, Problem *red, const int32_t *col_map) {
  for (int32_t k = 0; k < g_table.count; ++k)
    if (g_table.entry[k]->copy_sos_order) return g_table.entry[k]->copy_sos_order(env, lp, red, col_map);
  return 0;
}

int presolve_modules_presolve_mip(Environment *env, Problem *lp, int32_t mode) {
  for (int32_t k = 0; k < g_table.count; ++k)
    if (g_table.entry[k]->presolve_mip) return g_table.entry[k]->presolve_mip(env, lp, mode);
  return ZRVERR_UNSUPPORTED;
}

int presolve_modules_solve_mip(Environment *env, Problem *lp) {
  for (int32_t k = 0; k < g_table.count; ++k)
    if (g_table.entry[k]->solve_mip) return g_table.entry[k]->solve_mip(env, lp);
  return ZRVERR_UNSUPPORTED;
}

int presolve_modules_has_mip_search(const Problem *lp) {
  for (int32_t k = 0; k < g_table.count; ++k)
    if (g_table.entry[k]->has_mip_search) return g_table.entry[k]->has_mip_search(lp);
  return 0;
}

const PresolveColumnGroupOps *presolve_modules_column_groups(void) {
  for (int32_t k = 0; k < g_table.count; ++k)
    if (g_table.entry[k]->column_groups) return g_table.entry[k]->column_groups;
  return nullptr;
}

int presolve_modules_implied_aggregation(Environment *env, Problem *work, PresolveData *pd, int64_t *substituted) {
  *substituted = 0;
  // *substituted is already 0 here, so the caller can read it even when no module is found.
  for (int32_t k = 0; k < g_table.count; ++k)
    if (g_table.entry[k]->implied_aggregation)
      return g_table.entry[k]->implied_aggregation(env, work, pd, substituted);
  return 0;
}

const PresolveCopyOps *presolve_modules_linearized_copy(void) {
  for (int32_t k = 0; k < g_table.count; ++k)
    if (g_table.entry[k]->linearized_copy) return g_table.entry[k]->linearized_copy;
  return nullptr;
}

// The build of the reduced problem turns null into ZRVERR_UNSUPPORTED when a working Q has to be
// installed.
const PresolveQuadraticOps *presolve_modules_quadratic(void) {
  for (int32_t k = 0; k < g_table.count; ++k)
    if (g_table.entry[k]->quadratic) return g_table.entry[k]->quadratic;
  return nullptr;
}

// A record returned here may still lack finish, so the callers in the finish test that pointer as
// well as the record.
const PresolveQcpOps *presolve_modules_quadratic_constraints(void) {
  for (int32_t k = 0; k < g_table.count; ++k)
    if (g_table.entry[k]->quadratic_constraints) return g_table.entry[k]->quadratic_constraints;
  return nullptr;
}

int presolve_modules_presolve_mip_entry(Environment *env, Problem *lp) {
  // The scope must outlive the presolve call at the end, since the restrictions made through it
  // have to hold while that call runs.
  ParamRunScope params(env);
  // Both values are read before the hook can change them.
  const int32_t reduce = kParamReduce.get(env), prelinear = kParamPrelinear.get(env);
  for (int32_t k = 0; k < g_table.count; ++k)
    if (g_table.entry[k]->restrict_for_lazy) {
      g_table.entry[k]->restrict_for_lazy(env, &params, lp, reduce, prelinear);
      break;
    }
  return presolve_modules_presolve_mip(env, lp, 0);
}

// On null the finish skips its final pass over the indicators, while the build returns an error if
// a table is loaded and no dual is formed.
const PresolveIndicatorOps *presolve_modules_indicators(void) {
  for (int32_t k = 0; k < g_table.count; ++k)
    if (g_table.entry[k]->indicators) return g_table.entry[k]->indicators;
  return nullptr;
}
