// The first incumbent of a MIP run with the start heuristics beside the root
// LP, on MIPLIB 3 models. Per model, one run (--threads N, default 4; node
// limit 0, so that the run stops after the root; the time limit --tilim,
// default the timeout; default parameters otherwise), with every job of the
// start-job table wrapped so that each run of a job is known: its id, its
// start and end (wall seconds from just before the optimize call), whether
// the record it ran on had no incumbent before and one after, and the
// objective after. The results channel goes to a destination that
// time-stamps the found lines and the root relaxation's time line.
//
// One TSV row per model: the source of the first incumbent ("entry": a found
// line before any job improved anything, printed outside every job, before
// the root LP ended; "job K": the run of job K that first installed an
// incumbent on any record, the caller's or a heuristic thread's; "root": a
// found line or a node-log line of a new incumbent after the root LP; "-":
// none), its seconds, objective (model
// sense) and gap to the published optimum, the seconds at which the root LP
// ended, the objective at the end of the run and its gap, whether the final
// point is feasible on the model (rows and bounds 1e-6, integrality 1e-5),
// the job runs on heuristic threads and on the calling thread, the run's
// seconds and its status.
//
// Only the runs of the outer search count: a job's sub-MIP runs jobs of its
// own on the same thread (a per-thread depth tells them apart) and prints
// nowhere.
//
//   start_threads_bench [--data DIR] [--threads N] [--timeout S] [--tilim S] [--trace] [MODEL ...]
//
// --trace writes every job run and every results message to standard error.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <pthread.h>

#include "mip/heur/start_jobs.h"
#include "mip/incumbent/incumbent.h"
#include "mip/run/solve_record.h"
#include "miplib_rows.h"

namespace {

struct JobRun {
  int32_t id;
  double start, end;
  bool on_thread;   // a heuristic thread's run, not the caller's
  bool installed;   // no incumbent on its record before, one after
  double objective; // after the run (model sense), NaN without incumbent
};

struct Probe {
  std::mutex lock;
  const StartJobEntry *library[kStartJobCount]{};
  StartJobEntry wrapped[kStartJobCount]{};
  pthread_t caller{};
  double t0 = 0;
  int sense = 1;
  std::vector<JobRun> runs;
  double first_found = NAN, first_found_value = NAN;  // outside every job
  double root_end = NAN;
  bool trace = false;  // every job run and results line to standard error
};
Probe g_probe;
thread_local int t_depth = 0;  // jobs running on this thread

double record_objective(const MipSolveRecord *solve) {
  if (!solve || !solve->incumbent || !incumbent_exists(solve->incumbent)) return NAN;
  return g_probe.sense * incumbent_get_objective(solve->incumbent);
}

int run_wrapped(StartJob *job) {
  Probe &p = g_probe;
  const StartJobEntry *e = p.library[job->id];
  if (t_depth > 0) return e->run(job);
  const double before = record_objective(job->ctx.solve);
  const double start = wall_seconds() - p.t0;
  ++t_depth;
  const int st = e->run(job);
  --t_depth;
  const double end = wall_seconds() - p.t0;
  const double after = record_objective(job->ctx.solve);
  const JobRun r{job->id, start, end, !pthread_equal(pthread_self(), p.caller),
                 std::isnan(before) && !std::isnan(after), after};
  std::lock_guard<std::mutex> g(p.lock);
  if (p.trace)
    std::fprintf(stderr, "job %d on %s %.3f-%.3f st=%d objective %.10g%s\n", r.id, r.on_thread ? "thread" : "caller",
                 r.start, r.end, st, r.objective, r.installed ? " installed" : "");
  p.runs.push_back(r);
  return st;
}

// A found line ("Found incumbent of value V ...") or a node-log line of a
// new incumbent ('*' first, the best integer in its fifth field): the value
// into *v.
bool incumbent_line(const char *msg, double *v) {
  static const char kFound[] = "Found incumbent of value ";
  if (const char *f = std::strstr(msg, kFound)) {
    *v = std::atof(f + sizeof kFound - 1);
    return true;
  }
  // "*%6lld%c%5lld %19s %13s": the best integer from column 34 on.
  if (msg[0] != '*' || std::strlen(msg) < 47) return false;
  *v = std::atof(std::string(msg + 34, 13).c_str());
  return true;
}

void ZRVPUBLIC on_results(void *, const char *msg) {
  Probe &p = g_probe;
  const double now = wall_seconds() - p.t0;
  std::lock_guard<std::mutex> g(p.lock);
  if (p.trace) std::fprintf(stderr, "%.3f [%d] %s\n", now, t_depth, msg);
  double v = NAN;
  if (incumbent_line(msg, &v)) {
    if (t_depth == 0 && std::isnan(p.first_found)) {
      p.first_found = now;
      p.first_found_value = v;
    }
  } else if (std::strstr(msg, "Root relaxation solution time") && std::isnan(p.root_end)) {
    p.root_end = now;
  }
}

int run_model(const std::string &dir, const std::string &name, double optimum, int threads, double tilim) {
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ModelCheck model;
  ZRVLPptr lp = env ? load(env, dir + "/miplib3/" + name + ".mps.gz", &model) : nullptr;
  if (!lp) {
    std::printf("%s\tnot read\n", name.c_str());
    if (env) ZRVcloseZARNO(&env);
    return 1;
  }
  ZRVsetintparam(env, ZRV_PARAM_THREADS, threads);
  ZRVsetlongparam(env, ZRV_PARAM_NODELIM, 0);
  ZRVsetdblparam(env, ZRV_PARAM_TILIM, tilim);
  ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 2);
  ZRVCHANNELptr results = nullptr, warning = nullptr, error = nullptr, logc = nullptr;
  ZRVgetchannels(env, &results, &warning, &error, &logc);
  ZRVaddfuncdest(env, results, nullptr, on_results);

  Probe &p = g_probe;
  p.sense = ZRVgetobjsen(env, lp);
  for (int32_t id = 0; id < kStartJobCount; ++id) {
    p.library[id] = start_job_entry(id);
    if (!p.library[id]) continue;
    p.wrapped[id] = *p.library[id];
    p.wrapped[id].run = run_wrapped;
    start_job_replace(id, &p.wrapped[id]);
  }
  p.caller = pthread_self();
  p.t0 = wall_seconds();
  const int call = ZRVmipopt(env, lp);
  const double total = wall_seconds() - p.t0;
  for (int32_t id = 0; id < kStartJobCount; ++id)
    if (p.library[id]) start_job_replace(id, p.library[id]);

  // The first installing run by its end; a found line outside the jobs wins
  // when it came before that run began.
  const JobRun *first = nullptr;
  int thread_runs = 0, caller_runs = 0;
  for (const JobRun &r : p.runs) {
    (r.on_thread ? thread_runs : caller_runs)++;
    if (r.installed && (!first || r.end < first->end)) first = &r;
  }
  std::string source = "-";
  double first_s = NAN, first_obj = NAN;
  if (!std::isnan(p.first_found) && (!first || p.first_found < first->start)) {
    source = std::isnan(p.root_end) || p.first_found < p.root_end ? "entry" : "root";
    first_s = p.first_found;
    first_obj = p.first_found_value;
  } else if (first) {
    source = "job " + std::to_string(first->id);
    first_s = first->end;
    first_obj = first->objective;
  }
  double final_obj = NAN;
  int feasible = -1;
  if (ZRVgetobjval(env, lp, &final_obj) == 0) feasible = model.feasible(env, lp);
  else final_obj = NAN;
  // model, source, first s, first objective, first gap, root LP s, final
  // objective, final gap, feasible, thread runs, caller runs, total s, status
  std::printf("%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%d\t%d\t%s\t%d/%d\n", name.c_str(), source.c_str(),
              fmt(first_s, "%.3f").c_str(), fmt(first_obj, "%.10g").c_str(), gap(first_obj, optimum).c_str(),
              fmt(p.root_end, "%.3f").c_str(), fmt(final_obj, "%.10g").c_str(), gap(final_obj, optimum).c_str(),
              feasible < 0 ? "-" : feasible ? "yes" : "NO", thread_runs, caller_runs, fmt(total, "%.3f").c_str(),
              call, ZRVgetstat(env, lp));
  std::fflush(stdout);  // the child ends with _exit
  ZRVdelfuncdest(env, results, nullptr, on_results);
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
  return call != 0 || feasible == 0;
}

}  // namespace

int main(int argc, char **argv) {
  const char *env_dir = std::getenv("ZARNO_TEST_DATA");
  std::string dir = env_dir && *env_dir ? env_dir : "../shared/data";
  double timeout = 30, tilim = NAN;
  int threads = 4;
  std::vector<std::string> models;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--data") && i + 1 < argc) dir = argv[++i];
    else if (!std::strcmp(argv[i], "--timeout") && i + 1 < argc) timeout = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--tilim") && i + 1 < argc) tilim = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) threads = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--trace")) g_probe.trace = true;
    else models.push_back(argv[i]);
  }
  if (std::isnan(tilim)) tilim = timeout;
  std::vector<std::string> listed;
  const std::map<std::string, double> optima = read_optima(dir, &listed);
  if (models.empty()) models = listed;
  std::printf("# model\tfirst_source\tfirst_s\tfirst_objective\tfirst_gap\troot_lp_s\tfinal_objective\tfinal_gap"
              "\tfeasible\tthread_runs\tcaller_runs\ttotal_s\tstatus\n");
  // The child gets a minute beyond the run's own time limit to end and print.
  const int failed = each_miplib_model(dir, models, optima, [&](const std::string &name, double optimum) {
    return in_child(timeout + 60, name, [&] { return run_model(dir, name, optimum, threads, tilim); });
  });
  return failed ? 1 : 0;
}
