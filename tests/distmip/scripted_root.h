// Scripted remote solvers in the test's own process.
// ScriptedRoot: an environment whose table root fills only the words the
// master calls by word and slot (the L-width extension and remote-handle
// groups) with the test's functions. The environment is the first member of
// the script, so a slot that receives the environment finds its script.
// scripted::Run: a run record over local environments whose table roots are
// replaced by a root in this process. Its slots answer as a test scripts them
// and log every call, so a test sees the protocol the master speaks and
// steers its decisions.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "distmip/captured_env.h"
#include "distmip/remote_calls.h"
#include "distmip/run.h"
#include "runtime/core.h"
#include "runtime/dispatch.h"
#include "runtime/env.h"
#include "runtime/status_codes.h"

struct ScriptedRoot {
  Environment env{};  // first: slots cast the environment back to the script
  ApiFn ext[80]{};
  ApiFn remote[9]{};
  ApiDispatchRoot root{};

  ScriptedRoot() {
    root.table[DIST_WORD_L_EXT] = ext;
    root.table[DIST_WORD_L_REMOTE] = remote;
    env.dispatch_root = &root;
  }
  ScriptedRoot(const ScriptedRoot &) = delete;
  ScriptedRoot &operator=(const ScriptedRoot &) = delete;

  template <class F>
  void set_ext(int slot, F *f) {
    ext[slot] = reinterpret_cast<ApiFn>(f);
  }
  template <class F>
  void set_remote(int slot, F *f) {
    remote[slot] = reinterpret_cast<ApiFn>(f);
  }
  template <class Script>
  static Script *of(Environment *e) {
    return static_cast<Script *>(reinterpret_cast<ScriptedRoot *>(e));
  }
};

namespace scripted {

typedef void (*Slot)(void);

// What the slots answer and the calls they saw.
struct Script {
  std::vector<double> vector;  // the progress record's solution values
  double incumbent = 1e75;     // progress: incumbent and bound (minimisation form)
  double bound = -1e75;
  int rows = 0;                // rows the remote problem reports
  double dettime = 0;          // deterministic time the solver reports
  int stat = 101;              // status of the ended solve
  int64_t nodes = 1, left = 0, iterations = 10;
  int64_t nodes_step = 0;      // the node count grows by this at every query
  double best = 0;             // best bound, the problem's own sense
  std::vector<std::string> calls;
};
inline Script *g_script = nullptr;

inline void log(const std::string &s) { g_script->calls.push_back(s); }

inline int progress(Environment *, void *, DistProgressRecord *r) {
  r->progress = 7;
  r->handover = 1;
  r->open_nodes = 3;
  r->incumbent = g_script->incumbent;
  r->bound = g_script->bound;
  const int64_t n = static_cast<int64_t>(g_script->vector.size());
  r->delivered = n <= r->capacity ? n : 0;
  if (r->delivered) std::memcpy(r->x, g_script->vector.data(), static_cast<size_t>(n) * sizeof(double));
  return 0;
}
inline int set_int(Environment *, int n, int v) { return log(std::to_string(n) + "=" + std::to_string(v)), 0; }
inline int set_long(Environment *, int n, int64_t v) { return log(std::to_string(n) + "=" + std::to_string(v)), 0; }
inline int set_dbl(Environment *, int n, double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%d=%g", n, v);
  return log(b), 0;
}
inline int numrows(Environment *, Problem *) { return log("numrows"), g_script->rows; }
inline int delrows(Environment *, Problem *, int b, int e) {
  return log("delrows " + std::to_string(b) + " " + std::to_string(e)), 0;
}
inline int chgbds(Environment *, Problem *, int n, const int32_t *, const char *lu, const double *) {
  return log("chgbds " + std::to_string(n) + " " + std::string(1, n > 0 ? lu[0] : '-')), 0;
}
inline int addrows(Environment *, Problem *, int, int r, int64_t nz, const double *, const char *, const int64_t *,
                   const int32_t *, const double *, char **, char **) {
  return log("addrows " + std::to_string(r) + " " + std::to_string(nz)), 0;
}
inline int freeusercuts(Environment *, Problem *) { return log("freeusercuts"), 0; }
inline int addusercuts(Environment *, Problem *, int r, int64_t nz, const double *, const char *, const int64_t *,
                       const int32_t *, const double *, char **) {
  return log("addusercuts " + std::to_string(r) + " " + std::to_string(nz)), 0;
}
inline int dettime(Environment *, double *v) { return *v = g_script->dettime, 0; }
inline int horizon(Environment *, int64_t t, double) { return log("horizon " + std::to_string(t)), 0; }
inline int mipopt(Environment *, Problem *, void **call) {
  static int token;
  *call = &token;
  return log("mipopt"), 0;
}
inline int async_free(void **call) { return *call = nullptr, 0; }
inline int getstat(Environment *, Problem *) { return g_script->stat; }
inline int64_t nodecnt(Environment *, Problem *) {
  const int64_t n = g_script->nodes;
  g_script->nodes += g_script->nodes_step;
  return n;
}
inline int64_t leftcnt(Environment *, Problem *) { return g_script->left; }
inline int64_t itcnt(Environment *, Problem *) { return g_script->iterations; }
inline int bestobj(Environment *, Problem *, double *v) { return *v = g_script->best, 0; }

inline int group_int(void *, int n, int v) { return log("group " + std::to_string(n) + "=" + std::to_string(v)), 0; }
inline int group_long(void *, int n, int64_t v) {
  return log("group " + std::to_string(n) + "=" + std::to_string(v)), 0;
}
inline int group_dbl(void *, int n, double v) {
  char b[64];
  std::snprintf(b, sizeof b, "group %d=%g", n, v);
  return log(b), 0;
}
inline int set_str(Environment *, int n, const char *v) { return log(std::to_string(n) + "=" + v), 0; }

inline int group_open(void **g, int n, Environment **) {
  static int token;
  *g = &token;
  return log("group open " + std::to_string(n)), 0;
}
inline int group_close(void **g) { return *g = nullptr, log("group close"), 0; }
inline int freeprob(Environment *, Problem **lp) { return *lp = nullptr, log("freeprob"), 0; }

struct Tables {
  Slot ext[80] = {};
  Slot group[2] = {};
  Slot group_params[53] = {};
  Slot main[240] = {};
  Slot mip[140] = {};
  Slot async[112] = {};
  Slot remote[9] = {};
  ApiDispatchRoot root{};
  template <class F>
  static Slot s(F *f) {
    return reinterpret_cast<Slot>(f);
  }
  Tables() {
    ext[DIST_SLOT_PROGRESS] = s(progress);
    ext[DIST_SLOT_SET_HORIZON] = s(horizon);
    main[DIST_SLOT_SETINTPARAM] = s(set_int);
    main[DIST_SLOT_SETLONGPARAM] = s(set_long);
    main[DIST_SLOT_SETDBLPARAM] = s(set_dbl);
    main[DIST_SLOT_SETSTRPARAM] = s(set_str);
    group_params[DIST_SLOT_GROUP_SET_INT] = s(group_int);
    group_params[DIST_SLOT_GROUP_SET_LONG] = s(group_long);
    group_params[DIST_SLOT_GROUP_SET_DBL] = s(group_dbl);
    root.table[DIST_WORD_GROUP_PARAMS] = group_params;
    group[DIST_SLOT_GROUP_OPEN] = s(group_open);
    group[DIST_SLOT_GROUP_CLOSE] = s(group_close);
    root.table[DIST_WORD_GROUP] = group;
    main[DIST_SLOT_FREEPROB] = s(freeprob);
    main[DIST_SLOT_GETNUMROWS] = s(numrows);
    main[DIST_SLOT_DELROWS] = s(delrows);
    main[DIST_SLOT_CHGBDS] = s(chgbds);
    main[DIST_SLOT_ADDROWS] = s(addrows);
    main[DIST_SLOT_GETDETTIME] = s(dettime);
    main[DIST_SLOT_GETSTAT] = s(getstat);
    mip[DIST_SLOT_GETNODECNT] = s(nodecnt);
    mip[DIST_SLOT_GETNODELEFTCNT] = s(leftcnt);
    mip[DIST_SLOT_GETMIPITCNT] = s(itcnt);
    mip[DIST_SLOT_GETBESTOBJVAL] = s(bestobj);
    mip[DIST_SLOT_FREEUSERCUTS] = s(freeusercuts);
    mip[DIST_SLOT_ADDUSERCUTS] = s(addusercuts);
    async[DIST_SLOT_ASYNC_MIPOPT] = s(mipopt);
    async[DIST_SLOT_ASYNC_FREE] = s(async_free);
    root.table[DIST_WORD_L_EXT] = ext;
    root.table[DIST_WORD_L_MAIN] = main;
    root.table[DIST_WORD_L_MIP] = mip;
    root.table[DIST_WORD_ASYNC] = async;
    root.table[DIST_WORD_L_REMOTE] = remote;
  }
};

// A run record of n scripted solvers over the captured local environment;
// the shipped problem and the user's have ncols columns and nrows rows.
struct Run : CapturedEnv {
  Tables tables;
  Script script;
  std::vector<Environment *> remotes;
  std::vector<const ApiDispatchRoot *> saved_roots;
  std::vector<DistMipSolver> solvers;
  std::vector<double> root_lb, root_ub;
  std::vector<int32_t> root_ind;
  std::string root_lu;
  DistMipRun run{};

  void make(int n, int ncols, int nrows = 0) {
    g_script = &script;
    for (int i = 0; i < n; ++i) {
      int st = 0;
      Environment *e = env_open(&st);
      ASSERT_NE(e, nullptr);
      remotes.push_back(e);
      saved_roots.push_back(e->dispatch_root);
      e->dispatch_root = &tables.root;
    }
    solvers.assign(n, DistMipSolver{});
    root_lb.assign(ncols, 0.0);
    root_ub.assign(ncols, 1.0);
    for (int j = 0; j < ncols; ++j) root_ind.push_back(j);
    root_lu = std::string(ncols, 'L') + std::string(ncols, 'U');
    run.env = env;
    run.root = RootBoundSet{ncols, nrows, 1.0, 0.0, root_lb.data(), root_ub.data(), root_ind.data(), root_lu.data(),
                            root_lu.data() + ncols};
    run.inc = DistIncumbent{1, 1e75, 1e75, ncols, nullptr, 0, 0};
    run.set.nsolvers = n;
    run.set.solvers = solvers.data();
    run.set.run = &run;
    run.limits = DistLimits{1e75, 1e75, kDistNoLimit, kDistNoLimit, kDistNoLimit, 1e-4, 1e-6};
    ASSERT_EQ(incheap_init(&run.incheap, 10), 0);
    for (int i = 0; i < n; ++i) {
      DistMipSolver &s = solvers[i];
      s.env = remotes[i];
      s.index = i;
      s.run = &run;
      s.bounds = &run.root;
      s.incumbent = s.best_seen = 1e75;
      s.bound = -1e75;
      s.slice_status = -1;
      s.heap = NodeHeap{0, 0, 0, nullptr};
    }
  }
  void TearDown() override {
    for (DistMipSolver &s : solvers) {
      node_release(&s.node);
      node_heap_free(&s.heap);
    }
    incheap_free(&run.incheap);
    for (size_t i = 0; i < remotes.size(); ++i) {
      remotes[i]->dispatch_root = saved_roots[i];
      env_close(&remotes[i]);
    }
    g_script = nullptr;
    CapturedEnv::TearDown();
  }
};

}  // namespace scripted
