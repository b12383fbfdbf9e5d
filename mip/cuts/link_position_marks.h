// Position marks in the kernel's variable-upper-bound link array. While a
// generator substitutes variable upper bounds it needs to know whether the
// binary of a link is already in its working row, and where. Every working
// column whose link is -1 (the binaries among them) carries -2 - entry in
// the link array for that time; a column with a link of its own cannot be
// marked and is looked up by a scan of the working row. The marks are taken
// off (back to -1) before the working row changes order.
#pragma once
#include <cstdint>

#include "runtime/core.h"

// Marks column `column` as held by working entry `entry` when its link is -1.
inline void link_mark_entry(int32_t *link, int32_t column, int32_t entry) {
  if (link[column] == -1) link[column] = -2 - entry;
}

// The working entry holding `column` among the first `count` entries of
// `columns`, or -1.
inline int32_t link_find_entry(const int32_t *link, const int32_t *columns, int32_t count, int32_t column,
                               TickCounter *ticks) {
  const int32_t mark = link[column];
  if (mark <= -2) return -2 - mark;
  if (mark == -1) return -1;
  for (int32_t e = 0; e < count; ++e)
    if (columns[e] == column) {
      tick_add(ticks, static_cast<uint64_t>(e) + 1);
      return e;
    }
  tick_add(ticks, static_cast<uint64_t>(count) + 1);
  return -1;
}

// Takes every mark of the working row off again.
inline void link_clear_marks(int32_t *link, const int32_t *columns, int32_t count, TickCounter *ticks) {
  for (int32_t e = 0; e < count; ++e)
    if (link[columns[e]] <= -2) link[columns[e]] = -1;
  tick_add(ticks, static_cast<uint64_t>(count) + 1);
}
