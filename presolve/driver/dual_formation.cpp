// Dual formation: presolve may hand the optimizer the dual of the reduced LP
// when that is expected to be cheaper. presolve_decide_dual (LP driver, while
// the dual mode is undecided) takes the decision; presolve_form_dual (inside
// the reduced-problem build, after the working LP was compacted) replaces the
// working arrays by the dual's.
//
// The dual of min/max s: c'x, Ax (sense) b, l <= x <= u has one column per
// primal row (objective b_r, bounds the row's dual bounds, entries the row),
// one column per finite non-zero lower bound ("z<j>", entry s, objective s*l)
// and per finite upper bound ("w<j>", entry -s, objective -s*u; none when
// u = 0 with l != 0), one row per primal column (right-hand side c_j), and
// the opposite objective sense.
#include <cstring>
#include <vector>

#include "presolve/driver/dual_formation.h"
#include "presolve/working/working_problem_utilities.h"
#include "runtime/params.h"

namespace {

constexpr int64_t DUAL_COL_LIMIT = 2100000000;

bool finite(double v) { return v > -PRE_INF && v < PRE_INF; }

// Sense of dual row j from primal column j's bounds.
char dual_sense(double l, double u, int32_t s) {
  if (l == 0) return s > 0 ? 'L' : 'G';
  if (u == 0) return s > 0 ? 'G' : 'L';
  return 'E';
}

bool has_lower_col(double l) { return finite(l) && l != 0; }
bool has_upper_col(double l, double u) { return finite(u) && (u != 0 || l == 0); }

// Column names of the dual: the primal row names, then "z%lld"/"w%lld" for
// the bound columns. The row-name array and pool become the column ones.
int dual_names(PresolveData *pd, int32_t m, int32_t n, int32_t ncols, TickCounter *ticks) {
  char **cn = pd->col_name;
  char *cpool = pd->col_name_pool;
  const int64_t csize = pd->col_name_pool_size;
  char **rn = pd->row_name;
  char *rpool = pd->row_name_pool;
  int64_t rsize = pd->row_name_pool_size;
  pd->row_name = cn;
  pd->row_name_pool = cpool;
  pd->row_name_pool_size = csize;
  pd->col_name = nullptr;
  pd->col_name_pool = nullptr;
  pd->col_name_pool_size = 0;
  if (!rn) return 0;
  const int32_t b = ncols - m;
  auto **names = static_cast<char **>(mem_realloc(rn, sizeof(char *) * (uint64_t)(ncols > 0 ? ncols : 1)));
  if (!names) {
    pd->col_name = rn;  // keeps ownership for the release
    pd->col_name_pool = rpool;
    pd->col_name_pool_size = rsize;
    return ZRVERR_NO_MEMORY;
  }
  pd->col_name = names;
  pd->col_name_pool = rpool;
  pd->col_name_pool_size = rsize;
  if (b == 0) return 0;
  if ((int64_t)b > (INT64_MAX - rsize) / 17) return ZRVERR_SIZE_LIMITS;
  const int64_t grown = rsize + 17ll * b;
  auto *pool = static_cast<char *>(mem_realloc(rpool, (uint64_t)grown));
  if (!pool) return ZRVERR_NO_MEMORY;
  if (pool != rpool)
    for (int32_t i = 0; i < m; i++)
      if (names[i]) names[i] = pool + (names[i] - rpool);
  pd->col_name_pool = pool;
  pd->col_name_pool_size = grown;
  tick_add(ticks, (uint64_t)ncols + 1);
  return 0;
}

// Work of the normal equations M M^T of a matrix with `rows` rows whose
// columns have the given entry counts: a histogram by length (one term of
// c(c-1)/2 per column) handed to the barrier's dense-column choice, or, with
// the pattern, the fill recomputed from it first.
int normal_work(Environment *env, int32_t rows, int32_t count, const int32_t *len, const NormalPattern *pattern,
                int mode, double *cost) {
  std::vector<int32_t> hist(static_cast<size_t>(rows) + 1, 0);
  std::vector<double> fill(static_cast<size_t>(rows) + 1, 0.0);
  for (int32_t k = 0; k < count; ++k) {
    const int32_t c = len[k] < rows ? len[k] : rows;
    hist[c] += 1;
    fill[c] += 0.5 * c * (c - 1.0);
  }
  tick_add(lp_ticks(env), (uint64_t)count + (uint64_t)rows + 1);
  return presolve_normal_work_hook(env, rows, count, hist.data(), fill.data(), pattern, mode, cost);
}

// The active part of the working matrix, renumbered, by columns and by rows.
struct ActivePart {
  int32_t m = 0, n = 0;
  std::vector<int32_t> col_len, row_len, col_ind, row_ind;
  std::vector<int64_t> col_beg, row_beg;
};

void active_part(const PresolveData *pd, ActivePart *a, TickCounter *ticks) {
  std::vector<int32_t> rmap(static_cast<size_t>(pd->row_count), -1);
  for (int32_t i = 0; i < pd->row_count; i++)
    if (pd->row_active[i] > 0) rmap[i] = a->m++;
  a->row_len.assign(static_cast<size_t>(a->m), 0);
  a->col_beg.push_back(0);
  for (int32_t j = 0; j < pd->col_count; j++) {
    if (pd->col_active[j] <= 0) continue;
    for (int64_t p = pd->col_beg[j]; p < pd->col_end[j]; p++) {
      const int32_t r = rmap[pd->col_ind[p]];
      if (r < 0 || pd->col_val[p] == 0) continue;
      a->col_ind.push_back(r);
      a->row_len[r]++;
    }
    a->col_len.push_back((int32_t)((int64_t)a->col_ind.size() - a->col_beg.back()));
    a->col_beg.push_back((int64_t)a->col_ind.size());
    a->n++;
  }
  a->row_beg.assign(static_cast<size_t>(a->m) + 1, 0);
  for (int32_t r = 0; r < a->m; r++) a->row_beg[r + 1] = a->row_beg[r] + a->row_len[r];
  a->row_ind.assign(a->col_ind.size(), 0);
  std::vector<int64_t> at(a->row_beg.begin(), a->row_beg.end() - 1);
  for (int32_t j = 0; j < a->n; j++)
    for (int64_t p = a->col_beg[j]; p < a->col_beg[j + 1]; p++) a->row_ind[at[a->col_ind[p]]++] = j;
  tick_add(ticks, 2 * (uint64_t)a->col_ind.size() + (uint64_t)(pd->row_count + pd->col_count) + 1);
}

// Barrier methods: keep the primal unless the normal equations of the dual,
// A^T A, are estimated clearly cheaper than those of the primal, A A^T.
int barrier_wants_dual(Environment *env, const PresolveData *pd, int64_t mr, int64_t nc, bool *dual) {
  *dual = false;
  if (nc > 5 * mr || mr == nc || !env || !pd->col_beg || !pd->col_end || !presolve_normal_work_hook) return 0;
  const int mode = mr >= 100 && kParamBaralg.get(env) != 3 && kParamBarCentering.get(env) != -1;
  ActivePart a;
  active_part(pd, &a, lp_ticks(env));
  double primal = 0, dual_work = 0;
  int st = normal_work(env, a.m, a.n, a.col_len.data(), nullptr, mode, &primal);
  if (!st) st = normal_work(env, a.n, a.m, a.row_len.data(), nullptr, mode, &dual_work);
  if (st || primal < 5000 || dual_work > 2 * primal) return st;
  const NormalPattern by_cols = {a.col_beg.data(), a.col_ind.data(), a.row_beg.data(), a.row_ind.data()};
  const NormalPattern by_rows = {a.row_beg.data(), a.row_ind.data(), a.col_beg.data(), a.col_ind.data()};
  if ((st = normal_work(env, a.m, a.n, a.col_len.data(), &by_cols, mode, &primal))) return st;
  if ((st = normal_work(env, a.n, a.m, a.row_len.data(), &by_rows, mode, &dual_work))) return st;
  *dual = (mr > nc && primal > 1.2 * dual_work + 5000) || (mr < nc && primal > 2 * dual_work + 5000);
  return 0;
}

}  // namespace

int (*presolve_normal_work_hook)(Environment *env, int32_t rows, int32_t cols, const int32_t *hist, double *fill,
                                 const NormalPattern *pattern, int mode, double *cost) = nullptr;

int presolve_decide_dual(Environment *env, PresolveData *pd) {
  if (!pd) return 0;
  int64_t mr = 0, nc = 0;
  for (int32_t i = 0; i < pd->row_count; i++) mr += pd->row_active[i] > 0;
  for (int32_t j = 0; j < pd->col_count; j++) nc += pd->col_active[j] > 0;
  tick_add(lp_ticks(env), (uint64_t)(pd->row_count + pd->col_count) + 1);
  pd->dual_mode = -1;
  bool dual = false;
  if (pd->method == 1 || pd->method == 2) {
    dual = mr >= 5000 && nc <= mr / 4;
  } else if (int st = barrier_wants_dual(env, pd, mr, nc, &dual)) {
    return st;
  }
  if (dual) pd->dual_mode = 1;
  return 0;
}

int presolve_form_dual(Problem *lp, int32_t *ncols, int32_t *nrows, int32_t *objsense, TickCounter *ticks) {
  if (!lp || !lp->presolve || !ncols || !nrows || !objsense) return ZRVERR_NO_MEMORY;
  PresolveData *pd = lp->presolve;
  if (!ticks) ticks = tick_default_counter();
  const int32_t n = *ncols, m = *nrows, s = *objsense >= 0 ? 1 : -1;
  // 1. Row counts from the compacted columns.
  for (int32_t i = 0; i < m; i++) pd->row_active[i] = 0;
  int64_t nz = 0;
  for (int32_t j = 0; j < n; j++) {
    pd->col_end[j] = pd->col_beg[j] + pd->col_len[j];
    for (int64_t p = pd->col_beg[j]; p < pd->col_end[j]; p++) pd->row_active[pd->col_ind[p]]++;
    nz += pd->col_len[j];
  }
  tick_add(ticks, (uint64_t)nz + (uint64_t)(m + n) + 1);
  // 2. The transpose.
  presolve_build_row_copy(m, n, pd->row_active, pd->col_beg, pd->col_end, pd->col_ind, 1e-13, pd->col_val,
                          pd->row_beg, pd->row_end, pd->row_ind, pd->row_val, ticks);
  int64_t e = 0;
  for (int32_t i = 0; i < m; i++) e += pd->row_end[i] - pd->row_beg[i];
  // 3. Bound columns.
  int64_t b = 0;
  for (int32_t j = 0; j < n; j++) b += has_lower_col(pd->col_lb[j]) + has_upper_col(pd->col_lb[j], pd->col_ub[j]);
  if ((int64_t)m + b > DUAL_COL_LIMIT) return ZRVERR_SIZE_LIMITS;
  const int32_t nd = (int32_t)((int64_t)m + b);
  // 4. The dual's arrays.
  int64_t *beg = nullptr, *end = nullptr;
  int32_t *len = nullptr, *ind = nullptr;
  double *val = nullptr, *obj = nullptr, *lb = nullptr, *ub = nullptr, *rhs = nullptr;
  char *sense = nullptr;
  if (!pre_take(&beg, (int64_t)nd + 1) || !pre_take(&end, nd) || !pre_take(&len, nd) || !pre_take(&ind, e + b) ||
      !pre_take(&val, e + b) || !pre_take(&obj, nd) || !pre_take(&lb, nd) || !pre_take(&ub, nd) || !pre_take(&rhs, n) ||
      !pre_take(&sense, n)) {
    mem_free(&beg);
    mem_free(&end);
    mem_free(&len);
    mem_free(&ind);
    mem_free(&val);
    mem_free(&obj);
    mem_free(&lb);
    mem_free(&ub);
    mem_free(&rhs);
    mem_free(&sense);
    return ZRVERR_NO_MEMORY;
  }
  int64_t at = 0;
  for (int32_t r = 0; r < m; r++) {
    beg[r] = at;
    for (int64_t p = pd->row_beg[r]; p < pd->row_end[r]; p++) {
      ind[at] = pd->row_ind[p];
      val[at++] = pd->row_val[p];
    }
    len[r] = (int32_t)(at - beg[r]);
    end[r] = at;
    obj[r] = pd->row_rhs[r];
    double dl, du;
    if (pd->row_dual_lb && pd->row_dual_ub) {
      dl = pd->row_dual_lb[r];
      du = pd->row_dual_ub[r];
    } else {
      const char rs = pd->row_sense[r];
      dl = -PRE_INF;
      du = PRE_INF;
      if (rs == 'G') (s > 0 ? dl : du) = 0;
      if (rs == 'L') (s >= 0 ? du : dl) = 0;
    }
    lb[r] = dl;
    ub[r] = du;
  }
  // 5.-7. Right-hand sides, bound columns and senses.
  int32_t c = m;
  for (int32_t j = 0; j < n; j++) {
    const double l = pd->col_lb[j], u = pd->col_ub[j];
    rhs[j] = pd->col_obj[j];
    sense[j] = dual_sense(l, u, s);
    if (has_lower_col(l)) {
      beg[c] = at;
      ind[at] = j;
      val[at++] = s;
      len[c] = 1;
      end[c] = at;
      obj[c] = s * l;
      lb[c] = 0;
      ub[c++] = PRE_INF;
    }
    if (has_upper_col(l, u)) {
      beg[c] = at;
      ind[at] = j;
      val[at++] = -s;
      len[c] = 1;
      end[c] = at;
      obj[c] = -s * u;
      lb[c] = 0;
      ub[c++] = PRE_INF;
    }
  }
  beg[nd] = at;
  tick_add(ticks, 3ull * (uint64_t)(e + b) + 4ull * (uint64_t)(m + n) + 2);
  // Names follow before the primal bounds are released (the bound-column
  // names are numbered by primal column).
  int st = dual_names(pd, m, n, nd, ticks);
  if (!st && pd->col_name) {
    char *pool = pd->col_name_pool, *at = pre_names_end(pd->col_name, m, pool);
    int32_t k = m;
    for (int32_t j = 0; j < n && k < nd; j++) {
      const double l = pd->col_lb[j], u = pd->col_ub[j];
      if (has_lower_col(l)) at = pre_append_name(pool, pd->col_name_pool_size, &pd->col_name[k++], at, "z", j);
      if (has_upper_col(l, u)) at = pre_append_name(pool, pd->col_name_pool_size, &pd->col_name[k++], at, "w", j);
    }
  }
  mem_free(&pd->col_beg);
  mem_free(&pd->col_end);
  mem_free(&pd->col_len);
  mem_free(&pd->col_ind);
  mem_free(&pd->col_val);
  mem_free(&pd->col_obj);
  mem_free(&pd->col_lb);
  mem_free(&pd->col_ub);
  mem_free(&pd->row_rhs);
  mem_free(&pd->row_sense);
  pd->col_beg = beg;
  pd->col_end = end;
  pd->col_len = len;
  pd->col_ind = ind;
  pd->col_val = val;
  pd->col_obj = obj;
  pd->col_lb = lb;
  pd->col_ub = ub;
  pd->row_rhs = rhs;
  pd->row_sense = sense;
  if (st) return st;
  *ncols = nd;
  *nrows = n;
  *objsense = -s;
  // Announced where the dual is really formed, whether the rule or the
  // PREDUAL setting asked for it.
  Environment *env = lp->env;
  if (env && kParamPresolveDisplay.get(env) != 0) msg_printf(env->chan_results, "DUAL formed by presolve\n");
  return 0;
}
