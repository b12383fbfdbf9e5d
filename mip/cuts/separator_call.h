// The fields a root separator's call takes from its round, for call
// records that name them alike (env, work, lp, solve, control, kernel,
// set, thread, cut_budget, nonzero_budget).
#pragma once
#include "mip/data/mip_data.h"
#include "mip/lp/separation_round.h"
#include "mip/run/solve_record.h"

template <class Call> void separator_call_from_round(const MipSepRound *round, Call *call) {
  call->env = round->env;
  call->work = round->mip_problem;
  call->lp = round->lp;
  call->solve = round->solve;
  call->control = round->mip ? round->mip->control : nullptr;
  call->kernel = round->kernel;
  call->set = round->solve ? round->solve->cut_pools : nullptr;
  call->thread = round->thread;
  call->cut_budget = round->cut_limit;
  call->nonzero_budget = round->nonzero_limit;
}
