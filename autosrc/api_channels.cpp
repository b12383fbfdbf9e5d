// Implementations of the channel rows of the main group that do more than
// call their core: channel creation, flushing and message output.
#include <cstring>

#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "runtime/channel.h"
#include "runtime/encoding.h"

// The new channel, or NULL; a failure other than 1001 is printed.
ZRVCHANNELptr api_main_addchannel(ZRVENVptr h) {
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, nullptr, 0);
  Channel *channel = nullptr;
  if (!st) channel = msg_create_channel(env, &st);
  if (st) {
    if (st != ZRVERR_NO_MEMORY) api_report(env, st);
    return nullptr;
  }
  return channel;
}

int api_main_flushchannel(ZRVENVptr h, ZRVCHANNELptr channel) {
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, nullptr, 0);
  if (!st) st = channel ? msg_flush_channel(channel) : ZRVERR_NO_CHANNEL;
  return st < 0 ? -st : st;
}

// The text is converted from the interface encoding and written to every
// destination; the number of characters written, 0 after a failure.
int api_main_msgstr(Environment *env_, ZRVCHANNELptr channel, const char *text) {
  Environment *env = api_accept_handle(env_);
  int st = api_env_check(env, nullptr, 0);
  if (!st && !text) st = ZRVERR_NULL_POINTER;
  const char *utf8 = nullptr;
  char *owned = nullptr;
  if (!st) st = enc_to_utf8(env, text, &utf8, &owned);
  int written = 0;
  if (!st) {
    written = msg_puts(env, channel, utf8);
    if (written < 0) st = -written, written = 0;
  }
  mem_free(&owned);
  if (st) api_report(env, st);
  return written;
}

// Formats into 1024 bytes (1023 characters kept) and writes the text as
// msgstr does; 0 without a report when the environment check fails.
int api_main_msg(Environment *env_, ZRVCHANNELptr channel, const char *format, va_list ap) {
  Environment *env = api_accept_handle(env_);
  if (api_env_check(env, nullptr, 0) || !format) return 0;
  int n = msg_vprintf_api(env, channel, format, ap);
  return n < 0 ? 0 : n;
}
