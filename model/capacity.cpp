// Storage of a model: growing the capacities, making room for additions,
// packing, and small matrix utilities.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "model/edit.h"
#include "model/glue.h"
#include "model/mipparts.h"

namespace {

// A negative count is treated as 0, and the result is at least 1, so no caller asks for an empty
// block.
uint64_t bytes_of(int64_t n, uint64_t width) {
  uint64_t b = static_cast<uint64_t>(n > 0 ? n : 0) * width;
  return b ? b : 1;
}

// Reallocates *field to n bytes; on success the new block goes to *field and,
// when given, to *var.
template <class T> bool regrow(T **field, T **var, uint64_t n) {
  // An absent array counts as success and stays absent. Callers can therefore run through a list
  // of arrays without testing which exist.
  if (!*field) return true;
  void *p = mem_realloc(*field, n);
  if (!p) return false;
  *field = static_cast<T *>(p);
  // The caller's copy must follow at once, since the old block may have moved.
  if (var) *var = *field;
  return true;
}

// An optional array, grown only when present; the caller's copy of it must
// be the array itself.
template <class T> int regrow_optional(T **field, T **var, uint64_t n) {
  if (!*field) return 0;
  // A caller's copy that differs from the model's pointer would not follow the move properly, so
  // this is an error before anything is reallocated.
  if (!var || *var != *field) return ZRVERR_INTERNAL_ALIAS;
  return regrow(field, var, n) ? 0 : ZRVERR_NO_MEMORY;
}

// A store of scale factors grown from cap to new_cap entries, factor 1 for the
// new ones; the factors in force follow the store when they were its own.
int regrow_scale(double **store, double **in_force, int32_t cap, int32_t new_cap) {
  if (!*store) return 0;
  // Has to be asked before the reallocation: afterwards the store may have a new address and the
  // comparison would no longer tell whether its factors were in force.
  bool active = *in_force == *store;
  if (!regrow(store, static_cast<double **>(nullptr), bytes_of(new_cap, 8))) return ZRVERR_NO_MEMORY;
  if (active) *in_force = *store;
  for (int32_t k = cap; k < new_cap; ++k) (*store)[k] = 1.0;
  return 0;
}

// Packs the names of a store one after another from its start.
int store_pack(char **names, char *store, int64_t size, int32_t n) {
  // Names may lie in the store in any order, so packing in place could overwrite one not yet
  // copied. They are collected in a second block and copied back.
  char *tmp = static_cast<char *>(mem_alloc(static_cast<uint64_t>(size > 0 ? size : 1)));
  if (!tmp) return ZRVERR_NO_MEMORY;
  int64_t p = 0;
  for (int32_t k = 0; k < n; ++k) {
    // A null name becomes an empty string and takes one byte, so after packing each of the n
    // pointers is set.
    const char *s = names[k] ? names[k] : "";
    size_t len = strlen(s);
    memcpy(tmp + p, s, len + 1);
    p += static_cast<int64_t>(len) + 1;
  }
  memcpy(store, tmp, static_cast<size_t>(p));
  mem_free(&tmp);
  p = 0;
  // The new pointers are found by stepping over the terminators. "x1" and "ab" are stored in six
  // bytes and start at offsets 0 and 3.
  for (int32_t k = 0; k < n; ++k) {
    names[k] = store + p;
    p += static_cast<int64_t>(strlen(store + p)) + 1;
  }
  return 0;
}

// Rounds up to a multiple of 8, so 13 becomes 16. Near INT64_MAX, where adding 7 would overflow,
// it returns the largest multiple of 8 instead.
int64_t round8(int64_t v) { return v > INT64_MAX - 7 ? INT64_MAX & ~int64_t(7) : (v + 7) & ~int64_t(7); }

// Capacity for t rows or columns with the reserve r.
int64_t grow_count(int64_t t, int64_t r) {
  int64_t v;
  if (r >= 0) {
    // A reserve of 0 or more is added as it stands. A negative one selects growth by a fifth, but
    // by at least 100.
    v = t + r;
  } else if (t > 1789569705 || t > 2147483547) {
    v = INT_MAX;
  } else {
    // For t = 1000 this gives 1200; for t = 200 it gives 240, which the next line raises to 300.
    // The tests above keep both 1.2t and t + 100 within INT_MAX.
    v = static_cast<int64_t>(1.2 * static_cast<double>(t));
    if (v < t + 100) v = t + 100;
  }
  if (v > INT_MAX) v = INT_MAX;
  return v < t ? t : v;
}

int64_t grow_nz(int64_t z, int64_t r) {
  int64_t v;
  if (r >= 0) {
    // The subtraction tests for overflow without forming the sum that might overflow.
    v = z > INT64_MAX - r ? INT64_MAX : z + r;
  } else if (static_cast<double>(z) > 7.686143364045647e18) {
    v = INT64_MAX;
  } else {
    v = static_cast<int64_t>(1.2 * static_cast<double>(z));
    // The minimum step is 500 entries: 1000 grows to 1500 and not 1200, while 10000 grows to
    // 12000.
    if (v < z + 500) v = z + 500;
  }
  return v < z ? z : v;
}

int64_t grow_names(int64_t need, int64_t r) {
  int64_t v;
  if (r >= 0) {
    // Each reserved row or column is allowed 17 bytes of name. A need of 100 with reserve 10 gives
    // 270, rounded to 272. With a negative reserve the minimum step is 1700 bytes, so 5000 becomes
    // 6700 and then 6704.
    v = need + 17 * r;
  } else {
    v = static_cast<int64_t>(1.2 * static_cast<double>(need));
    if (v < need + 1700) v = need + 1700;
  }
  v = round8(v);
  return v < need ? need : v;
}

// Prepares the names of one kind for additions: default names for existing
// entries of a model without names, a new empty store for an empty model, the
// store packed when short. Sets *need to the bytes the store must hold.
int prepare_names(Environment *env, LpData *d, bool rows, int32_t nadd, const char *const *newnames,
                  int64_t *need) {
  char ***names = rows ? &d->rowname : &d->colname;
  char **store = rows ? &d->rowname_store : &d->colname_store;
  int64_t *size = rows ? &d->rowname_store_size : &d->colname_store_size;
  int32_t *counter = rows ? &d->rowname_counter : &d->colname_counter;
  int32_t n = rows ? d->nrows : d->ncols;
  int32_t cap = rows ? d->rowcap : d->colcap;
  char letter = rows ? 'c' : 'x';
  *need = 0;
  // Without new names *need stays 0, so lp_make_room sees no demand on the store and leaves the
  // existing names alone.
  if (nadd <= 0 || !newnames) return 0;
  int64_t newbytes = 0;
  // Each new name counts its terminator; a null name counts one byte.
  for (int32_t k = 0; k < nadd; ++k) newbytes += (newnames[k] ? static_cast<int64_t>(strlen(newnames[k])) : 0) + 1;
  bool has = *names && *store;
  // Existing entries without names get default names first, since one name array has to cover old
  // and new entries alike.
  if (!has && n > 0) {
    int64_t c = *counter, width = 0;
    lp_default_name_width(0, n, letter, nullptr, &c, &width, lp_ticks(env));
    if (c < 0) c = 0;
    char **arr = static_cast<char **>(mem_alloc(bytes_of(cap > n ? cap : n, 8)));
    int64_t bytes = round8(static_cast<int64_t>(n) * width);
    char *st = static_cast<char *>(mem_alloc(bytes_of(bytes, 1)));
    // The new counter value c + n must still fit the 32-bit counter. Both blocks are allocated
    // before the old ones are freed, so an error here leaves the model's names as they were.
    if (!arr || !st || c + n > INT_MAX) {
      int code = ZRVERR_NO_MEMORY;
      if (arr && st) code = ZRVERR_NO_DEFAULT_NAMES;
      mem_free(&arr);
      mem_free(&st);
      return code;
    }
    mem_free(names);
    mem_free(store);
    char *p = st;
    for (int32_t k = 0; k < n; ++k) {
      // Numbering goes on after the counter: three rows with the counter at 0 become c1, c2 and
      // c3, and the counter moves to 3. Names are written back to back, so width is only the upper
      // limit for one name.
      int w = snprintf(p, static_cast<size_t>(width), "%c%lld", letter, static_cast<long long>(c + k + 1));
      arr[k] = p;
      p += w + 1;
    }
    *names = arr;
    *store = st;
    *size = bytes;
    *counter = static_cast<int32_t>(c + n);
  } else if (!has) {
    // With no entries to name, the new store gets 17 bytes per unit of capacity, or the size of
    // the new names if that is more.
    int64_t bytes = round8(std::max<int64_t>(17 * static_cast<int64_t>(cap), newbytes));
    char **arr = static_cast<char **>(mem_alloc(bytes_of(cap, 8)));
    char *st = static_cast<char *>(mem_alloc(bytes_of(bytes, 1)));
    if (!arr || !st) {
      mem_free(&arr);
      mem_free(&st);
      return ZRVERR_NO_MEMORY;
    }
    mem_free(names);
    mem_free(store);
    *names = arr;
    *store = st;
    *size = bytes;
  }
  *need = lp_name_store_used(*names, *store, n) + 1 + newbytes;
  // Gaps between names count as used, so a store that looks short may have enough room once
  // packed. The need is worked out again afterwards, and if it still exceeds the size,
  // lp_make_room enlarges the store.
  if (*size < *need) {
    int s = store_pack(*names, *store, *size, n);
    if (s) return s;
    *need = lp_name_store_used(*names, *store, n) + 1 + newbytes;
  }
  return 0;
}

}  // namespace

int lp_make_rngval(LpData *d) {
  if (d->rngval) return 0;
  // Sized by rowcap, not nrows, so the array matches the other row arrays and can grow with them.
  // Only the existing rows are set to 0.
  d->rngval = static_cast<double *>(mem_alloc(8 * static_cast<uint64_t>(d->rowcap > 0 ? d->rowcap : 0) + 8));
  if (!d->rngval) return ZRVERR_NO_MEMORY;
  for (int32_t i = 0; i < d->nrows; ++i) d->rngval[i] = 0.0;
  return 0;
}

// Returns the end of the furthest name and not the sum of lengths, because new names go after that
// point. "x1" at offset 0 and "ab" at offset 10 give 13. Null names are skipped.
int64_t lp_name_store_used(char **names, const char *store, int32_t n) {
  int64_t used = 0;
  for (int32_t k = 0; k < n; ++k) {
    if (!names[k]) continue;
    int64_t e = (names[k] - store) + static_cast<int64_t>(strlen(names[k])) + 1;
    if (e > used) used = e;
  }
  return used;
}

// Enlarges the arrays of a start for the dimension that really grows, and accepts a null start.
// New entries are not initialised. After a failure some arrays may be larger than needed, which
// does no harm to the old entries.
int lp_start_grow(StartRecord *s, int32_t old_colcap, int32_t old_rowcap, int32_t new_colcap, int32_t new_rowcap) {
  if (!s) return 0;
  bool ok = true;
  if (new_colcap > old_colcap) {
    ok &= regrow(&s->cstat, static_cast<int32_t **>(nullptr), bytes_of(new_colcap, 4));
    ok &= regrow(&s->x, static_cast<double **>(nullptr), bytes_of(new_colcap, 8));
    ok &= regrow(&s->dj, static_cast<double **>(nullptr), bytes_of(new_colcap, 8));
    ok &= regrow(&s->pnorm_col, static_cast<double **>(nullptr), bytes_of(new_colcap, 8));
  }
  if (new_rowcap > old_rowcap) {
    ok &= regrow(&s->rstat, static_cast<int32_t **>(nullptr), bytes_of(new_rowcap, 4));
    ok &= regrow(&s->rowact, static_cast<double **>(nullptr), bytes_of(new_rowcap, 8));
    ok &= regrow(&s->pi, static_cast<double **>(nullptr), bytes_of(new_rowcap, 8));
    ok &= regrow(&s->pnorm_row, static_cast<double **>(nullptr), bytes_of(new_rowcap, 8));
    ok &= regrow(&s->dnorm, static_cast<double **>(nullptr), bytes_of(new_rowcap, 8));
    ok &= regrow(&s->dnorm_head, static_cast<int32_t **>(nullptr), bytes_of(new_rowcap, 4));
  }
  return ok ? 0 : ZRVERR_NO_MEMORY;
}

// Moves the model's arrays to new capacities and keeps the caller's pointers in step. Each copy
// handed in must equal the model's own pointer. The capacity fields change at the very end,
// because the steps before them still need the old values.
int lp_grow_capacity(Environment *env, Problem *lp, double **obj, double **rhs, char **sense, int64_t **matbeg,
                     int32_t **matcnt, int32_t **matind, double **matval, double **lb, double **ub, double **rngval,
                     char ***colname, char **colname_store, char ***rowname, char **rowname_store, char **ctype,
                     int32_t new_colcap, int32_t new_rowcap, int64_t new_nzcap, int64_t new_colname_size,
                     int64_t new_rowname_size) {
  if (new_rowcap < 1 || new_colcap < 1 || new_nzcap < 1) return ZRVERR_INTERNAL_CAPACITY;
  LpData *d = lp->data;
  // A dimension whose requested capacity is not larger is left alone, so callers pass the current
  // value for what should not grow.
  bool cols = new_colcap > d->colcap, rows = new_rowcap > d->rowcap, nz = new_nzcap > d->nzcap;
  if (cols) lp_invalidate_for_change(env, lp, 2);
  else if (nz) lp_invalidate_for_change(env, lp, 1);
  // The start record grows ahead of the model arrays, so running out of memory here leaves them as
  // they were.
  if (lp->start && (cols || rows)) {
    if (lp_start_grow(lp->start, d->colcap, d->rowcap, cols ? new_colcap : d->colcap, rows ? new_rowcap : d->rowcap))
      return ZRVERR_NO_MEMORY;
  }
  int status = 0;
  if (cols) {
    if (!obj || !matbeg || !matcnt || !lb || !ub) return ZRVERR_NULL_POINTER;
    // Checked before the first reallocation; a copy pointing elsewhere would be replaced by a
    // pointer to a different array.
    if (*obj != d->obj || *matbeg != d->matbeg || *matcnt != d->matcnt || *lb != d->lb || *ub != d->ub)
      return ZRVERR_INTERNAL_ALIAS;
    bool ok = regrow(&d->obj, obj, bytes_of(new_colcap, 8));
    ok &= regrow(&d->matbeg, matbeg, bytes_of(new_colcap, 8));
    ok &= regrow(&d->matcnt, matcnt, bytes_of(new_colcap, 4));
    ok &= regrow(&d->lb, lb, bytes_of(new_colcap, 8));
    ok &= regrow(&d->ub, ub, bytes_of(new_colcap, 8));
    // matend has no counterpart among the arguments, so there is no caller's copy to update.
    ok &= regrow(&d->matend, static_cast<int64_t **>(nullptr), bytes_of(new_colcap, 8));
    if (!ok) return ZRVERR_NO_MEMORY;
    if ((status = regrow_optional(&d->colname, colname, bytes_of(new_colcap, 8))) ||
        (status = regrow_optional(&d->ctype, ctype, bytes_of(new_colcap, 1))) ||
        (status = regrow_scale(&d->colscale_store, &d->colscale, d->colcap, new_colcap)))
      return status;
  }
  if (rows) {
    if (!rhs || !sense) return ZRVERR_NULL_POINTER;
    if (*rhs != d->rhs || *sense != d->sense) return ZRVERR_INTERNAL_ALIAS;
    bool ok = regrow(&d->rhs, rhs, bytes_of(new_rowcap, 8));
    ok &= regrow(&d->sense, sense, bytes_of(new_rowcap, 1));
    ok &= regrow(&d->ineq_rows, static_cast<int32_t **>(nullptr), bytes_of(new_rowcap, 4));
    ok &= regrow(&d->ineq_coef, static_cast<double **>(nullptr), bytes_of(new_rowcap, 8));
    if (!ok) return ZRVERR_NO_MEMORY;
    if ((status = regrow_optional(&d->rngval, rngval, bytes_of(new_rowcap, 8))) ||
        (status = regrow_optional(&d->rowname, rowname, bytes_of(new_rowcap, 8))) ||
        (status = regrow_scale(&d->rowscale_store, &d->rowscale, d->rowcap, new_rowcap)))
      return status;
  }
  if (nz) {
    if (!matind || !matval) return ZRVERR_NULL_POINTER;
    if (*matind != d->matind || *matval != d->matval) return ZRVERR_INTERNAL_ALIAS;
    bool ok = regrow(&d->matind, matind, bytes_of(new_nzcap, 4));
    ok &= regrow(&d->matval, matval, bytes_of(new_nzcap, 8));
    if (!ok) return ZRVERR_NO_MEMORY;
  }
  // Name stores: the name pointers follow the store when it moves.
  auto grow_store = [&](char ***names, char **store, int64_t *size, int32_t n, char ***vnames, char **vstore,
                        int64_t new_size) -> int {
    if (*size == 0 || !*store || !*names || !vnames || !vstore) return ZRVERR_NULL_POINTER;
    if (*vnames != *names || *vstore != *store) return ZRVERR_INTERNAL_ALIAS;
    // The old address is kept to work out the offset of each name. A name 12 bytes into the old
    // store must point 12 bytes into the new one, and a null name stays null.
    char *old = *store;
    void *p = mem_realloc(old, static_cast<uint64_t>(new_size));
    if (!p) return ZRVERR_NO_MEMORY;
    char *nw = static_cast<char *>(p);
    if (nw != old) {
      uintptr_t o = reinterpret_cast<uintptr_t>(old);
      for (int32_t k = 0; k < n; ++k)
        if ((*names)[k]) (*names)[k] = nw + (reinterpret_cast<uintptr_t>((*names)[k]) - o);
    }
    *store = nw;
    *vstore = nw;
    return 0;
  };
  if (new_colname_size > d->colname_store_size) {
    int s = grow_store(&d->colname, &d->colname_store, &d->colname_store_size, d->ncols, colname, colname_store,
                       new_colname_size);
    if (s) status = s;
  }
  if (new_rowname_size > d->rowname_store_size) {
    if (d->rowname_store_size == 0 || !d->rowname_store || !d->rowname || !rowname || !rowname_store) {
      // An error from the column names is kept, and the row store is then not grown.
      if (!status) status = ZRVERR_NULL_POINTER;
    } else if (!status) {
      status = grow_store(&d->rowname, &d->rowname_store, &d->rowname_store_size, d->nrows, rowname, rowname_store,
                          new_rowname_size);
    }
  }
  // Capacities are recorded only when each step has succeeded. After an error the arrays may be
  // larger than the fields say, but never smaller.
  if (!status) {
    if (new_colcap > d->colcap) d->colcap = new_colcap;
    if (new_rowcap > d->rowcap) d->rowcap = new_rowcap;
    if (new_nzcap > d->nzcap) d->nzcap = new_nzcap;
    if (new_colname_size > d->colname_store_size) d->colname_store_size = new_colname_size;
    if (new_rowname_size > d->rowname_store_size) d->rowname_store_size = new_rowname_size;
  }
  return status;
}

// Makes room for an addition in four stages: pack the matrix if its end is too near, prepare names
// and optional arrays, work out the totals, and grow what is short. Arrays made in the second
// stage use the old capacities and are enlarged with the rest in the last.
int lp_make_room(Environment *env, Problem *lp, int32_t ncols_add, int32_t nrows_add, int32_t nrange_add,
                 int64_t nz_add, const char *const *colnames, const char *const *rownames, const char *ctypes) {
  LpData *d = lp->data;
  TickCounter *ticks = lp_ticks(env);
  if (d->ncols_total > 0) {
    int64_t e = d->matend[d->ncols_total - 1];
    // Both sums are tested by subtraction, so an overflow is reported before it can happen.
    if (nz_add > INT64_MAX - e || e + nz_add > INT64_MAX - nrange_add) return ZRVERR_INT_OVERFLOW;
    if (d->nzcap < e + nz_add + nrange_add) lp_pack_matrix(d, ticks);
  }
  // Read again because packing may have moved the end of the last column forward.
  int64_t used = d->ncols_total > 0 ? d->matend[d->ncols_total - 1] : 0;
  int64_t colneed = 0, rowneed = 0;
  int st = prepare_names(env, d, false, ncols_add, colnames, &colneed);
  if (st) return st;
  st = prepare_names(env, d, true, nrows_add, rownames, &rowneed);
  if (st) return st;
  if (nrange_add > 0 && (st = lp_make_rngval(d))) return st;
  if (ncols_add > 0 && ctypes && !d->ctype) {
    st = mipdata_create_ctype(env, lp);
    if (st) return st;
  }
  // Each range row needs a column and a matrix entry of its own, and so do the pending ones. With
  // 10 columns in total, 3 new, 2 ranges and 1 pending, t is 16; with 40 entries used and 9 new, z
  // is 52.
  int64_t t = static_cast<int64_t>(d->ncols_total) + ncols_add + nrange_add + d->pending_range_cols;
  int64_t r = static_cast<int64_t>(d->nrows) + nrows_add;
  int64_t z = used + nz_add + nrange_add + d->pending_range_cols;
  if (t > INT_MAX || r > INT_MAX) return ZRVERR_INT_OVERFLOW;
  int64_t ncap = d->colcap, rcap = d->rowcap, zcap = d->nzcap;
  int64_t cbytes = d->colname_store_size, rbytes = d->rowname_store_size;
  bool short_any = false;
  if (d->colcap < t) ncap = grow_count(t, kParamColReserve.get(env)), short_any = true;
  if (d->rowcap < r) rcap = grow_count(r, kParamRowReserve.get(env)), short_any = true;
  if (d->nzcap < z) zcap = grow_nz(z, kParamNzReserve.get(env)), short_any = true;
  if (d->colname_store_size < colneed)
    cbytes = grow_names(colneed, kParamColReserve.get(env)), short_any = true;
  if (d->rowname_store_size < rowneed)
    rbytes = grow_names(rowneed, kParamRowReserve.get(env)), short_any = true;
  if (!short_any) return 0;
  // The addresses are those of the model's own fields, so the alias checks in lp_grow_capacity
  // hold by construction.
  return lp_grow_capacity(env, lp, &d->obj, &d->rhs, &d->sense, &d->matbeg, &d->matcnt, &d->matind, &d->matval,
                          &d->lb, &d->ub, &d->rngval, &d->colname, &d->colname_store, &d->rowname,
                          &d->rowname_store, &d->ctype, static_cast<int32_t>(ncap), static_cast<int32_t>(rcap), zcap,
                          cbytes, rbytes);
}

// The arguments are total sizes wanted, not additions. Sizes already reached stay as they are, and
// the others get the reserve on top: 500 columns with a negative reserve become 600.
int lp_reserve(Environment *env, Problem *lp, int32_t cols, int32_t rows, int64_t nonzeros, int64_t colbytes,
               int64_t rowbytes) {
  LpData *d = lp->data;
  if (d->colcap >= cols && d->rowcap >= rows && d->nzcap >= nonzeros && d->colname_store_size >= colbytes &&
      d->rowname_store_size >= rowbytes)
    return 0;
  auto plus = [](int64_t v, int64_t r, int64_t dflt, int64_t lim) {
    int64_t add = r >= 0 ? r : dflt;
    return v > lim - add ? lim : v + add;
  };
  int64_t ncap = d->colcap, rcap = d->rowcap, zcap = d->nzcap;
  int64_t cb = d->colname_store_size, rb = d->rowname_store_size;
  int32_t rc = kParamColReserve.get(env), rr = kParamRowReserve.get(env);
  if (ncap < cols) ncap = plus(cols, rc, 100, INT_MAX);
  if (rcap < rows) rcap = plus(rows, rr, 100, INT_MAX);
  if (zcap < nonzeros) zcap = plus(nonzeros, kParamNzReserve.get(env), 500, INT64_MAX);
  // The value -1 selects the default of 1700 bytes. The limit of INT64_MAX - 8 leaves room for
  // rounding up to a multiple of 8.
  if (cb < colbytes) cb = round8(plus(colbytes, rc >= 0 ? 17 * static_cast<int64_t>(rc) : -1, 1700, INT64_MAX - 8));
  if (rb < rowbytes) rb = round8(plus(rowbytes, rr >= 0 ? 17 * static_cast<int64_t>(rr) : -1, 1700, INT64_MAX - 8));
  return lp_grow_capacity(env, lp, &d->obj, &d->rhs, &d->sense, &d->matbeg, &d->matcnt, &d->matind, &d->matval,
                          &d->lb, &d->ub, &d->rngval, &d->colname, &d->colname_store, &d->rowname,
                          &d->rowname_store, &d->ctype, static_cast<int32_t>(ncap), static_cast<int32_t>(rcap), zcap,
                          cb, rb);
}

// Closes the gaps between columns by moving them towards the start. Columns must lie in storage in
// index order, since each is moved to where the previous one ends and would otherwise overwrite
// one not yet moved.
void lp_pack_matrix(LpData *d, TickCounter *ticks) {
  int32_t n = d->ncols_total;
  if (n <= 0) return;
  bool packed = d->matbeg[0] == 0;
  for (int32_t j = 0; packed && j + 1 < n; ++j) packed = d->matend[j] == d->matbeg[j + 1];
  if (packed) return;
  int64_t p = 0;
  for (int32_t j = 0; j < n; ++j) {
    int64_t b = d->matbeg[j], c = d->matcnt[j];
    if (b != p) {
      // Source and target can overlap when a gap is shorter than the column, hence memmove. With
      // starts 0 and 5 and counts 3 and 2, the second column moves to 3 and ends at 5.
      memmove(d->matind + p, d->matind + b, static_cast<size_t>(c) * sizeof(int32_t));
      memmove(d->matval + p, d->matval + b, static_cast<size_t>(c) * sizeof(double));
    }
    d->matbeg[j] = p;
    p += c;
    d->matend[j] = p;
  }
  tick_add(ticks, static_cast<uint64_t>(p + n));
}

// Scans the column from its start and stops at the first match, so entries need not be sorted. If
// the row is absent, the position returned is the end of the column.
void lp_find_coef(const LpData *d, int32_t row, int32_t col, int *found, int64_t *position, TickCounter *ticks) {
  int64_t e = d->matend[col];
  for (int64_t k = d->matbeg[col]; k < e; ++k) {
    if (d->matind[k] == row) {
      *found = 1;
      *position = k;
      tick_add(ticks, static_cast<uint64_t>(k - d->matbeg[col] + 1));
      return;
    }
  }
  tick_add(ticks, static_cast<uint64_t>(e - d->matbeg[col]));
  *found = 0;
  *position = e;
}

// Builds the row-wise form of a column-wise matrix and adds up entries that repeat a row within a
// column. One pass counts, the next fills. rowlen must cover nrows, nzlen the merged entries. The
// caller owns the four arrays; on failure they are freed here.
int sparse_transpose_sum(const int64_t *beg, const int64_t *end, const int32_t *ind, const double *val,
                         int32_t nrows, int32_t ncols, int64_t rowlen, int64_t nzlen, int64_t **rbeg,
                         int32_t **rcnt, int32_t **rind, double **rval, TickCounter *ticks) {
  *rbeg = static_cast<int64_t *>(mem_alloc(bytes_of(rowlen, 8)));
  *rcnt = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(rowlen > 0 ? rowlen : 1), 4));
  *rind = static_cast<int32_t *>(mem_alloc(bytes_of(nzlen, 4)));
  *rval = static_cast<double *>(mem_alloc(bytes_of(nzlen, 8)));
  int32_t *mark = static_cast<int32_t *>(mem_alloc(bytes_of(nrows, 4)));
  if (!*rbeg || !*rcnt || !*rind || !*rval || !mark) {
    mem_free(rbeg);
    mem_free(rcnt);
    mem_free(rind);
    mem_free(rval);
    mem_free(&mark);
    return ZRVERR_NO_MEMORY;
  }
  // Column 0 is a real column, so "not seen yet" has to be -1.
  for (int32_t i = 0; i < nrows; ++i) mark[i] = -1;
  int64_t work = 0;
  for (int32_t j = 0; j < ncols; ++j) {
    // Without an end array, beg must hold ncols + 1 starts.
    int64_t e = end ? end[j] : beg[j + 1];
    for (int64_t k = beg[j]; k < e; ++k)
      if (mark[ind[k]] != j) mark[ind[k]] = j, (*rcnt)[ind[k]] += 1;
    work += e - beg[j];
  }
  int64_t s = 0;
  for (int32_t i = 0; i < nrows; ++i) {
    (*rbeg)[i] = s;
    s += (*rcnt)[i];
    (*rcnt)[i] = 0;
  }
  for (int32_t j = 0; j < ncols; ++j) {
    int64_t e = end ? end[j] : beg[j + 1];
    for (int64_t k = beg[j]; k < e; ++k) {
      int32_t i = ind[k];
      int64_t pos = (*rbeg)[i] + (*rcnt)[i];
      // Columns are visited in rising order, so a repeated entry can only match the one written
      // last in its row. Values 1.5 and 2 for the same row and column become one entry of 3.5.
      if ((*rcnt)[i] > 0 && (*rind)[pos - 1] == j) {
        (*rval)[pos - 1] += val[k];
      } else {
        (*rind)[pos] = j;
        (*rval)[pos] = val[k];
        (*rcnt)[i] += 1;
      }
    }
  }
  mem_free(&mark);
  tick_add(ticks, static_cast<uint64_t>(2 * work + nrows));
  return 0;
}

// Merges entries with equal index, moves the result to dest and returns its length. mark needs a
// slot for each index that occurs. When there are duplicates, dest must not lie after first, or
// the copy would overwrite entries not yet read.
int64_t sparse_merge_duplicates(int32_t *ind, double *val, int64_t first, int64_t end, int64_t dest, int64_t *mark,
                                TickCounter *ticks) {
  for (int64_t k = first; k < end; ++k) mark[ind[k]] = -1;
  bool dup = false;
  for (int64_t k = first; k < end; ++k) {
    int32_t i = ind[k];
    if (mark[i] < 0) {
      mark[i] = k;
    } else {
      // The first occurrence collects the sum and later ones are flagged with -1. Indices 4, 7, 4
      // with values 1, 2, 3 become 4, 7 with values 4, 2.
      val[mark[i]] += val[k];
      ind[k] = -1;
      dup = true;
    }
  }
  // Puts the used marks back to -1. Flagged entries are skipped, as -1 is no valid slot; their
  // mark is reset through the first occurrence.
  for (int64_t k = first; k < end; ++k)
    if (ind[k] >= 0) mark[ind[k]] = -1;
  int64_t n = 0;
  if (dup) {
    for (int64_t k = first; k < end; ++k)
      if (ind[k] >= 0) {
        ind[dest + n] = ind[k];
        val[dest + n] = val[k];
        ++n;
      }
  } else {
    // Without duplicates the range moves as a whole, or stays put if dest equals first.
    n = end - first;
    if (first != dest) {
      memmove(ind + dest, ind + first, static_cast<size_t>(n) * sizeof(int32_t));
      memmove(val + dest, val + first, static_cast<size_t>(n) * sizeof(double));
    }
  }
  tick_add(ticks, static_cast<uint64_t>(3 * (end - first)));
  return n;
}
