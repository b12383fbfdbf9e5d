// What the query layer asks of a problem's MIP data: whether a MIP run left
// results, whether they hold an incumbent and how the run's status is to be
// read, whether MIP starts or a priority order are kept; the incumbent's
// values as the solution queries hand them out; and the two parts of the node log
// that depend on MIP data (the header and the text of a node whose LP gave
// no objective value).
//
// The problem object asks the MIP record its questions (model/mipparts.h:
// mipdata_has_mip_results, mipdata_has_incumbent, mipdata_incumbent_valid,
// mipdata_optimality_proven, mipdata_get_incumbent_solution); the record
// answers them through mipdata_answer_question below. MIP results are
// present when the problem (a fixed problem answers from the MIP data it
// keeps) has a solve record and a solution status other than 0. The
// incumbent is proven optimal (mipdata_optimality_proven) when it is no
// relaxation's and the status of the problem as the user sees it (for a
// fixed problem, its fixed sub-problem's) is 101 or 115, or else when the
// last populate run proved its pool optimal.
//
// Every predicate answers 0 for an invalid or absent problem, a problem
// without MIP data or without a solve record. None takes the incumbent's
// lock: the incumbent's existence is a relaxed read.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct MipStartSet;
struct RecordQuestion;

// Services of owners built apart from this file; each owner fills its entry
// when the library loads. While an entry is unset: a kept start set counts
// as holding starts (a set is only made for starts), and no populate run has
// proven optimality.
struct MipPredicateHooks {
  int32_t (*mipstart_count)(const MipStartSet *starts);
  // 1 when the problem's last populate run proved its pool optimal.
  int (*populate_optimal)(const Problem *lp);
};
extern MipPredicateHooks mip_predicate_hooks;

// MIP results are present (model/mipparts.h: mipdata_has_mip_results) and
// their incumbent state holds an incumbent.
int mipdata_find_incumbent(const Problem *lp);
// MIP results are present and the status is one a feasibility relaxation
// leaves (120 to 127).
int mipdata_status_relaxed(const Problem *lp);
// The problem's status is a relaxed-solution status, 120 to 125 (no test of
// MIP data).
int lp_status_relaxed(const Problem *lp);
// The problem keeps MIP data with at least one MIP start / a priority order.
int mipdata_has_mipstarts(const Problem *lp);
int mipdata_has_order(const Problem *lp);
// The best bound of the problem's last MIP run as ZRVgetbestobjval reports
// it, times the objective sense: the larger of the record's bound and its
// best-bound vector (minimisation form), lowered to the incumbent's value
// when nodes pruned at the cutoff left it above; without MIP results -1e75
// times the sense. The caller has made the MIP check and flushed.
double mipdata_best_objval_of(const Problem *lp);
// The node number stored with the incumbent; -1 without one and on any
// failure of the checks (problem, MIP, pending changes).
int64_t mipdata_incumbent_node_number(Environment *env, Problem *lp);

// The incumbent's objective (times the objective sense), its values of
// columns cbegin..cend and the slacks of rows rbegin..rend computed from the
// whole vector; each output optional. The caller has checked that an
// incumbent exists. 3023 when it holds no values, 1001.
int mipdata_read_incumbent_solution(Environment *env, Problem *lp, double *obj, double *x, double *slack,
                                    int32_t rbegin, int32_t rend, int32_t cbegin, int32_t cend);

// The MIP record's answer to the questions about results and the incumbent
// (model/mipparts.h) and about the condition of its bases (solution/pending.h);
// 0 for every other question.
int mipdata_answer_question(const Problem *lp, const RecordQuestion *question, void *answer);

// Node log. The header: at ZRV_PARAM_MIPDISPLAY above 1 the two column
// lines (and, at ZRV_PARAM_MIPSEARCH 1, the branching columns on the log
// channel), else the one-line announcement.
void mip_node_log_header(Environment *env);
// The objective column of a node whose LP gave no objective value: exactly
// width characters and a terminating zero in buf (width + 1 bytes). Status
// 0 is "no solution", 12 and 22 "cutoff"; any other status its text from
// the status table (10 as 6), the long text when width is above 20.
void mip_nodelog_status_text(Environment *env, int status, char *buf, int32_t width);
