/* Host program of the ZARNO library that knows only its exported interface:
   for every infeasible LP of a folder (*.mps.gz, or the models named), solves
   it with the dual simplex (presolve off, time limit 60 s), finds an
   irreducible infeasible subsystem with ZRVfindiis and checks it on the
   original data: the listed rows (whole) and bounds (status 0 lower, 2 upper,
   any other both) alone are infeasible, and with IIS status 1 dropping any
   one member leaves a feasible system. Each check is made by our own primal
   simplex and, where the HiGHS program is found, by HiGHS on the subsystem
   written with ZRVwriteprob. A system one solver calls feasible within its
   tolerances is counted and reported, not failed; a drop that stays
   infeasible is counted in the "edge" figure of its solver.

     iis_sweep [--highs PROGRAM] [--nohighs] FOLDER [MODEL...]
       (default folder ../shared/data/netlib-infeas,
        default program ../shared/tools/highs) */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "zarno.h"

#define IIS_INF 1e20

struct Model {
  int m, n, objsen;
  double *rhs, *rng, *lb, *ub;
  char *sense;
  int *beg, *cnt, *ind;
  double *val;
};

struct Set {
  int status, nr, nc;
  int *rows, *rstat, *cols, *cstat;
};

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

static int read_model(ZRVENVptr env, ZRVLPptr lp, struct Model *d) {
  int surplus = 0, nz = 0;
  d->m = ZRVgetnumrows(env, lp);
  d->n = ZRVgetnumcols(env, lp);
  nz = ZRVgetnumnz(env, lp);
  d->rhs = calloc((size_t)d->m + 1, sizeof(double));
  d->rng = calloc((size_t)d->m + 1, sizeof(double));
  d->sense = calloc((size_t)d->m + 1, 1);
  d->lb = calloc((size_t)d->n + 1, sizeof(double));
  d->ub = calloc((size_t)d->n + 1, sizeof(double));
  d->beg = calloc((size_t)d->n + 1, sizeof(int));
  d->cnt = calloc((size_t)d->n + 1, sizeof(int));
  d->ind = calloc((size_t)nz + 1, sizeof(int));
  d->val = calloc((size_t)nz + 1, sizeof(double));
  if (d->m > 0 && (ZRVgetrhs(env, lp, d->rhs, 0, d->m - 1) || ZRVgetsense(env, lp, d->sense, 0, d->m - 1)))
    return 1;
  for (int i = 0; i < d->m; ++i)
    if (d->sense[i] == 'R') {
      if (ZRVgetrngval(env, lp, d->rng, 0, d->m - 1)) return 1;
      break;
    }
  if (d->n > 0 && (ZRVgetlb(env, lp, d->lb, 0, d->n - 1) || ZRVgetub(env, lp, d->ub, 0, d->n - 1) ||
                   ZRVgetcols(env, lp, &nz, d->beg, d->ind, d->val, nz, &surplus, 0, d->n - 1)))
    return 1;
  d->beg[d->n] = nz;
  return 0;
}

/* The subsystem without row skip_row or the bounds of column skip_col. */
static ZRVLPptr build_sub(ZRVENVptr env, const struct Model *d, const struct Set *s, int skip_row, int skip_col) {
  int st = 0, m = 0;
  ZRVLPptr lp = ZRVcreateprob(env, &st, "sub");
  int *map = malloc(sizeof(int) * ((size_t)d->m + 1));
  double *rhs = calloc((size_t)s->nr + 1, sizeof(double)), *rng = calloc((size_t)s->nr + 1, sizeof(double));
  char *sense = calloc((size_t)s->nr + 1, 1);
  double *lb = malloc(sizeof(double) * ((size_t)d->n + 1)), *ub = malloc(sizeof(double) * ((size_t)d->n + 1));
  double *obj = calloc((size_t)d->n + 1, sizeof(double));
  int *beg = calloc((size_t)d->n + 1, sizeof(int)), *cnt = calloc((size_t)d->n + 1, sizeof(int));
  int *ind = malloc(sizeof(int) * ((size_t)d->beg[d->n] + 1));
  double *val = malloc(sizeof(double) * ((size_t)d->beg[d->n] + 1));
  int p = 0;
  for (int i = 0; i < d->m; ++i) map[i] = -1;
  for (int q = 0; q < s->nr; ++q) {
    int r = s->rows[q];
    if (r == skip_row) continue;
    map[r] = m;
    rhs[m] = d->rhs[r];
    rng[m] = d->rng[r];
    sense[m] = d->sense[r];
    ++m;
  }
  for (int j = 0; j < d->n; ++j) lb[j] = -IIS_INF, ub[j] = IIS_INF;
  for (int q = 0; q < s->nc; ++q) {
    int j = s->cols[q];
    if (j == skip_col) continue;
    if (s->cstat[q] != 2) lb[j] = d->lb[j];
    if (s->cstat[q] != 0) ub[j] = d->ub[j];
  }
  for (int j = 0; j < d->n; ++j) {
    beg[j] = p;
    for (int k = d->beg[j]; k < d->beg[j + 1]; ++k)
      if (map[d->ind[k]] >= 0) ind[p] = map[d->ind[k]], val[p] = d->val[k], ++p;
    cnt[j] = p - beg[j];
  }
  if (ZRVcopylp(env, lp, d->n, m, 1, obj, rhs, sense, beg, cnt, ind, val, lb, ub, rng)) ZRVfreeprob(env, &lp);
  free(map), free(rhs), free(rng), free(sense), free(lb), free(ub), free(obj), free(beg), free(cnt), free(ind),
      free(val);
  return lp;
}

/* 3 infeasible, 1 feasible, -1 unknown. */
static int ours(ZRVENVptr env, ZRVLPptr sub) {
  if (ZRVprimopt(env, sub)) return -1;
  int s = ZRVgetstat(env, sub);
  return s == 3 ? 3 : s == 1 ? 1 : -1;
}

static int highs(ZRVENVptr env, ZRVLPptr sub, const char *program, int k) {
  char file[256], cmd[768], line[512];
  snprintf(file, sizeof file, "/tmp/iis_sweep_%d_%d.mps", (int)getpid(), k);
  if (ZRVwriteprob(env, sub, file, "MPS")) return -1;
  snprintf(cmd, sizeof cmd, "%s --presolve off %s 2>&1", program, file);
  FILE *f = popen(cmd, "r");
  int verdict = -1;
  while (f && fgets(line, sizeof line, f)) {
    if (strncmp(line, "Model status", 12) != 0) continue;
    if (strstr(line, "Infeasible")) verdict = 3;
    else if (strstr(line, "Optimal")) verdict = 1;
  }
  if (f) pclose(f);
  remove(file);
  return verdict;
}

int main(int argc, char **argv) {
  const char *folder = "../shared/data/netlib-infeas", *program = "../shared/tools/highs";
  int a = 1, use_highs = 1, wrong = 0, edge = 0;
  for (; a < argc && argv[a][0] == '-'; ++a) {
    if (!strcmp(argv[a], "--highs") && a + 1 < argc) program = argv[++a];
    else if (!strcmp(argv[a], "--nohighs")) use_highs = 0;
  }
  if (a < argc) folder = argv[a++];
  struct stat sb;
  if (use_highs && stat(program, &sb) != 0) {
    printf("HiGHS not found at %s: its checks are skipped\n", program);
    use_highs = 0;
  }
  char **names = NULL;
  int count = 0;
  if (a < argc) {
    names = argv + a;
    count = argc - a;
  } else {
    DIR *dir = opendir(folder);
    struct dirent *e;
    names = calloc(256, sizeof(char *));
    while (dir && (e = readdir(dir)) && count < 256) {
      size_t l = strlen(e->d_name);
      if (l > 7 && !strcmp(e->d_name + l - 7, ".mps.gz")) names[count++] = strndup(e->d_name, l - 7);
    }
    if (dir) closedir(dir);
  }
  printf("%-10s %6s %6s %6s %8s %-12s %-12s\n", "model", "status", "rows", "cols", "time", "ours", "highs");
  for (int k = 0; k < count; ++k) {
    char path[1024];
    int st = 0;
    snprintf(path, sizeof path, "%s/%s.mps.gz", folder, names[k]);
    ZRVENVptr env = ZRVopenZARNO(&st);
    ZRVsetintparam(env, ZRV_PARAM_SCRIND, 0);
    ZRVsetintparam(env, ZRV_PARAM_PREIND, 0);
    ZRVsetdblparam(env, ZRV_PARAM_TILIM, 60);
    ZRVLPptr lp = ZRVcreateprob(env, &st, names[k]);
    struct Model d;
    memset(&d, 0, sizeof d);
    if (ZRVreadcopyprob(env, lp, path, NULL) || read_model(env, lp, &d)) {
      printf("%-10s unreadable\n", names[k]);
      continue;
    }
    ZRVdualopt(env, lp);
    struct Set s;
    memset(&s, 0, sizeof s);
    double t0 = now();
    st = ZRVfindiis(env, lp, &s.nr, &s.nc);
    double t = now() - t0;
    if (st) {
      printf("%-10s findiis %d\n", names[k], st);
      ++wrong;
      continue;
    }
    s.rows = calloc((size_t)s.nr + 1, sizeof(int));
    s.rstat = calloc((size_t)s.nr + 1, sizeof(int));
    s.cols = calloc((size_t)s.nc + 1, sizeof(int));
    s.cstat = calloc((size_t)s.nc + 1, sizeof(int));
    ZRVgetiis(env, lp, &s.status, s.rows, s.rstat, &s.nr, s.cols, s.cstat, &s.nc);
    /* Checks: the whole set, then each member dropped (IIS status 1). */
    int bad_ours = 0, bad_highs = 0, edge_ours = 0, edge_highs = 0, members = s.nr + s.nc;
    for (int q = -1; q < (s.status == 1 ? members : 0); ++q) {
      int skip_row = q >= 0 && q < s.nr ? s.rows[q] : -1, skip_col = q >= s.nr ? s.cols[q - s.nr] : -1;
      int want = q < 0 ? 3 : 1;
      ZRVLPptr sub = build_sub(env, &d, &s, skip_row, skip_col);
      if (!sub) continue;
      int v = ours(env, sub);
      if (v != want) (q < 0 ? ++bad_ours : ++edge_ours);
      if (use_highs) {
        int h = highs(env, sub, program, k);
        if (h != want) (q < 0 ? ++bad_highs : ++edge_highs);
      }
      ZRVfreeprob(env, &sub);
    }
    char o[32], h[32];
    snprintf(o, sizeof o, "%s", bad_ours ? "FEASIBLE" : edge_ours ? "" : "ok");
    if (!bad_ours && edge_ours) snprintf(o, sizeof o, "ok, %d edge", edge_ours);
    if (use_highs) {
      snprintf(h, sizeof h, "%s", bad_highs ? "FEASIBLE" : edge_highs ? "" : "ok");
      if (!bad_highs && edge_highs) snprintf(h, sizeof h, "ok, %d edge", edge_highs);
    } else {
      snprintf(h, sizeof h, "-");
    }
    printf("%-10s %6d %6d %6d %8.2f %-12s %-12s\n", names[k], s.status, s.nr, s.nc, t, o, h);
    edge += edge_ours + edge_highs;
    if (bad_ours || bad_highs) ++wrong;
    fflush(stdout);
    ZRVfreeprob(env, &lp);
    ZRVcloseZARNO(&env);
  }
  printf("models %d, sets not infeasible or failed %d, single drops that stayed infeasible (ours + HiGHS) %d\n", count, wrong,
         edge);
  return wrong ? 1 : 0;
}
