// The bit-flip search engine (see bitflip_engine.h).
#include "mip/heur/bitflip_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "mip/heur/heuristic_stats.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/ticks.h"

// The hand-over of a complete assignment (with the search).
int heur_bitflip_hand_over(BitflipWork *w, int32_t *found, double *objective);

namespace {

// Floor of the divisors in the scores: an empty repairing set has sum 0, and the floor turns what
// would be 0/0 into a score of 0.
constexpr double kTiny = 1e-13;
// Scores closer than this count as equal, and a total score at or below it counts as nothing left
// to repair.
constexpr double kDone = 1e-9;
constexpr int64_t kPassMinSteps = 20000;
constexpr int32_t kStallWindow = 5;
constexpr int32_t kScanBase = 300;
constexpr int32_t kDeterministicTabu = 17;
constexpr int32_t kMaxIdleRounds = 1000;
// A pass samples its stall window every this many steps.
constexpr int64_t kStallSampleSteps = 1024;
// The target choice tries at most this many positions beyond ten per
// violated row.
constexpr int64_t kTargetTries = 1000;
// Row indices further apart than this cost a cache miss in the work
// estimate of a flip; the first entry always does.
constexpr int32_t kNearRows = 15;
// Lies more than kNearRows below row 0 (-16 against 0), so whichever row comes first takes the
// cache miss charge.
constexpr int32_t kNoRowYet = -1 - kNearRows;

// An E row passes both this test and the next one. It keeps a lowering and a raising set, and a
// column moves from one to the other when it flips.
bool lowers_row(char s) { return s == 'L' || s == 'E'; }
bool raises_row(char s) { return s == 'G' || s == 'E'; }

void charge(BitflipWork *w, uint64_t units) { tick_add(env_counter(w->env), units); }

// The score of a row of activity act with the given repairing counts and
// sums; *stuck set when it is violated and nothing repairs it.
double row_score(const BitflipWork *w, int32_t i, double act, int32_t lc, double ls, int32_t rc, double rs,
                 bool *stuck) {
  // A violated row scores its violation divided by the mean absolute coefficient of its repairing
  // columns, roughly the number of flips it still needs. With a violation of 6 and repairing
  // coefficients 2 and 4 this gives 6 * 2 / 6 = 2.
  const char s = w->sense[i];
  const double d = act - w->rhs[i];
  if (lowers_row(s) && d > w->tol) {
    // With no repairing column the product below is 0, the same as for a satisfied row, so only
    // the flag tells the two apart.
    if (lc == 0) *stuck = true;
    return d * lc / std::max(kTiny, ls);
  }
  if (raises_row(s) && d < -w->tol) {
    if (rc == 0) *stuck = true;
    return -d * rc / std::max(kTiny, rs);
  }
  return 0.0;
}

// A target of very large magnitude, of either sign, stands for no target; the objective then
// scores 0 and never counts as violated.
bool has_target(const BitflipWork *w) { return std::fabs(w->target) < kBitflipNoTarget; }

double objective_score(const BitflipWork *w, double v, int32_t mc, double ms, bool *stuck) {
  if (!has_target(w)) return 0.0;
  // obj_sense orients the gap: e is positive while the value is on the wrong side of the target,
  // and from there on the objective is scored like one more row.
  const double e = w->obj_sense * (v - w->target);
  if (!(e > w->tol)) return 0.0;
  if (mc == 0) *stuck = true;
  return e * mc / std::max(kTiny, ms);
}

// Whether an entry still repairs its list's row (lower: it lowers it) or
// the objective.
bool live_row_entry(const BitflipWork *w, const BitflipNode *e, bool lower) {
  // 2x - 1 is 1 at x = 1 and -1 at x = 0, so g is the amount a flip takes off the activity.
  // Coefficient -3 at x = 0 gives g = 3: flipping to 1 lowers the row by 3.
  const double g = e->coef * (2.0 * w->x[e->col] - 1.0);
  return lower ? g > 0 : g < 0;
}
bool live_obj_entry(const BitflipWork *w, const BitflipNode *e) {
  return w->obj_sense * e->coef * (2.0 * w->x[e->col] - 1.0) > 0;
}

// Nodes are carved from blocks and go back only to the free list; the blocks themselves live until
// bitflip_work_free. A failed allocation leaves the lists as they were.
int take_node(BitflipWork *w, BitflipNode **out) {
  if (!w->free_nodes) {
    auto *b = static_cast<BitflipBlock *>(mem_alloc(sizeof(BitflipBlock)));
    if (!b) return ZRVERR_NO_MEMORY;
    b->next = w->blocks;
    w->blocks = b;
    for (int32_t k = 0; k < kBitflipBlockNodes; ++k) {
      b->nodes[k].next = w->free_nodes;
      w->free_nodes = &b->nodes[k];
    }
  }
  *out = w->free_nodes;
  w->free_nodes = (*out)->next;
  return 0;
}

// Puts (col, coef) right after the list's stored entry.
int insert(BitflipWork *w, BitflipNode **head, int32_t *len, int32_t col, double coef) {
  // The lists are circles whose head is the entry where the last scan stopped. A scan starts at
  // head->next, so a new entry is the first one looked at next time.
  BitflipNode *e = nullptr;
  if (int st = take_node(w, &e)) return st;
  e->coef = coef;
  e->col = col;
  if (*head) {
    e->next = (*head)->next;
    (*head)->next = e;
  } else {
    e->next = e;
    *head = e;
  }
  ++*len;
  return 0;
}

// The whole circle back to the free list.
void release(BitflipWork *w, BitflipNode **head, int32_t *len) {
  // The circle is opened behind its head and spliced in front of the free list in constant time;
  // this also holds for a single node that points to itself.
  if (*head) {
    BitflipNode *first = (*head)->next;
    (*head)->next = w->free_nodes;
    w->free_nodes = first;
  }
  *head = nullptr;
  *len = 0;
}

// Keeps each live entry once (the column marks detect repeats).
template <class Live> void compact_list(BitflipWork *w, BitflipNode **head, int32_t *len, Live live) {
  if (!*head) return;
  BitflipNode *e = (*head)->next;
  const int32_t n = *len;
  BitflipNode *first = nullptr, *last = nullptr;
  int32_t kept = 0;
  for (int32_t k = 0; k < n; ++k) {
    // The successor is read first because both branches below may relink e.
    BitflipNode *next = e->next;
    if (live(e) && !w->col_mark[e->col]) {
      w->col_mark[e->col] = 1;
      if (last) last->next = e;
      else first = e;
      last = e;
      ++kept;
    } else {
      e->next = w->free_nodes;
      w->free_nodes = e;
    }
    e = next;
  }
  // Only the marks set above are cleared, which keeps the cost at the list's length. The walk
  // stops at last by comparison, since last->next still holds a link of the old circle.
  for (BitflipNode *k = first; kept > 0 && k; k = k == last ? nullptr : k->next) w->col_mark[k->col] = 0;
  // Closes the circle and makes the last kept entry the head, so the next scan begins at the first
  // kept one. With nothing kept the head becomes null.
  if (last) last->next = first;
  *head = last;
  *len = kept;
  charge(w, static_cast<uint64_t>(n) + 1);
}

// Leaving columns stay in the list as dead entries, and a column that rejoins gets a second entry,
// so the length can exceed the count. With 10 repairing columns up to 18 entries are tolerated.
// Compacting only beyond that spreads its cost over many flips.
bool list_too_long(int32_t len, int32_t count) { return len > 1.5 * count + 3; }

// Column col joins (joins true) or leaves a repairing set: its count and
// sum, and its list, where joining appends an entry and leaving compacts
// the list (by live) once it is too long. 0 or 1001.
template <class Live>
int update_set(BitflipWork *w, bool joins, int32_t col, double coef, int32_t *count, double *sum,
               BitflipNode **list, int32_t *len, Live live) {
  if (joins) {
    ++*count, *sum += std::fabs(coef);
    return insert(w, list, len, col, coef);
  }
  --*count, *sum -= std::fabs(coef);
  // An empty set has sum exactly 0; resetting it drops the rounding error that repeated adding and
  // subtracting leaves behind.
  if (*count == 0) *sum = 0.0;
  if (list_too_long(*len, *count)) compact_list(w, list, len, live);
  return 0;
}

// The list a target's repair comes from: lower (true) or raise.
bool target_lowers(const BitflipWork *w, int32_t i) {
  // An E row can be violated on either side, so its activity decides; an L row can only be too
  // high and a G row only too low.
  const char s = w->sense[i];
  if (s == 'L') return true;
  if (s == 'G') return false;
  return w->act[i] > w->rhs[i];
}

void stall_sample(double value, double *window, int32_t *filled, bool test, bool *stall) {
  // The first five samples only fill the window; from the sixth on the oldest is shifted out and
  // the test can run.
  if (*filled < kStallWindow) {
    window[(*filled)++] = value;
    return;
  }
  for (int32_t k = 1; k < kStallWindow; ++k) window[k - 1] = window[k];
  window[kStallWindow - 1] = value;
  if (!test) return;
  // The search has stalled when no drop between neighbouring samples exceeds the drop before it.
  // Samples 5, 4, 3.5, 3.2, 3.1 drop by 1, 0.5, 0.3 and 0.1, so they stall; a flat window does
  // too.
  for (int32_t i = kStallWindow - 3; i < kStallWindow; ++i)
    if (window[i - 1] - window[i] > window[i - 2] - window[i - 1]) return;
  *stall = true;
}

}  // namespace

void bitflip_work_free(BitflipWork *w) {
  if (!w) return;
  while (w->blocks) {
    BitflipBlock *b = w->blocks;
    w->blocks = b->next;
    mem_free(&b);
  }
  w->free_nodes = nullptr;
  mem_free(&w->rhs), mem_free(&w->sense), mem_free(&w->obj);
  mem_free(&w->own), mem_free(&w->own_ind), mem_free(&w->own_val);
  mem_free(&w->exp), mem_free(&w->objcols), mem_free(&w->x), mem_free(&w->best_x), mem_free(&w->flips);
  mem_free(&w->act), mem_free(&w->score), mem_free(&w->lower_sum), mem_free(&w->raise_sum);
  mem_free(&w->vlist), mem_free(&w->lower_count), mem_free(&w->raise_count), mem_free(&w->lower_len);
  mem_free(&w->raise_len), mem_free(&w->lower_list), mem_free(&w->raise_list), mem_free(&w->tabu);
  mem_free(&w->row_mark), mem_free(&w->col_mark), mem_free(&w->rand_buf);
  // The list nodes lived in the blocks freed above, so this head would dangle.
  w->obj_list = nullptr;
}

double bitflip_random(BitflipWork *w) {
  // Draws are generated a buffer at a time and the work is charged at the refill, so a single draw
  // usually costs nothing in the work count.
  if (w->rand_next >= kBitflipRandomBuffer) {
    for (int32_t k = 0; k < kBitflipRandomBuffer; ++k) w->rand_buf[k] = heur_random_uniform(w->gen);
    charge(w, kBitflipRandomBuffer + 1);
    w->rand_next = 0;
  }
  ++w->draws;
  return w->rand_buf[w->rand_next++];
}

// Appends the list entry only; the caller keeps the row's count and sum in step, as
// heur_bitflip_init_rows does just before its call.
int heur_bitflip_add_decreaser(BitflipWork *w, int32_t i, int32_t col, double coef) {
  return insert(w, &w->lower_list[i], &w->lower_len[i], col, coef);
}

int heur_bitflip_add_increaser(BitflipWork *w, int32_t i, int32_t col, double coef) {
  return insert(w, &w->raise_list[i], &w->raise_len[i], col, coef);
}

int heur_bitflip_init_rows(BitflipWork *w, int32_t *stuck, int32_t *stuck_row) {
  *stuck = 0;
  *stuck_row = -1;
  // Rebuilds the whole state from x alone: lists, activities, counts, sums, scores and the
  // violated list. This is the way back to a consistent state after a flip that ended blocked or
  // with an error.
  const int32_t R = w->rows;
  for (int32_t i = 0; i < R; ++i) {
    release(w, &w->lower_list[i], &w->lower_len[i]);
    release(w, &w->raise_list[i], &w->raise_len[i]);
  }
  release(w, &w->obj_list, &w->obj_len);
  w->violated = 0;
  w->vsize = 0;
  w->z = 0.0;
  // The activities and sums are accumulated below, so they must start at zero. fresh skips the
  // clearing once and may be set only while these arrays still hold zeros.
  if (!w->fresh) {
    for (int32_t i = 0; i < R; ++i) {
      w->act[i] = w->score[i] = w->lower_sum[i] = w->raise_sum[i] = 0.0;
      w->lower_count[i] = w->raise_count[i] = 0;
    }
  }
  w->fresh = 0;

  uint64_t entries = 0;
  for (int32_t j = 0; j < w->cols; ++j) {
    const double x = w->x[j];
    int status = 0;
    bitflip_for_entries(w, j, [&](int32_t i, double a) {
      ++entries;
      // The entry walk cannot be left from inside the callback, so after a failure the remaining
      // entries are passed over.
      if (status) return;
      w->act[i] += a * x;
      const double g = a * (2.0 * x - 1.0);
      const char s = w->sense[i];
      if (lowers_row(s) && g > 0) {
        ++w->lower_count[i], w->lower_sum[i] += std::fabs(a);
        status = heur_bitflip_add_decreaser(w, i, j, a);
      }
      if (!status && raises_row(s) && g < 0) {
        ++w->raise_count[i], w->raise_sum[i] += std::fabs(a);
        status = heur_bitflip_add_increaser(w, i, j, a);
      }
    });
    if (status) return status;
  }
  charge(w, 2 * entries + static_cast<uint64_t>(R) + static_cast<uint64_t>(w->cols));

  for (int32_t i = 0; i < R; ++i) {
    bool st = false;
    const double sc =
        row_score(w, i, w->act[i], w->lower_count[i], w->lower_sum[i], w->raise_count[i], w->raise_sum[i], &st);
    // A violated row that no flip can repair ends the set-up at once. Later rows and the objective
    // are then not scored, so the state is incomplete.
    if (st) {
      *stuck = 1;
      *stuck_row = i;
      return 0;
    }
    w->score[i] = sc;
    if (sc > 0) {
      w->vlist[w->vsize++] = i;
      ++w->violated;
      w->z += sc;
    }
  }

  // The objective is set up like a further row, but it never enters vlist; it only adds one to
  // violated. When it is the stuck part, stuck_row stays -1.
  w->objval = w->obj_constant;
  w->obj_make_count = 0;
  w->obj_make_sum = 0.0;
  for (int32_t k = 0; k < w->nobjcols; ++k) {
    const int32_t j = w->objcols[k];
    const double c = w->obj[j];
    if (w->x[j]) w->objval += c;
    if (w->obj_sense * c * (2.0 * w->x[j] - 1.0) > 0) {
      ++w->obj_make_count, w->obj_make_sum += std::fabs(c);
      if (int st = insert(w, &w->obj_list, &w->obj_len, j, c)) return st;
    }
  }
  bool st = false;
  w->obj_score = objective_score(w, w->objval, w->obj_make_count, w->obj_make_sum, &st);
  if (st) {
    *stuck = 1;
    return 0;
  }
  if (w->obj_score > 0) ++w->violated;
  w->z += w->obj_score;
  return 0;
}

// Returns the total score that heur_bitflip_flip would produce, without changing the state. It
// must mirror that function's set updates, or moves would be picked on scores the flip does not
// deliver.
double heur_bitflip_eval_flip(BitflipWork *w, int32_t j) {
  const double d = 1.0 - 2.0 * w->x[j];
  double z = w->z;
  uint64_t units = 0;
  int32_t prev = kNoRowYet;
  bitflip_for_entries(w, j, [&](int32_t i, double a) {
    units += 10;
    if (std::abs(i - prev) > kNearRows) units += 10;
    prev = i;
    const double delta = a * d;
    const char s = w->sense[i];
    int32_t lc = w->lower_count[i], rc = w->raise_count[i];
    double ls = w->lower_sum[i], rs = w->raise_sum[i];
    if (lowers_row(s)) {
      // Going up by the flip means the column can lower the row afterwards, so it joins the set;
      // otherwise it leaves it. Take an L row with rhs 3, activity 5 and three lowering columns of
      // sum 5, score 2 * 3 / 5 = 1.2. Switching off a coefficient 2 leaves activity 3 and score 0,
      // so z falls by 1.2.
      if (delta > 0) ++lc, ls += std::fabs(a);
      else --lc, ls -= std::fabs(a);
    }
    if (raises_row(s)) {
      if (delta < 0) ++rc, rs += std::fabs(a);
      else --rc, rs -= std::fabs(a);
    }
    bool stuck = false;
    z += row_score(w, i, w->act[i] + delta, lc, ls, rc, rs, &stuck) - w->score[i];
  });
  const double c = w->obj[j];
  // Without a target both objective scores are 0, so the difference is skipped.
  if (c != 0.0 && has_target(w)) {
    int32_t mc = w->obj_make_count;
    double ms = w->obj_make_sum;
    if (w->obj_sense * c * d > 0) ++mc, ms += std::fabs(c);
    else --mc, ms -= std::fabs(c);
    bool stuck = false;
    z += objective_score(w, w->objval + c * d, mc, ms, &stuck) - w->obj_score;
  }
  charge(w, units);
  return z;
}

// Rows that became satisfied stay in vlist until they are met here or in heur_bitflip_pick_move,
// and a row violated again is appended once more. This removes stale and repeated entries; drop
// names a row to remove whatever its stored score says, -1 none.
void heur_bitflip_compact_violated(BitflipWork *w, int32_t drop) {
  int32_t kept = 0;
  for (int32_t k = 0; k < w->vsize; ++k) {
    const int32_t r = w->vlist[k];
    if (r == drop || !(w->score[r] > 0) || w->row_mark[r]) continue;
    w->row_mark[r] = 1;
    w->vlist[kept++] = r;
  }
  for (int32_t k = 0; k < kept; ++k) w->row_mark[w->vlist[k]] = 0;
  charge(w, static_cast<uint64_t>(w->vsize) + 1);
  w->vsize = kept;
}

int heur_bitflip_flip(BitflipWork *w, int32_t j, int32_t *stuck) {
  *stuck = 0;
  const double d = 1.0 - 2.0 * w->x[j];
  // x changes before the sets do: compacting a list judges entries by x, and with the old value
  // the flipped column's entry would pass for live in the set it is leaving.
  w->x[j] = static_cast<unsigned char>(1 - w->x[j]);
  uint64_t entries = 0;
  int status = 0;
  bool blocked = false;
  const auto lower_live = [w](const BitflipNode *e) { return live_row_entry(w, e, true); };
  const auto raise_live = [w](const BitflipNode *e) { return live_row_entry(w, e, false); };
  bitflip_for_entries(w, j, [&](int32_t i, double a) {
    ++entries;
    if (status || blocked) return;
    const double delta = a * d;
    const double act = w->act[i] + delta;
    const char s = w->sense[i];
    if (lowers_row(s) && (status = update_set(w, delta > 0, j, a, &w->lower_count[i], &w->lower_sum[i],
                                                &w->lower_list[i], &w->lower_len[i], lower_live)))
      return;
    if (raises_row(s) && (status = update_set(w, delta < 0, j, a, &w->raise_count[i], &w->raise_sum[i],
                                                &w->raise_list[i], &w->raise_len[i], raise_live)))
      return;
    bool st = false;
    const double sc = row_score(w, i, act, w->lower_count[i], w->lower_sum[i], w->raise_count[i], w->raise_sum[i], &st);
    w->act[i] = act;
    // The flip stops halfway: x is changed, but this row's score and the column's later rows are
    // not. The state cannot be searched further until heur_bitflip_init_rows rebuilds it.
    if (st) {
      blocked = true;
      return;
    }
    const double old = w->score[i];
    if (sc > 0 && !(old > 0)) {
      // Compacting makes room when the list is full. The other violated rows number at most rows -
      // 1 once repeats are gone, and row i is not kept because its stored score is not yet
      // positive.
      if (w->vsize >= w->rows) heur_bitflip_compact_violated(w, -1);
      w->vlist[w->vsize++] = i;
      ++w->violated;
    } else if (old > 0 && !(sc > 0)) {
      // Stale entries are tolerated up to about three per violated item: with 4 violated before
      // this repair, an L row compacts above 12 entries and other rows above 19.
      const int32_t before = w->violated--;
      const int32_t limit = s == 'L' ? 3 * before : 3 * before + 7;
      // score[i] still holds the old positive value here, so row i has to be dropped by name.
      if (w->vsize > limit) heur_bitflip_compact_violated(w, i);
    }
    w->score[i] = sc;
    w->z += sc - old;
  });
  charge(w, 20 * entries + 21);
  if (status) return status;
  if (blocked) {
    *stuck = 1;
    return 0;
  }

  const double c = w->obj[j];
  // Value, repairing set and list are kept up even without a target; only the score then stays 0.
  if (c != 0.0) {
    w->objval += c * d;
    if (int st = update_set(w, w->obj_sense * c * d > 0, j, c, &w->obj_make_count, &w->obj_make_sum, &w->obj_list,
                            &w->obj_len, [w](const BitflipNode *e) { return live_obj_entry(w, e); }))
      return st;
    bool st = false;
    const double sc = objective_score(w, w->objval, w->obj_make_count, w->obj_make_sum, &st);
    if (st) {
      *stuck = 1;
      return 0;
    }
    const double old = w->obj_score;
    if (sc > 0 && !(old > 0)) ++w->violated;
    else if (old > 0 && !(sc > 0)) --w->violated;
    w->obj_score = sc;
    w->z += sc - old;
  }

  const int64_t old_step = w->step++;
  // A column may move again once step reaches its tabu value. Flipped at step 100, it waits until
  // step 117 in deterministic mode; otherwise, for draws below 1, until a step from 102 to 116.
  w->tabu[j] = w->deterministic ? old_step + kDeterministicTabu
                                : w->step + static_cast<int64_t>(std::floor(15.0 * bitflip_random(w))) + 1;
  return 0;
}

void heur_bitflip_scan_candidates(BitflipWork *w, BitflipNode **list, int32_t len, int32_t row, int32_t lowers,
                                  double best, BitflipChoice *choice) {
  if (!*list || len <= 0) return;
  // Bounds the costly evaluations per call: at most 600 entries in deterministic mode, otherwise
  // 300 plus a random part below 600.
  const int32_t extra = w->deterministic ? kScanBase : static_cast<int32_t>(std::floor(600.0 * bitflip_random(w)));
  const int32_t count = std::min(len, extra + kScanBase);
  BitflipNode *e = (*list)->next, *last = *list;
  int32_t looked = 0;
  for (; looked < count; ++looked) {
    last = e;
    BitflipNode *next = e->next;
    const bool live = row < 0 ? live_obj_entry(w, e) : live_row_entry(w, e, lowers != 0);
    if (live) {
      const int32_t j = e->col;
      const double zf = heur_bitflip_eval_flip(w, j);
      // Breaks ties in favour of columns that differ from the best point, since flipping one of
      // those moves back towards it (0 beats 1).
      const double t = w->x[j] == w->best_x[j] ? 1.0 : 0.0;
      // A flip that beats the best score so far is taken even when tabu, and ends the scan of this
      // list.
      if (zf < best - kDone && zf < choice->score) {
        choice->col = j, choice->score = zf, choice->tie = t, choice->ties = 1;
        ++looked;
        break;
      }
      if (w->step >= w->tabu[j]) {
        if (zf < choice->score - kDone || (std::fabs(zf - choice->score) <= kDone && t < choice->tie - kDone)) {
          choice->col = j, choice->score = zf, choice->tie = t, choice->ties = 1;
        } else if (std::fabs(zf - choice->score) <= kDone && std::fabs(t - choice->tie) <= kDone) {
          // The n-th equal candidate replaces the choice with probability 1/n, so all tied ones
          // are equally likely without being stored: the third wins on a draw below 1/3. In
          // deterministic mode the last one wins.
          ++choice->ties;
          if (w->deterministic || bitflip_random(w) * choice->ties < 1.0)
            choice->col = j, choice->score = zf, choice->tie = t;
        }
      }
    }
    e = next;
  }
  *list = last;
  charge(w, 5 * static_cast<uint64_t>(looked));
}

int32_t heur_bitflip_pick_move(BitflipWork *w, int32_t walk, double best, double *zflip) {
  *zflip = 1e20;
  // One to three targets are tried per move, never more than there are violated items;
  // deterministic mode takes the full number.
  int32_t k = std::min(w->violated, 3);
  if (k <= 0) return -1;
  if (!w->deterministic) k = static_cast<int32_t>(std::floor(k * bitflip_random(w))) + 1;

  // k distinct targets: rows of the violated list, or the objective (-1)
  // as the position past it.
  int32_t target[3];
  int32_t chosen = 0, cursor = 0;
  bool objective_taken = false;
  // Stale entries, repeats and a second hit on the objective use up a try without giving a target,
  // so the tries are bounded and fewer than k targets may result.
  for (int64_t guard = 0; chosen < k && guard < kTargetTries + 10 * int64_t{w->vsize}; ++guard) {
    const int32_t positions = w->vsize + (w->obj_score > 0 ? 1 : 0);
    if (positions <= 0) break;
    int32_t pos;
    if (w->deterministic) {
      if (cursor >= positions) break;
      pos = cursor++;
    } else {
      pos = std::min(positions - 1, static_cast<int32_t>(std::floor(positions * bitflip_random(w))));
    }
    if (pos >= w->vsize) {
      if (objective_taken) continue;
      objective_taken = true;
      target[chosen++] = -1;
      continue;
    }
    const int32_t r = w->vlist[pos];
    if (!(w->score[r] > 0)) {
      // A stale entry is overwritten by the last one and the list shrinks. In deterministic mode
      // the cursor steps back so that the moved entry is looked at too.
      w->vlist[pos] = w->vlist[--w->vsize];
      if (w->deterministic) --cursor;
      continue;
    }
    bool repeat = false;
    for (int32_t q = 0; q < chosen; ++q) repeat = repeat || target[q] == r;
    if (!repeat) target[chosen++] = r;
  }
  // Puts the targets in random order, because the scans share one choice and their outcome can
  // depend on which list comes first.
  if (!w->deterministic)
    for (int32_t q = chosen - 1; q > 0; --q) {
      const int32_t p = std::min(q, static_cast<int32_t>(std::floor((q + 1) * bitflip_random(w))));
      std::swap(target[q], target[p]);
    }

  BitflipChoice choice;
  int64_t seen = 0;
  for (int32_t q = 0; q < chosen; ++q) {
    const int32_t r = target[q];
    const bool lower = r >= 0 && target_lowers(w, r);
    BitflipNode **list = r < 0 ? &w->obj_list : lower ? &w->lower_list[r] : &w->raise_list[r];
    const int32_t len = r < 0 ? w->obj_len : lower ? w->lower_len[r] : w->raise_len[r];
    if (!walk) {
      heur_bitflip_scan_candidates(w, list, len, r, lower, best, &choice);
      continue;
    }
    BitflipNode *e = *list;
    for (int32_t m = 0; e && m < len; ++m, e = e->next) {
      const bool live = r < 0 ? live_obj_entry(w, e) : live_row_entry(w, e, lower);
      if (!live || w->step < w->tabu[e->col]) continue;
      // A walk move ignores the scores and draws evenly from the live entries outside tabu over
      // all targets, replacing the pick with probability 1/seen. Only the final pick is evaluated,
      // after the loop.
      ++seen;
      if (w->deterministic || bitflip_random(w) * static_cast<double>(seen) < 1.0) choice.col = e->col;
    }
    charge(w, static_cast<uint64_t>(len) + 1);
  }
  if (walk && choice.col >= 0) choice.score = heur_bitflip_eval_flip(w, choice.col);
  *zflip = choice.score;
  return choice.col;
}

int heur_bitflip_pass(BitflipWork *w, int32_t *found, double *objective, double *best_out) {
  *found = 0;
  *objective = 1e75;
  double best = w->z;
  int64_t steps = 0, last_improvement = 0;
  double window[kStallWindow];
  int32_t filled = 0;
  bool stall = false, stuck = false;
  int status = 0;
  while (best > kDone) {
    bool walk = false;
    if (!w->deterministic) {
      // Random walk moves get likelier as fewer items are violated. Were noise 0.3, two violated
      // items would give p = 0.3, and 30 would give 0.01 + 0.29 / 29 = 0.02.
      const double p = 0.01 + (w->noise - 0.01) / (std::max(w->violated, 2) - 1);
      walk = bitflip_random(w) < p;
    }
    double zf = 0;
    int32_t j = heur_bitflip_pick_move(w, walk, best, &zf);
    // No move usually means that the candidates are tabu. Advancing step without a flip lets the
    // tabu terms, at most 17 steps long, run out before the pass gives up.
    for (int32_t idle = 0; j < 0 && idle < kMaxIdleRounds; ++idle) {
      ++w->step;
      j = heur_bitflip_pick_move(w, walk, best, &zf);
    }
    if (j < 0) {
      stuck = true;
      break;
    }
    // Logs the columns flipped since best_x was last brought up to date, so that only those need
    // copying. When the log is full, the overflow flag makes the next update copy the whole point.
    if (w->flip_count < w->flip_cap) w->flips[w->flip_count++] = j;
    else w->flip_overflow = 1;
    int32_t blocked = 0;
    if ((status = heur_bitflip_flip(w, j, &blocked))) break;
    if (blocked) {
      stuck = true;
      break;
    }
    // A point of equal score also becomes the best one, which lets the search drift along a
    // plateau, but only a real decrease resets the improvement step used by the stopping rule.
    if (w->z < best + kDone) {
      if (w->flip_overflow) std::memcpy(w->best_x, w->x, static_cast<size_t>(w->cols));
      else
        for (int32_t q = 0; q < w->flip_count; ++q) w->best_x[w->flips[q]] = w->x[w->flips[q]];
      w->flip_count = 0;
      w->flip_overflow = 0;
      if (w->z < best - kDone) last_improvement = steps;
      best = w->z;
      if (best <= kDone) break;
    }
    if (int st = limit_check_termination(w->env)) {
      status = limit_status_to_mip_nosol(st);
      break;
    }
    ++steps;
    // The pass runs at least 20000 steps unless it stalls, and then until three times the step of
    // the last improvement: improved last at step 10000, it ends at step 30000.
    if (stall || (steps >= kPassMinSteps && steps >= 3 * last_improvement)) break;
    // Samples fall on steps 1023, 2047 and so on, so the first stall test comes at step 6143. The
    // logarithm makes the drops relative, and the test is off once best is 8 or less, so a pass
    // close to its goal is not cut short.
    if (steps % kStallSampleSteps == kStallSampleSteps - 1)
      stall_sample(std::log(kDone + best), window, &filled, best > 8, &stall);
    if (stall) break;
  }
  charge(w, 3 * static_cast<uint64_t>(steps));
  *best_out = best;
  // A pass that gets stuck or runs out of steps is no error: it returns 0 with *found 0 and its
  // best score in *best_out. Only a score of about zero is handed over.
  if (status || stuck || best > kDone) return status;
  return heur_bitflip_hand_over(w, found, objective);
}

int32_t bitflip_state_mismatches(const BitflipWork *w, double tol) {
  // Recomputes everything from x and counts the places where the incrementally kept state differs;
  // the state is not changed. Returns -1 when memory runs out. The list checks search linearly, so
  // the cost grows quickly with list length.
  const int32_t R = w->rows;
  int32_t bad = 0;
  // The tolerance is relative with an absolute floor, since the running sums pick up rounding
  // error over many flips.
  auto differs = [tol](double a, double b) { return std::fabs(a - b) > tol * (1.0 + std::fabs(a) + std::fabs(b)); };
  double *act = static_cast<double *>(mem_calloc(static_cast<uint64_t>(R > 0 ? R : 1), sizeof(double)));
  double *ls = static_cast<double *>(mem_calloc(static_cast<uint64_t>(R > 0 ? R : 1), sizeof(double)));
  double *rs = static_cast<double *>(mem_calloc(static_cast<uint64_t>(R > 0 ? R : 1), sizeof(double)));
  int32_t *lc = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(R > 0 ? R : 1), sizeof(int32_t)));
  int32_t *rc = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(R > 0 ? R : 1), sizeof(int32_t)));
  if (!act || !ls || !rs || !lc || !rc) {
    mem_free(&act), mem_free(&ls), mem_free(&rs), mem_free(&lc), mem_free(&rc);
    return -1;
  }
  for (int32_t j = 0; j < w->cols; ++j) {
    const double x = w->x[j];
    bitflip_for_entries(w, j, [&](int32_t i, double a) {
      act[i] += a * x;
      const double g = a * (2.0 * x - 1.0);
      if (lowers_row(w->sense[i]) && g > 0) ++lc[i], ls[i] += std::fabs(a);
      if (raises_row(w->sense[i]) && g < 0) ++rc[i], rs[i] += std::fabs(a);
    });
  }
  // Every live entry of a list names a repairing column; every repairing
  // column has a live entry (counted once per column).
  auto live_columns = [w](BitflipNode *head, int32_t len, bool lower, int32_t row) {
    int32_t n = 0;
    std::vector<int32_t> seen;
    BitflipNode *e = head;
    for (int32_t m = 0; e && m < len; ++m, e = e->next) {
      const bool live = row < 0 ? live_obj_entry(w, e) : live_row_entry(w, e, lower);
      // Dead entries and second entries of a column are legitimate between compactions, so only
      // distinct live columns are compared with the count.
      if (live && std::find(seen.begin(), seen.end(), e->col) == seen.end()) seen.push_back(e->col), ++n;
    }
    return n;
  };
  double z = 0;
  int32_t violated = 0;
  for (int32_t i = 0; i < R; ++i) {
    if (differs(act[i], w->act[i])) ++bad;
    if (lowers_row(w->sense[i]) && (lc[i] != w->lower_count[i] || differs(ls[i], w->lower_sum[i]) ||
                                    live_columns(w->lower_list[i], w->lower_len[i], true, i) != lc[i]))
      ++bad;
    if (raises_row(w->sense[i]) && (rc[i] != w->raise_count[i] || differs(rs[i], w->raise_sum[i]) ||
                                    live_columns(w->raise_list[i], w->raise_len[i], false, i) != rc[i]))
      ++bad;
    bool st = false;
    const double sc = row_score(w, i, act[i], lc[i], ls[i], rc[i], rs[i], &st);
    if (differs(sc, w->score[i])) ++bad;
    if (sc > 0) {
      ++violated;
      // Each violated row must be in vlist, while stale entries there are allowed and not counted.
      if (std::find(w->vlist, w->vlist + w->vsize, i) == w->vlist + w->vsize) ++bad;
    }
    z += sc;
  }
  double v = w->obj_constant, ms = 0;
  int32_t mc = 0;
  for (int32_t j = 0; j < w->cols; ++j) {
    const double c = w->obj[j];
    if (c == 0.0) continue;
    if (w->x[j]) v += c;
    if (w->obj_sense * c * (2.0 * w->x[j] - 1.0) > 0) ++mc, ms += std::fabs(c);
  }
  if (differs(v, w->objval) || mc != w->obj_make_count || differs(ms, w->obj_make_sum) ||
      live_columns(w->obj_list, w->obj_len, false, -1) != mc)
    ++bad;
  bool st = false;
  const double osc = objective_score(w, v, mc, ms, &st);
  if (differs(osc, w->obj_score)) ++bad;
  if (osc > 0) ++violated;
  z += osc;
  if (differs(z, w->z)) ++bad;
  if (violated != w->violated) ++bad;
  mem_free(&act), mem_free(&ls), mem_free(&rs), mem_free(&lc), mem_free(&rc);
  return bad;
}
