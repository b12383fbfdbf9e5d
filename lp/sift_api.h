// The exported view of a running sifting iteration, for a pricing routine
// (lp/sift.h): sizes and phase, the objective, primal values, duals,
// slacks and reduced costs in terms of the sifted problem's columns and rows,
// and the three actions of a pricing routine (add columns to the work LP,
// remove columns from it, choose the LP method of the next work LP solve).
// Plain width only, outside the dispatch tables; the public header declares
// them from the operation table with the opaque state handle ZRVSIFTptr.
//
// Callers: the built-in pricing (lp/sift_price.cpp) and host pricing
// routines.
#pragma once
#include "lp/sift.h"

extern "C" {
int ZRVsiftgetnumrows(Environment *env, SiftState *state);
int ZRVsiftgetnumcols(Environment *env, SiftState *state);
int ZRVsiftgetphase(Environment *env, SiftState *state);
int ZRVsiftgetobjval(Environment *env, SiftState *state, double *objval);
int ZRVsiftgetx(Environment *env, SiftState *state, double *x, int begin, int end);
int ZRVsiftgetdj(Environment *env, SiftState *state, double *dj, int begin, int end);
int ZRVsiftgetpi(Environment *env, SiftState *state, double *pi, int begin, int end);
int ZRVsiftgetslack(Environment *env, SiftState *state, double *slack, int begin, int end);
int ZRVsiftaddcols(Environment *env, SiftState *state, int *indices, int count);
int ZRVsiftdelcols(Environment *env, SiftState *state, int *indices, int count);
int ZRVsiftsetmethod(Environment *env, SiftState *state, int method);
}
