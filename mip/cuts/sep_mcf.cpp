// Separator "multi-commodity flow" (see sep_mcf.h).
//
// Steps of a call:
// 1. Size guards; under the record's read lock the shared network list is
//    fetched (an empty one ends the call at once).
// 2. The kernel is loaded on the node LP. Without a list the networks are
//    detected and the list is installed under the write lock, unless
//    another thread installed one meanwhile (the own list is then freed).
// 3. A local pool, two cut rows and the row duals; the work limit (the
//    tick count now, a tenth of the node LP work, 1e8) and the cut limit
//    (twice the budget).
// 4. Every network, largest first: single nodes, then (more than three
//    nodes) the unions of at most five clusters.
// 5. The local pool is thinned by the selection and merged into the
//    thread's pool.
//
// Steps of one cut set S on one side:
// a. Demands of the commodities in S from the flow rows' right-hand sides.
// b. The arcs into S (every crossing arc when undirected) whose capacity
//    row is nearly tight give their capacity rows, scaled, and every
//    commodity met in them its capacity coefficient c.
// c. The commodities that must cross and have a coefficient take their
//    tight flow rows at the nodes of S (undirected: of the other side when
//    the demand is positive) times c.
// d. The sum goes to the kernel; without a cut, the capacity rows whose
//    rounding at the divisor leaves a positive excess at the LP point are
//    taken out and the kernel tries the rest once more.
#include "mip/cuts/sep_mcf.h"

#include <algorithm>
#include <cmath>

#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/cut_row.h"
#include "mip/cuts/local_cut_pool.h"
#include "mip/cuts/mcf_detect.h"
#include "mip/cuts/mcf_network.h"
#include "mip/data/mip_data.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/cut_selection.h"
#include "mip/lp/separation_round.h"
#include "mip/run/control_record.h"
#include "mip/run/cut_types.h"
#include "mip/run/shared_slots.h"
#include "mip/run/solve_record.h"
#include "mip/run/solve_record_worker_copy.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/param_access.h"
#include "runtime/ticks.h"
#include "solution/soln.h"

namespace {

constexpr double kZero = 1e-10;
constexpr double kQualifyingSlackShare = 0.1;
constexpr double kKernelParam = 0.5;
constexpr double kFracLow = 0.05, kFracHigh = 0.999;
constexpr int64_t kCutLimitCap = 2100000000;
constexpr double kWorkAllowance = 1e8;
constexpr double kWorkShareOfLp = 0.1;
constexpr double kArcLimitShare = 0.1, kArcLimitBase = 100.0;
constexpr int32_t kIncrementalMargin = 5;
constexpr double kSelectViolation = 0.001, kSelectScore = 0.001, kSelectParallelism = 0.1;
constexpr int32_t kCutType = cut_type_code(CutType::Mcf);
// Generator masks (bit k: kernel generator code k): complemented MIR
// alone, or GUB cover, knapsack cover, complemented MIR, strong
// Chvátal-Gomory and flow cover.
constexpr uint32_t kMaskCmir = 1u << 3;
constexpr uint32_t kMaskWide = (1u << 0) | (1u << 1) | (1u << 3) | (1u << 5) | (1u << 6);
constexpr int32_t kWideLandpAuto = 2;

// The slot owns its list: freed when the slot drops it, never deep-copied.
void destroy_slot(Environment *, void *content) {
  auto *list = static_cast<McfNetworkList *>(content);
  mcf_network_list_free(&list);
}

struct InstallMcfSlot {
  InstallMcfSlot() {
    static const SlotOps ops = {destroy_slot, nullptr};
    mipdata_slot_install_ops(MIP_SLOT_MCF, &ops);
  }
} install_mcf_slot;

// The record's list, read under its read lock (a busy lock's wait is timed
// into the environment's lock-wait total).
int read_list(Environment *env, MipSolveRecord *rec, McfNetworkList **list) {
  *list = nullptr;
  if (int st = lock_rw_read(env, &rec->lock)) return st;
  *list = mipdata_slot_view<McfNetworkList>(rec, MIP_SLOT_MCF);
  lock_rw_unlock(&rec->lock);
  return 0;
}

// Installs own under the write lock unless a list is there already; *list
// is the one installed, own is freed when it lost.
int install_list(Environment *env, MipSolveRecord *rec, McfNetworkList *own, McfNetworkList **list) {
  *list = nullptr;
  if (int st = lock_rw_write(env, &rec->lock)) {
    mcf_network_list_free(&own);
    return st;
  }
  int st = 0;
  *list = mipdata_slot_view<McfNetworkList>(rec, MIP_SLOT_MCF);
  if (!*list) {
    st = mipdata_set_shared_mcf(env, rec, own);
    *list = own;
    own = nullptr;
  }
  lock_rw_unlock(&rec->lock);
  mcf_network_list_free(&own);
  return st;
}

struct HeldRows {
  CutRow *a = nullptr, *b = nullptr;
  HeldRows() = default;
  HeldRows(const HeldRows &) = delete;
  HeldRows &operator=(const HeldRows &) = delete;
  ~HeldRows() {
    cut_row_free(&a);
    cut_row_free(&b);
  }
};

double frac(double v) { return v - std::floor(v); }
bool usable_fraction(double f) { return f >= kFracLow && f <= kFracHigh; }

// The network's multiplier of the flow row of commodity k at node u, with
// the row's flip.
double flow_multiplier(const McfNetwork *net, int32_t u, int32_t k) {
  const double m = net->node_multipliers[u][k];
  return net->node_flipped[u][k] ? -m : m;
}

// What one network's separation keeps between its cut sets.
struct NetworkPass {
  McfSepWork *W;
  const McfNetwork *net;
  const McfNodePartition *partition;
  TickCounter *ticks;
  uint32_t mask;
  int32_t arc_limit;
  bool directed;
  int32_t n;
  double *mult;       // row multipliers of the cut set (per problem row)
  double *base;       // multipliers of the total row
  double *demand;     // per commodity
  double *capacity;   // per commodity
  int32_t *qualifying;  // arcs whose capacity rows the cut set takes
  int32_t qualifying_count;
  uint8_t *in_set;    // per node
  uint8_t *passed_over;  // per node: some crossing commodity's row not taken

  double slack(int32_t r) const { return W->values.slack[r]; }
  bool tight(int32_t r) const { return slack(r) < W->settings->eprhs; }

  // Multipliers of the previous set back to zero.
  void clear_multipliers() {
    for (int32_t u = 0; u < net->nodes; ++u)
      for (int32_t k = 0; k < net->commodities; ++k)
        if (const int32_t r = net->node_rows[u][k]; r >= 0) mult[r] = 0;
    for (int32_t q = 0; q < qualifying_count; ++q) mult[net->arc_capacity_row[qualifying[q]]] = 0;
    qualifying_count = 0;
    std::fill(capacity, capacity + net->commodities, 0.0);
  }

  // Columns of row r of the record's row copy.
  template <class F> void each_entry(int32_t r, F &&f) const {
    for (int64_t p = W->rows.row_begin[r]; p < W->rows.row_end[r]; ++p) f(W->rows.row_cols[p], W->rows.row_values[p]);
  }

  int separate_set(int64_t set, int32_t side, int32_t *cut_count);
  int fallback(double divisor, int32_t *cut_count);
};

int NetworkPass::separate_set(int64_t set, int32_t side, int32_t *cut_count) {
  const int32_t a = net->nodes, v = net->commodities, b = net->arcs;
  if (!partition) {
    int32_t arcs = net->node_in_arcs[set] + net->node_out_arcs[set];
    if (side == 1) arcs += net->node_in_arcs[-1] + net->node_out_arcs[-1];
    if (arcs > arc_limit) return 0;
  }
  int32_t size = 0;
  for (int32_t u = 0; u < a; ++u) {
    in_set[u] = mcf_node_in_cut(partition, set, side, u);
    size += in_set[u];
  }
  tick_add(ticks, static_cast<uint64_t>(a) * static_cast<uint64_t>(v + 1) + static_cast<uint64_t>(b) + 1);
  if (partition && (size <= 1 || size >= a - 1)) return 0;
  // a. Demands.
  bool crossing_demand = false;
  for (int32_t k = 0; k < v; ++k) {
    double d = 0;
    for (int32_t u = 0; u < a; ++u)
      if (const int32_t r = net->node_rows[u][k]; in_set[u] && r >= 0)
        d += flow_multiplier(net, u, k) * W->values.rhs[r];
    demand[k] = d;
    if (directed ? d < -kZero : std::fabs(d) > kZero) crossing_demand = true;
  }
  if (!crossing_demand) return 0;
  // b. Crossing arcs.
  clear_multipliers();
  int32_t crossing = 0;
  for (int32_t e = 0; e < b; ++e) {
    const int32_t t = net->arc_tail[e], h = net->arc_head[e];
    const bool tin = t >= 0 && in_set[t], hin = h >= 0 && in_set[h];
    if (tin == hin) continue;
    ++crossing;
    if (directed && !(hin && !tin)) continue;
    const int32_t r = net->arc_capacity_row[e];
    if (r < 0) continue;
    const double scale = net->arc_capacity_scale[e];
    const bool qualifies = t < 0 || h < 0 ? slack(r) <= W->settings->eprhs
                                          : slack(r) / std::fabs(scale) <= kQualifyingSlackShare;
    if (!qualifies || mult[r] != 0) continue;
    mult[r] = scale;
    qualifying[qualifying_count++] = e;
    each_entry(r, [&](int32_t j, double value) {
      if (j < n && net->column_commodity[j] >= 0) capacity[net->column_commodity[j]] = std::fabs(scale * value);
    });
  }
  if (crossing > arc_limit) return 0;
  // c. Commodities that cross, with their tight flow rows.
  int32_t used = 0, unit = 0, passed = 0;
  std::fill(passed_over, passed_over + a, uint8_t{0});
  for (int32_t k = 0; k < v; ++k) {
    const double c = capacity[k];
    if (c == 0 || !(directed ? demand[k] < -kZero : std::fabs(demand[k]) >= kZero)) continue;
    ++used;
    if (std::fabs(c - 1.0) <= kZero) ++unit;
    const bool outside = !directed && demand[k] > 0;
    for (int32_t u = 0; u < a; ++u) {
      const int32_t r = net->node_rows[u][k];
      if (r >= 0 && (in_set[u] != 0) != outside && tight(r)) {
        mult[r] = c * flow_multiplier(net, u, k);
      } else if (!passed_over[u]) {
        passed_over[u] = 1;
        ++passed;
      }
    }
  }
  if (used == 0) return 0;
  // d. The base row: from the total row when most rows take part anyway.
  CutRow *row = W->cut_set;
  if (static_cast<int64_t>(passed) + static_cast<int64_t>(a) * (v - used) < unit - kIncrementalMargin) {
    cut_row_copy(row, W->total, ticks);
    for (int32_t u = 0; u < a; ++u)
      for (int32_t k = 0; k < v; ++k)
        if (const int32_t r = net->node_rows[u][k]; r >= 0 && std::fabs(mult[r] - base[r]) > kZero)
          cut_row_add_kernel_row(row, W->kernel, r, ticks, mult[r] - base[r]);
    for (int32_t q = 0; q < qualifying_count; ++q) {
      const int32_t r = net->arc_capacity_row[qualifying[q]];
      if (std::fabs(mult[r] - base[r]) > kZero) cut_row_add_kernel_row(row, W->kernel, r, ticks, mult[r] - base[r]);
    }
  } else {
    mcf_aggregate_rows(W->kernel, mult, row, ticks);
  }
  if (cut_row_nnz(row) == 0) return 0;
  CutKernelWork *k = W->kernel;
  int32_t code = -1;
  double divisor = 0, violation = 0;
  const int32_t before = *cut_count;
  if (int st = cut_kernel_separate_row(W->env, W->record, k, W->pool, row, 0, kKernelParam, kCutTolDefault, k->x,
                                       k->incumbent, k->lb, k->ub, k->reduced_cost, k->basis, nullptr, mask, kCutType,
                                       &code, &divisor, &violation, cut_count, &W->nonzero_count, nullptr))
    return st;
  if (*cut_count > before) return 0;
  return fallback(divisor, cut_count);
}

// The explicit rounding of the cut-set row: the capacity rows whose
// rounded form leaves a positive excess at the LP point leave the row, and
// the kernel tries what remains.
int NetworkPass::fallback(double d, int32_t *cut_count) {
  CutRow *row = W->cut_set;
  CutKernelWork *k = W->kernel;
  const double rhs = cut_row_rhs(row);
  if (!(d > 0)) {
    d = 0;
    for (int32_t p = 0; p < cut_row_nnz(row); ++p) {
      const int32_t j = row->index[p];
      const double c = std::fabs(row->value[p]);
      if (k->col_type[j] == 'C' || c <= kZero) continue;
      if (usable_fraction(frac(rhs / c))) d = std::max(d, c);
    }
    tick_add(ticks, static_cast<uint64_t>(cut_row_nnz(row)) + 1);
  }
  if (!(d > 0)) return 0;
  const double f = frac(rhs / d);
  if (!usable_fraction(f)) return 0;
  double total = 0;
  for (int32_t q = 0; q < qualifying_count; ++q) {
    const int32_t r = net->arc_capacity_row[qualifying[q]];
    const double u = mult[r];
    if (u == 0) continue;
    double w = u / d * k->rhs[r];
    each_entry(r, [&](int32_t j, double value) {
      const bool flow = j < n && net->column_commodity[j] >= 0;
      double p = u / d * value;
      if (flow) p = -p;
      double g;
      if (k->col_type[j] == 'C') {
        g = p < 0 ? p / (1 - f) : 0.0;
      } else {
        const double fl = std::floor(p);
        g = fl + std::max(0.0, p - fl - f) / (1 - f);
      }
      w += flow ? g * k->x[j] : -g * k->x[j];
    });
    tick_add(ticks, static_cast<uint64_t>(W->rows.row_end[r] - W->rows.row_begin[r]) + 1);
    if (w > kZero) {
      cut_row_add_kernel_row(row, k, r, ticks, -u);
      mult[r] = 0;
      total += w;
    }
  }
  if (!(total > 0) || cut_row_nnz(row) == 0) return 0;
  int32_t code = -1;
  double divisor = 0, violation = 0;
  return cut_kernel_separate_row(W->env, W->record, k, W->pool, row, 0, kKernelParam, kCutTolDefault, k->x,
                                 k->incumbent, k->lb, k->ub, k->reduced_cost, k->basis, nullptr, mask, kCutType,
                                 &code, &divisor, &violation, cut_count, &W->nonzero_count, nullptr);
}

// Whether both sides of the union of the clusters in mask are connected
// through the network's inner arcs (the last cluster never in the union).
bool both_sides_connected(const McfNetwork *net, const McfNodePartition *P, int64_t mask) {
  int32_t group[kMcfMaxClusters];
  for (int32_t c = 0; c < P->count; ++c) group[c] = c;
  auto root = [&](int32_t c) {
    while (group[c] != c) c = group[c];
    return c;
  };
  int32_t groups = P->count;
  for (int32_t e = 0; e < net->arcs && groups > 2; ++e) {
    const int32_t t = net->arc_tail[e], h = net->arc_head[e];
    if (t < 0 || h < 0) continue;
    const int32_t ct = P->cluster[t], ch = P->cluster[h];
    if (((mask >> ct) & 1) != ((mask >> ch) & 1)) continue;
    const int32_t rt = root(ct), rh = root(ch);
    if (rt == rh) continue;
    group[std::max(rt, rh)] = std::min(rt, rh);
    --groups;
  }
  return groups == 2;
}

}  // namespace

void mcf_settings_read(Environment *env, McfSettings *settings) {
  settings->eprhs = kParamEprhs.get(env);
  settings->landp_auto = kParamLandpAuto.get(env);
}

void mcf_aggregate_rows(CutKernelWork *kernel, const double *multipliers, CutRow *row, TickCounter *ticks) {
  cut_row_clear(row, ticks);
  const int32_t R = std::min(kernel->model_rows, kernel->nrows);
  for (int32_t r = 0; r < R; ++r)
    if (std::fabs(multipliers[r]) > kZero) cut_row_add_kernel_row(row, kernel, r, ticks, multipliers[r]);
  tick_add(ticks, static_cast<uint64_t>(R) + 1);
}

bool mcf_node_in_cut(const McfNodePartition *partition, int64_t mask_or_node, int32_t side, int32_t node) {
  if (node < 0) return false;
  bool in;
  if (partition) in = ((mask_or_node >> partition->cluster[node]) & 1) != 0;
  else in = node == mask_or_node;
  return side == 0 ? in : !in;
}

int mcf_separate_network(Environment *env, McfSepWork *work, const McfNetwork *net,
                         const McfNodePartition *partition, uint64_t work_limit, int64_t cut_limit,
                         int32_t *cut_count) {
  if (!work || !net || !cut_count || !work->kernel || !work->cut_set || !work->total || !work->settings)
    return ZRVERR_NULL_POINTER;
  const int32_t a = net->nodes, v = net->commodities, b = net->arcs;
  if (a < 1 || v < 1) return 0;
  CutKernelWork *k = work->kernel;
  TickCounter *ticks = env_counter(env);
  const int32_t m = work->model_rows;
  // A network of another problem's rows has nothing to cut here.
  for (int32_t u = 0; u < a; ++u)
    for (int32_t c = 0; c < v; ++c)
      if (net->node_rows[u][c] >= m) return 0;
  for (int32_t e = 0; e < b; ++e)
    if (net->arc_capacity_row[e] >= m || net->arc_tail[e] >= a || net->arc_head[e] >= a) return 0;
  NetworkPass N{};
  N.W = work;
  N.net = net;
  N.partition = partition;
  N.ticks = ticks;
  N.n = k->ncols;
  N.directed = net->arc_type != MCF_ARCS_UNDIRECTED;
  N.mask = work->settings->landp_auto == kWideLandpAuto || work->level != 0 ? kMaskWide : kMaskCmir;
  N.arc_limit = static_cast<int32_t>(std::floor(kArcLimitShare * k->ncols + kArcLimitBase));
  MemSlab slab;
  slab.add(&N.mult, static_cast<uint64_t>(m));
  slab.add(&N.base, static_cast<uint64_t>(m));
  slab.add(&N.demand, static_cast<uint64_t>(v));
  slab.add(&N.capacity, static_cast<uint64_t>(v));
  slab.add(&N.qualifying, static_cast<uint64_t>(b));
  slab.add(&N.in_set, static_cast<uint64_t>(a));
  slab.add(&N.passed_over, static_cast<uint64_t>(a));
  if (!slab.allocate()) return ZRVERR_NO_MEMORY;
  std::fill(N.mult, N.mult + m, 0.0);
  std::fill(N.base, N.base + m, 0.0);
  std::fill(N.capacity, N.capacity + v, 0.0);
  // The total row: every tight flow row of the network.
  for (int32_t u = 0; u < a; ++u)
    for (int32_t c = 0; c < v; ++c)
      if (const int32_t r = net->node_rows[u][c]; r >= 0 && r < m && N.tight(r)) N.base[r] = flow_multiplier(net, u, c);
  mcf_aggregate_rows(k, N.base, work->total, ticks);

  const int64_t sets = partition ? (int64_t{1} << std::max(partition->count - 1, 0)) : a;
  for (int64_t s = partition ? 1 : 0; s < sets; ++s) {
    if (partition && !both_sides_connected(net, partition, s)) continue;
    for (int32_t side = 0; side < (N.directed ? 2 : 1); ++side) {
      if (*cut_count >= cut_limit || ticks->count > work_limit) return 0;
      if (int t = limit_check_termination(env)) return limit_status_to_mip_nosol(t);
      if (int st = N.separate_set(s, side, cut_count)) return st;
    }
  }
  return 0;
}

int mcf_separate(Environment *env, Problem *problem, Problem *relaxation, MipSolveRecord *record,
                 CutKernelWork *kernel, MipControl *control, const McfSettings *settings, int32_t cut_budget,
                 int64_t nonzero_budget, CutPoolSet *pools, int32_t thread, int32_t *cuts, int64_t *nonzeros) {
  if (!cuts || !nonzeros) return ZRVERR_NULL_POINTER;
  *cuts = 0;
  *nonzeros = 0;
  if (!env || !problem || !problem->data || !record || !kernel || !settings) return 0;
  if (cut_budget < 1 || nonzero_budget < 1 || !cutpool_set_get_pool(pools, thread)) return 0;
  const int32_t n = problem->data->ncols, m = problem->data->nrows;
  if (n > kMcfMaxColumns || m < 1) return 0;
  const double ratio = n / (m + 1e-10);
  if (ratio < 0 || ratio > kMcfMaxColumnsPerRow) return 0;
  McfNetworkList *list = nullptr;
  if (int st = read_list(env, record, &list)) return st;
  if (list && list->count == 0) return 0;
  if (int st = cut_kernel_load(env, kernel, problem, relaxation, record, control)) return st;
  if (!list) {
    McfNetworkList *own = nullptr;
    if (int st = mcf_detect_networks(env, problem, relaxation, record, &own)) {
      mcf_network_list_free(&own);
      return st;
    }
    if (!own && mcf_network_list_create(0, &own)) return ZRVERR_NO_MEMORY;
    if (int st = install_list(env, record, own, &list)) return st;
  }
  if (!list || list->count == 0) return 0;
  if (!kernel->x || !kernel->lb || !kernel->ub || !kernel->col_type) return 0;

  McfSepWork W{};
  W.env = env;
  W.problem = problem;
  W.record = record;
  mip_rowcopy_view(record, &W.rows);
  W.kernel = kernel;
  W.thread = thread;
  W.settings = settings;
  W.level = record->cut.mcf;
  W.model_rows = std::min({kernel->model_rows, kernel->nrows, m, W.rows.nrows});
  if (!W.rows.row_begin || W.model_rows < 1) return 0;
  LocalCutPool local;
  HeldRows rows;
  MemArray<double> duals(m);
  if (!duals.data) return ZRVERR_NO_MEMORY;
  if (int st = local_cut_pool_create(env, &local)) return st;
  TickCounter *ticks = env_counter(env);
  if (cut_row_create(&rows.a, kernel, ticks) || cut_row_create(&rows.b, kernel, ticks)) return ZRVERR_NO_MEMORY;
  std::fill(duals.data, duals.data + m, 0.0);
  if (relaxation && relaxation->data && relaxation->data->nrows >= m) {
    const int st = soln_extract(env, relaxation, nullptr, nullptr, nullptr, duals.data, nullptr, nullptr, 0, m - 1,
                                0, -1);
    if (st == ZRVERR_NULL_POINTER) std::fill(duals.data, duals.data + m, 0.0);
    else if (st) return st;
  }
  W.pool = local.pool;
  W.duals = duals.data;
  W.cut_set = rows.a;
  W.total = rows.b;
  W.values = {problem->data->rhs, duals.data, kernel->x + kernel->ncols};

  const uint64_t lp_work = __atomic_load_n(&record->nodelp_ticks, __ATOMIC_RELAXED);
  const uint64_t work_limit =
      ticks->count + static_cast<uint64_t>(kWorkShareOfLp * static_cast<double>(lp_work) + kWorkAllowance);
  const int64_t cut_limit = std::min<int64_t>(2 * int64_t{cut_budget}, kCutLimitCap);
  int st = 0;
  for (int32_t q = 0; q < list->count && !st; ++q) {
    if (W.cut_count >= cut_limit || ticks->count > work_limit) break;
    const McfNetwork *net = list->networks[q];
    if (!net || net->nodes < 1) continue;
    st = mcf_separate_network(env, &W, net, nullptr, work_limit, cut_limit, &W.cut_count);
    if (st || ticks->count > work_limit || net->nodes <= 3) continue;
    McfNodePartition *partition = nullptr;
    st = mcf_cluster_nodes(&W.values, net, &partition, kMcfMaxClusters, ticks);
    if (!st) st = mcf_separate_network(env, &W, net, partition, work_limit, cut_limit, &W.cut_count);
    mcf_node_partition_free(&partition);
  }
  if (!st) {
    const LocalCutFilter filter{kSelectViolation, kSelectScore, kSelectParallelism, kSupportUnlimited};
    st = local_cut_pool_hand_over(env, &local, kernel, filter, cut_budget, nonzero_budget, pools, thread, ticks, cuts,
                                  nonzeros);
  }
  return st;
}

namespace {

using State = SeparatorSettingsState<McfSettings, mcf_settings_read>;

int separate(MipSepRound *round, const void *state, int32_t *cuts, int64_t *nonzeros) {
  *cuts = 0;
  *nonzeros = 0;
  McfSettings own{};
  const McfSettings *settings = State::of(round->env, state, &own);
  if (!round->solve || !round->kernel) return 0;
  MipControl *control = round->mip ? round->mip->control : nullptr;
  return mcf_separate(round->env, round->mip_problem, round->lp, round->solve, round->kernel, control, settings,
                      round->cut_limit, round->nonzero_limit, round->solve->cut_pools, round->thread, cuts,
                      nonzeros);
}

constexpr SeparatorEntry kMcf = {"multi-commodity flow", CutType::Mcf, kSeparatorPriorityMcf, 1, State::init,
                                 separate,               nullptr,      State::exit};

struct Register {
  Register() { mip_separator_register(&kMcf); }
} register_entry;

}  // namespace
