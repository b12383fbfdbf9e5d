// The second presolve of a presolved MIP (see mip_represolve.h).
//
// P's presolve record V maps P to its reduced problem R. R is presolved once
// more, which gives R a record W mapping R to a new reduced problem E. What
// the search learned on R (cuts, cliques, implications, conflicts) is
// crushed into E's columns, and then W is folded into V: V's column and row
// maps are composed with W's, W's value stack is renumbered into V's
// extended column space and put on top of V's, and every cache of V is
// emptied, since it described the old maps. R and W are freed; E becomes
// V's reduced problem.
#include "mip/presolve/mip_represolve.h"

#include <cmath>
#include <cstring>

#include "mip/conflict/conflict_transfer.h"
#include "mip/data/mip_data.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/presolve/mip_presolve.h"
#include "mip/prop/clique_table.h"
#include "mip/prop/implication_table.h"
#include "mip/prop/row_strengthening.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/driver/presolve.h"
#include "presolve/postsolve/postsolve_records.h"
#include "presolve/working/column_lattice.h"
#include "runtime/checks.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "runtime/limits.h"

namespace {

// An implication within this distance of E's bound tells nothing new.
constexpr double kImplicationSlack = 1e-6;
// Bounds at or beyond this magnitude count as infinite for implications.
constexpr double kImplicationInfinite = 1e10;
// The kinds of clique the rows of a problem give again; cliques of these
// kinds are found anew on E and are not carried.
constexpr int32_t kFirstCarriedCliqueKind = CLIQUE_KIND_PROBING;

// The solve record of a problem, or null.
MipSolveRecord *solve_record(const Problem *lp) { return lp && lp->mip ? lp->mip->solve : nullptr; }

bool set_has_cuts(const CutPoolSet *set) {
  if (!set) return false;
  return cutpool_list_count(cutpool_set_active_list(set)) > 0 || cutpool_live_count(set->shared) > 0;
}

bool cut_is_live(const Cut *cut) { return cut && cut->tag >= 0; }

// E's MIP data and a solve record made from R's (kept when E has one).
int give_solve_record(Environment *env, Problem *e, const Problem *r) {
  if (!e->mip)
    if (int st = mipdata_create(env, e)) return st;
  if (int st = mipdata_solve_state_setup(env, e, 0, 1, solve_record(r))) return st;
  return e->mip->solve ? 0 : ZRVERR_NO_MEMORY;
}

// What carrying a cut needs: R (with W) to crush through, E's column data
// and work arrays of E's column count.
struct CutCarry {
  Environment *env;
  Problem *r;
  const Problem *e;
  int32_t *ind;
  double *val;
};

// Crushes one cut of R into E's columns and strengthens an 'L' row. *keep
// false when the cut cannot be expressed in E or nothing of it remains.
int crush_cut(const CutCarry *c, const Cut *cut, int32_t *nnz, double *rhs, bool *keep) {
  *keep = false;
  double offset = 0.0;
  int st = crush_form(c->env, c->r, cut->nnz, cut->indices, cut->values, nnz, &offset, c->ind, c->val, 1);
  if (st == ZRVERR_CANNOT_CRUSH_FORM) return 0;
  if (st) return st;
  *rhs = cut->rhs - offset;
  if (cut->sense == 'L') {
    const LpData *d = c->e->data;
    st = mippre_tighten_row(c->env, d->ctype, d->lb, d->ub, ROW_STRENGTHEN_ROUNDING, nnz, rhs, c->ind, c->val,
                            nullptr, nullptr);
    if (st) return st;
  }
  *keep = *nnz > 0;
  return 0;
}

int carry_cut_to_set(const CutCarry *c, CutPoolSet *target, const Cut *cut) {
  int32_t nnz = 0;
  double rhs = 0.0;
  bool keep = false;
  if (int st = crush_cut(c, cut, &nnz, &rhs, &keep)) return st;
  if (!keep) return 0;
  int32_t duplicate = 0, slot = 0;
  return cutpool_set_add_cut(c->env, target, 0, cut->type, cut->tag, nnz, static_cast<CutSense>(cut->sense), rhs,
                             c->ind, c->val, &duplicate, &slot);
}

int carry_cut_to_pool(const CutCarry *c, CutPool *target, const Cut *cut) {
  int32_t nnz = 0;
  double rhs = 0.0;
  bool keep = false;
  if (int st = crush_cut(c, cut, &nnz, &rhs, &keep)) return st;
  if (!keep) return 0;
  int32_t duplicate = 0, slot = 0;
  return cutpool_add_cut(c->env, target, cut->type, cut->tag, nnz, static_cast<CutSense>(cut->sense), rhs, c->ind,
                         c->val, &duplicate, &slot);
}

// R's cut-pool set (its active list, else its shared pool's live cuts) and
// its auxiliary pool into E's solve record.
int carry_cuts(Environment *env, Problem *r, Problem *e) {
  const int32_t n = e->data->ncols;
  MemArray<int32_t> ind(n);
  MemArray<double> val(n);
  if (!ind.data || !val.data) return ZRVERR_NO_MEMORY;
  if (int st = give_solve_record(env, e, r)) return st;
  MipSolveRecord *er = e->mip->solve;
  const MipSolveRecord *rr = solve_record(r);
  const CutCarry c{env, r, e, ind.data, val.data};
  if (rr->cut_pools && set_has_cuts(rr->cut_pools)) {
    if (!er->cut_pools)
      if (int st = cutpool_set_create(env, e->data->nrows, 1, &er->cut_pools)) return st;
    const CutIndexList *active = cutpool_set_active_list(rr->cut_pools);
    const int32_t listed = cutpool_list_count(active);
    if (listed > 0) {
      for (int32_t k = 0; k < listed; ++k) {
        Cut *cut = nullptr;
        if (cutpool_list_get_cut(active, k, &cut) || !cut_is_live(cut)) continue;
        if (int st = carry_cut_to_set(&c, er->cut_pools, cut)) return st;
      }
    } else {
      const CutPool *shared = rr->cut_pools->shared;
      for (int32_t s = 0; shared && s < shared->count; ++s) {
        Cut *cut = nullptr;
        if (cutpool_get_cut(shared, s, &cut) || !cut_is_live(cut)) continue;
        if (int st = carry_cut_to_set(&c, er->cut_pools, cut)) return st;
      }
    }
  }
  const CutPool *aux = rr->user_cut_pool;
  if (cutpool_live_count(aux) > 0) {
    if (!er->user_cut_pool)
      if (int st = cutpool_create(env, cutpool_live_count(aux), cutpool_live_nonzeros(aux), 1, 1, nullptr,
                                  &er->user_cut_pool))
        return st;
    for (int32_t s = 0; s < aux->count; ++s) {
      Cut *cut = nullptr;
      if (cutpool_get_cut(aux, s, &cut) || !cut_is_live(cut) || cut->nnz < 1) continue;
      if (int st = carry_cut_to_pool(&c, er->user_cut_pool, cut)) return st;
    }
  }
  return 0;
}

// One literal of R through R's crush map: *out the literal over E's column,
// 0 when the literal drops out, false when the clique cannot be carried.
bool translate_literal(const Problem *r, const int32_t *map, int32_t literal, int32_t *out) {
  const int32_t j = clique_literal_column(literal);
  if (j < 0 || j >= r->data->ncols) return false;
  const int32_t code = map[j];
  if (code >= 0) {
    *out = clique_literal_of(code, clique_literal_plain(literal));
    return true;
  }
  if (code != CRUSH_AT_LOWER && code != CRUSH_AT_UPPER) return false;
  *out = 0;
  return crush_user_bound(r, j, code == CRUSH_AT_LOWER) == 0.0;
}

int carry_cliques(Environment *env, Problem *r, Problem *e) {
  const CliqueTable *source = solve_record(r)->cliques;
  if (source->base) source = source->base;
  if (int st = give_solve_record(env, e, r)) return st;
  MipSolveRecord *er = e->mip->solve;
  TickCounter *ticks = lp_ticks(env);
  const int32_t n = e->data->ncols;
  if (!er->cliques)
    if (int st = clique_table_create(&er->cliques, n, 0, ticks)) return st;
  int32_t *map = nullptr;
  if (int st = crush_get_maps(r, &map, nullptr, ticks)) return st;
  int32_t longest = 0;
  for (int32_t i = 0; i < source->clique_count; ++i)
    if (source->clique_sizes[i] > longest) longest = source->clique_sizes[i];
  MemArray<int32_t> literals(longest);
  if (!literals.data) return ZRVERR_NO_MEMORY;
  for (int32_t i = 0; i < source->clique_count; ++i) {
    const int32_t size = source->clique_sizes[i];
    if (source->clique_kinds[i] < kFirstCarriedCliqueKind || size < 1 || !source->clique_literals[i]) continue;
    int32_t kept = 0;
    bool whole = true;
    for (int32_t k = 0; k < size && whole; ++k) {
      int32_t literal = 0;
      whole = translate_literal(r, map, source->clique_literals[i][k], &literal);
      if (whole && literal != 0) literals.data[kept++] = literal;
    }
    if (!whole || kept < 2) continue;
    if (int st = clique_table_add(er->cliques, kept, literals.data, source->clique_kinds[i], nullptr, ticks))
      return st;
  }
  return clique_table_compact(er->cliques, e->data->lb, e->data->ub, ticks);
}

bool is_binary(const LpData *d, int32_t j) {
  const char t = d->ctype ? d->ctype[j] : 'C';
  return t == 'B' || (t == 'I' && d->lb[j] >= 0.0 && d->ub[j] <= 1.0);
}

int carry_implications(Environment *env, Problem *r, Problem *e) {
  const ImplicationTable *source = impl_table_of(solve_record(r));
  if (int st = give_solve_record(env, e, r)) return st;
  MipSolveRecord *er = e->mip->solve;
  const LpData *d = e->data;
  if (!impl_table_of(er))
    if (int st = impl_table_create_shared(env, er, d->nrows, d->ncols)) return st;
  ImplicationTable *target = impl_table_of(er);
  if (!target) return ZRVERR_NO_MEMORY;
  int32_t *map = nullptr;
  if (int st = crush_get_maps(r, &map, nullptr, lp_ticks(env))) return st;
  const int32_t rn = r->data->ncols;
  for (int64_t k = 0; k < source->entry_count; ++k) {
    int32_t premise = -1, value = 0, implied = -1;
    char sense = 0;
    double bound = 0.0;
    uint32_t tag = 0;
    impl_get_entry(source, k, &premise, &value, &implied, &sense, &bound, &tag);
    if (premise < 0 || premise >= rn || implied < 0 || implied >= rn) continue;
    const int32_t b = map[premise], o = map[implied];
    if (b < 0 || o < 0 || !is_binary(d, b) || is_binary(d, o)) continue;
    if (sense == 'U' && (bound >= d->ub[o] - kImplicationSlack || d->ub[o] >= kImplicationInfinite)) continue;
    if (sense == 'L' && (bound <= d->lb[o] + kImplicationSlack || d->lb[o] <= -kImplicationInfinite)) continue;
    if (sense != 'U' && sense != 'L') continue;
    const char type = d->ctype ? d->ctype[o] : 'C';
    if (int st = impl_add(target, d->lb, d->ub, b, o, type, bound, sense, value, tag)) return st;
  }
  return 0;
}

// Room for n entries in a map of *capacity entries (kept contents).
int grow_map(int32_t **map, int32_t *capacity, int32_t n) {
  if (n <= *capacity && *map) return 0;
  auto *grown = static_cast<int32_t *>(mem_realloc(*map, static_cast<uint64_t>(n > 1 ? n : 1) * sizeof(int32_t)));
  if (!grown) return ZRVERR_NO_MEMORY;
  *map = grown;
  *capacity = n;
  return 0;
}

// Every cache of the record: the maps, the fixed values, the form record
// lists and the arrays of the work slots are built again on first use.
void empty_caches(PresolveData *v) {
  mem_free(&v->crush_form_list);
  v->crush_form_count = -1;
  mem_free(&v->uncrush_form_list);
  v->uncrush_form_count = -1;
  mem_free(&v->crush_map);
  mem_free(&v->reverse_col_map);
  mem_free(&v->fixed_values);
  for (int32_t t = 0; t < v->thread_count; ++t) {
    if (v->slot_dense) mem_free(&v->slot_dense[t]);
    if (v->slot_index) mem_free(&v->slot_index[t]);
  }
  mem_free(&v->slot_dense);
  mem_free(&v->slot_index);
  v->thread_count = 0;
}

// Renumbers a record of W's value stack into V's extended column space.
void renumber_record(LightPostsolveRecord *rec, const int32_t *inverse) {
  rec->col = inverse[rec->col];
  if (rec->count < 1) return;
  if (rec->ind[0] == PSL_SPLIT_MERGED || rec->ind[0] == PSL_SPLIT_SHIFTED) {
    rec->ind[2] = inverse[rec->ind[2]];
    return;
  }
  for (int32_t k = 0; k < rec->count; ++k)
    if (rec->ind[k] >= 0) rec->ind[k] = inverse[rec->ind[k]];
}

// A column the second presolve fixed at a bound of R keeps that code in the
// composed map, but the code reads the bound of V's own problem (or, for an
// added column, a working bound that no longer exists). A plain fixing at R's
// bound on top of the stack gives the column its value before any record of
// W reads it, exactly as uncrushing through W does. The records are taken
// from V's pool here and linked once nothing can fail any more; *count of
// them go to out (room for every column of V).
int take_fixings(PresolveData *v, const PresolveData *w, const Problem *r, const int32_t *from, int32_t width,
                 LightPostsolveRecord **out, int32_t *count) {
  const int32_t rn = r->data->ncols;
  *count = 0;
  for (int32_t i = 0; i < width; ++i) {
    const int32_t c = from[i];
    if (c < 0) continue;
    const int32_t code = w->col_status[c];
    if (code != CRUSH_AT_LOWER && code != CRUSH_AT_UPPER) continue;
    double value = 0.0;
    if (c < rn) value = crush_user_bound(r, c, code == CRUSH_AT_LOWER);
    else if (w->col_lb && w->col_ub) value = code == CRUSH_AT_LOWER ? w->col_lb[c] : w->col_ub[c];
    auto *rec = static_cast<LightPostsolveRecord *>(presolve_alloc_record(v, 0, 1));
    if (!rec) return ZRVERR_NO_MEMORY;
    rec->col = i;
    rec->count = -1;
    rec->value = value;
    out[(*count)++] = rec;
  }
  return 0;
}

// Folds W (R's record) into V (P's record) and makes E V's reduced problem.
// Everything that can fail comes first, so that a failure leaves V as it was.
int fold_records(Environment *env, Problem *p, Problem *r) {
  PresolveData *v = p->presolve, *w = r->presolve;
  TickCounter *ticks = lp_ticks(env);
  const int32_t g = v->col_count, m0 = v->row_count;
  const int32_t width = g + w->cols_added, rows = m0 + w->rows_added;
  if (int st = grow_map(&v->col_status, &v->col_capacity, width)) return st;
  if (int st = grow_map(&v->row_status, &v->row_capacity, rows)) return st;
  if (v->col_lattice)
    if (int st = prop_lattice_resize(v->col_lattice, width, ticks)) return st;
  MemArray<int32_t> inverse(w->col_count);
  MemArray<int32_t> from(width);
  MemArray<LightPostsolveRecord *> fixings(width);
  if (!inverse.data || !from.data || !fixings.data) return ZRVERR_NO_MEMORY;
  // Per extended column of V its column in W's space: the reduced column it
  // maps to, or for a column the second presolve added its index there.
  for (int32_t i = 0; i < g; ++i) {
    const int32_t c = v->col_status[i];
    from.data[i] = c >= 0 && c < w->col_count ? c : -1;
  }
  for (int32_t i = g; i < width; ++i) from.data[i] = w->col_count - w->cols_added + (i - g);
  int32_t fixing_count = 0;
  if (int st = take_fixings(v, w, r, from.data, width, fixings.data, &fixing_count)) return st;

  // Columns and rows the second presolve added.
  for (int32_t i = g; i < width; ++i) v->col_status[i] = from.data[i];
  for (int32_t i = m0; i < rows; ++i) v->row_status[i] = w->row_count - w->rows_added + (i - m0);
  v->cols_added += w->cols_added;
  v->col_count = width;
  v->rows_added += w->rows_added;
  v->row_count = rows;
  empty_caches(v);

  for (int32_t c = 0; c < w->col_count; ++c) inverse.data[c] = -1;
  for (int32_t i = 0; i < width; ++i)
    if (from.data[i] >= 0) inverse.data[from.data[i]] = i;
  // What the second presolve learned of the columns' lattices.
  if (v->col_lattice && w->col_lattice)
    for (int32_t i = 0; i < width; ++i) {
      const int32_t c = from.data[i];
      if (c < 0 || c >= w->col_lattice->count) continue;
      int changed = 0, conflict = 0;
      prop_lattice_merge(env, v->col_lattice, i, &changed, &conflict, prop_lattice_step(w->col_lattice, c),
                         prop_lattice_offset(w->col_lattice, c));
    }

  // W's value stack, renumbered, goes on top of V's with its storage, and
  // the fixings at R's bounds on top of both.
  LightPostsolveRecord *last = nullptr;
  uint64_t work = 0;
  for (LightPostsolveRecord *rec = w->light_stack; rec; rec = rec->next, ++work) {
    renumber_record(rec, inverse.data);
    last = rec;
  }
  if (last) {
    last->next = v->light_stack;
    v->light_stack = w->light_stack;
    w->light_stack = nullptr;
  }
  if (w->block_list) {
    PresolveBlockNode *tail = w->block_list;
    while (tail->next) tail = tail->next;
    tail->next = v->block_list;
    v->block_list = w->block_list;
    w->block_list = nullptr;
    if (w->record_pool) *w->record_pool = PostsolvePool{};
  }
  for (int32_t k = fixing_count - 1; k >= 0; --k) {
    fixings.data[k]->next = v->light_stack;
    v->light_stack = fixings.data[k];
  }

  // The maps composed: removal codes of the second presolve reach V.
  for (int32_t i = 0; i < width; ++i)
    if (from.data[i] >= 0) v->col_status[i] = w->col_status[from.data[i]];
  for (int32_t i = 0; i < rows; ++i) {
    const int32_t c = v->row_status[i];
    if (c >= 0) v->row_status[i] = c < w->row_count ? w->row_status[c] : -1;
  }
  for (int32_t s = 0; s < v->sos_count && v->sos_status; ++s) {
    const int32_t c = v->sos_status[s];
    if (c < 0) continue;
    v->sos_status[s] = w->sos_status && c < w->sos_count ? w->sos_status[c] : -1;
  }
  tick_add(ticks, work + static_cast<uint64_t>(width) + static_cast<uint64_t>(rows));

  v->derived_mark = 1;
  v->reduce |= w->reduce;
  v->linear |= w->linear;
  v->rows_removed += w->rows_removed;
  v->cols_removed += w->cols_removed;
  v->coefs_changed += w->coefs_changed;
  v->bound_changes += w->bound_changes;
  v->substitutions += w->substitutions;
  v->obj_offset = w->obj_offset;

  // E leaves W; R (with W, or only W when R was given beside V's reduced
  // problem) is freed.
  Problem *e = w->reduced;
  w->reduced = nullptr;
  w->sync_state = 0;
  if (r != v->reduced) presolve_free_data(env, r);
  Problem *replaced = v->reduced;
  {
    // Out of the host's progress query's reach before it goes.
    AsyncReachUnlink unlink;
    v->reduced = nullptr;
  }
  lp_free(env, &replaced);
  v->reduced = e;
  if (e) {
    e->origin = p->origin;
    e->self_alias = p->self_alias;
  }
  return 0;
}

}  // namespace

int mip_represolve(Environment *env, Problem *p, Problem *r) {
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  // Values the second presolve runs with stay in this scope: the user's
  // PRELINEAR and the two hidden presolve switches are never written.
  ParamRunScope scope(env);
  if (!lp_is_valid(p)) return ZRVERR_NOT_SINGLE_PROBLEM;
  if (!lp_is_mip(p)) return ZRVERR_NOT_MIP;
  if (!r) {
    if (!p->presolve) return mip_presolve(env, p, 0);
    r = p->presolve->reduced;
    if (!r) return 0;
    if (!lp_is_mip(r)) return ZRVERR_NOT_MIP;
  } else {
    if (!lp_is_valid(r) || !lp_is_mip(r)) return ZRVERR_NOT_MIP;
    const Problem *held = p->presolve ? p->presolve->reduced : nullptr;
    if (!held || !held->data || !r->data || held->data->ncols != r->data->ncols) return ZRVERR_REDUCED_MISMATCH;
  }
  if (r == p) return ZRVERR_REDUCED_MISMATCH;

  const MipSolveRecord *rr = solve_record(r);
  const bool cuts = rr && (set_has_cuts(rr->cut_pools) || cutpool_live_count(rr->user_cut_pool) > 0);
  // Cuts are carried by crushing: the second presolve keeps every
  // substitution linear so that each cut stays expressible.
  if (cuts) scope.set(kParamPrelinear, 0);

  if (r->presolve) return ZRVERR_REDUCED_MISMATCH;
  if (int st = mip_presolve(env, r, 1)) return st;
  PresolveData *w = r->presolve;
  if (!w) return 0;
  rr = solve_record(r);
  Problem *e = w->reduced;
  if (e) {
    if (cuts)
      if (int st = carry_cuts(env, r, e)) return st;
    if (rr && clique_table_count(rr->cliques) > 0)
      if (int st = carry_cliques(env, r, e)) return st;
    if (rr && impl_count(impl_table_of(rr)) > 0)
      if (int st = carry_implications(env, r, e)) return st;
    if (rr && rr->conflicts)
      if (int st = conflict_pool_transfer_presolved(env, r, e, rr->conflicts)) return st;
  }
  return fold_records(env, p, r);
}
