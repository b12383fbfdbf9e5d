// What the natives called from inside a Java callback need beyond the
// holders: node data held through global references, the old handle of the
// user-handle calls, the information queries overloaded on the Java type of
// their result, and the row count of a solver branch for the length checks.
#pragma once
#include <jni.h>

#include <cstdint>

#include "jni/holders.h"

namespace jnibridge {

constexpr int kIntOverflow = 1810;

// A branch native made a child carrying this reference in the callback
// that runs on this thread. The child becomes a node only when that
// callback is a branch callback that asks for its own branches; otherwise
// the trampoline deletes the reference when the callback returns.
void note_child_data(JNIEnv *jenv, jobject ref);

// The Java object a branch or user-handle call attaches to a node, as a
// global reference. The reference goes away with the holder unless keep()
// sees that the library took it: a status of 0, or 1810 of a plain-width
// branch whose child was made before its sequence number failed to fit.
// So a call that fails, or that is never made because a later holder threw,
// leaves no reference behind.
class NodeData {
 public:
  NodeData(JNIEnv *jenv, jobject obj, bool child) : jenv_(jenv), child_(child) {
    if (jenv->IsSameObject(obj, nullptr)) return;
    ref_ = NewGlobalRef(jenv, obj);
    if (!ref_) throw kOutOfMemory;
  }
  ~NodeData() { DeleteGlobalRef(jenv_, ref_); }
  NodeData(const NodeData &) = delete;
  NodeData &operator=(const NodeData &) = delete;
  void *ptr() const { return ref_; }
  void keep(int status) {
    if (!ref_ || (status != 0 && status != kIntOverflow)) return;
    if (child_) note_child_data(jenv_, ref_);
    ref_ = nullptr;
  }

 private:
  JNIEnv *jenv_;
  bool child_;
  jobject ref_ = nullptr;
};

// The handle a user-handle call replaced. give() hands its object to
// element 0 of the Java array (an array without elements receives nothing)
// and deletes the reference: the node no longer holds it.
class OldHandle {
 public:
  OldHandle(JNIEnv *jenv, jobjectArray out) : jenv_(jenv), out_(out) {}
  OldHandle(const OldHandle &) = delete;
  OldHandle &operator=(const OldHandle &) = delete;
  void give(int) {
    auto ref = static_cast<jobject>(old);
    old = nullptr;
    if (!ref) return;
    if (out_ && jenv_->GetArrayLength(out_) >= 1) jenv_->SetObjectArrayElement(out_, 0, ref);
    DeleteGlobalRef(jenv_, ref);
  }
  void *old = nullptr;

 private:
  JNIEnv *jenv_;
  jobjectArray out_;
};

// The information queries and the type of the value each of their items
// has: 'i' int, 'c' char (read through int[]: it lands in the low byte of a
// zeroed int), 'l' 64-bit integer, 'p' a native pointer, 'h' a node user
// handle (a pointer, or the Java object the bridge holds it for), 'd'
// double; 0 for an item the query does not answer.
enum class InfoQuery { info, nodeinfo, seqinfo, sosinfo, indicatorinfo };
char info_item_type(InfoQuery q, int item);

// Whether the Java form of a result array takes an item of type t, and the
// item's store into element 0: int[] takes int and char items, long[]
// 64-bit integers, pointers and node handles, double[] doubles, Object[]
// only a node user handle (any other item would hand the virtual machine a
// value that is no reference).
bool form_takes(jintArray, char t);
bool form_takes(jlongArray, char t);
bool form_takes(jdoubleArray, char t);
bool form_takes(jobjectArray, char t);
void store_item(JNIEnv *jenv, jintArray a, char t, const unsigned char *work);
void store_item(JNIEnv *jenv, jlongArray a, char t, const unsigned char *work);
void store_item(JNIEnv *jenv, jdoubleArray a, char t, const unsigned char *work);
void store_item(JNIEnv *jenv, jobjectArray a, char t, const unsigned char *work);

// The exported function writes into a zeroed working copy of 16 bytes,
// wider than any item; its statuses come back unchanged. An item it
// answered reaches element 0 only through the form of its type, any other
// form answers 1003 and the Java array keeps its value. An empty array
// answers 1207 without a call, a null one passes a null pointer.
template <class JArr, class Call> jint info_query(JNIEnv *jenv, InfoQuery q, jint item, JArr result, Call call) {
  if (result && jenv->GetArrayLength(result) < 1) return kArrayTooShort;
  alignas(8) unsigned char work[16] = {};
  int rc = call(result ? work : nullptr);
  if (!result || (rc != 0 && rc != kIntOverflow)) return rc;
  char t = info_item_type(q, item);
  if (!form_takes(result, t)) return kBadArgument;
  store_item(jenv, result, t, work);
  return rc;
}

// Rows of the solver's branch of that number in the current branch
// callback, for the length checks of its constraint query; -1 when the
// query would fail (it then answers itself).
int64_t branch_rows(jlong env, jlong cbdata, jint wherefrom, jint branch);

}  // namespace jnibridge
