// The ordered partition of the automorphism search: positions 0 .. n-1 hold
// the vertices, each cell is a range of positions. Equitable refinement by
// counting splitter neighbours (no sorting), splitting off one vertex, a
// trail that undoes splits on backtracking, and the choice of the target
// cell. Refinement records the splitter order and a trace of every split on
// the first path (record mode) and replays and verifies them on every later
// path (comparison mode).
#pragma once
#include <cstdint>

#include "mip/symmetry/symmetry_graph.h"
#include "runtime/core.h"

struct PartitionCell {
  int64_t first;
  int64_t size;
  int32_t count;   // during a split: splitter neighbours of each vertex of this part
  int32_t queued;  // an entry naming this cell waits in the splitter queue
  int32_t link;    // during a split: next part cut from the same cell; when free: next free record
  int32_t touched; // during a split: the cell was reached by the splitter
  int32_t back;    // during a split: the part before this one
};

struct SymmPartition {
  int64_t n;
  const int64_t *start;  // the graph's adjacency
  const int64_t *adj;
  int64_t *lab;   // position -> vertex
  int64_t *inv;   // vertex -> position
  int32_t *cell;  // position -> cell record
  PartitionCell *cells;  // n + 1 records
  int32_t free_head;
  // Splitter queue: per cell number the first position of the cell to split
  // with (-1: the splitter split nothing); the head; the cell count ends it.
  int64_t *queue;
  int64_t head;
  int64_t cell_count;
  // Trail of (first position, size before the split) pairs.
  int64_t *trail;
  int64_t trail_top;  // entries used (pairs)
  // Scratch of one splitter: its vertices, the vertices it reached, their
  // neighbour counts, the cells it reached (first position, size and queue
  // state of each before the split).
  int64_t *snapshot;
  int64_t *hit;
  int32_t *hit_count;
  int64_t *touched;
  // Trace of the first path: per cell number the first position, size and
  // count of the part when it was made; per queue entry the cell count after
  // the splitter and a digest of the cells and counts it reached.
  int64_t *trace_first;
  int64_t *trace_size;
  int32_t *trace_count;
  int64_t *trace_cells;
  uint64_t *trace_digest;
  int64_t level;   // -1 while the initial partition is refined: nothing trailed
  int64_t cursor;  // of symm_first_target_cell
  int64_t target_limit;  // vertices scanned for a target: all, or the columns
  // After the first leaf: its labelling and inverse, the candidate
  // permutation (first-leaf vertex -> current vertex) and its support list.
  int32_t have_first;
  int64_t first_leaf_cells;  // n until the first leaf
  int64_t *first_lab;
  int64_t *first_inv;
  int64_t *perm;
  int64_t *support;
  int64_t support_count;
  int32_t *in_support;
  uint64_t splitters;
  uint64_t splitter_size;
  TickCounter *ticks;
};

// Allocates the partition of a graph (ZRVERR_NO_MEMORY with nothing left behind).
int symm_partition_create(SymmPartition *p, const SymmGraph *g, TickCounter *ticks);
void symm_partition_free(SymmPartition *p);

// Cells from the colours (ascending colour, ascending vertex index inside a
// cell), split by degree (ascending), then refined with every new part
// queued. Returns 0.
int symm_initial_partition(SymmPartition *p, const int64_t *colour);

// Processes the splitter queue. Returns 0 (queue exhausted, or as many cells
// as the first leaf has) or 1 (comparison mode: the path differs from the
// first path).
int symm_refine(SymmPartition *p, int queue_all_new, int compare);

// Splits vertex v off its cell into a singleton at the cell's last position
// (trailed when the level is 0 or more; queued in record mode). Returns 0,
// or 1 when v's cell is a singleton.
int symm_split_off(SymmPartition *p, int64_t v, int compare);

// Undoes every split trailed after trail_top pairs and sets the queue head
// and the cell count back to cell_count.
void symm_undo_to(SymmPartition *p, int64_t trail_top, int64_t cell_count);

// First position of the target cell: the cell of the first vertex, in index
// order from the cursor up to the target limit, that is not a singleton
// (with types given, also not of type 'C' or 'S'); n when there is none.
int64_t symm_first_target_cell(SymmPartition *p, const char *types);

// Swaps the vertices at positions a and b, keeping the inverse, the candidate
// permutation and its support list in step.
void symm_swap_positions(SymmPartition *p, int64_t a, int64_t b);
