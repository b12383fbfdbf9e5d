// The value types of the information items, and the row count of a solver
// branch, for the natives called from inside Java callbacks.
#include "jni/callback_natives.h"

#include <cstring>

#include "autosrc/api_frame.h"
#include "mip/search/callbacks/callback_queries.h"

namespace jnibridge {

namespace {

// Inclusive range of item numbers that share one value type. The tables below turn an item into a
// type letter, which info_query first checks against the Java array's form and then uses to copy
// the answer out of its work buffer.
struct ItemRange {
  int first, last;
  char type;
};

// Items of the general query: those of the LP-type points of call (1 to
// 29) and of the MIP points (17, 19, 27 to 29 and 101 to 142).
constexpr ItemRange kInfo[] = {
    {1, 4, 'd'},     {5, 16, 'i'},    {17, 17, 'p'},   {18, 19, 'd'},   {20, 26, 'l'},   {27, 29, 'd'},
    {101, 102, 'd'}, {103, 105, 'i'}, {106, 106, 'd'}, {107, 113, 'i'}, {114, 114, 'd'}, {115, 115, 'i'},
    {116, 116, 'd'}, {117, 117, 'i'}, {118, 118, 'd'}, {119, 120, 'i'}, {121, 121, 'd'}, {122, 124, 'i'},
    {125, 125, 'd'}, {126, 126, 'i'}, {127, 132, 'd'}, {133, 136, 'i'}, {140, 142, 'l'},
};
// Items of a node, by index or by sequence number.
constexpr ItemRange kNode[] = {
    {143, 143, 'i'}, {201, 201, 'd'}, {202, 202, 'i'}, {203, 203, 'd'}, {204, 204, 'i'}, {205, 205, 'd'},
    {206, 206, 'c'}, {207, 209, 'i'}, {210, 210, 'h'}, {211, 211, 'i'}, {220, 222, 'l'},
};
constexpr ItemRange kSos[] = {{240, 240, 'c'}, {241, 242, 'i'}, {244, 244, 'i'}, {246, 246, 'd'}, {247, 247, 'i'}};
constexpr ItemRange kIndicator[] = {{260, 262, 'i'}, {263, 263, 'c'}, {264, 264, 'i'}, {265, 265, 'd'}, {266, 266, 'i'}};

// Linear scan whose result does not depend on entry order, since no ranges within a table overlap.
// In kInfo, item 110 falls in 107 to 113 and gives 'i'. Item 137 lies in a gap and gives 0, which
// no form_takes overload accepts, so info_query stores nothing.
template <size_t N> char find(const ItemRange (&table)[N], int item) {
  for (const ItemRange &r : table)
    if (item >= r.first && item <= r.last) return r.type;
  return 0;
}

}  // namespace

char info_item_type(InfoQuery q, int item) {
  switch (q) {
    case InfoQuery::info: return find(kInfo, item);
    case InfoQuery::nodeinfo:
    case InfoQuery::seqinfo: return find(kNode, item);
    case InfoQuery::sosinfo: return find(kSos, item);
    case InfoQuery::indicatorinfo: return find(kIndicator, item);
  }
  return 0;
}

// The array argument is unnamed because its static type only selects the overload.
bool form_takes(jintArray, char t) { return t == 'i' || t == 'c'; }
bool form_takes(jlongArray, char t) { return t == 'l' || t == 'p' || t == 'h'; }
bool form_takes(jdoubleArray, char t) { return t == 'd'; }
bool form_takes(jobjectArray, char t) { return t == 'h'; }

void store_item(JNIEnv *jenv, jintArray a, char t, const unsigned char *work) {
  jint v = 0;
  // The byte is read as unsigned, so 0xFF arrives in Java as 255, not -1.
  if (t == 'c')
    v = work[0];
  else
    std::memcpy(&v, work, sizeof v);
  jenv->SetIntArrayRegion(a, 0, 1, &v);
}

// The letter is ignored: integers, pointers and node handles are all copied as the same eight raw
// bytes.
void store_item(JNIEnv *jenv, jlongArray a, char, const unsigned char *work) {
  jlong v = 0;
  std::memcpy(&v, work, sizeof v);
  jenv->SetLongArrayRegion(a, 0, 1, &v);
}

void store_item(JNIEnv *jenv, jdoubleArray a, char, const unsigned char *work) {
  jdouble v = 0;
  std::memcpy(&v, work, sizeof v);
  jenv->SetDoubleArrayRegion(a, 0, 1, &v);
}

void store_item(JNIEnv *jenv, jobjectArray a, char, const unsigned char *work) {
  void *handle = nullptr;
  std::memcpy(&handle, work, sizeof handle);
  // The array gets its own reference to the object. The node's handle is neither deleted nor
  // replaced, and a null handle stores null.
  jenv->SetObjectArrayElement(a, 0, static_cast<jobject>(handle));
}

int64_t branch_rows(jlong env, jlong cbdata, jint wherefrom, jint branch) {
  int status = 0;
  int rows = mip_cb_branch_constraint_count(api_accept_handle(reinterpret_cast<Environment *>(env)),
                                            reinterpret_cast<void *>(cbdata), wherefrom, branch, &status);
  // Failure is -1 so that it stays distinct from a branch with 0 rows.
  return status ? -1 : rows;
}

}  // namespace jnibridge
