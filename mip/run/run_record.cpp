// The statistics record of one MIP run: initial values and reset.
#include "mip/run/run_record.h"

#include <cstring>

namespace {
constexpr double kInf = 1e75;
// Equals 1 - 1/512, which a double holds exactly.
constexpr double kDecay = 0.998046875;
}  // namespace

// Writes only the fields whose start value is not zero; the counters must already be cleared, as
// mip_runstats_reset does with fresh{}.
void runrec_set_initial_values(RunRecord *r) {
  r->first_bound = kInf;
  r->latest_root_bound = kInf;
  r->latest_node_bound = -kInf;
  r->latest_incumbent_obj = kInf;
  r->last_test_incumbent_obj = kInf;
  r->last_test_node_bound = -kInf;
  r->last_test_incumbent_node = -1;
  r->growth_decay = kDecay;
  r->amount_decay = kDecay;
}

void mip_runstats_reset(Environment *env, RunRecord *rec) {
  if (!rec || lock_rw_write(env, &rec->lock) != 0) return;
  RunRecord fresh{};
  fresh.parent = rec->parent;
  fresh.lock = rec->lock;
  fresh.ncols = rec->ncols;
  fresh.nrows = rec->nrows;
  runrec_set_initial_values(&fresh);
  // Put back after the initial values, which overwrite both decays; done earlier, decays set to
  // other values would be lost.
  fresh.growth_decay = rec->growth_decay;
  fresh.amount_decay = rec->amount_decay;
  std::memcpy(static_cast<void *>(rec), &fresh, sizeof(RunRecord));
  lock_rw_unlock(&rec->lock);
}
