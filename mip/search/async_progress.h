// What a host thread may ask of or hand to a MIP optimization that runs in
// another thread on the same problem: the progress of its solve record and
// an objective value given from outside. The two operations are installed in
// the runtime's hooks when the library loads.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct MipSolveRecord;
struct AsyncMipProgress;

// The solve record a host reaches through the problem: the presolved copy's
// when that copy holds one, else the problem's own; null without.
MipSolveRecord *mip_async_record(Problem *lp, Problem **owner);
// Fills p from the record (nodes, nodes left, root ticks and time, incumbent
// objective, best bound) and copies the incumbent's values into p->x when v is
// above the incumbent objective (1207 when n is short of the columns, 1217
// without values; stale values are not copied). 1 with nothing filled when
// the problem holds no record.
int mip_async_progress(Environment *env, Problem *lp, int n, AsyncMipProgress *p, double v);
// Stores the value in the record's injected value; 1210 without a record.
int mip_async_inject(Environment *env, Problem *lp, double value);
