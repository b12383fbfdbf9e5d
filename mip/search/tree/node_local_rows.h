// Rows valid only in the subtree of the node in process.
//
// A local row lives on the thread's node LP as an extra row and in the
// control record's current local cut list (its slot in the shared cut pool
// and its LP row). Packing a node copies that list into the node; installing
// a node deletes the local rows of the previous node that the new one does
// not share and adds the new node's own. So a row added here holds for the
// node in process and, through branching and packing, for every node of its
// subtree, and for no other node.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct CutPoolSet;
struct MipControl;
struct Problem;

// Adds the row sum values[k] x[indices[k]] (sense 'L', 'G' or 'E') rhs to the
// node LP as a local row of the node in process: the row goes through the
// thread's pool of the set into its shared pool (a row equal to one there
// shares its slot) and, unless the node already holds it, onto the node LP
// and the control record's local cut list. type is the cut-type code the
// row is counted and named under. 0, or the status of the first failing
// step (1001 on memory; the list then still names exactly the LP's local
// rows).
int mip_node_add_local_row(Environment *env, MipControl *control, Problem *node_lp, CutPoolSet *set, int32_t thread,
                           int32_t type, int32_t nnz, const int32_t *indices, const double *values, char sense,
                           double rhs);
