// zarno-worker: one remote solver. It serves the requests of one master over
// one link with one environment of the library, built only on the library's
// public interface. A MIP solve started asynchronously runs in a solve
// thread while this thread goes on answering requests; the solve pauses in
// the pause callback when it reaches its horizon and waits there until the
// master resumes or finishes it. The worker ends when the master closes the
// link, sends the close request, or sends anything malformed (the reply is
// then 1812 and the link is closed).
#include <fcntl.h>
#include <unistd.h>

#include <cmath>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "remote/mpi_module.h"
#include "remote/ops.h"
#include "remote/tls.h"
#include "remote/wire.h"

namespace {

using wire::Reader;
using wire::Writer;

double now_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Worker;

// One asynchronous MIP solve.
struct AsyncSolve {
  Worker *worker = nullptr;
  int32_t id = 0;
  ZRVLPptr lp = nullptr;
  std::thread thread;
  std::mutex mu;
  std::condition_variable cv;
  int32_t state = wire::ASYNC_RUNNING;
  bool finish = false;  // end the solve at its next pause check
  bool joined = false;
  int result = 0;       // what the optimizer answered
  int64_t horizon_ticks = INT64_MAX;
  double horizon_seconds = 1e75;
  double start = 0;
  int terminate = 0;  // the terminate flag the solve polls
};

struct Worker {
  wire::Link *link = nullptr;
  std::mutex send_mu;  // replies and log frames come from several threads
  ZRVENVptr env = nullptr;
  struct Prob {
    ZRVLPptr lp;
    std::string name;
  };
  std::vector<Prob> probs;  // id = index + 1; a freed problem leaves a null entry
  std::map<int32_t, std::unique_ptr<AsyncSolve>> solves;
  int32_t next_solve = 1;
  int64_t horizon_ticks = INT64_MAX;
  double horizon_seconds = 1e75;
  ZRVCHANNELptr channels[wire::CHANNEL_COUNT] = {};
  bool forwarding[wire::CHANNEL_COUNT] = {};
  int32_t channel_ids[wire::CHANNEL_COUNT] = {0, 1, 2, 3};
  bool session_ends_at_close = true;  // false for a rank of an MPI job
};

Worker g_worker;

void send(uint16_t kind, uint32_t call, const std::vector<unsigned char> &payload) {
  std::lock_guard<std::mutex> lock(g_worker.send_mu);
  if (wire::send_frame(g_worker.link, kind, call, payload)) _exit(0);  // the master is gone
}

// A message of a forwarded channel goes to the master as a log frame.
void forward_message(void *handle, const char *text) {
  Writer w;
  w.i32(*static_cast<int32_t *>(handle));
  w.str(text);
  send(wire::LOG, 0, w.take());
}

// Blocks the solve while it is paused; nonzero ends it. The counter is the
// run's own (raw ticks since this solve began), so a horizon counts the
// ticks of its solve, as do the seconds.
int pause_check(ZRVENVptr, ZRVLPptr *, ZRVINT64 counter, void *handle) {
  auto *a = static_cast<AsyncSolve *>(handle);
  std::unique_lock<std::mutex> lock(a->mu);
  if (a->finish) return 1;
  if (counter < a->horizon_ticks && now_seconds() - a->start < a->horizon_seconds) return 0;
  a->state = wire::ASYNC_PAUSED;
  a->cv.notify_all();
  a->cv.wait(lock, [a] { return a->state != wire::ASYNC_PAUSED || a->finish; });
  return a->finish ? 1 : 0;
}

void solve_main(AsyncSolve *a) {
  int st = ZRVmipopt(g_worker.env, a->lp);
  ZRVEsetpausecallbackfunc(g_worker.env, nullptr, nullptr);
  ZRVsetterminate(g_worker.env, nullptr);
  std::lock_guard<std::mutex> lock(a->mu);
  a->result = st;
  a->state = wire::ASYNC_ENDED;
  a->cv.notify_all();
}

// Ends a solve (at once when paused, at its next check when running) and
// waits for its thread.
int end_solve(AsyncSolve *a) {
  {
    std::lock_guard<std::mutex> lock(a->mu);
    if (a->state != wire::ASYNC_ENDED) a->finish = true;
    a->cv.notify_all();
  }
  if (!a->joined) {
    a->thread.join();
    a->joined = true;
  }
  return a->result;
}

// True while a solve of the environment (of problem lp, when given) has not
// ended: paused counts, its thread still holds the run.
bool solve_runs(ZRVLPptr lp = nullptr) {
  for (auto &s : g_worker.solves) {
    AsyncSolve *a = s.second.get();
    if (lp && a->lp != lp) continue;
    std::lock_guard<std::mutex> lock(a->mu);
    if (a->state != wire::ASYNC_ENDED) return true;
  }
  return false;
}

[[noreturn]] void protocol_failure(uint32_t call) {
  Writer w;
  w.i32(wire::PROTOCOL);
  std::lock_guard<std::mutex> lock(g_worker.send_mu);
  wire::send_frame(g_worker.link, wire::REPLY, call, w.take());
  g_worker.link->shutdown();
  _exit(3);
}

// Looks up a problem id; an id the master never got is a protocol failure.
ZRVLPptr problem(int32_t id, uint32_t call) {
  if (id < 1 || static_cast<size_t>(id) > g_worker.probs.size() || !g_worker.probs[id - 1].lp) protocol_failure(call);
  return g_worker.probs[id - 1].lp;
}

AsyncSolve *solve_of(int32_t id, uint32_t call) {
  auto it = g_worker.solves.find(id);
  if (it == g_worker.solves.end()) protocol_failure(call);
  return it->second.get();
}

// The problem an image or an objective constant of the group goes to: the
// newest live one named "DISTMIP".
ZRVLPptr group_problem() {
  for (size_t i = g_worker.probs.size(); i-- > 0;)
    if (g_worker.probs[i].lp && g_worker.probs[i].name == "DISTMIP") return g_worker.probs[i].lp;
  return nullptr;
}

// Sends a reply: the status, then the outputs (with status 0, or with 1207
// for a sized request, where the surpluses are the answer).
void reply(uint32_t call, int st, Writer *out, Writer *val, bool sized = false) {
  out->i32(st);
  std::vector<unsigned char> payload = out->take();
  if (!st || (sized && st == 1207)) {
    std::vector<unsigned char> v = val->take();
    payload.insert(payload.end(), v.begin(), v.end());
  }
  send(wire::REPLY, call, payload);
}

// A parameter change while a solve runs (or is paused) is refused: the run
// read its settings when it began, and a change now would only take effect
// in a later solve the master did not ask for with it. The environment keeps
// its values and the worker goes on serving.
constexpr int kBusy = 1811;

// Serves one request; the reply is the status and, when it is 0, the outputs.
void serve(const wire::Frame &f) {
  ZRVENVptr env = g_worker.env;
  Reader r(f.payload);
  const int32_t op = r.i32();
  Writer out;
  Writer val;  // outputs, sent only with status 0
  int st = 0;
  auto need_done = [&] {
    if (!r.done()) protocol_failure(f.call);
  };
  switch (op) {
    case wire::OP_HELLO:
      need_done();
      val.i64(static_cast<int64_t>(getpid()));
      break;
    case wire::OP_CLOSE: {
      need_done();
      for (auto &s : g_worker.solves) end_solve(s.second.get());
      if (g_worker.session_ends_at_close) {
        Writer w;
        w.i32(0);
        send(wire::REPLY, f.call, w.take());
        _exit(0);
      }
      // A rank of a job serves the next master session until it is told to
      // end: everything of this session goes.
      g_worker.solves.clear();
      for (auto &p : g_worker.probs)
        if (p.lp) ZRVfreeprob(env, &p.lp);
      g_worker.probs.clear();
      for (int ch = 0; ch < wire::CHANNEL_COUNT; ++ch)
        if (g_worker.forwarding[ch])
          ZRVdelfuncdest(env, g_worker.channels[ch], &g_worker.channel_ids[ch], forward_message);
      std::fill(std::begin(g_worker.forwarding), std::end(g_worker.forwarding), false);
      g_worker.horizon_ticks = INT64_MAX;
      g_worker.horizon_seconds = 1e75;
      ZRVsetdefaults(env);
      break;
    }
    case wire::OP_SET_INT: {
      int32_t n = r.i32(), v = r.i32();
      need_done();
      st = solve_runs() ? kBusy : ZRVsetintparam(env, n, v);
      break;
    }
    case wire::OP_SET_LONG: {
      int32_t n = r.i32();
      int64_t v = r.i64();
      need_done();
      st = solve_runs() ? kBusy : ZRVsetlongparam(env, n, v);
      break;
    }
    case wire::OP_SET_DBL: {
      int32_t n = r.i32();
      double v = r.f64();
      need_done();
      st = solve_runs() ? kBusy : ZRVsetdblparam(env, n, v);
      break;
    }
    case wire::OP_SET_STR: {
      int32_t n = r.i32();
      std::string v;
      if (!r.str(&v)) protocol_failure(f.call);
      need_done();
      st = solve_runs() ? kBusy : ZRVsetstrparam(env, n, v.c_str());
      break;
    }
    case wire::OP_SET_DEFAULTS:
      need_done();
      st = solve_runs() ? kBusy : ZRVsetdefaults(env);
      break;
    case wire::OP_GET_INT: {
      int32_t n = r.i32();
      need_done();
      int v = 0;
      st = ZRVgetintparam(env, n, &v);
      val.i32(v);
      break;
    }
    case wire::OP_GET_LONG: {
      int32_t n = r.i32();
      need_done();
      ZRVINT64 v = 0;
      st = ZRVgetlongparam(env, n, &v);
      val.i64(v);
      break;
    }
    case wire::OP_GET_DBL: {
      int32_t n = r.i32();
      need_done();
      double v = 0;
      st = ZRVgetdblparam(env, n, &v);
      val.f64(v);
      break;
    }
    case wire::OP_CREATEPROB: {
      std::string name;
      if (!r.str(&name)) protocol_failure(f.call);
      need_done();
      ZRVLPptr lp = ZRVcreateprob(env, &st, name.c_str());
      if (lp && !st) {
        g_worker.probs.push_back({lp, name});
        val.i32(static_cast<int32_t>(g_worker.probs.size()));
      } else if (!st) {
        st = 1001;
      }
      break;
    }
    case wire::OP_FREEPROB: {
      int32_t id = r.i32();
      need_done();
      ZRVLPptr lp = problem(id, f.call);
      if (solve_runs(lp)) st = 1811;  // a solve still runs on it
      if (!st) st = ZRVfreeprob(env, &lp);
      if (!st) g_worker.probs[id - 1].lp = nullptr;
      break;
    }
    case wire::OP_LOAD_IMAGE: {
      std::string name;
      std::vector<unsigned char> bytes;
      if (!r.str(&name) || !r.bytes(&bytes)) protocol_failure(f.call);
      need_done();
      ZRVLPptr lp = group_problem();
      // The name only selects the format: the image is read from memory.
      st = lp ? ZRVEreadcopyprob(env, lp, name.c_str(), bytes.data(), static_cast<ZRVINT64>(bytes.size()), nullptr)
              : 1009;
      break;
    }
    case wire::OP_SET_OBJOFFSET: {
      double v = r.f64();
      need_done();
      ZRVLPptr lp = group_problem();
      st = lp ? ZRVchgobjoffset(env, lp, v) : 1009;
      break;
    }
    case wire::OP_GET_NUMROWS:
    case wire::OP_GET_NUMCOLS:
    case wire::OP_GET_STAT:
    case wire::OP_GET_NODECNT:
    case wire::OP_GET_NODELEFTCNT:
    case wire::OP_GET_MIPITCNT: {
      ZRVLPptr lp = problem(r.i32(), f.call);
      need_done();
      int64_t v = 0;
      if (op == wire::OP_GET_NUMROWS) v = ZRVgetnumrows(env, lp);
      if (op == wire::OP_GET_NUMCOLS) v = ZRVgetnumcols(env, lp);
      if (op == wire::OP_GET_STAT) v = ZRVgetstat(env, lp);
      if (op == wire::OP_GET_NODECNT) v = ZRVLgetnodecnt(env, lp);
      if (op == wire::OP_GET_NODELEFTCNT) v = ZRVLgetnodeleftcnt(env, lp);
      if (op == wire::OP_GET_MIPITCNT) v = ZRVLgetmipitcnt(env, lp);
      val.i64(v);
      break;
    }
    case wire::OP_DELROWS: {
      ZRVLPptr lp = problem(r.i32(), f.call);
      int32_t b = r.i32(), e = r.i32();
      need_done();
      st = ZRVdelrows(env, lp, b, e);
      break;
    }
    case wire::OP_CHGBDS: {
      ZRVLPptr lp = problem(r.i32(), f.call);
      std::vector<int32_t> ind;
      std::vector<unsigned char> lu;
      std::vector<double> bd;
      if (!r.i32s(&ind) || !r.bytes(&lu) || !r.f64s(&bd) || lu.size() != ind.size() || bd.size() != ind.size())
        protocol_failure(f.call);
      need_done();
      st = ZRVchgbds(env, lp, static_cast<int>(ind.size()), ind.data(), reinterpret_cast<char *>(lu.data()),
                     bd.data());
      break;
    }
    case wire::OP_ADDROWS: {
      ZRVLPptr lp = problem(r.i32(), f.call);
      int32_t ccnt = r.i32();
      std::vector<double> rhs, val_;
      std::vector<unsigned char> sense;
      std::vector<int64_t> beg;
      std::vector<int32_t> ind;
      if (!r.f64s(&rhs) || !r.bytes(&sense) || !r.i64s(&beg) || !r.i32s(&ind) || !r.f64s(&val_) ||
          sense.size() != rhs.size() || beg.size() != rhs.size() || val_.size() != ind.size())
        protocol_failure(f.call);
      need_done();
      st = ZRVLaddrows(env, lp, ccnt, static_cast<int>(rhs.size()), static_cast<ZRVINT64>(ind.size()), rhs.data(),
                       reinterpret_cast<char *>(sense.data()), reinterpret_cast<ZRVINT64 *>(beg.data()), ind.data(),
                       val_.data(), nullptr, nullptr);
      break;
    }
    case wire::OP_GET_DETTIME: {
      need_done();
      double v = 0;
      st = ZRVgetdettime(env, &v);
      val.f64(v);
      break;
    }
    case wire::OP_GET_X: {
      ZRVLPptr lp = problem(r.i32(), f.call);
      int32_t b = r.i32(), e = r.i32();
      need_done();
      const int n = ZRVgetnumcols(env, lp);
      if (b < 0 || e < b || e >= n) {
        st = 1200;  // index out of range
        break;
      }
      std::vector<double> x(static_cast<size_t>(e - b + 1));
      st = ZRVgetx(env, lp, x.data(), b, e);
      val.f64s(x.data(), static_cast<int64_t>(x.size()));
      break;
    }
    case wire::OP_GET_OBJVAL:
    case wire::OP_GET_BESTOBJVAL:
    case wire::OP_GET_CUTOFF: {
      ZRVLPptr lp = problem(r.i32(), f.call);
      need_done();
      double v = 0;
      st = op == wire::OP_GET_OBJVAL ? ZRVgetobjval(env, lp, &v)
           : op == wire::OP_GET_BESTOBJVAL ? ZRVgetbestobjval(env, lp, &v)
                                           : ZRVgetcutoff(env, lp, &v);
      val.f64(v);
      break;
    }
    case wire::OP_SOLNINFO: {
      ZRVLPptr lp = problem(r.i32(), f.call);
      need_done();
      int a = 0, b = 0, c = 0, d = 0;
      st = ZRVsolninfo(env, lp, &a, &b, &c, &d);
      val.i32(a), val.i32(b), val.i32(c), val.i32(d);
      break;
    }
    case wire::OP_GET_ROOTTICKS: {
      ZRVLPptr lp = problem(r.i32(), f.call);
      need_done();
      double t = 0, s = 0;
      st = ZRVEgetrootticks(env, lp, &t, &s);
      val.f64(t), val.f64(s);
      break;
    }
    case wire::OP_MIPOPT: {
      ZRVLPptr lp = problem(r.i32(), f.call);
      need_done();
      st = ZRVmipopt(env, lp);
      break;
    }
    case wire::OP_FUNCDEST: {
      int32_t ch = r.i32(), on = r.i32();
      need_done();
      if (ch < 0 || ch >= wire::CHANNEL_COUNT) protocol_failure(f.call);
      ZRVCHANNELptr c = g_worker.channels[ch];
      if (on && !g_worker.forwarding[ch]) st = ZRVaddfuncdest(env, c, &g_worker.channel_ids[ch], forward_message);
      if (!on && g_worker.forwarding[ch]) st = ZRVdelfuncdest(env, c, &g_worker.channel_ids[ch], forward_message);
      if (!st) g_worker.forwarding[ch] = on != 0;
      break;
    }
    case wire::OP_SET_HORIZON: {
      int64_t t = r.i64();
      double s = r.f64();
      need_done();
      g_worker.horizon_ticks = t;
      g_worker.horizon_seconds = s;
      break;
    }
    case wire::OP_ASYNC_MIPOPT: {
      ZRVLPptr lp = problem(r.i32(), f.call);
      need_done();
      if (solve_runs()) {
        st = 1811;  // one solve at a time per environment
        break;
      }
      auto a = std::make_unique<AsyncSolve>();
      a->worker = &g_worker;
      a->id = g_worker.next_solve++;
      a->lp = lp;
      a->horizon_ticks = g_worker.horizon_ticks;
      a->horizon_seconds = g_worker.horizon_seconds;
      a->start = now_seconds();
      ZRVEsetpausecallbackfunc(env, pause_check, a.get());
      ZRVsetterminate(env, &a->terminate);
      a->thread = std::thread(solve_main, a.get());
      val.i32(a->id);
      g_worker.solves[a->id] = std::move(a);
      break;
    }
    case wire::OP_ASYNC_TEST: {
      AsyncSolve *a = solve_of(r.i32(), f.call);
      need_done();
      std::lock_guard<std::mutex> lock(a->mu);
      val.i32(a->state);
      break;
    }
    case wire::OP_ASYNC_INTERRUPT: {
      AsyncSolve *a = solve_of(r.i32(), f.call);
      need_done();
      std::lock_guard<std::mutex> lock(a->mu);
      __atomic_store_n(&a->terminate, 1, __ATOMIC_RELAXED);
      if (a->state == wire::ASYNC_PAUSED) a->finish = true;
      a->cv.notify_all();
      break;
    }
    case wire::OP_ASYNC_FREE: {
      const int32_t id = r.i32();
      AsyncSolve *a = solve_of(id, f.call);
      need_done();
      st = end_solve(a);
      g_worker.solves.erase(id);
      break;
    }
    case wire::OP_RESUME: {
      AsyncSolve *a = solve_of(r.i32(), f.call);
      int64_t t = r.i64();
      double s = r.f64();
      need_done();
      std::lock_guard<std::mutex> lock(a->mu);
      if (a->state != wire::ASYNC_PAUSED) {
        st = 1811;
        break;
      }
      a->horizon_ticks = t;
      a->horizon_seconds = s;
      a->state = wire::ASYNC_RUNNING;
      a->cv.notify_all();
      break;
    }
    case wire::OP_LOWER_HORIZON: {
      // A running solve pauses at the lower horizon at its next check (at
      // once when it has passed it); a paused or ended one keeps it for its
      // next resumption. A higher value changes nothing.
      AsyncSolve *a = solve_of(r.i32(), f.call);
      int64_t t = r.i64();
      double s = r.f64();
      need_done();
      std::lock_guard<std::mutex> lock(a->mu);
      if (t < a->horizon_ticks) a->horizon_ticks = t;
      if (s < a->horizon_seconds) a->horizon_seconds = s;
      break;
    }
    case wire::OP_SET_OBJBOUND: {
      AsyncSolve *a = solve_of(r.i32(), f.call);
      double v = r.f64();
      need_done();
      std::lock_guard<std::mutex> lock(a->mu);
      if (a->state != wire::ASYNC_PAUSED) {
        st = 1811;
        break;
      }
      ZRVLPptr lp = a->lp;
      st = ZRVEasyncprogressinject(env, &lp, v);
      break;
    }
    case wire::OP_PROGRESS: {
      AsyncSolve *a = solve_of(r.i32(), f.call);
      const int64_t capacity = r.i64();
      need_done();
      std::lock_guard<std::mutex> lock(a->mu);
      if (a->state != wire::ASYNC_PAUSED) {
        st = 1811;
        break;
      }
      ZRVLPptr lp = a->lp;
      const int n = ZRVgetnumcols(env, lp);
      std::vector<double> x(static_cast<size_t>(n > 0 ? n : 1));
      AsyncMipProgress p{};
      p.x = x.data();
      st = ZRVEgetasyncmipprogress(env, &lp, n, &p, 1e300);
      if (st == 1217) st = 0;  // no incumbent yet: no vector
      if (st) break;
      // The search reports its incumbent and bound in minimisation form
      // already (the objective times its sense), as the master keeps them.
      const double inc = p.x_copied > 0 && std::abs(p.incumbent) < 1e75 ? p.incumbent : 1e75;
      const double bound = std::abs(p.best_bound) < 1e75 ? p.best_bound : -1e75;
      // The vector travels whole or not at all, and never more than the
      // master has room for.
      int64_t delivered = p.x_copied == n && n <= capacity ? n : 0;
      val.i64(p.nodes);
      val.i32(p.nodes_left > 0 ? 1 : 0);
      val.i64(p.nodes_left);
      val.f64(inc);
      val.f64(bound);
      val.i64(n);
      val.f64s(x.data(), delivered);
      break;
    }
    case wire::OP_GRAB_ACTIVE_CUTS: {
      ZRVLPptr lp = problem(r.i32(), f.call);
      const int64_t cut_space = r.i64(), nz_space = r.i64();
      need_done();
      // The sizes come from the library, not from the request: a first call
      // without room asks how much is needed.
      int cuts = 0, cut_surplus = 0;
      ZRVINT64 nz = 0, nz_surplus = 0;
      st = ZRVLEgrabactivecuts(env, lp, &cuts, &nz, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, &cut_surplus,
                               &nz_surplus);
      if (st && st != 1207) break;
      const int64_t need_cuts = -static_cast<int64_t>(cut_surplus), need_nz = -nz_surplus;
      if (need_cuts > cut_space || need_nz > nz_space) {
        st = 1207;
        val.i64(cut_space - need_cuts), val.i64(nz_space - need_nz);
        // With 1207 the surplus still travels: it is the answer.
        return reply(f.call, st, &out, &val, true);
      }
      std::vector<ZRVINT64> beg(static_cast<size_t>(need_cuts > 0 ? need_cuts : 1));
      std::vector<int> ind(static_cast<size_t>(need_nz > 0 ? need_nz : 1));
      std::vector<double> coef(ind.size()), rhs(beg.size());
      std::vector<char> sense(beg.size());
      st = ZRVLEgrabactivecuts(env, lp, &cuts, &nz, beg.data(), ind.data(), coef.data(), sense.data(), rhs.data(),
                               static_cast<int>(need_cuts), need_nz, &cut_surplus, &nz_surplus);
      if (st) break;
      val.i64s(reinterpret_cast<const int64_t *>(beg.data()), cuts);
      val.i32s(ind.data(), nz);
      val.f64s(coef.data(), nz);
      val.bytes(sense.data(), cuts);
      val.f64s(rhs.data(), cuts);
      break;
    }
    case wire::OP_GRAB_NODES: {
      ZRVLPptr lp = problem(r.i32(), f.call);
      const int64_t bound_space = r.i64(), cut_space = r.i64(), nz_space = r.i64(), max_nodes = r.i64();
      need_done();
      if (bound_space < 0 || cut_space < 0 || nz_space < 0 || max_nodes < 0) {
        st = 1003;
        break;
      }
      // Room from the library's own sizes: the nodes the tree can give,
      // then a call without room for the rest.
      const int64_t nodes = std::min<int64_t>(max_nodes, ZRVLgetnodeleftcnt(env, lp) + 1);
      std::vector<double> node_bounds(static_cast<size_t>(nodes > 0 ? nodes : 1));
      std::vector<ZRVINT64> node_bound_begins(node_bounds.size()), node_cut_begins(node_bounds.size());
      ZRVINT64 node_count = 0, bound_count = 0, cut_count = 0, nz = 0, bound_surplus = 0, cut_surplus = 0,
               nz_surplus = 0;
      st = ZRVLEgrabnodes(env, lp, &node_count, node_bounds.data(), &bound_count, node_bound_begins.data(), nullptr,
                          nullptr, nullptr, 0, &bound_surplus, &cut_count, node_cut_begins.data(), nullptr, nullptr,
                          0, &cut_surplus, &nz, nullptr, nullptr, nullptr, 0, &nz_surplus, nodes);
      if (st && st != 1207) break;
      const int64_t need_bounds = -bound_surplus, need_cuts = -cut_surplus, need_nz = -nz_surplus;
      if (st == 0) {
        // Nothing needed room: the nodes are taken already.
        val.i64(node_count);
        val.f64s(node_bounds.data(), node_count);
        val.i64s(reinterpret_cast<const int64_t *>(node_bound_begins.data()), node_count);
        val.i64s(reinterpret_cast<const int64_t *>(node_cut_begins.data()), node_count);
        val.i32s(nullptr, 0), val.f64s(nullptr, 0), val.bytes(nullptr, 0);
        val.f64s(nullptr, 0), val.bytes(nullptr, 0), val.i64s(nullptr, 0), val.i32s(nullptr, 0), val.f64s(nullptr, 0);
        break;
      }
      if (need_bounds > bound_space || need_cuts > cut_space || need_nz > nz_space) {
        st = 1207;
        val.i64(bound_space - need_bounds), val.i64(cut_space - need_cuts), val.i64(nz_space - need_nz);
        return reply(f.call, st, &out, &val, true);
      }
      // The sizing call counts the first kind it runs short of, not always
      // the others, so the grab gets all the room the master has: short of
      // it again, the master learns each kind's room left or missing and
      // asks once more with larger buffers.
      auto room = [](int64_t n) { return n > 0 ? n : int64_t{1}; };
      const int64_t room_b = room(bound_space), room_c = room(cut_space), room_n = room(nz_space);
      std::vector<int> bound_ind(static_cast<size_t>(room_b)), cut_ind(static_cast<size_t>(room_n));
      std::vector<double> bound_val(static_cast<size_t>(room_b)), cut_rhs(static_cast<size_t>(room_c)),
          cut_coef(static_cast<size_t>(room_n));
      std::vector<char> bound_type(static_cast<size_t>(room_b)), cut_sense(static_cast<size_t>(room_c));
      std::vector<ZRVINT64> cut_ends(static_cast<size_t>(room_c));
      st = ZRVLEgrabnodes(env, lp, &node_count, node_bounds.data(), &bound_count, node_bound_begins.data(),
                          bound_ind.data(), bound_val.data(), bound_type.data(), room_b, &bound_surplus, &cut_count,
                          node_cut_begins.data(), cut_rhs.data(), cut_sense.data(), room_c, &cut_surplus, &nz,
                          cut_ends.data(), cut_ind.data(), cut_coef.data(), room_n, &nz_surplus, nodes);
      if (st == 1207) {
        val.i64(bound_space - (room_b - bound_surplus)), val.i64(cut_space - (room_c - cut_surplus));
        val.i64(nz_space - (room_n - nz_surplus));
        return reply(f.call, st, &out, &val, true);
      }
      if (st) break;
      val.i64(node_count);
      val.f64s(node_bounds.data(), node_count);
      val.i64s(reinterpret_cast<const int64_t *>(node_bound_begins.data()), node_count);
      val.i64s(reinterpret_cast<const int64_t *>(node_cut_begins.data()), node_count);
      val.i32s(bound_ind.data(), bound_count);
      val.f64s(bound_val.data(), bound_count);
      val.bytes(bound_type.data(), bound_count);
      val.f64s(cut_rhs.data(), cut_count);
      val.bytes(cut_sense.data(), cut_count);
      val.i64s(reinterpret_cast<const int64_t *>(cut_ends.data()), cut_count);
      val.i32s(cut_ind.data(), nz);
      val.f64s(cut_coef.data(), nz);
      break;
    }
    case wire::OP_GRAB_GLOBAL_INFO: {
      ZRVLPptr lp = problem(r.i32(), f.call);
      const int64_t bound_space = r.i64();
      need_done();
      ZRVINT64 bounds = 0, bs = 0, cuts = 0, cs = 0, nz = 0, ns = 0;
      st = ZRVLEgrabglobalinfo(env, lp, &bounds, nullptr, nullptr, nullptr, 0, &bs, &cuts, nullptr, nullptr, 0, &cs,
                               &nz, nullptr, nullptr, nullptr, 0, &ns);
      if (st && st != 1207) break;
      // Global rows never travel: a search that had some is refused rather
      // than answered without them.
      if (cs < 0 || ns < 0) {
        st = 1811;
        break;
      }
      const int64_t need = -bs;
      if (need > bound_space) {
        st = 1207;
        val.i64(bound_space - need);
        return reply(f.call, st, &out, &val, true);
      }
      const size_t room = static_cast<size_t>(need > 0 ? need : 1);
      std::vector<int> ind(room);
      std::vector<double> value(room);
      std::vector<char> type(room);
      st = ZRVLEgrabglobalinfo(env, lp, &bounds, ind.data(), value.data(), type.data(), need, &bs, &cuts, nullptr,
                               nullptr, 0, &cs, &nz, nullptr, nullptr, nullptr, 0, &ns);
      if (st) break;
      val.i32s(ind.data(), bounds);
      val.f64s(value.data(), bounds);
      val.bytes(type.data(), bounds);
      break;
    }
    case wire::OP_ADD_USERCUTS: {
      ZRVLPptr lp = problem(r.i32(), f.call);
      std::vector<double> rhs, coef;
      std::vector<unsigned char> sense;
      std::vector<int64_t> beg;
      std::vector<int32_t> ind;
      if (!r.f64s(&rhs) || !r.bytes(&sense) || !r.i64s(&beg) || !r.i32s(&ind) || !r.f64s(&coef) ||
          sense.size() != rhs.size() || beg.size() != rhs.size() || coef.size() != ind.size())
        protocol_failure(f.call);
      need_done();
      st = ZRVLaddusercuts(env, lp, static_cast<int>(rhs.size()), static_cast<ZRVINT64>(ind.size()), rhs.data(),
                           reinterpret_cast<char *>(sense.data()), reinterpret_cast<ZRVINT64 *>(beg.data()),
                           ind.data(), coef.data(), nullptr);
      break;
    }
    case wire::OP_FREE_USERCUTS: {
      ZRVLPptr lp = problem(r.i32(), f.call);
      need_done();
      st = ZRVfreeusercuts(env, lp);
      break;
    }
    case wire::OP_FINISH: {
      AsyncSolve *a = solve_of(r.i32(), f.call);
      need_done();
      end_solve(a);
      break;
    }
    default:
      protocol_failure(f.call);
  }
  reply(f.call, st, &out, &val);
}

}  // namespace

namespace {

// The folder of this program, ending in '/'.
std::string own_folder() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  std::string path(buf, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

// Writes text to a file through a temporary name, so that a reader never
// sees part of it.
bool write_file(const std::string &path, const std::string &text) {
  const std::string tmp = path + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok && rename(tmp.c_str(), path.c_str()) == 0;
}

// TCP: listens on the address (127.0.0.1 unless --listen= names another,
// an ephemeral port unless it names one), writes the port to the port file,
// and serves the first connection that completes the handshake with the
// key. Connections that fail it are dropped and the worker goes on
// listening.
wire::Link *accept_master(const std::string &listen, const std::string &port_file, const std::string &key_file) {
  std::vector<unsigned char> key;
  std::string why;
  if (tls::read_key(key_file, &key, &why)) {
    std::fprintf(stderr, "zarno-worker: %s\n", why.c_str());
    _exit(2);
  }
  std::string host = listen.empty() ? "127.0.0.1" : listen;
  int port = 0;
  const size_t colon = host.rfind(':');
  if (colon != std::string::npos) {
    port = std::atoi(host.c_str() + colon + 1);
    host.resize(colon);
  }
  int listener = tls::listen_on(host, &port, &why);
  if (listener < 0) {
    std::fprintf(stderr, "zarno-worker: %s\n", why.c_str());
    _exit(2);
  }
  if (!port_file.empty() && !write_file(port_file, std::to_string(port) + "\n")) {
    std::fprintf(stderr, "zarno-worker: cannot write the port file\n");
    _exit(2);
  }
  for (;;) {
    wire::Link *link = tls::accept_one(listener, key, 10.0, &why);
    if (link) {
      close(listener);
      std::fill(key.begin(), key.end(), 0);
      return link;
    }
    std::fprintf(stderr, "zarno-worker: refused a connection: %s\n", why.c_str());
  }
}

}  // namespace

int main(int argc, char **argv) {
  int fd = -1;
  const char *pid_file = nullptr;
  std::string listen, port_file, key_file;
  bool tcp = false, mpi = false;
  int master = 0, finalize_tag = 358;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (std::strcmp(a, "--mpi") == 0) mpi = true;
    if (std::strncmp(a, "--master=", 9) == 0) master = std::atoi(a + 9);
    if (std::strncmp(a, "-tag=", 5) == 0) finalize_tag = std::atoi(a + 5);
    if (std::strncmp(a, "--fd=", 5) == 0) fd = std::atoi(a + 5);
    if (std::strncmp(a, "--pid-file=", 11) == 0) pid_file = a + 11;
    if (std::strncmp(a, "--listen=", 9) == 0) listen = a + 9, tcp = true;
    if (std::strncmp(a, "--port-file=", 12) == 0) port_file = a + 12, tcp = true;
    if (std::strncmp(a, "-keyfile=", 9) == 0) key_file = a + 9, tcp = true;
    if (std::strncmp(a, "--keyfile=", 10) == 0) key_file = a + 10, tcp = true;
  }
  if (fd < 0 && !tcp && !mpi) {
    std::fprintf(stderr, "zarno-worker: no link to a master (--fd=N, or --listen= with -keyfile=)\n");
    return 2;
  }
  // For whoever supervises the worker: its process id.
  if (pid_file) write_file(pid_file, std::to_string(getpid()) + "\n");
  mpi_module::Entries mpi_entries;
  if (mpi) {
    // A rank of the job: the master's frames come from rank --master=, the
    // message that ends the worker with the tag of -tag= (358 by default).
    std::string why;
    if (!mpi_module::load(own_folder(), &mpi_entries, &why)) {
      std::fprintf(stderr, "zarno-worker: %s\n", why.c_str());
      return 2;
    }
    if (mpi_entries.init(&argc, &argv) < 0) return 2;
    g_worker.link = mpi_entries.link(master, mpi_module::FRAME_TAG, finalize_tag);
    g_worker.session_ends_at_close = false;
    if (!g_worker.link) return 2;
  } else {
    g_worker.link = tcp ? accept_master(listen, port_file, key_file) : wire::fd_link(fd);
  }
  int st = 0;
  g_worker.env = ZRVopenZARNO(&st);
  if (!g_worker.env || st) return 4;
  ZRVgetchannels(g_worker.env, &g_worker.channels[0], &g_worker.channels[1], &g_worker.channels[2],
                 &g_worker.channels[3]);
  for (;;) {
    wire::Frame f;
    if (wire::recv_frame(g_worker.link, &f, -1)) {
      // The master is gone, sent no frame, or (MPI) told the worker to end.
      if (mpi) {
        for (auto &s : g_worker.solves) end_solve(s.second.get());
        mpi_entries.finalize();
      }
      _exit(0);
    }
    if (f.kind != wire::REQUEST) protocol_failure(f.call);
    serve(f);
  }
}
