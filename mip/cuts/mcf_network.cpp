/*
 * Builds and frees network records and the list that holds them. A record and its arrays share one
 * allocation, laid out first and then carved into pointers, so a single free releases it; a list
 * has a separate pointer array and owns the networks counted in it.
 */
#include "mip/cuts/mcf_network.h"

#include "runtime/core.h"

namespace {

// Offsets of the arrays in the network's block, each 16-byte aligned.
struct Layout {
  uint64_t bytes = 0;
  // Returns the current offset and moves on by the size rounded up to 16: five int32_t take 20
  // bytes and advance it by 32.
  template <class T> uint64_t take(uint64_t count) {
    const uint64_t at = bytes;
    bytes += (count * sizeof(T) + 15) & ~uint64_t(15);
    return at;
  }
};

}  // namespace

int mcf_network_create(int32_t a, int32_t b, int32_t v, int32_t n, McfNetwork **out) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  if (a < 0 || b < 0 || v < 0 || n < 0) return ZRVERR_BAD_ARGUMENT;
  // Widened before multiplying, as the product of two int32_t counts can exceed 32 bits.
  const uint64_t av = uint64_t(a) * uint64_t(v);
  Layout L;
  // Must be taken first: offset 0 is what lets mcf_network_free pass the record's own address.
  const uint64_t head = L.take<McfNetwork>(1);
  const uint64_t rows_ptr = L.take<int32_t *>(a), mult_ptr = L.take<double *>(a), flip_ptr = L.take<uint8_t *>(a);
  const uint64_t rows = L.take<int32_t>(av), mult = L.take<double>(av), flip = L.take<uint8_t>(av);
  const uint64_t in = L.take<int32_t>(uint64_t(a) + 1), outs = L.take<int32_t>(uint64_t(a) + 1);
  const uint64_t cap = L.take<int32_t>(b), scale = L.take<double>(b), maxc = L.take<double>(b);
  const uint64_t tail = L.take<int32_t>(b), headn = L.take<int32_t>(b), col = L.take<int32_t>(n);
  auto *block = static_cast<unsigned char *>(mem_calloc(1, L.bytes));
  if (!block) return ZRVERR_NO_MEMORY;
  auto *net = reinterpret_cast<McfNetwork *>(block + head);
  net->node_rows = reinterpret_cast<int32_t **>(block + rows_ptr);
  net->node_multipliers = reinterpret_cast<double **>(block + mult_ptr);
  net->node_flipped = reinterpret_cast<uint8_t **>(block + flip_ptr);
  auto *r = reinterpret_cast<int32_t *>(block + rows);
  auto *m = reinterpret_cast<double *>(block + mult);
  auto *f = reinterpret_cast<uint8_t *>(block + flip);
  // The zeroed block would read as row 0, a valid index, so empty cells need -1.
  for (uint64_t k = 0; k < av; ++k) r[k] = -1;
  for (int32_t u = 0; u < a; ++u) {
    // One run of v cells per node: with 3 commodities node 2 starts at cell 6.
    net->node_rows[u] = r + uint64_t(u) * uint64_t(v);
    net->node_multipliers[u] = m + uint64_t(u) * uint64_t(v);
    net->node_flipped[u] = f + uint64_t(u) * uint64_t(v);
  }
  // Moved on by one so that index -1 is a real slot, where arcs with a missing end are counted.
  net->node_in_arcs = reinterpret_cast<int32_t *>(block + in) + 1;
  net->node_out_arcs = reinterpret_cast<int32_t *>(block + outs) + 1;
  net->arc_capacity_row = reinterpret_cast<int32_t *>(block + cap);
  net->arc_capacity_scale = reinterpret_cast<double *>(block + scale);
  net->arc_capacity_max_coef = reinterpret_cast<double *>(block + maxc);
  net->arc_tail = reinterpret_cast<int32_t *>(block + tail);
  net->arc_head = reinterpret_cast<int32_t *>(block + headn);
  net->column_commodity = reinterpret_cast<int32_t *>(block + col);
  for (int32_t e = 0; e < b; ++e) {
    net->arc_capacity_row[e] = -1;
    net->arc_capacity_scale[e] = 1.0;
    net->arc_tail[e] = -1;
    net->arc_head[e] = -1;
  }
  for (int32_t j = 0; j < n; ++j) net->column_commodity[j] = -1;
  net->nodes = a;
  net->arcs = b;
  net->commodities = v;
  net->arc_type = MCF_ARCS_DIRECTED;
  *out = net;
  return 0;
}

// The network record sits at the start of its block.
void mcf_network_free(McfNetwork **net) {
  if (net) mem_free(net);
}

int mcf_network_list_create(int32_t capacity, McfNetworkList **out) {
  if (!out) return ZRVERR_NULL_POINTER;
  *out = nullptr;
  auto *list = static_cast<McfNetworkList *>(mem_calloc(1, sizeof(McfNetworkList)));
  if (!list) return ZRVERR_NO_MEMORY;
  // A capacity of zero or less still gets one slot.
  list->networks = static_cast<McfNetwork **>(mem_calloc(capacity > 0 ? uint64_t(capacity) : 1, sizeof(McfNetwork *)));
  if (!list->networks) {
    mem_free(&list);
    return ZRVERR_NO_MEMORY;
  }
  *out = list;
  return 0;
}

// Frees only the first count networks, so count must match the filled slots. The list goes last
// because its pointer array is reached through it.
void mcf_network_list_free(McfNetworkList **list) {
  if (!list || !*list) return;
  McfNetworkList *l = *list;
  for (int32_t k = 0; k < l->count; ++k) mcf_network_free(&l->networks[k]);
  mem_free(&l->networks);
  mem_free(list);
}
