// A MIQCP searched by the MIP branch and cut. The model is brought into
// cone form (the QCP companion: its columns first, then those of the
// conversion), and that form is the problem the branch and cut searches.
// At ZRV_PARAM_MIQCPSTRAT 2 (and 0 when the root chooses linear nodes) its
// node problems hold the linear rows only, and the cones reach them as
// tangent cuts, at the root and node cut rounds and at every candidate (a
// candidate that breaks a cone is cut off like one that breaks a lazy row,
// and its node is solved again); at strategy 1 the node problems keep the
// cones and the barrier solves them. A heuristic's point that breaks a cone
// is repaired: its integers fixed, the rest from the barrier on the cone
// form. The cone data lives in the run's record (its cone slot), shared by
// the workers.
#pragma once

#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct Stopwatch;

// Bit of Problem::copy_kind beside LP_COPY_CONE_FORM: a cone form whose
// last columns are the disaggregation of its cones (named "QL0", "QL1",
// ...), with their tie rows.
constexpr int32_t LP_COPY_CONE_DISAGGREGATED = 16;

// Whether lp is searched this way: the hidden parameter cone_branch_and_cut at 1 (the
// default; 0 leaves every MIQCP to the cone search), a model the cone
// search takes (mip/search/miqcp_search.h) at ZRV_PARAM_MIQCPSTRAT 1 or 2,
// and not itself a cone form made here. At strategy 0 the cone search's
// root chooses the node kind first (cone_bc_takes_chosen).
bool cone_bc_takes(Environment *env, const Problem *lp);

// Whether the cone search, its root having chosen linear nodes at strategy
// 0, hands lp to this search (the hidden parameter cone_branch_and_cut at 1).
bool cone_bc_takes_chosen(Environment *env, const Problem *lp);

// Whether lp is the cone form of such a search: the problem the branch and
// cut is run on, with its cones in the record.
bool cone_bc_is_cone_form(const Problem *lp);

// Searches lp (its MIP solve record set up) through its cone form: the form
// is made, run through the MIP optimize entry, and its incumbent (the
// model's columns, checked on the model's quadratic constraints to
// ZRV_PARAM_EPRHS) offered to lp; lp gets the form's status, bound and node
// count. A model whose cone form keeps a quadratic objective goes to the
// cone search instead, and so does one whose cone relaxation the barrier
// could not settle at strategy 1 (the cone search takes a barrier's point
// short of optimality as its node's value). 0 or an error status.
int cone_bc_search(Environment *env, Problem *lp, const Stopwatch *total);

// The same for a model the cone search hands over: a conversion stopped by
// a limit ends the run at the limit's status instead of going back to it.
int cone_bc_search_chosen(Environment *env, Problem *lp, const Stopwatch *total);

// Gives the run's record of lp, a cone form, its cone data (violation
// tolerance a tenth of ZRV_PARAM_EPRHS, so that a point the cuts leave
// behind holds to the tolerance). 0 for any other problem.
int cone_bc_install(Environment *env, Problem *lp);
