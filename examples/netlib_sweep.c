/* Host program of the ZARNO library that knows only its exported interface:
   solves every model of a folder of Netlib LP models listed in the folder's
   optima.tsv (name and published optimum per line, a header line first)
   with ZRVlpopt and default parameters (automatic method, presolve on), and
   compares each objective with the published optimum to 1e-6 relative.
   With --stats it also prints, per model, the reduced problem that presolve
   reported on the results channel, the presolve time and the deterministic
   time of the whole solve.

     netlib_sweep [--stats] [NETLIB_FOLDER]   (default ../shared/data/netlib)

   Models whose original file needs fixed-column parsing are read from the
   free-format copies in the sibling folder netlib-free when those exist. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zarno.h"

/* The results channel's lines of one solve. */
struct Captured {
  char text[65536];
  size_t used;
};

static void ZRVPUBLIC capture(void *handle, const char *message) {
  struct Captured *c = (struct Captured *)handle;
  size_t n = strlen(message);
  if (c->used + n + 1 > sizeof c->text) return;
  memcpy(c->text + c->used, message, n + 1);
  c->used += n;
}

/* The first captured line that starts with prefix, without its newline. */
static const char *line_of(const struct Captured *c, const char *prefix, char *out, size_t room) {
  const char *p = c->text;
  while (p && *p) {
    if (strncmp(p, prefix, strlen(prefix)) == 0) {
      const char *e = strchr(p, '\n');
      size_t n = e ? (size_t)(e - p) : strlen(p);
      if (n >= room) n = room - 1;
      memcpy(out, p, n);
      out[n] = 0;
      return out;
    }
    p = strchr(p, '\n');
    if (p) p++;
  }
  return NULL;
}

static int file_exists(const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) return 0;
  fclose(f);
  return 1;
}

static int needs_free_copy(const char *name) {
  return strcmp(name, "blend") == 0 || strcmp(name, "forplan") == 0 || strcmp(name, "gfrd-pnc") == 0 ||
         strcmp(name, "sierra") == 0;
}

/* Solves one model: 1 when the optimum is right, 0 when not, -1 when the
   model file is absent. */
static int solve_one(const char *folder, const char *name, double optimum, int stats) {
  char path[4096];
  snprintf(path, sizeof path, "%s%s/%s.mps.gz", folder, needs_free_copy(name) ? "-free" : "", name);
  if (!file_exists(path)) snprintf(path, sizeof path, "%s/%s.mps.gz", folder, name);
  if (!file_exists(path)) return -1;
  int status = 0;
  ZRVENVptr env = ZRVopenZARNO(&status);
  if (!env) return 0;
  static struct Captured log;
  log.used = 0;
  log.text[0] = 0;
  ZRVCHANNELptr results = NULL, warning = NULL, error = NULL, logc = NULL;
  if (stats && ZRVgetchannels(env, &results, &warning, &error, &logc) == 0)
    ZRVaddfuncdest(env, results, &log, capture);
  ZRVLPptr lp = ZRVcreateprob(env, &status, name);
  double start = 0, end = 0, objective = NAN;
  int solstat = 0;
  if (lp) status = ZRVreadcopyprob(env, lp, path, NULL);
  if (lp && !status) {
    ZRVgetdettime(env, &start);
    status = ZRVlpopt(env, lp);
    ZRVgetdettime(env, &end);
  }
  if (lp && !status) {
    solstat = ZRVgetstat(env, lp);
    ZRVgetobjval(env, lp, &objective);
  }
  const double diff = fabs(objective - optimum) / (fabs(optimum) > 1 ? fabs(optimum) : 1);
  const int right = !status && solstat == 1 && diff <= 1e-6;
  printf("%-10s %s  status %d, solution %d, objective %.12g, published %.12g\n", name, right ? "right" : "WRONG",
         status, solstat, objective, optimum);
  if (stats) {
    char reduced[256], seconds[256];
    printf("           %s | %s | %.2f ticks\n",
           line_of(&log, "Reduced LP has", reduced, sizeof reduced) ? reduced : "no reduced problem reported",
           line_of(&log, "Presolve time", seconds, sizeof seconds) ? seconds : "no presolve time", end - start);
  }
  if (lp) ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
  return right;
}

int main(int argc, char **argv) {
  const char *folder = "../shared/data/netlib";
  int stats = 0;
  for (int k = 1; k < argc; ++k) {
    if (strcmp(argv[k], "--stats") == 0) stats = 1;
    else if (argv[k][0] == '-') {
      fprintf(stderr, "usage: %s [--stats] [NETLIB_FOLDER]\n", argv[0]);
      return 2;
    } else folder = argv[k];
  }
  char list[4096];
  snprintf(list, sizeof list, "%s/optima.tsv", folder);
  FILE *f = fopen(list, "r");
  if (!f) {
    fprintf(stderr, "%s: no list of optima\n", list);
    return 2;
  }
  char line[512];
  int right = 0, wrong = 0, absent = 0;
  if (!fgets(line, sizeof line, f)) line[0] = 0; /* header */
  while (fgets(line, sizeof line, f)) {
    char name[256];
    double optimum;
    if (sscanf(line, "%255s %lf", name, &optimum) != 2) continue;
    int r = solve_one(folder, name, optimum, stats);
    if (r > 0) right++;
    else if (r == 0) wrong++;
    else absent++;
  }
  fclose(f);
  printf("%d models right, %d wrong, %d listed but absent\n", right, wrong, absent);
  return wrong ? 1 : 0;
}
