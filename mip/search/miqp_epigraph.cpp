// The epigraph form of a MIQCP searched as the MIQP it stands for.
#include "mip/search/miqp_epigraph.h"

#include <vector>

#include "mip/data/mip_data.h"
#include "mip/incumbent/solution_check.h"
#include "mip/run/solve_record.h"
#include "mip/search/miqp_search.h"
#include "model/edit.h"
#include "model/glue.h"
#include "model/mipparts.h"
#include "modeling/gc_aggregate.h"
#include "modeling/gc_aux_rules.h"
#include "solution/soln.h"

bool miqp_epigraph_takes(const Problem *lp) {
  return lp_is_valid(lp) && lp_is_mip(lp) && lp_is_qc_epigraph(lp, tick_default_counter()) &&
         miqp_search_reads_rest(lp);
}

namespace {

struct OwnedCopy {
  Environment *env;
  Problem *p = nullptr;
  ~OwnedCopy() {
    if (p) lp_free(env, &p);
  }
};

// The copy's incumbent over lp's columns: t from its rule, the column of
// the objective's constant (the copy's last, when there is one) dropped.
int offer_back(Environment *env, Problem *lp, Problem *copy) {
  if (!mipdata_has_incumbent(copy) || !mipdata_incumbent_has_values(copy)) return 0;
  const int32_t n = lp->data->ncols, nc = copy->data->ncols;
  std::vector<double> x(size_t(nc > n ? nc : n), 0.0);
  if (int st = soln_get_x(env, copy, x.data(), 0, nc - 1)) return st;
  if (int st = gc_aux_rules_adjust(env, copy, x.data())) return st;
  int32_t accepted = 0;
  return mip_offer_checked_point(env, lp, nullptr, x.data(), lp->mip->solve->incumbent, 0, 0, nullptr, nullptr,
                                 &accepted);
}

}  // namespace

int miqp_epigraph_search(Environment *env, Problem *lp, const Stopwatch *total) {
  if (!lp->mip || !lp->mip->solve || !lp->mip->solve->incumbent) return ZRVERR_NO_PROBLEM;
  int st = 0;
  OwnedCopy copy{env};
  copy.p = lp_clone_full(env, lp, &st);
  if (!copy.p) return st ? st : ZRVERR_NO_MEMORY;
  if (st) return st;
  if ((st = gcagg_presolve(env, copy.p, 1))) return st < 0 ? -st : st;
  if ((st = lp_flush_pending(env, copy.p))) return st;
  if (!miqp_search_takes(copy.p)) return ZRVERR_UNSUPPORTED;
  if ((st = lp_mip_record_ensure(env, copy.p)) || (st = mipdata_solve_state_setup(env, copy.p, 0, 1, nullptr))) return st;
  if ((st = miqp_search(env, copy.p, total))) return st;
  if ((st = offer_back(env, lp, copy.p))) return st;
  lp->solstat = copy.p->solstat;
  // Both objectives take the same value at every point mapped across.
  lp->mip->solve->record_bound = copy.p->mip->solve->record_bound;
  return 0;
}
