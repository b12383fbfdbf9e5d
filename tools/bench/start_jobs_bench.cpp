// The start heuristics on MIPLIB 3 models: each job of the start-job table
// alone, on the model as the search set-up leaves it before the root LP (one
// thread, no incumbent), through the dispatcher. A row per model and job:
// whether the job found an incumbent, its objective (in the model's sense),
// the gap to the published optimum, whether the point is feasible on the
// model (rows and bounds 1e-6, integrality 1e-5), the job's status, and its
// seconds (wall clock) and deterministic ticks.
//
// Every model and job runs in a child process of its own under a time
// limit, so that a crash or a hang shows up as a row and the next one runs.
// Job 0 polishes an incumbent and has none to start from here: it is left
// out unless asked for. Output is TSV on standard output, one header line
// first.
//
//   start_jobs_bench [--data DIR] [--timeout S] [--jobs 1,2,..] [MODEL ...]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "miplib_rows.h"
#include "mip/data/mip_data.h"
#include "mip/data/working_copies.h"
#include "mip/heur/start_jobs.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/control_record.h"
#include "mip/run/search_setup.h"
#include "mip/run/solve_record.h"
#include "mip/search/tree/heuristic_search_services.h"
#include "model/edit.h"
#include "model/mipparts.h"
#include "model/problem.h"
#include "runtime/param_access.h"

namespace {

// The records of the search before its root LP, as the search set-up
// leaves them. 0 or the failing status.
int search_records(ZRVENVptr env, ZRVLPptr lp) {
  int st = lp_flush_pending(env, lp);
  if (!st) st = lp_mip_record_ensure(env, lp);
  if (!st) st = mip_control_create(env, lp);
  if (!st) st = mipdata_solve_state_setup(env, lp, 0, 1, nullptr);
  if (!st) st = mipdata_search_setup(env, lp, lp->mip->solve);
  if (!st) st = mipdata_create_node_problem(env, lp);
  return st;
}

int run_job(const std::string &dir, const std::string &name, double optimum, int32_t job) {
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) return 1;
  ZRVsetintparam(env, ZRV_PARAM_THREADS, 1);
  ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0);
  ModelCheck model;
  ZRVLPptr lp = load(env, dir + "/miplib3/" + name + ".mps.gz", &model);
  if (!lp) {
    std::printf("%s\t%d\tnot read\n", name.c_str(), job);
    std::fflush(stdout);
    return 1;
  }
  st = search_records(env, lp);
  if (st) {
    std::printf("%s\t%d\tset-up failed %d\n", name.c_str(), job, st);
    std::fflush(stdout);
    return 1;
  }
  MipSolveRecord *rec = lp->mip->solve;
  // The job values the search starts jobs 9 and 10 with.
  const double effort = kParamBitFlipEffort.get(env);
  double value = job == 10 ? -3.0 - effort : effort;
  int32_t flag = 0;
  const double t0 = wall_seconds(), k0 = env_ticks(env);
  st = start_heur_run_job(env, mip_heur_search_ops(), lp, rec, job, &value, nullptr, &flag, 0);
  const double seconds = wall_seconds() - t0, ticks = env_ticks(env) - k0;
  int found = rec->incumbent && incumbent_exists(rec->incumbent);
  double objective = NAN;
  int feasible = -1;
  if (found) {
    std::vector<double> x(static_cast<size_t>(model.n));
    objective = incumbent_get_objective(rec->incumbent) * ZRVgetobjsen(env, lp);
    feasible = incumbent_copy_x(env, rec->incumbent, x.data()) ? -1 : model.feasible_point(env, lp, x.data());
  }
  const StartJobEntry *entry = start_job_entry(job);
  // model, job, name, status, found, objective, gap, feasible, flag, seconds, ticks
  std::printf("%s\t%d\t%s\t%d\t%d\t%s\t%s\t%s\t%d\t%s\t%s\n", name.c_str(), job, entry ? entry->name : "-", st,
              found, fmt(objective).c_str(), gap(objective, optimum).c_str(),
              feasible < 0 ? "-" : feasible ? "yes" : "NO", flag, fmt(seconds, "%.3f").c_str(),
              fmt(ticks, "%.2f").c_str());
  const int failed = feasible == 0 || (st != 0 && st != ZRV_MIP_OPTIMAL && st != ZRV_MIP_OPTIMAL_TOLERANCE);
  mipdata_solve_state_free(env, lp);
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
  std::fflush(stdout);  // the child ends with _exit
  return failed;
}

}  // namespace

int main(int argc, char **argv) {
  const char *env_dir = std::getenv("ZARNO_TEST_DATA");
  std::string dir = env_dir && *env_dir ? env_dir : "../shared/data";
  double timeout = 120;
  std::vector<int> jobs;
  std::vector<std::string> models;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--data") && i + 1 < argc) dir = argv[++i];
    else if (!std::strcmp(argv[i], "--timeout") && i + 1 < argc) timeout = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--jobs") && i + 1 < argc) parse_int_list(argv[++i], &jobs);
    else models.push_back(argv[i]);
  }
  std::vector<std::string> listed;
  const std::map<std::string, double> optima = read_optima(dir, &listed);
  if (models.empty()) models = listed;
  if (jobs.empty())
    for (int32_t id = 1; id < kStartJobCount; ++id) jobs.push_back(id);
  std::printf("# model\tjob\tname\tstatus\tfound\tobjective\tgap\tfeasible\tflag\tseconds\tticks\n");
  const int failed = each_miplib_model(dir, models, optima, [&](const std::string &name, double optimum) {
    int bad = 0;
    for (int job : jobs)
      if (start_job_entry(job)) bad += in_child(timeout, name, [&] { return run_job(dir, name, optimum, job); }) != 0;
    return bad;
  });
  return failed ? 1 : 0;
}
