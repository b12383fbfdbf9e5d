// Stand-in declaration until the detection lands.
#pragma once
#include "runtime/core.h"
struct Problem;
struct MipSolveRecord;
struct McfNetworkList;
int mcf_detect_networks(Environment *env, Problem *problem, Problem *relaxation, MipSolveRecord *record,
                        McfNetworkList **out);
