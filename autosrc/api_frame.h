// The frame shared by every exported function: the dispatch root (its shape
// is the runtime's, runtime/dispatch.h), handle acceptance, the environment
// check of the implementations, the status report and the report of an
// unsupported operation.
#pragma once
#include <cstdint>
#include <functional>

#include "runtime/core.h"
#include "runtime/dispatch.h"

#define ZRV_EXPORT __attribute__((visibility("default")))

// The root every local environment carries (api_root hands it out).
extern const ApiDispatchRoot api_static_root;

// The owning environment of a channel (its first word).
Environment *api_channel_env(const void *channel);

// The problem a query reads: a fixed problem's sub-problem, or a status (the
// environment check's, or 1009 for no valid problem). Informational
// callbacks may run the queries that tolerate them.
int api_query_entry(Environment *env, Problem *lp, Problem **use, bool tolerate_info);

// Step 1 of every implementation: the working environment of a handle whose
// magic words are in place, otherwise NULL.
Environment *api_accept_handle(const Environment *handle);

// The environment check: 1002 for no complete environment, 1804 while an
// informational callback runs on the environment or an ancestor (accepted
// when accept_info is set), 1806 for a problem of another environment.
int api_env_check(Environment *env, const Problem *lp, int accept_info);

// The refusal of an operation that changes or frees a problem or an
// environment, or starts an optimization, when the calling thread runs a
// callback of an optimization on the handle's environment tree: 1804
// (printed when report is set), else 0. The exported functions of the table
// rows flagged "refused-in-callback" ask it before anything else.
int api_refused_in_callback(const Environment *handle, int report);

// Final step of an implementation: 0 unchanged, a positive status printed
// on the error channel and returned, a negative one returned positive.
int api_report(Environment *env, int status);

// Prints the error line of code through the plain-width main table of the
// environment's own root (slots 99, 80 and 170); nothing when one is empty.
void err_report_through_api_table(Environment *env, int code);

// The error line of a code formatted without an environment (1..99999),
// or NULL.
char *api_errstr_without_env(int code, char *buffer);

// Final report of a query with a surplus: 1207 after a call with no space is
// the answer to a size question and is not printed.
int api_report_sized(Environment *env, int status, int64_t space);

// The plain width of a column-data query (a count, column starts, a
// surplus): wide runs the core with 64-bit count, starts and surplus (null
// where the caller's are), which start as the caller's values and are
// narrowed back into them, clamped; after a call that answered 0 or 1207 a
// value beyond an int answers 1810 (a surplus beyond it leaves the count and
// starts unstored). n is the number of starts. The status comes back
// unreported.
int api_column_data_narrow(int64_t n, int *nzcnt, int *beg, int *surplus,
                           const std::function<int(int64_t *wnz, int64_t *wbeg, int64_t *wsur)> &wide);

// Rule N: names leave the library in the interface encoding. fill runs the
// core into internal UTF-8 buffers sized for the caller's (a character may
// grow to four bytes); the conversion then writes the caller's buffer and the
// surplus in the interface encoding. The status comes back unreported.
int api_name_out(Environment *env, char *buf, int64_t size, int64_t *surplus,
                 const std::function<int(char *ibuf, int64_t isize, int64_t *isurplus)> &fill);
// The same for names begin..end (n of them) into a store with one pointer per
// name.
int api_names_out(Environment *env, char **names, char *store, int64_t size, int64_t *surplus, int64_t n,
                  const std::function<int(char **inames, char *istore, int64_t isize, int64_t *isurplus)> &fill);
// The same for a core that tells the exact UTF-8 size first: fill is asked
// with no space (it answers 1207 and minus the size needed in *isurplus),
// then run into buffers of that size. A size question (0 or 1207 from the
// first call without names) ends there, *surplus being the caller's space.
int api_names_out_sized(Environment *env, char **names, char *store, int64_t size, int64_t *surplus, int64_t n,
                        const std::function<int(char **inames, char *istore, int64_t isize, int64_t *isurplus)> &fill);
// The plain width's surplus: the 64-bit one narrowed into the caller's int;
// 1810 (reported) when it does not fit, else the status given.
int api_narrow_surplus(Environment *env, int status, int64_t wide, int *surplus);
