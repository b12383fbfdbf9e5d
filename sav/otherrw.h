// Perturbed-problem files: a SAV file of the problem after a small random
// change — a primal perturbation moves right-hand sides and upper bounds, a
// dual perturbation moves objective coefficients. The problem carries the
// change only while the file is written and gets its own values back; the
// environment's random generator is reset to its seed for the draws, so the
// same problem, seed and size give the same file, and the generator's state
// is restored afterwards.
//
// Callers: the exported perturbed writers (file and device forms, entries
// declared in sav/sav.h), which check the problem and hand over the fixed
// sub-problem of a problem of a fixed type.
#pragma once
#include <cstdint>

#include "runtime/core.h"

struct Problem;
struct IoDevice;

// Writes the perturbed problem to the named file, or onto the device when
// one is given (the name then only chooses the compression). eps is the size
// of the perturbation. 0, 1001 when the saved copies cannot be made, or the
// status of the pending-change flush or of the SAV write.
int sav_write_primal_perturbed(Environment *env, Problem *lp, const char *filename, double eps);
int sav_write_dual_perturbed(Environment *env, Problem *lp, const char *filename, double eps);
int sav_write_primal_perturbed_dev(Environment *env, Problem *lp, const char *filename, IoDevice *device,
                                   double eps);
int sav_write_dual_perturbed_dev(Environment *env, Problem *lp, const char *filename, IoDevice *device, double eps);

// The perturbations alone, in place on the problem's stored data, drawing
// from the environment's generator as it stands (y: m entries of scratch for
// the dual one).
void sav_perturb_primal(Environment *env, Problem *lp, double eps);
void sav_perturb_dual(Environment *env, Problem *lp, double eps, double *y);
