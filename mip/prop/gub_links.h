// GUB links: rows of the MIP in which k >= 5 binary columns all belong to one
// clique of the clique table (at most one of their literals is 1) and exactly
// one further column y, integer or continuous, is tied to them. Written with
// the clique's literals l_j (x_j, or 1 - x_j for a complemented member) a
// link row reads
//
//   K + sum_j c_j l_j + d y  (sense)  rhs,   sum_j l_j <= 1 (or = 1),
//
// K the sum of the row coefficients of the complemented binaries, c_j the
// effective coefficient (a_j for a plain literal, -a_j for a complemented
// one). Which literal is 1 decides the range of y: the rule derives bounds of
// y from the binaries' state and fixes binaries whose literal would push y
// out of its bounds.
//
// The root detects the links once on the solve record's row copy (binaries
// first by decreasing |a|, so a link holds its binaries at entries 0..k-1
// and y at entry k, its last structural entry) and installs a GubLinkSet in
// MIP_SLOT_GUBLINKS; in MIP_SLOT_ROW_DOUBLES a copy of the row ranges in
// which every link row holds PROP_RANGE_GUB_LINK (1e76), the mark node
// propagation routes to gub_link_propagate_row. The root pass runs the rule
// once on the global bounds. Links are valid only for the row copy they were
// found on: rebuilding the copy releases both slots. The set is never changed
// after installation; worker copies share it or take a deep copy through the
// slot operations installed here.
//
// Rows that link a general integer through many distinct coefficient values
// also become special rows for branching (col_special_row, MIP_SLOT_INT_ARRAY,
// only entries still -1 are written).
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct MipSolveRecord;
struct ColumnLattice;

// Flag bits of a link.
enum : uint8_t {
  GUB_LINK_LE = 0x01,         // the row has a less-or-equal side (sense not 'G')
  GUB_LINK_GE = 0x02,         // the row has a greater-or-equal side (sense not 'L')
  GUB_LINK_EXACT = 0x04,      // an equality clique of exactly the row's binaries: one literal is 1
  GUB_LINK_ALL_PLAIN = 0x08,  // every binary is a plain literal of the clique
  GUB_LINK_ALL_COMPL = 0x10,  // every binary is a complemented literal of the clique
  GUB_LINK_COEF_POS = 0x20,   // no literal has a negative effective coefficient
  GUB_LINK_COEF_NEG = 0x40,   // no literal has a positive effective coefficient
};

// One allocation: this header, then the six arrays, each on a 16-byte
// boundary. The polarity pool holds P zero bytes (shared by every all-plain
// link, offset 0), Q one bytes (every all-complemented link, offset P), then
// k bytes per mixed link in link order (1: the binary at that row position is
// a complemented literal).
struct GubLinkSet {
  int32_t *link_row;          // nlinks: row of each link
  int32_t *row_link;          // nrows: link of each row, -1 for none
  uint8_t *link_flags;        // nlinks
  double *link_const;         // nlinks: K
  int64_t *link_pol_offset;   // nlinks: offset of the link's k polarity bytes
  uint8_t *pol_pool;          // pool_size bytes
  int32_t ncols;              // also the offset of fix-to-1 entries in a fix buffer
  int32_t nrows;              // 0 in a set without links
  int32_t nlinks;
  int64_t pool_size;
  int64_t bytes;              // the whole allocation
};

// A set for the given sizes with every array zeroed (row_link all -1).
// 0, ZRVERR_BAD_ARGUMENT for a negative size, or 1001 (*out null).
int gub_link_set_create(int32_t ncols, int32_t nrows, int32_t nlinks, int64_t pool_size, GubLinkSet **out);
// An independent copy. 0, 1001 or ZRVERR_NULL_POINTER (*out null).
int gub_link_set_clone(const GubLinkSet *set, GubLinkSet **out);
// Frees the set and nulls the pointer.
void gub_link_set_free(GubLinkSet **set);

// The record's set, or null.
const GubLinkSet *gub_link_set_of(const MipSolveRecord *rec);
// True when the record holds a set with at least one link.
bool gub_link_any(const MipSolveRecord *rec);

// Detection on the record's row copy and installation of the set, the marked
// row ranges and the special-row entries. Clears both link slots first;
// installs nothing for fewer than 5 binaries, all columns binary or an empty
// clique table, and an empty set when no row is a link. 0, 1001 (nothing
// installed), ZRVERR_NULL_POINTER, or the status of the clique table's
// contradiction repair.
int gub_link_detect(Environment *env, Problem *lp, MipSolveRecord *rec);

// What one call of gub_link_propagate_row reports. Entries of the fix buffer:
// j < ncols fixes x_j to 0, ncols + j fixes x_j to 1.
struct GubLinkRowResult {
  int32_t fix_count;
  int32_t y_col;        // the linked column, -1 when the row is no link
  double y_lb, y_ub;    // its new bounds (its current ones when nothing was derived)
  int32_t infeasible;   // 1: the box holds no point of the row; apply nothing
};

// The rule on one link row in record mode: no array is changed. The row copy
// is given by its row starts, structural row ends, columns and values; rhs
// per row; types the column types (rounding of y when it is not 'C'); the
// lattice (null: none) rounds y onto its step. le / ge ask for the row's
// less-or-equal / greater-or-equal side. fix holds fix_capacity entries; a
// call records at most k + 2 fixes for a link over k binaries, so ncols + 2
// always suffice, and a fix that finds no room is dropped (a weaker, still
// sound answer). Callers apply every fix, then y's lower bound when the new
// one exceeds the current one by more than 1e-10, then its upper bound
// likewise. Returns 0, or ZRVERR_BAD_ARGUMENT when the row is no link of the
// set (result: no fix, y_col -1).
int gub_link_propagate_row(const GubLinkSet *set, const int64_t *row_begin, const int64_t *row_end,
                           const int32_t *cols, const double *vals, const double *rhs, const char *types,
                           const ColumnLattice *lattice, const double *lb, const double *ub, int32_t row, int le,
                           int ge, int32_t *fix, int64_t fix_capacity, GubLinkRowResult *out, TickCounter *ticks);

// The rule on every link, applied to the record's global bounds with the
// problem's right-hand sides and column types and the record's lattice.
// 0 (also without a set or links), ZRV_MIP_OPTIMAL (101) when a link proves
// the root infeasible and the run holds an incumbent, ZRV_MIP_INFEASIBLE
// (103) when it holds none; ZRVERR_NULL_POINTER for missing records.
int gub_link_root_pass(Environment *env, Problem *lp, MipSolveRecord *rec);
