// Reference-point checking of what the root learned about the binaries (see
// mip/run/reference_point_check.h for the checking build): at the reference
// point every clique of the record's table holds (at most one literal true,
// exactly one for an equality clique), every implication whose premise the
// point meets holds its implied bound, every relation of the aggregation
// forest holds, and the root bounds keep the point. Compiled in every build;
// the checking build calls it after the root's clique work.
#pragma once
#include <cstdint>

struct MipSolveRecord;

// Checks the tables of rec against the reference point of a model of n
// columns (nothing without a point); returns the violations found (written
// to stderr and counted with the other reference-point checks).
int64_t refpoint_check_root_tables(const MipSolveRecord *rec, int32_t n);
