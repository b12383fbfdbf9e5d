// The environment record: creation, destruction and close, the attached-object
// list, and the process-wide pieces.
#include "runtime/env.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/blockpool.h"
#include "runtime/channel.h"
#include "runtime/dispatch.h"
#include "runtime/encoding.h"
#include "runtime/envclones.h"
#include "runtime/errors.h"
#include "runtime/limits.h"
#include "runtime/mt/reserve.h"
#include "runtime/paramfile.h"
#include "runtime/params.h"
#include "runtime/params_api.h"
#include "runtime/ticks.h"

// Builds, checks, links and tears down environments, which own parameters, message channels, an
// encoding converter, a tick stack and a list of attached objects. env_create builds one in stages
// and sends a failed stage to env_free, so env_free has to cope with a half-built environment.
// Attached objects hang on a singly linked list, and env_free empties it through the built-in
// cases for child environments and channels or through operations set with env_set_object_ops.
// Parent links form a chain that env_get_root climbs, and env_check_entry uses the callback state
// found on the way to refuse a call. The hooks are optional and each is tested for null before
// use.
void (*env_free_vmc_hook)(Environment *env) = nullptr;
// Unlike the other hooks this one can fail: a nonzero result makes env_create free the new
// environment and report that value as its status.
int (*env_gc_registry_init_hook)(Environment *env) = nullptr;
void (*env_free_mip_solve_states_hook)(Environment *env, Problem *lp) = nullptr;

const ApiDispatchRoot *(*env_dispatch_root_hook)() = nullptr;

namespace {

int sharedobject = 0;
pthread_once_t globalOnce = PTHREAD_ONCE_INIT;
// Indexed directly by object kind, so five slots serve kinds 1 to 4. The slots of child
// environments and channels stay empty because those two kinds are handled in the code itself.
EnvObjectOps object_ops[5];

// The BLAS library may keep buffers of its own; release them when it offers
// the functions to do so. Looked up once, nothing when absent.
struct BlasBuffers {
  void (*free_buffers)();
  void (*thread_free_buffers)();
  int64_t (*mem_stat)(int *);
};
// The lookup runs once, under the thread-safe initialisation of a local static, and its result is
// kept even when nothing was found. Each pointer can be null independently of the others, so
// callers test the ones they use.
BlasBuffers blas_buffers() {
  static BlasBuffers b = [] {
    BlasBuffers r{};
    r.free_buffers = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "MKL_Free_Buffers"));
    r.thread_free_buffers = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "MKL_Thread_Free_Buffers"));
    r.mem_stat = reinterpret_cast<int64_t (*)(int *)>(dlsym(RTLD_DEFAULT, "MKL_Mem_Stat"));
    return r;
  }();
  return b;
}

// Run through pthread_once by the first env_create. The shared-object flag is read only here, so
// setting it later has no effect on the exit handler.
void globalInit() {
  if (!sharedobject) atexit(env_free_mkl_buffers);
}

// The product identification text: "%s %6d" of the product name and number.
void format_product_tag(char *tag) { snprintf(tag, 32, "%s %6d", ENV_PRODUCT_WORD, ENV_VERSION_NUMBER); }

struct EnvBlock {
  uint64_t total;
  uint64_t stack_offset;
};

// Sizes one allocation that holds the Environment followed by its TickStack. The size computed for
// the Environment alone is the offset at which the stack begins. When ok comes back 0 the sizes
// must not be used.
EnvBlock env_block_size(int *ok) {
  EnvBlock b{};
  uint64_t rec;
  *ok = mem_sizeof_arrays(&rec, 1, uint64_t{sizeof(Environment)}, uint64_t{1}) &&
        mem_sizeof_arrays(&b.total, 2, uint64_t{sizeof(Environment)}, uint64_t{1},
                          uint64_t{sizeof(TickStack)}, uint64_t{1});
  b.stack_offset = rec;
  return b;
}

template <class T> void copy_param(Environment *to, Environment *from, const ParamKey<T> &key) {
  key.set(to, key.get(from));
}

// The child leaves the list before it is destroyed, so the list never holds a pointer to a freed
// environment. The count drops only if the child still names env as its parent, and never below
// zero.
int free_child_object(Environment *env, void **object) {
  Environment *child = static_cast<Environment *>(*object);
  env_unregister_object(env, ENV_OBJ_CHILD_ENV, child);
  if (child->parent == env && env->child_count > 0) env->child_count--;
  env_free(&child);
  *object = nullptr;
  return 0;
}

}  // namespace

// The operations are copied, so the caller's structure need not outlive the call. Child
// environments, channels, kinds outside 1 to 4 and a null pointer are ignored silently.
void env_set_object_ops(int kind, const EnvObjectOps *ops) {
  if (kind < 1 || kind > 4 || kind == ENV_OBJ_CHILD_ENV || kind == ENV_OBJ_CHANNEL || !ops) return;
  object_ops[kind] = *ops;
}

// Looks at the two magic numbers only and accepts a remote environment as well as a local one;
// env_valid is stricter.
int env_has_magic(const Environment *env) {
  return env && env->magic == ENV_MAGIC &&
         (env->magic2 == ENV_MAGIC2_LOCAL || env->magic2 == ENV_MAGIC2_REMOTE);
}

// Accepts local environments only, and follows self to require a parameter block and a self_check
// that points back to it. env_free clears self_check and both magic numbers before releasing the
// memory.
int env_valid(const Environment *env) {
  if (!env || env->magic != ENV_MAGIC || env->magic2 != ENV_MAGIC2_LOCAL) return 0;
  const Environment *e = env->self;
  return e && e->param_general && e->self_check == e;
}

// The state is the highest callback_state from env up to its root, and only exactly 1 is refused.
// With 0 on the child and 1 on the parent the result is 1804; with 1 and 2 it is 0.
int env_check_entry(Environment *env) {
  if (!env_valid(env)) return ZRVERR_NO_ENVIRONMENT;
  int state;
  env_get_root(env, &state);
  return state == 1 ? 1804 : 0;
}

Environment *env_create(int *status, int top_level, Environment *parent) {
  int st = 0;
  Environment *env = nullptr;
  pthread_once(&globalOnce, globalInit);

  int ok;
  EnvBlock b = env_block_size(&ok);
  unsigned char *block = ok ? static_cast<unsigned char *>(mem_alloc(b.total)) : nullptr;
  if (!block) {
    *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  // Zeroing matters for the failure path: env_free tells from null pointers and zero counts which
  // stages were never reached.
  std::memset(block, 0, b.total);
  env = reinterpret_cast<Environment *>(block);
  env->magic = ENV_MAGIC;
  env->magic2 = ENV_MAGIC2_LOCAL;
  env->self = env;
  env->self_check = env;
  env->dispatch_root = env_dispatch_root_hook ? env_dispatch_root_hook() : nullptr;
  env->rand_state = env->rand_seed = 1;
  env->ticks = reinterpret_cast<TickStack *>(block + b.stack_offset);
  // Gives the environment a counter before tick_stack_init runs further down, since env_free
  // charges ticks even when an earlier stage failed.
  env->ticks->current = tick_default_counter();
  env->version_text = ENV_VERSION_TEXT;

  {
    // A child takes over its parent's interface encoding; a top-level environment, or a child
    // whose parent has no parameter block, starts with ISO-8859-1.
    const char *enc = (!top_level && parent && parent->param_general) ? kParamApiencoding.get(parent)
                                                                       : "ISO-8859-1";
    int icu = 0;
    EncConverter *cv = enc_open_converter(enc, &icu);
    if (!cv) {
      st = enc_open_failure(icu);
      goto fail;
    }
    env->api_converter = cv;
    env->api_ascii_ok = enc_is_ascii_compatible(cv);
  }

  env->product_tag = static_cast<char *>(mem_alloc(32));
  if (!env->product_tag) {
    st = ZRVERR_NO_MEMORY;
    goto fail;
  }
  format_product_tag(env->product_tag);

  st = mem_cache_create(&env->block_cache);
  if (st) goto fail;

  env->param_general = static_cast<unsigned char *>(mem_calloc(1, param_block_size[PARAM_BLOCK_GENERAL]));
  env->param_mip = static_cast<unsigned char *>(mem_calloc(1, param_block_size[PARAM_BLOCK_MIP]));
  env->param_network = static_cast<unsigned char *>(mem_calloc(1, param_block_size[PARAM_BLOCK_NETWORK]));
  env->param_barrier = static_cast<unsigned char *>(mem_calloc(1, param_block_size[PARAM_BLOCK_BARRIER]));
  env->param_qp = static_cast<unsigned char *>(mem_calloc(1, param_block_size[PARAM_BLOCK_QP]));
  if (!env->param_general || !env->param_mip || !env->param_network || !env->param_barrier ||
      !env->param_qp) {
    st = ZRVERR_NO_MEMORY;
    goto fail;
  }
  // These pointers own nothing; env_free releases the blocks through the param_general to param_qp
  // fields.
  for (int b = PARAM_BLOCK_GENERAL; b <= PARAM_BLOCK_NETWORK; b++) env->param_read[b] = param_block_ptr(env, b);

  env->chan_error = msg_create_channel(env, &st);
  if (st) goto fail;
  env->chan_warning = msg_create_channel(env, &st);
  if (st) goto fail;
  env->chan_results = msg_create_channel(env, &st);
  if (st) goto fail;
  env->chan_log = msg_create_channel(env, &st);
  if (st) goto fail;

  // A child works with its parent's lock, team and thread hooks, and env_free does not release the
  // guard lock or the team through these fields directly. Only an environment without a parent
  // counts the processors.
  if (!top_level && parent) {
    env->cpu_count = parent->cpu_count;
    env->guard_lock = parent->guard_lock;
    env->team = parent->team;
    env->team_depth = parent->team_depth;
    env->tick_offset = parent->tick_offset;
    env->thread_hooks = parent->thread_hooks;
  } else {
    env->cpu_count = env_online_cpus();
  }

  st = param_init_callbacks(env);
  if (st) goto fail;

  // A child inherits just these parameters. The last two are passed on for one value only: a
  // parent with Auxrootthreads at -1 hands down -1, but one with 4 leaves the child's own setting
  // alone.
  if (!top_level && parent) {
    copy_param(env, parent, kParamClocktype);
    copy_param(env, parent, kParamRandomseed);
    copy_param(env, parent, kParamParallelmode);
    copy_param(env, parent, kParamThreads);
    copy_param(env, parent, kParamMipTeamThreads);
    copy_param(env, parent, kParamCholKernelFlags);
    copy_param(env, parent, kParamMipPresolvePassMask);
    copy_param(env, parent, kParamPresolvePassMask);
    if (kParamAuxrootthreads.get(parent) == -1) param_set_int(env, ZRV_PARAM_AUXROOTTHREADS, -1);
    if (kParamSubmipCutPasses.get(parent) == 0) kParamSubmipCutPasses.set(env, 0);
  }

  // Until this is set, env_register_object returns 0 without recording anything. The four channels
  // made above are therefore not in the object list, and env_free releases them through their
  // fields.
  env->objects_active = 1;
  err_build_index(env->error_index);

  if (top_level) param_read_override_file(env);

  if (env_gc_registry_init_hook) {
    st = env_gc_registry_init_hook(env);
    if (st) goto fail;
  }

  st = tick_stack_init(env->ticks, (!top_level && parent) ? parent->ticks : nullptr);
  if (st) goto fail;

  st = limit_push(env);
  if (st) goto fail;

  // Comes after limit_push so that the child already has a limit record when the parent's
  // deadlines are copied. The seed is read back from the child's own parameter, which was copied
  // from the parent above.
  if (!top_level && parent) {
    env->rand_seed = env->rand_state = kParamRandomseed.get(env);
    param_set_str(env, ZRV_PARAM_CPUMASK, "0");
    limit_copy_deadlines(env, parent);
  }

  *status = 0;
  return env;

fail:
  env_free(&env);
  *status = st;
  return nullptr;
}

// Accepts null and environments that env_create left unfinished. The order matters: limit records
// go before the block cache, attached objects before the channels and parameters, and the block
// itself last.
void env_free(Environment **penv) {
  if (!penv || !*penv) return;
  Environment *env = *penv;

  // The wait time is handed up and then zeroed, so the parent's total keeps what the child
  // collected and counts it once.
  if (env->parent) {
    env->parent->lock_wait_total += env->lock_wait_total;
    env->lock_wait_total = 0;
  }
  if (env_free_vmc_hook) env_free_vmc_hook(env);
  if (env->clone_count > 0) mip_free_clone_envs(env);
  // Without a block cache, as when env_create failed before making one, there is nothing to pop
  // and both the call and the loop are skipped.
  if (env->block_cache) limit_pop(env);
  // Records below the bottom one only exist after unbalanced pushes.
  while (env->limits && env->block_cache) {
    env->limits->nest_count = 0;
    limit_pop(env);
  }
  env->limits = nullptr;
  mem_cache_free(&env->block_cache);

  uint64_t freed = 0;
  while (env->objects) {
    EnvObjectNode *head = env->objects;
    void *obj = head->object;
    int kind = head->kind;
    if (kind == ENV_OBJ_CHILD_ENV) {
      free_child_object(env, &obj);
    } else if (kind == ENV_OBJ_CHANNEL) {
      Channel *ch = static_cast<Channel *>(obj);
      msg_free_channel(env, &ch);
    } else if (kind >= 1 && kind <= 4 && object_ops[kind].free_object) {
      object_ops[kind].free_object(env, &obj);
    }
    if (env->objects == head) {
      // The free operation did not unregister the node: unlink it here so the
      // loop always ends.
      env->objects = head->next;
      mem_free(&head);
    }
    freed++;
  }
  // Charged while the tick stack still exists: one tick for each list entry handled plus one, so
  // three objects cost 4.
  tick_add(env_counter(env), freed + 1);

  msg_free_channel(env, &env->chan_error);
  msg_free_channel(env, &env->chan_warning);
  msg_free_channel(env, &env->chan_results);
  msg_free_channel(env, &env->chan_log);
  mem_free(&env->product_tag);
  mem_free(&env->param_general);
  mem_free(&env->param_mip);
  mem_free(&env->param_network);
  mem_free(&env->param_barrier);
  mem_free(&env->param_qp);
  if (env->api_converter) {
    enc_close_converter(static_cast<EncConverter *>(env->api_converter));
    env->api_converter = nullptr;
  }
  env->self_check = nullptr;
  if (env->gc_handlers) {
    for (int i = 0; i < env->gc_handler_count; i++) mem_free(&env->gc_handlers[i]);
    mem_free(&env->gc_handlers);
  }
  if (env->ticks) tick_stack_free(env->ticks);
  team_reserve_release(env);
  env->magic = 0;
  env->magic2 = 0;
  // Releases the Environment and the TickStack together, since both lie in the one block made by
  // env_create.
  mem_free(penv);
}

// Only a root environment can be closed here: one with a parent gives 1021, and a callback state
// of 1 gives 1804. The BLAS buffers are released before these checks, so that happens even when
// the close is refused.
int env_close(Environment **penv) {
  BlasBuffers b = blas_buffers();
  if (b.mem_stat && b.thread_free_buffers) {
    int nbuf = 0;
    int64_t bytes = b.mem_stat(&nbuf);
    if (bytes > 0 || nbuf > 0) b.thread_free_buffers();
  }
  Environment *env = penv ? *penv : nullptr;
  if (env_valid(env) && kParamFreeThreadBuffers.get(env) != 0 && b.free_buffers) b.free_buffers();
  int st = env_check_entry(env);
  if (st) return st;
  if (env->parent) return 1021;
  env_free(penv);
  return 0;
}

Environment *env_open(int *status) {
  int st = 0;
  Environment *env = env_create(&st, 1, nullptr);
  if (env && st) env_free(&env);
  if (status) *status = st;
  return env;
}

Environment *env_open_runtime(int *status, int, const char *) { return env_open(status); }

// Appends at the tail, so objects are kept and later freed in order of registration. The walk is
// charged as ticks: with three nodes present the cost is 4. Duplicates are not detected.
int env_register_object(Environment *env, int kind, void *object) {
  if (!env || !env->objects_active) return 0;
  uint64_t n = 0;
  EnvObjectNode **tail = &env->objects;
  while (*tail) {
    tail = &(*tail)->next;
    n++;
  }
  auto *node = static_cast<EnvObjectNode *>(mem_alloc(sizeof(EnvObjectNode)));
  if (!node) return ZRVERR_NO_MEMORY;
  node->kind = kind;
  node->object = object;
  node->next = nullptr;
  *tail = node;
  tick_add(env_counter(env), n + 1);
  return 0;
}

// Searches depth first through attached child environments too, so an object held by a grandchild
// is found. Kind and pointer must both match.
int env_holds_object(const Environment *env, int kind, const void *object) {
  if (!env || !object) return 0;
  for (const EnvObjectNode *node = env->objects; node; node = node->next) {
    if (node->kind == kind && node->object == object) return 1;
    if (node->kind == ENV_OBJ_CHILD_ENV &&
        env_holds_object(static_cast<const Environment *>(node->object), kind, object))
      return 1;
  }
  return 0;
}

// Removes the first match and leaves the object itself alone. The charge is the number of nodes
// looked at, or one more than the list length when nothing matches: the third node costs 3, a miss
// among three costs 4.
void env_unregister_object(Environment *env, int kind, const void *object) {
  if (!env || !env->objects_active) return;
  uint64_t n = 0;
  for (EnvObjectNode **link = &env->objects; *link; link = &(*link)->next, n++) {
    EnvObjectNode *node = *link;
    if (node->kind == kind && node->object == object) {
      *link = node->next;
      mem_free(&node);
      break;
    }
  }
  tick_add(env_counter(env), n + 1);
}

// Makes a moved object point to its new owner. Problems and networks are given the root of the
// target's parent chain, although their list node stays with the target itself.
static void repoint(int kind, void *object, Environment *to) {
  if (kind == ENV_OBJ_CHILD_ENV) {
    static_cast<Environment *>(object)->parent = to;
    return;
  }
  if (kind == ENV_OBJ_CHANNEL) {
    static_cast<Channel *>(object)->env = to;
    return;
  }
  if (kind < 1 || kind > 4 || !object_ops[kind].set_env) return;
  Environment *target = to;
  if (kind == ENV_OBJ_PROBLEM || kind == ENV_OBJ_NETWORK) target = env_get_root(to, nullptr);
  object_ops[kind].set_env(object, target);
}

static void append_node(Environment *to, EnvObjectNode *node) {
  node->next = nullptr;
  EnvObjectNode **tail = &to->objects;
  while (*tail) tail = &(*tail)->next;
  *tail = node;
}

// Matches by pointer alone, whatever the kind. The existing node is reused, so a move allocates
// nothing and cannot run out of memory.
int env_move_object(Environment *from, void *object, Environment *to) {
  if (!from || !to) return ZRVERR_BAD_ARGUMENT;
  for (EnvObjectNode **link = &from->objects; *link; link = &(*link)->next) {
    EnvObjectNode *node = *link;
    if (node->object == object) {
      *link = node->next;
      append_node(to, node);
      repoint(node->kind, object, to);
      return 0;
    }
  }
  return ZRVERR_BAD_ARGUMENT;
}

// Bit k of the mask selects kind k, so kind 3 is chosen by 8. The range test keeps the shift
// within a positive int. After a node is unlinked, link stays put because it already leads to the
// next one.
void env_move_objects_by_kind(Environment *from, int kind_mask, Environment *to) {
  if (!from || !to) return;
  EnvObjectNode **link = &from->objects;
  while (*link) {
    EnvObjectNode *node = *link;
    if (node->kind >= 0 && node->kind < 31 && (kind_mask & (1 << node->kind))) {
      *link = node->next;
      append_node(to, node);
      repoint(node->kind, node->object, to);
    } else {
      link = &node->next;
    }
  }
}

// Covers problems attached directly to env, not those of child environments. The next pointer is
// read after the hook returns, so the hook must not remove the current node.
void env_free_mip_solve_states(Environment *env) {
  if (!env || !env_free_mip_solve_states_hook) return;
  for (EnvObjectNode *n = env->objects; n; n = n->next)
    if (n->kind == ENV_OBJ_PROBLEM) env_free_mip_solve_states_hook(env, static_cast<Problem *>(n->object));
}

// Returns the topmost ancestor, or null for null, and reports the largest callback_state on the
// way, never less than 0. The state pointer may be null.
Environment *env_get_root(Environment *env, int *state) {
  int s = 0;
  Environment *e = env;
  if (e) {
    for (;;) {
      if (e->callback_state > s) s = e->callback_state;
      if (!e->parent) break;
      e = e->parent;
    }
  }
  if (state) *state = s;
  return e;
}

int env_not_in_team_run(const Environment *env) { return env && env->team_depth == 0 ? 1 : 0; }

int env_version_number(Environment *, int *out) {
  if (out) *out = ENV_VERSION_NUMBER;
  return 0;
}

const char *env_build_tag() { return "zarno12.6.2.R1-4-g4390544-"; }

int env_has_vm_config(Environment *env, int *out) {
  if (out) *out = env && env->vmc ? 1 : 0;
  return 0;
}

// Has to be called before the first env_create, which decides once whether to register the exit
// handler.
void env_set_shared_object() { sharedobject = 1; }

void env_free_mkl_buffers() {
  BlasBuffers b = blas_buffers();
  if (b.free_buffers) b.free_buffers();
}

// Takes the smaller of the online and the permitted count: 16 online with an affinity mask of 4
// gives 4. If one query fails the other is used, and if both fail the result is 1.
int env_online_cpus() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  // A process held to fewer processors (an affinity mask, a container's CPU
  // set) has only those: more threads than that only take turns on them.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    long allowed = CPU_COUNT(&set);
    if (allowed >= 1 && (n < 1 || allowed < n)) n = allowed;
  }
  return n < 1 ? 1 : static_cast<int>(n);
}
