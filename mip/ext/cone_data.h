// The MIP's record of the second-order cones of a problem whose quadratic
// constraints are in cone form (a sum of squares, one of them the head with
// coefficient -1 in an 'L' row). Built once from the QCP companion of the
// node problem; read by the cone cut separators, the incumbent check and
// bound propagation.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct Environment;
struct Problem;
struct QuadConstr;
struct MipSolveRecord;

struct ConeDisaggregation;

// The repair of a point that breaks a cone, by the owner of the problem the
// cones belong to: the point's integer columns fixed, the continuous cone
// problem solved by the barrier. One object serves every worker (its
// repairs are serialised).
struct ConeRepair {
  virtual ~ConeRepair() = default;
  // x: a point of the searched problem (column_count values). *done 1 with
  // out (column_count values) the repaired point, which holds every cone to
  // ZRV_PARAM_EPRHS, and *objective its objective in minimisation form; 0
  // when the integers admit no point or the barrier stopped short. 0 or an
  // error status.
  virtual int repair(Environment *env, const double *x, double *out, double *objective, int *done) = 0;
};

// What the cut kinds of the disaggregated cones did over the life of a
// cone record and its copies (indexed by the kind's place in its table).
struct ConeCutTally {
  static constexpr int kKinds = 4;
  std::atomic<int64_t> calls[kKinds] = {};
  std::atomic<int64_t> cuts[kKinds] = {};
};

struct MipConeData {
  double violation_tol = 1e-6;     // a cone is violated when its norm exceeds the head by more
  double zero_tol = 1e-10;
  double member_zero_tol = 1e-10;  // relative threshold below which a member leaves a tangent cut
  int32_t cone_count = 0;
  int32_t column_count = 0;
  int64_t member_total = 0;
  // Cone i holds raw_member[cone_begin[i] .. cone_begin[i+1]), its head first.
  std::vector<int64_t> cone_begin;
  std::vector<int32_t> raw_member;
  // The members after substitution through singleton columns, with the
  // coefficient of each square (the head's negative).
  std::vector<int64_t> quad_begin;
  std::vector<int32_t> member;
  std::vector<double> coef;
  // For each column the cones it occurs in (one entry per occurrence).
  std::vector<int64_t> column_begin;
  std::vector<int32_t> column_cones;
  // The cones whose square reads as a quadratic constraint with a linear
  // right side: cone i then also holds as
  //   sum of x_j^2 over epi_member[epi_begin[i] .. epi_begin[i+1])
  //     + sum of epi_lin_coef[k] x[epi_lin_col[k]] over its linear range <= epi_rhs[i]
  // on every point of the problem (an empty member range: no such form).
  // Two ways lead there: a member o tied to the head h by a row h - o = d
  // or h + o = d (then h^2 - o^2 is d (h + o) or d (h - o)), or a head
  // bounded above by rho that nothing but its bound rows and rows it
  // relaxes holds down (then the cone is sum x_j^2 <= rho^2). Members keep
  // their multiplicity; the tied member leaves the list once.
  std::vector<int64_t> epi_begin, epi_lin_begin;
  std::vector<int32_t> epi_member, epi_lin_col;
  std::vector<double> epi_lin_coef, epi_rhs;
  // Per cone of the second way (a head free to rise to rho): the value the
  // head may be raised to, rho itself, or for an integer head the largest
  // integer not above rho; -1e75 for the other cones.
  std::vector<double> epi_head_floor;
  // Per column: a binary b such that the column is 0 on every point with
  // b = 0 (rows x - u b <= 0 with x >= 0, x >= l b with x <= 0, through
  // rows x = a y of two entries), -1 for none; empty when no column has one.
  std::vector<int32_t> binary_link;
  // Per column, for the members of the forms without such a link (-1 for
  // the others; empty when none): the column whose implications in the
  // search's implication table stand for its link, itself or a column o
  // with a row a x + c o = 0 of two entries (x is 0 exactly when o is), and
  // in link_sign whether that column is >= 0 (bit 1) or <= 0 (bit 2) by its
  // bounds. The table is made after the record, so its links are read at
  // separation time.
  std::vector<int32_t> link_column;
  std::vector<int8_t> link_sign;
  // Set once when the root cone passes end: the tree passes member cuts on.
  int32_t member_cuts = 0;
  // The disaggregation of the cones in the searched problem's own columns
  // and rows, whose rotated cones the separators cut; none without one.
  std::shared_ptr<const ConeDisaggregation> dis;
  // The counts of the cone cut kinds, shared with every copy.
  std::shared_ptr<ConeCutTally> tally;
  // The repair of heuristic points that break a cone; none when the owner
  // offers none (such points are then refused).
  std::shared_ptr<ConeRepair> repair;
};

// Whether cone i of data has the linear-right-side form (epi_begin).
inline bool cone_has_epigraph_form(const MipConeData *data, int32_t i) {
  return !data->epi_begin.empty() && data->epi_begin[size_t(i) + 1] > data->epi_begin[size_t(i)];
}
// The binary link of column j (-1 for none).
inline int32_t cone_binary_link(const MipConeData *data, int32_t j) {
  return j >= 0 && size_t(j) < data->binary_link.size() ? data->binary_link[size_t(j)] : -1;
}

// The head of quadratic constraint c: the first term whose coefficient,
// signed by the sense (+1 for 'L', -1 otherwise), is exactly -1; -1 when no
// term qualifies. The cone data and the incumbent check share this rule so
// that both see the same head.
int64_t cone_head_term(const QuadConstr *c);

// Builds *out from the quadratic constraints of companion (0 or 1001; *out
// null on failure). A problem without quadratic constraints gives a record
// with no cone.
int mip_cone_data_build(Environment *env, const Problem *companion, MipConeData **out);

// A deep copy of src into *out (0 or 1001, *out null on failure).
int mip_cone_data_clone(const MipConeData *src, MipConeData **out);

void mip_cone_data_free(MipConeData **data);

int32_t mip_cone_data_count(const MipConeData *data);
int32_t mip_cone_data_member_cuts(const MipConeData *data);

// The disaggregated form of the cones of a linear node problem, in two
// kinds. Kind 1: a cone ||x|| <= h whose members span enough distinct
// columns has one new column y_j >= 0 per distinct member j, the rotated
// cones x_j^2 <= y_j * h of three columns each, and one row -h + sum c_j y_j
// <= 0 (c_j the times j occurs in the cone). Together they are the cone
// again, but the outer approximation needs far fewer cuts: one tangent
// bounds a single member instead of the whole norm. Kind 3: a cone with the
// linear-right-side form of the cone data has one epigraph column e_j >=
// x_j^2 per distinct member (shared by every kind-3 cone the column is a
// member of) and the linear row sum c_j e_j + (linear part) <= rhs; a
// member that is 0 whenever a binary b is 0 carries the link, and its
// epigraph then also holds e_j b >= x_j^2 (the perspective).
struct ConeDisaggregation {
  int32_t first_new_column = 0;  // the node problem's column count before
  int32_t new_column_count = 0;
  int32_t first_row = -1;        // the tie rows, one per cone, from here on
  // Per disaggregated cone k: the cone of the cone record, its kind (1 or
  // 3), its head, and its members [begin[k], begin[k+1]) with their new
  // columns (y_j or e_j) and multiplicities, and the binary link of each
  // (-1 for none; kind 1 none). Every new column is listed, also when a
  // column is a member of several cones (kind 1: each cone has its own new
  // column; kind 3: the epigraph column is listed in each).
  std::vector<int32_t> cone, kind, head;
  std::vector<int64_t> begin;
  std::vector<int32_t> member, column, link;
  std::vector<double> coef;
  // Per cone: the linear part [lin_begin[k], lin_begin[k+1]) and the right
  // side of a kind-3 row (empty and 0 for kind 1).
  std::vector<int64_t> lin_begin;
  std::vector<int32_t> lin_col;
  std::vector<double> lin_coef, rhs;
  // Per cone: the lower bound its head is given (-1e75 for none). A kind-3
  // cone whose head only its bound rho holds down (the cone then reads sum
  // x_j^2 <= rho^2) has its head raised to rho: every point keeps its rows
  // and objective with the head there, and the cone's tangents then bound
  // the members alone instead of leaving a head below their norm.
  std::vector<double> head_floor;
};

constexpr int32_t kConeDisaggRotated = 1;
constexpr int32_t kConeDisaggEpigraph = 3;

void cone_disagg_free(ConeDisaggregation **dis);

// The point x (count values) lifted onto the disaggregated cones: in a
// kind-1 cone, with r = sqrt(sum c_j x_j^2) > 1e-10 every new column gets
// x_j^2 / r and the head gets r, so that the lifted point is tight on each
// rotated cone and on the tie row (a cone of norm 0 gets 0 on its head and
// new columns); every kind-3 epigraph column gets x_j^2. out gets the node
// problem's columns: x where given, 0 for other columns before lifting.
void cone_disagg_lift(const ConeDisaggregation *dis, const double *x, int32_t count, std::vector<double> &out);

// The new columns of dis completed at a point x of the node problem (all
// its columns) in place: heads raised to their floors, then y_j = x_j^2 /
// h (0 where h <= 0) and e_j = x_j^2. A point that holds the cones then holds every tie
// row (an epigraph tie missed by a relative share below 1e-6, from the
// error of the row its linear part stands for, is met by scaling its
// epigraph columns down by that share).
void cone_disagg_complete(const ConeDisaggregation *dis, std::vector<double> *x);

// The norm of the members (all but the head) of cone i at x.
double cone_norm(const MipConeData *data, int32_t i, const double *x);
// The largest cone violation of data at x: sqrt(sum of member squares)
// minus the head, 0 or negative when every cone holds (-1e75 without a
// cone).
double cone_max_violation(const MipConeData *data, const double *x);

// Builds the cone data of lp (whose quadratic constraints are in cone form)
// with the violation tolerance given and gives it to the run's record
// (its cone slot, shared by the workers). 0, 1001 or 1004; the slot keeps
// what it held on failure.
int mip_cone_data_install(Environment *env, MipSolveRecord *solve, const Problem *lp, double violation_tol);
// The cone data of the run's record, null without one.
const MipConeData *mip_cone_data_of(const MipSolveRecord *solve);
