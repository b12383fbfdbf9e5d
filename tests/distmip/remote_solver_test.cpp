// The poll and the grabs against a real remote solver: the transport
// library opened by its file, a worker process started by the process
// transport, a model shipped to it. Every call goes through the solver's
// root as the master makes it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "distmip/globalinfo.h"
#include "distmip/grab.h"
#include "distmip/poll.h"
#include "distmip/remote_calls.h"
#include "test_data.h"
#include "test_tmp.h"
#include "zarno.h"

#if !defined(REMOTE_LIB) || !defined(WORKER)
#error "REMOTE_LIB and WORKER must name the transport library and its worker"
#endif

// Drives the poll and the grabs end to end against worker processes. Each test writes lseu to a
// SAV image with a local environment, opens one remote environment per worker through the
// transport library, ships the image through a group and starts solves in the workers. Remote
// functions are fetched with slot<signature>(env, number, number), so the signature written at
// each use must fit the function found there. A PollSlice carries one solver's call, node and
// horizon into distmip_poll, which reports back through the collect, harvest and dispatch
// callbacks and their context pointer. Groups are closed before the environments they were opened
// on, and the library is closed last.
extern char **environ;

namespace {

using remote_calls::slot;
// The signature that the pointer from dlsym is cast to; nothing checks it against the library.
// argc must equal the number of entries in argv, and the result is cast to Environment * by the
// callers, who look at status first.
typedef void *OpenRemoteFn(const char *transport, int argc, const char **argv, int *status);

// Seconds on the steady clock, so a change of the system time cannot stretch or cut a wait. The
// starting point is arbitrary: only differences between two calls mean something.
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The number a started worker writes into a file (its process id or port),
// waited for at most the given seconds; 0 when it never came.
long read_when_written(const std::string &path, double seconds) {
  long v = 0;
  // The file is opened afresh on each pass, because the worker may not have created it yet. A
  // missing or still empty file makes the extraction fail and leaves v at 0, so the loop sleeps 5
  // ms and tries again until the deadline.
  for (const double t0 = now(); v <= 0 && now() < t0 + seconds;) {
    std::ifstream(path) >> v;
    if (v <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return v;
}

// Counts how often the poll calls back, reached through the context pointer of the actions. The
// callbacks do no real work, so a count above zero is the trace that the poll treated a slice as
// finished.
struct Stubs {
  int collected = 0, harvested = 0, dispatched = 0;
};

// The worker is killed by SIGKILL while a slice runs, over the process
// transport and over TCP: the poll ends within
// the transport's timeout with the transport's error status, never a status
// that reads as a result, and closing the solver reaps the dead worker.
TEST(RemoteSolver, KilledWorkerEndsThePollWithTheTransportsError) {
  const std::string rel = miplib3_file("lseu");
  if (!test_data_has(rel)) GTEST_SKIP() << test_data_missing(rel);
  // RTLD_NOW resolves every function the library needs right here, so a missing one shows up in
  // dlerror instead of in the middle of a call. RTLD_LOCAL keeps its symbols out of the global
  // scope, so the entry has to be looked up through this handle.
  void *lib = dlopen(REMOTE_LIB, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto *open = reinterpret_cast<OpenRemoteFn *>(dlsym(lib, "ZRVopenZARNOremote"));
  ASSERT_NE(open, nullptr);

  // The model as a SAV image.
  int st = 0;
  ZRVENVptr local = ZRVopenZARNO(&st);
  ZRVLPptr model = ZRVcreateprob(local, &st, "lseu");
  ASSERT_EQ(ZRVreadcopyprob(local, model, data_path(rel).c_str(), nullptr), 0);
  const std::string sav = test_tmp_path("lseu.sav.gz");
  ASSERT_EQ(ZRVwriteprob(local, model, sav.c_str(), nullptr), 0);
  // Binary mode and istreambuf_iterator copy the compressed bytes as they are; formatted
  // extraction would skip the bytes that look like white space and spoil the image.
  std::ifstream f(sav, std::ios::binary);
  const std::vector<char> image{std::istreambuf_iterator<char>(f), {}};
  ASSERT_FALSE(image.empty());

  for (const bool tcp : {false, true}) {
    SCOPED_TRACE(tcp ? "tcpiptransport" : "processtransport");
    const std::string pidfile = test_tmp_path("worker.pid"), portfile = test_tmp_path("worker.port"),
                      key = test_tmp_path("key");
    // Both files must go before a worker starts. The names are the same on every run, and
    // read_when_written takes the first positive number it sees, so a leftover file would hand it
    // the process id or port of an earlier worker.
    unlink(pidfile.c_str());
    unlink(portfile.c_str());
    // Zero means not known yet. The TCP branch gets the id from posix_spawn, while the process
    // transport starts the worker itself, so there the id is read from the pid file once the solve
    // is under way.
    pid_t pid = 0;
    Environment *env = nullptr;
    if (!tcp) {
      // Kept in a named string because items holds only its c_str pointer, which has to stay valid
      // until open returns. The count 2 passed to open is the length of items.
      const std::string pid_item = "--pid-file=" + pidfile;
      const char *items[] = {"-timeout=20", pid_item.c_str()};
      env = static_cast<Environment *>(open("processtransport", 2, items, &st));
    } else {
      // A worker listening on the loopback, reached with a shared key.
      unlink(key.c_str());
      // The temporary stream is destroyed at the end of this statement, which flushes and closes
      // the file. The key is therefore complete before its mode is changed and before the worker
      // or the master reads it.
      std::ofstream(key) << "a key shared by master and worker\n";
      chmod(key.c_str(), 0600);
      const std::string a1 = "--listen=127.0.0.1", a2 = "--port-file=" + portfile, a3 = "-keyfile=" + key;
      // posix_spawn wants pointers to non-const characters, hence the casts, and a null pointer to
      // end the list. The first entry is the program's own name by convention; the strings a1 to
      // a3 must outlive the spawn.
      char *argv[] = {const_cast<char *>(WORKER), const_cast<char *>(a1.c_str()), const_cast<char *>(a2.c_str()),
                      const_cast<char *>(a3.c_str()), nullptr};
      ASSERT_EQ(posix_spawn(&pid, WORKER, nullptr, nullptr, argv, environ), 0);
      int port = 0;
      // No port is given to the worker on its command line. The number it writes to the port file
      // is the one the master then puts into its address item.
      port = int(read_when_written(portfile, 30));
      ASSERT_GT(port, 0);
      const std::string k = "-keyfile=" + key, addr = "-address=127.0.0.1:" + std::to_string(port);
      const char *items[] = {k.c_str(), "-timeout=20", addr.c_str()};
      env = static_cast<Environment *>(open("tcpiptransport", 3, items, &st));
    }
    ASSERT_EQ(st, 0);
    ASSERT_NE(env, nullptr);
    auto createprob = slot<void *(Environment *, int *, const char *)>(env, 26, 46);
    auto freeprob = slot<int(Environment *, void **)>(env, 26, 72);
    auto group_open = slot<int(void **, int, Environment **)>(env, 107, 0);
    auto group_close = slot<int(void **)>(env, 107, 1);
    auto load_image = slot<int(void *, const char *, const void *, int64_t, int)>(env, 96, 0);
    // This setter is called on the group, whereas the one fetched with 26 and 199 in other tests
    // takes an environment. Its first parameter is void *, so the compiler accepts an Environment
    // * here without complaint; check which of the two a call needs.
    auto set_int = slot<int(void *, int, int)>(env, 98, 51);
    auto set_horizon = slot<int(Environment *, int64_t, double)>(env, 24, 21);
    auto async_mipopt = slot<int(Environment *, void *, void **)>(env, 65, 108);
    auto async_free = slot<int(void **)>(env, 65, 109);
    auto close = slot<int(Environment **)>(env, 2, 32);
    // All the functions are checked in one place before the first is used, since a call through a
    // null function pointer would crash the test process rather than fail the test.
    ASSERT_TRUE(createprob && freeprob && group_open && group_close && load_image && set_int && set_horizon &&
                async_mipopt && async_free && close);
    void *lp = createprob(env, &st, "DISTMIP");
    ASSERT_EQ(st, 0);
    void *group = nullptr;
    ASSERT_EQ(group_open(&group, 1, &env), 0);
    ASSERT_EQ(set_int(group, ZRV_PARAM_THREADS, 1), 0);
    ASSERT_EQ(load_image(group, "distmip.sav.gz", image.data(), int64_t(image.size()), 0), 0);
    // A horizon far away: the slice keeps running until the worker dies.
    ASSERT_EQ(set_horizon(env, int64_t(1) << 60, 1e75), 0);
    void *call = nullptr;
    ASSERT_EQ(async_mipopt(env, lp, &call), 0);
    if (pid <= 0) pid = pid_t(read_when_written(pidfile, 10));
    // A zero must stop the test here: kill with process id 0 signals the caller's whole process
    // group, which would take down the test itself.
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGKILL), 0);

    PollSlice slice{};
    slice.env = env;
    slice.call = call;
    ASSERT_EQ(dist_node_create(0, 0, 0, &slice.node), 0);
    // The slice is given the same horizon the worker received through set_horizon, so the poll's
    // budget and the worker's agree.
    poll_start_horizon(&slice, int64_t(1) << 60, 1e75);
    PollSlice *slices[] = {&slice};
    Stubs stubs;
    PollRun run{.nsolvers = 1,
                .slices = slices,
                .objsen = 1,
                .wallclock = 0,
                .terminate = nullptr,
                .solver_failed = 0,
                .status = 0,
                .idle_no_work = 0,
                .idle_after_interrupt = 0,
                .actions = {.context = &stubs,
                            .collect = [](void *c, int32_t, int *s) {
                              // The stub answers with success and status 0, so a wrong call would
                              // not stop the poll by itself; the counter is what reveals it. The
                              // harvest stub uses the comma operator to count and still return 0.
                              ++static_cast<Stubs *>(c)->collected;
                              *s = 0;
                              return 0;
                            },
                            .harvest = [](void *c, int32_t) { return ++static_cast<Stubs *>(c)->harvested, 0; },
                            .dispatch = [](void *c, int32_t, int *started) {
                              // Leaving started at 0 tells the poll that no new solve was begun on
                              // this solver.
                              ++static_cast<Stubs *>(c)->dispatched;
                              *started = 0;
                              return 0;
                            },
                            .seconds = nullptr,
                            .sleep = nullptr}};
    // Bounded by the transport's timeout of 20 s (a hang ends the test at
    // its own timeout).
    const int status = distmip_poll(&run);
    EXPECT_EQ(status, ZRVERR_PROTOCOL) << "the transport's status for a lost peer";
    EXPECT_EQ(stubs.collected, 0) << "nothing is taken from a dead solver";
    node_release(&slice.node);

    // Releasing everything still answers, and the close reaps the worker.
    EXPECT_NE(async_free(&call), 0);
    freeprob(env, &lp);
    group_close(&group);
    close(&env);
    if (tcp) {
      // The process transport's worker is reaped when its solver is closed, but this one was
      // spawned by the test. Without this wait it would stay a zombie and the check below would
      // still find its process id.
      EXPECT_EQ(waitpid(pid, nullptr, 0), pid) << "the listening worker is this test's child";
    }
    // Signal 0 sends nothing and only asks whether the process exists. A zombie still exists, so
    // ESRCH proves that the worker was reaped and not merely killed.
    EXPECT_TRUE(kill(pid, 0) != 0 && errno == ESRCH) << "the worker was reaped";
  }
  dlclose(lib);
  ZRVfreeprob(local, &model);
  ZRVcloseZARNO(&local);
}

// The grabs through a real remote solver's root: a node-limited solve of
// lseu in the worker, then its active cuts, its global information and its
// open nodes taken through the transport as the master takes them. The
// nodes are those a local one-thread solve of the same model leaves open.
TEST(RemoteSolver, GrabsThroughTheTransport) {
  const std::string rel = miplib3_file("lseu");
  if (!test_data_has(rel)) GTEST_SKIP() << test_data_missing(rel);
  void *lib = dlopen(REMOTE_LIB, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto *open = reinterpret_cast<OpenRemoteFn *>(dlsym(lib, "ZRVopenZARNOremote"));
  ASSERT_NE(open, nullptr);
  int st = 0;
  ZRVENVptr local = ZRVopenZARNO(&st);
  ZRVLPptr model = ZRVcreateprob(local, &st, "lseu");
  ASSERT_EQ(ZRVreadcopyprob(local, model, data_path(rel).c_str(), nullptr), 0);
  const std::string sav = test_tmp_path("lseu.sav.gz");
  ASSERT_EQ(ZRVwriteprob(local, model, sav.c_str(), nullptr), 0);
  std::ifstream f(sav, std::ios::binary);
  const std::vector<char> image{std::istreambuf_iterator<char>(f), {}};
  const int ncols = ZRVgetnumcols(local, model);

  const char *items[] = {"-timeout=60"};
  Environment *env = static_cast<Environment *>(open("processtransport", 1, items, &st));
  ASSERT_EQ(st, 0);
  ASSERT_NE(env, nullptr);
  auto createprob = slot<void *(Environment *, int *, const char *)>(env, 26, 46);
  auto freeprob = slot<int(Environment *, void **)>(env, 26, 72);
  auto set_int = slot<int(Environment *, int, int)>(env, 26, 199);
  auto set_long = slot<int(Environment *, int, int64_t)>(env, 26, 201);
  auto group_open = slot<int(void **, int, Environment **)>(env, 107, 0);
  auto group_close = slot<int(void **)>(env, 107, 1);
  auto load_image = slot<int(void *, const char *, const void *, int64_t, int)>(env, 96, 0);
  auto mipopt = slot<int(Environment *, void *)>(env, 29, 110);
  auto nodes_left = slot<int64_t(Environment *, void *)>(env, 29, 76);
  auto close = slot<int(Environment **)>(env, 2, 32);
  ASSERT_TRUE(createprob && freeprob && set_int && set_long && group_open && group_close && load_image && mipopt &&
              nodes_left && close);
  void *lp = createprob(env, &st, "DISTMIP");
  void *group = nullptr;
  ASSERT_EQ(group_open(&group, 1, &env), 0);
  ASSERT_EQ(load_image(group, "distmip.sav.gz", image.data(), int64_t(image.size()), 0), 0);
  // These four settings have to stay equal to the four given to the local environment further
  // down. The node by node comparison at the end holds only if both searches run the same way and
  // stop at the same limit of 20 nodes.
  ASSERT_EQ(set_int(env, ZRV_PARAM_THREADS, 1), 0);
  ASSERT_EQ(set_int(env, ZRV_PARAM_PREIND, 0), 0);
  ASSERT_EQ(set_int(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  ASSERT_EQ(set_long(env, ZRV_PARAM_NODELIM, 20), 0);
  ASSERT_EQ(mipopt(env, lp), 0);
  const int64_t open_nodes = nodes_left(env, lp);
  // With more than one open node the later comparison covers how bounds are divided between nodes,
  // not just a single list.
  ASSERT_GT(open_nodes, 1);

  // The same search here, its open nodes read through the export.
  ASSERT_EQ(ZRVsetintparam(local, ZRV_PARAM_THREADS, 1), 0);
  ASSERT_EQ(ZRVsetintparam(local, ZRV_PARAM_PREIND, 0), 0);
  ASSERT_EQ(ZRVsetintparam(local, ZRV_PARAM_MIPDISPLAY, 0), 0);
  ASSERT_EQ(ZRVsetlongparam(local, ZRV_PARAM_NODELIM, 20), 0);
  ASSERT_EQ(ZRVmipopt(local, model), 0);
  ASSERT_EQ(ZRVLgetnodeleftcnt(local, model), open_nodes);
  // Filled by the same function that later reads the remote tree, only with the local environment
  // and model. The local nodes are kept in these buffers until the comparison at the end of the
  // test.
  GrabBuffers here{};
  ASSERT_EQ(grab_nodes_fetch(local, model, ncols, 1000, &here), 0);

  DistNode *node = nullptr;
  ASSERT_EQ(dist_node_create(0, 0, 0, &node), 0);
  EXPECT_EQ(grab_active_cuts(env, lp, ncols, ACTIVE_CUTS_AS_ROWS, node), 0);
  // The active cuts of a search of the whole problem hold in every node
  // (the tree search starts each node from them): the model with them as
  // rows keeps its published optimum.
  ASSERT_NE(node->rows, nullptr);
  ASSERT_GT(node->rows->rows, 0) << "a search of lseu has active cuts";
  // Solves a copy of lseu under what the remote search gave it, without the
  // test's node limit, and expects the published optimum.
  auto solve_to_the_optimum = [&](ZRVLPptr copy) {
    ASSERT_EQ(ZRVsetlongparam(local, ZRV_PARAM_NODELIM, 2100000000), 0);
    ASSERT_EQ(ZRVmipopt(local, copy), 0);
    double obj = 0;
    ASSERT_EQ(ZRVgetobjval(local, copy, &obj), 0);
    // The tolerance is relative to the optimum of 1120: 1e-6 * 1120 allows a difference of
    // 0.00112.
    EXPECT_NEAR(obj, miplib3_optimum("lseu"), 1e-6 * 1120);
    ZRVfreeprob(local, &copy);
    ASSERT_EQ(ZRVsetlongparam(local, ZRV_PARAM_NODELIM, 20), 0);
  };
  {
    const SharedCutSet *cuts = node->rows;
    ZRVLPptr copy = ZRVcreateprob(local, &st, "lseu");
    ASSERT_EQ(ZRVreadcopyprob(local, copy, data_path(rel).c_str(), nullptr), 0);
    std::vector<int> beg(static_cast<size_t>(cuts->rows));
    // ZRVaddrows takes int row starts, so the set's starts are narrowed one by one. There is one
    // start per row and no closing entry: with 3 rows beg has 3 values, and the last row runs to
    // the nonzero count passed beside it.
    for (int32_t r = 0; r < cuts->rows; ++r) beg[static_cast<size_t>(r)] = static_cast<int>(cuts->start[r]);
    ASSERT_EQ(ZRVaddrows(local, copy, 0, cuts->rows, static_cast<int>(cuts->nonzeros), cuts->rhs, cuts->sense,
                         beg.data(), cuts->ind, cuts->val, nullptr, nullptr),
              0);
    solve_to_the_optimum(copy);
  }
  GlobalInfo info{};
  EXPECT_EQ(global_info_fetch(env, lp, ncols, &info), 0);
  // The merge of the remote search's global bounds: every entry tightens the
  // model's own bound, and the model under the merged bounds keeps its
  // published optimum.
  std::vector<double> lb(static_cast<size_t>(ncols)), ub(static_cast<size_t>(ncols));
  ASSERT_EQ(ZRVgetlb(local, model, lb.data(), 0, ncols - 1), 0);
  ASSERT_EQ(ZRVgetub(local, model, ub.data(), 0, ncols - 1), 0);
  GlobalInfo merged{};
  void *lps[] = {lp};
  // The environments and problems are passed as parallel arrays, here with one solver each. The
  // model's own bounds in lb and ub go in as the reference against which the entries are checked
  // below.
  ASSERT_EQ(distmip_merge_global_info(nullptr, &env, lps, 1, 0, ncols, lb.data(), ub.data(), &merged), 0);
  EXPECT_EQ(merged.rows, 0) << "the export gives bounds only";
  EXPECT_GT(merged.bounds, 0) << "a search of lseu proves global bounds";
  {
    ZRVLPptr copy = ZRVcreateprob(local, &st, "lseu");
    ASSERT_EQ(ZRVreadcopyprob(local, copy, data_path(rel).c_str(), nullptr), 0);
    for (int64_t q = 0; q < merged.bounds; ++q) {
      int j = merged.bound_ind[q];
      const size_t c = static_cast<size_t>(j);
      // The comparison is strict, so an entry that merely repeats the model's bound fails. For a
      // column between 0 and 1, an 'L' entry of 1 passes because 1 > 0, while an 'L' entry of 0
      // does not.
      EXPECT_TRUE(merged.bound_lu[q] == 'L' ? merged.bound_val[q] > lb[c] : merged.bound_val[q] < ub[c]);
      char lu = merged.bound_lu[q];
      double v = merged.bound_val[q];
      // The call takes arrays, so the locals j, lu and v serve as arrays of length one. Applying
      // the entries one at a time leaves the merged arrays untouched.
      ASSERT_EQ(ZRVchgbds(local, copy, 1, &j, &lu, &v), 0);
    }
    solve_to_the_optimum(copy);
  }
  global_info_reset(&merged);
  GrabBuffers there{};
  // This fetch takes the nodes out of the worker's tree, as the next check shows, so open_nodes
  // had to be read before it.
  ASSERT_EQ(grab_nodes_fetch(env, lp, ncols, 1000, &there), 0);
  EXPECT_EQ(nodes_left(env, lp), 0) << "the grabbed nodes left the remote tree";
  ASSERT_EQ(there.count, open_nodes);
  // These are assertions because the loops below index both sets of buffers with the counts of the
  // remote one; with unequal counts they could read past the end of the local arrays.
  ASSERT_EQ(there.bounds, here.bounds);
  ASSERT_EQ(there.rows, here.rows);
  for (int64_t k = 0; k < there.count; ++k) {
    // Doubles are compared exactly on purpose: equal searches give equal bits, and the transport
    // has to deliver them unchanged.
    EXPECT_EQ(there.node_bound[k], here.node_bound[k]) << k;
    EXPECT_EQ(there.bound_begin[k], here.bound_begin[k]) << k;
  }
  for (int64_t q = 0; q < there.bounds; ++q) {
    EXPECT_EQ(there.bound_ind[q], here.bound_ind[q]);
    EXPECT_EQ(there.bound_lu[q], here.bound_lu[q]);
    EXPECT_EQ(there.bound_val[q], here.bound_val[q]);
  }
  grab_buffers_free(&here);
  grab_buffers_free(&there);
  global_info_reset(&info);
  node_release(&node);
  freeprob(env, &lp);
  group_close(&group);
  EXPECT_EQ(close(&env), 0);
  dlclose(lib);
  ZRVfreeprob(local, &model);
  ZRVcloseZARNO(&local);
}

// A slice paused at a one-tick horizon: the poll lets it go on with growing
// horizons until the solve ends, collects it (as the tree search would:
// the call freed, the status and objective read) and the objective is the
// published optimum.
struct Driven {
  // Borrowed, not owned: collect_driven frees the call and releases the node through this pointer,
  // so the slice must outlive the record.
  PollSlice *slice;
  void *lp;
  // A status of -1 means nothing was collected yet, so a solve that never reports fails the final
  // check for 101 or 102.
  int status = -1, collected = 0, dispatched = 0;
  double objective = 0;
};

// Ends a finished call in a fixed order: the call is freed first, then the status is read and, for
// a solved problem, the objective. A failure is returned to the poll as its status. Releasing the
// node marks the work as done; the tests' cycle loops run until slice.node is null.
int collect_driven(void *c, int32_t, int *status) {
  Driven *d = static_cast<Driven *>(c);
  Environment *env = d->slice->env;
  auto async_free = slot<int(void **)>(env, 65, 109);
  auto getstat = slot<int(Environment *, void *)>(env, 26, 147);
  auto getobjval = slot<int(Environment *, void *, double *)>(env, 26, 121);
  if (const int st = async_free(&d->slice->call)) return st;
  d->status = *status = getstat(env, d->lp);
  d->collected += 1;
  // Both count as solved: the ramp-up cases use 101 where the bound meets the incumbent and 102
  // where it is within the relative gap. With another status the node stays, and the next cycle
  // resumes the solve.
  if (*status == 101 || *status == 102) {
    if (const int st = getobjval(env, d->lp, &d->objective)) return st;
    node_release(&d->slice->node);
  }
  return 0;
}

TEST(RemoteSolver, PollDrivesAPausedSolveToTheOptimum) {
  const std::string rel = miplib3_file("lseu");
  if (!test_data_has(rel)) GTEST_SKIP() << test_data_missing(rel);
  void *lib = dlopen(REMOTE_LIB, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto *open = reinterpret_cast<OpenRemoteFn *>(dlsym(lib, "ZRVopenZARNOremote"));
  int st = 0;
  ZRVENVptr local = ZRVopenZARNO(&st);
  ZRVLPptr model = ZRVcreateprob(local, &st, "lseu");
  ASSERT_EQ(ZRVreadcopyprob(local, model, data_path(rel).c_str(), nullptr), 0);
  const std::string sav = test_tmp_path("lseu.sav.gz");
  ASSERT_EQ(ZRVwriteprob(local, model, sav.c_str(), nullptr), 0);
  std::ifstream f(sav, std::ios::binary);
  const std::vector<char> image{std::istreambuf_iterator<char>(f), {}};

  const char *items[] = {"-timeout=60"};
  Environment *env = static_cast<Environment *>(open("processtransport", 1, items, &st));
  ASSERT_EQ(st, 0);
  ASSERT_NE(env, nullptr);
  auto createprob = slot<void *(Environment *, int *, const char *)>(env, 26, 46);
  auto freeprob = slot<int(Environment *, void **)>(env, 26, 72);
  auto set_int = slot<int(Environment *, int, int)>(env, 26, 199);
  auto group_open = slot<int(void **, int, Environment **)>(env, 107, 0);
  auto group_close = slot<int(void **)>(env, 107, 1);
  auto load_image = slot<int(void *, const char *, const void *, int64_t, int)>(env, 96, 0);
  auto set_horizon = slot<int(Environment *, int64_t, double)>(env, 24, 21);
  auto async_mipopt = slot<int(Environment *, void *, void **)>(env, 65, 108);
  auto close = slot<int(Environment **)>(env, 2, 32);
  ASSERT_EQ(set_int(env, ZRV_PARAM_THREADS, 1), 0);
  ASSERT_EQ(set_int(env, ZRV_PARAM_MIPDISPLAY, 0), 0);
  // Deterministic (tick horizons) and opportunistic (seconds) slices.
  for (const int32_t wallclock : {0, 1}) {
    SCOPED_TRACE(wallclock);
    // Each mode gets its own problem and ships the image again, so the second mode starts from an
    // unsolved model and not from the first mode's result.
    void *lp = createprob(env, &st, "DISTMIP");
    void *group = nullptr;
    ASSERT_EQ(group_open(&group, 1, &env), 0);
    ASSERT_EQ(load_image(group, "distmip.sav.gz", image.data(), int64_t(image.size()), 0), 0);

    PollSlice slice{};
    slice.env = env;
    slice.baseline = 1e75;
    ASSERT_EQ(dist_node_create(0, 0, 0, &slice.node), 0);
    PollSlice *slices[] = {&slice};
    Driven d{&slice, lp};
    PollRun run{.nsolvers = 1,
                .slices = slices,
                .objsen = 1,
                .wallclock = wallclock,
                .terminate = nullptr,
                .solver_failed = 0,
                .status = 0,
                .idle_no_work = 0,
                .idle_after_interrupt = 0,
                .actions = {.context = &d,
                            .collect = &collect_driven,
                            .harvest = [](void *, int32_t) { return 0; },
                            .dispatch = [](void *c, int32_t, int *started) {
                              // Counted to show when the poll offers work: slices that stop before
                              // the solve is finished must not lead here, so the total expected
                              // after all cycles is 1.
                              ++static_cast<Driven *>(c)->dispatched;
                              *started = 0;
                              return 0;
                            },
                            .seconds = nullptr,
                            .sleep = nullptr}};
    // Cycles as the tree search runs them on one solver: a slice from a
    // one-tick (or 20 ms) horizon, polled; a slice that stopped (an
    // improvement ends it at once) resumes in the next cycle where it stopped.
    const int64_t first_ticks = wallclock ? INT64_MAX : int64_t(1) << 20;
    // Only one of the two budgets can run out in practice. Tick mode starts at 2^20, one tick,
    // with 1e75 seconds; wall-clock mode starts at 0.02 seconds with the largest tick count.
    const double first_seconds = wallclock ? 0.02 : 1e75;
    int cycles = 0, grown = 0;
    // The limit of 500 cycles turns a solve that never ends into a failed status check instead of
    // a hang.
    for (; slice.node && cycles < 500; ++cycles) {
      // Has to come before set_horizon, which sends the worker the budgets this call has just put
      // into the slice.
      poll_start_horizon(&slice, first_ticks, first_seconds);
      ASSERT_EQ(set_horizon(env, slice.tick_budget, slice.time_budget), 0);
      ASSERT_EQ(async_mipopt(env, lp, &slice.call), 0);
      // Cleared for each cycle, before the poll, so that what an earlier slice reported is not
      // taken for news of this one.
      slice.improvements = slice.finished_solves = 0;
      ASSERT_EQ(distmip_poll(&run), 0);
      ASSERT_EQ(slice.call, nullptr) << "every slice is collected in its poll";
      // Adds 1 for a cycle in which the poll raised the budget of the current mode above its
      // starting value. In tick mode, a slice that ends with 2^21 counts and one that ends with
      // 2^20 does not.
      grown += wallclock ? slice.time_budget > first_seconds : slice.tick_budget > first_ticks;
    }
    EXPECT_TRUE(d.status == 101 || d.status == 102) << d.status;
    EXPECT_NEAR(d.objective, miplib3_optimum("lseu"), 1e-6 * 1120);
    // Where seconds pause a slice depends on the machine: only the tick
    // mode's pauses are certain.
    if (!wallclock) {
      EXPECT_GT(grown, 0) << "some slice paused and went on with a larger horizon";
      EXPECT_GT(slice.recorded_progress, 0) << "pauses report the nodes done";
    }
    EXPECT_EQ(d.dispatched, 1) << "the finished slice is offered a next node";
    node_release(&slice.node);
    freeprob(env, &lp);
    group_close(&group);
  }
  EXPECT_EQ(close(&env), 0);
  dlclose(lib);
  ZRVfreeprob(local, &model);
  ZRVcloseZARNO(&local);
}

// Two remote solvers polled together, cycle after cycle, in the
// deterministic mode: the trace of every decision (each slice's horizon,
// progress and status after each poll) is the same in two runs, whichever
// reply arrives first.
struct Pair {
  // Nothing in this type releases what it holds. Its users close the group, free the problems and
  // close the environments before they close the library, whose code those calls run.
  void *lib = nullptr;
  Environment *envs[2] = {nullptr, nullptr};
  void *lps[2] = {nullptr, nullptr};
  void *group = nullptr;
};

// Starts two new workers on every call, so a second run inherits nothing from the first. It checks
// with EXPECT throughout, because ASSERT can be used only in functions that return void.
std::vector<std::string> polled_trace(const std::vector<char> &image) {
  std::vector<std::string> trace;
  Pair p;
  p.lib = dlopen(REMOTE_LIB, RTLD_NOW | RTLD_LOCAL);
  auto *open = reinterpret_cast<OpenRemoteFn *>(dlsym(p.lib, "ZRVopenZARNOremote"));
  const char *items[] = {"-timeout=60"};
  int st = 0;
  for (auto &e : p.envs) {
    e = static_cast<Environment *>(open("processtransport", 1, items, &st));
    EXPECT_EQ(st, 0);
  }
  // The functions are looked up in the first solver's root and then called for both, which relies
  // on both environments coming from the same opener.
  Environment *env = p.envs[0];
  auto createprob = slot<void *(Environment *, int *, const char *)>(env, 26, 46);
  auto set_int = slot<int(Environment *, int, int)>(env, 26, 199);
  auto group_open = slot<int(void **, int, Environment **)>(env, 107, 0);
  auto group_close = slot<int(void **)>(env, 107, 1);
  auto load_image = slot<int(void *, const char *, const void *, int64_t, int)>(env, 96, 0);
  auto set_horizon = slot<int(Environment *, int64_t, double)>(env, 24, 21);
  auto async_mipopt = slot<int(Environment *, void *, void **)>(env, 65, 108);
  auto freeprob = slot<int(Environment *, void **)>(env, 26, 72);
  auto close = slot<int(Environment **)>(env, 2, 32);
  for (int i = 0; i < 2; ++i) p.lps[i] = createprob(p.envs[i], &st, "DISTMIP");
  EXPECT_EQ(group_open(&p.group, 2, p.envs), 0);
  // One call on the group ships the model to both solvers; the settings after it are made per
  // environment because the seeds differ, 7 and 8.
  EXPECT_EQ(load_image(p.group, "distmip.sav.gz", image.data(), int64_t(image.size()), 0), 0);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(set_int(p.envs[i], ZRV_PARAM_THREADS, 1), 0);
    EXPECT_EQ(set_int(p.envs[i], ZRV_PARAM_MIPDISPLAY, 0), 0);
    EXPECT_EQ(set_int(p.envs[i], ZRV_PARAM_RANDOMSEED, 7 + i), 0);  // two different searches
  }
  PollSlice slice[2]{};
  Driven d[2] = {{&slice[0], p.lps[0]}, {&slice[1], p.lps[1]}};
  PollSlice *slices[] = {&slice[0], &slice[1]};
  for (int i = 0; i < 2; ++i) {
    slice[i].env = p.envs[i];
    // The callbacks receive a solver's number and use it to pick their Driven record, so the index
    // must match the position in slices and in d.
    slice[i].index = i;
    slice[i].baseline = 1e75;
    EXPECT_EQ(dist_node_create(0, 0, 0, &slice[i].node), 0);
  }
  // The poll has a single context pointer for all solvers, so this wraps the array and lets each
  // callback choose its own record by number.
  struct Both {
    Driven *d;
  } both{d};
  PollRun run{.nsolvers = 2,
              .slices = slices,
              .objsen = 1,
              .wallclock = 0,
              .terminate = nullptr,
              .solver_failed = 0,
              .status = 0,
              .idle_no_work = 0,
              .idle_after_interrupt = 0,
              .actions = {.context = &both,
                          .collect = [](void *c, int32_t i, int *s) {
                            return collect_driven(&static_cast<Both *>(c)->d[i], i, s);
                          },
                          .harvest = [](void *, int32_t) { return 0; },
                          .dispatch = [](void *c, int32_t i, int *started) {
                            ++static_cast<Both *>(c)->d[i].dispatched;
                            *started = 0;
                            return 0;
                          },
                          .seconds = nullptr,
                          .sleep = nullptr}};
  for (int cycle = 0; (slice[0].node || slice[1].node) && cycle < 500; ++cycle) {
    for (int i = 0; i < 2; ++i) {
      // A solver that has finished sits out the remaining cycles. Its slice and record no longer
      // change, so its part of the trace repeats the final values while the other goes on.
      if (!slice[i].node) continue;
      poll_start_horizon(&slice[i], int64_t(1) << 20, 1e75);
      EXPECT_EQ(set_horizon(p.envs[i], slice[i].tick_budget, slice[i].time_budget), 0);
      EXPECT_EQ(async_mipopt(p.envs[i], p.lps[i], &slice[i].call), 0);
      slice[i].improvements = slice[i].finished_solves = 0;
    }
    EXPECT_EQ(distmip_poll(&run), 0);
    // One line per cycle: its number, then for each solver the tick horizon, nodes done, status
    // and improvements. Times and the order of arrival are left out, since those may differ
    // between two correct runs.
    std::string line = std::to_string(cycle);
    for (int i = 0; i < 2; ++i)
      line += " | " + std::to_string(slice[i].tick_budget) + " " + std::to_string(slice[i].progress_nodes) + " " +
              std::to_string(d[i].status) + " " + std::to_string(slice[i].improvements);
    trace.push_back(line);
  }
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(d[i].status == 101 || d[i].status == 102) << d[i].status;
    EXPECT_NEAR(d[i].objective, 1120, 1e-6 * 1120);
    node_release(&slice[i].node);
  }
  group_close(&p.group);
  for (int i = 1; i >= 0; --i) {
    freeprob(p.envs[i], &p.lps[i]);
    close(&p.envs[i]);
  }
  dlclose(p.lib);
  return trace;
}

TEST(RemoteSolver, PolledDecisionsRepeatExactly) {
  const std::string rel = miplib3_file("lseu");
  if (!test_data_has(rel)) GTEST_SKIP() << test_data_missing(rel);
  int st = 0;
  ZRVENVptr local = ZRVopenZARNO(&st);
  ZRVLPptr model = ZRVcreateprob(local, &st, "lseu");
  ASSERT_EQ(ZRVreadcopyprob(local, model, data_path(rel).c_str(), nullptr), 0);
  const std::string sav = test_tmp_path("lseu.sav.gz");
  ASSERT_EQ(ZRVwriteprob(local, model, sav.c_str(), nullptr), 0);
  std::ifstream f(sav, std::ios::binary);
  const std::vector<char> image{std::istreambuf_iterator<char>(f), {}};
  const auto first = polled_trace(image);
  const auto second = polled_trace(image);
  // Requires at least two cycles, because a single line would say little about decisions that
  // build on earlier ones.
  EXPECT_GT(first.size(), 1u);
  EXPECT_EQ(first, second);
  ZRVfreeprob(local, &model);
  ZRVcloseZARNO(&local);
}

// One of two workers killed while both slices run: the poll ends with the
// transport's error, and the other solver still answers. Its slice is
// interrupted and freed, and both solvers close with every worker reaped.
TEST(RemoteSolver, KilledWorkerLeavesTheOtherToClose) {
  const std::string rel = miplib3_file("lseu");
  if (!test_data_has(rel)) GTEST_SKIP() << test_data_missing(rel);
  int st = 0;
  ZRVENVptr local = ZRVopenZARNO(&st);
  ZRVLPptr model = ZRVcreateprob(local, &st, "lseu");
  ASSERT_EQ(ZRVreadcopyprob(local, model, data_path(rel).c_str(), nullptr), 0);
  const std::string sav = test_tmp_path("lseu.sav.gz");
  ASSERT_EQ(ZRVwriteprob(local, model, sav.c_str(), nullptr), 0);
  std::ifstream f(sav, std::ios::binary);
  const std::vector<char> image{std::istreambuf_iterator<char>(f), {}};

  Pair p;
  p.lib = dlopen(REMOTE_LIB, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(p.lib, nullptr) << dlerror();
  auto *open = reinterpret_cast<OpenRemoteFn *>(dlsym(p.lib, "ZRVopenZARNOremote"));
  pid_t pids[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    // Each worker has a file of its own, so the id read after opening solver i belongs to that
    // solver and pids[1] is known to be the one behind envs[1].
    const std::string pidfile = test_tmp_path("worker" + std::to_string(i) + ".pid");
    unlink(pidfile.c_str());
    const std::string item = "--pid-file=" + pidfile;
    const char *items[] = {"-timeout=20", item.c_str()};
    p.envs[i] = static_cast<Environment *>(open("processtransport", 2, items, &st));
    ASSERT_EQ(st, 0);
    pids[i] = pid_t(read_when_written(pidfile, 10));
    ASSERT_GT(pids[i], 0);
  }
  Environment *env = p.envs[0];
  auto createprob = slot<void *(Environment *, int *, const char *)>(env, 26, 46);
  auto freeprob = slot<int(Environment *, void **)>(env, 26, 72);
  auto group_open = slot<int(void **, int, Environment **)>(env, 107, 0);
  auto group_close = slot<int(void **)>(env, 107, 1);
  auto load_image = slot<int(void *, const char *, const void *, int64_t, int)>(env, 96, 0);
  auto set_int = slot<int(void *, int, int)>(env, 98, 51);
  auto set_horizon = slot<int(Environment *, int64_t, double)>(env, 24, 21);
  auto async_mipopt = slot<int(Environment *, void *, void **)>(env, 65, 108);
  auto async_free = slot<int(void **)>(env, 65, 109);
  auto close = slot<int(Environment **)>(env, 2, 32);
  for (int i = 0; i < 2; ++i) p.lps[i] = createprob(p.envs[i], &st, "DISTMIP");
  ASSERT_EQ(group_open(&p.group, 2, p.envs), 0);
  // One call on the group sets the thread count for both solvers.
  ASSERT_EQ(set_int(p.group, ZRV_PARAM_THREADS, 1), 0);
  ASSERT_EQ(load_image(p.group, "distmip.sav.gz", image.data(), int64_t(image.size()), 0), 0);
  PollSlice slice[2]{};
  PollSlice *slices[] = {&slice[0], &slice[1]};
  for (int i = 0; i < 2; ++i) {
    slice[i].env = p.envs[i];
    slice[i].index = i;
    poll_start_horizon(&slice[i], int64_t(1) << 60, 1e75);
    ASSERT_EQ(set_horizon(p.envs[i], slice[i].tick_budget, slice[i].time_budget), 0);
    ASSERT_EQ(async_mipopt(p.envs[i], p.lps[i], &slice[i].call), 0);
    ASSERT_EQ(dist_node_create(0, 0, 0, &slice[i].node), 0);
  }
  // The second worker is the one to die. The functions used from here on were looked up in the
  // first solver's root, which stays alive.
  ASSERT_EQ(kill(pids[1], SIGKILL), 0);
  Stubs stubs;
  PollRun run{.nsolvers = 2,
              .slices = slices,
              .objsen = 1,
              .wallclock = 0,
              .terminate = nullptr,
              .solver_failed = 0,
              .status = 0,
              .idle_no_work = 0,
              .idle_after_interrupt = 0,
              .actions = {.context = &stubs,
                          .collect = [](void *c, int32_t, int *s) {
                            ++static_cast<Stubs *>(c)->collected;
                            *s = 0;
                            return 0;
                          },
                          .harvest = [](void *c, int32_t) { return ++static_cast<Stubs *>(c)->harvested, 0; },
                          .dispatch = [](void *, int32_t, int *started) { return *started = 0, 0; },
                          .seconds = nullptr,
                          .sleep = nullptr}};
  EXPECT_EQ(distmip_poll(&run), ZRVERR_PROTOCOL);
  // The living solver: its call is interrupted and freed as the run's
  // clean-up does, and its problem freed.
  EXPECT_EQ(remote_calls::async_interrupt(p.envs[0], slice[0].call), 0);
  EXPECT_EQ(async_free(&slice[0].call), 0);
  EXPECT_EQ(freeprob(p.envs[0], &p.lps[0]), 0);
  EXPECT_NE(async_free(&slice[1].call), 0) << "the dead one answers with an error";
  group_close(&p.group);
  for (int i = 1; i >= 0; --i) {
    // The first solver's problem was already freed above; the check leaves out a problem whose
    // pointer has been cleared. Statuses are not checked in this loop because one of the two peers
    // is dead.
    if (p.lps[i]) freeprob(p.envs[i], &p.lps[i]);
    close(&p.envs[i]);
    node_release(&slice[i].node);
  }
  // Both workers were started by the transport, so the test does not wait for them itself: ESRCH
  // for each shows that closing the solvers did, for the killed worker as well as for the living
  // one.
  for (pid_t pid : pids) EXPECT_TRUE(kill(pid, 0) != 0 && errno == ESRCH) << "every worker was reaped";
  dlclose(p.lib);
  ZRVfreeprob(local, &model);
  ZRVcloseZARNO(&local);
}

}  // namespace
