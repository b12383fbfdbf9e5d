// The switches of the MIP's cut families, for the tests that run with some
// or all of them off.
#pragma once
#include "zarno.h"

// Every cut family's switch.
inline constexpr int kCutFamilies[] = {ZRV_PARAM_CLIQUES,   ZRV_PARAM_COVERS,    ZRV_PARAM_FLOWCOVERS,
                                       ZRV_PARAM_FRACCUTS,  ZRV_PARAM_GUBCOVERS, ZRV_PARAM_IMPLBD,
                                       ZRV_PARAM_MCFCUTS,   ZRV_PARAM_LANDPCUTS, ZRV_PARAM_MIRCUTS,
                                       ZRV_PARAM_FLOWPATHS, ZRV_PARAM_ZEROHALFCUTS, ZRV_PARAM_DISJCUTS};

// The families that close small models at the root (covers, GUB covers,
// Gomory, MIR, flow covers, cliques, zero-half, flow paths, disjunctive and
// lift-and-project cuts): a test that needs a search tree, or a node limit
// or tick budget measured without them, switches them off.
inline constexpr int kRootClosingCutFamilies[] = {ZRV_PARAM_COVERS,   ZRV_PARAM_GUBCOVERS,     ZRV_PARAM_FRACCUTS,
                                                  ZRV_PARAM_MIRCUTS,  ZRV_PARAM_FLOWCOVERS,    ZRV_PARAM_CLIQUES,
                                                  ZRV_PARAM_ZEROHALFCUTS, ZRV_PARAM_FLOWPATHS, ZRV_PARAM_DISJCUTS,
                                                  ZRV_PARAM_LANDPCUTS};

// Every family off (-1) but on, which is set to level (on 0: all off): 0 or
// the first failing status.
inline int cut_families_only(ZRVENVptr env, int on, int level) {
  for (int p : kCutFamilies)
    if (int st = ZRVsetintparam(env, p, p == on ? level : -1)) return st;
  return 0;
}
