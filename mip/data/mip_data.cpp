// The MipData record of a problem and the MIP parts of its LpData: creation
// and release, the column-type array, removing and cloning the MIP parts.
#include "mip/data/mip_data.h"

#include "mip/data/symmetry_patterns.h"

#include <cstddef>
#include <cstring>

#include "mip/incumbent/incumbent.h"
#include "mip/run/control_record.h"
#include "mip/data/result_queries.h"
#include "mip/run/solve_record.h"
#include "mip/data/mip_starts.h"
#include "model/attached.h"
#include "model/extrarows.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/limits.h"
#include "runtime/mt/team.h"
#include "runtime/nameset.h"

namespace {

// Changes of the model after which the state of the last run goes, and after
// which a worker copy gives back its share of its parent's mutex.
constexpr RecordEventSet kSolveStateFree =
    record_events({1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 16, 17, 18, 19, 20,
                   23, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 42, 43, 53, 57, 59, 61, 63});
constexpr RecordEventSet kMutexRelease =
    record_events({1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 14, 16, 17, 18, 19, 20, 23,
                   25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 53, 57, 59, 61, 63});

void record_release(Environment *env, Problem *lp, AttachedRecord *, TickCounter *) { mipdata_free(env, lp); }

void record_changed(Environment *env, Problem *lp, AttachedRecord *, int event, TickCounter *) {
  if (!lp->mip) return;
  if (record_event_in(kSolveStateFree, event)) mipdata_solve_state_free(env, lp);
  if (record_event_in(kMutexRelease, event)) mipdata_release_shared_mutex(lp->mip);
}

int record_edit(Environment *env, Problem *lp, AttachedRecord *, const RecordEdit *e) {
  if (e->kind == REC_EDIT_MIP_PARTS_REMOVED) mipdata_free(env, lp);
  return 0;
}

void record_deleted(Environment *, Problem *lp, AttachedRecord *, char kind, const int32_t *map, int32_t old_count,
                    TickCounter *ticks) {
  if (kind == 'c') mipdata_del_cols(lp, 0, old_count - 1, map, ticks);
}

int record_ask(const Problem *lp, const AttachedRecord *, const RecordQuestion *question, void *answer) {
  return mipdata_answer_question(lp, question, answer);
}

// Clones go without the record: a clone gains its own when it needs one.
constexpr AttachedRecordOps kMipRecord = {record_release, record_changed, record_edit, record_deleted, nullptr,
                                          record_ask,     nullptr,        nullptr,     nullptr,        nullptr};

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
  if (int st = init_record(env, &lp->mip)) return st;
  if (lp_record_attach(lp, &kMipRecord, nullptr)) return 0;
  mipdata_free(env, lp);
  return ZRVERR_NO_MEMORY;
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

// A copy sharing its parent's pattern set gives its share back; an owner
// frees its set.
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
    symm_pattern_set_free(&mip->symmetry);
  }
  mip->symmetry = nullptr;
  mip->symmetry_view = nullptr;
}

void mipdata_share_symmetry(MipData *parent, MipData *copy) {
  if (!parent || !copy) return;
  if (!parent->symmetry) {
    copy->symmetry = copy->symmetry_view = nullptr;
    copy->parent_mutex = nullptr;
    copy->sharers = 0;
    return;
  }
  pthread_mutex_lock(&parent->mutex);
  ++parent->sharers;
  copy->symmetry = copy->symmetry_view = parent->symmetry;
  copy->parent_mutex = &parent->mutex;
  copy->sharers = 0;
  pthread_mutex_unlock(&parent->mutex);
}

void mipdata_replace_symmetry(MipData *mip, SymmPatternSet *symmetry) {
  if (!mip) return;
  mipdata_release_symmetry(mip);
  mip->symmetry = mip->symmetry_view = symmetry;
}

void mipdata_solve_state_free(Environment *env, Problem *lp) {
  if (lp_is_valid(lp) && lp->mip) mipdata_solve_record_free(env, &lp->mip->solve);
}

// The symmetry data describe the model as it was: a change of the model
// drops them, a worker copy giving back its share of its parent's.
void mipdata_release_shared_mutex(MipData *mip) { mipdata_release_symmetry(mip); }

void mipdata_free(Environment *env, Problem *lp) {
  if (!lp_is_valid(lp) || !lp->mip) return;
  mipdata_solve_state_free(env, lp);
  MipData *mip = lp->mip;
  {
    // Out of the host's progress query's reach before it goes.
    AsyncReachUnlink unlink;
    lp->mip = nullptr;
  }
  mip_control_free(&mip->control, lp->data ? lp->data->ncols : 0, lp_ticks(env));
  mipdata_colclass_free(&mip->col_classes);
  mipdata_order_free(&mip->order);
  mipstart_free_all(&mip->starts);
  mipdata_release_symmetry(mip);
  if (mip->own_mutex == &mip->mutex) pthread_mutex_destroy(&mip->mutex);
  mem_free(&mip);
  // Unlinked already when the problem releases the record itself.
  lp_record_detach(lp, lp_record_find(lp, &kMipRecord));
}

void mipdata_del_cols(Problem *lp, int32_t, int32_t last, const int32_t *map, TickCounter *ticks) {
  if (!lp->mip || !map) return;
  mipstart_drop_column_set(lp->mip->starts, map, last + 1);
  if (!lp->mip->order) return;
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

namespace {
struct InstallCreate {
  InstallCreate() { mip_record_create_hook = mipdata_create; }
} install_create;
}  // namespace
