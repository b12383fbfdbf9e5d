/*
 * Checks how message channels format text and deliver it to attached files, functions and streams.
 * Each case builds a TestEnv, attaches destinations to its channels, sends messages, and compares
 * both the return value and the bytes that arrive. The return value counts bytes of the internal
 * UTF-8 text after cutting and cleaning, so it can differ from the length a destination receives
 * after conversion. The FILE objects belong to the tests: a file is taken off its channel before
 * fclose, since a channel left holding it would point at a closed stream.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "io_fixture.h"
#include "runtime/channel.h"
#include "runtime/encoding.h"
#include "runtime/params.h"

// The length comes back even when nothing is attached or the channel is null: "abc 42\n" gives 7
// and "xyz" gives 3.
TEST(Channel, MessageWithoutDestinationsReturnsItsLength) {
  TestEnv env;
  EXPECT_EQ(msg_printf(env->chan_results, "abc %d\n", 42), 7);
  EXPECT_EQ(msg_printf(nullptr, "xyz"), 3);
}

TEST(Channel, IllFormedBytesAreDroppedAndUtf8Kept) {
  TestEnv env;
  Collector c;
  ASSERT_EQ(msg_add_func_destination(env.get(), env->chan_log, &c, Collector::take), 0);
  // A Latin-1 word loses its non-ASCII bytes; well-formed UTF-8 passes and
  // the function receives it in its encoding (ISO-8859-1 by default).
  EXPECT_EQ(msg_printf(env->chan_log, "%s", "\xE9t\xE9"), 1);
  // The 13 bytes are "caf" (3), the two-byte e-acute, the four-byte emoji and four bars. The
  // overlong form C0 AF and the surrogate ED A0 80 are not valid UTF-8 and add nothing. The emoji
  // is valid and therefore counted, but Latin-1 cannot hold it, so the function receives the
  // substitute 1A in its place.
  EXPECT_EQ(msg_printf(env->chan_log, "%s", "caf\xC3\xA9|\xF0\x9F\x98\x80|\xC0\xAF|\xED\xA0\x80|"), 13);
  EXPECT_EQ(c.text, std::string("t") + "caf\xE9|\x1A|||");
  // One call per message: dropped bytes do not split the text into several deliveries.
  EXPECT_EQ(c.calls, 2);
}

TEST(Channel, LongMessagesAreCutAtTheBufferSize) {
  TestEnv env;
  FILE *f = tmpfile();
  ASSERT_EQ(msg_add_file_destination(env.get(), env->chan_results, f), 0);
  std::string big(10000, 'x');
  // The formatted text is 10002 bytes and 2047 of them are kept, so the closing bracket is lost.
  // Unlike snprintf, the result is the length after the cut, not the length that was asked for.
  EXPECT_EQ(msg_printf(env->chan_results, "[%s]", big.c_str()), 2047);
  ASSERT_EQ(msg_flush_channel(env->chan_results), 0);
  std::string got = read_stream(f);
  EXPECT_EQ(got.size(), 2047u);
  EXPECT_EQ(got[0], '[');
  EXPECT_EQ(msg_clear_channel(env.get(), env->chan_results), 0);
  fclose(f);
}

TEST(Channel, SameFileTwiceWritesTwiceAndRemovalTakesTheNewerOne) {
  TestEnv env;
  FILE *f = tmpfile();
  Channel *ch = env->chan_warning;
  ASSERT_EQ(msg_add_file_destination(env.get(), ch, f), 0);
  // Both entries will hold the same FILE, so the address of the first one is what tells them apart
  // after a removal.
  Destination *older = ch->first;
  ASSERT_EQ(msg_add_file_destination(env.get(), ch, f), 0);
  msg_printf(ch, "one\n");
  EXPECT_EQ(msg_del_file_destination(env.get(), ch, f), 0);
  EXPECT_EQ(ch->first, older);
  msg_printf(ch, "two\n");
  EXPECT_EQ(msg_del_file_destination(env.get(), ch, f), 0);
  // With both entries gone, a third removal has nothing to match and reports an error instead of
  // passing silently.
  EXPECT_EQ(msg_del_file_destination(env.get(), ch, f), ZRVERR_NO_FILE);
  EXPECT_EQ(read_stream(f), "one\none\ntwo\n");
  fclose(f);
}

TEST(Channel, FileDestinationsConvertToTheFileEncoding) {
  TestEnv env;
  FILE *f = tmpfile();
  ASSERT_EQ(msg_add_file_destination(env.get(), env->chan_results, f), 0);
  // The literal is split before the "e" because a hex escape takes every hex digit that follows;
  // joined, it would be read as \x9Fe.
  msg_printf(env->chan_results, "Gr\xC3\xBC\xC3\x9F" "e\n");
  msg_clear_channel(env.get(), env->chan_results);
  EXPECT_EQ(read_stream(f), "Gr\xFC\xDF" "e\n");
  fclose(f);
}

TEST(Channel, ArgumentErrors) {
  TestEnv env;
  Collector c;
  EXPECT_EQ(msg_add_file_destination(env.get(), nullptr, stdout), ZRVERR_NO_CHANNEL);
  EXPECT_EQ(msg_add_file_destination(env.get(), env->chan_log, nullptr), ZRVERR_NO_FILE);
  EXPECT_EQ(msg_add_func_destination(env.get(), env->chan_log, &c, nullptr), ZRVERR_NO_FUNCTION);
  EXPECT_EQ(msg_del_func_destination(env.get(), nullptr, &c, Collector::take), ZRVERR_NO_CHANNEL);
  ASSERT_EQ(msg_add_func_destination(env.get(), env->chan_log, &c, Collector::take), 0);
  Collector other;
  // A function destination is identified by its handle and function together. The same function
  // with another handle matches nothing, and the entry for c stays in place for the next removal.
  EXPECT_EQ(msg_del_func_destination(env.get(), env->chan_log, &other, Collector::take), ZRVERR_NO_FUNCTION);
  EXPECT_EQ(msg_del_func_destination(env.get(), env->chan_log, &c, Collector::take), 0);
  EXPECT_EQ(env->chan_log->first, nullptr);
  Channel *null_channel = nullptr;
  // A null channel counts as nothing to do for freeing and flushing, whereas adding or deleting a
  // destination on one is an error.
  EXPECT_EQ(msg_free_channel(env.get(), &null_channel), 0);
  EXPECT_EQ(msg_flush_channel(nullptr), 0);
  EXPECT_EQ(msg_puts(env.get(), nullptr, "x"), 1);
}

TEST(Channel, StreamDestinationIsLentNotOwned) {
  TestEnv env;
  FILE *f = tmpfile();
  Stream *s = nullptr;
  ASSERT_EQ(io_open_stream(env.get(), nullptr, nullptr, f, nullptr, nullptr, "w", nullptr, 0, nullptr, "UTF-8",
                           IO_COMPRESS_NONE, &s),
            0);
  int st;
  Channel *ch = msg_create_channel(env.get(), &st);
  ASSERT_EQ(st, 0);
  ASSERT_EQ(msg_add_stream_destination(env.get(), ch, s), 0);
  msg_printf(ch, "row %d\n", 1);
  // Freeing the channel drops its destination entry and clears the caller's pointer, but must
  // leave s usable.
  EXPECT_EQ(msg_free_channel(env.get(), &ch), 0);
  EXPECT_EQ(ch, nullptr);
  EXPECT_EQ(io_puts("after\n", s), 0);  // still open: the channel did not own it
  EXPECT_EQ(io_close_stream(&s), 0);
  EXPECT_EQ(read_stream(f), "row 1\nafter\n");
  fclose(f);
}

TEST(Channel, ScreenOutputGoesToThreeChannelsOnce) {
  TestEnv env;
  ASSERT_EQ(msg_set_screen_output(env.get(), 1), 0);
  // The repeated call must not attach stdout again, or each line would appear twice on screen; the
  // check below for a null next pointer proves a single entry.
  ASSERT_EQ(msg_set_screen_output(env.get(), 1), 0);
  for (Channel *c : {env->chan_results, env->chan_warning, env->chan_error}) {
    EXPECT_TRUE(msg_channel_has_stdout(c));
    ASSERT_NE(c->first, nullptr);
    EXPECT_EQ(c->first->next, nullptr);
  }
  EXPECT_FALSE(msg_channel_has_stdout(env->chan_log));
  ASSERT_EQ(msg_set_screen_output(env.get(), 0), 0);
  for (Channel *c : {env->chan_results, env->chan_warning, env->chan_error}) EXPECT_EQ(c->first, nullptr);
}

TEST(Channel, LogFileJoinsAndLeavesAllFourChannels) {
  TestEnv env;
  // A zeroed general block: the log file lives in the first word; the
  // library's parameter readers read the same block.
  std::vector<unsigned char> block(static_cast<size_t>(param_block_size[PARAM_BLOCK_GENERAL]));
  // Six bytes are copied so that the terminating zero goes along with the five letters.
  std::memcpy(block.data() + kParamFileencoding.position, "UTF-8", 6);
  env->param_general = env->param_read[PARAM_BLOCK_GENERAL] = block.data();
  FILE *a = tmpfile();
  FILE *b = tmpfile();
  ASSERT_EQ(msg_set_log_file(env.get(), a), 0);
  FILE *got = nullptr;
  msg_get_log_file(env.get(), &got);
  EXPECT_EQ(got, a);
  msg_printf(env->chan_error, "e\n");
  msg_printf(env->chan_log, "l\n");
  // Setting a new log file replaces the old one on all four channels: "r" reaches b alone, and a
  // keeps just "e" and "l". The null file afterwards detaches b, so "w" is written to neither.
  ASSERT_EQ(msg_set_log_file(env.get(), b), 0);
  msg_printf(env->chan_results, "r\n");
  ASSERT_EQ(msg_set_log_file(env.get(), nullptr), 0);
  msg_printf(env->chan_warning, "w\n");
  for (Channel *c : {env->chan_results, env->chan_warning, env->chan_error, env->chan_log})
    EXPECT_EQ(c->first, nullptr);
  EXPECT_EQ(read_stream(a), "e\nl\n");
  EXPECT_EQ(read_stream(b), "r\n");
  env->param_general = nullptr;
  fclose(a);
  fclose(b);
}

TEST(Channel, ConcurrentMessagesDoNotInterleave) {
  TestEnv env;
  FILE *f = tmpfile();
  ASSERT_EQ(msg_add_file_destination(env.get(), env->chan_log, f), 0);
  const int threads = 4, per = 300;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; t++)
    pool.emplace_back([&, t] {
      for (int i = 0; i < per; i++) msg_printf(env->chan_log, "thread %d message %04d %s\n", t, i, "padding-padding");
    });
  for (auto &th : pool) th.join();
  msg_clear_channel(env.get(), env->chan_log);
  std::string all = read_stream(f);
  int lines = 0;
  size_t pos = 0;
  while (pos < all.size()) {
    size_t nl = all.find('\n', pos);
    ASSERT_NE(nl, std::string::npos);
    int t = -1, i = -1;
    char pad[32];
    // A line mixed from two messages would fail to yield three fields or would damage the padding
    // word. The number is printed with leading zeros, which %d still reads as decimal. The final
    // count of 4 * 300 = 1200 lines rules out lost messages.
    ASSERT_EQ(sscanf(all.substr(pos, nl - pos).c_str(), "thread %d message %d %31s", &t, &i, pad), 3);
    EXPECT_STREQ(pad, "padding-padding");
    lines++;
    pos = nl + 1;
  }
  EXPECT_EQ(lines, threads * per);
  fclose(f);
}

namespace {
// Turns variable arguments into the va_list that msg_vprintf_api takes, so the tests can call it
// like printf.
int api_printf(Environment *env, Channel *ch, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = msg_vprintf_api(env, ch, format, ap);
  va_end(ap);
  return n;
}
}  // namespace

TEST(Channel, HostMessagesAreCutAt1023BytesAndTakenInTheInterfaceEncoding) {
  TestEnv env;
  int icu = 0;
  env->api_converter = enc_open_converter("ISO-8859-1", &icu);
  env->api_ascii_ok = 1;
  Collector c;
  ASSERT_EQ(msg_add_func_destination(env.get(), env->chan_results, &c, Collector::take), 0);
  std::string big(3000, 'm');
  // Host messages have a smaller limit than msg_printf: 1023 of the 3000 bytes are kept, against
  // 2047 there.
  EXPECT_EQ(api_printf(env.get(), env->chan_results, "%s", big.c_str()), 1023);
  EXPECT_EQ(c.text, std::string(1023, 'm'));
  c.text.clear();
  // The host's Latin-1 text becomes UTF-8 inside and Latin-1 again for the
  // function destination.
  EXPECT_EQ(api_printf(env.get(), env->chan_results, "caf%c", 0xE9), 5);
  EXPECT_EQ(c.text, "caf\xE9");
  msg_clear_channel(env.get(), env->chan_results);
  // The test opened this converter itself, so it closes it and clears the field before env is
  // destroyed, leaving no pointer to a closed converter.
  enc_close_converter(static_cast<EncConverter *>(env->api_converter));
  env->api_converter = nullptr;
}
