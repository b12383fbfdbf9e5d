// Attaching the simplex's records to a problem (simplex/work_records.cpp):
// each maker calls its own once the record stands in its Problem slot, so
// that the problem object frees and marks it stale on model changes. 0 or
// 1001 (the record is then the maker's to free).
#pragma once

struct Problem;

int primal_attach_work(Problem *lp);
int dual_attach_work(Problem *lp);
int price_attach_row_copy(Problem *lp);
int splx_attach_state(Problem *lp);
