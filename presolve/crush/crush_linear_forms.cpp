// Crushing and uncrushing linear forms: a sparse row of coefficients over
// columns with a constant offset, carried between the original and the
// reduced problem by substituting the columns presolve removed.
//
// The coefficients are built in the dense vector of the calling thread's work
// slot, with an index list of the columns touched in order of first
// appearance. A coefficient that cancels during substitution stays as a tiny
// placeholder so that its column is never listed twice; placeholders never
// reach the output. Every path clears what it wrote, so the vector is zero
// between calls.
#include <cmath>

#include "model/edit.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "presolve/postsolve/postsolve_records.h"
#include "presolve/driver/presolve.h"
#include "runtime/channel.h"

namespace {

constexpr double kZero = 1e-13;         // coefficients at most this are zero
// The mark equals the threshold and the test is <=, so a marked entry is non-zero (its column is
// listed) and negligible (it is cancelled) at once.
constexpr double kCrushMark = 1e-13;    // placeholder while crushing
// Far below rounding error, because uncrushing sums onto the mark instead of replacing it: 1e-25 +
// 2 is exactly 2 in a double.
constexpr double kUncrushMark = 1e-25;  // placeholder while uncrushing

inline bool negligible(double v) { return std::fabs(v) <= kZero; }

// Borrows both arrays from a work slot. A column is listed exactly when its F entry is non-zero,
// so add() may be called only for a column whose entry is 0 and with a non-zero value. A second
// listing would send the column to the output twice.
struct Form {
  double *F;
  int32_t *list;
  int32_t n;
  void add(int32_t j, double v) {
    F[j] = v;
    list[n++] = j;
  }
  void clear() {
    // Only listed entries are reset, so the cost follows the size of the form and not the number
    // of columns. An entry written without being listed would leak into the next form.
    for (int32_t k = 0; k < n; ++k) F[list[k]] = 0.0;
    n = 0;
  }
};

// The calling environment's work slot, created on first use.
int take_slot(Environment *env, PresolveData *pd, Form *f) {
  // Without an environment, or with a negative thread number, slot 0 is used. It is the only slot
  // made here on demand; a higher number must already lie below thread_count.
  int32_t k = env ? env->thread_number : 0;
  if (k < 0) k = 0;
  // A record whose slots were released (the working arrays freed after a
  // run, or a re-presolve) makes its first slot again.
  if (k == 0 && (pd->thread_count <= 0 || !pd->slot_dense || !pd->slot_index)) {
    for (int32_t t = 0; t < pd->thread_count; ++t) {
      if (pd->slot_dense) mem_free(&pd->slot_dense[t]);
      if (pd->slot_index) mem_free(&pd->slot_index[t]);
    }
    mem_free(&pd->slot_dense);
    mem_free(&pd->slot_index);
    // The count is zeroed before the new allocations, so a failure leaves a record without slots,
    // which the next call for slot 0 builds again.
    pd->thread_count = 0;
    pd->slot_dense = static_cast<double **>(mem_calloc(1, sizeof(double *)));
    pd->slot_index = static_cast<int32_t **>(mem_calloc(1, sizeof(int32_t *)));
    if (!pd->slot_dense || !pd->slot_index) {
      mem_free(&pd->slot_dense);
      mem_free(&pd->slot_index);
      return ZRVERR_NO_MEMORY;
    }
    pd->thread_count = 1;
  }
  if (k >= pd->thread_count || !pd->slot_dense || !pd->slot_index) return ZRVERR_THREAD_LIMIT;
  // Sized for the larger of capacity and count, plus one: capacity 10 and count 12 give 13
  // entries. The dense vector must start zeroed because 0 means not listed; the index list needs
  // no clearing, since n says how much of it is valid.
  uint64_t cap = static_cast<uint64_t>(pd->col_capacity > pd->col_count ? pd->col_capacity : pd->col_count) + 1;
  if (!pd->slot_dense[k]) pd->slot_dense[k] = static_cast<double *>(mem_calloc(cap, sizeof(double)));
  if (!pd->slot_index[k]) pd->slot_index[k] = static_cast<int32_t *>(mem_alloc(4 * cap));
  if (!pd->slot_dense[k] || !pd->slot_index[k]) return ZRVERR_NO_MEMORY;
  f->F = pd->slot_dense[k];
  f->list = pd->slot_index[k];
  f->n = 0;
  return 0;
}

// The common start of both directions: guards, argument checks and the empty
// form. *done is set when the answer is complete.
int form_start(Environment *env, Problem *lp, bool need_reduced, int32_t count, const int32_t *ind,
               const double *val, int32_t *count_out, double *offset_out, int32_t *ind_out, double *val_out,
               bool *done) {
  *done = false;
  if (int st = crush_guard(lp, (need_reduced ? CRUSH_NEED_REDUCED : 0u) | CRUSH_GUARD_QP | CRUSH_GUARD_DUAL))
    return st;
  // The pointers are checked before the empty form is answered, so even a call with count 0 must
  // pass all six arrays and outputs.
  if (count < 0 || !ind || !val || !count_out || !offset_out || !ind_out || !val_out) return ZRVERR_BAD_ARGUMENT;
  if (count == 0) {
    *offset_out = 0;
    *count_out = 0;
    if (env && env->chan_warning) msg_printf(env->chan_warning, "Warning: form length is zero.\n");
    *done = true;
  }
  return 0;
}

int report_index(Environment *env, int32_t j) {
  if (env && env->chan_error) msg_printf(env->chan_error, err_get_message(env, 1201), static_cast<long long>(j));
  return -1201;
}


// Crushing: A counts the listed columns that are still to be substituted
// (codes -3, -4 and -8).
struct Crusher {
  // A goes up when a pending column gets a real coefficient and down when that coefficient cancels
  // or is substituted. crush_form stops walking records once it reaches 0, so a missed update
  // would end the walk too early or run it needlessly.
  Form f;
  const int32_t *code;
  int64_t A = 0;
  double offset = 0;
  bool pending(int32_t c) const { return code[c] < -2; }
  void add(int32_t c, double p) {
    double &v = f.F[c];
    // A cancelled column takes p in place of the mark, so no residue of 1e-13 stays in the sum.
    // With 2, then -2, then 5, the entry goes 2, mark, 5, and a pending column is counted, dropped
    // and counted again.
    if (v != 0 && negligible(v)) {
      if (!negligible(p)) {
        v = p;
        if (pending(c)) ++A;
      }
    } else if (v != 0) {
      double s = v + p;
      if (negligible(s)) {
        v = kCrushMark;
        if (pending(c)) --A;
      } else {
        v = s;
      }
    } else if (!negligible(p)) {
      f.add(c, p);
      if (pending(c)) ++A;
    }
  }
  // Replaces column g (coefficient h) by e + sum of terms (column, q) / d.
  void substitute(int32_t g, double e, double d, const int32_t *tc, const double *tq, int32_t from, int32_t to) {
    // The terms enter with a minus sign, as when a row is solved for g. With h = 3, e = 2, d = 4
    // and one term q = 8, that column gains -8 * 3 / 4 = -6 and the offset gains 6.
    double h = f.F[g];
    if (negligible(h)) return;
    // The mark, unlike a zero, keeps g on the list, so a later term on g reuses its entry.
    f.F[g] = kCrushMark;
    for (int32_t i = from; i < to; ++i) add(tc[i], -tq[i] * h / d);
    if (pending(g)) --A;
    offset += e * h;
  }
};

// Kinds passed without terms turn their column into a constant. The others solve a stored row for
// its pivot column.
void crush_lp_record(Crusher &c, const PostsolveRecord *r) {
  int32_t n = r->count;
  const int32_t *ind = r->ind;
  const double *val = r->val;
  switch (r->kind) {
    case 3: case 4: case 23: c.substitute(r->index, r->value2, 1, nullptr, nullptr, 0, 0); break;
    case 5: c.substitute(r->index, r->value3, 1, nullptr, nullptr, 0, 0); break;
    case 8: c.substitute(ind[0], r->value1 / val[0], 1, nullptr, nullptr, 0, 0); break;
    // Entry 0 is the pivot, val[2] the right-hand side, and the terms start at 3. With pivot 2,
    // right-hand side 10 and one term 4, the column becomes 5 minus 2 times the other; a
    // coefficient 3 then gives offset 15 and -6 on that other column.
    case 11: case 13: case 14: c.substitute(ind[0], val[2] / val[0], val[0], ind, val, 3, n); break;
    case 12: c.substitute(r->index, 0, 1, nullptr, nullptr, 0, 0); break;
    // The pivot is val[1], and the end of the term range is itself stored in the index array, at n
    // + 2; it is exclusive.
    case 15: case 27: c.substitute(r->index, val[n + 2] / val[1], val[1], ind, val, n + 3, ind[n + 2]); break;
    default: break;
  }
}

// The column equals value plus the sum of its terms, which may include the column itself. With D =
// 3, value 1, own term 4 and another term 2, the column keeps 12, the other gains 6 and the offset
// gains 3.
void crush_mip_record(Crusher &c, const LightPostsolveRecord *r) {
  int32_t k = r->col;
  double D = c.f.F[k];
  if (negligible(D)) return;
  c.f.F[k] = kCrushMark;
  if (r->count >= 1) {
    for (int32_t i = 0; i < r->count; ++i) {
      if (r->ind[i] == k) {
        double v = r->val[i] * D;
        c.f.F[k] = negligible(v) ? kCrushMark : v;
      } else {
        c.add(r->ind[i], r->val[i] * D);
      }
    }
  }
  // A drops only if the column ended up cancelled. One that came back through its own term still
  // has a coefficient and stays counted.
  if (negligible(c.f.F[k]) && c.pending(k)) --c.A;
  c.offset += r->value * D;
}

}  // namespace

int crush_form(Environment *env, Problem *lp, int32_t count, const int32_t *ind, const double *val,
               int32_t *count_out, double *offset_out, int32_t *ind_out, double *val_out, int presolved_index) {
  bool done = false;
  if (int st = form_start(env, lp, false, count, ind, val, count_out, offset_out, ind_out, val_out, &done))
    return st;
  if (done) return 0;
  PresolveData *pd = lp->presolve;
  TickCounter *ticks = env_counter(env);
  Crusher c{};
  int st = take_slot(env, pd, &c.f);
  if (!st) st = crush_get_maps(lp, const_cast<int32_t **>(&c.code), nullptr, ticks);
  if (st) return st;
  bool mip = lp_is_mip(lp) || pd->is_mip;
  int32_t ncols = lp->data->ncols_total;
  // From here errors are held in st and fall through to the clear at the end. An early return
  // would leave coefficients in the shared slot for the next call.
  for (int32_t k = 0; k < count && !st; ++k) {
    int32_t j = ind[k];
    if (j < 0 || j >= ncols || j >= pd->col_count) {
      st = report_index(env, j);
    } else if (!negligible(val[k])) {
      if (c.code[j] == CRUSH_LOST) {
        st = ZRVERR_CANNOT_CRUSH_FORM;
      } else if (c.f.F[j] != 0) {
        // The column was counted in A at its first appearance, so it must not be counted again.
        // Coefficients 3 and then 5 give 5, not 8.
        c.f.F[j] = val[k];  // a column given twice keeps its last coefficient
      } else {
        c.f.add(j, val[k]);
        if (c.pending(j)) ++c.A;
      }
    }
  }
  // A negative count means the record list has not been built yet. It is built only when a form
  // first needs a substitution.
  if (!st && c.A > 0 && pd->crush_form_count < 0)
    st = mip ? presolve_crush_records_mip(pd, ticks) : presolve_crush_records_lp(pd, ticks);
  for (int32_t k = 0; !st && c.A > 0 && k < pd->crush_form_count; ++k) {
    if (mip)
      crush_mip_record(c, reinterpret_cast<const LightPostsolveRecord *>(pd->crush_form_list[k]));
    else
      crush_lp_record(c, pd->crush_form_list[k]);
  }
  int32_t out = 0;
  for (int32_t k = 0; !st && k < c.f.n; ++k) {
    int32_t j = c.f.list[k];
    double g = c.f.F[j];
    if (negligible(g)) continue;
    int32_t code = c.code[j];
    // A column removed at a bound is a constant: coefficient 2 at lower bound 3 adds 6 to the
    // offset and gives no output entry.
    if (code == CRUSH_AT_LOWER) {
      c.offset += g * crush_user_bound(lp, j, true);
      continue;
    }
    if (code == CRUSH_AT_UPPER) {
      c.offset += g * crush_user_bound(lp, j, false);
      continue;
    }
    int32_t m = pd->col_status[j];
    // Original numbering also accepts a column whose status is CRUSH_SELF_TERM. Reduced numbering
    // does not, since such a column has no reduced index to write.
    if ((m < 0 && m != CRUSH_SELF_TERM) || (presolved_index && (m < 0 || (code < 0 && code != CRUSH_SELF_TERM)))) {
      st = ZRVERR_CANNOT_CRUSH_FORM;
      break;
    }
    ind_out[out] = presolved_index ? m : j;
    val_out[out++] = g;
  }
  // The work is charged before the clear, which resets n to 0.
  tick_add(ticks, static_cast<uint64_t>(count) + static_cast<uint64_t>(c.f.n));
  // Clearing also runs after an error. The count and offset outputs are then untouched, but the
  // index and value arrays may be partly written.
  c.f.clear();
  if (st) return st;
  *count_out = out;
  *offset_out = c.offset;
  return 0;
}

int crush_form_original(Environment *env, Problem *lp, int32_t count, const int32_t *ind, const double *val,
                        int32_t *count_out, double *offset_out, int32_t *ind_out, double *val_out) {
  return crush_form(env, lp, count, ind, val, count_out, offset_out, ind_out, val_out, 0);
}

namespace {

void uncrush_add(Form &f, int32_t c, double p) {
  double &v = f.F[c];
  // The threshold kZero applies only to a new column. A listed one, marked or not, takes p by
  // plain addition.
  if (v != 0) {
    double s = v + p;
    v = std::fabs(s) < kUncrushMark ? kUncrushMark : s;
  } else if (!negligible(p)) {
    f.add(c, p);
  }
}

// One record of the uncrush list, newest first.
int uncrush_record(Form &f, const int32_t *code, double &offset, const void *rec, bool mip) {
  int32_t col, form;
  int32_t n;
  double u;
  const int32_t *ind;
  const double *val;
  if (mip) {
    const auto *r = static_cast<const LightPostsolveRecord *>(rec);
    col = r->col, n = r->count, u = r->value, ind = r->ind, val = r->val;
    if (n < 1) return 0;
    form = ind[0] == col ? 0 : ind[0] < 0 ? ind[0] : 1;
  } else {
    const auto *r = static_cast<const PostsolveRecord *>(rec);
    col = r->index, n = r->count, u = r->value1, ind = r->ind, val = r->val;
    // The three LP kinds that matter are mapped to the negative codes used by MIP records, so one
    // switch serves both. Form 1 stands for nothing to undo.
    form = r->kind == PSR_SLACK_COLUMN_LINK ? -5 : r->kind == PSR_DUPLICATE_SHIFTED ? -4
         : r->kind == PSR_DUPLICATE_MERGED ? -3 : 1;
  }
  double M = f.F[col];
  if (negligible(M)) return 0;
  auto list = [&](int32_t c, double q) {
    if (f.F[c] == 0)
      f.add(c, q);
    else
      f.F[c] = q;
  };
  switch (form) {
    case 0: {
      // Solves x = u + v0 x' for x'. With u = 1, v0 = 4 and coefficient 8 on x', the result is 2
      // on x and -2 in the offset.
      double m2 = M / val[0];
      f.F[col] = negligible(m2) ? kUncrushMark : m2;
      offset -= u * m2;
      break;
    }
    case -5:
      for (int32_t i = 1; i < n; ++i) uncrush_add(f, ind[i], val[i] * M);
      f.F[col] = kUncrushMark;
      offset += u * M;
      break;
    case -4: {
      // The reduced column stands for (y - v1) / v2 + x - v0, as crush_x computes it. With M = 6
      // and v = (1, 2, 3), y gets 2, x keeps 6 and the offset drops by 4 + 6 = 10.
      double q = M / val[2];
      if (!negligible(q)) {
        list(ind[2], q);
        offset -= val[1] * q;
      }
      offset -= M * val[0];
      break;
    }
    case -3: {
      double q = M / val[2];
      if (!negligible(q)) list(ind[2], q);
      break;
    }
    case -7:
    // crush_x forms these columns as a product or a quotient, which no linear form over the
    // original columns can express.
    case -6: return ZRVERR_CANNOT_UNCRUSH_FORM;
    default: break;
  }
  return 0;
}

}  // namespace

int uncrush_form(Environment *env, Problem *lp, int32_t count, const int32_t *ind, const double *val,
                 int32_t *count_out, double *offset_out, int32_t *ind_out, double *val_out) {
  bool done = false;
  if (int st = form_start(env, lp, true, count, ind, val, count_out, offset_out, ind_out, val_out, &done)) return st;
  if (done) return 0;
  PresolveData *pd = lp->presolve;
  int32_t rn = pd->reduced->data->ncols;
  // All indices are checked before the slot is taken, so this direct return has nothing to clear.
  for (int32_t k = 0; k < count; ++k)
    if (ind[k] < 0 || ind[k] >= rn) return report_index(env, ind[k]);
  TickCounter *ticks = env_counter(env);
  Form f{};
  int32_t *code = nullptr, *rev = nullptr;
  int st = take_slot(env, pd, &f);
  if (!st) st = crush_get_maps(lp, &code, &rev, ticks);
  if (st) return st;
  bool mip = lp_is_mip(lp) || pd->is_mip;
  int64_t H = 0;
  double offset = 0;
  for (int32_t k = 0; k < count && !st; ++k) {
    if (negligible(val[k])) continue;
    int32_t j = rev[ind[k]];
    if (j < 0) {
      st = ZRVERR_CANNOT_UNCRUSH_FORM;
    } else if (f.F[j] != 0) {
      f.F[j] = val[k];
    } else {
      f.add(j, val[k]);
      // H only decides whether the records are needed. Unlike A in crushing it is never lowered,
      // so the walk covers the whole list.
      if (code[j] == CRUSH_LOST) ++H;
    }
  }
  if (!st && H > 0 && pd->uncrush_form_count < 0)
    st = mip ? presolve_uncrush_records_mip(pd, ticks) : presolve_uncrush_records_lp(pd, ticks);
  // Substitutions are undone only when a listed column stands for others.
  for (int32_t k = 0; !st && H > 0 && k < pd->uncrush_form_count; ++k)
    st = uncrush_record(f, code, offset, pd->uncrush_form_list[k], mip);
  int32_t out = 0;
  for (int32_t k = 0; !st && k < f.n; ++k) {
    int32_t j = f.list[k];
    double g = f.F[j];
    if (negligible(g)) continue;
    // A coefficient still on a lost column, or on one numbered past the original columns, has no
    // place in an original form, so the whole call fails.
    if (code[j] == CRUSH_LOST || j >= pd->orig_col_count) {
      st = ZRVERR_CANNOT_UNCRUSH_FORM;
      break;
    }
    ind_out[out] = j;
    val_out[out++] = g;
  }
  tick_add(ticks, static_cast<uint64_t>(count) + static_cast<uint64_t>(f.n));
  f.clear();
  if (st) return st;
  *count_out = out;
  *offset_out = offset;
  return 0;
}
