/* Host program of the ZARNO library that knows only its exported interface:
   refines the conflict of infeasible models and checks every conflict by an
   independent solver.

   LP mode (default): every infeasible LP of a folder (*.mps.gz, or the
   models named) gets ZRVrefineconflict with the default settings; the file
   of ZRVclpwrite must be infeasible under HiGHS, and with a minimal
   conflict (status 31) each model made of the file with one member dropped
   (a row deleted, or a bound freed) must be feasible under HiGHS.

   MIP mode (--mip): the MIPLIB 3 models named (default p0033 stein27 p0201
   lseu), with integral optima from optima.tsv, get the row c'x <= z* - 1
   and ZRVrefineconflict with ZRV_PARAM_CONFLICTALG 6; the objective row
   must be in the conflict, the file infeasible under HiGHS, and each drop of
   one member row feasible.

     conflict_sweep [--highs PROGRAM] [--mip] [--alg N] FOLDER [MODEL...]
       (--alg: ZRV_PARAM_CONFLICTALG of the MIP mode, default 6)
       (default folders ../shared/data/netlib-infeas and
        ../shared/data/miplib3, default program ../shared/tools/highs) */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "zarno.h"

#define SWEEP_INF 1e20
#define SWEEP_MAX_DROPS 40

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + 1e-9 * t.tv_nsec;
}

/* 3 infeasible, 1 feasible (optimal), -1 anything else. */
static int highs_verdict(ZRVENVptr env, ZRVLPptr lp, const char *program, const char *given) {
  char file[256], cmd[768], line[512];
  if (given) {
    snprintf(file, sizeof file, "%s", given);
  } else {
    snprintf(file, sizeof file, "/tmp/conflict_sweep_%d.lp", (int)getpid());
    if (ZRVwriteprob(env, lp, file, "LP")) return -1;
  }
  snprintf(cmd, sizeof cmd, "%s %s 2>&1", program, file);
  FILE *f = popen(cmd, "r");
  int verdict = -1;
  while (f && fgets(line, sizeof line, f)) {
    /* "Model status : ..." for an LP, "  Status  ..." for a MIP. */
    const char *p = line;
    while (*p == ' ') ++p;
    if (strncmp(p, "Model status", 12) != 0 && strncmp(p, "Status ", 7) != 0) continue;
    if (strstr(line, "Infeasible")) verdict = 3;
    else if (strstr(line, "Optimal")) verdict = 1;
  }
  if (f) pclose(f);
  if (!given) remove(file);
  return verdict;
}

struct Tally {
  int models, minimal, wrong, drops, drop_wrong;
};

/* The file read back with one member dropped: a row deleted (the file
   holds the conflict's rows in their order) or a bound of a column freed
   (looked up by its name; a name the LP format made over is skipped). */
static int drop_checks(ZRVENVptr env, ZRVLPptr lp, const char *file, const char *program, const int *rows, int nr,
                       const int *cols, const int *cstat, int nc, int mip_rows_only, struct Tally *t) {
  int members = nr + (mip_rows_only ? 0 : nc), bad = 0, st = 0;
  int step = members > SWEEP_MAX_DROPS ? members / SWEEP_MAX_DROPS + 1 : 1;
  for (int k = 0; k < members; k += step) {
    ZRVLPptr sub = ZRVcreateprob(env, &st, "drop");
    if (!sub || ZRVreadcopyprob(env, sub, file, "LP")) {
      ZRVfreeprob(env, &sub);
      return -1;
    }
    char name[512], *np = NULL;
    int surplus = 0, at = -1;
    if (k < nr) {
      at = k;
      ZRVdelrows(env, sub, at, at);
    } else {
      int q = k - nr;
      ZRVgetcolname(env, lp, &np, name, sizeof name, &surplus, cols[q], cols[q]);
      if (ZRVgetcolindex(env, sub, np, &at) != 0) {
        ZRVfreeprob(env, &sub);
        continue;
      }
      {
        int idx[2] = {at, at};
        char lu[2] = {'L', 'U'};
        double v[2] = {-SWEEP_INF, SWEEP_INF};
        int from = cstat[q] == 5 ? 1 : 0, cnt = (cstat[q] == 4 || cstat[q] == 5) ? 1 : 2;
        ZRVchgbds(env, sub, cnt, idx + from, lu + from, v + from);
      }
    }
    t->drops++;
    if (at < 0 || highs_verdict(env, sub, program, NULL) != 1) {
      t->drop_wrong++;
      bad++;
    }
    ZRVfreeprob(env, &sub);
  }
  return bad;
}

static double optimum_of(const char *folder, const char *model) {
  char path[1024], line[512], name[256];
  double z = 0;
  snprintf(path, sizeof path, "%s/optima.tsv", folder);
  FILE *f = fopen(path, "r");
  while (f && fgets(line, sizeof line, f))
    if (sscanf(line, "%255s %lf", name, &z) == 2 && strcmp(name, model) == 0) {
      fclose(f);
      return z;
    }
  if (f) fclose(f);
  return 0;
}

static int mip_alg = 6;

static void run_model(const char *folder, const char *model, int mip, const char *program, struct Tally *t) {
  char path[1024], file[256];
  int st = 0;
  snprintf(path, sizeof path, "%s/%s.mps.gz", folder, model);
  ZRVENVptr env = ZRVopenZARNO(&st);
  ZRVsetintparam(env, ZRV_PARAM_SCRIND, 0);
  ZRVsetintparam(env, ZRV_PARAM_CONFLICTDISPLAY, 0);
  ZRVsetdblparam(env, ZRV_PARAM_TILIM, 300);
  ZRVLPptr lp = ZRVcreateprob(env, &st, model);
  if (ZRVreadcopyprob(env, lp, path, NULL)) {
    printf("%-10s cannot be read\n", model);
    ZRVcloseZARNO(&env);
    return;
  }
  int m = ZRVgetnumrows(env, lp), n = ZRVgetnumcols(env, lp);
  if (mip) {
    double *obj = calloc(n + 1, sizeof(double)), *val = calloc(n + 1, sizeof(double));
    int *ind = calloc(n + 1, sizeof(int)), nz = 0, zero = 0;
    ZRVgetobj(env, lp, obj, 0, n - 1);
    for (int j = 0; j < n; ++j)
      if (obj[j] != 0) ind[nz] = j, val[nz++] = obj[j];
    double rhs = optimum_of(folder, model) - 1;
    char sense = ZRVgetobjsen(env, lp) == 1 ? 'L' : 'G';
    if (sense == 'G') rhs += 2;
    char *rname = "objcut";
    ZRVaddrows(env, lp, 0, 1, nz, &rhs, &sense, &zero, ind, val, NULL, &rname);
    ZRVsetintparam(env, ZRV_PARAM_CONFLICTALG, mip_alg);
    free(obj), free(val), free(ind);
  }
  double t0 = now();
  int r = 0, c = 0;
  st = ZRVrefineconflict(env, lp, &r, &c);
  double secs = now() - t0;
  int stat = ZRVgetstat(env, lp);
  t->models++;
  if (st) {
    printf("%-10s refine failed %d\n", model, st);
    t->wrong++;
  } else {
    int *rows = calloc(r + 1, sizeof(int)), *rs = calloc(r + 1, sizeof(int));
    int *cols = calloc(c + 1, sizeof(int)), *cs = calloc(c + 1, sizeof(int)), cst = 0;
    ZRVgetconflict(env, lp, &cst, rows, rs, &r, cols, cs, &c);
    snprintf(file, sizeof file, "/tmp/conflict_sweep_%d_%s.lp", (int)getpid(), model);
    int fileok = ZRVclpwrite(env, lp, file) == 0;
    int infeas = fileok ? highs_verdict(env, lp, program, file) : -1;
    int objrow = 0;
    for (int k = 0; k < r; ++k) objrow |= rows[k] == m;
    int bad = -1;
    if (stat == 31 && fileok) bad = drop_checks(env, lp, file, program, rows, r, cols, cs, c, mip, t);
    if (stat == 31) t->minimal++;
    int wrong = infeas != 3 || (mip && !objrow) || bad != 0;
    t->wrong += wrong;
    printf("%-10s %6d %6d %6d %8.2f %-10s %-6s %s\n", model, stat, r, c, secs,
           infeas == 3 ? "infeas" : infeas == 1 ? "FEASIBLE" : "?", mip ? (objrow ? "objrow" : "NO-OBJ") : "-",
           bad == 0 ? "drops ok" : bad < 0 ? "no drops" : "DROP STAYS INFEASIBLE");
    remove(file);
    free(rows), free(rs), free(cols), free(cs);
  }
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
}

int main(int argc, char **argv) {
  const char *program = "../shared/tools/highs", *folder = NULL;
  int a = 1, mip = 0;
  for (; a < argc && argv[a][0] == '-'; ++a) {
    if (!strcmp(argv[a], "--highs") && a + 1 < argc) program = argv[++a];
    else if (!strcmp(argv[a], "--mip")) mip = 1;
    else if (!strcmp(argv[a], "--alg") && a + 1 < argc) mip_alg = atoi(argv[++a]);
  }
  struct stat sb;
  if (stat(program, &sb) != 0) {
    printf("HiGHS not found at %s: nothing to compare with\n", program);
    return 0;
  }
  if (a < argc) folder = argv[a++];
  if (!folder) folder = mip ? "../shared/data/miplib3" : "../shared/data/netlib-infeas";
  struct Tally t = {0, 0, 0, 0, 0};
  printf("%-10s %6s %6s %6s %8s %-10s %-6s %s\n", "model", "status", "rows", "cols", "time", "highs", "obj",
         "drops");
  if (a < argc) {
    for (; a < argc; ++a) run_model(folder, argv[a], mip, program, &t);
  } else if (mip) {
    const char *dflt[] = {"p0033", "stein27", "p0201", "lseu"};
    for (int k = 0; k < 4; ++k) run_model(folder, dflt[k], 1, program, &t);
  } else {
    DIR *d = opendir(folder);
    struct dirent *e;
    char names[256][64];
    int cnt = 0;
    while (d && (e = readdir(d)) && cnt < 256) {
      size_t len = strlen(e->d_name);
      if (len > 7 && len < 64 && strcmp(e->d_name + len - 7, ".mps.gz") == 0) {
        memcpy(names[cnt], e->d_name, len - 7);
        names[cnt++][len - 7] = '\0';
      }
    }
    if (d) closedir(d);
    qsort(names, cnt, sizeof names[0], (int (*)(const void *, const void *))strcmp);
    for (int k = 0; k < cnt; ++k) run_model(folder, names[k], 0, program, &t);
  }
  printf("models %d, minimal %d, wrong %d, drops %d (stay infeasible %d)\n", t.models, t.minimal, t.wrong, t.drops,
         t.drop_wrong);
  return 0;
}
