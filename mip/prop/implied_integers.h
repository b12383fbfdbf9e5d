// Implied integers: columns whose integrality follows from the model, found
// once per root set-up before the counts of integer and binary columns.
//
// Two opposite uses are made of such facts:
//  - a continuous column that takes an integral value in some optimal
//    solution is typed 'B' or 'I' in the working types (the record's slot
//    MIP_SLOT_CTYPES_EXT), so that propagation and cuts treat it as
//    integral; the search's branch types keep it continuous. When the
//    problem was built by presolve, the problem itself is changed so that
//    the column becomes a real integer column (implied_int_apply);
//  - an integer column whose value is forced integral by an equality row of
//    other integer columns is typed 'C' in the branch types (slot
//    MIP_SLOT_CTYPES), so that the search never branches on it.
//
// Sources of integrality, in the order they are tried:
//  exact  (integral at every feasible point whose integer columns are
//         integral): an SOS1 set whose members are exactly the entries of an
//         equality row "sum of members = 1"; a column lattice with integral
//         step and offset; an equality row with one continuous entry whose
//         other coefficients and right-hand side are multiples of its own;
//  dual   (some optimal point has the column integral; only while dual
//         reductions are allowed and no row can arrive from outside the
//         matrix): two continuous free singletons in one equality row; a
//         continuous column alone among continuous entries in every one of
//         its rows, all inequalities.
// A column whose bounds reach 2.1e9 in magnitude is never typed integral.
//
// Caller: the root set-up (mip/search/root/root_setup.cpp), through
// implied_int_root_pass, unless a processed root is resumed.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct MipSolveRecord;
struct MipRowCopy;
struct ColumnLattice;

// The mark of a continuous column found implied integer while the scan
// runs; implied_int_detect replaces every mark before it returns.
constexpr char IMPLIED_INT_MARK = 'P';

// x - floor(x + 1e-10) <= 1e-10.
bool implied_int_is_integral(double x);

// True when b / a is integral and, for every structural entry of the row
// whose column is not continuous in types, coefficient / a is integral.
// Columns of types 'B', 'I', 'N' and the mark count as integral, 'C' entries
// are skipped; an entry of any other type (a semi-continuous column), a zero
// a, or a quotient beyond 1e9 in magnitude (where every double is integral)
// answers false.
bool implied_int_row_divisible(const char *types, const MipRowCopy *rows, int32_t row, double a, double b);

// True when an equality row with right-hand side exactly 1.0 has exactly the
// count member columns as its structural entries, each with coefficient
// exactly 1.0 (the sum of the members is 1). row_work: one int per row, all
// 0 on entry and on return.
bool implied_int_sos1_row(const Problem *lp, const MipRowCopy *rows, int32_t count, const int32_t *members,
                          int32_t *row_work, TickCounter *ticks);

// Marks IMPLIED_INT_MARK on the continuous columns of work_types (n entries
// read) found implied integer by the lattice (or none), the equality rows
// and, with dual reductions allowed (ZRV_PARAM_REDUCE 2 or 3), the free
// singleton pairs and the inequality-only columns. 0, or 1001 with no mark
// left behind.
int implied_int_scan(Environment *env, const Problem *lp, char *work_types, const ColumnLattice *lattice,
                     const MipRowCopy *rows);

// The whole detection on the MIP problem lp: SOS1 partitions, the scan, the
// candidate limit of a presolved problem (presolved: the problem whose
// presolve record built lp, or null: then every column takes part), then
// every marked column becomes 'B' (bounds within [0, 1] up to the
// integrality tolerance) or 'I' in work_types with its root bounds in the
// record rounded, or continuous again when a bound reaches 2.1e9.
// *converted: the columns made 'B' or 'I'. Nothing is done (0 conversions)
// for a scaled problem, one without the record's row copy, or one with
// general or indicator constraints for the dual sources. 0, or 1001 with 0
// conversions and no mark left behind.
int implied_int_detect(Environment *env, const Problem *presolved, Problem *lp, MipSolveRecord *rec,
                       char *work_types, int32_t *converted);

// Types 'C' in branch_types the integer columns forced integral by an
// equality row of other integer columns: rows qualify when every entry's
// column is integral ('B', 'I', 'N') in branch_types and in the problem and
// every |coefficient| and the right-hand side are multiples of the smallest
// |coefficient| u; integer columns in order of increasing length relax at
// their first qualifying row where |a| = u, which withdraws every row of the
// relaxed column. 0 or 1001 (branch_types then unchanged).
int implied_int_branch_relax(Environment *env, const Problem *lp, const MipSolveRecord *rec, char *branch_types);

// Makes real integer columns of the problem's continuous columns typed 'B'
// or 'I' in the working types: bounds rounded inward within the integrality
// tolerance (root bounds intersected with them), type 'B' for bounds
// exactly [0, 1] (its implications invalidated) else 'I', in the problem and
// in the branch types; then the count of non-continuous columns, the row
// copy built again and, when that succeeded, the implication table purged.
// Returns the status of the row-copy build (0 when nothing changed).
int implied_int_apply(Environment *env, Problem *lp, MipSolveRecord *rec);

// The problem whose presolve record built lp (its owner), or null when lp
// was not built by presolve.
Problem *implied_int_presolved_owner(const Problem *lp);

// The root set-up's sequence: detection when the hidden switch
// implied_integers is on, the branch relaxation always, the apply step when
// detection converted a column and lp has a presolved owner. *converted
// (optional): the columns detection converted.
int implied_int_root_pass(Environment *env, Problem *lp, MipSolveRecord *rec, int32_t *converted);
