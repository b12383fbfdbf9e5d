// Names of the quadratic constraints: lookup, copies, the default name
// "q<i+1>" and renaming.
#include <cstdio>

#include "model/edit.h"
#include "model/glue.h"
#include "model/problem.h"
#include "qp/qcstore.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/nameset.h"

namespace {
constexpr int kEventNamesChanged = 24;
// Serves both as the pool room reserved per name in qc_rename and as the size of the default-name
// buffer in qc_get_name.
constexpr int32_t kNameBytes = 17;
constexpr int kNameLetter = 'q';
}  // namespace

int qc_has_names(const Problem *lp) {
  const QuadConstrData *d = qc_data_of(lp);
  return d && d->names ? 1 : 0;
}

// *index is written only on success, so a caller's value survives a failed lookup.
int qc_find_name(Environment *env, Problem *lp, const char *name, int32_t *index) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (int st = lp_flush_pending(env, lp)) return st;
  const QuadConstrData *d = qc_data_of(lp);
  // No quadratic data, no name set and a null name all become -1 here and end in the same "not
  // found" status as an unknown name.
  const int32_t at = d && d->names && name ? nameset_find(d->names, name) : -1;
  if (at < 0) return ZRVERR_NAME_NOT_FOUND;
  *index = at;
  return 0;
}

int qc_copy_name(Environment *env, Problem *lp, char *buf, int64_t space, int64_t *surplus, int32_t i) {
  if (surplus) *surplus = 0;
  if (!lp_is_valid(lp)) return ZRVERR_NO_NAMES;
  if (int st = lp_flush_pending(env, lp)) return st;
  const QuadConstrData *d = qc_data_of(lp);
  // Missing quadratic data counts as zero constraints, which rejects every i; past this line d is
  // therefore never null.
  if (i < 0 || i >= (d ? d->count : 0)) return ZRVERR_INDEX_RANGE;
  if (!d->names) return ZRVERR_NO_NAMES;
  return nameset_copy_name(d->names, buf, space, surplus, i);
}

int qc_get_names_range(Environment *env, Problem *lp, char **names, char *buf, int64_t space, int64_t *surplus,
                       int32_t begin, int32_t end) {
  if (surplus) *surplus = 0;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (int st = lp_flush_pending(env, lp)) return st;
  const QuadConstrData *d = qc_data_of(lp);
  if (!d || !d->names) return ZRVERR_NO_NAMES;
  if (!util_check_begin_end(env, "ZRVPgetqconstrnames", begin, end, 0, d->count)) return ZRVERR_INDEX_RANGE;
  return nameset_get_range(d->names, names, buf, space, surplus, begin, end);
}

// A default name lives in the thread's buffer only until that thread asks for the next one: two
// default names fetched for one message would both show the second. Copy the text to keep it.
const char *qc_get_name(Environment *env, const Problem *lp, int32_t i) {
  const QuadConstrData *d = qc_data_of(lp);
  if (d && d->names) return nameset_get(d->names, i);
  // One buffer per thread: two threads asking for default names at once
  // never see each other's text.
  (void)env;
  thread_local char text[kNameBytes];
  // Widening before the addition avoids overflow: i = 2147483647 gives "q2147483648", 12 bytes
  // with the terminator.
  snprintf(text, sizeof(text), "q%lld", static_cast<long long>(i) + 1);
  return text;
}

int qc_rename(Environment *env, Problem *lp, int32_t n, const int32_t *indices, const char *const *names) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  QuadConstrData *d = qc_data_of(lp);
  if (n > 0 && !indices) return ZRVERR_NULL_POINTER;
  // Indices are always checked: the name set is indexed by them.
  if (int st = util_check_index_array_unique(env, 'r', d ? d->count : 0, n, indices)) return st;
  // Comes after the argument checks, so a rejected call invalidates nothing, yet before the early
  // return, so n = 0 still does.
  lp_invalidate_for_change(env, lp, kEventNamesChanged);
  if (!d || n <= 0) return 0;
  // Renaming even one constraint of an unnamed model first builds a set over all d->count
  // constraints, since the indices were checked against that count.
  if (!d->names) {
    int st = 0;
    // The product is taken in 64 bits: 200000000 constraints need 3400000000 bytes, more than an
    // int32_t holds.
    d->names = nameset_create(d->count, static_cast<int64_t>(d->count) * kNameBytes, kNameLetter, 1, &st);
    if (!st && !d->names) st = ZRVERR_NO_MEMORY;
    if (!st && d->count > 0) st = nameset_add(d->names, d->count, nullptr, lp_ticks(env));
    if (st) {
      nameset_free(&d->names);
      return st;
    }
  }
  // A null name becomes the empty name.
  const char **texts = static_cast<const char **>(mem_alloc(sizeof(char *) * static_cast<uint64_t>(n)));
  if (!texts) return ZRVERR_NO_MEMORY;
  // A null names array blanks every listed constraint. Only pointers are gathered, so the caller's
  // strings must last until nameset_rename returns.
  for (int32_t k = 0; k < n; ++k) texts[k] = names && names[k] ? names[k] : "";
  const int st = nameset_rename(d->names, n, indices, texts);
  mem_free(&texts);
  return st;
}

// Succeeds as well when there are no names to delete.
int qc_delete_names(Environment *env, Problem *lp) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (!lp_is_single_problem(lp)) return ZRVERR_NOT_SINGLE_PROBLEM;
  if (int st = lp_flush_pending(env, lp)) return st;
  if (QuadConstrData *d = qc_data_of(lp)) nameset_free(&d->names);
  return 0;
}
