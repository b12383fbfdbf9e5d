// Serializers and deserializers through the exported functions and the
// operations of their records.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/serializer.h"
#include "zarno.h"

namespace {

std::vector<unsigned char> payload(ZRVSERIALIZERptr s) {
  const auto *p = static_cast<const unsigned char *>(ZRVserializerpayload(s));
  return std::vector<unsigned char>(p, p + ZRVserializerlength(s));
}

}  // namespace

TEST(Serializer, ValuesAreWrittenMostSignificantByteFirstAndReadBack) {
  ZRVSERIALIZERptr s = nullptr;
  ASSERT_EQ(ZRVserializercreate(&s), 0);
  EXPECT_EQ(ZRVserializerlength(s), 0);
  EXPECT_EQ(ZRVserializerpayload(s), nullptr);  // no buffer before the first byte
  EXPECT_EQ(s->add_char(s, 'A'), 0);
  EXPECT_EQ(s->add_short(s, -2), 0);
  EXPECT_EQ(s->add_int(s, 0x01020304), 0);
  EXPECT_EQ(s->add_long(s, -1), 0);
  EXPECT_EQ(s->add_float(s, 1.0f), 0);
  EXPECT_EQ(s->add_double(s, -2.0), 0);
  const int ints[2] = {5, -6};
  const char raw[3] = {'x', '\0', 'y'};
  EXPECT_EQ(s->add_ints(s, 2, ints), 0);
  EXPECT_EQ(s->add_chars(s, 3, raw), 0);
  EXPECT_EQ(s->add_doubles(s, 0, nullptr), 0);  // nothing written, nothing read
  EXPECT_EQ(s->add_longs(s, -3, nullptr), 0);
  const std::vector<unsigned char> want = {
      'A',  0xff, 0xfe, 0x01, 0x02, 0x03, 0x04, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,  // char short int long
      0x3f, 0x80, 0x00, 0x00, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                    // float double
      0x00, 0x00, 0x00, 0x05, 0xff, 0xff, 0xff, 0xfa, 'x',  0x00, 'y'};                          // ints chars
  EXPECT_EQ(payload(s), want);
  EXPECT_EQ(s->capacity, 1024);

  std::vector<unsigned char> bytes = payload(s);
  ZRVDESERIALIZERptr d = nullptr;
  ASSERT_EQ(ZRVdeserializercreate(&d, static_cast<ZRVINT64>(bytes.size()), bytes.data()), 0);
  EXPECT_EQ(ZRVdeserializerleft(d), static_cast<ZRVINT64>(want.size()));
  char c = 0;
  short sh = 0;
  int i = 0;
  ZRVINT64 l = 0;
  double x = 0;
  EXPECT_EQ(d->get_char(d, &c), 0);
  EXPECT_EQ(d->get_short(d, &sh), 0);
  EXPECT_EQ(d->get_int(d, &i), 0);
  EXPECT_EQ(d->get_long(d, &l), 0);
  EXPECT_EQ(d->get_int(d, &i), 0);  // a float read as an int gives its bit pattern
  EXPECT_EQ(d->get_double(d, &x), 0);
  EXPECT_EQ(c, 'A');
  EXPECT_EQ(sh, -2);
  EXPECT_EQ(l, -1);
  EXPECT_EQ(i, 0x3f800000);
  EXPECT_EQ(x, -2.0);
  int back[2] = {0, 0};
  EXPECT_EQ(d->get_ints(d, 2, back), 0);
  EXPECT_EQ(back[0], 5);
  EXPECT_EQ(back[1], -6);
  // Fewer bytes left than the value needs: 1003, nothing read or consumed.
  EXPECT_EQ(ZRVdeserializerleft(d), 3);
  EXPECT_EQ(d->get_int(d, &i), 1003);
  char four[4] = {0, 0, 0, 0};
  EXPECT_EQ(d->get_chars(d, 4, four), 1003);
  EXPECT_EQ(i, 0x3f800000);
  EXPECT_EQ(ZRVdeserializerleft(d), 3);
  char tail[3] = {0, 0, 0};
  EXPECT_EQ(d->get_chars(d, 3, tail), 0);
  EXPECT_EQ(std::memcmp(tail, raw, 3), 0);
  EXPECT_EQ(ZRVdeserializerleft(d), 0);
  ZRVdeserializerdestroy(d);  // the buffer stays the caller's
  EXPECT_EQ(bytes.size(), want.size());
  ZRVserializerdestroy(s);
}

TEST(Serializer, BufferGrowsByDoublingOrToWhatIsNeeded) {
  ZRVSERIALIZERptr s = nullptr;
  ASSERT_EQ(ZRVLserializercreate(&s), 0);
  std::vector<double> big(300, 1.5);  // 2400 bytes: more than twice 1024
  ASSERT_EQ(s->add_char(s, 1), 0);
  EXPECT_EQ(s->capacity, 1024);
  ASSERT_EQ(s->add_doubles(s, 300, big.data()), 0);
  EXPECT_EQ(s->capacity, 2401);
  ASSERT_EQ(s->add_char(s, 2), 0);
  EXPECT_EQ(s->capacity, 4802);
  EXPECT_EQ(ZRVSserializerlength(s), 2402);
  ZRVSserializerdestroy(s);

  // The internal constructor takes a first capacity.
  Serializer *t = nullptr;
  ASSERT_EQ(ser_create_with_capacity(&t, 16), 0);
  EXPECT_EQ(t->capacity, 16);
  EXPECT_EQ(t->length, 0);
  ser_destroy(t);
}

TEST(Serializer, BadArgumentsAnswerWithoutHarm) {
  EXPECT_EQ(ZRVserializercreate(nullptr), 1004);
  ZRVserializerdestroy(nullptr);
  ZRVdeserializerdestroy(nullptr);
  EXPECT_EQ(ZRVserializerlength(nullptr), 0);
  EXPECT_EQ(ZRVserializerpayload(nullptr), nullptr);
  EXPECT_EQ(ZRVdeserializerleft(nullptr), 0);
  ZRVDESERIALIZERptr d = nullptr;
  EXPECT_EQ(ZRVdeserializercreate(&d, 4, nullptr), 1004);
  EXPECT_EQ(ZRVdeserializercreate(&d, -1, "x"), 1003);
  EXPECT_EQ(d, nullptr);  // untouched on failure
  ASSERT_EQ(ZRVSdeserializercreate(&d, 0, nullptr), 0);  // an empty buffer may be NULL
  int i = 7;
  EXPECT_EQ(d->get_int(d, &i), 1003);
  EXPECT_EQ(d->get_ints(d, 1, nullptr), 1004);
  EXPECT_EQ(i, 7);
  ZRVLdeserializerdestroy(d);
  ZRVSERIALIZERptr s = nullptr;
  ASSERT_EQ(ZRVserializercreate(&s), 0);
  EXPECT_EQ(s->add_ints(s, 2, nullptr), 1004);
  EXPECT_EQ(s->add_int(nullptr, 1), 1004);
  EXPECT_EQ(ZRVserializerlength(s), 0);
  ZRVserializerdestroy(s);
}

// Handles of a problem and a network problem go through a serializer and
// come back as the same objects; a null handle comes back as none; a record
// that names no object of the environment (freed, forged or another
// environment's) is refused without being followed; short input is 1003.
TEST(Serializer, ObjectHandlesRoundTripAndForeignOnesAreRefused) {
  int st = 0;
  ZRVENVptr env = ZRVopenZARNO(&st);
  ZRVENVptr other = ZRVopenZARNO(&st);
  ASSERT_NE(env, nullptr);
  ASSERT_NE(other, nullptr);
  ZRVsetintparam(env, ZRV_PARAM_SCRIND, 0);
  ZRVsetintparam(other, ZRV_PARAM_SCRIND, 0);
  ZRVLPptr lp = ZRVcreateprob(env, &st, "p");
  ZRVNETptr net = ZRVNETcreateprob(env, &st, "n");
  ZRVNETptr foreign = ZRVNETcreateprob(other, &st, "f");
  ASSERT_NE(lp, nullptr);
  ASSERT_NE(net, nullptr);
  ZRVSERIALIZERptr s = nullptr;
  ASSERT_EQ(ZRVserializercreate(&s), 0);
  ASSERT_EQ(ZRVstoreLPhandle(env, s, lp), 0);
  ASSERT_EQ(ZRVSstoreNEThandle(env, s, net), 0);
  ASSERT_EQ(ZRVLstoreNEThandle(env, s, foreign), 0);  // ownership is not tested on the way out
  EXPECT_EQ(ZRVstoreLPhandle(env, nullptr, lp), 1004);
  EXPECT_EQ(ZRVstoreNEThandle(env, s, nullptr), 1009);
  EXPECT_EQ(ZRVserializerlength(s), 48);
  std::vector<char> bytes(static_cast<const char *>(ZRVserializerpayload(s)),
                          static_cast<const char *>(ZRVserializerpayload(s)) + 48);
  std::vector<char> forged(16, 0), null_handle(16, 0);
  std::memset(forged.data(), 0x5a, 8);
  bytes.insert(bytes.end(), forged.begin(), forged.end());
  bytes.insert(bytes.end(), null_handle.begin(), null_handle.end());
  bytes.insert(bytes.end(), forged.begin(), forged.end());
  bytes.resize(bytes.size() + 5);  // a short record at the end
  ZRVDESERIALIZERptr d = nullptr;
  ASSERT_EQ(ZRVdeserializercreate(&d, static_cast<ZRVINT64>(bytes.size()), bytes.data()), 0);
  ZRVLPptr lp_back = nullptr;
  ZRVNETptr net_back = nullptr;
  EXPECT_EQ(ZRVloadLPhandle(env, d, &lp_back), 0);
  EXPECT_EQ(lp_back, lp);
  EXPECT_EQ(ZRVloadNEThandle(env, d, &net_back), 0);
  EXPECT_EQ(net_back, net);
  EXPECT_EQ(ZRVloadNEThandle(env, d, &net_back), 1003);  // another environment's
  EXPECT_EQ(net_back, nullptr);
  EXPECT_EQ(ZRVloadNEThandle(env, d, &net_back), 1003);  // forged
  lp_back = lp;
  EXPECT_EQ(ZRVSloadLPhandle(env, d, &lp_back), 0);  // null handle
  EXPECT_EQ(lp_back, nullptr);
  EXPECT_EQ(ZRVLloadLPhandle(env, d, &lp_back), 1806);  // forged
  EXPECT_EQ(lp_back, nullptr);
  EXPECT_EQ(ZRVloadLPhandle(env, d, &lp_back), 1003);  // 5 bytes left
  EXPECT_EQ(ZRVloadLPhandle(env, d, nullptr), 1004);
  ZRVdeserializerdestroy(d);
  ZRVserializerdestroy(s);
  ZRVNETfreeprob(other, &foreign);
  ZRVNETfreeprob(env, &net);
  ZRVfreeprob(env, &lp);
  ZRVcloseZARNO(&other);
  ZRVcloseZARNO(&env);
}
