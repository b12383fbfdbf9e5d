/*
 * Answers each detection request with a network list created for zero networks.
 */
#include "mip/cuts/mcf_detect.h"
#include "mip/cuts/mcf_network.h"
int mcf_detect_networks(Environment *, Problem *, Problem *, MipSolveRecord *, McfNetworkList **out) {
  return mcf_network_list_create(0, out);
}
