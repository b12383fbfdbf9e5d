// Node files: when the open nodes of the shared tree take more memory than
// its target, a chunk of about a megabyte of its least promising nodes moves
// out of the pool, and comes back when the selection needs a node from it.
// Mode 1 keeps the chunk in memory, compressed when that is smaller; mode 2
// writes it to a file in a private directory (0700) under the work
// directory, mode 3 compresses it first (when smaller); files are 0600.
// Each chunk has a summary holding the smallest key of its nodes under every
// selection rule; the summaries form a heap on the current rule's key, so the
// selection compares the best node on file with the pool without reading.
//
// A chunk is written before its nodes leave the pool, so a failed write
// leaves the pool, its counts and the best bound as they were; a file is
// deleted only once it was read whole.
//
// Chunk layout: node records one after the other, then zero bytes up to a
// multiple of 4 (not counted in the raw length); little-endian. A record:
//   0   int64 record length L, this field included
//   8   the node's 112 scalar bytes (mip/search/nodes/open_node.h), copied as they are;
//       their last 4 (116-119) are reserved
//   120 int32 parts: bit 0 an extension follows, bit 1 packed words follow
//   124 the packed words (4 n bytes)
//   then with an extension: the norms, the local cuts, both bound-change lists
//   and the implications in their packed forms, and the int64 user handle.
// The shared cuts of a node's global rows (mip/search/nodes/cut_row_ids.h)
// are not written: a node read back places its global rows' statuses in
// order. A copy per record would grow every record by four bytes per global
// cut row, in the mode that is there to save memory.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct BbNode;
struct BbTree;
struct MipSolveRecord;
struct PoolKeySlot;

struct NodeFileSummary {
  int64_t file_number;
  int64_t node_count;
  int64_t raw_length;     // bytes of the node records
  int64_t stored_length;  // bytes as kept (compressed, or the raw length)
  double keys[5];         // per rule, the smallest simple key of the chunk's nodes
  double current_key;     // the smallest key under the tree's current rule
  unsigned char *data;    // the chunk while it is kept in memory; null on disk
};

// Bytes moved to one node file.
constexpr int64_t NODE_FILE_CHUNK_TARGET = 1048576;

int node_file_state_init(BbTree *tree, int32_t mode, const char *workdir, double trelim_mb);
// Moves one chunk of the worst-key nodes out of the pool.
int node_file_choose_and_write(Environment *env, MipSolveRecord *solve, double reference);
// Moves worst-key nodes out of the pool until about `bytes` have left it (at
// least one node, at most a quarter of the pool), in chunks of the chunk
// target, choosing them in one pass over the pool; up to one chunk's bytes it
// is node_file_choose_and_write.
int node_file_make_room(Environment *env, MipSolveRecord *solve, double bytes, double reference);
// Writes the nodes of pairs[first .. count - 1] as one chunk.
int node_file_write(Environment *env, MipSolveRecord *solve, PoolKeySlot *pairs, int64_t count, int64_t first,
                    double reference);
// Brings one chunk back into the pool: the heap top, or with best_bound set
// (and a rule other than 1) the chunk with the smallest bound.
int node_file_read(Environment *env, MipSolveRecord *solve, int best_bound);
// The same on a tree whose solve record may be missing (its run statistics
// and cutoff are then none).
int node_file_read_tree(Environment *env, BbTree *tree, MipSolveRecord *solve, int best_bound);
// Deletes every chunk whose smallest bound is at or above threshold; returns
// the nodes deleted.
int64_t node_file_remove_all(BbTree *tree, TickCounter *ticks, double threshold);
double tree_disk_best_bound(const BbTree *tree, TickCounter *ticks);
// After a rule switch: every summary's current key becomes its key of the new
// rule and the heap is rebuilt.
void node_file_rekey(MipSolveRecord *solve, TickCounter *ticks);
void node_file_sift_up(BbTree *tree, int64_t index, TickCounter *ticks);
void node_file_sift_down(BbTree *tree, int64_t index, TickCounter *ticks);

int64_t node_file_record_size(const BbNode *node);
// Writes the record; returns the address behind it.
unsigned char *node_file_pack_node(const BbNode *node, unsigned char *dest, TickCounter *ticks);
// Rebuilds the node's packed words and extension from a record (the node's
// scalars included). 9012 when the words cannot be allocated; the
// extension's statuses otherwise.
int node_file_unpack_node(BbNode *node, const unsigned char *src, TickCounter *ticks);
// Reorders pairs so that positions l .. count - 1 hold the count - l largest keys.
void node_file_select_partial(PoolKeySlot *pairs, int64_t l, int64_t count, TickCounter *ticks);
// Whether a node-file directory path leaves room for the file names: the
// path, "/" and "zrv" within 541 characters.
bool node_file_dir_fits(const char *dir);
// The tree's node-file directory and every file in it go (teardown).
void node_file_remove_directory(BbTree *tree);
