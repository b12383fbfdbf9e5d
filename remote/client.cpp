// The transport library: ZRVopenZARNOremote opens a remote environment, a
// handle whose table root routes the exported functions the distributed MIP
// master calls, and the operations only a remote solver has, to a worker
// process over a link. Problems, solves, channels and groups are local
// records standing for ids on the worker; nothing a worker sends is used as
// an address. Every reply is awaited at most the link's timeout; a lost,
// silent or malformed peer gives 1812, after which the link is closed and
// every later call on the handle answers 1812 at once.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "remote/client.h"
#include "remote/mpi_module.h"
#include "remote/ops.h"
#include "remote/tls.h"
#include "remote/wire.h"

extern char **environ;

namespace {

using wire::Reader;
using wire::Writer;

constexpr uint32_t ENV_MAGIC = 0x5A725665u;         // "ZrVe"
constexpr uint32_t ENV_MAGIC2_REMOTE = 0x52654D6Fu; // "ReMo"
constexpr int NO_MEMORY = 1001, BAD_ARGUMENT = 1003, NULL_POINTER = 1004, NO_PROBLEM = 1009;
constexpr int UNSUPPORTED = 1811, EXTERNAL = 1813;

struct RemoteEnv;

// A problem of the worker.
struct RemoteProb {
  RemoteEnv *env;
  int32_t id;
};

// An asynchronous solve of the worker.
struct RemoteCall {
  RemoteEnv *env;
  int32_t id;
};

struct RemoteGroup {
  std::vector<RemoteEnv *> members;
};

struct Dest {
  int32_t channel;
  void *handle;
  ZRVMSGFUNC *fn;
};

// The head has the layout of an environment's first fields; the rest is the
// transport's own.
struct RemoteEnv {
  uint32_t magic = ENV_MAGIC;
  const void *root = nullptr;
  RemoteEnv *self = nullptr;
  uint32_t magic2 = ENV_MAGIC2_REMOTE;
  std::recursive_mutex mu;
  wire::Link *link = nullptr;
  pid_t pid = -1;  // the worker process, -1 when this side did not start it
  bool broken = false;
  bool delivering = false;  // in a destination function called from this handle
  double timeout = 120;
  uint32_t next_call = 1;
  std::vector<std::unique_ptr<RemoteProb>> probs;
  std::vector<Dest> dests;
  // The channel handles: like a channel of the library, each begins with its
  // environment, so that the exported functions taking a channel first find
  // this root.
  struct ChannelToken {
    RemoteEnv *env;
    int32_t index;
  } channel_tokens[wire::CHANNEL_COUNT] = {};
};
static_assert(offsetof(RemoteEnv, root) == 8, "the dispatch root sits where an environment has it");

// Live records, so that a handle given back by the caller is looked up
// before it is used.
std::mutex g_live_mu;
std::set<const void *> g_live;  // solves and groups
std::set<RemoteEnv *> g_envs;

void live_add(const void *p) {
  std::lock_guard<std::mutex> lock(g_live_mu);
  g_live.insert(p);
}
void live_remove(const void *p) {
  std::lock_guard<std::mutex> lock(g_live_mu);
  g_live.erase(p);
}
bool live(const void *p) {
  std::lock_guard<std::mutex> lock(g_live_mu);
  return p && g_live.count(p) > 0;
}

void env_add(RemoteEnv *e) {
  std::lock_guard<std::mutex> lock(g_live_mu);
  g_envs.insert(e);
}
void env_remove(RemoteEnv *e) {
  std::lock_guard<std::mutex> lock(g_live_mu);
  g_envs.erase(e);
}

RemoteEnv *env_of(ZRVENVptr e) {
  auto *r = reinterpret_cast<RemoteEnv *>(e);
  {
    std::lock_guard<std::mutex> lock(g_live_mu);
    if (!g_envs.count(r)) return nullptr;
  }
  if ( r->magic != ENV_MAGIC || r->magic2 != ENV_MAGIC2_REMOTE || r->self != r) return nullptr;
  return r;
}

RemoteProb *prob_of(RemoteEnv *e, ZRVLPptr lp) {
  for (auto &p : e->probs)
    if (reinterpret_cast<ZRVLPptr>(p.get()) == lp) return p.get();
  return nullptr;
}

RemoteCall *call_of(void *call) { return live(call) ? static_cast<RemoteCall *>(call) : nullptr; }

// Calls the master's destinations of a channel. A destination that calls
// the same handle again while a reply is awaited is refused (1804), as a
// callback of a running optimization is: its request would cross the
// awaited reply on the link.
void deliver(RemoteEnv *e, int32_t channel, const char *text) {
  std::vector<Dest> dests = e->dests;
  const bool outer = e->delivering;
  e->delivering = true;
  for (const Dest &d : dests)
    if (d.channel == channel) d.fn(d.handle, text);
  e->delivering = outer;
}

void fail_link(RemoteEnv *e) {
  if (!e->broken && e->link) e->link->shutdown();
  e->broken = true;
}

// One request and its reply. Log frames that arrive first are delivered to
// the master's destinations of their channel. `get` reads the outputs of a
// reply with status 0, and of a reply with 1207 when `sized` is set (the
// surpluses of the size protocol); any frame or reply that does not parse
// closes the link with 1812.
template <class Put, class Get>
int rpc_with_status(RemoteEnv *e, int32_t op, Put put, Get get, bool sized) {
  std::lock_guard<std::recursive_mutex> lock(e->mu);
  if (e->broken) return wire::PROTOCOL;
  if (e->delivering) return 1804;
  Writer w;
  w.i32(op);
  put(w);
  if (w.failed()) return NO_MEMORY;
  const uint32_t id = e->next_call++;
  if (wire::send_frame(e->link, wire::REQUEST, id, w.take())) {
    fail_link(e);
    return wire::PROTOCOL;
  }
  for (;;) {
    wire::Frame f;
    if (wire::recv_frame(e->link, &f, e->timeout)) {
      fail_link(e);
      return wire::PROTOCOL;
    }
    if (f.kind == wire::LOG) {
      Reader r(f.payload);
      int32_t ch = r.i32();
      std::string text;
      if (!r.str(&text) || !r.done() || ch < 0 || ch >= wire::CHANNEL_COUNT) {
        fail_link(e);
        return wire::PROTOCOL;
      }
      deliver(e, ch, text.c_str());
      continue;
    }
    if (f.kind != wire::REPLY || f.call != id) {
      fail_link(e);
      return wire::PROTOCOL;
    }
    Reader r(f.payload);
    int st = r.i32();
    if (!r.bad() && (st == 0 || (sized && st == 1207))) get(r, st);
    if (r.bad() || !r.done()) {
      fail_link(e);
      return wire::PROTOCOL;
    }
    // The worker itself closes the link after a protocol failure.
    if (st == wire::PROTOCOL) fail_link(e);
    return st;
  }
}

// The same for outputs that come only with status 0.
template <class Put, class Get>
int rpc(RemoteEnv *e, int32_t op, Put put, Get get) {
  return rpc_with_status(e, op, put, [&](Reader &r, int) { get(r); }, false);
}

auto no_args = [](Writer &) {};
auto no_outputs = [](Reader &) {};

// ---------------------------------------------------------------------------
// Opening and closing.

double now_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Waits for a worker to exit, at most `seconds`, then kills it; it is always
// reaped.
void reap(pid_t pid, double seconds) {
  if (pid <= 0) return;
  const double deadline = now_seconds() + seconds;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return;
    if (now_seconds() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void destroy(RemoteEnv *e) {
  env_remove(e);
  if (e->link) {
    e->link->shutdown();
    delete e->link;
  }
  // A worker ends when its link closes; one that was lost or misbehaved
  // gets little time before it is killed.
  reap(e->pid, e->broken ? 1.0 : 5.0);
  delete e;
}

int close_env(ZRVENVptr *env_p) {
  if (!env_p) return NULL_POINTER;
  RemoteEnv *e = env_of(*env_p);
  if (!e) return 1002;
  int st = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(e->mu);
    if (!e->broken) {
      const double t = e->timeout;
      e->timeout = std::min(t, 10.0);
      st = rpc(e, wire::OP_CLOSE, no_args, no_outputs);
      e->timeout = t;
    }
  }
  destroy(e);
  *env_p = nullptr;
  // A worker that was already lost has nothing left to close.
  return st == wire::PROTOCOL ? 0 : st;
}

std::string default_worker() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void *>(&ZRVopenZARNOremote), &info) && info.dli_fname) {
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) return path.substr(0, slash + 1) + "zarno-worker";
  }
  return "zarno-worker";
}

// Options of the transport ("-worker=", "-timeout=", for TCP "-address="
// and "-keyfile=", for MPI "-remoterank=") are taken out of the items; the others go to
// a started worker verbatim.
struct OpenOptions {
  std::string worker;
  std::string address, keyfile;
  long remoterank = -1;
  double timeout = 120;
  std::vector<std::string> rest;
  int parse(int argc, const char *const *argv) {
    worker = default_worker();
    for (int i = 0; i < argc; ++i) {
      if (!argv || !argv[i]) return BAD_ARGUMENT;
      const char *a = argv[i];
      if (std::strncmp(a, "-worker=", 8) == 0) {
        worker = a + 8;
        if (worker.empty()) return BAD_ARGUMENT;
      } else if (std::strncmp(a, "-remoterank=", 12) == 0) {
        char *end = nullptr;
        remoterank = std::strtol(a + 12, &end, 10);
        if (end == a + 12 || *end || remoterank < 0 || remoterank > INT32_MAX) return BAD_ARGUMENT;
      } else if (std::strncmp(a, "-address=", 9) == 0) {
        address = a + 9;
      } else if (std::strncmp(a, "-keyfile=", 9) == 0) {
        keyfile = a + 9;
      } else if (std::strncmp(a, "-timeout=", 9) == 0) {
        char *end = nullptr;
        timeout = std::strtod(a + 9, &end);
        if (end == a + 9 || *end || !(timeout > 0) || timeout > 1e6) return BAD_ARGUMENT;
      } else {
        rest.emplace_back(a);
      }
    }
    return 0;
  }
};

// Starts the worker with one end of a socket pair as its descriptor 3; no
// shell, the items as its arguments.
int spawn_worker(const OpenOptions &o, int *master_fd, pid_t *pid) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv)) return EXTERNAL;
  // dup2 onto the same number would keep close-on-exec set.
  if (sv[1] == 3) {
    int moved = fcntl(sv[1], F_DUPFD_CLOEXEC, 4);
    close(sv[1]);
    sv[1] = moved;
    if (moved < 0) {
      close(sv[0]);
      return EXTERNAL;
    }
  }
  std::vector<std::string> args = {o.worker, "--fd=3"};
  args.insert(args.end(), o.rest.begin(), o.rest.end());
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, sv[1], 3);
  int rc = posix_spawn(pid, o.worker.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(sv[1]);
  if (rc) {
    close(sv[0]);
    return EXTERNAL;
  }
  *master_fd = sv[0];
  return 0;
}

// A remote environment over a link that is up: the worker must greet.
ZRVENVptr open_on(wire::Link *link, pid_t pid, double timeout, int *status) {
  auto *e = new (std::nothrow) RemoteEnv;
  if (!e) {
    delete link;
    reap(pid, 0);
    *status = NO_MEMORY;
    return nullptr;
  }
  e->root = remote_root();
  e->self = e;
  for (int32_t i = 0; i < wire::CHANNEL_COUNT; ++i) e->channel_tokens[i] = {e, i};
  e->link = link;
  e->pid = pid;
  e->timeout = timeout;
  env_add(e);
  int64_t worker_pid = 0;
  int st = rpc(e, wire::OP_HELLO, no_args, [&](Reader &r) { worker_pid = r.i64(); });
  if (st) {
    // A worker that never answered (a missing program ends at once).
    destroy(e);
    *status = st;
    return nullptr;
  }
  *status = 0;
  return reinterpret_cast<ZRVENVptr>(e);
}

ZRVENVptr open_process(int argc, const char *const *argv, int *status) {
  OpenOptions o;
  int st = o.parse(argc, argv);
  if (st) {
    *status = st;
    return nullptr;
  }
  int fd = -1;
  pid_t pid = -1;
  st = spawn_worker(o, &fd, &pid);
  if (st) {
    *status = st;
    return nullptr;
  }
  return open_on(wire::fd_link(fd), pid, o.timeout, status);
}

// MPI: "-remoterank=R" names the worker's rank in the world communicator
// of the job the host has already initialised.
ZRVENVptr open_mpi(int argc, const char *const *argv, int *status) {
  OpenOptions o;
  int st = o.parse(argc, argv);
  if (st || o.remoterank < 0) {
    *status = st ? st : BAD_ARGUMENT;
    return nullptr;
  }
  static std::mutex mu;
  static mpi_module::Entries mpi;
  static bool loaded = false;
  {
    std::lock_guard<std::mutex> lock(mu);
    std::string why, folder = default_worker();
    folder.resize(folder.size() - std::strlen("zarno-worker"));
    if (!loaded) loaded = mpi_module::load(folder, &mpi, &why);
    if (!loaded) {
      *status = 1814;
      return nullptr;
    }
  }
  wire::Link *link = mpi.link(static_cast<int>(o.remoterank), mpi_module::FRAME_TAG, -1);
  if (!link) {
    *status = EXTERNAL;
    return nullptr;
  }
  return open_on(link, -1, o.timeout, status);
}

// TCP: "-address=HOST:PORT" names the listening worker, "-keyfile=PATH" the
// shared key; a link without the key is never made.
ZRVENVptr open_tcp(int argc, const char *const *argv, int *status) {
  OpenOptions o;
  int st = o.parse(argc, argv);
  if (st) {
    *status = st;
    return nullptr;
  }
  if (o.address.empty() || o.keyfile.empty()) {
    *status = BAD_ARGUMENT;
    return nullptr;
  }
  const size_t colon = o.address.rfind(':');
  char *end = nullptr;
  const long port = colon == std::string::npos ? -1 : std::strtol(o.address.c_str() + colon + 1, &end, 10);
  if (colon == std::string::npos || colon == 0 || !end || *end || port <= 0 || port > 65535) {
    *status = BAD_ARGUMENT;
    return nullptr;
  }
  std::vector<unsigned char> key;
  std::string why;
  st = tls::read_key(o.keyfile, &key, &why);
  if (st) {
    *status = st;
    return nullptr;
  }
  wire::Link *link = tls::connect(o.address.substr(0, colon), static_cast<int>(port), key, o.timeout, &why);
  std::fill(key.begin(), key.end(), 0);
  if (!link) {
    *status = wire::PROTOCOL;
    return nullptr;
  }
  return open_on(link, -1, o.timeout, status);
}

}  // namespace

// ---------------------------------------------------------------------------
// Slots of the root.

namespace remote_slots {

int close(ZRVENVptr *env_p) { return close_env(env_p); }

char *geterrorstring(ZRVENVptr, int code, char *buffer) { return ZRVgeterrorstring(nullptr, code, buffer); }

int getchannels(ZRVENVptr env, ZRVCHANNELptr *results, ZRVCHANNELptr *warning, ZRVCHANNELptr *error,
                ZRVCHANNELptr *log) {
  RemoteEnv *e = env_of(env);
  if (!e) return 1002;
  ZRVCHANNELptr *outs[4] = {results, warning, error, log};
  for (int i = 0; i < 4; ++i)
    if (outs[i]) *outs[i] = reinterpret_cast<ZRVCHANNELptr>(&e->channel_tokens[i]);
  return 0;
}

// The channel number of a channel handle of this environment, or -1.
int channel_index(RemoteEnv *e, ZRVCHANNELptr c) {
  for (int i = 0; i < wire::CHANNEL_COUNT; ++i)
    if (reinterpret_cast<ZRVCHANNELptr>(&e->channel_tokens[i]) == c) return i;
  return -1;
}

// A message on a channel of the handle (the report of an unsupported
// operation among them) goes to the master's destinations of that channel.
int msgstr(ZRVENVptr env, ZRVCHANNELptr channel, const char *text) {
  RemoteEnv *e = env_of(env);
  const int ch = e ? channel_index(e, channel) : -1;
  if (ch < 0 || !text) return 0;
  std::lock_guard<std::recursive_mutex> lock(e->mu);  // the destinations change under it
  deliver(e, ch, text);
  return static_cast<int>(std::strlen(text));
}

int funcdest(ZRVENVptr env, ZRVCHANNELptr channel, void *handle, ZRVMSGFUNC *fn, bool add) {
  RemoteEnv *e = env_of(env);
  if (!e) return 1002;
  if (!fn) return NULL_POINTER;
  const int ch = channel_index(e, channel);
  if (ch < 0) return BAD_ARGUMENT;
  std::lock_guard<std::recursive_mutex> lock(e->mu);
  auto same = [&](const Dest &d) { return d.channel == ch && d.handle == handle && d.fn == fn; };
  auto it = std::find_if(e->dests.begin(), e->dests.end(), same);
  if (add == (it != e->dests.end())) return add ? 0 : 1210;
  if (add) e->dests.push_back({ch, handle, fn});
  else e->dests.erase(it);
  const bool any = std::any_of(e->dests.begin(), e->dests.end(), [&](const Dest &d) { return d.channel == ch; });
  int st = rpc(e, wire::OP_FUNCDEST, [&](Writer &w) { w.i32(ch), w.i32(any ? 1 : 0); }, no_outputs);
  if (st && add) e->dests.pop_back();
  return st;
}
int addfuncdest(ZRVENVptr env, ZRVCHANNELptr c, void *h, ZRVMSGFUNC *fn) { return funcdest(env, c, h, fn, true); }
int delfuncdest(ZRVENVptr env, ZRVCHANNELptr c, void *h, ZRVMSGFUNC *fn) { return funcdest(env, c, h, fn, false); }

int setintparam(ZRVENVptr env, int n, int v) {
  RemoteEnv *e = env_of(env);
  return e ? rpc(e, wire::OP_SET_INT, [&](Writer &w) { w.i32(n), w.i32(v); }, no_outputs) : 1002;
}
int setlongparam(ZRVENVptr env, int n, ZRVINT64 v) {
  RemoteEnv *e = env_of(env);
  return e ? rpc(e, wire::OP_SET_LONG, [&](Writer &w) { w.i32(n), w.i64(v); }, no_outputs) : 1002;
}
int setdblparam(ZRVENVptr env, int n, double v) {
  RemoteEnv *e = env_of(env);
  return e ? rpc(e, wire::OP_SET_DBL, [&](Writer &w) { w.i32(n), w.f64(v); }, no_outputs) : 1002;
}
int setstrparam(ZRVENVptr env, int n, const char *v) {
  RemoteEnv *e = env_of(env);
  if (!e) return 1002;
  if (!v) return NULL_POINTER;
  return rpc(e, wire::OP_SET_STR, [&](Writer &w) { w.i32(n), w.str(v); }, no_outputs);
}
int setdefaults(ZRVENVptr env) {
  RemoteEnv *e = env_of(env);
  return e ? rpc(e, wire::OP_SET_DEFAULTS, no_args, no_outputs) : 1002;
}
int getintparam(ZRVENVptr env, int n, int *v) {
  RemoteEnv *e = env_of(env);
  if (!e) return 1002;
  if (!v) return NULL_POINTER;
  return rpc(e, wire::OP_GET_INT, [&](Writer &w) { w.i32(n); }, [&](Reader &r) { *v = r.i32(); });
}
int getlongparam(ZRVENVptr env, int n, ZRVINT64 *v) {
  RemoteEnv *e = env_of(env);
  if (!e) return 1002;
  if (!v) return NULL_POINTER;
  return rpc(e, wire::OP_GET_LONG, [&](Writer &w) { w.i32(n); }, [&](Reader &r) { *v = r.i64(); });
}
int getdblparam(ZRVENVptr env, int n, double *v) {
  RemoteEnv *e = env_of(env);
  if (!e) return 1002;
  if (!v) return NULL_POINTER;
  return rpc(e, wire::OP_GET_DBL, [&](Writer &w) { w.i32(n); }, [&](Reader &r) { *v = r.f64(); });
}

ZRVLPptr createprob(ZRVENVptr env, int *status, const char *name) {
  int dummy = 0;
  int *st = status ? status : &dummy;
  RemoteEnv *e = env_of(env);
  if (!e) return *st = 1002, nullptr;
  if (!name) return *st = NULL_POINTER, nullptr;
  auto p = std::make_unique<RemoteProb>(RemoteProb{e, 0});
  *st = rpc(e, wire::OP_CREATEPROB, [&](Writer &w) { w.str(name); }, [&](Reader &r) { p->id = r.i32(); });
  if (*st) return nullptr;
  ZRVLPptr lp = reinterpret_cast<ZRVLPptr>(p.get());
  e->probs.push_back(std::move(p));
  return lp;
}

int freeprob(ZRVENVptr env, ZRVLPptr *lp_p) {
  RemoteEnv *e = env_of(env);
  if (!e) return 1002;
  if (!lp_p) return NULL_POINTER;
  RemoteProb *p = prob_of(e, *lp_p);
  if (!p) return NO_PROBLEM;
  int st = rpc(e, wire::OP_FREEPROB, [&](Writer &w) { w.i32(p->id); }, no_outputs);
  if (st) return st;
  e->probs.erase(std::find_if(e->probs.begin(), e->probs.end(), [&](auto &q) { return q.get() == p; }));
  *lp_p = nullptr;
  return 0;
}

// A query of one value of a problem; the failure value when it fails.
template <class T>
T query_value(ZRVENVptr env, ZRVLPptr lp, int32_t op, T failed) {
  RemoteEnv *e = env_of(env);
  RemoteProb *p = e ? prob_of(e, lp) : nullptr;
  if (!p) return failed;
  int64_t v = 0;
  int st = rpc(e, op, [&](Writer &w) { w.i32(p->id); }, [&](Reader &r) { v = r.i64(); });
  return st ? failed : static_cast<T>(v);
}
int getnumrows(ZRVENVptr env, ZRVLPptr lp) { return query_value<int>(env, lp, wire::OP_GET_NUMROWS, 0); }
int getnumcols(ZRVENVptr env, ZRVLPptr lp) { return query_value<int>(env, lp, wire::OP_GET_NUMCOLS, 0); }
int getstat(ZRVENVptr env, ZRVLPptr lp) { return query_value<int>(env, lp, wire::OP_GET_STAT, 0); }
ZRVINT64 getnodecnt(ZRVENVptr env, ZRVLPptr lp) { return query_value<ZRVINT64>(env, lp, wire::OP_GET_NODECNT, 0); }
ZRVINT64 getnodeleftcnt(ZRVENVptr env, ZRVLPptr lp) {
  return query_value<ZRVINT64>(env, lp, wire::OP_GET_NODELEFTCNT, 0);
}
ZRVINT64 getmipitcnt(ZRVENVptr env, ZRVLPptr lp) { return query_value<ZRVINT64>(env, lp, wire::OP_GET_MIPITCNT, 0); }

// An operation on a problem with arguments and outputs; with `sized`, the
// outputs of a 1207 reply are read too (get is given the status).
template <class Put, class Get>
int on_problem_with(ZRVENVptr env, ZRVLPptr lp, int32_t op, Put put, Get get, bool sized) {
  RemoteEnv *e = env_of(env);
  if (!e) return 1002;
  RemoteProb *p = prob_of(e, lp);
  if (!p) return NO_PROBLEM;
  return rpc_with_status(
      e, op,
      [&](Writer &w) {
        w.i32(p->id);
        put(w);
      },
      get, sized);
}
template <class Put, class Get>
int on_problem(ZRVENVptr env, ZRVLPptr lp, int32_t op, Put put, Get get) {
  return on_problem_with(env, lp, op, put, [&](Reader &r, int) { get(r); }, false);
}
template <class Put, class Get>
int on_problem_sized(ZRVENVptr env, ZRVLPptr lp, int32_t op, Put put, Get get) {
  return on_problem_with(env, lp, op, put, get, true);
}

int delrows(ZRVENVptr env, ZRVLPptr lp, int b, int e) {
  return on_problem(env, lp, wire::OP_DELROWS, [&](Writer &w) { w.i32(b), w.i32(e); }, no_outputs);
}
int chgbds(ZRVENVptr env, ZRVLPptr lp, int n, int *ind, char *lu, double *bd) {
  if (n < 0) return BAD_ARGUMENT;
  if (n > 0 && (!ind || !lu || !bd)) return NULL_POINTER;
  return on_problem(
      env, lp, wire::OP_CHGBDS,
      [&](Writer &w) {
        w.i32s(ind, n);
        w.bytes(lu, n);
        w.f64s(bd, n);
      },
      no_outputs);
}
int addrows(ZRVENVptr env, ZRVLPptr lp, int ccnt, int rcnt, ZRVINT64 nzcnt, double *rhs, char *sense,
            ZRVINT64 *beg, int *ind, double *val, char **colname, char **rowname) {
  if (rcnt < 0 || nzcnt < 0 || ccnt < 0) return BAD_ARGUMENT;
  // New columns and names would need the worker to take them too.
  if (ccnt > 0 || colname || rowname) return UNSUPPORTED;
  if ((rcnt > 0 && (!rhs || !sense || !beg)) || (nzcnt > 0 && (!ind || !val))) return NULL_POINTER;
  return on_problem(
      env, lp, wire::OP_ADDROWS,
      [&](Writer &w) {
        w.i32(ccnt);
        w.f64s(rhs, rcnt);
        w.bytes(sense, rcnt);
        w.i64s(reinterpret_cast<const int64_t *>(beg), rcnt);
        w.i32s(ind, nzcnt);
        w.f64s(val, nzcnt);
      },
      no_outputs);
}
int getdettime(ZRVENVptr env, double *v) {
  RemoteEnv *e = env_of(env);
  if (!e) return 1002;
  if (!v) return NULL_POINTER;
  return rpc(e, wire::OP_GET_DETTIME, no_args, [&](Reader &r) { *v = r.f64(); });
}
int getx(ZRVENVptr env, ZRVLPptr lp, double *x, int b, int e) {
  if (!x) return NULL_POINTER;
  const int64_t want = static_cast<int64_t>(e) - b + 1;
  return on_problem(env, lp, wire::OP_GET_X, [&](Writer &w) { w.i32(b), w.i32(e); },
                    [&](Reader &r) {
                      std::vector<double> v;
                      // Exactly the values asked for, or the reply is malformed.
                      if (r.f64s(&v, want) && static_cast<int64_t>(v.size()) == want)
                        std::copy(v.begin(), v.end(), x);
                      else
                        r.fail();
                    });
}
int one_double(ZRVENVptr env, ZRVLPptr lp, int32_t op, double *v) {
  if (!v) return NULL_POINTER;
  return on_problem(env, lp, op, no_args, [&](Reader &r) { *v = r.f64(); });
}
int getobjval(ZRVENVptr env, ZRVLPptr lp, double *v) { return one_double(env, lp, wire::OP_GET_OBJVAL, v); }
int getbestobjval(ZRVENVptr env, ZRVLPptr lp, double *v) { return one_double(env, lp, wire::OP_GET_BESTOBJVAL, v); }
int getcutoff(ZRVENVptr env, ZRVLPptr lp, double *v) { return one_double(env, lp, wire::OP_GET_CUTOFF, v); }
int solninfo(ZRVENVptr env, ZRVLPptr lp, int *a, int *b, int *c, int *d) {
  return on_problem(env, lp, wire::OP_SOLNINFO, no_args, [&](Reader &r) {
    int v[4] = {r.i32(), r.i32(), r.i32(), r.i32()};
    int *outs[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i)
      if (outs[i]) *outs[i] = v[i];
  });
}
int getrootticks(ZRVENVptr env, ZRVLPptr lp, double *ticks, double *seconds) {
  return on_problem(env, lp, wire::OP_GET_ROOTTICKS, no_args, [&](Reader &r) {
    double t = r.f64(), s = r.f64();
    if (ticks) *ticks = t;
    if (seconds) *seconds = s;
  });
}
// Active cuts with the size protocol of the library: 1207 with the
// surpluses when the room given is short. A reply is checked against the
// room before anything is copied: counts within the room, begins rising
// within the non-zeros, columns within the problem.
int grabactivecuts(ZRVENVptr env, ZRVLPptr lp, int *cut_count, ZRVINT64 *nz_count, ZRVINT64 *begins, int *ind,
                   double *coef, char *senses, double *rhs, int cut_space, ZRVINT64 nz_space, int *cut_surplus,
                   ZRVINT64 *nz_surplus) {
  if (!cut_count || !nz_count || !cut_surplus || !nz_surplus) return NULL_POINTER;
  if (cut_space < 0 || nz_space < 0) return BAD_ARGUMENT;
  if ((cut_space > 0 && (!begins || !senses || !rhs)) || (nz_space > 0 && (!ind || !coef))) return NULL_POINTER;
  const int ncols = getnumcols(env, lp);
  std::vector<int64_t> beg;
  std::vector<int32_t> cols;
  std::vector<double> val, right;
  std::vector<unsigned char> sen;
  int64_t cut_short = 0, nz_short = 0;
  int st = on_problem_sized(
      env, lp, wire::OP_GRAB_ACTIVE_CUTS, [&](Writer &w) { w.i64(cut_space), w.i64(nz_space); },
      [&](Reader &r, int status) {
        if (status == 1207) {
          cut_short = r.i64(), nz_short = r.i64();
          if (cut_short > 0 || nz_short > 0 || cut_short < INT32_MIN) r.fail();  // not a shortage
          return;
        }
        if (!r.i64s(&beg, cut_space) || !r.i32s(&cols, nz_space) || !r.f64s(&val, nz_space) || !r.bytes(&sen) ||
            !r.f64s(&right, cut_space))
          return;
        bool ok = val.size() == cols.size() && sen.size() == beg.size() && right.size() == beg.size();
        for (size_t i = 0; ok && i < beg.size(); ++i)
          ok = beg[i] >= (i ? beg[i - 1] : 0) && beg[i] <= static_cast<int64_t>(cols.size());
        for (int32_t c : cols) ok = ok && c >= 0 && c < ncols;
        if (!ok) r.fail();
      });
  if (st == 1207) {
    *cut_count = 0;
    *nz_count = 0;
    *cut_surplus = static_cast<int>(cut_short);
    *nz_surplus = nz_short;
    return st;
  }
  if (st) return st;
  *cut_count = static_cast<int>(beg.size());
  *nz_count = static_cast<ZRVINT64>(cols.size());
  std::copy(beg.begin(), beg.end(), begins);
  std::copy(cols.begin(), cols.end(), ind);
  std::copy(val.begin(), val.end(), coef);
  std::copy(sen.begin(), sen.end(), senses);
  std::copy(right.begin(), right.end(), rhs);
  *cut_surplus = cut_space - *cut_count;
  *nz_surplus = nz_space - *nz_count;
  return 0;
}

// Open nodes of a stopped solve, with the size protocol of the library. A
// reply is checked against what was asked before anything is copied:
// counts within the room, begins and row ends rising within the totals,
// columns within the problem, bound types 'L', 'U' or 'B'.
int grabnodes(ZRVENVptr env, ZRVLPptr lp, ZRVINT64 *node_count, double *node_bounds, ZRVINT64 *bound_count,
              ZRVINT64 *node_bound_begins, int *bound_ind, double *bound_val, char *bound_type, ZRVINT64 bound_space,
              ZRVINT64 *bound_surplus, ZRVINT64 *cut_count, ZRVINT64 *node_cut_begins, double *cut_rhs,
              char *cut_sense, ZRVINT64 cut_space, ZRVINT64 *cut_surplus, ZRVINT64 *nz_count, ZRVINT64 *cut_ends,
              int *cut_ind, double *cut_coef, ZRVINT64 nz_space, ZRVINT64 *nz_surplus, ZRVINT64 max_nodes) {
  if (bound_space < 0 || cut_space < 0 || nz_space < 0 || max_nodes < 0) return BAD_ARGUMENT;
  if ((bound_space > 0 && (!bound_ind || !bound_val || !bound_type)) || (nz_space > 0 && (!cut_ind || !cut_coef)))
    return NULL_POINTER;
  const int ncols = getnumcols(env, lp);
  std::vector<double> nb, bv, crhs, ccoef;
  std::vector<int64_t> nbb, ncb, cend;
  std::vector<int32_t> bi, ci;
  std::vector<unsigned char> bt, cs;
  int64_t nodes = 0, short_b = 0, short_c = 0, short_n = 0;
  auto rising = [](const std::vector<int64_t> &v, int64_t total) {
    for (size_t i = 0; i < v.size(); ++i)
      if (v[i] < (i ? v[i - 1] : 0) || v[i] > total) return false;
    return true;
  };
  int st = on_problem_sized(
      env, lp, wire::OP_GRAB_NODES,
      [&](Writer &w) { w.i64(bound_space), w.i64(cut_space), w.i64(nz_space), w.i64(max_nodes); },
      [&](Reader &r, int status) {
        if (status == 1207) {
          // Each surplus is the room left (not below 0) or the room missing
          // (below 0) of its kind: a tree short of non-zero space may well
          // have room for its bound changes. At least one kind is short.
          short_b = r.i64(), short_c = r.i64(), short_n = r.i64();
          if (short_b >= 0 && short_c >= 0 && short_n >= 0) r.fail();
          return;
        }
        nodes = r.i64();
        if (nodes < 0 || nodes > max_nodes || !r.f64s(&nb, max_nodes) || !r.i64s(&nbb, max_nodes) ||
            !r.i64s(&ncb, max_nodes) || !r.i32s(&bi, bound_space) || !r.f64s(&bv, bound_space) || !r.bytes(&bt) ||
            !r.f64s(&crhs, cut_space) || !r.bytes(&cs) || !r.i64s(&cend, cut_space) || !r.i32s(&ci, nz_space) ||
            !r.f64s(&ccoef, nz_space))
          return r.fail();
        bool ok = nb.size() == static_cast<size_t>(nodes) && nbb.size() == nb.size() && ncb.size() == nb.size() &&
                  bv.size() == bi.size() && bt.size() == bi.size() && cs.size() == crhs.size() &&
                  cend.size() == crhs.size() && ccoef.size() == ci.size() &&
                  rising(nbb, static_cast<int64_t>(bi.size())) && rising(ncb, static_cast<int64_t>(crhs.size())) &&
                  rising(cend, static_cast<int64_t>(ci.size()));
        for (int32_t c : bi) ok = ok && c >= 0 && c < ncols;
        for (int32_t c : ci) ok = ok && c >= 0 && c < ncols;
        for (unsigned char t : bt) ok = ok && (t == 'L' || t == 'U' || t == 'B');
        if (!ok) r.fail();
      });
  auto put = [](auto *out, auto v) {
    if (out) *out = v;
  };
  if (st == 1207) {
    put(node_count, 0), put(bound_count, 0), put(cut_count, 0), put(nz_count, 0);
    put(bound_surplus, short_b), put(cut_surplus, short_c), put(nz_surplus, short_n);
    return st;
  }
  if (st) return st;
  put(node_count, nodes), put(bound_count, static_cast<ZRVINT64>(bi.size()));
  put(cut_count, static_cast<ZRVINT64>(crhs.size())), put(nz_count, static_cast<ZRVINT64>(ci.size()));
  put(bound_surplus, bound_space - static_cast<ZRVINT64>(bi.size()));
  put(cut_surplus, cut_space - static_cast<ZRVINT64>(crhs.size()));
  put(nz_surplus, nz_space - static_cast<ZRVINT64>(ci.size()));
  auto copy = [](const auto &from, auto *to) {
    if (to) std::copy(from.begin(), from.end(), to);
  };
  copy(nb, node_bounds), copy(nbb, node_bound_begins), copy(ncb, node_cut_begins);
  copy(bi, bound_ind), copy(bv, bound_val), copy(bt, bound_type);
  copy(crhs, cut_rhs), copy(cs, cut_sense), copy(cend, cut_ends), copy(ci, cut_ind), copy(ccoef, cut_coef);
  return 0;
}

// The bounds a stopped search proved for the whole problem; no rows come
// with them (their counts are 0 and their surpluses their space).
int grabglobalinfo(ZRVENVptr env, ZRVLPptr lp, ZRVINT64 *bound_count, int *bound_ind, double *bound_val,
                   char *bound_type, ZRVINT64 bound_space, ZRVINT64 *bound_surplus, ZRVINT64 *cut_count,
                   char *cut_senses, double *cut_rhs, ZRVINT64 cut_space, ZRVINT64 *cut_surplus, ZRVINT64 *nz_count,
                   ZRVINT64 *cut_begins, int *cut_ind, double *cut_coef, ZRVINT64 nz_space, ZRVINT64 *nz_surplus) {
  if (bound_space < 0 || cut_space < 0 || nz_space < 0) return 1207;
  if (bound_space > 0 && (!bound_ind || !bound_val || !bound_type)) return NULL_POINTER;
  const int ncols = getnumcols(env, lp);
  std::vector<int32_t> ind;
  std::vector<double> val;
  std::vector<unsigned char> type;
  int64_t short_b = 0;
  int st = on_problem_sized(env, lp, wire::OP_GRAB_GLOBAL_INFO, [&](Writer &w) { w.i64(bound_space); },
                            [&](Reader &r, int status) {
                              if (status == 1207) {
                                short_b = r.i64();
                                if (short_b >= 0) r.fail();
                                return;
                              }
                              if (!r.i32s(&ind, bound_space) || !r.f64s(&val, bound_space) || !r.bytes(&type)) return;
                              bool ok = val.size() == ind.size() && type.size() == ind.size();
                              for (int32_t c : ind) ok = ok && c >= 0 && c < ncols;
                              for (unsigned char t : type) ok = ok && (t == 'L' || t == 'U' || t == 'B');
                              if (!ok) r.fail();
                            });
  auto put = [](auto *out, auto v) {
    if (out) *out = v;
  };
  put(cut_count, 0), put(nz_count, 0), put(cut_surplus, cut_space), put(nz_surplus, nz_space);
  if (st == 1207) {
    put(bound_count, 0), put(bound_surplus, short_b);
    return st;
  }
  if (st) return st;
  put(bound_count, static_cast<ZRVINT64>(ind.size()));
  put(bound_surplus, bound_space - static_cast<ZRVINT64>(ind.size()));
  std::copy(ind.begin(), ind.end(), bound_ind);
  std::copy(val.begin(), val.end(), bound_val);
  std::copy(type.begin(), type.end(), bound_type);
  return 0;
}

int addusercuts(ZRVENVptr env, ZRVLPptr lp, int rcnt, ZRVINT64 nzcnt, double *rhs, char *sense, ZRVINT64 *beg,
                int *ind, double *val, char **names) {
  if (rcnt < 0 || nzcnt < 0) return BAD_ARGUMENT;
  if (names) return UNSUPPORTED;  // names would need the worker to take them too
  if ((rcnt > 0 && (!rhs || !sense || !beg)) || (nzcnt > 0 && (!ind || !val))) return NULL_POINTER;
  return on_problem(
      env, lp, wire::OP_ADD_USERCUTS,
      [&](Writer &w) {
        w.f64s(rhs, rcnt);
        w.bytes(sense, rcnt);
        w.i64s(reinterpret_cast<const int64_t *>(beg), rcnt);
        w.i32s(ind, nzcnt);
        w.f64s(val, nzcnt);
      },
      no_outputs);
}
int freeusercuts(ZRVENVptr env, ZRVLPptr lp) { return on_problem(env, lp, wire::OP_FREE_USERCUTS, no_args, no_outputs); }

int mipopt(ZRVENVptr env, ZRVLPptr lp) { return on_problem(env, lp, wire::OP_MIPOPT, no_args, no_outputs); }

// Remote-only operations.

int group_open(void **group_p, int n, ZRVENVptr *envs) {
  if (!group_p) return NULL_POINTER;
  *group_p = nullptr;
  if (n < 1) return BAD_ARGUMENT;
  if (!envs) return NULL_POINTER;
  auto g = std::make_unique<RemoteGroup>();
  for (int i = 0; i < n; ++i) {
    RemoteEnv *e = env_of(envs[i]);
    if (!e) return 1002;
    g->members.push_back(e);
  }
  *group_p = g.release();
  live_add(*group_p);
  return 0;
}
int group_close(void **group_p) {
  if (!group_p) return NULL_POINTER;
  if (!*group_p) return 0;
  if (!live(*group_p)) return BAD_ARGUMENT;
  live_remove(*group_p);
  delete static_cast<RemoteGroup *>(*group_p);
  *group_p = nullptr;
  return 0;
}
// Runs one request on every member in turn; the first failure ends it.
template <class Put>
int on_group(void *group, int32_t op, Put put) {
  if (!live(group)) return BAD_ARGUMENT;
  for (RemoteEnv *e : static_cast<RemoteGroup *>(group)->members) {
    if (!env_of(reinterpret_cast<ZRVENVptr>(e))) return 1002;  // a member closed before its group
    int st = rpc(e, op, put, no_outputs);
    if (st) return st;
  }
  return 0;
}
int group_set_dbl(void *g, int n, double v) {
  return on_group(g, wire::OP_SET_DBL, [&](Writer &w) { w.i32(n), w.f64(v); });
}
int group_set_int(void *g, int n, int v) {
  return on_group(g, wire::OP_SET_INT, [&](Writer &w) { w.i32(n), w.i32(v); });
}
int group_set_long(void *g, int n, ZRVINT64 v) {
  return on_group(g, wire::OP_SET_LONG, [&](Writer &w) { w.i32(n), w.i64(v); });
}
int group_load_image(void *g, const char *name, const void *bytes, ZRVINT64 n, int) {
  if (!name || (n > 0 && !bytes)) return NULL_POINTER;
  if (n < 0 || n > wire::MAX_PAYLOAD - 4096) return BAD_ARGUMENT;
  return on_group(g, wire::OP_LOAD_IMAGE, [&](Writer &w) {
    w.str(name);
    w.bytes(bytes, n);
  });
}
int group_set_objoffset(void *g, double v) {
  return on_group(g, wire::OP_SET_OBJOFFSET, [&](Writer &w) { w.f64(v); });
}

int async_mipopt(ZRVENVptr env, ZRVLPptr lp, void **call_p) {
  if (!call_p) return NULL_POINTER;
  *call_p = nullptr;
  RemoteEnv *e = env_of(env);
  auto c = std::make_unique<RemoteCall>(RemoteCall{e, 0});
  int st = on_problem(env, lp, wire::OP_ASYNC_MIPOPT, no_args, [&](Reader &r) { c->id = r.i32(); });
  if (st) return st;
  *call_p = c.release();
  live_add(*call_p);
  return 0;
}
int async_free(void **call_p) {
  if (!call_p) return NULL_POINTER;
  if (!*call_p) return 0;
  RemoteCall *c = call_of(*call_p);
  if (!c) return BAD_ARGUMENT;
  int st = 0;
  if (env_of(reinterpret_cast<ZRVENVptr>(c->env)))
    st = rpc(c->env, wire::OP_ASYNC_FREE, [&](Writer &w) { w.i32(c->id); }, no_outputs);
  live_remove(c);
  delete c;
  *call_p = nullptr;
  return st;
}
// A request on a solve of a live environment.
template <class Put, class Get>
int on_call(void *call, int32_t op, Put put, Get get) {
  RemoteCall *c = call_of(call);
  if (!c) return BAD_ARGUMENT;
  if (!env_of(reinterpret_cast<ZRVENVptr>(c->env))) return 1002;
  return rpc(
      c->env, op,
      [&](Writer &w) {
        w.i32(c->id);
        put(w);
      },
      get);
}
int async_interrupt(void *call) { return on_call(call, wire::OP_ASYNC_INTERRUPT, no_args, no_outputs); }
int async_lower_horizon(void *call, ZRVINT64 ticks, double seconds) {
  return on_call(call, wire::OP_LOWER_HORIZON, [&](Writer &w) { w.i64(ticks), w.f64(seconds); }, no_outputs);
}
int async_test(void *call, int *state) {
  if (!state) return NULL_POINTER;
  return on_call(call, wire::OP_ASYNC_TEST, no_args, [&](Reader &r) {
    int32_t s = r.i32();
    if (s < wire::ASYNC_ENDED || s > wire::ASYNC_PAUSED) r.fail();  // not a state
    *state = s;
  });
}
// The solve must belong to the environment it is named with.
bool call_on(ZRVENVptr env, void *call) {
  RemoteCall *c = call_of(call);
  return c && reinterpret_cast<ZRVENVptr>(c->env) == env;
}
int solve_resume(ZRVENVptr env, void *call, ZRVINT64 ticks, double seconds) {
  if (!call_on(env, call)) return BAD_ARGUMENT;
  return on_call(call, wire::OP_RESUME, [&](Writer &w) { w.i64(ticks), w.f64(seconds); }, no_outputs);
}
int solve_set_horizon(ZRVENVptr env, ZRVINT64 ticks, double seconds) {
  RemoteEnv *e = env_of(env);
  if (!e) return 1002;
  return rpc(e, wire::OP_SET_HORIZON, [&](Writer &w) { w.i64(ticks), w.f64(seconds); }, no_outputs);
}
int solve_set_objbound(ZRVENVptr env, void *call, double v) {
  if (!call_on(env, call)) return BAD_ARGUMENT;
  return on_call(call, wire::OP_SET_OBJBOUND, [&](Writer &w) { w.f64(v); }, no_outputs);
}
int solve_progress(ZRVENVptr env, void *call, RemoteSolveProgress *rec) {
  if (!rec) return NULL_POINTER;
  if (!call_on(env, call)) return BAD_ARGUMENT;
  if (rec->capacity < 0 || (rec->capacity > 0 && !rec->x)) return BAD_ARGUMENT;
  RemoteSolveProgress got = *rec;
  int st = on_call(call, wire::OP_PROGRESS, [&](Writer &w) { w.i64(rec->capacity); }, [&](Reader &r) {
    got.progress = r.i64();
    got.handover = r.i32();
    got.open_nodes = r.i64();
    got.incumbent = r.f64();
    got.bound = r.f64();
    const int64_t ncols = r.i64();
    std::vector<double> x;
    // More values than the room given, or part of a vector, is malformed.
    if (!r.f64s(&x, rec->capacity) || (!x.empty() && static_cast<int64_t>(x.size()) != ncols) ||
        (got.handover != 0 && got.handover != 1)) {
      r.fail();
      return;
    }
    std::copy(x.begin(), x.end(), rec->x);
    got.delivered = static_cast<ZRVINT64>(x.size());
  });
  if (!st) {
    got.x = rec->x;
    *rec = got;
  }
  return st;
}
int solve_finish(ZRVENVptr env, void *call) {
  if (!call_on(env, call)) return BAD_ARGUMENT;
  return on_call(call, wire::OP_FINISH, no_args, no_outputs);
}

}  // namespace remote_slots

extern "C" __attribute__((visibility("default"))) ZRVENVptr ZRVopenZARNOremote(const char *transport, int argc,
                                                                               const char **argv, int *status) {
  int dummy = 0;
  if (!status) status = &dummy;
  *status = 0;
  if (!transport) {
    *status = NULL_POINTER;
    return nullptr;
  }
  if (argc < 0 || (argc > 0 && !argv)) {
    *status = BAD_ARGUMENT;
    return nullptr;
  }
  if (std::strcmp(transport, "processtransport") == 0) return open_process(argc, argv, status);
  if (std::strcmp(transport, "tcpiptransport") == 0) return open_tcp(argc, argv, status);
  if (std::strcmp(transport, "mpitransport") == 0) return open_mpi(argc, argv, status);
  *status = UNSUPPORTED;
  return nullptr;
}
