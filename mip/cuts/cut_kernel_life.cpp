// Life of a cut kernel: creation for one round, the work slots of the
// generator families, and release.
#include <cstddef>

#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/cut_row.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "presolve/working/column_lattice.h"
#include "runtime/core.h"
#include "runtime/param_access.h"

namespace {

// Work arrays are made lazily: creation only takes counts, and a generator's first request for its
// family fills the slots the table lists for it, sharing any slot another family already made. A
// null slot pointer is the single sign that an array must be made, so raising a capacity drops the
// affected slots first and lets the allocation loop remake them. Existing slots are not measured
// again, so the work must be freed when the row count changes. Release accepts a kernel at any
// stage of loading, because creation zeroes it.
enum SlotKind : uint8_t { kNone, kInt, kChar, kWord, kWordZero, kDouble };
enum SlotLength : uint8_t { kAll, kGub, kPath, kAllOrPath, kPair };

struct SlotShape {
  SlotKind kind;
  SlotLength length;
  int32_t families;  // bits of the families that list the slot
};

constexpr int32_t F1 = CUT_FAMILY_KNAPSACK, F2 = CUT_FAMILY_GUB, F4 = CUT_FAMILY_FLOW, F8 = CUT_FAMILY_MIR,
                  F16 = CUT_FAMILY_PATH;

// Element, length and families of each work slot; slots 10-13 belong to
// the generator that uses them.
constexpr SlotShape kSlots[kCutKernelSlots] = {
    {kNone, kAll, 0},                     // 0 unused
    {kInt, kAll, F1 | F2 | F4 | F8},      // 1
    {kInt, kAll, F2},                     // 2
    {kInt, kAll, F2},                     // 3
    {kInt, kAll, F2},                     // 4
    {kInt, kAll, F1 | F2 | F4 | F8 | F16},  // 5
    {kInt, kAll, F1 | F2 | F4 | F8 | F16},  // 6
    {kInt, kAll, F1 | F2 | F4 | F8},      // 7
    {kInt, kAll, F1 | F2 | F8},           // 8
    {kInt, kAll, F1 | F8},                // 9
    {kNone, kAll, 0},                     // 10
    {kNone, kAll, 0},                     // 11
    {kNone, kAll, 0},                     // 12
    {kNone, kAll, 0},                     // 13
    {kWord, kAll, F2},                    // 14
    {kInt, kAll, F2},                     // 15
    {kInt, kGub, F2},                     // 16
    {kInt, kGub, F2},                     // 17
    {kInt, kPath, F16},                   // 18
    {kInt, kPath, F16},                   // 19
    {kInt, kPath, F16},                   // 20
    {kInt, kAll, F16},                    // 21
    {kInt, kAll, F16},                    // 22
    {kChar, kAll, F8},                    // 23
    {kWord, kAll, F1 | F2 | F4 | F8},     // 24
    {kWord, kAll, F1 | F2 | F4 | F8},     // 25
    {kWord, kAll, F1 | F2 | F4 | F8},     // 26
    {kWord, kAll, F1 | F2 | F4 | F8},     // 27
    {kDouble, kAll, F1 | F2 | F4 | F8},   // 28
    {kDouble, kAll, F2 | F4},             // 29
    {kDouble, kAll, F4},                  // 30
    {kWord, kAll, F4},                    // 31
    {kWordZero, kAll, F1 | F2},           // 32
    {kDouble, kAllOrPath, F16},           // 33
    {kDouble, kAllOrPath, F16},           // 34
    {kDouble, kPair, F1},                 // 35
};

uint64_t element_bytes(SlotKind kind) {
  switch (kind) {
    case kInt: return 4;
    case kChar: return 1;
    case kWord:
    case kWordZero:
    case kDouble: return 8;
    default: return 0;
  }
}

// Reads the capacities as they stand, so a reserve must raise them before it allocates. For
// kAllOrPath with n + m = 500, a path capacity of 200 gives 500 and one of 800 gives 800.
int64_t slot_length(const CutKernelWork *k, SlotLength length) {
  const int64_t all = static_cast<int64_t>(k->ncols) + k->nrows;
  switch (length) {
    case kGub: return k->cap_gub;
    case kPath: return k->cap_path;
    case kAllOrPath: return all > k->cap_path ? all : k->cap_path;
    case kPair: return k->cap_pair;
    default: return all;
  }
}

void drop_slot(CutKernelWork *k, int32_t s) {
  mem_free(&k->slot[s]);
  k->slot_bytes[s] = 0;
}

}  // namespace

int cut_kernel_create(CutKernelWork **out, Problem *presolved, Problem *node_lp, MipSolveRecord *record,
                      int32_t own_rows, int32_t root) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  // The presolved problem is required only for borrowed rows, whose count comes from it.
  if (!node_lp || !node_lp->data || !record || (!own_rows && (!presolved || !presolved->data)))
    return ZRVERR_NULL_POINTER;
  // Zeroing matters beyond tidiness: the load takes a null row_begin as "not loaded yet" and makes
  // the arrays it finds null.
  auto *k = static_cast<CutKernelWork *>(mem_calloc(1, sizeof(CutKernelWork)));
  if (!k) return ZRVERR_NO_MEMORY;
  k->lattice = mipdata_slot_view<const ColumnLattice>(record, MIP_SLOT_LATTICE);
  k->own_rows = own_rows ? 1 : 0;
  k->root = root ? 1 : 0;
  k->ncols = node_lp->data->ncols;
  const int32_t rows = own_rows ? node_lp->data->nrows : presolved->data->nrows;
  // Provisional counts; the load replaces them with those of the row copy it builds or borrows.
  k->nrows_loaded = rows;
  k->nrows = rows;
  k->row_capacity = rows;
  // A negative rw_rows means the record has no counts yet, so they are taken from the presolved
  // problem or, without one, from the node LP.
  if (record->rw_rows >= 0) {
    k->model_rows = record->rw_rows;
    k->model_nnz = record->rw_entries;
  } else {
    const Problem *model = presolved && presolved->data ? presolved : node_lp;
    k->model_rows = model->data->nrows;
    int64_t nnz = 0;
    for (int32_t j = 0; j < model->data->ncols; ++j) nnz += model->data->matcnt[j];
    k->model_nnz = nnz;
  }
  // Model rows are a prefix of the kernel rows: 120 recorded rows against 100 kernel rows give
  // 100.
  if (k->model_rows > k->nrows) k->model_rows = k->nrows;
  k->ncols_total = k->ncols + k->nrows;
  k->bound_writeback = 1;
  *out = k;
  return 0;
}

// Pointers obtained earlier from any slot, 10-13 included, are invalid afterwards. The row copy,
// bounds, points and settings survive, and the next reserve starts from zero capacities. The
// kernel must not be null.
void cut_kernel_free_work(CutKernelWork *kernel) {
  for (int32_t s = 1; s < kCutKernelSlots; ++s) drop_slot(kernel, s);
  mem_free(&kernel->prop_scratch);
  mem_free(&kernel->lift_table);
  kernel->lift_capacity = 0;
  cut_row_free(&kernel->scratch_row);
  cut_row_free(&kernel->best_row);
  kernel->families = 0;
  kernel->cap_pair = 0;
  kernel->cap_path = 0;
  kernel->cap_gub = 0;
  kernel->gub_cache_valid = 0;
  kernel->path_cache_valid = 0;
}

void cut_kernel_free(CutKernelWork **kernel) {
  if (!kernel || !*kernel) return;
  CutKernelWork *k = *kernel;
  cut_kernel_free_work(k);
  // The alias test has to come before col_index and value are released below; afterwards an alias
  // could no longer be told from a private copy and would be freed twice.
  if (k->private_index != k->col_index) mem_free(&k->private_index);
  if (k->private_value != k->value) mem_free(&k->private_value);
  if (k->own_rows) {
    mem_free(&k->row_begin);
    mem_free(&k->row_end);
    mem_free(&k->col_index);
    mem_free(&k->value);
    mem_free(&k->col_type);
  }
  mem_free(&k->rhs);
  mem_free(&k->sense);
  mem_free(&k->row_tag);
  mem_free(&k->lb);
  mem_free(&k->ub);
  mem_free(&k->node_lb);
  mem_free(&k->node_ub);
  mem_free(&k->vub_link);
  mem_free(&k->x);
  mem_free(&k->incumbent);
  mem_free(&k->reduced_cost);
  mem_free(&k->basis);
  mem_free(kernel);
}

int cut_kernel_reserve(CutKernelWork *kernel, int32_t gub_length, int32_t path_length, int32_t families) {
  if (!kernel) return ZRVERR_NULL_POINTER;
  CutKernelWork *k = kernel;
  if (families & F1) {
    const int32_t pair = 2 * k->ncols;
    // Capacities only grow here; a smaller request keeps the longer array.
    if (k->cap_pair < pair) {
      drop_slot(k, 35);
      k->cap_pair = pair;
    }
  }
  if ((families & F2) && k->cap_gub < gub_length) {
    drop_slot(k, 16);
    drop_slot(k, 17);
    k->cap_gub = gub_length;
    k->gub_cache_valid = 0;
  }
  if ((families & F16) && k->cap_path < path_length) {
    // Slots 33 and 34 go too, since their length is the larger of n + m and the path capacity.
    for (int32_t s : {18, 19, 20, 33, 34}) drop_slot(k, s);
    k->cap_path = path_length;
    k->path_cache_valid = 0;
  }
  for (int32_t bit : {F1, F2, F4, F8, F16}) {
    if (!(families & bit)) continue;
    k->families |= bit;
    for (int32_t s = 1; s < kCutKernelSlots; ++s) {
      const SlotShape &shape = kSlots[s];
      // Skips slots already made, so a call repeated after a failed allocation continues with
      // those still null.
      if (!(shape.families & bit) || k->slot[s]) continue;
      int64_t len = slot_length(k, shape.length);
      // A zero length, such as gub_length 0, still gets one element, so a null result can only
      // mean failure.
      if (len < 1) len = 1;
      const uint64_t bytes = element_bytes(shape.kind) * static_cast<uint64_t>(len);
      // Slot 32 is zeroed only when made; a later reserve leaves its contents as they are.
      k->slot[s] = shape.kind == kWordZero ? mem_calloc(static_cast<uint64_t>(len), 8) : mem_alloc(bytes);
      if (!k->slot[s]) return ZRVERR_NO_MEMORY;
      k->slot_bytes[s] = static_cast<int64_t>(bytes);
    }
  }
  return 0;
}

// Growing does not keep the contents: with 400 bytes held, a request for 300 returns the same
// block, while one for 600 frees it and returns an uninitialised one.
void *cut_kernel_owned_slot(CutKernelWork *kernel, int32_t slot, int64_t bytes) {
  if (!kernel || slot < 10 || slot > 13 || bytes < 0) return nullptr;
  if (kernel->slot[slot] && kernel->slot_bytes[slot] >= bytes) return kernel->slot[slot];
  drop_slot(kernel, slot);
  kernel->slot[slot] = mem_alloc(static_cast<uint64_t>(bytes > 0 ? bytes : 1));
  if (kernel->slot[slot]) kernel->slot_bytes[slot] = bytes;
  return kernel->slot[slot];
}

// Later changes to the environment's parameters are not seen by this kernel, even after its work
// slots are freed.
const CutKernelSettings *cut_kernel_settings(Environment *env, CutKernelWork *kernel) {
  CutKernelSettings &s = kernel->settings;
  if (!s.read) {
    s.cover_mode = kParamKnapsackCoverMode.get(env);
    s.mark_size = kParamKnapsackMarkSize.get(env);
    s.eprhs = kParamEprhs.get(env);
    s.epint = kParamEpint.get(env);
    s.read = 1;
  }
  return &s;
}
