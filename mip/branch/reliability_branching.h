// The pseudo-cost branching rule with reliability strong branching.
//
// Candidates are ranked by pseudo-costs. A column whose pseudo-costs rest on
// fewer observations than the reliability threshold is unreliable: before
// ranking, the rule strong-branches the unreliable candidates (at most 100)
// and records the child gains in the pseudo-cost table, at most once per node
// LP state (the iteration stamp of the last pass is kept in the control
// record). Near ties are broken by dual-value estimates, then row
// violations, then clique counts.
//
// Reliability threshold (hidden parameter 2117): -1 one observation per side,
// -2 the dynamic threshold below, 0 every column reliable, any other value
// that many observations.
#pragma once
#include <cstdint>

struct Environment;
struct Problem;
struct MipControl;
struct MipSolveRecord;
struct PseudoCostTable;
struct SosBranchData;
struct IndicatorData;

// Flag bits per LP column of a reliability pass.
constexpr int32_t BRANCH_TRIED_DOWN = 1;
constexpr int32_t BRANCH_TRIED_UP = 2;
constexpr int32_t BRANCH_IN_TRY_LIST = 4;

// Most candidates tried in one pass, and the iterations during which a
// column strong-branched at the current node counts as reliable.
constexpr int32_t BRANCH_MAX_TRIALS = 100;
constexpr int64_t BRANCH_LOCAL_RELIABLE_ITERATIONS = 200;

// The dynamic reliability threshold for MIP iteration count I, strong-
// branching iteration total S and restart count m: while strong branching has
// used at most a quarter of the iterations (per restart) the threshold is
// high; beyond that it falls linearly to its minimum (1, or m after two
// restarts) as S approaches 0.25 I + 25000 (scaled by 10 m after restarts).
// The result is clamped to the 32-bit range.
int32_t branch_dynamic_threshold(int64_t I, int64_t S, int32_t m);

// The look-ahead of a pass of n tried candidates of which u have an
// unobserved side: 8 (1 + 2u/n), clamped to the 32-bit range, doubled for a
// quadratic node LP.
int32_t branch_lookahead(int32_t n, int32_t u, int quadratic);

// 1 when column j is reliable: both observation counts at least the
// threshold (hidden 2117; R for -2, where R drops to 0 for a column strong-
// branched at the current node within the last 200 iterations before I).
int branch_pc_is_reliable(Environment *env, const PseudoCostTable *table, const MipControl *control, int64_t I,
                          int32_t R, int32_t j);

// The reliability pass and the final down and up scores of the candidates.
// *C and *E come back 0 when the outputs already hold the choice (a forced
// child, a fixed side, or no significant candidate). flags, down_gain and
// up_gain are per LP column. 0, 1001, 114, 108, 132 or the status of a
// bound-change list addition.
int branch_reliability_strong(Environment *env, Problem *lp, MipSolveRecord *solve, MipControl *control,
                              const char *ctype, const SosBranchData *sos, const IndicatorData *ind, int root,
                              int64_t I, int32_t *C, int32_t *E, double *down, double *up, int32_t *sb_done,
                              int32_t *flags, double *down_gain, double *up_gain, int32_t *column, char *direction,
                              double *down_est, double *up_est, double *value, double *score, int32_t *forced,
                              int32_t *priority);

// The rule: outputs column (-1 when nothing beats the incoming *score),
// direction, estimates, score, value and forced flag. 0, 1001 or a status
// of the reliability pass.
int branch_select_pseudocost(Environment *env, MipSolveRecord *solve, Problem *lp, MipControl *control,
                             const char *ctype, const SosBranchData *sos, const IndicatorData *ind, int32_t *column,
                             char *direction, double *down_est, double *up_est, double *score, double *value,
                             int32_t *forced, int root, int64_t I, int32_t *priority);
