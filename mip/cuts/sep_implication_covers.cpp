// Implication cover cuts.
#include "mip/cuts/sep_implication_covers.h"

#include <vector>

#include "mip/lp/cut_pool.h"
#include "mip/lp/cut_pool_set.h"
#include "mip/lp/separation_round.h"
#include "mip/prop/implication_table.h"
#include "mip/run/cut_types.h"
#include "mip/run/row_copy.h"
#include "mip/run/solve_record.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/param_access.h"
#include "runtime/params.h"

namespace {
constexpr double kInf = 1e20;
// A column whose bounds lie closer than this counts as fixed: it adds a constant to the row and
// needs no literal.
constexpr double kFixed = 1e-10;
// The mass is the total by which the chosen literals fail at x, and the cut asks for a total of at
// least 1. Stopping above 0.99 therefore keeps only cuts that x violates by about 0.01 or more.
constexpr double kMassLimit = 0.99;
constexpr int32_t kCutTag = 0;

struct Literal {
  int32_t col;
  double coef;  // +1: the literal col = 0 (fails by x), -1: col = 1 (fails by 1 - x)
};

// Whether row r is examined: some entry not binary, and not exactly one
// binary beside one other column (a variable-bound row).
bool examined(const ImplCoverRows *R, int32_t r) {
  const int64_t b = R->begin[r], e = R->end[r];
  int32_t binaries = 0, others = 0;
  for (int64_t p = b; p < e; ++p) (R->types[R->cols[p]] == 'B' ? binaries : others) += 1;
  return others > 0 && !(others == 1 && binaries == 1 && e - b == 2);
}

// The best literal implying a bound on column j beyond start (upper: the
// smallest bound below start; else the largest above start) that the mass
// leaves room for: w at 0 with x[w] < 1 - mass, or w at 1 with x[w] > mass.
bool best_literal(const ImplicationTable *impls, const double *x, int32_t j, bool upper, double start, double mass,
                  Literal *lit, double *bound, uint64_t *work) {
  int32_t premise = -1, value = 0, implied = -1;
  char sense = 0;
  double v = 0;
  bool found = false;
  double best = start;
  for (int64_t e = impl_first(impls, j, upper ? 0 : 1, &premise, &value, &implied, &sense, &v); e >= 0;
       e = impl_next(impls, e, &premise, &value, &implied, &sense, &v)) {
    ++*work;
    if (premise < 0 || premise >= impls->column_count || std::abs(v) >= IMPL_INVALID_BOUND) continue;
    // The comparison is strict, so a bound merely equal to start gives no literal and the first of
    // equal bounds wins.
    if (upper ? !(v < best) : !(v > best)) continue;
    // With mass 0.3, a premise at 0 needs x below 0.7 and a premise at 1 needs x above 0.3; either
    // way the total stays below 1. The best bound moves only after this test, so a strong bound
    // that is too costly does not hide a weaker one that fits.
    if (value == 0 ? x[premise] < 1.0 - mass : x[premise] > mass) {
      best = v;
      *lit = {premise, value == 0 ? 1.0 : -1.0};
      found = true;
    }
  }
  *bound = best;
  return found;
}

struct PoolSink {
  Environment *env;
  CutPool *pool;
};

int pool_sink(void *context, int32_t nnz, int32_t *cols, double *coefs, double rhs, int32_t *accepted) {
  auto *s = static_cast<PoolSink *>(context);
  int32_t dup = 0, slot = -1;
  *accepted = 0;
  // A duplicate is reported as not accepted, so it uses up neither the cut budget nor the non-zero
  // budget of the caller.
  if (int st = cutpool_add_cut(s->env, s->pool, static_cast<int32_t>(CutType::Covers), kCutTag, nnz, CutSense::Less,
                               rhs, cols, coefs, &dup, &slot))
    return st;
  *accepted = dup ? 0 : 1;
  return 0;
}

int separate(MipSepRound *round, const void *, int32_t *cuts, int64_t *nonzeros) {
  *cuts = 0;
  *nonzeros = 0;
  Problem *mp = round->mip_problem;
  MipSolveRecord *rec = round->solve;
  const IndicatorData *t = mp ? lp_indicator_data(mp) : nullptr;
  // Without indicator constraints in the problem the separator does nothing, even if an
  // implication table exists.
  if (!t || t->count <= 0 || !rec || !rec->cut_pools || !round->x || !round->lp || !round->lp->data) return 0;
  const ImplicationTable *impls = impl_table_of(rec);
  if (!impls) return 0;
  MipRowCopy view{};
  mip_rowcopy_view(rec, &view);
  const LpData *d = mp->data;
  const LpData *nd = round->lp->data;
  // The node LP may hold more columns than the problem, never fewer, because the first d->ncols of
  // its bounds are copied below.
  if (!view.row_begin || !view.row_end || !d->ctype || nd->ncols < d->ncols) return 0;
  CutPool *pool = cutpool_set_get_pool(rec->cut_pools, round->thread);
  if (!pool) return 0;
  // The node LP's bounds, in the columns' own units.
  std::vector<double> lower, upper;
  try {
    lower.assign(nd->lb, nd->lb + d->ncols);
    upper.assign(nd->ub, nd->ub + d->ncols);
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  if (lp_is_scaled(round->lp) && nd->colscale)
    for (int32_t j = 0; j < d->ncols; ++j) lower[size_t(j)] /= nd->colscale[j], upper[size_t(j)] /= nd->colscale[j];
  // The row copy and the problem's senses and right-hand sides are read by the same row number,
  // hence the smaller of the two row counts. The null side mask leaves both sides of each row
  // open.
  ImplCoverRows rows{std::min(view.nrows, d->nrows), view.row_begin, view.row_end, view.row_cols, view.row_values,
                     d->sense, d->rhs, d->ctype, lower.data(), upper.data(), round->x, nullptr,
                     kParamEprhs.get(round->env)};
  PoolSink sink{round->env, pool};
  return impl_cover_separate_rows(impls, &rows, round->cut_limit, round->nonzero_limit, pool_sink, &sink, cuts,
                                  nonzeros, env_counter(round->env));
}

// After the covers, before the GCS cuts; in the cover family.
constexpr SeparatorEntry kImplicationCovers = {"implication covers", CutType::Covers, kSeparatorPriorityIndicators, 1,
                                               nullptr, separate, nullptr, nullptr};

struct Register {
  Register() { mip_separator_register(&kImplicationCovers); }
} register_entry;
}  // namespace

// Treats each row side as a sum that must reach its right-hand side, and picks literals that
// together hold its largest activity M below that. They cannot all be true then, so the cut
// demands that at least one fails. Example: y1 + y2 >= 8, where z1 = 0 implies y1 <= 3 and z2 = 0
// implies y2 <= 4, gives M = 7 and the cut z1 + z2 >= 1. At z1 = 0.3, z2 = 0.4 the mass is 0.7, so
// the point is cut off.
int impl_cover_separate_rows(const ImplicationTable *impls, const ImplCoverRows *R, int32_t cut_budget,
                             int64_t nonzero_budget, ImplCoverSink sink, void *context, int32_t *out_cuts,
                             int64_t *out_nonzeros, TickCounter *ticks) {
  if (out_cuts) *out_cuts = 0;
  if (out_nonzeros) *out_nonzeros = 0;
  if (!impls || !R || !sink || R->nrows <= 0 || cut_budget < 1 || nonzero_budget < 1) return 0;
  const int32_t n = impls->column_count;
  std::vector<Literal> lits;
  std::vector<int32_t> mark, cols;
  std::vector<double> coefs;
  try {
    mark.assign(size_t(n), 0);
  } catch (...) {
    return ZRVERR_NO_MEMORY;
  }
  const double tol = R->tol;
  const double *x = R->x, *lo = R->lower, *up = R->upper;
  int32_t found = 0;
  int64_t nz = 0;
  uint64_t work = 0;
  for (int32_t r = 0; r < R->nrows; ++r) {
    if (found >= cut_budget || nz >= nonzero_budget) break;
    if (!examined(R, r)) continue;
    const char sense = R->senses[r];
    const uint8_t side_mask = R->side_mask ? R->side_mask[r] : 0;
    for (int side = 0; side < 2; ++side) {
      // side 0: the >= side (c = +1); side 1: the <= side (c = -1).
      const double c = side == 0 ? 1.0 : -1.0;
      // An equality is tried from both sides, an inequality from its own side only; a row of
      // another sense gives nothing. Mask bit 2 closes the >= side and bit 1 the <= side.
      if (side == 0 && (!(sense == 'G' || sense == 'E') || (side_mask & 2))) continue;
      if (side == 1 && (!(sense == 'L' || sense == 'E') || (side_mask & 1))) continue;
      lits.clear();
      double M = 0.0, S = 0.0, mass = 0.0;
      bool abandoned = false;
      for (int64_t p = R->begin[r]; p < R->end[r] && !abandoned; ++p) {
        const int32_t j = R->cols[p];
        // Multiplying by c turns a <= row into a >= row, so the cases below only need to bound the
        // activity from above.
        const double a = c * R->values[p];
        ++work;
        if (j < 0 || j >= n) {
          abandoned = true;
          break;
        }
        if (up[j] - lo[j] < kFixed) {
          M += a * lo[j];
          continue;
        }
        const bool binary = R->types[j] == 'B';
        if (a >= tol) {
          if (binary) {
            // The literal sets the column to 0, so its term adds nothing to M.
            lits.push_back({j, 1.0});
            mass += x[j];
          } else {
            Literal lit{};
            double v = 0;
            // The literals depend on the order of the entries, since each one taken leaves less
            // mass for the later ones. Without a literal the column's own upper bound serves, and
            // an infinite one ends this side.
            if (best_literal(impls, x, j, true, up[j], mass, &lit, &v, &work)) {
              lits.push_back(lit);
              M += a * v;
              mass += lit.coef > 0 ? x[lit.col] : 1.0 - x[lit.col];
            } else if (up[j] >= kInf) {
              abandoned = true;
            } else {
              M += a * up[j];
            }
          }
        } else if (a > 0.0) {
          // A coefficient below the tolerance is not worth a literal; the plain bound is used.
          if (up[j] >= kInf) abandoned = true;
          else M += a * up[j];
        } else if (a <= -tol) {
          if (binary) {
            lits.push_back({j, -1.0});
            // Here the literal sets the column to 1, its least helpful value, so M takes the full
            // negative coefficient.
            M += a;
            mass += 1.0 - x[j];
          } else {
            Literal lit{};
            double v = 0;
            if (best_literal(impls, x, j, false, lo[j], mass, &lit, &v, &work)) {
              lits.push_back(lit);
              M += a * v;
              mass += lit.coef > 0 ? x[lit.col] : 1.0 - x[lit.col];
            } else if (lo[j] <= -kInf) {
              abandoned = true;
            } else {
              M += a * lo[j];
            }
          }
        } else {
          if (lo[j] <= -kInf) abandoned = true;
          else M += a * lo[j];
        }
        S += std::abs(a);
        if (mass > kMassLimit) abandoned = true;
      }
      // M must miss the right-hand side by a margin that grows with the coefficients: with S = 2
      // and a tolerance of 1e-6 the gap has to be at least 0.000102.
      if (abandoned || lits.empty() || M > c * R->rhs[r] - (S + 100.0) * tol) continue;
      // The cut: the first literal of each column, coefficients negated,
      // right-hand side (literals at 1) - 1.
      cols.clear(), coefs.clear();
      double rhs = -1.0;
      for (const Literal &l : lits) {
        // A repeated column always carries the same literal, because col = 0 and col = 1 together
        // fail by x + (1 - x) = 1, which exceeds the mass limit. Dropping the repeat thus loses
        // nothing.
        if (mark[size_t(l.col)]) continue;
        mark[size_t(l.col)] = 1;
        cols.push_back(l.col);
        coefs.push_back(-l.coef);
        // A literal at 1 fails by 1 - x, and its constant moves to the right. For z1 = 0 and z2 =
        // 1 the demand z1 + (1 - z2) >= 1 becomes -z1 + z2 <= 0.
        if (l.coef < 0) rhs += 1.0;
      }
      // Only the marks just set are cleared, before the sink receives the writable column array;
      // the next side relies on all marks being zero.
      for (int32_t k : cols) mark[size_t(k)] = 0;
      int32_t accepted = 0;
      if (int st = sink(context, int32_t(cols.size()), cols.data(), coefs.data(), rhs, &accepted)) return st;
      if (accepted) ++found, nz += int64_t(cols.size());
      // This leaves only the loop over sides; the same test at the top of the row loop then ends
      // the search. The last cut may overrun the non-zero budget.
      if (found >= cut_budget || nz >= nonzero_budget) break;
    }
  }
  tick_add(ticks ? ticks : tick_default_counter(), work + static_cast<uint64_t>(R->nrows) + 1);
  if (out_cuts) *out_cuts = found;
  if (out_nonzeros) *out_nonzeros = nz;
  return 0;
}
