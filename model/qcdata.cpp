// The question through which readers reach the quadratic constraints.
#include "model/qcdata.h"

#include "model/problem.h"

const RecordQuestion kAskQcData{"quadratic-constraint data"};

const QuadConstrData *lp_qc_data(const Problem *lp) {
  const QuadConstrData *data = nullptr;
  if (!lp_is_valid(lp) || !lp_records_ask(lp, &kAskQcData, &data)) return nullptr;
  return data;
}
