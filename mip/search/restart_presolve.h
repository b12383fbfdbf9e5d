// The driver's new presolve between two runs of one MIP solve: after a
// restart of the tree search, or when the root's repeat test asks for it.
// The incumbent of the problem just searched is carried to the user's
// problem, its statistics taken over, and the user's problem prepared and
// presolved again (presolve_mip_prepare) with everything the runs learned;
// the driver then runs on the new reduced problem.
//
// Installed as MipDriverHooks::represolve when the library loads.
#pragma once

struct MipDriverRun;
struct Problem;

// *reduced receives the new reduced problem, or null when the preparation
// failed or left none (the driver then ends on the user's problem). 0, a
// presolve proof (1101, 1117, 1118) or the status of the failing step.
int mip_restart_represolve(MipDriverRun *run, Problem **reduced);
