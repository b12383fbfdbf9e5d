// Holders of the Java bridge: one per Java array or string argument of a
// native, built in argument order before the exported function is called and
// destroyed in reverse order after it. A constructor either completes or
// throws the int 1001 having given back everything it took; a destructor
// never throws and tolerates a holder made from a null reference.
//
// int[] and long[] arguments are handed over as a private copy of at least
// one element (an empty, non-null array never becomes a null pointer); the
// copy goes back into the Java array only once the native has called done(),
// which it does right after the exported function returned, whatever its
// status. double[] and byte[] arguments are used in place and released with
// mode 0, so what the exported function wrote reaches Java on every path.
// Working memory comes from the library allocator, so the tests can make any
// one of these allocations fail.
#pragma once
#include <jni.h>

#include <cstdint>
#include <cstring>

#include "runtime/core.h"

namespace jnibridge {

constexpr int kOutOfMemory = 1001;
constexpr int kBadArgument = 1003;
constexpr int kArrayTooShort = 1207;
constexpr int kEncodingFailed = 1235;

// Throws a veka/kalvend/VekException with the text "exception for ZARNO error
// code %d" in the calling thread and returns the code.
int javaThrow(JNIEnv *jenv, int code);
// Finds that class on a thread Java started: on a thread the library
// attached, FindClass searches the system class loader only, which need not
// see the class. The natives that register callbacks call it first.
void find_exception_class(JNIEnv *jenv);

// Global references of the bridge, counted so that tests can see a leak.
jobject NewGlobalRef(JNIEnv *jenv, jobject obj);
void DeleteGlobalRef(JNIEnv *jenv, jobject ref);
int64_t global_ref_count();

// Modified UTF-8 of the virtual machine to standard UTF-8 and back. A
// surrogate pair becomes one four-byte sequence; the two-byte zero, which a
// zero-terminated text cannot carry, is refused. to_modified_utf8 turns
// four-byte sequences into surrogate pairs; malformed input is refused.
// Both return 0, kEncodingFailed or kOutOfMemory; *out is a mem_alloc block
// the caller frees (null when the text needed no change).
int to_standard_utf8(const char *text, char **out);
int to_modified_utf8(const char *text, char **out);
// A Java String made from standard UTF-8 text, or null (an exception may then
// be pending). *code is set to the failure.
jstring new_string_utf8(JNIEnv *jenv, const char *text, int *code);

// int[] (copy of int), long[] (copy of 64-bit values or of handles).
template <class JArr, class JElem, class C> class JCopy {
 public:
  JCopy(JNIEnv *jenv, JArr array) : jenv_(jenv), array_(array) {
    if (!array) return;
    elems_ = get(array);
    if (!elems_) throw kOutOfMemory;
    n_ = jenv->GetArrayLength(array);
    copy_ = static_cast<C *>(mem_alloc(static_cast<uint64_t>(n_ > 1 ? n_ : 1) * sizeof(C)));
    if (!copy_) {
      release();
      throw kOutOfMemory;
    }
    for (jsize i = 0; i < n_; ++i) copy_[i] = static_cast<C>(elems_[i]);
    if (n_ == 0) copy_[0] = 0;
  }
  // Only the release is a call into the virtual machine here: a Java
  // callback the exported function ran may have left an exception pending,
  // with which no other call is allowed.
  ~JCopy() {
    if (!copy_) return;
    if (marked_)
      for (jsize i = 0; i < n_; ++i) elems_[i] = static_cast<JElem>(copy_[i]);
    mem_free(&copy_);
    release();
  }
  JCopy(const JCopy &) = delete;
  JCopy &operator=(const JCopy &) = delete;
  C *ptr() const { return copy_; }
  void done() { marked_ = true; }

 private:
  JElem *get(JArr a);
  void release();
  JNIEnv *jenv_;
  JArr array_;
  JElem *elems_ = nullptr;
  C *copy_ = nullptr;
  jsize n_ = 0;
  bool marked_ = false;
};

template <> inline jint *JCopy<jintArray, jint, int>::get(jintArray a) {
  return jenv_->GetIntArrayElements(a, nullptr);
}
template <> inline void JCopy<jintArray, jint, int>::release() {
  jenv_->ReleaseIntArrayElements(array_, elems_, 0);
}
template <> inline jlong *JCopy<jlongArray, jlong, long>::get(jlongArray a) {
  return jenv_->GetLongArrayElements(a, nullptr);
}
template <> inline void JCopy<jlongArray, jlong, long>::release() {
  jenv_->ReleaseLongArrayElements(array_, elems_, 0);
}
template <> inline jlong *JCopy<jlongArray, jlong, long long>::get(jlongArray a) {
  return jenv_->GetLongArrayElements(a, nullptr);
}
template <> inline void JCopy<jlongArray, jlong, long long>::release() {
  jenv_->ReleaseLongArrayElements(array_, elems_, 0);
}

using JIntArray = JCopy<jintArray, jint, int>;
using JLongArray = JCopy<jlongArray, jlong, long>;
using JLongLongArray = JCopy<jlongArray, jlong, long long>;

// double[] in place. A pin the virtual machine refuses is a lack of memory,
// not an array left out: it throws 1001 instead of passing a null pointer.
class JDoubleArray {
 public:
  JDoubleArray(JNIEnv *jenv, jdoubleArray array) : jenv_(jenv), array_(array) {
    if (!array) return;
    elems_ = jenv->GetDoubleArrayElements(array, nullptr);
    if (!elems_) throw kOutOfMemory;
  }
  ~JDoubleArray() {
    if (elems_) jenv_->ReleaseDoubleArrayElements(array_, elems_, 0);
  }
  JDoubleArray(const JDoubleArray &) = delete;
  JDoubleArray &operator=(const JDoubleArray &) = delete;
  double *ptr() const { return elems_; }

 private:
  JNIEnv *jenv_;
  jdoubleArray array_;
  jdouble *elems_ = nullptr;
};

// byte[] in place, as char*. With text set the array carries a
// zero-terminated text: one without a zero byte is refused with 1003, as the
// exported function would read past its end.
class JByteArray {
 public:
  JByteArray(JNIEnv *jenv, jbyteArray array, bool text = false) : jenv_(jenv), array_(array) {
    if (!array) return;
    elems_ = jenv->GetByteArrayElements(array, nullptr);
    if (!elems_) throw kOutOfMemory;
    if (text && !std::memchr(elems_, 0, static_cast<size_t>(jenv->GetArrayLength(array)))) {
      jenv->ReleaseByteArrayElements(array, elems_, JNI_ABORT);
      elems_ = nullptr;
      throw kBadArgument;
    }
  }
  ~JByteArray() {
    if (elems_) jenv_->ReleaseByteArrayElements(array_, elems_, 0);
  }
  JByteArray(const JByteArray &) = delete;
  JByteArray &operator=(const JByteArray &) = delete;
  char *ptr() const { return reinterpret_cast<char *>(elems_); }

 private:
  JNIEnv *jenv_;
  jbyteArray array_;
  jbyte *elems_ = nullptr;
};

// String, read only, as standard UTF-8 (see to_standard_utf8).
class CharString {
 public:
  CharString(JNIEnv *jenv, jstring s);
  ~CharString();
  CharString(const CharString &) = delete;
  CharString &operator=(const CharString &) = delete;
  const char *ptr() const { return converted_ ? converted_ : chars_; }

 private:
  JNIEnv *jenv_;
  jstring string_;
  const char *chars_ = nullptr;
  char *converted_ = nullptr;
};

// String[], read only: a table of zero-terminated standard UTF-8 copies, a
// null entry for a null element.
class CharStringArray {
 public:
  CharStringArray(JNIEnv *jenv, jobjectArray array);
  ~CharStringArray();
  CharStringArray(const CharStringArray &) = delete;
  CharStringArray &operator=(const CharStringArray &) = delete;
  char **ptr() const { return table_; }

 private:
  void free_all();
  jsize n_ = 0;
  char **table_ = nullptr;
};

// byte[][]: a table of copies, one per element, each one byte longer than its
// element and zero-terminated, so that an element without its own zero byte
// is still read as a text that ends; null or empty elements give null
// entries. The copies go back into the elements after done().
class JByteArrayArray {
 public:
  JByteArrayArray(JNIEnv *jenv, jobjectArray array);
  ~JByteArrayArray();
  JByteArrayArray(const JByteArrayArray &) = delete;
  JByteArrayArray &operator=(const JByteArrayArray &) = delete;
  char **ptr() const { return copies_; }
  void done() { marked_ = true; }

 private:
  void free_all(bool write_back);
  JNIEnv *jenv_;
  jobjectArray array_;
  jsize n_ = 0;
  char **copies_ = nullptr;
  bool marked_ = false;
};

// Length checks made before a call: an array given must hold at least need
// elements. A null array or a need that cannot be computed (negative) is left
// to the exported function.
inline bool too_short(JNIEnv *jenv, jarray a, int64_t need) {
  return a && need > 0 && static_cast<int64_t>(jenv->GetArrayLength(a)) < need;
}

// Stores a code into element 0 of a status array, when there is one.
inline void store_status(JNIEnv *jenv, jintArray status, int code) {
  if (status && jenv->GetArrayLength(status) >= 1) {
    jint c = code;
    jenv->SetIntArrayRegion(status, 0, 1, &c);
  }
}

// Row and column counts of a problem, for the length checks; -1 when the
// handles do not give them (the exported function then answers itself).
int64_t problem_rows(void *env, void *lp);
int64_t problem_cols(void *env, void *lp);
// Node and arc counts of a network problem, -1 for one that is not valid.
int64_t network_nodes(void *net);
int64_t network_arcs(void *net);
// Sizes of the presolved problem, 0 when presolve removed everything, -1
// without a presolved problem.
int64_t presolved_rows(void *env, void *lp);
int64_t presolved_cols(void *env, void *lp);
// Counts of a problem's special ordered sets, quadratic and indicator
// constraints, pool filters and solutions and MIP starts; 0 for a problem
// that is not valid (the exported function then answers itself).
int64_t problem_sos(void *env, void *lp);
int64_t problem_qconstrs(void *env, void *lp);
int64_t problem_indconstrs(void *env, void *lp);
int64_t pool_filters(void *env, void *lp);
int64_t pool_solutions(void *env, void *lp);
int64_t problem_mipstarts(void *env, void *lp);
// The largest of begins[1..n]: how far the entries of n rows given by n + 1
// begins reach. -1 when it cannot be read (null or short array, a negative
// entry).
int64_t largest_end(JNIEnv *jenv, jintArray begins, int64_t n);
// The sum of counts[0..n), -1 when it cannot be read (null or short array).
int64_t sum_counts(JNIEnv *jenv, jintArray counts, int64_t n);
// Throws in the caller the exception a Java callback threw on a worker
// thread of the solve that just returned (nothing when there was none).
void rethrow_callback_exception(JNIEnv *jenv);

}  // namespace jnibridge
