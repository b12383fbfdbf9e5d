// libFuzzer target of the network file readers. The first byte picks the
// reader: 'B' the network basis file (read against a small named network),
// any other byte the NET or DIMACS reader (recognised by content). A network
// read is written back in both formats to a channel without destinations,
// then solved by the exported network optimizer under an iteration limit.
#include <cstddef>
#include <cstdint>

#include "fileio/netfile.h"
#include "fuzz_env.h"
#include "runtime/channel.h"
#include "runtime/params.h"
#include "zarno.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Environment *env = fuzz_env();
  if (!env || size == 0) return 0;
  int st = 0;
  NetworkProblem *net = net_create(env, "fuzz", &st);
  if (!net) return 0;
  const char *text = reinterpret_cast<const char *>(data + 1);
  if (data[0] == 'B') {
    const char *nodes[] = {"n1", "n2", "n3"};
    const char *arcs[] = {"a1", "a2", "a3"};
    const int from[] = {0, 1, 0}, to[] = {1, 2, 2};
    net_add_nodes(env, net, 3, nullptr, nodes);
    net_add_arcs(env, net, 3, from, to, nullptr, nullptr, nullptr, arcs);
    net_readcopybase_mem(env, net, "fuzz.bas", text, int64_t(size - 1));
  } else if (net_readcopyprob_mem(env, net, "fuzz", text, int64_t(size - 1)) == 0) {
    Channel *channel = msg_create_channel(env, &st);
    if (channel) {
      net_write_net_body(env, net, channel);
      net_write_dimacs_body(env, net, channel);
      msg_free_channel(env, &channel);
    }
    param_set_int(env, ZRV_PARAM_NETITLIM, 200);
    param_set_int(env, ZRV_PARAM_NETDISPLAY, 0);
    ZRVNETprimopt(env, net);
  }
  net_free(env, &net);
  return 0;
}
