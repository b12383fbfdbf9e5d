// The aggregator's eliminations: which equality eliminates which column, the
// substitution of the column out of every other constraint (products with
// its definition expanded), and the rules that recover eliminated columns.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "modeling/gc_aggregate.h"
#include "modeling/gc_aux_rules.h"
#include "qp/qcstore.h"
#include "runtime/heap.h"
#include "runtime/nameset.h"
#include "runtime/status_codes.h"

namespace {

// Eliminates columns from the graph in two phases driven by one heap: first the active quadratic
// equalities are removed, each through a column it picks, then the columns of the requested range
// are removed, each through a row it picks. An elimination records a rule that recomputes the
// column from the others, and then either relaxes the row to an inequality or substitutes the
// definition into the other constraints that use the column. Picks are made again when an entry
// leaves the heap, since earlier substitutions change lists, counts and statuses. Any failure ends
// the run with the graph half edited, so the graph must then be dropped.
constexpr double kBigKey = 2.1e9;
constexpr double kRemovedKey = 1e75;
// Smaller coefficients are not used as pivots, since the whole definition is multiplied by 1 /
// pivot.
constexpr double kPivotTol = 1e-10;

// x_k = constant - sum lin_coef*x[lin_col] - sum quad_coef*x[qa]*x[qb].
struct GcAggRule {
  int32_t k;
  int32_t nl;
  int64_t nq;
  double constant;
  int32_t *lin_col;
  double *lin_coef;
  int32_t *qa;
  int32_t *qb;
  double *quad_coef;
};

// Rounds up to a multiple of 16, so 20 becomes 32 and 16 stays 16. This keeps the arrays that
// share a rule's block aligned.
uint64_t round16(uint64_t b) { return (b + 15) & ~uint64_t(15); }

// The record and its five arrays share one block, so a single free releases everything. With nl =
// 3 the column indices take 16 bytes and the coefficients 32. k, constant and the array contents
// are left for the caller to set.
GcAggRule *rule_alloc(int32_t nl, int64_t nq) {
  uint64_t head = round16(sizeof(GcAggRule));
  uint64_t sizes[5] = {round16(uint64_t(nl) * 4), round16(uint64_t(nl) * 8), round16(uint64_t(nq) * 4),
                       round16(uint64_t(nq) * 4), round16(uint64_t(nq) * 8)};
  uint64_t total = head;
  for (uint64_t s : sizes) total += s;
  auto *base = static_cast<unsigned char *>(mem_alloc(total));
  if (!base) return nullptr;
  auto *r = reinterpret_cast<GcAggRule *>(base);
  unsigned char *at = base + head;
  r->lin_col = reinterpret_cast<int32_t *>(at);
  at += sizes[0];
  r->lin_coef = reinterpret_cast<double *>(at);
  at += sizes[1];
  r->qa = reinterpret_cast<int32_t *>(at);
  at += sizes[2];
  r->qb = reinterpret_cast<int32_t *>(at);
  at += sizes[3];
  r->quad_coef = reinterpret_cast<double *>(at);
  r->nl = nl;
  r->nq = nq;
  return r;
}

// Has nothing to compute, as the value of the column is set in rule_adjust.
int rule_fill(Environment *, void *, double *, int32_t *) { return 0; }

// For 2k + 4x = 10 the rule holds constant 5 and coefficient 2, so x = 1 gives k = 5 - 2 = 3. The
// columns read here were present when the rule was made but may have been eliminated afterwards,
// so the rules appended later must have been applied first.
int rule_adjust(Environment *, void *data, double *x) {
  const auto *r = static_cast<const GcAggRule *>(data);
  double v = r->constant;
  for (int32_t t = 0; t < r->nl; ++t) v -= r->lin_coef[t] * x[r->lin_col[t]];
  for (int64_t t = 0; t < r->nq; ++t) v -= r->quad_coef[t] * x[r->qa[t]] * x[r->qb[t]];
  x[r->k] = v;
  return 0;
}

void rule_free(void **data, TickCounter *) { mem_free_ptr(data); }

const GcAuxRuleOps kAggRuleOps = {rule_fill, rule_adjust, rule_free};

bool eliminated(const GcAggWorkspace *ws, int32_t j) { return ws->cols[j].status == GCAGG_ELIMINATED; }

// Takes a term out of its columns' lists by walking them, at a cost linear in their length. The
// column skip_col is passed over because gcagg_eliminate has already detached its lists. The term
// stays in the constraint's list until the caller unlinks it there.
void unlink_quad_from_cols(GcAggWorkspace *ws, GcAggQuadTerm *t, int32_t skip_col) {
  if (t->a != skip_col) {
    GcAggColumn &c = ws->cols[t->a];
    for (GcAggQuadTerm **at = &c.qa; *at; at = &(*at)->next_a)
      if (*at == t) {
        *at = t->next_a;
        c.nqa--;
        break;
      }
  }
  if (t->b != skip_col) {
    GcAggColumn &c = ws->cols[t->b];
    for (GcAggQuadTerm **at = &c.qb; *at; at = &(*at)->next_b)
      if (*at == t) {
        *at = t->next_b;
        c.nqb--;
        break;
      }
  }
}

// Reuses the next field as the free-list link, so the node must be out of its constraint's list
// and its fields read beforehand. The next node allocation may hand it out again.
void recycle_lin(GcAggWorkspace *ws, GcAggLinTerm *t) {
  t->next = ws->lin_pool.free_list;
  ws->lin_pool.free_list = t;
}

void recycle_quad(GcAggWorkspace *ws, GcAggQuadTerm *t) {
  t->next = ws->quad_pool.free_list;
  ws->quad_pool.free_list = t;
}

bool quad_less(int32_t a1, int32_t b1, int32_t a2, int32_t b2) { return a1 < a2 || (a1 == a2 && b1 < b2); }

// What the merge needs of each kind of term: the order of the constraint's
// list, the source terms it skips, and a new node linked into its columns.
bool term_before(const GcAggLinTerm *x, const GcAggLinTerm *y) { return x->col < y->col; }
bool term_same(const GcAggLinTerm *x, const GcAggLinTerm *y) { return x->col == y->col; }
bool term_skipped(const GcAggWorkspace *ws, const GcAggLinTerm *t) { return eliminated(ws, t->col); }
bool term_before(const GcAggQuadTerm *x, const GcAggQuadTerm *y) { return quad_less(x->a, x->b, y->a, y->b); }
bool term_same(const GcAggQuadTerm *x, const GcAggQuadTerm *y) { return x->a == y->a && x->b == y->b; }
bool term_skipped(const GcAggWorkspace *ws, const GcAggQuadTerm *t) {
  return eliminated(ws, t->a) || eliminated(ws, t->b);
}

// Links the node into its column's list and raises the counts, but leaves the constraint's list to
// merge_terms, which knows the insertion point.
int term_new(GcAggWorkspace *ws, int32_t e, const GcAggLinTerm *src, double coef, GcAggLinTerm **out) {
  int st = gcagg_lin_node_new(ws, e, src->col, coef, out);
  if (st) return st;
  GcAggColumn &c = ws->cols[src->col];
  (*out)->next_col = c.lin;
  c.lin = *out;
  c.nlin++;
  ws->cons[e].nlin++;
  return 0;
}

int term_new(GcAggWorkspace *ws, int32_t e, const GcAggQuadTerm *src, double coef, GcAggQuadTerm **out) {
  int st = gcagg_quad_node_new(&ws->quad_pool, e, src->a, src->b, coef, out);
  if (st) return st;
  GcAggColumn &ca = ws->cols[src->a];
  (*out)->next_a = ca.qa;
  ca.qa = *out;
  ca.nqa++;
  GcAggColumn &cb = ws->cols[src->b];
  (*out)->next_b = cb.qb;
  cb.qb = *out;
  cb.nqb++;
  ws->cons[e].nquad++;
  return 0;
}

// Adds scale * (the sorted source terms without eliminated columns) into
// the sorted list at head in one walk; a coefficient that cancels stays.
template <class Term> int merge_terms(double scale, GcAggWorkspace *ws, const Term *src, int32_t e, Term **head) {
  // Never moves backwards, so both lists must be sorted the same way. Eliminated columns are
  // skipped, and that is also what keeps k's own term in the pivot row from coming back into the
  // target.
  Term **at = head;
  for (; src; src = src->next) {
    if (term_skipped(ws, src)) continue;
    while (*at && term_before(*at, src)) at = &(*at)->next;
    if (*at && term_same(*at, src)) {
      (*at)->coef += scale * src->coef;
      continue;
    }
    Term *t = nullptr;
    int st = term_new(ws, e, src, scale * src->coef, &t);
    if (st) return st;
    t->next = *at;
    *at = t;
    at = &t->next;
  }
  return 0;
}

int merge_lin(double scale, GcAggWorkspace *ws, const GcAggLinTerm *src, int32_t e) {
  return merge_terms(scale, ws, src, e, &ws->cons[e].lin);
}

int merge_quad(double scale, GcAggWorkspace *ws, const GcAggQuadTerm *src, int32_t e) {
  return merge_terms(scale, ws, src, e, &ws->cons[e].quad);
}

// Sorts a chain of temporary quadratic nodes by (a, b) (insertion into a
// new chain: the chains are short products of one definition).
GcAggQuadTerm *sort_chain(GcAggQuadTerm *head) {
  GcAggQuadTerm *sorted = nullptr;
  while (head) {
    GcAggQuadTerm *t = head;
    head = head->next;
    GcAggQuadTerm **at = &sorted;
    while (*at && !quad_less(t->a, t->b, (*at)->a, (*at)->b)) at = &(*at)->next;
    t->next = *at;
    *at = t;
  }
  return sorted;
}

// Temporary terms carry constraint -1 and are in no column list, so they can be recycled without
// unlinking. Ordering the two indices keeps the a <= b rule of the real terms.
int push_temp(GcAggWorkspace *ws, GcAggQuadTerm **chain, int32_t i, int32_t j, double v) {
  GcAggQuadTerm *t = nullptr;
  int st = gcagg_quad_node_new(&ws->quad_pool, -1, std::min(i, j), std::max(i, j), v, &t);
  if (st) return st;
  t->next = *chain;
  *chain = t;
  return 0;
}

// Queues id with key, or moves it when it is queued already; ties go to the
// smaller id.
int heap_put(IndexedHeap *heap, int32_t id, double key) {
  // A position counts only if it lies within the live part of the heap, so the initial -1 reads as
  // not queued.
  if (id < heap->capacity && heap->positions[id] >= 0 && heap->positions[id] < heap->size) {
    heap_det_change_key(heap, id, key);
    return 0;
  }
  return heap_det_insert(heap, id, key);
}

// Replaces x_k in E by r*(b - A - B), where A and B are p's linear and
// quadratic parts without k.
int substitute(GcAggWorkspace *ws, Environment *env, int32_t k, int32_t p, int32_t e, IndexedHeap *heap, double r) {
  GcAggConstraint &P = ws->cons[p];
  GcAggConstraint &E = ws->cons[e];
  const double b = P.rhs;
  const bool had_quad = E.nquad > 0;
  // A row that takes in a quadratic constraint also takes its index, so report_nonconvex can name
  // that constraint.
  if (E.qc_index < 0) E.qc_index = P.qc_index;
  int st = 0;

  for (GcAggLinTerm **at = &E.lin; *at; at = &(*at)->next) {
    if ((*at)->col != k) continue;
    GcAggLinTerm *t = *at;
    *at = t->next;  // k's own occurrence list is dropped whole by the caller
    E.nlin--;
    // For p: 2k + 4x = 10 and a term 3k in E, r is 0.5 and d is -1.5. E's right side then changes
    // by -15 and x gains -6, which matches 3k = 15 - 6x.
    double d = -t->coef * r;
    recycle_lin(ws, t);
    E.rhs += d * b;
    if ((st = merge_lin(d, ws, P.lin, e))) return st;
    if ((st = merge_quad(d, ws, P.quad, e))) return st;
    // The linear list holds k at most once, so the search stops at the first hit; the merges may
    // have changed the list by now.
    break;
  }

  for (GcAggQuadTerm **at = &E.quad; *at;) {
    GcAggQuadTerm *t = *at;
    if (t->a != k && t->b != k) {
      at = &t->next;
      continue;
    }
    *at = t->next;
    E.nquad--;
    unlink_quad_from_cols(ws, t, k);
    // The fields are copied before recycling, since the merges below may reuse this very node.
    const double q = t->coef;
    const bool square = t->a == t->b;
    const int32_t j = t->a == k ? t->b : t->a;
    recycle_quad(ws, t);
    // Multiplying a quadratic definition by another column would give a term of degree three,
    // which the graph cannot hold.
    if (P.nquad > 0) return GCAGG_CANNOT_SUBSTITUTE;
    GcAggQuadTerm *chain = nullptr;
    if (std::fabs(b) > 1e-13) {
      if (square) {
        // A square expands as q*r*r*(b - A)^2: the constant moves to the right side, the cross
        // term is -2*q*r*r*b*A, and the products of A with itself are built below.
        E.rhs -= q * r * r * b * b;
        if ((st = merge_lin(-2 * q * r * r * b, ws, P.lin, e))) return st;
      } else {
        // A stack node serves as a one-term source list; merge_terms copies from it and never
        // links it in.
        GcAggLinTerm one = {nullptr, nullptr, e, j, q * r * b};
        if ((st = merge_lin(1.0, ws, &one, e))) return st;
      }
    }
    // For a product with x_j each linear term of p gives one new product; for a square each
    // ordered pair of terms gives one, so n remaining terms yield n*n temporary nodes.
    for (const GcAggLinTerm *s = P.lin; s && st == 0; s = s->next) {
      if (eliminated(ws, s->col)) continue;
      if (!square) {
        st = push_temp(ws, &chain, s->col, j, -q * r * s->coef);
        continue;
      }
      for (const GcAggLinTerm *u = P.lin; u && st == 0; u = u->next)
        if (!eliminated(ws, u->col)) st = push_temp(ws, &chain, s->col, u->col, q * r * r * s->coef * u->coef);
    }
    chain = sort_chain(chain);
    if (st == 0) st = merge_quad(1.0, ws, chain, e);
    // The merge made its own nodes, so the temporary chain goes back to the pool, also when an
    // allocation failed.
    while (chain) {
      GcAggQuadTerm *n = chain->next;
      recycle_quad(ws, chain);
      chain = n;
    }
    if (st) return st;
  }

  // E has just become a quadratic equality, so it must be eliminated as well. In the first phase
  // it joins the heap; an equality that was quadratic before was queued at the start.
  if (!had_quad && E.nquad > 0 && E.sense == 'E') {
    // A quadratic equality cannot stay; one the caller kept out of play
    // cannot be removed either.
    int32_t t = E.flag == GCAGG_ACTIVE ? gcagg_pick_column(ws, e, nullptr) : -1;
    if (t < 0) return ZRVERR_NONCONVEX;
    if (heap) {
      double key = ws->cols[t].status == GCAGG_SINGLETON ? 0 : gcagg_key(ws, e, t);
      if ((st = heap_put(heap, e, key))) return st;
    }
  }
  (void)env;
  return 0;
}

// Prefers the name of the quadratic constraint, then the name set, then c followed by the index.
// Returns the negated code, which tells the callers' checks that the message is already out.
int report_nonconvex(GcAggWorkspace *ws, Environment *env, Problem *lp, int32_t p) {
  char name[300];
  int32_t k = ws->cons[p].qc_index;
  const char *text = k >= 0 ? qc_get_name(env, lp, k) : ws->names ? nameset_get(ws->names, p) : nullptr;
  if (text)
    snprintf(name, sizeof(name), "'%.255s'", text);
  else
    snprintf(name, sizeof(name), "'c%d'", p);
  if (env->chan_error) msg_printf(env->chan_error, err_get_message(env, ZRVERR_NONCONVEX), name);
  return -ZRVERR_NONCONVEX;
}

}  // namespace

// Estimates the work and fill of using row p for column j: other terms of the row times other
// linear uses of the column. A row with 4 linear and 1 quadratic term and a column in 3 linear
// lists give (4 - 1 + 1 - 1) * (3 - 1) = 6. A column with one linear use costs 0.
double gcagg_key(const GcAggWorkspace *ws, int32_t p, int32_t j) {
  const GcAggConstraint &c = ws->cons[p];
  return (double(c.nlin) - 1 + double(c.nquad) - 1) * (double(ws->cols[j].nlin) - 1);
}

// Returns -1 and leaves coef alone when nothing fits. A usable singleton wins at once, since it
// needs no substitution; otherwise the lowest key wins and the earlier column on a tie. It changes
// state as well: it marks columns and may demote a singleton.
int32_t gcagg_pick_column(GcAggWorkspace *ws, int32_t p, double *coef) {
  GcAggConstraint &c = ws->cons[p];
  for (const GcAggQuadTerm *t = c.quad; t; t = t->next) {
    // A column that occurs in p's own products cannot be solved for linearly, so it is marked with
    // p and passed over below.
    ws->col_mark[t->a] = p;
    ws->col_mark[t->b] = p;
  }
  int32_t best = -1;
  double best_key = kBigKey, best_coef = 0;
  for (const GcAggLinTerm *t = c.lin; t; t = t->next) {
    int32_t j = t->col;
    if (std::fabs(t->coef) < kPivotTol || ws->col_mark[j] == p) continue;
    GcAggColumn &col = ws->cols[j];
    if (col.status == GCAGG_SINGLETON) {
      if (col.nlin == 1 && col.nqa == 0 && col.nqb == 0) {
        if (coef) *coef = t->coef;
        return j;
      }
      // Substitutions have spread the column to other terms, so relaxing one row no longer
      // accounts for its bound.
      col.status = GCAGG_KEEP;
    } else if (col.status == GCAGG_FREE && (c.nquad == 0 || (col.nqa == 0 && col.nqb == 0))) {
      double key = gcagg_key(ws, p, j);
      if (key < best_key) {
        best = j;
        best_key = key;
        best_coef = t->coef;
      }
    }
  }
  if (best >= 0 && coef) *coef = best_coef;
  return best;
}

// An integer column b may go through h*b + l*y = t only when y is integer
// and b's value, 1 - y or y, stays within b's bounds for every y allowed.
static bool integer_pair_ok(const GcAggWorkspace *ws, const Problem *lp, int32_t b, const GcAggConstraint &p) {
  if (p.nquad != 0 || p.nlin != 2) return false;
  const GcAggLinTerm *first = p.lin, *second = p.lin->next;
  double h = first->coef, l = second->coef, t = p.rhs;
  bool complement;
  if (std::fabs(t) > 1e-10)
    complement = true;
  else
    complement = false;
  // Passes only when h, l and t agree after division by t: 3b + 3y = 3 means b = 1 - y. With t
  // near zero the next test wants opposite coefficients, as in 2b - 2y = 0, which means b = y.
  if (complement && !(std::fabs(h / t - 1) <= 1e-10 && std::fabs(h / t - l / t) <= 1e-10)) return false;
  if (!complement && !(std::fabs(h + l) <= 1e-10)) return false;
  int32_t y = first->col == b ? second->col : first->col;
  if (y == b || eliminated(ws, y)) return false;
  const LpData *d = lp->data;
  if (!d->ctype || (d->ctype[y] != 'B' && d->ctype[y] != 'I')) return false;
  // In the complement case the bounds swap: y in [0, 2] gives b in [-1, 1], which is refused when
  // b has lower bound 0.
  double lo = complement ? 1 - d->ub[y] : d->lb[y];
  double up = complement ? 1 - d->lb[y] : d->ub[y];
  return lo >= d->lb[b] && up <= d->ub[b];
}

// Only active equalities qualify, and only for columns that are still free or integer; singletons
// and kept columns find no row. Rows whose key reaches kBigKey are not chosen, so a column with
// only such rows stays.
int32_t gcagg_pick_row(GcAggWorkspace *ws, int32_t b, double *coef) {
  const GcAggColumn &col = ws->cols[b];
  int32_t best = -1;
  double best_key = kBigKey, best_coef = 0;
  for (const GcAggLinTerm *t = col.lin; t; t = t->next_col) {
    const GcAggConstraint &p = ws->cons[t->con];
    if (std::fabs(t->coef) < kPivotTol || p.flag != GCAGG_ACTIVE || p.sense != 'E') continue;
    if (col.status == GCAGG_INTEGER) {
      if (!integer_pair_ok(ws, ws->lp, b, p)) continue;
    } else if (col.status != GCAGG_FREE) {
      continue;
    }
    double key = gcagg_key(ws, t->con, b);
    if (key < best_key) {
      best = t->con;
      best_key = key;
      best_coef = t->coef;
    }
  }
  if (best >= 0 && coef) *coef = best_coef;
  return best;
}

// v must be k's coefficient in p as returned by the pick. The rule is copied out before the graph
// changes, since the singleton branch rescales p and the substitution recycles nodes.
int gcagg_eliminate(GcAggWorkspace *ws, Environment *env, int32_t p, int32_t k, Problem *lp, IndexedHeap *heap,
                    double v) {
  GcAggConstraint &P = ws->cons[p];
  GcAggColumn &K = ws->cols[k];
  const double r = 1 / v;
  const double b = P.rhs;

  // The rule, from p as it is before anything changes.
  int32_t nl = 0;
  int64_t nq = 0;
  for (const GcAggLinTerm *t = P.lin; t; t = t->next)
    if (t->col != k && !eliminated(ws, t->col)) ++nl;
  for (const GcAggQuadTerm *t = P.quad; t; t = t->next)
    if (!eliminated(ws, t->a) && !eliminated(ws, t->b)) ++nq;
  GcAggRule *rule = rule_alloc(nl, nq);
  if (!rule) return ZRVERR_NO_MEMORY;
  rule->k = k;
  rule->constant = r * b;
  nl = 0;
  nq = 0;
  for (const GcAggLinTerm *t = P.lin; t; t = t->next)
    if (t->col != k && !eliminated(ws, t->col)) {
      rule->lin_col[nl] = t->col;
      rule->lin_coef[nl++] = r * t->coef;
    }
  for (const GcAggQuadTerm *t = P.quad; t; t = t->next)
    if (!eliminated(ws, t->a) && !eliminated(ws, t->b)) {
      rule->qa[nq] = t->a;
      rule->qb[nq] = t->b;
      rule->quad_coef[nq++] = r * t->coef;
    }

  if (K.status == GCAGG_SINGLETON) {
    // p stays, scaled so that k has coefficient 1, as the inequality that
    // k's one finite bound puts on the rest of p.
    const double lower = lp->data->lb[k], upper = lp->data->ub[k];
    // k's node stays in p's list, so later walks over p must skip it by its status.
    K.status = GCAGG_ELIMINATED;
    for (GcAggLinTerm *t = P.lin; t; t = t->next) t->coef *= r;
    for (GcAggQuadTerm *t = P.quad; t; t = t->next) t->coef *= r;
    // After scaling, k = r*b - rest. For 2k + 4x = 10 with k >= 1 and no upper bound, the row
    // becomes 2x <= 5 - 1 = 4. With only an upper bound the sense turns to G instead.
    if (lower <= -LP_INFBOUND) {
      P.sense = 'G';
      P.rhs = r * b - upper;
    } else {
      P.sense = 'L';
      P.rhs = r * b - lower;
    }
  } else {
    // Both marks must precede the gathering: the flag keeps p out of its own targets and out of
    // later picks, and the status makes the merges skip k.
    P.flag = GCAGG_USED;
    K.status = GCAGG_ELIMINATED;
    // The constraints to rewrite, gathered first: substitution edits the
    // lists that name them.
    int64_t total = int64_t(K.nlin) + K.nqa + K.nqb;
    auto *targets = static_cast<int32_t *>(mem_alloc(uint64_t(total > 0 ? total : 1) * sizeof(int32_t)));
    if (!targets) {
      rule_free(reinterpret_cast<void **>(&rule), nullptr);
      return ZRVERR_NO_MEMORY;
    }
    int64_t nt = 0;
    for (const GcAggLinTerm *t = K.lin; t; t = t->next_col)
      if (ws->cons[t->con].flag != GCAGG_USED && ws->con_mark[t->con] != p) {
        ws->con_mark[t->con] = p;
        targets[nt++] = t->con;
      }
    for (const GcAggQuadTerm *t = K.qa; t; t = t->next_a)
      if (ws->cons[t->con].flag != GCAGG_USED && ws->con_mark[t->con] != p) {
        ws->con_mark[t->con] = p;
        targets[nt++] = t->con;
      }
    for (const GcAggQuadTerm *t = K.qb; t; t = t->next_b)
      if (ws->cons[t->con].flag != GCAGG_USED && ws->con_mark[t->con] != p) {
        ws->con_mark[t->con] = p;
        targets[nt++] = t->con;
      }
    // k's lists are not walked again; its nodes leave E's lists one by one.
    K.lin = nullptr;
    K.nlin = 0;
    K.qa = K.qb = nullptr;
    K.nqa = K.nqb = 0;
    int st = 0;
    for (int64_t t = 0; t < nt && st == 0; ++t) st = substitute(ws, env, k, p, targets[t], heap, r);
    mem_free(&targets);
    if (st) {
      // The rule has not been appended yet, so it is still owned here.
      rule_free(reinterpret_cast<void **>(&rule), nullptr);
      return st;
    }
  }
  // Appended only after the rewriting has succeeded, so a failed elimination leaves no rule for k
  // on the problem.
  return gc_aux_rule_append(lp, &kAggRuleOps, rule);
}

// The caller keeps 0 <= first_col and end_col <= n. An empty range, as presolve passes, runs only
// the phase for quadratic equalities.
int gcagg_eliminate_passes(GcAggWorkspace *ws, Environment *env, Problem *lp, int32_t first_col, int32_t end_col) {
  int st = 0;
  // The heap holds constraint indices in the first phase and column indices in the second, so it
  // must fit the larger of the two.
  IndexedHeap *heap = heap_create(ws->ncons > ws->n ? ws->ncons : ws->n, &st);
  if (!heap) return st ? st : ZRVERR_NO_MEMORY;
  for (int32_t i = 0; i < heap->capacity; ++i) heap->positions[i] = -1;
  for (int32_t p = 0; p < ws->ncons && st == 0; ++p) {
    const GcAggConstraint &c = ws->cons[p];
    if (c.nquad == 0 || c.flag != GCAGG_ACTIVE || c.sense != 'E') continue;
    // This pick only proves that a column exists and supplies the key; the column itself is chosen
    // again when p leaves the heap.
    int32_t k = gcagg_pick_column(ws, p, nullptr);
    if (k < 0) {
      st = report_nonconvex(ws, env, lp, p);
      break;
    }
    st = heap_put(heap, p, ws->cols[k].status == GCAGG_SINGLETON ? 0 : gcagg_key(ws, p, k));
  }
  while (st == 0 && heap->size > 0) {
    int32_t p = heap->ids[0];
    heap_det_remove(heap, p, kRemovedKey);
    double v = 0;
    // Earlier eliminations may have used up or demoted the column found before, so having no
    // candidate here is an error just as it is above.
    int32_t k = gcagg_pick_column(ws, p, &v);
    if (k < 0) {
      st = report_nonconvex(ws, env, lp, p);
      break;
    }
    st = gcagg_eliminate(ws, env, p, k, lp, heap, v);
    if (st == ZRVERR_NONCONVEX) st = report_nonconvex(ws, env, lp, p);
  }
  for (int32_t b = first_col; b < end_col && st == 0; ++b) {
    int32_t s = ws->cols[b].status;
    // A column kept or already eliminated in the first phase is not queued.
    if (s == GCAGG_KEEP || s == GCAGG_ELIMINATED) continue;
    int32_t p = gcagg_pick_row(ws, b, nullptr);
    if (p >= 0) st = heap_put(heap, b, gcagg_key(ws, p, b));
  }
  while (st == 0 && heap->size > 0) {
    int32_t b = heap->ids[0];
    heap_det_remove(heap, b, kRemovedKey);
    double v = 0;
    int32_t p = gcagg_pick_row(ws, b, &v);
    // A column whose rows no longer qualify simply stays in the problem. No heap is passed,
    // because it now holds columns and substitute would queue constraint indices into it.
    if (p >= 0) st = gcagg_eliminate(ws, env, p, b, lp, nullptr, v);
    if (st == ZRVERR_NONCONVEX) st = report_nonconvex(ws, env, lp, p);
  }
  heap_free(&heap);
  return st;
}
