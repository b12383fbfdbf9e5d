/* Host program of the ZARNO library that knows only its exported interface:
   solves every model of a folder of MIPLIB models listed in the folder's
   optima.tsv (name and published optimum per line, a header line first)
   with ZRVmipopt, and judges each answer against the published optimum.

     miplib_sweep [--threads N] [--tilim SECONDS] [--jobs J] [--log DIR]
                  [--tsv] [--write-x DIR] [--refpoint DIR]
                  [-p NAME=VALUE ...] [FOLDER] [MODEL ...]

   FOLDER defaults to $ZARNO_TEST_DATA/miplib3, else ../shared/data/miplib3;
   named MODELs restrict the sweep to those. -p sets any parameter by its
   name (ZRV_PARAM_NODELIM=1000 or ZRVPARAM_MIP_Limits_Nodes=1000) or number
   (2017=1000); the type is asked of the library. --threads and --tilim set
   ZRV_PARAM_THREADS (default 1) and ZRV_PARAM_TILIM (default none). With
   --jobs J every model runs in a child process of its own, J at a time: a
   crash or a hang (no answer after twice the time limit plus a minute)
   then costs that model only, and is reported as an error. --log DIR keeps
   each model's results channel in DIR/MODEL.log (with --jobs also its
   standard error). --tsv prints one
   tab-separated line per model instead of the table. --write-x DIR keeps
   each model's final point in DIR/MODEL.x (one value per line, column
   order); --refpoint DIR names DIR/MODEL.x in the library's hidden
   parameter 2200 (the reference point file) before each solve, which a
   library built with ZARNO_CHECK_REFPOINT reads to check node presolve
   against that point.

   Per model: the solution status, objective, best bound (ZRVgetbestobjval),
   nodes, wall seconds and a verdict:
     right       101 or 102 with an objective within ZRV_PARAM_EPGAP
                 (relative) or ZRV_PARAM_EPAGAP of the published optimum,
                 not better than it, a best bound no further above it, and
                 a point that satisfies the model as read from the file;
     wrong       101 or 102 with another objective, bound or a point that
                 breaks the model; on a limit an incumbent better than the optimum
                 or a best bound that cuts the optimum off; a feasible model
                 called infeasible or unbounded (103, 118, 119);
     unfinished  a limit reached without a wrong figure;
     error       ZRVmipopt (or reading) failed, an unknown status, a crash.
   The published figures are rounded: half a unit of the last decimal a
   figure shows is allowed either way (none for figures without decimals).
   Errors count as failures, never as solved. The exit status is 0 only when
   no model is wrong or in error. The optima are those of the list, as it
   gives them. */
#include <errno.h>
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

/* The library's hidden parameter naming the reference point file that a
   library built with ZARNO_CHECK_REFPOINT checks its runs against. */
#define REFERENCE_POINT_FILE 2200

/* One model's answer: a plain record, so that a child process can hand it
   to the parent through a pipe in one write. */
struct Result {
  int verdict;
  int status;  /* what ZRVmipopt (or the reading) returned */
  int solstat; /* ZRVgetstat */
  int has_objective;
  double objective;
  double bound;
  int nodes;
  int iterations;
  double seconds;
  char note[200];
};

struct Options {
  int threads;
  double tilim;
  int jobs;
  int tsv;
  const char *log_dir;
  const char *x_dir;
  const char *ref_dir;
  int nparams;
  const char *params[64];
};

static void ZRVPUBLIC log_to_file(void *handle, const char *message) { fputs(message, (FILE *)handle); }

/* The final point, one value per line. */
static void write_point(ZRVENVptr env, ZRVLPptr lp, const char *dir, const char *name) {
  const int n = ZRVgetnumcols(env, lp);
  double *x = calloc((size_t)n + 1, sizeof *x);
  char path[4096];
  snprintf(path, sizeof path, "%s/%s.x", dir, name);
  FILE *f = x && (n == 0 || ZRVgetx(env, lp, x, 0, n - 1) == 0) ? fopen(path, "w") : NULL;
  for (int j = 0; f && j < n; ++j) fprintf(f, "%.17g\n", x[j]);
  if (f) fclose(f);
  free(x);
}

/* The verdict on an answer, the published optimum being opt. */
static void judge(struct Result *r, double opt, double rounding, int sense, double epgap, double epagap) {
  struct MiplibAnswer a = {r->status, r->solstat, r->has_objective, r->objective, r->bound};
  r->verdict = miplib_judge(&a, opt, rounding, sense, epgap, epagap, r->note, sizeof r->note);
}

static double now_seconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

static void solve_one(const struct Options *o, const char *folder, const char *name, double opt, double rounding,
                      struct Result *r) {
  memset(r, 0, sizeof *r);
  r->objective = NAN;
  r->bound = NAN;
  char path[4096];
  if (!miplib_model_path(folder, name, path, sizeof path)) {
    r->verdict = ABSENT;
    return;
  }
  int status = 0;
  ZRVENVptr env = ZRVopenZARNO(&status);
  if (!env) {
    r->status = status ? status : -1;
    r->verdict = ERROR;
    snprintf(r->note, sizeof r->note, "no environment");
    return;
  }
  FILE *log = NULL;
  if (o->log_dir) {
    char logname[4096];
    snprintf(logname, sizeof logname, "%s/%s.log", o->log_dir, name);
    log = fopen(logname, "w");
    /* In a child of --jobs, diagnostics of checking builds (standard
       error) go into the log too. */
    if (log && o->jobs > 0) {
      fflush(stderr);
      dup2(fileno(log), 2);
    }
    ZRVCHANNELptr results = NULL, warning = NULL, error = NULL, logc = NULL;
    if (log && ZRVgetchannels(env, &results, &warning, &error, &logc) == 0) {
      ZRVaddfuncdest(env, results, log, log_to_file);
      ZRVaddfuncdest(env, warning, log, log_to_file);
      ZRVaddfuncdest(env, error, log, log_to_file);
    }
  }
  status = ZRVsetintparam(env, ZRV_PARAM_THREADS, o->threads);
  if (!status && o->tilim > 0) status = ZRVsetdblparam(env, ZRV_PARAM_TILIM, o->tilim);
  for (int k = 0; !status && k < o->nparams; ++k) status = miplib_set_param(env, o->params[k], r->note, sizeof r->note);
  ZRVLPptr lp = NULL;
  if (!status) lp = ZRVcreateprob(env, &status, name);
  if (lp && !status) {
    status = ZRVreadcopyprob(env, lp, path, NULL);
    if (status) snprintf(r->note, sizeof r->note, "reading %.160s failed", path);
  }
  if (o->ref_dir) {
    char refname[4096];
    snprintf(refname, sizeof refname, "%s/%s.x", o->ref_dir, name);
    if (!status) status = ZRVsetstrparam(env, REFERENCE_POINT_FILE, refname);
  }
  double start = now_seconds();
  if (lp && !status) status = ZRVmipopt(env, lp);
  r->seconds = now_seconds() - start;
  r->status = status;
  if (lp && !status) {
    r->solstat = ZRVgetstat(env, lp);
    r->has_objective = ZRVgetobjval(env, lp, &r->objective) == 0;
    if (ZRVgetbestobjval(env, lp, &r->bound)) r->bound = NAN;
    r->nodes = ZRVgetnodecnt(env, lp);
    r->iterations = ZRVgetmipitcnt(env, lp);
    if (r->has_objective) miplib_check_point(env, lp, r->objective, r->note, sizeof r->note);
    if (r->has_objective && o->x_dir) write_point(env, lp, o->x_dir, name);
    double epgap = 1e-4, epagap = 1e-6;
    ZRVgetdblparam(env, ZRV_PARAM_EPGAP, &epgap);
    ZRVgetdblparam(env, ZRV_PARAM_EPAGAP, &epagap);
    judge(r, opt, rounding, ZRVgetobjsen(env, lp) == -1 ? -1 : 1, epgap, epagap);
  } else {
    r->verdict = ERROR;
    if (!r->note[0] && status) {
      char text[1024];
      if (ZRVgeterrorstring(env, status, text)) {
        text[strcspn(text, "\n")] = 0;
        snprintf(r->note, sizeof r->note, "%.190s", text);
      }
    }
  }
  if (lp) ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
  if (log) fclose(log);
}

static void print_header(const struct Options *o) {
  if (o->tsv) {
    printf("model\tverdict\tstatus\tsolstat\tobjective\tbound\tnodes\titerations\tseconds\toptimum\tnote\n");
    return;
  }
  printf("%-10s %-10s %6s %16s %16s %9s %8s  %s\n", "model", "verdict", "status", "objective", "best bound", "nodes",
         "seconds", "note");
}

static void print_result(const struct Options *o, const char *name, double opt, const struct Result *r) {
  const int shown = r->status ? r->status : r->solstat;
  if (o->tsv) {
    printf("%s\t%s\t%d\t%d\t%.12g\t%.12g\t%d\t%d\t%.3f\t%.12g\t%s\n", name, verdict_names[r->verdict], r->status,
           r->solstat, r->has_objective ? r->objective : NAN, r->bound, r->nodes, r->iterations, r->seconds, opt,
           r->note);
  } else if (r->status) {
    printf("%-10s %-10s %6d %16s %16s %9s %8.2f  error %d%s%s\n", name, verdict_names[r->verdict], shown, "-", "-", "-",
           r->seconds, r->status, r->note[0] ? ": " : "", r->note);
  } else {
    printf("%-10s %-10s %6d %16.10g %16.10g %9d %8.2f  %s\n", name, verdict_names[r->verdict], shown,
           r->has_objective ? r->objective : NAN, r->bound, r->nodes, r->seconds, r->note);
  }
  fflush(stdout);
}

/* The children of --jobs: one per running model. */
struct Child {
  pid_t pid;
  int fd;
  int index;
  double started;
};

/* The answer of a child that ended (wstatus from its reaping), or of one
   that is killed for taking too long. */
static void collect(struct Child *c, struct Result *out, int wstatus, int timed_out) {
  if (timed_out) {
    kill(c->pid, SIGKILL);
    waitpid(c->pid, &wstatus, 0);
  }
  ssize_t got = read(c->fd, out, sizeof *out);
  close(c->fd);
  if (got == (ssize_t)sizeof *out) return;
  memset(out, 0, sizeof *out);
  out->verdict = ERROR;
  out->status = -1;
  out->objective = out->bound = NAN;
  out->seconds = now_seconds() - c->started;
  if (timed_out) snprintf(out->note, sizeof out->note, "no answer in time: killed");
  else if (WIFSIGNALED(wstatus)) snprintf(out->note, sizeof out->note, "crashed with signal %d", WTERMSIG(wstatus));
  else snprintf(out->note, sizeof out->note, "child ended with %d and no answer", WEXITSTATUS(wstatus));
}

static void run_parallel(const struct Options *o, const char *folder, const struct MiplibModel *models, int count,
                         struct Result *results, int *done) {
  struct Child *running = calloc((size_t)o->jobs, sizeof *running);
  int active = 0, next = 0;
  const double patience = o->tilim > 0 ? 2 * o->tilim + 60 : 1e30;
  int printed = 0;
  while (next < count || active > 0) {
    while (active < o->jobs && next < count) {
      int fds[2];
      if (pipe(fds)) {
        perror("pipe");
        exit(2);
      }
      fflush(stdout);
      pid_t pid = fork();
      if (pid == 0) {
        close(fds[0]);
        struct Result r;
        solve_one(o, folder, models[next].name, models[next].optimum, models[next].rounding, &r);
        ssize_t put = write(fds[1], &r, sizeof r);
        /* A plain exit, so that what the library writes when a process ends
           (checking builds) is written. */
        exit(put == (ssize_t)sizeof r ? 0 : 3);
      }
      close(fds[1]);
      if (pid < 0) {
        perror("fork");
        exit(2);
      }
      running[active].pid = pid;
      running[active].fd = fds[0];
      running[active].index = next++;
      running[active].started = now_seconds();
      active++;
    }
    for (int k = 0; k < active; ++k) {
      int wstatus = 0;
      /* An ended child's answer waits in its pipe. */
      pid_t w = waitpid(running[k].pid, &wstatus, WNOHANG);
      const int late = now_seconds() - running[k].started > patience;
      if (w == 0 && !late) continue;
      collect(&running[k], &results[running[k].index], wstatus, w == 0 && late);
      done[running[k].index] = 1;
      running[k] = running[--active];
      --k;
    }
    /* Prints in list order as the answers come. */
    while (printed < count && done[printed]) {
      if (results[printed].verdict != ABSENT)
        print_result(o, models[printed].name, models[printed].optimum, &results[printed]);
      printed++;
    }
    if (active > 0) usleep(20000);
  }
  free(running);
}

static void usage(const char *argv0) {
  fprintf(stderr,
          "usage: %s [--threads N] [--tilim SECONDS] [--jobs J] [--log DIR] [--tsv] [--write-x DIR] [--refpoint DIR] "
          "[-p NAME=VALUE ...] "
          "[FOLDER] [MODEL ...]\n",
          argv0);
  exit(2);
}

int main(int argc, char **argv) {
  struct Options o;
  memset(&o, 0, sizeof o);
  o.threads = 1;
  const char *folder = NULL;
  char default_folder[4096];
  miplib_default_folder(default_folder, sizeof default_folder);
  const char *only[512];
  int nonly = 0;
  for (int k = 1; k < argc; ++k) {
    const char *a = argv[k];
    if (!strcmp(a, "--threads") && k + 1 < argc) o.threads = atoi(argv[++k]);
    else if (!strcmp(a, "--tilim") && k + 1 < argc) o.tilim = atof(argv[++k]);
    else if (!strcmp(a, "--jobs") && k + 1 < argc) o.jobs = atoi(argv[++k]);
    else if (!strcmp(a, "--log") && k + 1 < argc) o.log_dir = argv[++k];
    else if (!strcmp(a, "--write-x") && k + 1 < argc) o.x_dir = argv[++k];
    else if (!strcmp(a, "--refpoint") && k + 1 < argc) o.ref_dir = argv[++k];
    else if (!strcmp(a, "--tsv")) o.tsv = 1;
    else if (!strcmp(a, "-p") && k + 1 < argc) {
      if (o.nparams == (int)(sizeof o.params / sizeof *o.params)) usage(argv[0]);
      o.params[o.nparams++] = argv[++k];
    } else if (a[0] == '-') usage(argv[0]);
    else if (!folder && strchr(a, '/')) folder = a;
    else if (!folder && miplib_file_exists(a) && !nonly) folder = a;
    else if (nonly < (int)(sizeof only / sizeof *only)) only[nonly++] = a;
  }
  if (!folder) folder = default_folder;
  if (o.log_dir) mkdir(o.log_dir, 0755);

  int count = 0;
  struct MiplibModel *models = miplib_read_list(folder, only, nonly, &count);
  if (!models) return 2;

  struct Result *results = calloc((size_t)count + 1, sizeof *results);
  int *done = calloc((size_t)count + 1, sizeof *done);
  if (!results || !done) return 2;
  print_header(&o);
  if (o.jobs > 0) {
    run_parallel(&o, folder, models, count, results, done);
  } else {
    for (int k = 0; k < count; ++k) {
      solve_one(&o, folder, models[k].name, models[k].optimum, models[k].rounding, &results[k]);
      if (results[k].verdict != ABSENT) print_result(&o, models[k].name, models[k].optimum, &results[k]);
    }
  }
  int tally[5] = {0, 0, 0, 0, 0};
  for (int k = 0; k < count; ++k) tally[results[k].verdict]++;
  char limit[64] = "none";
  if (o.tilim > 0) snprintf(limit, sizeof limit, "%g s", o.tilim);
  printf("solved %d, wrong %d, unfinished %d, error %d (of %d listed, %d absent; threads %d, time limit %s)\n",
         tally[RIGHT], tally[WRONG], tally[UNFINISHED], tally[ERROR], count, tally[ABSENT], o.threads, limit);
  free(results);
  free(done);
  free(models);
  return tally[WRONG] || tally[ERROR] ? 1 : 0;
}
