// Limit stack and termination check.
#include "runtime/limits.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>

#include "runtime/blockpool.h"
#include "runtime/callbacks.h"
#include "runtime/env.h"
#include "runtime/param_overlay.h"
#include "runtime/params.h"
#include "runtime/ticks.h"

int (*limit_team_signalled_hook)(Environment *env) = nullptr;
int (*limit_worker_index_hook)(Environment *env) = nullptr;
std::atomic<uint64_t> limit_clock_reads{0};
int (*limit_async_progress_hook)(Environment *env, Problem *lp, int n, AsyncMipProgress *p, double v) = nullptr;
int (*limit_async_inject_hook)(Environment *env, Problem *lp, double value) = nullptr;

namespace {
// Writers first: a host that polls without pause never keeps an optimization
// from freeing what it has done with.
pthread_rwlock_t async_reach = PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP;

// The hooks' read side of the reach lock.
struct AsyncReachRead {
  AsyncReachRead() { pthread_rwlock_rdlock(&async_reach); }
  ~AsyncReachRead() { pthread_rwlock_unlock(&async_reach); }
};
}  // namespace

AsyncReachUnlink::AsyncReachUnlink() { pthread_rwlock_wrlock(&async_reach); }
AsyncReachUnlink::~AsyncReachUnlink() { pthread_rwlock_unlock(&async_reach); }

namespace {

int team_signalled(Environment *env) {
  return env->team && limit_team_signalled_hook ? limit_team_signalled_hook(env) : 0;
}

int worker_index(Environment *env) {
  return env->team && limit_worker_index_hook ? limit_worker_index_hook(env) : 0;
}

int read_flag(int *flag) {
  return flag && __atomic_load_n(flag, __ATOMIC_RELAXED) != 0;
}

int *terminate_flag(Environment *env, int64_t offset) {
  if (!env->param_general) return nullptr;
  int *f;
  std::memcpy(&f, env->param_general + offset, sizeof f);
  return f;
}

double clock_read(Environment *env) {
  limit_clock_reads.fetch_add(1, std::memory_order_relaxed);
  return timer_now(env);
}

// Moves the deadlines when the kind of clock changed since the last reading.
void apply_clock_kind(Environment *env, LimitRecord *r, double now) {
  int kind = timer_uses_cpu_clock(env);
  if (kind == r->clock_kind) return;
  double old = kind ? timer_wall_seconds() : timer_cpu_seconds();
  double shift = now - old;
  if (r->time_deadline < 1e75) r->time_deadline += shift;
  r->start_time += shift;
  r->last_time += shift;
  r->clock_kind = kind;
}

void tighten(Environment *env, LimitRecord *r, double seconds, uint64_t units) {
  if (seconds < 1e75) {
    double cand = r->start_time + seconds;
    if (r->time_deadline - 1e-10 > cand) {
      r->time_deadline = cand;
      r->read_mark = 0;
    }
  }
  if (units != TICK_NO_LIMIT && r->start_units < TICK_NO_LIMIT - units) {
    uint64_t d = r->start_units + units;
    if (d < r->tick_deadline) r->tick_deadline = d;
  }
}

// Tests 1 to 4 of the check: host hooks and flags.
int check_hooks(Environment *env, int *pause_allowed) {
  if (*pause_allowed && env->pause_func && env->current_lp) {
    Problem *lp = env->current_lp;
    TickCounter *c = env_counter(env);
    int64_t units = c == tick_default_counter() ? 0 : static_cast<int64_t>(c->count);
    *pause_allowed = 0;
    CallbackMark mark(env);
    if (env->pause_func(env, &lp, units, env->pause_handle)) return LIMIT_ABORTED;
  }
  if (env->terminate_func) {
    CallbackMark mark(env);
    if (env->terminate_func(env, env->terminate_handle)) return LIMIT_ABORTED;
  }
  if (read_flag(terminate_flag(env, PARAM_GEN_TERMINATE_FLAG))) return LIMIT_ABORTED;
  if (read_flag(terminate_flag(env, PARAM_GEN_ASYNC_TERMINATE_FLAG))) return LIMIT_ABORTED;
  return 0;
}

// Tests 5 to 7: signalled task, tick limit, time limit.
int check_limits(Environment *env) {
  if (team_signalled(env)) return ZRVERR_MT_SIGNALLED;
  LimitRecord *r = env->limits;
  if (!r) return 0;
  TickCounter *c = env_counter(env);
  bool deterministic = c != tick_default_counter();
  if (r->tick_deadline != TICK_NO_LIMIT && deterministic && c->count >= r->tick_deadline)
    return LIMIT_DETTIME;
  if (!(r->time_deadline < 1e75)) return 0;
  if (!deterministic) {
    double now = clock_read(env);
    apply_clock_kind(env, r, now);
    return r->time_deadline < now ? LIMIT_TIME : 0;
  }
  uint64_t u = c->count;
  if (u < r->read_mark) return 0;
  double now = clock_read(env);
  apply_clock_kind(env, r, now);
  if (now > r->last_time) {
    r->acc_seconds += now - r->last_time;
    r->acc_units += u - r->last_units;
  }
  r->last_time = now;
  r->last_units = u;
  if (now > r->time_deadline) return LIMIT_TIME;
  double rate = r->acc_units == 0 ? 1e75 : (0.1 + r->acc_seconds) / static_cast<double>(r->acc_units);
  double left = (r->time_deadline - now) / rate;
  uint64_t room = TICK_NO_LIMIT - u;
  uint64_t fl = left >= static_cast<double>(room) ? TICK_NO_LIMIT : static_cast<uint64_t>(left);
  uint64_t step = fl / 4;
  if (step > 1000000000u) step = 1000000000u;
  r->read_mark = u + step;
  return 0;
}

}  // namespace

int limit_push(Environment *env) {
  LimitRecord *top = env->limits;
  double time_deadline = 1e75, acc_seconds = 0;
  uint64_t tick_deadline = TICK_NO_LIMIT, acc_units = 0, read_mark = 0;
  if (top) {
    time_deadline = top->time_deadline;
    acc_seconds = top->acc_seconds;
    tick_deadline = top->tick_deadline;
    acc_units = top->acc_units;
    read_mark = top->read_mark;
  }
  void *block = nullptr;
  int status = env->block_cache ? mem_cache_get(env->block_cache, &block, sizeof(LimitRecord), 0)
                                : ZRVERR_NO_MEMORY;
  if (status) {
    if (top) top->nest_count++;
    return status;
  }
  auto *r = static_cast<LimitRecord *>(block);
  std::memset(r, 0, sizeof *r);
  r->link = top;
  env->limits = r;
  r->clock_kind = timer_uses_cpu_clock(env);
  r->start_time = r->last_time = timer_now(env);
  r->start_units = r->last_units = env_counter(env)->count;
  r->time_deadline = time_deadline;
  r->acc_seconds = acc_seconds;
  r->tick_deadline = tick_deadline;
  r->acc_units = acc_units;
  r->read_mark = read_mark;
  double seconds = kParamTilim.get(env);
  uint64_t units = tick_from_dettime(kParamDettilim.get(env));
  tighten(env, r, seconds, units);
  return 0;
}

int limit_push_with(Environment *env, double seconds, double dettime) {
  // The limits are read from the parameters; the user's own values stay. A
  // limit already spent is a limit of zero.
  // When the limits cannot be swapped in, no record with the user's limits
  // stands in for them: the failure is returned and counted on the top
  // record, as a push without memory is, so that the caller's pop stays
  // balanced.
  ParamRunScope run(env);
  int st = run.set(kParamTilim, std::clamp(seconds, 0.0, PARAM_DBL_INFINITY));
  if (!st) st = run.set(kParamDettilim, std::clamp(dettime, 0.0, PARAM_DBL_INFINITY));
  if (st) {
    if (env && env->limits) env->limits->nest_count++;
    return st;
  }
  return limit_push(env);
}

void limit_pop(Environment *env) {
  if (!env || !env->limits) return;
  LimitRecord *r = env->limits;
  if (r->nest_count > 0) {
    r->nest_count--;
    return;
  }
  env->limits = r->link;
  void *block = r;
  mem_cache_put(env->block_cache, &block);
}

void limit_pop_b(Environment *env) { limit_pop(env); }

void limit_tighten(Environment *env, double seconds, double dettime) {
  if (!env || !env->limits) return;
  tighten(env, env->limits, seconds, tick_from_dettime(dettime));
}

void limit_reset_and_tighten(Environment *env, double seconds, double dettime) {
  if (!env || !env->limits) return;
  env->limits->time_deadline = 1e75;
  env->limits->tick_deadline = TICK_NO_LIMIT;
  limit_tighten(env, seconds, dettime);
}

void limit_copy_deadlines(Environment *to, Environment *from) {
  if (!to || !from || !to->limits || !from->limits) return;
  to->limits->time_deadline = from->limits->time_deadline;
  to->limits->tick_deadline = from->limits->tick_deadline;
}

void limit_copy_start(Environment *to, Environment *from) {
  if (!to || !from || !to->limits || !from->limits) return;
  to->limits->start_time = from->limits->start_time;
  to->limits->start_units = from->limits->start_units;
}

double limit_time_budget(Environment *env) {
  LimitRecord *r = env->limits;
  if (!r || !(r->time_deadline < 1e75)) return 1e75;
  return r->time_deadline - r->start_time;
}

double limit_tick_budget(Environment *env) {
  LimitRecord *r = env->limits;
  if (!r || r->tick_deadline == TICK_NO_LIMIT) return 1e75;
  return tick_to_dettime(r->tick_deadline - r->start_units);
}

uint64_t limit_ticks_used(Environment *env) {
  return env_counter(env)->count - (env->limits ? env->limits->start_units : 0);
}

int limit_check_ticks(Environment *env) {
  if (team_signalled(env)) return ZRVERR_MT_SIGNALLED;
  LimitRecord *r = env->limits;
  TickCounter *c = env_counter(env);
  if (r && r->tick_deadline != TICK_NO_LIMIT && c != tick_default_counter() && c->count >= r->tick_deadline)
    return LIMIT_DETTIME;
  return 0;
}

LimitRecord *limit_set_tick_deadline(Environment *env, uint64_t units) {
  if (env->limits) env->limits->tick_deadline = units;
  return env->limits;
}

uint64_t limit_get_tick_deadline(Environment *env) {
  return env->limits ? env->limits->tick_deadline : TICK_NO_LIMIT;
}

void limit_read_clock_next_check(Environment *env) {
  if (env && env->limits) env->limits->read_mark = 0;
}

int limit_check_env_chain(Environment *env, int check_limits_flag, int pause_allowed) {
  for (Environment *e = env; e; e = e->parent) {
    int status = check_hooks(e, &pause_allowed);
    if (status) return status;
    if (e == env && check_limits_flag) {
      status = check_limits(e);
      if (status) return status;
    }
  }
  return 0;
}

int limit_check_termination(Environment *env) {
  if (!env) return 0;
  int pause_allowed = (!env->team || worker_index(env) == 0) ? 1 : 0;
  int status = check_hooks(env, &pause_allowed);
  if (status) return status;
  status = check_limits(env);
  if (status) return status;
  if (env->parent) return limit_check_env_chain(env->parent, 0, pause_allowed);
  return 0;
}

int limit_status_to_mip_nosol(int status) {
  switch (status) {
    case 11: return 108;
    case 25: return 132;
    case 13: return 114;
    default: return status;
  }
}

int limit_is_dettime_status(int code) {
  switch (code) {
    case 14: case 15: case 25: case 39: case 131: case 132: case 1124: case 1715: return 1;
    default: return 0;
  }
}

static int set_flag(Environment *env, int64_t offset, int *flag) {
  if (!env_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  std::memcpy(env->param_general + offset, &flag, sizeof flag);
  return 0;
}

int limit_set_terminate_flag(Environment *env, int *flag) {
  return set_flag(env, PARAM_GEN_TERMINATE_FLAG, flag);
}

int limit_set_async_terminate_flag(Environment *env, int *flag) {
  return set_flag(env, PARAM_GEN_ASYNC_TERMINATE_FLAG, flag);
}

extern "C" int ZRVEgetasyncmipprogress(Environment *env, Problem **lp, int n, AsyncMipProgress *p, double v) {
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  if (!lp || !p) return ZRVERR_NULL_POINTER;
  if (*lp && limit_async_progress_hook) {
    AsyncReachRead reach;
    int st = limit_async_progress_hook(env, *lp, n, p, v);
    if (st != 1) return st;
  }
  // No solve record: an empty progress record.
  p->nodes = 0;
  p->count = 0;
  p->root_ticks = 0;
  p->root_value = 0;
  p->nodes_left = 0;
  p->incumbent = 1e75;
  p->best_bound = -1e75;
  p->x_copied = 0;
  return 0;
}

extern "C" int ZRVEasyncprogressinject(Environment *env, Problem **lp, double value) {
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  if (!lp || !*lp || !limit_async_inject_hook) return 1210;
  AsyncReachRead reach;
  return limit_async_inject_hook(env, *lp, value);
}
