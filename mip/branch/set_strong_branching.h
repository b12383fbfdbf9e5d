// The set-branching rules that rest on trial LPs of the children.
//
// Strong branching (var_sel 3) solves both children of the first
// ZRV_PARAM_STRONGCANDLIM violated sets and scores them by the product of
// their objective gains. The pseudo-cost rule (var_sel 2) scores every
// violated set by its observed per-unit gains (SosBranchData) times its side
// fractions, strong-branching first the sets never observed; near ties
// (within 1e-4) are decided by the sets' move estimates. Both first look for
// a set one of whose children is already beyond the cutoff: the other
// child's fixings are applied to the node at once and the node branches on
// that set.
//
// Both fill a SosChoice (mip/branch/set_branching.h) with letter 'N' when they choose
// nothing. Statuses: 0, 1001, 9012, the bound application's, or the MIP
// statuses 114, 108 and 132 when strong branching was aborted or ran out of
// time; any other strong-branching failure falls back to the middle
// candidate without estimates.
#pragma once
#include <cstdint>

struct Environment;
struct Problem;
struct MipControl;
struct MipSolveRecord;
struct SosBranchData;
struct SosSets;
struct IndicatorData;
struct SosChoice;

int branch_sos_strong(Environment *env, MipSolveRecord *solve, Problem *lp, MipControl *control, const char *ctype,
                      SosBranchData *data, const IndicatorData *ind, double *gain, double *score, SosChoice *out,
                      int parallel);
int branch_sos_pseudocost(Environment *env, MipSolveRecord *solve, Problem *lp, MipControl *control,
                          const char *ctype, SosBranchData *data, const IndicatorData *ind, double *gain,
                          double *score, SosChoice *out, int parallel);

// The cutoff rule over n strong-branched candidates (sets, splits, down =
// L-child and up = R-child objective values in the problem's sense) against
// the cutoff t (minimisation sense). *resolved: the candidates one of whose
// children reached the cutoff; when positive, out names the set to branch
// on and the node objective was raised.
int branch_sos_apply_cutoffs(Environment *env, Problem *lp, MipControl *control, const SosSets *sets,
                             const IndicatorData *ind, int32_t n, double t, const int32_t *cand_sets,
                             const int64_t *cand_splits, const double *down, const double *up, SosChoice *out,
                             double *score, int32_t *resolved);

// The move-estimate choice among n listed sets (all sets when list is null):
// the best product of the two move estimates, ties to the larger
// infeasibility; *gain grows by each set's smaller estimate and is at least
// 1e-10 after. *score becomes the winner's score. 0 or 1001.
int branch_sos_estimate_scores(Environment *env, Problem *lp, MipControl *control, const SosSets *sets, int32_t n,
                               const int32_t *list, double *gain, double *score, SosChoice *out);
