// The quality report for a person to read (ZRVEshowquality): the figures of
// a basic, primal-only, quadratically constrained or barrier solution, or of
// a MIP's incumbent or pool member, on the results channel, with a listing
// of every infeasible column and row on the log channel first.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "model/cache.h"
#include "model/edit.h"
#include "solution/condition.h"
#include "solution/pending.h"
#include "solution/poolops.h"
#include "solution/quality_local.h"
#include "solution/soln.h"

namespace {

// An element is listed when its value exceeds this.
constexpr double kListed = 1e-10;
// The value text is written at this width plus one, so the width and the '=' in the label format
// must change together.
constexpr int kLabelWidth = 22;

Channel *results(Environment *env) { return env->chan_results; }

// One group of a listing: its header goes out before its first line.
struct ListGroup {
  Environment *env;
  bool scaled;
  const char *header_plain;
  const char *header_scaled;
  // Set by the first element that is listed, so a group in which nothing exceeds the threshold
  // leaves no header behind.
  bool started = false;

  // Label padded or cut to 22 characters, '=' as the 23rd, then the value
  // (and its stored-scale form).
  void line(const char *prefix, const char *name, double value, double scaled_value) {
    // Written as a negated test so that a NaN is skipped along with zero, negative and tiny
    // values; callers can pass a signed violation without clamping it first.
    if (!(value > kListed)) return;
    if (!started) {
      msg_printf(env->chan_log, "%s", scaled ? header_scaled : header_plain);
      started = true;
    }
    char label[300];
    // The name is cut at 255 characters, which with a six-character prefix still fits the 300-byte
    // label.
    std::snprintf(label, sizeof label, "%s%.255s", prefix, name);
    char buf[1024];
    // Width and precision are both 22, so the label fills indexes 0 to 21 exactly and '=' lands at
    // index 22. The value is then written from index 23, over the terminator.
    std::snprintf(buf, sizeof buf, "%-*.*s=", kLabelWidth, kLabelWidth, label);
    if (scaled) std::snprintf(buf + kLabelWidth + 1, sizeof buf - kLabelWidth - 1, "%12.5e  (%12.5e)\n", value, scaled_value);
    else std::snprintf(buf + kLabelWidth + 1, sizeof buf - kLabelWidth - 1, "%12.5e\n", value);
    // The finished line goes through "%s" because it holds a model name, and a percent sign in
    // that name must not be read as a format.
    msg_printf(env->chan_log, "%s", buf);
  }
};

// Names from the model or the defaults "x<j+1>" and "c<i+1>".
struct Names {
  const LpData *d;
  // Shared by both methods: a default name stays valid only until the next call of either, so use
  // it before asking for another.
  char scratch[32];
  const char *col(int32_t j) {
    // A name table may exist and still have null entries; such a column gets its default name, for
    // example "x1" for index 0.
    if (d->colname && d->colname[j]) return d->colname[j];
    std::snprintf(scratch, sizeof scratch, "x%d", j + 1);
    return scratch;
  }
  const char *row(int32_t i) {
    if (d->rowname && d->rowname[i]) return d->rowname[i];
    std::snprintf(scratch, sizeof scratch, "c%d", i + 1);
    return scratch;
  }
};

// All three prefixes are six characters long, which leaves 16 of the 22 label characters for the
// row name.
const char *row_prefix(char sense) { return sense == 'E' ? "artif " : sense == 'R' ? "range " : "slack "; }

// The bound listing of columns (selected by basic_only) and of all rows.
void list_bounds(ListGroup *g, const Problem *lp, const double *x, const double *s, const int32_t *status) {
  const LpData *d = lp->data;
  const QualityScale sc(lp);
  Names nm{d, {}};
  for (int32_t j = 0; j < d->ncols; ++j) {
    // A null status lists from all columns; otherwise only those with status 1, the basic ones,
    // are looked at.
    if (status && status[j] != 1) continue;
    const double c = sc.c(j);
    // The bounds are stored scaled while x is unscaled, so they are divided by the column factor
    // first. With factor 2, bounds 0 and 4 and x = 2.5, the upper bound becomes 2, the violation
    // is 0.5 and its scaled form 0.5 * 2 = 1. Inside the bounds both terms are at most zero and
    // nothing is listed.
    const double v = std::fmax(x[j] - d->ub[j] / c, d->lb[j] / c - x[j]);
    g->line("", nm.col(j), v, v * c);
  }
  for (int32_t i = 0; i < d->nrows; ++i) {
    // Rows scale the other way from columns: the scaled form of a slack violation is divided by
    // the row factor, not multiplied.
    const double v = quality_slack_violation(d->sense[i], quality_range(d, i), s[i]);
    g->line(row_prefix(d->sense[i]), nm.row(i), v, v / sc.r(i));
  }
}

void print_bound_line(Environment *env, bool scaled, const QualityPrimal &p) {
  if (scaled) msg_printf(results(env), "Max. unscaled (scaled) bound infeas.        = %g (%g)\n", p.bound(), p.bound_scaled());
  else msg_printf(results(env), "Maximum bound infeasibility        = %g\n", p.bound());
}

void print_residual_line(Environment *env, bool scaled, const QualityPrimal &p) {
  // A negative maximum marks a residual without a figure, and the line is then left out instead of
  // printing the marker.
  if (p.ru.max < 0) return;
  if (scaled) {
    if (p.rs.max >= 0) msg_printf(results(env), "Max. unscaled (scaled) Ax-b resid.          = %g (%g)\n", p.ru.max, p.rs.max);
  } else {
    msg_printf(results(env), "Maximum Ax-b  residual             = %g\n", p.ru.max);
  }
}

void print_x_slack_lines(Environment *env, const Problem *lp, bool scaled, const QualityPrimal &p) {
  if (scaled) msg_printf(results(env), "Max. unscaled (scaled) |x|                  = %g (%g)\n", p.xa.max, p.xs.max);
  else msg_printf(results(env), "Maximum |x|                        = %g\n", p.xa.max);
  if (!quality_has_slack_columns(lp->data)) return;
  if (scaled) msg_printf(results(env), "Max. unscaled (scaled) |slack|              = %g (%g)\n", p.sa.max, p.ss.max);
  else msg_printf(results(env), "Maximum |slack|                    = %g\n", p.sa.max);
}

// Figures, listing and residual all come before the first summary line, so a failure in any of
// them returns with no partial summary on the results channel.
int primal_only_report(const QualitySource *src) {
  Environment *env = src->env;
  const bool scaled = lp_is_scaled(src->lp);
  QualityPrimal p{};
  if (int st = quality_primal_figures(src, &p)) return st;
  if (!lp_is_qp(src->lp))
    if (int st = quality_list_infeasibilities(src)) return st;
  if (int st = quality_primal_residual(src, nullptr, &p.ru, &p.rs)) return st;
  // The test is for exactly zero, so a violation too small for the listing still gets its figure
  // here.
  if (p.bound() == 0) msg_printf(results(env), "There are no bound infeasibilities.\n");
  else print_bound_line(env, scaled, p);
  print_residual_line(env, scaled, p);
  print_x_slack_lines(env, src->lp, scaled, p);
  return 0;
}

int basic_report(const QualitySource *src) {
  Environment *env = src->env;
  Problem *lp = src->lp;
  const bool scaled = lp_is_scaled(lp);
  QualityPrimal p{};
  QualityFigure da, ds, di, dis, pa, ps, pinf, pinfs;
  if (int st = quality_primal_figures(src, &p)) return st;
  if (int st = quality_reduced_cost_measures(src, &da, &ds, &di, &dis)) return st;
  if (int st = quality_row_dual_measures(src, &pa, &ps, &pinf, &pinfs)) return st;
  // Reduced costs of columns and duals of rows count as one kind of infeasibility: maxima of 0.2
  // and 0.5 are reported as 0.5. The scaled maximum is taken separately and may belong to a
  // different element than the unscaled one.
  const double D = std::fmax(di.max, pinf.max), Ds = std::fmax(dis.max, pinfs.max);
  if (!lp_is_qp(lp))
    if (int st = quality_list_basic_infeasibilities(src)) return st;
  if (int st = quality_primal_residual(src, nullptr, &p.ru, &p.rs)) return st;
  // The sentences for absent infeasibilities go out first and the figures after them, so the order
  // of the lines depends on which of the two values is zero.
  if (p.bound() == 0) msg_printf(results(env), "There are no bound infeasibilities.\n");
  if (D == 0) msg_printf(results(env), "There are no reduced-cost infeasibilities.\n");
  if (p.bound() != 0) print_bound_line(env, scaled, p);
  if (D != 0) {
    if (scaled) msg_printf(results(env), "Max. unscaled (scaled) reduced-cost infeas. = %g (%g)\n", D, Ds);
    else msg_printf(results(env), "Maximum reduced-cost infeasibility = %g\n", D);
  }
  print_residual_line(env, scaled, p);
  // The dual residual comes through the exported getter, which prints its
  // own failure.
  const QualitySource viaapi{env, lp, &quality_reader_exported};
  // The scaled value is read only for a scaled problem. A failure in either read ends the report
  // after the lines already printed, and the negated code is passed up.
  double r15 = 0, r16 = 0;
  if (int st = quality_read_measure(&viaapi, QM_MAX_DUAL_RESIDUAL, &r15)) return st;
  if (scaled)
    if (int st = quality_read_measure(&viaapi, QM_MAX_SCALED_DUAL_RESIDUAL, &r16)) return st;
  if (r15 >= 0) {
    if (scaled) {
      if (r16 >= 0) msg_printf(results(env), "Max. unscaled (scaled) c-B'pi resid.        = %g (%g)\n", r15, r16);
    } else {
      msg_printf(results(env), "Maximum c-B'pi residual            = %g\n", r15);
    }
  }
  print_x_slack_lines(env, lp, scaled, p);
  if (scaled) {
    msg_printf(results(env), "Max. unscaled (scaled) |pi|                 = %g (%g)\n", pa.max, ps.max);
    msg_printf(results(env), "Max. unscaled (scaled) |red-cost|           = %g (%g)\n", da.max, ds.max);
  } else {
    msg_printf(results(env), "Maximum |pi|                       = %g\n", pa.max);
    msg_printf(results(env), "Maximum |red-cost|                 = %g\n", da.max);
  }
  // The condition number is optional: without a factor, or when flushing or computing it fails,
  // the line is dropped and the report still succeeds.
  if (lp_flush_pending(env, lp) == 0 && lp_has_factor(lp)) {
    double kappa = -1;
    if (quality_get_kappa(env, lp, &kappa) == 0) {
      if (scaled) msg_printf(results(env), "Condition number of scaled basis            = %.1e\n", kappa);
      else msg_printf(results(env), "Condition number of unscaled basis = %.1e\n", kappa);
    }
  }
  return 0;
}

// The sum comes before the maximum, matching "(Total, Max)" in the labels. The width pads a label
// but does not cut it, so a longer one would push its numbers out of the column.
void pair_line(Environment *env, int width, const char *label, const QualityFigure &f) {
  msg_printf(results(env), "%-*s%12.5e %12.5e\n", width, label, f.sum, f.max);
}

int qcp_report(const QualitySource *src) {
  // The figures are complete before anything is printed, so a failure leaves no half report.
  QualityQcpFigures f;
  if (int st = quality_qcp_figures(src, &f)) return st;
  Environment *env = src->env;
  msg_printf(results(env), "%-46s%17.10e\n", "Primal objective", f.objective);
  pair_line(env, 46, "Primal norm |x| (Total, Max)", f.xa);
  pair_line(env, 46, "Primal error (Ax=b) (Total, Max)", f.ru);
  pair_line(env, 46, "Primal error (x'Qx+dx=f) (Total, Max)", f.qr);
  pair_line(env, 46, "Primal x bound error (Total, Max)", f.xv);
  pair_line(env, 46, "Primal slack bound error (Total, Max)", f.sv);
  pair_line(env, 46, "Primal quad. slack bound error (Total, Max)", f.qv);
  msg_printf(results(env), "%-46s%12.5e\n", "Primal normalized error (Ax=b) (Max)", f.norm_primal);
  return 0;
}

// Every value is computed before the first line is printed.
int barrier_report(const QualitySource *src) {
  QualityBarrierFigures f;
  if (int st = quality_barrier_figures(src, &f)) return st;
  Environment *env = src->env;
  msg_printf(results(env), "%-40s%17.10e\n", "Primal objective", f.primal);
  msg_printf(results(env), "%-40s%17.10e\n", "Dual objective", f.dual);
  msg_printf(results(env), "%-40s%12.5e\n", "Duality gap", f.gap);
  // The total adds the column and row sums; the next two lines give each part with its own
  // maximum.
  msg_printf(results(env), "%-40s%12.5e\n", "Complementarity (Total)", f.compl_.cols.sum + f.compl_.rows.sum);
  pair_line(env, 40, "Column complementarity (Total, Max)", f.compl_.cols);
  pair_line(env, 40, "Row complementarity (Total, Max)", f.compl_.rows);
  pair_line(env, 40, "Primal norm |x| (Total, Max)", f.xa);
  pair_line(env, 40, "Dual norm |rc| (Total, Max)", f.da);
  pair_line(env, 40, "Primal error (Ax=b) (Total, Max)", f.ru);
  pair_line(env, 40, "Dual error (A'pi+rc=c) (Total, Max)", f.du);
  pair_line(env, 40, "Primal x bound error (Total, Max)", f.xv);
  pair_line(env, 40, "Primal slack bound error (Total, Max)", f.sv);
  pair_line(env, 40, "Dual pi bound error (Total, Max)", f.pinf);
  pair_line(env, 40, "Dual rc bound error (Total, Max)", f.di);
  msg_printf(results(env), "%-40s%12.5e\n", "Primal normalized error (Ax=b) (Max)", f.norm_primal);
  msg_printf(results(env), "%-40s%12.5e\n", "Dual normalized error (A'pi+rc=c) (Max)", f.norm_dual);
  return 0;
}

// The report of the problem's solution (steps 2 and 3).
int show(Environment *env, Problem *lp, int soln) {
  if (lp_is_mip(lp)) {
    // A negative soln asks for the incumbent, and its absence is an ordinary answer that returns
    // 0. A pool index of zero or more goes on to the report even when there is no incumbent.
    if (!mipdata_has_incumbent(lp) && soln < 0) {
      msg_printf(results(env), "No incumbent solution exists.\n");
      mip_kappa_report(env, lp);
      return 0;
    }
    if (int st = quality_mip_report(env, lp, soln)) return st;
    if (soln < 0) mip_kappa_report(env, lp);
    return 0;
  }
  if (!lp_has_solution(lp)) return ZRVERR_NO_SOLUTION;
  const QualitySource src{env, lp, &quality_reader_internal};
  // The order decides the report: the primal-only status is tested before the basic ones, a
  // quadratically constrained problem is considered only after both, and whatever remains is
  // reported as a barrier solution.
  if (lp_has_kind11_solution_status(lp)) return primal_only_report(&src);
  if (lp_has_basic_solution_status(lp) || lp_has_qp_simplex_solution_status(lp)) return basic_report(&src);
  if (lp_is_qcp(lp)) return qcp_report(&src);
  return barrier_report(&src);
}

}  // namespace

int quality_list_infeasibilities(const QualitySource *src) {
  const LpData *d = src->lp->data;
  QualityWork x(d->ncols), s(d->nrows);
  if (!x.p || !s.p) return ZRVERR_NO_MEMORY;
  if (int st = quality_read_stored(src, x.p, nullptr, s.p, nullptr)) return st;
  ListGroup g{src->env, lp_is_scaled(src->lp) != 0, "Bound infeasibilities:\n",
              "Bound infeasibilities--unscaled (scaled):\n"};
  // The null status makes the listing cover all columns, since no basis is consulted here.
  list_bounds(&g, src->lp, x.p, s.p, nullptr);
  return 0;
}

int quality_list_basic_infeasibilities(const QualitySource *src) {
  Problem *lp = src->lp;
  const LpData *d = lp->data;
  const int32_t m = d->nrows, n = d->ncols;
  // The statuses cover the columns first and then the range columns up to ncols_total; both parts
  // are read below.
  const int32_t *status = lp->solution ? lp->solution->status_all : nullptr;
  if (!status) return ZRVERR_NULL_POINTER;
  QualityWork x(n), s(m), pi(m), dj(n);
  if (!x.p || !s.p || !pi.p || !dj.p) return ZRVERR_NO_MEMORY;
  if (int st = quality_read_stored(src, x.p, pi.p, s.p, dj.p)) return st;
  const bool scaled = lp_is_scaled(lp) != 0;
  // Bound violations are left out only when the dual method produced the solution and it is not
  // dual feasible; the reduced-cost listing follows in either case.
  if (!lp_solution_method_is_dual(lp) || lp_solution_is_dual_feasible(lp)) {
    ListGroup g{src->env, scaled, "Bound infeasibilities:\n", "Bound infeasibilities--unscaled (scaled):\n"};
    list_bounds(&g, lp, x.p, s.p, status);
  }
  ListGroup g{src->env, scaled, "Reduced-cost infeasibilities:\n",
              "Reduced-cost infeasibilities--unscaled (scaled):\n"};
  const QualityScale sc(lp);
  // Multiplying by this sign brings reduced costs and duals to one orientation, so the tests below
  // need no separate case for the objective sense.
  const double sigma = quality_dual_sign(lp);
  Names nm{d, {}};
  for (int32_t j = 0; j < n; ++j) {
    // Basic columns are skipped, and so are columns whose bounds practically coincide, because a
    // fixed column may have a reduced cost of either sign.
    if (status[j] == 1 || d->ub[j] - d->lb[j] < 1e-10) continue;
    const double D = sigma * dj.p[j];
    // At the lower bound (status 0) a negative value violates, at the upper bound (status 2) a
    // positive one, and otherwise any nonzero value does. With status 0, D = -0.3 gives v = 0.3
    // and is listed, while D = 0.3 gives -0.3 and is dropped.
    const double v = status[j] == 0 ? -D : status[j] == 2 ? D : std::fabs(D);
    // Reduced costs scale inversely to column values, hence the division here where the bound
    // listing multiplies.
    g.line("", nm.col(j), v, v / sc.c(j));
  }
  // Ranged rows at the upper end of their range.
  SolnScratch<char> at_upper(m);
  if (!at_upper.p) return ZRVERR_NO_MEMORY;
  // Rows without a range column at its upper bound keep 0, which the default case below reads as
  // the lower end.
  std::memset(at_upper.p, 0, size_t(m));
  for (int32_t j = n; j < d->ncols_total; ++j)
    if (status[j] == 2) at_upper.p[soln_range_row(d, j)] = 1;
  for (int32_t i = 0; i < m; ++i) {
    const double P = sigma * pi.p[i];
    double v;
    switch (d->sense[i]) {
      // The dual of an equality row may have either sign. Inside the switch, continue moves on to
      // the next row and skips the listing call.
      case 'E': continue;
      case 'L': v = P; break;
      case 'G': v = -P; break;
      // A ranged row behaves like an 'L' row at its upper end and like a 'G' row at its lower end:
      // P = 0.2 is a violation of 0.2 in the first case and none in the second.
      default: v = at_upper.p[i] ? P : -P; break;
    }
    g.line(d->sense[i] == 'R' ? "range " : "slack ", nm.row(i), v, v * sc.r(i));
  }
  return 0;
}

int quality_mip_report(Environment *env, Problem *lp, int soln) {
  const QualitySource src{env, lp, &quality_reader_internal};
  QualityVectorFigures f;
  // Computed ahead of the heading, so a failure prints nothing of this report.
  if (int st = quality_vector_figures(&src, soln, &f)) return st;
  if (soln < 0) {
    msg_printf(results(env), "Incumbent solution:\n");
  } else {
    msg_printf(results(env), "Solution pool solution '%s' (of %d):\n", pool_member_name(env, lp, soln),
               pool_member_count(env, lp));
  }
  // Quadratic constraints take precedence, so a model that also has a quadratic objective is
  // labelled MIQCP.
  const char *kind = f.qcp ? "MIQCP" : lp_is_qp(lp) ? "MIQP" : "MILP";
  char label[64];
  // The pattern serves as the format and must contain exactly one %s, for the problem kind. The
  // longest label, the indicator line with MIQCP, is 46 characters and just fills the column.
  auto pair = [&](const char *pattern, const QualityFigure &g) {
    std::snprintf(label, sizeof label, pattern, kind);
    pair_line(env, 46, label, g);
  };
  std::snprintf(label, sizeof label, "%s objective", kind);
  msg_printf(results(env), "%-46s%17.10e\n", label, f.objective);
  pair("%s solution norm |x| (Total, Max)", f.xa);
  pair("%s solution error (Ax=b) (Total, Max)", f.ru);
  if (f.qcp) pair("%s solution error (x'Qx+dx=f) (Total, Max)", f.qr);
  pair("%s x bound error (Total, Max)", f.xv);
  pair("%s x integrality error (Total, Max)", f.in);
  pair("%s slack bound error (Total, Max)", f.sv);
  if (f.qcp) pair("%s quad. slack bound error (Total, Max)", f.qv);
  if (f.indicators) pair("%s indicator slack bound error (Total, Max)", f.iv);
  return 0;
}

// A handle whose magic words are in place gives its environment.
Environment *quality_accept_handle(Environment *h) {
  // The magic words are checked before self is used, and the result is the environment self points
  // to, not the handle itself.
  if (!h || h->magic != ENV_MAGIC || h->magic2 != ENV_MAGIC2_LOCAL || !h->self) return nullptr;
  return env_is_valid(h->self) ? h->self : nullptr;
}

extern "C" int ZRVEshowquality(Environment *h, Problem *lp, int soln) {
  Environment *env = quality_accept_handle(h);
  // With no environment there is nothing to report the error through, so the code is returned
  // directly.
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  Problem *use = lp;
  // Resolving may point use at another problem than the one passed in, so the steps after it work
  // on use and not on lp.
  int st = lp_resolve_fixed_for_query(lp, &use) ? 0 : ZRVERR_NO_PROBLEM;
  // Pending changes are flushed before the solution is examined, and each step runs only if the
  // one before it returned 0.
  if (!st) st = lp_flush_pending(env, use);
  if (!st) st = show(env, use, soln);
  return err_report_env(env, st);
}
