// Checks of the two LP passes that make an optimal LP point more integral
// without changing the LP: the slack rounding after node LPs and the
// optimal-face search at the root. A debugging build
// (-DZARNO_CHECK_LP_PASSES=ON) takes a snapshot of the LP before a pass and
// compares after it: the objective is kept within 1e-9 (relative to
// max(1, |objective|)), the column bounds are exactly those of before, and
// the number of fractional integer columns is counted before and after.
// Each violation is written to standard error and counted; the process's
// totals per pass are written to standard error when it ends.
//
// The functions are compiled in every build; only the checking build calls
// them from the engine.
#pragma once
#include <cstdint>
#include <vector>

struct Environment;
struct Problem;

enum LpPass : int32_t { LP_PASS_SLACK_ROUNDING = 0, LP_PASS_FACE_SEARCH = 1, LP_PASS_COUNT = 2 };

// The LP as a pass found it; valid is false when it held no optimal solution.
struct LpPassSnapshot {
  bool valid = false;
  double objective = 0.0;
  int32_t fractional = 0;
  std::vector<double> lb, ub;
};

// Takes the snapshot of an LP whose columns have the types ctype; a column
// not of type 'C' counts as fractional when its value is more than tol from
// an integer.
void lp_pass_snapshot(Environment *env, Problem *lp, const char *ctype, double tol, LpPassSnapshot *out);

// Compares the LP after the pass with the snapshot. An LP that holds no
// optimal solution after the pass is a violation only when the pass reported
// success (status 0). Returns the violations found.
int64_t lp_pass_check(Environment *env, Problem *lp, const char *ctype, double tol, const LpPassSnapshot &before,
                      LpPass pass, int status);

// Totals of the process so far for one pass.
struct LpPassTotals {
  int64_t runs;
  int64_t fractional_before, fractional_after;
  int64_t violations;
};
LpPassTotals lp_pass_totals(LpPass pass);
