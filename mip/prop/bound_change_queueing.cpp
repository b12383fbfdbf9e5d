// Queuing the items a bound change may let tighten.
#include "mip/prop/bound_change_queueing.h"

#include "mip/prop/conflict_store.h"
#include "mip/prop/propagation_queue.h"
#include "mip/run/propagation_view.h"

namespace {

inline void push_unmarked(PropQueue *q, int64_t item) {
  if (q->marks[item] == 0) prop_queue_push(q, static_cast<int32_t>(item));
}

}  // namespace

int64_t prop_item_count(const PropWork *w) {
  return 2 * int64_t{w->row_count} + w->sos_count + 2 * int64_t{w->ind_count} + w->quad_count;
}

void prop_column_changed(int32_t j, char kind, const PropWork *w, ConflictStore *store, PropQueue *items,
                         TickCounter *ticks) {
  const int64_t R = w->row_count, S = w->sos_count, I = w->ind_count;
  int64_t work = 1;
  // Rows: a raised lower bound lifts the activity of a positive entry's
  // upper side and of a negative entry's lower side; a lowered upper bound
  // the other way round.
  if (w->col_begin && w->col_end) {
    const double dir = kind == 'L' ? 1.0 : -1.0;
    for (int64_t k = w->col_begin[j]; k < w->col_end[j]; ++k) {
      const int32_t r = w->col_rows[k];
      const char sense = w->row_senses[r];
      if (w->col_values[k] * dir > 0) {
        if (sense == 'L' || sense == 'E') push_unmarked(items, r);
      } else if (sense == 'G' || sense == 'E') {
        push_unmarked(items, R + r);
      }
    }
    // Per entry: its row and value, the row's sense and queue mark.
    work += 3 * (w->col_end[j] - w->col_begin[j]);
  }
  // Sets: a member whose lower bound rose may now be forced nonzero.
  if (kind == 'L' && w->col_sos_begin && w->col_sos_list) {
    for (int64_t k = w->col_sos_begin[j]; k < w->col_sos_begin[j + 1]; ++k)
      push_unmarked(items, 2 * R + w->col_sos_list[k]);
  }
  // Indicators whose binary is j, once it sits at the active value.
  if (I > 0 && w->col_ind_begin && w->col_ind_list) {
    for (int64_t k = w->col_ind_begin[j]; k < w->col_ind_begin[j + 1]; ++k) {
      const int32_t ind = w->col_ind_list[k];
      if (w->ind_disabled && w->ind_disabled[ind]) continue;
      const bool at_one = w->lower[j] == 1.0;
      const bool active_at_one = w->ind_active[ind] >= 0;
      if (at_one == active_at_one) push_unmarked(items, 2 * R + S + ind);
    }
  }
  // Indicators whose bounded column is j: the bound may now violate them.
  if (I > 0 && w->col_xind_begin && w->col_xind_list) {
    for (int64_t k = w->col_xind_begin[j]; k < w->col_xind_begin[j + 1]; ++k) {
      const int32_t ind = w->col_xind_list[k];
      if (w->ind_disabled && w->ind_disabled[ind]) continue;
      const char sense = w->ind_sense[ind];
      if ((kind == 'U' && sense != 'L') || (kind == 'L' && sense != 'G')) push_unmarked(items, 2 * R + S + I + ind);
    }
  }
  if (store) conflict_store_note_tightening(store, nullptr, j, kind, ticks);
  if (ticks) tick_add(ticks, static_cast<uint64_t>(work));
}
