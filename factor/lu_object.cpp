// The factor object: set-up in its build, refresh, invalidation, release,
// the storage of the update file, build switching, copy and restore.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "factor/lu_record.h"
#include "model/problem.h"
#include "runtime/params.h"
#include "runtime/util.h"

// Sets up, refreshes, copies and releases the LU factor object that a problem points to, including
// the update file of etas. Most work sits in templates over the value type and the offset type;
// the plain functions further down read the build flags stored in the object and call the matching
// template. Set-up first sizes the eta index, then derives the entry limits from it, and leaves
// the entry arrays of a new object unallocated. A switch of build or a restore into another shape
// frees the old object before it makes a new one. The last part maps a Problem onto the LuProblem
// view used here and copies changed sizes and the factor pointer back.
int64_t lu_offsets32_slot_limit = 2147483647;

namespace {

// A count of zero or less still asks for one byte, so a null result means failure and not an empty
// array.
template <class T> T *alloc_array(int64_t n) {
  uint64_t bytes = n > 0 ? static_cast<uint64_t>(n) * sizeof(T) : 1;
  // Division undoes the multiplication and so detects wrap-around: with 8-byte elements and n =
  // 2^61 the product wraps to 0, and 0 / 8 differs from n.
  if (n > 0 && bytes / sizeof(T) != static_cast<uint64_t>(n)) return nullptr;
  return static_cast<T *>(mem_alloc(bytes));
}
// Returns 1 on failure and leaves *p as it was, so the caller still owns the old block. A null *p
// is a first allocation; the contents are kept otherwise.
template <class T> int realloc_array(T **p, int64_t n) {
  uint64_t bytes = n > 0 ? static_cast<uint64_t>(n) * sizeof(T) : 1;
  if (n > 0 && bytes / sizeof(T) != static_cast<uint64_t>(n)) return 1;
  void *q = *p ? mem_realloc(*p, bytes) : mem_alloc(bytes);
  if (!q) return 1;
  *p = static_cast<T *>(q);
  return 0;
}

// The refactorization interval: ZRV_PARAM_REINV - 1, or 10000 and automatic.
void refactor_interval(const LuProblem *lp, int *interval, int *automatic) {
  // A setting of 100 gives interval 99, and a setting of 1 gives interval 0, which still gets an
  // eta index with one slot.
  if (lp->reinv != 0) {
    *interval = lp->reinv - 1;
    *automatic = 0;
  } else {
    *interval = 10000;
    *automatic = 1;
  }
}

// Update allowance v from the row count and the interval.
template <class O> int64_t update_allowance(int64_t m, int interval, int automatic) {
  // Automatic mode ignores the interval: 10 rows give 1001, 49 rows give 4901, and from 50 rows on
  // the value stays at 5001.
  if (automatic) return m < 50 ? 100 * m + 1 : 5001;
  constexpr double lim = sizeof(O) == 8 ? 9223372036854775807.0 : 2147483647.0;
  // The product is tested in double first, so a count beyond the offset type becomes that type's
  // maximum and cannot wrap.
  int64_t a = (double)m * (double)interval + 1.0 > lim ? (int64_t)std::numeric_limits<O>::max() : m * interval + 1;
  // From 50 rows on the allowance stops growing with m: 100 rows and interval 99 give 9901 above,
  // cut here to 50 * 99 + 1 = 4951.
  if (m >= 50) a = std::min<int64_t>(a, 50ll * interval + 1);
  return a;
}

// Derives the limits from dim and eta_max, so eta_file_size_etas must have run first. Both hints
// in the problem are only lowered here; lu_alloc_t raises them to the allowance beforehand.
template <class R, class O> void set_caps(LuProblem *lp, LuFactorT<R, O> *f) {
  using T = LuTraits<R, O>;
  f->colfile_extra_cap = static_cast<O>(T::colfile_extra_cap);
  double prod = (double)f->dim * (double)f->etas.eta_max + 1.0;
  double cap = T::wide ? 1.1529215046e18 : 2147483647.0;
  // The bound is every eta being full, plus one: dim 100 and eta_max 99 give 9901 entries. A
  // product above the cap falls back to the build's own constant.
  f->etas.eta_entry_limit =
      prod > cap ? static_cast<O>(T::colfile_extra_cap) : static_cast<O>((int64_t)f->dim * f->etas.eta_max + 1);
  // With eta_max at -1 (no index) the product can be negative, and the limit becomes 0.
  if (f->etas.eta_entry_limit < 0) f->etas.eta_entry_limit = 0;
  lp->eta_cap_hint = std::min<int64_t>(lp->eta_cap_hint, f->etas.eta_entry_limit);
  lp->u_col_extra = std::min<int64_t>(lp->u_col_extra, f->colfile_extra_cap);
}

// Resets counters and state only. Array pointers and file lengths are left alone, so storage of a
// reused object survives; lu_invalidate_t must run first there to drop the separate L arrays.
template <class R, class O> void reset_fields(LuFactorT<R, O> *f, int m) {
  f->factored = f->factor_kept = 0;
  f->dim = m;
  f->dense_density = 0.5;
  f->files_compressed = f->hyper_off = f->l_trivial = f->singleton_count = f->u_trivial = 0;
  f->basis_nnz = f->factor_nnz = 0;
  f->leaving_row.count = f->spike.count = f->heap.count = 0;
  f->leaving_row_col = -1;
  f->update_count = f->forced_refactors = 0;
  f->colfile_extra_cap = f->colfile_end = f->rowfile_last = f->rowfile_end = 0;
  f->sort_iteration = 0;
  f->cost_avg = f->nnz_total = f->cost_sum = 0;
  f->cur_basis_nnz = f->nnz_l = 0;
  f->prev_update_count = 0;
  f->kernel_mode = 1;
  f->last_eta_usable = 0;
}

// Cuts the hint to what the offset type can hold, since the entry capacity is stored in that type.
template <class R, class O> int64_t eta_hint(LuProblem *lp) {
  return std::min<int64_t>(lp->eta_cap_hint, LuTraits<R, O>::wide ? INT64_MAX : 2147483647);
}

} // namespace

// ---------------------------------------------------------------------------
// Update file storage.

template <class R, class O> void eta_file_init(EtaFileT<R, O> *e) {
  // Overwrites the pointers without freeing them, so this is for a fresh object only;
  // eta_file_free is the call for one that owns arrays.
  e->eta_target = nullptr;
  e->eta_beg = nullptr;
  e->eta_pos = nullptr;
  e->eta_val = nullptr;
  e->eta_first = nullptr;
  e->eta_count = e->eta_last_len = e->eta_last_added = e->eta_first_len = e->eta_unstable = 0;
  e->eta_entry_cap = 0;
  // -1 marks an index that does not exist, which differs from 0, an index that exists with room
  // for no eta.
  e->eta_max = -1;
  e->eta_auto = 1;
  e->eta_entry_limit = static_cast<O>(LuTraits<R, O>::colfile_extra_cap);
}

// Sizes the eta index for a etas; b is the automatic flag stored with it. A negative a drops the
// index. Resizing keeps the etas held, while a fresh allocation starts with none.
template <class R, class O> int eta_file_size_etas(EtaFileT<R, O> *e, int a, int b) {
  if (a < 0) {
    mem_free(&e->eta_target);
    mem_free(&e->eta_beg);
    e->eta_max = -1;
    e->eta_auto = 1;
    e->eta_count = 0;
    return 0;
  }
  if (a == e->eta_max) return 0;
  if (e->eta_target && e->eta_beg) {
    // Keep room for the etas held: a smaller interval never cuts them off.
    int keep = std::max(a, e->eta_count);
    // One slot more than the number of etas, because eta_beg also holds the end of the last one:
    // the entries of eta k run from eta_beg[k] to eta_beg[k + 1].
    if (realloc_array(&e->eta_target, keep + 1) || realloc_array(&e->eta_beg, keep + 1)) return ZRVERR_NO_MEMORY;
    e->eta_max = a;
    e->eta_auto = b;
    // With 60 etas held and a new interval of 40, 60 remain addressable and eta_max becomes 60, so
    // the recorded maximum agrees with the space allocated.
    if (e->eta_count > a) e->eta_max = e->eta_count;
    return 0;
  }
  // Reached when at least one of the pair is missing. Both are dropped and made anew so that they
  // have the same length.
  mem_free(&e->eta_target);
  mem_free(&e->eta_beg);
  e->eta_target = alloc_array<int32_t>(a + 1);
  e->eta_beg = alloc_array<O>(a + 1);
  e->eta_count = 0;
  if (!e->eta_target || !e->eta_beg) {
    mem_free(&e->eta_target);
    mem_free(&e->eta_beg);
    e->eta_max = -1;
    e->eta_auto = 1;
    return ZRVERR_NO_MEMORY;
  }
  e->eta_max = a;
  e->eta_auto = b;
  // The first eta starts at entry 0; the later starts follow from this one.
  e->eta_beg[0] = 0;
  return 0;
}

// Sizes eta_first to m elements and then the index. The entry arrays are not touched; those belong
// to eta_file_reserve.
template <class R, class O> int eta_file_alloc(EtaFileT<R, O> *e, int a, int b, int m) {
  if (m > 0 && m != e->eta_first_len) {
    if (realloc_array(&e->eta_first, m)) return ZRVERR_NO_MEMORY;
    e->eta_first_len = m;
  } else if (m <= 0) {
    mem_free(&e->eta_first);
    e->eta_first_len = 0;
  }
  return eta_file_size_etas(e, a, b);
}

// Sets the room for eta entries (position and value). A count of zero or less frees both arrays
// and forgets the etas, since their starts would point at nothing.
template <class R, class O> int eta_file_reserve(EtaFileT<R, O> *e, int64_t n) {
  if (n <= 0) {
    mem_free(&e->eta_pos);
    mem_free(&e->eta_val);
    e->eta_entry_cap = 0;
    e->eta_count = 0;
    return 0;
  }
  if (n == (int64_t)e->eta_entry_cap) return 0;
  // The limit comes from set_caps, so that must have run for the current dim and interval before
  // this call.
  n = std::min<int64_t>(n, e->eta_entry_limit);
  if (e->eta_pos && e->eta_val) {
    // Growing in place keeps the entries and eta_count, which the refresh of a live factorization
    // depends on. The capacity is recorded only after both arrays have been resized.
    if (realloc_array(&e->eta_pos, n) || realloc_array(&e->eta_val, n)) return ZRVERR_NO_MEMORY;
    e->eta_entry_cap = static_cast<O>(n);
    return 0;
  }
  mem_free(&e->eta_pos);
  mem_free(&e->eta_val);
  e->eta_pos = alloc_array<int32_t>(n);
  e->eta_val = alloc_array<R>(n);
  if (!e->eta_pos || !e->eta_val) {
    mem_free(&e->eta_pos);
    mem_free(&e->eta_val);
    e->eta_entry_cap = 0;
    e->eta_count = 0;
    return ZRVERR_NO_MEMORY;
  }
  e->eta_entry_cap = static_cast<O>(n);
  // New arrays hold no entries, so any etas counted before are gone.
  e->eta_count = 0;
  return 0;
}

// Empties the file but keeps its arrays and capacities, so the next updates can reuse them.
template <class R, class O> void eta_file_clear(EtaFileT<R, O> *e) {
  e->eta_count = 0;
  e->eta_unstable = 0;
}

template <class R, class O> void eta_file_free(EtaFileT<R, O> *e) {
  mem_free(&e->eta_target);
  mem_free(&e->eta_beg);
  mem_free(&e->eta_pos);
  mem_free(&e->eta_val);
  mem_free(&e->eta_first);
  e->eta_max = -1;
  e->eta_auto = 1;
  e->eta_count = 0;
  e->eta_entry_cap = 0;
  e->eta_first_len = 0;
}

// ---------------------------------------------------------------------------
// Invalidation and release.

template <class R, class O> void lu_invalidate_t(LuFactorT<R, O> *f) {
  f->factored = f->factor_kept = f->hyper_off = 0;
  eta_file_clear(&f->etas);
  f->l_trivial = f->singleton_count = f->u_trivial = 0;
  f->basis_nnz = f->factor_nnz = 0;
  f->leaving_row.count = f->spike.count = 0;
  f->leaving_row_col = -1;
  f->colfile_end = f->rowfile_last = f->rowfile_end = 0;
  mem_free(&f->l_own_row);
  mem_free(&f->l_own_val);
  // L was possibly in the arrays just freed, so its pointers go back to the row file; otherwise
  // they would dangle.
  f->l_row = f->u_row_col;
  f->l_val = f->u_row_val;
  f->last_eta_usable = 0;
}

// R and O must be the build the object was made with, because the cast below trusts them. It also
// works on a half-built object, whose pointers not yet set are null from the memset in lu_alloc_t.
template <class R, class O> void lu_free_t(LuProblem *lp) {
  if (!lp || !lp->factor) return;
  auto *f = static_cast<LuFactorT<R, O> *>(lp->factor);
  lu_invalidate_t(f);
  mem_free(&f->heap.items);
  f->heap.capacity = f->heap.count = 0;
  eta_file_free(&f->etas);
  mem_free(&f->u_col_pos);
  mem_free(&f->u_col_val);
  mem_free(&f->lrow_pos);
  mem_free(&f->lrow_val);
  mem_free(&f->lrow_beg);
  mem_free(&f->lrow_end);
  mem_free(&f->u_row_col);
  mem_free(&f->u_row_val);
  // These two only alias the row file or the separate L arrays, both already freed, so they are
  // cleared and not freed again.
  f->l_row = nullptr;
  f->l_val = nullptr;
  mem_free(&f->block);
  mem_free(&f);
  lp->factor = nullptr;
}

// ---------------------------------------------------------------------------
// Set-up in one build.

template <class R, class O> int lu_alloc_t(LuProblem *lp) {
  using F = LuFactorT<R, O>;
  const int m = lp->cols.m;
  int interval, automatic;
  refactor_interval(lp, &interval, &automatic);
  int64_t v = update_allowance<O>(m, interval, automatic);
  // Hints learned earlier are kept when larger than the allowance; set_caps may cut them again to
  // what the build can address.
  lp->eta_cap_hint = std::max(lp->eta_cap_hint, v);
  lp->u_col_extra = std::max(lp->u_col_extra, v);

  F *f = static_cast<F *>(lp->factor);
  int st = 0;
  if (f) {
    // Both conditions are needed: without a valid factorization, or with advind at 0, the object
    // is reused only for its storage.
    if (f->factored && lp->advind != 0) {
      // Refresh that keeps the factorization.
      f->forced_refactors = 0;
      st = eta_file_size_etas(&f->etas, interval, automatic);
      if (!st) {
        set_caps(lp, f);
        st = eta_file_reserve(&f->etas, eta_hint<R, O>(lp));
      }
    } else {
      lu_invalidate_t(f);
      reset_fields(f, m);
      st = eta_file_size_etas(&f->etas, interval, automatic);
      if (!st) {
        set_caps(lp, f);
        // A file without entry storage stays that way here; only one that already had some is
        // resized to the new hint.
        if (f->etas.eta_entry_cap != 0) st = eta_file_reserve(&f->etas, eta_hint<R, O>(lp));
        eta_file_clear(&f->etas);
      }
    }
    if (st) {
      // A failed resize costs the whole object, so after ZRVERR_NO_MEMORY lp->factor is null.
      lu_free_t<R, O>(lp);
      return ZRVERR_NO_MEMORY;
    }
    return 0;
  }

  // New object, released by the problem through the factor's record.
  if (lp->problem && lu_attach_record(lp->problem)) return ZRVERR_NO_MEMORY;
  f = static_cast<F *>(mem_alloc(sizeof(F)));
  if (!f) return ZRVERR_NO_MEMORY;
  std::memset(static_cast<void *>(f), 0, sizeof(F));
  // Every later dispatch picks the template from these two flags, so they must state the R and O
  // used here and must not change during the object's life.
  f->extended = LuTraits<R, O>::extended ? 1 : 0;
  f->offsets32 = LuTraits<R, O>::wide ? 0 : 1;
  reset_fields(f, m);
  eta_file_init(&f->etas);
  // Attached before its arrays exist, so that each failure below can release it through lu_free_t.
  lp->factor = f;

  const uint64_t um = static_cast<uint64_t>(m);
  const uint64_t sR = sizeof(R), sO = sizeof(O), s4 = 4;
  // Storage of a packed vector: indices, then values, each on 16 bytes.
  const uint64_t pv = ((4 * um + 15) / 16) * 16 + ((sR * um + 15) / 16) * 16;
  uint64_t size = 0;
  // The 25 pairs of element size and count match the 25 carve calls below one for one. An array
  // added or removed must change the count, this list and the carving together.
  if (!mem_sizeof_arrays(&size, 25, sR, um, sR, um, sR, um, sR, um, sR, um, sR, um, sR, um, uint64_t(1), pv,
                         uint64_t(1), pv, sO, um, sO, um, s4, um, sO, um, sO, um, s4, um, s4, um, s4, um, s4, um, s4,
                         um, s4, um, sO, um, sO, um, s4, um, s4, um, s4, um)) {
    lu_free_t<R, O>(lp);
    return ZRVERR_NO_MEMORY;
  }
  f->block = mem_alloc(size ? size : 1);
  if (!f->block) {
    lu_free_t<R, O>(lp);
    return ZRVERR_NO_MEMORY;
  }
  char *p = static_cast<char *>(f->block);
  // Hands out the next piece of the block and moves on by a multiple of 16 bytes, so each array
  // starts at a 16-byte step from the block's start: a request for 20 bytes moves on by 32.
  auto carve = [&](uint64_t bytes) {
    char *q = p;
    p += ((bytes + 15) / 16) * 16;
    return q;
  };
  f->diag_inv = reinterpret_cast<R *>(carve(sR * um));
  f->work_dense = reinterpret_cast<R *>(carve(sR * um));
  f->work_pos = reinterpret_cast<R *>(carve(sR * um));
  f->work_row = reinterpret_cast<R *>(carve(sR * um));
  f->work_pos2 = reinterpret_cast<R *>(carve(sR * um));
  f->work_row2 = reinterpret_cast<R *>(carve(sR * um));
  f->work_aux = reinterpret_cast<R *>(carve(sR * um));
  char *lr = carve(pv);
  f->leaving_row.indices = reinterpret_cast<int32_t *>(lr);
  // The values begin after the rounded index part, the same split that went into pv.
  f->leaving_row.values = reinterpret_cast<R *>(lr + ((4 * um + 15) / 16) * 16);
  char *sp = carve(pv);
  f->spike.indices = reinterpret_cast<int32_t *>(sp);
  f->spike.values = reinterpret_cast<R *>(sp + ((4 * um + 15) / 16) * 16);
  f->l_beg = reinterpret_cast<O *>(carve(sO * um));
  f->l_end = reinterpret_cast<O *>(carve(sO * um));
  f->row_pos = reinterpret_cast<int32_t *>(carve(4 * um));
  f->u_row_beg = reinterpret_cast<O *>(carve(sO * um));
  f->u_row_end = reinterpret_cast<O *>(carve(sO * um));
  f->u_row_len = reinterpret_cast<int32_t *>(carve(4 * um));
  f->pos_row = reinterpret_cast<int32_t *>(carve(4 * um));
  f->ustep_col = reinterpret_cast<int32_t *>(carve(4 * um));
  f->ustep_pos = reinterpret_cast<int32_t *>(carve(4 * um));
  f->col_ustep = reinterpret_cast<int32_t *>(carve(4 * um));
  f->pos_ustep = reinterpret_cast<int32_t *>(carve(4 * um));
  f->u_col_beg = reinterpret_cast<O *>(carve(sO * um));
  f->u_col_end = reinterpret_cast<O *>(carve(sO * um));
  f->list_scratch = reinterpret_cast<int32_t *>(carve(4 * um));
  f->mark_pos = reinterpret_cast<int32_t *>(carve(4 * um));
  f->mark_row = reinterpret_cast<int32_t *>(carve(4 * um));

  // The heap and the eta arrays are separate allocations and not part of the block, which is why
  // lu_free_t releases them one by one.
  f->heap.items = alloc_array<int32_t>(m);
  if (!f->heap.items) {
    lu_free_t<R, O>(lp);
    return ZRVERR_NO_MEMORY;
  }
  f->heap.capacity = m;
  f->heap.count = 0;
  st = eta_file_alloc(&f->etas, interval, automatic, m);
  if (st) {
    lu_free_t<R, O>(lp);
    return ZRVERR_NO_MEMORY;
  }
  // Comes after eta_file_alloc because the entry limit is computed from the eta_max set there.
  set_caps(lp, f);
  eta_file_clear(&f->etas);
  // Only the marks and these four work arrays get starting zeros; the other carved arrays are left
  // without values at this point.
  for (int i = 0; i < m; i++) {
    f->mark_pos[i] = f->mark_row[i] = 0;
    f->work_pos2[i] = f->work_row2[i] = f->work_pos[i] = f->work_row[i] = R(0);
  }
  tick_add(lu_ticks(lp), 6ull * um + 1);
  return 0;
}

// ---------------------------------------------------------------------------
// Copy of a saved factor object into the problem's object.

template <class R, class O> static int copy_arr(int32_t **d, const int32_t *s, int64_t n) {
  if (!s) {
    mem_free(d);
    return 0;
  }
  if (realloc_array(d, n)) return ZRVERR_NO_MEMORY;
  if (n > 0) std::memcpy(*d, s, sizeof(int32_t) * n);
  return 0;
}
// Mirrors the source: a null source frees the target, and a non-null source of length 0 still
// yields a non-null target, so later null tests give the same answer on both objects.
template <class T> static int copy_any(T **d, const T *s, int64_t n) {
  if (!s) {
    mem_free(d);
    return 0;
  }
  if (realloc_array(d, n)) return ZRVERR_NO_MEMORY;
  if (n > 0) std::memcpy(static_cast<void *>(*d), s, sizeof(T) * n);
  return 0;
}

// Needs a target of the same build and dim, since the m-element arrays are copied into its
// existing block. State words are copied before the arrays, so after an error return the target is
// inconsistent; lu_restore_t then frees it.
template <class R, class O> static int lu_copy_record(LuProblem *lp, LuFactorT<R, O> *d, const LuFactorT<R, O> *s) {
  const int m = s->dim;
  // The saved copy's L may lie in its row-file buffer or in its own arrays;
  // the destination always gets L in arrays of its own.
  int64_t nl = 0;
  if (s->factored || s->factor_kept)
    for (int k = 0; k < m; k++) nl = std::max<int64_t>(nl, s->l_end[k]);
  const bool l_in_rowfile = s->l_own_row == nullptr;
  d->factored = s->factored;
  d->factor_kept = s->factor_kept;
  d->dense_density = s->dense_density;
  d->files_compressed = s->files_compressed;
  d->hyper_off = s->hyper_off;
  d->l_trivial = s->l_trivial;
  d->singleton_count = s->singleton_count;
  d->u_trivial = s->u_trivial;
  d->colfile_extra_cap = s->colfile_extra_cap;
  d->rowfile_last = s->rowfile_last;
  d->rowfile_end = s->rowfile_end;
  d->prev_update_count = s->prev_update_count;
  d->kernel_mode = s->kernel_mode;
  d->basis_nnz = s->basis_nnz;
  d->factor_nnz = s->factor_nnz;
  d->colfile_end = s->colfile_end;
  d->cost_avg = s->cost_avg;
  d->nnz_total = s->nnz_total;
  d->cost_sum = s->cost_sum;
  d->update_count = s->update_count;
  d->cur_basis_nnz = s->cur_basis_nnz;
  d->nnz_l = s->nnz_l;
  d->elim_work = s->elim_work;
  // The held vectors belong to the saved copy's iteration: the restored
  // object holds none, and the last eta is not known to be usable.
  d->leaving_row.count = 0;
  d->leaving_row_col = -1;
  d->spike.count = 0;
  d->heap.count = 0;
  d->last_eta_usable = 0;
  const size_t mR = sizeof(R) * m, mO = sizeof(O) * m, m4 = 4u * m;
  if (m > 0) {
    std::memcpy(d->diag_inv, s->diag_inv, mR);
    std::memcpy(d->l_beg, s->l_beg, mO);
    std::memcpy(d->l_end, s->l_end, mO);
    std::memcpy(d->row_pos, s->row_pos, m4);
    std::memcpy(d->u_col_beg, s->u_col_beg, mO);
    std::memcpy(d->u_col_end, s->u_col_end, mO);
    std::memcpy(d->u_row_beg, s->u_row_beg, mO);
    std::memcpy(d->u_row_end, s->u_row_end, mO);
    std::memcpy(d->u_row_len, s->u_row_len, m4);
    std::memcpy(d->pos_row, s->pos_row, m4);
    std::memcpy(d->ustep_col, s->ustep_col, m4);
    std::memcpy(d->col_ustep, s->col_ustep, m4);
    std::memcpy(d->ustep_pos, s->ustep_pos, m4);
    std::memcpy(d->pos_ustep, s->pos_ustep, m4);
  }
  // Row file (U's row copy; L above rowfile_last when it still lies there).
  if (s->u_row_col && s->u_row_val) {
    // The index array has one element more than the value array, and both copies below follow
    // that.
    if (realloc_array(&d->u_row_col, (int64_t)s->rowfile_len + 1) || realloc_array(&d->u_row_val, s->rowfile_len))
      return ZRVERR_NO_MEMORY;
    std::memcpy(d->u_row_col, s->u_row_col, 4 * ((size_t)s->rowfile_len + 1));
    std::memcpy(static_cast<void *>(d->u_row_val), s->u_row_val, sizeof(R) * (size_t)s->rowfile_len);
  } else {
    mem_free(&d->u_row_col);
    mem_free(&d->u_row_val);
  }
  d->rowfile_len = s->rowfile_len;
  mem_free(&d->l_own_row);
  mem_free(&d->l_own_val);
  // The pointers must name the target's own buffers; copying them from the source would make two
  // objects share one array.
  if (l_in_rowfile) {
    d->l_row = d->u_row_col;
    d->l_val = d->u_row_val;
  } else {
    if (copy_any(&d->l_own_row, s->l_own_row, nl) || copy_any(&d->l_own_val, s->l_own_val, nl))
      return ZRVERR_NO_MEMORY;
    d->l_row = d->l_own_row;
    d->l_val = d->l_own_val;
  }
  // Row-wise L.
  if (s->lrow_pos && s->lrow_val) {
    if (copy_any(&d->lrow_pos, s->lrow_pos, s->lrow_len) || copy_any(&d->lrow_val, s->lrow_val, s->lrow_len))
      return ZRVERR_NO_MEMORY;
    d->lrow_len = s->lrow_len;
  } else {
    mem_free(&d->lrow_pos);
    mem_free(&d->lrow_val);
    d->lrow_len = 0;
  }
  if (copy_any(&d->lrow_beg, s->lrow_beg, m) || copy_any(&d->lrow_end, s->lrow_end, m)) return ZRVERR_NO_MEMORY;
  // Column file.
  if (s->u_col_pos && s->u_col_val) {
    if (realloc_array(&d->u_col_pos, s->colfile_len) || realloc_array(&d->u_col_val, s->colfile_len))
      return ZRVERR_NO_MEMORY;
    // Only the used part up to colfile_end is copied, but the full length is allocated, so the
    // target keeps the same room for growth.
    std::memcpy(d->u_col_pos, s->u_col_pos, 4 * (size_t)s->colfile_end);
    std::memcpy(static_cast<void *>(d->u_col_val), s->u_col_val, sizeof(R) * (size_t)s->colfile_end);
    d->colfile_len = s->colfile_len;
  } else {
    mem_free(&d->u_col_pos);
    mem_free(&d->u_col_val);
    d->colfile_len = 0;
  }
  d->colfile_limit = s->colfile_limit;
  // Update file.
  EtaFileT<R, O> *de = &d->etas;
  const EtaFileT<R, O> *se = &s->etas;
  if (se->eta_max < 0) {
    mem_free(&de->eta_target);
    mem_free(&de->eta_beg);
    de->eta_max = -1;
    de->eta_auto = 1;
  } else {
    if (realloc_array(&de->eta_target, se->eta_max + 1) || realloc_array(&de->eta_beg, se->eta_max + 1))
      return ZRVERR_NO_MEMORY;
    de->eta_max = se->eta_max;
    de->eta_auto = se->eta_auto;
    de->eta_beg[0] = 0;
  }
  // The target may already hold a larger entry buffer, which is kept; the limit is raised so that
  // it is not below that capacity.
  de->eta_entry_limit = std::max(se->eta_entry_limit, de->eta_entry_cap);
  if (de->eta_entry_cap < se->eta_entry_cap) {
    O c = std::min(se->eta_entry_cap, de->eta_entry_limit);
    if (realloc_array(&de->eta_pos, c) || realloc_array(&de->eta_val, c)) return ZRVERR_NO_MEMORY;
    de->eta_entry_cap = c;
  }
  if (de->eta_first_len != se->eta_first_len) {
    if (se->eta_first_len <= 0) {
      mem_free(&de->eta_first);
    } else if (realloc_array(&de->eta_first, se->eta_first_len)) {
      return ZRVERR_NO_MEMORY;
    }
    de->eta_first_len = std::max(0, se->eta_first_len);
  }
  de->eta_count = se->eta_count;
  de->eta_unstable = se->eta_unstable;
  if (se->eta_count) {
    // Count plus one elements are copied, since the closing element of eta_beg gives the total:
    // starts 0, 3, 5 with two etas mean 5 entries, and the ticks added are 3 * 2 + 2 * 5 = 16.
    std::memcpy(de->eta_target, se->eta_target, 4 * ((size_t)se->eta_count + 1));
    std::memcpy(de->eta_beg, se->eta_beg, sizeof(O) * ((size_t)se->eta_count + 1));
    std::memcpy(de->eta_first, se->eta_first, 4 * (size_t)se->eta_first_len);
    std::memcpy(de->eta_pos, se->eta_pos, 4 * (size_t)se->eta_beg[se->eta_count]);
    std::memcpy(static_cast<void *>(de->eta_val), se->eta_val, sizeof(R) * (size_t)se->eta_beg[se->eta_count]);
    tick_add(lu_ticks(lp), 3ull * se->eta_count + 2ull * se->eta_beg[se->eta_count]);
  }
  de->eta_last_len = 0;
  de->eta_last_added = 0;
  // The hint now states the capacity really held, replacing what lu_alloc_t may have set.
  lp->eta_cap_hint = de->eta_entry_cap;
  // 22m + 15 for the m-element arrays and the scalars, plus the length of
  // each file copied (row file, row-wise L, column file, separate L).
  tick_add(lu_ticks(lp), 22ull * m + 15 + (uint64_t)s->rowfile_len + (uint64_t)d->lrow_len +
                             (uint64_t)s->colfile_end + (l_in_rowfile ? 0 : (uint64_t)nl));
  return 0;
}

// Reuses the present object only when both build flags and dim agree. A new one is sized from
// lp->cols.m, so the caller must have that equal to the saved dim. On failure the problem is left
// without a factor.
template <class R, class O> static int lu_restore_t(LuProblem *lp, const LuFactorT<R, O> *saved) {
  if (lp->factor && (lp->factor->extended != saved->extended || lp->factor->offsets32 != saved->offsets32)) lu_free(lp);
  if (lp->factor && static_cast<LuFactorT<R, O> *>(lp->factor)->dim != saved->dim) lu_free(lp);
  if (!lp->factor) {
    int st = lu_alloc_t<R, O>(lp);
    if (st) return st;
  }
  int st = lu_copy_record(lp, static_cast<LuFactorT<R, O> *>(lp->factor), saved);
  if (st) lu_free(lp);
  return st;
}

// The templates are defined in a source file, so code elsewhere can link only to the builds
// instantiated here.
#define LU_OBJ_INST(R, O)                                                    \
  template void eta_file_init<R, O>(EtaFileT<R, O> *);                       \
  template int eta_file_alloc<R, O>(EtaFileT<R, O> *, int, int, int);        \
  template int eta_file_size_etas<R, O>(EtaFileT<R, O> *, int, int);         \
  template int eta_file_reserve<R, O>(EtaFileT<R, O> *, int64_t);            \
  template void eta_file_clear<R, O>(EtaFileT<R, O> *);                      \
  template void eta_file_free<R, O>(EtaFileT<R, O> *);                       \
  template void lu_invalidate_t<R, O>(LuFactorT<R, O> *);                    \
  template void lu_free_t<R, O>(LuProblem *);                                \
  template int lu_alloc_t<R, O>(LuProblem *);
LU_INSTANTIATE(LU_OBJ_INST)

// ---------------------------------------------------------------------------
// Dispatch by the object's flags.

void lp_variant_flags(const LuProblem *lp, int *extended, int *offsets32) {
  // An existing object decides before the settings do. Without one, build_extended above 0 selects
  // the extended build and build_offsets of 0 or less selects 32-bit offsets. Either output
  // pointer may be null.
  if (lp->factor) {
    if (extended) *extended = lp->factor->extended;
    if (offsets32) *offsets32 = lp->factor->offsets32;
    return;
  }
  if (extended) *extended = lp->build_extended > 0 ? 1 : 0;
  if (offsets32) *offsets32 = lp->build_offsets <= 0 ? 1 : 0;
}

int lu_alloc(LuProblem *lp) {
  if (!lp) return ZRVERR_NULL_POINTER;
  int e, o;
  lp_variant_flags(lp, &e, &o);
  // The tag serves only for its type, from which the value and offset types are taken.
  return with_build_flags(e, o, [&](auto *tag) {
    using B = LuBuildOf<std::remove_pointer_t<decltype(tag)>>;
    return lu_alloc_t<typename B::Real, typename B::Off>(lp);
  });
}

void lu_free(LuProblem *lp) {
  if (!lp || !lp->factor) return;
  with_build(lp->factor, [&](auto *f) {
    using B = LuBuildOf<std::remove_pointer_t<decltype(f)>>;
    lu_free_t<typename B::Real, typename B::Off>(lp);
  });
}

void lu_invalidate(LuProblem *lp) {
  if (!lp || !lp->factor) return;
  with_build(lp->factor, [](auto *f) { lu_invalidate_t(f); });
}

void lu_invalidate_soft(LuProblem *lp) {
  if (!lp || !lp->factor) return;
  with_build(lp->factor, [](auto *f) {
    // A kept factorization loses only its factored word; its files and etas stay in place, and
    // factor_kept still reports them.
    if (f->factor_kept)
      f->factored = 0;
    else
      lu_invalidate_t(f);
  });
}

void lu_keep_factor(LuProblem *lp) {
  if (!lp || !lp->factor) return;
  // Copies the current state, so a call on an object that is not factored also clears an earlier
  // kept mark.
  with_build(lp->factor, [](auto *f) { f->factor_kept = f->factored; });
}

int lp_has_factor(const LuProblem *lp) {
  return lp && lp->factor && with_build(lp->factor, [](auto *f) { return f->factored; });
}
int lp_has_kept_factor(const LuProblem *lp) {
  return lp && lp->factor && with_build(lp->factor, [](auto *f) { return f->factor_kept; });
}

static double next_random(LuProblem *lp) {
  if (lp->env) return rand_next_double(lp->env);
  // Without an environment: a generator of the problem's own.
  uint64_t x = lp->rand_state;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  lp->rand_state = x;
  // The top 53 bits are scaled by 2^-53, which gives a value from 0 up to but not including 1.
  return static_cast<double>((x * 0x2545F4914F6CDD1Dull) >> 11) * (1.0 / 9007199254740992.0);
}

// Answers 0 when no update has been made since there is nothing to gain. Random numbers are drawn
// only in some branches, so a changed condition also shifts the sequence seen by later callers.
int lu_should_refactor(LuProblem *lp) {
  if (!lp || !lp->factor) return 0;
  return with_build(lp->factor, [&](auto *f) {
    int u = f->update_count, yes;
    if (u == 0) return 0;
    if (f->forced_refactors < 20)
      yes = u >= 2 ? 1 : next_random(lp) > 0.5;
    else
      yes = next_random(lp) > 0.95;
    // Only a yes with fewer than 20 updates counts towards the limit of 20; a refresh or a reset
    // sets the counter back to 0.
    if (yes && u < 20) f->forced_refactors++;
    return yes;
  });
}

void lu_set_unit_leaving_row(LuFactorBase *b, int c) {
  with_build(b, [&](auto *f) {
    using R = std::remove_reference_t<decltype(f->diag_inv[0])>;
    // Goes from column to elimination step to position, so the step maps must be current. The
    // vector then has the single entry 1 there; leaving_row_col is not set.
    int p = f->ustep_pos[f->col_ustep[c]];
    f->leaving_row.count = 1;
    f->leaving_row.indices[0] = p;
    f->leaving_row.values[0] = R(1);
  });
}

int lu_switch_to_extended(LuProblem *lp) {
  int o;
  // Read before the free: afterwards the answer would come from the settings, and an object with
  // 64-bit offsets could return with 32-bit ones.
  lp_variant_flags(lp, nullptr, &o);
  if (lp->factor && !lp->factor->extended) lu_free(lp);
  // If the object was already extended it was not freed, and this call refreshes it.
  int st = o ? lu_alloc_t<long double, int32_t>(lp) : lu_alloc_t<long double, int64_t>(lp);
  // A row copy whose values could not be widened is reported: pricing must
  // not go on with it. The new factor object stays set up.
  if (st == 0 && lp->pricing.widen && lp->pricing.widen(lp->pricing.handle) != 0)
    st = ZRVERR_NO_MEMORY;
  return st;
}

int lu_switch_to_wide_offsets(LuProblem *lp) {
  int e;
  // The value type is read before the object is freed, so an extended factor stays extended when
  // its offsets become wide.
  lp_variant_flags(lp, &e, nullptr);
  if (lp->factor && lp->factor->offsets32) lu_free(lp);
  return e ? lu_alloc_t<long double, int64_t>(lp) : lu_alloc_t<double, int64_t>(lp);
}

int lu_restore_from_copy(LuProblem *lp, const LuFactorBase *saved) {
  if (!lp || !saved) return ZRVERR_NULL_POINTER;
  // The const is cast away only because with_build takes a non-const pointer; lu_restore_t
  // receives the saved object as const again.
  return with_build(const_cast<LuFactorBase *>(saved), [&](auto *s) { return lu_restore_t(lp, s); });
}

int64_t lu_get_basis_nnz(const LuFactorBase *b) {
  return with_build(const_cast<LuFactorBase *>(b), [](auto *f) { return (int64_t)f->basis_nnz; });
}
int64_t lu_get_factor_nnz(const LuFactorBase *b) {
  return with_build(const_cast<LuFactorBase *>(b), [](auto *f) { return (int64_t)f->factor_nnz; });
}

// ---------------------------------------------------------------------------
// The factor object as the problem object sees it: release and invalidation
// by build, the two state words, and the factorization's view of a problem.
// The problem's factor field holds the object of one build, whose first
// words are the build flags, the factored word and the kept word.
namespace {

LuFactorBase *base_of(const LuFactor *f) {
  return reinterpret_cast<LuFactorBase *>(const_cast<LuFactor *>(f));
}

} // namespace

void lp_factor_free(Problem *lp) {
  if (!lp || !lp->factor) return;
  LuProblem view;
  // lu_free_t reads nothing but the factor pointer, so a view with that one field set is enough.
  view.factor = base_of(lp->factor);
  with_build(view.factor, [&view](auto *f) {
    using B = LuBuildOf<std::remove_pointer_t<decltype(f)>>;
    lu_free_t<typename B::Real, typename B::Off>(&view);
  });
  // The release cleared the pointer in the local view only; the problem's own pointer must be
  // cleared here or it would name freed memory.
  lp->factor = nullptr;
}

void lp_factor_invalidate(Problem *lp) {
  if (!lp || !lp->factor) return;
  with_build(base_of(lp->factor), [](auto *f) { lu_invalidate_t(f); });
}

// Drops the leaving row and the spike while the factorization and its etas stay valid.
void lu_clear_held_vectors(LuFactorBase *b) {
  if (!b) return;
  with_build(b, [](auto *f) {
    f->leaving_row.count = 0;
    f->leaving_row_col = -1;
    f->spike.count = 0;
  });
}

int lu_update_count(const LuFactorBase *f) {
  return f ? with_build(const_cast<LuFactorBase *>(f), [](auto *x) { return x->update_count; }) : 0;
}

int lu_factor_is_factored(const LuFactor *f) {
  return f && with_build(base_of(f), [](auto *x) { return x->factored != 0; });
}

// The settings the factorization reads, from the environment it works for.
void lu_view_use_env(LuProblem *view, Environment *env) {
  view->env = env;
  // Without an environment the settings already in the view stay as they are.
  if (!env) return;
  view->reinv = kParamReinv.get(env);
  view->advind = kParamAdvind.get(env);
  view->build_extended = kParamNoExtended.get(env);
  view->build_offsets = kParamBuildOffsets.get(env);
  view->header_sort = kParamHeaderSort.get(env);
  view->poll_termination = kParamPollTermination.get(env);
  view->simdisplay = kParamSimdisplay.get(env);
  view->eprhs = kParamEprhs.get(env);
}

// The factorization's view of a problem: the matrix with the slack columns
// of its inequality rows, the sizes kept in its model data, and its factor
// object. The caller copies the sizes back with lu_problem_view_store.
int lu_problem_view(Problem *lp, LuProblem *view) {
  if (!lp || !lp->data) return ZRVERR_NO_PROBLEM;
  // The view shares the problem's arrays and copies none of them, so writes through it change the
  // problem and it must not outlive those arrays.
  LpData *d = lp->data;
  view->env = lp->env;
  view->problem = lp;
  view->cols.m = d->nrows;
  view->cols.n = d->ncols_total;
  view->cols.n_user = d->ncols;
  view->cols.beg = d->matbeg;
  view->cols.cnt = d->matcnt;
  view->cols.idx = d->matind;
  view->cols.val = d->matval;
  view->cols.n_slack = d->ncols_slack - d->ncols_total;
  // Unit columns appended during a run follow the slacks up to the column end.
  view->cols.n_extra = std::max(d->ref_cols, d->ncols_slack) - d->ncols_total;
  view->cols.extra_row = d->ineq_rows;
  view->cols.extra_coef = d->ineq_coef;
  view->cols.extra_cap = d->rowcap;
  view->row_file_factor = d->row_file_mul;
  view->col_file_factor = d->col_file_mul;
  view->eta_cap_hint = d->update_file_capacity;
  view->u_col_extra = d->u_update_allowance;
  view->senses = d->sense;
  view->rhs = d->rhs;
  view->factor = base_of(lp->factor);
  view->col_names = d->colname;
  view->row_names = d->rowname;
  view->lb = d->lb;
  view->ub = d->ub;
  lu_view_use_env(view, lp->env);
  // The basis and the values of the solution record.
  if (SolutionRecord *s = lp->solution) {
    view->header = s->head;
    view->status = s->status_all;
    view->x_basic = s->basic_x;
    view->cost_basic = s->basic_cost;
    view->lb_basic = s->basic_lower;
    view->ub_basic = s->basic_upper;
    view->duals_current = s->duals_current;
    view->iterations = s->itcnt;
    // This and the next field are passed by address, so a new value stored through the view lands
    // in the record itself.
    view->superbasic_values = &s->superbasic_primal;
    view->position_list = &s->superbasic_dual;
    view->reduced_costs = s->dj;
    view->duals = s->pi;
  }
  return 0;
}

void lu_problem_view_store(Problem *lp, const LuProblem *view) {
  if (!lp || !lp->data) return;
  LpData *d = lp->data;
  d->row_file_mul = view->row_file_factor;
  d->col_file_mul = view->col_file_factor;
  d->update_file_capacity = view->eta_cap_hint;
  d->u_update_allowance = view->u_col_extra;
  // The object may have been replaced or freed while the view was in use, so the pointer is
  // written back even when it is null.
  lp->factor = reinterpret_cast<LuFactor *>(view->factor);
  if (lp->factor) lu_attach_record(lp);
  // The column count is taken back only if the view still uses the problem's own slack arrays.
  // With 10 columns and n_extra 6 it restores ref_cols to 16.
  if (view->cols.extra_row == d->ineq_rows) d->ref_cols = d->ncols_total + view->cols.n_extra;
  // The flag describes the duals for one basis header, so it is taken back only when the view
  // still has the record's header.
  if (SolutionRecord *s = lp->solution; s && view->header == s->head) s->duals_current = view->duals_current;
}
