// Network files on the file layer: the NET and DIMACS writers, the entry
// points that open files, memory buffers and devices for the network readers
// (network/netfile.h) and writers, the network basis file, and the file of
// the network embedded in an LP.
//
// Callers: the exported ZRVNET file functions and their extension forms
// (autosrc/api_netfile.cpp), ZRVembwrite and ZRVEembwritedev, and the
// problem-file reader for the types "NET" and "MIN".
//
// Statuses: 0, a positive status for the caller to report, or a negative
// one whose message was printed here (1422 with the file name).
#pragma once
#include <cstdint>

#include "network/netprob.h"

struct Channel;
struct Stream;
struct IoDevice;

// Bodies of the two formats, every line after the encoding line, written
// with msg_printf on the channel. The NET body gives an unnamed network
// default names for the duration of the call.
int net_write_net_body(Environment *env, NetworkProblem *net, Channel *channel);
int net_write_dimacs_body(Environment *env, NetworkProblem *net, Channel *channel);

// Writes the network in the format the type names ("MIN" DIMACS, "NET" NET,
// any other type through the LP form and the problem-file writers); without
// a type the file name's extension decides. The device form writes on the
// device (1004 without one) and takes the file name for the type and the
// messages only.
int net_write(Environment *env, NetworkProblem *net, const char *filename, const char *filetype);
int net_write_dev(Environment *env, NetworkProblem *net, const char *filename, IoDevice *device,
                  const char *filetype);

// Reads a NET or DIMACS file (recognised by its content) into the network;
// after a failure the network is empty. The memory form reads length bytes
// of buffer and needs a file name (1004), used for messages and the default
// problem name.
int net_readcopyprob(Environment *env, NetworkProblem *net, const char *filename);
int net_readcopyprob_mem(Environment *env, NetworkProblem *net, const char *filename, const char *buffer,
                         int64_t length);

// The network basis file: tree arcs paired with non-basic nodes (XL), arcs
// at their upper bound (UL). 1262 without a basis, 1421 without a file name.
int net_basis_write(Environment *env, NetworkProblem *net, const char *filename);
int net_basis_write_dev(Environment *env, NetworkProblem *net, const char *filename, IoDevice *device);
// Reads a basis file and installs it as the network's starting basis (state
// 1); a failed read leaves the statuses as they were.
int net_readcopybase(Environment *env, NetworkProblem *net, const char *filename);
int net_readcopybase_mem(Environment *env, NetworkProblem *net, const char *filename, const char *buffer,
                         int64_t length);

// The network embedded in the (presolved) LP, extracted without names and
// written in MPS form. 1017/1018/1031 for MIPs, quadratic objectives and
// quadratic constraints, 1103 when presolve left no reduced problem.
int net_embwrite(Environment *env, Problem *lp, const char *filename);
int net_embwrite_dev(Environment *env, Problem *lp, const char *filename, IoDevice *device);
