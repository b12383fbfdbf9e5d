// Blocked factorization of a root front (a front without off-diagonal rows)
// and the solves with a large root block.
//
// The root front takes its pivots in panels of kRootPanel columns. Inside a
// panel the diagonal of the remaining block is kept current pivot by pivot
// (the pivot choice reads it), while the rest of the remaining block waits:
// a pivot's column is brought up to date from the panel's earlier pivots just
// before it is eliminated. At the end of a panel the remaining block receives
// the whole panel at once, W L', W holding the panel's pivot columns before
// scaling and L its multipliers, in column blocks of kRootUpdateBlock
// columns: each block's lower triangle by loops, the rows below it by one
// dense product. Large updates hand their column blocks to the solver's team;
// every block is computed by the same calls whichever thread takes it, so the
// factor does not depend on the thread count.
//
// The pivot choice is that of the unblocked elimination: the largest
// remaining diagonal when it passes the tiny level, otherwise the threshold
// search over the whole remaining block (front_root_search), which is run
// only after the pending update has been applied.
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

#include "barrier/cholesky/dense_blas.h"
#include "barrier/indefinite/front_ops.h"
#include "barrier/indefinite/indefinite_solver.h"
#include "runtime/env.h"
#include "runtime/mt/team.h"

double indef_root_team_flops = 1.0e7;

namespace {

constexpr int32_t kRootPanel = 32;
constexpr int32_t kRootUpdateBlock = 64;

// The pending update of one panel: the rows and columns from pos to c-1 of
// the front lose W L'. W(i, t) = w[i + t*ld]; L(i, t) is front column k0 + t.
struct PanelUpdate {
  double *a;
  int64_t ld;
  const double *w;
  int32_t k0, np, pos, c;
  int32_t nblocks;
  std::atomic<int32_t> next;
};

// Column block b of the pending update.
void update_block(PanelUpdate *p, int32_t b) {
  const int64_t ld = p->ld;
  const int32_t j0 = p->pos + b * kRootUpdateBlock;
  const int32_t nb = p->c - j0 < kRootUpdateBlock ? p->c - j0 : kRootUpdateBlock;
  const int32_t below = p->c - j0 - nb;
  const double *L = p->a + p->k0 * ld;
  TickCounter unused{0, 0};  // the caller charges the whole update
  indef_gemm_lower(nb, p->np, p->w + j0, ld, L + j0, ld, -1.0, 1.0, p->a + j0 + j0 * ld, ld, &unused);
  if (below <= 0) return;
  double *dst = p->a + (j0 + nb) + j0 * ld;
  const double *wb = p->w + j0 + nb;
  if (blas_available()) {
    blas_dgemm('N', 'T', below, nb, p->np, -1.0, wb, static_cast<int>(ld), L + j0, static_cast<int>(ld), 1.0, dst,
               static_cast<int>(ld));
    return;
  }
  for (int32_t j = 0; j < nb; ++j) {
    double *dj = dst + j * ld;
    for (int32_t t = 0; t < p->np; ++t) {
      const double f = -L[j0 + j + t * ld];
      const double *wt = wb + t * ld;
      for (int32_t i = 0; i < below; ++i) dj[i] += f * wt[i];
    }
  }
}

void update_task(WorkerRecord *, void *arg) {
  auto *p = static_cast<PanelUpdate *>(arg);
  for (int32_t b; (b = p->next.fetch_add(1, std::memory_order_relaxed)) < p->nblocks;) update_block(p, b);
}

// The team of a root factorization: T task records that all take blocks
// of the same update. Empty (threads 0) when the front runs on one thread.
struct RootTeam {
  Environment *env = nullptr;
  int32_t threads = 0;
  WorkerTask *tasks = nullptr;
};

int team_body(Environment *env, void *arg) {
  auto *team = static_cast<RootTeam *>(arg);
  return team_run_tasks(env, team->threads, team->tasks);
}

// Applies the pending update of a panel, on the team when it is large
// enough. Blocks the team has not taken (a failed section) are done here.
void apply_panel(RootTeam *team, PanelUpdate *p) {
  const int64_t m = p->c - p->pos;
  if (p->np == 0 || m <= 0) return;
  p->nblocks = static_cast<int32_t>((m + kRootUpdateBlock - 1) / kRootUpdateBlock);
  p->next.store(0, std::memory_order_relaxed);
  const double flops = static_cast<double>(m) * static_cast<double>(m) * p->np;
  if (team->threads > 1 && p->nblocks > 1 && flops >= indef_root_team_flops) {
    for (int32_t t = 0; t < team->threads; ++t) team->tasks[t] = WorkerTask{update_task, p};
    if (env_not_in_team_run(team->env)) team_run(team->env, team, team_body, team->threads, 1, 0);
    else team_run_tasks(team->env, team->threads, team->tasks);
  }
  update_task(nullptr, p);
}

}  // namespace

int indef_factor_root(IndefSupernode *sn, IndefSolver *s, TickCounter *tc, double u) {
  const int32_t c = sn->ncols;
  const int64_t C = c ? c : 1;
  IndefFront f{sn->values, c};
  const double tiny = 1e-14 * s->norm_inf;
  // W: the panel's pivot columns before scaling; dcur: the current diagonal
  // of the remaining block; g: column maxima of the threshold search.
  auto *work = static_cast<double *>(mem_alloc(static_cast<uint64_t>(kRootPanel + 2) * C * sizeof(double)));
  if (!work) return ZRVERR_NO_MEMORY;
  double *W = work, *dcur = work + kRootPanel * C, *g = dcur + C;
  RootTeam team;
  if (s->root_on_team && s->nthreads > 1 && s->env && c > kRootUpdateBlock) {
    team.tasks = static_cast<WorkerTask *>(mem_alloc(static_cast<uint64_t>(s->nthreads) * sizeof(WorkerTask)));
    team.env = s->env;
    team.threads = team.tasks ? s->nthreads : 0;  // without memory for it, on one thread
  }
  for (int32_t j = 0; j < c; ++j) dcur[j] = f.at(j, j);
  PanelUpdate p;
  p.a = f.v;
  p.ld = f.ld;
  p.w = W;
  p.c = c;
  int32_t pos = 0;
  while (pos < c) {
    int32_t k0 = pos, np = 0;
    while (np < kRootPanel && pos < c) {
      int32_t q1 = -1, q2 = -1;
      double dmax = -1.0;
      for (int32_t q = pos; q < c; ++q)
        if (std::fabs(dcur[q]) > dmax) {
          dmax = std::fabs(dcur[q]);
          q1 = q;
        }
      tick_add(tc, static_cast<uint64_t>(c - pos));
      if (!(dmax > tiny)) {
        if (np > 0) break;  // the search reads the whole block: the panel's update goes first
        const IndefChoice choice = front_root_search(s, sn, f, pos, u, g, &q1, &q2, tc);
        if (choice == INDEF_CHOICE_NONE) {
          for (int32_t q = pos; q < c; ++q) sn->kind[q] = INDEF_PIVOT_ZERO;
          pos = c;
          break;
        }
        if (choice == INDEF_CHOICE_ZERO) {
          front_swap_cols(sn, f, pos, q1, tc);
          std::swap(dcur[pos], dcur[q1]);
          sn->kind[pos++] = INDEF_PIVOT_ZERO;
          k0 = pos;
          continue;
        }
        if (choice == INDEF_CHOICE_2X2) {
          front_take_2x2(s, sn, f, pos, q1, q2, c, c, tc);
          pos += 2;
          for (int32_t j = pos; j < c; ++j) dcur[j] = f.at(j, j);
          k0 = pos;
          continue;
        }
      }
      // A 1x1 pivot on q1, brought to pos with its pending rows of W.
      if (q1 != pos) {
        front_swap_cols(sn, f, pos, q1, tc);
        std::swap(dcur[pos], dcur[q1]);
        for (int32_t t = 0; t < np; ++t) std::swap(W[pos + t * C], W[q1 + t * C]);
      }
      sn->kind[pos] = INDEF_PIVOT_1X1;
      const int32_t m = c - pos - 1;
      double *col = &f.at(pos + 1, pos);
      for (int32_t t = 0; t < np; ++t) {
        const double h = -f.at(pos, k0 + t);
        const double *wt = W + (pos + 1) + t * C;
        for (int32_t i = 0; i < m; ++i) col[i] += h * wt[i];
      }
      const double d = dcur[pos];
      f.at(pos, pos) = d;
      double *wcol = W + (pos + 1) + np * C;
      for (int32_t j = 0; j < m; ++j) {
        const double x = col[j], l = x / d, change = -l * x;
        dcur[pos + 1 + j] += change;
        front_add_sign_sum(s, sn->cols[pos + 1 + j], change);
        wcol[j] = x;
        col[j] = l;
      }
      tick_add(tc, static_cast<uint64_t>(m) * (static_cast<uint64_t>(m + 1) / 2 + static_cast<uint64_t>(np) + 2));
      ++np;
      ++pos;
    }
    p.k0 = k0;
    p.np = np;
    p.pos = pos;
    apply_panel(&team, &p);
    // The diagonal as kept pivot by pivot.
    for (int32_t j = pos; np > 0 && j < c; ++j) f.at(j, j) = dcur[j];
  }
  mem_free(&team.tasks);
  mem_free(&work);
  front_extract_d(sn, f, tc);
  return 0;
}

void indef_root_solve(const double *V, int32_t c, const unsigned char *kind, double *z, int forward,
                      TickCounter *tc) {
  // Columns go in groups of four: the rows past a group see its four
  // columns in one pass (forward) or give its four sums in one pass
  // (backward), with four independent sums in the backward step. A zero
  // pivot's row keeps its value, its column counts as any other.
  constexpr int32_t G = 4;
  const int64_t ld = c;
  auto col = [V, ld](int32_t u) { return V + u * ld; };
  const int32_t ngroups = (c + G - 1) / G;
  for (int32_t k = 0; k < ngroups; ++k) {
    const int32_t u0 = (forward ? k : ngroups - 1 - k) * G;
    const int32_t gn = c - u0 < G ? c - u0 : G, past = u0 + gn;
    if (forward) {
      // The group's own triangle, then the rows past it, in stretches free
      // of zero pivots.
      for (int32_t a = 0; a < gn; ++a)
        for (int32_t b = a + 1; b < gn; ++b)
          if (kind[u0 + b] != INDEF_PIVOT_ZERO) z[u0 + b] -= col(u0 + a)[u0 + b] * z[u0 + a];
      double x[G] = {0, 0, 0, 0};
      const double *v[G];
      for (int32_t a = 0; a < G; ++a) {
        x[a] = a < gn ? z[u0 + a] : 0.0;
        v[a] = col(a < gn ? u0 + a : u0);
      }
      if (x[0] == 0.0 && x[1] == 0.0 && x[2] == 0.0 && x[3] == 0.0) continue;
      for (int32_t t = past; t < c;) {
        const void *hit = memchr(kind + t, INDEF_PIVOT_ZERO, static_cast<size_t>(c - t));
        const int32_t end = hit ? static_cast<int32_t>(static_cast<const unsigned char *>(hit) - kind) : c;
        for (int32_t i = t; i < end; ++i) z[i] -= (v[0][i] * x[0] + v[1][i] * x[1]) + (v[2][i] * x[2] + v[3][i] * x[3]);
        t = end + 1;
      }
    } else {
      double sum[G] = {0, 0, 0, 0};
      const double *v[G];
      for (int32_t a = 0; a < G; ++a) v[a] = col(a < gn ? u0 + a : u0);
      for (int32_t i = past; i < c; ++i) {
        const double zi = z[i];
        sum[0] += v[0][i] * zi;
        sum[1] += v[1][i] * zi;
        sum[2] += v[2][i] * zi;
        sum[3] += v[3][i] * zi;
      }
      for (int32_t a = gn - 1; a >= 0; --a) {
        if (kind[u0 + a] == INDEF_PIVOT_ZERO) continue;
        double r = z[u0 + a] - sum[a];
        for (int32_t b = a + 1; b < gn; ++b) r -= z[u0 + b] * col(u0 + a)[u0 + b];
        z[u0 + a] = r;
      }
    }
  }
  tick_add(tc, static_cast<uint64_t>(c) * static_cast<uint64_t>(c) / 2 + static_cast<uint64_t>(c));
}
