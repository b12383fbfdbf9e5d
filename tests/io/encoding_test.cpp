/*
 * Checks text conversion from several sides: what a converter says about itself, strings and name
 * arrays going into and out of the caller's encoding, in-place conversion, file names and
 * compression suffixes. Tests of interface strings build an ApiEnv, and the enc_ calls receive its
 * Environment pointer. The internal form is UTF-8, and expected values come either from ICU at run
 * time or from bytes spelled out in the test. Output calls report a surplus, the buffer size minus
 * the bytes needed, so a negative value says how much room is lacking.
 */
#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <cstring>
#include <string>

#include "runtime/encoding.h"
#include "io_fixture.h"

namespace {

// An environment record whose interface encoding is the given one.
struct ApiEnv : TestEnv {
  // The flag is derived from the converter just opened, so the two fields have to be set together
  // and in this order.
  explicit ApiEnv(const char *encoding) {
    int icu = 0;
    env.api_converter = enc_open_converter(encoding, &icu);
    env.api_ascii_ok = enc_is_ascii_compatible(static_cast<EncConverter *>(env.api_converter));
  }
  // Runs before the TestEnv destructor, which frees the four channels but not the converter.
  ~ApiEnv() { enc_close_converter(static_cast<EncConverter *>(env.api_converter)); }
};

}  // namespace

// The encodings the library answers for without the converter library must
// answer as that library does, under the spellings it accepts for them, and
// convert through it once a text needs converting.
TEST(Encoding, KnownEncodingsAnswerAsTheConverterLibrary) {
  for (const char *name : {"ISO-8859-1", "iso-8859-1", "ISO_8859_1", "UTF-8", "utf8", "US-ASCII", "us_ascii"}) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter *ref = ucnv_open(name, &err);
    ASSERT_TRUE(U_SUCCESS(err)) << name;
    int icu = -1;
    EncConverter *cv = enc_open_converter(name, &icu);
    ASSERT_NE(cv, nullptr) << name;
    EXPECT_EQ(icu, 0);
    EXPECT_STREQ(enc_converter_name(cv), ucnv_getName(ref, &err)) << name;
    EXPECT_EQ(enc_max_char_size(cv), ucnv_getMaxCharSize(ref)) << name;
    EXPECT_EQ(enc_is_utf8(cv), ucnv_getType(ref) == UCNV_UTF8) << name;
    EXPECT_EQ(enc_is_ascii_compatible(cv), 1) << name;
    EXPECT_EQ(enc_terminator_width(cv), 1) << name;
    // Null here and non-null after the conversion below: the answers above were given without an
    // ICU converter, and the first text that needs one opens it.
    EXPECT_EQ(enc_icu_converter_if_open(cv), nullptr) << name;
    // Non-ASCII text: ISO-8859-1 maps E9 to U+00E9; in UTF-8 and US-ASCII a
    // lone E9 is malformed, which is an error, not a replacement.
    char out[16];
    int64_t len = -1;
    const int st = enc_bytes_to_utf8(cv, "caf\xE9", 4, out, sizeof out, &len);
    if (ucnv_getType(ref) == UCNV_LATIN_1) {
      ASSERT_EQ(st, 0) << name;
      EXPECT_STREQ(out, "caf\xC3\xA9") << name;
    } else {
      EXPECT_EQ(st, ZRVERR_ENCODING_CONVERSION) << name;
    }
    EXPECT_NE(enc_icu_converter_if_open(cv), nullptr) << name;
    enc_close_converter(cv);
    ucnv_close(ref);
  }
}

// File names are taken from ISO-8859-1 byte by byte: every one of the 255
// bytes gives what the converter library's decoding and NFC give.
TEST(Encoding, FileNamesFromLatin1MatchTheConverterLibrary) {
  char bytes[256];
  // Byte b goes to index b - 1, so the values 1 to 255 fill indexes 0 to 254. Zero is left out
  // because it would end the string.
  for (int b = 1; b < 256; b++) bytes[b - 1] = static_cast<char>(b);
  bytes[255] = '\0';
  UErrorCode err = U_ZERO_ERROR;
  UConverter *latin1 = ucnv_open("ISO-8859-1", &err);
  UChar u16[256], nfc[256];
  int32_t n = ucnv_toUChars(latin1, u16, 256, bytes, 255, &err);
  // ICU calls do nothing once err holds a failure, so the single check after the chain covers the
  // open, the decoding, the normalisation and the UTF-8 step.
  n = unorm2_normalize(unorm2_getNFCInstance(&err), u16, n, nfc, 256, &err);
  // 127 characters take one byte and 128 take two in UTF-8, 383 bytes in all, so 600 is ample.
  char want[600];
  int32_t len = 0;
  u_strToUTF8(want, sizeof want, &len, nfc, n, &err);
  ucnv_close(latin1);
  ASSERT_TRUE(U_SUCCESS(err));
  char *got = nullptr;
  ASSERT_EQ(enc_latin1_to_utf8(bytes, &got), 0);
  EXPECT_EQ(std::string(got), std::string(want, static_cast<size_t>(len)));
  mem_free(&got);
}

TEST(Encoding, CompressionKindFromSuffix) {
  // The suffix length counts the dot, so ".BZ2" gives 4. A name that is nothing but a suffix, such
  // as ".gz", is treated as uncompressed: kind 1 and suffix length 0.
  struct Case {
    const char *name;
    int kind;
    size_t suffix;
  } cases[] = {{"a.BZ2", 3, 4}, {"a.gz", 2, 3}, {"a.Z", 2, 2}, {".gz", 1, 0}, {".bz2", 1, 0},
               {"a.tgz", 1, 0}, {"a.z", 2, 2},  {".z", 1, 0},  {nullptr, 1, 0}, {"model.mps.Gz", 2, 3}};
  for (const Case &c : cases) {
    // Starting at 99 shows that both outputs are written in each case, including the null name,
    // where both become 0.
    size_t len = 99, suffix = 99;
    EXPECT_EQ(io_compression_from_suffix(c.name, &len, &suffix), c.kind) << (c.name ? c.name : "(null)");
    EXPECT_EQ(suffix, c.suffix) << (c.name ? c.name : "(null)");
    EXPECT_EQ(len, c.name ? strlen(c.name) : 0u);
  }
}

TEST(Encoding, ConvertersAndAsciiCompatibility) {
  // The width is the number of zero bytes that end a string: 1 for byte encodings, 2 for UTF-16
  // and 4 for UTF-32. cp037 is EBCDIC, so it has one-byte units without being ASCII compatible.
  struct Case {
    const char *name;
    int ascii;
    int width;
  } cases[] = {{"ISO-8859-1", 1, 1}, {"UTF-8", 1, 1},     {"UTF-16LE", 0, 2}, {"UTF-32BE", 0, 4},
               {"cp037", 0, 1},      {"windows-1252", 1, 1}};
  for (const Case &c : cases) {
    int icu = -1;
    EncConverter *cv = enc_open_converter(c.name, &icu);
    ASSERT_NE(cv, nullptr) << c.name;
    // ICU warnings are negative and errors positive, so a warning still counts as a successful
    // open.
    EXPECT_LE(icu, 0);
    EXPECT_EQ(enc_is_ascii_compatible(cv), c.ascii) << c.name;
    EXPECT_EQ(enc_terminator_width(cv), c.width) << c.name;
    enc_close_converter(cv);
  }
  int icu = 0;
  EXPECT_EQ(enc_open_converter("no-such-charset-42", &icu), nullptr);
  EXPECT_GT(icu, 0);
  // The default converter is never US-ASCII: that becomes ISO-8859-1.
  for (const char *name : {"*", "", static_cast<const char *>(nullptr)}) {
    EncConverter *cv = enc_open_converter(name, &icu);
    ASSERT_NE(cv, nullptr);
    EXPECT_EQ(enc_is_ascii_compatible(cv), 1);
    enc_close_converter(cv);
  }
  EXPECT_EQ(enc_terminator_width(nullptr), 1);
}

TEST(Encoding, InterfaceStringsIn) {
  ApiEnv env("ISO-8859-1");
  const char *out = nullptr;
  // A bogus non-null start value, so the null check below proves that the call clears owned when
  // nothing was allocated.
  char *owned = reinterpret_cast<char *>(1);
  const char *ascii = "x17";
  ASSERT_EQ(enc_to_utf8(env.get(), ascii, &out, &owned), 0);
  EXPECT_EQ(out, ascii);  // passed through without a copy
  EXPECT_EQ(owned, nullptr);
  // E9 is not ASCII, so the text is converted into new memory. out and owned then point to the
  // same block, which is released through owned.
  ASSERT_EQ(enc_to_utf8(env.get(), "\xE9", &out, &owned), 0);
  EXPECT_STREQ(out, "\xC3\xA9");
  EXPECT_EQ(out, owned);
  mem_free(&owned);
  ASSERT_EQ(enc_to_utf8(env.get(), nullptr, &out, &owned), 0);
  EXPECT_EQ(out, nullptr);

  ApiEnv utf8("UTF-8");
  ASSERT_EQ(enc_to_utf8(utf8.get(), "e\xCC\x81", &out, &owned), 0);
  EXPECT_STREQ(out, "\xC3\xA9");  // normalised to NFC
  mem_free(&owned);
  // FF cannot occur in UTF-8. The failed call leaves owned null, so there is nothing to free after
  // it.
  EXPECT_EQ(enc_to_utf8(utf8.get(), "bad \xFF", &out, &owned), 1235);
  EXPECT_EQ(owned, nullptr);

  ApiEnv u16("UTF-16LE");
  // Little-endian units for a, E9 and the two-byte terminator. A scan for a single zero byte would
  // stop right after the a.
  const char wide[] = {'a', 0, static_cast<char>(0xE9), 0, 0, 0};
  ASSERT_EQ(enc_to_utf8(u16.get(), wide, &out, &owned), 0);
  EXPECT_STREQ(out, "a\xC3\xA9");
  mem_free(&owned);

  // One entry for each path: the ASCII name is borrowed, so list.names[0] is the caller's own
  // pointer, the second is converted, and the null entry stays null.
  const char *names[] = {"ab", "\xE9", nullptr};
  EncNameList list{};
  ASSERT_EQ(enc_names_to_utf8(env.get(), names, 3, &list), 0);
  EXPECT_EQ(list.count, 3);
  EXPECT_EQ(list.names[0], names[0]);
  EXPECT_STREQ(list.names[1], "\xC3\xA9");
  EXPECT_EQ(list.names[2], nullptr);
  enc_free_names(&list);
  EXPECT_EQ(list.names, nullptr);
}

TEST(Encoding, InterfaceStringsOutWithSurplus) {
  ApiEnv env("ISO-8859-1");
  // é stored as UTF-8 needs 2 bytes in ISO-8859-1 (letter and terminator).
  const char *name = "\xC3\xA9";
  char buf[4] = {'#', '#', '#', '#'};
  int64_t surplus = 99;
  // The source length 3 includes the terminator. The converted text needs 2 bytes, so a buffer of
  // 2 leaves a surplus of 0 and a buffer of 1 leaves -1.
  EXPECT_EQ(enc_from_utf8(env.get(), buf, 2, &surplus, name, 3, 0), 0);
  EXPECT_EQ(surplus, 0);
  EXPECT_EQ(std::string(buf, 2), std::string("\xE9\0", 2));
  memset(buf, '#', sizeof buf);
  EXPECT_EQ(enc_from_utf8(env.get(), buf, 1, &surplus, name, 3, 0), ZRVERR_ARRAY_TOO_SHORT);
  EXPECT_EQ(surplus, -1);
  // When the text needs converting and does not fit, the buffer keeps its old content.
  EXPECT_EQ(buf[0], '#');

  // Size queries: the surplus is at least as large as what a second call needs.
  EXPECT_EQ(enc_from_utf8(env.get(), nullptr, 0, &surplus, nullptr, 0, -3), ZRVERR_ARRAY_TOO_SHORT);
  EXPECT_LE(surplus, -2);

  // Pure ASCII is copied verbatim; a short buffer gets its first bytes.
  EXPECT_EQ(enc_from_utf8(env.get(), buf, 3, &surplus, "abcd", 5, 0), ZRVERR_ARRAY_TOO_SHORT);
  // Three bytes offered and five needed, terminator included, give 3 - 5 = -2. The copied part has
  // no terminator, hence the comparison by explicit length.
  EXPECT_EQ(surplus, -2);
  EXPECT_EQ(std::string(buf, 3), "abc");

  ApiEnv u16("UTF-16LE");
  int width = 0;
  EXPECT_EQ(enc_nul_bytes(u16.get(), &width), 0);
  EXPECT_EQ(width, 2);
  char wide[16];
  // Three letters and the terminator make four units of 2 bytes, so 8 bytes fit exactly and 7 are
  // one short.
  EXPECT_EQ(enc_from_utf8(u16.get(), wide, 8, &surplus, "abc", 4, 0), 0);
  EXPECT_EQ(surplus, 0);
  EXPECT_EQ(std::string(wide, 8), std::string("a\0b\0c\0\0\0", 8));
  EXPECT_EQ(enc_from_utf8(u16.get(), wide, 7, &surplus, "abc", 4, 0), ZRVERR_ARRAY_TOO_SHORT);
  EXPECT_EQ(surplus, -1);
  EXPECT_EQ(enc_nul_bytes(nullptr, &width), ZRVERR_NO_ENVIRONMENT);
}

TEST(Encoding, NameArraysOut) {
  ApiEnv env("ISO-8859-1");
  const char store[] = "x1\0\xC3\xA9t\xC3\xA9";
  // The second name starts at offset 3, after "x1" and its terminator. Both pointers lie inside
  // store, which is passed along with its size.
  char *names[2] = {const_cast<char *>(store), const_cast<char *>(store + 3)};
  char out[16];
  char *out_names[2] = {nullptr, nullptr};
  int64_t surplus = 0;
  ASSERT_EQ(enc_names_from_utf8(env.get(), out_names, out, sizeof out, &surplus, names, 2, store, sizeof store, 0), 0);
  EXPECT_STREQ(out_names[0], "x1");
  EXPECT_STREQ(out_names[1], "\xE9t\xE9");
  // "x1" takes 3 bytes with its terminator and the second name 4, which makes 7. With 6 bytes
  // offered below, the surplus is therefore -1.
  EXPECT_EQ(surplus, 16 - 7);
  EXPECT_EQ(enc_names_from_utf8(env.get(), out_names, out, 6, &surplus, names, 2, store, sizeof store, 0),
            ZRVERR_ARRAY_TOO_SHORT);
  EXPECT_EQ(surplus, -1);
  EXPECT_EQ(enc_names_from_utf8(env.get(), out_names, out, 0, &surplus, nullptr, 2, nullptr, 0, -9),
            ZRVERR_ARRAY_TOO_SHORT);
  EXPECT_LT(surplus, -9);
}

TEST(Encoding, InPlaceTextsAndLatin1FileNames) {
  ApiEnv env("ISO-8859-1");
  char text[4096] = "Caf\xC3\xA9";
  // The accent shrinks from two bytes to one, so the result fits over the original text.
  EXPECT_EQ(enc_from_utf8_inplace(env.get(), text), 0);
  EXPECT_STREQ(text, "Caf\xE9");
  ApiEnv u16("UTF-16LE");
  // 4000 letters take 8000 bytes in UTF-16: more than the buffer holds.
  std::string big(4000, 'a');
  char large[4096];
  memcpy(large, big.c_str(), big.size() + 1);
  EXPECT_EQ(enc_from_utf8_inplace(u16.get(), large), 1235);

  char *utf8 = nullptr;
  ASSERT_EQ(enc_latin1_to_utf8("mod\xE8le.lp", &utf8), 0);
  EXPECT_STREQ(utf8, "mod\xC3\xA8le.lp");
  mem_free(&utf8);
  // A null name gives an allocated empty string, which has to be freed like any other result.
  ASSERT_EQ(enc_latin1_to_utf8(nullptr, &utf8), 0);
  EXPECT_STREQ(utf8, "");
  mem_free(&utf8);
  // Counts code points, not bytes: these 7 bytes hold a, U+00E9 and U+1F600.
  EXPECT_EQ(enc_utf8_length("a\xC3\xA9\xF0\x9F\x98\x80"), 3);
  EXPECT_EQ(enc_is_ascii_n("abc\xE9", 3), 1);
  // The length decides which bytes are looked at: the first three are ASCII and the fourth, E9, is
  // not.
  EXPECT_EQ(enc_is_ascii_n("abc\xE9", 4), 0);
  EXPECT_EQ(enc_is_ascii_n(nullptr, 4), 1);
}
