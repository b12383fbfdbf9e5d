// Indicator constraints between the problem and the model files' row sets.
#include "sav/indrows.h"

#include <cstdint>

#include "model/glue.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/nameset.h"

int indrows_check(Environment *env, const FileRowSet *rows, int32_t ncols) {
  if (!rows || rows->rows <= 0) return 0;
  // Without an owner of indicator constraints the add would refuse them.
  if (!lp_add_indicators_hook) return ZRVERR_UNSUPPORTED;
  int st = 0;
  for (int32_t i = 0; !st && i < rows->rows; ++i) {
    const int64_t b = rows->starts[i];
    st = ind_check_columns(env, ncols, rows->indicator_columns[i], rows->starts[i + 1] - b, rows->indices + b,
                           rows->values + b);
  }
  return st;
}

namespace {

// The store's constraints, each read through the indicator query.
int rows_from_store(Environment *env, Problem *lp, FileRowSet *set) {
  const int32_t n = ind_get_count(env, lp);
  const bool named = ind_has_names(lp) != 0;
  FileVec<int32_t> ind;
  FileVec<double> val;
  int st = 0;
  for (int32_t i = 0; !st && i < n; ++i) {
    int32_t column = -1, complemented = 0, nz = 0, surplus = 0, type = 0;
    double rhs = 0.0;
    char sense = 'L';
    // The size first (1207 with the surplus for a constraint with entries).
    st = ind_get_indicator(env, lp, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, &surplus,
                           nullptr, i);
    if (st == ZRVERR_ARRAY_TOO_SHORT) st = 0;
    const int32_t need = -surplus;
    if (!st) st = ind.resize(need > 0 ? need : 1, 0);
    if (!st) st = val.resize(need > 0 ? need : 1, 0.0);
    if (!st)
      st = ind_get_indicator(env, lp, &column, &complemented, &nz, &rhs, &sense, ind.data, val.data,
                             need > 0 ? need : 1, &surplus, &type, i);
    if (!st) st = rowset_append(set, named ? ind_get_name(env, lp, i) : nullptr, sense, rhs, nz, ind.data, val.data);
    if (!st) {
      set->indicator_columns[i] = column;
      set->indicator_kinds[i] = complemented ? -type : type;
    }
  }
  if (!st && !named) set->names->clear();
  return st;
}

// The single-column record: each entry a row of coefficient 1.0 on its target
// column, its state (1, or -1 when active at 0) as the signed kind.
int rows_from_record(const IndicatorData *d, FileRowSet *set) {
  const double one = 1.0;
  int st = 0;
  for (int32_t i = 0; !st && i < d->count; ++i) {
    st = rowset_append(set, d->names ? nameset_get(d->names, i) : nullptr, d->sense[i], d->rhs[i], 1,
                       d->target_col + i, &one);
    if (!st) {
      set->indicator_columns[i] = d->binary_col[i];
      set->indicator_kinds[i] = d->state[i];
    }
  }
  if (!st && !d->names) set->names->clear();
  return st;
}

}  // namespace

int indrows_from_record(const IndicatorData *record, FileRowSet **out) {
  *out = nullptr;
  if (!record || record->count <= 0) return 0;
  int st = 0;
  FileRowSet *set = rowset_create(record->count, record->count, INDROWS_LETTER, 1, &st);
  if (set && !st) st = rows_from_record(record, set);
  if (st) rowset_free(&set);
  *out = set;
  return st;
}

// The store when it holds indicator constraints, else the record. Every
// constraint the problem counts must come out: a count that no source can
// deliver refuses the write rather than leaving constraints out.
int indrows_from_problem(Environment *env, Problem *lp, FileRowSet **out) {
  *out = nullptr;
  const int64_t counted = ind_get_count(env, lp), stored = lp_general_constraint_count(lp, INDROWS_KIND, INDROWS_KIND);
  const int64_t want = counted > stored ? counted : stored;
  const int source = ind_source(lp);
  FileRowSet *set = nullptr;
  int st = 0;
  if (source == IND_SOURCE_TABLE) {
    st = indrows_from_record(lp_indicator_data(lp), &set);
  } else if (source == IND_SOURCE_STORE && counted > 0) {
    set = rowset_create(int32_t(counted), counted, INDROWS_LETTER, 1, &st);
    if (set && !st) st = rows_from_store(env, lp, set);
  }
  if (!st && (set ? set->rows : 0) != want) st = ZRVERR_UNSUPPORTED;
  if (st) rowset_free(&set);
  *out = set;
  return st;
}

int indrows_add(Environment *env, Problem *lp, const FileRowSet *rows) {
  if (!rows || rows->rows <= 0) return 0;
  const int32_t n = rows->rows;
  FileVec<int32_t> complemented, types;
  FileVec<const char *> names;
  int st = complemented.resize(n, 0);
  if (!st) st = types.resize(n, 0);
  const bool named = rowset_named(rows);
  if (!st && named) st = names.resize(n, nullptr);
  if (st) return st;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t k = rows->indicator_kinds[i];
    complemented[i] = k < 0 ? 1 : 0;
    // The magnitude is the type; the most negative code has none that fits.
    types[i] = k >= 0 ? k : k == INT32_MIN ? INT32_MAX : -k;
    if (named) names[i] = rows->names->get(i);
  }
  IndicatorBatch batch{.count = n,
                       .indicator_columns = rows->indicator_columns,
                       .complemented = complemented.data,
                       .types = types.data,
                       .rhs = rows->rhs,
                       .senses = rows->senses,
                       .beg = rows->starts,
                       .ind = rows->indices,
                       .val = rows->values,
                       .names = named ? names.data : nullptr};
  return lp_add_indicators(env, lp, &batch);
}
