// Readers of the two network file formats: the free-form NET file (the
// network optimizer's own text form, sections of named nodes and arcs) and
// the line-oriented DIMACS minimum-cost-flow file (numbered nodes), and the
// read sequence that recognises which of the two a stream holds.
//
// Callers: the network file entry points of the file layer
// (fileio/netfile.cpp: ZRVNETreadcopyprob, ZRVENETreadcopyprob) and the
// problem-file reader for the types "NET" and "MIN" (fileio/rwutil.cpp), which
// copies the network into a problem afterwards. The writers of both formats
// live in the file layer (they share its number forms).
//
// Statuses: 0, a positive status the caller reports, or a negative one whose
// message the reader printed already (1537 with the line, 1435, 1563).
#pragma once
#include <cstdint>

#include "network/netprob.h"

struct Stream;

// Reads a NET file from the start of stream into the cleared network; *line
// (set to 1 by the caller) counts the lines read.
int net_read_net(Environment *env, NetworkProblem *net, Stream *stream, int64_t *line);
// Reads a DIMACS minimum-cost-flow file likewise.
int net_read_dimacs(Environment *env, NetworkProblem *net, Stream *stream, int64_t *line);
// The common read sequence on a stream open for reading at its start: clears
// the network, recognises the format by the first significant character,
// runs its reader, clears the network again after a failure, and names a
// nameless network after the file (the text after the last '/').
int net_read_stream(Environment *env, NetworkProblem *net, const char *filename, Stream *stream);
