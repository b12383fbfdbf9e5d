// Disaggregation of the cones of a MIQCP's linear node problem (the record
// and its lift are with the cone data; the cuts of the rotated cones with
// the cone separators).
#pragma once
#include <cstdint>

struct ConeDisaggregation;
struct Environment;
struct MipConeData;
struct Problem;

// Disaggregates the cones of data with at least min_members distinct
// members (the head excluded) in node_lp, which holds data's columns first:
// new columns named "QL0", "QL1", ... in order of creation, bounds
// [0, 1e20], objective 0, and one tie row per cone. *out is null when no
// cone qualifies. 0, 1001, or the error of adding columns or rows.
int cone_disaggregate(Environment *env, const MipConeData *data, Problem *node_lp, int32_t min_members,
                      ConeDisaggregation **out);

// The record cone_disaggregate makes for data's cones over a problem whose
// new columns begin at first_new_column, without adding anything (the tie
// rows' first row unknown: -1). *out is null when no cone qualifies. 0 or
// 1001.
int cone_disagg_plan(const MipConeData *data, int32_t first_new_column, int32_t min_members,
                     ConeDisaggregation **out);
