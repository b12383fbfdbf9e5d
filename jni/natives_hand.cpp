// The natives whose bodies differ from the generated forwarders: the version
// text, environment variables, closing an environment, the name of a pool
// solution and the infinity constant; and what the generated natives call
// after opening an environment.
#include <cstring>

#include "jni/natives.h"
#include "zarno_params.h"

namespace jnibridge {

int64_t begin_extent(JNIEnv *jenv, jintArray begins, jintArray counts, int64_t n) {
  if (!begins || !counts || n <= 0 || jenv->GetArrayLength(begins) < n || jenv->GetArrayLength(counts) < n) return -1;
  int64_t extent = 0;
  const int chunk = 256;
  jint b[chunk], c[chunk];
  for (int64_t i = 0; i < n; i += chunk) {
    jsize m = static_cast<jsize>(n - i < chunk ? n - i : chunk);
    jenv->GetIntArrayRegion(begins, static_cast<jsize>(i), m, b);
    jenv->GetIntArrayRegion(counts, static_cast<jsize>(i), m, c);
    for (jsize k = 0; k < m; ++k) {
      if (b[k] < 0 || c[k] < 0) return -1;  // the exported function refuses these
      int64_t e = static_cast<int64_t>(b[k]) + c[k];
      if (e > extent) extent = e;
    }
  }
  return extent;
}

// Java strings are UTF-8 once converted from the virtual machine's form: an
// environment opened from Java reads and writes its texts in UTF-8.
void java_opened(jlong env) {
  if (env) ZRVsetstrparam(reinterpret_cast<ZRVENVptr>(env), ZRV_PARAM_APIENCODING, "UTF-8");
}

namespace {

// The maps of a network extraction hold one entry per arc and per node of
// the network found, which only the extraction knows: the exported function
// writes them into private buffers as long as the problem allows (an arc per
// column, per row and per ranged row's range column, a node per row and the
// dummy node), and they reach the Java arrays only when these are long
// enough, else 1207 (the network is extracted all the same).
// extract(column_map, row_map) is the exported call.
template <class Extract>
jint extract_network(JNIEnv *jenv, jlong env, jlong net, jlong lp, jintArray column_map, jintArray row_map,
                     Extract extract) {
  int64_t rows = problem_rows(reinterpret_cast<void *>(env), reinterpret_cast<void *>(lp));
  int64_t cols = problem_cols(reinterpret_cast<void *>(env), reinterpret_cast<void *>(lp));
  int *cmap = nullptr, *rmap = nullptr;
  int code = 0;
  // Without a valid problem the exported function refuses before writing.
  if (rows >= 0 && cols >= 0) {
    if (column_map) cmap = static_cast<int *>(mem_alloc(static_cast<uint64_t>(2 * rows + cols + 1) * sizeof(int)));
    if (row_map) rmap = static_cast<int *>(mem_alloc(static_cast<uint64_t>(rows + 1) * sizeof(int)));
    if ((column_map && !cmap) || (row_map && !rmap)) code = kOutOfMemory;
  }
  if (!code) code = extract(cmap, rmap);
  if (!code) {
    int64_t arcs = network_arcs(reinterpret_cast<void *>(net));
    int64_t nodes = network_nodes(reinterpret_cast<void *>(net));
    if ((cmap && jenv->GetArrayLength(column_map) < arcs) || (rmap && jenv->GetArrayLength(row_map) < nodes)) {
      code = kArrayTooShort;
    } else {
      if (cmap && arcs > 0) jenv->SetIntArrayRegion(column_map, 0, static_cast<jsize>(arcs), cmap);
      if (rmap && nodes > 0) jenv->SetIntArrayRegion(row_map, 0, static_cast<jsize>(nodes), rmap);
    }
  }
  mem_free(&cmap);
  mem_free(&rmap);
  return code;
}

}  // namespace

}  // namespace jnibridge

extern "C" {

JNIEXPORT jint JNICALL Java_veka_zarno_Zarno_ZRVNETextract(JNIEnv *jenv, jclass, jlong env, jlong net, jlong lp,
                                                          jintArray column_map, jintArray row_map) {
  return jnibridge::extract_network(jenv, env, net, lp, column_map, row_map, [&](int *cmap, int *rmap) {
    return ZRVNETextract(reinterpret_cast<ZRVENVptr>(env), reinterpret_cast<ZRVNETptr>(net),
                         reinterpret_cast<ZRVLPptr>(lp), cmap, rmap);
  });
}

JNIEXPORT jint JNICALL Java_veka_zarno_Zarno_ZRVSNETextract(JNIEnv *jenv, jclass, jlong env, jlong net, jlong lp,
                                                           jintArray column_map, jintArray row_map) {
  return jnibridge::extract_network(jenv, env, net, lp, column_map, row_map, [&](int *cmap, int *rmap) {
    return ZRVSNETextract(reinterpret_cast<ZRVENVptr>(env), reinterpret_cast<ZRVNETptr>(net),
                          reinterpret_cast<ZRVLPptr>(lp), cmap, rmap);
  });
}

// The version text, without a terminating zero; null without an exception
// when the environment gives none.
JNIEXPORT jbyteArray JNICALL Java_veka_zarno_Zarno_ZRVversion(JNIEnv *jenv, jclass, jlong env) {
  const char *text = ZRVversion(reinterpret_cast<ZRVENVptr>(env));
  if (!text) return nullptr;
  auto n = static_cast<jsize>(std::strlen(text));
  jbyteArray out = jenv->NewByteArray(n);
  if (!out) {
    jnibridge::javaThrow(jenv, jnibridge::kOutOfMemory);
    return nullptr;
  }
  jenv->SetByteArrayRegion(out, 0, n, reinterpret_cast<const jbyte *>(text));
  return out;
}

// The setting must outlive the call: ZRVEputenv hands the system a heap copy
// of its own, never the Java array's pinned bytes.
JNIEXPORT jint JNICALL Java_veka_zarno_Zarno_ZRVputenv(JNIEnv *jenv, jclass, jbyteArray setting) {
  try {
    jnibridge::JByteArray h(jenv, setting, true);
    return ZRVEputenv(h.ptr());
  } catch (int code) {
    return code;
  }
}

// Closes the environment in element 0. The close clears the library's
// callback registrations with the environment; only once it has succeeded
// does the Java class drop the records of that environment ("CleanCallbacks"),
// so a failed close (a child environment, 1021) leaves them usable. The
// exported function clears the handle before it checks; after a failure the
// Java array keeps it, as the environment is still there to be freed.
JNIEXPORT jint JNICALL Java_veka_zarno_Zarno_ZRVcloseZARNO(JNIEnv *jenv, jclass cls, jlongArray env_p) {
  if (!env_p || jenv->GetArrayLength(env_p) < 1) return 1004;
  jlong env = 0;
  jenv->GetLongArrayRegion(env_p, 0, 1, &env);
  int rc;
  try {
    jnibridge::JLongArray h(jenv, env_p);
    rc = ZRVcloseZARNO(reinterpret_cast<ZRVENVptr *>(h.ptr()));
    if (rc == 0) h.done();
  } catch (int code) {
    return code;
  }
  if (rc == 0 && env != 0) {
    // A Java deletion callback may have thrown while the close freed the
    // problems' nodes: the records go all the same, and the exception is
    // thrown again once they have.
    jthrowable pending = jenv->ExceptionOccurred();
    if (pending) jenv->ExceptionClear();
    jmethodID clean = jenv->GetStaticMethodID(cls, "CleanCallbacks", "(J)V");
    if (clean) jenv->CallStaticVoidMethod(cls, clean, env);
    if (pending) {
      if (!jenv->ExceptionCheck()) jenv->Throw(pending);
      jenv->DeleteLocalRef(pending);
    }
  }
  return rc;
}

// The name of a pool solution. The store the Java caller names is a String,
// whose text is read only: the exported function writes into a private block
// of the store size instead, and the caller receives the status and the
// surplus.
JNIEXPORT jint JNICALL Java_veka_zarno_Zarno_ZRVgetsolnpoolsolnname(JNIEnv *jenv, jclass, jlong env, jlong lp,
                                                                     jstring store, jint store_size,
                                                                     jintArray surplus, jint index) {
  try {
    char *buf = nullptr;
    if (!jenv->IsSameObject(store, nullptr) && store_size > 0) {
      buf = static_cast<char *>(mem_alloc(static_cast<uint64_t>(store_size)));
      if (!buf) throw jnibridge::kOutOfMemory;
    }
    struct Block {
      char *p;
      ~Block() { mem_free(&p); }
    } block{buf};
    jnibridge::JIntArray h(jenv, surplus);
    int rc = ZRVgetsolnpoolsolnname(reinterpret_cast<ZRVENVptr>(env), reinterpret_cast<ZRVLPptr>(lp), buf,
                                    buf ? store_size : 0, h.ptr(), index);
    h.done();
    return rc;
  } catch (int code) {
    return code;
  }
}

// The constant the library takes for infinity; Java passes an environment
// it does not need, so that every native starts with one.
JNIEXPORT jdouble JNICALL Java_veka_zarno_Zarno_ZRVEgetbigreal(JNIEnv *, jclass, jlong) { return ZRVEgetbigreal(); }

}  // extern "C"
