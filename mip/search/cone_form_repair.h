// Points of the problem a MIQCP's cone form search runs on
// (mip/search/cone_branch_and_cut.h), completed from the model's integers:
// they are fixed in the continuous cone form (the conversion made again,
// without the types), its QCP is solved by the barrier, and the solution is
// carried into the searched columns (crushed when the form was presolved,
// the disaggregation columns lifted from the point). The model's starts
// are completed this way, and so are heuristic points of the search that
// break a cone: the run's cone data holds the completion as its repair.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/core.h"

struct Problem;
struct ConeDisaggregation;
struct ConeFormPresolve;
struct ConeFormCompletion;
struct ConeRepair;

// lp: the model; form_cols: the columns of its cone form (the rest of the
// searched problem's columns, when the form itself is searched, are its
// disaggregation); pre: the form's presolve (null when the form itself is
// searched); dis: the disaggregation in the searched problem's last columns
// (null for none); search: the problem searched, whose objective the
// repaired points are valued by. pre, dis, lp and search must outlive the
// completion. *out null when the conversion stopped at a limit. 0 or an
// error status.
int cone_form_completion_make(Environment *env, Problem *lp, int32_t form_cols, ConeFormPresolve *pre,
                              const ConeDisaggregation *dis, Problem *search,
                              std::shared_ptr<ConeFormCompletion> *out);

// The point of the searched problem (values) with the integers of the
// model's columns x (its first columns; the others are not read): *done
// when the barrier found one. A limit the barrier reached gives its MIP
// status (108, 132 or 114). Not for concurrent use; the repair below
// serialises its calls.
int cone_form_complete(Environment *env, ConeFormCompletion *c, const double *x, std::vector<double> *values,
                       bool *done);

// The model's answer for x, a point of the model (its columns) read back
// from the search's answer: x itself with its integers rounded when the
// model takes it (rows, bounds, integrality, and every quadratic
// constraint to ZRV_PARAM_EPRHS in the model's own scaling); otherwise x
// with its continuous columns pulled inside the quadratic constraints it
// misses by a little, or else the repair of its integers (fixed, the cone
// form solved by the barrier, pulled inside likewise). *done with answer
// (the model's columns) a point the model takes; false when none was
// found, or a limit stopped the barrier. 0 or an error status.
int cone_form_model_answer(Environment *env, ConeFormCompletion *c, const double *x, std::vector<double> *answer,
                           bool *done);

// The repair of the run's cone data that completes a searched point from
// its own integers.
std::shared_ptr<ConeRepair> cone_form_repair_of(std::shared_ptr<ConeFormCompletion> c);
