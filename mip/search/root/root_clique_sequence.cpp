// The root's implication and clique work, in the order the root runs it.
#include "mip/search/root/root_clique_sequence.h"

#include <cstdio>

#include "mip/cuts/clique_detection.h"
#include "mip/incumbent/incumbent.h"
#include "mip/prop/indicator_implications.h"
#include "mip/prop/aggregation_forest.h"
#include "mip/prop/clique_equivalences.h"
#include "mip/prop/clique_growth.h"
#include "mip/prop/clique_merge.h"
#include "mip/prop/clique_table.h"
#include "mip/prop/cover_probing.h"
#include "mip/prop/gub_links.h"
#include "mip/prop/implication_table.h"
#include "mip/prop/probing.h"
#include "mip/prop/root_table_reference_check.h"
#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/channel.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "runtime/params.h"

namespace {

// The column types the clique passes read: the working types when the
// record has them (implied integers included), else the problem's.
const char *column_types(const MipSolveRecord *rec, const Problem *work) {
  if (const char *t = mipdata_slot_view<const char>(rec, MIP_SLOT_CTYPES_EXT)) return t;
  if (const char *t = mipdata_slot_view<const char>(rec, MIP_SLOT_CTYPES)) return t;
  return work->data->ctype;
}

// Presolve as the run reads it. The root's LP-only switch of presolve comes
// later in the first pass; a restart pass may see it, and then only repairs
// the tables the first pass built.
bool presolve_on(Environment *env) { return kParamPreind.get(env) != 0; }

// Whether a fixing emptied the domain of a column.
bool some_column_empty(const MipSolveRecord *rec, int32_t n) {
  for (int32_t j = 0; j < n; ++j)
    if (rec->glob_lb[j] > rec->glob_ub[j] + 1e-9) return true;
  return false;
}

}  // namespace

double mip_root_clique_growth_budget(int32_t level, int32_t columns) {
  if (level > 4) return 1e75;
  return clique_grow_root_budget(level < 0 ? 0 : level, columns);
}

int mip_root_clique_sequence(Environment *env, const RootCliqueRequest *req) {
  if (!env || !req || !req->work || !req->work->data || !req->solve) return ZRVERR_NULL_POINTER;
  MipSolveRecord *rec = req->solve;
  Problem *work = req->work;
  // Without root bounds the search was not set up: nothing to learn from.
  if (!rec->glob_lb || !rec->glob_ub) return 0;
  const int32_t n = work->data->ncols;
  const int32_t columns = req->internal_cols > 0 ? req->internal_cols : n;

  // The implication table, filled from the mixed rows.
  // (A table a new presolve carried over gets the rows as well.)
  if (!impl_table_of(rec) || !rec->implications_read) {
    if (!impl_table_of(rec))
      if (int st = impl_table_create_shared(env, rec, work->data->nrows, columns)) return st;
    if (int st = impl_derive_from_rows(env, work, rec)) return st;
    if (int st = ind_add_implications(env, work, rec, lp_indicator_data(work))) return st;
    rec->implications_read = 1;
  }
  // The clique table read off the model: rows, knapsacks, row pairs, sets
  // and indicators.
  if (!rec->cliques || !rec->cliques_read) {
    if (int st = clique_table_build(env, work, rec, req->control)) return st;
    rec->cliques_read = 1;
  }

  const int32_t level = rec->probing_level;
  const char *types = column_types(rec, work);
  int st = 0;
  if (!presolve_on(env) && level < 1) {
    st = clique_fix_contradictions(env, rec, rec->cliques);
  } else {
    const bool small = columns <= 99 && clique_table_count(rec->cliques) <= 99;
    if (level >= 1 || (level == 0 && small)) {
      st = clique_grow_root(env, work, rec, req->clock, mip_root_clique_growth_budget(level, columns), nullptr);
    }
    if (!st) st = clique_dominate(env, rec, req->clock, (static_cast<double>(columns) + 100.0) * 100.0);
    // GUB links on the dominated table, and their rule once on the root bounds.
    if (!st) st = gub_link_detect(env, work, rec);
    if (!st) st = gub_link_root_pass(env, work, rec);
    // Probing on the root bounds (it needs the control record's queues),
    // then cover probing.
    if (!st && level >= 0 && req->control)
      st = probe_run(env, work, rec, req->control, nullptr, level, 0, req->clock, nullptr, nullptr);
    if (!st && level != -1) st = cprobe_run(env, work, rec, req->control, level, req->clock);
    const bool merge_small = columns < 100 && clique_table_count(rec->cliques) < 100;
    if (!st && (level >= 3 || (level >= 0 && merge_small))) st = clique_merge(env, work, rec, rec->cliques, req->clock);
    // Equivalences are relations: without a forest there is nowhere to keep them.
    AggForest *forest = mip_solve_forest(rec);
    if (!st && forest) st = clique_equivalences(env, rec->cliques, forest, types, rec->glob_lb, rec->glob_ub);
    if (!st) st = clique_fix_contradictions(env, rec, rec->cliques);
    if (!st)
      st = clique_probe_pairs(env, rec->cliques, forest, types, rec->glob_lb, rec->glob_ub,
                              1000.0 * static_cast<double>(columns), nullptr);
  }
  if (st) return st;

  rec->clique_members = clique_table_members(rec->cliques);
  if (req->display > 1 && req->restart_count == 0 && rec->clique_members > 0) {
    char line[96];
    std::snprintf(line, sizeof line, "Clique table members: %lld.\n", static_cast<long long>(rec->clique_members));
    msg_puts(env, env->chan_results, line);
  }
#ifdef ZARNO_CHECK_REFPOINT
  refpoint_check_root_tables(rec, n);
#endif
  // The passes fix under the incumbent's cutoff: a domain they empty with
  // an incumbent present proves it optimal, not the problem infeasible.
  if (!some_column_empty(rec, n)) return 0;
  return rec->incumbent && incumbent_exists(rec->incumbent) ? ZRV_MIP_OPTIMAL : ZRV_MIP_INFEASIBLE;
}
