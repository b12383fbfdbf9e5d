// Greedy elimination on the quotient graph: approximate minimum degree
// (variant 0) and approximate minimum fill (variant 1), node by node in
// elimination stages, with supervariables, mass elimination, element
// absorption and dense rows set aside. It also predicts the size and the
// operation count of the Cholesky factor, which the ordering choice compares.
//
// Every node's list holds its elements first (elen of them), then its
// variables (up to len). Variable lists are rewritten in place and never grow
// beyond their first size: a variable next to the pivot always loses the
// pivot or an absorbed element before it gains the new element.
#include <algorithm>
#include <climits>

#include "barrier/ordering/ordering.h"
#include "runtime/channel.h"
#include "runtime/limits.h"
#include "runtime/params.h"
#include "runtime/ticks.h"

namespace {

struct AmdState {
  Environment *env;
  TickCounter *tc;
  int variant;
  int32_t n;
  int64_t nnz, ops;
  int32_t *perm, *position, *key, *degree, *len, **lists, *stage;
  int32_t cur_stage;
  int32_t *lme, lme_count;
  int32_t *head, *prev, *next, min_bucket;
  int32_t *elen, *nv, *chain, *chain_last, *cap;
  int32_t *hash_head, *hash_next, *mark;
  int32_t eliminated;
};

int32_t bucket_of(const AmdState *s, int32_t k) {
  const int32_t key = s->key[k];
  return key < 0 ? 0 : (key < s->n ? key : s->n);
}

void bucket_insert(AmdState *s, int32_t k) {
  const int32_t b = bucket_of(s, k);
  const int32_t h = s->head[b];
  s->prev[k] = -1;
  s->next[k] = h;
  if (h >= 0) s->prev[h] = k;
  s->head[b] = k;
  if (b < s->min_bucket) s->min_bucket = b;
}

void bucket_remove(AmdState *s, int32_t k) {
  const int32_t b = bucket_of(s, k);
  if (s->prev[k] >= 0) s->next[s->prev[k]] = s->next[k];
  else s->head[b] = s->next[k];
  if (s->next[k] >= 0) s->prev[s->next[k]] = s->prev[k];
  s->prev[k] = s->next[k] = -1;
}

void free_list(AmdState *s, int32_t k) {
  mem_free(&s->lists[k]);
  s->len[k] = 0;
}

// Adds w columns of counts top, top - 1, ..., top - w + 1 to the predicted
// factor, saturating both sums at the largest 64-bit value.
void add_columns(AmdState *s, int64_t top, int64_t w) {
  const int64_t big = INT64_MAX;
  for (int64_t l = 0; l < w; ++l) {
    if (top - w > big - w) {  // the count itself would not fit
      s->nnz = s->ops = big;
      return;
    }
    const int64_t t = top - l;
    s->nnz = (s->nnz > big - t) ? big : s->nnz + t;
    if (t > 0 && (t > big / t || s->ops > big - t * t)) s->ops = big;
    else s->ops += t * t;
  }
}

// Gives the next positions to the members of k's supervariable chain.
void place_chain(AmdState *s, int32_t k) {
  for (int32_t v = k; v >= 0; v = s->chain[v]) {
    s->position[v] = s->eliminated++;
    if (v != k) s->lists[v] = nullptr;  // merged members own no list any more
  }
}

int32_t fill_key(int32_t d, int32_t r) {
  if (d >= 45000) return ORDER_HUGE_KEY;
  // 32-bit signed arithmetic as the score is defined, without undefined overflow.
  const uint32_t a = static_cast<uint32_t>(d) * static_cast<uint32_t>(d - 1);
  const uint32_t b = static_cast<uint32_t>(r) * static_cast<uint32_t>(r - 1);
  return static_cast<int32_t>(a - b) / 2;
}

int32_t pick_pivot(AmdState *s) {
  int32_t b = s->min_bucket;
  while (b <= s->n && s->head[b] < 0) ++b;
  if (b > s->n) return -1;
  s->min_bucket = b;
  if (b < s->n) return s->head[b];
  int32_t best = s->head[b];
  for (int32_t k = s->next[best]; k >= 0; k = s->next[k])
    if (s->key[k] < s->key[best]) best = k;
  if (s->key[best] == ORDER_HUGE_KEY) {
    best = s->head[b];
    for (int32_t k = s->next[best]; k >= 0; k = s->next[k])
      if (s->degree[k] < s->degree[best]) best = k;
  }
  return best;
}

void append_lme(AmdState *s, int32_t p, int32_t v) {
  s->lme[s->lme_count++] = v;
  s->degree[p] += s->nv[v];
  s->nv[v] = -s->nv[v];
}

// The pivot's new element: the union of its elements' variables and its own
// variables (Lme); absorbed elements are freed; the pivot's columns are
// counted into the predicted factor.
void amd_eliminate_pivot(AmdState *s, int32_t p) {
  const int32_t wp = s->nv[p];
  s->degree[p] = 0;
  s->nv[p] = -1;
  s->lme_count = 0;
  int32_t *lp = s->lists[p];
  uint64_t work = 0;
  for (int32_t k = 0; k < s->elen[p]; ++k) {
    const int32_t e = lp[k];
    const int32_t *le = s->lists[e];
    for (int32_t q = 0; q < s->len[e]; ++q)
      if (s->nv[le[q]] > 0) append_lme(s, p, le[q]);
    work += static_cast<uint64_t>(s->len[e]);
    free_list(s, e);
    s->nv[e] = -2;
  }
  for (int32_t k = s->elen[p]; k < s->len[p]; ++k)
    if (s->nv[lp[k]] > 0) append_lme(s, p, lp[k]);
  work += static_cast<uint64_t>(s->len[p]);
  add_columns(s, static_cast<int64_t>(s->degree[p]) + wp, wp);
  for (int32_t k = 0; k < s->lme_count; ++k)
    if (s->stage[s->lme[k]] == s->cur_stage) bucket_remove(s, s->lme[k]);
  tick_add(s->tc, work + static_cast<uint64_t>(s->lme_count));
}

// New approximate degrees of the variables of Lme; their lists lose the
// absorbed elements and the variables of Lme and gain the new element; a
// variable with nothing left in its stage is eliminated with the pivot.
int amd_update_degrees(AmdState *s, int32_t p) {
  const int32_t a = s->degree[p];
  int32_t mass = 0;
  uint64_t work = 0;
  s->len[p] = 0;
  for (int32_t k = 0; k < s->lme_count; ++k) {
    const int32_t v = s->lme[k];
    if (s->len[v] == 0) continue;
    const int32_t w = -s->nv[v];
    const int64_t remaining = static_cast<int64_t>(s->n) - s->eliminated;
    const int64_t bound = std::min<int64_t>(remaining, static_cast<int64_t>(s->degree[v]) + a - w);
    int64_t t = a - w;
    int32_t *lv = s->lists[v];
    int32_t kept = 0;
    for (int32_t q = 0; q < s->elen[v]; ++q)
      if (s->nv[lv[q]] > 0) {
        t += s->nv[lv[q]];
        lv[kept++] = lv[q];
      }
    const int32_t kept_elements = kept;
    for (int32_t q = s->elen[v]; q < s->len[v]; ++q)
      if (s->nv[lv[q]] > 0) {
        t += s->nv[lv[q]];
        lv[kept++] = lv[q];
      }
    work += static_cast<uint64_t>(s->len[v]);
    s->elen[v] = kept_elements;
    s->len[v] = kept;
    if (kept > 0 || s->stage[v] != s->stage[p]) {
      if (kept >= s->cap[v]) {
        // Never expected (v loses the pivot or an absorbed element first);
        // grown rather than written past its end.
        auto *grown = static_cast<int32_t *>(mem_realloc(lv, (static_cast<uint64_t>(kept) + 1) * sizeof(int32_t)));
        if (!grown) return ZRVERR_NO_MEMORY;
        s->lists[v] = lv = grown;
        s->cap[v] = kept + 1;
      }
      const int32_t el = s->elen[v], ln = s->len[v];
      lv[ln] = lv[el];
      lv[el] = lv[0];
      lv[0] = p;
      s->elen[v] = el + 1;
      s->len[v] = ln + 1;
      s->degree[v] = static_cast<int32_t>(std::min(t, bound));
    } else {
      add_columns(s, static_cast<int64_t>(a) - mass, w);
      mass += w;
      place_chain(s, v);
      s->nv[v] = 0;
    }
  }
  for (int32_t k = 0; k < s->lme_count; ++k) {
    const int32_t v = s->lme[k];
    if (s->nv[v] < 0) s->nv[v] = -s->nv[v];
    const int32_t *lv = s->lists[v];
    for (int32_t q = 0; q < s->elen[v]; ++q) s->nv[lv[q]] = -1;
  }
  tick_add(s->tc, work);
  return 0;
}

// Finds indistinguishable variables of Lme (same stage, same list) by hashing
// their lists and merges each into the first one found.
void amd_merge_supervariables(AmdState *s) {
  const int32_t c = s->lme_count;
  const int32_t h = static_cast<int32_t>(std::min<int64_t>(4LL * c, s->n));
  if (h <= 0) return;
  for (int32_t k = 0; k < h; ++k) s->hash_head[k] = -1;
  uint64_t work = 0;
  for (int32_t k = 0; k < c; ++k) {
    const int32_t v = s->lme[k];
    if (s->len[v] == 0) continue;
    const int32_t *lv = s->lists[v];
    int64_t sum = 0;
    for (int32_t q = 0; q < s->len[v]; ++q) sum += lv[q];
    const int32_t slot = static_cast<int32_t>(sum % h);
    for (int32_t q = 0; q < s->len[v]; ++q) s->mark[lv[q]] = v;
    int32_t match = -1;
    for (int32_t u = s->hash_head[slot]; u >= 0 && match < 0; u = s->hash_next[u]) {
      if (s->len[u] != s->len[v] || s->stage[u] != s->stage[v]) continue;
      const int32_t *lu = s->lists[u];
      int32_t q = 0;
      while (q < s->len[u] && s->mark[lu[q]] == v) ++q;
      work += static_cast<uint64_t>(q);
      if (q == s->len[u]) match = u;
    }
    for (int32_t q = 0; q < s->len[v]; ++q) s->mark[lv[q]] = -1;
    work += 2u * static_cast<uint64_t>(s->len[v]);
    if (match >= 0) {
      s->chain[s->chain_last[match]] = v;
      s->chain_last[match] = s->chain_last[v];
      s->nv[match] += s->nv[v];
      s->degree[match] -= s->nv[v];
      free_list(s, v);
      s->nv[v] = -2;
    } else {
      s->hash_next[v] = s->hash_head[slot];
      s->hash_head[slot] = v;
    }
  }
  tick_add(s->tc, work);
}

// Scores of the surviving variables of Lme, their bucket entries, and the
// pivot's list replaced by the new element's variables.
int amd_finish_element(AmdState *s, int32_t p) {
  int32_t cnt = 0;
  int64_t weight = 0;
  for (int32_t k = 0; k < s->lme_count; ++k) {
    const int32_t v = s->lme[k];
    if (s->len[v] == 0) continue;
    s->lme[cnt++] = v;
    weight += s->nv[v];
  }
  s->lme_count = cnt;
  for (int32_t k = 0; k < cnt; ++k) {
    const int32_t v = s->lme[k];
    if (s->variant == 0) {
      s->key[v] = s->degree[v];
    } else {
      const int64_t r = weight - s->nv[v];
      s->key[v] = fill_key(s->degree[v], static_cast<int32_t>(r));
    }
    if (s->stage[v] == s->cur_stage) bucket_insert(s, v);
  }
  tick_add(s->tc, static_cast<uint64_t>(cnt));
  if (cnt == 0) {
    mem_free(&s->lists[p]);
  } else {
    auto *grown = static_cast<int32_t *>(mem_realloc(s->lists[p], static_cast<uint64_t>(cnt) * sizeof(int32_t)));
    if (!grown) return ZRVERR_NO_MEMORY;
    s->lists[p] = grown;
    s->cap[p] = cnt;
    for (int32_t k = 0; k < cnt; ++k) grown[k] = s->lme[k];
  }
  s->len[p] = cnt;
  s->elen[p] = 0;
  return 0;
}

// Nodes of exceptional degree in the last stage are set aside: they take the
// last positions and every edge to them is dropped.
void set_dense_rows(AmdState *s, int32_t last_stage) {
  const int32_t n = s->n;
  int64_t total = 0;
  for (int32_t k = 0; k < n; ++k) total += s->degree[k];
  const int64_t avg = total / n;
  int32_t found = 0;
  for (int32_t k = 0; k < n; ++k) {
    if (static_cast<int64_t>(s->degree[k]) > 20 * avg && s->stage[k] == last_stage) {
      s->stage[k] = last_stage + 1;
      s->position[k] = n - 1 - found++;
      free_list(s, k);
      s->nv[k] = -2;
    }
  }
  if (found == 0) return;
  for (int32_t k = 0; k < n; ++k) {
    int32_t *lk = s->lists[k];
    int32_t q = 0;
    while (q < s->len[k]) {
      if (s->nv[lk[q]] == -2) lk[q] = lk[--s->len[k]];
      else ++q;
    }
  }
  tick_add(s->tc, static_cast<uint64_t>(total));
}

int eliminate_stages(AmdState *s, int32_t last_stage, Stopwatch *sw) {
  const int display = s->env ? kParamBardisplay.get(s->env) : 0;
  int64_t total = 0;
  for (int32_t m = 0; m <= last_stage; ++m) {
    s->cur_stage = m;
    for (int32_t k = 0; k < s->n; ++k)
      if (s->stage[k] == m && s->nv[k] > 0) {
        bucket_insert(s, k);
        total += s->nv[k];
      }
    while (s->eliminated < total) {
      const int32_t p = pick_pivot(s);
      if (p < 0) break;  // nothing left in this stage's buckets
      if (display > 0 && sw && timer_ticks_since_mark(s->env, sw, -1))
        timer_log_elapsed(s->env, s->env->chan_results, "Elapsed ordering time = ", sw, -1, nullptr);
      bucket_remove(s, p);
      place_chain(s, p);
      amd_eliminate_pivot(s, p);
      for (int32_t k = 0; k < s->lme_count; ++k) {
        const int32_t v = s->lme[k];
        const int32_t w = -s->nv[v];
        const int32_t *lv = s->lists[v];
        for (int32_t q = 0; q < s->elen[v]; ++q) {
          const int32_t e = lv[q];
          if (s->nv[e] > 0) {
            s->nv[e] -= w;
            if (s->nv[e] == 0) {
              free_list(s, e);
              s->nv[e] = -2;
            }
          } else if (s->nv[e] == -1) {
            s->nv[e] = s->degree[e] - w;
          }
        }
      }
      int status = amd_update_degrees(s, p);
      if (status) return status;
      amd_merge_supervariables(s);
      status = amd_finish_element(s, p);
      if (!status) status = limit_check_termination(s->env);
      if (status) return status;
    }
  }
  return 0;
}

}  // namespace

int chol_amd(Environment *env, int variant, int32_t n, int32_t *degrees, int32_t **lists, int32_t *stages,
             int32_t *perm, int32_t *position, int64_t *nnz_out, int64_t *ops_out, Stopwatch *sw,
             int dense_flag) {
  AmdState s{};
  s.env = env;
  s.tc = env_counter(env);
  s.variant = variant;
  s.n = n;
  s.perm = perm;
  s.position = position;
  s.degree = nullptr;
  s.len = degrees;
  s.lists = lists;
  s.stage = stages;
  int status = 0;
  int32_t *block = nullptr;
  if (n > 0) {
    // key, degree, lme, prev, next, elen, nv, chain, chain_last, hash_head,
    // hash_next, mark, cap: n each; head: n + 1.
    const uint64_t count = 14u * static_cast<uint64_t>(n) + 1u;
    block = static_cast<int32_t *>(mem_alloc(count * sizeof(int32_t)));
    if (!block) status = ZRVERR_NO_MEMORY;
  }
  if (!status && n > 0) {
    int32_t *w = block;
    int32_t **slots[] = {&s.key,  &s.degree, &s.lme,   &s.prev,      &s.next,      &s.elen, &s.nv,
                         &s.chain, &s.chain_last, &s.hash_head, &s.hash_next, &s.mark, &s.cap};
    for (int32_t **slot : slots) {
      *slot = w;
      w += n;
    }
    s.head = w;
    for (int32_t k = 0; k <= n; ++k) s.head[k] = -1;
    int32_t last_stage = 0;
    for (int32_t k = 0; k < n; ++k) {
      s.nv[k] = 1;
      s.chain[k] = -1;
      s.chain_last[k] = k;
      s.mark[k] = -1;
      s.position[k] = -1;
      s.prev[k] = s.next[k] = -1;
      s.elen[k] = 0;
      s.hash_next[k] = -1;
      s.degree[k] = s.len[k];
      s.cap[k] = s.len[k];
      if (stages[k] > last_stage) last_stage = stages[k];
      if (variant == 0) s.key[k] = s.degree[k];
      else s.key[k] = s.degree[k] >= 45000 ? ORDER_HUGE_KEY : static_cast<int32_t>(
                                                                 static_cast<int64_t>(s.degree[k]) * (s.degree[k] - 1) / 2);
    }
    s.min_bucket = 0;
    tick_add(s.tc, 14u * static_cast<uint64_t>(n));
    if (!dense_flag) set_dense_rows(&s, last_stage);
    status = eliminate_stages(&s, last_stage, sw);
    if (!status) {
      for (int32_t k = 0; k < n; ++k) perm[k] = -1;
      for (int32_t k = 0; k < n; ++k)
        if (position[k] >= 0 && position[k] < n) perm[position[k]] = k;
    }
  }
  for (int32_t k = 0; k < n; ++k) mem_free(&lists[k]);
  mem_free(&block);
  if (nnz_out) *nnz_out = s.nnz;
  if (ops_out) *ops_out = s.ops;
  return status;
}
