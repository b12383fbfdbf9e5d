// Network extraction from an LP, the LP form of a network, and the basis
// transfers between the two (see network/netfind.h).
#include "network/netfind.h"

#include "network/netint.h"

#include <cmath>
#include <cstring>

#include "model/api_cores.h"
#include "model/edit.h"
#include "runtime/channel.h"
#include "runtime/checks.h"
#include "runtime/params.h"
#include "solution/query.h"

namespace {

constexpr double kTiny = 1e-13;     // entries at or below this are ignored
constexpr double kUnitTol = 1e-8;   // |(|a| - 1)| below this counts as +-1
constexpr double kAgreeTol = 1e-8;  // two scaled entries agree within this
// Bounds beyond this become +-NET_INFINITY instead of being divided by the arc's weight. Otherwise
// a lower bound of -1e20 with weight 2 would turn into -5e19 and pass for a finite bound.
constexpr double kInfiniteBound = 9e19;

// Owned scratch arrays of one operation, freed on every way out.
template <class T> struct Scratch {
  T *p = nullptr;
  // The memory comes zeroed, and the state, stamp and count arrays rely on that. A count of 0
  // still requests one element, so a null result can only mean failure. Call it once per object: a
  // second call would lose the first block.
  bool alloc(int64_t n) {
    p = static_cast<T *>(mem_calloc(uint64_t(n > 0 ? n : 1), sizeof(T)));
    return p != nullptr;
  }
  ~Scratch() { mem_free(&p); }
  T &operator[](int64_t i) { return p[i]; }
};

// Errors of the exported basis functions are printed there and come back
// negated.
int reported(Environment *env, int st) { return st > 0 ? -err_report_env(env, st) : st; }

// Row of the single entry of a range variable.
int32_t range_row(const LpData *d, int32_t j) { return d->matind[d->matbeg[j]]; }

// ---------------------------------------------------------------------------
// Row selection with a union-find over the accepted rows, every row carrying
// a factor relative to its parent.

struct Finder {
  // ncols counts the range variables stored behind the ordinary columns as well.
  int32_t m = 0, ncols = 0;
  int32_t order_by_index = 0, coef_mode = 1;
  // Row-wise copy (entries above kTiny, increasing column within a row).
  Scratch<int64_t> rbeg;
  Scratch<int32_t> rind;
  Scratch<double> rval;
  // Rows: 0 candidate or rejected, 1 network, 2 empty.
  Scratch<char> rstate;
  // size is kept up to date only at component roots; join uses it to hang the smaller tree below
  // the larger one.
  Scratch<int32_t> parent, size;
  // Multiplier from a row to its parent. A root keeps 1, so a root's factor can simply be
  // multiplied or divided when join links it.
  Scratch<double> factor;
  // Per component root: the scaled entry recorded by the row under test.
  Scratch<int32_t> stamp;
  // Valid for a root only while stamp[root] equals the tested row's index plus 1, which spares
  // clearing the array between rows.
  Scratch<double> recorded;
  // Work space of find. A row occurs at most once on a path, so m entries are enough.
  Scratch<int32_t> path;
  // Columns: 0 no entry in a network row, 1 one, 2 two.
  Scratch<char> cstate;
  // First accepted row with an entry in the column; meaningful only once cstate is nonzero.
  Scratch<int32_t> first;
  // Column multiplier in the frame of row first[j], not of the root. It therefore stays right when
  // components merge and only the factors above that row change.
  Scratch<double> cfactor;

  // Root of x and the scale of x (product of the factors up to the root),
  // hanging every row of the path directly below the root.
  int32_t find(int32_t x, double *scale) {
    int32_t len = 0;
    int32_t r = x;
    while (parent[r] != r) {
      path[len++] = r;
      r = parent[r];
    }
    // From the row just below the root downwards, each row's product.
    double product = 1.0;
    // path ends with the row just below the root, so going backwards each product already holds
    // the factors above. With x below y below the root and factors 2 and 3, y gets 3 and x gets 6,
    // both now directly under the root.
    for (int32_t k = len - 1; k >= 0; k--) {
      const int32_t y = path[k];
      product *= factor[y];
      factor[y] = product;
      parent[y] = r;
    }
    *scale = len ? factor[x] : 1.0;
    return r;
  }

  // Converts the column multiplier to the frame of the component root. Call it only for columns
  // with cstate nonzero, and after selection has ended if the result is to be kept, since a later
  // join can change the root.
  double column_scale(int32_t j) {
    double s = 1.0;
    find(first[j], &s);
    return cfactor[j] / s;
  }

  static bool unit(double a) {
    const double b = std::fabs(a);
    return b == 1.0 || std::fabs(b - 1.0) < kUnitTol;
  }
  static bool agree(double g, double h) {
    // The absolute test comes first and settles values near zero; the relative one lets large
    // scaled entries differ by more than kAgreeTol in absolute terms.
    if (g == h || std::fabs(g - h) < kAgreeTol) return true;
    return g != 0.0 && h != 0.0 && std::fabs((g - h) / h) < kAgreeTol;
  }

  // Decides whether row r can join without breaking the network form. It changes no states or
  // multipliers; find merely shortens paths, so a rejected row leaves the selection as it was.
  bool test(int32_t r) {
    for (int64_t p = rbeg[r]; p < rbeg[r + 1]; p++) {
      const int32_t j = rind[p];
      const double a = rval[p];
      if (coef_mode <= 1 && !unit(a)) return false;
      // The column already has its +1 and its -1 in accepted rows, so a third entry rules the row
      // out.
      if (cstate[j] == 2) return false;
      if (cstate[j] != 1) continue;
      double s = 1.0;
      const int32_t root = find(first[j], &s);
      // The entry of r after column scaling, in the frame of the other row's root. Row r must
      // later be multiplied by -1/g to make it -1, so all columns leading to one component have to
      // give the same g.
      const double g = a * (cfactor[j] / s);
      // In this mode g must already be -1, which means the row fits without being reflected.
      if (coef_mode == 0 && !(g == -1.0 || std::fabs(g + 1.0) < kUnitTol)) return false;
      // The stamp is r + 1 rather than r, so that the initial zero means no row and row 0 is not
      // mistaken for one already seen.
      if (stamp[root] == r + 1) {
        if (!agree(g, recorded[root])) return false;
      } else {
        stamp[root] = r + 1;
        recorded[root] = g;
      }
    }
    return true;
  }

  // Accepts row r, which must just have passed test. It starts as its own component and is merged
  // with the component of every column that already has an entry; columns met for the first time
  // are scaled by it.
  void join(int32_t r) {
    parent[r] = r;
    factor[r] = 1.0;
    size[r] = 1;
    for (int64_t p = rbeg[r]; p < rbeg[r + 1]; p++) {
      const int32_t j = rind[p];
      const double a = rval[p];
      if (cstate[j] == 0) {
        first[j] = r;
        // Scales the column's first entry to +1, so the second one has to become -1.
        cfactor[j] = 1.0 / a;
        cstate[j] = 1;
        continue;
      }
      double f = 1.0, l = 1.0;
      const int32_t ra = find(r, &f);
      const int32_t rb = find(first[j], &l);
      // With equal roots the two rows are already tied together, and test has made sure the scales
      // agree; only the column's state changes.
      if (ra != rb) {
        const double c = cfactor[j] / l;
        // rho is the multiplier from root ra to root rb that makes the new scaled entry -1.
        // Example: row 0 has 2 in a column, so cfactor is 0.5; row 1 has 4 there, so rho = -1 / (1
        // * 4 * 0.5) = -0.5, and 4 * 0.5 * -0.5 = -1.
        const double rho = -1.0 / (f * a * c);
        if (size[rb] < size[ra]) {
          parent[rb] = ra;
          size[ra] += size[rb];
          // Linking the other way round needs the inverse multiplier, hence the division.
          factor[rb] /= rho;
        } else {
          parent[ra] = rb;
          size[rb] += size[ra];
          factor[ra] *= rho;
        }
      }
      cstate[j] = 2;
    }
  }

  // Tries the candidate rows in their order; returns the number accepted.
  int32_t select(TickCounter *ticks) {
    int32_t accepted = 0;
    auto try_row = [&](int32_t r) {
      // Skips empty rows (state 2), which matters in index order, where every row is passed in.
      if (rstate[r] != 0) return;
      if (test(r)) {
        join(r);
        rstate[r] = 1;
        accepted++;
      }
      tick_add(ticks, uint64_t(rbeg[r + 1] - rbeg[r]) * 4 + 2);
    };
    if (order_by_index) {
      for (int32_t r = 0; r < m; r++) try_row(r);
      return accepted;
    }
    // By increasing length, ties by index: a counting sort over the lengths.
    int64_t longest = 0;
    for (int32_t r = 0; r < m; r++)
      if (rstate[r] == 0 && rbeg[r + 1] - rbeg[r] > longest) longest = rbeg[r + 1] - rbeg[r];
    Scratch<int32_t> count, order;
    // Length k is counted in slot k + 1, so the longest row needs slot longest + 1. The -1 tells
    // extract that memory ran out.
    if (!count.alloc(longest + 2) || !order.alloc(m)) return -1;
    for (int32_t r = 0; r < m; r++)
      if (rstate[r] == 0) count[rbeg[r + 1] - rbeg[r] + 1]++;
    // Afterwards count[k] is the first position for rows of length k. Lengths 2, 1, 2 for rows 0,
    // 1, 2 give start 0 for length 1 and start 1 for length 2, hence the order 1, 0, 2.
    for (int64_t k = 1; k <= longest + 1; k++) count[k] += count[k - 1];
    int32_t candidates = 0;
    for (int32_t r = 0; r < m; r++)
      if (rstate[r] == 0) {
        order[count[rbeg[r + 1] - rbeg[r]]++] = r;
        candidates++;
      }
    for (int32_t k = 0; k < candidates; k++) try_row(order[k]);
    return accepted;
  }
};

void map_clear(NetLpMap *map) {
  mem_free(&map->node_map);
  mem_free(&map->arc_map);
  map->arc_count = map->node_count = 0;
  map->lp_rows = map->lp_cols = 0;
}

// Copies the matrix row-wise, lets Finder pick and scale the rows, numbers nodes and arcs in the
// map, then builds the network from that numbering. Errors return at once, leaving map and net
// partly filled; net_extract clears the map then.
int extract(Environment *env, NetLpMap *map, Problem *lp, NetworkProblem *net, int names, TickCounter *ticks) {
  LpData *d = lp->data;
  const int32_t m = d->nrows, n = d->ncols;
  const int32_t ncols = d->ncols_total > n ? d->ncols_total : n;
  const bool has_range = ncols > n;
  Finder f;
  f.m = m;
  f.ncols = ncols;
  const int32_t netfind = kParamNetfind.get(env);
  f.order_by_index = netfind == 1;
  // Value 1 wants +-1 entries that fit without reflection, 3 allows any scaling, and all other
  // values allow +-1 entries with reflected rows. Only value 1 tries the rows in index order.
  f.coef_mode = netfind == 1 ? 0 : netfind == 3 ? 2 : 1;
  Scratch<char> sense;
  if (!f.rbeg.alloc(int64_t(m) + 1) || !f.rstate.alloc(m) || !f.parent.alloc(m) || !f.size.alloc(m) ||
      !f.factor.alloc(m) || !f.stamp.alloc(m) || !f.recorded.alloc(m) || !f.path.alloc(m) ||
      !f.cstate.alloc(ncols) || !f.first.alloc(ncols) || !f.cfactor.alloc(ncols) || !sense.alloc(m))
    return ZRVERR_NO_MEMORY;
  // A ranged row has its own range variable among the columns, which already serves as its slack.
  // Treating it as an equality here keeps it from getting a second slack arc. The LP's own senses
  // stay untouched.
  for (int32_t i = 0; i < m; i++) sense[i] = has_range && d->sense[i] == 'R' ? 'E' : d->sense[i];
  // Row-wise copy.
  for (int32_t j = 0; j < ncols; j++)
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; p++)
      if (std::fabs(d->matval[p]) > kTiny) f.rbeg[d->matind[p] + 1]++;
  // Entry counts were stored one place up, so this running sum turns rbeg into row starts, with
  // the end of row i at rbeg[i + 1].
  for (int32_t i = 0; i < m; i++) f.rbeg[i + 1] += f.rbeg[i];
  const int64_t nz = f.rbeg[m];
  Scratch<int64_t> fill;
  if (!f.rind.alloc(nz) || !f.rval.alloc(nz) || !fill.alloc(m)) return ZRVERR_NO_MEMORY;
  for (int32_t i = 0; i < m; i++) fill[i] = f.rbeg[i];
  for (int32_t j = 0; j < ncols; j++)
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j]; p++)
      if (std::fabs(d->matval[p]) > kTiny) {
        const int32_t i = d->matind[p];
        f.rind[fill[i]] = j;
        f.rval[fill[i]++] = d->matval[p];
      }
  tick_add(ticks, uint64_t(nz) * 3 + uint64_t(m) + uint64_t(ncols));
  for (int32_t i = 0; i < m; i++) {
    // State 2 keeps empty rows out of the selection and lets them be listed last in the node map.
    f.rstate[i] = f.rbeg[i + 1] > f.rbeg[i] ? 0 : 2;
    f.parent[i] = i;
  }
  const int32_t accepted = f.select(ticks);
  if (accepted < 0) return ZRVERR_NO_MEMORY;
  map_clear(map);
  if (accepted == 0) {
    // No network: the object is emptied, so that it never keeps a network
    // that does not belong to this LP.
    net_reset(net);
    map->lp_rows = m;
    map->lp_cols = ncols;
    return 0;
  }
  // Scales and the need of a dummy node.
  Scratch<double> rscale, cscale;
  if (!rscale.alloc(m) || !cscale.alloc(ncols)) return ZRVERR_NO_MEMORY;
  bool dummy = false;
  for (int32_t i = 0; i < m; i++) {
    if (f.rstate[i] != 1) continue;
    f.find(i, &rscale[i]);
    // An inequality row's slack arc needs a second end, which only the dummy node can be.
    if (sense[i] != 'E') dummy = true;
  }
  int32_t narcs = 0;
  for (int32_t j = 0; j < ncols; j++) {
    if (f.cstate[j] == 0) continue;
    cscale[j] = f.column_scale(j);
    if (f.cstate[j] == 1) dummy = true;
    narcs++;
  }
  for (int32_t i = 0; i < m; i++)
    if (f.rstate[i] == 1 && sense[i] != 'E') narcs++;
  const int32_t nnodes = accepted + (dummy ? 1 : 0);
  // The extra element keeps the request above zero bytes when there are no arcs; in node_map it is
  // also the room for the dummy.
  map->arc_map = static_cast<int32_t *>(mem_alloc(uint64_t(narcs + 1) * sizeof(int32_t)));
  map->node_map = static_cast<int32_t *>(mem_alloc(uint64_t(m + 1) * sizeof(int32_t)));
  Scratch<int32_t> node_of;
  if (!map->arc_map || !map->node_map || !node_of.alloc(m)) return ZRVERR_NO_MEMORY;
  int32_t k = 0;
  for (int32_t j = 0; j < ncols; j++)
    if (f.cstate[j] != 0) map->arc_map[k++] = j;
  // Slack arcs follow the column arcs. Row i is stored as -(i + 1) because 0 is a valid column:
  // row 0 gives -1 and row 4 gives -5.
  for (int32_t i = 0; i < m; i++)
    if (f.rstate[i] == 1 && sense[i] != 'E') map->arc_map[k++] = -(i + 1);
  int32_t v = 0;
  // The dummy has to be node 0: the arc code below uses 0 for a missing end, and both basis
  // transfers recognise the dummy by a negative first entry.
  if (dummy) map->node_map[v++] = NETLP_DUMMY;
  for (int32_t i = 0; i < m; i++) {
    node_of[i] = f.rstate[i] == 1 ? v : f.rstate[i] == 0 ? -1 : -2;
    if (f.rstate[i] == 1) map->node_map[v++] = i;
  }
  // The rows left out are listed after the nodes, where netlp_basis_to_lp finds them to make them
  // basic.
  int32_t w = v;
  for (int32_t i = 0; i < m; i++)
    if (f.rstate[i] == 0) map->node_map[w++] = i;
  for (int32_t i = 0; i < m; i++)
    if (f.rstate[i] == 2) map->node_map[w++] = i;

  // The network.
  net_reset(net);
  net->objsen = d->objsense;
  int st = net_reserve(env, net, nnodes, narcs);
  if (st) return st;
  net->num_nodes = nnodes;
  net->num_arcs = narcs;
  double total = 0.0;
  for (int32_t u = dummy ? 1 : 0; u < nnodes; u++) {
    const int32_t i = map->node_map[u];
    // The right-hand side gets the same multiplier as the row, so flow out minus flow in at the
    // node equals the supply.
    const double supply = d->rhs[i] * rscale[i];
    net_init_node(&net->nodes[u], supply);
    total += supply;
  }
  // The dummy balances the other supplies, so the sum is zero apart from rounding. Subtracting
  // from 0.0 gives +0.0 rather than -0.0 when the total is zero.
  if (dummy) net_init_node(&net->nodes[0], 0.0 - total);
  const bool with_names = names && d->rowname && d->colname;
  if (with_names) {
    for (int32_t u = 0; u < nnodes && !st; u++) {
      const char *name = map->node_map[u] == NETLP_DUMMY ? " dummy" : d->rowname[map->node_map[u]];
      st = nameset_add(net->node_names, 1, &name, ticks);
    }
    if (st) return st;
  }
  bool slacks = false;
  for (int32_t a = 0; a < narcs; a++) {
    const int32_t j = map->arc_map[a];
    NetArc *arc = &net->arcs[a];
    if (j < 0) {
      const int32_t i = -j - 1;
      const int32_t node = node_of[i];
      // The slack of a G row has coefficient -1 and that of an L row +1. A negative row scale
      // flips the sign, and a negative scaled coefficient means the arc enters the node, coming
      // from the dummy.
      const bool into = (rscale[i] > 0 && sense[i] == 'G') || (rscale[i] < 0 && sense[i] == 'L');
      net_init_arc(arc, into ? 0 : node, into ? node : 0, 0.0, NET_INFINITY, 0.0);
      slacks = true;
      continue;
    }
    if (j >= n) slacks = true;
    // Only the size of the column scale is used, so the flow keeps the variable's sign and the
    // bounds keep their order; the sign shows up in the arc's direction. The variable equals wgt
    // times the flow: bounds 0 and 4 with scale -0.5 become 0 and 8.
    const double wgt = std::fabs(cscale[j]);
    int32_t tail = -1, head = -1;
    // Looks for the ends among accepted rows, skipping tiny entries just as the selection did. A
    // positive scaled entry marks the tail, a negative one the head, and the search stops once
    // both are known.
    for (int64_t p = d->matbeg[j]; p < d->matbeg[j] + d->matcnt[j] && (tail < 0 || head < 0); p++) {
      const int32_t i = d->matind[p];
      if (std::fabs(d->matval[p]) <= kTiny || f.rstate[i] != 1) continue;
      if (d->matval[p] * wgt * rscale[i] > 0) tail = node_of[i];
      else head = node_of[i];
    }
    const double lower = d->lb[j] < -kInfiniteBound ? -NET_INFINITY : d->lb[j] / wgt;
    const double upper = d->ub[j] > kInfiniteBound ? NET_INFINITY : d->ub[j] / wgt;
    // An end not found is the dummy, which exists whenever some column has a single accepted
    // entry. The cost is per unit of flow, hence the factor wgt.
    net_init_arc(arc, tail < 0 ? 0 : tail, head < 0 ? 0 : head, lower, upper, d->obj[j] * d->objsense * wgt);
  }
  tick_add(ticks, uint64_t(nz) + uint64_t(narcs) * 2 + uint64_t(nnodes));
  if (with_names) {
    for (int32_t a = 0; a < narcs && !st; a++) {
      const int32_t j = map->arc_map[a];
      // Slacks and range variables have no column name of their own and take the name of their
      // row.
      const char *name = j < 0 ? d->rowname[-j - 1] : j < n ? d->colname[j] : d->rowname[range_row(d, j)];
      st = nameset_add(net->arc_names, 1, &name, ticks);
    }
    if (st) return st;
  }
  if (kParamSimdisplay.get(env) != 0) {
    msg_printf(env->chan_results, "Extracted network with %lld nodes", static_cast<long long>(nnodes));
    msg_printf(env->chan_results, " and %lld arcs", static_cast<long long>(narcs));
    if (slacks) msg_printf(env->chan_results, ", including slacks");
    msg_printf(env->chan_results, ".\n");
  }
  if (d->name && (st = net_set_name(env, net, d->name)) != 0) return st;
  // The counts are set last: map_clear left them at 0, so a failure above never leaves counts for
  // a half-built map.
  map->lp_rows = m;
  map->lp_cols = ncols;
  map->arc_count = narcs;
  map->node_count = nnodes;
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Maps.

NetLpMap *netlp_map_create(Environment *, int *status) {
  // Zeroed memory is already a valid empty map, with null lists and zero counts.
  auto *map = static_cast<NetLpMap *>(mem_calloc(1, sizeof(NetLpMap)));
  if (status) *status = map ? 0 : ZRVERR_NO_MEMORY;
  return map;
}

void netlp_map_free(NetLpMap **map_p) {
  if (!map_p || !*map_p) return;
  map_clear(*map_p);
  mem_free(map_p);
}

namespace {

// Replaces each index by its entry of the list of count entries.
int map_indices(const int32_t *list, int32_t count, int32_t n, int32_t *indices) {
  for (int32_t k = 0; k < n; k++) {
    // With a count of 0 every index is refused before the list is read, so an empty map may have a
    // null list.
    if (indices[k] < 0 || indices[k] >= count) return ZRVERR_INDEX_RANGE;
    indices[k] = list[indices[k]];
  }
  return 0;
}

}  // namespace

// A negative result is the slack of row -result - 1, not a column.
int netlp_map_arcs(Environment *, const NetLpMap *map, int32_t n, int32_t *indices) {
  if (!map || !indices) return ZRVERR_NULL_POINTER;
  return map_indices(map->arc_map, map->arc_count, n, indices);
}

// The dummy node yields NETLP_DUMMY. The same number from netlp_map_arcs would mean the slack of
// row 2, so the two kinds of result must not be mixed.
int netlp_map_nodes(Environment *, const NetLpMap *map, int32_t n, int32_t *indices) {
  if (!map || !indices) return ZRVERR_NULL_POINTER;
  return map_indices(map->node_map, map->node_count, n, indices);
}

// ---------------------------------------------------------------------------
// Extraction.

int net_extract(Environment *env, NetLpMap *map, Problem *lp, NetworkProblem *net, int names) {
  if (!lp_is_valid(lp) || !net_is_valid(net)) return ZRVERR_NO_PROBLEM;
  if (!map) return ZRVERR_NULL_POINTER;
  int st = extract(env, map, lp, net, names, lp_ticks(env));
  // A failed extraction leaves an empty map, but net is not restored and may already have been
  // reset or partly filled.
  if (st) map_clear(map);
  return st;
}

int netlp_basis_to_net(Environment *env, const NetLpMap *map, Problem *lp, int32_t *cstat, int32_t *rstat,
                       NetworkProblem *net, int32_t *arcstat, int32_t *nodestat) {
  if (!map || !net_is_valid(net) || !lp_is_valid(lp)) return ZRVERR_NULL_POINTER;
  // A map without lists is accepted only together with an empty network, where there is no basis
  // to carry over.
  if (!map->arc_map || !map->node_map) return net->num_arcs == 0 && net->num_nodes == 0 ? 0 : ZRVERR_NULL_POINTER;
  const LpData *d = lp->data;
  Scratch<int32_t> c, r, a, v;
  if ((!cstat && !c.alloc(d->ncols)) || (!rstat && !r.alloc(d->nrows)) || (!arcstat && !a.alloc(net->num_arcs)) ||
      (!nodestat && !v.alloc(net->num_nodes)))
    return ZRVERR_NO_MEMORY;
  if (!cstat) cstat = c.p;
  if (!rstat) rstat = r.p;
  if (!arcstat) arcstat = a.p;
  if (!nodestat) nodestat = v.p;
  int st = reported(env, query_get_base(env, lp, cstat, rstat));
  if (st) return st;
  const int32_t n = d->ncols;
  for (int32_t k = 0; k < map->arc_count; k++) {
    const int32_t j = map->arc_map[k];
    if (j < 0) {
      arcstat[k] = rstat[-j - 1];
      // The row's status has moved to its slack arc. Clearing it here makes the node come out
      // nonbasic below, so one basic slack is not counted twice.
      rstat[-j - 1] = 0;
    } else if (j < n) {
      arcstat[k] = cstat[j];
    } else {
      const int32_t i = range_row(d, j);
      // A ranged row's status 2 stands for its range variable at the upper
      // bound; 0 and 2 are the two non-basic ends, 1 basic.
      arcstat[k] = rstat[i];
      rstat[i] = 0;
    }
  }
  int32_t u = 0;
  // The dummy has no LP row to take a status from and is set basic.
  if (map->node_count > 0 && map->node_map[0] < 0) nodestat[u++] = 1;
  for (; u < map->node_count; u++) nodestat[u] = rstat[map->node_map[u]] == 1 ? 1 : 0;
  // Puts back the row statuses cleared above, so a caller who passed rstat receives the LP's basis
  // unchanged.
  for (int32_t k = 0; k < map->arc_count; k++) {
    const int32_t j = map->arc_map[k];
    if (j < 0) rstat[-j - 1] = arcstat[k];
    else if (j >= n) rstat[range_row(d, j)] = arcstat[k];
  }
  return reported(env, net_copy_base(env, net, arcstat, nodestat));
}

int netlp_basis_to_lp(Environment *env, const NetLpMap *map, NetworkProblem *net, int32_t *arcstat,
                      int32_t *nodestat, Problem *lp, int32_t *cstat, int32_t *rstat) {
  if (!map || !net_is_valid(net) || !lp_is_valid(lp)) return ZRVERR_NULL_POINTER;
  const LpData *d = lp->data;
  // Must be evaluated before cstat and rstat are pointed at scratch arrays below, after which both
  // would look as if the caller had given them.
  const bool store = !cstat && !rstat;
  Scratch<int32_t> c, r, a, v;
  if ((!cstat && !c.alloc(d->ncols)) || (!rstat && !r.alloc(d->nrows)) || (!arcstat && !a.alloc(net->num_arcs)) ||
      (!nodestat && !v.alloc(net->num_nodes)))
    return ZRVERR_NO_MEMORY;
  int st = 0;
  if (!nodestat) {
    nodestat = v.p;
    st = reported(env, net_get_base(env, net, nullptr, nodestat));
  }
  if (!st && !arcstat) {
    arcstat = a.p;
    st = reported(env, net_get_base(env, net, arcstat, nullptr));
  }
  if (st) return st;
  if (!cstat) cstat = c.p;
  if (!rstat) rstat = r.p;
  const int32_t n = d->ncols;
  // -1 marks columns that no arc covers; the loop further down replaces each mark.
  for (int32_t j = 0; j < n; j++) cstat[j] = -1;
  for (int32_t i = 0; i < d->nrows; i++) rstat[i] = 0;
  for (int32_t k = 0; k < map->arc_count; k++) {
    const int32_t j = map->arc_map[k];
    if (j < 0) rstat[-j - 1] = arcstat[k] == 1 ? 1 : 0;
    else if (j < n) cstat[j] = arcstat[k];
    else rstat[range_row(d, j)] = arcstat[k] == 1 ? 1 : 0;
  }
  for (int32_t j = 0; j < n; j++) {
    if (cstat[j] != -1) continue;
    // Statuses are 0 at lower, 2 at upper and 3 free. With bounds 0 and 5, cost 3 and objsense -1
    // the product is -3, so the column starts at its upper bound; a cost of zero leaves it at the
    // lower.
    if (d->lb[j] <= -NET_INFINITY) cstat[j] = d->ub[j] >= NET_INFINITY ? 3 : 2;
    else cstat[j] = d->ub[j] >= NET_INFINITY || d->obj[j] * d->objsense >= 0 ? 0 : 2;
  }
  int32_t u = map->node_count > 0 && map->node_map && map->node_map[0] < 0 ? 1 : 0;
  // Only nonzero node statuses are written, because a row may already have been marked basic
  // through its slack arc and a plain 0 must not erase that.
  for (; u < map->node_count; u++)
    if (nodestat[u] != 0) rstat[map->node_map[u]] = nodestat[u];
  // Rows outside the network start basic: their slacks carry them.
  const int32_t listed = d->nrows + (map->node_count > 0 && map->node_map && map->node_map[0] < 0 ? 1 : 0);
  for (int32_t p = map->node_count; p < listed && map->node_map; p++) rstat[map->node_map[p]] = 1;
  tick_add(lp_ticks(env), uint64_t(n) + uint64_t(d->nrows) + uint64_t(map->arc_count));
  if (!store) return 0;
  return reported(env, lp_copybase_entry(env, lp, cstat, rstat));
}

int netlp_copy_to_lp(Environment *env, NetLpMap *map, NetworkProblem *net, Problem *lp) {
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  if (!map || !net_is_valid(net) || !lp_is_valid(lp)) return ZRVERR_NULL_POINTER;
  map_clear(map);
  const int32_t na = net->num_arcs, nn = net->num_nodes;
  map->arc_map = static_cast<int32_t *>(mem_alloc(uint64_t(na + 1) * sizeof(int32_t)));
  map->node_map = static_cast<int32_t *>(mem_alloc(uint64_t(nn + 1) * sizeof(int32_t)));
  Scratch<double> rhs, obj, lb, ub, val;
  Scratch<char> sense;
  Scratch<int64_t> beg;
  Scratch<int32_t> cnt, ind;
  if (!map->arc_map || !map->node_map || !rhs.alloc(nn) || !sense.alloc(nn) || !obj.alloc(na) || !lb.alloc(na) ||
      !ub.alloc(na) || !beg.alloc(na) || !cnt.alloc(na) || !ind.alloc(2 * int64_t(na)) || !val.alloc(2 * int64_t(na))) {
    map_clear(map);
    return ZRVERR_NO_MEMORY;
  }
  for (int32_t k = 0; k < na; k++) map->arc_map[k] = k;
  for (int32_t v = 0; v < nn; v++) {
    // Nodes and arcs keep their numbers as rows and columns, and no dummy is needed since every
    // arc has both its ends in the network.
    map->node_map[v] = v;
    rhs[v] = net->nodes[v].supply;
    sense[v] = 'E';
  }
  int64_t p = 0;
  for (int32_t k = 0; k < na; k++) {
    const NetArc &a = net->arcs[k];
    obj[k] = a.cost * net->objsen;
    lb[k] = a.lower;
    ub[k] = a.upper;
    beg[k] = p;
    // An arc from a node to itself would put +1 and -1 in the same row, which cancel, so its
    // column stays empty with a count of 0.
    if (a.tail != a.head) {
      // Writes the smaller row index first while the sign stays with its end: an arc from 5 to 2
      // gives -1 in row 2, then +1 in row 5.
      const bool tail_first = a.tail < a.head;
      ind[p] = tail_first ? a.tail : a.head;
      val[p++] = tail_first ? 1.0 : -1.0;
      ind[p] = tail_first ? a.head : a.tail;
      val[p++] = tail_first ? -1.0 : 1.0;
    }
    cnt[k] = int32_t(p - beg[k]);
  }
  map->arc_count = map->lp_cols = na;
  map->node_count = map->lp_rows = nn;
  const bool names = net_has_names(net);
  int st = chg_copylp(env, lp, na, nn, net->objsen, obj.p, rhs.p, sense.p, beg.p, cnt.p, ind.p, val.p, lb.p, ub.p,
                      nullptr, names ? nameset_names(net->arc_names) : nullptr,
                      names ? nameset_names(net->node_names) : nullptr);
  if (st) return st;
  if (net->name) return chg_probname(env, lp, net->name);
  // A network without a name leaves the LP without one, instead of keeping that of the replaced
  // problem.
  mem_free(&lp->data->name);
  return 0;
}

int lp_copynettolp(Environment *env, Problem *lp, NetworkProblem *net) {
  if (!lp_is_valid(lp) || !net_is_valid(net)) return ZRVERR_NO_PROBLEM;
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  NetLpMap *map = netlp_map_create(env, &st);
  if (!map) return st;
  st = netlp_copy_to_lp(env, map, net, lp);
  // All four arrays are null, so the network's own basis is fetched and the result is stored as
  // the LP's start.
  if (!st && net_has_solution(net)) st = netlp_basis_to_lp(env, map, net, nullptr, nullptr, lp, nullptr, nullptr);
  netlp_map_free(&map);
  return st;
}

int net_extract_from_lp(Environment *env, NetworkProblem *net, Problem *lp, int *column_map, int *row_map) {
  if (!lp_is_valid(lp)) return ZRVERR_NULL_POINTER;
  if (!net_is_valid(net)) return ZRVERR_NO_PROBLEM;
  // extract reads the LP's stored arrays directly, so pending changes have to be applied first.
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  NetLpMap *map = netlp_map_create(env, &st);
  if (!map) return st;
  st = net_extract(env, map, lp, net, 1);
  if (!st && map->arc_count + map->node_count > 0 && lp_has_basis(lp))
    st = netlp_basis_to_net(env, map, lp, nullptr, nullptr, net, nullptr, nullptr);
  // column_map must hold one entry per arc, which can exceed the number of LP columns because of
  // slack and range arcs; slack entries are negative.
  if (!st && column_map)
    for (int32_t k = 0; k < map->arc_count; k++) column_map[k] = map->arc_map[k];
  // Copies the nodes but not the rows listed after them. With a dummy node there can be one entry
  // more than the LP has rows.
  if (!st && row_map)
    for (int32_t v = 0; v < map->node_count; v++) row_map[v] = map->node_map[v];
  netlp_map_free(&map);
  return st;
}
