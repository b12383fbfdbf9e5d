// The record a problem carries for its general constraints and its
// single-column indicator table, and the hooks through which lower layers
// add indicator constraints and presolve reaches the store.
//
// Events: the store and a table made from the model are model data and
// stay through every change event; a table handed to a presolved problem
// (from_model 0) goes with the events that replace the model. Edits: new
// columns bring a pending renumbering up to date, deleting all names drops
// the constraints' names, removing the MIP parts drops everything.
#include <cstring>
#include <vector>

#include "mip/ext/ind_measures.h"
#include "mip/ext/ind_propagation.h"
#include "mip/ext/indicator_table.h"
#include "mip/ext/indicators.h"
#include "mip/run/integer_infeasibility.h"
#include "mip/run/working_lp_bounds.h"
#include "model/attached.h"
#include "modeling/gc_aux_rules.h"
#include "modeling/gc_owner.h"
#include "presolve/driver/higher_layer_services.h"
#include "runtime/nameset.h"

namespace {
// A table handed to a presolved problem goes with the model it was made
// for; rows appended to that problem (cuts and rows carried into a restart,
// lazy and user rows) leave every entry valid, so the table stays: without it
// the problem would be searched as another model.
constexpr RecordEventSet kEventsDropDerivedTable = LP_EVENTS_DROP_ALL & ~record_events({18, 20});

void owner_clear(Environment *env, GcOwner *o) {
  gc_store_free(env, &o->store);
  ind_free_data(&o->table);
}

void owner_release(Environment *env, Problem *, AttachedRecord *rec, TickCounter *ticks) {
  auto *o = static_cast<GcOwner *>(rec->data);
  if (!o) return;
  owner_clear(env, o);
  gc_aux_rules_release(o, ticks);
  mem_free(&o);
  rec->data = nullptr;
}

void owner_changed(Environment *, Problem *, AttachedRecord *rec, int event, TickCounter *) {
  auto *o = static_cast<GcOwner *>(rec->data);
  if (o && o->table && !o->table->from_model && record_event_in(kEventsDropDerivedTable, event))
    ind_free_data(&o->table);
}

int owner_edit(Environment *env, Problem *lp, AttachedRecord *rec, const RecordEdit *e) {
  auto *o = static_cast<GcOwner *>(rec->data);
  if (!o) return 0;
  switch (e->kind) {
    case REC_EDIT_COLS_APPENDED: gc_refresh_columns(env, lp); break;
    case REC_EDIT_NAMES_DELETED:
      gc_free_names(lp);
      if (o->table) nameset_free(&o->table->names);
      break;
    case REC_EDIT_MIP_PARTS_REMOVED: owner_clear(env, o); break;
    default: break;
  }
  return 0;
}

// The table keeps the entries whose columns stay, renumbered.
void table_deleted(IndicatorData *t, char kind, const int32_t *map, int32_t old_count) {
  auto mapped = [&](int32_t j) { return j >= 0 && j < old_count ? map[j] : -1; };
  if (kind == 'r') {
    for (int32_t k = 0; k < t->count; ++k)
      if (t->bigm_row[k] >= 0) t->bigm_row[k] = mapped(t->bigm_row[k]);
    return;
  }
  int32_t kept = 0;
  for (int32_t k = 0; k < t->count; ++k) {
    const int32_t target = mapped(t->target_col[k]);
    const int32_t binary = t->binary_col[k] >= 0 ? mapped(t->binary_col[k]) : t->binary_col[k];
    if (target < 0 || (t->binary_col[k] >= 0 && binary < 0)) {
      if (t->names) nameset_delete(t->names, kept);
      continue;
    }
    t->target_col[kept] = target;
    t->binary_col[kept] = binary;
    t->state[kept] = t->state[k];
    t->sense[kept] = t->sense[k];
    t->rhs[kept] = t->rhs[k];
    t->bigm_row[kept] = t->bigm_row[k];
    ++kept;
  }
  t->count = kept;
  // The incidence lists and per-entry arrays no longer fit; they are built
  // again by whoever needs them.
  mem_free(&t->retired);
  mem_free(&t->bigm);
  mem_free(&t->by_binary_begin);
  mem_free(&t->by_binary_list);
  mem_free(&t->by_target_begin);
  mem_free(&t->by_target_list);
}

void owner_deleted(Environment *env, Problem *lp, AttachedRecord *rec, char kind, const int32_t *map,
                   int32_t old_count, TickCounter *) {
  auto *o = static_cast<GcOwner *>(rec->data);
  if (!o) return;
  if (kind == 'c' && o->store && gc_cols_deleted(env, lp, map, old_count)) {
    // Without room for the map the constraints could name wrong columns:
    // they are dropped rather than kept wrong.
    gc_store_free(env, &o->store);
  }
  if (o->table) table_deleted(o->table, kind, map, old_count);
  // The rules name columns by index: once columns are renumbered they would
  // compute wrong values (or write past the end), so they go.
  if (kind == 'c') gc_aux_rules_release(o, lp_ticks(env));
}

int owner_clone(Environment *env, Problem *target, const Problem *source, const AttachedRecord *rec) {
  const auto *o = static_cast<const GcOwner *>(rec->data);
  if (!o || (!o->store && !o->table)) return 0;
  int st = 0;
  if (o->store) st = gc_store_clone(env, target, o->store);
  if (!st && o->table) {
    IndicatorData *copy = nullptr;
    st = ind_copy_data(&copy, o->table, 0, source->data->ncols, lp_ticks(env));
    if (!st) st = ind_table_install(env, target, copy);
    if (st) ind_free_data(&copy);
  }
  return st;
}

int owner_ask(const Problem *lp, const AttachedRecord *rec, const RecordQuestion *q, void *answer) {
  const auto *o = static_cast<const GcOwner *>(rec->data);
  if (!o) return 0;
  if (q == &kAskGeneralConstraints) {
    if (!o->store) return 0;
    auto *a = static_cast<RecordKindCount *>(answer);
    a->count = 0;
    for (int32_t k = a->first_kind < GC_KIND_INDICATOR ? GC_KIND_INDICATOR : a->first_kind;
         k <= a->last_kind && k < o->store->kind_count; ++k)
      a->count += gc_kind_count(o->store, k);
    return 1;
  }
  if (q == &kAskIndicators) {
    if (!o->store && !o->table) return 0;
    *static_cast<int32_t *>(answer) = gcind_count(lp);
    return 1;
  }
  if (q == &kAskIndicator) {
    auto *a = static_cast<RecordIndicator *>(answer);
    if (a->surplus) *a->surplus = 0;
    if (a->which < 0 || a->which >= gcind_count(lp)) {
      a->status = ZRVERR_INDEX_RANGE;
      return 1;
    }
    a->status = gcind_read(lp, a->indicator_column, a->complemented, a->nzcnt, a->rhs, a->sense, a->ind, a->val,
                           a->space, a->surplus, a->type, a->which, nullptr);
    return 1;
  }
  if (q == &kAskIndicatorNames) {
    auto *a = static_cast<RecordIndicatorNames *>(answer);
    const NameSet *names = gcind_names(lp);
    a->named = names && gcind_count(lp) > 0 ? 1 : 0;
    a->name = a->named && a->which >= 0 && a->which < nameset_count(names) ? nameset_get(names, a->which) : nullptr;
    return 1;
  }
  if (q == &kAskRecoverColumns) {
    if (!o->aux_head) return 0;
    auto *a = static_cast<RecordRecoverColumns *>(answer);
    if (a && a->x) {
      const GcAuxRuleList rules{o->aux_head, o->aux_tail};
      a->status = gc_aux_list_adjust(a->env, &rules, a->x);
    }
    return 1;
  }
  if (q == &kAskIndicatorData) {
    if (!o->table) return 0;
    *static_cast<const IndicatorData **>(answer) = o->table;
    return 1;
  }
  return 0;
}

struct InstallIndicatorOwner {
  InstallIndicatorOwner() {
    lp_add_indicators_hook = gc_add_indicator_batch;
    presolve_gc_handlers_hook = gc_presolve_all;
    presolve_ind_copy_hook = ind_copy_data;
    presolve_ind_free_hook = ind_free_data;
    ind_infeasibility_hook = ind_infeasibility;
    ind_implied_bound_changes_hook = ind_implied_from_bounds;
  }
} install_indicator_owner;
}  // namespace

const AttachedRecordOps kGcOwnerOps = {
    .release = owner_release,
    .changed = owner_changed,
    .edit = owner_edit,
    .deleted = owner_deleted,
    .clone = owner_clone,
    .ask = owner_ask,
    .derived = nullptr,
    .follow_state = nullptr,
    .set_follow_state = nullptr,
    .crush_form = nullptr,
};

GcOwner *gc_owner_of(const Problem *lp) {
  if (!lp) return nullptr;
  AttachedRecord *r = lp_record_find(lp, &kGcOwnerOps);
  return r ? static_cast<GcOwner *>(r->data) : nullptr;
}

GcOwner *gc_owner_get(Problem *lp) {
  if (GcOwner *o = gc_owner_of(lp)) return o;
  auto *o = static_cast<GcOwner *>(mem_calloc(1, sizeof(GcOwner)));
  if (!o) return nullptr;
  AttachedRecord *r = lp_record_attach(lp, &kGcOwnerOps, o);
  if (!r) {
    mem_free(&o);
    return nullptr;
  }
  if (r->data != o) {
    mem_free(&o);
    if (!r->data) r->data = mem_calloc(1, sizeof(GcOwner));
    return static_cast<GcOwner *>(r->data);
  }
  return o;
}
