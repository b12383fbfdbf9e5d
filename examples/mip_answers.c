/* Host program of the ZARNO library that knows only its exported interface:
   constructed cases whose right answer follows from a model's published
   optimum z*, run on the MIPLIB models of a folder (optima.tsv lists a name
   and z* per line, a header line first).

     mip_answers [--tilim SECONDS] [--threads LIST] [--modes LIST]
                 [--cases LIST] [--models LIST] [FOLDER] [MODEL ...]

   FOLDER defaults to $ZARNO_TEST_DATA/miplib3, else ../shared/data/miplib3;
   MODELs (or --models a,b,c) restrict the run to those. --tilim is the time
   limit of every ZRVmipopt call (default 20 s); --threads the thread counts
   (default 1,4), --modes the parallel modes (default 1,-1: deterministic
   and opportunistic), --cases the cases (default 1,2,3,4,5).

   A model takes part when a first solve (one thread, deterministic) ends
   optimal within the time limit at z*; its point x* is kept. With s the
   objective sense (1 minimize, -1 maximize), f(x) = c'x + offset, and
   delta = max(1e-6 |z*|, 1e-4, twice the rounding of the published figure),
   0.5 at least when the objective is integral (integer costs on integer
   columns only, integer offset), each case runs at every thread count and
   mode, on a copy of the model:
     1 cut-below   the row s f(x) <= s z* - delta: no point is feasible, so
                   the answer is infeasible (103, or 119) or a limit without
                   an incumbent; any point reported is wrong.
     2 cut-at      the row s f(x) <= s z* (widened by the rounding): the
                   optimum stays z*.
     3 fix-binary  one binary of x* (the first at 1, else the first) fixed
                   at the other value: infeasible, or an answer not better
                   than z*.
     4 lazy-row    the lazy row s f(x) >= s z* + delta (ZRVaddlazyconstraints):
                   infeasible, or an answer at s z* + delta or worse.
     5 resume      ZRV_PARAM_NODELIM 100, ZRVmipopt, the node limit back to
                   its default, ZRVmipopt again: the final answer is z*.
   Every point the library reports (also with a limit status) is checked by
   this program on the model's own data as read from the file (bounds,
   integrality, rows, its objective recomputed) and on the case's own row or
   bound. One line per run, the first solve's included; a run is
     right       the answer the case requires,
     wrong       another answer, a point that breaks the model or the case,
                 or an error status (counted as wrong, so that nothing is
                 hidden),
     unfinished  a limit reached without a wrong figure.
   The last line is "runs N, wrong W, unfinished U"; the exit status is 1
   when a run is wrong. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "miplib_common.h"
#include "zarno.h"

enum Verdict { RIGHT, WRONG, UNFINISHED };
static const char *verdict_names[] = {"right", "wrong", "unfinished"};
static const char *case_names[] = {"first-solve", "cut-below", "cut-at", "fix-binary", "lazy-row", "resume"};

#define MAX_LIST 16

struct Options {
  double tilim;
  int threads[MAX_LIST], nthreads;
  int modes[MAX_LIST], nmodes;
  int cases[MAX_LIST], ncases;
};

/* What one model brings to its cases. */
struct Subject {
  const struct MiplibModel *model;
  struct MiplibData data;
  double delta;
  double *xstar;
  int fixed_col; /* the binary of case 3, -1 when there is none */
  double fixed_value;
  int ncost; /* non-zero costs, the entries of the objective rows */
  int *cost_ind;
  double *cost_val; /* s c_j */
};

/* One run's answer. */
struct Run {
  int status, solstat, has_x;
  double objective, bound, seconds;
  double *x;
  char note[240];
};

struct Tally {
  int runs, wrong, unfinished;
};

static double now_seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

static int is_limit_status(int s) {
  /* solution, node, time, memory, abort and tick limits, with and without
     an incumbent */
  return (s >= 104 && s <= 114) || s == 131 || s == 132;
}

static int is_optimal(int s) { return s == 101 || s == 102; }
static int is_infeasible(int s) { return s == 103 || s == 119; }

static int parse_list(const char *text, int *out, int room) {
  int n = 0;
  const char *p = text;
  while (*p && n < room) {
    char *end = NULL;
    long v = strtol(p, &end, 10);
    if (end == p) break;
    out[n++] = (int)v;
    p = *end == ',' ? end + 1 : end;
    if (*end != ',' && *end) break;
  }
  return n;
}

static void usage(const char *argv0) {
  fprintf(stderr,
          "usage: %s [--tilim SECONDS] [--threads LIST] [--modes LIST] [--cases LIST] [--models LIST] [FOLDER] "
          "[MODEL ...]\n"
          "  LIST is comma separated: --threads 1,4 --modes 1,-1 --cases 1,2,3,4,5 --models p0033,lseu\n",
          argv0);
  exit(2);
}

/* Solves lp once under the run's settings; the answer and its point. */
static void solve(ZRVENVptr env, ZRVLPptr lp, int n, struct Run *r) {
  const double start = now_seconds();
  r->status = ZRVmipopt(env, lp);
  r->seconds += now_seconds() - start;
  r->solstat = r->status ? 0 : ZRVgetstat(env, lp);
  r->objective = r->bound = NAN;
  r->has_x = 0;
  if (r->status) return;
  if (ZRVgetbestobjval(env, lp, &r->bound)) r->bound = NAN;
  if (ZRVgetobjval(env, lp, &r->objective) == 0 && (n == 0 || ZRVgetx(env, lp, r->x, 0, n - 1) == 0)) r->has_x = 1;
}

/* The row s c'x (sense, right-hand side) added to lp as an ordinary row or
   as a lazy row. */
static int add_objective_row(ZRVENVptr env, ZRVLPptr lp, const struct Subject *sub, char sense, double rhs, int lazy) {
  int beg = 0;
  return lazy ? ZRVaddlazyconstraints(env, lp, 1, sub->ncost, &rhs, &sense, &beg, sub->cost_ind, sub->cost_val, NULL)
              : ZRVaddrows(env, lp, 0, 1, sub->ncost, &rhs, &sense, &beg, sub->cost_ind, sub->cost_val, NULL, NULL);
}

/* s f(x): the objective of x in the minimizing sense. */
static double min_objective(const struct Subject *sub, const double *x) {
  return sub->data.objsen * miplib_data_objective(&sub->data, x);
}

/* Checks a reported point on the original data and on the case: a note and
   1 when it breaks either. */
static int check_point(const struct Subject *sub, int kase, struct Run *r) {
  const struct MiplibModel *m = sub->model;
  if (miplib_data_check(&sub->data, r->x, r->objective, r->note, sizeof r->note)) return 1;
  const double sz = sub->data.objsen * m->optimum, v = min_objective(sub, r->x);
  const double tol = 1e-6 * fmax(1.0, fabs(m->optimum));
  if (kase == 1 && v > sz - sub->delta + tol) {
    snprintf(r->note, sizeof r->note, "the point's objective %.10g breaks the cut below %.10g", r->objective,
             m->optimum);
    return 1;
  }
  if (kase == 2 && v > sz + m->rounding + tol) {
    snprintf(r->note, sizeof r->note, "the point's objective %.10g breaks the cut at %.10g", r->objective, m->optimum);
    return 1;
  }
  if (kase == 3 && fabs(r->x[sub->fixed_col] - sub->fixed_value) > 1e-6) {
    snprintf(r->note, sizeof r->note, "the fixed binary %d is at %.10g", sub->fixed_col, r->x[sub->fixed_col]);
    return 1;
  }
  if (kase == 4 && v < sz + sub->delta - tol) {
    snprintf(r->note, sizeof r->note, "the point's objective %.10g breaks the lazy row at %.10g", r->objective,
             m->optimum + sub->data.objsen * sub->delta);
    return 1;
  }
  return 0;
}

/* The verdict of a run of case kase (0 the first solve). */
static int judge(ZRVENVptr env, const struct Subject *sub, int kase, struct Run *r) {
  const struct MiplibModel *m = sub->model;
  if (r->status) {
    char text[1024];
    snprintf(r->note, sizeof r->note, "error %d", r->status);
    if (ZRVgeterrorstring(env, r->status, text)) {
      text[strcspn(text, "\n")] = 0;
      snprintf(r->note, sizeof r->note, "error %d: %.200s", r->status, text);
    }
    return WRONG;
  }
  const int s = r->solstat;
  if (is_optimal(s) && !r->has_x) {
    snprintf(r->note, sizeof r->note, "optimal status without a point");
    return WRONG;
  }
  if (r->has_x && (is_optimal(s) || is_limit_status(s)) && check_point(sub, kase, r)) return WRONG;
  double epgap = 1e-4, epagap = 1e-6;
  ZRVgetdblparam(env, ZRV_PARAM_EPGAP, &epgap);
  ZRVgetdblparam(env, ZRV_PARAM_EPAGAP, &epagap);
  const double gap = fmax(epagap, epgap * fmax(fabs(m->optimum), r->has_x ? fabs(r->objective) : 0.0));
  /* Above 0: worse than the optimum. */
  const double worse = r->has_x ? sub->data.objsen * (r->objective - m->optimum) : 0.0;
  const double better_tol = m->rounding + epagap + 1e-9 * fmax(1.0, fabs(m->optimum));
  if (r->has_x && worse < -better_tol && kase != 1) {
    snprintf(r->note, sizeof r->note, "objective %.10g better than the optimum %.10g", r->objective, m->optimum);
    return WRONG;
  }
  switch (kase) {
    case 1:
      if (is_infeasible(s)) return RIGHT;
      if (is_limit_status(s) && !r->has_x) return UNFINISHED;
      if (!r->note[0]) snprintf(r->note, sizeof r->note, "status %d with the cut below the optimum", s);
      return WRONG;
    case 3:
    case 4:
      if (is_infeasible(s) || is_optimal(s)) return RIGHT;
      break;
    default: /* the optimum stays z* */
      if (is_optimal(s)) {
        if (worse > gap + m->rounding) {
          snprintf(r->note, sizeof r->note, "objective %.10g misses the optimum %.10g", r->objective, m->optimum);
          return WRONG;
        }
        return RIGHT;
      }
      break;
  }
  if (is_limit_status(s)) return UNFINISHED;
  snprintf(r->note, sizeof r->note, "%s (status %d) for a model with a feasible point",
           is_infeasible(s) ? "infeasible" : s == 118 ? "unbounded" : "unexpected answer", s);
  return WRONG;
}

static void print_run(const struct Subject *sub, int kase, int threads, int mode, int verdict, const struct Run *r) {
  printf("%-10s %-11s threads %2d mode %2d  %-10s status %4d  objective %16.10g  bound %16.10g  %7.2f s  %s\n",
         sub->model->name, case_names[kase], threads, mode, verdict_names[verdict], r->status ? r->status : r->solstat,
         r->objective, r->bound, r->seconds, r->note);
  fflush(stdout);
}

static void count(struct Tally *t, int verdict) {
  t->runs++;
  if (verdict == WRONG) t->wrong++;
  if (verdict == UNFINISHED) t->unfinished++;
}

/* One case at one setting on a copy of base. */
static int run_case(ZRVENVptr env, ZRVLPptr base, const struct Subject *sub, int kase, struct Run *r) {
  const struct MiplibModel *m = sub->model;
  const double sz = sub->data.objsen * (m->optimum - sub->data.offset);
  int st = 0;
  ZRVLPptr lp = ZRVcloneprob(env, base, &st);
  if (!lp) {
    r->status = st ? st : -1;
    return judge(env, sub, kase, r);
  }
  switch (kase) {
    case 1: st = add_objective_row(env, lp, sub, 'L', sz - sub->delta, 0); break;
    case 2: st = add_objective_row(env, lp, sub, 'L', sz + m->rounding + 1e-9 * fmax(1.0, fabs(m->optimum)), 0); break;
    case 3: {
      char both = 'B';
      double v = sub->fixed_value;
      st = ZRVchgbds(env, lp, 1, (int *)&sub->fixed_col, &both, &v);
      break;
    }
    case 4: st = add_objective_row(env, lp, sub, 'G', sz + sub->delta, 1); break;
    default: break;
  }
  if (st) {
    r->status = st;
  } else if (kase == 5) {
    ZRVINT64 nodes_default = 0, lo = 0, hi = 0;
    ZRVinfolongparam(env, ZRV_PARAM_NODELIM, &nodes_default, &lo, &hi);
    ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 100);
    solve(env, lp, sub->data.n, r);
    ZRVsetlongparam(env, ZRV_PARAM_NODELIM, nodes_default);
    if (!r->status) {
      /* The stop's own answer is judged first: an incumbent it holds must
         hold on the model and not be better than z*. */
      const int first = r->solstat;
      const int verdict = judge(env, sub, 5, r);
      if (verdict == WRONG && !is_limit_status(first)) {
        ZRVfreeprob(env, &lp);
        return verdict;
      }
      if (verdict == WRONG) {
        char note[240];
        snprintf(note, sizeof note, "after the node limit: %s", r->note);
        snprintf(r->note, sizeof r->note, "%s", note);
        ZRVfreeprob(env, &lp);
        return WRONG;
      }
      r->note[0] = 0;
      if (is_limit_status(first)) {
        solve(env, lp, sub->data.n, r);
        if (!r->status) snprintf(r->note, sizeof r->note, "resumed after status %d", first);
      }
    }
  } else {
    solve(env, lp, sub->data.n, r);
  }
  char kept[240];
  snprintf(kept, sizeof kept, "%s", r->note);
  r->note[0] = 0;
  int verdict = judge(env, sub, kase, r);
  if (!r->note[0]) {
    snprintf(r->note, sizeof r->note, "%s", kept);
  } else if (kept[0]) {
    char note[240];
    snprintf(note, sizeof note, "%.110s (%.110s)", r->note, kept);
    snprintf(r->note, sizeof r->note, "%s", note);
  }
  ZRVfreeprob(env, &lp);
  return verdict;
}

/* The objective is integral when every non-zero cost is an integer on an
   integer column and the offset is an integer. */
static int integral_objective(const struct MiplibData *d) {
  if (d->offset != floor(d->offset)) return 0;
  for (int j = 0; j < d->n; ++j)
    if (d->obj[j] != 0 && (d->obj[j] != floor(d->obj[j]) || (d->ctype[j] != 'B' && d->ctype[j] != 'I'))) return 0;
  return 1;
}

static int set_run_params(ZRVENVptr env, const struct Options *o, int threads, int mode) {
  int st = ZRVsetintparam(env, ZRV_PARAM_THREADS, threads);
  if (!st) st = ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, mode);
  if (!st) st = ZRVsetdblparam(env, ZRV_PARAM_TILIM, o->tilim);
  return st;
}

static void run_model(ZRVENVptr env, const struct Options *o, const char *folder, const struct MiplibModel *m,
                      struct Tally *t) {
  char path[4096];
  if (!miplib_model_path(folder, m->name, path, sizeof path)) return;
  struct Subject sub;
  memset(&sub, 0, sizeof sub);
  /* A figure without decimals is exact only for an integral objective;
     otherwise it may stand for a value up to half a unit away (gen is
     published as 112313 for 112313.3627). */
  struct MiplibModel own = *m;
  sub.model = &own;
  sub.fixed_col = -1;
  struct Run r;
  memset(&r, 0, sizeof r);
  int st = 0;
  ZRVLPptr base = ZRVcreateprob(env, &st, m->name);
  if (base) st = ZRVreadcopyprob(env, base, path, NULL);
  if (!base || st || miplib_data_read(env, base, &sub.data, r.note, sizeof r.note)) {
    printf("%-10s skipped: the model cannot be read (status %d) %s\n", m->name, st, r.note);
    goto done;
  }
  const int n = sub.data.n;
  r.x = calloc((size_t)n + 1, sizeof *r.x);
  sub.xstar = calloc((size_t)n + 1, sizeof *sub.xstar);
  sub.cost_ind = calloc((size_t)n + 1, sizeof *sub.cost_ind);
  sub.cost_val = calloc((size_t)n + 1, sizeof *sub.cost_val);
  if (!r.x || !sub.xstar || !sub.cost_ind || !sub.cost_val) {
    printf("%-10s skipped: no memory\n", m->name);
    goto done;
  }
  for (int j = 0; j < n; ++j)
    if (sub.data.obj[j] != 0) {
      sub.cost_ind[sub.ncost] = j;
      sub.cost_val[sub.ncost++] = sub.data.objsen * sub.data.obj[j];
    }
  if (!integral_objective(&sub.data) && own.rounding <= 1e-9 * fmax(1.0, fabs(own.optimum))) own.rounding = 0.5;
  sub.delta = fmax(fmax(1e-6 * fabs(own.optimum), 1e-4), 2 * own.rounding);
  if (integral_objective(&sub.data)) sub.delta = fmax(sub.delta, 0.5);

  /* The first solve decides whether the model takes part. */
  if ((st = set_run_params(env, o, 1, 1))) {
    printf("%-10s skipped: the settings are refused (status %d)\n", m->name, st);
    goto done;
  }
  solve(env, base, n, &r);
  const int first = judge(env, &sub, 0, &r);
  if (first == UNFINISHED || (first == RIGHT && !r.has_x)) {
    printf("%-10s skipped: not solved within %g s (status %d)\n", m->name, o->tilim, r.solstat);
    goto done;
  }
  print_run(&sub, 0, 1, 1, first, &r);
  count(t, first);
  if (first != RIGHT) goto done;
  memcpy(sub.xstar, r.x, sizeof *r.x * (size_t)n);
  for (int j = 0; j < n && sub.fixed_col < 0; ++j)
    if (sub.data.ctype[j] == 'B' && sub.xstar[j] > 0.5) sub.fixed_col = j, sub.fixed_value = 0;
  for (int j = 0; j < n && sub.fixed_col < 0; ++j)
    if (sub.data.ctype[j] == 'B') sub.fixed_col = j, sub.fixed_value = 1;
  ZRVLPptr fresh = ZRVcloneprob(env, base, &st); /* the cases start from a model without a solution */
  if (fresh) {
    ZRVfreeprob(env, &base);
    base = fresh;
  }

  for (int c = 0; c < o->ncases; ++c) {
    const int kase = o->cases[c];
    if (kase < 1 || kase > 5) continue;
    if ((kase == 1 || kase == 2 || kase == 4) && sub.ncost == 0) continue; /* no objective to cut */
    if (kase == 3 && sub.fixed_col < 0) continue;                         /* no binary */
    for (int a = 0; a < o->nthreads; ++a)
      for (int b = 0; b < o->nmodes; ++b) {
        memset(r.note, 0, sizeof r.note);
        r.seconds = 0;
        if ((st = set_run_params(env, o, o->threads[a], o->modes[b]))) {
          r.status = st;
          r.solstat = 0;
        }
        const int verdict = st ? judge(env, &sub, kase, &r) : run_case(env, base, &sub, kase, &r);
        print_run(&sub, kase, o->threads[a], o->modes[b], verdict, &r);
        count(t, verdict);
      }
  }
done:
  if (base) ZRVfreeprob(env, &base);
  free(r.x);
  free(sub.xstar), free(sub.cost_ind), free(sub.cost_val);
  miplib_data_free(&sub.data);
}

int main(int argc, char **argv) {
  struct Options o;
  memset(&o, 0, sizeof o);
  o.tilim = 20;
  o.nthreads = parse_list("1,4", o.threads, MAX_LIST);
  o.nmodes = parse_list("1,-1", o.modes, MAX_LIST);
  o.ncases = parse_list("1,2,3,4,5", o.cases, MAX_LIST);
  const char *folder = NULL;
  char default_folder[4096];
  miplib_default_folder(default_folder, sizeof default_folder);
  const char *only[512];
  int nonly = 0;
  char *models_arg = NULL;
  for (int k = 1; k < argc; ++k) {
    const char *a = argv[k];
    if (!strcmp(a, "--tilim") && k + 1 < argc) o.tilim = atof(argv[++k]);
    else if (!strcmp(a, "--threads") && k + 1 < argc) o.nthreads = parse_list(argv[++k], o.threads, MAX_LIST);
    else if (!strcmp(a, "--modes") && k + 1 < argc) o.nmodes = parse_list(argv[++k], o.modes, MAX_LIST);
    else if (!strcmp(a, "--cases") && k + 1 < argc) o.ncases = parse_list(argv[++k], o.cases, MAX_LIST);
    else if (!strcmp(a, "--models") && k + 1 < argc) {
      free(models_arg);
      models_arg = strdup(argv[++k]);
      for (char *p = strtok(models_arg, ","); p && nonly < 512; p = strtok(NULL, ",")) only[nonly++] = p;
    } else if (a[0] == '-') usage(argv[0]);
    else if (!folder && strchr(a, '/')) folder = a;
    else if (nonly < 512) only[nonly++] = a;
  }
  if (o.tilim <= 0 || o.nthreads == 0 || o.nmodes == 0 || o.ncases == 0) usage(argv[0]);
  if (!folder) folder = default_folder;
  int count_models = 0;
  struct MiplibModel *models = miplib_read_list(folder, only, nonly, &count_models);
  if (!models) return 2;
  int status = 0;
  ZRVENVptr env = ZRVopenZARNO(&status);
  if (!env) {
    fprintf(stderr, "no environment (status %d)\n", status);
    return 2;
  }
  struct Tally t = {0, 0, 0};
  for (int k = 0; k < count_models; ++k) run_model(env, &o, folder, &models[k], &t);
  printf("runs %d, wrong %d, unfinished %d\n", t.runs, t.wrong, t.unfinished);
  ZRVcloseZARNO(&env);
  free(models);
  free(models_arg);
  return t.wrong ? 1 : 0;
}
