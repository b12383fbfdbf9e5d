// Queuing the work a bound change makes possible: the row sides, sets and
// indicator items the changed bound may let tighten.
//
// Item numbers of the item queue (R rows, S sets, I indicators, Q quadratic
// constraints): r and R + r the upper ('L', 'E') and lower ('G', 'E') side
// of row r, 2R + s set s, 2R + S + k indicator k's enforce item,
// 2R + S + I + k its check item, 2R + S + 2I + q quadratic constraint q.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct PropWork;
struct PropQueue;
struct ConflictStore;

// Queue sizes the item layout needs.
int64_t prop_item_count(const PropWork *work);

// Column j's bound changed, kind 'L' (lower raised) or 'U' (upper lowered):
// pushes every unmarked item that may tighten from it, then tells the
// conflict store when one is given.
void prop_column_changed(int32_t j, char kind, const PropWork *work, ConflictStore *store, PropQueue *items,
                         TickCounter *ticks);
