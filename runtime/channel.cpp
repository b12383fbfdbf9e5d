// Message channels and their destinations.
#include "runtime/channel.h"

#include <cstring>

#include "runtime/encoding.h"
#include "runtime/env.h"
#include "runtime/params.h"

namespace {


// Encodings of new destinations, from the environment's parameters (their
// defaults for an environment record without parameter blocks).
const char *file_encoding(Environment *env) {
  return (env && env->param_general) ? kParamFileencoding.get(env) : "ISO-8859-1";
}
const char *function_encoding(Environment *env) {
  if (!env || !env->param_general) return "ISO-8859-1";
  const char *e = kParamFunctionEncoding.get(env);
  return (e && e[0]) ? e : kParamApiencoding.get(env);
}

struct Lock {
  pthread_mutex_t *m;
  explicit Lock(pthread_mutex_t *mutex) : m(mutex) { pthread_mutex_lock(m); }
  ~Lock() { pthread_mutex_unlock(m); }
};

Destination *new_destination(Channel *channel, int *status) {
  Destination *d = static_cast<Destination *>(mem_calloc(1, sizeof(Destination)));
  if (!d) {
    *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  if (pthread_mutex_init(&d->mutex, nullptr) != 0) {
    mem_free(&d);
    *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  d->channel = channel;
  *status = 0;
  return d;
}

// Closes an owned stream and frees a destination no list holds any more.
int free_destination(Destination *d) {
  int st = 0;
  if (d->owns_stream) st = io_close_stream(&d->stream);
  pthread_mutex_destroy(&d->mutex);
  mem_free(&d);
  return st;
}

void link_head(Channel *channel, Destination *d) {
  Lock lock(&channel->lock);
  d->next = channel->first;
  channel->first = d;
}

// Under the channel lock: takes d out of the list; false when the list does
// not hold it (it is kept aside by StdChannelsMuted).
bool unlink(Channel *channel, Destination *d) {
  for (Destination **p = &channel->first; *p; p = &(*p)->next) {
    if (*p == d) {
      *p = d->next;
      return true;
    }
  }
  return false;
}

// Values of Destination::removed: a remover waits for the users and frees
// the destination; or its own function removed it and the last use frees it.
constexpr int32_t kRemoved = 1;
constexpr int32_t kRemovedInUse = 2;

// The flag is written under the channel lock and also read under the
// destination's mutex alone: every access is atomic.
int32_t removed_state(const Destination *d) { return __atomic_load_n(&d->removed, __ATOMIC_ACQUIRE); }

// The destinations this thread is writing to now, innermost first.
struct Writing {
  const Destination *d;
  const Writing *outer;
};
thread_local const Writing *t_writing = nullptr;

bool written_here(const Destination *d) {
  for (const Writing *w = t_writing; w; w = w->outer)
    if (w->d == d) return true;
  return false;
}

// Under the channel lock: ends one use of d; the last use of a removed
// destination frees it.
void end_use(Channel *channel, Destination *d) {
  if (--d->users > 0 || !removed_state(d)) return;
  // A remover waits for this; or, when the destination's own function
  // removed it, nobody waits and the last use frees it.
  pthread_cond_broadcast(&channel->idle);
  if (removed_state(d) == kRemovedInUse && unlink(channel, d)) free_destination(d);
}

// Calls op(d) under d's mutex for every destination in use, without holding
// the channel lock meanwhile. A destination this thread is already writing
// to is passed over.
template <class Op>
void each_destination(Channel *channel, Op op) {
  pthread_mutex_lock(&channel->lock);
  Destination *d = channel->first;
  while (d) {
    if (removed_state(d) || written_here(d)) {
      d = d->next;
      continue;
    }
    d->users++;
    pthread_mutex_unlock(&channel->lock);
    {
      Writing w{d, t_writing};
      t_writing = &w;
      Lock lock(&d->mutex);
      // Removed by its own function on another thread while this one waited.
      if (!removed_state(d)) op(d);
      t_writing = w.outer;
    }
    pthread_mutex_lock(&channel->lock);
    Destination *next = d->next;
    end_use(channel, d);
    d = next;
  }
  pthread_mutex_unlock(&channel->lock);
}

// Under the channel lock: takes d out of use and waits until no other thread
// writes to it; then unlinks and frees it and returns the close status. When
// this thread itself is writing to d (its message function removes it), the
// others waiting for d's mutex pass it over and the last use frees it.
int remove_destination(Channel *channel, Destination *d) {
  if (written_here(d)) {
    __atomic_store_n(&d->removed, kRemovedInUse, __ATOMIC_RELEASE);
    return 0;
  }
  __atomic_store_n(&d->removed, kRemoved, __ATOMIC_RELEASE);
  while (d->users > 0) pthread_cond_wait(&channel->idle, &channel->lock);
  // Kept aside by StdChannelsMuted: freed when the list comes back.
  if (!unlink(channel, d)) return 0;
  return free_destination(d);
}

// Under the channel lock: the first destination in use that match accepts.
template <class Match>
Destination *find_destination(Channel *channel, Match match) {
  for (Destination *d = channel->first; d; d = d->next)
    if (!removed_state(d) && match(d)) return d;
  return nullptr;
}

void write_all_destinations(Channel *channel, const char *text) {
  each_destination(channel, [text](Destination *d) { io_puts(text, d->stream); });
}

// Under the channel lock: frees the removed destinations no thread uses any
// more (those removed while the list was kept aside).
void free_unused_removed(Channel *channel) {
  Destination **p = &channel->first;
  while (*p) {
    Destination *d = *p;
    if (removed_state(d) && d->users == 0) {
      *p = d->next;
      free_destination(d);
    } else {
      p = &d->next;
    }
  }
}

Channel **std_channel(Environment *env, int i) {
  switch (i) {
    case 0: return &env->chan_results;
    case 1: return &env->chan_warning;
    case 2: return &env->chan_error;
    default: return &env->chan_log;
  }
}

FILE **log_file_slot(Environment *env) {
  return env->param_general ? reinterpret_cast<FILE **>(env->param_general) : nullptr;
}

}  // namespace

Channel *msg_create_channel(Environment *env, int *status) {
  int dummy;
  int *st = status ? status : &dummy;
  Channel *c = static_cast<Channel *>(mem_calloc(1, sizeof(Channel)));
  if (!c) {
    *st = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  c->env = env;
  if (pthread_mutex_init(&c->lock, nullptr) != 0) {
    mem_free(&c);
    *st = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  if (pthread_cond_init(&c->idle, nullptr) != 0) {
    pthread_mutex_destroy(&c->lock);
    mem_free(&c);
    *st = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  if (env && env_register_object(env, ENV_OBJ_CHANNEL, c) != 0) {
    pthread_cond_destroy(&c->idle);
    pthread_mutex_destroy(&c->lock);
    mem_free(&c);
    *st = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  *st = 0;
  return c;
}

int msg_free_channel(Environment *env, Channel **pchannel) {
  if (!pchannel || !*pchannel) return 0;
  int st = msg_clear_channel(env, *pchannel);
  if (env) env_unregister_object(env, ENV_OBJ_CHANNEL, *pchannel);
  pthread_cond_destroy(&(*pchannel)->idle);
  pthread_mutex_destroy(&(*pchannel)->lock);
  mem_free(pchannel);
  return st;
}

int msg_clear_channel(Environment *, Channel *channel) {
  if (!channel) return 0;
  int first = msg_flush_channel(channel);
  Lock lock(&channel->lock);
  while (Destination *d = find_destination(channel, [](Destination *) { return true; })) {
    int st = remove_destination(channel, d);
    if (!first) first = st;
  }
  return first;
}

int msg_flush_destination(Destination *d) {
  if (!d) return 0;
  Lock lock(&d->mutex);
  return io_flush(d->stream);
}

int msg_flush_channel(Channel *channel) {
  if (!channel) return 0;
  int first = 0;
  each_destination(channel, [&first](Destination *d) {
    int st = io_flush(d->stream);
    if (!first) first = st;
  });
  return first;
}

namespace {
// A destination at the head of the channel with a stream of its own, opened
// on a file or on a function with its handle.
int add_owned_destination(Environment *env, Channel *channel, FILE *f, IoSinkFunction fn, void *handle,
                          const char *encoding) {
  int st;
  Destination *d = new_destination(channel, &st);
  if (!d) return st;
  st = io_open_stream(env, nullptr, nullptr, f, fn, nullptr, "w", nullptr, 0, handle, encoding, IO_COMPRESS_NONE,
                      &d->stream);
  if (st) {
    free_destination(d);
    return st;
  }
  d->owns_stream = 1;
  link_head(channel, d);
  return 0;
}
}  // namespace

int msg_add_file_destination(Environment *env, Channel *channel, FILE *f) {
  if (!channel) return ZRVERR_NO_CHANNEL;
  if (!f) return ZRVERR_NO_FILE;
  const char *enc = (f == stdout || f == stderr) ? "no_encoding" : file_encoding(env);
  return add_owned_destination(env, channel, f, nullptr, nullptr, enc);
}

int msg_del_file_destination(Environment *, Channel *channel, FILE *f) {
  if (!channel) return ZRVERR_NO_CHANNEL;
  Lock lock(&channel->lock);
  Destination *d = find_destination(channel, [f](Destination *x) { return io_is_file(x->stream, f) != 0; });
  return d ? remove_destination(channel, d) : ZRVERR_NO_FILE;
}

int msg_add_stream_destination(Environment *, Channel *channel, Stream *s) {
  if (!channel) return ZRVERR_NO_CHANNEL;
  if (!s) return ZRVERR_NULL_POINTER;
  int st;
  Destination *d = new_destination(channel, &st);
  if (!d) return st;
  d->stream = s;
  d->owns_stream = 0;
  link_head(channel, d);
  return 0;
}

int msg_del_stream_destination(Environment *, Channel *channel, Stream *s) {
  if (!channel) return ZRVERR_NO_CHANNEL;
  Lock lock(&channel->lock);
  Destination *d = find_destination(channel, [s](Destination *x) { return x->stream == s; });
  return d ? remove_destination(channel, d) : 0;
}

int msg_add_func_destination(Environment *env, Channel *channel, void *handle, IoSinkFunction fn) {
  if (!channel) return ZRVERR_NO_CHANNEL;
  if (!fn) return ZRVERR_NO_FUNCTION;
  return add_owned_destination(env, channel, nullptr, fn, handle, function_encoding(env));
}

int msg_del_func_destination(Environment *, Channel *channel, void *handle, IoSinkFunction fn) {
  if (!channel) return ZRVERR_NO_CHANNEL;
  Lock lock(&channel->lock);
  Destination *d =
      find_destination(channel, [=](Destination *x) { return io_is_function_sink(x->stream, handle, fn) != 0; });
  return d ? remove_destination(channel, d) : ZRVERR_NO_FUNCTION;
}

int msg_channel_has_stdout(const Channel *channel) {
  if (!channel) return 0;
  auto *c = const_cast<Channel *>(channel);
  Lock lock(&c->lock);
  return find_destination(c, [](Destination *x) { return io_is_file(x->stream, stdout) != 0; }) ? 1 : 0;
}

size_t msg_normalize_utf8(char *buf, size_t n) {
  size_t k = enc_utf8_sanitize(buf, buf, n);
  buf[k] = '\0';
  return k;
}

int msg_vprintf(Channel *channel, const char *format, va_list ap) {
  if (!format) return 0;
  char buf[MSG_BUFFER_SIZE];
  int n = vsnprintf(buf, sizeof buf, format, ap);
  if (n < 0) return 0;
  size_t len = static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1;
  len = msg_normalize_utf8(buf, len);
  if (channel) write_all_destinations(channel, buf);
  return static_cast<int>(len);
}

int msg_printf(Channel *channel, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = msg_vprintf(channel, format, ap);
  va_end(ap);
  return n;
}

int msg_vprintf_api(Environment *env, Channel *channel, const char *format, va_list ap) {
  if (!format) return 0;
  char buf[1024];
  int n = vsnprintf(buf, sizeof buf, format, ap);
  if (n < 0) return 0;
  const char *text = nullptr;
  char *owned = nullptr;
  if (enc_to_utf8(env, buf, &text, &owned) != 0) return 0;
  int len = msg_puts(env, channel, text);
  mem_free(&owned);
  return len;
}

int msg_puts(Environment *, Channel *channel, const char *text) {
  if (!text) return 0;
  if (channel) write_all_destinations(channel, text);
  return static_cast<int>(strlen(text));
}

int env_get_channels(Environment *env, Channel **results, Channel **warning, Channel **error, Channel **log) {
  if (results) *results = env ? env->chan_results : nullptr;
  if (warning) *warning = env ? env->chan_warning : nullptr;
  if (error) *error = env ? env->chan_error : nullptr;
  if (log) *log = env ? env->chan_log : nullptr;
  return 0;
}

int env_flush_std_channels(Environment *env) {
  if (!env) return 0;
  msg_flush_channel(env->chan_results);
  msg_flush_channel(env->chan_log);
  msg_flush_channel(env->chan_error);
  msg_flush_channel(env->chan_warning);
  return 0;
}

int msg_get_log_file(Environment *env, FILE **f) {
  if (f) {
    FILE **slot = env ? log_file_slot(env) : nullptr;
    *f = slot ? *slot : nullptr;
  }
  return 0;
}

StdChannelsMuted::StdChannelsMuted(Environment *env) : env_(env), first_{} {
  if (!env_) return;
  env_flush_std_channels(env_);
  for (int i = 0; i < 4; i++) {
    Channel *c = *std_channel(env_, i);
    if (!c) continue;
    Lock lock(&c->lock);
    first_[i] = c->first;
    c->first = nullptr;
  }
}

StdChannelsMuted::~StdChannelsMuted() {
  if (!env_) return;
  for (int i = 0; i < 4; i++) {
    Channel *c = *std_channel(env_, i);
    // A destination added meanwhile stays after the kept ones.
    if (!c || !first_[i]) continue;
    Lock lock(&c->lock);
    Destination **tail = &c->first;
    while (*tail) tail = &(*tail)->next;
    *tail = first_[i];
    free_unused_removed(c);
  }
}

int msg_set_log_file(Environment *env, FILE *f) {
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  FILE **slot = log_file_slot(env);
  FILE *old = slot ? *slot : nullptr;
  if (old)
    for (int i = 0; i < 4; i++) msg_del_file_destination(env, *std_channel(env, i), old);
  if (f)
    for (int i = 0; i < 4; i++) msg_add_file_destination(env, *std_channel(env, i), f);
  if (slot) *slot = f;
  return 0;
}

int msg_set_screen_output(Environment *env, int on) {
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  int first = 0;
  for (int i = 0; i < 3; i++) {
    Channel *c = *std_channel(env, i);
    if (!c) continue;
    int st = 0;
    if (on) {
      if (!msg_channel_has_stdout(c)) st = msg_add_file_destination(env, c, stdout);
    } else if (msg_channel_has_stdout(c)) {
      st = msg_del_file_destination(env, c, stdout);
    }
    if (!first) first = st;
  }
  return first;
}
