// Hand-written implementations of the network file functions (NET, DIMACS
// and basis files, from files, memory buffers and devices), of ZRVNETextract
// and of ZRVcopynettolp. Each makes the network handle check (env_check, then
// 1009 for an object that is not a live network), the checks of its row, and
// reports a positive status of its core.
#include "autosrc/api_frame.h"
#include "autosrc/api_impl.h"
#include "fileio/netfile.h"
#include "model/glue.h"
#include "network/netfind.h"
#include "runtime/checks.h"
#include "runtime/encoding.h"

namespace {

// The handle check with an optional problem; 0 with the environment in *env.
int net_entry(ZRVENVptr h, NetworkProblem *net, Problem *lp, Environment **env) {
  *env = api_accept_handle(h);
  int st = api_env_check(*env, lp, 0);
  if (!st && !net_is_valid(net)) st = ZRVERR_NO_PROBLEM;
  return st;
}

// A text argument in UTF-8 for the core (released with the holder).
struct Utf8 {
  const char *text = nullptr;
  char *owned = nullptr;
  int convert(Environment *env, const char *s) { return s ? enc_to_utf8(env, s, &text, &owned) : 0; }
  ~Utf8() { mem_free(&owned); }
};

using FileCore = int (*)(Environment *, NetworkProblem *, const char *);

int file_call(ZRVENVptr h, NetworkProblem *net, const char *filename, bool name_required, FileCore core) {
  Environment *env;
  int st = net_entry(h, net, nullptr, &env);
  if (!st && name_required && !filename) st = ZRVERR_NULL_POINTER;
  if (!st) st = core(env, net, filename);
  return api_report(env, st);
}

using MemCore = int (*)(Environment *, NetworkProblem *, const char *, const char *, int64_t);

int memory_call(ZRVENVptr h, NetworkProblem *net, const char *filename, const char *buffer, ZRVINT64 length,
                MemCore core) {
  Environment *env;
  int st = net_entry(h, net, nullptr, &env);
  if (!st && !filename) st = ZRVERR_NULL_POINTER;
  Utf8 name;
  if (!st) st = name.convert(env, filename);
  if (!st) st = core(env, net, name.text, buffer, length < 0 ? 0 : length);
  return api_report(env, st);
}

}  // namespace

int api_net_NETbasewrite(ZRVENVptr h, ZRVNETptr net, const char *file_name) {
  return file_call(h, net, file_name, true, net_basis_write);
}

int api_net_NETreadcopybase(ZRVENVptr h, ZRVNETptr net, const char *file_name) {
  return file_call(h, net, file_name, true, net_readcopybase);
}

int api_net_NETreadcopyprob(ZRVENVptr h, ZRVNETptr net, const char *file_name) {
  return file_call(h, net, file_name, true, net_readcopyprob);
}

int api_net_NETwriteprob(ZRVENVptr h, ZRVNETptr net, const char *file_name, const char *file_type) {
  Environment *env;
  int st = net_entry(h, net, nullptr, &env);
  if (!st) st = net_write(env, net, file_name, file_type);
  return api_report(env, st);
}

int api_ext_NETbasewritedev(ZRVENVptr h, ZRVNETptr net, const char *file_name, ZRVIODEVICEptr device) {
  Environment *env;
  int st = net_entry(h, net, nullptr, &env);
  Utf8 name;
  if (!st) st = name.convert(env, file_name);
  if (!st) st = net_basis_write_dev(env, net, name.text, device);
  return api_report(env, st);
}

int api_ext_NETwriteprobdev(ZRVENVptr h, ZRVNETptr net, const char *file_name, ZRVIODEVICEptr device,
                            const char *format) {
  Environment *env;
  int st = net_entry(h, net, nullptr, &env);
  Utf8 name, type;
  if (!st) st = name.convert(env, file_name);
  if (!st) st = type.convert(env, format);
  if (!st) st = net_write_dev(env, net, name.text, device, type.text);
  return api_report(env, st);
}

int api_ndext_NETreadcopyprob(ZRVENVptr h, ZRVNETptr net, const char *file_name, const char *buffer,
                              ZRVINT64 length) {
  return memory_call(h, net, file_name, buffer, length, net_readcopyprob_mem);
}

int api_ndext_NETreadcopybase(ZRVENVptr h, ZRVNETptr net, const char *file_name, const char *buffer,
                              ZRVINT64 length) {
  return memory_call(h, net, file_name, buffer, length, net_readcopybase_mem);
}

int api_main_NETextract(ZRVENVptr h, ZRVNETptr net, ZRVLPptr lp, int *column_map, int *row_map) {
  Environment *env;
  int st = net_entry(h, net, lp, &env);
  if (!st) st = net_extract_from_lp(env, net, lp, column_map, row_map);
  return api_report(env, st);
}

// Failures are returned without a report.
int api_main_copynettolp(ZRVENVptr h, ZRVLPptr lp, ZRVNETptr net) {
  Environment *env = api_accept_handle(h);
  int st = api_env_check(env, lp, 0);
  if (!st && !lp_is_valid(lp)) st = ZRVERR_NO_PROBLEM;
  if (!st && !lp_is_single_problem(lp)) st = 1023;
  if (!st && !net_is_valid(net)) st = ZRVERR_NO_PROBLEM;
  if (!st) st = lp_copynettolp(env, lp, net);
  return st < 0 ? -st : st;
}
