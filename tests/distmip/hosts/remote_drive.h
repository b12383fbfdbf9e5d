// What the remote tests share: the remote-only operations called through a
// handle's root by word and slot, a model solved locally as the reference,
// remote solvers with that model shipped to them, and an asynchronous solve
// driven through its pauses.
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "remote/client.h"
#include "test_data.h"
#include "test_tmp.h"
#include "zarno.h"
#include "zarno_params.h"

namespace {

typedef void (*Slot)(void);

// A slot of a handle's root, by word (width * 12 + group) and slot number.
template <class F>
inline F *slot_of(ZRVENVptr env, int word, int slot) {
  auto root = *reinterpret_cast<const void *const *const *>(reinterpret_cast<const char *>(env) + 8);
  auto table = static_cast<const Slot *>(root[word]);
  return table ? reinterpret_cast<F *>(table[slot]) : nullptr;
}

// The remote-only operations.
inline int group_open(ZRVENVptr e, void **g, int n, ZRVENVptr *envs) {
  return slot_of<int(void **, int, ZRVENVptr *)>(e, 107, 0)(g, n, envs);
}
inline int group_close(ZRVENVptr e, void **g) { return slot_of<int(void **)>(e, 107, 1)(g); }
inline int group_set_int(ZRVENVptr e, void *g, int n, int v) { return slot_of<int(void *, int, int)>(e, 98, 51)(g, n, v); }
inline int group_set_dbl(ZRVENVptr e, void *g, int n, double v) {
  return slot_of<int(void *, int, double)>(e, 98, 49)(g, n, v);
}
inline int group_load_image(ZRVENVptr e, void *g, const std::vector<char> &img) {
  return slot_of<int(void *, const char *, const void *, ZRVINT64, int)>(e, 96, 0)(g, "distmip.sav.gz", img.data(),
                                                                                 img.size(), 0);
}
inline int group_set_objoffset(ZRVENVptr e, void *g, double v) { return slot_of<int(void *, double)>(e, 96, 1)(g, v); }
inline int async_mipopt(ZRVENVptr e, ZRVLPptr lp, void **call) {
  return slot_of<int(ZRVENVptr, ZRVLPptr, void **)>(e, 65, 108)(e, lp, call);
}
inline int async_free(ZRVENVptr e, void **call) { return slot_of<int(void **)>(e, 65, 109)(call); }
inline int async_interrupt(ZRVENVptr e, void *call) { return slot_of<int(void *)>(e, 27, 0)(call); }
inline int async_test(ZRVENVptr e, void *call, int *state) { return slot_of<int(void *, int *)>(e, 27, 1)(call, state); }
inline int lower_horizon(ZRVENVptr e, void *call, ZRVINT64 t, double s) {
  return slot_of<int(void *, ZRVINT64, double)>(e, 27, 6)(call, t, s);
}
inline int resume(ZRVENVptr e, void *call, ZRVINT64 t, double s) {
  return slot_of<int(ZRVENVptr, void *, ZRVINT64, double)>(e, 24, 20)(e, call, t, s);
}
inline int set_horizon(ZRVENVptr e, ZRVINT64 t, double s) {
  return slot_of<int(ZRVENVptr, ZRVINT64, double)>(e, 24, 21)(e, t, s);
}
inline int set_objbound(ZRVENVptr e, void *call, double v) {
  return slot_of<int(ZRVENVptr, void *, double)>(e, 24, 22)(e, call, v);
}
inline int progress(ZRVENVptr e, void *call, RemoteSolveProgress *p) {
  return slot_of<int(ZRVENVptr, void *, RemoteSolveProgress *)>(e, 24, 23)(e, call, p);
}
inline int finish(ZRVENVptr e, void *call) { return slot_of<int(ZRVENVptr, void *)>(e, 24, 24)(e, call); }

constexpr double TICK_UNITS = 1048576.0;

// A tick horizon in raw units; beyond the range, none.
inline ZRVINT64 raw_ticks(double ticks) { return ticks * TICK_UNITS < 9e18 ? static_cast<ZRVINT64>(ticks * TICK_UNITS) : INT64_MAX; }

inline double seconds_now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

inline ZRVENVptr open_process(std::vector<std::string> items, int *status) {
  std::vector<const char *> argv;
  for (auto &s : items) argv.push_back(s.c_str());
  return ZRVopenZARNOremote("processtransport", static_cast<int>(argv.size()), argv.empty() ? nullptr : argv.data(),
                            status);
}

inline bool process_gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// A model read locally, its gzip SAV image, and its optimum solved locally
// with one thread: the reference a remote solve must meet.
struct Model {
  ZRVENVptr env = nullptr;
  ZRVLPptr lp = nullptr;
  std::vector<char> image;
  double optimum = 0;
  ZRVINT64 nodes = 0, iterations = 0;
  double ticks = 0;
  int ncols = 0;

  // With solve_here false only the data is read (for models the local
  // optimizer would take long on): no optimum, counts or ticks.
  bool load(const std::string &name, bool solve_here = true) {
    int st = 0;
    env = ZRVopenZARNO(&st);
    lp = ZRVcreateprob(env, &st, name.c_str());
    if (ZRVreadcopyprob(env, lp, data_path(miplib3_file(name)).c_str(), nullptr)) return false;
    ncols = ZRVgetnumcols(env, lp);
    const std::string sav = test_tmp_path(name + ".sav.gz");
    if (ZRVwriteprob(env, lp, sav.c_str(), nullptr)) return false;
    std::ifstream f(sav, std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(f), {});
    if (!solve_here) return !image.empty();
    ZRVsetintparam(env, ZRV_PARAM_THREADS, 1);
    double t0 = 0, t1 = 0;
    ZRVgetdettime(env, &t0);
    if (ZRVmipopt(env, lp) || ZRVgetobjval(env, lp, &optimum)) return false;
    ZRVgetdettime(env, &t1);
    ticks = t1 - t0;
    nodes = ZRVLgetnodecnt(env, lp);
    iterations = ZRVLgetmipitcnt(env, lp);
    return !image.empty();
  }
  ~Model() {
    if (lp) ZRVfreeprob(env, &lp);
    if (env) ZRVcloseZARNO(&env);
  }

  // The point satisfies rows, bounds and integrality of the original data.
  bool feasible(const std::vector<double> &x) const {
    const int m = ZRVgetnumrows(env, lp);
    int nz = 0, surplus = 0;
    ZRVgetrows(env, lp, &nz, nullptr, nullptr, nullptr, 0, &surplus, 0, m - 1);
    std::vector<int> beg(m), ind(-surplus);
    std::vector<double> val(-surplus), rhs(m), lb(ncols), ub(ncols);
    std::vector<char> sense(m), ctype(ncols);
    if (ZRVgetrows(env, lp, &nz, beg.data(), ind.data(), val.data(), -surplus, &surplus, 0, m - 1)) return false;
    ZRVgetrhs(env, lp, rhs.data(), 0, m - 1);
    ZRVgetsense(env, lp, sense.data(), 0, m - 1);
    ZRVgetlb(env, lp, lb.data(), 0, ncols - 1);
    ZRVgetub(env, lp, ub.data(), 0, ncols - 1);
    ZRVgetctype(env, lp, ctype.data(), 0, ncols - 1);
    for (int j = 0; j < ncols; ++j) {
      if (x[j] < lb[j] - 1e-6 || x[j] > ub[j] + 1e-6) return false;
      if (ctype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > 1e-6) return false;
    }
    for (int i = 0; i < m; ++i) {
      double a = 0;
      for (int k = beg[i]; k < (i + 1 < m ? beg[i + 1] : nz); ++k) a += val[k] * x[ind[k]];
      if ((sense[i] == 'L' && a > rhs[i] + 1e-6) || (sense[i] == 'G' && a < rhs[i] - 1e-6) ||
          (sense[i] == 'E' && std::fabs(a - rhs[i]) > 1e-6))
        return false;
    }
    return true;
  }
};

// Remote solvers with the model shipped to each as the distributed MIP
// ships it: "DISTMIP" created on every solver, then the image and the
// objective constant through a group.
struct Solvers {
  std::vector<ZRVENVptr> envs;
  std::vector<ZRVLPptr> lps;
  void *group = nullptr;

  int open(int n, const Model &model, std::vector<std::string> items = {}) {
    for (int i = 0; i < n; ++i) {
      int st = 0;
      ZRVENVptr e = open_process(items, &st);
      if (!e || st) return st ? st : -1;
      envs.push_back(e);
      lps.push_back(ZRVLcreateprob(e, &st, "DISTMIP"));
      if (st) return st;
    }
    int st = group_open(envs[0], &group, n, envs.data());
    if (!st) st = group_set_int(envs[0], group, ZRV_PARAM_THREADS, 1);
    if (!st) st = group_set_dbl(envs[0], group, ZRV_PARAM_TILIM, 1e75);  // no time limit, as the local solve
    if (!st) st = group_load_image(envs[0], group, model.image);
    if (!st) st = group_set_objoffset(envs[0], group, 0.0);
    return st;
  }
  ~Solvers() {
    if (group) group_close(envs[0], &group);
    for (size_t i = envs.size(); i-- > 0;) {
      if (lps[i]) ZRVLfreeprob(envs[i], &lps[i]);
      ZRVLcloseZARNO(&envs[i]);
    }
  }
};

// Drives an asynchronous solve that pauses every `step` ticks until it ends,
// reading the progress at every pause; at most `seconds` of waiting.
struct Drive {
  int pauses = 0;
  int vectors = 0;
  bool all_feasible = true;
  double last_incumbent = 1e75;
  int status = 0;
};
inline Drive drive(ZRVENVptr e, ZRVLPptr lp, const Model &model, double step, double seconds) {
  Drive d;
  double horizon = step;  // a horizon counts the ticks of its own solve
  EXPECT_EQ(set_horizon(e, raw_ticks(horizon), 1e75), 0);
  void *call = nullptr;
  d.status = async_mipopt(e, lp, &call);
  if (d.status) return d;
  const double deadline = seconds_now() + seconds;
  std::vector<double> x(model.ncols);
  for (;;) {
    int state = -1;
    d.status = async_test(e, call, &state);
    if (d.status || state == 0) break;
    if (seconds_now() > deadline) {
      ADD_FAILURE() << "the solve did not end in time";
      async_interrupt(e, call);
      break;
    }
    if (state == 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    ++d.pauses;
    RemoteSolveProgress p{};
    p.x = x.data();
    p.capacity = model.ncols;
    d.status = progress(e, call, &p);
    if (d.status) break;
    if (p.delivered) {
      ++d.vectors;
      EXPECT_EQ(p.delivered, model.ncols);
      if (!model.feasible(x)) d.all_feasible = false;
      d.last_incumbent = p.incumbent;
    }
    horizon += step;
    d.status = resume(e, call, raw_ticks(horizon), 1e75);
    if (d.status) break;
  }
  int st = async_free(e, &call);
  if (!d.status) d.status = st;
  return d;
}

// Starts an asynchronous solve that pauses once its ticks pass a share of the
// local solve's (at least the finest step the tests drive with), counted from
// the solve's start; the paused call, or null (with a failure) when it did not
// pause within 60 seconds.
inline void *start_paused(ZRVENVptr e, ZRVLPptr lp, const Model &model, double share) {
  double now = 0;
  ZRVLgetdettime(e, &now);
  EXPECT_EQ(set_horizon(e, raw_ticks(std::max(model.ticks * share, 1e-3)), 1e75), 0);
  void *call = nullptr;
  EXPECT_EQ(async_mipopt(e, lp, &call), 0);
  int state = call ? 1 : -1;
  const double deadline = seconds_now() + 60;
  while (state == 1 && seconds_now() < deadline) {
    EXPECT_EQ(async_test(e, call, &state), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (state == 2) return call;
  double after = 0;
  ZRVLgetdettime(e, &after);
  ADD_FAILURE() << "the solve did not pause at its horizon (state " << state << ", status " << ZRVLgetstat(e, lp)
                << ", ticks " << after - now << " of " << model.ticks << ", nodes " << ZRVLgetnodecnt(e, lp) << ")";
  if (call) async_interrupt(e, call), async_free(e, &call);
  return nullptr;
}

// A paused solve gets a bound, is finished (aborted, its tree kept) and is
// solved again to the end: the optimum of the model.
inline void inject_finish_and_solve_again(ZRVENVptr e, ZRVLPptr lp, const Model &model, void *call) {
  EXPECT_EQ(set_objbound(e, call, model.optimum + 1), 0);
  ASSERT_EQ(finish(e, call), 0);
  int state = -1;
  ASSERT_EQ(async_test(e, call, &state), 0);
  EXPECT_EQ(state, 0);
  ASSERT_EQ(async_free(e, &call), 0);
  EXPECT_EQ(call, nullptr);
  const int stopped = ZRVLgetstat(e, lp);
  EXPECT_TRUE(stopped == 113 || stopped == 114) << stopped;  // aborted, with or without an incumbent
  ASSERT_EQ(set_horizon(e, INT64_MAX, 1e75), 0);
  Drive d = drive(e, lp, model, 1e30, 120);
  ASSERT_EQ(d.status, 0);
  double obj = 0;
  ASSERT_EQ(ZRVLgetobjval(e, lp, &obj), 0);
  EXPECT_NEAR(obj, model.optimum, 1e-6);
}

// The active cuts of a solved problem, by the size protocol: a call without
// room gives 1207 and the room needed, a second call the cuts.
struct ActiveCuts {
  int status = -1;
  std::vector<ZRVINT64> begins;
  std::vector<int> ind;
  std::vector<double> coef, rhs;
  std::vector<char> senses;
  bool operator==(const ActiveCuts &o) const {
    return status == o.status && begins == o.begins && ind == o.ind && coef == o.coef && rhs == o.rhs &&
           senses == o.senses;
  }
};
inline ActiveCuts grab_active_cuts(ZRVENVptr env, ZRVLPptr lp) {
  ActiveCuts c;
  int cuts = 0, cut_surplus = 0;
  ZRVINT64 nz = 0, nz_surplus = 0;
  c.status = ZRVLEgrabactivecuts(env, lp, &cuts, &nz, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, &cut_surplus,
                                 &nz_surplus);
  if (c.status != 1207) return c;
  c.begins.resize(-cut_surplus);
  c.senses.resize(-cut_surplus);
  c.rhs.resize(-cut_surplus);
  c.ind.resize(-nz_surplus);
  c.coef.resize(-nz_surplus);
  c.status = ZRVLEgrabactivecuts(env, lp, &cuts, &nz, c.begins.data(), c.ind.data(), c.coef.data(), c.senses.data(),
                                 c.rhs.data(), -cut_surplus, -nz_surplus, &cut_surplus, &nz_surplus);
  return c;
}

// Open nodes taken out of a stopped solve, by the size protocol.
struct GrabbedNodes {
  int status = -1;
  ZRVINT64 nodes = 0;
  std::vector<double> node_bounds, bound_values, cut_rhs, cut_coef;
  std::vector<ZRVINT64> node_bound_begins, node_cut_begins, cut_ends;
  std::vector<int> bound_ind, cut_ind;
  std::vector<char> bound_types, cut_senses;
  bool operator==(const GrabbedNodes &o) const {
    return status == o.status && nodes == o.nodes && node_bounds == o.node_bounds && bound_values == o.bound_values &&
           cut_rhs == o.cut_rhs && cut_coef == o.cut_coef && node_bound_begins == o.node_bound_begins &&
           node_cut_begins == o.node_cut_begins && cut_ends == o.cut_ends && bound_ind == o.bound_ind &&
           cut_ind == o.cut_ind && bound_types == o.bound_types && cut_senses == o.cut_senses;
  }
};
inline GrabbedNodes grab_nodes(ZRVENVptr env, ZRVLPptr lp, ZRVINT64 most) {
  GrabbedNodes g;
  g.node_bounds.resize(most);
  g.node_bound_begins.resize(most);
  g.node_cut_begins.resize(most);
  ZRVINT64 bounds = 0, cuts = 0, nz = 0, bs = 0, cs = 0, ns = 0;
  int dummy_i = 0;
  double dummy_d = 0;
  char dummy_c = 0;
  ZRVINT64 dummy_l = 0;
  g.status = ZRVLEgrabnodes(env, lp, &g.nodes, g.node_bounds.data(), &bounds, g.node_bound_begins.data(), &dummy_i,
                            &dummy_d, &dummy_c, 0, &bs, &cuts, g.node_cut_begins.data(), &dummy_d, &dummy_c, 0, &cs,
                            &nz, &dummy_l, &dummy_i, &dummy_d, 0, &ns, most);
  if (g.status != 1207) return g;
  auto room = [](ZRVINT64 s) { return static_cast<size_t>(std::max<ZRVINT64>(-s, 1)); };
  g.bound_ind.resize(room(bs)), g.bound_values.resize(room(bs)), g.bound_types.resize(room(bs));
  g.cut_rhs.resize(room(cs)), g.cut_senses.resize(room(cs)), g.cut_ends.resize(room(cs));
  g.cut_ind.resize(room(ns)), g.cut_coef.resize(room(ns));
  g.status = ZRVLEgrabnodes(env, lp, &g.nodes, g.node_bounds.data(), &bounds, g.node_bound_begins.data(),
                            g.bound_ind.data(), g.bound_values.data(), g.bound_types.data(), g.bound_ind.size(), &bs,
                            &cuts, g.node_cut_begins.data(), g.cut_rhs.data(), g.cut_senses.data(), g.cut_rhs.size(),
                            &cs, &nz, g.cut_ends.data(), g.cut_ind.data(), g.cut_coef.data(), g.cut_ind.size(), &ns,
                            most);
  g.node_bounds.resize(g.nodes), g.node_bound_begins.resize(g.nodes), g.node_cut_begins.resize(g.nodes);
  g.bound_ind.resize(bounds), g.bound_values.resize(bounds), g.bound_types.resize(bounds);
  g.cut_rhs.resize(cuts), g.cut_senses.resize(cuts), g.cut_ends.resize(cuts);
  g.cut_ind.resize(nz), g.cut_coef.resize(nz);
  return g;
}

inline void collect(void *handle, const char *text) { static_cast<std::vector<std::string> *>(handle)->push_back(text); }

// A plain TCP connection to a port of the loopback, -1 when refused.
inline int connect_plain(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a)) {
    close(fd);
    return -1;
  }
  return fd;
}

// A relay between the master and a worker that forwards bytes both ways
// until it gets SIGUSR1, then holds both connections open and silent.
struct Relay {
  pid_t pid = -1;
  int port = 0;
  bool start(int target) {
    std::string why;
    int fds[2];
    if (pipe(fds)) return false;
    std::fflush(nullptr);
    pid = fork();
    if (pid == 0) {
      static volatile sig_atomic_t silent = 0;
      signal(SIGUSR1, [](int) { silent = 1; });
      int listener = socket(AF_INET, SOCK_STREAM, 0);
      struct sockaddr_in a = {};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof a;
      if (bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) || listen(listener, 1) ||
          getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len))
        _exit(1);
      int p = ntohs(a.sin_port);
      if (write(fds[1], &p, sizeof p) != sizeof p) _exit(1);
      int in = accept(listener, nullptr, nullptr);
      int out = connect_plain(target);
      if (in < 0 || out < 0) _exit(1);
      char buf[65536];
      for (;;) {
        if (silent) {
          pause();
          continue;
        }
        struct pollfd pf[2] = {{in, POLLIN, 0}, {out, POLLIN, 0}};
        if (poll(pf, 2, 100) < 0) continue;
        for (int i = 0; i < 2 && !silent; ++i) {
          if (!(pf[i].revents & (POLLIN | POLLHUP))) continue;
          ssize_t n = read(pf[i].fd, buf, sizeof buf);
          if (n <= 0) _exit(0);
          if (write(i == 0 ? out : in, buf, n) != n) _exit(0);
        }
      }
    }
    close(fds[1]);
    struct pollfd pf = {fds[0], POLLIN, 0};
    const bool ok = poll(&pf, 1, 10000) == 1 && read(fds[0], &port, sizeof port) == sizeof port;
    close(fds[0]);
    return ok;
  }
  ~Relay() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};


}  // namespace

