/*
 * Checks memory, file and caller-stream devices, first through their own function pointers and
 * then beneath a Stream that adds text encoding and compression. Written data passes from io_puts
 * through the stream and its compressor into the device. Closing the stream completes the output,
 * so the tests close it first, then read the device's bytes, and close the device last. Closing a
 * stream does not free its device, which needs its own ZRVEiodeviceClose.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/iodevice.h"
#include "runtime/stream.h"
#include "io_fixture.h"

extern "C" {
// With C linkage the linker matches names alone, so a parameter list here that differs from the
// definition would still link and fail at run time.
int ZRVEiodeviceOpenStream(FILE *f, int mode, IoDevice **out);
int ZRVEiodeviceOpenFile(const char *path, int mode, IoDevice **out);
int ZRVEiodeviceOpenMemory(const void *data, size_t length, int mode, IoDevice **out);
void *ZRVEiodeviceMemoryData(IoDevice *dev);
size_t ZRVEiodeviceMemoryLength(IoDevice *dev);
int ZRVEiodeviceClose(IoDevice **pdev);
}

namespace {

std::string device_bytes(IoDevice *d) {
  // A write device has a null data pointer until something is written, and std::string must not be
  // built from null. The explicit length keeps zero bytes, which compressed output may contain.
  const char *p = static_cast<const char *>(ZRVEiodeviceMemoryData(d));
  return p ? std::string(p, ZRVEiodeviceMemoryLength(d)) : std::string();
}

// Opens a UTF-8 stream with the device as its one source or target and no environment. A refusal
// shows as a null result, with the code in *status if the caller asked for it.
Stream *device_stream(IoDevice *d, const char *mode, int compression, int *status = nullptr) {
  Stream *s = nullptr;
  int st = io_open_stream(nullptr, nullptr, nullptr, nullptr, nullptr, d, mode, nullptr, 0, nullptr, "UTF-8",
                          compression, &s);
  if (status) *status = st;
  return s;
}

std::string read_lines(Stream *s) {
  std::string out;
  EXPECT_EQ(read_all_lines(s, &out), 0);
  return out;
}

}  // namespace

TEST(IoDevice, MemoryWriteGrowsAndKeepsEverything) {
  IoDevice *d = nullptr;
  ASSERT_EQ(ZRVEiodeviceOpenMemory(nullptr, 0, IODEVICE_MODE_WRITE, &d), 0);
  EXPECT_EQ(ZRVEiodeviceMemoryData(d), nullptr);
  EXPECT_EQ(ZRVEiodeviceMemoryLength(d), 0u);
  std::string a(1, 'a'), b(1000, 'b'), c(5000, 'c');
  EXPECT_EQ(d->write(a.data(), a.size(), d), 1u);
  // Here length is the buffer's capacity, not the bytes written, which ZRVEiodeviceMemoryLength
  // reports. The first byte allocates 1024, enough for the next 1000 as well; the 5000 after that
  // need 1 + 1000 + 5000 = 6001, and the buffer grows to exactly that.
  EXPECT_EQ(d->length, 1024);
  EXPECT_EQ(d->write(b.data(), b.size(), d), 1000u);
  EXPECT_EQ(d->write(c.data(), c.size(), d), 5000u);
  EXPECT_EQ(d->length, 6001);
  EXPECT_EQ(d->putc('!', d), 0);
  EXPECT_EQ(d->puts("end", d), 1);
  EXPECT_TRUE(device_bytes(d) == a + b + c + "!end");
  // Rewinding a write device discards its content: the byte count returns to 0.
  EXPECT_EQ(d->rewind(d), 0);
  EXPECT_EQ(ZRVEiodeviceMemoryLength(d), 0u);
  EXPECT_EQ(ZRVEiodeviceClose(&d), 0);
  EXPECT_EQ(d, nullptr);
  // Closing cleared d, so this second close sees null and succeeds, as does passing no pointer at
  // all.
  EXPECT_EQ(ZRVEiodeviceClose(&d), 0);
  EXPECT_EQ(ZRVEiodeviceClose(nullptr), 0);
}

TEST(IoDevice, MemoryReadDeliversPiecesThenEnd) {
  const char data[] = "0123456789";
  IoDevice *d = nullptr;
  ASSERT_EQ(ZRVEiodeviceOpenMemory(data, 10, IODEVICE_MODE_READ, &d), 0);
  // The device reads straight from the caller's array and makes no copy, so the array must outlive
  // it.
  EXPECT_EQ(ZRVEiodeviceMemoryData(d), data);
  EXPECT_EQ(ZRVEiodeviceMemoryLength(d), 10u);
  // With a 4-byte buffer the ten bytes arrive as 4, 4 and 2, and then 0 ends the loop. The buffer
  // has no terminator, so n decides how much is appended.
  char buf[4];
  std::string got;
  size_t n;
  while ((n = d->read(buf, sizeof buf, d)) > 0) got.append(buf, n);
  EXPECT_EQ(got, "0123456789");
  EXPECT_NE(d->eof(d), 0);
  EXPECT_EQ(d->write, nullptr);
  ZRVEiodeviceClose(&d);
  ASSERT_EQ(ZRVEiodeviceOpenMemory(nullptr, 0, IODEVICE_MODE_READ, &d), 0);  // an empty device
  EXPECT_EQ(d->read(buf, 4, d), 0u);
  ZRVEiodeviceClose(&d);
}

TEST(IoDevice, OpenRefusals) {
  // A non-null dummy that is not dereferenced; refusals must not depend on the output pointer
  // starting out null.
  IoDevice *d = reinterpret_cast<IoDevice *>(8);
  for (int mode : {0, 3}) {
    EXPECT_EQ(ZRVEiodeviceOpenMemory(nullptr, 0, mode, &d), ZRVERR_BAD_ARGUMENT);
    EXPECT_EQ(ZRVEiodeviceOpenStream(stdout, mode, &d), ZRVERR_BAD_ARGUMENT);
    EXPECT_EQ(ZRVEiodeviceOpenFile("x", mode, &d), ZRVERR_BAD_ARGUMENT);
  }
  // Null data is refused here because the length is 5; with length 0 it is accepted as an empty
  // device.
  EXPECT_EQ(ZRVEiodeviceOpenMemory(nullptr, 5, IODEVICE_MODE_READ, &d), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(ZRVEiodeviceOpenStream(nullptr, IODEVICE_MODE_WRITE, &d), ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(ZRVEiodeviceOpenMemory(nullptr, 0, IODEVICE_MODE_WRITE, nullptr), ZRVERR_BAD_ARGUMENT);
  d = nullptr;
  // The directory is missing, so the open itself fails; reading and writing report different codes
  // for it.
  EXPECT_EQ(ZRVEiodeviceOpenFile(tmp_path("no-such-dir/f").c_str(), IODEVICE_MODE_READ, &d), 1423);
  EXPECT_EQ(d, nullptr);
  EXPECT_EQ(ZRVEiodeviceOpenFile(tmp_path("no-such-dir/f").c_str(), IODEVICE_MODE_WRITE, &d), 1422);
}

TEST(IoDevice, FileDevicesThroughStreams) {
  std::string path = tmp_path("device.txt");
  IoDevice *d = nullptr;
  ASSERT_EQ(ZRVEiodeviceOpenFile(path.c_str(), IODEVICE_MODE_WRITE, &d), 0);
  Stream *s = device_stream(d, "w", IO_COMPRESS_NONE);
  ASSERT_NE(s, nullptr);
  io_puts("via device\n", s);
  EXPECT_EQ(io_close_stream(&s), 0);  // closes the device's own file
  // The stream closed the file and the device forgot it, so closing the device next does not close
  // the same file twice.
  EXPECT_EQ(d->source, nullptr);
  ZRVEiodeviceClose(&d);
  EXPECT_EQ(read_file(path), "via device\n");

  // A stream over a caller's file leaves that file open.
  FILE *f = tmpfile();
  ASSERT_EQ(ZRVEiodeviceOpenStream(f, IODEVICE_MODE_WRITE, &d), 0);
  s = device_stream(d, "w", IO_COMPRESS_NONE);
  io_puts("one", s);
  EXPECT_EQ(io_close_stream(&s), 0);
  ZRVEiodeviceClose(&d);
  EXPECT_GE(fputs("two", f), 0);
  EXPECT_EQ(read_stream(f), "onetwo");
  fclose(f);
}

TEST(IoDevice, CompressedOutputIsReadableAndIndependentOfFlushes) {
  std::string text;
  // The rows add up to 46890 bytes, passed to the stream in a single io_puts call.
  for (int i = 0; i < 3000; i++) text += "row " + std::to_string(i) + " 1.5 -2\n";
  for (int compression : {IO_COMPRESS_GZIP, IO_COMPRESS_BZIP2}) {
    std::string outputs[2];
    for (int flushing = 0; flushing < 2; flushing++) {
      IoDevice *d = nullptr;
      ASSERT_EQ(ZRVEiodeviceOpenMemory(nullptr, 0, IODEVICE_MODE_WRITE, &d), 0);
      Stream *s = device_stream(d, "w", compression);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(io_puts(text.c_str(), s), 0);
      // A flush passed on to the compressor could end a block early and change the bytes. The
      // second round flushes before closing and must still give the same output as the first.
      if (flushing) {
        EXPECT_EQ(io_flush(s), 0);
      }
      EXPECT_EQ(io_close_stream(&s), 0);
      outputs[flushing] = device_bytes(d);
      ZRVEiodeviceClose(&d);
    }
    // Comparing inside EXPECT_TRUE keeps a failure from printing the whole binary content.
    EXPECT_TRUE(outputs[0] == outputs[1]) << compression;
    Stream *r = nullptr;
    ASSERT_EQ(io_open_stream(nullptr, nullptr, outputs[0].data(), nullptr, nullptr, nullptr, "r", nullptr,
                             outputs[0].size(), nullptr, "UTF-8", compression, &r),
              0);
    std::string got = read_lines(r);
    EXPECT_TRUE(got == text) << compression;
    io_close_stream(&r);
  }
  // Fewer bytes than one chunk still make a complete member.
  IoDevice *d = nullptr;
  ZRVEiodeviceOpenMemory(nullptr, 0, IODEVICE_MODE_WRITE, &d);
  Stream *s = device_stream(d, "w", IO_COMPRESS_GZIP);
  io_puts("x\n", s);
  ASSERT_EQ(io_close_stream(&s), 0);
  std::string gz = device_bytes(d);
  std::string path = tmp_path("small-device.gz");
  write_file(path, gz);
  // The external gzip judges the file independently of the library's own reader. It checks the
  // stored checksum and length, so an exit status of 0 means the member is complete.
  FILE *p = popen(("gzip -dc '" + path + "'").c_str(), "r");
  char buf[16] = {};
  size_t n = fread(buf, 1, sizeof buf - 1, p);
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(std::string(buf, n), "x\n");
  ZRVEiodeviceClose(&d);
}

TEST(IoDevice, DetectionWritesBzip2AndReadsPlain) {
  IoDevice *d = nullptr;
  ZRVEiodeviceOpenMemory(nullptr, 0, IODEVICE_MODE_WRITE, &d);
  Stream *s = device_stream(d, "w", IO_COMPRESS_AUTO);
  ASSERT_NE(s, nullptr);
  io_puts("auto\n", s);
  ASSERT_EQ(io_close_stream(&s), 0);
  // The bzip2 header is "BZh" followed by the block size in units of 100,000 bytes, here 5.
  // Automatic compression thus picks bzip2 when writing to a device.
  EXPECT_EQ(device_bytes(d).substr(0, 4), "BZh5");
  ZRVEiodeviceClose(&d);

  const std::string data = "plain text\n";
  ZRVEiodeviceOpenMemory(data.data(), data.size(), IODEVICE_MODE_READ, &d);
  int st = 0;
  EXPECT_EQ(device_stream(d, "r", IO_COMPRESS_GZIP, &st), nullptr);
  EXPECT_EQ(st, ZRVERR_UNSUPPORTED);
  // The refused open consumed nothing, which is why the same device can be opened again below and
  // deliver the text from its first byte.
  EXPECT_EQ(d->position, 0);  // untouched
  s = device_stream(d, "r", IO_COMPRESS_AUTO, &st);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(read_lines(s), data);
  io_close_stream(&s);
  ZRVEiodeviceClose(&d);
}
