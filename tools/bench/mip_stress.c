/* Stress host program of the MIP search (exported interface only): runs a
   model many times, each run a chain of ZRVmipopt calls on one problem
   under random time limits (so that every call after the first resumes the
   search the previous one left), then one call without a limit, and judges
   every answer against the published optimum of the folder's optima.tsv.

     mip_stress [--threads N] [--mode M] [--runs R] [--calls K]
                [--limit LO,HI] [--seed S] [--jobs J] [--cap SECONDS]
                [--log DIR] [-p NAME=VALUE ...] [FOLDER] MODEL ...

   --threads and --mode set ZRV_PARAM_THREADS (default 8) and
   ZRV_PARAM_PARALLELMODE (default -1, opportunistic; 1 deterministic).
   Every MODEL runs R times (default 10); a run makes a random number of
   limited calls between 0 and K (default 3), each with ZRV_PARAM_TILIM
   drawn log-uniformly from [LO, HI] seconds (default 0.05,2), and then the
   unlimited call. Runs go in child processes, J at a time (default 2), each
   killed after the cap (default 300 s) and counted as unfinished.

   An answer is wrong (the verdicts of examples/miplib_judge.h, at the
   run's ZRV_PARAM_EPGAP and ZRV_PARAM_EPAGAP) when a status claiming
   optimality misses the optimum or its bound cuts it off, when a limit
   status has an incumbent better than the optimum or a best bound past it,
   when a feasible model is called infeasible or unbounded, when any
   incumbent breaks a row, a bound or an integrality of the model as read
   from the file (or its objective is not the reported one), and when the
   unlimited call does not end at the optimum. With --log DIR the results
   channel of every wrong or crashed run is kept in DIR/MODEL-tN-mM-rK.log
   (the other runs' logs are removed).

   One line per run (per call: status, MIP status, nodes, objective/bound,
   seconds), then the totals; the exit status is 1 when any run is wrong or
   crashed. A run's limits follow from its seed, S + its number, and the
   model's name, so one run can be repeated with --seed and --runs 1. */
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "miplib_common.h"
#include "miplib_judge.h"
#include "zarno.h"

#define MAX_CALLS 16
#define MAX_PARAMS 32

struct Call {
  int status, solstat, has_objective, verdict;
  long long nodes;
  double objective, bound, limit, seconds;
};

/* What a child hands back through its pipe in one write. */
struct RunReport {
  int calls;
  struct Call call[MAX_CALLS + 1];
  int wrong;
  char note[240];
};

struct Options {
  int threads, mode, runs, calls, jobs;
  double lo, hi, cap;
  unsigned seed;
  const char *log_dir;
  const char *params[MAX_PARAMS];
  int nparams;
};

static double now_seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

/* A small generator of our own, so that a run's limits depend on its seed only. */
static double next_uniform(unsigned long long *state) {
  *state = *state * 6364136223846793005ULL + 1442695040888963407ULL;
  return (double)(*state >> 11) * (1.0 / 9007199254740992.0);
}

static void ZRVPUBLIC log_to_file(void *handle, const char *message) { fputs(message, (FILE *)handle); }

static void log_name(const struct Options *o, const char *model, int run, char *path, size_t room) {
  snprintf(path, room, "%s/%s-t%d-m%d-r%u.log", o->log_dir, model, o->threads, o->mode, o->seed + (unsigned)run);
}

static void run_chain(const struct Options *o, const char *path, const char *model, const struct MiplibModel *m,
                      int run, struct RunReport *rep) {
  memset(rep, 0, sizeof *rep);
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) {
    snprintf(rep->note, sizeof rep->note, "the environment did not open (%d)", st);
    rep->wrong = 1;
    return;
  }
  FILE *log = NULL;
  if (o->log_dir) {
    char name[4096];
    log_name(o, model, run, name, sizeof name);
    log = fopen(name, "w");
    ZRVCHANNELptr results = NULL, warning = NULL, error = NULL, logc = NULL;
    if (log && ZRVgetchannels(env, &results, &warning, &error, &logc) == 0) {
      ZRVaddfuncdest(env, results, log, log_to_file);
      ZRVaddfuncdest(env, warning, log, log_to_file);
      ZRVaddfuncdest(env, error, log, log_to_file);
    }
  }
  ZRVLPptr lp = ZRVcreateprob(env, &st, model);
  if (!lp || ZRVreadcopyprob(env, lp, path, NULL)) {
    snprintf(rep->note, sizeof rep->note, "%.200s cannot be read", path);
    rep->wrong = 1;
    goto done;
  }
  ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, log ? 2 : 0);
  ZRVsetintparam(env, ZRV_PARAM_THREADS, o->threads);
  ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, o->mode);
  for (int k = 0; k < o->nparams; ++k) {
    char why[200];
    if (miplib_set_param(env, o->params[k], why, sizeof why)) {
      snprintf(rep->note, sizeof rep->note, "%s", why);
      rep->wrong = 1;
      goto done;
    }
  }
  double epgap = 1e-4, epagap = 1e-6;
  ZRVgetdblparam(env, ZRV_PARAM_EPGAP, &epgap);
  ZRVgetdblparam(env, ZRV_PARAM_EPAGAP, &epagap);
  const int sense = ZRVgetobjsen(env, lp) == -1 ? -1 : 1;
  /* The run's limits come from its seed and the model's name, so that the
     models of one sweep draw different chains. */
  unsigned long long state = 0x9e3779b97f4a7c15ULL ^ (unsigned long long)(o->seed + (unsigned)run);
  for (const char *c = model; *c; ++c) state = state * 131 + (unsigned char)*c;
  next_uniform(&state);
  const int limited = (int)(next_uniform(&state) * (o->calls + 1)) % (o->calls + 1);
  for (int k = 0; k <= limited; ++k) {
    const int last = k == limited;
    struct Call *c = &rep->call[rep->calls++];
    c->limit = last ? -1 : o->lo * pow(o->hi / o->lo, next_uniform(&state));
    ZRVsetdblparam(env, ZRV_PARAM_TILIM, last ? 1e75 : c->limit);
    const double start = now_seconds();
    if (log) fprintf(log, "--- call %d, time limit %g\n", k + 1, c->limit);
    c->status = ZRVmipopt(env, lp);
    c->seconds = now_seconds() - start;
    c->solstat = ZRVgetstat(env, lp);
    c->nodes = ZRVgetnodecnt(env, lp);
    c->has_objective = ZRVgetobjval(env, lp, &c->objective) == 0;
    if (!c->has_objective) c->objective = NAN;
    if (ZRVgetbestobjval(env, lp, &c->bound)) c->bound = NAN;
    char note[240] = "";
    if (c->has_objective) miplib_check_point(env, lp, c->objective, note, sizeof note);
    const struct MiplibAnswer a = {c->status, c->solstat, c->has_objective, c->objective, c->bound};
    c->verdict = miplib_judge(&a, m->optimum, m->rounding, sense, epgap, epagap, note, sizeof note);
    /* A limited call may end unfinished; the unlimited one must be right.
       An error (a failed call, an unknown status) counts as wrong here:
       the stress runs look for any answer a user could not rely on. */
    const int bad = c->verdict == WRONG || c->verdict == ERROR || (last && c->verdict != RIGHT);
    if (bad && !rep->wrong) {
      snprintf(rep->note, sizeof rep->note, "call %d: %s", k + 1,
               note[0] ? note : last ? "the unlimited call did not end at the optimum" : verdict_names[c->verdict]);
    }
    if (bad) rep->wrong = 1;
  }
done:
  if (lp) ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
  if (log) fclose(log);
}

static void print_run(const char *model, const struct Options *o, int run, const struct RunReport *r,
                      const char *what) {
  printf("%-10s t%d m%-2d seed %-6u", model, o->threads, o->mode, o->seed + (unsigned)run);
  if (!r) {
    printf(" %s\n", what);
    return;
  }
  for (int k = 0; k < r->calls; ++k) {
    const struct Call *c = &r->call[k];
    printf(" | %d %d n%lld %.10g/%.10g %.2fs", c->status, c->solstat, c->nodes, c->objective, c->bound, c->seconds);
    if (c->limit > 0) printf(" (lim %.2f)", c->limit);
  }
  printf("  %s %s\n", r->wrong ? "WRONG" : "ok", r->note);
}

int main(int argc, char **argv) {
  struct Options o = {8, -1, 10, 3, 2, 0.05, 2.0, 300.0, 1, NULL, {0}, 0};
  const char *names[256];
  int nnames = 0;
  char folder[4096] = "";
  for (int k = 1; k < argc; ++k) {
    const char *a = argv[k];
    const int more = k + 1 < argc;
    if (!strcmp(a, "--threads") && more) o.threads = atoi(argv[++k]);
    else if (!strcmp(a, "--mode") && more) o.mode = atoi(argv[++k]);
    else if (!strcmp(a, "--runs") && more) o.runs = atoi(argv[++k]);
    else if (!strcmp(a, "--calls") && more) o.calls = atoi(argv[++k]);
    else if (!strcmp(a, "--jobs") && more) o.jobs = atoi(argv[++k]);
    else if (!strcmp(a, "--cap") && more) o.cap = atof(argv[++k]);
    else if (!strcmp(a, "--seed") && more) o.seed = (unsigned)strtoul(argv[++k], NULL, 10);
    else if (!strcmp(a, "--log") && more) o.log_dir = argv[++k];
    else if (!strcmp(a, "--limit") && more) {
      if (sscanf(argv[++k], "%lf,%lf", &o.lo, &o.hi) != 2) o.lo = -1;
    } else if (!strcmp(a, "-p") && more && o.nparams < MAX_PARAMS) o.params[o.nparams++] = argv[++k];
    else if (a[0] == '-') {
      fprintf(stderr,
              "usage: %s [--threads N] [--mode M] [--runs R] [--calls K] [--limit LO,HI] [--seed S] [--jobs J] "
              "[--cap SECONDS] [--log DIR] [-p NAME=VALUE ...] [FOLDER] MODEL ...\n",
              argv[0]);
      return 2;
    } else if (!folder[0] && nnames == 0 && strchr(a, '/')) snprintf(folder, sizeof folder, "%s", a);
    else if (nnames < 256) names[nnames++] = a;
  }
  if (o.calls < 0 || o.calls > MAX_CALLS || o.lo <= 0 || o.hi < o.lo || o.jobs < 1 || o.runs < 1 || nnames == 0) {
    fprintf(stderr, "%s: name at least one model; --calls 0..%d, --limit 0<LO<=HI, --jobs and --runs at least 1\n",
            argv[0], MAX_CALLS);
    return 2;
  }
  if (!folder[0]) miplib_default_folder(folder, sizeof folder);
  if (o.log_dir) mkdir(o.log_dir, 0755);
  int count = 0;
  struct MiplibModel *models = miplib_read_list(folder, names, nnames, &count);
  if (!models) return 2;
  if (count < nnames) fprintf(stderr, "%d of the named models are not in the list\n", nnames - count);

  /* The jobs: every model R times. */
  const int total = count * o.runs;
  struct Running {
    pid_t pid;
    int fd, job;
    double start;
  } running[64];
  int nrunning = 0, next = 0, wrong = 0, crashed = 0, unfinished = 0, calls = 0, resumed = 0, bad_calls = 0;
  if (o.jobs > 64) o.jobs = 64;
  while (next < total || nrunning > 0) {
    while (next < total && nrunning < o.jobs) {
      const struct MiplibModel *m = &models[next / o.runs];
      const int run = next % o.runs;
      char path[8192];
      if (!miplib_model_path(folder, m->name, path, sizeof path)) {
        printf("%-10s no file in %s\n", m->name, folder);
        ++crashed, ++next;
        continue;
      }
      int fds[2];
      if (pipe(fds)) return 2;
      fflush(stdout);
      const pid_t pid = fork();
      if (pid == 0) {
        close(fds[0]);
        struct RunReport r;
        run_chain(&o, path, m->name, m, run, &r);
        if (write(fds[1], &r, sizeof r) != (ssize_t)sizeof r) _exit(3);
        _exit(0);
      }
      close(fds[1]);
      if (pid < 0) {
        close(fds[0]);
        return 2;
      }
      running[nrunning++] = (struct Running){pid, fds[0], next++, now_seconds()};
    }
    usleep(20000);
    for (int k = 0; k < nrunning;) {
      struct Running *r = &running[k];
      int wst = 0;
      const pid_t done = waitpid(r->pid, &wst, WNOHANG);
      if (done == 0 && now_seconds() - r->start < o.cap) {
        ++k;
        continue;
      }
      const struct MiplibModel *m = &models[r->job / o.runs];
      const int run = r->job % o.runs;
      int keep_log = 0;
      if (done == 0) {
        kill(r->pid, SIGKILL);
        waitpid(r->pid, &wst, 0);
        print_run(m->name, &o, run, NULL, "unfinished (cap)");
        ++unfinished;
      } else {
        struct RunReport rep;
        if (read(r->fd, &rep, sizeof rep) != (ssize_t)sizeof rep) {
          print_run(m->name, &o, run, NULL, WIFSIGNALED(wst) ? "CRASH" : "no report");
          ++crashed;
          keep_log = 1;
        } else {
          print_run(m->name, &o, run, &rep, "");
          calls += rep.calls;
          resumed += rep.calls - 1;
          for (int c = 0; c < rep.calls; ++c) bad_calls += rep.call[c].verdict == WRONG || rep.call[c].verdict == ERROR;
          wrong += rep.wrong;
          keep_log = rep.wrong;
        }
      }
      if (o.log_dir && !keep_log) {
        char name[4096];
        log_name(&o, m->name, run, name, sizeof name);
        unlink(name);
      }
      close(r->fd);
      running[k] = running[--nrunning];
    }
    fflush(stdout);
  }
  printf("runs %d, calls %d (resumed %d), wrong or failed calls %d, wrong runs %d, crashed %d, unfinished %d\n", total,
         calls, resumed, bad_calls, wrong, crashed, unfinished);
  free(models);
  return wrong || crashed ? 1 : 0;
}
