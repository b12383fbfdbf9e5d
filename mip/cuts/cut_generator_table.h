// The generator table of the cut kernel: for each generator code the work
// family whose arrays it uses, the cut type its cuts are classified by, the
// tolerance rule the dispatcher applies and the function that runs it. One
// table serves dispatch and classification. Internal to mip/cuts (and its
// tests).
#pragma once
#include <cstdint>

#include "mip/run/cut_types.h"
#include "runtime/core.h"

struct CutRow;
struct CutKernelWork;
struct MipSolveRecord;

// Everything a dispatch hands to a generator, its tolerances translated:
// tol2 the generator's tolerance, limit the second tolerance of the
// rounding generators (their minimum fractionality).
struct CutGeneratorCall {
  Environment *env;
  MipSolveRecord *record;
  CutKernelWork *kernel;
  CutRow *base;
  const double *x;
  const double *rc;
  double param;
  double limit;
  double tol2;
  const int32_t *basis;
  const int32_t *aux;
  CutRow *cut;
  double *divisor;    // never null
  double *violation;  // never null
  TickCounter *ticks;
};

// Runs one generator: 0 with or without a cut, or its status.
using CutGeneratorRun = int (*)(const CutGeneratorCall &call);

// How the dispatcher translates the tolerance codes kCutTolDefault and
// kCutTolTight for a generator.
enum class CutToleranceRule : int32_t {
  Cover,     // tol2 0.1 / 0.01
  Rounding,  // limit 0.05 / 0.001, tol2 -0.001 / -1e-5; another tol: limit 0.05
  Flow,      // tol2 -0.001 / -1e-5
};

struct CutGeneratorEntry {
  int32_t code;
  int32_t family;  // CUT_FAMILY_* bit
  CutType type;    // the type of its cuts under kCutTypeClassify
  CutToleranceRule tolerance;
  CutGeneratorRun run;  // null: not built yet, no cut
};

// The entry of a code, null outside 0..kCutGeneratorCount-1.
const CutGeneratorEntry *cut_generator_entry(int32_t code);

// The tolerances a generator of the given rule receives for tol (exact
// comparisons with the two codes; any other value passes unchanged).
void cut_generator_tolerances(CutToleranceRule rule, double tol, double *limit, double *tol2);

// Test seam: replaces the function of a code's entry and returns the one it
// replaced (null outside 0..kCutGeneratorCount-1, nothing replaced). Not for
// use while any kernel runs.
CutGeneratorRun cut_generator_replace(int32_t code, CutGeneratorRun run);
