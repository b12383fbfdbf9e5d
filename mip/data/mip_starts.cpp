// The MIP-start set of a problem and every operation on it but processing.
#include "mip/data/mip_starts.h"

#include <cstdio>
#include <cstring>

#include "mip/data/start_file_ops.h"
#include "mip/data/mip_data.h"
#include "mip/data/result_queries.h"
#include "model/edit.h"
#include "runtime/checks.h"
#include "runtime/nameset.h"
#include "runtime/params.h"
#include "runtime/status_codes.h"

namespace {

// The switch sits in the MIP block's own fields, after the five display
// slots: no parameter covers it, and a new environment has it off.
constexpr int64_t kSerializeSwitch = PARAM_MIP_DISPLAY_SAVE + 5 * 4;
// The switch takes four bytes and must end no later than the reserved area begins; the build stops
// if the layout no longer allows it.
static_assert(kSerializeSwitch + 4 <= PARAM_MIP_RESERVED);
constexpr int32_t kNameBytes = 17;

// Asks for at least one element, so that null means failure even when n is 0.
template <class T>
T *alloc_n(int64_t n) {
  return static_cast<T *>(mem_alloc(static_cast<uint64_t>(n > 0 ? n : 1) * sizeof(T)));
}

// The pointer is replaced only on success. After a failure the caller's array pointer is unchanged
// and is still released with the set.
template <class T>
int grow(T **arr, int64_t n) {
  const uint64_t bytes = static_cast<uint64_t>(n > 0 ? n : 1) * sizeof(T);
  void *p = *arr ? mem_realloc(*arr, bytes) : mem_alloc(bytes);
  if (!p) return ZRVERR_NO_MEMORY;
  *arr = static_cast<T *>(p);
  return 0;
}

int32_t ncols_of(const Problem *lp) { return lp->data ? lp->data->ncols : 0; }

bool data_check(Environment *env) { return env && param_int(env, ZRV_PARAM_DATACHECK) != 0; }

// The identity array holds 0 .. n-1. Its first identity_count entries are the ones in use, and
// dropping columns lowers that count without touching the array.
MipStartSet *new_set(int32_t n) {
  auto *set = static_cast<MipStartSet *>(mem_calloc(1, sizeof(MipStartSet)));
  if (!set) return nullptr;
  set->identity_indices = alloc_n<int32_t>(n);
  if (!set->identity_indices) {
    mem_free(&set);
    return nullptr;
  }
  for (int32_t j = 0; j < n; ++j) set->identity_indices[j] = j;
  set->identity_count = n;
  return set;
}

// Frees the storage of start i (its slot stays).
void free_start(MipStartSet *set, int32_t i) {
  mem_free(&set->start_indices[i]);
  mem_free(&set->start_values[i]);
}

// The problem's set after bringing it up to date; 3020 without one.
int existing_set(Environment *env, Problem *lp, MipStartSet **out) {
  *out = nullptr;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  if (!lp->mip || !lp->mip->starts) return ZRVERR_NO_MIP_START;
  *out = lp->mip->starts;
  return 0;
}

// Ensures room for k more starts.
int reserve_starts(MipStartSet *set, int32_t k) {
  // Summed in 64 bits, so that a count near the 32-bit limit is reported as an overflow instead of
  // wrapping.
  const int64_t need = int64_t{set->count} + k;
  if (need > INT32_MAX) return ZRVERR_INT_OVERFLOW;
  if (need <= set->capacity) return 0;
  // Growth leaves slack for later calls: adding one start to an empty set reserves 3 slots, and
  // the fourth start raises that to 8.
  const int64_t cap64 = set->capacity == 0 ? 2 * int64_t{k} + 1 : 2 * need;
  const int32_t cap = cap64 > INT32_MAX ? INT32_MAX : static_cast<int32_t>(cap64);
  int st = grow(&set->effort_levels, cap);
  if (!st) st = grow(&set->start_indices, cap);
  if (!st) st = grow(&set->start_values, cap);
  if (!st) st = grow(&set->start_nz, cap);
  if (!st) st = grow(&set->start_capacity, cap);
  if (st) return st;
  // Raised only after all five arrays have grown. If one of them fails, some arrays are longer
  // than the capacity says, but none is shorter.
  set->capacity = cap;
  return 0;
}

// A start value is a point's coordinate: finite and below the infinity of
// the bounds.
constexpr double kMaxStartValue = 1e20;

// The data of k starts, checked on every call before anything changes: the
// begins ascend within the entries (-1226, 1200), the columns lie in the
// model (-1201; the merge writes through them), the values are coordinates
// (-1225, -1233) and the effort levels are ones the processing knows (-1233;
// -1, the unset level of starts built from solutions, is kept by readers of
// saved starts). A column listed twice is no error: the later value wins.
int check_start_data(Environment *env, int32_t n, int32_t k, int64_t z, const int64_t *begin, const int32_t *idx,
                     const double *val, const int32_t *effort) {
  int st = 0;
  if (z > 0 && begin && idx && k > 0) {
    if ((st = util_check_ascending(env, k, begin))) return st;
    // As the begins ascend, testing the first and the last bounds them all. The first need not be
    // 0: entries before it belong to no start and are left out of the checks below.
    if (begin[0] < 0 || begin[k - 1] > z) return ZRVERR_INDEX_RANGE;
    if ((st = util_check_index_array(env, 'c', n, z - begin[0], idx + begin[0]))) return st;
    if (val && (st = util_check_dbl_range(env, z - begin[0], val + begin[0], -kMaxStartValue, kMaxStartValue)))
      return st;
  }
  return util_check_int_range(env, k, effort, MIPSTART_LEVEL_UNSET, MIPSTART_LEVEL_REPAIR);
}

// Positions are checked on every call, the data as above.
int check_change_args(Environment *env, const MipStartSet *set, int32_t n, int32_t k, const int32_t *pos, int64_t z,
                      const int64_t *begin, const int32_t *idx, const double *val, const int32_t *effort) {
  // Repeated positions are looked for only with the data-check parameter on. Without it a start
  // listed twice is merged twice, in list order. The range test below runs in either case, because
  // the positions index the set's arrays directly.
  if (data_check(env))
    if (int st = util_check_index_array_unique(env, 'x', set->count, k, pos)) return st < 0 ? -st : st;
  for (int32_t i = 0; i < k; ++i)
    if (pos[i] < 0 || pos[i] >= set->count) return ZRVERR_INDEX_RANGE;
  return check_start_data(env, n, k, z, begin, idx, val, effort);
}

// Merges entries idx/val[0..len) into start p through the dense work arrays
// (mark: 0 free, 1 set), which are left cleared.
int merge_into(MipStartSet *set, int32_t p, int32_t n, const int32_t *idx, const double *val, int64_t len,
               char *mark, double *dense, TickCounter *ticks) {
  // The merged start has at most the old plus the new entries and never more than n, as its
  // columns are distinct: 3 stored and 4 given entries in a model of 5 columns need room for 5.
  const int64_t need64 = int64_t{set->start_nz[p]} + len;
  const int32_t need = need64 > n ? n : static_cast<int32_t>(need64);
  if (need > set->start_capacity[p]) {
    int st = grow(&set->start_indices[p], need);
    if (!st) st = grow(&set->start_values[p], need);
    if (st) return st;
    // Set after both arrays have grown, so the capacity holds for the shorter of the two.
    set->start_capacity[p] = need;
  }
  int32_t *si = set->start_indices[p];
  double *sv = set->start_values[p];
  int32_t marked = 0;
  // The stored entries are spread out first and the given ones written over them, so a given value
  // replaces a stored one.
  for (int32_t q = 0; q < set->start_nz[p]; ++q) {
    mark[si[q]] = 1;
    dense[si[q]] = sv[q];
  }
  marked = set->start_nz[p];
  for (int64_t q = 0; q < len; ++q) {
    // Counts distinct columns only. A column already stored, or listed earlier in the same call,
    // does not count again.
    if (!mark[idx[q]]) ++marked;
    mark[idx[q]] = 1;
    dense[idx[q]] = val[q];
  }
  // Ascending rewrite: walk the columns when the start is dense enough,
  // else sort the marked ones.
  int32_t w = 0;
  // Stored {1: 5, 3: 2} merged with {3: 7, 0: 1} marks three columns and is written back as 0, 1,
  // 3 with values 1, 5, 7. The walk ends at the last marked column. Each mark is cleared on the
  // way, which the next start relies on; dense needs no clearing, since it is read only where a
  // mark is set.
  for (int32_t j = 0; j < n && w < marked; ++j) {
    if (!mark[j]) continue;
    si[w] = j;
    sv[w] = dense[j];
    mark[j] = 0;
    ++w;
  }
  set->start_nz[p] = w;
  tick_add(ticks, static_cast<uint64_t>(n) + static_cast<uint64_t>(len) + 1);
  return 0;
}

// The common core of adding and changing: entries are merged into the starts at pos, then the
// levels are set. A failure partway leaves the earlier starts already merged, and both public
// callers respond by freeing the whole set.
int change_body(Environment *env, Problem *lp, MipStartSet *set, int32_t k, const int32_t *pos, int64_t z,
                const int64_t *begin, const int32_t *idx, const double *val, const int32_t *effort) {
  const int32_t n = ncols_of(lp);
  if (k < 0 || z < 0) return ZRVERR_BAD_ARGUMENT;
  if (k > 0 && !pos) return ZRVERR_NULL_POINTER;
  const int given = (begin ? 1 : 0) + (idx ? 1 : 0) + (val ? 1 : 0);
  // The three entry arrays come together or not at all. With none of them, the call can only
  // change effort levels and must then say z = 0.
  if (given == 1 || given == 2) return ZRVERR_NULL_POINTER;
  if (given == 0 && (!effort || z > 0)) return ZRVERR_NULL_POINTER;
  int st = check_change_args(env, set, n, k, pos, given ? z : 0, begin, idx, val, effort);
  if (st) return st;
  TickCounter *ticks = lp_ticks(env);
  if (given && z > 0) {
    // The marks must begin at zero. One pair of work arrays serves all k starts, so the cost of
    // clearing n marks is paid once.
    char *mark = static_cast<char *>(mem_calloc(static_cast<uint64_t>(n > 0 ? n : 1), 1));
    double *dense = alloc_n<double>(n);
    if (!mark || !dense) st = ZRVERR_NO_MEMORY;
    for (int32_t i = 0; i < k && !st; ++i) {
      // A start ends where the next begins and the last one ends at z: begins 0, 2 with z = 5 give
      // lengths 2 and 3.
      const int64_t b = begin[i], e = i + 1 < k ? begin[i + 1] : z;
      st = merge_into(set, pos[i], n, idx + b, val + b, e - b, mark, dense, ticks);
    }
    mem_free(&mark);
    mem_free(&dense);
    if (st) return st;
  }
  if (effort)
    for (int32_t i = 0; i < k; ++i) set->effort_levels[pos[i]] = effort[i];
  // Freshly appended starts, and those given -1 in effort, end at level 0.
  for (int32_t i = 0; i < k; ++i)
    if (set->effort_levels[pos[i]] == MIPSTART_LEVEL_UNSET) set->effort_levels[pos[i]] = 0;
  return 0;
}

// Appends k empty starts of the given lengths (level -1).
int append_starts(MipStartSet *set, int32_t k, int64_t z, const int64_t *begin) {
  int st = reserve_starts(set, k);
  if (st) return st;
  for (int32_t j = 0; j < k; ++j) {
    const int64_t len = z > 0 && begin ? (j + 1 < k ? begin[j + 1] : z) - begin[j] : 0;
    if (len < 0 || len > INT32_MAX) return ZRVERR_NO_MEMORY;
    const int32_t p = set->count;
    // The level stays unset until change_body has merged the entries and settled it.
    set->effort_levels[p] = MIPSTART_LEVEL_UNSET;
    set->start_nz[p] = 0;
    set->start_indices[p] = alloc_n<int32_t>(len);
    set->start_values[p] = alloc_n<double>(len);
    set->start_capacity[p] = static_cast<int32_t>(len);
    // Counted before the allocations are tested, so that freeing the set also releases a start
    // that got only one of its two arrays.
    ++set->count;
    if (!set->start_indices[p] || !set->start_values[p]) return ZRVERR_NO_MEMORY;
  }
  return 0;
}

int add_names(MipStartSet *set, int32_t old_count, int32_t k, const char *const *names, TickCounter *ticks) {
  // A set that already has names must be extended even when the caller gives none, or name indices
  // would fall behind start indices.
  if (!names && !set->names) return 0;
  int st = 0;
  if (!set->names) {
    set->names = nameset_create(old_count + k, int64_t{kNameBytes} * (old_count + k), 'm', 1, &st);
    if (!set->names) return st ? st : ZRVERR_NO_MEMORY;
    // The first names may arrive when unnamed starts already exist. Those get entries first, so
    // that name i belongs to start i.
    if (old_count > 0 && (st = nameset_add(set->names, old_count, nullptr, ticks))) return st;
  }
  return nameset_add(set->names, k, names, ticks);
}

int add_body(Environment *env, Problem *lp, int32_t k, int64_t z, const int64_t *begin, const int32_t *idx,
             const double *val, const int32_t *effort, const char *const *names) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  if (!lp->mip && (st = mipdata_create(env, lp))) return st;
  if (!lp->mip->starts && (st = mipstart_install_empty(env, lp))) return st;
  // By now the MIP record and a set exist, so adding zero starts to a problem without a set leaves
  // an empty one installed.
  if (k == 0) return 0;
  if (k < 0 || z < 0) return ZRVERR_BAD_ARGUMENT;
  if (!begin) return ZRVERR_NULL_POINTER;
  MipStartSet *set = lp->mip->starts;
  const int32_t old = set->count;
  // The data is checked before anything grows, so that a bad begin array
  // never sizes an allocation.
  if ((st = check_start_data(env, ncols_of(lp), k, z, begin, idx, val, effort))) return st;
  if ((st = append_starts(set, k, z, begin))) return st;
  int32_t *pos = alloc_n<int32_t>(k);
  if (!pos) return ZRVERR_NO_MEMORY;
  // The new starts occupy the slots from the old count upward, which lets change_body fill them
  // like existing ones.
  for (int32_t j = 0; j < k; ++j) pos[j] = old + j;
  st = change_body(env, lp, set, k, pos, z, begin, idx, val, effort);
  mem_free(&pos);
  if (st) return st;
  if (!effort)
    for (int32_t j = old; j < set->count; ++j) set->effort_levels[j] = 0;
  return add_names(set, old, k, names, lp_ticks(env));
}

void free_set_of(Problem *lp) {
  if (lp_is_valid(lp) && lp->mip) mipstart_free_all(&lp->mip->starts);
}

}  // namespace

// ---------------------------------------------------------------------------
int mipstart_add(Environment *env, Problem *lp, int32_t k, int64_t z, const int64_t *begin, const int32_t *indices,
                 const double *values, const int32_t *effort, const char *const *names) {
  if (lp_is_valid(lp) && !lp_is_mip(lp)) return ZRVERR_NOT_MIP;
  int st = add_body(env, lp, k, z, begin, indices, values, effort, names);
  // A failed add drops every start of the problem, including those present before the call, rather
  // than keeping a partly extended set.
  if (st) free_set_of(lp);
  return st;
}

int mipstart_change(Environment *env, Problem *lp, int32_t k, const int32_t *positions, int64_t z,
                    const int64_t *begin, const int32_t *indices, const double *values, const int32_t *effort) {
  if (lp_is_valid(lp) && !lp_is_mip(lp)) return ZRVERR_NOT_MIP;
  MipStartSet *set = nullptr;
  int st = existing_set(env, lp, &set);
  if (st) return st;
  st = change_body(env, lp, set, k, positions, z, begin, indices, values, effort);
  // As with adding, an error in the change itself costs the whole set, whereas errors found
  // earlier leave it alone.
  if (st) free_set_of(lp);
  return st;
}

int mipstart_copy_single(Environment *env, Problem *lp, int32_t cnt, const int32_t *indices, const double *values) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (!lp_is_mip(lp)) return ZRVERR_NOT_MIP;
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  // The old starts go before the count and arrays are looked at, so a call with bad arguments
  // leaves the problem without starts. A count of 0 with both arrays given makes one start without
  // entries.
  free_set_of(lp);
  if (cnt < 0) return ZRVERR_BAD_ARGUMENT;
  if (!indices || !values) return ZRVERR_NULL_POINTER;
  const int64_t begin = 0;
  const int32_t level = 0;
  return mipstart_add(env, lp, 1, cnt, &begin, indices, values, &level, nullptr);
}

int mipstart_get(Environment *env, Problem *lp, int64_t *nonzeros, int64_t *begin, int32_t *indices, double *values,
                 int32_t *effort, int64_t space, int64_t *surplus, int32_t b, int32_t e) {
  // Both counts are cleared before any test, so they hold 0 after an early error.
  if (nonzeros) *nonzeros = 0;
  if (surplus) *surplus = 0;
  if (lp_is_valid(lp) && !lp_is_mip(lp)) return ZRVERR_NOT_MIP;
  MipStartSet *set = nullptr;
  int st = existing_set(env, lp, &set);
  if (st) return st;
  if (!surplus) return ZRVERR_NULL_POINTER;
  const int given = (begin ? 1 : 0) + (indices ? 1 : 0) + (values ? 1 : 0);
  if (given == 1 || given == 2) return ZRVERR_NULL_POINTER;
  if (!util_check_begin_end(env, "ZRVgetmipstarts", b, e, 0, set->count)) return ZRVERR_INDEX_RANGE;
  int64_t total = 0;
  for (int32_t i = b; i <= e; ++i) total += set->start_nz[i];
  *surplus = space - total;
  // The negative surplus tells the caller how much is missing: with space 0 and 7 stored entries
  // it is -7, and a second call with space 7 succeeds.
  if (*surplus < 0) return ZRVERR_ARRAY_TOO_SHORT;
  // With no space and no entries the call succeeds here, before begin and effort are written.
  if (space == 0 && total == 0) return 0;
  if (effort)
    for (int32_t i = b; i <= e; ++i)
      effort[i - b] = set->effort_levels[i] == MIPSTART_LEVEL_UNSET ? 0 : set->effort_levels[i];
  // The begins count from the start of the output, not from the set: lengths 2, 0, 3 give 0, 2, 2.
  if (given == 3) {
    int64_t off = 0;
    for (int32_t i = b; i <= e; ++i) {
      begin[i - b] = off;
      const int32_t m = set->start_nz[i];
      if (m > 0) {
        std::memcpy(indices + off, set->start_indices[i], sizeof(int32_t) * static_cast<size_t>(m));
        std::memcpy(values + off, set->start_values[i], sizeof(double) * static_cast<size_t>(m));
      }
      off += m;
    }
  }
  if (nonzeros) *nonzeros = total;
  tick_add(lp_ticks(env), static_cast<uint64_t>(total) + 1);
  return 0;
}

// An error and an empty set both return 0, so a caller that must tell them apart has to pass
// status.
int32_t mipstart_count(Environment *env, Problem *lp, int *status) {
  int st = !lp_is_valid(lp) ? ZRVERR_NO_PROBLEM : !lp_is_mip(lp) ? ZRVERR_NOT_MIP : lp_flush_pending(env, lp);
  if (status) *status = st;
  if (st || !lp->mip) return 0;
  return mipstart_count_of(lp->mip->starts);
}

int mipstart_delete_range(Environment *env, Problem *lp, int32_t b, int32_t e) {
  MipStartSet *set = nullptr;
  int st = existing_set(env, lp, &set);
  if (st) return st;
  if (e < b || b < 0 || e >= set->count) return ZRVERR_INDEX_RANGE;
  // Deleting every start removes the set itself, after which lookups report that there is no MIP
  // start.
  if (b == 0 && e == set->count - 1) {
    mipstart_free_all(&lp->mip->starts);
    return 0;
  }
  const int32_t gone = e - b + 1;
  for (int32_t i = b; i <= e; ++i) free_start(set, i);
  for (int32_t i = e + 1; i < set->count; ++i) {
    const int32_t t = i - gone;
    // The entry arrays move by pointer: of five starts with 1 and 2 deleted, 3 and 4 become 1 and
    // 2. The slots past the new count keep old pointers, which must not be freed again; the
    // release loop stops at count.
    set->start_indices[t] = set->start_indices[i];
    set->start_values[t] = set->start_values[i];
    set->start_nz[t] = set->start_nz[i];
    set->start_capacity[t] = set->start_capacity[i];
    set->effort_levels[t] = set->effort_levels[i];
  }
  set->count -= gone;
  if (set->names) nameset_delete_range(set->names, b, e);
  tick_add(lp_ticks(env), static_cast<uint64_t>(set->count) + 1);
  return 0;
}

// The flags go in as nonzero for delete and come out as each start's new index, or -1 when
// deleted: 0, 1, 0 becomes 0, -1, 1.
int mipstart_delete_set(Environment *env, Problem *lp, int32_t *flags) {
  MipStartSet *set = nullptr;
  int st = existing_set(env, lp, &set);
  if (st) return st;
  if (!flags) return set->count > 0 ? ZRVERR_NULL_POINTER : 0;
  int32_t kept = 0;
  for (int32_t i = 0; i < set->count; ++i) {
    if (flags[i]) {
      free_start(set, i);
      flags[i] = -1;
      continue;
    }
    set->start_indices[kept] = set->start_indices[i];
    set->start_values[kept] = set->start_values[i];
    set->start_nz[kept] = set->start_nz[i];
    set->start_capacity[kept] = set->start_capacity[i];
    set->effort_levels[kept] = set->effort_levels[i];
    flags[i] = kept++;
  }
  // Names go from the highest index down, so a deletion does not shift the ones still to be
  // handled. The loop needs the old count and therefore runs before it is updated.
  if (set->names)
    for (int32_t i = set->count - 1; i >= 0; --i)
      if (flags[i] < 0) nameset_delete(set->names, i);
  set->count = kept;
  if (kept == 0) mipstart_free_all(&lp->mip->starts);
  return 0;
}

int mipstart_get_name(Environment *env, Problem *lp, char **names, char *store, int64_t store_size,
                      int64_t *surplus, int32_t b, int32_t e) {
  if (surplus) *surplus = 0;
  if (lp_is_valid(lp) && !lp_is_mip(lp)) return ZRVERR_NOT_MIP;
  MipStartSet *set = nullptr;
  int st = existing_set(env, lp, &set);
  // Having no starts and having starts without names are reported alike, as no names.
  if (st == ZRVERR_NO_MIP_START || (!st && !set->names)) return ZRVERR_NO_NAMES;
  if (st) return st;
  if (!util_check_begin_end(env, "ZRVPgetmipstartname", b, e, 0, set->count)) return ZRVERR_INDEX_RANGE;
  if (store_size < 0) return ZRVERR_BAD_ARGUMENT;
  if (!surplus) return ZRVERR_NULL_POINTER;
  return nameset_get_range(set->names, names, store, store_size, surplus, b, e);
}

int mipstart_find_index(Environment *env, Problem *lp, const char *name, int32_t *index) {
  if (lp_is_valid(lp) && !lp_is_mip(lp)) return ZRVERR_NOT_MIP;
  MipStartSet *set = nullptr;
  int st = existing_set(env, lp, &set);
  if (st == ZRVERR_NO_MIP_START || (!st && !set->names)) return ZRVERR_NO_NAMES;
  if (st) return st;
  if (!name || !index) return ZRVERR_NULL_POINTER;
  const int32_t i = nameset_find(set->names, name);
  if (i < 0) return ZRVERR_NAME_NOT_FOUND;
  *index = i;
  return 0;
}

// ---------------------------------------------------------------------------
void mipstart_free_all(MipStartSet **pset) {
  if (!pset || !*pset) return;
  MipStartSet *set = *pset;
  // The entry arrays must go first, since the outer arrays freed below hold the only pointers to
  // them.
  for (int32_t i = 0; i < set->count; ++i) free_start(set, i);
  mem_free(&set->start_indices);
  mem_free(&set->start_values);
  mem_free(&set->effort_levels);
  mem_free(&set->start_nz);
  mem_free(&set->start_capacity);
  mem_free(&set->identity_indices);
  nameset_free(&set->names);
  mem_free(pset);
}

// Compacts each start in place; the write position never passes the read position, and the
// ascending order is kept. Dropping columns 2 to 3 turns entries at 1, 3, 5 into 1, 3. A start
// that loses all its entries stays in the set with length 0.
void mipstart_drop_column_range(MipStartSet *set, int32_t f, int32_t l) {
  if (!set || l < f) return;
  const int32_t gone = l - f + 1;
  for (int32_t i = 0; i < set->count; ++i) {
    int32_t *si = set->start_indices[i];
    double *sv = set->start_values[i];
    int32_t w = 0;
    for (int32_t q = 0; q < set->start_nz[i]; ++q) {
      const int32_t c = si[q];
      if (c >= f && c <= l) continue;
      si[w] = c > l ? c - gone : c;
      sv[w] = sv[q];
      ++w;
    }
    set->start_nz[i] = w;
  }
  // The identity values are always 0 upward, so shortening is enough. For columns 2 to 3, a count
  // of 10 becomes 8 and a count of 3 becomes 2.
  if (set->identity_count > l) set->identity_count -= gone;
  else if (set->identity_count > f) set->identity_count = f;
}

// Works like the range version, but with a map from old to new index, negative for deleted
// columns. Under the map 0, -1, 1, entries at columns 1 and 2 shrink to one entry at column 1 with
// the second value.
void mipstart_drop_column_set(MipStartSet *set, const int32_t *map, int32_t old_count) {
  if (!set || !map) return;
  int32_t kept = 0;
  for (int32_t j = 0; j < old_count && j < set->identity_count; ++j)
    if (map[j] >= 0) ++kept;
  for (int32_t i = 0; i < set->count; ++i) {
    int32_t *si = set->start_indices[i];
    double *sv = set->start_values[i];
    int32_t w = 0;
    for (int32_t q = 0; q < set->start_nz[i]; ++q) {
      const int32_t c = si[q];
      if (c < 0 || c >= old_count || map[c] < 0) continue;
      si[w] = map[c];
      sv[w] = sv[q];
      ++w;
    }
    set->start_nz[i] = w;
  }
  set->identity_count = kept;
}

int mipstart_install_empty(Environment *, Problem *lp) {
  if (!lp_is_valid(lp) || !lp->mip) return ZRVERR_NULL_POINTER;
  // Built before the old set is freed, so running out of memory leaves the existing starts in
  // place.
  MipStartSet *set = new_set(ncols_of(lp));
  if (!set) return ZRVERR_NO_MEMORY;
  mipstart_free_all(&lp->mip->starts);
  lp->mip->starts = set;
  return 0;
}

// The set takes over names and frees them with itself; null just removes the present ones.
void mipstart_set_names(MipStartSet *set, NameSet *names) {
  if (!set) return;
  nameset_free(&set->names);
  set->names = names;
}

MipStartSet *mipstart_set_of(const Problem *lp) {
  return lp_is_valid(lp) && lp->mip ? lp->mip->starts : nullptr;
}

int mipstart_has_names(const Problem *lp) {
  const MipStartSet *set = mipstart_set_of(lp);
  return set && set->names ? 1 : 0;
}

int32_t mipstart_count_of(const MipStartSet *set) { return set ? set->count : 0; }

// Accepts a null set or an index outside it and answers 0; the two level accessors below have no
// such test and need a valid set and index.
int32_t mipstart_entry_count(const MipStartSet *set, int32_t i) {
  return set && i >= 0 && i < set->count ? set->start_nz[i] : 0;
}

int32_t mipstart_effort_level(const MipStartSet *set, int32_t i) { return set->effort_levels[i]; }

void mipstart_set_effort_level(MipStartSet *set, int32_t i, int32_t level) { set->effort_levels[i] = level; }

// Returns the previous mode so that a caller can put it back later.
int32_t mipstart_swap_refine_mode(MipStartSet *set, int32_t mode) {
  const int32_t old = set->refine_mode;
  set->refine_mode = mode;
  return old;
}

const char *mipstart_get_name_or_default(Environment *env, const MipStartSet *set, int32_t i) {
  if (set && set->names && i >= 0 && i < nameset_count(set->names)) return nameset_get(set->names, i);
  static thread_local char fallback[17];
  char *buf = env ? env->name_scratch_col : fallback;
  // Default names count from one: start 0 is m1. The text lies in a buffer shared by later calls
  // for the same environment, or the same thread without one, so it must be used or copied before
  // the next default name is made.
  std::snprintf(buf, 17, "m%d", i + 1);
  return buf;
}

int mipstart_serialize_on(Environment *env) {
  if (!env) return 0;
  int32_t on = 0;
  // Copied bytewise because the switch is a position inside a raw parameter block, not a declared
  // field.
  std::memcpy(&on, param_block_ptr(env, PARAM_BLOCK_MIP) + kSerializeSwitch, sizeof on);
  return on != 0;
}

void mipstart_set_serialize(Environment *env, int on) {
  if (!env) return;
  const int32_t v = on ? 1 : 0;
  std::memcpy(param_block_ptr(env, PARAM_BLOCK_MIP) + kSerializeSwitch, &v, sizeof v);
}

namespace {
constexpr MipStartOps kStartOps = {mipstart_count, mipstart_get, mipstart_get_name, mipstart_add,
                                   mipstart_delete_range};
// The constructor of the static object below fills the hooks during program start-up, so other
// modules reach these operations through pointers instead of calling them by name.
struct InstallStarts {
  InstallStarts() {
    mipstart_ops = &kStartOps;
    mip_predicate_hooks.mipstart_count = mipstart_count_of;
  }
} install_starts;
}  // namespace
