// The BER codec: the octets of the written elements against the encoding
// rules (X.690 and the writer's own choices), decoding of foreign and
// damaged elements, bit-exact round trips, and the buffering boundaries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include "ber_fixture.h"

namespace {

// Comparing bit patterns tells -0.0 from +0.0 and lets a NaN equal itself, which == on doubles
// does not. The copy through memcpy avoids reading a double through a pointer of another type.
uint64_t bits_of(double v) {
  uint64_t b;
  memcpy(&b, &v, 8);
  return b;
}

// Inverse of bits_of, for values that are awkward to write as literals: from_bits(1) is the
// smallest subnormal, 2^-1074.
double from_bits(uint64_t b) {
  double v;
  memcpy(&v, &b, 8);
  return v;
}

// ---------------------------------------------------------------------------
// Written octets.

TEST(BerOctets, ElementsAsTheEncodingRulesGiveThem) {
  const int32_t arr[] = {1, -1, 300};
  const double reals[] = {1.0, -1.0};
  const char ab[] = {'A', 'B'};
  const char *strs[] = {"x1", ""};
  // One element per row, with the expected octets as hex text. Reals are stored as sign, exponent
  // and odd mantissa: -2.5 is -5 * 2^-1, giving C0 (binary, negative), FF (exponent -1) and 05;
  // 100 is 25 * 2^2, giving 80 02 19. An exponent outside one signed octet turns 80 into 81 and
  // takes two octets, as FB CE for -1074.
  struct Case {
    const char *what;
    std::function<int(BerWriter *)> write;
    const char *octets;
  } cases[] = {
      {"int 0", [](BerWriter *w) { return ber_write_integer_i32(w, 0); }, "02 01 00"},
      {"int 127", [](BerWriter *w) { return ber_write_integer_i32(w, 127); }, "02 01 7F"},
      {"int 128", [](BerWriter *w) { return ber_write_integer_i32(w, 128); }, "02 02 00 80"},
      {"int 300", [](BerWriter *w) { return ber_write_integer_i32(w, 300); }, "02 02 01 2C"},
      {"int -1", [](BerWriter *w) { return ber_write_integer_i32(w, -1); }, "02 01 FF"},
      {"int -128", [](BerWriter *w) { return ber_write_integer_i32(w, -128); }, "02 01 80"},
      {"int -129", [](BerWriter *w) { return ber_write_integer_i32(w, -129); }, "02 02 FF 7F"},
      {"int max", [](BerWriter *w) { return ber_write_integer_i32(w, 2147483647); }, "02 04 7F FF FF FF"},
      {"int min", [](BerWriter *w) { return ber_write_integer_i32(w, INT32_MIN); }, "02 04 80 00 00 00"},
      {"int64 2^32", [](BerWriter *w) { return ber_write_integer_i64(w, 4294967296LL); }, "02 05 01 00 00 00 00"},
      {"int64 max", [](BerWriter *w) { return ber_write_integer_i64(w, INT64_MAX); },
       "02 08 7F FF FF FF FF FF FF FF"},
      {"int array", [&](BerWriter *w) { return ber_write_integer_array_i32(w, 3, arr); },
       "30 0A 02 01 01 02 01 FF 02 02 01 2C"},
      {"empty array", [](BerWriter *w) { return ber_write_integer_array_i32(w, 0, nullptr); }, "30 00"},
      {"true", [](BerWriter *w) { return ber_write_boolean_i32(w, 7); }, "01 01 FF"},
      {"false", [](BerWriter *w) { return ber_write_boolean_i32(w, 0); }, "01 01 00"},
      {"+0", [](BerWriter *w) { return ber_write_real_f64(w, 0.0); }, "09 00"},
      {"-0", [](BerWriter *w) { return ber_write_real_f64(w, -0.0); }, "09 01 43"},
      {"+inf", [](BerWriter *w) { return ber_write_real_f64(w, HUGE_VAL); }, "09 01 40"},
      {"-inf", [](BerWriter *w) { return ber_write_real_f64(w, -HUGE_VAL); }, "09 01 41"},
      {"nan", [](BerWriter *w) { return ber_write_real_f64(w, -std::nan("7")); }, "09 01 42"},
      {"1.0", [](BerWriter *w) { return ber_write_real_f64(w, 1.0); }, "09 03 80 00 01"},
      {"2.0 odd mantissa", [](BerWriter *w) { return ber_write_real_f64(w, 2.0); }, "09 03 80 01 01"},
      {"3.0", [](BerWriter *w) { return ber_write_real_f64(w, 3.0); }, "09 03 80 00 03"},
      {"0.5", [](BerWriter *w) { return ber_write_real_f64(w, 0.5); }, "09 03 80 FF 01"},
      {"-2.5", [](BerWriter *w) { return ber_write_real_f64(w, -2.5); }, "09 03 C0 FF 05"},
      {"100", [](BerWriter *w) { return ber_write_real_f64(w, 100.0); }, "09 03 80 02 19"},
      {"0.1", [](BerWriter *w) { return ber_write_real_f64(w, 0.1); }, "09 09 80 C9 0C CC CC CC CC CC CD"},
      {"2^-1074", [](BerWriter *w) { return ber_write_real_f64(w, from_bits(1)); }, "09 04 81 FB CE 01"},
      {"max double", [](BerWriter *w) { return ber_write_real_f64(w, std::numeric_limits<double>::max()); },
       "09 0A 81 03 CB 1F FF FF FF FF FF FF"},
      {"real array", [&](BerWriter *w) { return ber_write_real_array_f64_tagged(w, 0, 16, 2, reals); },
       "30 0A 09 03 80 00 01 09 03 C0 00 01"},
      {"char", [](BerWriter *w) { return ber_write_char(w, 'A'); }, "0C 01 41"},
      {"char array", [&](BerWriter *w) { return ber_write_char_array(w, 2, ab); }, "30 06 0C 01 41 0C 01 42"},
      {"string array", [&](BerWriter *w) { return ber_write_string_array(w, 2, strs); },
       "30 06 0C 02 78 31 0C 00"},
      {"constructed, closed at once",
       [](BerWriter *w) {
         // The begin call stores a position in s, and the matching end call needs it to find where
         // the length belongs.
         int64_t s;
         ber_write_constructed_begin(w, 0, 16, &s);
         return ber_write_constructed_end(w, s);
       },
       "30 00"},
      {"application 40",
       [](BerWriter *w) {
         int64_t s;
         ber_write_constructed_begin(w, 1, 40, &s);
         // Puts five raw octets straight into the writer's buffer. Pending must move with each
         // one, because the element's length is worked out from it.
         for (int i = 0; i < 5; ++i) w->buffer[w->pending++] = 0xAA;
         return ber_write_constructed_end(w, s);
       },
       "7F 28 05 AA AA AA AA AA"},
      {"application 30",
       [](BerWriter *w) {
         // 30 is the largest tag number that fits the identifier octet itself: 60 for constructed
         // application plus 1E gives 7E.
         int64_t s;
         ber_write_constructed_begin(w, 1, 30, &s);
         return ber_write_constructed_end(w, s);
       },
       "7E 00"},
      {"application 31",
       [](BerWriter *w) {
         // 31 is the first number that needs the long form, since five set low bits mark that
         // form: 7F, then the number in an octet of its own.
         int64_t s;
         ber_write_constructed_begin(w, 1, 31, &s);
         return ber_write_constructed_end(w, s);
       },
       "7F 1F 00"},
      {"tag 200",
       [](BerWriter *w) {
         // The long form holds seven bits an octet, high part first: 200 = 1 * 128 + 72, so 81
         // with the continuation bit and then 48.
         int64_t s;
         ber_write_constructed_begin(w, 1, 200, &s);
         return ber_write_constructed_end(w, s);
       },
       "7F 81 48 00"},
  };
  // ber_encode also expects BER_OK from the write and from the close, so a row fails on a bad
  // status as well as on wrong octets.
  for (const Case &k : cases) EXPECT_EQ(hex(ber_encode(k.write)), k.octets) << k.what;
}

// Definite lengths of a buffered constructed element: short, then long with
// one and two length octets, the contents moved behind them intact.
TEST(BerOctets, ConstructedLengthForms) {
  // The sizes sit on both sides of each change of form: 127 is the last short length, 128 needs 81
  // and one octet, 256 needs 82 and two, and 300 is 01 2C.
  struct Case {
    int contents;
    const char *head;
  } cases[] = {{3, "61 03"}, {127, "61 7F"}, {128, "61 81 80"}, {200, "61 81 C8"}, {256, "61 82 01 00"},
               {300, "61 82 01 2C"}};
  for (const Case &k : cases) {
    std::string b = ber_encode([&](BerWriter *w) {
      int64_t s;
      ber_write_constructed_begin(w, 1, 1, &s);
      // The contents count upwards, so octets lost, repeated or shifted while making room for a
      // longer length would not match their index.
      for (int i = 0; i < k.contents; ++i) w->buffer[w->pending++] = static_cast<unsigned char>(i);
      return ber_write_constructed_end(w, s);
    });
    const std::string head = unhex(k.head);
    // Has to be an assertion: the loop below indexes b up to this size.
    ASSERT_EQ(b.size(), head.size() + size_t(k.contents)) << k.contents;
    EXPECT_EQ(hex(b.substr(0, head.size())), k.head);
    for (int i = 0; i < k.contents; ++i) ASSERT_EQ(uint8_t(b[head.size() + i]), uint8_t(i)) << k.contents;
  }
}

// ---------------------------------------------------------------------------
// Decoding.

// Integers: dropped octets must be the sign extension of the kept top bit
// (a value that does not fit keeps its low octets and says so).
TEST(BerDecode, IntegersAndWhatDoesNotFit) {
  // Both widths are tried on each row. In the first, the low four octets FF FF FF FF read as -1 in
  // 32 bits, but the dropped 00 is not the sign extension of that, so it is an overflow; 64 bits
  // hold 4294967295. The later rows show that a wrong tag, a constructed INTEGER and an empty one
  // share BER_E_TAG, while missing octets give BER_E_SHORT.
  struct Case {
    const char *octets;
    int rc32;
    int32_t v32;
    int rc64;
    int64_t v64;
  } cases[] = {
      {"02 05 00 FF FF FF FF", BER_E_OVERFLOW, -1, BER_OK, 4294967295LL},
      {"02 05 FF FF FF FF FF", BER_OK, -1, BER_OK, -1},
      {"02 05 01 00 00 00 00", BER_E_OVERFLOW, 0, BER_OK, 4294967296LL},
      {"02 05 00 7F FF FF FF", BER_OK, INT32_MAX, BER_OK, INT32_MAX},
      {"02 01 80", BER_OK, -128, BER_OK, -128},
      {"02 09 00 80 00 00 00 00 00 00 00", BER_E_OVERFLOW, 0, BER_E_OVERFLOW, INT64_MIN},
      {"02 09 FF 80 00 00 00 00 00 00 00", BER_E_OVERFLOW, 0, BER_OK, INT64_MIN},
      {"0A 01 01", BER_E_TAG, 0, BER_E_TAG, 0},
      {"01 01 FF", BER_E_TAG, 0, BER_E_TAG, 0},
      {"22 03 02 01 01", BER_E_TAG, 0, BER_E_TAG, 0},
      {"02 00", BER_E_TAG, 0, BER_E_TAG, 0},
      {"02 04 01", BER_E_SHORT, 0, BER_E_SHORT, 0},
      {"02", BER_E_SHORT, 0, BER_E_SHORT, 0},
  };
  for (const Case &k : cases) {
    {
      // Reading consumes the octets, so each width gets a fresh reader; the inner block lets both
      // use the same names.
      ReaderOver in(unhex(k.octets));
      int32_t v = 0;
      // The second argument is the offset at which the enclosing element ends. -1 means no such
      // end, as at top level or inside an indefinite element.
      EXPECT_EQ(ber_read_integer_i32(in.r, -1, &v), k.rc32) << k.octets;
      // The value is compared only for the two statuses that store one.
      if (k.rc32 == BER_OK || k.rc32 == BER_E_OVERFLOW) {
        EXPECT_EQ(v, k.v32) << k.octets;
      }
    }
    ReaderOver in(unhex(k.octets));
    int64_t v = 0;
    EXPECT_EQ(ber_read_integer_i64(in.r, -1, &v), k.rc64) << k.octets;
    if (k.rc64 == BER_OK || k.rc64 == BER_E_OVERFLOW) {
      EXPECT_EQ(v, k.v64) << k.octets;
    }
  }
}

TEST(BerDecode, RealsOfOtherWritersAndRejectedOnes) {
  // The first content octet selects the base and scaling: A0 with exponent 1 is 1 * 16^1, 90 is 1
  // * 8^1, and 84 adds one factor of 2. The 54-bit row is 2^54 - 1, which comes back as 2^54 - 2
  // because the lowest bit is dropped; rounding would have given 2^54.
  struct Case {
    const char *octets;
    int rc;
    double v;
  } cases[] = {
      {"09 03 A0 01 01", BER_OK, 16.0},                       // base 16
      {"09 03 90 01 01", BER_OK, 8.0},                        // base 8
      {"09 03 84 00 01", BER_OK, 2.0},                        // scaling factor 1
      {"09 04 83 01 00 01", BER_OK, 1.0},                     // exponent length octet
      {"09 09 80 00 3F FF FF FF FF FF FF", BER_OK, 18014398509481982.0},  // 54 bits truncated
      {"09 0B 80 00 01 00 00 00 00 00 00 00 00", BER_OK, 18446744073709551616.0},  // long mantissa
      {"09 03 81 F0 00", BER_OK, 0.0},
      {"09 04 81 F0 00 01", BER_OK, 0.0},  // far below the subnormals
      {"09 02 80 05", BER_OK, 0.0},        // no mantissa
      {"09 02 C0 05", BER_OK, -0.0},
      {"09 00", BER_OK, 0.0},
      {"09 04 81 04 00 01", BER_E_OVERFLOW, 7.0},          // 2^1024
      {"09 06 83 03 00 00 00 01", BER_E_OVERFLOW, 7.0},    // three exponent octets
      {"09 03 B0 00 01", BER_E_OVERFLOW, 7.0},             // base bits 11
      {"09 04 01 31 2E 35", BER_E_OVERFLOW, 7.0},          // decimal form
      {"09 01 44", BER_E_OVERFLOW, 7.0},
      {"02 01 01", BER_E_TAG, 7.0},
  };
  for (const Case &k : cases) {
    ReaderOver in(unhex(k.octets));
    // The 7.0 is a marker: rows with an error status expect it back, so a rejected real must leave
    // the caller's variable alone.
    double v = 7.0;
    EXPECT_EQ(ber_read_real_f64(in.r, -1, &v), k.rc) << k.octets;
    // Compared as bits so that the negative row without a mantissa has to give -0.0, not +0.0.
    EXPECT_EQ(bits_of(v), bits_of(k.v)) << k.octets << " read " << v;
    // A real of the right tag is consumed whole even when its value is rejected, so reading can go
    // on at the next element.
    if (k.rc != BER_E_TAG) {
      EXPECT_EQ(size_t(in.offset()), unhex(k.octets).size()) << k.octets;
    }
  }
  // Every NaN reads back as the one quiet NaN.
  ReaderOver nan(unhex("09 01 42"));
  // The written form of a NaN is the single content octet 42, so neither sign nor payload can
  // survive the trip.
  double v = 0;
  ASSERT_EQ(ber_read_real_f64(nan.r, -1, &v), BER_OK);
  EXPECT_EQ(bits_of(v), 0x7FFFFFFFFFFFFFFFULL);
}

TEST(BerDecode, CharactersAndStrings) {
  // A character is a string element of which the first octet counts: no contents read as 0, and
  // ABC reads as A. For a single character the constructed form is refused, unlike for strings
  // below.
  struct Case {
    const char *octets;
    int rc;
    char c;
  } cases[] = {{"0C 00", BER_OK, 0},         {"0C 03 41 42 43", BER_OK, 'A'}, {"04 01 41", BER_E_TAG, 0},
               {"2C 03 0C 01 41", BER_E_TAG, 0}, {"4C 01 41", BER_E_TAG, 0}};
  for (const Case &k : cases) {
    // The INTEGER 5 behind each element shows that surplus characters are consumed too: the next
    // read must land exactly on it.
    ReaderOver in(unhex(std::string(k.octets) + " 02 01 05"));
    char c = 0;
    EXPECT_EQ(ber_read_char(in.r, -1, &c), k.rc) << k.octets;
    EXPECT_EQ(c, k.c) << k.octets;
    if (k.rc == BER_OK) {
      int32_t next = 0;
      EXPECT_EQ(ber_read_integer_i32(in.r, -1, &next), BER_OK);
      EXPECT_EQ(next, 5);
    }
  }
  // A string in segments (definite and indefinite) reads as their
  // concatenation; a segment of another tag is refused.
  struct Seg {
    const char *octets;
    uint64_t capacity;
    int rc;
    const char *text;
  } segs[] = {{"2C 08 0C 02 61 62 0C 02 63 64", 8, BER_OK, "abcd"},
              {"2C 08 0C 02 61 62 0C 02 63 64", 4, BER_E_OVERFLOW, "abc"},
              {"2C 80 0C 01 61 0C 01 62 00 00", 8, BER_OK, "ab"},
              {"2C 06 0C 01 61 04 01 62", 8, BER_E_TAG, "a"},
              {"0C 05 68 65 6C 6C 6F", 4, BER_E_OVERFLOW, "hel"}};
  for (const Seg &k : segs) {
    ReaderOver in(unhex(k.octets));
    // Eight is the largest capacity in the table, and the zero fill keeps the text comparison
    // bounded when a read stops early.
    char buf[8] = {};
    EXPECT_EQ(ber_read_string_tagged(in.r, -1, 0, 12, k.capacity, buf), k.rc) << k.octets;
    EXPECT_STREQ(buf, k.text) << k.octets;
  }
}

// Arrays hold exactly the values asked for: fewer is an error, more are
// skipped; a value that does not fit is reported once the array is read.
TEST(BerDecode, ArrayCounts) {
  // In the first three rows the INTEGER 9 lies behind the array, not in it. Asking for three
  // values must therefore fail and not borrow the 9: a definite array knows its end and gives
  // BER_E_COUNT, while an indefinite one tries to read 00 00 as an INTEGER and gives BER_E_TAG.
  struct Case {
    const char *octets;
    uint64_t count;
    int rc;
  } cases[] = {
      {"30 06 02 01 01 02 01 02 02 01 09", 2, BER_OK},                 // surplus skipped
      {"30 06 02 01 01 02 01 02 02 01 09", 3, BER_E_COUNT},            // definite and short
      {"30 80 02 01 01 02 01 02 00 00 02 01 09", 3, BER_E_TAG},        // indefinite: meets 00 00
      {"30 80 02 01 01 02 01 02 00 00 02 01 09", 2, BER_OK},
      {"30 09 02 01 01 02 04 01 00 00 00 02 01 03", 1, BER_OK},
  };
  for (const Case &k : cases) {
    ReaderOver in(unhex(k.octets));
    int32_t v[3] = {-5, -5, -5};
    EXPECT_EQ(ber_read_integer_array_i32(in.r, -1, k.count, v), k.rc) << k.octets;
    // Holds for the failing rows as well: values read before the error stay stored.
    EXPECT_EQ(v[0], 1) << k.octets;
    // The row asking for one value is left out because nothing follows its array.
    if (k.rc == BER_OK && k.count > 1) {
      // The read ends after the array, at the element that follows it.
      int32_t next = 0;
      EXPECT_EQ(ber_read_integer_i32(in.r, -1, &next), BER_OK) << k.octets;
      EXPECT_EQ(next, 9) << k.octets;
    }
  }
  // An overflowing INTEGER and a decimal REAL in arrays: every slot is
  // filled (the rejected real as 0) and the array reports the value.
  ReaderOver ints(unhex("30 0D 02 01 01 02 05 01 00 00 00 07 02 01 03"));
  int32_t iv[3] = {};
  EXPECT_EQ(ber_read_integer_array_i32(ints.r, -1, 3, iv), BER_E_OVERFLOW);
  EXPECT_EQ(iv[0], 1);
  EXPECT_EQ(iv[1], 7);
  EXPECT_EQ(iv[2], 3);
  ReaderOver reals(unhex("30 0F 09 03 80 00 01 09 03 01 31 2E 09 03 80 00 03"));
  // Filled with 5 so that the 0.0 expected in the middle slot must have been written by the
  // reader.
  double rv[3] = {5, 5, 5};
  EXPECT_EQ(ber_read_real_array_f64_tagged(reals.r, -1, 0, 16, 3, rv), BER_E_OVERFLOW);
  EXPECT_EQ(rv[0], 1.0);
  EXPECT_EQ(rv[1], 0.0);
  EXPECT_EQ(rv[2], 3.0);
}

TEST(BerDecode, StringArrayPool) {
  const char *names[] = {"ab", "cde", ""};
  std::string b = ber_encode([&](BerWriter *w) { return ber_write_string_array(w, 3, names); });
  // Each string takes its length plus a terminator from the pool: 3, 4 and 1 octets here. With 6
  // in all, 3 remain for cde, which becomes cd, and the last string gets a null pointer.
  struct Case {
    uint64_t capacity;
    const char *expect[3];  // "(null)" for no pointer
  } cases[] = {
      {3 + 4 + 1, {"ab", "cde", ""}},
      {3 + 4, {"ab", "cde", "(null)"}},  // empty last string finds no room
      {3 + 3, {"ab", "cd", "(null)"}},   // cut, not reported
      {0, {"(null)", "(null)", "(null)"}},
  };
  for (const Case &k : cases) {
    ReaderOver in(b);
    char pool[16];
    // Left unset on purpose of the check: the reader has to fill each slot, with null where the
    // pool has no room.
    char *ptrs[3];
    EXPECT_EQ(ber_read_string_array(in.r, -1, 3, ptrs, k.capacity, pool), BER_OK) << k.capacity;
    for (int i = 0; i < 3; ++i) EXPECT_STREQ(ptrs[i] ? ptrs[i] : "(null)", k.expect[i]) << k.capacity << " " << i;
    // Strings without room are still read past, so the reader ends behind the array whatever the
    // capacity.
    EXPECT_EQ(size_t(in.offset()), b.size());
  }
}

TEST(BerReader, HeadersLimitsAndSkips) {
  {
    ReaderOver empty("");
    ASSERT_NE(empty.r, nullptr);
    // Creating the reader already looks at the input, so the end shows before the first read.
    EXPECT_EQ(empty.r->at_end, 1);
    int c, k, t;
    int64_t e;
    EXPECT_EQ(ber_read_header(empty.r, -1, &c, &k, &t, &e, 0), BER_E_SHORT);
  }
  {
    ReaderOver in(unhex("02 01 05"));
    // A limit of 0 at offset 0 means the enclosing element is used up. Reading a header then gives
    // BER_E_END, distinct from running out of input, while a peek succeeds, reports class 0 and
    // tag 0 in place of the 9s, and consumes nothing.
    int c = 9, k, t = 9;
    int64_t e;
    EXPECT_EQ(ber_read_header(in.r, 0, &c, &k, &t, &e, 0), BER_E_END);
    EXPECT_EQ(ber_peek_tag(in.r, 0, &c, &t), BER_OK);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(in.offset(), 0);
  }
  // Every row is read as constructed [APPLICATION 1], identifier 61. 62 differs in the tag number
  // and 41 lacks the constructed bit; the nine length octets spell 2^64, which no 64-bit length
  // can hold.
  struct Case {
    const char *octets;
    int rc;
  } cases[] = {
      {"61 82 01", BER_E_SHORT},                    // long length cut off
      {"61 05 02 01", BER_E_SHORT},                 // definite length past the input
      {"61 89 01 00 00 00 00 00 00 00 00", BER_E_TAG},  // nine length octets
      {"62 00", BER_E_TAG},                         // another tag
      {"41 00", BER_E_TAG},                         // primitive
  };
  for (const Case &k : cases) {
    ReaderOver in(unhex(k.octets));
    int64_t end;
    EXPECT_EQ(ber_read_constructed_begin(in.r, -1, 1, 1, &end), k.rc) << k.octets;
  }
  // Skipping an indefinite element takes its nested indefinite elements
  // and its own end-of-contents octets.
  ReaderOver nested(unhex("61 80 30 80 02 01 01 30 80 00 00 00 00 04 01 AA 00 00 02 01 07"));
  // The octets hold three indefinite elements, one inside the other, so the skip has to pass three
  // 00 00 pairs and the 04 element before it may stop in front of the INTEGER 7.
  int c, k, t;
  int64_t e;
  ASSERT_EQ(ber_read_header(nested.r, -1, &c, &k, &t, &e, 0), BER_OK);
  EXPECT_EQ(e, -1);
  EXPECT_EQ(ber_skip_to(nested.r, -1), BER_OK);
  int32_t v = 0;
  EXPECT_EQ(ber_read_integer_i32(nested.r, -1, &v), BER_OK);
  EXPECT_EQ(v, 7);
  // Three content octets are declared and two are there; reading the header alone already reports
  // it.
  ReaderOver past(unhex("30 03 02 01"));
  ASSERT_EQ(ber_read_header(past.r, -1, &c, &k, &t, &e, 0), BER_E_SHORT);
  // Deeply nested indefinite elements are refused, not followed down.
  std::string deep;
  // Each round opens one more level and none is closed. The literal has no zero octet, which
  // matters because appending a C string stops at one.
  for (int i = 0; i < 5000; ++i) deep += "\x30\x80";
  ReaderOver hostile(deep);
  ASSERT_EQ(ber_read_header(hostile.r, -1, &c, &k, &t, &e, 0), BER_OK);
  EXPECT_NE(ber_skip_to(hostile.r, -1), BER_OK);
  // An element that claims to reach past the one holding it is refused.
  ReaderOver beyond(unhex("30 03 30 05 02 01 01 02 01 02"));
  ASSERT_EQ(ber_read_header(beyond.r, -1, &c, &k, &t, &e, 0), BER_OK);
  // The outer element ends at offset 5 and the inner one claims to run to offset 9. The input is
  // 10 octets long, so only the outer limit can reject it.
  int64_t inner;
  EXPECT_EQ(ber_read_constructed_begin(beyond.r, e, 0, 16, &inner), BER_E_TAG);
}

// ---------------------------------------------------------------------------
// Buffering.

TEST(BerWriter, PiecesOf4096AndTheIndefiniteForm) {
  // 8191 octets pending after an element: nothing written; 8192: one piece.
  for (int pending : {8191, 8192}) {
    MemOut out;
    BerWriter *w = ber_writer_create(&out, MemOut::write, MemOut::close);
    // The character element takes three octets (0C, 01, 78), so starting three short brings the
    // buffer to exactly the size under test.
    w->pending = pending - 3;
    memset(w->buffer, 0x11, size_t(w->pending));
    ASSERT_EQ(ber_write_char(w, 'x'), BER_OK);
    EXPECT_EQ(out.pieces.size(), pending == 8192 ? 1u : 0u);
    // At 8192 one piece of 4096 is handed over and the other 4096 octets stay pending; closing
    // then writes what is left, so no octet is lost.
    EXPECT_EQ(w->pending, pending == 8192 ? 4096 : 8191);
    ASSERT_EQ(ber_writer_close(w), BER_OK);
    EXPECT_EQ(out.bytes.size(), size_t(pending));
    EXPECT_EQ(out.closed, 1);
  }
  // Closing with nothing pending calls only the close callback.
  MemOut quiet;
  ASSERT_EQ(ber_writer_close(ber_writer_create(&quiet, MemOut::write, MemOut::close)), BER_OK);
  EXPECT_TRUE(quiet.pieces.empty());
  EXPECT_EQ(quiet.closed, 1);

  // An array whose placeholder left in the first piece stays indefinite,
  // inside an outer element that does too; a small element closed while
  // buffered keeps its definite length. All of it reads back.
  std::vector<int64_t> values(5000);
  // The values run from -77 to 4999014920, so their contents take from one to five octets and
  // elements fall across piece boundaries. At three octets or more each, 5000 of them far exceed
  // the 8192 at which a piece is written.
  for (size_t i = 0; i < values.size(); ++i) values[i] = int64_t(i) * 1000003 - 77;
  MemOut out;
  BerWriter *w = ber_writer_create(&out, MemOut::write, MemOut::close);
  int64_t outer, small;
  // Opened first, so its length position leaves with the first piece; a length can no longer be
  // filled in there and the element must be ended by 00 00.
  ber_write_constructed_begin(w, 1, 1, &outer);
  ASSERT_EQ(ber_write_integer_array_i64(w, values.size(), values.data()), BER_OK);
  ber_write_constructed_begin(w, 1, 2, &small);
  ber_write_integer_i32(w, 42);
  ASSERT_EQ(ber_write_constructed_end(w, small), BER_OK);
  ASSERT_EQ(ber_write_constructed_end(w, outer), BER_OK);
  ASSERT_EQ(ber_writer_close(w), BER_OK);
  // Only the last piece may be of another size, since closing writes the remainder.
  for (size_t i = 0; i + 1 < out.pieces.size(); ++i) EXPECT_EQ(out.pieces[i], 4096u);
  EXPECT_EQ(hex(out.bytes.substr(0, 4)), "61 80 30 80");
  // In order: the end of the array, the complete tag 2 element with its definite length 03, and
  // the end of the outer element.
  EXPECT_EQ(hex(out.bytes.substr(out.bytes.size() - 9)), "00 00 62 03 02 01 2A 00 00");

  ReaderOver in(out.bytes);
  int64_t end, send;
  ASSERT_EQ(ber_read_constructed_begin(in.r, -1, 1, 1, &end), BER_OK);
  // An indefinite element has no known end, so the reads inside it get -1 as their limit.
  EXPECT_EQ(end, -1);
  std::vector<int64_t> back(values.size());
  ASSERT_EQ(ber_read_integer_array_i64(in.r, end, back.size(), back.data()), BER_OK);
  EXPECT_EQ(back, values);
  ASSERT_EQ(ber_read_constructed_begin(in.r, end, 1, 2, &send), BER_OK);
  int32_t v = 0;
  ASSERT_EQ(ber_read_integer_i32(in.r, send, &v), BER_OK);
  EXPECT_EQ(v, 42);
  // Closed from the inside out: the small element is already at its end, and skipping with -1 then
  // consumes the outer 00 00, which leaves no octet over.
  EXPECT_EQ(ber_skip_to(in.r, send), BER_OK);
  EXPECT_EQ(ber_skip_to(in.r, end), BER_OK);
  EXPECT_EQ(size_t(in.offset()), out.bytes.size());
}

TEST(BerWriter, FailedWriteIsReported) {
  MemOut out;
  out.fail = true;
  BerWriter *w = ber_writer_create(&out, MemOut::write, MemOut::close);
  // 5000 elements of three octets make 15000, enough to force a write, and so the failure, while
  // the array is still being encoded.
  std::vector<int32_t> many(5000, 1);
  EXPECT_EQ(ber_write_integer_array_i32(w, many.size(), many.data()), BER_E_IO);
  // The earlier failure is reported again on closing, and the close callback is not called, so
  // closed stays at 0.
  EXPECT_EQ(ber_writer_close(w), BER_E_IO);
  EXPECT_EQ(out.closed, 0);
}

// ---------------------------------------------------------------------------
// Round trips.

TEST(BerRoundTrip, RandomValuesBitForBit) {
  // A fixed seed gives the same values on every run, so a failing index can be reproduced.
  std::mt19937_64 rng(20261214);
  std::vector<int32_t> i32;
  std::vector<int64_t> i64;
  std::vector<double> dbl;
  for (int i = 0; i < 20000; ++i) {
    const uint64_t r = rng();
    i32.push_back(int32_t(r >> (r & 31)));
    // Shifting a signed value right by 0 to 63 keeps its sign and varies its size, which covers
    // contents from one to eight octets.
    i64.push_back(int64_t(rng()) >> (r & 63));
    dbl.push_back(from_bits(rng()));                // any pattern: subnormals, infinities, NaNs
    dbl.push_back(from_bits(rng() & 0x800FFFFFFFFFFFFFULL));  // subnormals and zeros of both signs
  }
  for (double s : {0.0, -0.0, HUGE_VAL, -HUGE_VAL, std::numeric_limits<double>::min(),
                   std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(), -1e-300})
    dbl.push_back(s);
  i32.push_back(INT32_MIN);
  i32.push_back(INT32_MAX);
  i64.push_back(INT64_MIN);
  i64.push_back(INT64_MAX);
  // The three arrays share one output and carry no names, so they must be read back in this order.
  // The reals are tagged [APPLICATION 16] here, and the reader has to pass the same class and
  // number.
  std::string b = ber_encode([&](BerWriter *w) {
    int rc = ber_write_integer_array_i32(w, i32.size(), i32.data());
    if (!rc) rc = ber_write_integer_array_i64(w, i64.size(), i64.data());
    if (!rc) rc = ber_write_real_array_f64_tagged(w, 1, 16, dbl.size(), dbl.data());
    return rc;
  });
  ReaderOver in(b);
  std::vector<int32_t> i32b(i32.size());
  std::vector<int64_t> i64b(i64.size());
  std::vector<double> dblb(dbl.size());
  ASSERT_EQ(ber_read_integer_array_i32(in.r, -1, i32b.size(), i32b.data()), BER_OK);
  ASSERT_EQ(ber_read_integer_array_i64(in.r, -1, i64b.size(), i64b.data()), BER_OK);
  ASSERT_EQ(ber_read_real_array_f64_tagged(in.r, -1, 1, 16, dblb.size(), dblb.data()), BER_OK);
  EXPECT_EQ(i32b, i32);
  EXPECT_EQ(i64b, i64);
  for (size_t k = 0; k < dbl.size(); ++k) {
    // NaNs are expected as the one pattern the reader produces; for all other values, signed zeros
    // and subnormals included, each bit has to return.
    const uint64_t want = std::isnan(dbl[k]) ? 0x7FFFFFFFFFFFFFFFULL : bits_of(dbl[k]);
    ASSERT_EQ(bits_of(dblb[k]), want) << k;
  }
}

TEST(BerRoundTrip, LongStringsAndNulInCharArrays) {
  std::string big(100000, 'q');
  // Changes every seventh character, so that a stretch repeated, dropped or swapped at a buffer
  // boundary does not go unnoticed among equal letters.
  for (size_t i = 0; i < big.size(); i += 7) big[i] = char('a' + i % 26);
  const char *strs[] = {big.c_str(), "tail"};
  const char abc[] = {'A', '\0', 'B'};
  std::string b = ber_encode([&](BerWriter *w) {
    int rc = ber_write_string_array(w, 2, strs);
    return rc ? rc : ber_write_char_array(w, 3, abc);
  });
  ReaderOver in(b);
  // Exactly the room needed: the long string with its terminator, plus five for tail.
  std::vector<char> pool(big.size() + 6);
  char *ptrs[2];
  ASSERT_EQ(ber_read_string_array(in.r, -1, 2, ptrs, pool.size(), pool.data()), BER_OK);
  EXPECT_EQ(std::string(ptrs[0]), big);
  EXPECT_STREQ(ptrs[1], "tail");
  // Starts as ones so that the zero in the middle must come from the input. Character arrays are
  // counted, not terminated, hence the comparison by memcmp.
  char back[3] = {1, 1, 1};
  ASSERT_EQ(ber_read_char_array(in.r, -1, 3, back), BER_OK);
  EXPECT_EQ(memcmp(back, abc, 3), 0);
}

}  // namespace
