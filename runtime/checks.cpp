// Environment and array checks.
#include "runtime/checks.h"

#include <cfloat>
#include <cmath>
#include <emmintrin.h>

#include "runtime/env.h"
#include "runtime/sort.h"

namespace {

// Exclusive upper limit in the begin/count form, both for the last begin and for the position just
// past the last vector.
constexpr int64_t kLongNoLimitPlusOne = 9223372036800000001LL;

// Without an environment or its error channel a check still fails with the same code, only
// silently.
bool can_print(const Environment *env) { return env && env->chan_error; }

// Prints the message of code on the error channel; its placeholders are
// filled from the arguments.
template <class... A> int report(Environment *env, int code, A... args) {
  // The message text serves as the format, so the types of the arguments must match its
  // placeholders and the compiler cannot check that. Callers therefore cast positions to long
  // long. The negated code tells a failure that went through here from one returned plain, without
  // a message.
  if (can_print(env)) msg_printf(env->chan_error, err_get_message(env, code), args...);
  return -code;
}

// Doubles of one array, the printed positions starting at `base`: each must
// be a number of magnitude at most `limit` (below it when `open`).
int check_doubles(Environment *env, int64_t n, const double *v, int64_t base, double limit = DBL_MAX,
                  bool open = false) {
  // One pass without early exit: a NaN fails the comparison as an
  // out-of-range value does. The full range is a test of the exponent bits,
  // which vectorizes (the floating comparison does not). Only an array
  // holding an offending entry is searched for the first one.
  auto fits = [limit, open](double x) { return open ? std::fabs(x) < limit : std::fabs(x) <= limit; };
  bool all_fit = true;
  if (limit == DBL_MAX && !open)
    all_fit = util_all_finite(n, v);
  else
    for (int64_t i = 0; i < n; ++i) all_fit &= fits(v[i]);
  if (all_fit) return 0;
  // NaN is tested first because it would also fail the range test and then get the wrong message.
  for (int64_t i = 0; i < n; ++i) {
    double x = v[i];
    if (std::isnan(x)) return report(env, ZRVERR_NAN_ENTRY, static_cast<long long>(base + i));
    if (!fits(x)) return report(env, ZRVERR_VALUE_RANGE, x, static_cast<long long>(base + i), -limit, limit);
  }
  return 0;
}

// Equal neighbours pass, since they only mean an empty vector. The position reported is that of
// the later entry: for {0, 3, 2} it is 2. With k of 0 or 1 there is nothing to compare.
int check_ascending(Environment *env, int64_t k, const int64_t *begin) {
  for (int64_t j = 0; j + 1 < k; ++j)
    if (begin[j + 1] < begin[j]) return report(env, ZRVERR_NOT_ASCENDING, static_cast<long long>(j + 1));
  return 0;
}

// Finds a repeated index within a vector. A vector whose indices strictly
// ascend (the usual case) is passed in one look; any other is copied into a
// scratch array as long as the longest vector, allocated at its first use,
// and sorted. 1222 on a repeat.
struct DuplicateFinder {
  // Owned copy, reused from vector to vector; it stays null as long as every vector checked is
  // strictly ascending.
  int32_t *scratch = nullptr;
  // Length of scratch in elements, set by init, which must run before check. It is at least 1, so
  // the allocation never asks for zero bytes.
  int64_t room = 0;
  ~DuplicateFinder() { mem_free(&scratch); }
  int init(int64_t longest) {
    // Keeps room * sizeof(int32_t) within 64 bits: 2^62 elements of 4 bytes would already be 2^64.
    if (longest > (int64_t{1} << 62) - 5) return ZRVERR_NO_MEMORY;
    room = longest > 0 ? longest : 1;
    return 0;
  }
  // n must not exceed the length given to init, because scratch is never enlarged.
  int check(int64_t n, const int32_t *idx) {
    // Starts at 1, so vectors of length 0 or 1 return at once. {2, 5, 5} stops at 2 and goes on to
    // the sort, and so does {4, 1, 3}, which then proves free of repeats.
    int64_t ascending = 1;
    while (ascending < n && idx[ascending - 1] < idx[ascending]) ++ascending;
    if (ascending >= n) return 0;
    if (!scratch && !(scratch = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(room) * sizeof(int32_t)))))
      return ZRVERR_NO_MEMORY;
    // The caller's array is const and its order matters to the caller, so the copy is sorted
    // instead.
    for (int64_t i = 0; i < n; ++i) scratch[i] = idx[i];
    sort_int_asc(n, scratch, tick_default_counter());
    // After sorting, equal indices are neighbours and one pass over adjacent pairs finds them.
    for (int64_t i = 1; i < n; ++i)
      if (scratch[i] == scratch[i - 1]) return ZRVERR_DUPLICATE_ENTRY;
    return 0;
  }
};

// A null array counts as nothing to check. Stops at the first entry that ok refuses and reports
// its zero-based position with code.
template <class T, class Ok> int check_each(Environment *env, int64_t n, const T *a, int code, Ok ok) {
  if (!a) return 0;
  for (int64_t i = 0; i < n; ++i)
    if (!ok(a[i])) return report(env, code, static_cast<long long>(i));
  return 0;
}

// Checks the half-open stretch [from, to) against 0 <= index < dim. The position reported counts
// from the start of idx, not from `from`.
int indices_in_range(Environment *env, int kind, int64_t dim, int64_t from, int64_t to, const int32_t *idx) {
  for (int64_t p = from; p < to; ++p)
    if (idx[p] < 0 || idx[p] >= dim) return util_report_index(env, kind, p);
  return 0;
}

// A begin/index matrix; the values are checked when val is given.
int sparse_matrix(Environment *env, int kind, int64_t dim, int64_t k, int64_t nnz, const int64_t *begin,
                  const int32_t *ind, const double *val, bool duplicates) {
  // Without either array or without entries the matrix passes, and the begins are not looked at.
  if (!begin || !ind || nnz <= 0) return 0;
  int st = check_ascending(env, k, begin);
  if (st) return st;
  // The begins ascend by now, so testing the first and the last places all of them in 0..nnz. The
  // accesses to ind and val below depend on this.
  if (k >= 1 && (begin[0] < 0 || begin[k - 1] > nnz)) return ZRVERR_INDEX_RANGE;
  // Entries before the first begin belong to no vector and are left out.
  int64_t start = k >= 1 ? begin[0] : 0;
  st = indices_in_range(env, kind, dim, start, nnz, ind);
  if (st) return st;
  if (val) st = check_doubles(env, nnz - start, val + start, 0);
  if (st || !duplicates || k < 1) return st;
  // The last vector has no following begin and ends at nnz: begins {0, 2, 5} with nnz 9 give
  // lengths 2, 3 and 4, so scratch needs room for 4.
  int64_t longest = 0;
  for (int64_t j = 0; j < k; ++j) {
    int64_t len = (j + 1 < k ? begin[j + 1] : nnz) - begin[j];
    if (len > longest) longest = len;
  }
  DuplicateFinder dup;
  st = dup.init(longest);
  // Each vector is searched by itself; the same index may occur in different vectors.
  for (int64_t j = 0; j < k && !st; ++j)
    st = dup.check((j + 1 < k ? begin[j + 1] : nnz) - begin[j], ind + begin[j]);
  return st;
}

// A begin/count/index matrix; the values are checked when val is given.
int sparse_matrix_cnt(Environment *env, int kind, int64_t dim, int64_t k, const int64_t *begin,
                      const int32_t *counts, const int32_t *indices, const double *values) {
  if (!begin || !counts || !indices || k <= 0) return 0;
  int st = check_ascending(env, k, begin);
  if (st) return st;
  // Again the ends of an ascending array stand for all of it. Non-negative begins also mean that
  // the differences taken below cannot overflow.
  if (begin[0] < 0 || begin[k - 1] >= kLongNoLimitPlusOne) return ZRVERR_INDEX_RANGE;
  int64_t longest = 0;
  for (int64_t j = 0; j < k; ++j) {
    int64_t c = counts[j];
    // More than dim entries would have to repeat an index or leave the range, so such a count is
    // refused before any index is read.
    if (c < 0 || c > dim) return report(env, ZRVERR_BAD_COUNT, static_cast<long long>(j));
    if (c > longest) longest = c;
    // Differences, not sums: a begin near the top of the range plus a count
    // would overflow.
    if (j + 1 < k && begin[j + 1] - begin[j] < c) st = report(env, ZRVERR_OVERLAP, static_cast<long long>(j));
  }
  // The last vector has no successor, so its end is held against the limit, with the count moved
  // to the other side to avoid overflow. An overlap sets st without leaving the loop, so each one
  // is printed before the return below. Example: begins {0, 3} with counts {4, 1} overlap at 0, as
  // 3 - 0 < 4.
  if (begin[k - 1] >= kLongNoLimitPlusOne - counts[k - 1]) st = report(env, ZRVERR_OVERLAP, static_cast<long long>(k));
  if (st) return st;
  DuplicateFinder dup;
  if ((st = dup.init(longest))) return st;
  // Only the counted entries are read; gaps between vectors may hold anything. The first failure
  // in vector order ends the check.
  for (int64_t j = 0; j < k; ++j) {
    int64_t b = begin[j], c = counts[j];
    if ((st = indices_in_range(env, kind, dim, b, b + c, indices))) return st;
    if (c > 1 && (st = dup.check(c, indices + b))) return st;
    if (values && (st = check_doubles(env, c, values + b, 0))) return st;
  }
  return 0;
}

}  // namespace

// A null or empty array counts as finite. The result relies on strict floating-point rules: a
// build that lets the compiler replace x * 0 by 0 would make this accept everything.
bool util_all_finite(int64_t n, const double *values) {
  if (!values) return true;
  // x * 0 is 0 for every finite x and NaN for a NaN or an infinity, and a
  // NaN stays in a sum: the sum of all x * 0 is 0 exactly when all are
  // finite. Two vector sums of two lanes each keep the loop free of
  // comparisons and branches (the comparison form does not vectorize on the
  // baseline instruction set).
  const __m128d zero = _mm_setzero_pd();
  __m128d a = zero, b = zero;
  int64_t i = 0;
  // Takes four values a turn: with n = 7 this covers 0 to 3 and the scalar loop below adds 4 to 6.
  // The loads are unaligned, so values needs no 16-byte alignment.
  for (; i + 4 <= n; i += 4) {
    a = _mm_add_pd(a, _mm_mul_pd(_mm_loadu_pd(values + i), zero));
    b = _mm_add_pd(b, _mm_mul_pd(_mm_loadu_pd(values + i + 2), zero));
  }
  double lanes[2];
  _mm_storeu_pd(lanes, _mm_add_pd(a, b));
  double sum = lanes[0] + lanes[1];
  for (; i < n; ++i) sum += values[i] * 0.0;
  // Negative values contribute -0.0, which compares equal to 0; a NaN sum compares unequal.
  return sum == 0.0;
}

// self_check must hold the record's own address, so a bytewise copy of an environment at another
// address is not valid.
int env_is_valid(const Environment *env) { return env && env->param_general && env->self_check == env; }

// A problem handle is recognised by its first word pointing to itself; its second word is then the
// environment. The second word is used only after that match.
Environment *problem_handle_env(const void *problem) {
  if (!problem) return nullptr;
  auto words = static_cast<void *const *>(problem);
  if (words[0] != problem) return nullptr;
  return static_cast<Environment *>(words[1]);
}

// Ownership is compared with the root of env, not env itself. A null or unrecognised problem has
// no owner here and passes that test. These failures are returned without a message.
int env_check(Environment *env, Problem *lp) {
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  int state = 0;
  Environment *root = env_get_root(env, &state);
  Environment *owner = problem_handle_env(lp);
  if (owner && owner != root) return ZRVERR_NOT_MEMBER;
  return state == 1 ? ZRVERR_CALLBACK_INFO : 0;
}

// An unknown kind gives the plain range code, unprinted and not negated.
int util_report_index(Environment *env, int kind, int64_t position) {
  int code;
  switch (kind) {
    case 'c': code = ZRVERR_COL_INDEX; break;
    case 'r': code = ZRVERR_ROW_INDEX; break;
    case 'n': code = ZRVERR_NODE_INDEX; break;
    case 'a': code = ZRVERR_ARC_INDEX; break;
    default: return ZRVERR_INDEX_RANGE;
  }
  return report(env, code, static_cast<long long>(position));
}

// Returns 1 when the range is accepted and 0 otherwise, unlike the status codes of the other
// checks. Both ends are tested, so two messages may appear. With lower 0 and upper 10, an end of
// 10 is refused and the message names 9 as the largest.
int util_check_begin_end(Environment *env, const char *routine, int64_t begin, int64_t end, int64_t lower,
                         int64_t upper) {
  bool ok = true;
  if (!routine) routine = "";
  if (begin < lower) {
    report(env, ZRVERR_BEGIN_RANGE, routine, static_cast<long long>(begin), static_cast<long long>(lower));
    ok = false;
  }
  if (end >= upper) {
    report(env, ZRVERR_END_RANGE, routine, static_cast<long long>(end), static_cast<long long>(upper - 1));
    ok = false;
  }
  return ok ? 1 : 0;
}

int util_check_dbl_array(Environment *env, int64_t n, const double *values) {
  return values ? check_doubles(env, n, values, 0) : 0;
}

// The limit itself is refused: with limit 5, both 5 and -5 fail.
int util_check_dbl_array_below(Environment *env, int64_t n, const double *values, double limit) {
  return values ? check_doubles(env, n, values, 0, limit, true) : 0;
}

// Infinities pass here, unlike in util_check_dbl_array.
int util_check_nan_array(Environment *env, int64_t n, const double *values) {
  if (!values) return 0;
  for (int64_t i = 0; i < n; ++i)
    if (std::isnan(values[i])) return report(env, ZRVERR_NAN_ENTRY, static_cast<long long>(i));
  return 0;
}

int util_check_ascending(Environment *env, int64_t k, const int64_t *begin) {
  return begin ? check_ascending(env, k, begin) : 0;
}

// Both bounds are allowed values. NaN needs its own test, as it compares false with low and with
// high and would slip through.
int util_check_dbl_range(Environment *env, int64_t n, const double *values, double low, double high) {
  if (!values) return 0;
  for (int64_t i = 0; i < n; ++i) {
    const double x = values[i];
    if (std::isnan(x)) return report(env, ZRVERR_NAN_ENTRY, static_cast<long long>(i));
    if (x < low || x > high) return report(env, ZRVERR_VALUE_RANGE, x, static_cast<long long>(i), low, high);
  }
  return 0;
}

// Shares its message with the double checks, hence the casts to double, which hold every int32_t
// exactly.
int util_check_int_range(Environment *env, int64_t n, const int32_t *values, int32_t low, int32_t high) {
  if (!values) return 0;
  for (int64_t i = 0; i < n; ++i)
    if (values[i] < low || values[i] > high)
      return report(env, ZRVERR_VALUE_RANGE, static_cast<double>(values[i]), static_cast<long long>(i),
                    static_cast<double>(low), static_cast<double>(high));
  return 0;
}

int util_check_index_array(Environment *env, int kind, int64_t dim, int64_t n, const int32_t *indices) {
  return indices ? indices_in_range(env, kind, dim, 0, n, indices) : 0;
}

// An index out of range is reported with its position; a repeat only returns its code.
int util_check_index_array_unique(Environment *env, int kind, int64_t dim, int64_t n, const int32_t *indices) {
  if (!indices) return 0;
  int st = indices_in_range(env, kind, dim, 0, n, indices);
  if (st || n < 2) return st;
  DuplicateFinder dup;
  st = dup.init(n);
  return st ? st : dup.check(n, indices);
}

int util_check_bound_kinds(Environment *env, int64_t n, const char *kinds) {
  return check_each(env, n, kinds, ZRVERR_BAD_BOUND_KIND, [](char c) { return c == 'L' || c == 'U' || c == 'B'; });
}

int util_check_ctypes(Environment *env, int64_t n, const char *types) {
  return check_each(env, n, types, ZRVERR_BAD_CTYPE,
                    [](char c) { return c == 'B' || c == 'C' || c == 'I' || c == 'N' || c == 'S'; });
}

int util_check_senses(Environment *env, int64_t n, const char *senses) {
  return check_each(env, n, senses, ZRVERR_BAD_SENSE,
                    [](char c) { return c == 'E' || c == 'G' || c == 'L' || c == 'R'; });
}

// Looks at the senses only when ranges is null: then any 'R' is an error, as it has no range to go
// with it.
int util_check_ranges_given(Environment *env, int64_t n, const char *senses, const double *ranges) {
  if (!senses || ranges) return 0;
  for (int64_t i = 0; i < n; ++i)
    if (senses[i] == 'R') return report(env, ZRVERR_BAD_ARGUMENT);
  return 0;
}

int util_check_sos_types(Environment *env, int64_t n, const char *types) {
  return check_each(env, n, types, ZRVERR_BAD_SOS_TYPE, [](char c) { return c == '1' || c == '2'; });
}

int util_check_priorities(Environment *env, int64_t n, const int32_t *priorities) {
  return check_each(env, n, priorities, ZRVERR_NEGATIVE_PRIORITY, [](int32_t v) { return v >= 0; });
}

int util_check_directions(Environment *env, int64_t n, const int32_t *directions) {
  return check_each(env, n, directions, ZRVERR_BAD_DIRECTION, [](int32_t v) { return v >= -1 && v <= 1; });
}

int util_check_basis_status(Environment *env, int64_t n, const int32_t *status) {
  return check_each(env, n, status, ZRVERR_BAD_BASIS_STATUS, [](int32_t v) { return v >= 0 && v <= 3; });
}

// Both limits are exclusive. For kind 'c' a refused negative value is reported as a row index:
// with low -4 and high 5, a -4 is reported as a row and a 5 as a column.
int util_check_head_indices(Environment *env, int kind, int64_t low, int64_t high, int64_t n, const int32_t *head) {
  if (!head) return 0;
  for (int64_t i = 0; i < n; ++i) {
    int64_t v = head[i];
    if (v > low && v < high) continue;
    if (kind == 'c' && v < 0) return util_report_index(env, 'r', i);
    return util_report_index(env, kind, i);
  }
  return 0;
}

// Null values skip the whole check, begins and indices included; util_check_matrix_layout checks
// the structure without values.
int util_check_sparse_matrix(Environment *env, int kind, int64_t dim, int64_t k, int64_t nnz, const int64_t *begin,
                             const int32_t *indices, const double *values) {
  return values ? sparse_matrix(env, kind, dim, k, nnz, begin, indices, values, true) : 0;
}

// As util_check_sparse_matrix, but repeated indices within a vector are accepted.
int util_check_sparse_matrix_b(Environment *env, int kind, int64_t dim, int64_t k, int64_t nnz,
                               const int64_t *begin, const int32_t *indices, const double *values) {
  return values ? sparse_matrix(env, kind, dim, k, nnz, begin, indices, values, false) : 0;
}

int util_check_sparse_matrix_cnt(Environment *env, int kind, int64_t dim, int64_t k, const int64_t *begin,
                                 const int32_t *counts, const int32_t *indices, const double *values) {
  return values ? sparse_matrix_cnt(env, kind, dim, k, begin, counts, indices, values) : 0;
}

int util_check_matrix_layout(Environment *env, int kind, int64_t dim, int64_t k, int64_t nnz, const int64_t *begin,
                             const int32_t *indices) {
  return sparse_matrix(env, kind, dim, k, nnz, begin, indices, nullptr, true);
}

int util_check_matrix_layout_cnt(Environment *env, int kind, int64_t dim, int64_t k, const int64_t *begin,
                                 const int32_t *counts, const int32_t *indices) {
  return sparse_matrix_cnt(env, kind, dim, k, begin, counts, indices, nullptr);
}

// Takes precedence over util_model_count_hook when set. With neither set every count is 0, so
// util_check_constraint_groups refuses any index.
int64_t (*util_constraint_count_hook)(Environment *env, Problem *lp, int type) = nullptr;

int64_t (*util_model_count_hook)(Environment *env, Problem *lp, int type) = nullptr;

namespace {

constexpr int kConstraintTypes = 26;

int64_t constraint_count(Environment *env, Problem *lp, int type) {
  if (util_constraint_count_hook) return util_constraint_count_hook(env, lp, type);
  return util_model_count_hook ? util_model_count_hook(env, lp, type) : 0;
}

}  // namespace

int util_check_constraint_groups(Environment *env, Problem *lp, int64_t g, int64_t m, const int64_t *begin,
                                 const int32_t *indices, const char *types) {
  if (!begin || !indices || g <= 0) return 0;
  int st = check_ascending(env, g, begin);
  if (st) return st;
  if (begin[0] < 0 || begin[g - 1] > m) return ZRVERR_INDEX_RANGE;
  if (types)
    for (int64_t p = 0; p < m; ++p)
      if (types[p] < 1 || types[p] > 9) return report(env, ZRVERR_CONSTRAINT_TYPE, static_cast<long long>(p));
  // Both arrays are indexed by the type itself, so slot 0 stays unused.
  int64_t count[kConstraintTypes + 1] = {0};
  unsigned char *seen[kConstraintTypes + 1] = {nullptr};
  // From the first allocation on, errors travel in st instead of returning, so that the release at
  // the end is always reached.
  for (int t = 1; t <= kConstraintTypes && !st; ++t) {
    count[t] = constraint_count(env, lp, t);
    if (count[t] > 0) {
      seen[t] = static_cast<unsigned char *>(mem_calloc(static_cast<uint64_t>(count[t]), 1));
      if (!seen[t]) st = ZRVERR_NO_MEMORY;
    }
  }
  for (int64_t j = 0; j < g && !st; ++j) {
    int64_t end = j + 1 < g ? begin[j + 1] : m;
    for (int64_t p = begin[j]; p < end && !st; ++p) {
      // Without types, every entry is taken as type 3.
      int t = types ? types[p] : 3;
      int64_t i = indices[p];
      // This also covers types with a count of 0, whose seen array is null and must not be read.
      if (i < 0 || i >= count[t]) {
        st = ZRVERR_INDEX_RANGE;
      } else if (seen[t][i]) {
        st = ZRVERR_DUPLICATE_ENTRY;
      } else {
        // The marks last across groups, so a constraint may appear only once overall: with begins
        // {0, 2}, indices {4, 1, 4} and no types, the second 4 is a duplicate although it lies in
        // another group.
        seen[t][i] = 1;
      }
    }
  }
  for (int t = 1; t <= kConstraintTypes; ++t) mem_free(&seen[t]);
  return st;
}

int util_check_sign(int value) { return value == 1 || value == -1 ? 0 : ZRVERR_BAD_ARGUMENT; }

int util_check_none(Environment *, int64_t, const void *) { return 0; }
