// The bound propagation engine: creation, loading of columns, the run loop
// with its incremental row activity updates, bound tightening, switching
// handlers on and off between runs, and the services other constraint kinds
// use. The row and SOS handlers live in presolve/propagation/propagation_handlers.cpp.
#include "presolve/propagation/propagation_engine.h"

#include <cmath>
#include <cstring>

#include "model/edit.h"
#include "model/glue.h"
#include "presolve/driver/higher_layer_services.h"

namespace {

// Tightens column bounds by running constraint handlers over them until nothing changes, a round
// limit stops the run, or infeasibility shows. A round has two phases: queued handlers propagate
// and put tightened columns on a list, then the column phase brings row activities up to date and
// queues the handlers those columns touch. Three copies of the bounds carry this: the current
// bounds, the reference bounds that the activities reflect, and the base bounds a reset starts
// from. Columns are loaded before handlers, since handler entries hang on per-column lists. Edits
// between runs either mark the engine stale, which forces a reset at the next run, or queue just
// the new work.
constexpr double kInf = BNDPROP_INF;
constexpr double kUp = BNDPROP_UP;
constexpr double kDown = BNDPROP_DOWN;

inline bool lower_infinite(double l) { return bndprop_lower_infinite(l); }
inline bool upper_infinite(double u) { return bndprop_upper_infinite(u); }

// The next array doubles as the membership mark: -2 means not on the list, -1 ends the chain. A
// second push of a listed item does nothing, so an item is processed once however often it is
// reported. The list is last in, first out: pushing 3 and then 5 gives head 5, next[5] = 3 and
// next[3] = -1.
inline void list_push(PropIndexList *l, int64_t i) {
  if (l->next[i] != -2) return;
  l->next[i] = l->head;
  l->head = i;
  ++l->count;
}

// The list must not be empty, as a head of -1 would be used as an index. Restoring -2 lets the
// item be pushed again, even while its own processing is still going on.
inline int64_t list_pop(PropIndexList *l) {
  int64_t i = l->head;
  l->head = l->next[i];
  l->next[i] = -2;
  --l->count;
  return i;
}

// Items are popped one by one to restore their -2 marks. Resetting the head alone would leave them
// looking listed, and later pushes of them would be ignored.
void list_clear(PropIndexList *l) {
  while (l->head >= 0) list_pop(l);
  l->count = 0;
}

// The sign of kind is the on/off switch: retiring or disabling negates it, so the kind itself
// survives and can be restored by negating again.
inline bool active(const PropHandler *h) { return h->kind > 0; }

// Entries are taken out of the column lists but not freed, so a later link can use them again. The
// counters are zeroed as well, which clears partial counts left by bndprop_disable_constraints.
void unlink_handler_entries(BoundPropagator *bp, bool all) {
  for (int32_t j = 0; j < bp->column_count; ++j) {
    PropEntry **p = &bp->column_entries[j];
    while (*p) {
      if (all || !active(bp->handlers[(*p)->handler]))
        *p = (*p)->next;
      else
        p = &(*p)->next;
    }
    bp->column_counter[j] = 0;
  }
}

// Puts every retired handler back to active and empties the retired list.
void unretire_all(BoundPropagator *bp) {
  for (int64_t k = 0; k < bp->retired_count; ++k) {
    PropHandler *h = bp->handlers[bp->retired[k]];
    // The sign test passes over a handler that was enabled again while it was still on the retired
    // list; negating it blindly would switch it off.
    if (h->kind < 0) h->kind = -h->kind;
  }
  bp->retired_count = 0;
}

// Row activity update when a reference bound of a column moves from o to n
// (lower: a lower bound raised, else an upper bound lowered). The change goes
// to the minimum activity when the coefficient and the side agree in sign
// (a > 0 raising a lower bound, a <= 0 lowering an upper one), else to the
// maximum; every product is rounded so that the minimum stays a lower and
// the maximum an upper estimate.
void row_update(PropRow *r, double a, double o, double n, bool lower) {
  // With a = 2, raising a lower bound from 1 to 3 adds about 4 to the minimum. With a = -2, the
  // same move adds about -4 to the maximum.
  bool to_min = (a > 0) == lower;
  double &act = to_min ? r->min_activity : r->max_activity;
  if (!(lower ? lower_infinite(o) : upper_infinite(o))) {
    // A tightening raises the minimum or lowers the maximum. Shrinking the step by kDown makes
    // either one move slightly too little, which keeps both estimates on the outer side.
    act += (n - o) * kDown * a;
    return;
  }
  // An infinite bound was held in the count and not in the sum, so the count drops by one and the
  // whole term a * n is added, not a difference.
  --(to_min ? r->ninf_min : r->ninf_max);
  act += a * n * ((n > 0) == lower ? kDown : kUp);
}

// Visits column j's entries after one of its bounds moved: rows get their
// activities updated, other kinds are notified; every active handler seen is
// queued. Returns a nonzero notification status.
int visit_column(BoundPropagator *bp, int32_t j, bool lower_side, int *visited, TickCounter *ticks) {
  double now = lower_side ? bp->lower[j] : bp->upper[j];
  // The reference bound is the value the activities were last computed with. The caller moves it
  // to the new bound after this visit; moving it earlier would make the difference zero and lose
  // the update.
  double before = lower_side ? bp->lower_ref[j] : bp->upper_ref[j];
  int64_t work = 0;
  for (PropEntry *e = bp->column_entries[j]; e; e = e->next) {
    ++work;
    PropHandler *h = bp->handlers[e->handler];
    if (!active(h)) continue;
    if (h->kind == BNDPROP_KIND_ROW) {
      PropRow *r = reinterpret_cast<PropRow *>(h);
      double a = reinterpret_cast<PropRowEntry *>(e)->coef;
      row_update(r, a, before, now, lower_side);
    } else {
      auto op = lower_side ? h->ops->on_lower_raised : h->ops->on_upper_lowered;
      // A kind without a notification is still queued below, so it sees the new bound when it
      // propagates.
      if (op) {
        int st = op(now, before, h, bp, e, j, ticks);
        if (st) {
          tick_add(ticks, work);
          return st;
        }
      }
    }
    ++*visited;
    list_push(&bp->queue, e->handler);
  }
  tick_add(ticks, work);
  return 0;
}

// The column phase of a round: 0, 1117, or a notification's status.
int column_phase(BoundPropagator *bp, TickCounter *ticks) {
  while (bp->changed_columns.head >= 0) {
    int32_t j = static_cast<int32_t>(list_pop(&bp->changed_columns));
    // Bounds may cross by up to feas_tol without the problem being called infeasible.
    if (bp->upper[j] - bp->lower[j] < -bp->feas_tol) return ZRVERR_PRESOLVE_INFEASIBLE;
    int visited = 0;
    if (bp->lower[j] != bp->lower_ref[j]) {
      int st = visit_column(bp, j, true, &visited, ticks);
      if (st) return st;
      // From here on the activities include this bound, so a further visit without a new change
      // adds nothing twice.
      bp->lower_ref[j] = bp->lower[j];
    }
    if (bp->upper[j] != bp->upper_ref[j]) {
      int st = visit_column(bp, j, false, &visited, ticks);
      if (st) return st;
      bp->upper_ref[j] = bp->upper[j];
    }
    // A column bounded by one active constraint only: that row decides
    // nothing more about it.
    if (bp->check_fixed == 1 && visited == 1 &&
        (lower_infinite(bp->lower_base[j]) || bp->lower_base[j] < bp->lower[j]) &&
        (upper_infinite(bp->upper_base[j]) || bp->upper_base[j] > bp->upper[j])) {
      // Retired rows have a negative kind and are passed over, so the loop finds the one active
      // row. If the single active handler is of another kind, nothing is retired. For example,
      // base bounds 0 and 10 with current bounds 2 and 7 meet the test above.
      for (PropEntry *e = bp->column_entries[j]; e; e = e->next) {
        PropHandler *h = bp->handlers[e->handler];
        if (h->kind == BNDPROP_KIND_ROW) {
          bndprop_retire(bp, e->handler);
          break;
        }
      }
    }
  }
  return 0;
}

// Rounding of an offered upper bound by the column's type.
double round_upper(const BoundPropagator *bp, int32_t j, double x) {
  char t = bp->types ? bp->types[j] : 'C';
  // The tolerance keeps a value just under an integer from losing a whole unit, and fmin keeps
  // rounding from loosening the offer. With a tolerance of 1e-9, 3.7 becomes 3, while 2.9999999995
  // floors to 3 and so stays as offered.
  if (t == 'I' || t == 'N') x = std::fmin(std::floor(x + bp->int_tol), x);
  if (t == 'B') {
    // Returning -kInf forces the bounds to cross, which is how an impossible offer reaches the
    // infeasibility test. Otherwise an upper bound of 0.7 becomes 0, and 5 becomes 1.
    if (x < -bp->int_tol) return -kInf;
    if (x < 1 - bp->int_tol) return std::fmin(x, 0.0);
    return std::fmin(x, 1.0);
  }
  if (t == 'S' || t == 'N') {
    const double l = bp->lower_base[j];
    // A negative range: values below it are none, those above it keep
    // the offered bound (0 or part of the range lies below).
    if (l < 0.0) return x < l - bp->feas_tol ? -kInf : x;
    // The column is either 0 or inside its range. With a range starting at 5, an offer of 3 leaves
    // only 0, an offer of 7 is kept, and an offer clearly below 0 leaves no value at all.
    if (x < -bp->feas_tol) return -kInf;
    if (x < l - bp->feas_tol) return 0.0;
  }
  return x;
}

// Mirror of round_upper, with kInf as the impossible result. For an integer column 2.3 becomes 3,
// for a binary 0.3 becomes 1, and for a semi-continuous column whose range starts at 5, an offer
// of 0.5 becomes 5, because 0 is already ruled out.
double round_lower(const BoundPropagator *bp, int32_t j, double x) {
  char t = bp->types ? bp->types[j] : 'C';
  if (t == 'I' || t == 'N') x = std::fmax(std::ceil(x - bp->int_tol), x);
  if (t == 'B') {
    if (x > 1 + bp->int_tol) return kInf;
    if (x <= bp->int_tol) return std::fmax(x, 0.0);
    return std::fmax(x, 1.0);
  }
  if ((t == 'S' || t == 'N') && x > bp->feas_tol && bp->lower_base[j] > x) return bp->lower_base[j];
  return x;
}

void trail_record(BoundPropagator *bp, int32_t j) {
  BoundTrail *t = bp->trail;
  // A saved lower bound of kInf means the column is not on the trail yet. Later calls leave the
  // first saved pair alone, so a column takes up one slot.
  if (!t || t->lower[j] != kInf) return;
  t->cols[t->count++] = j;
  // The reference bounds are saved because the caller may already have changed the current ones;
  // the references move later, in the column phase.
  t->lower[j] = bp->lower_ref[j];
  t->upper[j] = bp->upper_ref[j];
}

}  // namespace

// ---------------------------------------------------------------------------
// Index lists.

int bndprop_list_create(PropIndexList *list, int64_t capacity) {
  list->count = 0;
  list->head = -1;
  list->next = static_cast<int64_t *>(mem_alloc(sizeof(int64_t) * static_cast<uint64_t>(capacity > 0 ? capacity : 1)));
  if (!list->next) return ZRVERR_NO_MEMORY;
  // Every item starts out marked as not listed. Without this, list_push would read unset memory
  // and could refuse an item.
  for (int64_t i = 0; i < capacity; ++i) list->next[i] = -2;
  return 0;
}

void bndprop_list_free(PropIndexList *list) {
  mem_free(&list->next);
  list->count = 0;
  list->head = -1;
}

// ---------------------------------------------------------------------------
// Lifetime.

int bndprop_alloc_arrays(BoundPropagator *bp, int32_t ncap, int64_t hcap) {
  // On failure, whatever was already allocated stays attached to the engine, and bndprop_create
  // releases it through bndprop_free.
  if (ncap < 0 || hcap < 0) return ZRVERR_NO_MEMORY;
  if (bndprop_list_create(&bp->changed_columns, ncap) || bndprop_list_create(&bp->queue, hcap))
    return ZRVERR_NO_MEMORY;
  uint64_t n = static_cast<uint64_t>(ncap), h = static_cast<uint64_t>(hcap), size = 0;
  if (!mem_sizeof_arrays(&size, 11, (uint64_t)1, n, (uint64_t)8, n, (uint64_t)8, n, (uint64_t)8, n, (uint64_t)8, n,
                         (uint64_t)8, n, (uint64_t)8, n, (uint64_t)8, h, (uint64_t)4, n, sizeof(PropEntry *), n,
                         sizeof(PropHandler *), h))
    return ZRVERR_NO_MEMORY;
  unsigned char *p = static_cast<unsigned char *>(mem_calloc(1, size ? size : 16));
  if (!p) return ZRVERR_NO_MEMORY;
  bp->main_block = p;
  // Pieces are rounded up to 16 bytes, so the doubles of 5 columns use 48 bytes instead of 40. The
  // pieces carved below must match the sizes listed in the call above, or the last ones run past
  // the block. A single free of main_block releases them all.
  auto carve = [&p](uint64_t bytes) {
    unsigned char *q = p;
    p += (bytes + 15) & ~uint64_t(15);
    return q;
  };
  bp->types = reinterpret_cast<char *>(carve(n));
  bp->lower = reinterpret_cast<double *>(carve(8 * n));
  bp->upper = reinterpret_cast<double *>(carve(8 * n));
  bp->lower_ref = reinterpret_cast<double *>(carve(8 * n));
  bp->upper_ref = reinterpret_cast<double *>(carve(8 * n));
  bp->lower_base = reinterpret_cast<double *>(carve(8 * n));
  bp->upper_base = reinterpret_cast<double *>(carve(8 * n));
  bp->retired = reinterpret_cast<int64_t *>(carve(8 * h));
  bp->column_counter = reinterpret_cast<int32_t *>(carve(4 * n));
  bp->column_entries = reinterpret_cast<PropEntry **>(carve(sizeof(PropEntry *) * n));
  bp->handlers = reinterpret_cast<PropHandler **>(carve(sizeof(PropHandler *) * h));
  bp->column_capacity = ncap;
  bp->handler_capacity = hcap;
  bp->column_count = 0;
  bp->handler_count = 0;
  bp->retired_count = 0;
  bp->current = -1;
  // A new engine counts as stale, so its first run begins with a reset that initialises the
  // handlers.
  bp->stale = 1;
  bp->check_fixed = 1;
  bp->soft_crossing = 0;
  bp->blocks = nullptr;
  bp->quad_workspace = nullptr;
  return 0;
}

BoundPropagator *bndprop_create(Environment *env, int32_t ncap, int64_t hcap, int *status) {
  BoundPropagator *bp = static_cast<BoundPropagator *>(mem_calloc(1, sizeof(BoundPropagator)));
  if (!bp) {
    if (status) *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  bp->env = env;
  // Zeroed memory would give a head of 0, which names item 0; -1 is the empty list.
  bp->changed_columns.head = bp->queue.head = -1;
  bp->feas_tol = kParamEprhs.get(env);
  bp->int_tol = std::fmax(1e-9, kParamEpint.get(env));
  bp->min_change = 1e-6;
  bp->finite_count = 0;
  int32_t passes = kParamPrepass.get(env);
  // A negative setting means 128 rounds. A setting of 0 makes the run loop stop before its first
  // round.
  bp->round_limit = passes < 0 ? 128 : passes;
  int st = bndprop_alloc_arrays(bp, ncap, hcap);
  if (st) {
    bndprop_free(&bp);
    if (status) *status = st;
    return nullptr;
  }
  if (status) *status = 0;
  return bp;
}

// Takes the attached trail and all blocks still held from bndprop_alloc_block along with the
// engine, so pointers into either are dead afterwards. A null pointer or an already null engine is
// accepted.
void bndprop_free(BoundPropagator **pbp) {
  if (!pbp || !*pbp) return;
  BoundPropagator *bp = *pbp;
  bndprop_trail_free(&bp->trail);
  bndprop_list_free(&bp->changed_columns);
  bndprop_list_free(&bp->queue);
  while (bp->blocks) {
    PropBlock *b = bp->blocks;
    bp->blocks = b->next;
    mem_free(&b);
  }
  mem_free(&bp->quad_workspace);
  mem_free(&bp->main_block);
  mem_free(pbp);
}

// ---------------------------------------------------------------------------
// Loading.

int bndprop_load_columns(BoundPropagator *bp, int32_t count, const double *lower, const double *upper,
                         const char *types) {
  // Columns are appended after those already loaded, within the capacity fixed at creation.
  // Comparing with the remaining room avoids an overflow in the sum.
  if (count < 0 || count > bp->column_capacity - bp->column_count) return ZRVERR_NO_MEMORY;
  int32_t first = bp->column_count;
  // Without types every column is continuous: no rounding.
  if (types)
    std::memcpy(bp->types + first, types, static_cast<size_t>(count));
  else
    std::memset(bp->types + first, 'C', static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k) {
    int32_t j = first + k;
    double l = lower[k], u = upper[k];
    // A binary's bounds are cut to 0 and 1, while tighter ones, such as a lower bound of 1 for a
    // fixed column, are kept.
    if (bp->types[j] == 'B') {
      if (l <= 0) l = 0;
      if (u >= 1) u = 1;
    }
    bp->lower[j] = bp->lower_ref[j] = bp->lower_base[j] = l;
    bp->upper[j] = bp->upper_ref[j] = bp->upper_base[j] = u;
    bp->column_entries[j] = nullptr;
    bp->column_counter[j] = 0;
  }
  bp->column_count = first + count;
  list_clear(&bp->changed_columns);
  list_clear(&bp->queue);
  return 0;
}

// Columns go in first because linking a handler needs the column lists to exist. The first failing
// step ends the load and its status is returned; what was loaded before it stays in the engine.
int bndprop_load_problem(Environment *env, BoundPropagator *bp, Problem *lp) {
  // The bounds and rows are read in the user's units, so scaling has to be undone before the data
  // are looked at.
  lp_unscale(env, lp);
  const LpData *d = lp->data;
  int st = bndprop_load_columns(bp, d->ncols, d->lb, d->ub, d->ctype);
  if (st) return st;
  bp->problem = lp;
  TickCounter *ticks = env_counter(env);
  st = bndprop_add_rows(bp, lp, ticks);
  if (!st) st = bndprop_add_quad_constraints(bp, lp, ticks);
  if (!st) st = bndprop_add_sos(bp, lp, ticks);
  if (!st && presolve_gc_handlers_hook) st = presolve_gc_handlers_hook(env, bp, lp, ticks);
  return st;
}

// ---------------------------------------------------------------------------
// Tightening.

void bndprop_tighten_upper(BoundPropagator *bp, int32_t j, double x) {
  // Only the current bound and the work list change here; activities follow in the column phase.
  // The new value is not compared with the current upper bound, so callers should offer a value
  // only when it is tighter, as bndprop_apply_row does.
  double u = round_upper(bp, j, x);
  double l = bp->lower[j];
  if (u <= l + 1e-10) {
    // With soft crossing on, a handler that would cross the bounds is retired instead of ending
    // the run. The bound is placed feas_tol beyond the other one, the furthest the column phase
    // still accepts.
    if (bp->soft_crossing == 1 && bp->current >= 0 && u - l < -bp->feas_tol) {
      u = l - bp->feas_tol;
      bndprop_retire(bp, bp->current);
    } else if (u >= l - 1e-10) {
      // Bounds within 1e-10 of each other are made equal, so the column becomes exactly fixed. A
      // lower bound of 4 and an offer of 4.00000000005 give 4.
      u = l;
    }
  }
  // The gain is measured from the reference bound and must exceed min_change, which stops long
  // chains of tiny steps. With a reference of 10, an offer of 9.9999999 is dropped and 9.9 is
  // taken.
  if (bp->upper_ref[j] - u > bp->min_change) {
    list_push(&bp->changed_columns, j);
    // The run loop compares this count between rounds to decide whether to go on past the round
    // limit.
    if (upper_infinite(bp->upper[j])) ++bp->finite_count;
    bp->upper[j] = u;
  }
  trail_record(bp, j);
}

void bndprop_tighten_lower(BoundPropagator *bp, int32_t j, double x) {
  double l = round_lower(bp, j, x);
  double u = bp->upper[j];
  if (l >= u - 1e-10) {
    // Same treatment as for an upper bound: the offending handler is retired, and the lower bound
    // ends up feas_tol above the upper one.
    if (bp->soft_crossing == 1 && bp->current >= 0 && l - u > bp->feas_tol) {
      l = u + bp->feas_tol;
      bndprop_retire(bp, bp->current);
    } else if (l <= u + 1e-10) {
      l = u;
    }
  }
  if (l - bp->lower_ref[j] > bp->min_change) {
    list_push(&bp->changed_columns, j);
    if (lower_infinite(bp->lower[j])) ++bp->finite_count;
    bp->lower[j] = l;
  }
  trail_record(bp, j);
}

// Tightens columns from one row read as "at most rhs". Sense G is turned round by multiplying the
// row by -1, and any other sense is taken as "at most", so an equality needs a second call with G.
// For 2x + 3y <= 12 with x >= 1 and y >= 2, the minimum activity is 8 and 4 is left over, so x <=
// (2 + 4) / 2 = 3 and y <= (6 + 4) / 3, about 3.33.
void bndprop_apply_row(BoundPropagator *bp, char sense, int32_t n, const int32_t *cols, double rhs,
                       const double *vals, TickCounter *ticks) {
  double s = sense == 'G' ? -1.0 : 1.0;
  double b = s * rhs, minact = 0;
  int32_t ninf = 0, inf_at = -1;
  for (int32_t k = 0; k < n; ++k) {
    double a = s * vals[k];
    int32_t j = cols[k];
    if (a > 0) {
      double l = bp->lower[j];
      if (lower_infinite(l)) {
        ++ninf;
        inf_at = k;
      } else {
        // The factor pushes each term downwards whatever its sign, so the minimum activity is not
        // overestimated and the bounds derived from it do not cut too deep.
        minact += a * l * (l >= 0 ? kDown : kUp);
      }
    } else if (a < 0) {
      double u = bp->upper[j];
      if (upper_infinite(u)) {
        ++ninf;
        inf_at = k;
      } else {
        minact += a * u * (u >= 0 ? kUp : kDown);
      }
    }
  }
  tick_add(ticks, static_cast<uint64_t>(n));
  // With two unbounded terms, the rest of the row is unbounded for whichever column is looked at,
  // so nothing follows.
  if (ninf > 1) return;
  // With one unbounded term, that column alone can be tightened, and minact is already the
  // activity of the others. In the example above with x unbounded below, minact is 6 and x <= (12
  // - 6) / 2 = 3.
  for (int32_t k = ninf ? inf_at : 0; k < (ninf ? inf_at + 1 : n); ++k) {
    double a = s * vals[k];
    int32_t j = cols[k];
    if (std::fabs(a) <= 1e-10) continue;
    // The loop tightens the bounds that minact does not use, so minact stays valid throughout,
    // provided cols names no column twice.
    double rest = b - minact;
    if (a > 0) {
      double v = ninf ? rest / a : (a * bp->lower[j] + rest) / a;
      if (v < bp->upper[j]) bndprop_tighten_upper(bp, j, v);
    } else {
      double v = ninf ? rest / a : (a * bp->upper[j] + rest) / a;
      if (v > bp->lower[j]) bndprop_tighten_lower(bp, j, v);
    }
  }
}

void bndprop_set_round_limit(BoundPropagator *bp, int32_t limit) { bp->round_limit = limit; }

// ---------------------------------------------------------------------------
// The run loop.

void bndprop_reset(BoundPropagator *bp, TickCounter *ticks) {
  // Retired handlers must be active again before the loop at the end, or they would keep
  // activities computed from old bounds.
  unretire_all(bp);
  int32_t n = bp->column_count;
  for (int32_t j = 0; j < n; ++j) {
    double l = bp->lower_base[j], u = bp->upper_base[j];
    // A semi-continuous or semi-integer column spans 0 and its range.
    if (bp->types[j] == 'S' || bp->types[j] == 'N') l = std::fmin(l, 0.0), u = std::fmax(u, 0.0);
    bp->lower[j] = bp->lower_ref[j] = l;
    bp->upper[j] = bp->upper_ref[j] = u;
  }
  tick_add(ticks, static_cast<uint64_t>(n));
  list_clear(&bp->changed_columns);
  list_clear(&bp->queue);
  for (int64_t h = 0; h < bp->handler_count; ++h)
    if (active(bp->handlers[h])) bp->handlers[h]->ops->init(bp->handlers[h], bp, ticks);
  bp->stale = 0;
}

int bndprop_run(BoundPropagator *bp, TickCounter *ticks) {
  if (bp->stale) bndprop_reset(bp, ticks);
  int status = 0;
  // Empty lists mean a full start, with all active handlers queued. If something is already
  // queued, as after bndprop_enable_constraints on an engine that is not stale, the run works from
  // that alone.
  if (bp->changed_columns.head < 0 && bp->queue.head < 0) {
    for (int32_t j = 0; j < bp->column_count && !status; ++j)
      if (bp->lower[j] - bp->feas_tol > bp->upper[j]) status = ZRVERR_PRESOLVE_INFEASIBLE;
    tick_add(ticks, static_cast<uint64_t>(bp->column_count));
    for (int64_t h = 0; h < bp->handler_count && !status; ++h) {
      PropHandler *p = bp->handlers[h];
      if (!active(p)) continue;
      if (p->ops->init(p, bp, ticks)) status = ZRVERR_PRESOLVE_INFEASIBLE;
      else list_push(&bp->queue, h);
    }
  }
  int32_t finite_at_last_round = bp->finite_count;
  for (int64_t k = 1; !status && (bp->queue.head >= 0 || bp->changed_columns.head >= 0); ++k) {
    // Past the round limit the run goes on only while bounds keep turning
    // finite: such chains have not settled yet.
    if (k > bp->round_limit && (k == 1 || bp->finite_count == finite_at_last_round)) break;
    finite_at_last_round = bp->finite_count;
    while (bp->queue.head >= 0 && !status) {
      int64_t h = list_pop(&bp->queue);
      PropHandler *p = bp->handlers[h];
      // A handler can be retired while it waits in the queue, so its state is tested again when it
      // is popped.
      if (!active(p)) continue;
      // The tightening functions read this index to know which handler to retire on a soft
      // crossing; -1 outside the handler phase turns that off.
      bp->current = h;
      status = p->ops->propagate(p, bp, h, ticks);
    }
    bp->current = -1;
    if (!status) status = column_phase(bp, ticks);
  }
  // A run stopped by the round limit can leave handlers queued. Dropping them makes the next run a
  // full start instead of a partial one.
  list_clear(&bp->changed_columns);
  list_clear(&bp->queue);
  bp->current = -1;
  if (!status) {
    // Retired handlers received no updates after they were switched off, so each is initialised
    // once more against the final bounds to find out whether it still can be met.
    for (int64_t k = 0; k < bp->retired_count; ++k) {
      PropHandler *p = bp->handlers[bp->retired[k]];
      if (p->ops->init(p, bp, ticks)) status = ZRVERR_PRESOLVE_INFEASIBLE;
    }
  }
  return status;
}

// ---------------------------------------------------------------------------
// Changing an engine between runs.

void bndprop_set_base_lower(BoundPropagator *bp, int32_t count, const int32_t *cols, const double *values) {
  // Current bounds stay as they are until the next run resets the engine from the base. That reset
  // also discards tightenings made so far, which may rest on the old base.
  for (int32_t k = 0; k < count; ++k) bp->lower_base[cols[k]] = values[k];
  bp->stale = 1;
}

void bndprop_set_base_upper(BoundPropagator *bp, int32_t count, const int32_t *cols, const double *values) {
  for (int32_t k = 0; k < count; ++k) bp->upper_base[cols[k]] = values[k];
  bp->stale = 1;
}

// Switches a handler off for the current pass but leaves its entries linked, so that a reset can
// bring it back at no linking cost. Returns 1 if it was active, 0 if there was nothing to do.
int bndprop_retire(BoundPropagator *bp, int64_t index) {
  PropHandler *h = bp->handlers[index];
  if (!active(h)) return 0;
  h->kind = -h->kind;
  bp->retired[bp->retired_count++] = index;
  return 1;
}

void bndprop_disable_constraints(BoundPropagator *bp, int64_t count, const int64_t *list) {
  if (count <= 0) return;
  // Retired handlers are made active first; otherwise the loop would skip those on the list, and
  // the next reset would bring them back.
  unretire_all(bp);
  // The fast way counts how many entries each column loses, so a column's list is walked just
  // until those are found. It holds while the disabled handlers are rows with no more entries in
  // total than there are columns; otherwise the lists are swept in full.
  bool fast = true;
  int64_t counted = 0;
  for (int64_t k = 0; k < count; ++k) {
    PropHandler *h = bp->handlers[list[k]];
    if (!active(h)) continue;
    h->kind = -h->kind;
    // Marks that the entries are gone from the column lists, so that enabling links them again.
    h->linked = 0;
    if (h->kind != -BNDPROP_KIND_ROW) {
      fast = false;
      continue;
    }
    PropRow *r = reinterpret_cast<PropRow *>(h);
    if (fast && counted + r->entry_count > bp->column_count) fast = false;
    if (fast) {
      counted += r->entry_count;
      for (int32_t e = 0; e < r->entry_count; ++e) ++bp->column_counter[r->entries[e].col];
    }
  }
  if (fast) {
    // Only the counted columns hold entries to drop.
    for (int32_t j = 0; j < bp->column_count; ++j) {
      int32_t left = bp->column_counter[j];
      PropEntry **p = &bp->column_entries[j];
      while (left > 0 && *p) {
        if (!active(bp->handlers[(*p)->handler])) {
          *p = (*p)->next;
          --left;
        } else {
          p = &(*p)->next;
        }
      }
      bp->column_counter[j] = 0;
    }
  } else {
    unlink_handler_entries(bp, false);
  }
  // Bounds derived from the disabled constraints no longer hold, so the next run must start again
  // from the base.
  bp->stale = 1;
}

void bndprop_enable_constraints(BoundPropagator *bp, int64_t count, const int64_t *list, TickCounter *ticks) {
  for (int64_t k = 0; k < count; ++k) {
    PropHandler *h = bp->handlers[list[k]];
    if (active(h)) continue;
    // A handler that was only retired still has its entries in the lists.
    if (!h->linked) {
      h->ops->link(h, bp, ticks);
      h->linked = 1;
    }
    h->kind = -h->kind;
    // On an engine that is not stale, the handler is initialised from the current bounds and
    // queued, so the next run goes on from there. On a stale one, the coming reset does this work.
    if (!bp->stale) {
      h->ops->init(h, bp, ticks);
      list_push(&bp->queue, list[k]);
    }
  }
  if (!bp->stale) {
    // Handlers that are active again are squeezed out of the retired list in place, keeping the
    // order of the rest. On a stale engine the reset empties the list anyway.
    int64_t kept = 0;
    for (int64_t k = 0; k < bp->retired_count; ++k)
      if (!active(bp->handlers[bp->retired[k]])) bp->retired[kept++] = bp->retired[k];
    bp->retired_count = kept;
  }
}

void bndprop_disable_all(BoundPropagator *bp) {
  unlink_handler_entries(bp, true);
  for (int64_t h = 0; h < bp->handler_count; ++h) {
    PropHandler *p = bp->handlers[h];
    if (active(p)) p->kind = -p->kind;
    p->linked = 0;
  }
  // The list must be emptied, because the next reset would otherwise switch its handlers back on
  // although their entries are unlinked.
  bp->retired_count = 0;
  bp->stale = 1;
}

// ---------------------------------------------------------------------------
// Services for other constraint kinds.

void *bndprop_alloc_block(BoundPropagator *bp, uint64_t size, int *status) {
  // The list node sits in the 16 bytes in front of the memory handed out, so it must fit there.
  // The memory is zeroed and stays on the engine's list until bndprop_free_block or bndprop_free
  // releases it.
  PropBlock *b = static_cast<PropBlock *>(mem_calloc(1, sizeof(PropBlock) + 16 + size));
  if (!b) {
    if (status) *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  b->next = bp->blocks;
  bp->blocks = b;
  if (status) *status = 0;
  return reinterpret_cast<unsigned char *>(b) + 16;
}

void bndprop_free_block(BoundPropagator *bp, void *block) {
  if (!block) return;
  // Steps back over the 16 bytes to the node. The list is searched for it, and a pointer that is
  // not found there is left alone.
  PropBlock *b = reinterpret_cast<PropBlock *>(static_cast<unsigned char *>(block) - 16);
  for (PropBlock **p = &bp->blocks; *p; p = &(*p)->next) {
    if (*p == b) {
      *p = b->next;
      mem_free(&b);
      return;
    }
  }
}

// Returns the position after the filled entry, so calls can be chained along an array. The entry
// is not linked here; bndprop_link_entry does that.
PropGenEntry *bndprop_fill_entry(PropGenEntry *entry, int64_t handler, int64_t col) {
  entry->link.next = nullptr;
  entry->link.handler = handler;
  entry->col = col;
  return entry + 1;
}

void bndprop_link_entry(BoundPropagator *bp, int32_t col, PropEntry *entry) {
  // The list keeps the pointer, not a copy, so the entry must live as long as it is linked.
  entry->next = bp->column_entries[col];
  bp->column_entries[col] = entry;
}

int bndprop_append_handler(BoundPropagator *bp, PropHandler *h) {
  if (bp->handler_count >= bp->handler_capacity) return ZRVERR_NO_MEMORY;
  // Marks the entries as linked, so the caller has to link them itself; bndprop_enable_constraints
  // would skip that step. Entries must carry the index the handler gets here, which is
  // handler_count before the call.
  h->linked = 1;
  bp->handlers[bp->handler_count++] = h;
  return 0;
}

double *bndprop_quad_workspace(BoundPropagator *bp, int *status) {
  if (!bp->quad_workspace) {
    // Six doubles per column, allocated on first use and shared by later callers, who find
    // whatever the previous one left. The loaded problem's column count is preferred over the
    // number loaded so far.
    int32_t n = bp->problem && bp->problem->data ? bp->problem->data->ncols : bp->column_count;
    bp->quad_workspace = static_cast<double *>(mem_calloc(6 * static_cast<uint64_t>(n > 0 ? n : 1), sizeof(double)));
    if (!bp->quad_workspace) {
      if (status) *status = ZRVERR_NO_MEMORY;
      return nullptr;
    }
  }
  if (status) *status = 0;
  return bp->quad_workspace;
}

// ---------------------------------------------------------------------------
// Queries and spare operations.

double bndprop_row_range(const BoundPropagator *bp, int64_t index) {
  const PropHandler *h = bp->handlers[index];
  // A retired or disabled row has a negative kind and also gets 1e40. Infinite contributions are
  // not part of the difference, so the result is a true range only when bndprop_row_infinite_count
  // gives 0.
  if (h->kind != BNDPROP_KIND_ROW) return 1e40;
  const PropRow *r = reinterpret_cast<const PropRow *>(h);
  return r->max_activity - r->min_activity;
}

int32_t bndprop_row_infinite_count(const BoundPropagator *bp, int64_t index) {
  // The kind is not tested, so the index must be that of a row handler, active or not.
  const PropRow *r = reinterpret_cast<const PropRow *>(bp->handlers[index]);
  return r->ninf_min + r->ninf_max;
}

namespace {
// Rates how much shifting a column by step strains its rows; higher is worse. The column's active
// handlers are expected to be rows. A row adds to the score when the shift leaves less room than
// its max_term_range: with minimum activity 4, a shift of 3, right-hand side 10 and max_term_range
// 5, the room is 3 and the row adds 7 - 10 + 5 = 2.
double shift_score(const BoundPropagator *bp, int32_t col, double step) {
  double score = 0;
  for (const PropEntry *e = bp->column_entries[col]; e; e = e->next) {
    const PropHandler *h = bp->handlers[e->handler];
    if (!active(h)) continue;
    const PropRow *r = reinterpret_cast<const PropRow *>(h);
    double a = reinterpret_cast<const PropRowEntry *>(e)->coef * step;
    if (a > 0) {
      double d = r->min_activity + a;
      // A minimum pushed above the maximum leaves the row no room at all, so kInf is added to
      // outweigh ordinary terms.
      if (d > r->max_activity) {
        score += kInf;
      } else if (r->rhs < 1e16 && r->rhs - d < r->max_term_range) {
        score += d - r->rhs + r->max_term_range;
      }
    } else {
      double d = r->max_activity + a;
      if (d < r->min_activity) {
        score += kInf;
      } else if (r->lhs > -1e16 && d - r->lhs < r->max_term_range) {
        score += r->lhs - d + r->max_term_range;
      }
    }
  }
  return score;
}
}  // namespace

double bndprop_shift_up_score(const BoundPropagator *bp, int32_t col, double step) {
  return shift_score(bp, col, step);
}
double bndprop_shift_down_score(const BoundPropagator *bp, int32_t col, double step) {
  return shift_score(bp, col, -step);
}

BoundTrail *bndprop_trail_create(int32_t columns, int *status) {
  BoundTrail *t = static_cast<BoundTrail *>(mem_calloc(1, sizeof(BoundTrail)));
  uint64_t n = static_cast<uint64_t>(columns > 0 ? columns : 1);
  if (t) {
    t->cols = static_cast<int32_t *>(mem_alloc(4 * n));
    t->lower = static_cast<double *>(mem_alloc(8 * n));
    t->upper = static_cast<double *>(mem_alloc(8 * n));
  }
  if (!t || !t->cols || !t->lower || !t->upper) {
    bndprop_trail_free(&t);
    if (status) *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  // The arrays come unset, and kInf is the mark trail_record reads as "not saved yet".
  for (uint64_t j = 0; j < n; ++j) t->lower[j] = kInf;
  if (status) *status = 0;
  return t;
}

void bndprop_trail_free(BoundTrail **ptrail) {
  if (!ptrail || !*ptrail) return;
  mem_free(&(*ptrail)->cols);
  mem_free(&(*ptrail)->lower);
  mem_free(&(*ptrail)->upper);
  mem_free(ptrail);
}

void bndprop_trail_clear(BoundTrail *trail) {
  // Resets just the slots in use, so the cost follows the number of saved columns and not the size
  // of the trail. The engine's bounds are not restored here.
  for (int32_t k = 0; k < trail->count; ++k) trail->lower[trail->cols[k]] = kInf;
  trail->count = 0;
}

int bndprop_attach_trail(BoundPropagator *bp) {
  int st = 0;
  BoundTrail *t = bndprop_trail_create(bp->column_capacity, &st);
  if (!t) return st;
  // The old trail goes only after the new one exists, so a failed allocation leaves the engine
  // with the trail it had. Sizing by capacity leaves room for columns loaded later.
  bndprop_trail_free(&bp->trail);
  bp->trail = t;
  return 0;
}

void bndprop_empty_hook() {}
