// Separator "flow paths" (see the header).
//
// Steps of one path from a start row:
// 1. Classes of the columns (fixed, excluded, arc) and node flags of the
//    rows, once per kernel.
// 2. The start row must be a node that can start a path; its gain starts w.
// 3. Appending a node: its demand d = max(0, b - fixed entries at x) adds to
//    the cumulative demand D; fresh plus-arcs become inflow candidates, fresh
//    minus-arcs outflow candidates, minus-arcs of earlier nodes inner arcs,
//    plus-arcs of earlier nodes outflow candidates; inflow candidates whose
//    flow fits the demand they would cover leave.
// 4. Growing while w <= |threshold| and fewer than the maximum nodes: the
//    node row fed by a minus-arc of the current node with the largest
//    positive gain.
// 5. Outflow arcs go to L or are replaced by their bounds; the downstream
//    demands S; inflow arcs that exceed S times their ratio are kept; the
//    inequality and its acceptance test.
#include "mip/cuts/sep_flowpath.h"

#include <algorithm>
#include <cmath>

#include "mip/cuts/cut_kernel.h"
#include "mip/data/mip_data.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/separation_round.h"
#include "mip/prop/implication_table.h"
#include "mip/run/control_record.h"
#include "mip/run/row_copy.h"
#include "mip/run/scratch_pool.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/ticks.h"

namespace {

// Tries model rows one after another as the start of a path of flow rows and puts the violated
// inequalities found into a cut pool. The registered callback chooses the point x, the pass sets
// up one model view, and the builder handles one start row. The builder alternates between rating
// candidate rows, which leaves the marks, the cumulative demands D and the inflow list Q as they
// were, and appending the winner, which changes all three. Classes and marks outlive a builder
// call in the kernel, so every mark must equal its class again when the call ends.
constexpr double kFixedWidth = 1e-10;
constexpr double kNegativeLower = -1e-10;
constexpr double kUnitLow = 0.9999999999, kUnitHigh = 1.0000000001;
constexpr double kZero = 1e-10;
constexpr double kFeedingFlow = 1e-5;
constexpr double kInfiniteBound = 1e20;
constexpr double kLeastEstimate = 0.1;
// The sign selects the acceptance test: a negative value asks for a violation per entry as well as
// in total, and its absolute value also limits the growth of the path.
constexpr double kThreshold = -0.1;
constexpr int32_t kMinNodes = 2;
constexpr int32_t kCutType = cut_type_code(CutType::FlowPaths);
constexpr int32_t kCutTag = 1;
// The factor of the position in a mark, not a number of bits. Every kind has to stay below it, or
// kind and position could no longer be separated.
constexpr int32_t kKindBits = 8;
// Kernel work slots of the path family.
constexpr int32_t kSlotNodeFlag = 18, kSlotClass = 21, kSlotMark = 22;
constexpr int32_t kSlotInflowColumn = 5, kSlotInflowPosition = 6;
constexpr int32_t kSlotInflowRatio = 33, kSlotInflowNote = 34;

// Negative marks are classes and pass through unchanged, so one comparison can tell classes and
// kinds apart. Position 3 with kind 2 gives 8 * 3 + 2 = 26, and 26 % 8 = 2, 26 / 8 = 3 recover
// both.
int32_t kind_of(int32_t mark) { return mark >= 0 ? mark % kKindBits : mark; }
int32_t position_of(int32_t mark) { return mark / kKindBits; }
int32_t make_mark(int32_t position, int32_t kind) { return kKindBits * position + kind; }

// The ratio of an arc: x of its binary, or 1 without one.
double ratio_of(const FlowPathModel *M, int32_t j) {
  // Without a map, or with a link outside the columns, the arc counts as switched on, so its whole
  // downstream demand is set against its flow.
  const int32_t z = M->link ? M->link[j] : -1;
  return z >= 0 && z < M->n ? M->x[z] : 1.0;
}

void classify(const FlowPathModel *M, int32_t *cls, int32_t *mark, int32_t *node, TickCounter *ticks) {
  for (int32_t j = 0; j < M->n; ++j) {
    // The width is tested first, so a fixed binary or a fixed negative column is FIXED and does
    // not disqualify its rows.
    if (std::fabs(M->ub[j] - M->lb[j]) < kFixedWidth) cls[j] = FLOWPATH_FIXED;
    else if (M->ctype[j] == 'B' || M->lb[j] < kNegativeLower) cls[j] = FLOWPATH_EXCLUDED;
    else cls[j] = FLOWPATH_ARC;
    mark[j] = cls[j];
  }
  for (int32_t i = 0; i < M->m; ++i) {
    bool is_node = M->sense[i] == 'L' || M->sense[i] == 'E';
    bool arcs = false;
    for (int64_t p = M->row_begin[i]; p < M->row_end[i] && is_node; ++p) {
      const int32_t j = M->row_col[p];
      if (j < 0 || j >= M->n) is_node = false;
      else if (cls[j] == FLOWPATH_FIXED) continue;
      else if (cls[j] == FLOWPATH_EXCLUDED) is_node = false;
      else {
        const double a = std::fabs(M->row_value[p]);
        // Only arcs need a unit coefficient. A row x1 - x2 + 3 x3 <= 5 is still a node when x3 is
        // fixed, because that term just moves into the demand.
        is_node = a >= kUnitLow && a <= kUnitHigh;
        arcs = true;
      }
    }
    // A row that is empty or holds fixed columns only has no arc and cannot be a node.
    node[i] = is_node && arcs;
    tick_add(ticks, static_cast<uint64_t>(M->row_end[i] - M->row_begin[i]) + 1);
  }
  tick_add(ticks, static_cast<uint64_t>(M->n) + 1);
}

int32_t find_inflow(const FlowPathInflow *Q, int32_t j) {
  for (int32_t q = 0; q < Q->count; ++q)
    if (Q->column[q] == j) return q;
  return -1;
}

// D[k] is the demand of the first k nodes, so D[k] - D[p] is what nodes p to k - 1 need together.
// The object borrows the kernel's arrays and owns only the node list and D.
struct Path {
  const FlowPathModel *M;
  int32_t *cls, *mark, *node_flag;
  FlowPathInflow Q;
  int32_t nodes[kFlowPathMaxNodes];
  int32_t length = 0;
  double D[kFlowPathMaxNodes + 1];
  TickCounter *ticks;

  bool on_path(int32_t row) const {
    for (int32_t k = 0; k < length; ++k)
      if (nodes[k] == row) return true;
    return false;
  }

  // Step 3 for row i at position k = length.
  void append(int32_t i) {
    const int32_t k = length;
    nodes[length++] = i;
    double d = M->rhs[i];
    const int32_t fresh_from = Q.count;
    for (int64_t p = M->row_begin[i]; p < M->row_end[i]; ++p) {
      const int32_t j = M->row_col[p];
      const double a = M->row_value[p];
      const int32_t mk = mark[j], kind = kind_of(mk);
      if (mk == FLOWPATH_FIXED) {
        d -= a * M->x[j];
      } else if (kind == FLOWPATH_MINUS) {
        // The arc leaves an earlier node and enters this one, so it cancels in the summed rows. It
        // keeps its old position but no longer matches the tests for outflow arcs.
        mark[j] = make_mark(position_of(mk), FLOWPATH_INNER);
      } else if (kind == FLOWPATH_PLUS) {
        // Not finding the arc is normal: the filter below can drop a candidate from Q while its
        // mark stays PLUS. The notes need no shifting because they are all 0 here.
        if (const int32_t q = find_inflow(&Q, j); q >= 0) {
          std::copy(Q.column + q + 1, Q.column + Q.count, Q.column + q);
          std::copy(Q.ratio + q + 1, Q.ratio + Q.count, Q.ratio + q);
          std::copy(Q.position + q + 1, Q.position + Q.count, Q.position + q);
          --Q.count;
        }
        mark[j] = make_mark(k, FLOWPATH_OUT);
      } else if (mk == FLOWPATH_ARC) {
        if (a > kZero) {
          Q.column[Q.count] = j;
          Q.ratio[Q.count] = ratio_of(M, j);
          Q.position[Q.count] = k;
          Q.note[Q.count++] = 0;
          mark[j] = make_mark(k, FLOWPATH_PLUS);
        } else {
          mark[j] = make_mark(k, FLOWPATH_MINUS);
        }
      }
    }
    // Clamping keeps D from decreasing, so the demand between two positions is never negative.
    const double dk = std::max(0.0, d);
    D[k + 1] = D[k] + dk;
    // Candidates keep only what their ratio cannot cover.
    int32_t kept = 0;
    const int32_t first_fresh = std::min(fresh_from, Q.count);
    for (int32_t q = 0; q < Q.count; ++q) {
      const int32_t j = Q.column[q];
      // With ratio 0.5 and a demand of 4 since its node, an arc needs a flow above 2 to stay. For
      // a fresh arc the position is k, so both forms measure it against the demand of the new node
      // alone.
      const bool stays = q < first_fresh ? M->x[j] >= (D[k + 1] - D[Q.position[q]]) * Q.ratio[q] + kZero
                                         : M->x[j] > Q.ratio[q] * dk + kZero;
      if (!stays) continue;
      Q.column[kept] = j, Q.ratio[kept] = Q.ratio[q], Q.position[kept] = Q.position[q], Q.note[kept++] = 0;
    }
    Q.count = kept;
    tick_add(ticks, static_cast<uint64_t>(M->row_end[i] - M->row_begin[i]) + static_cast<uint64_t>(Q.count) + 1);
  }

  // Marks of every column of the path's rows back to their classes.
  void reset() {
    // Appending changes marks only in the rows of the path, so restoring those rows is enough and
    // avoids a sweep over all columns.
    for (int32_t k = 0; k < length; ++k)
      for (int64_t p = M->row_begin[nodes[k]]; p < M->row_end[nodes[k]]; ++p) mark[M->row_col[p]] = cls[M->row_col[p]];
  }
};

// Resets the path's marks on every way out.
struct PathReset {
  // Has to be declared after the path it points to, so that it is destroyed first.
  Path *path;
  ~PathReset() { path->reset(); }
};

}  // namespace

// Estimates how much the violation changes if the row is appended, without changing marks or D.
// The first pass computes the row's demand and rejects unsuitable rows; the second adds up the
// effects of its arcs, and the last loop charges the new demand to the inflow candidates already
// present. A rejection comes before any note is set, so the notes stay 0 on that way out too.
int flowpath_node_gain(int32_t row, const FlowPathModel *M, const int32_t *marks, FlowPathInflow *Q,
                       const double *D, int32_t k, double *gain, TickCounter *ticks) {
  *gain = 0;
  const int64_t b = M->row_begin[row], e = M->row_end[row];
  tick_add(ticks, 2 * static_cast<uint64_t>(e - b) + static_cast<uint64_t>(Q->count) + 1);
  double md = M->rhs[row];
  for (int64_t p = b; p < e; ++p) {
    const int32_t j = M->row_col[p], mk = marks[j], kind = kind_of(mk);
    const double a = M->row_value[p];
    if (mk == FLOWPATH_FIXED) md -= a * M->x[j];
    else if (mk == FLOWPATH_ARC) continue;
    else if (kind == FLOWPATH_MINUS) {
      // An arc that left an earlier node must enter this one, and the PLUS case below asks for the
      // reverse. With equal signs the arc would not cancel when the rows are summed.
      if (a < -kZero) return 1;
    } else if (kind == FLOWPATH_PLUS) {
      if (a > kZero) return 1;
    } else {
      // Inner and outflow-replaced arcs already have both their ends on the path, so a third row
      // with such a column is refused.
      return 1;
    }
  }
  const double r = md + D[k];
  double g = 0;
  for (int64_t p = b; p < e; ++p) {
    const int32_t j = M->row_col[p], mk = marks[j], kind = kind_of(mk);
    const double xj = M->x[j];
    if (mk == FLOWPATH_FIXED) continue;
    if (mk == FLOWPATH_ARC) {
      if (M->row_value[p] <= kZero) g -= xj;
      else if (const double t = xj - md * ratio_of(M, j); t > kZero) g += t;
    } else if (kind == FLOWPATH_MINUS) {
      // As an outflow arc it counted as -x; becoming an inner arc takes that loss back.
      g += xj;
    } else {
      g -= xj;
      if (const int32_t q = find_inflow(Q, j); q >= 0) {
        Q->note[q] = 1;
        g += (r - D[Q->position[q]]) * Q->ratio[q] - xj;
      }
    }
  }
  for (int32_t q = 0; q < Q->count; ++q) {
    const double diff = r - D[Q->position[q]];
    const double xq = M->x[Q->column[q]];
    // A candidate is worth x minus ratio times the demand since its node. With x = 5, ratio 1 and
    // an old demand of 2 it is worth 3. A new demand of 1 leaves 2, a change of -1; a new demand
    // of 4 makes it worthless, a change of 2 - 5 = -3.
    if (Q->note[q] != 0 || xq - Q->ratio[q] * diff <= kZero) g += Q->ratio[q] * (diff - md) - xq;
    else g -= Q->ratio[q] * md;
    Q->note[q] = 0;
  }
  *gain = g;
  return 0;
}

int flowpath_build_cut(CutKernelWork *kernel, const FlowPathModel *M, int32_t start_row, double threshold,
                       int32_t max_nodes, int32_t min_nodes, int32_t *binary_pos, int32_t *count, double *rhs,
                       int32_t *ind, double *val, TickCounter *ticks) {
  if (!count || !rhs) return ZRVERR_NULL_POINTER;
  *count = 0;
  *rhs = 0;
  if (!kernel) return ZRVERR_NULL_POINTER;
  if (!M || !binary_pos || !ind || !val || !M->ctype || !M->lb || !M->ub || !M->col_begin || !M->col_count ||
      !M->col_row || !M->col_value || !M->row_begin || !M->row_end || !M->row_col || !M->row_value || !M->rhs ||
      !M->sense || !M->x)
    return ZRVERR_NULL_POINTER;
  if (kernel->ncols_total < M->n || start_row < 0 || start_row >= M->m) return ZRVERR_BAD_ARGUMENT;
  if (int st = cut_kernel_reserve(kernel, 0, M->m + 1, CUT_FAMILY_PATH)) return st;
  if (kernel->cap_path < M->m) return ZRVERR_BAD_ARGUMENT;
  Path P{};
  P.M = M;
  P.ticks = ticks;
  P.cls = cut_kernel_slot<int32_t>(kernel, kSlotClass);
  P.mark = cut_kernel_slot<int32_t>(kernel, kSlotMark);
  P.node_flag = cut_kernel_slot<int32_t>(kernel, kSlotNodeFlag);
  P.Q = {cut_kernel_slot<int32_t>(kernel, kSlotInflowColumn), cut_kernel_slot<double>(kernel, kSlotInflowRatio),
         cut_kernel_slot<int32_t>(kernel, kSlotInflowPosition), cut_kernel_slot<double>(kernel, kSlotInflowNote), 0};
  // Classes and node flags depend on the bounds, column types, senses and rows of the model, not
  // on x. Whoever changes one of these for the same kernel has to clear the flag, or old classes
  // are used.
  if (!kernel->path_cache_valid) {
    classify(M, P.cls, P.mark, P.node_flag, ticks);
    kernel->path_cache_valid = 1;
  }
  if (!P.node_flag[start_row]) return 0;
  // The node, demand and bound arrays on the stack have this fixed size, so a larger request must
  // be cut down here.
  max_nodes = std::min(max_nodes, kFlowPathMaxNodes);
  P.D[0] = 0;
  double w = 0;
  // Only the refusal matters at this point; a negative gain is accepted, since later nodes may
  // make up for it. No mark has changed yet, so returning before the reset guard exists is
  // harmless.
  if (flowpath_node_gain(start_row, M, P.mark, &P.Q, P.D, 0, &w, ticks)) return 0;
  PathReset reset{&P};
  P.append(start_row);

  const double limit = std::fabs(threshold);
  while (w <= limit && P.length < max_nodes) {
    const int32_t k = P.length - 1, current = P.nodes[k];
    int32_t best = -1;
    double best_gain = 0;
    for (int64_t p = M->row_begin[current]; p < M->row_end[current]; ++p) {
      const int32_t j = M->row_col[p];
      // Only arcs leaving the last node are followed, so the path never branches. Arcs with almost
      // no flow are skipped because they hardly connect the two nodes at x.
      if (P.mark[j] != make_mark(k, FLOWPATH_MINUS) || !(M->x[j] > kFeedingFlow)) continue;
      tick_add(ticks, static_cast<uint64_t>(M->col_count[j]) + 1);
      for (int64_t q = M->col_begin[j]; q < M->col_begin[j] + M->col_count[j]; ++q) {
        const int32_t i = M->col_row[q];
        if (i < 0 || i >= M->m || !(M->col_value[q] > kZero) || !P.node_flag[i] || P.on_path(i)) continue;
        double g = 0;
        if (flowpath_node_gain(i, M, P.mark, &P.Q, P.D, P.length, &g, ticks)) continue;
        // The strict comparison ignores rows without a positive gain, and the first row found wins
        // a tie.
        if (g > best_gain) best = i, best_gain = g;
      }
    }
    if (best < 0) break;
    w += best_gain;
    P.append(best);
  }
  // A start row whose gain alone exceeds the limit is never extended, so it ends here with one
  // node and gives no cut.
  if (P.length < std::max(min_nodes, kMinNodes)) return 0;

  // Outflow set L (written first into the cut) and the bounds of the
  // outflow arcs replaced by them, per node.
  double bounded[kFlowPathMaxNodes] = {};
  double sigma = 0, estimate = 0;
  int32_t nnz = 0;
  for (int32_t p = 0; p < P.length; ++p) {
    for (int32_t q = 0; q < P.Q.count; ++q)
      if (P.Q.position[q] == p) sigma += P.Q.ratio[q];
    const int32_t row = P.nodes[p];
    for (int64_t e = M->row_begin[row]; e < M->row_end[row]; ++e) {
      const int32_t j = M->row_col[e];
      if (P.mark[j] != make_mark(p, FLOWPATH_MINUS) && P.mark[j] != make_mark(p, FLOWPATH_OUT)) continue;
      // Keeping the arc costs its flow x. Replacing it raises the demand seen by every inflow arc
      // up to this node by ub, which costs at most ub * sigma. With x = 6 and ub = 10, sigma 0.5
      // gives 6 > 5 and the bound is used, while sigma 0.8 gives 6 < 8 and the arc stays.
      if (M->ub[j] < kInfiniteBound && M->x[j] > M->ub[j] * sigma) {
        bounded[p] += M->ub[j];
      } else {
        ind[nnz] = j, val[nnz++] = -1.0;
        estimate -= M->x[j];
      }
    }
  }
  // Downstream demands.
  double S[kFlowPathMaxNodes + 1];
  S[P.length] = 0;
  for (int32_t p = P.length - 1; p >= 0; --p) {
    const int32_t row = P.nodes[p];
    double d = M->rhs[row] + bounded[p];
    // Fixed columns enter at their bound here, not at x as during growth, because S becomes part
    // of the inequality and should not depend on the point.
    for (int64_t e = M->row_begin[row]; e < M->row_end[row]; ++e)
      if (P.cls[M->row_col[e]] == FLOWPATH_FIXED) d -= M->row_value[e] * M->ub[M->row_col[e]];
    // Built from the end, so node demands of 3, -1 and 4 give S = 7, 4, 4. An inflow arc can only
    // serve its own node and those after it.
    S[p] = S[p + 1] + std::max(0.0, d);
  }
  tick_add(ticks, static_cast<uint64_t>(P.Q.count) * static_cast<uint64_t>(P.length) + 1);
  // Inflow arcs that carry more than their downstream demand covers.
  int32_t kept = 0;
  for (int32_t q = 0; q < P.Q.count; ++q) {
    const double t = M->x[P.Q.column[q]] - S[P.Q.position[q]] * P.Q.ratio[q];
    if (!(t > kZero)) continue;
    estimate += t;
    // The ratios are not moved along, so they no longer match their columns after this loop and
    // must not be read.
    P.Q.column[kept] = P.Q.column[q], P.Q.position[kept++] = P.Q.position[q];
  }
  if (estimate < kLeastEstimate) return 0;
  double h = 0;
  const int32_t binaries_from = nnz;
  for (int32_t q = 0; q < kept; ++q) {
    const int32_t j = P.Q.column[q];
    const double s = S[P.Q.position[q]];
    ind[nnz] = j, val[nnz++] = 1.0;
    const int32_t z = M->link ? M->link[j] : -1;
    if (z < 0 || z >= M->n) {
      // Without a binary the demand is a constant and goes to the right-hand side instead of into
      // a coefficient.
      h += s;
    } else if (binary_pos[z] >= 0) {
      // Arcs sharing a binary share one entry with the largest demand: S = 7 and S = 4 give -7,
      // not -11. That is enough, since the arc furthest upstream already faces the demand of all
      // later nodes.
      val[binary_pos[z]] = std::min(val[binary_pos[z]], -s);
    } else if (-s < -kZero) {
      binary_pos[z] = nnz;
      ind[nnz] = z, val[nnz++] = -s;
    }
  }
  // Puts the caller's array back to -1 before the acceptance test, so rejected cuts leave no
  // positions behind for the next start row.
  for (int32_t e = binaries_from; e < nnz; ++e)
    if (ind[e] < M->n) binary_pos[ind[e]] = -1;
  double activity = 0;
  for (int32_t e = 0; e < nnz; ++e) activity += val[e] * M->x[ind[e]];
  // The violation is computed anew from the finished entries, because the estimate charges a
  // shared binary once per arc and can be too low. With a limit of 0.1, a cut of 6 entries needs a
  // violation above 0.6.
  const double U = activity - h;
  const bool accepted = threshold < 0 ? U > limit && U > limit * nnz : U > threshold;
  if (accepted) {
    *count = nnz;
    *rhs = h;
  }
  return 0;
}

int flowpath_cuts_separate(Environment *env, Problem *problem, const double *x, MipControl *control,
                           MipSolveRecord *rec, CutKernelWork *kernel, int64_t cut_budget, int64_t nonzero_budget,
                           CutPoolSet *pools, int32_t thread, int32_t *cuts, int64_t *nonzeros) {
  if (!cuts || !nonzeros) return ZRVERR_NULL_POINTER;
  *cuts = 0;
  *nonzeros = 0;
  if (!rec || !problem || !problem->data || !x) return 0;
  const LpData *d = problem->data;
  const ImplicationTable *table = impl_table_of(rec);
  // The map is indexed by column, so a table covering fewer columns than the problem cannot be
  // used.
  const int32_t *link = table && table->column_count >= d->ncols ? impl_binary_link_map(table) : nullptr;
  MipRowCopy rows;
  mip_rowcopy_view(rec, &rows);
  if (!link || !rows.row_begin || rows.ncols != d->ncols || !rec->glob_lb || !rec->glob_ub || !d->ctype) return 0;
  if (cut_budget < 1 || nonzero_budget < 1 || d->nrows < 1) return 0;
  if (!kernel) return ZRVERR_NULL_POINTER;
  if (!pools) return 0;
  // The column-wise matrix may name rows beyond the smaller count, which is why the builder checks
  // each row index it takes from a column.
  const int32_t n = d->ncols, m = std::min(d->nrows, rows.nrows);
  ScratchArray<int32_t> ind(control, n, mip_scratch_get_int, mip_scratch_put_int);
  ScratchArray<int32_t> binary_pos(control, n, mip_scratch_get_int2, mip_scratch_put_int2);
  ScratchArray<double> val(control, n, mip_scratch_get_dbl, mip_scratch_put_dbl);
  if (!ind.data || !binary_pos.data || !val.data) return ZRVERR_NO_MEMORY;
  // Filled once for the whole pass, as every builder call hands the array back in this state.
  std::fill(binary_pos.data, binary_pos.data + n, -1);
  const FlowPathModel M{n,          m,        d->ctype,      rec->glob_lb,  rec->glob_ub, d->matbeg,
                        d->matcnt,  d->matind, d->matval,    rows.row_begin, rows.row_end, rows.row_cols,
                        rows.row_values, d->rhs, d->sense, x,            link};
  TickCounter *ticks = env_counter(env);
  // The budgets are tested before a row, not before a cut, so the last cut may overrun the nonzero
  // budget: at 98 of 100, a cut of 6 entries ends at 104.
  for (int32_t i = 0; i < m && *cuts < cut_budget && *nonzeros < nonzero_budget; ++i) {
    int32_t count = 0;
    double rhs = 0;
    if (int st = flowpath_build_cut(kernel, &M, i, kThreshold, kFlowPathMaxNodes, kMinNodes, binary_pos.data, &count,
                                    &rhs, ind.data, val.data, ticks))
      return st;
    if (count < 1) continue;
    int32_t duplicate = 0, slot = -1;
    if (int st = cutpool_set_add_cut(env, pools, thread, kCutType, kCutTag, count, CutSense::Less, rhs, ind.data,
                                     val.data, &duplicate, &slot))
      return st;
    // Cuts the pool already had or gave no slot use up no budget.
    if (duplicate || slot < 0) continue;
    ++*cuts;
    *nonzeros += count;
  }
  return 0;
}

namespace {

int separate(MipSepRound *round, const void *, int32_t *cuts, int64_t *nonzeros) {
  *cuts = 0;
  *nonzeros = 0;
  // A round without a kernel has no work arrays to lend: nothing to do
  // (the separation itself answers ZRVERR_NULL_POINTER for a missing kernel).
  if (!round->solve || !round->kernel) return 0;
  MipControl *control = round->mip ? round->mip->control : nullptr;
  // The round's own point goes first, then the node point of the control record. If neither
  // exists, the pass returns 0 without cuts.
  const double *x = round->x ? round->x : control ? control->node_x : nullptr;
  return flowpath_cuts_separate(round->env, round->mip_problem, x, control, round->solve, round->kernel,
                                round->cut_limit, round->nonzero_limit, round->solve->cut_pools, round->thread, cuts,
                                nonzeros);
}

constexpr SeparatorEntry kFlowPaths = {"flow paths", CutType::FlowPaths, kSeparatorPriorityFlowPaths, 1, nullptr,
                                       separate, nullptr, nullptr};

// Registers the entry during static initialisation. The entry is a constant with static lifetime,
// so it is complete before this constructor runs and its address stays valid.
struct Register {
  Register() { mip_separator_register(&kFlowPaths); }
} register_entry;

}  // namespace
