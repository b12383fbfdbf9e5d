// Hand-written implementation of the certificate of an indefinite quadratic
// objective: the checks in their order (environment, problem, quadratic
// objective, output vector), then the computation, reported once.
#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "model/glue.h"
#include "model/problem.h"
#include "qp/qpfactor.h"
#include "runtime/errors.h"

int api_qp_qpindefcertificate(ZRVENVptr h, ZRVLPptr lp, double *certificate_vector) {
  Environment *env = api_accept_handle(h);
  Problem *use = lp;
  int st = env_check_lp_query(env, lp, &use);
  if (!st && !lp_has_qp_data(use)) st = ZRVERR_NOT_QP;
  if (!st && !certificate_vector) st = ZRVERR_BAD_ARGUMENT;
  if (!st) st = qp_indef_certificate(env, use, certificate_vector);
  return api_report(env, st);
}
