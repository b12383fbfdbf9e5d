// Disaggregation of the cones of a MIQCP's linear node problem (the record
// and its lift are with the cone data; the cuts of the rotated cones with
// the cone separators).
#pragma once
#include <cstdint>

struct ConeDisaggregation;
struct Environment;
struct MipConeData;
struct Problem;

// Disaggregates the cones of data in node_lp, which holds data's columns
// first: every cone with a linear right side (kind 3: one epigraph column
// per distinct member, shared between such cones, and the row sum c_j e_j
// + (linear part) <= rhs), and every other cone with at least min_members
// distinct members (the head excluded; kind 1: rotated cones and the row
// -h + sum c_j y_j <= 0). New columns are named "QL0", "QL1", ... in order
// of creation, bounds [0, 1e20], objective 0; one tie row per cone. The
// new columns are the problem's last, so the model's values are its first
// ones, unchanged; a point of the model gets the new columns from
// cone_disagg_complete. *out is null when no cone qualifies. 0, 1001,
// 1012, or the error of adding columns or rows.
int cone_disaggregate(Environment *env, const MipConeData *data, Problem *node_lp, int32_t min_members,
                      ConeDisaggregation **out);

// The most new columns a disaggregation makes: with more it makes none
// (*out null, nothing added), as does one whose columns would pass the
// largest column number. A problem whose column names would pass that
// number gives 1012.
constexpr int64_t kConeDisaggMaxColumns = 2147483;

// The record cone_disaggregate makes for data's cones over a problem whose
// new columns begin at first_new_column, without adding anything (the tie
// rows' first row unknown: -1). *out is null when no cone qualifies. 0 or
// 1001.
int cone_disagg_plan(const MipConeData *data, int32_t first_new_column, int32_t min_members,
                     ConeDisaggregation **out);
