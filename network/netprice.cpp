// Pricing rules of the network simplex: the choice of the entering arc.
// All three are partial: the arcs fall into interleaved segments (every
// stride-th arc) of about b arcs, and a call scans from the segment where the
// last one stopped until a segment holds a qualifying arc.
//   segment rule (NETPPRIIND 1)       the best arc of the first such segment;
//   candidate list (2)                also re-prices the candidates kept from
//                                     earlier calls;
//   ranked candidate list (0 and 3)   keeps only the b best candidates.
// An arc qualifies when its pricing value is below -tolerance.
#include <utility>

#include "network/netint.h"
#include "network/netprob.h"

namespace {

constexpr double kFreeSign = -1e-10;

// Pricing value of the list rules; 0 (never qualifies) for basic and fixed
// arcs.
inline double list_value(const NetworkProblem *net, int32_t j) {
  const int32_t st = net->arcs[j].status;
  if (st == NET_BASIC || st == NET_FIXED) return 0.0;
  const double rc = net_reduced_cost(net, j);
  if (st == NET_AT_LOWER) return rc;
  if (st == NET_AT_UPPER) return -rc;
  return rc <= kFreeSign ? rc : -rc;
}

// What every rule's init sets: the segments, the tolerance, an empty list.
int init_segment(NetPricer *p, NetworkProblem *net, double tolerance) {
  const int32_t b = net_price_segment_size(net->num_arcs);
  p->stride = net->num_arcs < b ? 1 : net->num_arcs / b;
  p->next_segment = 0;
  p->tolerance = tolerance;
  p->count = 0;
  return 0;
}

void set_tolerance(NetPricer *p, double tolerance) { p->tolerance = tolerance; }

void free_lists(NetPricer *p) {
  mem_free(&p->list);
  mem_free(&p->ranked);
  p->count = p->capacity = 0;
}

int32_t price_segment(NetPricer *p, NetworkProblem *net, double *value, TickCounter *tc) {
  double best = -p->tolerance;
  int32_t chosen = -1;
  int32_t s = p->next_segment;
  uint64_t work = 0;
  do {
    for (int32_t j = s; j < net->num_arcs; j += p->stride) {
      ++work;
      const int32_t st = net->arcs[j].status;
      if (st != NET_AT_LOWER && st != NET_AT_UPPER && st != NET_FREE) continue;
      const double rc = net_reduced_cost(net, j);
      double v = st == NET_AT_UPPER ? -rc : rc;
      if (v < best - 1e-10) {
        best = v;
        chosen = j;
      } else if (st == NET_FREE && -rc < best - 1e-10) {
        best = -rc;
        chosen = j;
      }
    }
    ++work;
    s = s + 1 < p->stride ? s + 1 : 0;
  } while (chosen < 0 && s != p->next_segment);
  p->next_segment = s;
  if (chosen >= 0) *value = best;
  tick_add(tc, work);
  return chosen;
}

int init_list(NetPricer *p, NetworkProblem *net, double tolerance) {
  init_segment(p, net, tolerance);
  p->capacity = 2 * net_price_segment_size(net->num_arcs);
  mem_free(&p->list);
  p->list = static_cast<int32_t *>(mem_alloc(uint64_t(p->capacity) * sizeof(int32_t)));
  return p->list ? 0 : ZRVERR_NO_MEMORY;
}

// Scans segments from next_segment until one holds a qualifying arc (at
// least one segment): every qualifying arc goes to add, the most negative
// becomes the choice. Returns the work done.
template <class Add>
uint64_t scan_segments(NetPricer *p, NetworkProblem *net, double *best, int32_t *chosen, Add add) {
  uint64_t work = 0;
  int32_t s = p->next_segment;
  do {
    for (int32_t j = s; j < net->num_arcs; j += p->stride) {
      work += 2;
      const double v = list_value(net, j);
      if (v >= -p->tolerance) continue;
      add(j, v);
      if (v < *best) {
        *best = v;
        *chosen = j;
      }
    }
    s = s + 1 < p->stride ? s + 1 : 0;
  } while (*chosen < 0 && s != p->next_segment);
  p->next_segment = s;
  return work;
}

// Re-prices n kept candidates (arc_of(i) gives the i-th): those still
// qualifying go to keep in their order, the most negative becomes the
// choice. Returns how many were kept.
template <class ArcOf, class Keep>
int32_t reprice(NetPricer *p, NetworkProblem *net, int32_t n, double *best, int32_t *chosen, ArcOf arc_of, Keep keep) {
  int32_t k = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t a = arc_of(i);
    const double v = list_value(net, a);
    if (v >= -p->tolerance) continue;
    keep(k++, a, v);
    if (v < *best) {
      *best = v;
      *chosen = a;
    }
  }
  return k;
}

int32_t price_list(NetPricer *p, NetworkProblem *net, double *value, TickCounter *tc) {
  double best = -p->tolerance;
  int32_t chosen = -1;
  int32_t *list = p->list;
  int32_t k = reprice(p, net, p->count, &best, &chosen, [list](int32_t i) { return list[i]; },
                      [list](int32_t at, int32_t a, double) { list[at] = a; });
  uint64_t work = 2 * uint64_t(p->count) + 1;
  // New candidates follow the kept ones; a full list wraps round and is
  // overwritten from its start.
  int32_t high = k;
  if (k >= p->capacity) k = 0;
  work += scan_segments(p, net, &best, &chosen, [&](int32_t j, double) {
    list[k++] = j;
    if (k == p->capacity) {
      high = p->capacity;
      k = 0;
    }
  });
  p->count = high > k ? high : k;
  *value = best;
  tick_add(tc, work);
  return chosen;
}

int init_ranked(NetPricer *p, NetworkProblem *net, double tolerance) {
  init_segment(p, net, tolerance);
  p->keep = net_price_segment_size(net->num_arcs);
  p->capacity = p->keep + net->num_arcs / p->stride + 1;
  mem_free(&p->ranked);
  p->ranked = static_cast<NetPriceEntry *>(mem_alloc(uint64_t(p->capacity) * sizeof(NetPriceEntry)));
  return p->ranked ? 0 : ZRVERR_NO_MEMORY;
}

// Hoare's selection: afterwards the first keep entries hold values no
// greater than any later entry.
void select_best(NetPriceEntry *e, int32_t n, int32_t keep) {
  int32_t lo = 0, hi = n - 1;
  while (lo < hi) {
    const double pivot = e[lo + (hi - lo) / 2].value;
    int32_t i = lo, j = hi;
    while (i <= j) {
      while (e[i].value < pivot) ++i;
      while (e[j].value > pivot) --j;
      if (i <= j) {
        std::swap(e[i], e[j]);
        ++i;
        --j;
      }
    }
    // [lo, j] <= pivot <= [i, hi]; entries between j and i equal the pivot.
    if (keep <= j)
      hi = j;
    else if (keep >= i)
      lo = i;
    else
      break;
  }
}

int32_t price_ranked(NetPricer *p, NetworkProblem *net, double *value, TickCounter *tc) {
  double best = -p->tolerance;
  int32_t chosen = -1;
  NetPriceEntry *e = p->ranked;
  int32_t k = reprice(p, net, p->count, &best, &chosen, [e](int32_t i) { return e[i].arc; },
                      [e](int32_t at, int32_t a, double v) { e[at] = {a, v}; });
  uint64_t work = 3 * uint64_t(p->count) + 1;
  if (k > p->keep) {
    select_best(e, k, p->keep);
    work += 2 * uint64_t(k) + 1;
    k = p->keep;
  }
  // At most one segment appends (the scan ends after the first segment with
  // a qualifying arc), and the list holds keep entries plus a segment.
  work += scan_segments(p, net, &best, &chosen, [&](int32_t j, double v) {
    if (k < p->capacity) e[k++] = {j, v};
  });
  p->count = k;
  *value = best;
  tick_add(tc, work);
  return chosen;
}

NetPricer *make(int *status, int (*init)(NetPricer *, NetworkProblem *, double),
                int32_t (*price)(NetPricer *, NetworkProblem *, double *, TickCounter *)) {
  auto *p = static_cast<NetPricer *>(mem_calloc(1, sizeof(NetPricer)));
  if (!p) {
    if (status) *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  p->init = init;
  p->price = price;
  p->free = free_lists;
  p->set_tolerance = set_tolerance;
  if (status) *status = 0;
  return p;
}

}  // namespace

int32_t net_price_segment_size(int32_t narcs) {
  return narcs < 1000 ? 15 : narcs < 10000 ? 25 : narcs < 100000 ? 50 : 100;
}

NetPricer *net_pricer_segment_new(int *status) { return make(status, init_segment, price_segment); }
NetPricer *net_pricer_list_new(int *status) { return make(status, init_list, price_list); }
NetPricer *net_pricer_ranked_new(int *status) { return make(status, init_ranked, price_ranked); }
