// The MipData record of a problem and the MIP parts of its LpData: creation
// and release, the column-type array, removing and cloning the MIP parts.
#include "mip/mipdata.h"

#include <cstddef>
#include <cstring>

#include "model/extrarows.h"
#include "model/edit.h"
#include "model/neighbours.h"
#include "runtime/mt/team.h"
#include "runtime/nameset.h"

namespace {

int init_record(Environment *env, MipData **out) {
  *out = nullptr;
  auto *mip = static_cast<MipData *>(mem_calloc(1, sizeof(MipData)));
  if (!mip) return ZRVERR_NO_MEMORY;
  int size = env ? team_size(env) : 1;
  mip->thread_count = size > 0 ? size : 1;
  if (pthread_mutex_init(&mip->mutex, nullptr) != 0) {
    mem_free(&mip);
    return 1234;
  }
  mip->own_mutex = &mip->mutex;
  *out = mip;
  return 0;
}

}  // namespace

int mipdata_create(Environment *env, Problem *lp) {
  if (!lp_is_valid(lp)) return ZRVERR_NULL_POINTER;
  mipdata_free(env, lp);
  return init_record(env, &lp->mip);
}

int mipdata_create_clone(Environment *env, MipData **out) {
  if (!out) return ZRVERR_NULL_POINTER;
  return init_record(env, out);
}

void mipdata_order_free(PriorityOrder **order) {
  if (!order || !*order) return;
  mem_free(&(*order)->columns);
  mem_free(&(*order)->priorities);
  mem_free(&(*order)->directions);
  mem_free(order);
}

int mipdata_order_create_empty(PriorityOrder **out) {
  *out = static_cast<PriorityOrder *>(mem_calloc(1, sizeof(PriorityOrder)));
  return *out ? 0 : ZRVERR_NO_MEMORY;
}

// The symmetry detection owns the contents of a symmetry record; until it
// exists a record is released as one block.
void mipdata_release_symmetry(MipData *mip) {
  if (!mip) return;
  if (mip->parent_mutex) {
    pthread_mutex_lock(mip->parent_mutex);
    // The parent record starts with the fields of this one; its mutex sits
    // at the same offset, so the record is found from the mutex address.
    auto *parent = reinterpret_cast<MipData *>(reinterpret_cast<char *>(mip->parent_mutex) -
                                               offsetof(MipData, mutex));
    --parent->sharers;
    pthread_mutex_unlock(mip->parent_mutex);
    mip->parent_mutex = nullptr;
    mip->sharers = 0;
  } else {
    mem_free(&mip->symmetry);
  }
  mip->symmetry = nullptr;
  mip->symmetry_view = nullptr;
}

void mipdata_replace_symmetry(MipData *mip, SymmetryRecord *symmetry) {
  if (!mip) return;
  mipdata_release_symmetry(mip);
  mip->symmetry = mip->symmetry_view = symmetry;
}

void mipdata_free(Environment *env, Problem *lp) {
  if (!lp_is_valid(lp) || !lp->mip) return;
  mipdata_solve_state_free(env, lp);
  MipData *mip = lp->mip;
  // The control record, column classes and MIP starts are made by the
  // search; none of them is created in this build, so they are blocks.
  mem_free(&mip->control);
  mem_free(&mip->col_classes);
  mipdata_order_free(&mip->order);
  mem_free(&mip->starts);
  mipdata_release_symmetry(mip);
  if (mip->own_mutex == &mip->mutex) pthread_mutex_destroy(&mip->mutex);
  mem_free(&lp->mip);
}

// ---------------------------------------------------------------------------
// Column types.
int mipdata_install_ctype(Environment *env, Problem *lp, char *ctype) {
  LpData *d = lp->data;
  if (d->ctype && d->ctype != ctype) mem_free(&d->ctype);
  d->ctype = ctype;
  int32_t n = 0;
  for (int32_t j = 0; j < d->ncols; ++j) n += ctype[j] != 'C';
  for (int32_t j = d->ncols; j < d->ncols_total; ++j) ctype[j] = 'C';
  d->nint = n;
  lp_invalidate_for_change(env, lp, 9);
  lp_update_type(lp);
  return 0;
}

int mipdata_create_ctype(Environment *, Problem *lp) {
  LpData *d = lp->data;
  int64_t cap = d->colcap;
  if (cap < d->ncols_total) cap = d->ncols_total;
  if (cap < 0 || cap > INT32_MAX) return ZRVERR_NO_MEMORY;
  char *c = static_cast<char *>(mem_alloc(static_cast<uint64_t>(cap > 0 ? cap : 1)));
  if (!c) return ZRVERR_NO_MEMORY;
  memset(c, 'C', static_cast<size_t>(cap > 0 ? cap : 1));
  mem_free(&d->ctype);
  d->ctype = c;
  d->nint = 0;
  return 0;
}

void mipdata_free_lp_mip_parts(Environment *env, Problem *lp) {
  if (!lp_is_valid(lp)) return;
  LpData *d = lp->data;
  mipdata_sos_record_free(&d->sos);
  // General constraints and indicators have no store of their own in this
  // build: a present record is one block.
  if (d->gc) mem_free(&d->gc);
  if (d->indicators) mem_free(&d->indicators);
  usercut_free(env, lp);
  lazy_free(env, lp);
  mem_free(&d->ctype);
  d->nint = 0;
}

int mipdata_clone_mip_parts(Environment *env, Problem *target, Problem *source) {
  if (!lp_is_mip(source)) return 0;
  const LpData *s = source->data;
  int st = 0;
  if (s->ctype) {
    st = mipdata_copy_ctype(env, target, s->ctype);
    if (st) return st;
  }
  const SosStore *sos = s->sos;
  if (sos && sos->count > 0) {
    st = lp_flush_pending(env, target);
    if (!st && !target->data->ctype) st = mipdata_create_ctype(env, target);
    if (!st) {
      lp_invalidate_for_change(env, target, 11);
      st = mipdata_check_sos(env, target->data->ncols, sos->count, sos->begins[sos->count], sos->types,
                             sos->begins, sos->members, sos->weights);
    }
    if (!st)
      st = mipdata_store_sos(env, target, sos->count, sos->begins[sos->count], sos->types, sos->begins,
                             sos->members, sos->weights, sos->names ? nameset_names(sos->names) : nullptr);
    if (st) {
      if (target->mip) mipdata_sos_record_free(&target->data->sos);
      return st;
    }
  }
  // User cuts and lazy constraints, each with its names.
  struct RowSets {
    ExtraRowSet *LpData::*slot;
    int letter;
  } sets[] = {{&LpData::user_cuts, EXTRAROWS_USERCUT_LETTER}, {&LpData::lazy_cons, EXTRAROWS_LAZY_LETTER}};
  for (const RowSets &k : sets) {
    const ExtraRowSet *r = s->*k.slot;
    if (!r || r->count <= 0) continue;
    extrarows_destroy(&(target->data->*k.slot));
    st = extrarows_append(env, &(target->data->*k.slot), k.letter, target->data->ncols, r->count,
                          r->row_starts[r->count], r->rhs, r->sense, r->row_starts, r->col_index, r->values,
                          r->names ? nameset_names(r->names) : nullptr);
    if (st) return st;
  }
  return 0;
}

void mipdata_del_cols(Problem *lp, int32_t, int32_t, const int32_t *map, TickCounter *ticks) {
  if (!lp->mip || !lp->mip->order || !map) return;
  PriorityOrder *o = lp->mip->order;
  const int32_t n = lp->data->ncols;
  int32_t k = 0;
  for (int32_t q = 0; q < o->count; ++q) {
    int32_t j = o->columns[q];
    if (j < 0 || j >= n || map[j] < 0) continue;
    o->columns[k] = map[j];
    if (o->priorities) o->priorities[k] = o->priorities[q];
    if (o->directions) o->directions[k] = o->directions[q];
    ++k;
  }
  tick_add(ticks, static_cast<uint64_t>(o->count));
  o->count = k;
}
