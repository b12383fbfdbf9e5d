/* Host program of the ZARNO library that knows only its exported interface:
   solves the convex QPs of a folder of Maros-Meszaros models (NAME.qps.gz)
   listed in the folder's optima.tsv (header line, then model name and
   published optimum first on each line; a last column "table only" marks
   optima no second solver confirmed), one thread and a time limit per solve,
   with ZRVqpopt, ZRVbaropt or both (or one of ZRVprimopt, ZRVdualopt and
   ZRVlpopt, which reach the quadratic simplex on a QP), and prints per model and optimizer the
   return status, the solution status, the objective, its relative error to
   the published optimum, the iterations and the seconds.

     qp_sweep [--tsv] [--log] [--simplex-its] [--tilim SECONDS] [--opt qp|bar|both|primal|dual|lp]
              [--preind 0|1] [--scaind -1|0|1] [--qpmethod 0-6] [--param NUMBER=VALUE]...
              [FOLDER] [MODEL...]

   --qpmethod sets the method of ZRVqpopt (1 primal, 2 dual and 3 network
   run the quadratic simplex). Default folder ../shared/data/maros-meszaros, time limit 60 s, both
   optimizers, presolve and scaling at their defaults; --log shows the
   library's messages; --param sets an integer parameter by its number
   (repeatable, at most 16); --simplex-its reports the simplex (crossover)
   iterations of a barrier solve instead of the barrier's. With MODEL names only
   those models are solved (in the order given); a name the list does not
   hold is reported as "unlisted". --tsv prints one tab-separated line per
   solve: model, optimizer, status, solution status, objective, relative
   error, iterations, seconds, verdict, deterministic ticks. The verdict is "right" when the
   solve ended optimal within 1e-6 relative of the optimum (1e-5 for a
   "table only" optimum), "wrong" when it ended optimal elsewhere, else
   "failed" (also for a model the reader refused, "read" in the status). */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zarno.h"

enum { kOptQp = 1, kOptBar = 2, kOptPrimal = 4, kOptDual = 8, kOptLp = 16, kOptLast = kOptLp };
enum { kStatOptimal = 1 }; /* solution status of an optimal continuous solve */

struct Settings {
  int tsv;
  double tilim;
  int opts;
  int preind;  /* -1: default */
  int scaind;  /* -2: default */
  int log;     /* the library's messages on the screen */
  int qpmethod; /* -1: default */
  int simplex_its; /* report the simplex iterations, not the barrier's */
  int nparams; /* integer parameters set by number */
  int param_num[16], param_val[16];
};

struct Listed {
  char name[256];
  double optimum;
  int table_only;
};

static int file_exists(const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) return 0;
  fclose(f);
  return 1;
}

static int is_optimal(int solstat) { return solstat == kStatOptimal; }

static const char *opt_name(int opt) {
  switch (opt) {
    case kOptQp: return "qpopt";
    case kOptBar: return "baropt";
    case kOptPrimal: return "primopt";
    case kOptDual: return "dualopt";
    default: return "lpopt";
  }
}

static int run_opt(ZRVENVptr env, ZRVLPptr lp, int opt) {
  switch (opt) {
    case kOptQp: return ZRVqpopt(env, lp);
    case kOptBar: return ZRVbaropt(env, lp);
    case kOptPrimal: return ZRVprimopt(env, lp);
    case kOptDual: return ZRVdualopt(env, lp);
    default: return ZRVlpopt(env, lp);
  }
}

static void print_row(const struct Settings *s, const char *model, const char *opt, const char *status,
                      int solstat, double objective, double relerr, long long iterations, double seconds,
                      const char *verdict, double ticks) {
  if (s->tsv) {
    printf("%s\t%s\t%s\t%d\t%.12g\t%.3e\t%lld\t%.2f\t%s\t%.0f\n", model, opt, status, solstat, objective, relerr,
           iterations, seconds, verdict, ticks);
  } else {
    printf("%-10s %-6s %-6s status %s, solution %d, objective %.12g, rel. error %.2e, %lld iterations, %.2f s\n",
           model, opt, verdict, status, solstat, objective, relerr, iterations, seconds);
  }
  fflush(stdout);
}

/* Solves one model with one optimizer: 1 right, 0 not. */
static int solve_one(const struct Settings *s, const char *folder, const struct Listed *m, int opt) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s.qps.gz", folder, m->name);
  if (!file_exists(path)) snprintf(path, sizeof path, "%s/%s.qps", folder, m->name);
  if (!file_exists(path)) {
    print_row(s, m->name, opt_name(opt), "absent", 0, NAN, NAN, 0, 0.0, "failed", 0.0);
    return 0;
  }
  int status = 0;
  ZRVENVptr env = ZRVopenZARNO(&status);
  if (!env) {
    print_row(s, m->name, opt_name(opt), "env", 0, NAN, NAN, 0, 0.0, "failed", 0.0);
    return 0;
  }
  ZRVsetintparam(env, ZRV_PARAM_THREADS, 1);
  ZRVsetdblparam(env, ZRV_PARAM_TILIM, s->tilim);
  if (s->preind >= 0) ZRVsetintparam(env, ZRV_PARAM_PREIND, s->preind);
  if (s->scaind > -2) ZRVsetintparam(env, ZRV_PARAM_SCAIND, s->scaind);
  if (s->qpmethod >= 0) ZRVsetintparam(env, ZRV_PARAM_QPMETHOD, s->qpmethod);
  for (int i = 0; i < s->nparams; ++i) ZRVsetintparam(env, s->param_num[i], s->param_val[i]);
  if (s->log) ZRVsetintparam(env, ZRV_PARAM_SCRIND, 1);
  ZRVLPptr lp = ZRVcreateprob(env, &status, m->name);
  char text[64] = "read";
  int solstat = 0;
  long long iterations = 0;
  double objective = NAN, start = 0, end = 0, tick_start = 0, tick_end = 0;
  int read_status = lp ? ZRVreadcopyprob(env, lp, path, NULL) : status;
  if (!read_status) {
    ZRVgettime(env, &start);
    ZRVgetdettime(env, &tick_start);
    status = run_opt(env, lp, opt);
    ZRVgetdettime(env, &tick_end);
    ZRVgettime(env, &end);
    snprintf(text, sizeof text, "%d", status);
    if (!status) {
      solstat = ZRVgetstat(env, lp);
      if (ZRVgetobjval(env, lp, &objective)) objective = NAN;
      iterations = s->simplex_its ? 0 : ZRVgetbaritcnt(env, lp);
      if (iterations <= 0) iterations = ZRVgetitcnt(env, lp);
    }
  } else {
    snprintf(text, sizeof text, "read:%d", read_status);
  }
  const double relerr = fabs(objective - m->optimum) / (fabs(m->optimum) > 1 ? fabs(m->optimum) : 1);
  const double tol = m->table_only ? 1e-5 : 1e-6;
  const int optimal = !read_status && !status && is_optimal(solstat);
  const int right = optimal && relerr <= tol;
  print_row(s, m->name, opt_name(opt), text, solstat, objective, relerr, iterations, end - start,
            right ? "right" : optimal ? "wrong" : "failed", tick_end - tick_start);
  if (lp) ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
  return right;
}

static int usage(const char *argv0) {
  fprintf(stderr,
          "usage: %s [--tsv] [--log] [--tilim SECONDS] [--opt qp|bar|both|primal|dual|lp] [--preind 0|1] [--scaind -1|0|1] "
          "[--qpmethod 0-6] [--param N=V] [FOLDER] [MODEL...]\n",
          argv0);
  return 2;
}

int main(int argc, char **argv) {
  struct Settings s = {0, 60.0, kOptQp | kOptBar, -1, -2, 0, -1};
  const char *folder = "../shared/data/maros-meszaros";
  int first_model = argc, have_folder = 0;
  for (int k = 1; k < argc; ++k) {
    if (strcmp(argv[k], "--tsv") == 0) {
      s.tsv = 1;
    } else if (strcmp(argv[k], "--simplex-its") == 0) {
      s.simplex_its = 1;
    } else if (strcmp(argv[k], "--log") == 0) {
      s.log = 1;
    } else if (strcmp(argv[k], "--tilim") == 0 && k + 1 < argc) {
      s.tilim = atof(argv[++k]);
    } else if (strcmp(argv[k], "--preind") == 0 && k + 1 < argc) {
      s.preind = atoi(argv[++k]);
    } else if (strcmp(argv[k], "--scaind") == 0 && k + 1 < argc) {
      s.scaind = atoi(argv[++k]);
    } else if (strcmp(argv[k], "--qpmethod") == 0 && k + 1 < argc) {
      s.qpmethod = atoi(argv[++k]);
    } else if (strcmp(argv[k], "--param") == 0 && k + 1 < argc && s.nparams < 16 &&
               sscanf(argv[k + 1], "%d=%d", &s.param_num[s.nparams], &s.param_val[s.nparams]) == 2) {
      ++s.nparams;
      ++k;
    } else if (strcmp(argv[k], "--opt") == 0 && k + 1 < argc) {
      const char *o = argv[++k];
      s.opts = strcmp(o, "qp") == 0       ? kOptQp
               : strcmp(o, "bar") == 0    ? kOptBar
               : strcmp(o, "both") == 0   ? kOptQp | kOptBar
               : strcmp(o, "primal") == 0 ? kOptPrimal
               : strcmp(o, "dual") == 0   ? kOptDual
               : strcmp(o, "lp") == 0     ? kOptLp
                                          : 0;
      if (!s.opts) return usage(argv[0]);
    } else if (argv[k][0] == '-') {
      return usage(argv[0]);
    } else if (!have_folder) {
      folder = argv[k];
      have_folder = 1;
    } else {
      first_model = k;
      break;
    }
  }
  for (int k = first_model; k < argc; ++k)
    if (argv[k][0] == '-') return usage(argv[0]);

  char list[4096];
  snprintf(list, sizeof list, "%s/optima.tsv", folder);
  FILE *f = fopen(list, "r");
  if (!f) {
    fprintf(stderr, "%s: no list of optima\n", list);
    return 2;
  }
  struct Listed *models = NULL;
  int count = 0, room = 0;
  char line[1024];
  if (!fgets(line, sizeof line, f)) line[0] = 0; /* header */
  while (fgets(line, sizeof line, f)) {
    struct Listed m;
    if (sscanf(line, "%255s %lf", m.name, &m.optimum) != 2) continue;
    m.table_only = strstr(line, "table only") != NULL;
    if (count == room) {
      room = room ? 2 * room : 64;
      struct Listed *grown = (struct Listed *)realloc(models, sizeof *models * (size_t)room);
      if (!grown) {
        fclose(f);
        free(models);
        return 2;
      }
      models = grown;
    }
    models[count++] = m;
  }
  fclose(f);

  int right = 0, solves = 0;
  if (s.tsv) printf("model\toptimizer\tstatus\tsolstat\tobjective\trelerr\titerations\tseconds\tverdict\tticks\n");
  if (first_model < argc) {
    for (int k = first_model; k < argc; ++k) {
      const struct Listed *m = NULL;
      for (int t = 0; t < count && !m; ++t)
        if (strcmp(models[t].name, argv[k]) == 0) m = &models[t];
      if (!m) {
        print_row(&s, argv[k], "-", "unlisted", 0, NAN, NAN, 0, 0.0, "failed", 0.0);
        ++solves;
        continue;
      }
      for (int opt = kOptQp; opt <= kOptLast; opt <<= 1)
        if (s.opts & opt) right += solve_one(&s, folder, m, opt), ++solves;
    }
  } else {
    for (int t = 0; t < count; ++t)
      for (int opt = kOptQp; opt <= kOptLast; opt <<= 1)
        if (s.opts & opt) right += solve_one(&s, folder, &models[t], opt), ++solves;
  }
  free(models);
  if (!s.tsv) printf("%d of %d solves right\n", right, solves);
  return right == solves ? 0 : 1;
}
