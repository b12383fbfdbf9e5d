// The special ordered sets and the priority order of a presolved MIP carried
// into its reduced problem (mippre_copy_sos_order, mip/presolve/sos_reductions.h),
// while presolve builds that problem.
#include <cstring>

#include "mip/data/mip_data.h"
#include "mip/presolve/sos_reductions.h"
#include "model/mipparts.h"
#include "presolve/driver/presolve.h"
#include "presolve/driver/presolve_modules.h"
#include "presolve/working/mip_presolve_utilities.h"
#include "runtime/channel.h"
#include "runtime/nameset.h"
#include "runtime/status_codes.h"

namespace {

// A set worth carrying: a '1' set with two members or more, a '2' set with
// three or more (retired 'k' sets never).
bool carried(const SosStore *s, int32_t k) {
  const int64_t n = s->begins[k + 1] - s->begins[k];
  return (s->types[k] == '1' && n >= 2) || (s->types[k] == '2' && n >= 3);
}

int report_failure(Environment *env, int code, int status) {
  msg_printf(env->chan_error, "%s", err_get_message(env, code));
  return status;
}

// The sets of the record's copy with the members red has; the record's map
// of the problem's sets then names the sets of red.
int copy_sets(Environment *env, PresolveData *pd, const SosStore *s, Problem *red, const int32_t *col_map) {
  int32_t nsets = 0;
  int64_t nmembers = 0;
  for (int32_t k = 0; k < s->count; ++k) {
    if (!carried(s, k)) continue;
    int64_t mapped = 0;
    for (int64_t p = s->begins[k]; p < s->begins[k + 1]; ++p) mapped += col_map[s->members[p]] >= 0;
    nsets += mapped > 0;
    nmembers += mapped;
  }
  tick_add(lp_ticks(env), static_cast<uint64_t>(s->count) + static_cast<uint64_t>(s->begins[s->count]));
  if (nsets == 0) {
    // Nothing is carried: no set of the problem has a set in red.
    for (int32_t p = 0; p < pd->sos_count; ++p) pd->sos_status[p] = -1;
    return 0;
  }
  auto *types = static_cast<char *>(mem_alloc(static_cast<uint64_t>(nsets)));
  auto *begins = static_cast<int64_t *>(mem_alloc(sizeof(int64_t) * (static_cast<uint64_t>(nsets) + 1)));
  auto *members = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(nmembers)));
  auto *weights = static_cast<double *>(mem_alloc(sizeof(double) * static_cast<uint64_t>(nmembers)));
  auto *names = s->names ? static_cast<const char **>(mem_alloc(sizeof(char *) * static_cast<uint64_t>(nsets)))
                         : nullptr;
  auto *to_red = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(s->count)));
  int st = 0;
  if (!types || !begins || !members || !weights || (s->names && !names) || !to_red) st = ZRVERR_NO_MEMORY;
  if (!st) {
    int32_t n = 0;
    int64_t out = 0;
    for (int32_t k = 0; k < s->count; ++k) {
      to_red[k] = -1;
      if (!carried(s, k)) continue;
      const int64_t start = out;
      for (int64_t p = s->begins[k]; p < s->begins[k + 1]; ++p) {
        const int32_t c = col_map[s->members[p]];
        if (c < 0) continue;
        members[out] = c;
        weights[out++] = s->weights[p];
      }
      if (out == start) continue;
      types[n] = s->types[k];
      begins[n] = start;
      if (names) names[n] = nameset_get(s->names, k);
      to_red[k] = n++;
    }
    st = mipdata_copy_sos(env, red, nsets, nmembers, types, begins, members, weights, names);
    if (st) st = report_failure(env, ZRVERR_SOS_COPY_FAILED, st);
  }
  if (!st)
    for (int32_t p = 0; p < pd->sos_count; ++p) {
      const int32_t r = pd->sos_status[p];
      pd->sos_status[p] = r >= 0 && r < s->count ? to_red[r] : -1;
    }
  mem_free(&types);
  mem_free(&begins);
  mem_free(&members);
  mem_free(&weights);
  mem_free(&names);
  mem_free(&to_red);
  return st;
}

// The entries of the priority order whose columns red has.
int copy_order(Environment *env, const Problem *lp, const PriorityOrder *o, Problem *red, const int32_t *col_map) {
  const int32_t ncols = lp->data->ncols;
  auto maps = [&](int32_t k) { return o->columns[k] >= 0 && o->columns[k] < ncols && col_map[o->columns[k]] >= 0; };
  int32_t n = 0;
  for (int32_t k = 0; k < o->count; ++k) n += maps(k);
  tick_add(lp_ticks(env), static_cast<uint64_t>(o->count) + 1);
  if (n == 0) return 0;
  const uint64_t bytes = sizeof(int32_t) * static_cast<uint64_t>(n);
  auto *columns = static_cast<int32_t *>(mem_alloc(bytes));
  auto *priorities = o->priorities ? static_cast<int32_t *>(mem_alloc(bytes)) : nullptr;
  auto *directions = o->directions ? static_cast<int32_t *>(mem_alloc(bytes)) : nullptr;
  int st = 0;
  if (!columns || (o->priorities && !priorities) || (o->directions && !directions)) st = ZRVERR_NO_MEMORY;
  if (!st) {
    int32_t m = 0;
    for (int32_t k = 0; k < o->count; ++k) {
      if (!maps(k)) continue;
      columns[m] = col_map[o->columns[k]];
      if (priorities) priorities[m] = o->priorities[k];
      if (directions) directions[m] = o->directions[k];
      ++m;
    }
    st = mipdata_copy_order(env, red, n, columns, priorities, directions);
    if (st) st = report_failure(env, ZRVERR_ORDER_COPY_FAILED, st);
  }
  mem_free(&columns);
  mem_free(&priorities);
  mem_free(&directions);
  return st;
}

// Until the MIP's own presolve module carries this entry, the copy is a
// module of its own.
const PresolveModule kSosOrderCopy = {"sets and order of a reduced MIP", 0, 0, nullptr, nullptr,
                                      mippre_copy_sos_order};

struct RegisterSosOrderCopy {
  RegisterSosOrderCopy() { presolve_module_register(&kSosOrderCopy); }
} register_sos_order_copy;

}  // namespace

int mippre_copy_sos_order(Environment *env, Problem *lp, Problem *red, const int32_t *col_map) {
  PresolveData *pd = lp->presolve;
  if (const SosStore *s = pd ? presolve_sos_copy(pd) : nullptr)
    if (int st = copy_sets(env, pd, s, red, col_map)) return st;
  const PriorityOrder *o = lp->mip ? lp->mip->order : nullptr;
  if (o && o->count > 0) return copy_order(env, lp, o, red, col_map);
  return 0;
}
