// The set-cover heuristics (see set_cover.h): recognition of a covering
// model by its row classes, the greedy cover, the drop of redundant
// columns, the Lagrangian oracle, the price perturbation, and the greedy
// and Lagrangian start heuristics (start jobs 7 and 8).
#include "mip/heur/set_cover.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "mip/heur/heuristic_services.h"
#include "mip/heur/linked_set.h"
#include "mip/heur/start_jobs.h"
#include "mip/heur/subgradient.h"
#include "mip/incumbent/incumbent.h"
#include "mip/prop/row_classes.h"
#include "mip/run/row_copy.h"
#include "mip/run/solve_record.h"
#include "model/problem.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/sort.h"

namespace {

// Doubles as "no objective yet" and "column covers nothing required". Real objectives and scores
// are expected to lie below it, and the comparisons against Z and the cutoff rely on that.
constexpr double kNone = 1e75;
// Prices and reduced costs within this of zero count as zero, so rounding noise neither costs a
// pass over a row nor decides which bound a column takes.
constexpr double kPriceZero = 1e-9;
constexpr double kObjGap = 1e-9;
constexpr double kInfiniteBound = 1e20;
// Requirements beyond this are no covering requirement any column set can
// meet; the cap keeps the counts in range.
constexpr int32_t kRequirementCap = 1 << 30;

// Row classes of the covering rows (mip/prop/row_classes.h).
constexpr int32_t kClassCovering = 0;
// Rows of these two classes are accepted with no positive coefficient. Their requirement comes
// from the negated right-hand side.
constexpr int32_t kClassComplementedA = 5;
constexpr int32_t kClassComplementedB = 6;
constexpr int32_t kClassCardinality = 9;

// Subgradient rounds of the Lagrangian heuristic.
constexpr int64_t kSubgradientIterations = 200;
// Starting step handed to the subgradient; it is set afresh at the start of every round.
constexpr double kSubgradientStep = 0.1;
constexpr int32_t kGreedyPerRound = 10;
// Relative spread of the prices between greedy covers of one round. The larger value below is for
// restarts, which must move further from the saved prices.
constexpr double kRoundPerturbation = 0.01;
constexpr double kRestartPerturbation = 0.1;

// Frees the model on every return path, which lets the heuristics below leave early without
// cleanup code.
struct ModelHolder {
  SetCoverModel *model = nullptr;
  ~ModelHolder() { setcover_free(&model); }
};

struct SetHolder {
  LinkedSet *set = nullptr;
  ~SetHolder() { linkedset_free(&set); }
};

// Callers may pass no counter; the work is then charged to the default one. An entry point that
// already holds a counter passes through unchanged.
TickCounter *counter(TickCounter *ticks) { return ticks ? ticks : tick_default_counter(); }

// The clamp comes before the cast because converting an out-of-range double to int32_t is
// undefined. Values inside the range are truncated, so callers round with floor first.
int32_t requirement(double v) {
  if (v > kRequirementCap) return kRequirementCap;
  if (v < -kRequirementCap) return -kRequirementCap;
  return static_cast<int32_t>(v);
}

// The greedy's value of a column before any choice: its lower bound (a
// column with entries is binary; one without takes a finite bound).
double start_value(double lb, double ub) {
  if (lb > -kInfiniteBound) return lb;
  return ub < kInfiniteBound ? ub : 0.0;
}

// Lower is better, and k must be positive: callers test the uncovered count first. A positive cost
// is shared among the rows it covers (6 over 3 rows scores 2), while a negative one is multiplied
// (-2 over 3 rows scores -6), so in both cases covering more rows improves the score.
double column_score(double r, int32_t k) {
  if (std::fabs(r) <= kPriceZero) return 0.0;
  return r < 0.0 ? r * k : r / k;
}

// The row pattern from the problem's columns, for a record without a row
// copy of the problem.
int transpose(SetCoverModel *M, uint64_t *work) {
  // A counting sort by row. Both arrays belong to the model, so setcover_free releases them even
  // when one allocation fails here.
  const int32_t m = M->m, n = M->n;
  int64_t nnz = 0;
  for (int32_t j = 0; j < n; ++j) nnz += M->col_count[j];
  M->own_row_begin = static_cast<int64_t *>(mem_calloc(static_cast<uint64_t>(m) + 1, sizeof(int64_t)));
  M->own_row_cols = static_cast<int32_t *>(mem_alloc(static_cast<uint64_t>(nnz > 0 ? nnz : 1) * sizeof(int32_t)));
  if (!M->own_row_begin || !M->own_row_cols) return ZRVERR_NO_MEMORY;
  int64_t *begin = M->own_row_begin;
  // Counts go one slot to the right, so that the running sum turns them into row starts: rows of 2
  // and 1 entries give 0, 2, 3.
  for (int32_t j = 0; j < n; ++j)
    for (int64_t k = M->col_begin[j]; k < M->col_begin[j] + M->col_count[j]; ++k) ++begin[M->col_rows[k] + 1];
  for (int32_t i = 0; i < m; ++i) begin[i + 1] += begin[i];
  // Fill from the front: begin[i] walks to the end of row i, which is where
  // row i + 1 starts; row i then starts at begin[i - 1].
  for (int32_t j = 0; j < n; ++j)
    for (int64_t k = M->col_begin[j]; k < M->col_begin[j] + M->col_count[j]; ++k)
      M->own_row_cols[begin[M->col_rows[k]]++] = j;
  // Undoes the shift made by the fill: after it the example above reads 2, 3, 3, and moving each
  // entry one place right restores 0, 2, 3. The loop must run downward or it would copy the same
  // value along.
  for (int32_t i = m; i > 0; --i) begin[i] = begin[i - 1];
  begin[0] = 0;
  M->row_begin = begin;
  // The end of a row is the start of the next, so one array of m + 1 entries serves as both
  // pointers.
  M->row_end = begin + 1;
  M->row_cols = M->own_row_cols;
  *work += 2 * static_cast<uint64_t>(nnz) + static_cast<uint64_t>(m) + static_cast<uint64_t>(n);
  return 0;
}

// Steps of the oracle before its subgradient: the reduced costs of the
// prices, the Lagrangian point (each column at the bound its reduced cost
// favours) with the oracle's excess following it, redundant columns
// dropped. The bound.
double oracle_bound(SetCoverModel *M, const double *u, TickCounter *ticks) {
  // The bound is the constant plus the sum of u[i] * b[i] plus each column's value times its
  // reduced cost. The oracle's point and excess persist between calls and are only patched here,
  // so they must change together.
  const int32_t m = M->m, n = M->n;
  uint64_t work = 2 * static_cast<uint64_t>(n) + 2 * static_cast<uint64_t>(m);
  std::memcpy(M->reduced, M->cost, sizeof(double) * static_cast<size_t>(n));
  double L = M->constant;
  for (int32_t i = 0; i < m; ++i) {
    // A skipped price is left out of both the reduced costs and L, which keeps the two consistent.
    if (std::fabs(u[i]) <= kPriceZero) continue;
    for (int64_t k = M->row_begin[i]; k < M->row_end[i]; ++k) M->reduced[M->row_cols[k]] -= u[i];
    work += static_cast<uint64_t>(M->row_end[i] - M->row_begin[i]);
    L += u[i] * M->b[i];
  }
  for (int32_t j = 0; j < n; ++j) {
    // A reduced cost of about zero takes the upper bound: it hardly changes the bound and covers
    // more rows.
    const double v = M->reduced[j] > kPriceZero ? M->lb[j] : M->ub[j];
    L += v * M->reduced[j];
    const double was = M->oracle_x[j];
    // Half a unit separates a real flip of a binary column from noise. Only flipped columns touch
    // their rows, so a call in which few columns change costs little beyond the pricing.
    if (v > was + 0.5 || v < was - 0.5) {
      const int32_t step = v > was ? 1 : -1;
      const int64_t b = M->col_begin[j], e = b + M->col_count[j];
      for (int64_t k = b; k < e; ++k) M->oracle_excess[M->col_rows[k]] += step;
      work += static_cast<uint64_t>(e - b);
    }
    M->oracle_x[j] = v;
  }
  tick_add(ticks, work);
  // Runs after L is complete, so the bound is unaffected. It lowers oracle_x and oracle_excess in
  // step, which the next call's comparison with the old value depends on.
  setcover_drop_redundant(M, M->oracle_x, nullptr, M->oracle_excess, M->cost, ticks);
  return L;
}

}  // namespace

// Sets up storage only; setcover_recognize must fill in the problem's pointers and requirements
// before any other routine uses the model.
int setcover_create(SetCoverModel **model, int32_t m, int32_t n, TickCounter *ticks) {
  ticks = counter(ticks);
  if (!model) return ZRVERR_NULL_POINTER;
  *model = nullptr;
  if (m < 0 || n < 0) return ZRVERR_BAD_ARGUMENT;
  // Rounds up to a multiple of 16 (20 becomes 32), so that every array carved from the block
  // starts aligned for its doubles or integers.
  auto round = [](uint64_t bytes) { return (bytes + 15) & ~uint64_t(15); };
  const uint64_t rows = static_cast<uint64_t>(m > 0 ? m : 1), cols = static_cast<uint64_t>(n > 0 ? n : 1);
  const uint64_t header = round(sizeof(SetCoverModel));
  const uint64_t row_ints = round(rows * sizeof(int32_t)), col_ints = round(cols * sizeof(int32_t));
  const uint64_t col_dbls = round(cols * sizeof(double));
  // One zeroed block holds the header and all eight arrays. The zeroing also leaves the owned row
  // pointers null, so the model can be freed before recognition has run.
  auto *block = static_cast<unsigned char *>(mem_calloc(1, header + 3 * row_ints + 2 * col_ints + 3 * col_dbls));
  if (!block) return ZRVERR_NO_MEMORY;
  SetCoverModel *M = reinterpret_cast<SetCoverModel *>(block);
  unsigned char *p = block + header;
  auto take = [&p](uint64_t bytes) {
    unsigned char *at = p;
    p += bytes;
    return at;
  };
  M->m = m;
  M->n = n;
  // The pieces taken here must match the sizes summed for the allocation: three row arrays, two
  // integer column arrays and three double column arrays.
  M->b = reinterpret_cast<int32_t *>(take(row_ints));
  M->oracle_excess = reinterpret_cast<int32_t *>(take(row_ints));
  M->greedy_excess = reinterpret_cast<int32_t *>(take(row_ints));
  M->order = reinterpret_cast<int32_t *>(take(col_ints));
  M->uncovered = reinterpret_cast<int32_t *>(take(col_ints));
  M->reduced = reinterpret_cast<double *>(take(col_dbls));
  M->oracle_x = reinterpret_cast<double *>(take(col_dbls));
  M->score = reinterpret_cast<double *>(take(col_dbls));
  tick_add(ticks, rows + cols);
  *model = M;
  return 0;
}

// Frees the transposed rows, if the model made its own, and then the block. Costs, bounds and
// column pattern are borrowed from the problem or the solve record and are left alone. make_model
// relies on the pointer being null afterwards.
void setcover_free(SetCoverModel **model) {
  if (!model || !*model) return;
  mem_free(&(*model)->own_row_begin);
  mem_free(&(*model)->own_row_cols);
  mem_free(model);
}

// Status 0 with *not_applicable still 1 means the problem is no covering model; the flag is
// cleared at the very end, so each early return reports that. The model keeps pointers into lp and
// solve, which must outlive it.
int setcover_recognize(Environment *env, SetCoverModel *M, Problem *lp, MipSolveRecord *solve,
                       int32_t *not_applicable, TickCounter *ticks) {
  ticks = counter(ticks);
  if (!not_applicable) return ZRVERR_NULL_POINTER;
  *not_applicable = 1;
  if (!M || !lp || !lp->data || !solve) return ZRVERR_NULL_POINTER;
  const LpData *d = lp->data;
  const int32_t m = M->m, n = M->n;
  if (d->nrows != m || d->ncols != n) return ZRVERR_BAD_ARGUMENT;
  uint64_t work = 1;
  // Charges the work done so far on whichever return is taken.
  struct Charge {
    TickCounter *t;
    uint64_t *w;
    ~Charge() { tick_add(t, *w); }
  } charge{ticks, &work};

  if (d->ncols_total != d->ncols) return 0;
  M->constant = d->objoffset;
  M->cost = d->obj;
  // The global bounds of the solve, where present, may already fix columns; they take precedence
  // over the problem's own.
  M->lb = solve->glob_lb ? solve->glob_lb : d->lb;
  M->ub = solve->glob_ub ? solve->glob_ub : d->ub;
  M->col_begin = d->matbeg;
  M->col_count = d->matcnt;
  M->col_rows = d->matind;

  const int32_t *classes = mipdata_slot_view<const int32_t>(solve, MIP_SLOT_ROWCLASS_A);
  if (!classes) {
    // Failure to build the classes is treated as "not a covering model" and is not passed on as an
    // error.
    if (mipdata_row_class_build(env, lp, solve)) return 0;
    classes = mipdata_slot_view<const int32_t>(solve, MIP_SLOT_ROWCLASS_A);
    work += 4 * static_cast<uint64_t>(m);
  }
  if (!classes && m > 0) return 0;
  // The classes cover the rows the record was set up for.
  const int32_t classified = solve->base_rows >= 0 && solve->base_rows <= m ? solve->base_rows : m;

  // Per row the signs of its coefficients (bit 0 a positive, bit 1 a
  // negative one) and its entry count, kept in the two excess arrays until
  // the requirements are known.
  int32_t *signs = M->greedy_excess, *entries = M->oracle_excess;
  std::fill(signs, signs + m, 0);
  std::fill(entries, entries + m, 0);
  for (int32_t j = 0; j < n; ++j) {
    const int64_t b = d->matbeg[j], e = b + d->matcnt[j];
    // A column with entries must be declared binary, since the cover counts columns by ones.
    // Without type information any column with entries rules the model out.
    if (e > b && (!d->ctype || d->ctype[j] != 'B')) return 0;
    for (int64_t k = b; k < e; ++k) {
      const int32_t i = d->matind[k];
      if (i < 0 || i >= m) return 0;
      // A row with coefficients 1 and -1 ends up with 3. A stored zero sets no bit but still
      // counts as an entry, so such a row is not taken for an empty one.
      signs[i] |= d->matval[k] > 0.0 ? 1 : d->matval[k] < 0.0 ? 2 : 0;
      ++entries[i];
    }
    work += 1 + 2 * static_cast<uint64_t>(e - b);
  }
  for (int32_t i = 0; i < m; ++i) {
    const char s = d->sense[i];
    if (s == 'E') return 0;
    // Rows beyond the classified ones get -1, which matches no class; they pass only when they
    // have no entries.
    const int32_t c = i < classified ? classes[i] : -1;
    const double r = d->rhs[i];
    // Requirements are rounded to the nearest integer: a complemented row with right-hand side -2
    // gives floor(2.5) = 2, and a cardinality row with right-hand side 3 gives floor(3.5) = 3. Any
    // other row with entries ends the recognition.
    if (c == kClassCovering) M->b[i] = 1;
    else if ((c == kClassComplementedA || c == kClassComplementedB) && !(signs[i] & 1))
      M->b[i] = requirement(std::floor(0.5 - r));
    else if (c == kClassCardinality && s == 'G' && !(signs[i] & 2))
      M->b[i] = requirement(std::floor(r + 0.5));
    else if (entries[i] == 0) M->b[i] = 0;
    else return 0;
  }
  work += 3 * static_cast<uint64_t>(m);

  MipRowCopy rows;
  mip_rowcopy_view(solve, &rows);
  // The record's row copy is borrowed only when its dimensions match this problem; otherwise the
  // rows are built from the columns.
  if (rows.row_begin && rows.row_end && rows.row_cols && rows.nrows == m && rows.ncols == n) {
    M->row_begin = rows.row_begin;
    M->row_end = rows.row_end;
    M->row_cols = rows.row_cols;
  } else if (int st = transpose(M, &work)) {
    return st;
  }
  // Starts the oracle's running state: excess is coverage minus requirement, and with every column
  // at 0 that is -b. It overwrites the entry counts, so it has to follow the loop that reads them.
  for (int32_t i = 0; i < m; ++i) M->oracle_excess[i] = -M->b[i];
  std::fill(M->oracle_x, M->oracle_x + n, 0.0);
  work += static_cast<uint64_t>(m) + static_cast<uint64_t>(n);
  *not_applicable = 0;
  return 0;
}

void setcover_start_prices(SetCoverModel *M, double *u, TickCounter *ticks) {
  ticks = counter(ticks);
  const int32_t m = M->m, n = M->n;
  uint64_t work = static_cast<uint64_t>(m) + static_cast<uint64_t>(n);
  for (int32_t j = 0; j < n; ++j) {
    double inverse = 0.0;
    const int64_t b = M->col_begin[j], e = b + M->col_count[j];
    for (int64_t k = b; k < e; ++k) {
      const int32_t need = M->b[M->col_rows[k]];
      if (need > 0) inverse += 1.0 / need;
    }
    M->score[j] = inverse > 0.0 ? M->cost[j] / inverse : kNone;
    work += static_cast<uint64_t>(e - b);
  }
  for (int32_t i = 0; i < m; ++i) {
    double least = kNone;
    for (int64_t k = M->row_begin[i]; k < M->row_end[i]; ++k) least = std::min(least, M->score[M->row_cols[k]]);
    // A row whose columns all lack a share, or that has no columns, starts at price 0.
    u[i] = least >= kNone ? 0.0 : least;
    work += static_cast<uint64_t>(M->row_end[i] - M->row_begin[i]);
  }
  tick_add(ticks, work);
}

// Needs excess to be the exact coverage minus requirement of x, and keeps it so. It overwrites
// score and order, so no caller may hold results there across the call.
void setcover_drop_redundant(SetCoverModel *M, double *x, double *objective, int32_t *excess, const double *costs,
                             TickCounter *ticks) {
  ticks = counter(ticks);
  const int32_t n = M->n;
  int32_t count = 0;
  uint64_t work = static_cast<uint64_t>(n);
  for (int32_t j = 0; j < n; ++j)
    if (x[j] > 0.5 && M->lb[j] < 0.5 && costs[j] > kPriceZero) {
      M->score[count] = costs[j];
      M->order[count++] = j;
    }
  // Dearest first, because dropping one column can make a cheaper one necessary.
  sort_dbl_int_desc(count, M->score, M->order, ticks);
  for (int32_t t = 0; t < count; ++t) {
    const int32_t j = M->order[t];
    const int64_t b = M->col_begin[j], e = b + M->col_count[j];
    bool redundant = true;
    // A column may go when each of its rows stays covered without it: excesses of 1 and 2 allow
    // it, 1 and 0 do not. The decrement below makes later candidates see the reduced coverage.
    for (int64_t k = b; k < e && redundant; ++k) redundant = excess[M->col_rows[k]] >= 1;
    work += 1 + static_cast<uint64_t>(e - b);
    if (!redundant) continue;
    x[j] = 0.0;
    if (objective) *objective -= costs[j];
    for (int64_t k = b; k < e; ++k) --excess[M->col_rows[k]];
  }
  tick_add(ticks, work);
}

// Callback for subgradient_solve. The direction is requirement minus coverage, so a row short by 2
// gives +2 and its price is pushed up, while an overcovered row gives a negative entry. The sign
// codes are not needed here.
int setcover_lagrangian_oracle(void *model, int32_t m, const double *u, const char *, double *g, double *bound,
                               TickCounter *ticks) {
  ticks = counter(ticks);
  auto *M = static_cast<SetCoverModel *>(model);
  if (!M || m != M->m || !u || !g || !bound) return ZRVERR_BAD_ARGUMENT;
  *bound = oracle_bound(M, u, ticks);
  for (int32_t i = 0; i < m; ++i) g[i] = -static_cast<double>(M->oracle_excess[i]);
  tick_add(ticks, static_cast<uint64_t>(m));
  return 0;
}

// Changes the prices in place, so repeated calls accumulate. greedy_excess is scratch here, and
// the greedy cover sets it up again. The caller keeps the generator state, so successive calls
// continue one sequence.
void setcover_perturb_prices(SetCoverModel *M, double *u, uint64_t *state, TickCounter *ticks, double d) {
  ticks = counter(ticks);
  const int32_t m = M->m, n = M->n;
  uint64_t work = static_cast<uint64_t>(m) + static_cast<uint64_t>(n);
  for (int32_t i = 0; i < m; ++i) M->greedy_excess[i] = -M->b[i];
  for (int32_t j = 0; j < n; ++j) {
    if (M->lb[j] <= 0.5) continue;
    const int64_t b = M->col_begin[j], e = b + M->col_count[j];
    for (int64_t k = b; k < e; ++k) ++M->greedy_excess[M->col_rows[k]];
    work += static_cast<uint64_t>(e - b);
  }
  for (int32_t i = 0; i < m; ++i) {
    // Columns fixed at 1 already cover this row, so its price must not attract further columns. It
    // uses up no random number.
    if (M->greedy_excess[i] >= 0) {
      u[i] = 0.0;
      continue;
    }
    *state = *state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The 31 bits give r in [0, 1), so the factor lies between 1 - d and 1 + d: with d = 0.1 and r
    // = 0.75 it is 1.05.
    const double r = static_cast<double>((*state >> 32) & 0x7fffffffULL) * 0x1p-31;
    u[i] *= 1.0 - d + 2.0 * d * r;
  }
  tick_add(ticks, work);
}

// Picks the best-scored candidate until no row is open, then drops redundant columns. An
// unreachable cover is reported through *infeasible with status 0 and *objective left at kNone.
// chosen, if given, needs room for n entries; it lists picks in order, without the columns fixed
// at 1, and may include some that the final drop sets back to 0.
int setcover_greedy_cover(SetCoverModel *M, const double *u, double *x, double *objective, int32_t *infeasible,
                          int32_t *chosen, int32_t *chosen_count, TickCounter *ticks) {
  ticks = counter(ticks);
  const int32_t m = M->m, n = M->n;
  *infeasible = 0;
  *objective = kNone;
  if (chosen_count) *chosen_count = 0;
  SetHolder candidates;
  if (int st = linkedset_create(&candidates.set, n, ticks)) return st;
  LinkedSet *set = candidates.set;
  uint64_t work = 3 * static_cast<uint64_t>(n) + 2 * static_cast<uint64_t>(m);

  std::memcpy(M->reduced, M->cost, sizeof(double) * static_cast<size_t>(n));
  for (int32_t i = 0; i < m; ++i) {
    if (std::fabs(u[i]) <= kPriceZero) continue;
    for (int64_t k = M->row_begin[i]; k < M->row_end[i]; ++k) M->reduced[M->row_cols[k]] -= u[i];
    work += static_cast<uint64_t>(M->row_end[i] - M->row_begin[i]);
  }
  // Rows still short of a positive requirement; the main loop ends when this reaches 0.
  int64_t open = 0;
  for (int32_t j = 0; j < n; ++j) {
    x[j] = start_value(M->lb[j], M->ub[j]);
    M->uncovered[j] = M->col_count[j];
  }
  for (int32_t i = 0; i < m; ++i) {
    M->greedy_excess[i] = -M->b[i];
    if (M->b[i] > 0) ++open;
  }
  // Row i has just been covered: its price goes back to its columns, each
  // of which has one uncovered row less; candidates are rescored or leave
  // the set.
  auto covered = [&](int32_t i, bool rescore) {
    --open;
    const bool priced = std::fabs(u[i]) > kPriceZero;
    for (int64_t k = M->row_begin[i]; k < M->row_end[i]; ++k) {
      const int32_t j = M->row_cols[k];
      // A column whose upper bound is 0 can never be picked, so its reduced cost need not be kept
      // up to date.
      if (rescore && M->ub[j] < 0.5) {
        linkedset_remove(set, j);
        continue;
      }
      if (priced) M->reduced[j] += u[i];
      --M->uncovered[j];
      if (!rescore || !linkedset_contains(set, j)) continue;
      // The removal also protects column_score, which would otherwise divide by zero.
      if (M->uncovered[j] <= 0) linkedset_remove(set, j);
      else M->score[j] = column_score(M->reduced[j], M->uncovered[j]);
    }
    work += 1 + 2 * static_cast<uint64_t>(M->row_end[i] - M->row_begin[i]);
  };

  // Columns fixed at 1 cover their rows first; the others that may be 1
  // are the candidates, in index order.
  for (int32_t j = 0; j < n; ++j) {
    if (x[j] > 0.5) {
      const int64_t b = M->col_begin[j], e = b + M->col_count[j];
      for (int64_t k = b; k < e; ++k)
        if (++M->greedy_excess[M->col_rows[k]] == 0) covered(M->col_rows[k], false);
      work += static_cast<uint64_t>(e - b);
    } else if (M->ub[j] > 0.5) {
      linkedset_push_back(set, j);
    }
  }
  // First scoring, made once the fixed columns have settled the prices and counts. The successor
  // is read before j can be removed from the list. The value n marks the end of the set.
  for (int32_t j = linkedset_first(set); j != n;) {
    const int32_t after = linkedset_next(set, j);
    if (M->uncovered[j] <= 0) linkedset_remove(set, j);
    else M->score[j] = column_score(M->reduced[j], M->uncovered[j]);
    j = after;
  }

  int32_t taken = 0;
  while (open > 0) {
    int32_t best = -1;
    double least = 0.0;
    for (int32_t j = linkedset_first(set); j != n; j = linkedset_next(set, j)) {
      // The strict comparison keeps the first of equal scores, which is the lowest index since
      // candidates were added in index order.
      if (best < 0 || M->score[j] < least) best = j, least = M->score[j];
      ++work;
    }
    if (best < 0) {
      *infeasible = 1;
      break;
    }
    x[best] = 1.0;
    // Taken out before its rows are covered, so it is not rescored; this also limits the loop to n
    // picks.
    linkedset_remove(set, best);
    if (chosen) chosen[taken] = best;
    ++taken;
    // Every row of the column counts it (the drop below needs the true
    // coverage); a row is covered when its excess reaches 0.
    const int64_t b = M->col_begin[best], e = b + M->col_count[best];
    // Excess only grows during the greedy, so it reaches 0 from below once per row and the covered
    // step runs once for it.
    for (int64_t k = b; k < e; ++k)
      if (++M->greedy_excess[M->col_rows[k]] == 0) covered(M->col_rows[k], true);
    work += static_cast<uint64_t>(e - b);
  }
  if (chosen_count) *chosen_count = taken;
  // Charged before the infeasible return so that a failed attempt is paid for too.
  tick_add(ticks, work);
  if (*infeasible) return 0;

  double z = M->constant;
  for (int32_t j = 0; j < n; ++j)
    if (x[j] != 0.0) z += M->cost[j] * x[j];
  setcover_drop_redundant(M, x, &z, M->greedy_excess, M->cost, ticks);
  *objective = z;
  return 0;
}

namespace {

// The problem as a covering model: *model null (status 0) when it is none.
int make_model(const HeurContext *ctx, ModelHolder *holder, TickCounter *ticks) {
  Problem *lp = ctx->mip_problem;
  if (!lp || !lp->data || !ctx->solve) return ZRVERR_NULL_POINTER;
  if (int st = setcover_create(&holder->model, lp->data->nrows, lp->data->ncols, ticks)) return st;
  int32_t not_applicable = 1;
  const int st = setcover_recognize(ctx->env, holder->model, lp, ctx->solve, &not_applicable, ticks);
  // Both failure and a non-covering problem free the model, so callers check the status first and
  // then the pointer.
  if (st || not_applicable) setcover_free(&holder->model);
  return st;
}

double active_cutoff(const HeurContext *ctx) {
  return ctx->solve->incumbent ? incumbent_get_cutoff(ctx->env, ctx->solve->incumbent) : kNone;
}

// Hands a cover to the LP acceptance, the node packed around it when the
// context names one.
int hand_over(const HeurContext *ctx, const double *point, int32_t *found, double *objective) {
  const bool packed = ctx->node != nullptr;
  if (packed)
    if (int st = heur_pack_node(ctx)) return st;
  int st = heur_fix_and_solve(ctx, point, 1, 0, nullptr, 0, nullptr, nullptr, nullptr, found, nullptr, objective);
  // Runs even when the solve failed, since the node LP has to be restored either way; the solve's
  // status is passed through it.
  if (packed) st = heur_restore_node_lp(ctx, 0, st);
  return st;
}

int check_termination(Environment *env) {
  const int st = limit_check_termination(env);
  return st ? limit_status_to_mip_nosol(st) : 0;
}

}  // namespace

int heur_setcover_greedy(const HeurContext *ctx, int32_t *found, double *objective) {
  if (found) *found = 0;
  if (objective) *objective = kNone;
  if (!ctx || !ctx->env) return ZRVERR_NULL_POINTER;
  TickCounter *ticks = env_counter(ctx->env);
  ModelHolder holder;
  if (int st = make_model(ctx, &holder, ticks)) return st;
  SetCoverModel *M = holder.model;
  if (!M) return 0;
  MemArray<double> prices(M->m), point(M->n);
  if (!prices.data || !point.data) return ZRVERR_NO_MEMORY;
  setcover_start_prices(M, prices.data, ticks);
  double z = kNone;
  int32_t infeasible = 0;
  if (int st = setcover_greedy_cover(M, prices.data, point.data, &z, &infeasible, nullptr, nullptr, ticks)) return st;
  // The cover must be strictly better than the cutoff. Without an incumbent the cutoff is kNone,
  // which any ordinary objective beats.
  if (infeasible || !(active_cutoff(ctx) > z)) return 0;
  return hand_over(ctx, point.data, found, objective);
}

// Alternates between improving the prices by subgradient and building greedy covers from perturbed
// copies. When a round brings no better cover, some of its columns are fixed at 1 and the search
// restarts from the saved prices. It stops at the first round with an improvement, when the bound
// reaches Z, when nothing can be fixed, or on a nonzero status.
int heur_setcover_lagrangian(const HeurContext *ctx, int32_t *found, double *objective) {
  if (found) *found = 0;
  if (objective) *objective = kNone;
  if (!ctx || !ctx->env) return ZRVERR_NULL_POINTER;
  Environment *env = ctx->env;
  TickCounter *ticks = env_counter(env);
  ModelHolder holder;
  if (int st = make_model(ctx, &holder, ticks)) return st;
  SetCoverModel *M = holder.model;
  if (!M) return 0;
  const int32_t m = M->m, n = M->n;

  // Prices: start, saved (the best bound's before any fixing) and working;
  // the sign codes; the best cover, the last greedy cover with its chosen
  // columns, and the bounds the fixings change.
  double *start = nullptr, *saved = nullptr, *working = nullptr, *best = nullptr, *last = nullptr;
  double *lower = nullptr, *upper = nullptr;
  char *sign = nullptr;
  int32_t *chosen = nullptr;
  MemSlab slab;
  slab.add(&start, static_cast<uint64_t>(m));
  slab.add(&saved, static_cast<uint64_t>(m));
  slab.add(&working, static_cast<uint64_t>(m));
  slab.add(&sign, static_cast<uint64_t>(m));
  slab.add(&best, static_cast<uint64_t>(n));
  slab.add(&last, static_cast<uint64_t>(n));
  slab.add(&lower, static_cast<uint64_t>(n));
  slab.add(&upper, static_cast<uint64_t>(n));
  slab.add(&chosen, static_cast<uint64_t>(n));
  if (!slab.allocate()) return ZRVERR_NO_MEMORY;

  // The target: the incumbent's pruning objective when a point exists.
  double Z = kNone;
  if (IncumbentState *inc = ctx->solve->incumbent)
    if (incumbent_copy_x_or_history(env, inc, best) == 0) Z = incumbent_get_pruning_objective(inc);
  // Z falls as covers are found; the starting value is kept for the final test of improvement.
  const double Z0 = Z;

  std::fill(sign, sign + m, kSubgradNonNegative);
  setcover_start_prices(M, start, ticks);
  double Lbest = oracle_bound(M, start, ticks);
  if (int st = check_termination(env)) return st;

  const size_t row_bytes = sizeof(double) * static_cast<size_t>(m);
  const size_t col_bytes = sizeof(double) * static_cast<size_t>(n);
  if (m > 0) std::memcpy(saved, start, row_bytes), std::memcpy(working, start, row_bytes);
  const double *own_lb = M->lb, *own_ub = M->ub;
  if (n > 0) std::memcpy(lower, own_lb, col_bytes), std::memcpy(upper, own_ub, col_bytes);
  // The fixings go into private copies, because the model's own pointers refer to bounds shared
  // with the problem or the solve. From here on the loop must be left by break, so that the
  // pointers are put back.
  M->lb = lower;
  M->ub = upper;
  tick_add(ticks, 2 * static_cast<uint64_t>(m) + 2 * static_cast<uint64_t>(n));
  const int32_t K = std::max(5, m / 200);
  // Seeding from the environment makes the perturbations repeatable for the same seed.
  uint64_t state = static_cast<uint64_t>(env->rand_seed);

  int status = 0;
  bool improved = false, fixed_any = false;
  for (;;) {
    if ((status = check_termination(env))) break;
    double L = -kNone, step = kSubgradientStep;
    status = subgradient_solve(env, setcover_lagrangian_oracle, M, m, working, sign, Z, &L, &step,
                               kSubgradientIterations);
    if (status) break;
    // Once columns are fixed, L bounds only the restricted problem and can't be compared with
    // Lbest, so the saved prices stay those from before any fixing.
    if (!fixed_any && L > Lbest + kObjGap) {
      Lbest = L;
      if (m > 0) std::memcpy(saved, working, row_bytes);
    }
    // No cover can beat Z.
    if (L >= Z - kObjGap) break;

    if ((status = check_termination(env))) break;
    int32_t last_count = 0;
    // All rounds run even after an improvement, each new cover having to beat the lowered Z. The
    // perturbation builds on the previous round's prices.
    for (int32_t r = 0; r < kGreedyPerRound && !status; ++r) {
      setcover_perturb_prices(M, working, &state, ticks, kRoundPerturbation);
      double z = kNone;
      int32_t infeasible = 0;
      status = setcover_greedy_cover(M, working, last, &z, &infeasible, chosen, &last_count, ticks);
      if (!status && !infeasible && z < Z - kObjGap) {
        Z = z;
        if (n > 0) std::memcpy(best, last, col_bytes);
        improved = true;
      }
    }
    if (status || improved) break;

    // No better cover: fix columns of the last one at 1 and start again
    // from the saved prices, perturbed more. A round that can fix nothing
    // would repeat itself: the search ends.
    int32_t fixed = 0;
    // Earliest picks go first, up to K + 1 of them: 6 for fewer than 1200 rows, 21 for 4000.
    for (int32_t t = 0; t < last_count && fixed <= K; ++t) {
      const int32_t j = chosen[t];
      // Skips picks that the redundancy drop has set back to 0 and columns already fixed. Fixings
      // are not undone between rounds, so at least one more column is fixed per restart and the
      // search must end.
      if (last[j] > 0.5 && upper[j] - lower[j] > 0.5) {
        lower[j] = 1.0;
        ++fixed;
      }
    }
    tick_add(ticks, static_cast<uint64_t>(last_count) + 1);
    if (fixed == 0) break;
    fixed_any = true;
    if (m > 0) std::memcpy(working, saved, row_bytes);
    // Must follow the fixing: it reads the new lower bounds to zero the prices of rows those
    // columns cover.
    setcover_perturb_prices(M, working, &state, ticks, kRestartPerturbation);
  }
  // The copies live in the slab, so the model must not keep pointing to them after this function.
  M->lb = own_lb;
  M->ub = own_ub;

  // A cover whose objective meets the bound is optimal for the covering
  // model: it is handed over like any other improvement.
  if (status || !improved || !(Z < Z0 - kObjGap)) return status;
  return hand_over(ctx, best, found, objective);
}

namespace {

// The outputs are local and not passed on; the job receives the status alone.
int run_greedy_job(StartJob *job) {
  int32_t found = 0;
  double objective = kNone;
  return start_job_reset(job, heur_setcover_greedy(&job->ctx, &found, &objective));
}

int run_lagrangian_job(StartJob *job) {
  int32_t found = 0;
  double objective = kNone;
  return start_job_reset(job, heur_setcover_lagrangian(&job->ctx, &found, &objective));
}

const StartJobEntry kGreedyJob{7, "greedy set cover", true, run_greedy_job};
const StartJobEntry kLagrangianJob{8, "Lagrangian set cover", true, run_lagrangian_job};
// Registers both jobs during static initialisation; the entries are defined above it, so they are
// complete by then.
const StartJobRegistration registration{&kGreedyJob, &kLagrangianJob};

}  // namespace
