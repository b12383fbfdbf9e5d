/* What the MIPLIB host programs share, through the library's exported
   interface only: the folder's list of published optima (optima.tsv, a
   header line and then a name and an optimum per line), the path of a
   model's file, and a model's own data kept aside to check a point on.
   Header-only; every function is static. */
#ifndef ZARNO_EXAMPLES_MIPLIB_COMMON_H
#define ZARNO_EXAMPLES_MIPLIB_COMMON_H

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "zarno.h"

struct MiplibModel {
  char name[256];
  double optimum;
  double rounding; /* how far the published figure may be from the true optimum */
};

static int miplib_file_exists(const char *path) {
  struct stat s;
  return stat(path, &s) == 0;
}

/* The folder of the models when none is named: $ZARNO_TEST_DATA/miplib3,
   else ../shared/data/miplib3. */
static void miplib_default_folder(char *folder, size_t room) {
  const char *data = getenv("ZARNO_TEST_DATA");
  snprintf(folder, room, "%s/miplib3", data && *data ? data : "../shared/data");
}

/* The model's file: NAME.mps.gz, else NAME.mps, .mps.bz2 or .lp(.gz). */
static int miplib_model_path(const char *folder, const char *name, char *path, size_t room) {
  static const char *suffixes[] = {".mps.gz", ".mps", ".mps.bz2", ".lp.gz", ".lp"};
  for (size_t k = 0; k < sizeof suffixes / sizeof *suffixes; ++k) {
    const int length = snprintf(path, room, "%s/%s%s", folder, name, suffixes[k]);
    if (length > 0 && (size_t)length < room && miplib_file_exists(path)) return 1;
  }
  return 0;
}

/* Half a unit of the last decimal a published figure shows ("568.101":
   5e-4); figures without decimals are taken as exact. Never below 1e-9
   relative. */
static double miplib_rounding_of(const char *text, double value) {
  const char *dot = strchr(text, '.');
  double half = 0.0;
  if (dot) {
    int decimals = 0;
    for (const char *p = dot + 1; *p >= '0' && *p <= '9'; ++p) decimals++;
    half = 0.5 * pow(10.0, -decimals);
  }
  return fmax(half, 1e-9 * fmax(1.0, fabs(value)));
}

/* The models of FOLDER/optima.tsv, in list order, restricted to the nonly
   names in only[] when nonly > 0. NULL with a message when the list cannot
   be read; *count is set either way. The caller frees the array. */
static struct MiplibModel *miplib_read_list(const char *folder, const char *const *only, int nonly, int *count) {
  char list[4200];
  snprintf(list, sizeof list, "%.4096s/optima.tsv", folder);
  *count = 0;
  FILE *f = fopen(list, "r");
  if (!f) {
    fprintf(stderr, "%s: no list of optima\n", list);
    return NULL;
  }
  struct MiplibModel *models = NULL;
  int room = 0;
  char line[512];
  if (!fgets(line, sizeof line, f)) line[0] = 0; /* header */
  while (fgets(line, sizeof line, f)) {
    struct MiplibModel m;
    char figure[128];
    if (sscanf(line, "%255s %127s", m.name, figure) != 2 || sscanf(figure, "%lf", &m.optimum) != 1) continue;
    m.rounding = miplib_rounding_of(figure, m.optimum);
    int wanted = nonly == 0;
    for (int k = 0; k < nonly; ++k) wanted |= !strcmp(only[k], m.name);
    if (!wanted) continue;
    if (*count == room) {
      room = room ? 2 * room : 64;
      struct MiplibModel *grown = realloc(models, sizeof *models * (size_t)room);
      if (!grown) {
        free(models);
        fclose(f);
        fprintf(stderr, "no memory for the list\n");
        return NULL;
      }
      models = grown;
    }
    models[(*count)++] = m;
  }
  fclose(f);
  if (!models) models = calloc(1, sizeof *models);
  return models;
}

/* A model's data as read through the interface: columns (objective,
   bounds, types), rows (right-hand sides, senses, ranges), the matrix by
   columns, the objective sense and offset. */
struct MiplibData {
  int n, m, nz, objsen;
  double offset;
  double *obj, *lb, *ub, *rhs, *rng, *val;
  char *ctype, *sense;
  int *beg, *ind;
};

static void miplib_data_free(struct MiplibData *d) {
  free(d->obj), free(d->lb), free(d->ub), free(d->rhs), free(d->rng), free(d->val);
  free(d->ctype), free(d->sense), free(d->beg), free(d->ind);
  memset(d, 0, sizeof *d);
}

/* 0 when the data are read, else a note. */
static int miplib_data_read(ZRVENVptr env, ZRVLPptr lp, struct MiplibData *d, char *note, size_t room) {
  memset(d, 0, sizeof *d);
  const int n = d->n = ZRVgetnumcols(env, lp), m = d->m = ZRVgetnumrows(env, lp);
  d->objsen = ZRVgetobjsen(env, lp) == -1 ? -1 : 1;
  d->obj = calloc((size_t)n + 1, sizeof *d->obj), d->lb = calloc((size_t)n + 1, sizeof *d->lb);
  d->ub = calloc((size_t)n + 1, sizeof *d->ub), d->ctype = calloc((size_t)n + 1, 1);
  d->beg = calloc((size_t)n + 2, sizeof *d->beg);
  d->rhs = calloc((size_t)m + 1, sizeof *d->rhs), d->rng = calloc((size_t)m + 1, sizeof *d->rng);
  d->sense = calloc((size_t)m + 1, 1);
  if (!d->obj || !d->lb || !d->ub || !d->ctype || !d->beg || !d->rhs || !d->rng || !d->sense) {
    snprintf(note, room, "no memory for the model's data");
    return 1;
  }
  if (n > 0 && (ZRVgetlb(env, lp, d->lb, 0, n - 1) || ZRVgetub(env, lp, d->ub, 0, n - 1) ||
                ZRVgetobj(env, lp, d->obj, 0, n - 1) || ZRVgetctype(env, lp, d->ctype, 0, n - 1))) {
    snprintf(note, room, "the columns cannot be read");
    return 1;
  }
  if (m > 0 && (ZRVgetrhs(env, lp, d->rhs, 0, m - 1) || ZRVgetsense(env, lp, d->sense, 0, m - 1) ||
                ZRVgetrngval(env, lp, d->rng, 0, m - 1))) {
    snprintf(note, room, "the rows cannot be read");
    return 1;
  }
  if (ZRVgetobjoffset(env, lp, &d->offset)) d->offset = 0;
  if (n > 0) {
    int surplus = 0;
    ZRVgetcols(env, lp, &d->nz, d->beg, NULL, NULL, 0, &surplus, 0, n - 1);
    d->ind = malloc(sizeof *d->ind * (size_t)(-surplus + 1));
    d->val = malloc(sizeof *d->val * (size_t)(-surplus + 1));
    if (!d->ind || !d->val || ZRVgetcols(env, lp, &d->nz, d->beg, d->ind, d->val, -surplus, &surplus, 0, n - 1)) {
      snprintf(note, room, "the matrix cannot be read");
      return 1;
    }
    d->beg[n] = d->nz;
  }
  return 0;
}

/* The objective of x on the data, offset included. */
static double miplib_data_objective(const struct MiplibData *d, const double *x) {
  double value = d->offset;
  for (int j = 0; j < d->n; ++j) value += d->obj[j] * x[j];
  return value;
}

/* Checks x on the data: bounds, integrality, rows, and the objective
   recomputed from the point against the reported one. 0 when it holds,
   else a note. */
static int miplib_data_check(const struct MiplibData *d, const double *x, double reported, char *note, size_t room) {
  double *act = calloc((size_t)d->m + 1, sizeof *act), *big = calloc((size_t)d->m + 1, sizeof *big);
  int bad = 0;
  if (!act || !big) {
    snprintf(note, room, "no memory to check the point");
    bad = 1;
    goto done;
  }
  for (int j = 0; j < d->n; ++j) {
    const double tol = 1e-6 * (1 + fabs(x[j]));
    /* A semi-continuous or semi-integer column may also be 0. */
    const int semi = d->ctype[j] == 'S' || d->ctype[j] == 'N';
    if ((x[j] < d->lb[j] - tol || x[j] > d->ub[j] + tol) && !(semi && fabs(x[j]) <= tol)) {
      snprintf(note, room, "column %d at %.10g outside [%.10g, %.10g]", j, x[j], d->lb[j], d->ub[j]);
      bad = 1;
      goto done;
    }
    if ((d->ctype[j] == 'I' || d->ctype[j] == 'B' || d->ctype[j] == 'N') && fabs(x[j] - floor(x[j] + 0.5)) > 1e-5) {
      snprintf(note, room, "integer column %d at %.10g", j, x[j]);
      bad = 1;
      goto done;
    }
    for (int k = d->beg[j]; k < d->beg[j + 1]; ++k) {
      act[d->ind[k]] += d->val[k] * x[j];
      big[d->ind[k]] = fmax(big[d->ind[k]], fabs(d->val[k] * x[j]));
    }
  }
  for (int i = 0; i < d->m; ++i) {
    /* Scaled like the solver's feasibility tolerance: absolute 1e-6 on rows
       of unit size, relative on rows with large terms. */
    const double tol = 1e-6 * fmax(1.0, fmax(fabs(d->rhs[i]), big[i]));
    double lo = -INFINITY, hi = INFINITY;
    if (d->sense[i] == 'L') hi = d->rhs[i];
    else if (d->sense[i] == 'G') lo = d->rhs[i];
    else if (d->sense[i] == 'E') lo = hi = d->rhs[i];
    else if (d->sense[i] == 'R') {
      lo = d->rng[i] >= 0 ? d->rhs[i] : d->rhs[i] + d->rng[i];
      hi = d->rng[i] >= 0 ? d->rhs[i] + d->rng[i] : d->rhs[i];
    }
    if (act[i] < lo - tol || act[i] > hi + tol) {
      snprintf(note, room, "row %d activity %.10g outside [%.10g, %.10g] (largest term %.3g)", i, act[i], lo, hi,
               big[i]);
      bad = 1;
      goto done;
    }
  }
  const double value = miplib_data_objective(d, x);
  if (fabs(value - reported) > 1e-6 * fmax(1.0, fabs(reported))) {
    snprintf(note, room, "the point's objective is %.10g, not the reported %.10g", value, reported);
    bad = 1;
  }
done:
  free(act), free(big);
  return bad;
}

/* A parameter's number from its name or its number written out. */
static int miplib_param_number(ZRVENVptr env, const char *name, int *number) {
  char *end = NULL;
  long v = strtol(name, &end, 10);
  if (end && end != name && *end == 0) {
    *number = (int)v;
    return 0;
  }
  return ZRVgetparamnum(env, name, number);
}

/* Sets one NAME=VALUE (a parameter's name or number); a message and a nonzero status when it fails. */
static int miplib_set_param(ZRVENVptr env, const char *assignment, char *why, size_t room) {
  char name[256];
  const char *eq = strchr(assignment, '=');
  if (!eq || (size_t)(eq - assignment) >= sizeof name) {
    snprintf(why, room, "parameter setting '%s' is not NAME=VALUE", assignment);
    return 1;
  }
  memcpy(name, assignment, (size_t)(eq - assignment));
  name[eq - assignment] = 0;
  const char *value = eq + 1;
  int number = 0, type = 0, status = miplib_param_number(env, name, &number);
  if (!status) status = ZRVgetparamtype(env, number, &type);
  if (status) {
    snprintf(why, room, "unknown parameter %.80s (status %d)", name, status);
    return status;
  }
  switch (type) {
    case 1: status = ZRVsetintparam(env, number, atoi(value)); break;
    case 2: status = ZRVsetdblparam(env, number, atof(value)); break;
    case 3: status = ZRVsetstrparam(env, number, value); break;
    case 4: status = ZRVsetlongparam(env, number, (ZRVINT64)atoll(value)); break;
    default: status = 1;
  }
  if (status) snprintf(why, room, "parameter %.80s=%.60s refused (status %d)", name, value, status);
  return status;
}

#endif
