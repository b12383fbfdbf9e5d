// Handles of problem and network problem objects carried through a
// serializer: a 16-byte record, the object's address in the machine's byte
// order followed by 8 zero bytes. A handle names an object only inside the
// process that wrote it. A record read back is trusted only when its
// address is an object of that kind attached to the environment's tree, so
// a stale or forged record is refused (1003 for a network problem, 1806 for
// a problem) instead of being followed.
#include <cstring>

#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "model/problem.h"
#include "network/netprob.h"
#include "runtime/env.h"
#include "runtime/checks.h"

namespace {

constexpr ZRVINT64 kRecordBytes = 16;

int store_handle(Serializer *s, const void *object) {
  char record[kRecordBytes] = {};
  std::memcpy(record, &object, sizeof object);
  return s->add_chars(s, kRecordBytes, record);
}

// Reads one record; *object the address it holds (null for a null handle).
int load_handle(Deserializer *d, void **object) {
  char record[kRecordBytes];
  *object = nullptr;
  if (int st = d->get_chars(d, kRecordBytes, record)) return st;
  std::memcpy(object, record, sizeof *object);
  return 0;
}

// The environment whose tree must hold the objects named in records.
const Environment *root_of(Environment *env) {
  int state = 0;
  Environment *root = env_get_root(env, &state);
  return root ? root : env;
}

}  // namespace

int api_remote_storeLPhandle(ZRVENVptr h, void *record, ZRVLPptr lp) {
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, lp, 0);
  if (!st && !lp_is_valid(lp)) st = ZRVERR_NO_PROBLEM;
  if (!st && !lp_is_single_problem(lp)) st = ZRVERR_NOT_SINGLE_PROBLEM;
  if (!st && !record) st = ZRVERR_NULL_POINTER;
  if (!st) st = store_handle(static_cast<Serializer *>(record), lp);
  return api_report(env, st);
}

int api_remote_storeNEThandle(ZRVENVptr h, void *record, ZRVNETptr net) {
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, nullptr, 0);
  if (!st && !net_is_valid(net)) st = ZRVERR_NO_PROBLEM;
  if (!st && !record) st = ZRVERR_NULL_POINTER;
  if (!st) st = store_handle(static_cast<Serializer *>(record), net);
  return api_report(env, st);
}

int api_remote_loadLPhandle(ZRVENVptr h, void *record, ZRVLPptr *lp_p) {
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, nullptr, 0);
  if (!st && (!record || !lp_p)) st = ZRVERR_NULL_POINTER;
  void *object = nullptr;
  if (!st) {
    *lp_p = nullptr;
    st = load_handle(static_cast<Deserializer *>(record), &object);
  }
  if (!st && object) {
    if (!env_holds_object(root_of(env), ENV_OBJ_PROBLEM, object)) st = ZRVERR_NOT_MEMBER;
    else st = api_env_check(env, static_cast<Problem *>(object), 0);
  }
  if (!st) *lp_p = static_cast<Problem *>(object);
  return api_report(env, st);
}

int api_remote_loadNEThandle(ZRVENVptr h, void *record, ZRVNETptr *net_p) {
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, nullptr, 0);
  if (!st && (!record || !net_p)) st = ZRVERR_NULL_POINTER;
  void *object = nullptr;
  if (!st) {
    *net_p = nullptr;
    st = load_handle(static_cast<Deserializer *>(record), &object);
  }
  if (!st && object && !env_holds_object(root_of(env), ENV_OBJ_NETWORK, object)) st = ZRVERR_BAD_ARGUMENT;
  if (!st) *net_p = static_cast<NetworkProblem *>(object);
  return api_report(env, st);
}
