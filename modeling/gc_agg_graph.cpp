// The aggregator's graph: node pools, the build from a problem and the
// column statuses that decide which columns may be eliminated.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/data/mip_starts.h"
#include "model/extrarows.h"
#include "model/mipparts.h"
#include "model/qcdata.h"
#include "model/qpdata.h"
#include "modeling/gc_aggregate.h"
#include "modeling/gc_store.h"
#include "qp/qcstore.h"
#include "runtime/nameset.h"
#include "runtime/sort.h"
#include "runtime/status_codes.h"
#include "runtime/util.h"
#include "solution/quadqueries.h"

namespace {

// Turns a problem into a graph where one node per term hangs both in its constraint's list and in
// the lists of the columns it uses. Constraint 0 is the objective, 1 to m are the linear rows, and
// the quadratic constraints follow. Nodes come from pools whose chunks never move, so links
// between nodes stay valid as a pool grows. Terms are pushed at the list heads from the last
// column to the first, which leaves the lists in the ascending order that the merges in the
// elimination passes rely on. Column statuses are set last, because they read the finished
// occurrence counts.
template <class Node> int pool_take(GcAggPool<Node> *pool, Node **out) {
  if (pool->free_list) {
    *out = pool->free_list;
    pool->free_list = pool->free_list->next;
    return 0;
  }
  if (pool->chunks_used == 0 || pool->used_in_last == pool->chunk_size) {
    if (pool->chunks_used == pool->chunk_capacity) {
      int64_t cap = pool->chunk_capacity ? 2 * pool->chunk_capacity : 20;
      uint64_t bytes = uint64_t(cap) * sizeof(Node *);
      auto *grown = static_cast<Node **>(pool->chunks ? mem_realloc(pool->chunks, bytes) : mem_alloc(bytes));
      if (!grown) return ZRVERR_NO_MEMORY;
      pool->chunks = grown;
      pool->chunk_capacity = cap;
    }
    if (pool->chunk_size < 1) pool->chunk_size = 1;
    auto *chunk = static_cast<Node *>(mem_alloc(uint64_t(pool->chunk_size) * sizeof(Node)));
    if (!chunk) return ZRVERR_NO_MEMORY;
    pool->chunks[pool->chunks_used++] = chunk;
    pool->used_in_last = 0;
  }
  *out = pool->chunks[pool->chunks_used - 1] + pool->used_in_last++;
  return 0;
}

// Recycled nodes live inside the chunks too, so freeing the chunks covers the free list without
// walking it. The chunk size survives the reset, so the pool can be filled again.
template <class Node> void pool_free(GcAggPool<Node> *pool) {
  for (int64_t c = 0; c < pool->chunks_used; ++c) mem_free(&pool->chunks[c]);
  mem_free(&pool->chunks);
  int64_t size = pool->chunk_size;
  *pool = {};
  pool->chunk_size = size;
}

bool finite_lower(double l) { return l > -LP_INFBOUND; }
bool finite_upper(double u) { return u < LP_INFBOUND; }

// Only ever lowers a status to GCAGG_KEEP, so repeated calls for one column do no harm. Indices
// outside 0..n-1 are ignored, which lets callers pass records that name no column.
void keep(GcAggWorkspace *ws, int32_t j) {
  if (j >= 0 && j < ws->n && ws->cols[j].status > GCAGG_KEEP) ws->cols[j].status = GCAGG_KEEP;
}

// The start of the row after the last one is the total entry count, so one loop covers the columns
// of all rows in the set.
void keep_extra_rows(GcAggWorkspace *ws, const ExtraRowSet *set) {
  if (!set || set->count <= 0) return;
  for (int64_t e = 0; e < set->row_starts[set->count]; ++e) keep(ws, set->col_index[e]);
}

// Pushes a term at the head of its constraint's and its columns' lists.
int push_lin(GcAggWorkspace *ws, int32_t con, int32_t col, double coef) {
  GcAggLinTerm *t = nullptr;
  int st = gcagg_lin_node_new(ws, con, col, coef, &t);
  if (st) return st;
  GcAggConstraint &c = ws->cons[con];
  GcAggColumn &k = ws->cols[col];
  t->next = c.lin;
  c.lin = t;
  c.nlin++;
  t->next_col = k.lin;
  k.lin = t;
  k.nlin++;
  return 0;
}

// Expects a <= b. A square has a == b, so its single node sits in both the qa and the qb list of
// the same column and raises both counts.
int push_quad(GcAggWorkspace *ws, int32_t con, int32_t a, int32_t b, double coef) {
  GcAggQuadTerm *t = nullptr;
  int st = gcagg_quad_node_new(&ws->quad_pool, con, a, b, coef, &t);
  if (st) return st;
  GcAggConstraint &c = ws->cons[con];
  t->next = c.quad;
  c.quad = t;
  c.nquad++;
  t->next_a = ws->cols[a].qa;
  ws->cols[a].qa = t;
  ws->cols[a].nqa++;
  t->next_b = ws->cols[b].qb;
  ws->cols[b].qb = t;
  ws->cols[b].nqb++;
  return 0;
}

// Names go in as objective, rows, quadratic constraints, the same order as the graph's
// constraints, so a name can be looked up by constraint index. If neither rows nor quadratic
// constraints have names, ws->names stays null and readers must test for that.
int build_names(GcAggWorkspace *ws, Environment *env, Problem *lp, const QuadConstrData *qc) {
  const LpData *d = lp->data;
  bool row_names = d->rowname_store_size > 0 && lp_has_rownames(lp);
  bool qc_names = qc && qc->names;
  if (!row_names && !qc_names) return 0;
  int st = 0;
  ws->names = nameset_create(ws->ncons, 0, 'c', 0, &st);
  if (!ws->names) return st ? st : ZRVERR_NO_MEMORY;
  TickCounter *tc = env_counter(env);
  const char *obj = d->objname && d->objname[0] ? d->objname : "obj";
  st = nameset_add(ws->names, 1, &obj, tc);
  for (int32_t i = 0; st == 0 && i < ws->m; ++i) {
    const char *name = util_row_name(env, row_names ? d->rowname : nullptr, ws->m, i);
    st = nameset_add(ws->names, 1, &name, tc);
  }
  for (int32_t k = 0; st == 0 && k < ws->q; ++k) {
    const char *name = qc_get_name(env, lp, k);
    st = nameset_add(ws->names, 1, &name, tc);
  }
  return st;
}

// Reads Q and adds its upper-triangle terms (a <= b) to the objective.
int build_objective_q(GcAggWorkspace *ws, Environment *env, Problem *lp) {
  if (!lp_has_qobj(lp)) return 0;
  int64_t count = qp_entry_count(lp);
  if (count <= 0) return 0;
  int32_t n = ws->n;
  MemSlab slab;
  int64_t *beg = nullptr;
  int32_t *ind = nullptr;
  double *val = nullptr;
  int32_t *perm = nullptr;
  slab.add(&beg, uint64_t(n) + 1);
  slab.add(&ind, uint64_t(count));
  slab.add(&val, uint64_t(count));
  slab.add(&perm, uint64_t(count));
  if (!slab.allocate()) return ZRVERR_NO_MEMORY;
  int64_t nz = 0, surplus = 0;
  int st = qp_get_quad(env, lp, &nz, beg, ind, val, count, &surplus, 0, n - 1);
  if (st) return st;
  // Closes the last column, so that beg[j + 1] is valid as the end of every column j.
  beg[n] = nz;
  for (int32_t j = n - 1; j >= 0; --j) {
    int64_t b = beg[j], e = beg[j + 1];
    int64_t len = e - b;
    for (int64_t t = 0; t < len; ++t) perm[t] = int32_t(b + t);
    std::sort(perm, perm + len, [&](int32_t x, int32_t y) { return ind[x] < ind[y]; });
    for (int64_t t = len - 1; t >= 0; --t) {
      int32_t i = ind[perm[t]];
      // Entries are visited from the largest index down, so the first one below the diagonal means
      // the rest of the column is below it too.
      if (i < j) break;
      // The objective counts half of x'Qx. A diagonal 6 becomes 3*x*x, while an off-diagonal 4,
      // stored in both triangles, becomes 4*x*y once.
      double v = i == j ? val[perm[t]] / 2 : val[perm[t]];
      st = push_quad(ws, 0, j, i, v);
      if (st) return st;
    }
  }
  return 0;
}

// The record's entries may be in any order, so index arrays are sorted and the record itself is
// left untouched.
int build_qc(GcAggWorkspace *ws, int32_t k, const QuadConstr *c) {
  int32_t con = 1 + ws->m + k;
  MemSlab slab;
  int32_t *lin = nullptr, *first = nullptr, *second = nullptr;
  int64_t *pos = nullptr;
  slab.add(&lin, uint64_t(c->lin_count));
  slab.add(&first, uint64_t(c->quad_count));
  slab.add(&second, uint64_t(c->quad_count));
  slab.add(&pos, uint64_t(c->quad_count));
  if (!slab.allocate()) return ZRVERR_NO_MEMORY;
  for (int32_t t = 0; t < c->lin_count; ++t) lin[t] = t;
  std::sort(lin, lin + c->lin_count, [&](int32_t x, int32_t y) { return c->lin_ind[x] < c->lin_ind[y]; });
  for (int32_t t = c->lin_count - 1; t >= 0; --t) {
    int st = push_lin(ws, con, c->lin_ind[lin[t]], c->lin_val[lin[t]]);
    if (st) return st;
  }
  for (int64_t t = 0; t < c->quad_count; ++t) {
    // Puts each pair in (smaller, larger) order, so that (3,1) and (1,3) meet after the sort; pos
    // remembers where the coefficient of the pair was.
    first[t] = std::min(c->quad_row[t], c->quad_col[t]);
    second[t] = std::max(c->quad_row[t], c->quad_col[t]);
    pos[t] = t;
  }
  sort_int_pair_asc(c->quad_count, first, second, pos, nullptr);
  // Equal pairs are summed; the terms go in from the last pair down.
  for (int64_t t = c->quad_count - 1; t >= 0;) {
    // With 2 on (3,1) and 1.5 on (1,3), both entries read as (1,3) and one term with 3.5 is
    // pushed. s ends on the next different pair, or at -1.
    double v = 0;
    int64_t s = t;
    while (s >= 0 && first[s] == first[t] && second[s] == second[t]) v += c->quad_val[pos[s--]];
    int st = push_quad(ws, con, first[t], second[t], v);
    if (st) return st;
    t = s;
  }
  return 0;
}

// Must run after all terms are pushed, since the singleton test reads nlin, nqa and nqb. A column
// that no test below touches keeps the status it got when it was cleared, and the later tests can
// only restrict the earlier result.
void set_statuses(GcAggWorkspace *ws, Problem *lp) {
  const LpData *d = lp->data;
  int32_t n = ws->n;
  if (lp->protected_cols)
    for (int32_t t = 0; t < lp->protected_cols->count; ++t) keep(ws, lp->protected_cols->cols[t]);
  for (int32_t j = 0; j < n; ++j) {
    GcAggColumn &c = ws->cols[j];
    if (c.status == GCAGG_KEEP) continue;
    bool lo = finite_lower(d->lb[j]), up = finite_upper(d->ub[j]);
    // Exactly one finite bound: the column can go only if it occurs in a single linear term,
    // because that row can then be turned into the inequality which carries the bound.
    if (lo != up)
      c.status = (c.nlin == 1 && c.nqa == 0 && c.nqb == 0) ? GCAGG_SINGLETON : GCAGG_KEEP;
    else if (lo && up && (!d->ctype || d->ctype[j] == 'C'))
      // Substituting a continuous column with two finite bounds would drop
      // them: the rewritten problem would only relax the original. Integer
      // columns are checked against their partner when a row is picked.
      c.status = GCAGG_KEEP;
  }
  if (d->ctype)
    for (int32_t j = 0; j < n; ++j) {
      GcAggColumn &c = ws->cols[j];
      if (c.status == GCAGG_KEEP) continue;
      char t = d->ctype[j];
      if (t == 'B' || t == 'I')
        c.status = GCAGG_INTEGER;
      else if (t != 'C')
        c.status = GCAGG_KEEP;
    }
  if (d->sos)
    for (int64_t t = 0; t < d->sos->begins[d->sos->count]; ++t) keep(ws, d->sos->members[t]);
  for (int32_t j = 0; j < n; ++j)
    if (gc_column_refcount(lp, j) > 0) keep(ws, j);
  // Rows and records outside the graph still name their columns.
  keep_extra_rows(ws, d->lazy_cons);
  keep_extra_rows(ws, d->user_cuts);
  if (const IndicatorData *ind = lp_indicator_data(lp))
    for (int32_t k = 0; k < ind->count; ++k) {
      keep(ws, ind->binary_col[k]);
      keep(ws, ind->target_col[k]);
    }
  if (const MipStartSet *starts = mipstart_set_of(lp))
    for (int32_t s = 0; s < starts->count; ++s)
      for (int32_t t = 0; t < starts->start_nz[s]; ++t) keep(ws, starts->start_indices[s][t]);
}

}  // namespace

// Sets every field, since a recycled node still holds its old links. The node is returned
// unlinked; lists and counts are the caller's job.
int gcagg_lin_node_new(GcAggWorkspace *ws, int32_t con, int32_t col, double coef, GcAggLinTerm **out) {
  GcAggLinTerm *t = nullptr;
  int st = pool_take(&ws->lin_pool, &t);
  if (st) return st;
  *t = {nullptr, nullptr, con, col, coef};
  *out = t;
  return 0;
}

int gcagg_quad_node_new(GcAggPool<GcAggQuadTerm> *pool, int32_t con, int32_t a, int32_t b, double coef,
                        GcAggQuadTerm **out) {
  GcAggQuadTerm *t = nullptr;
  int st = pool_take(pool, &t);
  if (st) return st;
  *t = {nullptr, nullptr, nullptr, con, a, b, coef};
  *out = t;
  return 0;
}

void gcagg_lin_pool_free(GcAggPool<GcAggLinTerm> *pool) { pool_free(pool); }
void gcagg_quad_pool_free(GcAggPool<GcAggQuadTerm> *pool) { pool_free(pool); }

// Also handles a workspace whose build stopped halfway.
void gcagg_workspace_free(GcAggWorkspace *ws) {
  gcagg_lin_pool_free(&ws->lin_pool);
  gcagg_quad_pool_free(&ws->quad_pool);
  nameset_free(&ws->names);
  ws->cols = nullptr;
  ws->cons = nullptr;
  ws->con_mark = nullptr;
  ws->col_mark = nullptr;
  // The destructor releases the arrays, and the new empty slab gives the workspace's own
  // destructor a valid object to destroy later.
  ws->slab.~MemSlab();
  new (&ws->slab) MemSlab();
}

// Expects a cleared workspace. On failure the partial graph is left in place for the caller to
// free with gcagg_workspace_free.
int gcagg_graph_build(GcAggWorkspace *ws, Environment *env, Problem *lp) {
  const LpData *d = lp->data;
  const QuadConstrData *qc = lp_qc_data(lp);
  ws->lp = lp;
  ws->n = d->ncols;
  ws->m = d->nrows;
  ws->q = qc ? qc->count : 0;
  ws->ncons = 1 + ws->m + ws->q;
  ws->slab.add(&ws->cols, uint64_t(ws->n));
  ws->slab.add(&ws->col_mark, uint64_t(ws->n));
  ws->slab.add(&ws->cons, uint64_t(ws->ncons));
  ws->slab.add(&ws->con_mark, uint64_t(ws->ncons));
  if (!ws->slab.allocate()) return ZRVERR_NO_MEMORY;

  int64_t row_nz = 0, qc_lin = 0, qc_quad = 0;
  for (int32_t j = 0; j < ws->n; ++j) row_nz += d->matcnt[j];
  for (int32_t k = 0; k < ws->q; ++k) {
    qc_lin += qc->constraints[k]->lin_count;
    qc_quad += qc->constraints[k]->quad_count;
  }
  // A chunk holds about a tenth of the expected terms plus one node per column: 900 matrix entries
  // and 100 columns give 1000 / 10 + 100 + 1 = 201 nodes.
  ws->lin_pool.chunk_size = (row_nz + ws->n + qc_lin) / 10 + ws->n + 1;
  ws->quad_pool.chunk_size = (qp_entry_count(lp) + qc_quad) / 10 + ws->n + 1;

  int st = build_names(ws, env, lp, qc);
  if (st) return st;
  for (int32_t j = 0; j < ws->n; ++j) ws->cols[j] = {};
  for (int32_t i = 0; i < ws->ncons; ++i) {
    GcAggConstraint &c = ws->cons[i];
    c = {};
    // Only quadratic constraints get an index of their own; a row may take one over later, in
    // substitute.
    c.qc_index = -1;
    if (i == 0) {
      c.sense = 'O';
    } else if (i <= ws->m) {
      c.sense = d->sense[i - 1];
      c.rhs = d->rhs[i - 1];
      c.range = d->rngval ? d->rngval[i - 1] : 0;
    } else {
      const QuadConstr *r = qc->constraints[i - 1 - ws->m];
      c.sense = r->sense;
      c.rhs = r->rhs;
      c.qc_index = i - 1 - ws->m;
    }
  }
  // Objective coefficients of at most 1e-13 in size are dropped and do not count as an occurrence
  // of the column.
  for (int32_t j = ws->n - 1; j >= 0; --j)
    if (std::fabs(d->obj[j]) > 1e-13 && (st = push_lin(ws, 0, j, d->obj[j]))) return st;
  if ((st = build_objective_q(ws, env, lp))) return st;
  // Columns run downwards so that head insertion leaves each row's list ascending by column.
  for (int32_t j = ws->n - 1; j >= 0; --j)
    for (int64_t e = d->matbeg[j] + d->matcnt[j] - 1; e >= d->matbeg[j]; --e)
      if ((st = push_lin(ws, 1 + d->matind[e], j, d->matval[e]))) return st;
  for (int32_t k = 0; k < ws->q; ++k)
    if ((st = build_qc(ws, k, qc->constraints[k]))) return st;
  set_statuses(ws, lp);
  // The marks hold constraint indices, and 0 is the objective, so a cleared array would look
  // marked; -1 matches no constraint.
  for (int32_t j = 0; j < ws->n; ++j) ws->col_mark[j] = -1;
  for (int32_t i = 0; i < ws->ncons; ++i) ws->con_mark[i] = -1;
  return 0;
}
