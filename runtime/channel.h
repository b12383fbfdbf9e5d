// Message channels: every text meant for people leaves the library through a
// channel, a list of destinations. A destination is a stream over a host's
// stdio file, a host message function, or a stream other code owns; each has
// a mutex so that concurrent messages never interleave inside one message.
//
// The list may change while other threads print on the channel: its links
// are guarded by the channel's lock, which is never held while a message is
// written, so a message function may print (on any channel, its own too) and
// add or remove destinations. A printer counts itself as a user of the
// destination it writes to; removing a destination takes it out of use at
// once and waits until no other thread writes to it, so that once a remove
// returns, its function is never called again. A destination is not handed
// the messages its own function prints while it runs (no endless recursion).
#pragma once
#include <pthread.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "runtime/core.h"
#include "runtime/stream.h"

struct Destination;

struct Channel {
  Environment *env;
  Destination *first;    // most recently added first
  pthread_mutex_t lock;  // guards first, the links and the users counts
  pthread_cond_t idle;   // signalled when a removed destination's use ends
};

struct Destination {
  Channel *channel;
  Destination *next;
  pthread_mutex_t mutex;
  Stream *stream;
  int32_t owns_stream;  // 1: the destination opened the stream and closes it
  int32_t users;        // threads writing to it now (under the channel lock)
  int32_t removed;      // 1: taken out of use; freed when users reaches 0
};

// A message is formatted into this many bytes (text plus terminator).
constexpr size_t MSG_BUFFER_SIZE = 2048;

Channel *msg_create_channel(Environment *env, int *status);
int msg_free_channel(Environment *env, Channel **pchannel);
int msg_clear_channel(Environment *env, Channel *channel);
int msg_flush_destination(Destination *d);
int msg_flush_channel(Channel *channel);
int msg_add_file_destination(Environment *env, Channel *channel, FILE *f);
int msg_del_file_destination(Environment *env, Channel *channel, FILE *f);
int msg_add_stream_destination(Environment *env, Channel *channel, Stream *s);
int msg_del_stream_destination(Environment *env, Channel *channel, Stream *s);
int msg_add_func_destination(Environment *env, Channel *channel, void *handle, IoSinkFunction fn);
int msg_del_func_destination(Environment *env, Channel *channel, void *handle, IoSinkFunction fn);
int msg_channel_has_stdout(const Channel *channel);

// msg_printf and msg_vprintf (declared in runtime/core.h) format at most
// 2047 bytes, normalise the text to UTF-8 and write it to every destination.

// Core of ZRVmsg: at most 1023 bytes of text, taken in the interface
// encoding, written as msg_puts does.
int msg_vprintf_api(Environment *env, Channel *channel, const char *format, va_list ap);
// Writes a ready UTF-8 text, unchanged, to every destination.
int msg_puts(Environment *env, Channel *channel, const char *text);

int env_get_channels(Environment *env, Channel **results, Channel **warning, Channel **error, Channel **log);
int env_flush_std_channels(Environment *env);
int msg_get_log_file(Environment *env, FILE **f);
int msg_set_log_file(Environment *env, FILE *f);
// The four standard channels of env (results, warning, error, log) silent
// while the guard lives: their destinations (the screen, the log file, a
// host's) are kept aside, not removed, and come back in the same order, so
// that a nested run on env itself prints nothing and leaves every channel
// as it found it.
class StdChannelsMuted {
 public:
  explicit StdChannelsMuted(Environment *env);
  ~StdChannelsMuted();
  StdChannelsMuted(const StdChannelsMuted &) = delete;
  StdChannelsMuted &operator=(const StdChannelsMuted &) = delete;

 private:
  Environment *env_;
  Destination *first_[4];
};
// The screen-output rule: on adds the standard output to the results,
// warning and error channels (once each); off removes it from them.
int msg_set_screen_output(Environment *env, int on);

// Drops every byte of buf[0..n) that is not part of a well-formed UTF-8
// character, in place; terminates the text and returns its new length.
size_t msg_normalize_utf8(char *buf, size_t n);
