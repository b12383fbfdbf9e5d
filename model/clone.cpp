// Cloning, clean-up of small values, type update helpers, random permutation
// and perturbation of a problem.
#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "model/attached.h"
#include "model/cache.h"
#include "model/edit.h"
#include "model/extrarows.h"
#include "model/glue.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "model/qcdata.h"
#include "runtime/nameset.h"
#include "runtime/param_overlay.h"

namespace {

// Copies the model of source into target (user columns; ranges rebuilt).
int copy_model(Environment *env, Problem *target, Problem *source) {
  const LpData *s = source->data;
  std::vector<const char *> cn, rn;
  // The pointer vectors are filled only when the source has names. Otherwise null is passed on,
  // and chg_copylp then frees whatever names the target had.
  if (s->colname)
    for (int32_t j = 0; j < s->ncols; ++j) cn.push_back(s->colname[j]);
  if (s->rowname)
    for (int32_t i = 0; i < s->nrows; ++i) rn.push_back(s->rowname[i]);
  return chg_copylp(env, target, s->ncols, s->nrows, s->objsense, s->obj, s->rhs, s->sense, s->matbeg, s->matcnt,
                    s->matind, s->matval, s->lb, s->ub, s->rngval, s->colname ? cn.data() : nullptr,
                    s->rowname ? rn.data() : nullptr);
}

// Gives the target its own copy of the source's scale factors. The arrays follow the target's
// capacities, which may differ from the source's, and an unscaled source leaves the target
// untouched.
int copy_scaling(Environment *env, Problem *target, const Problem *source) {
  if (!lp_is_scaled(source)) return 0;
  LpData *t = target->data;
  const LpData *s = source->data;
  t->rowscale_store = static_cast<double *>(mem_alloc(8 * static_cast<uint64_t>(t->rowcap) + 8));
  t->colscale_store = static_cast<double *>(mem_alloc(8 * static_cast<uint64_t>(t->colcap) + 8));
  // Either allocation may fail alone, so both are released and the target never holds one factor
  // array without the other.
  if (!t->rowscale_store || !t->colscale_store) {
    mem_free(&t->rowscale_store);
    mem_free(&t->colscale_store);
    return ZRVERR_NO_MEMORY;
  }
  // Slots beyond the source's capacity get the neutral factor 1.0. With a source capacity of 3 and
  // a target capacity of 5, entries 3 and 4 become 1.0.
  for (int32_t i = 0; i < t->rowcap; ++i) t->rowscale_store[i] = i < s->rowcap ? s->rowscale_store[i] : 1.0;
  for (int32_t j = 0; j < t->colcap; ++j) t->colscale_store[j] = j < s->colcap ? s->colscale_store[j] : 1.0;
  // The working pointers and the mode are set only once both stores are filled, so a failed
  // allocation never leaves the target marked as scaled.
  t->rowscale = t->rowscale_store;
  t->colscale = t->colscale_store;
  t->scale_mode = s->scale_mode;
  tick_add(lp_ticks(env), static_cast<uint64_t>(t->rowcap + t->colcap));
  return 0;
}

}  // namespace

int lp_copy_model_exact(Environment *env, Problem *target, Problem *source) {
  // Copies get capacities without growth room.
  ParamRunScope copying(env);
  // The scope object must outlive the call to copy_model, since the reserve parameters have to be
  // zero while chg_copylp sizes the arrays.
  copying.set(kParamRowReserve, 0);
  copying.set(kParamColReserve, 0);
  copying.set(kParamNzReserve, int64_t{0});
  return copy_model(env, target, source);
}

// Builds the clone in stages: the linear model first, then objective name, mixed-integer parts,
// scaling and attached records. Each stage writes into what the earlier ones set up, so the order
// matters. On success the caller owns the result; on failure the partial clone is freed, null is
// returned and the reason is left in status.
Problem *lp_clone_full(Environment *env, Problem *source, int *status) {
  int dummy;
  if (!status) status = &dummy;
  int st = env_check(env, nullptr);
  // Code 1804 is the one nonzero result that does not stop the clone.
  if (st && st != 1804) {
    *status = st;
    return nullptr;
  }
  if (!lp_is_valid(source)) {
    *status = ZRVERR_NO_PROBLEM;
    return nullptr;
  }
  // Pending changes are applied to the source first because the stages below read its arrays
  // directly. The source is therefore not strictly read-only here.
  if ((st = lp_flush_pending(env, source))) {
    *status = st;
    return nullptr;
  }
  Problem *clone = lp_create_named(env, &st, source->data->name);
  if (!clone) {
    *status = st;
    return nullptr;
  }
  if ((st = lp_copy_model_exact(env, clone, source))) goto fail;
  // chg_copylp resets the offset to zero, so this has to come after the model copy.
  clone->data->objoffset = source->data->objoffset;
  if ((st = chg_copy_objname(env, clone, source->data->objname))) goto fail;
  if ((st = mipdata_clone_mip_parts(env, clone, source))) goto fail;
  // The copied arrays hold the source's scaled values; the clone takes the
  // same factors and is scaled too.
  if ((st = copy_scaling(env, clone, source))) goto fail;
  // The records carry their owners' parts over (the quadratic objective and
  // constraints and their sub-problems among them). A quadratic objective no
  // record copied would leave a clone without it: refused.
  if ((st = lp_records_clone(env, clone, source))) goto fail;
  if (source->qp && !clone->qp) {
    st = ZRVERR_UNSUPPORTED;
    goto fail;
  }
  // The copies above count as changes; the clone itself was never solved.
  clone->solstat = -1;
  // Set after all copying, because chg_copylp works out a type of its own. Node types are carried
  // over as they are; lp_clone is the variant that turns them into plain ones.
  clone->probtype = source->probtype;
  // Only the kinds 2 and 4 survive cloning; any other kind becomes 0.
  clone->copy_kind = (source->copy_kind == 2 || source->copy_kind == 4) ? source->copy_kind : 0;
  *status = 0;
  return clone;
fail:
  lp_free(env, &clone);
  *status = st;
  return nullptr;
}

// Same as lp_clone_full, except that a node type becomes its ordinary counterpart: a clone of a
// PROBTYPE_NODEQP problem is a PROBTYPE_QP one. Error reporting is left to lp_clone_full, so a
// null result passes straight through.
Problem *lp_clone(Environment *env, Problem *source, int *status) {
  Problem *c = lp_clone_full(env, source, status);
  if (c) {
    if (c->probtype == PROBTYPE_NODELP) c->probtype = PROBTYPE_LP;
    else if (c->probtype == PROBTYPE_NODEQP) c->probtype = PROBTYPE_QP;
    else if (c->probtype == PROBTYPE_NODEQCP) c->probtype = PROBTYPE_QCP;
  }
  return c;
}

// Adds the start and, where possible, the last simplex solution to a full clone. Failing to fit
// the solution is no error: the copy is then returned with solstat still -1. Only a nonzero status
// from one of the steps frees the copy.
Problem *mip_clone_problem(Environment *env, Problem *source, int *status) {
  int dummy;
  if (!status) status = &dummy;
  Problem *copy = lp_clone_full(env, source, status);
  if (!copy) return nullptr;
  int st = 0;
  const SolutionRecord *s = source->solution;
  LpData *t = copy->data;
  const LpData *d = source->data;
  if (lp_has_start(source)) st = lp_copy_start(env, source, copy);
  // The copy is flushed before its column counts are compared with the source's below.
  if (!st) st = lp_flush_pending(env, copy);
  if (!st && s && s->head && s->status_all) {
    // Unit columns appended by the source's last run belong to its basis;
    // without room for them the copy keeps only the start record.
    bool units = true;
    if (d->ref_cols > t->ref_cols) {
      // The lists are built only when the copy has no valid ones, as the loop below writes into
      // them by index.
      if (!t->ineq_lists_valid && lp_build_ineq_lists(copy, lp_ticks(env)) != 0) units = false;
      // List positions count from ncols_total. With 10 total columns in both, ncols_slack 12 in
      // the copy and ref_cols 15 in the source, first is 2 and last is 5, so entries 2, 3 and 4
      // are taken over.
      const int32_t first = t->ncols_slack - t->ncols_total, last = d->ref_cols - d->ncols_total;
      if (!units || last > t->rowcap || !t->ineq_rows || !t->ineq_coef || !d->ineq_rows || !d->ineq_coef) {
        units = false;
      } else {
        for (int32_t k = first; k < last; ++k) {
          t->ineq_rows[k] = d->ineq_rows[k];
          t->ineq_coef[k] = d->ineq_coef[k];
        }
        // Raising ref_cols makes the equality test below succeed; without it the solution would be
        // skipped.
        t->ref_cols = d->ref_cols;
      }
    }
    // The basis arrays are indexed by column, so they are copied only when both problems count the
    // same reference columns.
    if (units && t->ref_cols == d->ref_cols) {
      st = lp_solution_replace(copy, s->method, lp_ticks(env));
      if (!st) {
        // The larger count is used so that slack columns and appended unit columns are both
        // covered: 15 and 12 give 15.
        const int32_t cols = d->ref_cols > d->ncols_slack ? d->ref_cols : d->ncols_slack;
        lp_solution_copy_simplex(copy->solution, s, d->nrows, cols, lp_ticks(env));
        // The status is taken over only together with the solution it describes.
        copy->solstat = source->solstat;
      }
    }
  }
  if (st) {
    lp_free(env, &copy);
    *status = st;
    return nullptr;
  }
  *status = 0;
  return copy;
}

// ---------------------------------------------------------------------------
// Clean-up of small values.
void sparse_drop_small(int32_t *count, double *values, int32_t *indices, TickCounter *ticks, double eps) {
  // Compacts one sparse vector in place, keeping the order of the remaining entries. With eps
  // 1e-10, values 5, 1e-12, 3 become 5, 3 and the count drops from 3 to 2. A NaN value compares
  // false and is therefore kept.
  if (eps <= 0) return;
  int32_t n = *count, k = 0;
  while (k < n && !(std::fabs(values[k]) < eps)) ++k;
  // Nothing is small enough to drop, so the arrays stay unwritten and no ticks are charged.
  if (k == n) return;
  int32_t w = k;
  for (int32_t p = k + 1; p < n; ++p) {
    if (std::fabs(values[p]) < eps) continue;
    // The write position w stays behind the read position p, so no entry is overwritten before it
    // has been read.
    values[w] = values[p];
    indices[w++] = indices[p];
  }
  *count = w;
  tick_add(ticks, static_cast<uint64_t>(n));
}

int lp_cleanup(Environment *env, Problem *lp, double eps) {
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  // Written as a negation so that a NaN tolerance also ends here. The flush above has happened by
  // then, even for a zero tolerance.
  if (!(eps > 0)) return 0;
  // Results that depend on the old coefficients are invalidated before any array is altered.
  lp_invalidate_for_change(env, lp, 35);
  lp_invalidate_for_change(env, lp, 6);
  LpData *d = lp->data;
  TickCounter *ticks = lp_ticks(env);
  for (int32_t j = 0; j < d->ncols; ++j) {
    // Each column shrinks within its own room while matbeg stays put, so matend must be
    // recomputed. A column beginning at 10 with 4 entries, one of them dropped, ends at 13 and
    // leaves slot 13 unused.
    sparse_drop_small(&d->matcnt[j], d->matval + d->matbeg[j], d->matind + d->matbeg[j], ticks, eps);
    d->matend[j] = d->matbeg[j] + d->matcnt[j];
  }
  // Dense vectors keep their length, so small entries are set to zero instead of being removed. A
  // null vector, such as rngval in a model without ranges, is skipped.
  auto zero_small = [eps](double *v, int32_t n) {
    for (int32_t k = 0; v && k < n; ++k)
      if (std::fabs(v[k]) < eps) v[k] = 0.0;
  };
  zero_small(d->obj, d->ncols);
  zero_small(d->ub, d->ncols);
  zero_small(d->lb, d->ncols);
  zero_small(d->rhs, d->nrows);
  zero_small(d->rngval, d->nrows);
  if (d->user_cuts) extrarows_cleanup(d->user_cuts, ticks, eps);
  if (d->lazy_cons) extrarows_cleanup(d->lazy_cons, ticks, eps);
  // The records' own coefficients (the quadratic ones among them).
  RecordEdit cleanup{.kind = REC_EDIT_CLEANUP, .value = eps, .ticks = ticks};
  return lp_records_edit(env, lp, &cleanup);
}

// Works out once whether all rows are equalities with right-hand sides of 0, 1 or -1 and all
// coefficients are 1 or -1. The verdict is kept in unit_equality: -1 means not yet examined, 0 no,
// 1 yes with some nonzero right-hand side, 2 yes with only zeros.
void lp_detect_unit_equality(Problem *lp) {
  LpData *d = lp->data;
  if (d->unit_equality != -1) return;
  // Storing 0 first lets each early return below stand for a negative verdict.
  d->unit_equality = 0;
  if (d->ctype || lp->heur_record || lp->qp || lp_has_qc_data(lp) || d->scale_mode >= 0 || d->nrows == 0) return;
  bool some_zero = false, some_one = false;
  for (int32_t i = 0; i < d->nrows; ++i) {
    double b = d->rhs[i];
    if (d->sense[i] != 'E') return;
    if (b == 0.0) some_zero = true;
    else if (std::fabs(b) == 1.0) some_one = true;
    else return;
  }
  // At least one zero right-hand side is required. Sides 0, 1, -1 can lead to verdict 1 and sides
  // 0, 0 to verdict 2, but 1, 1 stays at 0.
  if (!some_zero) return;
  for (int32_t j = 0; j < d->ncols; ++j)
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k)
      if (std::fabs(d->matval[k]) != 1.0) return;
  d->unit_equality = some_one ? 1 : 2;
}

// ---------------------------------------------------------------------------
// Random permutation and perturbation.

namespace {

// The record holding the quadratic constraints, detached from the problem
// while its model is copied anew and attached again afterwards, told the
// new order of the columns when there is one. Released when it cannot be
// attached again.
struct QcAside {
  Environment *env;
  Problem *lp;
  // A null ops means that nothing is held, either because no record was found or because it was
  // already given back.
  const AttachedRecordOps *ops = nullptr;
  void *data = nullptr;
  QcAside(Environment *e, Problem *p) : env(e), lp(p) {
    for (AttachedRecord *r = p->records; r; r = r->next)
      if (r->ops->ask && r->ops->ask(p, r, &kAskQcData, nullptr)) {
        // The operations and data are saved before the detach, and the loop ends right after it,
        // so the detached record is not used again.
        ops = r->ops;
        data = r->data;
        lp_record_detach(p, r);
        break;
      }
  }
  int put_back(const int32_t *order) {
    if (!ops) return 0;
    const AttachedRecordOps *o = ops;
    // Cleared before anything else so that the data is handed back once only; a later call,
    // including the one from the destructor, does nothing.
    ops = nullptr;
    AttachedRecord *r = lp_record_attach(lp, o, data);
    if (!r) {
      // The release callback expects a record, so a temporary one on the stack carries the data.
      // The problem has lost its quadratic constraints by then, hence the type update that
      // follows.
      AttachedRecord lost{.next = nullptr, .ops = o, .data = data};
      if (o->release) o->release(env, lp, &lost, lp_ticks(env));
      lp_update_type(lp);
      return ZRVERR_NO_MEMORY;
    }
    int st = 0;
    // The order maps an old column index to its new one. Null means that the columns did not move.
    if (order) {
      const RecordEdit moved{.kind = REC_EDIT_COLS_PERMUTED, .ccnt = lp->data->ncols, .indices = order,
                             .ticks = lp_ticks(env)};
      st = lp_records_edit(env, lp, &moved);
    }
    lp_update_type(lp);
    return st;
  }
  // Covers returns taken before an explicit put_back; the columns are then taken as unmoved.
  ~QcAside() { put_back(nullptr); }
};

}  // namespace

// Gathers the model in shuffled order into local arrays, replaces the model through chg_copylp,
// then restores what that call drops, with column indices renumbered. The order depends on the
// seed parameter, so equal seeds and sizes give equal permutations. The pointer d is used on both
// sides of the copy, so the LpData object must remain the same one.
int lp_random_permute(Environment *env, Problem *lp) {
  LpData *d = lp->data;
  if (d->nrows == 0 || d->ncols == 0) return 0;
  // The arrays are handed to chg_copylp as plain model values, so scale factors must be taken out
  // first.
  if (lp_is_valid(lp) && lp_is_scaled(lp)) lp_unscale(env, lp);
  if (lp_general_constraint_count(lp, 7, 26) > 0) {
    msg_printf(mdl_warning(env), "Warning: cannot permute problem with general constraints.\n");
    return 0;
  }
  // Parts kept by other subsystems are not rearranged here; a problem holding
  // them is left as it is rather than permuted in part.
  if (lp->qp) return ZRVERR_UNSUPPORTED;
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  const int32_t n = d->ncols, m = d->nrows;
  // The indicator constraints are read back before the copy and added again
  // over the permuted columns after it.
  const int32_t nind = ind_get_count(env, lp);
  std::vector<int32_t> icol(nind), icompl(nind), itype(nind), iind;
  std::vector<double> irhs(nind), ival;
  std::vector<char> isense(nind);
  std::vector<int64_t> ibeg(static_cast<size_t>(nind) + 1, 0);
  std::vector<std::string> iname;
  const bool inamed = nind > 0 && ind_has_names(lp);
  for (int32_t i = 0; i < nind; ++i) {
    int32_t nz = 0, surplus = 0;
    // This first call offers no space and only asks for the length, which comes back as a negative
    // surplus. A surplus of -3 makes room for 4 entries; the spare one keeps the pointers valid
    // for an empty row and is cut off again by the later resize.
    ind_get_indicator(env, lp, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, &surplus, nullptr, i);
    const size_t at = iind.size();
    iind.resize(at + static_cast<size_t>(-surplus) + 1);
    ival.resize(iind.size());
    st = ind_get_indicator(env, lp, &icol[i], &icompl[i], &nz, &irhs[i], &isense[i], iind.data() + at,
                           ival.data() + at, -surplus + 1, &surplus, &itype[i], i);
    if (st) return st;
    iind.resize(at + static_cast<size_t>(nz));
    ival.resize(iind.size());
    ibeg[i + 1] = static_cast<int64_t>(iind.size());
    if (inamed) iname.emplace_back(ind_get_name(env, lp, i));
  }
  std::vector<int32_t> corder(n), rorder(m), cpos(n), rpos(m);
  std::iota(corder.begin(), corder.end(), 0);
  std::iota(rorder.begin(), rorder.end(), 0);
  int64_t saved;
  // The generator's state is saved and put back after the shuffles, so permuting does not disturb
  // the random sequence used elsewhere.
  mdl_rand_get_state(env, &saved);
  mdl_rand_set_state(env, kParamPermuteSeed.get(env));
  // Shuffles from the last position down, swapping each with a random position at or below it. For
  // i = 2 a draw of 7 gives 7 % 3 = 1, so positions 1 and 2 are exchanged.
  for (int32_t i = n - 1; i >= 0; --i) std::swap(corder[mdl_rand_next_int(env) % (i + 1)], corder[i]);
  for (int32_t i = m - 1; i >= 0; --i) std::swap(rorder[mdl_rand_next_int(env) % (i + 1)], rorder[i]);
  mdl_rand_set_state(env, saved);
  // corder gives the old index at a new position and cpos is its inverse. An order of 2, 0, 1
  // gives cpos 1, 2, 0, so old column 2 is now column 0.
  for (int32_t j = 0; j < n; ++j) cpos[corder[j]] = j;
  for (int32_t i = 0; i < m; ++i) rpos[rorder[i]] = i;
  std::vector<double> obj(n), lb(n), ub(n), rhs(m), rng(m), val;
  std::vector<char> sense(m), ctype;
  std::vector<int64_t> beg(n);
  std::vector<int32_t> cnt(n), ind;
  std::vector<std::string> cn, rn;
  std::vector<const char *> cnp, rnp;
  for (int32_t i = 0; i < m; ++i) {
    int32_t o = rorder[i];
    rhs[i] = d->rhs[o];
    sense[i] = d->sense[o];
    if (d->rngval) rng[i] = d->rngval[o];
    // Names are duplicated as strings because chg_copylp rewrites the store they live in.
    if (d->rowname) rn.emplace_back(d->rowname[o]);
  }
  for (int32_t j = 0; j < n; ++j) {
    int32_t o = corder[j];
    obj[j] = d->obj[o];
    lb[j] = d->lb[o];
    ub[j] = d->ub[o];
    if (d->ctype) ctype.push_back(d->ctype[o]);
    if (d->colname) cn.emplace_back(d->colname[o]);
    beg[j] = static_cast<int64_t>(ind.size());
    for (int64_t k = d->matbeg[o]; k < d->matbeg[o] + d->matcnt[o]; ++k) {
      // Columns are picked by their old index, but the row indices inside them must be translated
      // to new positions, hence rpos and not rorder.
      ind.push_back(rpos[d->matind[k]]);
      val.push_back(d->matval[k]);
    }
    cnt[j] = static_cast<int32_t>(ind.size() - beg[j]);
  }
  // Pointers are collected only after all strings are in place, since a growing vector may move
  // them.
  for (auto &s : cn) cnp.push_back(s.c_str());
  for (auto &s : rn) rnp.push_back(s.c_str());
  std::string objname = d->objname ? d->objname : "";
  bool had_objname = d->objname != nullptr;
  double offset = d->objoffset;
  bool had_rng = d->rngval != nullptr;
  // The extra element is not counted in cnt. It keeps the data pointers non-null when the matrix
  // has no entries, as chg_copylp refuses null arrays for a model with rows and columns.
  ind.push_back(0);
  val.push_back(0.0);
  // The special ordered sets, user cuts and lazy constraints stay aside during
  // the copy and come back with their columns renumbered; when the copy fails
  // they go back unchanged, since the model they refer to is still in place.
  struct SetsAside {
    LpData *d;
    SosStore *sos;
    ExtraRowSet *cuts, *lazy;
    // Whatever is still held on return is freed here, including the ordered sets that were only
    // copied back.
    ~SetsAside() {
      mipdata_sos_record_free(&sos);
      extrarows_destroy(&cuts);
      extrarows_destroy(&lazy);
    }
    // Being a swap, the same function serves both ways: the first call moves the sets out and
    // leaves nulls in the problem, a second one puts them back.
    void restore() {
      std::swap(d->sos, sos);
      std::swap(d->user_cuts, cuts);
      std::swap(d->lazy_cons, lazy);
    }
  } aside{d, nullptr, nullptr, nullptr};
  aside.restore();
  // The record of the quadratic constraints stays aside during the copy too
  // (which would drop it with the old model), and then renumbers them.
  QcAside qc_aside(env, lp);
  st = chg_copylp(env, lp, n, m, d->objsense, obj.data(), rhs.data(), sense.data(), beg.data(), cnt.data(),
                  ind.data(), val.data(), lb.data(), ub.data(), had_rng ? rng.data() : nullptr,
                  cn.empty() ? nullptr : cnp.data(), rn.empty() ? nullptr : rnp.data());
  if (st) {
    aside.restore();
    return qc_aside.put_back(nullptr);
  }
  if ((st = qc_aside.put_back(cpos.data()))) return st;
  // The whole-model copy starts from a zero offset; the permuted model keeps
  // the objective constant of the original.
  d->objoffset = offset;
  if (!ctype.empty()) {
    char *c = static_cast<char *>(mem_alloc(static_cast<uint64_t>(d->colcap) + 1));
    if (!c) return ZRVERR_NO_MEMORY;
    memcpy(c, ctype.data(), ctype.size());
    if ((st = mipdata_install_ctype(env, lp, c))) return -st;
  }
  if (had_objname && (st = chg_copy_objname(env, lp, objname.c_str()))) return st;
  if (SosStore *s = aside.sos) {
    // Members are renumbered in the held store, and begins[count] is the total over all sets. The
    // store is freed on return, so the problem needs its own copy.
    for (int64_t k = 0; k < s->begins[s->count]; ++k) s->members[k] = cpos[s->members[k]];
    st = mipdata_copy_sos(env, lp, s->count, s->begins[s->count], s->types, s->begins, s->members, s->weights,
                          s->names ? nameset_names(s->names) : nullptr);
    if (st) return st;
  }
  // The row sets keep their rows in order; only their column indices move.
  for (ExtraRowSet **set : {&aside.lazy, &aside.cuts}) {
    if (!*set) continue;
    for (int64_t k = 0; k < (*set)->row_starts[(*set)->count]; ++k) (*set)->col_index[k] = cpos[(*set)->col_index[k]];
  }
  if (aside.lazy) lp_invalidate_for_change(env, lp, 18);
  std::swap(d->lazy_cons, aside.lazy);
  std::swap(d->user_cuts, aside.cuts);
  if (nind > 0) {
    // A negative entry names no column and is left alone; using it as an index would read outside
    // cpos.
    for (int32_t &c : icol)
      if (c >= 0) c = cpos[c];
    for (int32_t &c : iind) c = cpos[c];
    std::vector<const char *> inp;
    for (auto &s : iname) inp.push_back(s.c_str());
    // As with the matrix, a spare entry avoids null pointers when all indicator rows are empty.
    // The begins were fixed earlier and do not include it.
    iind.push_back(0);
    ival.push_back(0.0);
    const IndicatorBatch batch{.count = nind,
                               .indicator_columns = icol.data(),
                               .complemented = icompl.data(),
                               .types = itype.data(),
                               .rhs = irhs.data(),
                               .senses = isense.data(),
                               .beg = ibeg.data(),
                               .ind = iind.data(),
                               .val = ival.data(),
                               .names = inamed ? inp.data() : nullptr};
    if ((st = lp_add_indicators(env, lp, &batch))) return st;
  }
  return 0;
}

// Shifts right-hand sides, objective and matrix coefficients by tiny random amounts; bounds and
// ranges stay as they are. Draws follow a fixed order from the seed parameter, so the same problem
// and seed give the same result. The generator's state is restored at the end.
void lp_random_perturb(Environment *env, Problem *lp) {
  LpData *d = lp->data;
  int64_t saved;
  mdl_rand_get_state(env, &saved);
  mdl_rand_set_state(env, kParamPerturbSeed.get(env));
  auto nudge = [env](double &v) {
    // The shift grows with the value: for 3 it is 4e-15 times the draw. Values under 1e-13, zeros
    // included, are left alone and use up no random number.
    if (std::fabs(v) >= 1e-13) v += (std::fabs(v) + 1) * 1e-15 * mdl_rand_next_double(env);
  };
  for (int32_t i = 0; i < d->nrows; ++i) nudge(d->rhs[i]);
  for (int32_t j = 0; j < d->ncols; ++j) {
    nudge(d->obj[j]);
    for (int64_t k = d->matbeg[j]; k < d->matbeg[j] + d->matcnt[j]; ++k) nudge(d->matval[k]);
  }
  mdl_rand_set_state(env, saved);
}
