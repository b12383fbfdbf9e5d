// The MIP parts of a problem's model data as a whole: the problem type that
// follows them, removing them, copying them into a clone, and the calls that
// reach the search's record through the operations the MIP layer installs.
#include "model/mipparts.h"

#include "model/edit.h"
#include "model/extrarows.h"
#include "runtime/nameset.h"

const MipRecordOps *mip_record_ops = nullptr;

int lp_mip_record_ensure(Environment *env, Problem *lp) {
  if (lp->mip || !mip_record_ops) return 0;
  return mip_record_ops->create(env, lp);
}

void lp_mip_record_free(Environment *env, Problem *lp) {
  if (lp->mip && mip_record_ops) mip_record_ops->free(env, lp);
}

void lp_mip_record_free_solve_state(Environment *env, Problem *lp) {
  if (lp->mip && mip_record_ops) mip_record_ops->free_solve_state(env, lp);
}

void lp_mip_record_release_shared_mutex(Problem *lp) {
  if (lp->mip && mip_record_ops) mip_record_ops->release_shared_mutex(lp->mip);
}

void lp_mip_record_del_cols(Problem *lp, int32_t first, int32_t last, const int32_t *map, TickCounter *ticks) {
  if (lp->mip && mip_record_ops) mip_record_ops->del_cols(lp, first, last, map, ticks);
}

int mipdata_change_problem_type(Environment *env, Problem *lp, int type, void *) {
  if (type == lp->probtype) return 0;
  if (type < 0 || type > 13 || ((PROBTYPE_FIXED_MASK >> type) & 1u) || type == 2 || type == 6)
    return ZRVERR_UNSUPPORTED;
  lp_invalidate_for_change(env, lp, 28);
  LpData *d = lp->data;
  int mip = type == 1 || type == 7 || type == 11;
  if (!mip) {
    if (d->ctype) {
      lp_mip_record_free(env, lp);
      mipdata_free_lp_mip_parts(env, lp);
    }
  } else if (!d->ctype) {
    int st = mipdata_create_ctype(env, lp);
    if (st) return st;
  }
  lp->probtype = type;
  lp_invalidate_for_change(env, lp, 61);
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

