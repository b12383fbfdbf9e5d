// The transport library's entry and the root its remote environments carry.
#pragma once
#include "remote/ops.h"
#include "zarno.h"

// Opening a transport yields an environment, or a status code through the last argument, since the
// return value is taken by the pointer. Work then goes through the functions in remote_slots,
// which the environment's table root stands for. The root is an untyped pointer, so a signature
// changed here is not checked by the compiler against callers that reach the function through the
// table. Problems hang off an environment, while groups and running solves are carried as plain
// void handles that the compiler cannot tell apart.
extern "C" ZRVENVptr ZRVopenZARNOremote(const char *transport, int argc, const char **argv, int *status);

// The table root of every remote environment: 108 group-table words.
const void *remote_root();

// The implementations behind the root's slots (client.cpp).
namespace remote_slots {
// Takes the address of the caller's handle, as freeprob, group_close and async_free do, so the
// variable itself can be changed; the other functions get the environment by value.
int close(ZRVENVptr *env_p);
char *geterrorstring(ZRVENVptr env, int code, char *buffer);
// The four outputs share one type, so swapped arguments still compile; keep the order results,
// warning, error, log.
int getchannels(ZRVENVptr env, ZRVCHANNELptr *results, ZRVCHANNELptr *warning, ZRVCHANNELptr *error,
                ZRVCHANNELptr *log);
int msgstr(ZRVENVptr env, ZRVCHANNELptr channel, const char *text);
int addfuncdest(ZRVENVptr env, ZRVCHANNELptr channel, void *handle, ZRVMSGFUNC *fn);
int delfuncdest(ZRVENVptr env, ZRVCHANNELptr channel, void *handle, ZRVMSGFUNC *fn);
int setintparam(ZRVENVptr env, int n, int v);
// The value type picks the setter. Passing 5,000,000,000 to setintparam would narrow it to
// 705,032,704 in a 32-bit int, whereas this one holds it whole.
int setlongparam(ZRVENVptr env, int n, ZRVINT64 v);
int setdblparam(ZRVENVptr env, int n, double v);
int setstrparam(ZRVENVptr env, int n, const char *v);
int setdefaults(ZRVENVptr env);
int getintparam(ZRVENVptr env, int n, int *v);
int getlongparam(ZRVENVptr env, int n, ZRVINT64 *v);
int getdblparam(ZRVENVptr env, int n, double *v);
// Returns the problem itself, so an error code has to travel through status.
ZRVLPptr createprob(ZRVENVptr env, int *status, const char *name);
int freeprob(ZRVENVptr env, ZRVLPptr *lp_p);
int getnumrows(ZRVENVptr env, ZRVLPptr lp);
int getnumcols(ZRVENVptr env, ZRVLPptr lp);
int getstat(ZRVENVptr env, ZRVLPptr lp);
// This count and the next two are 64-bit; a value of 3,000,000,000 would not fit a 32-bit int at
// the caller.
ZRVINT64 getnodecnt(ZRVENVptr env, ZRVLPptr lp);
ZRVINT64 getnodeleftcnt(ZRVENVptr env, ZRVLPptr lp);
ZRVINT64 getmipitcnt(ZRVENVptr env, ZRVLPptr lp);
int delrows(ZRVENVptr env, ZRVLPptr lp, int b, int e);
int chgbds(ZRVENVptr env, ZRVLPptr lp, int n, int *ind, char *lu, double *bd);
// Nonzero counts and row starts are 64-bit but the indices are int, so beg and ind cannot share a
// buffer type.
int addrows(ZRVENVptr env, ZRVLPptr lp, int ccnt, int rcnt, ZRVINT64 nzcnt, double *rhs, char *sense,
            ZRVINT64 *beg, int *ind, double *val, char **colname, char **rowname);
int getdettime(ZRVENVptr env, double *v);
int getx(ZRVENVptr env, ZRVLPptr lp, double *x, int b, int e);
int getobjval(ZRVENVptr env, ZRVLPptr lp, double *v);
int getbestobjval(ZRVENVptr env, ZRVLPptr lp, double *v);
int getcutoff(ZRVENVptr env, ZRVLPptr lp, double *v);
int solninfo(ZRVENVptr env, ZRVLPptr lp, int *a, int *b, int *c, int *d);
int getrootticks(ZRVENVptr env, ZRVLPptr lp, double *ticks, double *seconds);
int mipopt(ZRVENVptr env, ZRVLPptr lp);
// Cuts and nonzeros have separate space and surplus arguments. Here the cut figures are int, while
// grabglobalinfo and grabnodes use 64-bit ones, so count variables cannot be shared between these
// calls.
int grabactivecuts(ZRVENVptr env, ZRVLPptr lp, int *cut_count, ZRVINT64 *nz_count, ZRVINT64 *begins, int *ind,
                   double *coef, char *senses, double *rhs, int cut_space, ZRVINT64 nz_space, int *cut_surplus,
                   ZRVINT64 *nz_surplus);
int addusercuts(ZRVENVptr env, ZRVLPptr lp, int rcnt, ZRVINT64 nzcnt, double *rhs, char *sense, ZRVINT64 *beg,
                int *ind, double *val, char **names);
int freeusercuts(ZRVENVptr env, ZRVLPptr lp);
int grabglobalinfo(ZRVENVptr env, ZRVLPptr lp, ZRVINT64 *bound_count, int *bound_ind, double *bound_val,
                   char *bound_type, ZRVINT64 bound_space, ZRVINT64 *bound_surplus, ZRVINT64 *cut_count,
                   char *cut_senses, double *cut_rhs, ZRVINT64 cut_space, ZRVINT64 *cut_surplus, ZRVINT64 *nz_count,
                   ZRVINT64 *cut_begins, int *cut_ind, double *cut_coef, ZRVINT64 nz_space, ZRVINT64 *nz_surplus);
int grabnodes(ZRVENVptr env, ZRVLPptr lp, ZRVINT64 *node_count, double *node_bounds, ZRVINT64 *bound_count,
              ZRVINT64 *node_bound_begins, int *bound_ind, double *bound_val, char *bound_type, ZRVINT64 bound_space,
              ZRVINT64 *bound_surplus, ZRVINT64 *cut_count, ZRVINT64 *node_cut_begins, double *cut_rhs,
              char *cut_sense, ZRVINT64 cut_space, ZRVINT64 *cut_surplus, ZRVINT64 *nz_count, ZRVINT64 *cut_ends,
              int *cut_ind, double *cut_coef, ZRVINT64 nz_space, ZRVINT64 *nz_surplus, ZRVINT64 max_nodes);
int group_open(void **group_p, int n, ZRVENVptr *envs);
int group_close(void **group_p);
int group_set_dbl(void *g, int n, double v);
int group_set_int(void *g, int n, int v);
int group_set_long(void *g, int n, ZRVINT64 v);
int group_load_image(void *g, const char *name, const void *bytes, ZRVINT64 n, int flag);
int group_set_objoffset(void *g, double v);
// The handle comes back through call_p and is what the other async functions and several solve
// functions take as call.
int async_mipopt(ZRVENVptr env, ZRVLPptr lp, void **call_p);
int async_free(void **call_p);
int async_interrupt(void *call);
// Lowers the horizon of a solve (raw ticks of its own, seconds since it
// began), running or not; a higher value leaves the horizon as it is.
int async_lower_horizon(void *call, ZRVINT64 ticks, double seconds);
int async_test(void *call, int *state);
int solve_resume(ZRVENVptr env, void *call, ZRVINT64 ticks, double seconds);
// Takes no call handle, unlike solve_resume, which gets a horizon together with the call it
// applies to.
int solve_set_horizon(ZRVENVptr env, ZRVINT64 ticks, double seconds);
int solve_set_objbound(ZRVENVptr env, void *call, double v);
int solve_progress(ZRVENVptr env, void *call, RemoteSolveProgress *rec);
int solve_finish(ZRVENVptr env, void *call);
}  // namespace remote_slots
