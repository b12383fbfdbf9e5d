// The heuristic statistics of a MIP solve (HeurStats): per method id the
// runs that installed an incumbent, the runs without one that used work,
// and the raw tick units used; entry 0 holds the totals. One record per
// solve record (a component: each worker copy has its own, synchronised in
// the three phases of the worker copies), read under its read lock while
// the runner sizes a budget and written under its write lock when it
// records an outcome.
//
// The generator block (HeurStatBlock) of the solve record and of every
// control record is kept here too: seeded from ZRV_PARAM_RANDOMSEED when a
// record is made, copied from the solve record into the root's control
// record, and back from a tree worker's.
#pragma once
#include <cstdint>

#include "mip/run/control_record.h"
#include "mip/run/heur_stat_block.h"
#include "runtime/mt/locks.h"

struct Environment;
struct MipSolveRecord;

struct HeurStatEntry {
  int64_t successes;
  int64_t failures;
  int64_t ticks;  // raw tick units
};

struct HeurStats {
  RwLock lock;
  HeurStatEntry entry[MIP_HEUR_METHOD_COUNT];
};

// The solve record's statistics, or null (no record, or none made).
HeurStats *heur_stats_of(const MipSolveRecord *solve);

// A new record with every counter 0. 0, ZRVERR_NO_MEMORY (*out null) or the
// lock's status.
int heur_stats_create(Environment *env, HeurStats **out);
void heur_stats_free(HeurStats **stats);
// b := b - a; a := a + b; b := a (counters only). Nothing when either is
// missing or both are the same record; no lock is taken.
void heur_stats_subtract(const HeurStats *a, HeurStats *b);
void heur_stats_add(HeurStats *a, const HeurStats *b);
void heur_stats_copy(const HeurStats *a, HeurStats *b);

// The block seeded from the environment's ZRV_PARAM_RANDOMSEED, probability
// 0.5, counters 0.
void heur_statblock_init(Environment *env, HeurStatBlock *block);
// The solve record's block into the control record's, and back.
void heur_statblock_to_control(const MipSolveRecord *solve, MipControl *control);
void heur_statblock_from_control(MipSolveRecord *solve, const MipControl *control);
// a's list counters += b's; b's list counters := a's (generator and
// probability stay).
void heur_statblock_add(HeurStatBlock *a, const HeurStatBlock *b);
void heur_statblock_copy(const HeurStatBlock *a, HeurStatBlock *b);

// One step of the generator; the draw in [0, 2^31) and the uniform number
// in [0, 1) of the new state.
uint32_t heur_random_draw(HeurStatBlock *block);
double heur_random_uniform(HeurStatBlock *block);
// One step of choosing exactly k of m items walked in order: true with
// probability k_left / m_left (one draw per item); m_left drops by one,
// k_left when the item is chosen.
bool heur_choose_next(HeurStatBlock *block, int32_t *k_left, int32_t *m_left);
