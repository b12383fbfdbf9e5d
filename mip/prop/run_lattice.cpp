// The column lattice of a MIP run (see run_lattice.h): its slot operations,
// the component that makes it at each search set-up, and the root set-up's
// transfer from presolve and normalisation.
#include "mip/prop/run_lattice.h"

#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "presolve/working/column_lattice.h"

namespace {

// Slot operations: the lattice is freed and copied whole.
void destroy_slot(Environment *, void *content) {
  auto *l = static_cast<ColumnLattice *>(content);
  prop_lattice_free(&l);
}
int copy_slot(Environment *env, const void *src, int64_t, void **out) {
  ColumnLattice *l = nullptr;
  const int st = prop_lattice_copy(env, &l, static_cast<const ColumnLattice *>(src));
  *out = l;
  return st;
}

// Made anew for the problem's columns at every search set-up: pairs of an
// earlier search may describe columns that are gone.
int search_setup(Environment *env, Problem *lp, MipSolveRecord *rec, void *) {
  if (!lp || !lp->data || !rec || !rec->slots) return 0;
  ColumnLattice *l = nullptr;
  if (int st = prop_lattice_create(env, lp->data->ncols, lp->data->ctype, &l)) return st;
  tick_add(lp_ticks(env), static_cast<uint64_t>(lp->data->ncols) + 1);
  return mipdata_slot_set(env, &rec->slots->slot[MIP_SLOT_LATTICE], MIP_SLOT_LATTICE, l, 0);
}

const MipSolveComponentOps kLatticeComponent = {
    .name = "column lattice",
    .order = 35,
    .create = nullptr,
    .setup = nullptr,
    .search_setup = search_setup,
    .release = nullptr,  // the slot's destructor frees it with the record
    .clone = nullptr,    // worker copies share or copy the slot
    .counts = nullptr,
    .merge_own = nullptr,
    .merge = nullptr,
    .copy_back = nullptr,
};

struct Install {
  Install() {
    static const SlotOps ops = {destroy_slot, copy_slot};
    mipdata_slot_install_ops(MIP_SLOT_LATTICE, &ops);
    mip_solve_component_register(&kLatticeComponent);
  }
} install;

}  // namespace

ColumnLattice *mip_run_lattice(const MipSolveRecord *rec) {
  return mipdata_slot_view<ColumnLattice>(rec, MIP_SLOT_LATTICE);
}

int mip_run_lattice_push_presolve(Environment *env, Problem *lp, MipSolveRecord *rec) {
  ColumnLattice *l = mip_run_lattice(rec);
  if (!l || !lp_origin_holds_presolve(lp)) return 0;
  return prop_lattice_push_presolved(env, lp->origin, l);
}

void mip_run_lattice_normalize(Environment *env, const Problem *lp, MipSolveRecord *rec) {
  ColumnLattice *l = mip_run_lattice(rec);
  if (!l || !lp || !lp->data || !lp->data->ctype) return;
  if (l->count > lp->data->ncols) return;  // made for another problem
  prop_lattice_normalize(env, l, lp->data->ctype);
  tick_add(lp_ticks(env), static_cast<uint64_t>(l->count) + 1);
}
