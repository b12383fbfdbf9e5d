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

void link_head(Channel *channel, Destination *d) {
  d->next = channel->first;
  channel->first = d;
}

void unlink(Channel *channel, Destination *d) {
  for (Destination **p = &channel->first; *p; p = &(*p)->next) {
    if (*p == d) {
      *p = d->next;
      return;
    }
  }
}

// Closes an owned stream, unlinks and frees the destination; returns the
// close status.
int remove_destination(Channel *channel, Destination *d) {
  int st = 0;
  if (d->owns_stream) st = io_close_stream(&d->stream);
  unlink(channel, d);
  pthread_mutex_destroy(&d->mutex);
  mem_free(&d);
  return st;
}

void write_all_destinations(Channel *channel, const char *text) {
  for (Destination *d = channel->first; d; d = d->next) {
    Lock lock(&d->mutex);
    io_puts(text, d->stream);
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
  if (env && env_register_object(env, ENV_OBJ_CHANNEL, c) != 0) {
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
  mem_free(pchannel);
  return st;
}

int msg_clear_channel(Environment *, Channel *channel) {
  if (!channel) return 0;
  int first = 0;
  while (channel->first) {
    Destination *d = channel->first;
    int a = msg_flush_destination(d);
    int b = remove_destination(channel, d);
    if (!first) first = a ? a : b;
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
  for (Destination *d = channel->first; d; d = d->next) {
    int st = msg_flush_destination(d);
    if (!first) first = st;
  }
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
  link_head(channel, d);
  d->owns_stream = 1;
  st = io_open_stream(env, nullptr, nullptr, f, fn, nullptr, "w", nullptr, 0, handle, encoding, IO_COMPRESS_NONE,
                      &d->stream);
  if (st) {
    d->owns_stream = 0;
    remove_destination(channel, d);
  }
  return st;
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
  for (Destination *d = channel->first; d; d = d->next)
    if (io_is_file(d->stream, f)) return remove_destination(channel, d);
  return ZRVERR_NO_FILE;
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
  for (Destination *d = channel->first; d; d = d->next)
    if (d->stream == s) return remove_destination(channel, d);
  return 0;
}

int msg_add_func_destination(Environment *env, Channel *channel, void *handle, IoSinkFunction fn) {
  if (!channel) return ZRVERR_NO_CHANNEL;
  if (!fn) return ZRVERR_NO_FUNCTION;
  return add_owned_destination(env, channel, nullptr, fn, handle, function_encoding(env));
}

int msg_del_func_destination(Environment *, Channel *channel, void *handle, IoSinkFunction fn) {
  if (!channel) return ZRVERR_NO_CHANNEL;
  for (Destination *d = channel->first; d; d = d->next)
    if (io_is_function_sink(d->stream, handle, fn)) return remove_destination(channel, d);
  return ZRVERR_NO_FUNCTION;
}

int msg_channel_has_stdout(const Channel *channel) {
  if (!channel) return 0;
  for (Destination *d = channel->first; d; d = d->next)
    if (io_is_file(d->stream, stdout)) return 1;
  return 0;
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
    Destination **tail = &c->first;
    while (*tail) tail = &(*tail)->next;
    *tail = first_[i];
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
