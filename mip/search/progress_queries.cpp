// The bodies of the MIP progress queries. The exported layer resolves the
// environment and the problem (a fixed MILP answers from its MIP); each body
// makes the MIP check, brings the problem up to date and reads the solve
// record as it stands.
#include "mip/search/progress_queries.h"

#include "mip/incumbent/incumbent.h"
#include "mip/data/mip_data.h"
#include "mip/run/numeric_and_lp_helpers.h"
#include "mip/data/result_queries.h"
#include "mip/run/solve_record.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/core.h"
#include "runtime/ticks.h"

namespace {
constexpr double kNoValue = 1e75;
constexpr int32_t kCoverCode = cut_type_code(CutType::Covers), kEnumCoverCode = cut_type_code(CutType::EnumCovers);
constexpr int32_t kUserCode = cut_type_code(CutType::User),
                  kUserPurgeCodes[2] = {cut_type_code(CutType::UserPurge1), cut_type_code(CutType::UserPurge2)};
constexpr int32_t kLastQueryType = cut_type_code(CutType::LocalImplied);

MipSolveRecord *record_of(const Problem *lp) { return lp && lp->mip ? lp->mip->solve : nullptr; }
double sense_of(const Problem *lp) { return lp->data->objsense < 0 ? -1.0 : 1.0; }

// MIP check and flush; 0 when the problem can be read.
int prepare(Environment *env, Problem *lp) {
  if (!lp_is_mip(lp)) return ZRVERR_NOT_MIP;
  return lp_flush_pending(env, lp);
}

// Resolve (a fixed MILP answers from its MIP), MIP check, flush and results: the common way of the counts. The
// record, or null with the status set.
MipSolveRecord *counted_record(Environment *env, Problem *lp, int *status) {
  Problem *q = lp;
  int st = lp_resolve_fixed_for_query(lp, &q) ? 0 : ZRVERR_NO_PROBLEM;
  if (!st) st = prepare(env, q);
  if (!st && !mipdata_has_mip_results(q)) st = ZRVERR_NO_SOLUTION;
  if (status) *status = st;
  return st ? nullptr : record_of(q);
}
}  // namespace

int mipdata_get_best_objval(Environment *env, Problem *lp, double *value) {
  int st = prepare(env, lp);
  if (st) return st;
  if (!value) return ZRVERR_NULL_POINTER;
  *value = mipdata_best_objval_of(lp);
  return 0;
}

int mipdata_get_cutoff(Environment *env, Problem *lp, double *value) {
  int st = prepare(env, lp);
  if (st) return st;
  if (!mipdata_has_mip_results(lp)) return ZRVERR_NO_SOLUTION;
  if (!value) return ZRVERR_NULL_POINTER;
  const MipSolveRecord *r = record_of(lp);
  const IncumbentState *inc = r ? r->incumbent : nullptr;
  *value = sense_of(lp) * (inc ? incumbent_get_objective(inc) : kNoValue);
  return 0;
}

int mipdata_get_miprelgap(Environment *env, Problem *lp, double *value) {
  int st = prepare(env, lp);
  if (st) return st;
  if (!mipdata_has_mip_results(lp)) return ZRVERR_NO_SOLUTION;
  if (!value) return ZRVERR_NULL_POINTER;
  // A failure of either read is printed here and returned negated, so the
  // exported layer does not print it again.
  double objective = 0.0, bound = 0.0;
  st = mipdata_get_incumbent_solution(env, lp, &objective, nullptr, nullptr, 0, -1, 0, -1);
  if (!st) st = mipdata_get_best_objval(env, lp, &bound);
  if (st) return -err_report_env(env, st);
  *value = mipdata_rel_gap(lp->data->objsense, objective, bound);
  return 0;
}

int mipdata_get_numcuts(Environment *env, Problem *lp, int32_t type, int32_t *count) {
  int st = prepare(env, lp);
  if (st) return st;
  if (!mipdata_has_mip_results(lp)) return ZRVERR_NO_SOLUTION;
  if (type < 0 || type > kLastQueryType) return ZRVERR_BAD_ARGUMENT;
  if (!count) return ZRVERR_NULL_POINTER;
  const MipSolveRecord *r = record_of(lp);
  if (!r) {
    *count = 0;
    return 0;
  }
  const int32_t *c = r->cut_type_counts;
  int32_t n = c[type];
  if (type == kCoverCode) n += c[kEnumCoverCode];
  if (type == kUserCode) n += c[kUserPurgeCodes[0]] + c[kUserPurgeCodes[1]];
  *count = n;
  return 0;
}

int mipdata_get_rootticks(Environment *, Problem *lp, double *ticks, double *seconds) {
  const MipSolveRecord *r = record_of(lp);
  const double t = r ? tick_to_dettime(static_cast<uint64_t>(r->root_snap_ticks)) : 0.0;
  const double s = r ? r->root_snap_seconds : 0.0;
  if (ticks) *ticks = t;
  if (seconds) *seconds = s;
  return 0;
}

// The counts are those of the current search plus those carried over from
// the earlier searches of the run (the record's node and iteration offsets).
int64_t mipdata_get_mipitcnt(Environment *env, Problem *lp, int *status) {
  MipSolveRecord *r = counted_record(env, lp, status);
  return r ? mipdata_iteration_total(r) : 0;
}

int64_t mipdata_get_nodecnt(Environment *env, Problem *lp, int *status) {
  MipSolveRecord *r = counted_record(env, lp, status);
  return r ? mipdata_node_total(r) : 0;
}

int64_t mipdata_get_nodeleftcnt(Environment *env, Problem *lp, int *status) {
  MipSolveRecord *r = counted_record(env, lp, status);
  return r ? mipdata_nodes_left_total(r, solve_read(r->counters.nodes_open)) : 0;
}

int64_t mipdata_get_nodeint(Environment *env, Problem *lp, int *status) {
  Problem *q = lp;
  int st = lp_resolve_fixed_for_query(lp, &q) ? 0 : ZRVERR_NO_PROBLEM;
  if (!st) st = prepare(env, q);
  if (!st && !mipdata_find_incumbent(q)) st = ZRVERR_NO_SOLUTION;
  if (status) *status = st;
  return st ? -1 : incumbent_get_node_number(record_of(q)->incumbent);
}

int32_t mipdata_get_submethod(Environment *env, Problem *lp, int *status) {
  MipSolveRecord *r = counted_record(env, lp, status);
  return r ? r->sub_method : 0;
}

int32_t mipdata_get_substat(Environment *env, Problem *lp, int *status) {
  MipSolveRecord *r = counted_record(env, lp, status);
  return r ? r->sub_status : 0;
}

namespace {
// The internal forms: the environment and problem checks first; 0 on any failure.
int64_t checked_count(Environment *env, Problem *lp, int64_t (*count)(Environment *, Problem *, int *)) {
  Problem *q = lp;
  if (env_check_lp_query(env, lp, &q)) return 0;
  int st = 0;
  const int64_t v = count(env, q, &st);
  return st ? 0 : v;
}
}  // namespace

int64_t mipdata_mip_nodes(Environment *env, Problem *lp) { return checked_count(env, lp, mipdata_get_nodecnt); }
int64_t mipdata_mip_iterations(Environment *env, Problem *lp) {
  return checked_count(env, lp, mipdata_get_mipitcnt);
}
