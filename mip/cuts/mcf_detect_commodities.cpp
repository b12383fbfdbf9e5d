// Network detection, first stage: the work record, flow rows, commodities
// with their orientation, capacity rows and the arc type (see the header).
#include <algorithm>
#include <cmath>

#include "mip/cuts/mcf_detect.h"
#include "mip/run/row_copy.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "solution/soln.h"

namespace {

constexpr double kTol = 1e-10;
constexpr double kInfinite = 1e20;
// Limit on column assignments during one extraction. Columns of commodities that were deleted
// again count too, so the total can exceed n; beyond the limit the extraction sets abandon.
constexpr int64_t kMaxAssigned = 2100000000;
// Mark A means the signed coefficient was positive in some row of the commodity, mark B that it
// was not. The orientation rules let a column take each mark from one row only, so a column with
// both marks is complete.
constexpr uint8_t kMarkA = 1, kMarkB = 2;
constexpr uint8_t kSides = MCF_ROW_LOWER | MCF_ROW_UPPER;
// In flow_flags these bits are set exactly while the row belongs to a commodity: assign_row sets
// them and mcf_commodity_delete clears them. In cap_flags the same bits mark a row that has
// received an arc.
constexpr uint8_t kServes = MCF_ROW_BY_LOWER | MCF_ROW_BY_UPPER;

// Lays the record and its arrays out in one block: a first pass (no base)
// sums the sizes, the second sets the pointers.
struct Carve {
  unsigned char *base = nullptr;
  uint64_t bytes = 0;
  template <class T> void take(T **where, uint64_t count) {
    const uint64_t at = bytes;
    // Sizes are rounded up to 16 bytes so that the next array stays aligned: five int32_t need 20
    // bytes and take 32. A count of 0 still reserves one element, so the pointer is distinct and
    // not null.
    bytes += ((count > 0 ? count : 1) * sizeof(T) + 15) & ~uint64_t(15);
    if (base) *where = reinterpret_cast<T *>(base + at);
  }
};

// The sizing pass and the pointer pass both run through this function, so they request the same
// arrays in the same order. An array added to the record must be taken here, or its pointer stays
// null.
void lay_out(McfDetectWork *W, Carve *c, uint64_t m, uint64_t n) {
  const uint64_t arcs = m + n;
  c->take(&W->duals, m), c->take(&W->flow_flags, m), c->take(&W->row_scale, m), c->take(&W->flow_score, m);
  c->take(&W->cap_flags, m), c->take(&W->cap_score, m), c->take(&W->cap_repeat, m);
  c->take(&W->flow_cand, m), c->take(&W->cap_cand, m), c->take(&W->col_dir, n), c->take(&W->comm_flag, m);
  c->take(&W->col_commodity, n), c->take(&W->row_commodity, m), c->take(&W->col_arc, n), c->take(&W->row_arc, m);
  c->take(&W->row_node, m), c->take(&W->arc_tail, arcs), c->take(&W->arc_head, arcs), c->take(&W->col_tail, n);
  c->take(&W->col_head, n), c->take(&W->node_first_out, m), c->take(&W->node_first_in, m);
  c->take(&W->arc_next_out, arcs), c->take(&W->arc_next_in, arcs), c->take(&W->stack, n);
  c->take(&W->arc_inconsistency, arcs), c->take(&W->arc_capacity_row, arcs), c->take(&W->col_mark, n);
  c->take(&W->node_work, m), c->take(&W->node_work2, m), c->take(&W->row_work, m), c->take(&W->col_work, n);
  c->take(&W->comm_work, m), c->take(&W->comm_work2, m), c->take(&W->comm_value, m), c->take(&W->node_value, m);
  c->take(&W->node_value2, m), c->take(&W->arc_value, arcs), c->take(&W->arc_work, arcs);
}

// Without a row copy every row has length 0. Both scoring functions skip such rows, so no
// candidates arise and later code does not dereference the null row arrays.
int64_t row_length(const McfDetectWork *W, int32_t i) {
  return W->row_begin ? W->row_end[i] - W->row_begin[i] : 0;
}

// The side bits of row i from its sense and right-hand side.
uint8_t row_sides(const McfDetectWork *W, int32_t i) {
  const char s = W->sense[i];
  if (s != 'L' && s != 'G' && s != 'E') return 0;  // ranged rows are never read as flow or capacity rows
  uint8_t bits = 0;
  if (s != 'L' && W->rhs[i] > -kInfinite) bits |= MCF_ROW_LOWER;
  if (s != 'G' && W->rhs[i] < kInfinite) bits |= MCF_ROW_UPPER;
  return bits;
}

// The dual of a row in the direction its sides tighten: |dual| for an E row,
// -dual for a row with an upper side only, dual for one with a lower side.
double dual_weight(const McfDetectWork *W, int32_t i, uint8_t sides) {
  const double y = W->duals[i];
  if ((sides & kSides) == kSides) return std::fabs(y);
  if (sides & MCF_ROW_UPPER) return -y;
  if (sides & MCF_ROW_LOWER) return y;
  return 0;
}

// Adds 1 + d/D (flow rows) or d/D (capacity rows) to the scores of the
// candidates when the largest |dual| D is not tiny.
void add_dual_scores(const McfDetectWork *W, const int32_t *cand, int32_t count, const uint8_t *flags,
                     double *score, double base) {
  // D is the largest magnitude among the candidates, so the quotient lies in [-1, 1]. Flow rows
  // thus gain 0 to 2 and capacity rows -1 to 1, which mainly separates rows whose structural
  // scores are nearly equal.
  double D = 0;
  for (int32_t t = 0; t < count; ++t) D = std::max(D, std::fabs(W->duals[cand[t]]));
  if (D <= kTol) return;
  for (int32_t t = 0; t < count; ++t) {
    const int32_t i = cand[t];
    if (flags[i] & kSides) score[i] += base + dual_weight(W, i, flags[i]) / D;
  }
}

void sort_by_score(int32_t *cand, int32_t count, const double *score) {
  // Candidates are collected by rising row index, and the stable sort keeps that order among equal
  // scores, which makes the result deterministic.
  std::stable_sort(cand, cand + count, [score](int32_t a, int32_t b) { return score[a] > score[b]; });
}

// Sign of a flow row as it serves its commodity so far (without the
// commodity's orientation): +1 through the upper side, -1 through the lower,
// negated when flipped.
double serving_sign(uint8_t flags) {
  double s = (flags & MCF_ROW_BY_UPPER) ? 1.0 : -1.0;
  return (flags & MCF_ROW_FLIPPED) ? -s : s;
}

// Puts row i into commodity k with orientation option opt (side bits and
// the flipped bit); its new columns go onto the stack.
void assign_row(McfDetectWork *W, int32_t i, int32_t k, int32_t opt, int64_t *assigned) {
  const uint8_t sides = W->flow_flags[i] & kSides;
  // A row with a single side cannot change to the other one, so from here on the commodity can no
  // longer be flipped as a whole.
  if (sides != kSides) W->comm_flag[k] = 1;
  uint8_t side;
  switch (opt & kSides) {
    case MCF_ROW_LOWER: side = MCF_ROW_BY_LOWER; break;
    case MCF_ROW_UPPER: side = MCF_ROW_BY_UPPER; break;
    default:
      // Both sides remain open only for the first row of a commodity that has both; a row added
      // later shares a marked column, which rules out one side. The sign of the dual decides, then
      // the sign of the right-hand side: for an E row, -3 gives the upper side, 3 the lower and 0
      // the upper.
      if (std::fabs(W->duals[i]) > kTol) {
        side = W->duals[i] > 0 ? MCF_ROW_BY_LOWER : MCF_ROW_BY_UPPER;
      } else {
        const double upper = W->sense[i] == 'G' ? kInfinite : W->rhs[i];
        const double lower = W->sense[i] == 'L' ? -kInfinite : W->rhs[i];
        side = upper < 0 ? MCF_ROW_BY_UPPER : lower > 0 ? MCF_ROW_BY_LOWER : MCF_ROW_BY_UPPER;
      }
  }
  W->flow_flags[i] |= uint8_t(opt & MCF_ROW_FLIPPED) | side;
  W->row_commodity[i] = k;
  const double s = serving_sign(W->flow_flags[i]);
  for (int64_t p = W->row_begin[i]; p < W->row_end[i]; ++p) {
    const int32_t j = W->row_cols[p];
    // A column is pushed only when it gets its commodity, hence at most once per commodity, and
    // the stack of n entries cannot overflow.
    if (W->col_commodity[j] < 0) {
      W->col_commodity[j] = k;
      W->stack[W->stack_count++] = j;
      ++*assigned;
    }
    W->col_dir[j] |= W->row_values[p] * s > 0 ? kMarkA : kMarkB;
  }
  tick_add(W->ticks, uint64_t(row_length(W, i)));
}

// Flips a commodity: its rows change sides, its columns exchange marks.
void flip_commodity(McfDetectWork *W, const int32_t *rows, int32_t count, const int32_t *cols, int32_t col_count) {
  for (int32_t t = 0; t < count; ++t) {
    uint8_t &f = W->flow_flags[rows[t]];
    const uint8_t served = f & kServes;
    f = uint8_t((f & ~kServes) | (served == MCF_ROW_BY_LOWER ? MCF_ROW_BY_UPPER : MCF_ROW_BY_LOWER));
  }
  for (int32_t t = 0; t < col_count; ++t) {
    uint8_t &d = W->col_dir[cols[t]];
    d = uint8_t(((d & kMarkA) ? kMarkB : 0) | ((d & kMarkB) ? kMarkA : 0));
  }
  tick_add(W->ticks, uint64_t(count + col_count));
}

}  // namespace

int mcf_detect_work_create(Environment *env, Problem *problem, Problem *relaxation, MipSolveRecord *solve,
                           McfDetectWork **out) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  if (!problem || !problem->data || !solve) return ZRVERR_NULL_POINTER;
  const LpData *d = problem->data;
  const int32_t n = d->ncols;
  MipRowCopy rc;
  mip_rowcopy_view(solve, &rc);
  // The rows of the MIP's copy: rows the problem holds beyond them (cuts)
  // are no structure of the model. Without a copy of these columns the
  // detection sees no rows.
  const bool copy = rc.row_begin && rc.ncols == n;
  // Row indices from m upward can still occur in the column-wise matrix, so a walk over a column
  // has to skip them.
  const int32_t m = copy ? std::min(d->nrows, rc.nrows) : d->nrows;
  McfDetectWork probe{};
  Carve c;
  McfDetectWork *dummy = nullptr;
  c.take(&dummy, 1);
  lay_out(&probe, &c, uint64_t(m), uint64_t(n));
  // The zero fill matters: it leaves the duals at 0 when there is no relaxation, the row pointers
  // null when there is no copy, and arc_type undecided.
  auto *block = static_cast<unsigned char *>(mem_calloc(1, c.bytes));
  if (!block) return ZRVERR_NO_MEMORY;
  auto *W = reinterpret_cast<McfDetectWork *>(block);
  Carve fill;
  fill.base = block;
  fill.take(&dummy, 1);
  lay_out(W, &fill, uint64_t(m), uint64_t(n));
  W->env = env;
  W->problem = problem;
  W->solve = solve;
  W->m = m;
  W->n = n;
  W->ticks = env_counter(env);
  // The matrix pointers are borrowed from the solve record and the problem, not copied, so both
  // must keep their arrays in place while the record is in use.
  if (copy) {
    W->row_begin = rc.row_begin;
    W->row_end = rc.row_end;
    W->row_cols = rc.row_cols;
    W->row_values = rc.row_values;
  }
  W->col_begin = d->matbeg;
  W->col_count = d->matcnt;
  W->col_rows = d->matind;
  W->col_values = d->matval;
  W->rhs = d->rhs;
  W->sense = d->sense;
  W->ctype = d->ctype;
  for (int32_t j = 0; j < n; ++j) W->col_arc[j] = -1, W->col_tail[j] = -2, W->col_head[j] = -2;
  for (int32_t i = 0; i < m; ++i) W->row_arc[i] = -1, W->row_node[i] = -1;
  if (relaxation && relaxation->data && m > 0) {
    const int32_t rows = std::min(m, relaxation->data->nrows);
    // A missing solution array (ZRVERR_NULL_POINTER) or any other answer leaves the duals at 0.
    if (rows > 0 && soln_extract(env, relaxation, nullptr, nullptr, nullptr, W->duals, nullptr, nullptr, 0, rows - 1,
                                 0, -1) != 0)
      for (int32_t i = 0; i < m; ++i) W->duals[i] = 0;
  }
  tick_add(W->ticks, uint64_t(m) + uint64_t(n));
  *out = W;
  return 0;
}

void mcf_detect_work_free(McfDetectWork **work) {
  if (work) mem_free(work);
}

void mcf_score_flow_rows(McfDetectWork *W) {
  const int32_t m = W->m;
  // A flow row may hold at most a tenth of the columns: with n = 200, a row of 21 entries is no
  // candidate.
  const double max_len = 0.1 * W->n;
  W->flow_count = 0;
  for (int32_t i = 0; i < m; ++i) {
    W->flow_flags[i] = 0;
    W->row_scale[i] = 0;
    W->flow_score[i] = 0;
    const int64_t k = row_length(W, i);
    if (k == 0 || double(k) > max_len) continue;
    const int64_t b = W->row_begin[i];
    const double first = std::fabs(W->row_values[b]);
    int64_t pos = 0, neg = 0, ints = 0, bins = 0, conts = 0, p = b;
    for (; p < W->row_end[i]; ++p) {
      const double a = W->row_values[p];
      // All coefficients must have the same magnitude, so that one scale turns the row into a +-1
      // row. Stopping early leaves p before the row's end, which is how the mismatch is recognized
      // below.
      if (std::fabs(std::fabs(a) - first) > kTol) break;
      (a > 0 ? pos : neg) += 1;
      const char t = W->ctype ? W->ctype[W->row_cols[p]] : 'C';
      if (t == 'I') ++ints;
      else if (t == 'B') ++bins;
      else if (t == 'C') ++conts;
    }
    tick_add(W->ticks, uint64_t(p - b));
    if (p < W->row_end[i]) continue;
    const uint8_t sides = row_sides(W, i);
    W->flow_flags[i] = sides;
    W->row_scale[i] = 1.0 / first;
    W->flow_cand[W->flow_count++] = i;
    // A row without a usable side stays in the list with score 0, but mcf_row_orientation offers
    // no option for it, so it cannot enter a commodity.
    if (!sides) continue;
    // The length term grows towards 10 and only ranks rows of the same kind. An E row with ten
    // continuous columns and coefficients of both signs, all of magnitude 1, scores 5 + 1000 +
    // 1000 + 500 + 1000 = 3505.
    double s = 10.0 * double(k) / double(k + 10);
    if (sides == kSides) s += 1000;
    if (std::fabs(W->row_scale[i] - 1.0) <= kTol) s += 1000;
    if (pos > 0 && neg > 0) s += 500;
    if (conts == k) s += 1000;
    else if (ints == k) s += 500;
    else if (bins == k) s += 100;
    W->flow_score[i] = s;
  }
  add_dual_scores(W, W->flow_cand, W->flow_count, W->flow_flags, W->flow_score, 1.0);
  sort_by_score(W->flow_cand, W->flow_count, W->flow_score);
  tick_add(W->ticks, uint64_t(m));
}

void mcf_row_orientation(McfDetectWork *W, int32_t row, int32_t k, int32_t *option, int32_t *needs_flip) {
  *option = 0;
  *needs_flip = 0;
  const uint8_t f = W->flow_flags[row];
  if (W->row_commodity[row] >= 0 || (f & MCF_ROW_REJECTED) || !(f & kSides)) return;
  // d holds the sides usable as the row stands, e those usable if the row or the commodity is
  // negated. Each marked column removes sides that would give it the same mark twice. For example,
  // a coefficient of +1 in a column with mark A removes the upper side from d and the lower side
  // from e; an L row is then left with d = 0 and e = 2.
  int32_t d = f & kSides, e = d;
  int64_t p = W->row_begin[row];
  for (; p < W->row_end[row] && (d | e); ++p) {
    const int32_t j = W->row_cols[p], c = W->col_commodity[j];
    if (c < 0) continue;
    // A column belongs to one commodity at most, so a row that touches another commodity fits
    // neither way and is rejected below.
    if (c != k) {
      d = e = 0;
      break;
    }
    const bool positive = W->row_values[p] > 0;
    if (W->col_dir[j] & kMarkA) {
      if (positive) d &= ~MCF_ROW_UPPER, e &= ~MCF_ROW_LOWER;
      else d &= ~MCF_ROW_LOWER, e &= ~MCF_ROW_UPPER;
    }
    if (W->col_dir[j] & kMarkB) {
      if (positive) d &= ~MCF_ROW_LOWER, e &= ~MCF_ROW_UPPER;
      else d &= ~MCF_ROW_UPPER, e &= ~MCF_ROW_LOWER;
    }
  }
  tick_add(W->ticks, uint64_t(p - W->row_begin[row]));
  if (d) {
    *option = d;
  } else if (!e) {
    // The rejection outlasts this call, so the row is not tried again for later commodities.
    W->flow_flags[row] |= MCF_ROW_REJECTED;
  } else if (W->comm_flag[k]) {
    *option = e | MCF_ROW_FLIPPED;
  } else {
    *option = e;
    *needs_flip = 1;
  }
}

void mcf_commodity_delete(McfDetectWork *W, int32_t k, const int32_t *rows, int32_t count, int32_t *rows_removed,
                          int32_t *cols_removed) {
  int32_t r = 0, c = 0;
  for (int32_t t = 0; t < count; ++t) {
    const int32_t i = rows[t];
    if (W->row_commodity[i] != k) continue;
    W->flow_flags[i] &= uint8_t(~(kServes | MCF_ROW_FLIPPED));
    W->row_commodity[i] = -1;
    ++r;
    for (int64_t p = W->row_begin[i]; p < W->row_end[i]; ++p) {
      const int32_t j = W->row_cols[p];
      // Resetting a column's commodity at its first occurrence also makes the column count once,
      // although it may appear in two of the rows. Its marks can be cleared entirely because all
      // rows that set them are being removed.
      if (W->col_commodity[j] != k) continue;
      W->col_commodity[j] = -1;
      W->col_dir[j] = 0;
      ++c;
    }
    tick_add(W->ticks, uint64_t(row_length(W, i)));
  }
  // The last number is given back for reuse; a number in the middle remains as a gap, so
  // commodities - deleted is the number of live commodities.
  if (k == W->commodities - 1) --W->commodities;
  else ++W->deleted;
  if (rows_removed) *rows_removed = r;
  if (cols_removed) *cols_removed = c;
}

int mcf_extract_commodities(McfDetectWork *W) {
  const int32_t m = W->m, n = W->n;
  W->abandon = 0;
  W->commodities = W->deleted = 0;
  for (int32_t j = 0; j < n; ++j) W->col_dir[j] = 0, W->col_commodity[j] = -1;
  for (int32_t i = 0; i < m; ++i) W->row_commodity[i] = -1;
  tick_add(W->ticks, uint64_t(m) + uint64_t(n));
  int32_t *rows = W->row_work;     // the rows of the commodity being grown
  int32_t *cols = W->col_work;     // and its columns
  int64_t assigned = 0;
  int32_t largest = 0;
  for (int32_t t = 0; t < W->flow_count; ++t) {
    const int32_t start = W->flow_cand[t];
    // Only a row with a nonzero right-hand side starts a commodity. Rows with a zero right-hand
    // side can still join one during growth.
    if (W->rhs[start] == 0) continue;
    const int32_t k = W->commodities;
    W->comm_flag[k] = 0;
    int32_t opt = 0, flip = 0;
    mcf_row_orientation(W, start, k, &opt, &flip);
    if (!opt) continue;
    ++W->commodities;
    int32_t count = 0, col_count = 0;
    W->stack_count = 0;
    int32_t row = start;
    while (row >= 0) {
      const int32_t first_new = W->stack_count;
      assign_row(W, row, k, opt, &assigned);
      rows[count++] = row;
      // The stack is popped during the search, so the columns are also kept in cols, which a later
      // flip of the commodity needs in full.
      for (int32_t s = first_new; s < W->stack_count; ++s) cols[col_count++] = W->stack[s];
      // The next row: from the columns on the stack, the best oriented row.
      row = -1;
      while (row < 0 && W->stack_count > 0) {
        // The column does not have to return to the stack: a row chosen through it gives it the
        // mark it lacks, and if no row fits, it has nothing more to offer.
        const int32_t j = W->stack[--W->stack_count];
        if ((W->col_dir[j] & (kMarkA | kMarkB)) == (kMarkA | kMarkB)) continue;
        double best = -1;
        int32_t best_opt = 0, best_flip = 0;
        const int64_t b = W->col_begin[j], e = b + W->col_count[j];
        for (int64_t p = b; p < e; ++p) {
          const int32_t i = W->col_rows[p];
          // Rows beyond the row copy have no flags or row-wise entries here.
          if (i >= m) continue;
          const uint8_t f = W->flow_flags[i];
          if ((f & MCF_ROW_REJECTED) || !(f & kSides) || W->row_commodity[i] >= 0) continue;
          int32_t o = 0, fl = 0;
          mcf_row_orientation(W, i, k, &o, &fl);
          if (!o) continue;
          // Entering negated costs a quarter of the score, so 3505 counts as 2628.75. An option
          // that flips the whole commodity keeps the full score.
          const double w = (o & MCF_ROW_FLIPPED) ? 0.75 * W->flow_score[i] : W->flow_score[i];
          if (w > best) best = w, row = i, best_opt = o, best_flip = fl;
        }
        tick_add(W->ticks, uint64_t(e - b));
        opt = best_opt;
        flip = best_flip;
      }
      // The flip must precede assign_row: the option was computed for the flipped commodity, and
      // assigning first would add marks that clash with the old ones.
      if (row >= 0 && flip) flip_commodity(W, rows, count, cols, col_count);
    }
    largest = std::max(largest, count);
    // At this point the commodity has the last number, so deleting it frees k for the next one.
    // With largest = 10, a commodity of 4 rows goes and one of 5 stays.
    if (count < 4 || count < 0.5 * largest) mcf_commodity_delete(W, k, rows, count, nullptr, nullptr);
  }
  // The half rule again against the final largest commodity: the rows
  // grouped by commodity first (counts, then starts).
  const int32_t V = W->commodities;
  int32_t *size = W->comm_work, *first = W->comm_work2;
  for (int32_t k = 0; k < V; ++k) size[k] = 0;
  for (int32_t i = 0; i < m; ++i)
    if (W->row_commodity[i] >= 0) ++size[W->row_commodity[i]];
  for (int32_t k = 0, at = 0; k < V; ++k) first[k] = at, at += size[k];
  // Filling moves first[k] to the end of its group, and subtracting size[k] later restores the
  // start. Sizes 4 and 6 give starts 0 and 4, which become 4 and 10 and then 0 and 4 again.
  for (int32_t i = 0; i < m; ++i)
    if (W->row_commodity[i] >= 0) rows[first[W->row_commodity[i]]++] = i;
  // Going downward lets a run of deleted commodities at the end shrink the count of numbers
  // instead of leaving gaps.
  for (int32_t k = V - 1; k >= 0; --k) {
    first[k] -= size[k];
    if (size[k] > 0 && size[k] < 0.5 * largest) mcf_commodity_delete(W, k, rows + first[k], size[k], nullptr, nullptr);
  }
  tick_add(W->ticks, 2 * uint64_t(m) + uint64_t(V));
  int32_t kept = 0;
  for (int32_t i = 0; i < m; ++i) kept += W->row_commodity[i] >= 0;
  if (kept == 0 || assigned > kMaxAssigned) W->abandon = 1;
  return 0;
}

int mcf_score_capacity_rows(McfDetectWork *W) {
  const int32_t m = W->m;
  int32_t *per_comm = W->comm_work;  // columns of each commodity in the row (zero between rows)
  for (int32_t k = 0; k < W->commodities; ++k) per_comm[k] = 0;
  W->cap_count = 0;
  // While the arc type is undecided, two columns of one commodity are tolerated, since an
  // undirected arc may carry one for each direction.
  const int32_t allowed = W->arc_type == MCF_ARCS_DIRECTED ? 1 : 2;
  const double live = double(W->commodities - W->deleted);
  for (int32_t i = 0; i < m; ++i) {
    W->cap_flags[i] = 0;
    W->cap_score[i] = 0;
    W->cap_repeat[i] = 0;
    if (row_length(W, i) == 0 || (W->flow_flags[i] & kServes)) continue;
    int64_t P = 0, Q = 0, Pn = 0, Qn = 0, conts = 0;
    int32_t distinct = 0, most = 0;
    double common = 0, magnitude = 0, B = 0;
    bool first = true;
    for (int64_t p = W->row_begin[i]; p < W->row_end[i]; ++p) {
      const int32_t j = W->row_cols[p];
      const double a = W->row_values[p];
      const int32_t k = W->col_commodity[j];
      if (k >= 0) {
        (a > 0 ? P : Q) += 1;
        if (first) common = a, magnitude = std::fabs(a), first = false;
        // 1e75 marks that the commodity columns share no common coefficient, or no common
        // magnitude, and stays set for the rest of the row.
        if (common != 1e75 && std::fabs(a - common) > kTol) common = 1e75;
        if (magnitude != 1e75 && std::fabs(std::fabs(a) - magnitude) > kTol) magnitude = 1e75;
        if (per_comm[k]++ == 0) ++distinct;
        most = std::max(most, per_comm[k]);
      } else if (!W->ctype || W->ctype[j] == 'C') {
        ++conts;
      } else {
        (a > 0 ? Pn : Qn) += 1;
        B = std::max(B, std::fabs(a));
      }
    }
    // Only the counters this row touched are reset, which avoids clearing the whole array for each
    // row.
    for (int64_t p = W->row_begin[i]; p < W->row_end[i]; ++p) {
      const int32_t k = W->col_commodity[W->row_cols[p]];
      if (k >= 0) per_comm[k] = 0;
    }
    tick_add(W->ticks, 2 * uint64_t(row_length(W, i)));
    const uint8_t sides = row_sides(W, i);
    if (!sides || P + Q == 0) continue;
    W->cap_flags[i] = sides | (most > 1 ? MCF_ROW_REPEATS : 0);
    W->cap_repeat[i] = most;
    W->cap_cand[W->cap_count++] = i;
    const bool upper = sides & MCF_ROW_UPPER, lower = sides & MCF_ROW_LOWER;
    const bool has_common = common != 1e75;
    double s = 1.0 + (most <= allowed ? 1000.0 : 0.0);
    // This is the shape of a variable upper bound. For x1 + x2 - 10 y <= 0 with integer y, x1 and
    // x2 in the two live commodities, and the type undecided, the score is 1 + 1000 + 1000 + 1000
    // + 800 + 500 + 100 + 100 + 50 + 20 + 5 + 10 + 10 = 4596. The next line accepts the mirrored
    // >= form.
    if (upper && Q == 0 && Pn == 0 && Qn > 0) s += 1000;
    if (lower && P == 0 && Pn > 0 && Qn == 0) s += 1000;
    if (conts == 0) s += 1000;
    s += 2000.0 * distinct / (live + 3);
    if (has_common && std::fabs(std::fabs(common) - 1) <= kTol) s += 500;
    else if (has_common) s += 200;
    if (magnitude != 1e75 && std::fabs(magnitude - 1) <= kTol) s += 100;
    if (B > 0 && std::fabs(B - 1) > kTol) s += 100;
    if (has_common) s += 50;
    s += 20.0 * double(std::max(P, Q)) / double(std::max<int64_t>(1, P + Q));
    s += 10.0 * double(std::max(Pn, Qn)) / double(Pn + Qn + 1);
    if (upper && W->rhs[i] >= 0) s += 10;
    if (sides != kSides) s += 10;
    W->cap_score[i] = s;
  }
  if (W->arc_type == 0 && W->cap_count > 0) {
    // The total scores of rows with and without a repeated commodity vote on the arc type, and a
    // tie means undirected. The dual terms are added afterwards, so they do not influence the
    // vote.
    double with = 0, without = 0;
    for (int32_t t = 0; t < W->cap_count; ++t) {
      const int32_t i = W->cap_cand[t];
      ((W->cap_flags[i] & MCF_ROW_REPEATS) ? with : without) += W->cap_score[i];
    }
    if (without > with) {
      W->arc_type = MCF_ARCS_DIRECTED;
      for (int32_t t = 0; t < W->cap_count; ++t) {
        const int32_t i = W->cap_cand[t];
        // Takes back the 1000 points granted while two columns were allowed. Rows with more than
        // two columns of a commodity did not receive them.
        if ((W->cap_flags[i] & MCF_ROW_REPEATS) && W->cap_repeat[i] <= 2) W->cap_score[i] -= 1000;
      }
    } else {
      W->arc_type = MCF_ARCS_UNDIRECTED;
    }
  }
  add_dual_scores(W, W->cap_cand, W->cap_count, W->cap_flags, W->cap_score, 0.0);
  sort_by_score(W->cap_cand, W->cap_count, W->cap_score);
  tick_add(W->ticks, uint64_t(m));
  return 0;
}

void mcf_assign_capacity_rows(McfDetectWork *W) {
  W->arcs = 0;
  // The assignment is greedy in score order: a column keeps the arc of the first accepted row that
  // contains it, and later rows can only claim what is left.
  for (int32_t t = 0; t < W->cap_count; ++t) {
    const int32_t i = W->cap_cand[t];
    if (W->flow_flags[i] & kServes) continue;
    int64_t given = 0, fresh = 0;
    for (int64_t p = W->row_begin[i]; p < W->row_end[i]; ++p) {
      const int32_t j = W->row_cols[p];
      if (W->col_commodity[j] < 0) continue;
      (W->col_arc[j] >= 0 ? given : fresh) += 1;
    }
    // A row gets an arc only if it brings new columns and those already taken do not dominate. One
    // new column tolerates one taken column but not two; five new columns tolerate four but not
    // five.
    if (fresh > 0 && given < std::max<int64_t>(2, fresh)) {
      const int32_t c = W->arcs++;
      W->row_arc[i] = c;
      W->arc_capacity_row[c] = i;
      // The end nodes are still unknown here, which -1 expresses.
      W->arc_tail[c] = W->arc_head[c] = -1;
      W->arc_inconsistency[c] = 0;
      W->cap_flags[i] |= (W->cap_flags[i] & MCF_ROW_UPPER) ? MCF_ROW_BY_UPPER : MCF_ROW_BY_LOWER;
      for (int64_t p = W->row_begin[i]; p < W->row_end[i]; ++p) {
        const int32_t j = W->row_cols[p];
        if (W->col_commodity[j] >= 0 && W->col_arc[j] < 0) W->col_arc[j] = c;
      }
    } else {
      W->cap_flags[i] |= MCF_ROW_REJECTED;
    }
    tick_add(W->ticks, 2 * uint64_t(row_length(W, i)));
  }
}
