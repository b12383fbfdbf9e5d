// The postsolve record walk: one undo operation per record kind, in a table
// indexed by kind, applied from the newest record to the oldest.
//
// Every undo writes x; duals (pi, dj) only when they are wanted (pi or column
// statuses given) and statuses only when column statuses are given. In basis
// mode the statuses are the basis being rebuilt and decide the dual rules; in
// solution mode the rules follow the signs of the reduced costs.
#include <cmath>

#include "presolve/postsolve/unpresolve.h"

namespace {

constexpr double kTol = 1e-10;

using UndoFn = void (*)(const PostsolveRecord *, PostsolveWalk *);

bool duals_wanted(const PostsolveWalk *w) { return w->pi || w->cstat; }
bool basis_mode(const PostsolveWalk *w) { return !w->solution_mode && w->cstat && w->rstat; }

double dj_of(const PostsolveWalk *w, int32_t j) { return w->dj ? w->dj[j] : 0.0; }
void set_dj(PostsolveWalk *w, int32_t j, double v) {
  if (w->dj) w->dj[j] = v;
}
double pi_of(const PostsolveWalk *w, int32_t i) { return w->pi ? w->pi[i] : 0.0; }
void set_pi(PostsolveWalk *w, int32_t i, double v) {
  if (w->pi) w->pi[i] = v;
}
int32_t cstat_of(const PostsolveWalk *w, int32_t j) { return w->cstat ? w->cstat[j] : -1; }
int32_t rstat_of(const PostsolveWalk *w, int32_t i) { return w->rstat ? w->rstat[i] : -1; }
void set_cstat(PostsolveWalk *w, int32_t j, int32_t s) {
  if (w->cstat) w->cstat[j] = s;
}
void set_rstat(PostsolveWalk *w, int32_t i, int32_t s) {
  if (w->rstat) w->rstat[i] = s;
}

// The dual part of a record that tightened a bound of column c is skipped
// when the reduced problem is kept in step with edits, c is kept in it, and
// c's original bound is tighter than the one the record implied.
bool restricted_skip_lower(const PostsolveWalk *w, int32_t c, double implied) {
  return w->restricted && w->col_map && w->col_map[c] >= 0 && w->orig_lb && w->orig_lb[c] > implied + kTol;
}
bool restricted_skip_upper(const PostsolveWalk *w, int32_t c, double implied) {
  return w->restricted && w->col_map && w->col_map[c] >= 0 && w->orig_ub && implied - kTol > w->orig_ub[c];
}

// s c - sum pi_r a_r over the record's pairs.
double column_dj(const PostsolveRecord *r, const PostsolveWalk *w, double cost) {
  double v = w->sense * cost;
  for (int32_t k = 0; k < r->count; ++k) v -= pi_of(w, r->ind[k]) * r->val[k];
  return v;
}

// Kinds 1 and 2: the column at the smallest (upper) or largest (lower) value
// its rows allow, limited by the kept bound. Groups are scanned from the end:
// entries add their terms, a marker (-(row+1), constant) closes the group,
// and the slot before a marker is skipped; entry 0 is never read.
void undo_dominated(const PostsolveRecord *r, PostsolveWalk *w, bool at_min) {
  const int32_t z = r->index;
  double best = at_min ? r->value3 : r->value2;
  int32_t win = -1;
  double sum = 0.0;
  for (int32_t k = r->count - 1; k >= 1; --k) {
    const int32_t i = r->ind[k];
    if (i >= 0) {
      sum += r->val[k] * w->x[i];
      continue;
    }
    const double v = sum + r->val[k];
    const int32_t row = -i - 1;
    set_rstat(w, row, 1);
    if (at_min ? v < best : v > best) {
      best = v;
      win = row;
    }
    sum = 0.0;
    --k;  // the group's slot
  }
  w->x[z] = best;
  if (win < 0) {
    set_cstat(w, z, at_min ? 2 : 0);
  } else {
    set_cstat(w, z, 1);
    set_rstat(w, win, 0);
  }
  w->work += static_cast<uint64_t>(r->count);
}
void undo_1(const PostsolveRecord *r, PostsolveWalk *w) { undo_dominated(r, w, true); }
void undo_2(const PostsolveRecord *r, PostsolveWalk *w) { undo_dominated(r, w, false); }

// Kinds 3, 4, 5: a column removed at a value; its reduced cost from the duals
// of its rows.
void undo_removed_column(const PostsolveRecord *r, PostsolveWalk *w, double value, int32_t status) {
  const int32_t z = r->index;
  w->x[z] = value;
  if (duals_wanted(w)) set_dj(w, z, dj_of(w, z) + column_dj(r, w, r->value1));
  if (status < 0) status = dj_of(w, z) >= -w->epopt ? 0 : 2;
  set_cstat(w, z, status);
  w->work += static_cast<uint64_t>(r->count);
}
void undo_3(const PostsolveRecord *r, PostsolveWalk *w) { undo_removed_column(r, w, r->value2, -1); }
void undo_4(const PostsolveRecord *r, PostsolveWalk *w) { undo_removed_column(r, w, r->value2, 0); }
void undo_5(const PostsolveRecord *r, PostsolveWalk *w) { undo_removed_column(r, w, r->value3, 2); }

// Kinds 6 and 7: a singleton row that gave column c a bound; the row takes
// the column's reduced cost as its dual when the column rests on that bound.
void undo_singleton_bound(const PostsolveRecord *r, PostsolveWalk *w, bool lower) {
  if (!duals_wanted(w)) return;
  const int32_t z = r->index, c = r->ind[0];
  const double a = r->val[0];
  if (lower ? restricted_skip_lower(w, c, r->value2) : restricted_skip_upper(w, c, r->value3)) return;
  const double d = dj_of(w, c);
  const int32_t at = lower ? 0 : 2;
  if (basis_mode(w)) {
    const int32_t s = cstat_of(w, c);
    if (s == at) {
      set_pi(w, z, d / a);
      set_dj(w, c, 0.0);
      set_cstat(w, c, 1);
      set_rstat(w, z, 0);
    } else if (s == 1 || s == 2 - at) {
      set_rstat(w, z, 1);
    }
    return;
  }
  if (lower ? d > 0 : d < 0) {
    set_pi(w, z, d / a);
    set_dj(w, c, 0.0);
  } else if (d == 0.0) {
    set_pi(w, z, 0.0);
  }
}
void undo_6(const PostsolveRecord *r, PostsolveWalk *w) { undo_singleton_bound(r, w, true); }
void undo_7(const PostsolveRecord *r, PostsolveWalk *w) { undo_singleton_bound(r, w, false); }

// Kind 8: an equality singleton row that fixed its column.
void undo_8(const PostsolveRecord *r, PostsolveWalk *w) {
  const int32_t z = r->index, c = r->ind[0];
  const double a = r->val[0];
  w->x[c] = r->value1 / a;
  if (duals_wanted(w)) {
    set_pi(w, z, dj_of(w, c) / a);
    set_dj(w, c, 0.0);
  }
  set_cstat(w, c, 1);
  set_rstat(w, z, 0);
}

// Kinds 9 and 10: a forcing row whose columns were fixed at the bounds that
// put it at its least (9) or greatest (10) activity. The row's dual is the
// extreme ratio d/a over the columns whose reduced cost has the wrong sign.
void undo_forcing(const PostsolveRecord *r, PostsolveWalk *w, bool at_min) {
  const int32_t z = r->index;
  int32_t found = -1;
  double ratio = 0.0;
  if (duals_wanted(w)) {
    for (int32_t k = 0; k < r->count; ++k) {
      const double a = r->val[k], d = dj_of(w, r->ind[k]);
      const bool wrong = at_min ? ((a > 0 && d < 0) || (a < 0 && d > 0)) : ((a < 0 && d < 0) || (a > 0 && d > 0));
      if (!wrong) continue;
      const double q = d / a;
      if (at_min ? q < ratio : q > ratio) {
        ratio = q;
        found = r->ind[k];
      }
    }
    if (found >= 0) {
      set_pi(w, z, ratio);
      for (int32_t k = 0; k < r->count; ++k) set_dj(w, r->ind[k], dj_of(w, r->ind[k]) - ratio * r->val[k]);
    }
  }
  if (w->cstat) {
    for (int32_t k = 0; k < r->count; ++k) {
      const bool positive = r->val[k] > 0;
      set_cstat(w, r->ind[k], positive == at_min ? 0 : 2);
    }
  }
  if (found >= 0) {
    set_cstat(w, found, 1);
    set_rstat(w, z, 0);
  } else {
    set_rstat(w, z, 1);
  }
  w->work += 2 * static_cast<uint64_t>(r->count);
}
void undo_9(const PostsolveRecord *r, PostsolveWalk *w) { undo_forcing(r, w, true); }
void undo_10(const PostsolveRecord *r, PostsolveWalk *w) { undo_forcing(r, w, false); }

// Value of column c = ind[0] defined by its row: (rhs - sum_{k>=3} a_k x_k)/a,
// c itself counted as 0.
void substituted_value(const PostsolveRecord *r, PostsolveWalk *w) {
  const int32_t c = r->ind[0];
  double sum = 0.0;
  for (int32_t k = 3; k < r->count; ++k)
    if (r->ind[k] != c) sum += r->val[k] * w->x[r->ind[k]];
  w->x[c] = (r->val[2] - sum) / r->val[0];
  w->work += static_cast<uint64_t>(r->count);
}

// Kind 11: an implied-free column singleton substituted out through its row.
void undo_11(const PostsolveRecord *r, PostsolveWalk *w) {
  substituted_value(r, w);
  const int32_t z = r->index, c = r->ind[0];
  if (duals_wanted(w)) {
    set_pi(w, z, r->val[1] / r->val[0]);
    set_dj(w, c, 0.0);
  }
  set_cstat(w, c, 1);
  set_rstat(w, z, 0);
}

// Kind 12: an empty free column removed at 0.
void undo_12(const PostsolveRecord *r, PostsolveWalk *w) {
  const int32_t z = r->index;
  w->x[z] = 0.0;
  if (duals_wanted(w)) set_dj(w, z, column_dj(r, w, r->value1));
  set_cstat(w, z, 3);
  w->work += static_cast<uint64_t>(r->count);
}

// Kinds 13 and 14: the slack column singleton of an equality row; the row's
// dual moves by the column's cost, and the column takes the row's status
// (reversed for 14) when it has none.
void undo_slack_singleton(const PostsolveRecord *r, PostsolveWalk *w, bool reversed) {
  substituted_value(r, w);
  const int32_t z = r->index, c = r->ind[0];
  const double a = r->val[0];
  if (duals_wanted(w)) {
    set_pi(w, z, pi_of(w, z) + r->val[1] / a);
    set_dj(w, c, r->val[1] - pi_of(w, z) * a);
  }
  if (w->cstat && w->rstat) {
    if (w->cstat[c] < 0) w->cstat[c] = reversed ? 2 - w->rstat[z] : w->rstat[z];
    w->rstat[z] = 0;
  }
}
void undo_13(const PostsolveRecord *r, PostsolveWalk *w) { undo_slack_singleton(r, w, false); }
void undo_14(const PostsolveRecord *r, PostsolveWalk *w) { undo_slack_singleton(r, w, true); }

// Kinds 15 and 27: column Z substituted out by the aggregator through row
// ind[1]. Pairs: (-1, cost), (row, pivot), Z's other rows, (end E, rhs), the
// row's other columns up to E.
void undo_aggregated(const PostsolveRecord *r, PostsolveWalk *w, bool inequality) {
  const int32_t z = r->index, row = r->ind[1], n = r->count;
  const double a = r->val[1];
  const int32_t end = r->ind[n + 2];
  double sum = 0.0;
  for (int32_t k = n + 3; k < end; ++k) sum += r->val[k] * w->x[r->ind[k]];
  const bool was_basic = cstat_of(w, z) == 1;
  w->x[z] = (r->val[n + 2] - sum) / a;
  if (duals_wanted(w)) {
    double p = w->sense * r->val[0];
    for (int32_t k = 2; k < n + 2; ++k) p -= r->val[k] * pi_of(w, r->ind[k]);
    set_pi(w, row, p / a);
    set_dj(w, z, 0.0);
  }
  set_rstat(w, row, inequality && was_basic ? 1 : 0);
  set_cstat(w, z, 1);
  w->work += static_cast<uint64_t>(end > 0 ? end : 0);
}
void undo_15(const PostsolveRecord *r, PostsolveWalk *w) { undo_aggregated(r, w, false); }
void undo_27(const PostsolveRecord *r, PostsolveWalk *w) { undo_aggregated(r, w, true); }

// Kinds 16, 17, 18: a doubleton equation a x_c + b x_e = rhs through which e
// was eliminated, c receiving the bounds implied by e's (lower 16, upper 17,
// both 18).
void undo_doubleton(const PostsolveRecord *r, PostsolveWalk *w) {
  const int32_t z = r->index, c = r->ind[0], e = r->ind[1];
  const double a = r->val[0], b = r->val[1];
  w->x[e] = (r->val[2] - a * w->x[c]) / b;
  if (!duals_wanted(w)) return;
  const int kind = r->kind;
  const double d = dj_of(w, c);
  const int32_t cs = cstat_of(w, c);
  const bool basis = basis_mode(w);
  bool lower_test = kind == PSR_DOUBLETON_LOWER;
  if (kind == PSR_DOUBLETON_BOTH) lower_test = cs == 0 || (!basis && d >= 0);
  const bool skip =
      lower_test ? restricted_skip_lower(w, c, r->value2) : restricted_skip_upper(w, c, r->value3);
  bool applies = false;
  if (!skip) {
    if (basis)
      applies = (cs == 0 && kind != PSR_DOUBLETON_UPPER) || (cs == 2 && kind != PSR_DOUBLETON_LOWER);
    else
      applies = (kind == PSR_DOUBLETON_LOWER && d >= 0) || (kind == PSR_DOUBLETON_UPPER && d <= 0) ||
                (kind == PSR_DOUBLETON_BOTH && d != 0);
  }
  if (applies) {
    set_pi(w, z, pi_of(w, z) + d / a);
    set_dj(w, e, -b * d / a);
    set_dj(w, c, 0.0);
  }
  if (!basis) return;
  // The eliminated row is an equality: it leaves the basis in both cases.
  // When c rests on a bound the row implied, c enters and e takes the bound
  // of its own that put c there; otherwise e enters.
  set_rstat(w, z, 0);
  if (!applies) {
    set_cstat(w, e, 1);
    return;
  }
  set_cstat(w, c, 1);
  const double de = dj_of(w, e);
  int32_t es;
  if (w->dual_feasible && de < -w->epopt) es = 2;
  else if (w->dual_feasible && de > w->epopt) es = 0;
  else if (cs == 2) es = a * b > 0 ? 0 : 2;
  else es = a * b < 0 ? 0 : 2;
  set_cstat(w, e, es);
}

// Kinds 19 and 21: column f = ind[2] merged into Z with factor k = val[2];
// (val[0], ind[0]) and (val[1], ind[1]) the rest value and status of Z and f.
void undo_19(const PostsolveRecord *r, PostsolveWalk *w) {
  const int32_t z = r->index, f = r->ind[2];
  const double k = r->val[2];
  const double v = w->x[z];
  const bool basis = basis_mode(w);
  if (basis && w->cstat[z] == 3) {
    w->x[z] = r->val[0];
    w->x[f] = r->val[1];
    w->cstat[z] = r->ind[0];
    w->cstat[f] = r->ind[1];
  } else if ((v >= 0 && r->ind[0] == 0) || (v < 0 && r->ind[0] == 2)) {
    w->x[f] = r->val[1];
    w->x[z] = r->val[0] + v;
    if (basis) w->cstat[f] = r->ind[1];
  } else {
    w->x[f] = v * k + r->val[1];
    w->x[z] = r->val[0];
    if (basis) {
      w->cstat[f] = w->cstat[z];
      w->cstat[z] = r->ind[0];
    }
  }
  if (duals_wanted(w)) set_dj(w, f, dj_of(w, z) / k);
}

void undo_21(const PostsolveRecord *r, PostsolveWalk *w) {
  const int32_t z = r->index, e = r->ind[2];
  const double k = r->val[2];
  const double v = w->x[z], sigma = k > 0 ? 1.0 : -1.0;
  const bool basis = basis_mode(w);
  if ((r->val[1] / k + r->val[0]) * sigma >= v * sigma) {
    w->x[e] = r->val[1];
    w->x[z] = v - r->val[1] / k;
    if (basis) w->cstat[e] = r->ind[1];
  } else {
    w->x[e] = k * (v - r->val[0]);
    w->x[z] = r->val[0];
    if (basis) {
      const int32_t s = w->cstat[z];
      w->cstat[e] = (k <= 0 && s != 3) ? 2 - s : s;
      w->cstat[z] = r->ind[0];
    }
  }
  if (duals_wanted(w)) set_dj(w, e, dj_of(w, z) / k);
}

// Kind 20: a singleton column with a zero bound (driver); it may take its
// row's slack.
void undo_20(const PostsolveRecord *r, PostsolveWalk *w) {
  const int32_t z = r->index, row = r->ind[0];
  const double a = r->val[0];
  const double d = w->sense * r->value1 - (duals_wanted(w) ? pi_of(w, row) * a : 0.0);
  if (duals_wanted(w)) set_dj(w, z, d);
  const bool basis = basis_mode(w);
  const int32_t rs = rstat_of(w, row);
  const bool row_free = rs == 1 || rs == 3;
  if (w->slack) {
    const double q = w->slack[row] / a;
    bool take;
    if (basis) take = row_free && std::fabs(d) <= w->epopt;
    else take = (r->value2 <= -1e20 && q < 0) || (r->value3 >= 1e20 && q > 0);
    if (take) {
      w->x[z] = q;
      w->slack[row] = 0.0;
    }
  }
  if (!basis) return;
  if (row_free) {
    if (d < -w->epopt) {
      w->cstat[z] = 2;
    } else if (d > w->epopt) {
      w->cstat[z] = 0;
    } else {
      w->cstat[z] = rs;
      w->rstat[row] = 0;
    }
  } else {
    w->cstat[z] = r->value2 <= -1e20 ? 2 : 0;
  }
}

// Kind 22: row ind[2] removed as parallel to the kept row Z (made an
// equality); the dual moves back when it has the wrong sign for Z's own sense.
void undo_22(const PostsolveRecord *r, PostsolveWalk *w) {
  if (!duals_wanted(w)) return;
  const int32_t z = r->index, removed = r->ind[2];
  const bool basis = basis_mode(w);
  if (basis && w->rstat[z] == 1) return;
  const char sense = static_cast<char>(r->ind[0] & 0xff);
  const double p = pi_of(w, z);
  if ((sense == 'L' && p > w->epopt) || (sense == 'G' && p < -w->epopt)) {
    set_pi(w, removed, p * r->val[2]);
    set_pi(w, z, 0.0);
    if (w->rstat) {
      w->rstat[removed] = w->rstat[z];
      w->rstat[z] = 1;
    }
  }
}

// Kind 23: a column of a separable quadratic objective fixed at its minimiser.
void undo_23(const PostsolveRecord *r, PostsolveWalk *w) {
  const int32_t z = r->index;
  w->x[z] = r->value2;
  const double d = w->sense * r->value1;
  if (duals_wanted(w)) {
    set_dj(w, z, d);
    w->inexact_duals = 1;
  }
  set_cstat(w, z, d > 0 ? 0 : d < 0 ? 2 : 1);
}

// Kind 24: quadratic terms of a removed column.
void undo_24(const PostsolveRecord *r, PostsolveWalk *w) {
  if (!duals_wanted(w)) return;
  double s = 0.0;
  for (int32_t k = 0; k < r->count; ++k) s += r->val[k] * w->x[r->ind[k]];
  set_dj(w, r->index, w->sense * s);
  w->inexact_duals = 1;
}

// Kind 25: a range column linked to its row: a basic column makes the row basic.
void undo_25(const PostsolveRecord *r, PostsolveWalk *w) {
  if (!basis_mode(w)) return;
  if (w->cstat[r->index] == 1 && r->count > 0 && r->ind[0] >= 0) w->rstat[r->ind[0]] = 1;
}

// An index of a record that may name a column or row past the working
// problem lies within the walk's vectors (when their length is told).
bool within(int64_t i, int64_t room) { return i >= 0 && (room <= 0 || i < room); }

// Kind 26 outside the cone mode: x = v + x' or x = v - x'; a reflected
// column's reduced cost changes sign with it.
void undo_26(const PostsolveRecord *r, PostsolveWalk *w) {
  const int32_t j = r->index >= 0 ? r->index : -r->index - 1;
  if (!within(j, w->col_room)) {
    w->inexact_duals = 1;
    return;
  }
  if (r->index >= 0) {
    w->x[j] += r->value1;
    return;
  }
  w->x[j] = r->value1 - w->x[j];
  if (duals_wanted(w)) set_dj(w, j, -dj_of(w, j));
}

// Kind 28 outside the cone mode: a bound of column Z (or complemented) held
// by the row ind[0] (or -ind[0]-1): the row's dual is the bound's reduced
// cost. The row has the single entry 1 on the column.
void undo_28(const PostsolveRecord *r, PostsolveWalk *w) {
  if (!duals_wanted(w) || r->count < 1) return;
  const int32_t j = r->index >= 0 ? r->index : -r->index - 1;
  const int32_t row = r->ind[0] >= 0 ? r->ind[0] : -r->ind[0] - 1;
  if (!within(j, w->col_room) || !within(row, w->row_room)) {
    w->inexact_duals = 1;
    return;
  }
  set_dj(w, j, dj_of(w, j) + pi_of(w, row));
}

// Kinds whose effect belongs to the duals of quadratic constraints only.
void undo_nothing(const PostsolveRecord *, PostsolveWalk *) {}

void undo_43(const PostsolveRecord *r, PostsolveWalk *w) { postsolve_undo_row_combination(r, w); }

// Index = kind; entry 0 is unused.
const UndoFn kUndo[PSR_KIND_LAST + 1] = {
    nullptr,      undo_1,       undo_2,       undo_3,       undo_4,       undo_5,       undo_6,
    undo_7,       undo_8,       undo_9,       undo_10,      undo_11,      undo_12,      undo_13,
    undo_14,      undo_15,      undo_doubleton, undo_doubleton, undo_doubleton, undo_19, undo_20,
    undo_21,      undo_22,      undo_23,      undo_24,      undo_25,      undo_26,      undo_27,
    undo_28,      undo_nothing, undo_nothing, undo_nothing, undo_nothing, undo_nothing, undo_nothing,
    undo_nothing, undo_nothing, undo_nothing, undo_nothing, undo_nothing, undo_nothing, undo_nothing,
    undo_nothing, undo_43,
};

}  // namespace


void postsolve_undo_plain(const PostsolveRecord *r, PostsolveWalk *w) {
  if (r->kind >= 1 && r->kind <= PSR_KIND_LAST) kUndo[r->kind](r, w);
}

void postsolve_undo_primal(const PostsolveRecord *r, PostsolveWalk *w) {
  if (r->kind < 1 || r->kind > PSR_KIND_LAST) return;
  PostsolveWalk primal = *w;
  primal.pi = nullptr;
  primal.dj = nullptr;
  primal.cstat = nullptr;
  primal.rstat = nullptr;
  primal.solution_mode = 1;
  primal.cone = nullptr;
  kUndo[r->kind](r, &primal);
  w->work = primal.work;
}

void postsolve_walk(const PostsolveRecord *head, PostsolveWalk *w) {
  const PostsolveRecord *newer = nullptr;
  for (const PostsolveRecord *r = head; r; newer = r, r = r->next) {
    w->work += 1;
    if (r->kind < 1 || r->kind > PSR_KIND_LAST) {
      w->inexact_duals = 1;
      continue;
    }
    if (w->cone) {
      w->cone->predecessor = newer;
      if (postsolve_cone_undo(r, w)) {
        if (w->cone->status) return;
        continue;
      }
    }
    kUndo[r->kind](r, w);
  }
}
