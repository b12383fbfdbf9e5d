// The element layer: string elements, tag peeking at an element's end, the
// status of a value that does not fit, the additional-data flag, and name
// sets written and read back.
#include <gtest/gtest.h>

#include "runtime/nameset.h"
#include "sav_fixture.h"

namespace {

// Octets written by fn inside [APPLICATION 3], read back by rd inside it.
template <typename W, typename R>
void inside(W fn, R rd) {
  // Each step runs only while the status is 0, and ber_encode expects the final status to be
  // BER_OK, so a failed write is reported before anything is read back.
  std::string b = ber_encode([&](BerWriter *w) {
    Asn1Context c;
    asn1_init_writer(&c, nullptr, w);
    int st = asn1_write_begin(&c, 3);
    if (!st) st = fn(&c);
    return st ? st : asn1_write_end(&c, 3);
  });
  ReaderOver in(b);
  Asn1Context c;
  asn1_init_reader(&c, nullptr, in.r);
  // A failed assertion returns from this helper only: rd is skipped and the calling test goes on.
  // The element is not closed here, so an rd that wants its end checked calls asn1_read_end
  // itself.
  ASSERT_EQ(asn1_read_begin(&c, 3), 0);
  rd(&c);
}

TEST(Asn1, StringElements) {
  // A null string has a form of its own: 78 is constructed [APPLICATION 24] and its contents are
  // the INTEGER -1. This keeps null apart from an empty string.
  EXPECT_EQ(hex(ber_encode([](BerWriter *w) {
              Asn1Context c;
              asn1_init_writer(&c, nullptr, w);
              return asn1_write_string(&c, nullptr);
            })),
            "78 03 02 01 FF");
  for (const char *text : {static_cast<const char *>(nullptr), "", "name with blanks"}) {
    inside([&](Asn1Context *c) { return asn1_write_string(c, text); },
           [&](Asn1Context *c) {
             // The non-null start value proves that the reader stores the null itself.
             char *back = reinterpret_cast<char *>(1);
             ASSERT_EQ(asn1_read_string(c, &back), 0);
             if (!text) {
               EXPECT_EQ(back, nullptr);
             } else {
               ASSERT_NE(back, nullptr);
               EXPECT_STREQ(back, text);
             }
             mem_free(&back);
           });
  }
}

TEST(Asn1, PeekValueFitAndAdditionalData) {
  inside(
      [](Asn1Context *c) {
        const int32_t v[] = {1, 2, 3};
        // 2^32 goes out twice because the 32-bit read below consumes its element even though it
        // fails with 1564; the 64-bit read then takes the second copy.
        int st = asn1_write_int64(c, 4294967296LL);
        if (!st) st = asn1_write_int64(c, 4294967296LL);
        if (!st) st = asn1_write_double_array(c, 1, nullptr, 16);
        if (!st) st = asn1_write_int_array(c, 3, v);
        if (!st) st = asn1_write_begin(c, 9);
        if (!st) st = asn1_write_int(c, 1);
        return st ? st : asn1_write_end(c, 9);
      },
      [](Asn1Context *c) {
        int32_t small = 0;
        int64_t wide = 0;
        EXPECT_EQ(asn1_read_int(c, &small), 1564);
        EXPECT_EQ(asn1_read_int64(c, &wide), 0);
        EXPECT_EQ(wide, 4294967296LL);
        int has = 0;
        // An [APPLICATION 16] array and a SEQUENCE both answer to 16.
        EXPECT_EQ(asn1_read_has_tag(c, 16, &has), 0);
        EXPECT_EQ(has, 1);
        EXPECT_EQ(asn1_read_double_array(c, 0, nullptr, 16), 0);
        EXPECT_EQ(asn1_read_has_tag(c, 16, &has), 0);
        EXPECT_EQ(has, 1);
        // Array surplus is no additional data; an unread element is.
        int32_t two[2];
        EXPECT_EQ(asn1_read_int_array(c, 2, two), 0);
        EXPECT_EQ(c->extra, 0);
        // Tag 9 holds one INTEGER that is left unread; asn1_read_end steps over it and sets extra.
        EXPECT_EQ(asn1_read_begin(c, 9), 0);
        EXPECT_EQ(asn1_read_end(c, 9), 0);
        EXPECT_EQ(c->extra, 1);
        // Cleared so that the last check proves a fully read element leaves it at 0.
        c->extra = 0;
        EXPECT_EQ(asn1_read_has_tag(c, 9, &has), 0);
        EXPECT_EQ(has, 0) << "at the end of the element";
        // Nothing is left inside tag 3, so this read fails with 1561, yet the element can still be
        // closed.
        EXPECT_EQ(asn1_read_int(c, &small), 1561);
        EXPECT_EQ(asn1_read_end(c, 3), 0);
        EXPECT_EQ(c->extra, 0);
      });
}

TEST(Asn1, NameSetRoundTrip) {
  int st = 0;
  NameSet *set = nameset_create(4, 64, 'q', 1, &st);
  ASSERT_NE(set, nullptr);
  const char *names[] = {"alpha", "b", "name with blanks", "\xc3\xa9t\xc3\xa9"};
  ASSERT_EQ(nameset_add(set, 4, names, nullptr), 0);
  nameset_set_name_increment(set, 17);
  // Needs more than 32 bits, so an increment cut to an int32 on the way would show.
  nameset_set_pool_increment(set, 12345678901LL);
  nameset_set_growth_mode(set, 2);
  inside([&](Asn1Context *c) { return nameset_write_ber(c, set); },
         [&](Asn1Context *c) {
           NameSet *back = nullptr;
           ASSERT_EQ(nameset_read_ber(c, &back), 0);
           ASSERT_NE(back, nullptr);
           ASSERT_EQ(nameset_count(back), 4);
           for (int i = 0; i < 4; ++i) EXPECT_STREQ(nameset_get(back, i), names[i]);
           // The lookup index does not come back with the names; nameset_build_index makes it
           // below, ahead of nameset_find.
           EXPECT_EQ(back->index, nullptr);
           EXPECT_EQ(back->compact, 1);
           EXPECT_EQ(back->letter, 'q');
           EXPECT_EQ(back->names_increment, 17);
           EXPECT_EQ(back->pool_increment, 12345678901LL);
           EXPECT_EQ(back->growth_mode, 2);
           EXPECT_EQ(back->default_counter, -1);
           // The set works on: a further name, a lookup once indexed.
           ASSERT_EQ(nameset_add(back, 1, names, nullptr), 0);
           // The name just added is alpha again: offering a name the set already holds returns 0,
           // and the index can still be built.
           ASSERT_EQ(nameset_build_index(back), 0);
           EXPECT_EQ(nameset_find(back, "name with blanks"), 2);
           nameset_free(&back);
         });
  // A names block whose names do not fit the pool size it declares.
  inside([&](Asn1Context *c) { return nameset_write_names_ber(c, 4, names, 10, -1); },
         [](Asn1Context *c) {
           // With terminators the four names need 6 + 2 + 17 + 6 = 31 octets, against the 10
           // declared.
           int32_t k = 0;
           char **ptrs = nullptr;
           char *pool = nullptr;
           EXPECT_EQ(nameset_read_names_ber(c, &k, &ptrs, &pool, -1), 1561);
           // On failure both outputs are null, so the caller has nothing to free.
           EXPECT_EQ(ptrs, nullptr);
           EXPECT_EQ(pool, nullptr);
         });
  nameset_free(&set);
}

}  // namespace
