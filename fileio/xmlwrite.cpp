// XML solution and MIP-start writers: the file's exact bytes, the writing
// levels and the header and quality attributes of each kind of solution.
#include "fileio/xmlwrite.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "fileio/filemsg.h"
#include "fileio/writecheck.h"
#include "model/edit.h"
#include "mip/data/start_file_ops.h"
#include "mip/ext/ind_queries.h"
#include "mip/search/progress_queries.h"
#include "mip/search/node_log.h"
#include "model/mipparts.h"
#include "presolve/working/derived_vectors.h"
#include "qp/qcstore.h"
#include "runtime/filename.h"
#include "runtime/params.h"
#include "runtime/stream.h"
#include "solution/pending.h"
#include "solution/poolops.h"
#include "solution/quality.h"
#include "solution/query.h"
#include "solution/soln.h"

namespace {

constexpr char XML_DECLARATION[] = "<?xml version = \"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr char SOLUTION_VERSION[] = "1.2";
// Values at or below this magnitude count as zero at the non-zero levels.
constexpr double XMLSOL_ZERO = 2.220446049250313e-16;

// Scratch array on the project allocator, freed on every path.
template <class T> struct Scratch {
  // Stays null when n is zero or negative and when the allocation fails. A caller that needs the
  // array must therefore test p before use, while one that asks for no elements may carry on.
  T *p = nullptr;
  explicit Scratch(int64_t n) {
    if (n > 0) p = static_cast<T *>(mem_alloc(uint64_t(n) * sizeof(T)));
  }
  // A copy would hold the same pointer, and both destructors would then free the one block, so
  // copying is ruled out.
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  ~Scratch() { mem_free(&p); }
};

// ---------------------------------------------------------------------------
// Bytes of the file.

void put(XmlSolWriter *w, const char *text) { io_puts(text, w->stream); }

// Takes the blanks from the tail of one fixed string. A depth of 5 starts at blanks + 27 and so
// prints 5 of them. A depth of 40 needs two rounds, one of 32 from the start of the string and one
// of 8 from blanks + 24. A depth of zero or less prints nothing.
void indent(XmlSolWriter *w, int depth) {
  static const char blanks[] = "                                ";
  while (depth > 0) {
    int n = depth < 32 ? depth : 32;
    put(w, blanks + 32 - n);
    depth -= n;
  }
}

// Start tag of a container: its own line, one level deeper afterwards.
void open_container(XmlSolWriter *w, const char *name, bool versioned) {
  indent(w, w->depth);
  put(w, "<");
  put(w, name);
  if (versioned) {
    put(w, " version=\"");
    put(w, SOLUTION_VERSION);
    put(w, "\"");
  }
  put(w, ">\n");
  w->depth++;
}

// Lowers the depth before indenting, so that the end tag lines up with the start tag written by
// open_container. Each call must pair with one open_container of the same name. The name is not
// remembered anywhere, so a mismatch would go straight into the file.
void close_container(XmlSolWriter *w, const char *name) {
  w->depth--;
  indent(w, w->depth);
  put(w, "</");
  put(w, name);
  put(w, ">\n");
}

// Element with attributes on its own lines (header, quality) or on one line
// (constraint, variable).
void open_element(XmlSolWriter *w, const char *name, bool multiline) {
  indent(w, w->depth);
  put(w, "<");
  put(w, name);
  // The extra level holds only while the attributes are written. For a header directly under the
  // root, the tag is indented by 1 blank. Its attribute lines then get 2 blanks from indent and 1
  // more from attr_name, which puts the names in the fourth column.
  if (multiline) w->depth++;
}

// The multiline flag must be the one given to open_element. With a different one the depth would
// be off by one for the rest of the file.
void end_element(XmlSolWriter *w, bool multiline) {
  put(w, "/>\n");
  if (multiline) w->depth--;
}

// The attribute's leading text: a new line for the multi-line elements.
void attr_name(XmlSolWriter *w, const char *name, bool multiline) {
  if (multiline) {
    put(w, "\n");
    indent(w, w->depth);
  }
  // This blank is written in both layouts. On a single line it is what separates one attribute
  // from the next.
  put(w, " ");
  put(w, name);
  put(w, "=\"");
}

void attr_str(XmlSolWriter *w, const char *name, const char *value, bool multiline) {
  attr_name(w, name, multiline);
  // The escaped text lives in the writer's one shared buffer and is overwritten by the next
  // attr_str, so it has to be put out at once. A null value becomes an empty attribute rather than
  // a missing one.
  put(w, xmlsol_escape(value ? value : "", w->escape));
  put(w, "\"");
}

void attr_int(XmlSolWriter *w, const char *name, int64_t value, bool multiline) {
  // The longest 64-bit value takes 20 characters with its sign, so it fits here with its
  // terminator.
  char num[32];
  snprintf(num, sizeof num, "%" PRId64, value);
  attr_name(w, name, multiline);
  put(w, num);
  put(w, "\"");
}

// Numbers go through the shared formatter: 17 significant digits, Infinity
// and NaN spelled out (the stream then keeps 1650 as its first error).
void attr_dbl(XmlSolWriter *w, const char *name, double value, bool multiline) {
  attr_name(w, name, multiline);
  io_put_double(w->stream, ".17g", value);
  put(w, "\"");
}

// Decodes one UTF-8 character at s; its length, or 0 for bytes that do not
// form one (stray continuation, overlong or truncated sequence, surrogate,
// beyond U+10FFFF).
int utf8_char_length(const unsigned char *s) {
  unsigned c = s[0];
  int n;
  unsigned v;
  if (c < 0x80) return 1;
  // The lead byte fixes the length and gives the top bits of the code point. C0 and C1 are left
  // out because they could only start overlong two-byte forms, and F5 and above because they would
  // lie beyond U+10FFFF. For the bytes C3 A9, n is 2 and v starts as 3.
  if (c >= 0xC2 && c <= 0xDF) n = 2, v = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, v = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, v = c & 0x07;
  else return 0;
  // Each following byte adds six bits: for C3 A9, v becomes (3 << 6) | 0x29 = 0xE9. The
  // terminating zero is not a continuation byte, so a sequence cut off by the end of the string
  // returns here and nothing past the terminator is read.
  for (int k = 1; k < n; ++k) {
    if ((s[k] & 0xC0) != 0x80) return 0;
    v = (v << 6) | (s[k] & 0x3F);
  }
  // Rejects what has the right shape but a forbidden value. E0 80 80 decodes to 0, which is too
  // small for three bytes. ED A0 80 decodes to the surrogate D800, and F4 90 80 80 to 110000,
  // which is past the last code point.
  if ((n == 3 && v < 0x800) || (n == 4 && (v < 0x10000 || v > 0x10FFFF)) || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  return n;
}

// ---------------------------------------------------------------------------
// What is written.

const char *type_text(int type) {
  switch (type) {
    case SOLN_TYPE_BASIC: return "basic";
    case SOLN_TYPE_NONBASIC: return "nonbasic";
    case SOLN_TYPE_PRIMAL: return "primal";
    default: return "unknown";
  }
}

const char *method_text(int method) {
  switch (method) {
    case 1: return "primal";
    case 2: return "dual";
    case 4: return "barrier";
    case SOLN_METHOD_MIP: return "mip";
    default: return "unknown";
  }
}

// The null answer for other numbers is relied upon: write_entry then leaves the status attribute
// out. Callers without a basis status pass -1 for this purpose.
const char *status_code(int st) {
  switch (st) {
    case 0: return "LL";
    case 1: return "BS";
    case 2: return "UL";
    case 3: return "SB";
    default: return nullptr;
  }
}

// The parameter counts only when it can be read and lies in 1 to 4. A 0, a 7 or a failed read
// gives the caller's automatic level, which is everything for solutions and the discrete columns
// for MIP starts.
int effective_level(Environment *env, int automatic) {
  int32_t level = 0;
  if (param_get_int(env, ZRV_PARAM_WRITELEVEL, &level) != 0 || level <= 0 || level > 4) level = automatic;
  return level;
}

bool discrete_level(int level) { return level == XMLSOL_LEVEL_DISCRETE || level == XMLSOL_LEVEL_NONZERO_DISCRETE; }
bool nonzero_level(int level) { return level == XMLSOL_LEVEL_NONZERO || level == XMLSOL_LEVEL_NONZERO_DISCRETE; }

// The column types the discrete levels filter by: continuous members of an
// SOS count as discrete. NULL in *out when the problem has no types (or the
// level needs none); 0 or 1001.
int discrete_types(Environment *env, const Problem *lp, int level, char **out) {
  *out = nullptr;
  const LpData *d = lp->data;
  // A null *out with status 0 means that no filtering by type is possible or wanted. Callers that
  // must tell the two apart test discrete_level and ctype themselves.
  if (!discrete_level(level) || !d->ctype || d->ncols <= 0) return 0;
  char *t = static_cast<char *>(mem_alloc(uint64_t(d->ncols)));
  if (!t) return ZRVERR_NO_MEMORY;
  memcpy(t, d->ctype, size_t(d->ncols));
  // The marking changes the array, so it is done on the copy and the problem's own types stay as
  // they are. The caller owns the copy and releases it with mem_free.
  if (d->sos) mipdata_mark_sos_columns(t, d->sos, lp_ticks(env));
  *out = t;
  return 0;
}

// Calls f(column, value) for each entry of a start that its file holds at
// the given level, in the start's order, until f answers non-zero (that
// answer is returned). types: from discrete_types.
template <class F>
int for_written_entries(const Problem *lp, const XmlMipStartView *start, int level, const char *types, F &&f) {
  const LpData *d = lp->data;
  // Without column types no column is discrete, so a discrete level has no entries at all. Without
  // this test, the null types array would let every column through.
  if (discrete_level(level) && !d->ctype) return 0;
  for (int64_t k = 0; k < start->count; ++k) {
    const int32_t j = start->columns[k];
    const double v = start->values[k];
    // Entries whose column is outside the problem are passed over. This has to come before
    // types[j] is read, since types has exactly ncols elements.
    if (j < 0 || j >= d->ncols) continue;
    if (types && types[j] == 'C') continue;
    // Written as a negated comparison so that NaN is dropped along with the tiny values, as any
    // comparison with NaN is false. An infinite value passes the test and reaches f.
    if (nonzero_level(level) && !(std::fabs(v) > XMLSOL_ZERO)) continue;
    if (int st = f(j, v)) return st;
  }
  return 0;
}

// Everything the sections need about the solution being written.
struct SolutionSide {
  int index;          // -1 the problem's own solution, else a pool member
  const double *x;    // the vector written instead of the stored solution
  int type;           // solution type of the header
  bool values_only;   // a vector or a pool member: no statuses, duals or reduced costs
  bool at_hand;
  int method, status, pfeas, dfeas;
  double objective;
};

int read_side(Environment *env, Problem *lp, const double *given, int index, SolutionSide *s) {
  // Everything not set below stays zero, including at_hand. That is the case for a vector given
  // for a continuous problem: its header carries no objective value.
  memset(s, 0, sizeof *s);
  s->index = index;
  s->x = given;
  bool mip = lp_is_mip(lp);
  if (!given && index < 0) {
    int st = soln_info(env, lp, &s->method, &s->type, &s->pfeas, &s->dfeas);
    if (st) return st;
    // A problem without a solution type is not an error here. at_hand stays false and the status
    // and objective are not asked for.
    if (s->type != SOLN_TYPE_NONE) {
      st = soln_solution(env, lp, &s->status, &s->objective, nullptr, nullptr, nullptr, nullptr);
      if (st) return st;
      s->at_hand = true;
    }
  } else if (mip && (index >= 0 || given)) {
    if (index >= 0) {
      int st = pool_member_objval(env, lp, index, &s->objective);
      if (st) return st;
    } else {
      // A bare vector has no stored objective, so the value is worked out from the vector itself.
      s->objective = presolve_objval_from_x(lp, given, lp_ticks(env));
    }
    s->status = 127;  // integer feasible solution
    s->type = SOLN_TYPE_PRIMAL;
    s->method = SOLN_METHOD_MIP;
    s->at_hand = true;
  }
  // This flag makes section_type answer SOLN_TYPE_NONE even though the header type of a MIP vector
  // or pool member is primal. The sections then ask for neither duals nor a basis, which belong to
  // the stored solution and not to these values.
  s->values_only = given || index >= 0;
  return 0;
}

// Solution type of the constraint and variable sections.
int section_type(const SolutionSide *s) { return s->values_only ? SOLN_TYPE_NONE : s->type; }

bool has_duals(const SolutionSide *s) {
  return section_type(s) == SOLN_TYPE_BASIC || section_type(s) == SOLN_TYPE_NONBASIC;
}

int write_header(Environment *env, Problem *lp, int level, const SolutionSide *s, bool counts, XmlSolWriter *w) {
  const bool ml = true;
  const bool mip = lp_is_mip(lp);
  open_element(w, "header", ml);
  attr_str(w, "problemName", lp->data->name, ml);
  // The name and index are written for MIPs only. An index of -1 gets the name "incumbent" if
  // there is an incumbent. Otherwise the name stays null, which attr_str writes as an empty
  // attribute.
  if (mip && s->at_hand) {
    const char *name = s->index >= 0 ? pool_member_name(env, lp, s->index) : nullptr;
    if (s->index < 0 && mipdata_has_incumbent(lp)) name = "incumbent";
    attr_str(w, "solutionName", name, ml);
    attr_int(w, "solutionIndex", s->index < 0 ? -1 : s->index, ml);
  }
  if (s->at_hand) attr_dbl(w, "objectiveValue", s->objective, ml);
  const int type = s->type;
  attr_int(w, "solutionTypeValue", type, ml);
  attr_str(w, "solutionTypeString", type_text(type), ml);
  attr_int(w, "solutionStatusValue", s->status, ml);
  char text[QUERY_STATSTRING_SIZE];
  query_get_statstring(env, s->status, text);
  attr_str(w, "solutionStatusString", text, ml);
  attr_str(w, "solutionMethodString", method_text(s->method), ml);
  attr_int(w, "primalFeasible", s->pfeas, ml);
  attr_int(w, "dualFeasible", s->dfeas, ml);
  // The node and iteration counts belong to the search behind the problem's own solution, so a
  // vector or a pool member does not get them. The caller can also turn them off through counts,
  // as xmlsol_write_stream does.
  if (mip && s->index < 0 && !s->x && s->at_hand && counts) {
    attr_int(w, "MIPNodes", mipdata_mip_nodes(env, lp), ml);
    attr_int(w, "MIPIterations", mipdata_mip_iterations(env, lp), ml);
  }
  if (!mip && s->at_hand && !s->x && s->index < 0) {
    // A counter that cannot be read does not fail the write. The simplex count is then written as
    // 0, and the barrier count is treated as 0.
    int st = 0;
    if (s->method == 1 || s->method == 2) {
      int64_t n = query_get_counter(env, lp, QueryCounter::Iterations, &st);
      attr_int(w, "simplexIterations", st ? 0 : n, ml);
    }
    st = 0;
    int64_t bar = query_get_counter(env, lp, QueryCounter::BarrierIterations, &st);
    if (st) bar = 0;
    // The barrier count does not depend on the method alone. With method 2 and 12 barrier
    // iterations both counts appear. With method 4 the attribute is written even when it is 0, and
    // with method 1 and no barrier iterations it is absent.
    if (bar != 0 || s->method == 4) attr_int(w, "barrierIterations", bar, ml);
  }
  attr_int(w, "writeLevel", level, ml);
  end_element(w, ml);
  return 0;
}

// ---------------------------------------------------------------------------
// Quality.

enum QualityItem : int {
  Q_EPINT = -2010,
  Q_EPRHS = -1016,
  Q_EPOPT = -1014,
  Q_BAREPCOMP = -3002,
  Q_BARQCPEPCOMP = -3020,
  Q_END = 0,
};

// The tables of these end with an entry whose name is null. quality_list stops on the name, not on
// the item, and the order of a table is the order of the attributes in the file.
struct QualityAttr {
  const char *name;
  int item;  // a measure code, or minus a tolerance's parameter number
};

const QualityAttr Q_MIP[] = {{"epInt", Q_EPINT}, {"epRHS", Q_EPRHS}, {"maxIntInfeas", QM_MAX_INT_INFEAS}, {0, Q_END}};
const QualityAttr Q_TAIL[] = {{"maxPrimalInfeas", QM_MAX_PRIMAL_INFEAS}, {"maxX", QM_MAX_X}, {"maxSlack", QM_MAX_SLACK},
                              {0, Q_END}};
const QualityAttr Q_TAIL_QC[] = {{"maxQCSlackInfeas", QM_MAX_QC_SLACK_INFEAS}, {"maxQCSlack", QM_MAX_QC_SLACK},
                                 {0, Q_END}};
const QualityAttr Q_SIMPLEX[] = {{"epRHS", Q_EPRHS},
                                 {"epOpt", Q_EPOPT},
                                 {"maxPrimalInfeas", QM_MAX_PRIMAL_INFEAS},
                                 {"maxDualInfeas", QM_MAX_DUAL_INFEAS},
                                 {"maxPrimalResidual", QM_MAX_PRIMAL_RESIDUAL},
                                 {"maxDualResidual", QM_MAX_DUAL_RESIDUAL},
                                 {"maxX", QM_MAX_X},
                                 {"maxPi", QM_MAX_PI},
                                 {"maxSlack", QM_MAX_SLACK},
                                 {"maxRedCost", QM_MAX_RED_COST},
                                 {"kappa", QM_KAPPA},
                                 {0, Q_END}};
const QualityAttr Q_BARRIER_QC[] = {{"barEpComp", Q_BAREPCOMP},
                                    {"maxPrimalInfeas", QM_MAX_PRIMAL_INFEAS},
                                    {"maxPrimalResidual", QM_MAX_PRIMAL_RESIDUAL},
                                    {"maxX", QM_MAX_X},
                                    {"maxSlack", QM_MAX_SLACK},
                                    {"barQCPEpComp", Q_BARQCPEPCOMP},
                                    {"maxQCPrimalResidual", QM_MAX_QC_PRIMAL_RESIDUAL},
                                    {"maxQCSlackInfeas", QM_MAX_QC_SLACK_INFEAS},
                                    {"maxQCSlack", QM_MAX_QC_SLACK},
                                    {0, Q_END}};
const QualityAttr Q_BARRIER[] = {{"barEpComp", Q_BAREPCOMP},
                                 {"maxPrimalInfeas", QM_MAX_PRIMAL_INFEAS},
                                 {"maxPrimalResidual", QM_MAX_PRIMAL_RESIDUAL},
                                 {"maxX", QM_MAX_X},
                                 {"maxSlack", QM_MAX_SLACK},
                                 {"maxCompSlack", QM_MAX_COMP_SLACK},
                                 {"objGap", QM_OBJ_GAP},
                                 {"maxDualInfeas", QM_MAX_DUAL_INFEAS},
                                 {"maxDualResidual", QM_MAX_DUAL_RESIDUAL},
                                 {"maxPi", QM_MAX_PI},
                                 {"maxRedCost", QM_MAX_RED_COST},
                                 {0, Q_END}};

// A measure the solution at hand does not have: one this build cannot
// compute, one that needs a stored solution when only a vector is written,
// or a condition number without a factored basis (a solution found without
// the simplex kernel, for instance). It is left out, as a tolerance whose
// parameter cannot be read is.
bool measure_missing(int st) { return st == ZRVERR_UNSUPPORTED || st == ZRVERR_NO_SOLUTION || st == 1258; }

// Writes one list of attributes; a failure of a measure that exists is
// returned.
int quality_list(Environment *env, Problem *lp, const double *x, const QualityAttr *list, XmlSolWriter *w) {
  for (const QualityAttr *a = list; a->name; ++a) {
    double v = 0;
    // For epRHS the item is -1016, so parameter 1016 is read.
    if (a->item < 0) {
      if (param_get_dbl(env, -a->item, &v) != 0) continue;
    } else {
      int st = quality_get_dblquality(env, lp, &v, a->item, x);
      if (measure_missing(st)) continue;
      // The attributes before the failing one are already in the stream at this point. The status
      // travels up through write_quality and write_solution, which then writes no further section.
      if (st) return st;
    }
    attr_dbl(w, a->name, v, true);
  }
  return 0;
}

int write_quality(Environment *env, Problem *lp, const SolutionSide *s, XmlSolWriter *w) {
  open_element(w, "quality", true);
  const bool qc = lp_has_qconstrs(lp);
  // At most three lists apply, and they are filled from the front because the loop below stops at
  // the first null one.
  const QualityAttr *lists[3] = {nullptr, nullptr, nullptr};
  // The problem class is tested before the method, since the simplex and barrier lists are for
  // continuous problems only. A MIP with quadratic constraints gets all three lists: up to 3 + 3 +
  // 2 = 8 attributes. A continuous solution from some other method gets a quality element with no
  // attributes.
  if (lp_is_mip(lp)) {
    lists[0] = Q_MIP;
    lists[1] = Q_TAIL;
    if (qc) lists[2] = Q_TAIL_QC;
  } else if (s->x || s->index >= 0) {
    lists[0] = Q_TAIL;
    if (qc) lists[1] = Q_TAIL_QC;
  } else if (s->method == 1 || s->method == 2) {
    lists[0] = Q_SIMPLEX;
  } else if (s->method == 4) {
    lists[0] = qc ? Q_BARRIER_QC : Q_BARRIER;
  }
  int st = 0;
  for (int k = 0; k < 3 && lists[k] && !st; ++k) st = quality_list(env, lp, s->x, lists[k], w);
  // The element is ended even after a failure, which brings the depth back to what it was before
  // open_element.
  end_element(w, true);
  return st;
}

// ---------------------------------------------------------------------------
// Constraints and variables.

// One constraint or variable element on one line: the name when given, the
// index, the basis status when there is one, the value, and the dual value
// when given.
void write_entry(XmlSolWriter *w, const char *element, const char *name, int64_t index, int status,
                 const char *value_name, double value, const char *dual_name, const double *dual) {
  open_element(w, element, false);
  if (name) attr_str(w, "name", name, false);
  attr_int(w, "index", index, false);
  // Rows and columns share these codes. Sections that have no basis status pass -1, and their
  // entries carry no status attribute.
  const char *code = status_code(status);
  if (code) attr_str(w, "status", code, false);
  attr_dbl(w, value_name, value, false);
  if (dual) attr_dbl(w, dual_name, *dual, false);
  end_element(w, false);
}

// Basis statuses of a basic solution; a solution whose basis is gone (1262)
// is written without statuses.
int basis_statuses(Environment *env, Problem *lp, int32_t *cstat, int32_t *rstat, bool *have) {
  int st = query_get_base(env, lp, cstat, rstat);
  *have = st == 0;
  return st == ZRVERR_NO_BASIS ? 0 : st;
}

// Primal values of every column: the given vector, or the stored solution.
int primal_values(Environment *env, Problem *lp, const SolutionSide *s, double *x) {
  const int32_t n = lp->data->ncols;
  if (s->x) {
    // A given vector must hold at least ncols values. Its length is not passed along and cannot be
    // checked here.
    memcpy(x, s->x, sizeof(double) * size_t(n));
    return 0;
  }
  // The row range 0 to -1 is empty, as only column values are wanted.
  return soln_extract(env, lp, nullptr, nullptr, x, nullptr, nullptr, nullptr, 0, -1, 0, n - 1);
}

int write_linear(Environment *env, Problem *lp, int level, const SolutionSide *s, XmlSolWriter *w) {
  const LpData *d = lp->data;
  const int32_t m = d->nrows;
  const bool duals = has_duals(s);
  const bool basic = section_type(s) == SOLN_TYPE_BASIC;
  // The discrete levels are about columns, so they have no constraint section. At the plain
  // non-zero level rows are chosen by their dual value, and without duals there is nothing to
  // choose by. Past this line, that level implies that pi will be filled.
  if (m <= 0 || discrete_level(level) || (level == XMLSOL_LEVEL_NONZERO && !duals)) return 0;
  Scratch<double> slack(m), pi(m);
  Scratch<int32_t> rstat(m);
  if (!slack.p || !pi.p || !rstat.p) return ZRVERR_NO_MEMORY;
  int st;
  // With a vector the slacks are computed from the rows. Otherwise slacks and duals come from the
  // stored solution in one call. No duals are needed in the first case, because a vector makes
  // has_duals false.
  if (s->x) {
    soln_row_slacks_from_x(lp, s->x, slack.p, lp_ticks(env));
    st = 0;
  } else {
    st = soln_extract(env, lp, nullptr, nullptr, nullptr, duals ? pi.p : nullptr, slack.p, nullptr, 0, m - 1, 0, -1);
  }
  bool basic_rows = basic;
  // basis_statuses can succeed and still clear basic_rows when the basis is gone. The loop below
  // must therefore test basic_rows and not basic, or it would write statuses from an unfilled
  // array.
  if (!st && basic) st = basis_statuses(env, lp, nullptr, rstat.p, &basic_rows);
  if (st) return st;
  // The section is opened only after all its data has been fetched, so a failed query leaves no
  // half-written section behind. The other sections keep to the same order.
  open_container(w, "linearConstraints", false);
  const bool names = lp_has_rownames(lp);
  for (int32_t i = 0; i < m; ++i) {
    // The filter looks at the dual value and not at the slack: a row with slack 0 and dual 2.5 is
    // written, and one with slack 7 and dual 0 is left out. Reading pi is valid here because of
    // the early return above.
    if (level == XMLSOL_LEVEL_NONZERO && !(std::fabs(pi.p[i]) >= XMLSOL_ZERO)) continue;
    write_entry(w, "constraint", names ? d->rowname[i] : nullptr, i, basic_rows ? rstat.p[i] : -1, "slack", slack.p[i],
                "dual", duals ? &pi.p[i] : nullptr);
  }
  close_container(w, "linearConstraints");
  return 0;
}

int write_variables(Environment *env, Problem *lp, int level, const SolutionSide *s, XmlSolWriter *w) {
  const LpData *d = lp->data;
  const int32_t n = d->ncols;
  if (n <= 0) return 0;
  if (discrete_level(level) && !d->ctype) return 0;  // no types: nothing is discrete
  const bool duals = has_duals(s);
  const bool basic = section_type(s) == SOLN_TYPE_BASIC;
  Scratch<double> x(n), dj(n);
  Scratch<int32_t> cstat(n);
  if (!x.p || !dj.p || !cstat.p) return ZRVERR_NO_MEMORY;
  char *types = nullptr;
  int st = discrete_types(env, lp, level, &types);
  if (!st && s->index >= 0 && !s->x) st = pool_member_x(env, lp, s->index, x.p, 0, n - 1);
  else if (!st) st = primal_values(env, lp, s, x.p);
  // Reduced costs come from the stored solution. They go with x because duals can only be true
  // when x was taken from that same solution.
  if (!st && duals) st = soln_extract(env, lp, nullptr, nullptr, nullptr, nullptr, nullptr, dj.p, 0, -1, 0, n - 1);
  bool basic_cols = basic;
  if (!st && basic) st = basis_statuses(env, lp, cstat.p, nullptr, &basic_cols);
  // types is a plain pointer and not a Scratch, so each way out after discrete_types has to free
  // it. An early return added below this point must do the same.
  if (st) {
    mem_free(&types);
    return st;
  }
  open_container(w, "variables", false);
  const bool names = lp_has_colnames(lp);
  for (int32_t j = 0; j < n; ++j) {
    // The loop index stays the column number even when columns are skipped. If only column 3
    // passes, its entry still says index 3.
    if (types && types[j] == 'C') continue;
    if (nonzero_level(level) && !(std::fabs(x.p[j]) > XMLSOL_ZERO)) continue;
    write_entry(w, "variable", names ? d->colname[j] : nullptr, j, basic_cols ? cstat.p[j] : -1, "value", x.p[j],
                "reducedCost", duals ? &dj.p[j] : nullptr);
  }
  close_container(w, "variables");
  mem_free(&types);
  return 0;
}

// Indicator constraints, at level 1 only: per constraint its name when they
// are named, its index and its slack at the values written (1e20 for one
// whose indicator is off).
int write_indicators(Environment *env, Problem *lp, int level, const SolutionSide *s, XmlSolWriter *w) {
  const int32_t count = ind_get_count(env, lp);
  // The count is tested before Scratch is used, because a count of zero would give a null array
  // that looks like a failed allocation.
  if (count <= 0 || level != XMLSOL_LEVEL_ALL) return 0;
  Scratch<double> slack(count);
  if (!slack.p) return ZRVERR_NO_MEMORY;
  if (int st = ind_get_slack(env, lp, s->x, slack.p, 0, count - 1)) return st;
  open_container(w, "indicatorConstraints", false);
  const bool names = ind_has_names(lp) != 0;
  for (int32_t i = 0; i < count; ++i)
    write_entry(w, "constraint", names ? ind_get_name(env, lp, i) : nullptr, i, -1, "slack", slack.p[i], nullptr,
                nullptr);
  close_container(w, "indicatorConstraints");
  return 0;
}

// The slack of every quadratic constraint at the solution's vector.
int write_quadratic(Environment *env, Problem *lp, int level, const SolutionSide *s, XmlSolWriter *w) {
  const QuadConstrData *d = lp_qc_data(lp);
  if (!d || d->count <= 0 || level != XMLSOL_LEVEL_ALL) return 0;
  Scratch<double> slack(d->count);
  if (!slack.p) return ZRVERR_NO_MEMORY;
  // The slacks must match the values written in the variables section, so a given vector takes
  // precedence over the stored solution.
  const int st = s->x ? qc_slack_from_x(env, lp, s->x, slack.p) : qc_get_slack(env, lp, slack.p, 0, d->count - 1);
  if (st) return st;
  open_container(w, "quadraticConstraints", false);
  const bool names = d->names != nullptr;
  for (int32_t i = 0; i < d->count; ++i)
    write_entry(w, "constraint", names ? qc_get_name(env, lp, i) : nullptr, i, -1, "slack", slack.p[i], nullptr,
                nullptr);
  close_container(w, "quadraticConstraints");
  return 0;
}

// One ZARNOSolution element of a solution.
int write_solution(Environment *env, Problem *lp, const double *given, int index, bool counts, XmlSolWriter *w) {
  SolutionSide side;
  int st = read_side(env, lp, given, index, &side);
  if (st) return st;
  const int level = effective_level(env, XMLSOL_LEVEL_ALL);
  open_container(w, "ZARNOSolution", true);
  // The header is written while side.x is still null for a pool member. From the next steps on,
  // the member's values stand in for a given vector, so the quality measures, slacks and variables
  // all refer to the same point.
  st = write_header(env, lp, level, &side, counts, w);
  // A pool member's values are the vector of every later step.
  Scratch<double> pool(index >= 0 && !given ? lp->data->ncols : 0);
  if (!st && index >= 0 && !given && lp->data->ncols > 0) {
    if (!pool.p) return ZRVERR_NO_MEMORY;
    st = pool_member_x(env, lp, index, pool.p, 0, lp->data->ncols - 1);
    side.x = pool.p;
  }
  if (!st) st = write_quality(env, lp, &side, w);
  if (!st) st = write_linear(env, lp, level, &side, w);
  if (!st) st = write_quadratic(env, lp, level, &side, w);
  if (!st) st = write_indicators(env, lp, level, &side, w);
  if (!st) st = write_variables(env, lp, level, &side, w);
  // On failure the container is not closed and the depth stays raised. The writer is then fit only
  // for closing, which is what the callers do.
  if (st) return st;
  close_container(w, "ZARNOSolution");
  return 0;
}

// The problem up to date and the index in range; with no vector, a solution
// or an incumbent must exist.
int check_solution(Environment *env, Problem *lp, const double *given, int *index) {
  // Pending changes are applied first, because they can alter the problem and what is known of its
  // solutions. The tests below have to see the state that will be written.
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  if (!given && !lp_has_solution(lp) && !mipdata_has_incumbent(lp)) return ZRVERR_NO_SOLUTION;
  // Every negative index means the problem's own solution, and later code may rely on -1 for it.
  // With 3 pool members, -5 becomes -1, 0 to 2 are accepted and 3 is out of range.
  if (*index < 0) *index = -1;
  if (*index >= 0 && *index >= pool_member_count(env, lp)) return ZRVERR_INDEX_RANGE;
  return 0;
}

// Writes one solution file; a failure after the file is open leaves what was
// written, and the close cannot hide an earlier status.
int write_one(Environment *env, Problem *lp, const char *name, IoDevice *device, const double *x, int index,
              bool counts) {
  // The index goes in by address so that write_solution receives the normalised value. All these
  // tests run before the output is opened, so a refused request does not touch an existing file.
  int st = check_solution(env, lp, x, &index);
  if (st) return st;
  XmlSolWriter *w = xmlsol_open_writer(env, name, device, &st);
  if (!w) return st;
  st = write_solution(env, lp, x, index, counts, w);
  int cst = xmlsol_close_writer(&w);
  return st ? st : cst;
}

int write_pool_all(Environment *env, Problem *lp, const char *name, IoDevice *device) {
  int index = -1;
  int st = check_solution(env, lp, nullptr, &index);
  if (st) return st;
  XmlSolWriter *w = xmlsol_open_writer(env, name, device, &st);
  if (!w) return st;
  open_container(w, "ZARNOSolutions", true);
  const int n = pool_member_count(env, lp);
  // Starts at -1 so that the problem's own solution comes first, followed by the members 0 to n -
  // 1. The first failure ends the loop and the root element is then left open.
  for (int i = -1; i < n && !st; ++i) st = write_solution(env, lp, nullptr, i, true, w);
  if (!st) close_container(w, "ZARNOSolutions");
  int cst = xmlsol_close_writer(&w);
  return st ? st : cst;
}

// Start i copied out through the MIP-start operations: its entries, effort
// level and name (empty for the default name).
struct StartCopy {
  std::vector<int32_t> columns;
  std::vector<double> values;
  int32_t effort = 0;
  std::string name;
  // Tells a start without a name from one whose name is an empty string. start_view passes null
  // only for the former, and null is what leads to the default name.
  bool named = false;
};

int copy_start(Environment *env, Problem *lp, int32_t i, StartCopy *c) {
  int64_t nonzeros = 0, begin = 0, surplus = 0;
  // The first call offers no space and only asks for the size, so "too short" is the expected
  // answer and not a failure. The size comes back as a negative surplus: for 5 entries it is -5,
  // and space becomes 5.
  int st = mipstart_ops->get(env, lp, &nonzeros, nullptr, nullptr, nullptr, nullptr, 0, &surplus, i, i);
  if (st && st != ZRVERR_ARRAY_TOO_SHORT) return st;
  const int64_t space = surplus < 0 ? -surplus : 0;
  // One element more than needed keeps the arrays non-empty, so data() is a usable pointer even
  // for a start without entries. The extra element is cut off again once the real count is known.
  c->columns.resize(static_cast<size_t>(space) + 1);
  c->values.resize(static_cast<size_t>(space) + 1);
  st = mipstart_ops->get(env, lp, &nonzeros, &begin, c->columns.data(), c->values.data(), &c->effort, space,
                         &surplus, i, i);
  if (st) return st;
  if (nonzeros < 0 || nonzeros > space) return ZRVERR_ARRAY_TOO_SHORT;
  c->columns.resize(static_cast<size_t>(nonzeros));
  c->values.resize(static_cast<size_t>(nonzeros));
  char *name = nullptr;
  st = mipstart_ops->get_name(env, lp, &name, nullptr, 0, &surplus, i, i);
  // A lack of names is a normal case. The copy is complete without one, and named stays false.
  if (st == ZRVERR_NO_NAMES) return 0;
  if (st && st != ZRVERR_ARRAY_TOO_SHORT) return st;
  // Sized by the same negative surplus as the entries, with at least one byte. The name is then
  // copied into the string, since store goes away on return.
  std::vector<char> store(static_cast<size_t>(surplus < 0 ? -surplus : 0) + 1);
  st = mipstart_ops->get_name(env, lp, &name, store.data(), static_cast<int64_t>(store.size()), &surplus, i, i);
  if (st) return st;
  c->named = name != nullptr;
  if (name) c->name = name;
  return 0;
}

// The view only borrows from c: its pointers last as long as c exists and its vectors and name are
// not changed.
XmlMipStartView start_view(const StartCopy &c, int32_t i) {
  XmlMipStartView v;
  v.index = i;
  v.name = c.named ? c.name.c_str() : nullptr;
  v.effort = c.effort;
  v.count = static_cast<int64_t>(c.columns.size());
  v.columns = c.columns.data();
  v.values = c.values.data();
  return v;
}

// A value the file would hold as "NaN" or "Infinity" is one no reader takes:
// the first one is reported and refused (1650, negated). level and types as
// the start is written.
int check_start_values(Environment *env, const Problem *lp, const XmlMipStartView *start, int level,
                       const char *types) {
  char nb[32], mb[32];
  // The default names count from 1 while the index counts from 0, so start 0 is "m1".
  // xmlsol_write_one_mipstart builds the same text, and a message therefore names the start as the
  // file would.
  snprintf(mb, sizeof mb, "m%d", start->index + 1);
  // Goes through the same filter as the writing, so only values that would reach the file can
  // cause a refusal. A NaN at a non-zero level is filtered out and accepted, while an infinite
  // value is refused at any level that writes its column.
  return for_written_entries(lp, start, level, types, [&](int32_t j, double v) {
    if (std::isfinite(v)) return 0;
    char detail[600];
    // Both names are cut to 255 bytes. With the 34 characters of fixed text that makes at most
    // 544, which fits in the buffer with its terminator.
    snprintf(detail, sizeof detail, "value of column '%.255s' in MIP start '%.255s'",
             writecheck_name(lp_has_colnames(lp) ? lp->data->colname : nullptr, j, 'x', nb),
             start->name ? start->name : mb);
    return writecheck_report_number(env, v, detail);
  });
}

int write_mipstarts(Environment *env, Problem *lp, const char *name, IoDevice *device, int begin, int end) {
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  if (!lp_is_mip(lp)) return ZRVERR_NOT_MIP;
  int st = lp_flush_pending(env, lp);
  if (st) return st;
  // Without MIP-start operations the count is 0 and st is still 0, so the call ends with 3020 just
  // as for a problem that has no starts.
  const int count = mipstart_ops ? mipstart_ops->count(env, lp, &st) : 0;
  if (st) return st;
  if (count <= 0) return 3020;
  if (!util_check_begin_end(env, "ZRVwritemipstarts", begin, end, 0, count)) return ZRVERR_INDEX_RANGE;
  if (!name || !*name) return ZRVERR_FILE_NAME;
  // Every start is taken and checked before the output is opened, so that a
  // refused write leaves an existing file as it was.
  std::vector<StartCopy> starts;
  const int level = effective_level(env, XMLSOL_LEVEL_DISCRETE);
  char *types = nullptr;
  st = discrete_types(env, lp, level, &types);
  // The vectors and strings report a lack of memory by throwing, while everything else here
  // returns a status. The catch turns the one into the other, and types is freed after it on
  // either path.
  try {
    // Sized once before any view is taken, as growing the vector later could move the copies that
    // views point into. Start i is kept in slot i - begin: for 2 to 4 there are three slots, and
    // start 4 is in slot 2.
    if (!st) starts.resize(static_cast<size_t>(end >= begin ? end - begin + 1 : 0));
    for (int i = begin; i <= end && !st; ++i) {
      StartCopy &c = starts[static_cast<size_t>(i - begin)];
      st = copy_start(env, lp, i, &c);
      // The view is built even when copy_start has failed, but it is only looked at when st is 0.
      const XmlMipStartView v = start_view(c, i);
      if (!st) st = check_start_values(env, lp, &v, level, types);
    }
  } catch (const std::bad_alloc &) {
    st = ZRVERR_NO_MEMORY;
  }
  mem_free(&types);
  if (st) return st;
  XmlSolWriter *w = xmlsol_open_writer(env, name, device, &st);
  if (!w) return st;
  open_container(w, "ZARNOSolutions", true);
  for (int i = begin; i <= end && !st; ++i) {
    const XmlMipStartView v = start_view(starts[static_cast<size_t>(i - begin)], i);
    // Level 0 makes the callee work out the level from the parameter again, with the same
    // automatic level as the check above. The entries that were checked are thus the entries that
    // get written.
    st = xmlsol_write_one_mipstart(env, lp, &v, 0, w);
  }
  if (!st) close_container(w, "ZARNOSolutions");
  int cst = xmlsol_close_writer(&w);
  return st ? st : cst;
}

}  // namespace

char *xmlsol_escape(const char *name, char *out) {
  const unsigned char *s = reinterpret_cast<const unsigned char *>(name ? name : "");
  int len = 0;
  // The limit is tested before each character, so a replacement begun just below it is still
  // written whole. The longest is 6 bytes, so the text can end at XMLSOL_ESCAPE_CUT + 5, and out
  // needs one byte more for the terminator. Longer names are cut short without a status, but not
  // in the middle of a reference or of a UTF-8 character.
  while (*s && len < XMLSOL_ESCAPE_CUT) {
    const char *rep = nullptr;
    char ref[8];
    int take = 1;
    switch (*s) {
      case '"': rep = "&quot;"; break;
      case '&': rep = "&amp;"; break;
      case '\'': rep = "&apos;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      // Written as character references because an XML parser turns literal tabs and line breaks
      // in an attribute value into blanks. A newline becomes "&#10;" and so survives being read
      // back.
      case '\t':
      case '\n':
      case '\r':
        snprintf(ref, sizeof ref, "&#%d;", int(*s));
        rep = ref;
        break;
      default:
        if (*s < 0x20) {
          rep = "\xEF\xBF\xBD";  // U+FFFD: no other control character is allowed in XML
        } else {
          take = utf8_char_length(s);
          if (take == 0) {
            // Only the one bad byte is consumed, so decoding resumes at the very next one. For C3
            // 41 the C3 is replaced and the letter A is kept.
            take = 1;
            rep = "\xEF\xBF\xBD";
          }
        }
    }
    if (rep) {
      size_t n = strlen(rep);
      memcpy(out + len, rep, n);
      len += int(n);
    } else {
      memcpy(out + len, s, size_t(take));
      len += take;
    }
    s += take;
  }
  out[len] = '\0';
  return out;
}

XmlSolWriter *xmlsol_open_writer(Environment *env, const char *name, IoDevice *device, int *status) {
  *status = 0;
  if (!name || !*name) {
    *status = 1421;
    return nullptr;
  }
  // Zeroed memory means that both buffer pointers are null until they are set, so the clean-up
  // below can tell what was allocated when only one of the requests succeeds.
  XmlSolWriter *w = static_cast<XmlSolWriter *>(mem_calloc(1, sizeof(XmlSolWriter)));
  size_t nlen = strlen(name);
  if (w) {
    w->escape = static_cast<char *>(mem_alloc(XMLSOL_ESCAPE_SIZE));
    w->file_name = static_cast<char *>(mem_alloc(nlen + 1));
  }
  if (!w || !w->escape || !w->file_name) {
    if (w) {
      mem_free(&w->escape);
      mem_free(&w->file_name);
      mem_free(&w);
    }
    *status = ZRVERR_NO_MEMORY;
    return nullptr;
  }
  memcpy(w->file_name, name, nlen + 1);
  int st;
  if (device) {
    // With a device the name is not opened. It only supplies the suffix that selects the
    // compression, and the text kept in file_name.
    int comp = io_compression_from_suffix(name, nullptr, nullptr);
    st = io_open_stream(env, nullptr, nullptr, nullptr, nullptr, device, "w", nullptr, 0, nullptr, "UTF-8", comp,
                        &w->stream);
  } else {
    st = io_open_stream(env, name, nullptr, nullptr, nullptr, nullptr, "w", nullptr, 0, nullptr, "UTF-8",
                        IO_COMPRESS_AUTO, &w->stream);
  }
  if (st) {
    // The open failure can arrive with either sign. It is reported here together with the file
    // name and leaves as -1422 in both cases.
    if (st == 1422 || st == -1422) {
      file_error(env, 1422, name);
      st = -1422;
    }
    mem_free(&w->escape);
    mem_free(&w->file_name);
    mem_free(&w);
    *status = st;
    return nullptr;
  }
  // The declaration is written on opening, since it has to be the very first thing in an XML
  // document. Callers go straight on to their root element.
  put(w, XML_DECLARATION);
  return w;
}

int xmlsol_close_writer(XmlSolWriter **pw) {
  XmlSolWriter *w = *pw;
  if (!w) return 0;
  // The put and attribute helpers return no status, so it is from this one that callers learn of
  // trouble with the output. It is kept in st while the writer is released, which happens whether
  // or not the close succeeds.
  int st = io_close_stream(&w->stream);
  mem_free(&w->escape);
  mem_free(&w->file_name);
  mem_free(pw);
  return st;
}

int xmlsol_write_one_mipstart(Environment *env, Problem *lp, const XmlMipStartView *start, int level,
                              XmlSolWriter *w) {
  // A positive level is taken as it is and goes into the header unchanged. Zero or less means the
  // parameter, or the discrete level when that is not set.
  if (level <= 0) level = effective_level(env, XMLSOL_LEVEL_DISCRETE);
  const LpData *d = lp->data;
  open_container(w, "ZARNOSolution", true);
  open_element(w, "header", true);
  attr_str(w, "problemName", d->name, true);
  char defname[32];
  const char *name = start->name;
  if (!name) {
    snprintf(defname, sizeof defname, "m%d", start->index + 1);
    name = defname;
  }
  attr_str(w, "solutionName", name, true);
  attr_int(w, "solutionIndex", start->index, true);
  attr_int(w, "MIPStartEffortLevel", start->effort, true);
  attr_int(w, "writeLevel", level, true);
  end_element(w, true);
  if (d->ncols > 0) {
    char *types = nullptr;
    int st = discrete_types(env, lp, level, &types);
    if (st) return st;
    open_container(w, "variables", false);
    const bool names = lp_has_colnames(lp);
    // The callback always answers 0, so the walk never stops early and its result carries nothing.
    // Each entry keeps the start's order and shows the column's number in the problem, not its
    // position in the start.
    for_written_entries(lp, start, level, types, [&](int32_t j, double v) {
      write_entry(w, "variable", names ? d->colname[j] : nullptr, j, -1, "value", v, nullptr, nullptr);
      return 0;
    });
    close_container(w, "variables");
    mem_free(&types);
  }
  close_container(w, "ZARNOSolution");
  return 0;
}

int xmlsol_write(Environment *env, Problem *lp, const char *file_name, const double *x, int index) {
  return write_one(env, lp, file_name, nullptr, x, index, true);
}

int xmlsol_write_dev(Environment *env, Problem *lp, const char *name, IoDevice *device, const double *x, int index) {
  // The name is required even though the device takes the output, because the writer derives the
  // compression from it. It is tested before the device, so when both are missing the call returns
  // 1421.
  if (!name || !*name) return 1421;
  if (!device) return ZRVERR_NULL_POINTER;
  return write_one(env, lp, name, device, x, index, true);
}

int xmlsol_write_pool_all(Environment *env, Problem *lp, const char *file_name) {
  return write_pool_all(env, lp, file_name, nullptr);
}

int xmlsol_write_pool_all_dev(Environment *env, Problem *lp, const char *name, IoDevice *device) {
  if (!name || !*name) return 1421;
  if (!device) return ZRVERR_NULL_POINTER;
  return write_pool_all(env, lp, name, device);
}

int xmlsol_write_mipstarts(Environment *env, Problem *lp, const char *file_name, int begin, int end) {
  return write_mipstarts(env, lp, file_name, nullptr, begin, end);
}

int xmlsol_write_mipstarts_dev(Environment *env, Problem *lp, const char *name, IoDevice *device, int begin,
                               int end) {
  if (!name || !*name) return 1421;
  if (!device) return ZRVERR_NULL_POINTER;
  return write_mipstarts(env, lp, name, device, begin, end);
}

// Differs from xmlsol_write only in that the index is fixed at -1 and counts is false: the header
// of a MIP then lacks MIPNodes and MIPIterations, and the rest is the same.
int xmlsol_write_stream(Environment *env, Problem *lp, const char *file_name, const double *x) {
  return write_one(env, lp, file_name, nullptr, x, -1, false);
}

namespace {

// The node log writes incumbent files through this writer.
struct InstallNodeLogWriter {
  // Runs when the static object below is initialised, so no start-up code has to make a call for
  // it. The order among the static objects of different source files is not fixed, so another
  // static constructor cannot count on the hook being set.
  InstallNodeLogWriter() {
    nodelog_hooks.write_solution = [](Environment *env, Problem *lp, const char *file_name, const double *x) {
      return xmlsol_write(env, lp, file_name, x, -1);
    };
  }
} install_nodelog_writer;

}  // namespace
