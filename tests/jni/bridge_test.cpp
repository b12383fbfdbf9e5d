// The natives driven through a stand-in for the virtual machine's function
// table: Java arrays and strings are plain records here, so that a pin the
// virtual machine refuses and an allocation that fails can be made to happen
// at a chosen place, and what a native wrote back can be read exactly.
#ifndef ZARNO_NO_JDK
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "jni/natives.h"
#include "model/problem.h"

namespace {

struct Obj {
  char type = 0;  // 'I' 'J' 'D' 'B' 'S' (String) 'O' (object array) 'C' (class)
  std::vector<jint> ints;
  std::vector<jlong> longs;
  std::vector<jdouble> dbls;
  std::vector<jbyte> bytes;
  std::vector<Obj *> objs;
  std::string str;
  bool refuse_pin = false;
};

struct FakeVm {
  JNINativeInterface_ table{};
  JNIEnv_ env{};
  std::vector<Obj *> made;
  std::vector<std::string> thrown;
  int global_refs = 0;
  int pinned = 0;
  int static_calls = 0;
  FakeVm();
  ~FakeVm() {
    for (Obj *o : made) delete o;
  }
  Obj *make(char type) {
    made.push_back(new Obj);
    made.back()->type = type;
    return made.back();
  }
  jintArray ints(std::vector<jint> v) {
    Obj *o = make('I');
    o->ints = std::move(v);
    return reinterpret_cast<jintArray>(o);
  }
  jlongArray longs(std::vector<jlong> v) {
    Obj *o = make('J');
    o->longs = std::move(v);
    return reinterpret_cast<jlongArray>(o);
  }
  jdoubleArray dbls(std::vector<jdouble> v, bool refuse = false) {
    Obj *o = make('D');
    o->dbls = std::move(v);
    o->refuse_pin = refuse;
    return reinterpret_cast<jdoubleArray>(o);
  }
  jbyteArray bytes(const std::string &s, bool refuse = false) {
    Obj *o = make('B');
    o->bytes.assign(s.begin(), s.end());
    o->refuse_pin = refuse;
    return reinterpret_cast<jbyteArray>(o);
  }
  jstring string(const std::string &s, bool refuse = false) {
    Obj *o = make('S');
    o->str = s;
    o->refuse_pin = refuse;
    return reinterpret_cast<jstring>(o);
  }
  jobjectArray strings(std::vector<jstring> v) {
    Obj *o = make('O');
    for (jstring s : v) o->objs.push_back(reinterpret_cast<Obj *>(s));
    return reinterpret_cast<jobjectArray>(o);
  }
};

FakeVm *vm_of(JNIEnv *e) { return reinterpret_cast<FakeVm *>(reinterpret_cast<char *>(e) - offsetof(FakeVm, env)); }
Obj *O(jobject o) { return reinterpret_cast<Obj *>(o); }

template <class T> T *pin(JNIEnv *e, jobject a, std::vector<T> &v) {
  if (O(a)->refuse_pin) return nullptr;
  ++vm_of(e)->pinned;
  return v.empty() ? reinterpret_cast<T *>(&O(a)->type) : v.data();
}

FakeVm::FakeVm() {
  env.functions = &table;
  table.GetArrayLength = [](JNIEnv *, jarray a) -> jsize {
    Obj *o = O(a);
    switch (o->type) {
      case 'I': return static_cast<jsize>(o->ints.size());
      case 'J': return static_cast<jsize>(o->longs.size());
      case 'D': return static_cast<jsize>(o->dbls.size());
      case 'B': return static_cast<jsize>(o->bytes.size());
      default: return static_cast<jsize>(o->objs.size());
    }
  };
  table.GetIntArrayElements = [](JNIEnv *e, jintArray a, jboolean *) { return pin(e, a, O(a)->ints); };
  table.GetLongArrayElements = [](JNIEnv *e, jlongArray a, jboolean *) { return pin(e, a, O(a)->longs); };
  table.GetDoubleArrayElements = [](JNIEnv *e, jdoubleArray a, jboolean *) { return pin(e, a, O(a)->dbls); };
  table.GetByteArrayElements = [](JNIEnv *e, jbyteArray a, jboolean *) { return pin(e, a, O(a)->bytes); };
  table.ReleaseIntArrayElements = [](JNIEnv *e, jintArray, jint *, jint) { --vm_of(e)->pinned; };
  table.ReleaseLongArrayElements = [](JNIEnv *e, jlongArray, jlong *, jint) { --vm_of(e)->pinned; };
  table.ReleaseDoubleArrayElements = [](JNIEnv *e, jdoubleArray, jdouble *, jint) { --vm_of(e)->pinned; };
  table.ReleaseByteArrayElements = [](JNIEnv *e, jbyteArray, jbyte *, jint) { --vm_of(e)->pinned; };
  table.GetIntArrayRegion = [](JNIEnv *, jintArray a, jsize s, jsize n, jint *buf) {
    std::memcpy(buf, O(a)->ints.data() + s, static_cast<size_t>(n) * sizeof(jint));
  };
  table.SetIntArrayRegion = [](JNIEnv *, jintArray a, jsize s, jsize n, const jint *buf) {
    std::memcpy(O(a)->ints.data() + s, buf, static_cast<size_t>(n) * sizeof(jint));
  };
  table.GetLongArrayRegion = [](JNIEnv *, jlongArray a, jsize s, jsize n, jlong *buf) {
    std::memcpy(buf, O(a)->longs.data() + s, static_cast<size_t>(n) * sizeof(jlong));
  };
  table.GetByteArrayRegion = [](JNIEnv *, jbyteArray a, jsize s, jsize n, jbyte *buf) {
    std::memcpy(buf, O(a)->bytes.data() + s, static_cast<size_t>(n));
  };
  table.SetByteArrayRegion = [](JNIEnv *, jbyteArray a, jsize s, jsize n, const jbyte *buf) {
    std::memcpy(O(a)->bytes.data() + s, buf, static_cast<size_t>(n));
  };
  table.GetObjectArrayElement = [](JNIEnv *, jobjectArray a, jsize i) {
    return reinterpret_cast<jobject>(O(a)->objs[static_cast<size_t>(i)]);
  };
  table.SetObjectArrayElement = [](JNIEnv *, jobjectArray a, jsize i, jobject v) {
    O(a)->objs[static_cast<size_t>(i)] = O(v);
  };
  table.NewObjectArray = [](JNIEnv *e, jsize n, jclass, jobject init) {
    Obj *o = vm_of(e)->make('O');
    o->objs.assign(static_cast<size_t>(n), O(init));
    return reinterpret_cast<jobjectArray>(o);
  };
  table.DeleteLocalRef = [](JNIEnv *, jobject) {};
  table.GetStringUTFChars = [](JNIEnv *e, jstring s, jboolean *) -> const char * {
    if (O(s)->refuse_pin) return nullptr;
    ++vm_of(e)->pinned;
    return O(s)->str.c_str();
  };
  table.ReleaseStringUTFChars = [](JNIEnv *e, jstring, const char *) { --vm_of(e)->pinned; };
  table.NewStringUTF = [](JNIEnv *e, const char *t) {
    Obj *o = vm_of(e)->make('S');
    o->str = t;
    return reinterpret_cast<jstring>(o);
  };
  table.NewByteArray = [](JNIEnv *e, jsize n) {
    Obj *o = vm_of(e)->make('B');
    o->bytes.resize(static_cast<size_t>(n));
    return reinterpret_cast<jbyteArray>(o);
  };
  table.FindClass = [](JNIEnv *e, const char *) { return reinterpret_cast<jclass>(vm_of(e)->make('C')); };
  table.NewGlobalRef = [](JNIEnv *e, jobject o) {
    ++vm_of(e)->global_refs;
    return o;
  };
  table.DeleteGlobalRef = [](JNIEnv *e, jobject) { --vm_of(e)->global_refs; };
  table.ThrowNew = [](JNIEnv *e, jclass, const char *msg) -> jint {
    vm_of(e)->thrown.push_back(msg);
    return 0;
  };
  table.IsSameObject = [](JNIEnv *, jobject a, jobject b) -> jboolean { return a == b; };
  table.ExceptionCheck = [](JNIEnv *) -> jboolean { return JNI_FALSE; };
  table.ExceptionOccurred = [](JNIEnv *) -> jthrowable { return nullptr; };
  table.GetStaticMethodID = [](JNIEnv *, jclass, const char *, const char *) {
    return reinterpret_cast<jmethodID>(1);
  };
  // The C++ form of CallStaticVoidMethod goes through the va_list entry.
  table.CallStaticVoidMethodV = [](JNIEnv *e, jclass, jmethodID, va_list) { ++vm_of(e)->static_calls; };
}

class Bridge : public ::testing::Test {
 protected:
  void SetUp() override {
    jintArray st = vm.ints({-1});
    env = Java_veka_zarno_Zarno_ZRVopenZARNO(&vm.env, nullptr, st);
    ASSERT_NE(env, 0);
    ASSERT_EQ(O(st)->ints[0], 0);
    lp = Java_veka_zarno_Zarno_ZRVcreateprob(&vm.env, nullptr, env, st, vm.string("p"));
    ASSERT_NE(lp, 0);
  }
  void TearDown() override {
    jlongArray e = vm.longs({env});
    EXPECT_EQ(Java_veka_zarno_Zarno_ZRVcloseZARNO(&vm.env, nullptr, e), 0);
    EXPECT_EQ(vm.pinned, 0) << "every pin given back";
  }
  // x + y <= 4 over two columns with objective 1, 1 (maximised).
  jint copy(jintArray beg, jintArray cnt, jintArray ind) {
    return Java_veka_zarno_Zarno_ZRVcopylp(&vm.env, nullptr, env, lp, 2, 1, -1, vm.dbls({1, 1}), vm.dbls({4}),
                                           vm.bytes("L"), beg, cnt, ind, vm.dbls({1, 1}), vm.dbls({0, 0}),
                                           vm.dbls({10, 10}), nullptr);
  }
  FakeVm vm;
  jlong env = 0, lp = 0;
};

// A holder that fails while it is being built: 1001, no call, and the int[]
// holders built before it are given back without copy-back.
TEST_F(Bridge, HolderFailureSkipsTheCallAndCopiesNothingBack) {
  struct Case {
    int nth;  // the allocation of the native that fails
  };
  for (Case c : {Case{1}, Case{2}, Case{3}}) {
    jintArray beg = vm.ints({0, 1}), cnt = vm.ints({1, 1}), ind = vm.ints({0, 0});
    O(beg)->ints = {0, 1};
    {
      FailAllocation f(c.nth);
      EXPECT_EQ(copy(beg, cnt, ind), 1001) << "allocation " << c.nth;
      EXPECT_TRUE(f.fired());
    }
    EXPECT_EQ(Java_veka_zarno_Zarno_ZRVgetnumcols(&vm.env, nullptr, env, lp), 0) << "no call was made";
    EXPECT_EQ(vm.pinned, 0);
  }
  jintArray beg = vm.ints({0, 1}), cnt = vm.ints({1, 1}), ind = vm.ints({0, 0});
  EXPECT_EQ(copy(beg, cnt, ind), 0);
  EXPECT_EQ(Java_veka_zarno_Zarno_ZRVgetnumcols(&vm.env, nullptr, env, lp), 2);
}

// The three conventions report a holder failure each in its own way.
TEST_F(Bridge, HolderFailureByConvention) {
  // Status array: 1001 in element 0, no handle; later elements untouched.
  jintArray st = vm.ints({-1, 77});
  EXPECT_EQ(Java_veka_zarno_Zarno_ZRVcreateprob(&vm.env, nullptr, env, st, vm.string("q", true)), 0);
  EXPECT_EQ(O(st)->ints[0], 1001);
  EXPECT_EQ(O(st)->ints[1], 77);
  // A status array that cannot be pinned still receives the code.
  jintArray st2 = vm.ints({-1});
  O(st2)->refuse_pin = true;
  EXPECT_EQ(Java_veka_zarno_Zarno_ZRVopenZARNO(&vm.env, nullptr, st2), 0);
  EXPECT_EQ(O(st2)->ints[0], 1001);
  // A null or empty status array is never written.
  EXPECT_EQ(Java_veka_zarno_Zarno_ZRVcreateprob(&vm.env, nullptr, env, nullptr, vm.string("q", true)), 0);
  EXPECT_EQ(Java_veka_zarno_Zarno_ZRVcreateprob(&vm.env, nullptr, env, vm.ints({}), vm.string("q", true)), 0);
  // Raise style: a VekException with the code, the neutral result.
  EXPECT_TRUE(vm.thrown.empty());
  EXPECT_EQ(Java_veka_zarno_Zarno_ZRVfopen(&vm.env, nullptr, vm.bytes(std::string("f\0", 2), true),
                                           vm.bytes(std::string("r\0", 2))),
            0);
  ASSERT_EQ(vm.thrown.size(), 1u);
  EXPECT_EQ(vm.thrown[0], "exception for ZARNO error code 1001");
  // Status natives: the code is the result, nothing thrown.
  EXPECT_EQ(Java_veka_zarno_Zarno_ZRVgetx(&vm.env, nullptr, env, lp, vm.dbls({0, 0}, true), 0, 1), 1001)
      << "a refused double[] pin is a lack of memory, not a missing array";
  EXPECT_EQ(vm.thrown.size(), 1u);
}

// Outputs come back after an error status; texts need their zero byte;
// lengths are checked before the call.
TEST_F(Bridge, CopyBackTextsAndLengths) {
  jintArray beg = vm.ints({0, 1}), cnt = vm.ints({1, 1}), ind = vm.ints({0, 0});
  ASSERT_EQ(copy(beg, cnt, ind), 0);
  jintArray nz = vm.ints({-9}), b = vm.ints({-9, -9}), i0 = vm.ints({}), surplus = vm.ints({5});
  EXPECT_EQ(Java_veka_zarno_Zarno_ZRVgetcols(&vm.env, nullptr, env, lp, nz, b, i0, vm.dbls({}), 0, surplus, 0, 1),
            1207);
  EXPECT_EQ(O(surplus)->ints[0], -2) << "the surplus of the failed call reaches Java";
  EXPECT_EQ(Java_veka_zarno_Zarno_ZRVreadcopyprob(&vm.env, nullptr, env, lp, vm.bytes("no_zero"), nullptr), 1003);
  EXPECT_EQ(Java_veka_zarno_Zarno_ZRVgetx(&vm.env, nullptr, env, lp, vm.dbls({0}), 0, 1), 1207);
  EXPECT_EQ(copy(vm.ints({0, 1}), vm.ints({1, 1}), vm.ints({0})), 1207) << "two non-zeros need two indices";
  EXPECT_EQ(Java_veka_zarno_Zarno_ZRVgetnumcols(&vm.env, nullptr, env, lp), 2) << "the refused copy changed nothing";
}

// Names travel as standard UTF-8 inside and as modified UTF-8 outside: a
// character beyond the basic plane is a surrogate pair in Java's form.
TEST_F(Bridge, NamesConvertBetweenUtf8Forms) {
  const std::string clef = "\xF0\x9D\x84\x9E";         // U+1D11E in UTF-8
  const std::string clef_mod = "\xED\xA0\xB4\xED\xB4\x9E";  // its surrogates, modified UTF-8
  jobjectArray cols = vm.strings({vm.string("caf\xC3\xA9"), vm.string(clef_mod + "x")});
  jint rc = Java_veka_zarno_Zarno_ZRVnewcols(&vm.env, nullptr, env, lp, 2, nullptr, nullptr, nullptr, nullptr, cols);
  ASSERT_EQ(rc, 0);
  char buf[64];
  char *names[2];
  int surplus = 0;
  ASSERT_EQ(ZRVgetcolname(reinterpret_cast<ZRVENVptr>(env), reinterpret_cast<ZRVLPptr>(lp), names, buf, sizeof buf,
                          &surplus, 0, 1),
            0);
  EXPECT_EQ(std::string(names[1]), clef + "x") << "the library holds standard UTF-8";
  jintArray st = vm.ints({-1});
  jobjectArray back = Java_veka_zarno_Zarno_ZRVgetcolname(&vm.env, nullptr, env, lp, 0, 1, st);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(O(st)->ints[0], 0);
  EXPECT_EQ(O(back)->objs[0]->str, "caf\xC3\xA9");
  EXPECT_EQ(O(back)->objs[1]->str, clef_mod + "x");
  // A zero character (two bytes in Java's form) or a lone surrogate cannot
  // become a C text.
  for (const char *bad : {"a\xC0\x80" "b", "\xED\xA0\xB4"}) {
    jintArray s = vm.ints({-1});
    EXPECT_EQ(Java_veka_zarno_Zarno_ZRVcreateprob(&vm.env, nullptr, env, s, vm.string(bad)), 0);
    EXPECT_EQ(O(s)->ints[0], 1235);
  }
  // Name queries: the size query's failure lands in element 0.
  EXPECT_EQ(Java_veka_zarno_Zarno_ZRVgetcolname(&vm.env, nullptr, 0, 0, 0, 1, st), nullptr);
  EXPECT_EQ(O(st)->ints[0], 1002);
}

// Global references are counted; the close calls back into the class once
// it succeeded; the version of no environment is null without a throw.
TEST_F(Bridge, GlobalReferencesCloseAndVersion) {
  int64_t before = jnibridge::global_ref_count();
  jobject r = jnibridge::NewGlobalRef(&vm.env, reinterpret_cast<jobject>(vm.make('O')));
  EXPECT_EQ(jnibridge::global_ref_count(), before + 1);
  EXPECT_EQ(jnibridge::NewGlobalRef(&vm.env, nullptr), nullptr);
  jnibridge::DeleteGlobalRef(&vm.env, r);
  jnibridge::DeleteGlobalRef(&vm.env, nullptr);
  EXPECT_EQ(jnibridge::global_ref_count(), before);

  EXPECT_EQ(Java_veka_zarno_Zarno_ZRVversion(&vm.env, nullptr, 0), nullptr);
  EXPECT_EQ(Java_veka_zarno_Zarno_ZRVEgetbigreal(&vm.env, nullptr, 12345), 1e75) << "whatever the handle";
  EXPECT_TRUE(vm.thrown.empty());
  jintArray st = vm.ints({-1});
  jlong child = Java_veka_zarno_Zarno_ZRVparenv(&vm.env, nullptr, env, st);
  ASSERT_NE(child, 0);
  jlongArray c = vm.longs({child});
  EXPECT_EQ(Java_veka_zarno_Zarno_ZRVcloseZARNO(&vm.env, nullptr, c), 1021);
  EXPECT_EQ(O(c)->longs[0], child);
  EXPECT_EQ(vm.static_calls, 0) << "no clean-up after a failed close";
  EXPECT_EQ(Java_veka_zarno_Zarno_ZRVfreeparenv(&vm.env, nullptr, env, c), 0);
  EXPECT_EQ(O(c)->longs[0], 0);
}

// The holders of string and byte-string arrays: null and empty elements give
// null entries, an empty array still a table; byte-string copies end with a
// zero byte of their own and go back into their elements after done().
TEST(Holders, StringAndByteStringArrays) {
  FakeVm vm;
  Obj *bb = vm.make('O');
  Obj *e0 = vm.make('B'), *e2 = vm.make('B');
  e0->bytes = {'a', 'b'};
  bb->objs = {e0, nullptr, e2};
  {
    jnibridge::JByteArrayArray h(&vm.env, reinterpret_cast<jobjectArray>(bb));
    ASSERT_NE(h.ptr(), nullptr);
    EXPECT_STREQ(h.ptr()[0], "ab") << "terminated although the bytes are not";
    EXPECT_EQ(h.ptr()[1], nullptr);
    EXPECT_EQ(h.ptr()[2], nullptr) << "an empty element";
    h.ptr()[0][1] = 'z';
    h.done();
  }
  EXPECT_EQ(e0->bytes, (std::vector<jbyte>{'a', 'z'}));
  {
    jnibridge::JByteArrayArray h(&vm.env, reinterpret_cast<jobjectArray>(bb));
    h.ptr()[0][0] = 'q';  // without done() nothing goes back
  }
  EXPECT_EQ(e0->bytes[0], 'a');

  jobjectArray names = vm.strings({vm.string("x"), nullptr});
  O(names)->objs[1] = nullptr;
  jnibridge::CharStringArray n(&vm.env, names);
  EXPECT_STREQ(n.ptr()[0], "x");
  EXPECT_EQ(n.ptr()[1], nullptr);
  jnibridge::CharStringArray empty(&vm.env, vm.strings({}));
  EXPECT_NE(empty.ptr(), nullptr);
  jnibridge::CharStringArray none(&vm.env, nullptr);
  EXPECT_EQ(none.ptr(), nullptr);
  // A failed copy of a later element frees the earlier ones (the leak check
  // of the sanitizer build sees it) and throws 1001.
  jobjectArray two = vm.strings({vm.string("a"), vm.string("b")});
  FailAllocation f(3);
  EXPECT_THROW(jnibridge::CharStringArray(&vm.env, two), int);
  EXPECT_TRUE(f.fired());
  EXPECT_EQ(vm.pinned, 0);
}

// Every generated native, called with 0 handles and null arrays, answers
// what its exported function answers to the same call, and throws nothing.
struct SmokeEntry {
  const char *name;
  long long (*native)(JNIEnv *);
  long long (*exported)();
};
const SmokeEntry kSmoke[] = {
#define JNI_SMOKE(name, native, exported) {name, native, exported},
#include "jni/natives_smoke.inc"
#undef JNI_SMOKE
};

TEST(Natives, EachAnswersAsItsExportedFunction) {
  // These act without a handle: they open, allocate or hand out something.
  const std::vector<std::string> acting = {"ZRVopenZARNO", "ZRVSopenZARNO", "ZRVopenZARNOruntime",
                                           "ZRVSopenZARNOruntime", "ZRVmalloc", "ZRVSmalloc", "newNativeInt"};
  FakeVm vm;
  size_t called = 0;
  for (const SmokeEntry &e : kSmoke) {
    if (std::find(acting.begin(), acting.end(), e.name) != acting.end()) continue;
    EXPECT_EQ(e.native(&vm.env), e.exported()) << e.name;
    ++called;
  }
  EXPECT_TRUE(vm.thrown.empty());
  EXPECT_GT(called, 800u);
}

// The S counters are 64 bits wide: a count beyond 2^31 comes back whole,
// where the plain counter gives the clamped int.
TEST_F(Bridge, SCountersAbove32Bits) {
  ASSERT_EQ(copy(vm.ints({0, 1}), vm.ints({1, 1}), vm.ints({0, 0})), 0);
  ASSERT_EQ(Java_veka_zarno_Zarno_ZRVlpopt(&vm.env, nullptr, env, lp), 0);
  const int64_t big = (int64_t{1} << 31) + 12345;
  reinterpret_cast<Problem *>(lp)->solution->itcnt = big;
  EXPECT_EQ(Java_veka_zarno_Zarno_ZRVSgetitcnt(&vm.env, nullptr, env, lp), big);
  EXPECT_EQ(Java_veka_zarno_Zarno_ZRVgetitcnt(&vm.env, nullptr, env, lp), INT_MAX);
  EXPECT_TRUE(vm.thrown.empty()) << "a counter is a value, not a failure";
}

// Node data of a branch made from Java: the global reference goes again
// when the exported call fails and when the sequence number's holder fails
// after the reference was made; a user-handle call gives the old handle to
// element 0 and deletes its reference, an empty old-handle array receiving
// nothing.
TEST_F(Bridge, NodeDataLeaveNoReferenceBehind) {
  const int64_t before = jnibridge::global_ref_count();
  const int vm_before = vm.global_refs;
  auto datum = reinterpret_cast<jobject>(vm.make('O'));
  jlongArray seq = vm.longs({7});
  EXPECT_EQ(Java_veka_zarno_Zarno_ZRVSbranchcallbackbranchbds(&vm.env, nullptr, env, 0, 102, 0, nullptr, nullptr,
                                                              nullptr, 0.0, datum, seq),
            3003)
      << "no callback runs";
  EXPECT_EQ(jnibridge::global_ref_count(), before);
  O(seq)->refuse_pin = true;
  EXPECT_EQ(Java_veka_zarno_Zarno_ZRVSbranchcallbackbranchbds(&vm.env, nullptr, env, 0, 102, 0, nullptr, nullptr,
                                                              nullptr, 0.0, datum, seq),
            1001);
  EXPECT_EQ(jnibridge::global_ref_count(), before) << "a holder failed after the reference was made";
  EXPECT_EQ(vm.global_refs, vm_before);

  Obj *out = vm.make('O');
  out->objs = {nullptr};
  {
    jnibridge::OldHandle old(&vm.env, reinterpret_cast<jobjectArray>(out));
    old.old = jnibridge::NewGlobalRef(&vm.env, datum);
    old.give(0);
  }
  EXPECT_EQ(out->objs[0], O(datum));
  Obj *empty = vm.make('O');
  {
    jnibridge::OldHandle old(&vm.env, reinterpret_cast<jobjectArray>(empty));
    old.old = jnibridge::NewGlobalRef(&vm.env, datum);
    old.give(0);
  }
  EXPECT_EQ(jnibridge::global_ref_count(), before);
  {
    jnibridge::NodeData kept(&vm.env, datum, false), dropped(&vm.env, datum, false), none(&vm.env, nullptr, false);
    EXPECT_EQ(none.ptr(), nullptr);
    kept.keep(0);
    dropped.keep(1217);
    EXPECT_EQ(jnibridge::global_ref_count(), before + 2);
  }
  EXPECT_EQ(jnibridge::global_ref_count(), before + 1) << "the kept reference belongs to a node";
  jnibridge::DeleteGlobalRef(&vm.env, datum);
}

// The information queries: the item lands in a working copy wider than any
// item; it reaches the Java array only through the form of its type, every
// other form answers 1003 and leaves the array as it was.
TEST(InfoQuery, TypeOfTheItemAgainstTheForm) {
  FakeVm vm;
  vm.table.SetLongArrayRegion = [](JNIEnv *, jlongArray a, jsize s, jsize n, const jlong *buf) {
    std::memcpy(O(a)->longs.data() + s, buf, static_cast<size_t>(n) * sizeof(jlong));
  };
  vm.table.SetDoubleArrayRegion = [](JNIEnv *, jdoubleArray a, jsize s, jsize n, const jdouble *buf) {
    std::memcpy(O(a)->dbls.data() + s, buf, static_cast<size_t>(n) * sizeof(jdouble));
  };
  using jnibridge::InfoQuery;
  const int64_t wide = 0x1122334455667788;
  auto eight = [&](void *out) {
    std::memcpy(out, &wide, sizeof wide);
    return 0;
  };
  jintArray ints = vm.ints({-7});
  EXPECT_EQ(jnibridge::info_query(&vm.env, InfoQuery::nodeinfo, 220, ints, eight), 1003);
  EXPECT_EQ(O(ints)->ints[0], -7) << "an 8-byte item through int[]";
  jlongArray longs = vm.longs({0});
  EXPECT_EQ(jnibridge::info_query(&vm.env, InfoQuery::nodeinfo, 220, longs, eight), 0);
  EXPECT_EQ(O(longs)->longs[0], wide);
  auto letter = [](void *out) {
    *static_cast<char *>(out) = 'A';
    return 0;
  };
  EXPECT_EQ(jnibridge::info_query(&vm.env, InfoQuery::sosinfo, 240, ints, letter), 0);
  EXPECT_EQ(O(ints)->ints[0], 'A');
  auto count = [](void *out) {
    const int32_t big = 2147483647;
    std::memcpy(out, &big, sizeof big);
    return 1810;
  };
  EXPECT_EQ(jnibridge::info_query(&vm.env, InfoQuery::info, 103, ints, count), 1810);
  EXPECT_EQ(O(ints)->ints[0], 2147483647) << "a clamped count is written";
  jdoubleArray dbls = vm.dbls({-7});
  EXPECT_EQ(jnibridge::info_query(&vm.env, InfoQuery::info, 103, dbls, count), 1003);
  EXPECT_EQ(O(dbls)->dbls[0], -7);
  auto refused = [](void *) { return 3003; };
  EXPECT_EQ(jnibridge::info_query(&vm.env, InfoQuery::info, 101, dbls, refused), 3003);
  EXPECT_EQ(O(dbls)->dbls[0], -7);
  EXPECT_EQ(jnibridge::info_query(&vm.env, InfoQuery::info, 101, vm.dbls({}), eight), 1207);
  void *seen = &seen;
  EXPECT_EQ(jnibridge::info_query(&vm.env, InfoQuery::info, 101, static_cast<jdoubleArray>(nullptr),
                                  [&](void *out) {
                                    seen = out;
                                    return 1004;
                                  }),
            1004);
  EXPECT_EQ(seen, nullptr) << "a null array passes a null pointer";

  Obj *handles = vm.make('O');
  handles->objs = {vm.make('O')};
  Obj *node = vm.make('O');
  auto handle = [&](void *out) {
    std::memcpy(out, &node, sizeof node);
    return 0;
  };
  auto objs = reinterpret_cast<jobjectArray>(handles);
  Obj *was = handles->objs[0];
  EXPECT_EQ(jnibridge::info_query(&vm.env, InfoQuery::nodeinfo, 202, objs, count), 1003);
  EXPECT_EQ(handles->objs[0], was) << "an int item is no object";
  EXPECT_EQ(jnibridge::info_query(&vm.env, InfoQuery::seqinfo, 210, objs, handle), 0);
  EXPECT_EQ(handles->objs[0], node);
  EXPECT_EQ(jnibridge::info_query(&vm.env, InfoQuery::nodeinfo, 210, longs, handle), 0);
  EXPECT_EQ(O(longs)->longs[0], reinterpret_cast<jlong>(node)) << "the handle as a long";
}

}  // namespace
#else
#include <gtest/gtest.h>
TEST(Bridge, NeedsAJdk) { GTEST_SKIP() << "no JDK found: install openjdk-17-jdk-headless"; }
#endif
