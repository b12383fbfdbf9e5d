// The operations of the search the heuristics use (HeurSearchOps): every
// point of call of the heuristic table hands them in its call.
#pragma once

struct HeurSearchOps;

const HeurSearchOps *mip_heur_search_ops();
// The same without the node-log line of a heuristic's incumbent: for the
// points of call of the heuristic table, which write one line after the
// walk with their own handle of the log (a tree worker's handle orders the
// lines of a deterministic parallel search).
const HeurSearchOps *mip_heur_search_ops_caller_logs();
