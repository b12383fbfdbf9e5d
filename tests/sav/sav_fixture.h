// Helpers of the binary-problem-file tests: a problem in a captured
// environment, a field-by-field comparison of two problems' models, files
// built element by element, and the device round trip.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ber_fixture.h"
#include "files/file_test_util.h"
#include "model/problem.h"
#include "runtime/iodevice.h"
#include "sav/sav.h"
#include "zarno.h"

struct SavEnv : TestEnv {
  Problem *lp = nullptr;
  SavEnv() {
    int st = 0;
    lp = ZRVcreateprob(env, &st, "p");
  }
  ~SavEnv() { ZRVfreeprob(env, &lp); }
  LpData *d() const { return lp->data; }
};

inline bool same_bits(const void *a, const void *b, size_t n) {
  if (n == 0) return true;
  if (!a || !b) return false;
  return memcmp(a, b, n) == 0;
}

// The model of b equals that of a bit for bit: counts, sense, columns,
// bounds, costs, types, names, senses, right-hand sides, ranges, constant
// and objective name. Scaled data are compared through their stored
// arrays only when neither is scaled.
inline void expect_same_model(const Problem *a, const Problem *b, const std::string &what) {
  const LpData *x = a->data, *y = b->data;
  ASSERT_EQ(x->ncols, y->ncols) << what;
  ASSERT_EQ(x->nrows, y->nrows) << what;
  const size_t n = size_t(x->ncols), m = size_t(x->nrows);
  EXPECT_EQ(x->objsense, y->objsense) << what;
  EXPECT_TRUE(same_bits(x->obj, y->obj, n * 8)) << what << ": costs";
  EXPECT_TRUE(same_bits(x->lb, y->lb, n * 8)) << what << ": lower bounds";
  EXPECT_TRUE(same_bits(x->ub, y->ub, n * 8)) << what << ": upper bounds";
  EXPECT_TRUE(same_bits(x->rhs, y->rhs, m * 8)) << what << ": right-hand sides";
  EXPECT_TRUE(same_bits(x->sense, y->sense, m)) << what << ": senses";
  bool ranged = false;
  for (size_t i = 0; i < m; ++i) ranged = ranged || x->sense[i] == 'R';
  if (ranged) {
    EXPECT_TRUE(same_bits(x->rngval, y->rngval, m * 8)) << what << ": ranges";
  }
  EXPECT_EQ(x->ctype == nullptr, y->ctype == nullptr) << what;
  if (x->ctype && y->ctype) {
    EXPECT_TRUE(same_bits(x->ctype, y->ctype, n)) << what << ": types";
  }
  for (size_t j = 0; j < n; ++j) {
    ASSERT_EQ(x->matcnt[j], y->matcnt[j]) << what << ": column " << j;
    EXPECT_TRUE(same_bits(x->matind + x->matbeg[j], y->matind + y->matbeg[j], size_t(x->matcnt[j]) * 4))
        << what << ": column " << j;
    EXPECT_TRUE(same_bits(x->matval + x->matbeg[j], y->matval + y->matbeg[j], size_t(x->matcnt[j]) * 8))
        << what << ": column " << j;
  }
  EXPECT_TRUE(same_bits(&x->objoffset, &y->objoffset, 8)) << what << ": constant";
  EXPECT_STREQ(x->objname ? x->objname : "", y->objname ? y->objname : "") << what;
  EXPECT_EQ(lp_has_colnames(a), lp_has_colnames(b)) << what;
  EXPECT_EQ(lp_has_rownames(a), lp_has_rownames(b)) << what;
  for (size_t j = 0; lp_has_colnames(a) && lp_has_colnames(b) && j < n; ++j)
    ASSERT_STREQ(x->colname[j], y->colname[j]) << what;
  for (size_t i = 0; lp_has_rownames(a) && lp_has_rownames(b) && i < m; ++i)
    ASSERT_STREQ(x->rowname[i], y->rowname[i]) << what;
}

// The problem written onto a memory device, as octets.
inline std::string sav_bytes(Environment *env, Problem *lp, const char *name = "mem.sav") {
  IoDevice *dev = nullptr;
  EXPECT_EQ(io_device_open_memory(nullptr, 0, IODEVICE_MODE_WRITE, &dev), 0);
  EXPECT_EQ(ZRVEwriteprobdev(env, lp, name, dev, nullptr), 0);
  std::string out(static_cast<const char *>(io_device_memory_data(dev)), io_device_memory_length(dev));
  io_device_close(&dev);
  return out;
}

inline int read_bytes(Environment *env, Problem *lp, const std::string &b, const char *type = nullptr) {
  return ZRVEreadcopyprob(env, lp, "buffer", b.data(), int64_t(b.size()), type);
}

// Tag numbers of the elements directly inside the element reached from the
// file's outer element by the path of tags (empty path: the sections).
inline std::vector<int> child_tags(const std::string &b, const std::vector<int> &path = {}) {
  ReaderOver in(b);
  std::vector<int> out;
  int64_t end;
  if (ber_read_constructed_begin(in.r, -1, 1, SAV_TAG_FILE, &end)) return out;
  int c, k, tag;
  int64_t e;
  for (int want : path) {
    for (;;) {
      if (ber_read_header(in.r, end, &c, &k, &tag, &e, 0)) return out;
      if (tag == want) break;
      if (ber_skip_to(in.r, e)) return out;
    }
    end = e;
  }
  while (ber_read_header(in.r, end, &c, &k, &tag, &e, 0) == BER_OK && !(end < 0 && c == 0 && tag == 0)) {
    out.push_back(tag);
    if (ber_skip_to(in.r, e)) break;
  }
  return out;
}

// A file built element by element: fn writes inside the open outer element
// [APPLICATION 1].
inline std::string build_file(const std::function<int(Asn1Context *)> &fn) {
  return ber_encode([&](BerWriter *w) {
    Asn1Context c;
    asn1_init_writer(&c, nullptr, w);
    int st = asn1_write_begin(&c, SAV_TAG_FILE);
    if (!st) st = fn(&c);
    if (!st) st = asn1_write_end(&c, SAV_TAG_FILE);
    return st;
  });
}

inline int write_header(Asn1Context *c, int version = 1, const char *title = SAV_TITLE) {
  int st = asn1_write_begin(c, SAV_TAG_HEADER);
  if (!st) st = asn1_write_int(c, version);
  if (!st) st = asn1_write_string(c, title);
  if (!st) st = asn1_write_string(c, nullptr);
  return st ? st : asn1_write_end(c, SAV_TAG_HEADER);
}

// The LP section of one column x (cost 1, bounds 0..4) in one row x <= 3,
// through hooks that may change what is written.
struct LpFields {
  int32_t n = 1, m = 1;
  int64_t N = 1, M = 1, T = 1;
  int64_t begin = 0;
  int32_t count = 1;
  int32_t col_names = -1;  // names in the column names block (-1: none)
  std::function<int(Asn1Context *)> extra;  // written at the end of the section
};

inline int write_lp_section(Asn1Context *c, const LpFields &f) {
  const double obj[] = {1, 1}, rhs[] = {3, 3}, lb[] = {0, 0}, ub[] = {4, 4}, val[] = {1, 1};
  const int32_t ind[] = {0, 0};
  const int64_t beg[] = {f.begin, f.begin};
  const int32_t cnt[] = {f.count, f.count};
  const char sense[] = {'L', 'L'};
  const char *names[] = {"x", "y"};
  int st = asn1_write_begin(c, SAV_TAG_LP);
  if (!st) st = asn1_write_int(c, f.n);
  if (!st) st = asn1_write_int(c, f.m);
  if (!st) st = asn1_write_int(c, 1);
  if (!st) st = asn1_write_int64(c, f.N);
  if (!st) st = asn1_write_int64(c, f.M);
  if (!st) st = asn1_write_int64(c, f.T);
  const int64_t N = f.N > 2 ? 2 : f.N < 0 ? 0 : f.N, M = f.M > 2 ? 2 : f.M < 0 ? 0 : f.M;
  const int64_t T = f.T > 2 ? 2 : f.T < 0 ? 0 : f.T;
  if (!st) st = asn1_write_double_array(c, N, obj, -1);
  if (!st) st = asn1_write_double_array(c, M, rhs, -1);
  if (!st) st = asn1_write_double_array(c, N, lb, -1);
  if (!st) st = asn1_write_double_array(c, N, ub, -1);
  if (!st) st = asn1_write_double_array(c, T, val, -1);
  if (!st) st = asn1_write_int_array(c, T, ind);
  if (!st) st = asn1_write_int64_array(c, N, beg);
  if (!st) st = asn1_write_int_array(c, N, cnt);
  if (!st) st = asn1_write_char_array(c, M, sense, -1);
  if (!st && f.col_names >= 0) st = nameset_write_names_ber(c, f.col_names, names, 4, SAV_TAG_COLNAMES);
  if (!st && f.extra) st = f.extra(c);
  return st ? st : asn1_write_end(c, SAV_TAG_LP);
}

// A whole file: header, objective name, the LP section, then `after`
// (further sections) and an empty start section.
inline std::string lp_file(const LpFields &f, const std::function<int(Asn1Context *)> &after = nullptr) {
  return build_file([&](Asn1Context *c) {
    int st = write_header(c);
    if (!st) st = asn1_write_begin(c, SAV_TAG_OBJNAME);
    if (!st) st = asn1_write_string(c, "cost");
    if (!st) st = asn1_write_end(c, SAV_TAG_OBJNAME);
    if (!st) st = write_lp_section(c, f);
    if (!st && after) st = after(c);
    if (!st) st = asn1_write_begin(c, SAV_TAG_START);
    return st ? st : asn1_write_end(c, SAV_TAG_START);
  });
}
