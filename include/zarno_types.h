/* ZARNO callable optimization library: handle types, integer types and the
   function types of callbacks, shared by every width of the interface. */
#ifndef ZARNO_TYPES_H
#define ZARNO_TYPES_H

#include <stdint.h>

#define ZRVAPI
#define ZRVPUBLIC

/* 64-bit integers of the interface (long parameters, and the non-zero counts,
   sizes and counters of the wider widths). */
typedef int64_t ZRVINT64;

/* Opaque handles. */
typedef struct Environment *ZRVENVptr;
typedef struct Problem *ZRVLPptr;
typedef struct NetworkProblem *ZRVNETptr;
typedef struct Channel *ZRVCHANNELptr;
typedef struct Serializer *ZRVSERIALIZERptr;
typedef struct Deserializer *ZRVDESERIALIZERptr;
typedef struct IoDevice *ZRVIODEVICEptr;
/* Attach and detach hooks run on worker threads (set with ZRVEsetJNI). */
struct ThreadHooks;

/* Callback of the LP, network, tuning, informational and general MIP kinds:
   (environment, callback data, where-from code, user handle). */
typedef int ZRVCALLBACKFUNC(ZRVENVptr env, void *cbdata, int wherefrom, void *cbhandle);
/* Profiling callback: (environment, event code, user handle). */
typedef int ZRVPROFCALLBACKFUNC(ZRVENVptr env, int event, void *cbhandle);
/* Destination function of a message channel: (user handle, message text). */
typedef void ZRVMSGFUNC(void *handle, const char *message);
/* Terminate function polled by the termination check; nonzero stops the run. */
typedef int ZRVTERMINATEFUNC(ZRVENVptr env, void *handle);
/* Pause callback polled by the termination check; nonzero stops the run. */
typedef int ZRVPAUSECALLBACKFUNC(ZRVENVptr env, ZRVLPptr *lp_p, ZRVINT64 counter, void *handle);

/* Control callbacks of the branch-and-cut search. */
typedef int ZRVBRANCHCALLBACKFUNC(ZRVENVptr env, void *cbdata, int wherefrom, void *cbhandle,
                                  int type, int sos, int nodecnt, int bdcnt, const int *nodebeg,
                                  const int *indices, const char *lu, const double *bd,
                                  const double *nodeest, int *useraction);
typedef int ZRVNODECALLBACKFUNC(ZRVENVptr env, void *cbdata, int wherefrom, void *cbhandle,
                                int *nodeindex, int *useraction);
typedef int ZRVNODECALLBACKFUNC64(ZRVENVptr env, void *cbdata, int wherefrom, void *cbhandle,
                                  ZRVINT64 *nodeindex, int *useraction);
typedef int ZRVDELETENODECALLBACKFUNC(ZRVENVptr env, int wherefrom, void *cbhandle, int seqnum,
                                      void *handle);
typedef int ZRVDELETENODECALLBACKFUNC64(ZRVENVptr env, int wherefrom, void *cbhandle,
                                        ZRVINT64 seqnum, void *handle);
typedef int ZRVHEURISTICCALLBACKFUNC(ZRVENVptr env, void *cbdata, int wherefrom, void *cbhandle,
                                     double *objval, double *x, int *checkfeas, int *useraction);
typedef int ZRVINCUMBENTCALLBACKFUNC(ZRVENVptr env, void *cbdata, int wherefrom, void *cbhandle,
                                     double objval, double *x, int *isfeas, int *useraction);
typedef int ZRVSOLVECALLBACKFUNC(ZRVENVptr env, void *cbdata, int wherefrom, void *cbhandle,
                                 int *useraction);
typedef int ZRVCUTCALLBACKFUNC(ZRVENVptr env, void *cbdata, int wherefrom, void *cbhandle,
                               int *useraction);

#endif /* ZARNO_TYPES_H */
