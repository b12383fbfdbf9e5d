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
/* The state of a running sifting iteration, handed to a pricing routine. */
typedef struct SiftState *ZRVSIFTptr;
/* A serializer turns values into one growing byte buffer, a deserializer
   reads them back in the same order. Every value is written most significant
   byte first, without tags, gaps or counts. The host calls the operations
   through the members, passing the record itself first: add operations answer
   0, or 1001 when the buffer cannot grow (nothing of the value is written);
   get operations answer 0, or 1003 when fewer bytes are left than the value
   needs (nothing is read). For n <= 0 the array operations do nothing. */
struct Serializer {
  int (*add_char)(struct Serializer *s, char v);
  int (*add_short)(struct Serializer *s, short v);
  int (*add_int)(struct Serializer *s, int v);
  int (*add_long)(struct Serializer *s, ZRVINT64 v);
  int (*add_float)(struct Serializer *s, float v);
  int (*add_double)(struct Serializer *s, double v);
  int (*add_chars)(struct Serializer *s, ZRVINT64 n, const char *v);
  int (*add_shorts)(struct Serializer *s, ZRVINT64 n, const short *v);
  int (*add_ints)(struct Serializer *s, ZRVINT64 n, const int *v);
  int (*add_longs)(struct Serializer *s, ZRVINT64 n, const ZRVINT64 *v);
  int (*add_floats)(struct Serializer *s, ZRVINT64 n, const float *v);
  int (*add_doubles)(struct Serializer *s, ZRVINT64 n, const double *v);
  unsigned char *buffer; /* the bytes written, NULL before the first */
  ZRVINT64 length;       /* bytes written */
  ZRVINT64 capacity;     /* bytes the buffer holds */
};
struct Deserializer {
  int (*get_char)(struct Deserializer *d, char *out);
  int (*get_short)(struct Deserializer *d, short *out);
  int (*get_int)(struct Deserializer *d, int *out);
  int (*get_long)(struct Deserializer *d, ZRVINT64 *out);
  int (*get_float)(struct Deserializer *d, float *out);
  int (*get_double)(struct Deserializer *d, double *out);
  int (*get_chars)(struct Deserializer *d, ZRVINT64 n, char *out);
  int (*get_shorts)(struct Deserializer *d, ZRVINT64 n, short *out);
  int (*get_ints)(struct Deserializer *d, ZRVINT64 n, int *out);
  int (*get_longs)(struct Deserializer *d, ZRVINT64 n, ZRVINT64 *out);
  int (*get_floats)(struct Deserializer *d, ZRVINT64 n, float *out);
  int (*get_doubles)(struct Deserializer *d, ZRVINT64 n, double *out);
  const unsigned char *buffer; /* the caller's bytes, never copied or freed */
  ZRVINT64 position;           /* offset of the next byte to read */
  ZRVINT64 size;               /* bytes in the buffer */
};

/* Progress of a MIP optimization running in another thread, filled by
   ZRVEgetasyncmipprogress: nodes processed, the number of progress reports,
   the root's ticks and value, open nodes, incumbent and best bound (in
   minimisation form: the objective times the problem's sense, so that
   smaller is better; 1e75 and -1e75 when none), a member left unchanged, and
   the number of values copied into the caller's array x (the incumbent, when
   one exists and the caller asked for it). */
struct AsyncMipProgress {
  ZRVINT64 nodes;
  int32_t count;
  int32_t root_ticks;
  double root_value;
  ZRVINT64 nodes_left;
  double incumbent;
  double best_bound;
  ZRVINT64 reserved;
  ZRVINT64 x_copied;
  double *x;
};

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
