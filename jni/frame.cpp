// The shared part of the Java bridge: the exception helper, the counted global
// references, the UTF-8 conversions, the holders that are not inline, the
// problem sizes of the length checks.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "jni/holders.h"
#include "model/problem.h"
#include "network/netprob.h"
#include "presolve/crush/crush_and_uncrush.h"
#include "runtime/checks.h"
#include "solution/query.h"
#include "zarno.h"

namespace jnibridge {

namespace {
std::atomic<jclass> vek_exception{nullptr};
std::atomic<int64_t> global_refs{0};
}  // namespace

namespace {
// The exception class, found once; null with NoClassDefFoundError pending
// when it cannot be found.
jclass exception_class(JNIEnv *jenv) {
  jclass cls = vek_exception.load();
  if (cls) return cls;
  jclass local = jenv->FindClass("veka/kalvend/VekException");
  if (!local) return nullptr;
  cls = static_cast<jclass>(jenv->NewGlobalRef(local));
  jenv->DeleteLocalRef(local);
  jclass expected = nullptr;
  // Two threads may race here; the loser drops its reference.
  if (!vek_exception.compare_exchange_strong(expected, cls)) {
    jenv->DeleteGlobalRef(cls);
    cls = expected;
  }
  return cls;
}
}  // namespace

void find_exception_class(JNIEnv *jenv) {
  if (!exception_class(jenv)) jenv->ExceptionClear();
}

int javaThrow(JNIEnv *jenv, int code) {
  jclass cls = exception_class(jenv);
  if (!cls) return code;  // NoClassDefFoundError is pending instead
  char text[256];
  std::snprintf(text, sizeof text, "exception for ZARNO error code %d", code);
  jenv->ThrowNew(cls, text);
  return code;
}

jobject NewGlobalRef(JNIEnv *jenv, jobject obj) {
  if (jenv->IsSameObject(obj, nullptr)) return nullptr;
  jobject ref = jenv->NewGlobalRef(obj);
  if (ref) ++global_refs;
  return ref;
}

void DeleteGlobalRef(JNIEnv *jenv, jobject ref) {
  if (!ref) return;
  jenv->DeleteGlobalRef(ref);
  --global_refs;
}

int64_t global_ref_count() { return global_refs.load(); }

namespace {

// Length of the UTF-8 sequence led by byte c, 0 for a byte that leads none.
int seq_length(unsigned char c) {
  if (c < 0x80) return 1;
  if (c >= 0xC0 && c < 0xE0) return 2;
  if (c >= 0xE0 && c < 0xF0) return 3;
  if (c >= 0xF0 && c < 0xF8) return 4;
  return 0;
}

bool continuation(const unsigned char *p, int n) {
  for (int i = 1; i < n; ++i)
    if ((p[i] & 0xC0) != 0x80) return false;
  return true;
}

unsigned decode3(const unsigned char *p) { return ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu); }

}  // namespace

int to_standard_utf8(const char *text, char **out) {
  *out = nullptr;
  const auto *s = reinterpret_cast<const unsigned char *>(text);
  size_t n = std::strlen(text);
  bool plain = true;
  for (size_t i = 0; i < n; ++i)
    if (s[i] == 0xC0 || s[i] == 0xED) plain = false;
  if (plain) return 0;
  auto *d = static_cast<unsigned char *>(mem_alloc(n + 1));
  if (!d) return kOutOfMemory;
  size_t o = 0;
  for (size_t i = 0; i < n;) {
    int len = seq_length(s[i]);
    if (len == 0 || i + len > n || !continuation(s + i, len)) {
      mem_free(&d);
      return kEncodingFailed;
    }
    if (len == 2 && s[i] == 0xC0 && s[i + 1] == 0x80) {
      mem_free(&d);  // a zero character cannot travel in a C text
      return kEncodingFailed;
    }
    if (len == 3 && s[i] == 0xED && (s[i + 1] & 0xF0) == 0xA0) {
      // High surrogate: must be followed by a low one.
      if (i + 6 > n || s[i + 3] != 0xED || (s[i + 4] & 0xF0) != 0xB0 || !continuation(s + i + 3, 3)) {
        mem_free(&d);
        return kEncodingFailed;
      }
      unsigned hi = decode3(s + i), lo = decode3(s + i + 3);
      unsigned cp = 0x10000u + ((hi - 0xD800u) << 10) + (lo - 0xDC00u);
      d[o++] = static_cast<unsigned char>(0xF0 | (cp >> 18));
      d[o++] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
      d[o++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      d[o++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      i += 6;
      continue;
    }
    if (len == 3 && s[i] == 0xED && (s[i + 1] & 0xF0) == 0xB0) {
      mem_free(&d);  // a low surrogate alone
      return kEncodingFailed;
    }
    std::memcpy(d + o, s + i, static_cast<size_t>(len));
    o += static_cast<size_t>(len);
    i += static_cast<size_t>(len);
  }
  d[o] = 0;
  *out = reinterpret_cast<char *>(d);
  return 0;
}

int to_modified_utf8(const char *text, char **out) {
  *out = nullptr;
  const auto *s = reinterpret_cast<const unsigned char *>(text);
  size_t n = std::strlen(text), extra = 0;
  for (size_t i = 0; i < n;) {
    int len = seq_length(s[i]);
    if (len == 0 || i + len > n || !continuation(s + i, len)) return kEncodingFailed;
    if (len == 4) extra += 2;
    i += static_cast<size_t>(len);
  }
  if (extra == 0) return 0;
  auto *d = static_cast<unsigned char *>(mem_alloc(n + extra + 1));
  if (!d) return kOutOfMemory;
  size_t o = 0;
  for (size_t i = 0; i < n;) {
    int len = seq_length(s[i]);
    if (len != 4) {
      std::memcpy(d + o, s + i, static_cast<size_t>(len));
      o += static_cast<size_t>(len);
      i += static_cast<size_t>(len);
      continue;
    }
    unsigned cp = ((s[i] & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
    cp -= 0x10000u;
    unsigned units[2] = {0xD800u + (cp >> 10), 0xDC00u + (cp & 0x3FFu)};
    for (unsigned u : units) {
      d[o++] = static_cast<unsigned char>(0xE0 | (u >> 12));
      d[o++] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
      d[o++] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    }
    i += 4;
  }
  d[o] = 0;
  *out = reinterpret_cast<char *>(d);
  return 0;
}

jstring new_string_utf8(JNIEnv *jenv, const char *text, int *code) {
  char *mod = nullptr;
  int rc = to_modified_utf8(text, &mod);
  if (rc) {
    *code = rc;
    return nullptr;
  }
  jstring s = jenv->NewStringUTF(mod ? mod : text);
  mem_free(&mod);
  if (!s) *code = kOutOfMemory;
  return s;
}

namespace {
// A table of max(n, 1) null text pointers (an empty array is still given
// one), or 1001.
char **pointer_table(jsize n) {
  size_t m = n > 1 ? static_cast<size_t>(n) : 1;
  auto **t = static_cast<char **>(mem_alloc(m * sizeof(char *)));
  if (!t) throw kOutOfMemory;
  for (size_t i = 0; i < m; ++i) t[i] = nullptr;
  return t;
}
}  // namespace

CharString::CharString(JNIEnv *jenv, jstring s) : jenv_(jenv), string_(s) {
  if (!s) return;
  chars_ = jenv->GetStringUTFChars(s, nullptr);
  if (!chars_) throw kOutOfMemory;
  int rc = to_standard_utf8(chars_, &converted_);
  if (rc) {
    jenv->ReleaseStringUTFChars(s, chars_);
    chars_ = nullptr;
    throw rc;
  }
}

CharString::~CharString() {
  mem_free(&converted_);
  if (string_ && chars_) jenv_->ReleaseStringUTFChars(string_, chars_);
}

CharStringArray::CharStringArray(JNIEnv *jenv, jobjectArray array) {
  if (!array) return;
  n_ = jenv->GetArrayLength(array);
  table_ = pointer_table(n_);
  for (jsize i = 0; i < n_; ++i) {
    auto el = static_cast<jstring>(jenv->GetObjectArrayElement(array, i));
    if (!el) continue;
    const char *chars = jenv->GetStringUTFChars(el, nullptr);
    int rc = chars ? 0 : kOutOfMemory;
    if (chars) {
      char *conv = nullptr;
      rc = to_standard_utf8(chars, &conv);
      if (!rc) {
        const char *src = conv ? conv : chars;
        size_t len = std::strlen(src);
        table_[i] = static_cast<char *>(mem_alloc(len + 1));
        if (table_[i])
          std::memcpy(table_[i], src, len + 1);
        else
          rc = kOutOfMemory;
      }
      mem_free(&conv);
      jenv->ReleaseStringUTFChars(el, chars);
    }
    jenv->DeleteLocalRef(el);
    if (rc) {
      free_all();
      throw rc;
    }
  }
}

void CharStringArray::free_all() {
  if (!table_) return;
  for (jsize i = 0; i < n_; ++i) mem_free(&table_[i]);
  mem_free(&table_);
}

CharStringArray::~CharStringArray() { free_all(); }

JByteArrayArray::JByteArrayArray(JNIEnv *jenv, jobjectArray array) : jenv_(jenv), array_(array) {
  if (!array) return;
  n_ = jenv->GetArrayLength(array);
  copies_ = pointer_table(n_);
  for (jsize i = 0; i < n_; ++i) {
    auto el = static_cast<jbyteArray>(jenv->GetObjectArrayElement(array, i));
    if (!el) continue;
    jsize m = jenv->GetArrayLength(el);
    if (m > 0) {
      copies_[i] = static_cast<char *>(mem_alloc(static_cast<uint64_t>(m) + 1));
      if (!copies_[i]) {
        jenv->DeleteLocalRef(el);
        free_all(false);
        throw kOutOfMemory;
      }
      jenv->GetByteArrayRegion(el, 0, m, reinterpret_cast<jbyte *>(copies_[i]));
      copies_[i][m] = 0;
    }
    jenv->DeleteLocalRef(el);
  }
}

void JByteArrayArray::free_all(bool write_back) {
  if (!copies_) return;
  // The copies cannot go back while an exception a callback threw is
  // pending (no call but releases is allowed then); Java sees the exception.
  if (write_back && jenv_->ExceptionCheck()) write_back = false;
  for (jsize i = 0; i < n_; ++i) {
    if (!copies_[i]) continue;
    if (write_back) {
      auto el = static_cast<jbyteArray>(jenv_->GetObjectArrayElement(array_, i));
      if (el) {
        jenv_->SetByteArrayRegion(el, 0, jenv_->GetArrayLength(el), reinterpret_cast<jbyte *>(copies_[i]));
        jenv_->DeleteLocalRef(el);
      }
    }
    mem_free(&copies_[i]);
  }
  mem_free(&copies_);
}

JByteArrayArray::~JByteArrayArray() { free_all(marked_); }

namespace {
Problem *sized_problem(void *env, void *lp) {
  if (!lp || !problem_handle_env(lp)) return nullptr;
  auto *p = static_cast<Problem *>(lp);
  if (!lp_is_valid(p)) return nullptr;
  Problem *use = p;  // replaced by the fixed problem of a fixed-type one
  if (!lp_resolve_fixed_for_query(p, &use) || !use) return nullptr;
  return use;
}
}  // namespace

int64_t problem_rows(void *env, void *lp) {
  Problem *p = sized_problem(env, lp);
  return p ? query_get_numrows(p) : -1;
}

int64_t problem_cols(void *env, void *lp) {
  Problem *p = sized_problem(env, lp);
  return p ? query_get_numcols(p) : -1;
}

namespace {
int64_t presolved_size(void *env, void *lp, bool rows) {
  Problem *p = sized_problem(env, lp);
  if (!p || !p->presolve) return -1;
  Problem *red = nullptr;
  if (presolve_get_redlp(nullptr, p, &red) != 0) return -1;
  if (!red) return 0;
  return rows ? query_get_numrows(red) : query_get_numcols(red);
}
}  // namespace

int64_t presolved_rows(void *env, void *lp) { return presolved_size(env, lp, true); }
int64_t presolved_cols(void *env, void *lp) { return presolved_size(env, lp, false); }

namespace {
// A count query of the exported interface, asked only of a valid problem so
// that it reports nothing.
template <class Count> int64_t part_count(void *env, void *lp, Count count) {
  if (!sized_problem(env, lp)) return 0;
  int n = count(static_cast<ZRVENVptr>(env), static_cast<ZRVLPptr>(lp));
  return n > 0 ? n : 0;
}
}  // namespace

int64_t problem_sos(void *env, void *lp) { return part_count(env, lp, ZRVgetnumsos); }
int64_t problem_qconstrs(void *env, void *lp) { return part_count(env, lp, ZRVgetnumqconstrs); }
int64_t problem_indconstrs(void *env, void *lp) { return part_count(env, lp, ZRVgetnumindconstrs); }
int64_t pool_filters(void *env, void *lp) { return part_count(env, lp, ZRVgetsolnpoolnumfilters); }
int64_t pool_solutions(void *env, void *lp) { return part_count(env, lp, ZRVgetsolnpoolnumsolns); }
int64_t problem_mipstarts(void *env, void *lp) { return part_count(env, lp, ZRVgetnummipstarts); }

int64_t network_nodes(void *net) {
  auto *n = static_cast<NetworkProblem *>(net);
  return n && net_is_valid(n) ? net_num_nodes(n) : -1;
}

int64_t network_arcs(void *net) {
  auto *n = static_cast<NetworkProblem *>(net);
  return n && net_is_valid(n) ? net_num_arcs(n) : -1;
}

int64_t largest_end(JNIEnv *jenv, jintArray begins, int64_t n) {
  if (!begins || n < 1 || jenv->GetArrayLength(begins) < n + 1) return -1;
  int64_t largest = 0;
  const int chunk = 256;
  jint buf[chunk];
  for (int64_t i = 1; i <= n; i += chunk) {
    jsize m = static_cast<jsize>(n + 1 - i < chunk ? n + 1 - i : chunk);
    jenv->GetIntArrayRegion(begins, static_cast<jsize>(i), m, buf);
    for (jsize k = 0; k < m; ++k) {
      if (buf[k] < 0) return -1;  // the exported function refuses it
      if (buf[k] > largest) largest = buf[k];
    }
  }
  return largest;
}

int64_t sum_counts(JNIEnv *jenv, jintArray counts, int64_t n) {
  if (!counts || n < 0 || jenv->GetArrayLength(counts) < n) return -1;
  int64_t total = 0;
  const int chunk = 256;
  jint buf[chunk];
  for (int64_t i = 0; i < n; i += chunk) {
    jsize m = static_cast<jsize>(n - i < chunk ? n - i : chunk);
    jenv->GetIntArrayRegion(counts, static_cast<jsize>(i), m, buf);
    for (jsize k = 0; k < m; ++k) {
      if (buf[k] < 0) return -1;  // the exported function refuses it
      total += buf[k];
    }
  }
  return total;
}

}  // namespace jnibridge
