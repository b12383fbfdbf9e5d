// Generator dispatch and the entry points of the cut kernel: one generator on
// a base row, the best cut of a set of generators in one or both
// orientations of the row, and the hand-over of a kernel cut to a cut pool.
#include "mip/cuts/cut_kernel.h"

#include <utility>

#include "mip/cuts/cut_cleanup.h"
#include "mip/cuts/cut_generator_table.h"
#include "mip/cuts/cut_generators.h"
#include "mip/cuts/cut_row.h"
#include "mip/cuts/gen_gub_cover.h"
#include "mip/cuts/gen_knapsack_cover.h"
#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_selection.h"

namespace {

// The minimum-score constant the pool score of kernel cuts is computed with
// (it decides when the score earns its zero-reduced-cost bonus); a cut is
// kept only with a score above 0.
constexpr double kKernelMinScore = 0.001;
// The row-tightening mode submitted cuts are strengthened in.
constexpr int32_t kSubmitTightenMode = 3;

// Maps param to the bound ratio r, limit to the minimum fractionality phi and tol2 to the minimum
// violation nu. Of the adapters here, this one alone passes c.divisor on, so under the other codes
// the divisor stays at the 0 the dispatcher set.
int run_cmir(const CutGeneratorCall &c) {
  return cutgen_cmir(c.kernel, c.base, c.x, c.cut, c.divisor, c.violation, c.ticks, c.param, c.limit, c.tol2);
}

// Takes no bound ratio, so param is ignored. basis becomes r, which keeps basic binaries out of
// variable-upper-bound substitution, and aux becomes s, which dictates the bound of each non-basic
// column; either may be null.
int run_gomory(const CutGeneratorCall &c) {
  return cutgen_gomory(c.kernel, c.base, c.x, c.basis, c.aux, c.cut, c.limit, c.tol2, c.violation, c.ticks);
}

int run_strong_cg(const CutGeneratorCall &c) {
  return cutgen_strong_cg(c.kernel, c.base, c.x, c.cut, c.violation, c.ticks, c.param, c.limit, c.tol2);
}

// Flow covers have no fractionality test, so tol2 is the one tolerance passed on.
int run_flow_cover(const CutGeneratorCall &c) {
  return cutgen_flow_cover(c.kernel, c.base, c.x, c.cut, c.violation, c.ticks, c.tol2);
}

// The cover generators report their efficacy as the violation.
int run_gub_cover(const CutGeneratorCall &c) {
  return gub_cover_generate(c.env, c.record, c.kernel, c.base, c.x, c.tol2, c.cut, c.violation);
}

int run_knapsack_cover(const CutGeneratorCall &c) {
  return knapsack_cover_generate(c.env, c.record, c.kernel, c.base, c.x, c.rc, c.tol2, c.cut, c.violation);
}

int run_local_knapsack_cover(const CutGeneratorCall &c) {
  return knapsack_local_cover_generate(c.env, c.record, c.kernel, c.base, c.x, c.rc, c.tol2, c.cut, c.violation);
}

// Rows are looked up by position, so row i must hold code i; inserting or reordering rows would
// shift every later code, its tolerance rule and its mask bit. The table is not const because
// cut_generator_replace swaps the run member in place.
CutGeneratorEntry g_generators[kCutGeneratorCount] = {
    {0, CUT_FAMILY_GUB, CutType::GubCovers, CutToleranceRule::Cover, run_gub_cover},
    {1, CUT_FAMILY_KNAPSACK, CutType::Covers, CutToleranceRule::Cover, run_knapsack_cover},
    {2, CUT_FAMILY_KNAPSACK, CutType::LocalCovers, CutToleranceRule::Cover, run_local_knapsack_cover},
    {3, CUT_FAMILY_MIR, CutType::Mir, CutToleranceRule::Rounding, run_cmir},
    {4, CUT_FAMILY_MIR, CutType::Gomory, CutToleranceRule::Rounding, run_gomory},
    {5, CUT_FAMILY_MIR, CutType::Mir, CutToleranceRule::Rounding, run_strong_cg},
    {6, CUT_FAMILY_FLOW, CutType::FlowCovers, CutToleranceRule::Flow, run_flow_cover},
};

bool valid_code(int32_t code) { return code >= 0 && code < kCutGeneratorCount; }

// Makes a cut buffer of the kernel when it is missing or was made before rows
// were appended (too small for the kernel's columns now).
int ensure_buffer(CutKernelWork *kernel, CutRow **row, TickCounter *ticks) {
  // Capacity is columns plus rows, since a cut may hold slack columns during its derivation. A
  // buffer made for 100 + 20 stays while the kernel has at most 120 in total; after five more rows
  // it is freed and remade, and its old content is lost. The 64-bit sum cannot overflow.
  if (*row && int64_t((*row)->ncols) + (*row)->nrows >= int64_t(kernel->ncols) + kernel->nrows) return 0;
  cut_row_free(row);
  return cut_row_create(row, kernel, ticks);
}

int32_t classified_type(int32_t cut_type, int32_t code) {
  // Any cut_type other than kCutTypeClassify is taken literally and the generator code is then
  // ignored.
  return cut_type == kCutTypeClassify ? cut_kernel_generator_type(code) : cut_type;
}

// Hands a cut of positive violation to the pool, typed by its generator
// when the caller asks for classification.
int submit_when_violated(Environment *env, CutKernelWork *kernel, CutPool *pool, CutRow *cut, double violation,
                         int32_t cut_type, int32_t code, int32_t *cut_count, int64_t *nonzero_count) {
  // Written as a negated comparison so that a NaN violation is also turned away, not just zero and
  // negative ones. Nothing to submit counts as success.
  if (!(violation > 0)) return 0;
  return cut_kernel_submit(env, kernel, pool, cut, classified_type(cut_type, code), cut_count, nonzero_count);
}

// Flips the base row between its two orientations; a second call restores
// it exactly (negation is exact, and the origin of a mixed row stays).
void negate(CutRow *row, TickCounter *ticks) { cut_row_scale(row, ticks, -1.0); }

// Writes "no cut" to the outputs given.
void report_no_cut(int32_t *code, double *divisor, double *violation, double *score) {
  if (code) *code = -1;
  if (divisor) *divisor = 0;
  if (violation) *violation = 0;
  if (score) *score = 0;
}

// The best of the mask; also its pool score (0 without a cut).
int try_generators(Environment *env, MipSolveRecord *record, CutKernelWork *kernel, CutRow *base, int32_t passes,
                   const double *x, double param, double tol, const double *incumbent, const double *lb,
                   const double *ub, const double *rc, const int32_t *basis, const int32_t *aux, uint32_t mask,
                   CutRow **best_out, int32_t *code_out, double *divisor_out, double *violation_out,
                   double *score_out) {
  if (best_out) *best_out = nullptr;
  // Outputs start as "no cut" and are written again only after the loops succeed, so every early
  // return leaves them in this state.
  report_no_cut(code_out, divisor_out, violation_out, score_out);
  if (!kernel || !base || !x || !lb || !ub) return ZRVERR_NULL_POINTER;
  TickCounter *ticks = env_counter(env);
  // Both buffers must be brought to size before their pointers are taken below, because
  // ensure_buffer may free and replace a row.
  if (int st = ensure_buffer(kernel, &kernel->scratch_row, ticks)) return st;
  if (int st = ensure_buffer(kernel, &kernel->best_row, ticks)) return st;
  CutRow *work = kernel->scratch_row;
  CutRow *keep = kernel->best_row;
  // Dispatch clears the work row before each run, but nothing else clears keep; without this a
  // search that finds no cut would hand back the entries of an earlier one.
  cut_row_clear(keep, ticks);
  double best_score = 0, best_violation = 0, divisor = 0;
  int32_t best_code = -1;
  int status = 0;
  // Any positive passes means one extra pass over the negated row, not that many passes. The
  // negated row -a.x <= -beta follows from the base row only when that holds with equality, so
  // passes > 0 presupposes such a row.
  const int32_t last_pass = passes > 0 ? 1 : 0;
  for (int32_t pass = 0; pass <= last_pass && !status; ++pass) {
    if (pass > 0) negate(base, ticks);
    for (int32_t code = 0; code < kCutGeneratorCount; ++code) {
      // Bit i of the mask selects code i: mask 24 (8 + 16) runs codes 3 and 4 in that order.
      if (!(mask & (1u << code))) continue;
      double d = 0, v = 0;
      status = cut_kernel_dispatch(env, record, kernel, base, x, rc, param, tol, basis, aux, code, work, &d, &v);
      if (status) break;
      // The first non-zero divisor is remembered even when its cut is rejected, since the divisor
      // search can succeed before finishing discards the cut. A caller can thus receive a divisor
      // together with code -1.
      if (divisor == 0 && d != 0) divisor = d;
      if (!(v > 0)) continue;
      // Violations are not comparable between generators, as some report a scaled value, so the
      // pool score decides which cut wins.
      const double s = cut_score(cut_row_nnz(work), 'L', cut_row_indices(work), cut_row_values(work), x, incumbent,
                                 cut_row_rhs(work), kKernelMinScore, lb, ub, rc, nullptr, ticks);
      // The strict test against a start of 0 drops cuts scoring 0 or less as well as NaN, and lets
      // the earlier cut win ties: with scores 0.4, 0.4 and 0.3 the first one stays.
      if (!(s > best_score)) continue;
      // Exchanging the pointers saves copying the winner; the next generator then overwrites the
      // row that just lost.
      std::swap(work, keep);
      best_score = s;
      best_code = code;
      best_violation = v;
      if (d != 0) divisor = d;
    }
    // An error leaves only the inner loop, so this line still runs and the caller gets its base
    // row back in the original orientation on failure too.
    if (pass > 0) negate(base, ticks);
  }
  // After an odd number of swaps the two rows have changed roles. Both are stored back before the
  // status is looked at, so the kernel keeps owning each row exactly once on the error path as
  // well.
  kernel->scratch_row = work;
  kernel->best_row = keep;
  if (status) return status;
  // The caller borrows a row the kernel owns; the next run overwrites it. Without a cut it is the
  // empty row, not null.
  if (best_out) *best_out = keep;
  if (code_out) *code_out = best_code;
  if (divisor_out) *divisor_out = divisor;
  if (violation_out) *violation_out = best_violation;
  if (score_out) *score_out = best_score;
  return 0;
}

}  // namespace

const CutGeneratorEntry *cut_generator_entry(int32_t code) { return valid_code(code) ? &g_generators[code] : nullptr; }

// Passing null for run switches the generator off: dispatch then answers 0 with an empty cut.
CutGeneratorRun cut_generator_replace(int32_t code, CutGeneratorRun run) {
  if (!valid_code(code)) return nullptr;
  return std::exchange(g_generators[code].run, run);
}

// Worked case for Rounding: the default code gives limit 0.05 and tol2 -0.001, while a plain tol
// of -0.002 gives limit 0.05 and tol2 -0.002. In cutgen_finish a negative tolerance counts per
// non-zero, so -0.001 on a cut of 10 entries demands a scaled violation of 0.01.
void cut_generator_tolerances(CutToleranceRule rule, double tol, double *limit, double *tol2) {
  const bool by_default = tol == kCutTolDefault;
  const bool tight = tol == kCutTolTight;
  *limit = 0;
  switch (rule) {
    case CutToleranceRule::Cover:
      *tol2 = by_default ? 0.1 : tight ? 0.1 * 0.1 : tol;
      break;
    case CutToleranceRule::Rounding:
      *limit = tight ? 0.001 : 0.05;
      *tol2 = by_default ? -0.001 : tight ? -1e-5 : tol;
      break;
    case CutToleranceRule::Flow:
      *tol2 = by_default ? -0.001 : tight ? -1e-5 : tol;
      break;
  }
}

int32_t cut_kernel_generator_type(int32_t code) {
  // An invalid code, including the -1 that stands for "no cut", gives -1 here, not an out-of-range
  // table access.
  return valid_code(code) ? cut_type_code(g_generators[code].type) : -1;
}

int cut_kernel_dispatch(Environment *env, MipSolveRecord *record, CutKernelWork *kernel, CutRow *base,
                        const double *x, const double *rc, double param, double tol, const int32_t *basis,
                        const int32_t *aux, int32_t code, CutRow *cut, double *divisor, double *violation) {
  if (divisor) *divisor = 0;
  if (violation) *violation = 0;
  if (!kernel || !base || !cut || !x) return ZRVERR_NULL_POINTER;
  TickCounter *ticks = env_counter(env);
  // Clearing comes before the table lookup, so an unknown or unbuilt code leaves an empty cut, not
  // the one from the previous run.
  cut_row_clear(cut, ticks);
  const CutGeneratorEntry *entry = cut_generator_entry(code);
  if (!entry || !entry->run) return 0;
  double d = 0, v = 0;
  // The initialisers follow the member order of CutGeneratorCall; the two zeros are limit and
  // tol2, filled in on the next line. d and v are locals because generators write through these
  // pointers without a null test, while the caller may pass null.
  CutGeneratorCall call{env, record, kernel, base, x, rc, param, 0, 0, basis, aux, cut, &d, &v, ticks};
  cut_generator_tolerances(entry->tolerance, tol, &call.limit, &call.tol2);
  const int status = entry->run(call);
  if (divisor) *divisor = d;
  // A failed run reports no violation, which keeps callers that test for v > 0 from using a
  // half-built cut.
  if (violation) *violation = status ? 0 : v;
  return status;
}

int cut_kernel_submit(Environment *env, CutKernelWork *kernel, CutPool *pool, CutRow *cut, int32_t cut_type,
                      int32_t *cut_count, int64_t *nonzero_count) {
  if (!kernel || !pool || !cut) return ZRVERR_NULL_POINTER;
  cut_row_invalidate_map(cut);
  if (int st = cut_row_tighten(env, cut, kernel, kSubmitTightenMode)) return st;
  // The entries are counted after tightening, which may change the row, and before the hand-over,
  // which empties it.
  const int32_t entries = cut_row_nnz(cut);
  int32_t duplicate = 0, slot = -1;
  const int status = cut_row_submit(env, cut, pool, cut_type, &duplicate, &slot);
  // A duplicate or a cut without a slot is still a success but is not counted. The counters are
  // added to, never reset, so the caller must initialise them and can accumulate over many rows.
  if (status == 0 && !duplicate && slot >= 0) {
    if (cut_count) *cut_count += 1;
    if (nonzero_count) *nonzero_count += entries;
  }
  return status;
}

int cut_kernel_run_generator(Environment *env, MipSolveRecord *record, CutKernelWork *kernel, CutPool *pool,
                             CutRow *base, const double *x, double param, double tol, const double *rc,
                             const int32_t *basis, const int32_t *aux, int32_t code, int32_t cut_type,
                             double *divisor, double *violation, int32_t *cut_count, int64_t *nonzero_count) {
  if (divisor) *divisor = 0;
  if (violation) *violation = 0;
  if (!kernel || !pool || !base || !x) return ZRVERR_NULL_POINTER;
  // Works in the scratch row alone and leaves best_row untouched. No score is computed here: any
  // cut of positive violation goes to the pool.
  if (int st = ensure_buffer(kernel, &kernel->scratch_row, env_counter(env))) return st;
  double v = 0;
  CutRow *cut = kernel->scratch_row;
  if (int st = cut_kernel_dispatch(env, record, kernel, base, x, rc, param, tol, basis, aux, code, cut, divisor, &v))
    return st;
  // This is the violation before tightening, and it is reported even if the pool then turns the
  // cut down.
  if (violation) *violation = v;
  return submit_when_violated(env, kernel, pool, cut, v, cut_type, code, cut_count, nonzero_count);
}

int cut_kernel_try_generators(Environment *env, MipSolveRecord *record, CutKernelWork *kernel, CutRow *base,
                              int32_t passes, const double *x, double param, double tol, const double *incumbent,
                              const double *lb, const double *ub, const double *rc, const int32_t *basis,
                              const int32_t *aux, uint32_t mask, CutRow **best, int32_t *code, double *divisor,
                              double *violation) {
  return try_generators(env, record, kernel, base, passes, x, param, tol, incumbent, lb, ub, rc, basis, aux, mask,
                        best, code, divisor, violation, nullptr);
}

int cut_kernel_separate_row(Environment *env, MipSolveRecord *record, CutKernelWork *kernel, CutPool *pool,
                            CutRow *base, int32_t passes, double param, double tol, const double *x,
                            const double *incumbent, const double *lb, const double *ub, const double *rc,
                            const int32_t *basis, const int32_t *aux, uint32_t mask, int32_t cut_type,
                            int32_t *code, double *divisor, double *violation, int32_t *cut_count,
                            int64_t *nonzero_count, double *score) {
  // The pool is checked first so that no generator work is spent on a cut that could not be
  // delivered.
  if (!pool) {
    report_no_cut(code, divisor, violation, score);
    return ZRVERR_NULL_POINTER;
  }
  CutRow *best = nullptr;
  int32_t best_code = -1;
  double v = 0;
  // The code and violation go through locals because submission needs both even when the caller
  // passes null for them.
  if (int st = try_generators(env, record, kernel, base, passes, x, param, tol, incumbent, lb, ub, rc, basis, aux,
                              mask, &best, &best_code, divisor, &v, score))
    return st;
  if (code) *code = best_code;
  if (violation) *violation = v;
  return submit_when_violated(env, kernel, pool, best, v, cut_type, best_code, cut_count, nonzero_count);
}

int cut_kernel_best_cut(Environment *env, MipSolveRecord *record, CutKernelWork *kernel, CutRow *base,
                        int32_t passes, const double *x, double param, double tol, const double *incumbent,
                        const double *lb, const double *ub, const double *rc, const int32_t *basis,
                        const int32_t *aux, uint32_t mask, CutRow *out, int32_t *code, double *divisor,
                        double *violation) {
  if (!out) {
    report_no_cut(code, divisor, violation, nullptr);
    return ZRVERR_NULL_POINTER;
  }
  TickCounter *ticks = env_counter(env);
  cut_row_clear(out, ticks);
  CutRow *best = nullptr;
  double v = 0;
  if (int st = try_generators(env, record, kernel, base, passes, x, param, tol, incumbent, lb, ub, rc, basis, aux,
                              mask, &best, code, divisor, &v, nullptr))
    return st;
  if (violation) *violation = v;
  // Without a cut, out stays empty from the clear above and the call still succeeds.
  if (!(v > 0)) return 0;
  // out belongs to the caller and may have been made for a smaller kernel: one with 50 columns and
  // 10 rows takes at most 60 entries. The code, divisor and violation are already reported when
  // this fails.
  if (cut_row_nnz(best) > int64_t(out->ncols) + out->nrows) return ZRVERR_INDEX_RANGE;
  // A copy, unlike the borrowed row of cut_kernel_try_generators, survives later runs of the
  // kernel.
  cut_row_copy(out, best, ticks);
  return 0;
}
