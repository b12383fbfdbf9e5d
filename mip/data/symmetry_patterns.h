// Symmetric patterns of a problem: sets of k >= 2 disjoint blocks of m
// columns each, listed in corresponding order, such that exchanging two
// blocks position by position maps the model onto itself, objective
// included. The MIP keeps them in one SymmPatternSet on the problem's MipData
// (owned and current pointer); it is built at the root or in presolve and
// then only read, by node presolve, branching, probing and the bound fixing
// that follows a new incumbent. Those readers carry a bound change of one
// column over to its images in the current node: a column d at position p of
// block b' is an image of the column at p of block b only when the two
// blocks agree, position by position, on a value vector the caller gives
// (as a rule the node's lower bounds), and on a second vector when one is
// given (the upper bounds: then the exchange of the two blocks maps the
// node's box onto itself).
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct MipData;
struct Problem;

// One candidate pattern as the pattern builders hand it over.
struct SymmetricPattern {
  int32_t objective_flag;  // 0: objective equal position by position; else never stored
  int32_t blocks;          // k >= 2
  int32_t size;            // m >= 1
  int32_t *columns;        // k * m, block by block: entry b * m + p
};

// Candidates travel as a singly linked list; list and candidates stay the
// caller's.
struct SymmPatternNode {
  SymmPatternNode *next;
  SymmetricPattern pattern;
};

struct SymmPatternSet {
  int32_t overlap;          // 1 when a column occurs in more than one pattern
  int64_t slot_count;       // S = sum of k * m
  int32_t max_blocks;       // largest k, at least 1
  int64_t block_total;      // sum of k
  int32_t column_count;     // n, the problem's internal column count
  int32_t pattern_count;    // P >= 1 in an installed set
  int64_t *pattern_start;   // P + 1, entry P is S
  int32_t *block_count;     // P
  int32_t *block_size;      // P
  int64_t *first_block;     // P, running block number
  int32_t *slots;           // S, pattern by pattern, block by block
  int64_t *occ_start;       // n + 1
  int32_t *occ_pattern;     // S
  int32_t *occ_block;       // S, block within its pattern
  int32_t *occ_position;    // S, position within the block
};

// Builds the set from the candidates with objective flag 0 (count of them and
// their slot total, as the caller counted) and installs it as the owned and
// current set of the problem's MipData, creating the MipData when missing
// (its failure status is returned). The previous set is released first; a
// count of 0 leaves the problem without a set. Patterns are stored by
// ascending m * n + (n - k). 0 or ZRVERR_NO_MEMORY (then no set installed).
int symm_pattern_set_build(Environment *env, Problem *lp, const SymmPatternNode *head, int32_t count,
                           int64_t slot_total);
// Frees the set and clears the pointer; null does nothing.
void symm_pattern_set_free(SymmPatternSet **set);
// A deep copy; a null set gives a null copy and 0; ZRVERR_NO_MEMORY with a
// null copy.
int symm_pattern_set_copy(const SymmPatternSet *set, SymmPatternSet **out, TickCounter *ticks);
// 1 when the set exists and holds a pattern.
int symm_has_symmetry(const SymmPatternSet *set);
// 1 when the MIP data exists and its current set holds a pattern.
int symm_mipdata_has_patterns(const MipData *mip);

// Frees a candidate list: every node, pattern column array and the list.
void symm_pattern_list_free(SymmPatternNode **head);
// Appends a candidate with a copy of its columns at *tail (the address of
// the last next pointer, or of the head for an empty list), advancing it.
// 0 or ZRVERR_NO_MEMORY (nothing appended).
int symm_pattern_list_append(SymmPatternNode ***tail, int32_t objective_flag, int32_t blocks, int32_t size,
                             const int32_t *columns);

// One collection step for column c: appends to images (from its start) every
// column at c's position in another block of a pattern holding c whose block
// agrees with c's block on values, and on also when given (each divided by
// scale when given), within 1e-10 at every position, skipping and then
// setting marks when given. *length gets
// the number appended, *minimum the smallest min_source entry (divided by
// scale) over them, 1e75 when none or no source.
void symm_collect_from_column(const SymmPatternSet *set, const double *values, const double *also,
                              const double *min_source,
                              const double *scale, uint8_t *marks, int32_t c, int32_t *images, int32_t *length,
                              double *minimum, TickCounter *ticks);
// The images of count input columns, one after another into images (room
// for n entries); ends[i] is the list length after input i. With overlapping
// patterns, or more than one input, images of images are followed too (a
// closure with marks from the environment's block cache, so that a column is
// listed once). minima (optional, set by the caller) is lowered to the
// smallest min_source entry over each input's images. 0 or the block cache's
// status.
int symm_collect_orbits(Environment *env, const SymmPatternSet *set, const double *values, const double *also,
                        const double *min_source, const double *scale, int32_t count, const int32_t *columns,
                        int32_t *images, int64_t *ends, double *minima, TickCounter *ticks);
// The column followed by its images: list[0] = column, *count = 1 + images.
int symm_column_orbit(Environment *env, const SymmPatternSet *set, const double *values, const double *also,
                      int32_t column,
                      int32_t *count, int32_t *list, TickCounter *ticks);
