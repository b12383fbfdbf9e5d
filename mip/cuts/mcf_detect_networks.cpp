// Network detection, second stage and driver: nodes, pruning, arcs with
// their inconsistency, arcs without capacity rows, components and the
// network records (see the header).
#include <algorithm>
#include <cmath>

#include "mip/cuts/mcf_detect.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/core.h"
#include "runtime/errors.h"
#include "runtime/limits.h"

namespace {

// Groups the flow rows of different commodities into nodes, derives arcs from the capacity rows
// and from columns left over, and turns connected pieces of that graph into at most four network
// records. mcf_detect_networks drives it: run_stages fills one shared McfDetectWork stage by
// stage, collect_networks searches the finished graph, and hand_out moves the survivors to the
// caller. The stages must run in that order, since each reads the row, column, arc and node maps
// the previous one left. They also borrow the same scratch arrays under different names, so a
// stage has to finish with an array, or reset it, before another uses it.
constexpr double kTol = 1e-10;
constexpr double kNoAverage = 1e75;
constexpr int32_t kMaxNetworks = 4;
constexpr int32_t kMinNodes = 4;

// Without a row-wise matrix the length is 0. The result feeds the work ticks and, in
// mcf_identify_nodes, the penalty for unmatched columns.
int64_t row_length(const McfDetectWork *W, int32_t i) {
  return W->row_begin ? W->row_end[i] - W->row_begin[i] : 0;
}

// The sign a flow row serves with, its commodity's orientation included.
double row_sign(const McfDetectWork *W, int32_t i) {
  const uint8_t f = W->flow_flags[i];
  // Each reversal flips the sign once, so two cancel: a row used by its lower side starts at -1, a
  // flip makes it 1, and a commodity flag of -1 brings it back to -1. A commodity flag of 0 counts
  // as not reversed.
  double s = (f & MCF_ROW_BY_UPPER) ? 1.0 : -1.0;
  if (f & MCF_ROW_FLIPPED) s = -s;
  const int32_t k = W->row_commodity[i];
  if (k >= 0 && W->comm_flag[k] == -1) s = -s;
  return s;
}

// Until mcf_prune_commodities renumbers them, commodities is the range of valid numbers, deleted
// ones included, so loops run over commodities and only decisions use this count.
int32_t live_commodities(const McfDetectWork *W) { return W->commodities - W->deleted; }

int32_t capacity_row_count(const McfDetectWork *W) {
  int32_t c = 0;
  for (int32_t e = 0; e < W->arcs; ++e) c += W->arc_capacity_row[e] >= 0;
  return c;
}

// Pushes the arc onto the front of its tail's outgoing list and its head's incoming list. A
// missing endpoint (-1) leaves it out of that list, and -1 also ends a list. The endpoints must be
// final here, because nothing moves an arc to another list later.
void link_arc(McfDetectWork *W, int32_t e) {
  const int32_t t = W->arc_tail[e], h = W->arc_head[e];
  W->arc_next_out[e] = W->arc_next_in[e] = -1;
  if (t >= 0) W->arc_next_out[e] = W->node_first_out[t], W->node_first_out[t] = e;
  if (h >= 0) W->arc_next_in[e] = W->node_first_in[h], W->node_first_in[h] = e;
}

// A result of 0 means carry on; anything else is a status that the callers return at once.
int poll(Environment *env) {
  const int t = limit_check_termination(env);
  return t ? limit_status_to_mip_nosol(t) : 0;
}

}  // namespace

// The detection limit is ten times the network limit at each level. The first bounds the average
// of a single component in collect_networks, the second the average over all capacity rows in
// run_stages.
void mcf_inconsistency_limits(int32_t level, double *network_limit, double *detection_limit) {
  if (level <= 0) *network_limit = 0.02, *detection_limit = 0.2;
  else if (level == 1) *network_limit = 0.04, *detection_limit = 0.4;
  else *network_limit = 0.2, *detection_limit = 2.0;
}

// Works greedily in flow_cand order: each row not yet placed opens a node and then draws in at
// most one row of every other commodity, the one whose columns lie best on the same arcs. Earlier
// candidates therefore shape the result, and a node never holds two rows of one commodity.
int mcf_identify_nodes(McfDetectWork *W) {
  const int32_t m = W->m;
  // The orientation of every commodity is open again: extraction's flags
  // only said which commodities hold inequality rows.
  for (int32_t k = 0; k < W->commodities; ++k) W->comm_flag[k] = 0;
  for (int32_t i = 0; i < m; ++i) W->row_node[i] = -1;
  W->nodes = 0;
  const bool directed = W->arc_type == MCF_ARCS_DIRECTED;
  const bool several = live_commodities(W) > 1;
  const double cap_rows = double(capacity_row_count(W));
  // Scratch: per arc its capacity count (arc_work) and sum (arc_value); per
  // row the node it was rated for (node_work2, stamp N + 1); per commodity
  // the best row, its score and implied orientation.
  int32_t *count = W->arc_work;
  double *sum = W->arc_value;
  int32_t *rated = W->node_work2;
  int32_t *best_row = W->comm_work, *best_orient = W->comm_work2;
  double *best_score = W->comm_value;
  int32_t *touched_arcs = W->row_work;  // capacity arcs, each once (at most m)
  int32_t *cand_cols = W->col_work;
  int32_t *arc_seen = W->arc_next_out;  // stamp N + 1: counted for node N (the arc lists come later)
  for (int32_t e = 0; e < W->arcs; ++e) count[e] = 0, sum[e] = 0, arc_seen[e] = 0;
  for (int32_t i = 0; i < m; ++i) rated[i] = 0;
  for (int32_t k = 0; k < W->commodities; ++k) best_row[k] = -1;
  for (int32_t j = 0; j < W->n; ++j) W->col_mark[j] = 0;
  int32_t *touched_comms = W->node_work;
  for (int32_t t = 0; t < W->flow_count; ++t) {
    const int32_t r = W->flow_cand[t], k = W->row_commodity[r];
    if (k < 0 || W->row_node[r] >= 0) continue;
    const int32_t N = W->nodes++;
    W->row_node[r] = N;
    // With a single live commodity there is nothing to match, so each flow row is a node of its
    // own.
    if (!several) continue;
    // 1. Capacity counts of the arcs r's columns carry.
    const double sr = row_sign(W, r);
    int32_t arcs_met = 0;
    for (int64_t p = W->row_begin[r]; p < W->row_end[r]; ++p) {
      const int32_t c = W->col_arc[W->row_cols[p]];
      if (c < 0) continue;
      // The stamp decides whether an arc is new, because its count cannot: in the directed case a
      // +1 and a -1 bring it back to 0 and the arc would be listed twice.
      if (arc_seen[c] != N + 1) arc_seen[c] = N + 1, touched_arcs[arcs_met++] = c;
      // Directed counts are net. Coefficients 1 and -1 on one arc give 0, and step 3 then ignores
      // that arc; undirected they give 2.
      count[c] += (directed && W->row_values[p] * sr <= 0) ? -1 : 1;
    }
    // 2. Columns of other commodities in those arcs' capacity rows.
    int32_t ncand = 0;
    for (int32_t a = 0; a < arcs_met; ++a) {
      const int32_t i = W->arc_capacity_row[touched_arcs[a]];
      if (i < 0) continue;
      for (int64_t p = W->row_begin[i]; p < W->row_end[i]; ++p) {
        const int32_t j = W->row_cols[p], kj = W->col_commodity[j];
        // The mark keeps a column that appears in several capacity rows from entering the
        // candidates twice. Step 3 takes each mark off again.
        if (kj < 0 || kj == k || W->col_mark[j]) continue;
        W->col_mark[j] = 1;
        cand_cols[ncand++] = j;
      }
      tick_add(W->ticks, uint64_t(row_length(W, i)));
    }
    // 3. Rate every unplaced row of those columns.
    int32_t ncomm = 0;
    for (int32_t q = 0; q < ncand; ++q) {
      const int32_t j = cand_cols[q];
      W->col_mark[j] = 0;
      const int64_t b = W->col_begin[j], e = b + W->col_count[j];
      tick_add(W->ticks, uint64_t(e - b));
      for (int64_t pc = b; pc < e; ++pc) {
        const int32_t r2 = W->col_rows[pc], k2 = W->row_commodity[r2];
        // A row can be reached through several candidate columns; the stamp lets it be rated once
        // per node. Stamps start at 1, so the initial 0 matches no node.
        if (k2 < 0 || k2 == k || W->row_node[r2] >= 0 || rated[r2] == N + 1) continue;
        rated[r2] = N + 1;
        const uint8_t f2 = W->flow_flags[r2];
        int32_t implied = 0;
        bool refused = false;
        double sim = 0;
        int32_t met = 0;
        // Sums per arc of r2's columns, over the arcs r counted.
        for (int64_t p = W->row_begin[r2]; p < W->row_end[r2]; ++p) {
          const int32_t c2 = W->col_arc[W->row_cols[p]];
          if (c2 < 0 || count[c2] == 0) continue;
          double s2 = W->row_values[p] > 0 ? 1.0 : -1.0;
          if (f2 & MCF_ROW_BY_LOWER) s2 = -s2;
          if (f2 & MCF_ROW_FLIPPED) s2 = -s2;
          if (directed) {
            // The orientation under which the row's columns would point the same way as the seed
            // row's. With a count of 1 and a positive coefficient in a row used by its lower side,
            // s2 is -1 and the commodity would have to be reversed.
            const int32_t o = count[c2] * s2 > 0 ? 1 : -1;
            // A row is refused if its arcs disagree among themselves or with the orientation an
            // earlier node already fixed for its commodity.
            if ((W->comm_flag[k2] != 0 && W->comm_flag[k2] != o) || (implied != 0 && implied != o)) {
              refused = true;
              break;
            }
            implied = o;
          } else {
            s2 = 1.0;
          }
          sum[c2] += s2;
        }
        tick_add(W->ticks, uint64_t(row_length(W, r2)));
        // Similarity over the arcs met; the sums are cleared on the way.
        for (int64_t p = W->row_begin[r2]; p < W->row_end[r2]; ++p) {
          const int32_t c2 = W->col_arc[W->row_cols[p]];
          if (c2 < 0 || count[c2] == 0 || sum[c2] == 0) continue;
          // In the directed case an arc's terms all share one sign by now, so they cannot cancel,
          // and both a and s are at least 1 in the division. A count of 2 against a sum of 1 adds
          // 0.5.
          const double a = std::fabs(double(count[c2])), s = std::fabs(sum[c2]);
          sim += std::min(a, s) / std::max(a, s);
          ++met;
          sum[c2] = 0;
        }
        // Tested only after the clearing loop, since a refused row has left partial sums behind
        // that would distort the next rating.
        if (refused || sim <= 0) continue;
        // Columns without a counterpart cost a fraction of a point each. With lengths 5 and 6, a
        // similarity of 4 and 9 capacity rows the score is 4 - (11 - 8) / 10 = 3.7.
        double score = sim - (double(row_length(W, r2)) + double(row_length(W, r)) - 2 * sim) / (cap_rows + 1);
        // met counts distinct arcs, as a sum is zeroed when first read. Agreement on two or more
        // arcs lifts the 3.7 above to 1003.7.
        if (met >= 2) score += 1000;
        // The floor makes all very poor rows equal, and as only a strictly better score replaces
        // the best, the first one rated then wins.
        score = std::max(score, 1e-6);
        if (best_row[k2] < 0) touched_comms[ncomm++] = k2;
        if (best_row[k2] < 0 || score > best_score[k2]) {
          best_row[k2] = r2;
          best_score[k2] = score;
          best_orient[k2] = implied;
        }
      }
    }
    // 4. The winner of each commodity joins the node.
    for (int32_t q = 0; q < ncomm; ++q) {
      const int32_t k2 = touched_comms[q];
      W->row_node[best_row[k2]] = N;
      // From here on the commodity's orientation is fixed, and directed rows that imply the other
      // one are refused at later nodes. Undirected rows imply 0, which becomes 1.
      W->comm_flag[k2] = best_orient[k2] == -1 ? -1 : 1;
      best_row[k2] = -1;
    }
    // Clearing through the list keeps the cost of a node in line with the arcs it met rather than
    // with all arcs.
    for (int32_t a = 0; a < arcs_met; ++a) count[touched_arcs[a]] = 0;
    tick_add(W->ticks, uint64_t(row_length(W, r)) + uint64_t(arcs_met));
  }
  for (int32_t i = 0; i < m; ++i) W->node_work[i] = 0;
  return 0;
}

// Drops commodities with too few flow rows or no capacity row, then renumbers commodities, arcs
// and nodes without gaps, in place. Every map that stores one of these numbers has to be rewritten
// in the same pass.
int mcf_prune_commodities(McfDetectWork *W) {
  const int32_t m = W->m, n = W->n, V = W->commodities;
  int32_t *rows = W->comm_work, *caps = W->comm_work2;
  for (int32_t k = 0; k < V; ++k) rows[k] = caps[k] = 0;
  int32_t *stamp = W->node_work2;  // per commodity: the last capacity row that counted it (+1)
  for (int32_t k = 0; k < V; ++k) stamp[k] = 0;
  for (int32_t i = 0; i < m; ++i) {
    if (W->row_commodity[i] >= 0) ++rows[W->row_commodity[i]];
    const int32_t c = W->row_arc[i];
    if (c < 0) continue;
    for (int64_t p = W->row_begin[i]; p < W->row_end[i]; ++p) {
      const int32_t j = W->row_cols[p], k = W->col_commodity[j];
      // Only columns assigned to this row's own arc count, and the stamp counts the row once per
      // commodity however many of its columns appear.
      if (k >= 0 && W->col_arc[j] == c && stamp[k] != i + 1) stamp[k] = i + 1, ++caps[k];
    }
    tick_add(W->ticks, uint64_t(row_length(W, i)));
  }
  int32_t M = 0;
  for (int32_t k = 0; k < V; ++k) M = std::max(M, rows[k]);
  // Half of the largest commodity, rounded down, but never under 4: a largest of 11 rows asks for
  // 5, a largest of 6 still asks for 4.
  const int32_t least = std::max(4, M / 2);
  int32_t *renumber = W->comm_work;  // rows[] is read before it is overwritten
  int32_t kept = 0;
  bool dropped = false;
  for (int32_t k = 0; k < V; ++k) {
    const bool keep = rows[k] >= least && caps[k] >= 1;
    renumber[k] = keep ? kept++ : -1;
  }
  dropped = kept != V;
  if (dropped) {
    for (int32_t j = 0; j < n; ++j) {
      const int32_t k = W->col_commodity[j];
      if (k < 0) continue;
      W->col_commodity[j] = renumber[k];
      // The column must let go of its arc now, or the pass below would take the arc for used.
      if (renumber[k] < 0) W->col_arc[j] = -1, W->col_dir[j] = 0;
    }
    for (int32_t i = 0; i < m; ++i) {
      const int32_t k = W->row_commodity[i];
      if (k < 0) continue;
      W->row_commodity[i] = renumber[k];
      if (renumber[k] < 0) {
        W->row_node[i] = -1;
        W->flow_flags[i] &= uint8_t(~(MCF_ROW_BY_LOWER | MCF_ROW_BY_UPPER | MCF_ROW_FLIPPED));
      }
    }
    // Orientation flags follow their commodities.
    for (int32_t k = 0; k < V; ++k)
      if (renumber[k] >= 0) W->comm_flag[renumber[k]] = W->comm_flag[k];
    // Arcs that no kept column uses, and nodes that no kept row uses.
    int32_t *arc_new = W->arc_work;
    for (int32_t e = 0; e < W->arcs; ++e) arc_new[e] = -1;
    for (int32_t j = 0; j < n; ++j)
      if (W->col_arc[j] >= 0) arc_new[W->col_arc[j]] = 0;
    int32_t arcs = 0;
    for (int32_t e = 0; e < W->arcs; ++e) {
      if (arc_new[e] < 0) {
        if (W->arc_capacity_row[e] >= 0) W->row_arc[W->arc_capacity_row[e]] = -1;
        continue;
      }
      // The new number never exceeds the old one, so entries move down over slots already read. If
      // arc 1 of 0, 1, 2 is unused, arc 2 becomes 1, and the next loop points its capacity row at
      // the new number.
      arc_new[e] = arcs;
      W->arc_capacity_row[arcs] = W->arc_capacity_row[e];
      W->arc_tail[arcs] = W->arc_tail[e];
      W->arc_head[arcs] = W->arc_head[e];
      W->arc_inconsistency[arcs] = W->arc_inconsistency[e];
      ++arcs;
    }
    for (int32_t e = 0; e < arcs; ++e)
      if (W->arc_capacity_row[e] >= 0) W->row_arc[W->arc_capacity_row[e]] = e;
    for (int32_t j = 0; j < n; ++j)
      if (W->col_arc[j] >= 0) W->col_arc[j] = arc_new[W->col_arc[j]];
    W->arcs = arcs;
    // Takes over the array that held the stamps, which are no longer needed.
    int32_t *node_new = W->node_work2;
    for (int32_t u = 0; u < W->nodes; ++u) node_new[u] = -1;
    for (int32_t i = 0; i < m; ++i)
      if (W->row_node[i] >= 0) node_new[W->row_node[i]] = 0;
    int32_t nodes = 0;
    for (int32_t u = 0; u < W->nodes; ++u)
      if (node_new[u] >= 0) node_new[u] = nodes++;
    for (int32_t i = 0; i < m; ++i)
      if (W->row_node[i] >= 0) W->row_node[i] = node_new[W->row_node[i]];
    W->nodes = nodes;
    // Cached endpoints name old node numbers; -2 makes mcf_column_endpoints work them out again.
    for (int32_t j = 0; j < n; ++j) W->col_tail[j] = W->col_head[j] = -2;
    tick_add(W->ticks, 3 * (uint64_t(m) + uint64_t(n)));
  }
  W->commodities = kept;
  W->deleted = 0;
  for (int32_t i = 0; i < m; ++i) W->node_work2[i] = 0;
  return 0;
}

// Computes both ends on first request and keeps them: -2 means not computed yet, -1 means no such
// end. The cache depends on row_node, row signs and commodity flags, so whoever changes those must
// set it back to -2.
int mcf_column_endpoints(McfDetectWork *W, int32_t j, int32_t *tail, int32_t *head) {
  if (W->col_tail[j] == -2) {
    int32_t t = -1, h = -1;
    const int64_t b = W->col_begin[j], e = b + W->col_count[j];
    for (int64_t p = b; p < e; ++p) {
      const int32_t i = W->col_rows[p];
      if (W->row_node[i] < 0 || W->row_commodity[i] < 0) continue;
      // A column leaves the node where its signed coefficient is positive and enters the other
      // one: 1 in an unreversed row used by its upper side gives the tail, -1 in another such row
      // the head. Until both ends are known, a later row of the same sign replaces an earlier one.
      if (W->col_values[p] * row_sign(W, i) > 0) {
        t = W->row_node[i];
        if (h >= 0) break;
      } else {
        h = W->row_node[i];
        if (t >= 0) break;
      }
    }
    tick_add(W->ticks, uint64_t(e - b));
    W->col_tail[j] = t;
    W->col_head[j] = h;
  }
  *tail = W->col_tail[j];
  *head = W->col_head[j];
  return 0;
}

// Lets the commodities of each capacity row vote on the arc's two end nodes and records how far
// they disagree. The average keeps its huge initial value if the scan stops early, which makes
// run_stages reject the detection.
int mcf_identify_arcs(McfDetectWork *W, double *average) {
  *average = kNoAverage;
  const bool directed = W->arc_type == MCF_ARCS_DIRECTED;
  for (int32_t u = 0; u < W->nodes; ++u) W->node_first_out[u] = W->node_first_in[u] = -1;
  double *out = W->node_value, *in = W->node_value2;
  for (int32_t u = 0; u < W->nodes; ++u) out[u] = in[u] = 0;
  int32_t *met = W->row_work;         // nodes met, in order
  int32_t *per_comm = W->comm_work;   // columns of each commodity in the row
  int32_t *comms = W->comm_work2;     // commodities met
  for (int32_t k = 0; k < W->commodities; ++k) per_comm[k] = 0;
  // Taken before the loop, so rows that lose their arc below still count in the divisor.
  const int32_t capacity_rows = capacity_row_count(W);
  W->inconsistency_sum = 0;
  for (int32_t c = 0; c < W->arcs; ++c) {
    const int32_t i = W->arc_capacity_row[c];
    W->arc_tail[c] = W->arc_head[c] = -1;
    W->arc_inconsistency[c] = 0;
    if (i < 0) {
      link_arc(W, c);
      continue;
    }
    int32_t K = 0;
    for (int64_t p = W->row_begin[i]; p < W->row_end[i]; ++p) {
      const int32_t j = W->row_cols[p], k = W->col_commodity[j];
      if (k < 0 || W->col_arc[j] < 0) continue;
      if (per_comm[k]++ == 0) comms[K++] = k;
    }
    // No flow column is left in the row, so row and arc are separated on both sides and the arc
    // stays without endpoints.
    if (K == 0) {
      W->row_arc[i] = -1;
      W->arc_capacity_row[c] = -1;
      link_arc(W, c);
      continue;
    }
    double Out = 0, In = 0, Wt = 0;
    int32_t nmet = 0;
    for (int64_t p = W->row_begin[i]; p < W->row_end[i]; ++p) {
      const int32_t j = W->row_cols[p], k = W->col_commodity[j];
      if (k < 0 || W->col_arc[j] < 0) continue;
      int32_t t = -1, h = -1;
      mcf_column_endpoints(W, j, &t, &h);
      // Every commodity has one vote in total, split over its columns: with four columns in the
      // row each weighs 0.25. Otherwise a commodity with many columns would outvote the rest.
      const double w = 1.0 / per_comm[k];
      if (t >= 0) {
        // Votes are positive, so two zeros mean the node has not been met in this row.
        if (out[t] == 0 && in[t] == 0) met[nmet++] = t;
        out[t] += w;
      }
      if (h >= 0) {
        if (out[h] == 0 && in[h] == 0) met[nmet++] = h;
        in[h] += w;
      }
      Out += w;
      In += w;
      if (t >= 0 || h >= 0) Wt += w;
    }
    tick_add(W->ticks, 2 * uint64_t(row_length(W, i)));
    int32_t tail = -1, head = -1;
    double tv = 0, hv = 0;
    if (directed) {
      for (int32_t q = 0; q < nmet; ++q) {
        const int32_t u = met[q];
        // A tie between out and in goes to the tail side, so one node can never be chosen for both
        // ends.
        if (out[u] >= in[u] && (tail < 0 || out[u] > tv)) tail = u, tv = out[u];
        if (in[u] > out[u] && (head < 0 || in[u] > hv)) head = u, hv = in[u];
      }
    } else {
      for (int32_t q = 0; q < nmet; ++q) {
        const int32_t u = met[q];
        if (tail < 0 || out[u] + in[u] > tv) tail = u, tv = out[u] + in[u];
      }
      for (int32_t q = 0; q < nmet; ++q) {
        const int32_t u = met[q];
        if (u != tail && (head < 0 || out[u] + in[u] > hv)) head = u, hv = out[u] + in[u];
      }
    }
    // The share of commodities that do not support the chosen node; K is at least 1 here. With K =
    // 4 and all votes cast, a tail with 3 votes gives 0.25 and stays, while a head with 1 vote
    // gives 0.75 and is dropped. The arc's inconsistency is still their mean, 0.5.
    const double ft = ((directed ? Out : Wt) - tv) / K, fh = ((directed ? In : Wt) - hv) / K;
    if (ft > 0.5) tail = -1;
    if (fh > 0.5) head = -1;
    W->arc_tail[c] = tail;
    W->arc_head[c] = head;
    W->arc_inconsistency[c] = 0.5 * (ft + fh);
    link_arc(W, c);
    for (int32_t q = 0; q < nmet; ++q) out[met[q]] = in[met[q]] = 0;
    for (int32_t q = 0; q < K; ++q) per_comm[comms[q]] = 0;
    W->inconsistency_sum += W->arc_inconsistency[c];
    // The sum only grows, so once it passes 0.2 per capacity row the average is bound to be too
    // high. With 50 rows the scan ends when the sum exceeds 10, leaving later arcs unlinked.
    if (W->inconsistency_sum > 0.2 * capacity_rows) return 0;
  }
  *average = capacity_rows > 0 ? W->inconsistency_sum / capacity_rows : 0.0;
  return 0;
}

// Looks for node pairs joined by enough flow columns that have no arc yet and appends an arc
// without a capacity row for each. These arcs carry inconsistency 0 and go into the same node
// lists as the others.
int mcf_add_uncapacitated_arcs(McfDetectWork *W) {
  if (W->commodities <= 0 || W->flow_count <= 0 || W->nodes <= 0) return 0;
  const int32_t n = W->n;
  const bool undirected = W->arc_type == MCF_ARCS_UNDIRECTED;
  // The flow rows with a node, by node.
  int32_t *order = W->row_work;
  int32_t count = 0;
  for (int32_t t = 0; t < W->flow_count; ++t)
    if (W->row_node[W->flow_cand[t]] >= 0) order[count++] = W->flow_cand[t];
  // Brings the rows of a node together so that each node is handled in one run; within a node the
  // candidate order is kept.
  std::stable_sort(order, order + count, [W](int32_t a, int32_t b) { return W->row_node[a] < W->row_node[b]; });
  // Columns a pair needs: 6 commodities give 4.8, rounded up to 5. Undirected pairs need 10, as
  // both directions are counted together.
  int32_t x = int32_t(std::ceil(0.8 * W->commodities));
  if (undirected) x *= 2;
  for (int32_t j = 0; j < n; ++j)
    if (W->col_commodity[j] >= 0 && W->col_arc[j] == -1) W->col_arc[j] = -2;
  // Per other endpoint o: columns counted from o (F) and to o (T), and the
  // arcs made for them.
  int32_t *F = W->node_work, *T = W->node_work2;
  int32_t *from_arc = W->comm_work, *to_arc = W->comm_work2;  // node-sized (nodes <= m)
  for (int32_t u = 0; u < W->nodes; ++u) F[u] = T[u] = 0, from_arc[u] = to_arc[u] = -1;
  int32_t *counted = W->col_work;  // columns counted at the node, with their group
  int32_t *group = W->stack;       // o for F, -(o + 1) for T
  int32_t *touched = W->arc_work;
  const int32_t capacity = W->m + W->n;
  int32_t p0 = 0;
  while (p0 < count) {
    const int32_t node = W->row_node[order[p0]];
    int32_t p1 = p0, ncounted = 0, ntouched = 0;
    while (p1 < count && W->row_node[order[p1]] == node) ++p1;
    for (int32_t q = p0; q < p1; ++q) {
      const int32_t i = order[q];
      for (int64_t p = W->row_begin[i]; p < W->row_end[i]; ++p) {
        const int32_t j = W->row_cols[p];
        if (W->col_arc[j] != -2) continue;
        W->col_arc[j] = -1;  // met: never counted again at its other end
        int32_t t = -1, h = -1;
        mcf_column_endpoints(W, j, &t, &h);
        // A column lacking an end, looping on one node or not ending at this node keeps the -1
        // just set and gets no arc.
        if (t < 0 || h < 0 || t == h || (t != node && h != node)) continue;
        const int32_t o = t == node ? h : t;
        const bool from = undirected || t == o;
        if (F[o] == 0 && T[o] == 0) touched[ntouched++] = o;
        if (from) {
          // The arc appears exactly when the count reaches x; further columns only raise the
          // count. Once m + n arcs exist no more are added.
          if (++F[o] == x && from_arc[o] < 0 && W->arcs < capacity) {
            const int32_t e = W->arcs++;
            W->arc_tail[e] = o, W->arc_head[e] = node;
            W->arc_capacity_row[e] = -1, W->arc_inconsistency[e] = 0;
            link_arc(W, e);
            from_arc[o] = e;
          }
        } else if (++T[o] == x && to_arc[o] < 0 && W->arcs < capacity) {
          const int32_t e = W->arcs++;
          W->arc_tail[e] = node, W->arc_head[e] = o;
          W->arc_capacity_row[e] = -1, W->arc_inconsistency[e] = 0;
          link_arc(W, e);
          to_arc[o] = e;
        }
        counted[ncounted] = j;
        // The shift by one keeps node 0 apart in the two groups: o = 3 is stored as 3 or -4, and
        // -g - 1 turns -4 back into 3.
        group[ncounted++] = from ? o : -(o + 1);
      }
      tick_add(W->ticks, uint64_t(row_length(W, i)));
    }
    // Assignment waits until the node's rows are done, because the first x - 1 columns of a pair
    // were counted before its arc existed. Pairs below the threshold leave their columns at -1.
    for (int32_t q = 0; q < ncounted; ++q) {
      const int32_t g = group[q];
      const int32_t e = g >= 0 ? from_arc[g] : to_arc[-g - 1];
      if (e >= 0) W->col_arc[counted[q]] = e;
    }
    for (int32_t q = 0; q < ntouched; ++q) {
      const int32_t o = touched[q];
      F[o] = T[o] = 0, from_arc[o] = to_arc[o] = -1;
    }
    p0 = p1;
  }
  for (int32_t j = 0; j < n; ++j)
    if (W->col_arc[j] == -2) W->col_arc[j] = -1;
  for (int32_t u = 0; u < W->nodes; ++u) W->node_work[u] = 0;
  W->stack_count = 0;
  tick_add(W->ticks, 2 * uint64_t(n));
  return 0;
}

// Copies one component into a new record that the caller owns. It relies on node_work2 being zero
// on entry, since a non-zero position is what marks a node as part of the component, and it
// restores that state on both ways out.
int mcf_network_build(McfDetectWork *W, const int32_t *nodes, int32_t node_count, const int32_t *arcs,
                      int32_t arc_count, McfNetwork **out) {
  *out = nullptr;
  const int32_t m = W->m, n = W->n;
  int32_t *pos = W->node_work2;  // position + 1 of a component node
  for (int32_t q = 0; q < node_count; ++q) pos[nodes[q]] = q + 1;
  // The component's commodities: those with a flow row of non-zero rhs.
  int32_t *number = W->comm_work;  // network number + 1 of a commodity
  for (int32_t k = 0; k < W->commodities; ++k) number[k] = 0;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t u = W->row_node[i], k = W->row_commodity[i];
    // A commodity whose rows in this component all have a zero right-hand side is left out, so the
    // record may end up with no commodity; collect_networks turns such a record away.
    if (u >= 0 && k >= 0 && pos[u] > 0 && W->rhs[i] != 0) number[k] = 1;
  }
  int32_t v = 0;
  for (int32_t k = 0; k < W->commodities; ++k)
    if (number[k]) number[k] = ++v;
  McfNetwork *net = nullptr;
  if (int st = mcf_network_create(node_count, arc_count, v, n, &net)) {
    for (int32_t q = 0; q < node_count; ++q) pos[nodes[q]] = 0;
    return st;
  }
  for (int32_t t = 0; t < W->flow_count; ++t) {
    const int32_t i = W->flow_cand[t], u = W->row_node[i], k = W->row_commodity[i];
    if (u < 0 || k < 0 || pos[u] == 0 || number[k] == 0) continue;
    const int32_t a = pos[u] - 1, kk = number[k] - 1;
    // Using the lower side and reversing the commodity each negate the multiplier, so together
    // they cancel. The flip is not folded in but stored separately.
    double mult = W->row_scale[i];
    if (W->flow_flags[i] & MCF_ROW_BY_LOWER) mult = -mult;
    if (W->comm_flag[k] == -1) mult = -mult;
    net->node_rows[a][kk] = i;
    net->node_multipliers[a][kk] = mult;
    net->node_flipped[a][kk] = (W->flow_flags[i] & MCF_ROW_FLIPPED) ? 1 : 0;
    ++net->flow_rows;
  }
  double *reference = W->comm_value;  // per network commodity; 0: none yet
  for (int32_t kk = 0; kk < v; ++kk) reference[kk] = 0;
  double average = 0;
  for (int32_t q = 0; q < arc_count; ++q) {
    const int32_t e = arcs[q], r = W->arc_capacity_row[e];
    const int32_t t = W->arc_tail[e] >= 0 ? pos[W->arc_tail[e]] - 1 : -1;
    const int32_t h = W->arc_head[e] >= 0 ? pos[W->arc_head[e]] - 1 : -1;
    net->arc_capacity_row[q] = r;
    net->arc_tail[q] = t;
    net->arc_head[q] = h;
    // An arc without a tail or head counts at index -1, which mcf_network_create provides by
    // shifting both arrays by one.
    ++net->node_out_arcs[t];
    ++net->node_in_arcs[h];
    // Arcs without a capacity row add 0 but are part of the divisor, so they lower the average.
    average += W->arc_inconsistency[e] / arc_count;
    if (r < 0) continue;
    ++net->capacity_rows;
    double largest = 0, scale = 0;
    for (int64_t p = W->row_begin[r]; p < W->row_end[r]; ++p) {
      const double a = W->row_values[p];
      largest = std::max(largest, std::fabs(a));
      const int32_t k = W->col_commodity[W->row_cols[p]];
      // The first commodity with a known reference sets the scale of the whole row: reference 2
      // and coefficient 4 give 0.5. A commodity first seen in this row with coefficient 6 then
      // gets reference 3. With no known reference the scale is 1.
      if (scale == 0 && k >= 0 && number[k] && reference[number[k] - 1] != 0)
        scale = std::fabs(reference[number[k] - 1] / a);
    }
    if (scale == 0) scale = 1;
    if (W->cap_flags[r] & MCF_ROW_BY_LOWER) scale = -scale;
    for (int64_t p = W->row_begin[r]; p < W->row_end[r]; ++p) {
      const int32_t k = W->col_commodity[W->row_cols[p]];
      if (k >= 0 && number[k] && reference[number[k] - 1] == 0) reference[number[k] - 1] = scale * W->row_values[p];
    }
    net->arc_capacity_max_coef[q] = largest;
    net->arc_capacity_scale[q] = scale;
    tick_add(W->ticks, 2 * uint64_t(row_length(W, r)));
  }
  net->average_inconsistency = average;
  // Runs over all columns of the kept commodities, whether or not they lie on an arc of this
  // component.
  for (int32_t j = 0; j < n; ++j) {
    const int32_t k = W->col_commodity[j];
    if (k >= 0 && number[k]) net->column_commodity[j] = number[k] - 1, ++net->flow_columns;
  }
  net->arc_type = W->arc_type == MCF_ARCS_UNDIRECTED ? MCF_ARCS_UNDIRECTED : MCF_ARCS_DIRECTED;
  for (int32_t q = 0; q < node_count; ++q) pos[nodes[q]] = 0;
  tick_add(W->ticks, uint64_t(m) + uint64_t(n) + uint64_t(arc_count));
  *out = net;
  return 0;
}

namespace {

// The networks kept so far, largest first, at most four.
struct Kept {
  // The extra slot lets insert place a fifth network before the smallest is freed.
  McfNetwork *net[kMaxNetworks + 1] = {};
  int32_t count = 0;
  ~Kept() {
    for (int32_t q = 0; q < count; ++q) mcf_network_free(&net[q]);
  }
  // Inserts before the first network with fewer nodes; a fifth is dropped.
  void insert(McfNetwork *x) {
    // A newcomer goes behind networks of equal size: with 9, 6, 6, 4 kept, another 6 lands at
    // index 3 and the 4 is freed.
    int32_t at = 0;
    while (at < count && net[at]->nodes >= x->nodes) ++at;
    for (int32_t q = count; q > at; --q) net[q] = net[q - 1];
    net[at] = x;
    if (++count > kMaxNetworks) mcf_network_free(&net[--count]);
  }
};

// Grows the components and keeps the qualifying networks.
int collect_networks(McfDetectWork *W, double network_limit, Kept *kept) {
  const int32_t nodes = W->nodes, m = W->m;
  // finished/reached per node (node_work: 1 reached, 2 finished), the
  // node stack, the component's node list and arc list.
  int32_t *state = W->node_work;
  int32_t *stack = W->row_work, *list = W->comm_work2;
  int32_t *arc_list = W->arc_work;
  for (int32_t u = 0; u < nodes; ++u) state[u] = 0;
  int32_t min_nodes = kMinNodes;
  int st = 0;
  for (int32_t s = 0; s < nodes && !st; ++s) {
    if (state[s]) continue;
    if ((st = poll(W->env))) break;
    int32_t top = 0, nlist = 0, narcs = 0;
    stack[top++] = s;
    state[s] = 1;
    while (top > 0) {
      const int32_t u = stack[--top];
      state[u] = 2;
      list[nlist++] = u;
      for (int32_t e = W->node_first_out[u]; e >= 0; e = W->arc_next_out[e]) {
        const int32_t h = W->arc_head[e];
        // An arc is listed from whichever end is finished first; when the other end is scanned it
        // finds this one finished and skips the arc. An arc with one end sits in one list and is
        // taken there.
        if (h < 0 || state[h] != 2) arc_list[narcs++] = e;
        // Marking a node when it is pushed, not when it is popped, puts it on the stack once.
        if (h >= 0 && state[h] == 0) state[h] = 1, stack[top++] = h;
      }
      for (int32_t e = W->node_first_in[u]; e >= 0; e = W->arc_next_in[e]) {
        const int32_t t = W->arc_tail[e];
        if (t < 0 || state[t] != 2) arc_list[narcs++] = e;
        if (t >= 0 && state[t] == 0) state[t] = 1, stack[top++] = t;
      }
    }
    tick_add(W->ticks, uint64_t(nlist) + uint64_t(narcs));
    if (nlist < min_nodes || narcs <= 2) continue;
    McfNetwork *net = nullptr;
    if ((st = mcf_network_build(W, list, nlist, arc_list, narcs, &net))) break;
    const double rows = double(net->flow_rows) + net->capacity_rows;
    // Sizes are measured against the problem: with m = 200 and n = 100, the flow and capacity rows
    // must number 4 to 2000, and flow columns plus capacity rows at most 1000.
    const bool fits = double(net->flow_columns) + net->capacity_rows <= 10.0 * W->n && rows >= 0.02 * m &&
                      rows <= 10.0 * m && net->average_inconsistency <= network_limit && net->commodities >= 1;
    if (!fits) {
      mcf_network_free(&net);
      continue;
    }
    kept->insert(net);
    // With four networks kept, a component smaller than the last of them would be dropped by
    // insert, so it is no longer built.
    if (kept->count == kMaxNetworks) min_nodes = kept->net[kMaxNetworks - 1]->nodes;
  }
  for (int32_t u = 0; u < nodes; ++u) state[u] = 0;
  return st;
}

// The list handed out: the kept networks move into it.
int hand_out(Kept *kept, McfNetworkList **out) {
  McfNetworkList *list = nullptr;
  // If this fails the networks still belong to kept, whose destructor frees them. After the move
  // its count is 0 and it frees nothing.
  if (int st = mcf_network_list_create(kMaxNetworks, &list)) return st;
  for (int32_t q = 0; q < kept->count; ++q) list->networks[q] = kept->net[q], kept->net[q] = nullptr;
  list->count = kept->count;
  kept->count = 0;
  *out = list;
  return 0;
}

// Releases the work record on every return from mcf_detect_networks.
struct WorkGuard {
  McfDetectWork *w = nullptr;
  ~WorkGuard() { mcf_detect_work_free(&w); }
};

// The stages up to the components; *found false when the detection was
// rejected (nothing to hand out but an empty list).
int run_stages(McfDetectWork *W, double detection_limit, bool *found) {
  *found = false;
  mcf_score_flow_rows(W);
  if (W->flow_count == 0) return 0;
  if (int st = mcf_extract_commodities(W)) return st;
  if (int st = poll(W->env)) return st;
  if (W->abandon) return 0;
  if (int st = mcf_score_capacity_rows(W)) return st;
  if (int st = poll(W->env)) return st;
  if (W->cap_count == 0) return 0;
  mcf_assign_capacity_rows(W);
  if (int st = poll(W->env)) return st;
  if (int st = mcf_identify_nodes(W)) return st;
  if (int st = poll(W->env)) return st;
  // Commodities that no node oriented take the plain orientation, so later stages see only 1 or
  // -1.
  for (int32_t k = 0; k < W->commodities; ++k)
    if (W->comm_flag[k] == 0) W->comm_flag[k] = 1;
  if (int st = mcf_prune_commodities(W)) return st;
  double average = kNoAverage;
  if (int st = mcf_identify_arcs(W, &average)) return st;
  if (average > detection_limit) return 0;
  if (int st = mcf_add_uncapacitated_arcs(W)) return st;
  if (int st = poll(W->env)) return st;
  *found = true;
  return 0;
}

}  // namespace

// A rejected detection still succeeds and yields an empty list; on an error *out stays null.
// Without a solve record the limits of level 0 apply.
int mcf_detect_networks(Environment *env, Problem *problem, Problem *relaxation, MipSolveRecord *solve,
                        McfNetworkList **out) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  double network_limit = 0, detection_limit = 0;
  mcf_inconsistency_limits(solve ? solve->cut.mcf : 0, &network_limit, &detection_limit);
  WorkGuard guard;
  if (int st = mcf_detect_work_create(env, problem, relaxation, solve, &guard.w)) return st;
  Kept kept;
  bool found = false;
  if (int st = run_stages(guard.w, detection_limit, &found)) return st;
  if (found) {
    if (int st = collect_networks(guard.w, network_limit, &kept)) return st;
  }
  return hand_out(&kept, out);
}
