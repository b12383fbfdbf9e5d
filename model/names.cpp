// Changing names: rows and columns (loaded ones in place, pending ones in the
// change cache), deleting all names, the objective and problem names.
#include <cstring>
#include <algorithm>
#include <vector>

#include "model/attached.h"
#include "model/cache.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "model/valuecheck.h"
#include "runtime/nameset.h"

namespace {

// Renames loaded entries by wrapping the name arrays in a name set.
int rename_in_place(Environment *env, LpData *d, bool rows, int32_t cnt, const int32_t *indices,
                    const char *const *names) {
  // Every pointer chosen here refers to a field of d, so nameset_release can hand the arrays back
  // to the problem through the same variables.
  char ***arr = rows ? &d->rowname : &d->colname;
  char **store = rows ? &d->rowname_store : &d->colname_store;
  int64_t *size = rows ? &d->rowname_store_size : &d->colname_store_size;
  int32_t n = rows ? d->nrows : d->ncols;
  int32_t cap = rows ? d->rowcap : d->colcap;
  // The used part of the store ends after the name that reaches furthest, terminator included.
  // With "c1" at offset 0 and "c2" at offset 3, used becomes 6. Null entries are skipped, and the
  // names need not lie in index order.
  int64_t used = 0;
  for (int32_t k = 0; k < n; ++k)
    if ((*arr)[k]) used = std::max<int64_t>(used, ((*arr)[k] - *store) + static_cast<int64_t>(strlen((*arr)[k])) + 1);
  int st = 0;
  NameSet *set = nameset_adopt(arr, store, cap, n, *size, used, rows ? 'c' : 'x', &st);
  // A null set with a zero status is reported as lack of memory, so the caller cannot mistake it
  // for success.
  if (!set) return st ? st : ZRVERR_NO_MEMORY;
  // A reserve of zero or more selects growth mode 1 with fixed increments: 100 gives room for 100
  // more names and 1700 more bytes of text. The cast widens before the multiplication, so a large
  // reserve does not overflow 32 bits. A negative reserve selects mode 0.
  int32_t reserve = (rows ? kParamRowReserve : kParamColReserve).get(env);
  if (reserve >= 0) {
    nameset_set_growth_mode(set, 1);
    nameset_set_name_increment(set, reserve);
    nameset_set_pool_increment(set, 17 * static_cast<int64_t>(reserve));
  } else {
    nameset_set_growth_mode(set, 0);
  }
  // The status is kept rather than returned at once, because the set must be released even after a
  // failed rename; only then do the arrays belong to the problem again.
  st = nameset_rename(set, cnt, indices, names);
  int32_t compact, ncap, count;
  int64_t pcap, pused;
  nameset_release(&set, arr, store, &compact, &ncap, &count, &pcap, &pused);
  *size = pcap;
  return st;
}

// Splits a rename between the loaded arrays and the change cache. The callers have already checked
// the indices and invalidated the problem.
int rename(Environment *env, Problem *lp, bool rows, int32_t cnt, const int32_t *indices, const char *const *names) {
  LpData *d = lp->data;
  int32_t n = rows ? d->nrows : d->ncols;
  bool has = rows ? lp_has_rownames(lp) : lp_has_colnames(lp);
  // Loaded entries without names first get default ones, so that the entries not listed have a
  // name too. The letters 'c' for rows and 'x' for columns match those given to nameset_adopt.
  if (!has && n > 0) {
    int st = rows ? lp_build_default_names(0, n, &d->rowname, d->rowcap, &d->rowname_store, &d->rowname_store_size,
                                           'c', nullptr, &d->rowname_counter, lp_ticks(env))
                  : lp_build_default_names(0, n, &d->colname, d->colcap, &d->colname_store, &d->colname_store_size,
                                           'x', nullptr, &d->colname_counter, lp_ticks(env));
    if (st) return st;
    has = true;
  }
  if (!has && n > 0) return ZRVERR_NO_NAMES;
  // This test follows the default names, so a call of chg_colname with a zero count that passes
  // its checks still names the loaded columns.
  if (cnt == 0) return 0;
  // An index at or above the loaded count n means an entry still in the change cache. With n = 10,
  // index 9 is loaded and index 10 is the first pending one.
  int32_t pending = 0;
  for (int32_t k = 0; k < cnt; ++k) pending += indices[k] >= n;
  TickCounter *ticks = lp_ticks(env);
  if (pending == 0) return rename_in_place(env, d, rows, cnt, indices, names);
  auto to_cache = [&](int32_t c, const int32_t *idx, const char *const *nm) {
    return rows ? cache_rename_rows(lp, d->cache, n, d->rowname, c, idx, nm, ticks)
                : cache_rename_cols(lp, d->cache, n, d->colname, c, idx, nm, ticks);
  };
  if (pending == cnt) return to_cache(cnt, indices, names);
  // A mixed list is split in its given order. With n = 10, the indices 3, 12, 5 become pending
  // {12} and loaded {3, 5}. The indices are not shifted; the cache functions receive n as well.
  std::vector<int32_t> pi, li;
  std::vector<const char *> pn, ln;
  for (int32_t k = 0; k < cnt; ++k) {
    const char *nm = names[k];
    if (indices[k] >= n) pi.push_back(indices[k]), pn.push_back(nm);
    else li.push_back(indices[k]), ln.push_back(nm);
  }
  // The cache goes first, so an error there returns before any loaded entry is renamed.
  int st = to_cache(static_cast<int32_t>(pi.size()), pi.data(), pn.data());
  if (st) return st;
  return rename_in_place(env, d, rows, static_cast<int32_t>(li.size()), li.data(), ln.data());
}

// The index range is checked whatever the data check setting; the search for duplicates runs only
// when that setting is on. Here 'c' stands for columns, whereas in the default names it is the
// letter for rows.
int check_rename(Environment *env, Problem *lp, bool rows, int32_t cnt, const int32_t *indices,
                 const char *const *names) {
  int32_t dim = rows ? lp_num_rows(lp) : lp_num_cols(lp);
  char kind = rows ? 'r' : 'c';
  int st = util_check_index_array(env, kind, dim, cnt, indices);
  if (st || !mdl_datacheck(env)) return st;
  (void)names;
  return util_check_index_array_unique(env, kind, dim, cnt, indices);
}

}  // namespace

// The arguments and indices are checked before the invalidation, so a rejected call leaves the
// problem's state alone.
int chg_rowname(Environment *env, Problem *lp, int32_t cnt, const int32_t *indices, const char *const *names) {
  int st = env_check_lp_single(env, lp);
  if (st) return st;
  if (cnt < 0) return ZRVERR_BAD_ARGUMENT;
  if (cnt == 0) return 0;
  if (!indices || !names) return ZRVERR_NULL_POINTER;
  if ((st = check_rename(env, lp, true, cnt, indices, names))) return st;
  lp_invalidate_for_change(env, lp, 24);
  return rename(env, lp, true, cnt, indices, names);
}

int chg_colname(Environment *env, Problem *lp, int32_t cnt, const int32_t *indices, const char *const *names) {
  int st = env_check_lp_single(env, lp);
  if (st) return st;
  if (cnt < 0) return ZRVERR_BAD_ARGUMENT;
  // Null arrays are an error only when there is something to read from them.
  if (cnt > 0 && (!indices || !names)) return ZRVERR_NULL_POINTER;
  if ((st = check_rename(env, lp, false, cnt, indices, names))) return st;
  lp_invalidate_for_change(env, lp, 24);
  return rename(env, lp, false, cnt, indices, names);
}

// Wraps the single name in arrays of length one, so it takes the same path as the array calls. A
// key other than 'r' or 'c' renames nothing and returns 0, but the invalidation has run by then.
int chg_name(Environment *env, Problem *lp, char key, int32_t index, const char *name) {
  int st = env_check_lp_single(env, lp);
  if (st) return st;
  if (index < 0) return ZRVERR_BAD_ARGUMENT;
  if (!name) return ZRVERR_NULL_POINTER;
  lp_invalidate_for_change(env, lp, 24);
  if (key != 'r' && key != 'c') return 0;
  const char *names[1] = {name};
  bool rows = key == 'r';
  if ((st = check_rename(env, lp, rows, 1, &index, names))) return st;
  return rename(env, lp, rows, 1, &index, names);
}

int chg_delnames(Environment *env, Problem *lp) {
  int st = env_check_lp_single(env, lp);
  if (st) return st;
  // Pending changes are loaded first, so that the frees below act on the complete set of rows and
  // columns.
  if ((st = lp_flush_pending(env, lp))) return st;
  lp_invalidate_for_change(env, lp, 24);
  LpData *d = lp->data;
  mem_free(&d->rowname);
  mem_free(&d->rowname_store);
  // The size and the counter are reset together with the arrays they describe, since
  // lp_build_default_names receives all of them when names are built again.
  d->rowname_store_size = 0;
  d->rowname_counter = -1;
  mem_free(&d->colname);
  mem_free(&d->colname_store);
  d->colname_store_size = 0;
  d->colname_counter = -1;
  // The attached records and the SOS data are told after the row and column names are gone, so an
  // error from either does not bring those names back.
  RecordEdit deleted{.kind = REC_EDIT_NAMES_DELETED};
  if ((st = lp_records_edit(env, lp, &deleted))) return st;
  if ((st = mipdata_del_sos_names(env, lp))) return st;
  return 0;
}

// The copy is complete before the old name is freed. Running out of memory thus keeps the old
// name, and passing the current objective name itself works. A null name removes the stored one.
int chg_copy_objname(Environment *env, Problem *lp, const char *name) {
  int st = mdl_check_problem(env, lp);
  if (st) return st;
  char *copy = nullptr;
  if (name) {
    size_t n = strlen(name);
    copy = static_cast<char *>(mem_alloc(n + 1));
    if (!copy) return ZRVERR_NO_MEMORY;
    memcpy(copy, name, n + 1);
  }
  mem_free(&lp->data->objname);
  lp->data->objname = copy;
  return 0;
}

int chg_probname(Environment *env, Problem *lp, const char *name) {
  int st = mdl_check_problem(env, lp);
  if (st) return st;
  // strlen and memcpy need a real string, so a null argument is replaced first.
  if (!name) name = "";
  size_t n = strlen(name);
  // The result stays in p until it is tested, so a failed allocation does not overwrite the
  // problem's pointer with null.
  void *p = lp->data->name ? mem_realloc(lp->data->name, n + 1) : mem_alloc(n + 1);
  if (!p) return ZRVERR_NO_MEMORY;
  lp->data->name = static_cast<char *>(p);
  memcpy(lp->data->name, name, n + 1);
  return 0;
}

// Presolve-aware edits: rows and objective changes over the problem's columns
// are first rewritten by presolve's reductions (removed columns substituted,
// their fixed part moved into a constant), so that the plain edits can carry
// them into the reduced problem. Without a reduced problem that follows the
// edits they print their warning and behave as the plain edits.
int chg_preaddrows(Environment *env, Problem *lp, int32_t rcnt, int64_t nzcnt, const double *rhs, const char *sense,
                   const int64_t *rmatbeg, const int32_t *rmatind, const double *rmatval,
                   const char *const *rowname) {
  int st = env_check_lp_single(env, lp);
  if (st) return st;
  if (rcnt < 0 || nzcnt < 0) return ZRVERR_BAD_ARGUMENT;
  if (rcnt == 0) return 0;
  if (nzcnt > 0 && (!rmatbeg || !rmatind || !rmatval)) return ZRVERR_NULL_POINTER;
  const int32_t n = lp_num_cols(lp);
  if (mdl_datacheck(env)) {
    if ((st = util_check_senses(env, rcnt, sense)) || (st = util_check_dbl_array(env, rcnt, rhs)) ||
        (st = util_check_sparse_matrix(env, 'c', n, rcnt, nzcnt, rmatbeg, rmatind, rmatval)))
      return st;
  } else if ((st = util_check_matrix_layout(env, 'c', n, rcnt, nzcnt, rmatbeg, rmatind))) {
    // The rows are rewritten in the reduced columns below, which reads the
    // column of every index: the layout is checked whatever the setting.
    return st;
  }
  // All rows are checked before the first is added, so that a bad value
  // leaves the problem as it was.
  if ((st = mdl_check_row_values(env, rcnt, sense, rhs, nullptr)) ||
      (st = mdl_check_block_values(env, rcnt, nzcnt, rmatbeg, rmatval)))
    return st;
  lp_solutions_stale(env, lp, 1);
  // One row of sense 'R' turns following off for the whole call, so the other rows in it take the
  // plain path as well.
  if (lp_follow_state(lp) != 0 && sense)
    for (int32_t i = 0; i < rcnt; ++i)
      if (sense[i] == 'R') lp_set_follow_state(lp, 0);
  if (lp_follow_state(lp) == 0) {
    msg_printf(mdl_warning(env), "Warning: Adding rows to the presolved model fails.\n");
    lp_drop_follower(env, lp);
    return chg_add_rows(env, lp, 0, rcnt, nzcnt, rhs, sense, rmatbeg, rmatind, rmatval, nullptr, rowname);
  }
  // Each buffer has one slot per column, and at least one slot so that data() points at real
  // storage when there are no columns.
  std::vector<int32_t> ind(static_cast<size_t>(n > 0 ? n : 1));
  std::vector<double> val(static_cast<size_t>(n > 0 ? n : 1));
  for (int32_t i = 0; i < rcnt; ++i) {
    // A row ends where the next begins, and the last ends at nzcnt. With starts {0, 3} and nzcnt
    // 5, the rows cover 0 to 3 and 3 to 5.
    const int64_t b = nzcnt > 0 ? rmatbeg[i] : 0, e = nzcnt > 0 ? (i + 1 < rcnt ? rmatbeg[i + 1] : nzcnt) : 0;
    if (b < 0 || e > nzcnt || e < b) return ZRVERR_INDEX_RANGE;
    double row_rhs = rhs ? rhs[i] : 0.0;
    int32_t count = 0;
    if (e > b) {
      double offset = 0.0;
      if ((st = lp_crush_form(env, lp, static_cast<int32_t>(e - b), rmatind + b, rmatval + b, &count, &offset,
                              ind.data(), val.data())))
        return st;
      // The fixed part moves to the right-hand side. If x is fixed at 1, then 2x + 3y <= 10 has
      // offset 2 and is added as 3y <= 8.
      row_rhs -= offset;
    }
    const int64_t zero = 0;
    const char row_sense = sense ? sense[i] : 'E';
    // Rows are added singly because ind and val hold one rewritten row and are reused by the next.
    // An error leaves the rows added before it in place.
    if ((st = chg_add_rows(env, lp, 0, 1, count, &row_rhs, &row_sense, &zero, ind.data(), val.data(), nullptr,
                           rowname ? rowname + i : nullptr)))
      return st;
  }
  return 0;
}

int chg_prechgobj(Environment *env, Problem *lp, int32_t cnt, const int32_t *indices, const double *values) {
  int st = env_check_lp_single(env, lp);
  if (st) return st;
  if (cnt < 0) return ZRVERR_BAD_ARGUMENT;
  if (cnt == 0) return 0;
  if (!indices || !values) return ZRVERR_NULL_POINTER;
  const int32_t n = lp_num_cols(lp);
  if (mdl_datacheck(env) && (st = util_check_index_array_unique(env, 'c', n, cnt, indices))) return st;
  if ((st = mdl_check_obj_values(env, cnt, values))) return st;
  lp_solutions_stale(env, lp, 3);
  // An index outside the columns must not reach current(), which reads d->obj without a check, so
  // following is turned off and chg_obj receives the list as given.
  if (lp_follow_state(lp) != 0)
    for (int32_t k = 0; k < cnt; ++k)
      if (indices[k] < 0 || indices[k] >= n) lp_set_follow_state(lp, 0);
  if (lp_follow_state(lp) == 0) {
    msg_printf(mdl_warning(env), "Warning: Changing the objective of the presolved model fails.\n");
    lp_drop_follower(env, lp);
    return chg_obj(env, lp, cnt, indices, values);
  }
  // The current coefficients are read straight from the loaded arrays below, so pending changes
  // have to be in them first.
  if ((st = lp_flush_pending(env, lp))) return st;
  const LpData *d = lp->data;
  const bool scaled = lp_is_scaled(lp) && d->colscale;
  // Multiplying by the column scale gives the coefficient in the caller's units: a stored 6 with
  // scale 0.5 reads as 3.
  auto current = [&](int32_t j) { return scaled ? d->obj[j] * d->colscale[j] : d->obj[j]; };
  // The change of each listed coefficient, rewritten as a form.
  std::vector<double> delta(static_cast<size_t>(cnt));
  for (int32_t k = 0; k < cnt; ++k) delta[k] = values[k] - current(indices[k]);
  std::vector<int32_t> ind(static_cast<size_t>(n > 0 ? n : 1));
  std::vector<double> val(static_cast<size_t>(n > 0 ? n : 1));
  int32_t count = 0;
  double constant = 0.0;
  // Suppose presolve replaced x by 2y + 1 and the cost of x goes from 3 to 5. The delta 2x becomes
  // 4y plus the constant 2, so a current cost of 1 on y turns into 5 and the objective offset
  // grows by 2.
  if ((st = lp_crush_form(env, lp, cnt, indices, delta.data(), &count, &constant, ind.data(), val.data()))) return st;
  for (int32_t k = 0; k < count; ++k) val[k] += current(ind[k]);
  // The count is zero when the listed columns leave no term in the rewritten form; then only the
  // constant can change the objective.
  if (count > 0 && (st = chg_obj(env, lp, count, ind.data(), val.data()))) return st;
  if (constant != 0.0) {
    lp->data->objoffset += constant;
    RecordEdit e{.kind = REC_EDIT_OBJ_OFFSET, .value = constant};
    lp_records_edit(env, lp, &e);
  }
  return 0;
}
