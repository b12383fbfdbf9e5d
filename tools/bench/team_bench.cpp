// Cost of the thread team itself: the start of a top-level run (a pool of T
// threads that runs an empty function, on threads kept from the run before
// and on threads started for it), and fork-join sections of T tasks
// inside one run, empty or with a small amount of work per task, issued back
// to back or with a serial gap between them (the gap lets idle members fall
// asleep). For each case it prints the wall time per run or section in
// microseconds (minimum of the repeats), the CPU time (user + system) per
// section and the context switches of the process per section.
//
//   team_bench [--repeat R] [--sections S] [THREADS ...]
//
// Threads default to 1 2 4 8. Linked with the static core: the team is
// internal; the environment is the thread tests' hand-made one.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mt/mt_fixture.h"
#include "runtime/core.h"
#include "runtime/mt/reserve.h"
#include "runtime/mt/team.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Usage {
  double cpu;
  long switches;
};

Usage usage_now() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  double cpu = u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1e-6 * (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
  return Usage{cpu, u.ru_nvcsw + u.ru_nivcsw};
}

// Work of one small task: a sum over a private block of doubles.
constexpr int kSmallLen = 2000;

struct SectionCase {
  int threads;
  int sections;
  int small;     // 1: each task sums kSmallLen doubles
  int gap_us;    // serial busy wait between sections
  double wall;   // seconds of the timed loop
  double sink;
  std::vector<double> data;
};

struct TaskArg {
  SectionCase *c;
  int k;
  double out;
};

void section_task(WorkerRecord *, void *p) {
  auto *a = static_cast<TaskArg *>(p);
  if (!a->c->small) return;
  const double *v = a->c->data.data() + static_cast<size_t>(a->k) * kSmallLen;
  double s = 0.0;
  for (int i = 0; i < kSmallLen; ++i) s += v[i] * v[i];
  a->out = s;
}

void busy_wait_us(int us) {
  if (us <= 0) return;
  auto end = Clock::now() + std::chrono::microseconds(us);
  while (Clock::now() < end) {
  }
}

int run_sections(Environment *env, void *p) {
  auto *c = static_cast<SectionCase *>(p);
  std::vector<TaskArg> args(c->threads);
  std::vector<WorkerTask> tasks(c->threads);
  for (int k = 0; k < c->threads; ++k) {
    args[k] = TaskArg{c, k, 0.0};
    tasks[k] = WorkerTask{section_task, &args[k]};
  }
  auto t0 = Clock::now();
  for (int s = 0; s < c->sections; ++s) {
    busy_wait_us(c->gap_us);
    if (c->threads == 1) {
      section_task(nullptr, &args[0]);
    } else if (int st = team_run_tasks(env, c->threads, tasks.data())) {
      return st;
    }
    for (int k = 0; k < c->threads; ++k) c->sink += args[k].out;
  }
  c->wall = std::chrono::duration<double>(Clock::now() - t0).count();
  return 0;
}

int empty_run(Environment *, void *) { return 0; }

}  // namespace

int main(int argc, char **argv) {
  int repeat = 5, sections = 2000;
  std::vector<int> threads;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--repeat") && i + 1 < argc) repeat = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--sections") && i + 1 < argc) sections = atoi(argv[++i]);
    else threads.push_back(atoi(argv[i]));
  }
  if (threads.empty()) threads = {1, 2, 4, 8};
  TestEnv be(8);  // the hand-made environment of the thread tests
  Environment *env = be.p();

  std::printf("%-28s %7s %10s %10s %10s\n", "case", "threads", "wall_us", "cpu_us", "ctxsw");
  for (int T : threads) {
    // Start of a top-level run: on the threads the environment kept from its
    // previous run, and on threads started and joined for the run.
    for (int kept : {1, 0}) {
      double best = 1e30;
      Usage u0 = usage_now();
      const int runs = 50;
      for (int r = 0; r < repeat; ++r) {
        auto t0 = Clock::now();
        for (int k = 0; k < runs; ++k) {
          if (!kept) team_reserve_release(env);
          if (team_run(env, nullptr, empty_run, T, 1, 0) != 0) return 1;
        }
        double w = std::chrono::duration<double>(Clock::now() - t0).count() / runs;
        if (w < best) best = w;
      }
      Usage u1 = usage_now();
      double n = double(repeat) * runs;
      std::printf("%-28s %7d %10.2f %10.2f %10.2f\n", kept ? "team_run (empty, kept)" : "team_run (empty, new)", T,
                  1e6 * best, 1e6 * (u1.cpu - u0.cpu) / n, (u1.switches - u0.switches) / n);
    }

    struct Kind {
      const char *name;
      int small, gap;
    } kinds[] = {{"section empty", 0, 0}, {"section small", 1, 0}, {"section empty, gap 200us", 0, 200},
                 {"section small, gap 200us", 1, 200}};
    for (const Kind &k : kinds) {
      SectionCase c{T, k.gap ? sections / 10 : sections, k.small, k.gap, 0.0, 0.0, {}};
      c.data.assign(static_cast<size_t>(T) * kSmallLen, 1.0);
      double best = 1e30;
      Usage u0 = usage_now();
      for (int r = 0; r < repeat; ++r) {
        if (team_run(env, &c, run_sections, T, 1, 0) != 0) return 1;
        double w = c.wall / c.sections;
        if (w < best) best = w;
      }
      Usage u1 = usage_now();
      double n = double(repeat) * c.sections;
      double gap_cpu = k.gap * 1e-6;  // the serial gap is the caller's own work
      std::printf("%-28s %7d %10.2f %10.2f %10.2f\n", k.name, T, 1e6 * best - k.gap,
                  1e6 * ((u1.cpu - u0.cpu) / n - gap_cpu), (u1.switches - u0.switches) / n);
    }
  }
  return 0;
}
