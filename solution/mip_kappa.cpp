// The condition statistics of a MIP's sampled bases as the quality queries
// and the solution report read them: the MIP's record answers them, and the
// MIP installs the printer of their summary.
#include "model/attached.h"
#include "solution/pending.h"

void (*mip_kappa_report_hook)(Environment *env, Problem *lp) = nullptr;
const RecordQuestion kAskKappa{"kappa"};

int mip_kappa_quality(Environment *, Problem *lp, double *maximum, double *stable, double *suspicious,
                      double *unstable, double *illposed, double *attention) {
  double *out[] = {maximum, stable, suspicious, unstable, illposed, attention};
  RecordKappa k{};
  int st = !lp_is_mip(lp) ? ZRVERR_NOT_MIP : lp_records_ask(lp, &kAskKappa, &k) ? 0 : 1269;
  for (int i = 0; i < 6; ++i)
    if (out[i]) *out[i] = st ? 0.0 : k.values[i];
  return st;
}

void mip_kappa_report(Environment *env, Problem *lp) {
  if (mip_kappa_report_hook) mip_kappa_report_hook(env, lp);
}
