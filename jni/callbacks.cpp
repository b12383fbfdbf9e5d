// Callbacks from Java: the setter, getter and message-destination natives,
// the record each registration keeps, and the trampolines the library calls
// on its solver threads. Each trampoline attaches its thread when needed,
// turns the native arguments into Java values, calls callIt of the Java
// object and hands the results back. The setters register through the
// 64-bit forms, so every trampoline receives whole node indices and
// sequence numbers.
#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include "jni/natives.h"
#include "runtime/mt/locks.h"
#include "runtime/util.h"

namespace jnibridge {
namespace {

constexpr int kCallbackFailed = 1006;

// One registration: the virtual machine, the global reference of the Java
// callback (or message function) object and that of the user handle.
struct CallbackData {
  JavaVM *jvm = nullptr;
  jobject *refs = nullptr;
  int numRefs = 0;
  jobject userHandle = nullptr;
};

void release(CallbackData *d) {
  if (!d->jvm) return;
  JNIEnv *jenv = nullptr;
  if (d->jvm->AttachCurrentThread(reinterpret_cast<void **>(&jenv), nullptr) != JNI_OK) return;
  DeleteGlobalRef(jenv, d->userHandle);
  d->userHandle = nullptr;
  if (d->refs) {
    for (int i = 0; i < d->numRefs; ++i) DeleteGlobalRef(jenv, d->refs[i]);
    delete[] d->refs;
    d->refs = nullptr;
  }
}

// Set on threads the bridge attached (worker threads of a team, or threads
// of the library a trampoline met first): an exception of a callback there
// cannot reach Java on that thread.
thread_local bool bridge_attached = false;

// The first exception a callback threw on a worker thread, kept until the
// native that started the solve throws it in its caller.
std::atomic<jobject> worker_exception{nullptr};

JNIEnv *attach(CallbackData *d) {
  JNIEnv *jenv = nullptr;
  if (!d || !d->jvm) return nullptr;
  if (d->jvm->GetEnv(reinterpret_cast<void **>(&jenv), JNI_VERSION_1_6) == JNI_OK) return jenv;
  if (d->jvm->AttachCurrentThread(reinterpret_cast<void **>(&jenv), nullptr) != JNI_OK) return nullptr;
  bridge_attached = true;
  return jenv;
}

// callIt threw: the search stops with 1006. On the Java thread that entered
// the library the exception stays pending for its caller; on a worker thread
// it is taken, cleared and kept for the entering native to throw.
int callback_threw(JNIEnv *jenv) {
  if (bridge_attached) {
    jthrowable t = jenv->ExceptionOccurred();
    jenv->ExceptionClear();
    jobject ref = NewGlobalRef(jenv, t);
    jobject expected = nullptr;
    if (!worker_exception.compare_exchange_strong(expected, ref)) DeleteGlobalRef(jenv, ref);
    jenv->DeleteLocalRef(t);
  }
  return kCallbackFailed;
}

// The references of node data that branch natives gave children during the
// callback call running on this thread. Children created in a branch
// callback belong to the library whatever the callback answers: it makes
// nodes of them (user action 2) or reports them deleted. Children created
// in any other kind of callback are never used nor reported, so the
// trampoline deletes those references when callIt has returned.
struct ChildFrame;
thread_local ChildFrame *child_frame = nullptr;

struct ChildFrame {
  JNIEnv *jenv;
  ChildFrame *outer;
  std::vector<jobject> refs;
  bool taken = false;
  explicit ChildFrame(JNIEnv *e) : jenv(e), outer(child_frame) { child_frame = this; }
  ~ChildFrame() {
    child_frame = outer;
    if (!taken)
      for (jobject r : refs) DeleteGlobalRef(jenv, r);
  }
  ChildFrame(const ChildFrame &) = delete;
  ChildFrame &operator=(const ChildFrame &) = delete;
};

// Local references of one trampoline call, all deleted when it returns: a
// solve may call a Java callback millions of times within one native call.
struct Locals {
  JNIEnv *jenv;
  jobject refs[8] = {};
  int n = 0;
  explicit Locals(JNIEnv *e) : jenv(e) {}
  template <class T> T keep(T ref) {
    refs[n++] = ref;
    return ref;
  }
  ~Locals() {
    for (int i = 0; i < n; ++i)
      if (refs[i]) jenv->DeleteLocalRef(refs[i]);
  }
};

// The callIt method of the record's object, looked up on every call; null
// (with nothing pending) when the object has none of that signature.
jmethodID call_it(JNIEnv *jenv, Locals &locals, jobject obj, const char *sig) {
  jclass cls = locals.keep(jenv->GetObjectClass(obj));
  jmethodID m = cls ? jenv->GetMethodID(cls, "callIt", sig) : nullptr;
  if (!m) jenv->ExceptionClear();
  return m;
}

template <class T> bool made(JNIEnv *jenv, T array) { return array && !jenv->ExceptionCheck(); }

int read_int(JNIEnv *jenv, jintArray a) {
  jint v = 0;
  jenv->GetIntArrayRegion(a, 0, 1, &v);
  return v;
}

// The information-style callbacks: no values beyond the four arguments.
int JNICALL info_trampoline(ZRVENVptr env, void *cbdata, int wherefrom, void *cbhandle) {
  auto *d = static_cast<CallbackData *>(cbhandle);
  JNIEnv *jenv = attach(d);
  if (!jenv || jenv->ExceptionCheck()) return kCallbackFailed;
  Locals locals(jenv);
  ChildFrame children(jenv);
  jmethodID m = call_it(jenv, locals, d->refs[0], "(JJILjava/lang/Object;)I");
  if (!m) return kCallbackFailed;
  jint rc = jenv->CallIntMethod(d->refs[0], m, reinterpret_cast<jlong>(env), reinterpret_cast<jlong>(cbdata),
                                wherefrom, d->userHandle);
  return jenv->ExceptionCheck() ? callback_threw(jenv) : rc;
}

int JNICALL action_trampoline(ZRVENVptr env, void *cbdata, int wherefrom, void *cbhandle, int *useraction) {
  auto *d = static_cast<CallbackData *>(cbhandle);
  JNIEnv *jenv = attach(d);
  if (!jenv || jenv->ExceptionCheck()) return kCallbackFailed;
  Locals locals(jenv);
  ChildFrame children(jenv);
  jmethodID m = call_it(jenv, locals, d->refs[0], "(JJILjava/lang/Object;[I)I");
  if (!m) return kCallbackFailed;
  jintArray ua = locals.keep(jenv->NewIntArray(1));
  if (!made(jenv, ua)) return kOutOfMemory;
  jint rc = jenv->CallIntMethod(d->refs[0], m, reinterpret_cast<jlong>(env), reinterpret_cast<jlong>(cbdata),
                                wherefrom, d->userHandle, ua);
  if (jenv->ExceptionCheck()) return callback_threw(jenv);
  if (useraction) *useraction = read_int(jenv, ua);
  return rc;
}

int JNICALL node_trampoline(ZRVENVptr env, void *cbdata, int wherefrom, void *cbhandle, ZRVINT64 *nodeindex,
                            int *useraction) {
  auto *d = static_cast<CallbackData *>(cbhandle);
  JNIEnv *jenv = attach(d);
  if (!jenv || jenv->ExceptionCheck()) return kCallbackFailed;
  Locals locals(jenv);
  ChildFrame children(jenv);
  jmethodID m = call_it(jenv, locals, d->refs[0], "(JJILjava/lang/Object;[J[I)I");
  if (!m) return kCallbackFailed;
  jlongArray ni = locals.keep(jenv->NewLongArray(1));
  if (!made(jenv, ni)) return kOutOfMemory;
  jintArray ua = locals.keep(jenv->NewIntArray(1));
  if (!made(jenv, ua)) return kOutOfMemory;
  jint rc = jenv->CallIntMethod(d->refs[0], m, reinterpret_cast<jlong>(env), reinterpret_cast<jlong>(cbdata),
                                wherefrom, d->userHandle, ni, ua);
  if (jenv->ExceptionCheck()) return callback_threw(jenv);
  jlong v = 0;
  jenv->GetLongArrayRegion(ni, 0, 1, &v);
  if (nodeindex) *nodeindex = v;
  if (useraction) *useraction = read_int(jenv, ua);
  return rc;
}

int JNICALL branch_trampoline(ZRVENVptr env, void *cbdata, int wherefrom, void *cbhandle, int type, int sos,
                              int nodecnt, int bdcnt, const int *nodebeg, const int *indices, const char *lu,
                              const double *bd, const double *nodeest, int *useraction) {
  auto *d = static_cast<CallbackData *>(cbhandle);
  JNIEnv *jenv = attach(d);
  if (!jenv || jenv->ExceptionCheck()) return kCallbackFailed;
  if (nodecnt < 0 || bdcnt < 0) return kCallbackFailed;
  Locals locals(jenv);
  ChildFrame children(jenv);
  jmethodID m = call_it(jenv, locals, d->refs[0], "(JJILjava/lang/Object;IIII[I[I[B[D[D[I)I");
  if (!m) return kCallbackFailed;
  jintArray jb = locals.keep(jenv->NewIntArray(nodecnt));
  if (!made(jenv, jb)) return kOutOfMemory;
  jintArray ji = locals.keep(jenv->NewIntArray(bdcnt));
  if (!made(jenv, ji)) return kOutOfMemory;
  jbyteArray jl = locals.keep(jenv->NewByteArray(bdcnt));
  if (!made(jenv, jl)) return kOutOfMemory;
  jdoubleArray jd = locals.keep(jenv->NewDoubleArray(bdcnt));
  if (!made(jenv, jd)) return kOutOfMemory;
  jdoubleArray je = locals.keep(jenv->NewDoubleArray(nodecnt));
  if (!made(jenv, je)) return kOutOfMemory;
  jintArray ua = locals.keep(jenv->NewIntArray(1));
  if (!made(jenv, ua)) return kOutOfMemory;
  if (nodecnt > 0 && nodebeg) jenv->SetIntArrayRegion(jb, 0, nodecnt, nodebeg);
  if (nodecnt > 0 && nodeest) jenv->SetDoubleArrayRegion(je, 0, nodecnt, nodeest);
  if (bdcnt > 0 && indices) jenv->SetIntArrayRegion(ji, 0, bdcnt, indices);
  if (bdcnt > 0 && lu) jenv->SetByteArrayRegion(jl, 0, bdcnt, reinterpret_cast<const jbyte *>(lu));
  if (bdcnt > 0 && bd) jenv->SetDoubleArrayRegion(jd, 0, bdcnt, bd);
  jint rc = jenv->CallIntMethod(d->refs[0], m, reinterpret_cast<jlong>(env), reinterpret_cast<jlong>(cbdata),
                                wherefrom, d->userHandle, type, sos, nodecnt, bdcnt, jb, ji, jl, jd, je, ua);
  children.taken = true;
  if (jenv->ExceptionCheck()) return callback_threw(jenv);
  if (useraction) *useraction = read_int(jenv, ua);
  return rc;
}

// Columns of the problem a callback belongs to; 0 when they cannot be had.
int callback_cols(ZRVENVptr env, void *cbdata, int wherefrom, int *status) {
  ZRVLPptr lp = nullptr;
  *status = ZRVgetcallbacklp(env, cbdata, wherefrom, &lp);
  if (*status) return 0;
  int n = ZRVgetnumcols(env, lp);
  if (n <= 0) *status = kCallbackFailed;
  return n;
}

int JNICALL incumbent_trampoline(ZRVENVptr env, void *cbdata, int wherefrom, void *cbhandle, double objval,
                                 double *x, int *isfeas, int *useraction) {
  auto *d = static_cast<CallbackData *>(cbhandle);
  JNIEnv *jenv = attach(d);
  if (!jenv || jenv->ExceptionCheck()) return kCallbackFailed;
  int status = 0;
  int n = callback_cols(env, cbdata, wherefrom, &status);
  if (status) return status;
  Locals locals(jenv);
  ChildFrame children(jenv);
  jmethodID m = call_it(jenv, locals, d->refs[0], "(JJILjava/lang/Object;D[D[I[I)I");
  if (!m) return kCallbackFailed;
  jdoubleArray jx = locals.keep(jenv->NewDoubleArray(n));
  if (!made(jenv, jx)) return kOutOfMemory;
  jintArray jf = locals.keep(jenv->NewIntArray(1));
  if (!made(jenv, jf)) return kOutOfMemory;
  jintArray ua = locals.keep(jenv->NewIntArray(1));
  if (!made(jenv, ua)) return kOutOfMemory;
  if (x) jenv->SetDoubleArrayRegion(jx, 0, n, x);
  jint rc = jenv->CallIntMethod(d->refs[0], m, reinterpret_cast<jlong>(env), reinterpret_cast<jlong>(cbdata),
                                wherefrom, d->userHandle, objval, jx, jf, ua);
  if (jenv->ExceptionCheck()) return callback_threw(jenv);
  if (isfeas) *isfeas = read_int(jenv, jf);
  if (useraction) *useraction = read_int(jenv, ua);
  return rc;
}

int JNICALL heuristic_trampoline(ZRVENVptr env, void *cbdata, int wherefrom, void *cbhandle, double *objval,
                                 double *x, int *checkfeas, int *useraction) {
  auto *d = static_cast<CallbackData *>(cbhandle);
  JNIEnv *jenv = attach(d);
  if (!jenv || jenv->ExceptionCheck()) return kCallbackFailed;
  int status = 0;
  int n = callback_cols(env, cbdata, wherefrom, &status);
  if (status) return status;
  Locals locals(jenv);
  ChildFrame children(jenv);
  jmethodID m = call_it(jenv, locals, d->refs[0], "(JJILjava/lang/Object;[D[D[I[I)I");
  if (!m) return kCallbackFailed;
  jdoubleArray jo = locals.keep(jenv->NewDoubleArray(1));
  if (!made(jenv, jo)) return kOutOfMemory;
  jdoubleArray jx = locals.keep(jenv->NewDoubleArray(n));
  if (!made(jenv, jx)) return kOutOfMemory;
  jintArray jc = locals.keep(jenv->NewIntArray(1));
  if (!made(jenv, jc)) return kOutOfMemory;
  jintArray ua = locals.keep(jenv->NewIntArray(1));
  if (!made(jenv, ua)) return kOutOfMemory;
  if (x) jenv->SetDoubleArrayRegion(jx, 0, n, x);
  jint rc = jenv->CallIntMethod(d->refs[0], m, reinterpret_cast<jlong>(env), reinterpret_cast<jlong>(cbdata),
                                wherefrom, d->userHandle, jo, jx, jc, ua);
  if (jenv->ExceptionCheck()) return callback_threw(jenv);
  if (x) jenv->GetDoubleArrayRegion(jx, 0, n, x);
  if (objval) jenv->GetDoubleArrayRegion(jo, 0, 1, objval);
  if (checkfeas) *checkfeas = read_int(jenv, jc);
  if (useraction) *useraction = read_int(jenv, ua);
  return rc;
}

// A node left the tree: the Java deletion callback sees its datum, then the
// bridge's global reference of that datum goes.
int JNICALL deletenode_trampoline(ZRVENVptr env, int wherefrom, void *cbhandle, ZRVINT64 seqnum, void *handle) {
  auto *d = static_cast<CallbackData *>(cbhandle);
  if (!handle && !(d && d->refs && d->refs[0])) return 0;  // nothing to tell, nothing to delete
  JNIEnv *jenv = attach(d);
  if (!jenv) return 0;
  if (d->refs && d->refs[0] && !jenv->ExceptionCheck()) {
    Locals locals(jenv);
    jmethodID m = call_it(jenv, locals, d->refs[0], "(JILjava/lang/Object;JLjava/lang/Object;)V");
    if (m) {
      jenv->CallVoidMethod(d->refs[0], m, reinterpret_cast<jlong>(env), wherefrom, d->userHandle,
                           static_cast<jlong>(seqnum), static_cast<jobject>(handle));
      if (jenv->ExceptionCheck()) callback_threw(jenv);
    }
  }
  DeleteGlobalRef(jenv, static_cast<jobject>(handle));
  return 0;
}

constexpr const char *kMessageSignature = "(Ljava/lang/Object;Ljava/lang/String;)V";

void JNICALL msg_trampoline(void *handle, const char *message) {
  auto *d = static_cast<CallbackData *>(handle);
  JNIEnv *jenv = attach(d);
  if (!jenv || jenv->ExceptionCheck() || !message) return;
  Locals locals(jenv);
  jmethodID m = call_it(jenv, locals, d->refs[0], kMessageSignature);
  if (!m) return;
  int code = 0;
  jstring text = locals.keep(new_string_utf8(jenv, message, &code));
  if (!text) {
    jenv->ExceptionClear();
    return;
  }
  jenv->CallVoidMethod(d->refs[0], m, d->userHandle, text);
  if (jenv->ExceptionCheck()) callback_threw(jenv);
}

bool has_message_method(JNIEnv *jenv, jobject fn) {
  Locals locals(jenv);
  return call_it(jenv, locals, fn, kMessageSignature) != nullptr;
}

using Setter = int (*)(ZRVENVptr, void *, void *);
using Getter = int (*)(ZRVENVptr, void **, void **);

struct Kind {
  int kind;
  Setter set;
  void *trampoline;
  Getter get;
};

template <class F> Setter setter(int (*f)(ZRVENVptr, F *, void *)) { return reinterpret_cast<Setter>(f); }
template <class F> Getter getter(int (*f)(ZRVENVptr, F **, void **)) { return reinterpret_cast<Getter>(f); }

const Kind kKinds[] = {
    {0, setter(ZRVSsetlpcallbackfunc), reinterpret_cast<void *>(info_trampoline), getter(ZRVSgetlpcallbackfunc)},
    {1, setter(ZRVSsetnetcallbackfunc), reinterpret_cast<void *>(info_trampoline), getter(ZRVSgetnetcallbackfunc)},
    {2, setter(ZRVSsetmipcallbackfunc), reinterpret_cast<void *>(info_trampoline), getter(ZRVSgetmipcallbackfunc)},
    {3, setter(ZRVSsetbranchcallbackfunc), reinterpret_cast<void *>(branch_trampoline),
     getter(ZRVSgetbranchcallbackfunc)},
    {4, setter(ZRVSsetbranchnosolncallbackfunc), reinterpret_cast<void *>(branch_trampoline),
     getter(ZRVSgetbranchnosolncallbackfunc)},
    {5, setter(ZRVSsetnodecallbackfunc), reinterpret_cast<void *>(node_trampoline), getter(ZRVSgetnodecallbackfunc)},
    {6, setter(ZRVSsetheuristiccallbackfunc), reinterpret_cast<void *>(heuristic_trampoline),
     getter(ZRVSgetheuristiccallbackfunc)},
    {7, setter(ZRVSsetsolvecallbackfunc), reinterpret_cast<void *>(action_trampoline),
     getter(ZRVSgetsolvecallbackfunc)},
    {9, setter(ZRVSsetincumbentcallbackfunc), reinterpret_cast<void *>(incumbent_trampoline),
     getter(ZRVSgetincumbentcallbackfunc)},
    {10, setter(ZRVSsetdeletenodecallbackfunc), reinterpret_cast<void *>(deletenode_trampoline),
     getter(ZRVSgetdeletenodecallbackfunc)},
    {14, setter(ZRVSsetinfocallbackfunc), reinterpret_cast<void *>(info_trampoline), nullptr},
    {15, setter(ZRVSsettuningcallbackfunc), reinterpret_cast<void *>(info_trampoline), nullptr},
    {16, setter(ZRVSsetusercutcallbackfunc), reinterpret_cast<void *>(action_trampoline),
     getter(ZRVSgetusercutcallbackfunc)},
    {17, setter(ZRVSsetlazyconstraintcallbackfunc), reinterpret_cast<void *>(action_trampoline),
     getter(ZRVSgetlazyconstraintcallbackfunc)},
};

const Kind &kind_of(int k) {
  for (const Kind &e : kKinds)
    if (e.kind == k) return e;
  return kKinds[0];
}

// A record holding global references to the callback and handle objects
// and the Java Callback object that owns it, registered for (env, kind);
// null with the status in *code when one of them cannot be made (what was
// made is given back).
CallbackData *make_record(JNIEnv *jenv, jclass cls, jlong env, int kind, jobject cb, jobject uh, jlong channel,
                          int *code) {
  *code = kOutOfMemory;
  jclass ccls = jenv->FindClass("veka/zarno/Zarno$Callback");
  jmethodID ctor = ccls ? jenv->GetMethodID(ccls, "<init>", "(JILjava/lang/Object;Ljava/lang/Object;JJ)V") : nullptr;
  if (!ctor) {
    jenv->ExceptionClear();
    if (ccls) jenv->DeleteLocalRef(ccls);
    return nullptr;
  }
  auto *d = new (std::nothrow) CallbackData;
  jobject *refs = d ? new (std::nothrow) jobject[1] : nullptr;
  JavaVM *jvm = nullptr;
  if (!refs || jenv->GetJavaVM(&jvm) != JNI_OK) {
    delete[] refs;
    delete d;
    jenv->DeleteLocalRef(ccls);
    return nullptr;
  }
  refs[0] = NewGlobalRef(jenv, cb);
  *d = CallbackData{jvm, refs, 1, NewGlobalRef(jenv, uh)};
  jobject obj = jenv->NewObject(ccls, ctor, env, static_cast<jint>(kind), d->refs[0], uh, channel,
                                reinterpret_cast<jlong>(d));
  jenv->DeleteLocalRef(ccls);
  if (!obj || jenv->ExceptionCheck()) {
    jenv->ExceptionClear();
    release(d);
    delete d;
    return nullptr;
  }
  jenv->DeleteLocalRef(obj);
  *code = 0;
  (void)cls;
  return d;
}

// Drops the Java registration of (env, kind), which frees its record; false
// with the exception pending when the Java side threw.
bool drop_java(JNIEnv *jenv, jclass cls, jlong env, int kind) {
  jmethodID set = jenv->GetStaticMethodID(cls, "SetCallback", "(Lveka/zarno/Zarno$Callback;JI)V");
  if (!set) return false;
  jenv->CallStaticVoidMethod(cls, set, nullptr, env, static_cast<jint>(kind));
  return !jenv->ExceptionCheck();
}

// The bridge's own node-deletion registration: a record without a callback
// object, so that the trampoline only deletes the global reference of the
// node's Java datum. Node data come from the branch and user-handle natives,
// which run inside the MIP control callbacks; while one of those is
// registered from Java and no Java deletion callback is, this pair is. It is
// one pair for every environment and is set by the setters only: a change
// of the deletion pair frees the solve states of the environment's
// problems, which must never happen during a solve.
CallbackData bridge_deletion;

bool attaches_node_data(int kind) { return (kind >= 2 && kind <= 9 && kind != 8) || kind == 16 || kind == 17; }

void keep_deletion_pair(JNIEnv *jenv, ZRVENVptr e) {
  ZRVDELETENODECALLBACKFUNC64 *fn = nullptr;
  void *h = nullptr;
  if (ZRVSgetdeletenodecallbackfunc(e, &fn, &h) != 0) return;
  const bool own = fn == deletenode_trampoline && h == &bridge_deletion;
  if (fn && !own) return;  // the Java deletion callback deletes the references
  bool wanted = false;
  for (const Kind &k : kKinds) {
    void *f = nullptr, *kh = nullptr;
    if (attaches_node_data(k.kind) && k.get && k.get(e, &f, &kh) == 0 && f == k.trampoline) wanted = true;
  }
  if (wanted == own) return;
  if (wanted && !bridge_deletion.jvm && jenv->GetJavaVM(&bridge_deletion.jvm) != JNI_OK) return;
  if (wanted)
    ZRVSsetdeletenodecallbackfunc(e, deletenode_trampoline, &bridge_deletion);
  else
    ZRVSsetdeletenodecallbackfunc(e, nullptr, nullptr);
}

jint set_callback(JNIEnv *jenv, jclass cls, int kind, jlong env, jobject cb, jobject uh) {
  find_exception_class(jenv);
  const Kind &k = kind_of(kind);
  auto e = reinterpret_cast<ZRVENVptr>(env);
  // Clear the library's registration before its record is freed.
  int rc = k.set(e, nullptr, nullptr);
  if (!drop_java(jenv, cls, env, kind)) return kCallbackFailed;
  if (!jenv->IsSameObject(cb, nullptr)) {
    int code = 0;
    CallbackData *d = make_record(jenv, cls, env, kind, cb, uh, 0, &code);
    rc = d ? k.set(e, k.trampoline, d) : code;
  }
  keep_deletion_pair(jenv, e);
  return rc;
}

jint get_callback(JNIEnv *jenv, int kind, jlong env, jobjectArray fo, jobjectArray ho) {
  const Kind &k = kind_of(kind);
  void *fn = nullptr, *handle = nullptr;
  int rc = k.get(reinterpret_cast<ZRVENVptr>(env), &fn, &handle);
  // Only records of the bridge's trampolines are CallbackData.
  auto *d = rc == 0 && fn == k.trampoline ? static_cast<CallbackData *>(handle) : nullptr;
  jobject cb = d && d->refs ? d->refs[0] : nullptr, uh = d ? d->userHandle : nullptr;
  if (fo && jenv->GetArrayLength(fo) >= 1) jenv->SetObjectArrayElement(fo, 0, cb);
  if (ho && jenv->GetArrayLength(ho) >= 1) jenv->SetObjectArrayElement(ho, 0, uh);
  return rc;
}

// The bridge's attachment record, one for the process.
int call_attach(ThreadHooks *hooks) {
  JNIEnv *jenv = nullptr;
  auto *jvm = static_cast<JavaVM *>(hooks->context);
  if (!jvm || jvm->AttachCurrentThread(reinterpret_cast<void **>(&jenv), nullptr) != JNI_OK) return 1;
  bridge_attached = true;
  return 0;
}

int call_detach(ThreadHooks *hooks) {
  auto *jvm = static_cast<JavaVM *>(hooks->context);
  bridge_attached = false;
  return jvm ? jvm->DetachCurrentThread() : 0;
}

ThreadHooks parJNI = {call_attach, call_detach, nullptr};

// The lock word of a Java int[]: the library's lock spins on a native word
// kept for that array (found by identity), never on a private copy that
// another thread cannot see; element 0 mirrors it for the Java side.
struct LockWord {
  jweak array;
  int word;
};
std::mutex lock_words_mutex;
std::vector<LockWord *> lock_words;

int *lock_word(JNIEnv *jenv, jintArray array) {
  std::lock_guard<std::mutex> guard(lock_words_mutex);
  for (LockWord *w : lock_words)
    if (jenv->IsSameObject(w->array, array)) return &w->word;
  auto *w = new (std::nothrow) LockWord{jenv->NewWeakGlobalRef(array), 0};
  if (!w || !w->array) {
    delete w;
    return nullptr;
  }
  lock_words.push_back(w);
  return &w->word;
}

int lock_call(JNIEnv *jenv, jintArray array, bool take) {
  if (!array || jenv->GetArrayLength(array) < 1) return 1004;
  int *word = lock_word(jenv, array);
  if (!word) return kOutOfMemory;
  if (take) {
    int rc = ZRVEgeneric_lock(word);
    jint one = 1;
    jenv->SetIntArrayRegion(array, 0, 1, &one);
    return rc;
  }
  jint zero = 0;
  jenv->SetIntArrayRegion(array, 0, 1, &zero);
  return ZRVEgeneric_unlock(word);
}

}  // namespace

void note_child_data(JNIEnv *, jobject ref) {
  if (!child_frame) return;
  try {
    child_frame->refs.push_back(ref);
  } catch (...) {
    // Without room to note it the reference stays with the library.
  }
}

void rethrow_callback_exception(JNIEnv *jenv) {
  jobject t = worker_exception.exchange(nullptr);
  if (!t) return;
  if (!jenv->ExceptionCheck()) jenv->Throw(static_cast<jthrowable>(t));
  DeleteGlobalRef(jenv, t);
}

}  // namespace jnibridge

using namespace jnibridge;

extern "C" {

#define ZARNO_CALLBACK_NATIVES(NAME, KIND)                                                                     \
  JNIEXPORT jint JNICALL Java_veka_zarno_Zarno_ZRVset##NAME##callbackfunc(JNIEnv *jenv, jclass cls, jlong env, \
                                                                          jobject cb, jobject uh) {            \
    return set_callback(jenv, cls, KIND, env, cb, uh);                                                         \
  }
#define ZARNO_CALLBACK_GETTER(NAME, KIND)                                                                      \
  JNIEXPORT jint JNICALL Java_veka_zarno_Zarno_ZRVget##NAME##callbackfunc(JNIEnv *jenv, jclass, jlong env,     \
                                                                          jobjectArray fo, jobjectArray ho) {  \
    return get_callback(jenv, KIND, env, fo, ho);                                                              \
  }

ZARNO_CALLBACK_NATIVES(lp, 0)
ZARNO_CALLBACK_NATIVES(net, 1)
ZARNO_CALLBACK_NATIVES(mip, 2)
ZARNO_CALLBACK_NATIVES(branch, 3)
ZARNO_CALLBACK_NATIVES(branchnosoln, 4)
ZARNO_CALLBACK_NATIVES(node, 5)
ZARNO_CALLBACK_NATIVES(heuristic, 6)
ZARNO_CALLBACK_NATIVES(solve, 7)
ZARNO_CALLBACK_NATIVES(incumbent, 9)
ZARNO_CALLBACK_NATIVES(deletenode, 10)
ZARNO_CALLBACK_NATIVES(info, 14)
ZARNO_CALLBACK_NATIVES(tuning, 15)
ZARNO_CALLBACK_NATIVES(usercut, 16)
ZARNO_CALLBACK_NATIVES(lazyconstraint, 17)
ZARNO_CALLBACK_GETTER(lp, 0)
ZARNO_CALLBACK_GETTER(net, 1)
ZARNO_CALLBACK_GETTER(mip, 2)
ZARNO_CALLBACK_GETTER(branch, 3)
ZARNO_CALLBACK_GETTER(branchnosoln, 4)
ZARNO_CALLBACK_GETTER(node, 5)
ZARNO_CALLBACK_GETTER(heuristic, 6)
ZARNO_CALLBACK_GETTER(solve, 7)
ZARNO_CALLBACK_GETTER(incumbent, 9)
ZARNO_CALLBACK_GETTER(deletenode, 10)
ZARNO_CALLBACK_GETTER(usercut, 16)
ZARNO_CALLBACK_GETTER(lazyconstraint, 17)

JNIEXPORT void JNICALL Java_veka_zarno_Zarno_CleanCallback(JNIEnv *, jclass, jlong record) {
  if (!record) return;
  auto *d = reinterpret_cast<CallbackData *>(record);
  release(d);
  delete d;
}

JNIEXPORT jlong JNICALL Java_veka_zarno_Zarno_globalRefCount(JNIEnv *, jclass) { return global_ref_count(); }

// A function destination of a channel; destinations accumulate.
JNIEXPORT jint JNICALL Java_veka_zarno_Zarno_ZRVaddfuncdest(JNIEnv *jenv, jclass cls, jlong env, jlong channel,
                                                            jobject uh, jobject fn) {
  auto e = reinterpret_cast<ZRVENVptr>(env);
  auto ch = reinterpret_cast<ZRVCHANNELptr>(channel);
  // Without a message method there is no function to call: refused as a
  // null function is.
  if (jenv->IsSameObject(fn, nullptr) || !has_message_method(jenv, fn))
    return ZRVaddfuncdest(e, ch, nullptr, nullptr);
  int code = 0;
  CallbackData *d = make_record(jenv, cls, env, -1, fn, uh, channel, &code);
  if (!d) return code;
  int rc = ZRVaddfuncdest(e, ch, d, msg_trampoline);
  if (rc) {
    // Not registered: the Java side forgets the record, which is freed here.
    jmethodID del = jenv->GetStaticMethodID(cls, "DelCallback", "(JLjava/lang/Object;Ljava/lang/Object;J)J");
    if (del) jenv->CallStaticLongMethod(cls, del, env, fn, uh, channel);
    jenv->ExceptionClear();
    release(d);
    delete d;
  }
  return rc;
}

// The destination leaves the channel before its record is freed: a message
// printed on another thread meanwhile never reaches a freed record.
JNIEXPORT jint JNICALL Java_veka_zarno_Zarno_ZRVdelfuncdest(JNIEnv *jenv, jclass cls, jlong env, jlong channel,
                                                            jobject uh, jobject fn) {
  jmethodID del = jenv->GetStaticMethodID(cls, "DelCallback", "(JLjava/lang/Object;Ljava/lang/Object;J)J");
  if (!del) {
    jenv->ExceptionClear();
    return 0;
  }
  jlong record = jenv->CallStaticLongMethod(cls, del, env, fn, uh, channel);
  if (jenv->ExceptionCheck() || record == 0) return 0;
  int rc = ZRVdelfuncdest(reinterpret_cast<ZRVENVptr>(env), reinterpret_cast<ZRVCHANNELptr>(channel),
                          reinterpret_cast<void *>(record), msg_trampoline);
  auto *d = reinterpret_cast<CallbackData *>(record);
  release(d);
  delete d;
  return rc;
}

// Worker threads of the environment attach to the virtual machine before a
// task and detach after it; the thread that called from Java is left alone.
JNIEXPORT jint JNICALL Java_veka_zarno_Zarno_threadInit(JNIEnv *jenv, jclass, jlong env) {
  find_exception_class(jenv);
  JavaVM *jvm = nullptr;
  if (jenv->GetJavaVM(&jvm) != JNI_OK) return kOutOfMemory;
  parJNI.context = jvm;
  return ZRVEsetJNI(reinterpret_cast<Environment *>(env), &parJNI);
}

JNIEXPORT jint JNICALL Java_veka_zarno_Zarno_ZRVEgeneric_1lock(JNIEnv *jenv, jclass, jintArray word) {
  return lock_call(jenv, word, true);
}

JNIEXPORT jint JNICALL Java_veka_zarno_Zarno_ZRVEgeneric_1unlock(JNIEnv *jenv, jclass, jintArray word) {
  return lock_call(jenv, word, false);
}

}  // extern "C"
