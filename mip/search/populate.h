// Populate: fills a MIP's solution pool through the MIP optimizer.
#pragma once
#include "model/problem.h"

// 0, 1009, 3003 or the status of a step (the pool, a MIP optimization).
int solnpool_populate(Environment *env, Problem *lp);
