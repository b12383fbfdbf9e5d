// Exact covers of small knapsacks (see enumcover.h), and the separator entry
// "enumerated covers" of the cover family.
#include "mip/cuts/enumcover.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "mip/cuts/knapsack_cover.h"
#include "mip/data/mip_data.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/separation_round.h"
#include "mip/prop/binary_row_knapsacks.h"
#include "mip/prop/row_strengthening.h"
#include "mip/run/control_record.h"
#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"
#include "mip/run/solve_record_worker_copy.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/param_access.h"
#include "runtime/ticks.h"
#include "solution/query.h"

namespace {

// Turns each small binary knapsack side into a bit-mask list of its maximal feasible subsets, and
// later cuts off node points outside the hull of those subsets. The build step walks the sides
// marked small, appends members and masks to one shared set, and stores it in the record's slot.
// Each separation round only reads that set: it solves a covering LP per knapsack, turns the duals
// into a cut, tightens it and offers it to the pool. The build must therefore come first; without
// a stored set a round ends with no cuts.
constexpr int32_t kMaxMembers = 32;
constexpr double kThreshold = 1.03;
constexpr double kTightTolerance = 1e-9;
constexpr double kLeastMemberValue = 1e-5;
constexpr int32_t kCutType = cut_type_code(CutType::EnumCovers);
constexpr int32_t kCutTag = 1;

// The free function clears the pointer it is given, which here is the local copy, not the slot's
// own.
void destroy_slot(Environment *, void *content) {
  auto *s = static_cast<EnumCoverSet *>(content);
  enumcover_data_free(&s);
}
// No copy: workers share the root's set.
struct InstallEnumCoverSlot {
  // Runs during static initialisation; the table is static so that its address outlives the
  // constructor.
  InstallEnumCoverSlot() {
    static const SlotOps ops = {destroy_slot, nullptr};
    mipdata_slot_install_ops(MIP_SLOT_COVER_ENUM, &ops);
  }
} install_enum_cover_slot;

// A set record with its four arrays, freed unless released.
struct SetOwner {
  EnumCoverSet *set = nullptr;
  ~SetOwner() { enumcover_data_free(&set); }
};

// The record is zeroed, so unallocated arrays stay null, and it is passed to the caller before the
// arrays are checked. On failure the caller thus owns a partial record and must free it.
int make_set(int32_t set_capacity, int64_t column_capacity, int64_t mask_capacity, EnumCoverSet **out) {
  auto *s = static_cast<EnumCoverSet *>(mem_calloc(1, sizeof(EnumCoverSet)));
  if (!s) return ZRVERR_NO_MEMORY;
  s->set_capacity = set_capacity;
  s->column_capacity = column_capacity;
  s->mask_capacity = mask_capacity;
  // One entry more than the sets, because the end of the last set is stored as the start of the
  // next.
  s->column_start = static_cast<int64_t *>(mem_alloc(sizeof(int64_t) * (static_cast<uint64_t>(set_capacity) + 1)));
  s->mask_start = static_cast<int64_t *>(mem_alloc(sizeof(int64_t) * (static_cast<uint64_t>(set_capacity) + 1)));
  s->columns = static_cast<int32_t *>(mem_alloc(sizeof(int32_t) * static_cast<uint64_t>(std::max<int64_t>(column_capacity, 1))));
  s->masks = static_cast<uint32_t *>(mem_alloc(sizeof(uint32_t) * static_cast<uint64_t>(std::max<int64_t>(mask_capacity, 1))));
  *out = s;
  if (!s->column_start || !s->mask_start || !s->columns || !s->masks) return ZRVERR_NO_MEMORY;
  s->column_start[0] = 0;
  s->mask_start[0] = 0;
  return 0;
}

struct BuildContext {
  MipSolveRecord *rec;
  EnumCoverSet *set;
  int32_t mark_size;
  double eprhs;
  TickCounter *ticks;
};

int32_t small_bit(char side) { return side == 'L' ? ROW_KNAPSACK_LE_SMALL : ROW_KNAPSACK_GE_SMALL; }

// One knapsack side of the walk: its masks appended as a new set, or its
// small mark cleared when it cannot be kept.
int build_side(void *context, int32_t row, char side, const RowKnapsack *k) {
  auto *c = static_cast<BuildContext *>(context);
  int32_t *flags = c->rec->row_flags;
  if (!flags || row < 0 || row >= c->rec->rw_rows || !(flags[row] & small_bit(side))) return 0;
  EnumCoverSet *s = c->set;
  const int32_t count = k->count;
  // The count is bounded by 32 because a mask has one bit per member. The last test reads
  // column_start at set_count, which the loop of earlier sides has already filled in.
  bool keep = count >= 2 && count <= c->mark_size && count <= kMaxMembers && s->set_count < s->set_capacity &&
              s->column_start[s->set_count] + count <= s->column_capacity;
  if (keep) {
    const int64_t used = s->mask_start[s->set_count];
    int64_t found = 0;
    // Masks are written straight into the unused tail of the array. Nothing counts as stored until
    // the offsets below move, so a side that fails leaves the set unchanged and the next one
    // overwrites its masks. Adding the tolerance to the capacity also admits subsets that exceed
    // it by no more than that.
    keep = knapsack_enumerate_maximal_sets(count - 1, k->weights, s->mask_capacity - used, s->masks + used, &found,
                                           c->ticks, k->capacity + c->eprhs) == 0 &&
           found > 0;
    if (keep) {
      const int64_t at = s->column_start[s->set_count];
      // Column 4 used complemented is stored as -5, and column 0 as -1; the extra -1 keeps column
      // 0 distinguishable from its complement.
      for (int32_t i = 0; i < count; ++i) s->columns[at + i] = k->complemented[i] ? -k->items[i] - 1 : k->items[i];
      // With 3 members and 2 masks in the first set, column_start[1] becomes 3 and mask_start[1]
      // becomes 2.
      s->column_start[s->set_count + 1] = at + count;
      s->mask_start[s->set_count + 1] = used + found;
      ++s->set_count;
    }
  }
  // Clears this side's bit only; the row's other side keeps its mark.
  if (!keep) flags[row] &= ~small_bit(side);
  return 0;
}

}  // namespace

void enumcover_data_free(EnumCoverSet **set) {
  if (!set || !*set) return;
  mem_free(&(*set)->column_start);
  mem_free(&(*set)->columns);
  mem_free(&(*set)->mask_start);
  mem_free(&(*set)->masks);
  mem_free(set);
}

const EnumCoverSet *enumcover_stored(const MipSolveRecord *rec) {
  return mipdata_slot_view<const EnumCoverSet>(rec, MIP_SLOT_COVER_ENUM);
}

int enumcover_build(Environment *env, Problem *problem, MipSolveRecord *rec, MipControl *control,
                    int32_t set_capacity, int64_t column_capacity, int32_t mark_size) {
  if (!rec) return ZRVERR_NULL_POINTER;
  if (!problem || !problem->data) return ZRVERR_NO_PROBLEM;
  // Done before the early returns below, so a build that finds nothing to do cannot leave an
  // outdated set behind.
  if (int st = mipdata_set_shared_cover_enum(env, rec, nullptr)) return st;
  if (mark_size < 2 || set_capacity < 1 || column_capacity < 2 || !rec->row_flags) return 0;
  int st = 0;
  int64_t nonzeros = query_get_numnz(env, problem, &st);
  // A failed or empty count falls back to 1, which still gives room for 30 masks; 200 non-zeros
  // give 6000.
  if (st || nonzeros < 1) nonzeros = 1;
  SetOwner owner;
  if (int s = make_set(set_capacity, column_capacity, kEnumCoverMasksPerNonzero * nonzeros, &owner.set)) return s;
  BuildContext context{rec, owner.set, mark_size, kParamEprhs.get(env), env_counter(env)};
  if (int s = dom_visit_row_knapsacks(env, problem, rec, control, build_side, &context)) return s;
  if (owner.set->set_count == 0) return 0;
  EnumCoverSet *kept = owner.set;
  // Ownership is given up before the set goes to the slot; otherwise the destructor would free the
  // stored record on return.
  owner.set = nullptr;
  return mipdata_set_shared_cover_enum(env, rec, kept);
}

// Tolerances 1e-9 and 0 give 1.000000001, while 1e-6 in either one gives 1.03.
double enumcover_threshold(double eprhs, double epint) {
  if (eprhs <= kTightTolerance && epint <= kTightTolerance) return 1.0 + std::max(eprhs, epint);
  return kThreshold;
}

// An error part-way through returns at once, with the outputs still counting the cuts added before
// it.
int enumcover_separate(Environment *env, Problem *problem, const double *x, MipSolveRecord *rec,
                       int64_t cut_budget, int64_t nonzero_budget, CutPoolSet *pools, int32_t thread,
                       double threshold, int32_t *cuts, int64_t *nonzeros) {
  if (!cuts || !nonzeros) return ZRVERR_NULL_POINTER;
  *cuts = 0;
  *nonzeros = 0;
  const EnumCoverSet *s = enumcover_stored(rec);
  // Having no sets or no budget is a normal outcome, so it is tested before missing arguments are
  // reported as errors.
  if (!s || s->set_count < 1 || cut_budget < 1 || nonzero_budget < 1) return 0;
  if (!problem || !problem->data || !x || !pools || !rec->glob_lb || !rec->glob_ub) return ZRVERR_NULL_POINTER;
  const LpData *d = problem->data;
  if (!d->ctype) return 0;
  TickCounter *ticks = env_counter(env);
  double v[kMaxMembers], pi[kMaxMembers], val[kMaxMembers];
  int32_t ind[kMaxMembers];
  for (int32_t k = 0; k < s->set_count; ++k) {
    const int64_t b = s->column_start[k];
    const int32_t count = static_cast<int32_t>(s->column_start[k + 1] - b);
    const int64_t mb = s->mask_start[k], nmasks = s->mask_start[k + 1] - mb;
    if (count < 2 || count > kMaxMembers || nmasks < 1) continue;
    bool usable = true;
    for (int32_t i = 0; i < count && usable; ++i) {
      const int32_t c = s->columns[b + i], j = c < 0 ? -c - 1 : c;
      // A column beyond the problem drops the whole set, since the mask bits refer to member
      // positions and one member cannot be left out alone.
      usable = j < d->ncols;
      // With x = 0.3 a complemented member has the value 0.7. The floor keeps a member at 0 in the
      // LP's dual objective with a small weight, so its coefficient is still pushed up where the
      // masks allow.
      if (usable) v[i] = std::max(c < 0 ? 1.0 - x[j] : x[j], kLeastMemberValue);
    }
    if (!usable) continue;
    tick_add(ticks, static_cast<uint64_t>(count) + 1);
    int32_t solved = 0;
    double value = 0;
    if (int st = knapsack_covering_lp(env, count, s->masks + mb, nmasks, v, &solved, &value, pi, nullptr, nullptr,
                                      ticks))
      return st;
    // Written as a negation so that a NaN optimum is skipped too.
    if (!solved || !(value > threshold)) continue;
    // sum pi_i y_i <= 1 with y = 1 - x for a complemented member.
    int32_t nnz = 0;
    double rhs = 1.0;
    for (int32_t i = 0; i < count; ++i) {
      if (pi[i] == 0.0) continue;
      const int32_t c = s->columns[b + i];
      ind[nnz] = c < 0 ? -c - 1 : c;
      val[nnz++] = c < 0 ? -pi[i] : pi[i];
      // Duals of 0.5 on x1 and on the complement of x2 give 0.5 x1 + 0.5 (1 - x2) <= 1, hence 0.5
      // x1 - 0.5 x2 <= 0.5.
      if (c < 0) rhs -= pi[i];
    }
    // Rewrites the cut in place, so the length, right-hand side and entries used from here on are
    // the tightened ones.
    if (int st = mippre_tighten_row(env, d->ctype, rec->glob_lb, rec->glob_ub, ROW_STRENGTHEN_ROUNDING, &nnz, &rhs, ind,
                                    val, nullptr, nullptr))
      return st;
    if (nnz < 1) continue;
    int32_t duplicate = 0, slot = -1;
    if (int st = cutpool_set_add_cut(env, pools, thread, kCutType, kCutTag, nnz, CutSense::Less, rhs, ind, val,
                                     &duplicate, &slot))
      return st;
    // Cuts the pool did not take use up no budget.
    if (duplicate || slot < 0) continue;
    ++*cuts;
    *nonzeros += nnz;
    // Tested after the cut is added, so the last one may overshoot: with a non-zero budget of 10,
    // a 5-entry cut after 8 non-zeros ends the pass at 13.
    if (*cuts >= cut_budget || *nonzeros >= nonzero_budget) break;
  }
  return 0;
}

namespace {

struct EnumCoverSettings {
  double threshold;
};

void settings_read(Environment *env, EnumCoverSettings *out) {
  out->threshold = enumcover_threshold(kParamEprhs.get(env), kParamEpint.get(env));
}

using State = SeparatorSettingsState<EnumCoverSettings, settings_read>;

// Outputs are zeroed before any return. The control's node point takes precedence over the round's
// own x, which serves when there is no control or it has no point.
int separate(MipSepRound *round, const void *state, int32_t *cuts, int64_t *nonzeros) {
  *cuts = 0;
  *nonzeros = 0;
  if (!round->solve || !enumcover_stored(round->solve)) return 0;
  EnumCoverSettings own{};
  const double threshold = State::of(round->env, state, &own)->threshold;
  const MipControl *control = round->mip ? round->mip->control : nullptr;
  const double *x = control && control->node_x ? control->node_x : round->x;
  return enumcover_separate(round->env, round->mip_problem, x, round->solve, round->cut_limit, round->nonzero_limit,
                            round->solve->cut_pools, round->thread, threshold, cuts, nonzeros);
}

constexpr SeparatorEntry kEnumCovers = {"enumerated covers", CutType::Covers, kSeparatorPriorityEnumCovers, 1,
                                        State::init,         separate,       nullptr,                      State::exit};

// Registers the entry during static initialisation; the entry is a constant, so it is complete
// before this constructor runs.
struct Register {
  Register() { mip_separator_register(&kEnumCovers); }
} register_entry;

}  // namespace
