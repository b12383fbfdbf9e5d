// An undo trail over a double array owned by somebody else (in probing the
// lower or upper bound array of the work record). A trial sets values
// through prop_rev_set, then prop_rev_undo puts every changed entry back in
// one sweep; after the undo the trail still holds, for each entry changed,
// the value it had during the trial, so the caller can compare two trials or
// turn a trial's consequences into implications.
//
// A second mark, the protected prefix, separates the changes made directly
// by a trial (set before prop_rev_mark) from those propagation found after
// it: after a mark, trail positions [0, protected_len) hold entries set
// before the mark and not changed since, [protected_len, trail_len) entries
// first set after it or set before and changed again.
//
// Membership is tested through trail_pos and trail_index together, so no
// flag array is cleared between trials. The trail arrays come from the
// environment's block cache so that repeated probing reuses their memory.
// No operation checks its arguments.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct RevArray {
  int32_t size;          // entries of the value array and slots of each trail array
  double *values;        // the caller's; never allocated or freed here
  int32_t trail_len;     // entries on the trail now
  int32_t *trail_index;  // index of each trail entry
  // Before an undo: the value before the entry's first change; after an
  // undo: the value it had at the moment of the undo (its trial value).
  double *trail_saved;
  int32_t *trail_pos;    // per index, its trail position (valid when trail_index agrees)
  int32_t undone_len;    // entries the last undo restored, readable until the next change
  int32_t protected_len;
};

// A record that was never created: freeing it is harmless.
void prop_rev_clear(RevArray *r);
// Takes the three trail arrays from env's block cache for n entries over
// values. 0, or the cache's status (1001) at the first failure, leaving the
// arrays taken so far in the record (prop_rev_free releases them).
int prop_rev_create(Environment *env, RevArray *r, int32_t n, double *values);
// Zeroes the counts and returns each present trail array to the cache; the
// value array is not touched.
void prop_rev_free(Environment *env, RevArray *r);
void prop_rev_set(RevArray *r, int32_t i, double x);
// The value of i before the changes since the last reset or undo.
double prop_rev_before(const RevArray *r, int32_t i);
// Restores every trailed value, exchanging it with its saved one; charges
// 2 x entries + 1 units.
void prop_rev_undo(RevArray *r, TickCounter *ticks);
// Accepts the changes: the trail, the undone and the protected lengths
// become 0.
void prop_rev_reset(RevArray *r);
// The protected prefix becomes the whole trail.
void prop_rev_mark(RevArray *r);

inline bool prop_rev_holds(const RevArray *r, int32_t i) {
  const int32_t p = r->trail_pos[i];
  return p >= 0 && p < r->trail_len && r->trail_index[p] == i;
}
