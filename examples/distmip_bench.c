/* Host program of the ZARNO library that knows only its exported interface:
   the distributed MIP benchmark. Every model named (or every model of the
   folder's optima.tsv) is solved at a time limit by

     local-1    ZRVmipopt, one thread;
     local-d4   ZRVmipopt, four threads, deterministic parallel mode;
     dist2      ZRVdistmipopt over 2 process workers of one thread,
                default ramp-up duration;
     dist2-r1   the same with ramp-up duration 1;
     dist4      4 process workers, default duration;
     dist4-r1   4 process workers, duration 1;

   and every answer is judged as the MIPLIB sweep judges it: against the
   published optimum and with the incumbent checked on the model as read
   from the file.

     distmip_bench [--tilim SECONDS] [--worker PATH] [--runs LIST] [--tsv]
                   [-p NAME=VALUE ...] [--racer N:NAME=VALUE ...]
                   [FOLDER] [MODEL ...]

   FOLDER defaults to $ZARNO_TEST_DATA/miplib3, else ../shared/data/miplib3.
   --tilim sets ZRV_PARAM_TILIM of every run (default 60). --worker names
   the worker program (default $ZARNO_WORKER, else the one built with this
   program). -p sets a parameter of every run by name or number, as in
   the MIPLIB sweep. --racer gives worker N (from 0) of every distributed
   run a ramp-up setting ("rampup:NAME" of its machine): the race then
   runs that worker with it, the tree search without. --runs keeps the runs named in a
   comma-separated list (local-1,dist2 ...); dist1 and dist1-r1 (one
   worker, the cost of distributing against local-1) run only when named.
   One line per model and run: status, objective, best bound, nodes, wall
   seconds (a distributed run counts the workers' start), deterministic
   ticks (for a distributed run the work of its longest worker in each
   stage or cycle: a figure that other work on a shared machine does not
   change), verdict. The last line counts the verdicts;
   the exit status is 0 only when no answer is wrong or in error. */
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "miplib_common.h"
#include "miplib_judge.h"
#include "zarno.h"

struct RunKind {
  const char *name;
  int workers; /* 0: local ZRVmipopt */
  int threads;
  int deterministic;
  int duration; /* ramp-up duration; INT_MIN keeps the default */
  int on_request; /* run only when --runs names it */
};

/* -p NAME=VALUE settings, given to every run. */
static const char *params[64];
static int nparams;

/* --racer N:NAME=VALUE settings: ramp-up parameters of one machine. */
static struct {
  int worker;
  char name[64];
  char value[64];
} racers[64];
static int nracers;

static int parse_racer(const char *text) {
  const char *colon = strchr(text, ':'), *eq = colon ? strchr(colon, '=') : NULL;
  if (!colon || !eq || nracers >= (int)(sizeof racers / sizeof *racers)) return 0;
  const size_t name_len = (size_t)(eq - colon - 1), value_len = strlen(eq + 1);
  if (name_len == 0 || name_len >= sizeof racers[0].name || value_len == 0 || value_len >= sizeof racers[0].value)
    return 0;
  racers[nracers].worker = atoi(text);
  memcpy(racers[nracers].name, colon + 1, name_len);
  racers[nracers].name[name_len] = 0;
  memcpy(racers[nracers].value, eq + 1, value_len + 1);
  nracers++;
  return 1;
}

static const struct RunKind kinds[] = {
    {"local-1", 0, 1, 0, INT_MIN, 0}, {"local-d4", 0, 4, 1, INT_MIN, 0}, {"dist2", 2, 1, 0, INT_MIN, 0},
    {"dist2-r1", 2, 1, 0, 1, 0},   {"dist4", 4, 1, 0, INT_MIN, 0}, {"dist4-r1", 4, 1, 0, 1, 0},
    /* One worker: the cost of the distribution itself against local-1. */
    {"dist1", 1, 1, 0, INT_MIN, 1}, {"dist1-r1", 1, 1, 0, 1, 1},
};
enum { NKINDS = sizeof kinds / sizeof *kinds };

struct Answer {
  struct MiplibAnswer a;
  int verdict;
  int nodes;
  double seconds;
  double ticks; /* deterministic time the run spent, as its environment counts it */
  char note[200];
};

static double now_seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

/* The configuration of n process workers, each with one thread. */
static int configure(ZRVENVptr env, const char *worker, int n, double tilim) {
  char xml[8192];
  size_t used = (size_t)snprintf(xml, sizeof xml, "<?xml version='1.0'?>\n<vmc>\n");
  /* Every wait on a worker is bounded: a little past the run's limit. */
  const int timeout = (int)(tilim > 0 ? tilim : 60) + 60;
  for (int k = 0; k < n && used < sizeof xml; ++k) {
    used += (size_t)snprintf(xml + used, sizeof xml - used,
                             "<machine><transport type=\"process\"><cmdline><item value=\"-worker=%s\"/>"
                             "<item value=\"-timeout=%d\"/></cmdline></transport>"
                             "<param name=\"threads\" value=\"1\"/>",
                             worker, timeout);
    for (int j = 0; j < nracers && used < sizeof xml; ++j)
      if (racers[j].worker == k)
        used += (size_t)snprintf(xml + used, sizeof xml - used, "<param name=\"rampup:%s\" value=\"%s\"/>",
                                 racers[j].name, racers[j].value);
    if (used < sizeof xml) used += (size_t)snprintf(xml + used, sizeof xml - used, "</machine>\n");
  }
  if (used >= sizeof xml - 8) return -1;
  snprintf(xml + used, sizeof xml - used, "</vmc>\n");
  return ZRVcopyvmconfig(env, xml);
}

static void solve(const struct RunKind *kind, const char *worker, double tilim, const char *path,
                  const struct MiplibModel *m, struct Answer *r) {
  memset(r, 0, sizeof *r);
  r->a.objective = r->a.bound = NAN;
  int status = 0;
  ZRVENVptr env = ZRVopenZARNO(&status);
  if (!env) {
    r->a.status = status ? status : -1;
    r->verdict = ERROR;
    snprintf(r->note, sizeof r->note, "no environment");
    return;
  }
  ZRVLPptr lp = NULL;
  status = ZRVsetintparam(env, ZRV_PARAM_THREADS, kind->threads);
  if (!status && kind->deterministic) status = ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, 1);
  if (!status && tilim > 0) status = ZRVsetdblparam(env, ZRV_PARAM_TILIM, tilim);
  if (!status && kind->duration != INT_MIN) status = ZRVsetintparam(env, ZRV_PARAM_RAMPUPDURATION, kind->duration);
  for (int k = 0; !status && k < nparams; ++k) status = miplib_set_param(env, params[k], r->note, sizeof r->note);
  if (!status) lp = ZRVcreateprob(env, &status, m->name);
  if (lp && !status && (status = ZRVreadcopyprob(env, lp, path, NULL)) != 0)
    snprintf(r->note, sizeof r->note, "reading %.160s failed", path);
  const double start = now_seconds();
  double ticks_at_start = 0, ticks_at_end = 0;
  if (lp && !status) ZRVgetdettime(env, &ticks_at_start);
  if (lp && !status && kind->workers > 0) status = configure(env, worker, kind->workers, tilim);
  if (lp && !status) status = kind->workers > 0 ? ZRVdistmipopt(env, lp) : ZRVmipopt(env, lp);
  r->seconds = now_seconds() - start;
  if (lp && !ZRVgetdettime(env, &ticks_at_end)) r->ticks = ticks_at_end - ticks_at_start;
  r->a.status = status;
  if (lp && !status) {
    r->a.solstat = ZRVgetstat(env, lp);
    r->a.has_objective = ZRVgetobjval(env, lp, &r->a.objective) == 0;
    if (ZRVgetbestobjval(env, lp, &r->a.bound)) r->a.bound = NAN;
    r->nodes = ZRVgetnodecnt(env, lp);
    if (r->a.has_objective) miplib_check_point(env, lp, r->a.objective, r->note, sizeof r->note);
    double epgap = 1e-4, epagap = 1e-6;
    ZRVgetdblparam(env, ZRV_PARAM_EPGAP, &epgap);
    ZRVgetdblparam(env, ZRV_PARAM_EPAGAP, &epagap);
    r->verdict = miplib_judge(&r->a, m->optimum, m->rounding, ZRVgetobjsen(env, lp) == -1 ? -1 : 1, epgap, epagap,
                              r->note, sizeof r->note);
  } else {
    r->verdict = ERROR;
    char text[1024];
    if (!r->note[0] && status && ZRVgeterrorstring(env, status, text)) {
      text[strcspn(text, "\n")] = 0;
      snprintf(r->note, sizeof r->note, "error %d: %.170s", status, text);
    }
  }
  if (lp) ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
}

/* The worker program: named, from the environment, or the one built with
   this program. */
static void find_worker(char *out, size_t room) {
  const char *env = getenv("ZARNO_WORKER");
#ifdef DISTMIP_BENCH_WORKER
  if (!env || !*env) env = DISTMIP_BENCH_WORKER;
#endif
  snprintf(out, room, "%s", env && *env ? env : "zarno-worker");
}

static int wanted(const char *list, const char *name, int on_request) {
  if (!list) return !on_request;
  const size_t n = strlen(name);
  for (const char *p = list; (p = strstr(p, name)) != NULL; p += n)
    if ((p == list || p[-1] == ',') && (p[n] == 0 || p[n] == ',')) return 1;
  return 0;
}

static void usage(const char *argv0) {
  fprintf(stderr, "usage: %s [--tilim SECONDS] [--worker PATH] [--runs LIST] [--tsv] [-p NAME=VALUE ...] [--racer N:NAME=VALUE ...]\n"
          "       [FOLDER] [MODEL ...]\n", argv0);
  exit(2);
}

int main(int argc, char **argv) {
  double tilim = 60;
  int tsv = 0;
  const char *runs = NULL, *folder = NULL;
  char worker[4096] = "", default_folder[4096];
  miplib_default_folder(default_folder, sizeof default_folder);
  const char *only[512];
  int nonly = 0;
  for (int k = 1; k < argc; ++k) {
    const char *a = argv[k];
    if (!strcmp(a, "--tilim") && k + 1 < argc) tilim = atof(argv[++k]);
    else if (!strcmp(a, "--worker") && k + 1 < argc) snprintf(worker, sizeof worker, "%s", argv[++k]);
    else if (!strcmp(a, "--runs") && k + 1 < argc) runs = argv[++k];
    else if (!strcmp(a, "--tsv")) tsv = 1;
    else if (!strcmp(a, "-p") && k + 1 < argc && nparams < (int)(sizeof params / sizeof *params))
      params[nparams++] = argv[++k];
    else if (!strcmp(a, "--racer") && k + 1 < argc) {
      if (!parse_racer(argv[++k])) usage(argv[0]);
    } else if (a[0] == '-') usage(argv[0]);
    else if (!folder && strchr(a, '/')) folder = a;
    else if (nonly < (int)(sizeof only / sizeof *only)) only[nonly++] = a;
  }
  if (!folder) folder = default_folder;
  if (!worker[0]) find_worker(worker, sizeof worker);
  if (!miplib_file_exists(worker)) fprintf(stderr, "note: no worker program at %s: distributed runs fail\n", worker);
  int count = 0;
  struct MiplibModel *models = miplib_read_list(folder, only, nonly, &count);
  if (!models) return 2;
  if (tsv) printf("model\trun\tverdict\tstatus\tobjective\tbound\tnodes\tseconds\tticks\toptimum\tnote\n");
  else
    printf("%-10s %-9s %-10s %6s %16s %16s %9s %8s %9s  %s\n", "model", "run", "verdict", "status", "objective",
           "best bound", "nodes", "seconds", "ticks", "note");
  int tally[5] = {0, 0, 0, 0, 0}, absent = 0;
  for (int i = 0; i < count; ++i) {
    char path[4096];
    if (!miplib_model_path(folder, models[i].name, path, sizeof path)) {
      absent++;
      continue;
    }
    for (int k = 0; k < NKINDS; ++k) {
      if (!wanted(runs, kinds[k].name, kinds[k].on_request)) continue;
      struct Answer r;
      solve(&kinds[k], worker, tilim, path, &models[i], &r);
      tally[r.verdict]++;
      const int shown = r.a.status ? r.a.status : r.a.solstat;
      if (tsv)
        printf("%s\t%s\t%s\t%d\t%.12g\t%.12g\t%d\t%.3f\t%.1f\t%.12g\t%s\n", models[i].name, kinds[k].name,
               verdict_names[r.verdict], shown, r.a.has_objective ? r.a.objective : NAN, r.a.bound, r.nodes, r.seconds,
               r.ticks, models[i].optimum, r.note);
      else
        printf("%-10s %-9s %-10s %6d %16.10g %16.10g %9d %8.2f %9.0f  %s\n", models[i].name, kinds[k].name,
               verdict_names[r.verdict], shown, r.a.has_objective ? r.a.objective : NAN, r.a.bound, r.nodes,
               r.seconds, r.ticks, r.note);
      fflush(stdout);
    }
  }
  printf("right %d, wrong %d, unfinished %d, error %d (%d models listed, %d absent; time limit %g s)\n", tally[RIGHT],
         tally[WRONG], tally[UNFINISHED], tally[ERROR], count, absent, tilim);
  free(models);
  return tally[WRONG] || tally[ERROR] ? 1 : 0;
}
