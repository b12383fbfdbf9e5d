// Model files and the problem object: reading a file into a problem through
// the whole-model copy, and writing a problem's model (the cores behind the
// exported read and write functions).
#pragma once
#include <cstdint>

#include "fileio/lpwrite.h"
#include "fileio/readmodel.h"
#include "qp/qprw.h"
#include "zarno_types.h"

// The dispatch's copy of a read model into a problem. 0 or a status
// (negative when already printed).
int rw_copy_model(Environment *env, Problem *lp, ReadModel *m);
// After a successful read: the hidden perturbation and permutation settings.
int rw_after_read(Environment *env, Problem *lp);

// View of a problem's model for the writers. Scaled data is unscaled into
// scratch arrays owned by the holder, which also owns the row stores made
// from the user cuts, lazy constraints and indicator constraints.
struct ProblemView {
  ModelView v;
  double *scratch[6];
  FileRowSet *extra[3];
  QpColumnsView q;  // the quadratic objective in user values
};
int modelview_from_problem(Environment *env, Problem *lp, ProblemView *pv);
void problemview_free(ProblemView *pv);

int rw_readcopyprob(Environment *env, ZRVLPptr lp, const char *filename, const char *filetype);
int rw_readcopyprob_dev(Environment *env, ZRVLPptr lp, const char *file_name, const void *buffer, ZRVINT64 length,
                        const char *file_type);
int rw_writeprob(Environment *env, ZRVLPptr lp, const char *filename, const char *filetype);
int rw_writeprob_dev(Environment *env, ZRVLPptr lp, const char *file_name, ZRVIODEVICEptr device,
                     const char *file_type);
int lpfile_lpwrite(Environment *env, ZRVLPptr lp, const char *filename);
// The stored conflict of the refiner as an LP file (1719 without one).
int refine_write_conflict_lp(Environment *env, Problem *lp, const char *filename);
int refine_write_conflict_lp_dev(Environment *env, Problem *lp, const char *name, ZRVIODEVICEptr device);
int lpfile_lprewrite(Environment *env, ZRVLPptr lp, const char *filename);
int mps_mpswrite(Environment *env, ZRVLPptr lp, const char *filename);
int mps_mpsrewrite(Environment *env, ZRVLPptr lp, const char *filename);
int mps_dualwrite(Environment *env, ZRVLPptr lp, const char *filename, double *objective_shift);
int mps_dualwrite_dev(Environment *env, ZRVLPptr lp, const char *file_name, ZRVIODEVICEptr device,
                      double *objective_shift);
