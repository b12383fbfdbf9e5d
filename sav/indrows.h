// Indicator constraints as the model files carry them: one row set with,
// per row, the indicator column (-1: none) and the signed kind (1 "->",
// 2 "<-", 3 "<->"; negative when the constraint is complemented, that is
// active when the indicator column is 0).
//
// Callers: the read dispatch's copy of a read model (LP, MPS and the older
// binary layout), the writers' view of a problem (LP, MPS) and the binary
// problem files (sav/savread.cpp, sav/savwrite.cpp). The rows are taken from
// and added to the problem's general-constraint store.
#pragma once
#include <cstdint>

#include "runtime/core.h"
#include "sav/rowset.h"

struct IndicatorData;
struct Problem;

// Default-name letter of indicator constraints, and their general-constraint kind.
constexpr int INDROWS_LETTER = 'i';
constexpr int32_t INDROWS_KIND = 6;

// The problem's indicator constraints as a new row set (*out null when it has
// none): those of its general-constraint store when it holds any, else those
// of its single-column indicator record, each a row of one coefficient 1.0 on
// its target column with the record's state (1 or -1) as kind. The set is
// named only when the constraints carry names. 0, 1001, 1811 when the
// constraints the problem counts cannot all be read, or the status of the
// query.
int indrows_from_problem(Environment *env, Problem *lp, FileRowSet **out);

// The single-column indicator record as such rows (*out null when it has no
// entries): each entry a row of one coefficient 1.0 on its target column,
// its state (1, or -1 when active at 0) as the signed kind, named when the
// record is. 0 or 1001.
int indrows_from_record(const IndicatorData *record, FileRowSet **out);

// What adding the rows to a problem of ncols columns would refuse, found
// before the problem is touched: 1811 without an owner of indicator
// constraints in the build, a column or indicator column out of range
// (-1201 after its message), and with the data check on a NaN or huge
// coefficient (-1225, -1233) or a column twice in a row (1222). A null set
// passes.
int indrows_check(Environment *env, const FileRowSet *rows, int32_t ncols);

// Adds every row as an indicator constraint, in order: its indicator column,
// complemented when its kind is negative, its linear part, sense and
// right-hand side, the kind's magnitude as type and its name when the set is
// named. The first failure ends the adding and is returned; a null set adds
// nothing.
int indrows_add(Environment *env, Problem *lp, const FileRowSet *rows);
