// Vertex separators for nested dissection, by a multilevel scheme: the part's
// graph is coarsened by random matching, every vertex of the coarsest level
// starts in the separator, and a vertex-move refinement improves the labels
// level by level on the way back to the finest level. When the separator is
// still heavy compared with the edges, extra cycles restart from a middle
// level. Every random choice comes from one 64-bit state seeded with the try
// number, so equal inputs give equal separators.
//
// Labels: 0 and 1 the two sides, 2 the separator, -1 a vertex being pulled
// into the separator during a move.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "barrier/ordering/ordering.h"
#include "runtime/limits.h"
#include "runtime/util.h"

namespace {

constexpr int kMaxLevels = 50;
constexpr int32_t kLocked = -1000000000;

struct NdLevel {
  int32_t nv;
  int64_t adj;
  int32_t **nbr;
  int32_t *deg;
  int32_t *storage;
  int32_t *weight;
  int32_t *mstart;   // coarse levels: nv + 1 starts into members
  int32_t *members;  // coarse levels: the finer vertices of each vertex
  int32_t *cmap;     // per vertex: its vertex on the next coarser level
  bool owns_graph;   // false for level 0 taken from the whole graph
};

void level_free(NdLevel *l) {
  if (l->owns_graph) {
    mem_free(&l->nbr);
    mem_free(&l->deg);
    mem_free(&l->storage);
    mem_free(&l->weight);
  }
  mem_free(&l->mstart);
  mem_free(&l->members);
  mem_free(&l->cmap);
  *l = NdLevel{};
}

// Arrays of a level with its own graph: adjacency storage of cap entries.
bool level_alloc(NdLevel *l, int32_t nv, int64_t cap) {
  l->nv = nv;
  l->owns_graph = true;
  l->nbr = static_cast<int32_t **>(mem_calloc(static_cast<uint64_t>(nv) + 1, sizeof(int32_t *)));
  l->deg = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(nv) + 1, sizeof(int32_t)));
  l->weight = static_cast<int32_t *>(mem_calloc(static_cast<uint64_t>(nv) + 1, sizeof(int32_t)));
  l->storage = static_cast<int32_t *>(mem_alloc((static_cast<uint64_t>(cap) + 1) * sizeof(int32_t)));
  return l->nbr && l->deg && l->weight && l->storage;
}

// Shrinks the storage to the entries used and points every vertex at its run.
bool level_seal(NdLevel *l) {
  auto *s = static_cast<int32_t *>(mem_realloc(l->storage, (static_cast<uint64_t>(l->adj) + 1) * sizeof(int32_t)));
  if (!s) return false;
  l->storage = s;
  int64_t pos = 0;
  for (int32_t v = 0; v < l->nv; ++v) {
    l->nbr[v] = s + pos;
    pos += l->deg[v];
  }
  return true;
}

// Level 0: the whole graph when the part is it, in index order; otherwise the
// subgraph induced by the part, with the part's indices as vertices.
int make_level0(NdLevel *l, int32_t z, int32_t n, const int32_t *degrees, int32_t *const *lists,
                const int32_t *weights, const int32_t *part, int32_t *scratch, TickCounter *tc) {
  bool whole = z == n;
  for (int32_t j = 0; whole && j < z; ++j) whole = part[j] == j;
  if (whole) {
    l->nv = n;
    l->owns_graph = false;
    l->nbr = const_cast<int32_t **>(lists);
    l->deg = const_cast<int32_t *>(degrees);
    l->weight = const_cast<int32_t *>(weights);
    l->adj = 0;
    for (int32_t v = 0; v < n; ++v) l->adj += degrees[v];
    return 0;
  }
  int64_t cap = 0;
  for (int32_t j = 0; j < z; ++j) cap += degrees[part[j]];
  if (!level_alloc(l, z, cap)) return ZRVERR_NO_MEMORY;
  for (int32_t j = 0; j < z; ++j) scratch[part[j]] = j + 1;
  int64_t pos = 0;
  for (int32_t j = 0; j < z; ++j) {
    const int32_t node = part[j];
    const int64_t first = pos;
    l->weight[j] = weights[node];
    const int32_t *ln = lists[node];
    for (int32_t q = 0; q < degrees[node]; ++q)
      if (scratch[ln[q]]) l->storage[pos++] = scratch[ln[q]] - 1;
    l->deg[j] = static_cast<int32_t>(pos - first);
  }
  l->adj = pos;
  for (int32_t j = 0; j < z; ++j) scratch[part[j]] = 0;
  tick_add(tc, 2u * static_cast<uint64_t>(cap) + 3u * static_cast<uint64_t>(z));
  return level_seal(l) ? 0 : ZRVERR_NO_MEMORY;
}

// One coarsening step by random matching; the new level is written to c.
int coarsen(NdLevel *f, NdLevel *c, int32_t *scratch, uint64_t *rs, TickCounter *tc) {
  const int32_t nv = f->nv;
  f->cmap = static_cast<int32_t *>(mem_alloc((static_cast<uint64_t>(nv) + 1) * sizeof(int32_t)));
  if (!f->cmap) return ZRVERR_NO_MEMORY;
  c->mstart = static_cast<int32_t *>(mem_alloc((static_cast<uint64_t>(nv) + 2) * sizeof(int32_t)));
  c->members = static_cast<int32_t *>(mem_alloc((static_cast<uint64_t>(nv) + 1) * sizeof(int32_t)));
  if (!c->mstart || !c->members) return ZRVERR_NO_MEMORY;
  int32_t nc = 0, pos = 0;
  uint64_t work = 0;
  for (int32_t j = 0; j < nv; ++j) {
    if (scratch[j]) continue;
    scratch[j] = 1;
    c->mstart[nc] = pos;
    c->members[pos++] = j;
    f->cmap[j] = nc;
    const int32_t d = f->deg[j];
    const int32_t start = rand_next_15bit(rs) % (d + 1);
    const int32_t *lj = f->nbr[j];
    int32_t found = -1;
    for (int32_t q = start; q < d && found < 0; ++q)
      if (!scratch[lj[q]]) found = lj[q];
    for (int32_t q = 0; q < start && q < d && found < 0; ++q)
      if (!scratch[lj[q]]) found = lj[q];
    work += static_cast<uint64_t>(d);
    if (found >= 0) {
      scratch[found] = 1;
      c->members[pos++] = found;
      f->cmap[found] = nc;
    }
    ++nc;
  }
  c->mstart[nc] = pos;
  for (int32_t j = 0; j < nv; ++j) scratch[j] = 0;
  if (!level_alloc(c, nc, f->adj)) return ZRVERR_NO_MEMORY;
  int64_t adj = 0;
  for (int32_t i = 0; i < nc; ++i) {
    int32_t w = 0, d = 0;
    for (int32_t k = c->mstart[i]; k < c->mstart[i + 1]; ++k) {
      const int32_t v = c->members[k];
      w += f->weight[v];
      const int32_t *lv = f->nbr[v];
      for (int32_t q = 0; q < f->deg[v]; ++q) {
        const int32_t t = f->cmap[lv[q]];
        if (t == i || scratch[t] == i + 1) continue;
        scratch[t] = i + 1;
        c->storage[adj + d++] = t;
      }
      work += static_cast<uint64_t>(f->deg[v]);
    }
    c->weight[i] = w;
    c->deg[i] = d;
    adj += d;
  }
  for (int32_t i = 0; i < nc; ++i) scratch[i] = 0;
  c->adj = adj;
  tick_add(tc, work + 4u * static_cast<uint64_t>(nv));
  return level_seal(c) ? 0 : ZRVERR_NO_MEMORY;
}

double labelling_cost(int64_t a, int64_t b, int64_t s) {
  if (a == 0 || b == 0) return 1e74;
  const double da = static_cast<double>(a), db = static_cast<double>(b);
  double cost = static_cast<double>(s) / (da * db);
  const double rho = std::max(da / db, db / da);
  if (rho > 5.0) cost += 1e10 * rho;
  return cost;
}

// Refinement work shared by every level: side buckets and nine arrays.
struct FmWork {
  int32_t W;
  int32_t *heads;  // 4W: side 0 keys -W..W-1, then side 1
  int32_t *gain[2], *next[2], *prev[2];
  int32_t *moves, *pulled, *pulled_old;
};

struct FmResult {
  int64_t a, b, s;
  double cost;
};

int32_t *side_heads(FmWork *w, int side) { return w->heads + static_cast<int64_t>(side) * 2 * w->W; }

int32_t key_index(const FmWork *w, int32_t gain) { return std::clamp(gain + w->W, 0, 2 * w->W - 1); }

void fm_insert(FmWork *w, int side, int32_t v, int32_t *min_key) {
  int32_t *h = side_heads(w, side);
  const int32_t k = key_index(w, w->gain[side][v]);
  w->prev[side][v] = -1;
  w->next[side][v] = h[k];
  if (h[k] >= 0) w->prev[side][h[k]] = v;
  h[k] = v;
  if (k < *min_key) *min_key = k;
}

void fm_remove(FmWork *w, int side, int32_t v) {
  int32_t *h = side_heads(w, side);
  const int32_t k = key_index(w, w->gain[side][v]);
  if (w->prev[side][v] >= 0) w->next[side][w->prev[side][v]] = w->next[side][v];
  else h[k] = w->next[side][v];
  if (w->next[side][v] >= 0) w->prev[side][w->next[side][v]] = w->prev[side][v];
}

// One refinement pass on a level: moves separator vertices to the side that
// gives the cheaper labelling, pulling that vertex's neighbours from the other
// side into the separator, and keeps the best point seen.
void nd_vertex_fm(const NdLevel *l, FmWork *w, int32_t *labels, uint64_t *rs, FmResult *res, TickCounter *tc) {
  const int32_t nv = l->nv, W = w->W;
  int64_t part_w[3] = {0, 0, 0};
  int32_t min_key[2] = {2 * W, 2 * W};
  const int32_t s0 = nv > 0 ? rand_next_15bit(rs) % (nv + 1) : 0;
  uint64_t work = 0;
  for (int32_t t = 0; t < nv; ++t) {
    const int32_t v = (s0 + t) % nv;
    part_w[labels[v]] += l->weight[v];
    w->gain[0][v] = w->gain[1][v] = 0;
    if (labels[v] != 2) continue;
    int32_t to0 = -l->weight[v], to1 = -l->weight[v];
    for (int32_t q = 0; q < l->deg[v]; ++q) {
      const int32_t u = l->nbr[v][q];
      if (labels[u] == 1) to0 += l->weight[u];
      else if (labels[u] == 0) to1 += l->weight[u];
    }
    work += static_cast<uint64_t>(l->deg[v]);
    w->gain[0][v] = to0;
    w->gain[1][v] = to1;
    fm_insert(w, 0, v, &min_key[0]);
    fm_insert(w, 1, v, &min_key[1]);
  }
  double best = labelling_cost(part_w[0], part_w[1], part_w[2]);
  *res = FmResult{part_w[0], part_w[1], part_w[2], best};
  int32_t nmoves = 0, npulled = 0, best_moves = 0, best_pulled = 0;
  for (;;) {
    int32_t cand[2];
    double cost[2];
    for (int side = 0; side < 2; ++side) {
      const int32_t *h = side_heads(w, side);
      while (min_key[side] < 2 * W && h[min_key[side]] < 0) ++min_key[side];
      cand[side] = min_key[side] < 2 * W ? h[min_key[side]] : -1;
      if (cand[side] < 0) {
        cost[side] = 1e75;
        continue;
      }
      const int64_t g = w->gain[side][cand[side]], wx = l->weight[cand[side]];
      const int64_t to = part_w[side] + wx, from = part_w[1 - side] - g - wx;
      cost[side] = side == 0 ? labelling_cost(to, from, part_w[2] + g) : labelling_cost(from, to, part_w[2] + g);
    }
    if (cand[0] < 0 && cand[1] < 0) break;
    const int D = cost[0] < cost[1] ? 0 : 1, O = 1 - D;
    const int32_t y = cand[D];
    const int32_t g = w->gain[D][y];
    w->moves[nmoves++] = y;
    const int32_t *ly = l->nbr[y];
    for (int32_t q = 0; q < l->deg[y]; ++q)
      if (labels[ly[q]] == O) {
        w->pulled[npulled] = ly[q];
        w->pulled_old[npulled++] = O;
        labels[ly[q]] = -1;
      }
    fm_remove(w, D, y);
    if (w->gain[O][y] != kLocked) fm_remove(w, O, y);
    part_w[2] += g;
    part_w[D] += l->weight[y];
    part_w[O] -= g + l->weight[y];
    w->gain[0][y] = w->gain[1][y] = kLocked;
    labels[y] = D;
    for (int32_t q = 0; q < l->deg[y]; ++q) {
      const int32_t z = ly[q];
      if (labels[z] == 2) {
        if (w->gain[O][z] != kLocked) {
          fm_remove(w, O, z);
          w->gain[O][z] = kLocked;
        }
      } else if (labels[z] == -1) {
        w->gain[O][z] = kLocked;
        int32_t gz = -l->weight[z];
        bool blocked = false;
        const int32_t *lz = l->nbr[z];
        for (int32_t r = 0; r < l->deg[z]; ++r) {
          const int32_t u = lz[r];
          if (labels[u] == O) {
            gz += l->weight[u];
            if (w->gain[D][u] == kLocked && w->gain[O][u] == kLocked) blocked = true;
          } else if (labels[u] == 2 && w->gain[D][u] != kLocked) {
            fm_remove(w, D, u);
            w->gain[D][u] -= l->weight[z];
            fm_insert(w, D, u, &min_key[D]);
          }
        }
        work += static_cast<uint64_t>(l->deg[z]);
        w->gain[D][z] = blocked ? kLocked : gz;
        if (!blocked) fm_insert(w, D, z, &min_key[D]);
      }
    }
    for (int32_t q = 0; q < l->deg[y]; ++q)
      if (labels[ly[q]] == -1) labels[ly[q]] = 2;
    work += 2u * static_cast<uint64_t>(l->deg[y]);
    if (cost[D] < best) {
      best = cost[D];
      best_moves = nmoves;
      best_pulled = npulled;
      *res = FmResult{part_w[0], part_w[1], part_w[2], best};
    }
    if (nmoves - best_moves > 200 && best < 1.0) break;
  }
  int32_t *h0 = side_heads(w, 0), *h1 = side_heads(w, 1);
  for (int32_t v = 0; v < nv; ++v) {
    if (labels[v] != 2) continue;
    if (w->gain[0][v] != kLocked) h0[key_index(w, w->gain[0][v])] = -1;
    if (w->gain[1][v] != kLocked) h1[key_index(w, w->gain[1][v])] = -1;
  }
  for (int32_t k = best_moves; k < nmoves; ++k) labels[w->moves[k]] = 2;
  for (int32_t k = best_pulled; k < npulled; ++k)
    if (labels[w->pulled[k]] == 2) labels[w->pulled[k]] = w->pulled_old[k];
  res->cost = best;
  tick_add(tc, work + 4u * static_cast<uint64_t>(nv) + static_cast<uint64_t>(nmoves));
}

// Refines from the coarse level down to the finest, projecting the labels to
// the finer level after each; returns the result of the last pass.
FmResult nd_refine_levels(Environment *env, NdLevel *levels, int finest, int coarsest, int32_t *labels, FmWork *w,
                          int32_t *scratch, uint64_t *rs, TickCounter *tc, int *status) {
  FmResult res{};
  for (int k = coarsest; k >= finest; --k) {
    // Checked at every level below the coarsest: a stopped try sets *status
    // and leaves the labels half refined for its caller to discard.
    if (k < coarsest && (*status = limit_check_termination(env)) != 0) break;
    double before = -1.0;
    for (int pass = 0; pass < 5; ++pass) {
      nd_vertex_fm(&levels[k], w, labels, rs, &res, tc);
      if (res.cost == before) break;
      before = res.cost;
    }
    if (k == finest) break;
    const NdLevel *c = &levels[k];
    for (int32_t i = 0; i < c->nv; ++i) scratch[i] = labels[i];
    for (int32_t j = 0; j < levels[k - 1].nv; ++j) labels[j] = -1;
    for (int32_t i = 0; i < c->nv; ++i)
      for (int32_t q = c->mstart[i]; q < c->mstart[i + 1]; ++q) labels[c->members[q]] = scratch[i];
    for (int32_t i = 0; i < c->nv; ++i) scratch[i] = 0;
    tick_add(tc, 3u * static_cast<uint64_t>(levels[k - 1].nv));
  }
  return res;
}

// Labels of level k carried up to level k + 1: a coarse vertex is in the
// separator when a member is, else it takes the label of its higher member.
void project_up(const NdLevel *c, int32_t *labels) {
  for (int32_t i = 0; i < c->nv; ++i) {
    int32_t label = -1, top = -1;
    bool sep = false;
    for (int32_t q = c->mstart[i]; q < c->mstart[i + 1]; ++q) {
      const int32_t v = c->members[q];
      if (labels[v] == 2) sep = true;
      if (v > top) {
        top = v;
        label = labels[v];
      }
    }
    labels[i] = sep ? 2 : label;
  }
}

int32_t extra_cycles(const FmResult &r, int64_t W, int64_t m) {
  if (W <= 0 || m <= 0) return 0;
  const double a = static_cast<double>(r.a), b = static_cast<double>(r.b), s = static_cast<double>(r.s);
  const double wd = static_cast<double>(W);
  const double e = std::trunc(4.0 * a * b / (wd * wd) * s * s * s / static_cast<double>(m) / 500.0);
  return static_cast<int32_t>(std::min(10.0, e));
}

}  // namespace

int chol_nd_separator(Environment *env, int32_t z, int32_t n, const int32_t *degrees, int32_t *const *lists,
                      const int32_t *weights, const int32_t *part, int32_t *labels, int32_t *scratch,
                      uint64_t *rand_state) {
  TickCounter *tc = env_counter(env);
  NdLevel levels[kMaxLevels] = {};
  int nlev = 0;
  FmWork w{};
  int32_t *best_labels = nullptr;
  int status = make_level0(&levels[0], z, n, degrees, lists, weights, part, scratch, tc);
  if (!status) nlev = 1;
  while (!status) {
    NdLevel *f = &levels[nlev - 1];
    status = coarsen(f, &levels[nlev], scratch, rand_state, tc);
    ++nlev;
    // Checked at every level, as the refinement is: a separator of a large
    // graph takes long, and a try whose result is no longer wanted is stopped
    // through its flags.
    if (!status) status = limit_check_termination(env);
    if (status) break;
    const NdLevel *c = &levels[nlev - 1];
    if (c->nv < 50 || c->nv >= 0.9 * f->nv || nlev == kMaxLevels) break;
  }
  int64_t W = 0;
  for (int32_t v = 0; !status && v < levels[0].nv; ++v) W += levels[0].weight[v];
  if (!status) {
    w.W = static_cast<int32_t>(std::max<int64_t>(W, 1));
    w.heads = static_cast<int32_t *>(mem_alloc(4u * static_cast<uint64_t>(w.W) * sizeof(int32_t)));
    auto *arrays = static_cast<int32_t *>(mem_alloc(10u * (static_cast<uint64_t>(z) + 1) * sizeof(int32_t)));
    if (!w.heads || !arrays) {
      mem_free(&w.heads);
      mem_free(&arrays);
      status = ZRVERR_NO_MEMORY;
    } else {
      int32_t *p = arrays;
      int32_t **slots[] = {&w.gain[0], &w.gain[1], &w.next[0], &w.next[1], &w.prev[0],
                           &w.prev[1], &w.moves,   &w.pulled,  &w.pulled_old, &best_labels};
      for (int32_t **slot : slots) {
        *slot = p;
        p += z + 1;
      }
      for (int64_t k = 0; k < 4 * static_cast<int64_t>(w.W); ++k) w.heads[k] = -1;
    }
  }
  if (!status) {
    const int coarsest = nlev - 1;
    for (int32_t v = 0; v < levels[coarsest].nv; ++v) labels[v] = 2;
    FmResult res = nd_refine_levels(env, levels, 0, coarsest, labels, &w, scratch, rand_state, tc, &status);
    int32_t E = extra_cycles(res, W, levels[0].adj);
    const int L = std::min(5, nlev - 1);
    if (!status && L > 0 && E > 0) {
      std::memcpy(best_labels, labels, static_cast<size_t>(z) * sizeof(int32_t));
      double best = res.cost;
      for (int32_t e = 0; e < E; ++e) {
        for (int k = 1; k <= L; ++k) project_up(&levels[k], labels);
        res = nd_refine_levels(env, levels, 0, L, labels, &w, scratch, rand_state, tc, &status);
        if (status) break;
        if (res.cost < best) {
          std::memcpy(best_labels, labels, static_cast<size_t>(z) * sizeof(int32_t));
          best = res.cost;
          E = extra_cycles(res, W, levels[0].adj);
        }
      }
      std::memcpy(labels, best_labels, static_cast<size_t>(z) * sizeof(int32_t));
    }
  }
  for (int k = 0; k < kMaxLevels; ++k) level_free(&levels[k]);
  mem_free(&w.heads);
  mem_free(&w.gain[0]);  // the block of the ten arrays
  return status;
}
