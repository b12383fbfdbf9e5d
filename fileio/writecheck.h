// Checks of a model view before a writer writes it. A problem stored without
// data checks may hold values and letters no model file can express (NaN,
// an infinite coefficient, right-hand side or range, a lower bound of
// +infinity, an upper bound of -infinity, unknown sense, type or SOS
// letters); written, they would read back as a different model or not at
// all. The writers call these checks before they open their output, so a
// refused model leaves no file behind and an existing file untouched.
// Called by the LP, MPS and dual MPS writers and their dispatch (rwutil).
#pragma once
#include "fileio/modelview.h"
#include "runtime/core.h"

// 0 when every value and letter the LP and MPS writers write can be
// expressed; else the first offending entry is reported as one message
// naming it (1650 for a number, 1215 a sense, 3021 a column type, 3009 an
// SOS type) and its code is returned negated. Without whole_model only the
// linear program is checked (rows, columns, matrix, objective, bounds), not
// the objective constant, column types, SOS, user cuts, lazy constraints
// and indicator rows.
int modelview_check_writable(Environment *env, const ModelView *v, bool whole_model);

// The LP format states an indicator constraint as "column = value arrow
// row": a constraint without an indicator column has no such form. 0, or
// 1811 reported for the first such constraint (returned negated).
int modelview_check_lp_indicators(Environment *env, const ModelView *v);

// Start of a whole-model writer: the options it runs with (the defaults when
// none are given) and the writability check, unless the caller checked the
// view already. 0 or the check's status.
template <class Options>
int writer_begin(Environment *env, const ModelView *v, const Options *&opt, const Options &defaults) {
  if (!opt) opt = &defaults;
  return opt->checked ? 0 : modelview_check_writable(env, v, true);
}

// Helpers of the dual writer's own check (mps_check_dual_view): the name of
// entry i of a name array, or the default name letter + (i + 1) in buf (32
// bytes) when there are no names; a non-finite number reported as 1650 with
// the entry named by detail ("<detail> is NaN").
const char *writecheck_name(char *const *names, int64_t i, char letter, char *buf);
int writecheck_report_number(Environment *env, double x, const char *detail);
