// Lifted flow cover generator. The base row  sum a_j x_j <= beta  is read
// as a single-node flow set: every entry is a flow y_j = |a_j| x_j into the
// node (a_j > 0) or out of it (a_j < 0), bounded by a capacity m_j times a
// binary: the column itself when it is binary, the binary z of its variable
// upper bound x_j <= ub_j z when z is not fixed at 1, else the constant 1.
// The generator picks a flow cover C+ (inflows) and C- (outflows) whose
// capacities exceed the node's room by lambda > 0, builds the simple
// generalized flow cover inequality over it and lifts the remaining items
// with a superadditive lifting function, then maps the flows and binaries
// back to the row's columns.
//
// The items live in the flow family's work slots of the kernel:
//   1  column of the item          28  capacity m
//   5  its binary column, or -1    29  binary value t at the LP point
//   6  sort order / lifting list   30  flow value y at the LP point
//   7  sign: 2 / -2 binary in/out, 1 / -1 other in/out
//   31 selection state bits
// and generator-owned slot 10: key, alpha, f, cumulative capacities and rho.
#include <algorithm>
#include <cmath>
#include <limits>

#include "mip/cuts/cut_generators.h"
#include "mip/cuts/cut_kernel.h"
#include "mip/cuts/cut_row.h"

namespace {

constexpr double kBoundInfinity = 1e7;     // bounds of this magnitude are infinite here
constexpr double kCapacityUnbounded = 1e20;
constexpr double kCapacityFinite = 9.99999e19;  // capacities above are unbounded
constexpr double kTiny = 1e-6;
constexpr double kNoise = 1e-10;
constexpr int32_t kOwnedSlot = 10;

enum : int64_t {
  kCandidate = 1,  // may be selected
  kReserve = 2,    // inflow held back until the candidates cannot cover the node
  kSelected = 4,   // inflow in C+, or outflow kept out of C-
  kLowerMinus = 8, // outflow of L-: its binary, not its flow, enters the cover inequality
};

struct FlowItems {
  int32_t count;
  int32_t *column;
  int32_t *binary;
  int32_t *order;
  int32_t *sign;
  int64_t *state;
  double *capacity;
  double *tvalue;
  double *flow;
  double *key;
  double *alpha;
  double *fcoef;
  double *cum;
  double *rho;
};

// Base-2 logarithm bound for the ticks of a sort or a search.
uint64_t log_weight(int32_t k) {
  uint64_t w = 1;
  while (k > 1) {
    k >>= 1;
    ++w;
  }
  return w;
}

// Sorts order[0..k-1] ascending by value[order], ties by item number.
void sort_ascending(int32_t *order, int32_t k, const double *value, TickCounter *ticks) {
  std::sort(order, order + k, [value](int32_t p, int32_t q) {
    return value[p] < value[q] || (value[p] == value[q] && p < q);
  });
  tick_add(ticks, static_cast<uint64_t>(k) * log_weight(k));
}

// Smallest 1-based index i in 1..r with cum[i-1] >= m, r when there is none.
int32_t first_cum_at_least(const double *cum, int32_t r, double m, TickCounter *ticks) {
  const double *p = std::lower_bound(cum, cum + r, m);
  tick_add(ticks, log_weight(r));
  return p == cum + r ? r : static_cast<int32_t>(p - cum) + 1;
}

// The flow-family work slots of the kernel; false when they cannot be had.
bool take_slots(CutKernelWork *kernel, FlowItems *it) {
  if (cut_kernel_reserve(kernel, 0, 0, CUT_FAMILY_FLOW) != 0) return false;
  const int64_t all = static_cast<int64_t>(kernel->ncols) + kernel->nrows;
  const int64_t len = all > 0 ? all : 1;
  auto *owned = static_cast<double *>(
      cut_kernel_owned_slot(kernel, kOwnedSlot, 5 * len * static_cast<int64_t>(sizeof(double))));
  if (!owned) return false;
  it->column = cut_kernel_slot<int32_t>(kernel, 1);
  it->binary = cut_kernel_slot<int32_t>(kernel, 5);
  it->order = cut_kernel_slot<int32_t>(kernel, 6);
  it->sign = cut_kernel_slot<int32_t>(kernel, 7);
  it->state = cut_kernel_slot<int64_t>(kernel, 31);
  it->capacity = cut_kernel_slot<double>(kernel, 28);
  it->tvalue = cut_kernel_slot<double>(kernel, 29);
  it->flow = cut_kernel_slot<double>(kernel, 30);
  it->key = owned;
  it->alpha = owned + len;
  it->fcoef = owned + 2 * len;
  it->cum = owned + 3 * len;
  it->rho = owned + 4 * len;
  return it->column && it->binary && it->order && it->sign && it->state && it->capacity && it->tvalue &&
         it->flow;
}

// Reads the base row into items. False when the row is no flow set the
// generator handles (a negative lower bound, a non-binary column with upper
// bound below 1e-10) or when no binary value is fractional.
bool read_items(const CutKernelWork *kernel, const CutRow *base, const double *x, FlowItems *it,
                TickCounter *ticks) {
  const int32_t nnz = cut_row_nnz(base);
  const int32_t *index = cut_row_indices(base);
  const double *value = cut_row_values(base);
  const int32_t *link = kernel->vub_link;
  bool fractional = false;
  it->count = nnz;
  tick_add(ticks, static_cast<uint64_t>(nnz));
  for (int32_t k = 0; k < nnz; ++k) {
    const int32_t j = index[k];
    const double a = value[k];
    const double mag = std::fabs(a);
    const bool binary = kernel->col_type[j] == 'B';
    if (kernel->lb[j] < 0) return false;
    if (!binary && kernel->ub[j] < kNoise) return false;
    it->column[k] = j;
    it->sign[k] = (a > 0 ? 1 : -1) * (binary ? 2 : 1);
    it->flow[k] = mag * x[j];
    it->state[k] = 0;
    it->alpha[k] = 0;
    it->fcoef[k] = 0;
    if (binary) {
      it->capacity[k] = mag;
      it->tvalue[k] = x[j];
      it->binary[k] = j;
    } else {
      const double ub = kernel->ub[j];
      it->capacity[k] = (ub >= kBoundInfinity || ub * mag >= kBoundInfinity) ? kCapacityUnbounded : ub * mag;
      const int32_t z = link ? link[j] : -1;
      if (z >= 0 && kernel->lb[z] < 0.5) {
        it->tvalue[k] = x[z];
        it->binary[k] = z;
      } else {
        it->tvalue[k] = 1;
        it->binary[k] = -1;
      }
    }
    if (it->tvalue[k] > kTiny && it->tvalue[k] < 0.999999) fractional = true;
  }
  return fractional;
}

// Chooses the cover: marks the selected items (inflows of C+, outflows kept
// out of C-) and returns its excess lambda = T - Y, with Y the node's room:
// beta plus every bounded outflow capacity. False when no cover exists.
bool choose_cover(FlowItems *it, double beta, double *lambda, TickCounter *ticks) {
  const int32_t n = it->count;
  double target_room = beta;
  double covered = 0;  // S: capacities of the candidates
  tick_add(ticks, static_cast<uint64_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const double m = it->capacity[i];
    if (it->sign[i] < 0) {
      if (m > kCapacityFinite) continue;
      target_room += m;
      if (m > it->flow[i]) {
        it->state[i] = kCandidate;
        it->key[i] = it->tvalue[i] / m;
        covered += m;
      }
    } else if (it->flow[i] > kTiny && m <= kCapacityFinite) {
      it->key[i] = (1 - it->tvalue[i]) / m;
      if (it->flow[i] > m * it->tvalue[i] - kTiny) {
        it->state[i] = kCandidate;
        covered += m;
      } else {
        it->state[i] = kReserve;
      }
    }
  }
  const double target = target_room + kTiny;
  if (covered < target) {
    // Reserve inflows join by their slack m t - y, smallest first; alpha
    // holds the sort key until the cover inequality is built.
    int32_t k = 0;
    for (int32_t i = 0; i < n; ++i) {
      if (it->state[i] != kReserve) continue;
      it->order[k++] = i;
      it->alpha[i] = it->capacity[i] * it->tvalue[i] - it->flow[i];
    }
    tick_add(ticks, static_cast<uint64_t>(n));
    sort_ascending(it->order, k, it->alpha, ticks);
    int32_t next = 0;
    while (covered < target && next < k) {
      const int32_t i = it->order[next++];
      it->state[i] = kCandidate;
      covered += it->capacity[i];
    }
    for (int32_t q = 0; q < k; ++q) it->alpha[it->order[q]] = 0;
    if (covered < target) return false;
  }
  // Selection: every candidate of key below 1e-6, then the others by key
  // until the selected capacity T reaches the target.
  double taken = 0;
  int32_t k = 0;
  tick_add(ticks, static_cast<uint64_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    if (!(it->state[i] & kCandidate)) continue;
    if (it->key[i] < kTiny) {
      it->state[i] |= kSelected;
      taken += it->capacity[i];
    } else {
      it->order[k++] = i;
    }
  }
  if (taken < target) {
    sort_ascending(it->order, k, it->key, ticks);
    int32_t next = 0;
    while (taken < target && next < k) {
      const int32_t i = it->order[next++];
      it->state[i] |= kSelected;
      taken += it->capacity[i];
    }
    if (taken < target) return false;
  }
  // Dropping what the cover does not need: keys above 1e-6 first, then
  // keys below it.
  auto drop = [&](bool above) {
    for (int32_t i = 0; i < n; ++i) {
      const double key = it->key[i];
      if ((it->state[i] & kSelected) && (above ? key > kTiny : key < kTiny) && taken - it->capacity[i] > target) {
        it->state[i] &= ~kSelected;
        taken -= it->capacity[i];
      }
    }
    tick_add(ticks, static_cast<uint64_t>(n));
  };
  drop(true);
  drop(false);
  *lambda = taken - target_room;
  return true;
}

bool in_cplus(const FlowItems *it, int32_t i) { return it->sign[i] > 0 && (it->state[i] & kSelected); }
bool in_cminus(const FlowItems *it, int32_t i) {
  return it->sign[i] < 0 && !(it->state[i] & kSelected) && it->capacity[i] <= kCapacityFinite;
}

}  // namespace

void flowcover_lift_value(double *value, const double *cum, const double *rho, int32_t r, TickCounter *ticks,
                          double a, double big_m, double lambda) {
  if (r <= 0 || !(a > 0)) {
    *value = 0;
    return;
  }
  const double last = cum[r - 1];
  double g;
  if (a > big_m) {
    g = big_m - last + r * lambda;
  } else if (a > last - lambda) {
    g = a - last + r * lambda;
  } else {
    // The breakpoints cum_i - rho_i do not decrease with i.
    int32_t lo = 0, hi = r - 1;  // 0-based: first i with a < cum[i] - rho[i] + 1e-10, else r - 1
    while (lo < hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      if (a < cum[mid] - rho[mid] + kNoise)
        hi = mid;
      else
        lo = mid + 1;
    }
    const int32_t i = lo + 1;
    g = a > cum[lo] - lambda ? a - cum[lo] + i * lambda : (i - 1) * lambda;
  }
  tick_add(ticks, log_weight(r));
  *value = -g;
}

int cutgen_flow_cover(CutKernelWork *kernel, const CutRow *base, const double *x, CutRow *cut, double *violation,
                      TickCounter *ticks, double nu) {
  cut_row_clear(cut, ticks);
  if (violation) *violation = 0;
  FlowItems items{};
  FlowItems *it = &items;
  if (!take_slots(kernel, it)) return ZRVERR_NO_MEMORY;
  const double beta = cut_row_rhs(base);
  if (!read_items(kernel, base, x, it, ticks)) return 0;
  double lambda = 0;
  if (!choose_cover(it, beta, &lambda, ticks)) return 0;
  const int32_t n = it->count;

  // Simple generalized flow cover inequality  sum alpha y + sum f t <= b'.
  const double inf = std::numeric_limits<double>::infinity();
  const double big = lambda + kTiny;
  double rhs = beta;
  double threshold = beta;  // M: beta plus every outflow capacity
  double least_big = inf;   // L: smallest capacity of C+ above lambda
  double least_lminus = inf;
  double sigma = 0;
  tick_add(ticks, static_cast<uint64_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const double m = it->capacity[i];
    if (it->sign[i] < 0) threshold += m;
    if (in_cminus(it, i)) {
      rhs += m;
    } else if (in_cplus(it, i)) {
      it->alpha[i] = 1;
      if (m > big) {
        it->fcoef[i] = lambda - m;
        rhs += lambda - m;
        least_big = std::min(least_big, m);
      } else {
        sigma += m;
      }
    } else if (it->sign[i] < 0) {
      if (it->flow[i] >= it->tvalue[i] * lambda) {
        it->state[i] |= kLowerMinus;
        it->fcoef[i] = -lambda;
        least_lminus = std::min(least_lminus, m);
      } else {
        it->alpha[i] = -1;
        sigma += m;
      }
    }
  }

  // Lifting list: C+ and L- items of capacity above lambda, largest first.
  int32_t r = 0;
  for (int32_t i = 0; i < n; ++i) {
    if ((in_cplus(it, i) || (it->state[i] & kLowerMinus)) && it->capacity[i] > big) it->order[r++] = i;
  }
  tick_add(ticks, static_cast<uint64_t>(n));
  if (r == 0) return 0;
  std::sort(it->order, it->order + r, [it](int32_t p, int32_t q) {
    return it->capacity[p] > it->capacity[q] || (it->capacity[p] == it->capacity[q] && p < q);
  });
  tick_add(ticks, static_cast<uint64_t>(r) * log_weight(r));
  const int32_t *list = it->order;
  double *cum = it->cum;
  double *rho = it->rho;
  double sum = 0;
  for (int32_t q = 0; q < r; ++q) {
    sum += it->capacity[list[q]];
    cum[q] = sum;
    rho[q] = 0;
  }
  tick_add(ticks, static_cast<uint64_t>(r));

  // rho (1-based rho_i is rho[i - 1]) and the threshold J of the lifting.
  double limit = threshold;
  if (least_big > least_lminus && sigma < lambda) {
    int32_t p = 0;
    while (p < r && it->capacity[list[p]] >= least_big) ++p;
    if (p < r - 1) {
      const double d = lambda - sigma;
      double prev = 0;
      if (p > 0) {
        prev = std::min({d, lambda, least_big - it->capacity[list[p]]});
        rho[p - 1] = prev;
      }
      for (int32_t i = p + 1; i <= r - 1; ++i) {
        prev = std::min({d, lambda, it->capacity[list[i - 1]] - it->capacity[list[i]] + prev});
        rho[i - 1] = prev;
      }
      tick_add(ticks, static_cast<uint64_t>(r));
      if (sigma == 0) limit = (p > 0 ? cum[p - 1] : 0) - lambda;
    }
  }

  // Lifted coefficients of the items outside the cover inequality.
  const double last = cum[r - 1];
  const double last_drop = last - r * lambda;  // M_r - r lambda
  tick_add(ticks, static_cast<uint64_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const double m = it->capacity[i];
    if (it->sign[i] == 1 && !in_cplus(it, i)) {
      if (m > last - lambda + kTiny) {
        if (m < limit - kTiny && it->flow[i] - it->tvalue[i] * last_drop > 0) {
          it->alpha[i] = 1;
          it->fcoef[i] = -last_drop;
        }
      } else {
        const int32_t k = first_cum_at_least(cum, r, m, ticks);
        const double drop = cum[k - 1] - k * lambda;
        if (cum[k - 1] - lambda < m && it->flow[i] - drop > 0) {
          it->alpha[i] = 1;
          it->fcoef[i] = -drop;
        }
      }
    } else if (it->sign[i] == 2 && !in_cplus(it, i)) {
      double minus_g = 0;
      flowcover_lift_value(&minus_g, cum, rho, r, ticks, m, limit, lambda);
      if (-minus_g >= kTiny) it->fcoef[i] = -minus_g;
    } else if (in_cminus(it, i)) {
      double minus_g = 0;
      flowcover_lift_value(&minus_g, cum, rho, r, ticks, m, limit, lambda);
      if (-minus_g >= kTiny) {
        it->fcoef[i] = minus_g;
        rhs += minus_g;
      }
    }
  }

  // Violation at the LP point in flow space.
  double lhs = 0;
  for (int32_t i = 0; i < n; ++i) lhs += it->alpha[i] * it->flow[i] + it->fcoef[i] * it->tvalue[i];
  tick_add(ticks, static_cast<uint64_t>(n));
  if (!(lhs - rhs > 0)) return 0;

  // Back to the columns: y = |a| x on the item's column, t on its binary.
  const double *coef = cut_row_values(base);
  auto small_negative = [](double v) { return v >= -kTiny && v < -kNoise; };
  for (int32_t i = 0; i < n; ++i) {
    const double flow_part = std::fabs(coef[i]) * it->alpha[i];
    const double binary_part = it->fcoef[i];
    if (small_negative(flow_part) || small_negative(binary_part)) {
      cut_row_clear(cut, ticks);
      return 0;
    }
    const int32_t j = it->column[i];
    if (it->sign[i] == 2 || it->sign[i] == -2) {
      if (std::fabs(flow_part) > kTiny || std::fabs(binary_part) > kTiny)
        cut_row_add_coef(cut, j, ticks, binary_part + flow_part);
    } else {
      if (std::fabs(it->alpha[i]) > kTiny) cut_row_add_coef(cut, j, ticks, flow_part);
      if (std::fabs(binary_part) > kTiny) {
        if (it->binary[i] >= 0)
          cut_row_add_coef(cut, it->binary[i], ticks, binary_part);
        else
          rhs -= binary_part;
      }
    }
  }
  const int32_t nnz = cut_row_nnz(cut);
  const double *value = cut_row_values(cut);
  for (int32_t k = 0; k < nnz; ++k) {
    if (value[k] > -kTiny && value[k] < -kNoise) {
      cut_row_clear(cut, ticks);
      return 0;
    }
  }
  tick_add(ticks, static_cast<uint64_t>(n + nnz));
  cut_row_set_rhs(cut, rhs);
  cutgen_finish(kernel, cut_row_tag(base), cut, x, nu, &kFinishFlowCover, violation, ticks);
  return 0;
}
