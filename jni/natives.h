// What the natives include: the holders, the exported interface, the header
// javac writes for the Java class (so that the compiler checks every name and
// parameter list against the Java declarations) and the sizing protocol of
// the name queries.
#pragma once
#include <jni.h>

#include <cstdint>

#include "jni/callback_natives.h"
#include "jni/holders.h"
#include "veka_zarno_Zarno.h"
#include "zarno.h"

namespace jnibridge {

// Largest begins[j] + counts[j] over j < n: the non-zero arrays of a copy by
// columns must reach that far. -1 when it cannot be read.
int64_t begin_extent(JNIEnv *jenv, jintArray begins, jintArray counts, int64_t n);

// The name queries ask the exported function for the size first, then fetch
// into a block of exactly that size; 1207 of the size query never reaches
// Java. fetch(names, store, size, surplus) is the exported call.
template <class Fetch>
jobjectArray name_range(JNIEnv *jenv, jintArray status, jint begin, jint end, Fetch fetch) {
  int64_t count = static_cast<int64_t>(end) - begin + 1;
  if (count < 0) {
    store_status(jenv, status, kBadArgument);
    return nullptr;
  }
  char **names = static_cast<char **>(mem_alloc(static_cast<uint64_t>(count > 0 ? count : 1) * sizeof(char *)));
  if (!names) {
    store_status(jenv, status, kOutOfMemory);
    return nullptr;
  }
  char *store = nullptr;
  jobjectArray result = nullptr;
  int code = 0;
  int surplus = 0;
  int rc = fetch(names, nullptr, 0, &surplus);
  if (surplus >= 0) {
    code = rc;
  } else {
    store = static_cast<char *>(mem_alloc(static_cast<uint64_t>(-static_cast<int64_t>(surplus))));
    if (!store) code = kOutOfMemory;
    if (!code) code = fetch(names, store, -surplus, &surplus);
    if (!code) {
      jclass cls = jenv->FindClass("java/lang/String");
      result = cls ? jenv->NewObjectArray(static_cast<jsize>(count), cls, nullptr) : nullptr;
      if (cls) jenv->DeleteLocalRef(cls);
      if (!result) code = kOutOfMemory;
      for (int64_t i = 0; !code && i < count; ++i) {
        jstring s = new_string_utf8(jenv, names[i] ? names[i] : "", &code);
        if (!s) break;
        jenv->SetObjectArrayElement(result, static_cast<jsize>(i), s);
        jenv->DeleteLocalRef(s);
      }
      if (code && result) {
        jenv->DeleteLocalRef(result);
        result = nullptr;
      }
    }
  }
  mem_free(&store);
  mem_free(&names);
  store_status(jenv, status, code);
  return result;
}

template <class Fetch> int name_fetch(JNIEnv *jenv, jstring *out, Fetch fetch) {
  *out = nullptr;
  int surplus = 0;
  int rc = fetch(nullptr, 0, &surplus);
  if (surplus >= 0) return rc;
  char *buf = static_cast<char *>(mem_alloc(static_cast<uint64_t>(-static_cast<int64_t>(surplus))));
  if (!buf) return kOutOfMemory;
  int code = fetch(buf, -surplus, &surplus);
  if (!code) *out = new_string_utf8(jenv, buf, &code);
  mem_free(&buf);
  return code;
}

template <class Fetch> jstring name_single(JNIEnv *jenv, jintArray status, Fetch fetch) {
  jstring s = nullptr;
  int code = name_fetch(jenv, &s, fetch);
  store_status(jenv, status, code);
  return code ? nullptr : s;
}

template <class Fetch> jint name_into(JNIEnv *jenv, jobjectArray out, Fetch fetch) {
  jstring s = nullptr;
  int code = name_fetch(jenv, &s, fetch);
  if (out && jenv->GetArrayLength(out) >= 1) jenv->SetObjectArrayElement(out, 0, code ? nullptr : s);
  if (s) jenv->DeleteLocalRef(s);
  return code;
}

// Settings of an environment opened from Java.
void java_opened(jlong env);

}  // namespace jnibridge
