/*
 * Tests the stream layer through real files, memory areas, caller-owned FILE handles, callback
 * functions and a fake device. Most tests open a stream with one of the helpers below, write or
 * read UTF-8 text through it, and compare the result with bytes spelled out in the test or handled
 * by the gzip and bzip2 tools. On the way out, text passes the encoder and then the compressor; on
 * the way in, it is decompressed, decoded and normalised. A stream remembers an error, so the
 * status of io_close_stream matters as much as that of the single calls.
 */
#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/iodevice.h"
#include "runtime/stream.h"
#include "io_fixture.h"
#include "run_command.h"

namespace {

// The source arguments of io_open_stream are path, memory area, FILE, function and device, in that
// order, and the helpers here fill in one of them. The open status goes to the caller through
// status, so tests of failing opens can use this helper too.
Stream *open_read(Environment *env, const std::string &path, const char *enc = "UTF-8",
                  int compression = IO_COMPRESS_AUTO, const char *suffix = nullptr, int *status = nullptr) {
  Stream *s = nullptr;
  int st = io_open_stream(env, path.c_str(), nullptr, nullptr, nullptr, nullptr, "r", suffix, 0, nullptr, enc,
                          compression, &s);
  if (status) *status = st;
  return s;
}

// A failed open is recorded as a test failure but does not stop the test, so s is returned even
// then.
Stream *open_write(const std::string &path, const char *enc = "UTF-8", int compression = IO_COMPRESS_AUTO) {
  Stream *s = nullptr;
  EXPECT_EQ(io_open_stream(nullptr, path.c_str(), nullptr, nullptr, nullptr, nullptr, "w", nullptr, 0, nullptr, enc,
                           compression, &s),
            0);
  return s;
}

// The size is passed along with the pointer, so the data may contain zero bytes, as UTF-16 text
// and compressed data do.
Stream *open_memory(const std::string &data, const char *enc = "UTF-8", int compression = IO_COMPRESS_NONE,
                    int *status = nullptr) {
  Stream *s = nullptr;
  int st = io_open_stream(nullptr, nullptr, data.data(), nullptr, nullptr, nullptr, "r", nullptr, data.size(),
                          nullptr, enc, compression, &s);
  if (status) *status = st;
  return s;
}

// Returns what was read before the end or the first error. The text therefore stays usable when
// the status is not 0, which the tests of truncated data rely on.
std::string read_whole(Stream *s, int *status = nullptr) {
  std::string out;
  int st = read_all_lines(s, &out);
  if (status) *status = st;
  return out;
}

// 20000 different lines, about 473,000 bytes, each with one two-byte character. That is far more
// than the 40040-byte line buffer of read_all_lines holds at once.
std::string sample_text() {
  std::string t;
  for (int i = 0; i < 20000; i++) t += "line " + std::to_string(i) + " caf\xC3\xA9 x" + std::to_string(i * 7) + "\n";
  return t;
}


// A device whose write callback fails on request and whose close result is
// chosen by the test.
struct FlakyDevice {
  // Must stay the first member: of() turns the IoDevice pointer that a callback receives back into
  // the FlakyDevice by a cast.
  IoDevice dev{};
  std::string data;
  bool fail_write = false;
  int close_result = 0;
  static FlakyDevice *of(IoDevice *d) { return reinterpret_cast<FlakyDevice *>(d); }
  FlakyDevice() {
    // The callbacks capture nothing, so that they convert to plain function pointers. They reach
    // their state through the device pointer instead.
    dev.eof = [](IoDevice *) { return 0; };
    dev.error = [](IoDevice *) { return 0; };
    dev.flush = [](IoDevice *) { return 0; };
    dev.close = [](IoDevice *d) { return of(d)->close_result; };
    dev.puts = [](const char *t, IoDevice *d) {
      if (of(d)->fail_write) return -1;
      of(d)->data += t;
      return 0;
    };
    // Failure looks different in the two output callbacks: this one returns a count of 0, while
    // puts returns -1.
    dev.write = [](const void *p, size_t n, IoDevice *d) -> size_t {
      if (of(d)->fail_write) return 0;
      of(d)->data.append(static_cast<const char *>(p), n);
      return n;
    };
  }
};

}  // namespace

TEST(Stream, OpenArgumentsAndUnknownEncoding) {
  // A bogus non-null value, so the check below proves that a failed open sets the stream pointer
  // to null.
  Stream *s = reinterpret_cast<Stream *>(1);
  EXPECT_EQ(io_open_stream(nullptr, "", nullptr, nullptr, nullptr, nullptr, "r", nullptr, 0, nullptr, nullptr, 1, &s),
            ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(s, nullptr);
  std::string path = tmp_path("enc.txt");
  write_file(path, "x\n");
  int st = 0;
  EXPECT_EQ(open_read(nullptr, path, "no-such-encoding-xyz", IO_COMPRESS_NONE, nullptr, &st), nullptr);
  EXPECT_EQ(st, 1235);
  // Closing through a null address is allowed and gives 0.
  EXPECT_EQ(io_close_stream(nullptr), 0);
}

TEST(Stream, EncodingNamesAndTheDefault) {
  std::string path = tmp_path("names.txt");
  write_file(path, "x\n");
  // Both names beginning with "no_encoding" give a stream without a converter. An empty name, "*"
  // and null select the default converter instead.
  struct Case {
    const char *enc;
    bool has_converter;
  } cases[] = {{"no_encoding", false}, {"no_encoding_at_all", false}, {"", true}, {"*", true}, {nullptr, true},
               {"UTF-16LE", true}};
  for (const Case &c : cases) {
    Stream *s = open_read(nullptr, path, c.enc, IO_COMPRESS_NONE);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(io_encoding_name(s) != nullptr, c.has_converter) << (c.enc ? c.enc : "(null)");
    if (c.enc && !c.enc[0]) {
      // The default converter is never plain US-ASCII.
      std::string name = io_encoding_name(s);
      EXPECT_EQ(name.find("ASCII"), std::string::npos) << name;
      EXPECT_NE(name, "US-ASCII");
    }
    io_close_stream(&s);
  }
}

TEST(Stream, PlainRoundTripInLatin1) {
  std::string path = tmp_path("latin1.txt");
  Stream *w = open_write(path, "ISO-8859-1");
  ASSERT_NE(w, nullptr);
  // The text is handed over as UTF-8 and each accented letter becomes one byte in the file.
  // io_printf goes through the same encoding step, as the word on the second line shows.
  EXPECT_EQ(io_puts("na\xC3\xAFve \xC3\xA9t\xC3\xA9\n", w), 0);
  EXPECT_EQ(io_printf(w, "%s %d\n", "r\xC3\xB4le", 7), 0);
  EXPECT_EQ(io_close_stream(&w), 0);
  // The close takes the address of the pointer and sets it to null.
  EXPECT_EQ(w, nullptr);
  EXPECT_EQ(read_file(path), "na\xEFve \xE9t\xE9\nr\xF4le 7\n");
  Stream *r = open_read(nullptr, path, "ISO-8859-1", IO_COMPRESS_NONE);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(read_whole(r), "na\xC3\xAFve \xC3\xA9t\xC3\xA9\nr\xC3\xB4le 7\n");
  EXPECT_EQ(io_close_stream(&r), 0);
}

// A character the file's encoding cannot hold is an error of the write (and
// of the close), never a substitute byte standing for it in the file.
TEST(Stream, CharacterOutsideTheEncodingFailsTheWrite) {
  std::string path = tmp_path("latin1_outside.txt");
  Stream *w = open_write(path, "ISO-8859-1");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(io_puts("clef \xF0\x9D\x84\x9E\n", w), 1235);
  // The second write succeeds on its own and returns 0, yet the close still returns 1235 because
  // the stream remembers the first failure.
  EXPECT_EQ(io_puts("\xC3\xA9t\xC3\xA9\n", w), 0);
  EXPECT_EQ(io_close_stream(&w), 1235);
}

TEST(Stream, LineReadingEdges) {
  // Long line in pieces never split inside a character; only the last piece
  // ends with the newline; a last line without newline; then length 0.
  std::string line;
  // The literal is split because a and b are hex digits and would otherwise be taken into the
  // escape. Each round adds 5 bytes, so the line has 250 bytes before its newline.
  for (int i = 0; i < 50; i++) line += "\xE2\x82\xAC" "ab";  // euro sign + ascii
  std::string data = line + "\nlast";
  Stream *s = open_memory(data);
  ASSERT_NE(s, nullptr);
  // Room for 16 bytes and the terminator. Three rounds of the pattern take 15, and the euro sign
  // that follows needs 3, so filling the last byte would cut the character.
  char buf[17];
  int64_t len = 0;
  std::string joined;
  int pieces = 0;
  for (;;) {
    ASSERT_EQ(io_read_line(buf, sizeof buf, &len, s), 0);
    ASSERT_LE(len, 16);
    std::string piece(buf, static_cast<size_t>(len));
    // A guard against running on. In a passing run the loop ends at the newline check instead,
    // which leaves "last" for the read after it.
    if (len == 0 || piece == "last") break;
    pieces++;
    // A piece ends on a character boundary: the next byte is no continuation.
    EXPECT_NE(static_cast<unsigned char>(piece.back()) & 0xC0, 0x80u);
    joined += piece;
    if (piece.back() == '\n') break;
  }
  EXPECT_EQ(joined, line + "\n");
  // 251 bytes in pieces of at most 16 need at least 16 reads, so the line really was delivered in
  // parts.
  EXPECT_GT(pieces, 10);
  ASSERT_EQ(io_read_line(buf, sizeof buf, &len, s), 0);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), "last");
  ASSERT_EQ(io_read_line(buf, sizeof buf, &len, s), 0);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(io_close_stream(&s), 0);
}

TEST(Stream, DecodingNormalisesAndRejectsBrokenInput) {
  // The text is compared just for cases with status 0. The UTF-16 data is built with an explicit
  // length of 6, since a plain literal would end at its first zero byte.
  struct Case {
    const char *name;
    std::string data;
    const char *enc;
    int status;
    std::string text;
  } cases[] = {
      {"decomposed accent", "Cafe\xCC\x81\n", "UTF-8", 0, "Caf\xC3\xA9\n"},
      {"latin1", "\xE9t\xE9\n", "ISO-8859-1", 0, "\xC3\xA9t\xC3\xA9\n"},
      {"utf16", std::string("h\0i\0\n\0", 6), "UTF-16LE", 0, "hi\n"},
      {"ends mid-character", "ok\nab\xC3", "UTF-8", 1235, ""},
      {"invalid byte", "ok\n\xFF\xFE bad\n", "UTF-8", 1235, ""},
      {"raw bytes", "\xFF\xFE\n", "no_encoding", 0, "\xFF\xFE\n"},
  };
  for (const Case &c : cases) {
    Stream *s = open_memory(c.data, c.enc);
    ASSERT_NE(s, nullptr) << c.name;
    int st = -1;
    std::string got = read_whole(s, &st);
    EXPECT_EQ(st, c.status) << c.name;
    if (c.status == 0) {
      EXPECT_EQ(got, c.text) << c.name;
    }
    // A decoding error returned by the read is returned again by the close.
    EXPECT_EQ(io_close_stream(&s), c.status) << c.name;
  }
}

TEST(Stream, EofIsFalseWhileDecodedBytesWait) {
  const std::string data = "a\nb\n";  // the stream reads the caller's area in place
  Stream *s = open_memory(data);
  char buf[64];
  int64_t len;
  ASSERT_EQ(io_read_line(buf, sizeof buf, &len, s), 0);
  // Starts at -1, so a value of 0 proves that the flag was written. At this point "b\n" has not
  // been delivered yet.
  int flag = -1;
  EXPECT_EQ(io_eof(s, &flag), 0);
  EXPECT_EQ(flag, 0);
  ASSERT_EQ(io_read_line(buf, sizeof buf, &len, s), 0);
  // The second line is taken by the read before this one. This read finds nothing more and returns
  // length 0, after which the end is reported.
  ASSERT_EQ(io_read_line(buf, sizeof buf, &len, s), 0);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(io_eof(s, &flag), 0);
  EXPECT_EQ(flag, 1);
  // Rewinding starts over.
  ASSERT_EQ(io_rewind(s), 0);
  ASSERT_EQ(io_read_line(buf, sizeof buf, &len, s), 0);
  EXPECT_STREQ(buf, "a\n");
  io_close_stream(&s);
}

TEST(Stream, CharactersOneByOne) {
  const std::string data = "a\xC3\xA9\xF0\x9F\x98\x80";
  Stream *s = open_memory(data, "UTF-8");
  std::vector<int> cps;
  // The end of the text is a negative cp with status 0. The loop therefore stops both on an error
  // and at the end, and the close below tells the two apart.
  int cp = 0;
  while (io_read_char(s, &cp) == 0 && cp >= 0) cps.push_back(cp);
  // One value for each code point, although the characters take 1, 2 and 4 bytes in UTF-8.
  EXPECT_EQ(cps, (std::vector<int>{'a', 0xE9, 0x1F600}));
  EXPECT_EQ(io_close_stream(&s), 0);
}

TEST(Stream, BinaryReadsDeliverWholeItemsAcrossRefills) {
  // Memory streams use a 6144-byte back-end buffer; 7-byte items straddle it.
  std::string data;
  // Each item is the 4 raw bytes of i followed by "xyz", so no two items are equal. The first 6144
  // bytes hold 877 items and 5 bytes of the next one, which has to be joined across the refill.
  for (int i = 0; i < 3000; i++) data.append(reinterpret_cast<const char *>(&i), 4).append("xyz");
  data += "ab";  // a partial item at the end
  Stream *s = open_memory(data, "no_encoding");
  std::vector<char> out(7 * 1000);
  size_t total = 0;
  // Three rounds return 1000 items each. The fourth finds just the 2 left-over bytes, which make
  // no whole item, and adds 0.
  for (int round = 0; round < 4; round++) total += io_read(out.data(), 7, 1000, s);
  EXPECT_EQ(total, 3000u);
  io_close_stream(&s);
  s = open_memory(data, "no_encoding");
  std::vector<char> all(data.size());
  // One item more than exists is requested. The count covers whole items, so it stays at 3000.
  EXPECT_EQ(io_read(all.data(), 7, 3001, s), 3000u);
  EXPECT_EQ(memcmp(all.data(), data.data(), 3000 * 7), 0);
  io_close_stream(&s);
}

TEST(Stream, GzipAndBzip2FilesInteroperateWithTheTools) {
  std::string text = sample_text();
  struct Case {
    const char *name;
    const char *tool;
  } cases[] = {{"out.txt.gz", "gzip"}, {"out.txt.bz2", "bzip2"}};
  for (const Case &c : cases) {
    std::string path = tmp_path(c.name);
    Stream *w = open_write(path);
    ASSERT_NE(w, nullptr);
    // Writes line by line, each with its newline. The sample text ends with a newline, so find
    // succeeds in every round.
    for (size_t pos = 0, nl; pos < text.size(); pos = nl + 1) {
      nl = text.find('\n', pos);
      ASSERT_EQ(io_puts(text.substr(pos, nl + 1 - pos).c_str(), w), 0);
    }
    ASSERT_EQ(io_close_stream(&w), 0);
    // The tool must unpack the file to the same text. Comparing inside EXPECT_TRUE keeps a
    // mismatch from printing two texts of nearly half a megabyte.
    EXPECT_TRUE(run_command(std::string(c.tool) + " -dc '" + path + "'") == text) << c.name;

    // Files written by the tools, read back with detection.
    std::string plain = tmp_path(std::string("tool-") + c.tool + ".txt");
    write_file(plain, text);
    std::string packed = plain + (c.tool[0] == 'g' ? ".gz" : ".bz2");
    // Clears a packed file left by an earlier run. The tool is then called with -k, which keeps
    // the plain input, and -f, which forces the output.
    remove(packed.c_str());
    ASSERT_EQ(system((std::string(c.tool) + " -kf '" + plain + "'").c_str()), 0);
    Stream *r = open_read(nullptr, packed);
    ASSERT_NE(r, nullptr);
    int st = -1;
    std::string got = read_whole(r, &st);
    EXPECT_EQ(got.size(), text.size()) << c.tool;
    EXPECT_TRUE(got == text) << c.tool;
    EXPECT_EQ(st, 0);
    EXPECT_EQ(io_close_stream(&r), 0);
  }
}

TEST(Stream, CompressionFollowsTheSuffixWhenWriting) {
  // magic is the expected start of the file on disk: 1F 8B for gzip, BZh for bzip2, and the text
  // itself for the uncompressed file. Upper and lower case in the suffix make no difference.
  struct Case {
    const char *name;
    const char *magic;
  } cases[] = {{"w1.MPS.GZ", "\x1F\x8B"}, {"w2.mps.Bz2", "BZh"}, {"w3.z", "\x1F\x8B"},
               {"w4.lp", "hello"}};
  for (const Case &c : cases) {
    std::string path = tmp_path(c.name);
    Stream *w = open_write(path);
    ASSERT_NE(w, nullptr);
    io_puts("hello\n", w);
    ASSERT_EQ(io_close_stream(&w), 0);
    std::string got = read_file(path);
    EXPECT_EQ(got.substr(0, strlen(c.magic)), c.magic) << c.name;
    // Reading uses automatic detection as well, so each name has to lead back to the same text.
    Stream *r = open_read(nullptr, path);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(read_whole(r), "hello\n") << c.name;
    io_close_stream(&r);
  }
}

TEST(Stream, DefaultSuffixAndCompressedNamesWhenReading) {
  TestEnv env;
  Collector errors;
  ASSERT_EQ(msg_add_func_destination(env.get(), env->chan_error, &errors, Collector::take), 0);
  std::string base = tmp_path("model");
  // Without the bare name, the open has to fall back to the name with the default suffix.
  remove(base.c_str());
  write_file(base + ".sav", "suffixed\n");
  Stream *s = open_read(env.get(), base, "UTF-8", IO_COMPRESS_AUTO, ".sav");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(read_whole(s), "suffixed\n");
  io_close_stream(&s);
  // Now both files exist, and the exact name wins over the one with the suffix.
  write_file(base, "plain\n");
  s = open_read(env.get(), base, "UTF-8", IO_COMPRESS_AUTO, ".sav");
  EXPECT_EQ(read_whole(s), "plain\n");
  io_close_stream(&s);
  // The bare name was missing in the first open, yet no message was sent because the suffixed file
  // could be opened.
  EXPECT_EQ(errors.calls, 0);

  // Only model2.gz exists: gzip reading tries the compressed names itself.
  std::string gz = tmp_path("model2");
  // An uncompressed file left under the bare name would be read instead of the packed one.
  remove(gz.c_str());
  Stream *w = open_write(gz + ".gz");
  io_puts("zipped\n", w);
  ASSERT_EQ(io_close_stream(&w), 0);
  s = open_read(env.get(), gz, "UTF-8", IO_COMPRESS_GZIP);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(read_whole(s), "zipped\n");
  io_close_stream(&s);

  // Nothing exists: reported twice and returned as already reported.
  std::string none = tmp_path("missing-model");
  int st = 0;
  EXPECT_EQ(open_read(env.get(), none, "UTF-8", IO_COMPRESS_AUTO, ".sav", &st), nullptr);
  // The negative sign marks an error already sent to the error channel. The same open without an
  // environment has no channel to report to and returns the positive code.
  EXPECT_EQ(st, -1423);
  EXPECT_EQ(errors.calls, 2);
  EXPECT_EQ(open_read(nullptr, none, "UTF-8", IO_COMPRESS_AUTO, ".sav", &st), nullptr);
  EXPECT_EQ(st, 1423);
  // A gzip file asked for as bzip2 is refused.
  EXPECT_EQ(open_read(nullptr, gz + ".gz", "UTF-8", IO_COMPRESS_BZIP2, nullptr, &st), nullptr);
  EXPECT_EQ(st, 1423);
}

TEST(Stream, DamagedCompressedFilesGiveAStatus) {
  std::string text = sample_text();
  for (const char *ext : {".gz", ".bz2"}) {
    std::string path = tmp_path(std::string("good") + ext);
    Stream *w = open_write(path);
    io_puts(text.c_str(), w);
    ASSERT_EQ(io_close_stream(&w), 0);
    std::string packed = read_file(path);
    // Three kinds of damage: half of the file, its first 12 bytes, and a file of full length in
    // which bytes 40 to 239 are overwritten.
    struct Variant {
      const char *name;
      std::string bytes;
    } variants[] = {{"truncated", packed.substr(0, packed.size() / 2)},
                    {"tiny", packed.substr(0, 12)},
                    {"corrupt", packed.substr(0, 40) + std::string(200, '\x55') + packed.substr(240)}};
    for (const Variant &v : variants) {
      std::string bad = tmp_path(std::string("bad-") + v.name + ext);
      write_file(bad, v.bytes);
      int st = 0;
      // Without a converter: the status must come from the stream layer.
      Stream *r = open_read(nullptr, bad, "no_encoding", IO_COMPRESS_AUTO, nullptr, &st);
      if (!r) {
        // The file exists: damaged data is a read error, not a missing file.
        EXPECT_EQ(st, ZRVERR_FILE_IO) << ext << v.name;
        continue;
      }
      std::string got = read_whole(r, &st);
      EXPECT_NE(st, 0) << ext << v.name;
      // The close has to repeat the failure, so a caller that checks just the close still learns
      // of it.
      EXPECT_NE(io_close_stream(&r), 0) << ext << v.name;
    }
  }
}

TEST(Stream, CompressedMemoryAreas) {
  std::string text = sample_text();
  // The window bits choose the wrapper in zlib: 31 is 15 + 16 and writes a gzip header, 15 writes
  // a zlib header, and -15 writes raw deflate data with no header.
  auto deflate_with = [&](int window_bits) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest possible output, so the single deflate call with Z_FINISH can
    // complete. The string is then cut to the bytes really written.
    std::string out(deflateBound(&z, text.size()), '\0');
    z.next_in = reinterpret_cast<Bytef *>(text.data());
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  };
  std::string bz = run_command("printf 'hello bzip2\\n' | bzip2 -c");
  struct Case {
    const char *name;
    std::string data;
    int compression;
    std::string expect;
  } cases[] = {{"gzip", deflate_with(31), IO_COMPRESS_GZIP, text},
               {"zlib", deflate_with(15), IO_COMPRESS_GZIP, text},
               {"raw deflate", deflate_with(-15), IO_COMPRESS_GZIP, text},
               {"gzip detected", deflate_with(31), IO_COMPRESS_AUTO, text},
               {"bzip2", bz, IO_COMPRESS_BZIP2, "hello bzip2\n"},
               {"bzip2 detected", bz, IO_COMPRESS_AUTO, "hello bzip2\n"},
               {"plain detected", "ROWS\n N obj\n", IO_COMPRESS_AUTO, "ROWS\n N obj\n"},
               {"empty", "", IO_COMPRESS_NONE, ""}};
  for (const Case &c : cases) {
    int st = -1;
    Stream *s = open_memory(c.data, "UTF-8", c.compression, &st);
    ASSERT_NE(s, nullptr) << c.name << " " << st;
    std::string got = read_whole(s, &st);
    EXPECT_EQ(got.size(), c.expect.size()) << c.name;
    EXPECT_TRUE(got == c.expect) << c.name;
    EXPECT_EQ(st, 0) << c.name;
    // A rewind starts the decoder again on the same data.
    ASSERT_EQ(io_rewind(s), 0) << c.name;
    EXPECT_TRUE(read_whole(s, &st) == c.expect) << c.name;
    EXPECT_EQ(st, 0) << c.name;
    EXPECT_EQ(io_close_stream(&s), 0) << c.name;
  }
  int st = 0;
  std::string damaged = bz;
  // The first four bytes are the bzip2 file header, so byte 5 lies in the marker of the first
  // block. The damage is found while opening, and no stream is returned.
  damaged[5] ^= 0x7F;
  EXPECT_EQ(open_memory(damaged, "UTF-8", IO_COMPRESS_BZIP2, &st), nullptr);
  EXPECT_EQ(st, 1423);
  std::string gz = deflate_with(31);
  Stream *s = open_memory(gz.substr(0, gz.size() / 2), "UTF-8", IO_COMPRESS_GZIP, &st);
  ASSERT_NE(s, nullptr);
  read_whole(s, &st);
  // The first half of the gzip data is intact, so the open succeeds and the loss appears as a read
  // error, which the close returns again.
  EXPECT_EQ(st, 1426);
  EXPECT_EQ(io_close_stream(&s), 1426);
  // bzip2 data cut short after its first block (of 100k bytes): what is
  // read is the start of the text, and the missing rest is a read error,
  // not an early end.
  std::string letters;
  // A fixed generator gives the same letters on each run. They have no pattern to exploit, so the
  // packed data stays large, and the unsigned arithmetic wraps without harm.
  for (uint32_t x = 7; letters.size() < 250000;) {
    x = x * 1103515245u + 12345u;
    letters += static_cast<char>('a' + (x >> 16) % 26);
  }
  // bzip2 asks for 1 percent more than the input plus 600 bytes as output space that is sufficient
  // in all cases.
  std::string bz_blocks(letters.size() + letters.size() / 100 + 600, '\0');
  unsigned bz_size = static_cast<unsigned>(bz_blocks.size());
  // The first 1 sets the block size to 100k, so 250,000 letters make three blocks. Two thirds of
  // the packed bytes then hold the first block whole and end inside the second.
  ASSERT_EQ(BZ2_bzBuffToBuffCompress(bz_blocks.data(), &bz_size, letters.data(),
                                     static_cast<unsigned>(letters.size()), 1, 0, 0),
            BZ_OK);
  s = open_memory(bz_blocks.substr(0, bz_size * 2 / 3), "no_encoding", IO_COMPRESS_BZIP2, &st);
  ASSERT_NE(s, nullptr) << st;
  std::string part = read_whole(s, &st);
  EXPECT_FALSE(part.empty());
  // The amount delivered is left open, but whatever arrives must match the start of the original
  // letters.
  EXPECT_TRUE(part == letters.substr(0, part.size()));
  EXPECT_EQ(st, 1426);
  EXPECT_EQ(io_close_stream(&s), 1426);
}

TEST(Stream, FirstErrorSurvivesLaterSuccessAndFailedCloseIsAnError) {
  FlakyDevice dev;
  Stream *s = nullptr;
  ASSERT_EQ(io_open_stream(nullptr, nullptr, nullptr, nullptr, nullptr, &dev.dev, "w", nullptr, 0, nullptr, "UTF-8",
                           IO_COMPRESS_NONE, &s),
            0);
  dev.fail_write = true;
  // This call fails in the device. The next write returns its own result, 0, and the close falls
  // back on the remembered 1426.
  EXPECT_EQ(io_puts("lost\n", s), 1426);
  dev.fail_write = false;
  EXPECT_EQ(io_puts("kept\n", s), 0);
  EXPECT_EQ(io_close_stream(&s), 1426);
  EXPECT_EQ(dev.data, "kept\n");

  // A close callback that answers -1 is an I/O error, not status -1.
  ASSERT_EQ(io_open_stream(nullptr, nullptr, nullptr, nullptr, nullptr, &dev.dev, "w", nullptr, 0, nullptr,
                           "no_encoding", IO_COMPRESS_NONE, &s),
            0);
  dev.close_result = -1;
  EXPECT_EQ(io_close_stream(&s), 1426);
}

TEST(Stream, FormattedAndNumberOutput) {
  // The stream writes to a FILE owned by the test. Closing the stream leaves it open, so
  // read_stream can rewind it and read everything back.
  FILE *f = tmpfile();
  Stream *s = nullptr;
  ASSERT_EQ(io_open_stream(nullptr, nullptr, nullptr, f, nullptr, nullptr, "w", nullptr, 0, nullptr, "UTF-8",
                           IO_COMPRESS_NONE, &s),
            0);
  std::string big(5000, 'q');
  EXPECT_EQ(io_printf(s, "<%s>", big.c_str()), 0);  // longer than 1023: written whole
  // The format is given without the percent sign.
  EXPECT_EQ(io_put_double(s, ".17g", 0.1), 0);
  // Left-justified in 12 columns: 2.500e+00 has 9 characters and is followed by 3 blanks, which
  // the bar written next makes visible.
  EXPECT_EQ(io_put_double(s, "-12.3e", 2.5), 0);
  EXPECT_EQ(io_puts("|", s), 0);
  // An infinite value is refused with 1650, and the close returns that code again although later
  // writes succeed.
  EXPECT_EQ(io_put_double(s, ".17g", 1.0 / 0.0), 1650);
  // The last argument is a repeat count, and 0 is valid.
  EXPECT_EQ(io_put_codepoint(s, 'x', 0), 0);
  EXPECT_EQ(io_put_codepoint(s, ' ', 3), 0);
  EXPECT_EQ(io_close_stream(&s), 1650);
  std::string got = read_stream(f);
  EXPECT_EQ(got.substr(0, 5002), "<" + big + ">");
  // The first text takes 1 + 5000 + 1 = 5002 bytes. The next 32 are the 19 characters of the first
  // number, the 12-column field and the bar.
  EXPECT_EQ(got.substr(5002, 32), "0.10000000000000001" "2.500e+00   |");
  fclose(f);
}

TEST(Stream, CodepointAboveBmpInUtf16IsASurrogatePair) {
  FILE *f = tmpfile();
  Stream *s = nullptr;
  ASSERT_EQ(io_open_stream(nullptr, nullptr, nullptr, f, nullptr, nullptr, "w", nullptr, 0, nullptr, "UTF-16LE",
                           IO_COMPRESS_NONE, &s),
            0);
  // 1F600 minus 10000 is F600 in hex. Its upper ten bits, 3D, give the unit D83D, and its lower
  // ten bits, 200, give DE00, so the little-endian bytes are 3D D8 00 DE.
  EXPECT_EQ(io_put_codepoint(s, 0x1F600, 1), 0);
  EXPECT_EQ(io_puts("A", s), 0);
  EXPECT_EQ(io_close_stream(&s), 0);
  // The literal is split so that the A is not read as part of the hex escape. The length 6 is
  // given because the bytes contain zeros.
  EXPECT_EQ(read_stream(f), std::string("\x3D\xD8\x00\xDE" "A\0", 6));
  fclose(f);
}

TEST(Stream, CallerFileStaysOpenAndSinkGetsOneCallPerWrite) {
  FILE *f = tmpfile();
  Stream *s = nullptr;
  ASSERT_EQ(io_open_stream(nullptr, nullptr, nullptr, f, nullptr, nullptr, "w", nullptr, 0, nullptr, "no_encoding",
                           IO_COMPRESS_GZIP, &s),
            0);  // compression does not apply to a caller's file
  EXPECT_TRUE(io_is_file(s, f));
  io_puts("abc", s);
  EXPECT_EQ(io_close_stream(&s), 0);
  // Would fail if closing the stream had closed the caller's file. The text lands right after
  // "abc", which also shows that the stream passed on its output.
  EXPECT_GE(fputs("def", f), 0);  // still open
  EXPECT_EQ(read_stream(f), "abcdef");
  fclose(f);

  Collector c;
  ASSERT_EQ(io_open_stream(nullptr, nullptr, nullptr, nullptr, Collector::take, nullptr, "w", nullptr, 0, &c,
                           "UTF-16LE", IO_COMPRESS_NONE, &s),
            0);
  EXPECT_TRUE(io_is_function_sink(s, &c, Collector::take));
  // The function alone is not enough for a match; the handle has to be the same too.
  EXPECT_FALSE(io_is_function_sink(s, nullptr, Collector::take));
  io_puts("hi", s);
  io_printf(s, "%d", 5);
  // One call for io_puts and one for io_printf, each with a complete, terminated text.
  EXPECT_EQ(c.calls, 2);
  // The collector appends each text as a C string and so stops at the first zero byte, which keeps
  // "h" from the first call and "5" from the second.
  EXPECT_EQ(c.text, "h5");  // UTF-16 text: the callee sees "h\0i\0\0\0", then "5\0\0\0"
  EXPECT_EQ(io_close_stream(&s), 0);
}

TEST(Stream, SetEncodingDecodesWhatIsAlreadyBuffered) {
  const std::string data = "<?xml?>\ncaf\xE9\n";
  Stream *s = open_memory(data, "no_encoding");
  char buf[64];
  int64_t len;
  ASSERT_EQ(io_read_line(buf, sizeof buf, &len, s), 0);
  EXPECT_STREQ(buf, "<?xml?>\n");
  // The E9 of the second line may already sit in the stream's buffer as a raw byte. The new
  // converter has to apply to it, while the line delivered before stays as it was.
  ASSERT_EQ(io_set_encoding(s, "ISO-8859-1"), 0);
  EXPECT_EQ(io_set_encoding(s, "UTF-8"), ZRVERR_BAD_ARGUMENT);  // a converter is already set
  ASSERT_EQ(io_read_line(buf, sizeof buf, &len, s), 0);
  EXPECT_STREQ(buf, "caf\xC3\xA9\n");
  io_close_stream(&s);
}

TEST(Stream, StandardInputIsReadWithoutReadAhead) {
  std::string path = tmp_path("stdin.txt");
  write_file(path, "first line\nsecond \xC3\xA9\nthird\n");
  for (const char *enc : {"no_encoding", "UTF-8"}) {
    // Reopened in each round, so both the raw and the decoding path start at the first byte of the
    // file.
    ASSERT_NE(freopen(path.c_str(), "r", stdin), nullptr);
    Stream *s = nullptr;
    ASSERT_EQ(io_open_stream(nullptr, nullptr, nullptr, stdin, nullptr, nullptr, "r", nullptr, 0, nullptr, enc,
                             IO_COMPRESS_NONE, &s),
              0);
    char buf[64];
    int64_t len = 0;
    ASSERT_EQ(io_read_line(buf, sizeof buf, &len, s), 0);
    EXPECT_STREQ(buf, "first line\n");
    ASSERT_EQ(io_read_line(buf, sizeof buf, &len, s), 0);
    EXPECT_STREQ(buf, "second \xC3\xA9\n");
    // Nothing beyond the two lines was taken from the file.
    EXPECT_EQ(fgetc(stdin), 't') << enc;
    EXPECT_EQ(io_close_stream(&s), 0);
  }
  // Detaches stdin from the test file and leaves it on an empty source for whatever runs
  // afterwards.
  freopen("/dev/null", "r", stdin);
}

TEST(Stream, LongMissingPathIsReportedWithinTheMessageLimit) {
  TestEnv env;
  Collector errors;
  ASSERT_EQ(msg_add_func_destination(env.get(), env->chan_error, &errors, Collector::take), 0);
  // A single name of 3000 characters is beyond what common file systems accept, so the open fails,
  // and the path alone is longer than the 2048-byte limit checked below.
  std::string path = tmp_path(std::string(3000, 'p'));
  int st = 0;
  EXPECT_EQ(open_read(env.get(), path, "UTF-8", IO_COMPRESS_AUTO, nullptr, &st), nullptr);
  EXPECT_EQ(st, -1423);
  EXPECT_EQ(errors.calls, 1);
  EXPECT_LT(errors.text.size(), 2048u);
  // Even in a shortened message the error number has to survive.
  EXPECT_NE(errors.text.find("1423"), std::string::npos);
}

TEST(Stream, ArbitraryBytesNeverBreakTheReader) {
  // Random bytes in several encodings, small and odd buffer sizes: every
  // read ends with a status of the stream layer and stays inside the buffer.
  uint32_t seed = 12345;
  // Advances the seed and returns it. The start value is fixed, so a failing round can be repeated
  // exactly.
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  const char *encodings[] = {"UTF-8", "UTF-16LE", "Shift_JIS", "ISO-2022-JP", "ISO-8859-1", "no_encoding"};
  for (int round = 0; round < 60; round++) {
    std::string data(static_cast<size_t>(next() % 9000), '\0');
    // About one byte in seven becomes a newline, which gives many short lines. The others take any
    // value, so most data is malformed in the multibyte encodings.
    for (char &c : data) c = static_cast<char>((next() >> 16) % 7 == 0 ? '\n' : (next() >> 8));
    // Sixty rounds over six encodings give ten rounds each.
    const char *enc = encodings[round % 6];
    Stream *s = open_memory(data, enc);
    ASSERT_NE(s, nullptr);
    // Sizes run from 2 to 41. The smallest leaves room for one byte and the terminator.
    int64_t size = 2 + static_cast<int64_t>(next() % 40);
    // Eight extra bytes of 7F follow the size given to the reader. The check after the loop finds
    // any write beyond that size.
    std::vector<char> buf(static_cast<size_t>(size) + 8, '\x7F');
    int st = 0;
    // The limit ends the test even if the reader kept returning data without making progress.
    for (int k = 0; k < 20000; k++) {
      int64_t len = -1;
      st = io_read_line(buf.data(), size, &len, s);
      if (st != 0 || len == 0) break;
      // The length excludes the terminator, which is checked in the next line and needs the last
      // byte of the space.
      ASSERT_LT(len, size);
      ASSERT_EQ(buf[static_cast<size_t>(len)], '\0');
    }
    for (size_t k = static_cast<size_t>(size); k < buf.size(); k++) ASSERT_EQ(buf[k], '\x7F');
    EXPECT_TRUE(st == 0 || st == 1235 || st == 1426) << st;
    int close = io_close_stream(&s);
    EXPECT_TRUE(close == 0 || close == 1235 || close == 1426) << close;
  }
}

TEST(Stream, RewindStartsOverForEveryFileKind) {
  struct Case {
    const char *suffix;
    int compression;
  } cases[] = {{"", IO_COMPRESS_NONE}, {".gz", IO_COMPRESS_GZIP}, {".bz2", IO_COMPRESS_BZIP2}};
  for (const Case &c : cases) {
    std::string base = tmp_path(std::string("rw") + std::to_string(c.compression));
    // A bare file from an earlier run would be opened in place of the compressed one.
    remove(base.c_str());
    Stream *w = open_write(base + c.suffix);
    io_puts("alpha\nbeta\n", w);
    ASSERT_EQ(io_close_stream(&w), 0);
    // Opened without its suffix: the back end finds the compressed name and
    // keeps it for the rewind.
    Stream *r = open_read(nullptr, base, "UTF-8", c.compression);
    ASSERT_NE(r, nullptr) << c.suffix;
    char buf[32];
    int64_t len;
    // Moves the stream forward first, so the full text read after the rewind proves a return to
    // the very start.
    ASSERT_EQ(io_read_line(buf, sizeof buf, &len, r), 0);
    EXPECT_STREQ(buf, "alpha\n");
    ASSERT_EQ(io_rewind(r), 0) << c.suffix;
    EXPECT_EQ(read_whole(r), "alpha\nbeta\n") << c.suffix;
    EXPECT_EQ(io_close_stream(&r), 0) << c.suffix;
  }
}

TEST(Stream, CompositionAcrossDecodingBlocks) {
  // The base letter ends one 4096-byte block and its accent opens the next;
  // the pair still arrives composed, in line reads and character reads.
  std::string data = std::string(4094, 'a') + "\xC3\xA9" + "e\xCC\x81" + "\n";
  // Indexes 0 to 4093 hold the letter a, 4094 and 4095 the composed character, 4096 the e, and
  // 4097 and 4098 its accent.
  ASSERT_EQ(data[4096], 'e');
  for (const char *enc : {"UTF-8", "ISO-8859-1"}) {
    std::string text = data;
    // Exactly 4096 bytes with no newline, so the text ends where the block ends and has to come
    // back unchanged.
    if (enc[0] == 'I') text = std::string(4095, 'a') + "e";  // Latin-1 has no combining marks
    Stream *s = open_memory(text, enc);
    std::string got = read_whole(s);
    io_close_stream(&s);
    if (enc[0] == 'U') {
      // The e and its accent take 3 bytes in the input and 2 once composed, so the result is one
      // byte shorter than the data.
      EXPECT_EQ(got.size(), 4094u + 2 + 2 + 1);
      EXPECT_EQ(got.substr(4094), "\xC3\xA9\xC3\xA9\n");
    } else {
      EXPECT_EQ(got, text);
    }
  }
  Stream *s = open_memory(data, "UTF-8");
  std::vector<int> tail;
  int cp = 0;
  // The leading run of a is dropped, leaving just the characters around the block boundary.
  while (io_read_char(s, &cp) == 0 && cp >= 0)
    if (cp != 'a') tail.push_back(cp);
  EXPECT_EQ(tail, (std::vector<int>{0xE9, 0xE9, '\n'}));
  io_close_stream(&s);
}

TEST(Stream, StatefulEncodingsAreWrittenAsOneText) {
  // Several writes make one encoded text: one byte-order mark, and a shift
  // state that is closed at the end of the stream.
  const std::string parts[] = {"a\xE3\x81\x82", "b\xE3\x81\x82\n", "\xE3\x81\x82"};
  for (const char *enc : {"UTF-16", "UTF-32", "ISO-2022-JP", "UTF-7"}) {
    std::string path = tmp_path(std::string("stateful-") + enc + ".txt");
    Stream *w = open_write(path, enc, IO_COMPRESS_NONE);
    ASSERT_NE(w, nullptr) << enc;
    for (const std::string &p : parts) ASSERT_EQ(io_puts(p.c_str(), w), 0);
    // Writes the same character twice more by code point, so this path has to share the encoder
    // state with io_puts.
    ASSERT_EQ(io_put_codepoint(w, 0x3042, 2), 0);
    ASSERT_EQ(io_close_stream(&w), 0) << enc;
    std::string bytes = read_file(path);
    if (std::string(enc) == "ISO-2022-JP") {
      // ESC ( B switches back to ASCII. The last character written is a two-byte one, so this
      // sequence can come only from closing the stream.
      EXPECT_EQ(bytes.substr(bytes.size() - 3), "\x1B(B");
    }
    Stream *r = open_read(nullptr, path, enc, IO_COMPRESS_NONE);
    int st = -1;
    // A byte-order mark repeated between writes would turn up here as an extra character in the
    // middle of the text.
    EXPECT_EQ(read_whole(r, &st), parts[0] + parts[1] + parts[2] + "\xE3\x81\x82\xE3\x81\x82") << enc;
    EXPECT_EQ(st, 0);
    io_close_stream(&r);
  }
}

TEST(Stream, ConcatenatedCompressedFilesReadLikeTheTools) {
  for (const char *tool : {"gzip", "bzip2"}) {
    std::string path = tmp_path(std::string("concat.") + (tool[0] == 'g' ? "gz" : "bz2"));
    // Two complete compressed streams one after the other in one file. The reader must go on after
    // the end of the first instead of taking it for the end of the data.
    std::string cmd = "(printf 'one\\n' | " + std::string(tool) + " -c; printf 'two\\n' | " + tool + " -c) > '" +
                      path + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    Stream *r = open_read(nullptr, path);
    ASSERT_NE(r, nullptr) << tool;
    int st = -1;
    EXPECT_EQ(read_whole(r, &st), "one\ntwo\n") << tool;
    EXPECT_EQ(st, 0);
    EXPECT_EQ(io_close_stream(&r), 0) << tool;
  }
  // Zero bytes after a complete bzip2 stream are ignored, as bzip2 -d does.
  std::string path = tmp_path("padded.bz2");
  ASSERT_EQ(system(("(printf 'x\\n' | bzip2 -c; head -c 100 /dev/zero) > '" + path + "'").c_str()), 0);
  Stream *r = open_read(nullptr, path);
  ASSERT_NE(r, nullptr);
  int st = -1;
  EXPECT_EQ(read_whole(r, &st), "x\n");
  EXPECT_EQ(st, 0);
  io_close_stream(&r);
}

TEST(Stream, ChunkReadsWithoutTerminator) {
  // Terminator -1: the reader hands out chunks of at most size - 1 bytes.
  std::string data;
  // Each round adds 10 bytes, 30,000 in all, so the data does not fit into one chunk.
  for (int i = 0; i < 3000; i++) data += "<a>\xC3\xA9</a>\n";
  Stream *s = open_memory(data);
  std::string got;
  char buf[4096];
  int64_t len = 0;
  int chunks = 0;
  // Ends on length 0 or on an error. An error would leave got short, which the comparison below
  // detects.
  while (io_read_line_ext(buf, sizeof buf, &len, s, -1) == 0 && len > 0) {
    ASSERT_LE(len, 4095);
    got.append(buf, static_cast<size_t>(len));
    chunks++;
  }
  EXPECT_TRUE(got == data);
  // 30,000 / 4095 rounds down to 7, a lower bound that holds even if some chunks are shorter than
  // the limit.
  EXPECT_GE(chunks, static_cast<int>(data.size() / 4095));
  io_close_stream(&s);
}
