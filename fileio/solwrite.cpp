// The text solution report.
#include "fileio/solwrite.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "fileio/basfile.h"
#include "fileio/filemsg.h"
#include "fileio/mbaserw.h"
#include "fileio/mpsfield.h"
#include "fileio/rwutil.h"
#include "model/edit.h"
#include "model/problem.h"
#include "runtime/checks.h"
#include "runtime/dblfmt.h"
#include "runtime/params.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

// Serves two tests: a ranged row's slack changes sign only beyond this gap, and a nonbasic column
// whose limits lie no further apart than this is reported as EQ.
constexpr double EQ_GAP = 1e-10;

// ---------------------------------------------------------------------------
// The fixed-column text formatter.

struct TextReport {
  Stream *s;
  // The single line buffer shared by all the callbacks: each line must go out through put_line
  // before the next one is formatted over it.
  char line[1024];
};

void put_line(TextReport *t) {
  io_puts(t->line, t->s);
  io_puts("\n", t->s);
}

// A text cut to at most max bytes on a character boundary.
void cut_copy(char *dst, const char *src, int64_t max) {
  // dst needs max + 1 bytes, because the terminator is written after the cut text.
  int64_t n = file_cut_utf8(src, int64_t(strlen(src)), max);
  memcpy(dst, src, size_t(n));
  dst[n] = '\0';
}

void text_header(Environment *env, Problem *lp, void *ctx) {
  auto *t = static_cast<TextReport *>(ctx);
  const LpData *d = lp->data;
  char name[256], num[64];
  int fst = 0;
  double obj = 0.0;
  // Only the objective value is requested here. For an infeasible solution the first line of the
  // rows section may show another value, since that one comes from basis_objective.
  soln_solution(env, lp, nullptr, &obj, nullptr, nullptr, nullptr, nullptr);
  cut_copy(name, d->name ? d->name : "", 255);
  snprintf(t->line, sizeof t->line, " PROBLEM NAME     %-30s", name);
  put_line(t);
  snprintf(t->line, sizeof t->line, " DATA    NAME     %-20s", "");
  put_line(t);
  str_format_double(num, "-14.7G", &fst, obj);
  snprintf(t->line, sizeof t->line, " OBJECTIVE VALUE  %s", num);
  put_line(t);
  // Feasibility is tested first, so solstat 1 or 5 yields OPTIMAL SOLN only for a primal feasible
  // solution.
  const char *status = !lp_solution_is_primal_feasible(lp) ? "INFEASIBLE SOLN"
                       : (lp->solstat == 1 || lp->solstat == 5) ? "OPTIMAL SOLN"
                                                                : "NON-OPTIMAL SOLN";
  snprintf(t->line, sizeof t->line, " STATUS           %-16s ", status);
  put_line(t);
  snprintf(t->line, sizeof t->line, " ITERATION        %-5lld",
           (long long)(query_get_itcnt(env, lp) + query_get_baritcnt(env, lp)));
  put_line(t);
  t->line[0] = '\0';
  put_line(t);
  cut_copy(name, d->objname ? d->objname : "", 255);
  snprintf(t->line, sizeof t->line, " OBJECTIVE        %-20s (%3s)", name, d->objsense == 1 ? "MIN" : "MAX");
  put_line(t);
  for (const char *word : {" RHS              ", " RANGES           ", " BOUNDS           "}) {
    snprintf(t->line, sizeof t->line, "%s%-20s", word, "");
    put_line(t);
  }
  t->line[0] = '\0';
  put_line(t);
}

// The titles line up with the fields of text_line: 29 characters up to and including AT, then five
// columns of 16, each two blanks and a 14-character title. A changed width in one place must be
// matched in the other.
void headings(TextReport *t, const char *title, const char *who, const char *second, const char *last) {
  snprintf(t->line, sizeof t->line, "%s", title);
  put_line(t);
  t->line[0] = '\0';
  put_line(t);
  snprintf(t->line, sizeof t->line, "  %s  %s %s  %s  %s  %s  %s  %s", "NUMBER", who, "AT", "...ACTIVITY...", second,
           "..LOWER LIMIT.", "..UPPER LIMIT.", last);
  put_line(t);
  t->line[0] = '\0';
  put_line(t);
}

void text_rows_heading(void *ctx) {
  headings(static_cast<TextReport *>(ctx), " SECTION 1 - ROWS", "......ROW.......", "SLACK ACTIVITY",
           ".DUAL ACTIVITY");
}

void text_columns_heading(void *ctx) {
  headings(static_cast<TextReport *>(ctx), " SECTION 2 - COLUMNS", ".....COLUMN.....", "..INPUT COST..",
           ".REDUCED COST.");
}

// One 16-character number field (NONE for the missing limits).
void field(char *out, double v) {
  // The limits are compared exactly, so a caller has to pass the REPORT_NO_ constants themselves
  // and not merely some very large number.
  if (v == REPORT_NO_LOWER || v == REPORT_NO_UPPER) {
    strcpy(out, "            NONE");
    return;
  }
  int fst = 0;
  str_format_double(out, "16.7G", &fst, v);
}

void text_line(void *ctx, char mark, int64_t number, const char *name, const char *status, double first,
               double second, double lower, double upper, double last) {
  auto *t = static_cast<TextReport *>(ctx);
  char cut[17], f[5][64];
  // Names are cut to 16 bytes, never inside a character.
  cut_copy(cut, name ? name : "", 16);
  const double v[5] = {first, second, lower, upper, last};
  for (int k = 0; k < 5; ++k) field(f[k], v[k]);
  snprintf(t->line, sizeof t->line, " %c%6lld  %-16s %2s%s%s%s%s%s", mark, (long long)number, cut, status, f[0],
           f[1], f[2], f[3], f[4]);
  put_line(t);
}

void text_blank(void *ctx) {
  auto *t = static_cast<TextReport *>(ctx);
  t->line[0] = '\0';
  put_line(t);
}

// ---------------------------------------------------------------------------
// The generator.

// The objective of a solution that lacks the feasibility its method keeps:
// rebuilt from the basic values and the bounds of the nonbasic columns.
double basis_objective(const Problem *lp, double fallback) {
  // Adds cost times value in two passes: the basic variables through head and basic_x, then the
  // nonbasic columns at the bound they rest on. The fallback is returned when one of the needed
  // arrays is absent.
  const LpData *d = lp->data;
  const SolutionRecord *s = lp->solution;
  if (!s->head || !s->basic_x || !s->status_all) return fallback;
  const bool scaled = lp_is_scaled(lp) && s->basic_cost;
  double obj = 0.0;
  for (int32_t p = 0; p < d->nrows; ++p) {
    int32_t v = s->head[p];
    if (v < 0 || v >= d->ncols_total) continue;
    // Multiplying by objsense brings basic_cost into the model's own sense. In the other branch
    // d->obj is used as it is, and entries from ncols upwards add nothing.
    if (scaled) obj += s->basic_cost[p] * d->objsense * s->basic_x[p];
    else if (v < d->ncols) obj += d->obj[v] * s->basic_x[p];
  }
  // Status 0 takes the lower bound and 2 the upper; for example cost 3 at a lower bound of 2 adds
  // 6. Basic columns (1) were counted above, and infinite bounds are left out.
  for (int32_t j = 0; j < d->ncols; ++j) {
    if (s->status_all[j] == 0 && d->lb[j] > -LP_INFBOUND) obj += d->obj[j] * d->lb[j];
    else if (s->status_all[j] == 2 && d->ub[j] < LP_INFBOUND) obj += d->obj[j] * d->ub[j];
  }
  return obj;
}

template <class T> struct Scratch {
  T *p = nullptr;
  // The extra element keeps the request above zero bytes for a model without rows or columns. The
  // memory is not initialised, and p must be checked for null before use.
  explicit Scratch(int64_t n) { p = static_cast<T *>(mem_alloc(sizeof(T) * (uint64_t(n) + 1))); }
  ~Scratch() { mem_free(&p); }
};

}  // namespace

int rw_write_solution_report(Environment *env, Problem *lp, const ReportFormatter *fmt) {
  if (!env_is_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  // From here on lp may be another problem than the one passed in, so everything below must use
  // the resolved pointer.
  if (!lp_resolve_fixed_for_query(lp, &lp) || !lp) return ZRVERR_NO_PROBLEM;
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  if (!lp_has_basic_solution_status(lp)) return ZRVERR_NO_BASIC_SOLUTION;
  const LpData *d = lp->data;
  const int32_t n = d->ncols, m = d->nrows;
  if (!lp_has_colnames(lp)) file_warning(env, "Default variable names x1, x2 ... being created.\n");
  if (!lp_has_rownames(lp)) file_warning(env, "Default row names c1, c2 ... being created.\n");
  BasNames nm;
  // Once this succeeds, every way out has to pass bas_names_free. That is why the next steps
  // collect their failure in st and share one exit.
  if ((st = bas_names_get(lp, lp_ticks(env), &nm))) return st;
  Scratch<double> x(n), dj(n), cost(n), pi(m), slack(m);
  double obj = 0.0, epopt = 1e-6, eprhs = 1e-6;
  param_get_dbl(env, ZRV_PARAM_EPOPT, &epopt);
  param_get_dbl(env, ZRV_PARAM_EPRHS, &eprhs);
  if (!x.p || !dj.p || !cost.p || !pi.p || !slack.p) st = ZRVERR_NO_MEMORY;
  // The negative sign tells the caller that the error has already been reported.
  if (!st && (st = soln_solution(env, lp, nullptr, &obj, x.p, pi.p, slack.p, dj.p))) st = -err_report_env(env, st);
  // Without columns the index range would end at -1, so the query is skipped.
  if (!st && n > 0) st = query_get_obj(env, lp, cost.p, 0, n - 1);
  if (st) {
    bas_names_free(&nm);
    return st;
  }
  const bool infeasible = lp_simplex_solution_infeasible(lp);
  const bool scaled = lp_is_scaled(lp);
  const int32_t *rstat = lp_has_basis(lp) ? lp->start->rstat : nullptr;
  // The statuses kept with the solution take precedence over those of the starting basis. With
  // neither, each column is treated as basic (1).
  const int32_t *cstat = lp->solution->status_all ? lp->solution->status_all
                         : lp_has_basis(lp)      ? lp->start->cstat
                                                 : nullptr;
  void *ctx = fmt->ctx;
  fmt->header(env, lp, ctx);
  fmt->blank_line(ctx);
  fmt->rows_heading(ctx);
  const double objective = infeasible ? basis_objective(lp, obj) : obj;
  // The objective takes number 1, so rows start at 2 and columns at m + 2. Its slack is the
  // negated objective, which fits activity = rhs - slack with a right-hand side of 0.
  fmt->line(ctx, ' ', 1, d->objname ? d->objname : "", "BS", objective, -objective, REPORT_NO_LOWER,
            REPORT_NO_UPPER, 1.0);
  for (int32_t i = 0; i < m; ++i) {
    const int32_t status = rstat ? rstat[i] : 1;
    const char mark = status != 1 && std::fabs(pi.p[i]) <= epopt ? 'A' : ' ';
    const char sense = d->sense[i];
    double s = slack.p[i];
    // After the flip, activity = b - s holds for ranged rows too: with rhs 10 and slack 3, s
    // becomes -3 and the activity 13.
    if (sense == 'R' && std::fabs(s) > EQ_GAP) s = -s;
    // The stored rhs is in scaled units; multiplying by the row scale brings it to those of the
    // slack.
    const double b = scaled ? d->rhs[i] * d->rowscale[i] : d->rhs[i];
    const double a = b - s;
    double lower, upper;
    const char *text;
    bool bad;
    switch (sense) {
      case 'L':
        // The slack is rhs minus activity, so a violated row has a negative one: limit 10 and
        // activity 12 give -2.
        lower = REPORT_NO_LOWER, upper = b, text = status == 0 ? "UL" : "BS", bad = s < -eprhs;
        break;
      case 'G':
        lower = b, upper = REPORT_NO_UPPER, text = status == 0 ? "LL" : "BS", bad = s > eprhs;
        break;
      case 'E':
        lower = upper = b, text = status == 0 ? "EQ" : "BS", bad = std::fabs(s) > eprhs;
        break;
      default: {
        double r = d->rngval ? d->rngval[i] : 0.0;
        if (scaled) r *= d->rowscale[i];
        // The sign of the range value decides which side of the rhs it extends: with rhs 10, a
        // range of 4 gives 10 to 14 and -4 gives 6 to 10.
        lower = r > 0 ? b : b + r;
        upper = r > 0 ? b + r : b;
        text = status == 2 ? "UL" : status == 0 ? "LL" : "BS";
        bad = status == 1 && (a - lower < -eprhs || a - upper > eprhs);
      }
    }
    // A violation replaces the status only if the solution as a whole counts as infeasible;
    // otherwise the basis status stays.
    if (infeasible && bad) text = "**";
    fmt->line(ctx, mark, int64_t(i) + 2, nm.rows[i], text, a, s, lower, upper, -pi.p[i]);
  }
  fmt->blank_line(ctx);
  fmt->columns_heading(ctx);
  for (int32_t j = 0; j < n; ++j) {
    const int32_t status = cstat ? cstat[j] : 1;
    const double cs = scaled ? d->colscale[j] : 1.0;
    const double l = d->lb[j], u = d->ub[j];
    // Infinity is tested on the stored bound, before the division by the column scale could move
    // it below the threshold. Columns divide by their scale where rows multiply: a bound of 4 with
    // scale 8 prints as 0.5.
    const double lower = l <= -LP_INFBOUND ? REPORT_NO_LOWER : l == 0.0 ? 0.0 : l / cs;
    const double upper = u >= LP_INFBOUND ? REPORT_NO_UPPER : u == 0.0 ? 0.0 : u / cs;
    const char mark = status != 1 && std::fabs(dj.p[j]) <= epopt ? 'A' : ' ';
    const char *text = status == 0 ? "LL" : status == 1 ? "BS" : status == 2 ? "UL" : "FR";
    if (status == 1 && infeasible && (x.p[j] - lower < -eprhs || x.p[j] - upper > eprhs)) text = "**";
    // Replaces LL, UL or FR for a fixed nonbasic column; a basic one keeps BS or the ** set above.
    if (status != 1 && upper - lower <= EQ_GAP) text = "EQ";
    // Numbering continues after the rows: with m = 3 the rows take 2 to 4 and the first column 5.
    fmt->line(ctx, mark, int64_t(m) + 2 + j, nm.cols[j], text, x.p[j], cost.p[j], lower, upper, dj.p[j]);
  }
  fmt->blank_line(ctx);
  bas_names_free(&nm);
  return 0;
}

int rw_txtsolwrite(Environment *env, Problem *lp, const char *filename) {
  // The flush and the solution check also happen in rw_write_solution_report, but doing them here
  // first means that a problem without a solution never gets as far as opening the output file.
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  if (!lp_has_basic_solution_status(lp)) return ZRVERR_NO_BASIC_SOLUTION;
  TextReport t{};
  st = rw_open_for_write(env, filename, nullptr, &t.s);
  if (st) return st;
  const LpData *d = lp->data;
  auto longer = [](int32_t count, char **names) {
    for (int32_t k = 0; k < count; ++k)
      if (names[k] && strlen(names[k]) > 16) return true;
    return false;
  };
  if (lp_has_rownames(lp) && longer(d->nrows, d->rowname))
    file_warning(env, "Warning, row names truncated to 16 characters.\n");
  if (lp_has_colnames(lp) && longer(d->ncols, d->colname))
    file_warning(env, "Warning, column names truncated to 16 characters.\n");
  // The initialisers are positional and must follow the member order of ReportFormatter. The
  // context points to the local t, so fmt must not outlive this call.
  ReportFormatter fmt{text_header, text_rows_heading, text_columns_heading, text_line, text_blank, &t};
  st = rw_write_solution_report(env, lp, &fmt);
  // The stream is closed even after a failed report. The report's status then wins, and a close
  // error is returned only if the report itself succeeded.
  int cst = io_close_stream(&t.s);
  return st ? st : cst;
}
