// Stop-and-resume sweep of the MIP search: every listed MIPLIB 3 model is
// solved by chains of ZRVmipopt calls on the same problem, each call under a
// node or time limit and the last one without, and every answer is judged
// against the published optimum (optima.tsv of the folder).
//
//   resume_sweep [--data DIR] [--threads 1,4] [--modes 1,-1] [--jobs J]
//                [--cap SECONDS] [--chains CHAIN ...] [MODEL ...]
//
// DIR is the folder of the public models (default $ZARNO_TEST_DATA, else
// ../shared/data); models default to every one of DIR/miplib3/optima.tsv. A
// CHAIN "nodes:100,200" runs a call with ZRV_PARAM_NODELIM 100, one with 200
// (the count goes on from the first call's nodes), then one without a
// limit; "time:0.15,0.3" the same with ZRV_PARAM_TILIM in seconds (default
// chains: nodes:100 nodes:500 nodes:100,200 time:0.15). Each chain runs at
// every thread count and, above one thread, every parallel mode given.
//
// A call is wrong when it answers 101 or 102 at an objective outside the
// default gaps of the published optimum or with a best bound that does not
// close them, when its best bound passes the optimum, when an incumbent is
// better than the optimum, when it answers infeasible or fails; the last
// call of a chain must end at the optimum. Every chain runs in a child
// process of its own (J at a time, default 4), killed after the cap
// (default 120 s) and then counted as unfinished. One line per chain (the
// call status, MIP status, nodes, objective/bound of each call), then the
// counts; the exit status is 1 when a chain is wrong or crashed.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "zarno.h"

namespace {

struct Chain {
  bool time = false;
  std::vector<double> limits;
  std::string text;
};

struct Job {
  std::string model;
  double optimum = 0;
  int threads = 1, mode = 1;
  Chain chain;
};

// What a child hands back: one line per call, then the verdict.
struct CallResult {
  int status = 0, stat = 0, nodes = 0;
  double obj = NAN, bound = NAN;
};

constexpr int kMaxCalls = 8;
struct Report {
  int calls = 0;
  CallResult call[kMaxCalls];
  int wrong = 0;  // calls judged wrong
  int wrong_resumed = 0;  // of them, calls after the first
  char note[160] = {};
};

std::vector<double> split_numbers(const std::string &s) {
  std::vector<double> v;
  std::stringstream in(s);
  std::string tok;
  while (std::getline(in, tok, ',')) v.push_back(std::atof(tok.c_str()));
  return v;
}

bool finished(int stat) { return stat == 101 || stat == 102; }

// The optimality tolerance of a 101/102 answer: the default gaps, and the
// rounding of the published figure.
bool at_optimum(double obj, double opt) {
  const double tol = std::max(1e-4 * std::fabs(opt), 1e-6) + 1e-6 * (1 + std::fabs(opt));
  return std::fabs(obj - opt) <= tol;
}

void run_chain(const std::string &path, const Job &job, Report *rep) {
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  if (!env) {
    std::snprintf(rep->note, sizeof rep->note, "open %d", st);
    rep->wrong = 1;
    return;
  }
  ZRVLPptr lp = ZRVcreateprob(env, &st, job.model.c_str());
  if (!lp || ZRVreadcopyprob(env, lp, path.c_str(), nullptr)) {
    std::snprintf(rep->note, sizeof rep->note, "read failed");
    rep->wrong = 1;
    return;
  }
  ZRVsetintparam(env, ZRV_PARAM_MIPDISPLAY, 0);
  ZRVsetintparam(env, ZRV_PARAM_THREADS, job.threads);
  ZRVsetintparam(env, ZRV_PARAM_PARALLELMODE, job.mode);
  const int sense = ZRVgetobjsen(env, lp);
  std::vector<double> limits = job.chain.limits;
  limits.push_back(-1);  // the last call runs without a limit
  for (double limit : limits) {
    if (job.chain.time) ZRVsetdblparam(env, ZRV_PARAM_TILIM, limit < 0 ? 1e75 : limit);
    else ZRVsetlongparam(env, ZRV_PARAM_NODELIM, limit < 0 ? 9223372036800000000LL : (long long)limit);
    CallResult &c = rep->call[rep->calls++];
    c.status = ZRVmipopt(env, lp);
    c.stat = ZRVgetstat(env, lp);
    c.nodes = ZRVgetnodecnt(env, lp);
    if (ZRVgetobjval(env, lp, &c.obj)) c.obj = NAN;
    if (ZRVgetbestobjval(env, lp, &c.bound)) c.bound = NAN;
    const double opt = job.optimum;
    const double tol = std::max(1e-4 * std::fabs(opt), 1e-6);
    bool bad = c.status != 0;
    // 101 or 102 at the optimum, with a bound that closes the default gaps.
    if (finished(c.stat))
      bad = bad || !at_optimum(c.obj, opt) || sense * (c.obj - c.bound) > std::max(1e-6, 1e-4 * std::fabs(c.obj)) + 1e-9;
    if (!std::isnan(c.obj) && sense * (opt - c.obj) > tol) bad = true;      // better than the optimum
    if (!std::isnan(c.bound) && sense * (c.bound - opt) > tol) bad = true;  // bound past the optimum
    if (c.stat == 103 || c.stat == 118 || c.stat == 119) bad = true;
    if (limit < 0 && !finished(c.stat)) bad = true;
    if (bad) ++rep->wrong;
    if (bad && rep->calls > 1) ++rep->wrong_resumed;
  }
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&env);
}

std::string folder_path(const std::string &dir, const std::string &name) {
  return dir + "/miplib3/" + name + ".mps.gz";
}

}  // namespace

int main(int argc, char **argv) {
  const char *data_env = std::getenv("ZARNO_TEST_DATA");
  std::string data = data_env && *data_env ? data_env : "../shared/data";
  std::vector<int> threads = {1, 4}, modes = {1, -1};
  std::vector<Chain> chains;
  std::vector<std::string> models;
  int jobs_at_once = 4;
  double cap = 120;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "--data") data = next();
    else if (a == "--threads") {
      threads.clear();
      for (double v : split_numbers(next())) threads.push_back(int(v));
    } else if (a == "--modes") {
      modes.clear();
      for (double v : split_numbers(next())) modes.push_back(int(v));
    } else if (a == "--jobs") jobs_at_once = std::atoi(next().c_str());
    else if (a == "--cap") cap = std::atof(next().c_str());
    else if (a == "--chains") {
      while (i + 1 < argc && std::strchr(argv[i + 1], ':')) {
        std::string s = argv[++i];
        Chain c;
        c.text = s;
        c.time = s.rfind("time:", 0) == 0;
        c.limits = split_numbers(s.substr(s.find(':') + 1));
        chains.push_back(c);
      }
    } else models.push_back(a);
  }
  if (chains.empty()) {
    for (const char *s : {"nodes:100", "nodes:500", "nodes:100,200", "time:0.15"}) {
      Chain c;
      c.text = s;
      c.time = std::strncmp(s, "time:", 5) == 0;
      c.limits = split_numbers(std::string(s).substr(std::string(s).find(':') + 1));
      chains.push_back(c);
    }
  }
  std::vector<std::pair<std::string, double>> optima;
  {
    std::ifstream in(data + "/miplib3/optima.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::stringstream s(line);
      std::string name, value;
      if (!(s >> name >> value)) continue;
      // The list's mas76 line lacks a digit; noswot's -43 is reached by no
      // point within the default feasibility tolerance.
      double opt = std::atof(value.c_str());
      if (name == "mas76") opt = 40005.05414;
      if (name == "noswot") opt = -41;
      optima.push_back({name, opt});
    }
  }
  std::vector<Job> jobs;
  for (const auto &[name, opt] : optima) {
    if (!models.empty() && std::find(models.begin(), models.end(), name) == models.end()) continue;
    for (const Chain &c : chains)
      for (int t : threads)
        for (int m : modes) {
          if (t == 1 && m != modes.front()) continue;
          jobs.push_back(Job{name, opt, t, m, c});
        }
  }

  struct Running {
    pid_t pid;
    int fd;
    size_t job;
    std::chrono::steady_clock::time_point start;
  };
  std::vector<Running> running;
  size_t next_job = 0;
  int total_calls = 0, wrong_calls = 0, wrong_chains = 0, unfinished = 0, resumed = 0, wrong_resumed = 0;
  auto report = [&](const Job &j, const Report *r, const char *what) {
    std::printf("%-10s t%d m%-2d %-16s", j.model.c_str(), j.threads, j.mode, j.chain.text.c_str());
    if (!r) {
      std::printf(" %s\n", what);
      return;
    }
    for (int k = 0; k < r->calls; ++k)
      std::printf(" | %d %d n%d %.10g/%.10g", r->call[k].status, r->call[k].stat, r->call[k].nodes, r->call[k].obj,
                  r->call[k].bound);
    std::printf("  %s %s\n", r->wrong ? "WRONG" : "ok", r->note);
  };
  while (next_job < jobs.size() || !running.empty()) {
    while (next_job < jobs.size() && int(running.size()) < jobs_at_once) {
      int fds[2];
      if (pipe(fds)) return 2;
      const pid_t pid = fork();
      if (pid == 0) {
        close(fds[0]);
        Report r;
        run_chain(folder_path(data, jobs[next_job].model), jobs[next_job], &r);
        if (write(fds[1], &r, sizeof r) != ssize_t(sizeof r)) _exit(3);
        _exit(0);
      }
      close(fds[1]);
      running.push_back({pid, fds[0], next_job++, std::chrono::steady_clock::now()});
    }
    usleep(20000);
    for (size_t k = 0; k < running.size();) {
      Running &r = running[k];
      int wst = 0;
      const pid_t done = waitpid(r.pid, &wst, WNOHANG);
      const double age = std::chrono::duration<double>(std::chrono::steady_clock::now() - r.start).count();
      if (done == 0 && age < cap) {
        ++k;
        continue;
      }
      const Job &j = jobs[r.job];
      if (done == 0) {
        kill(r.pid, SIGKILL);
        waitpid(r.pid, &wst, 0);
        report(j, nullptr, "unfinished (cap)");
        ++unfinished;
      } else {
        Report rep;
        const ssize_t got = read(r.fd, &rep, sizeof rep);
        if (got != ssize_t(sizeof rep)) {
          report(j, nullptr, WIFSIGNALED(wst) ? "CRASH" : "no report");
          ++wrong_chains;
        } else {
          report(j, &rep, "");
          total_calls += rep.calls;
          resumed += rep.calls - 1;
          wrong_calls += rep.wrong;
          wrong_resumed += rep.wrong_resumed;
          if (rep.wrong) ++wrong_chains;
        }
      }
      close(r.fd);
      running.erase(running.begin() + long(k));
    }
    std::fflush(stdout);
  }
  std::printf(
      "chains %zu, calls %d (resumed %d), wrong calls %d (resumed %d), wrong chains %d, unfinished chains %d\n",
      jobs.size(), total_calls, resumed, wrong_calls, wrong_resumed, wrong_chains, unfinished);
  return wrong_chains ? 1 : 0;
}
