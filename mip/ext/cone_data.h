// The MIP's record of the second-order cones of a problem whose quadratic
// constraints are in cone form (a sum of squares, one of them the head with
// coefficient -1 in an 'L' row). Built once from the QCP companion of the
// node problem; read by the cone cut separators, the incumbent check and
// bound propagation.
#pragma once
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
  // Set once when the root cone passes end: the tree passes member cuts on.
  int32_t member_cuts = 0;
  // The disaggregation of the cones in the searched problem's own columns
  // and rows, whose rotated cones the separators cut; none without one.
  std::shared_ptr<const ConeDisaggregation> dis;
  // The repair of heuristic points that break a cone; none when the owner
  // offers none (such points are then refused).
  std::shared_ptr<ConeRepair> repair;
};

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

// The disaggregated form of the cones of a linear node problem. A cone
// ||x|| <= h whose members span enough distinct columns has one new column
// y_j >= 0 per distinct member j, the rotated cones x_j^2 <= y_j * h of
// three columns each, and one row -h + sum c_j y_j <= 0 (c_j the times j
// occurs in the cone). Together they are the cone again, but the outer
// approximation needs far fewer cuts: one tangent bounds a single member
// instead of the whole norm.
struct ConeDisaggregation {
  int32_t first_new_column = 0;  // the node problem's column count before
  int32_t new_column_count = 0;
  int32_t first_row = -1;        // the tie rows, one per cone, from here on
  // Per disaggregated cone k: the cone of the cone record, its head, and
  // its members [begin[k], begin[k+1]) with their new columns and
  // multiplicities. Every new column is listed, also when a column is a
  // member of several cones (each cone then has its own new column).
  std::vector<int32_t> cone, head;
  std::vector<int64_t> begin;
  std::vector<int32_t> member, column;
  std::vector<double> coef;
};

void cone_disagg_free(ConeDisaggregation **dis);

// The point x (count values) lifted onto the disaggregated cones: with
// r = sqrt(sum c_j x_j^2) > 1e-10 every new column of the cone gets
// x_j^2 / r and the head gets r, so that the lifted point is tight on each
// rotated cone and on the tie row; a cone of norm 0 gets 0 on its head and
// new columns. out gets the node problem's columns: x where given, 0 for
// other columns before lifting.
void cone_disagg_lift(const ConeDisaggregation *dis, const double *x, int32_t count, std::vector<double> &out);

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
