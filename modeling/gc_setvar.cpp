// Set variables: the record, the value lookup every set kind shares, the
// exported operations and the linearisation into membership binaries.
#include "modeling/gc_setvar.h"

#include <vector>

#include "mip/pool/solution_pool.h"
#include "model/cache.h"
#include "model/glue.h"
#include "modeling/gc_linearize.h"
#include "runtime/checks.h"

namespace {
// Keeps each set variable as one heap block owned by the constraint store, from its definition
// until linearisation turns it into binary columns. Adding and changing both check the caller's
// arrays and copy them into a new record before they touch the problem, so a rejected definition
// leaves the problem as it was. The store reaches the records through the handler table, and value
// matches go through one linear search. Linearisation writes the new column indices into the
// record, where set constraints later look them up by value.
constexpr uint64_t kArrayAlign = 16;

// The mask works because the alignment is a power of two: 24 becomes 32, while 0 and 32 stay as
// they are.
uint64_t round_up(uint64_t bytes) { return (bytes + kArrayAlign - 1) & ~(kArrayAlign - 1); }

// One block: the fields, then values, required values, columns, statuses,
// each starting on a 16-byte boundary. Counts are checked by the callers.
SetVar *record_new(TickCounter *ticks, int32_t n, const double *values, int32_t m, const double *required) {
  // Widened first, so that the byte sizes below are computed in 64 bits and cannot overflow for
  // int32 counts.
  const uint64_t un = static_cast<uint64_t>(n), um = static_cast<uint64_t>(m);
  const uint64_t head = round_up(sizeof(SetVar));
  const uint64_t vals = round_up(un * sizeof(double)), req = round_up(um * sizeof(double));
  const uint64_t cols = round_up(un * sizeof(int32_t));
  // With n = 3 and m = 1 the arrays take 32 bytes (24 rounded up), 16 (8 rounded up) and twice 16
  // (12 rounded up). The last size counts twice because columns and statuses are both n int32
  // entries.
  auto *block = static_cast<char *>(mem_calloc(1, head + vals + req + 2 * cols));
  if (!block) return nullptr;
  auto *r = reinterpret_cast<SetVar *>(block);
  r->value_count = n;
  r->required_count = m;
  // The four pointers lead into the record's own block. A byte copy of a record would still point
  // into the old block, so a copy has to be built by this function.
  r->possible_values = reinterpret_cast<double *>(block + head);
  r->required_values = reinterpret_cast<double *>(block + head + vals);
  r->member_columns = reinterpret_cast<int32_t *>(block + head + vals + req);
  r->value_status = reinterpret_cast<int32_t *>(block + head + vals + req + cols);
  for (int32_t j = 0; j < n; ++j) {
    r->possible_values[j] = values[j];
    r->member_columns[j] = 0;
    r->value_status[j] = -1;
  }
  for (int32_t i = 0; i < m; ++i) r->required_values[i] = required[i];
  tick_add(ticks, 3 * un + um + 1);
  return r;
}

// The arguments of add and change: counts, arrays, distinct possible values.
int check_definition(TickCounter *ticks, int32_t n, const double *values, int32_t m, const double *required) {
  if (n < 0 || m < 0) return ZRVERR_BAD_ARGUMENT;
  if ((n > 0 && !values) || (m > 0 && !required)) return ZRVERR_NULL_POINTER;
  // Searches the j entries before each value, so {4, 7, 4} fails at j = 2; the work grows with the
  // square of n. Repeated required values are accepted, since a repeat only sets the same lower
  // bound again.
  for (int32_t j = 1; j < n; ++j)
    if (setvar_find_value(j, values, values[j], ticks) >= 0) return ZRVERR_DUPLICATE_ENTRY;
  return 0;
}

void setvar_free(void **data, TickCounter *) {
  if (!*data) return;
  // The arrays lie in the same block as the fields, so this one call releases them too.
  mem_free(data);
  *data = nullptr;
}

// The copy starts out as not linearised: columns are back at 0 and statuses at -1, because column
// indices of the source mean nothing in another problem.
int setvar_copy(Environment *env, const GcNode *, const void *data, void **out) {
  const auto *src = static_cast<const SetVar *>(data);
  *out = record_new(lp_ticks(env), src->value_count, src->possible_values, src->required_count,
                    src->required_values);
  return *out ? 0 : ZRVERR_NO_MEMORY;
}

int setvar_linearize(Environment *env, Problem *lp, void *data) {
  auto *r = static_cast<SetVar *>(data);
  TickCounter *ticks = lp_ticks(env);
  const int32_t n = r->value_count;
  // Must be read before the columns are added: the old column count is the index of the first new
  // binary.
  const int32_t c = lp_num_cols(lp);
  std::vector<char> types;
  std::vector<double> lb, ub;
  try {
    types.assign(static_cast<size_t>(n), 'B');
    lb.assign(static_cast<size_t>(n), 0.0);
    ub.assign(static_cast<size_t>(n), 1.0);
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  bool missing = false;
  for (int32_t i = 0; i < r->required_count; ++i) {
    // A required value fixes its binary at 1 through the lower bound. With possible values {2, 5,
    // 7}, required {5} and c = 10, the binaries are columns 10 to 12 and column 11 gets bounds [1,
    // 1]. A required NaN matches nothing and counts as missing.
    const int32_t j = setvar_find_value(n, r->possible_values, r->required_values[i], ticks);
    if (j >= 0) lb[static_cast<size_t>(j)] = 1.0;
    else missing = true;
  }
  if (n > 0) {
    if (int st = gc_add_columns(env, lp, n, nullptr, lb.data(), ub.data(), types.data(), nullptr)) return st;
    for (int32_t j = 0; j < n; ++j) r->member_columns[j] = c + j;
  }
  if (!missing) return 0;
  // A required value the set cannot hold: one row 0 = 1 however many.
  const double one = 1.0;
  const char eq = 'E';
  const int64_t beg = 0;
  return gc_add_rows(env, lp, 1, 0, &one, &eq, &beg, nullptr, nullptr, nullptr);
}
}  // namespace

const GcHandlerTable kSetVarHandlers = {
    .free = setvar_free,
    .link = nullptr,
    .copy = setvar_copy,
    .linearize = setvar_linearize,
    .presolve = nullptr,
    .check = nullptr,
    .write_lp = nullptr,
};

// An empty list gives -1 without reading values. The ticks charged grow with the entries scanned.
int32_t setvar_find_value(int32_t n, const double *values, double v, TickCounter *ticks) {
  int32_t j = 0;
  while (j < n && !(values[j] == v)) ++j;
  tick_add(ticks, static_cast<uint64_t>(j) + 1);
  return j < n ? j : -1;
}

int setvar_lookup(Environment *env, Problem *lp, int32_t index, SetVar **out) {
  *out = nullptr;
  // The count is 0 when the problem has no store, so the range check also guards the unchecked
  // access in gc_kind_data below.
  const int32_t count = gc_kind_count(gc_store_of(lp), GC_KIND_SETVAR);
  if (!util_check_begin_end(env, kSetVarLookupRoutine, index, index, 0, count)) return ZRVERR_INDEX_RANGE;
  *out = static_cast<SetVar *>(gc_kind_data(gc_store_of(lp), GC_KIND_SETVAR, index));
  return 0;
}

int32_t setvar_member_binary(const SetVar *x, double v, TickCounter *ticks) {
  const int32_t j = setvar_find_value(x->value_count, x->possible_values, v, ticks);
  return j >= 0 ? x->member_columns[j] : -1;
}

int setvar_add(Environment *env, Problem *lp, int n, const double *values, int m, const double *required,
               const char *name) {
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  TickCounter *ticks = lp_ticks(env);
  if (int st = check_definition(ticks, n, values, m, required)) return st;
  SetVar *r = record_new(ticks, n, values, m, required);
  if (!r) return ZRVERR_NO_MEMORY;
  lp_invalidate_for_change(env, lp, 11);
  const int st = gc_add(env, lp, r, GC_KIND_SETVAR, name);
  // gc_add leaves the data with its caller when it fails, so the record is released here.
  if (st) {
    void *p = r;
    setvar_free(&p, ticks);
  }
  return st;
}

int setvar_chg(Environment *env, Problem *lp, int index, int n, const double *values, int m,
               const double *required) {
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  SetVar *old = nullptr;
  if (int st = setvar_lookup(env, lp, index, &old)) return st;
  TickCounter *ticks = lp_ticks(env);
  if (int st = check_definition(ticks, n, values, m, required)) return st;
  // Built before the old record is touched, so running out of memory leaves the set variable
  // unchanged.
  SetVar *r = record_new(ticks, n, values, m, required);
  if (!r) return ZRVERR_NO_MEMORY;
  lp_invalidate_for_change(env, lp, 11);
  GcStore *s = gc_store_of(lp);
  // Only the data pointer of the node is exchanged, so the set variable keeps its index and its
  // name. Pointers obtained earlier from setvar_lookup for this index are dangling once the old
  // record is freed.
  s->kinds[GC_KIND_SETVAR].nodes[index]->data = r;
  void *p = old;
  setvar_free(&p, ticks);
  solnpool_mark_changed(env, lp, 1);
  return 0;
}

int setvar_get_values(Environment *env, Problem *lp, int index, int k, const int *queried, int *status_out) {
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  SetVar *r = nullptr;
  if (int st = setvar_lookup(env, lp, index, &r)) return st;
  if (k < 0) return ZRVERR_BAD_ARGUMENT;
  if (k > 0 && (!queried || !status_out)) return ZRVERR_NULL_POINTER;
  TickCounter *ticks = lp_ticks(env);
  for (int i = 0; i < k; ++i) {
    const int32_t j = setvar_find_value(r->value_count, r->possible_values, static_cast<double>(queried[i]), ticks);
    status_out[i] = j >= 0 ? r->value_status[j] : 0;
  }
  return 0;
}
