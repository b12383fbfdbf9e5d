// The operations of the search the heuristics use (HeurSearchOps): every
// point of call of the heuristic table hands them in its call.
#pragma once

struct HeurSearchOps;

const HeurSearchOps *mip_heur_search_ops();
