// Exported form of adding names to a name set.
#include "autosrc/api_frame.h"
#include "runtime/encoding.h"
#include "runtime/nameset.h"

// Converts the names to UTF-8, adds them to the set and frees the temporary list whether or not
// that worked; statuses are returned without a report.
extern "C" int ZRVEnsAddNames(Environment *handle, NameSet *set, int n, const char *const *names) {
  Environment *env = api_accept_handle(handle);
  if (!env) return ZRVERR_NO_ENVIRONMENT;
  EncNameList list{nullptr, nullptr, 0};
  int st = enc_names_to_utf8(env, names, n, &list);
  if (st == 0) st = nameset_add(set, n, names ? list.names : nullptr, tick_default_counter());
  enc_free_names(&list);
  return st;
}
