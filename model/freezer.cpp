// Release of solver data after a change of the model. Each change is named by
// an event code; the table below lists, per event, the release steps in the
// order they run.
#include "model/edit.h"
#include "model/neighbours.h"
#include "simplex/simplex_state.h"

namespace {

enum Step : unsigned char {
  END = 0,
  FIX,    // fixed sub-problem destroyed (start handed back first)
  NODE,   // MIP node sub-problem destroyed
  ST0,    // solution status := 0
  RCI,    // pricing row copy marked not built, heuristic index reset
  RCS,    // pricing row copy built flag := 0
  DUR,    // solution duals marked stale
  DWS,    // dual work marked not current
  DNS,    // dual norms marked not valid
  SFA,    // simplex state flag := 0
  SFB,    // simplex second flag := 0
  SOL0,   // solution present := 0
  LUF,    // factor freed
  LUI,    // factor invalidated, storage kept
  PFW,    // primal work freed
  DFW,    // dual work freed
  SSF,    // simplex state freed
  SOLF,   // solution record freed
  RCF,    // pricing row copy freed
  IIS,    // infeasibility result freed
  CONF,   // conflict result freed
  PRE,    // presolve data released
  BAR,    // barrier work freed
  MSS,    // MIP solve state freed
  POOL1,  // solution pool: general change
  POOL2,  // solution pool: objective changed
  POOL3,  // solution pool: columns added
  MTX,    // share of the MIP mutex given back
  QAUX,   // quadratic auxiliary problem freed
  QFAC,   // quadratic factors freed
  QEV43,  // start event raised on the quadratic auxiliary problem
  QFLAG,  // flag of the quadratic auxiliary record cleared
  SIFT,   // sifting state freed
  UEQ,    // unit-equality answer reset
  START,  // start record freed
  PROT,   // protected-column record freed
  SCALE,  // scale factors dropped
  PFIL,   // pool filters freed
  PFREE,  // solution pool freed
};

#define R_ FIX, NODE, ST0
#define WORK_ PFW, DFW, SSF, LUF
#define FULL_ FIX, NODE, ST0, PFW, DFW, SSF, LUF, SOLF, RCF, IIS, CONF, PRE, BAR, MSS, MTX, QAUX, SIFT
#define TAIL_(pool) IIS, CONF, PRE, BAR, MSS, pool, MTX, QAUX, SIFT, UEQ

constexpr unsigned char E_NONE[] = {END};
constexpr unsigned char E1[] = {FIX, PRE, BAR, MSS, POOL1, MTX, UEQ, END};
constexpr unsigned char E2[] = {FIX, LUF, SOLF, PRE, BAR, MSS, POOL1, MTX, UEQ, END};
constexpr unsigned char E3[] = {R_, RCI, DUR, DWS, SFA, SFB, TAIL_(POOL1), END};
constexpr unsigned char E4[] = {R_, RCS, DUR, DWS, SFB, IIS, CONF, PRE, BAR, MSS, POOL1, MTX, QFLAG, END};
constexpr unsigned char E5[] = {NODE, ST0, RCS, DUR, DWS, SFA, SFB, IIS, CONF, PRE, BAR, MSS, POOL1, MTX, QAUX, END};
constexpr unsigned char E6[] = {R_, RCI, TAIL_(POOL1), END};
constexpr unsigned char E7[] = {FULL_, UEQ, POOL1, END};
constexpr unsigned char E8[] = {R_, TAIL_(POOL1), END};
constexpr unsigned char E12[] = {R_, DUR, DWS, PRE, BAR, MSS, POOL1, QAUX, QFAC, END};
constexpr unsigned char E16[] = {R_, DUR, DWS, PRE, BAR, MSS, POOL2, MTX, QAUX, END};
constexpr unsigned char E17[] = {FULL_, START, PROT, SCALE, UEQ, PFIL, PFREE, END};
constexpr unsigned char E24[] = {FIX, NODE, END};
constexpr unsigned char E25[] = {FULL_, START, QFAC, UEQ, POOL1, END};
constexpr unsigned char E28[] = {FULL_, START, UEQ, POOL1, END};
constexpr unsigned char E29[] = {R_, RCI, PFW, DFW, SSF, TAIL_(POOL3), END};
constexpr unsigned char E30[] = {R_, RCI, WORK_, SOLF, TAIL_(POOL3), END};
constexpr unsigned char E32[] = {R_, RCI, WORK_, SOLF, TAIL_(POOL1), END};
constexpr unsigned char E35[] = {R_, RCI, WORK_, SOLF, IIS, CONF, PRE, BAR, MSS, POOL1, MTX, QAUX, UEQ, END};
constexpr unsigned char E36[] = {ST0, RCI, DUR, DFW, BAR, SIFT, END};
constexpr unsigned char E37[] = {ST0, DUR, DFW, BAR, SIFT, END};
constexpr unsigned char E38[] = {ST0, PFW, BAR, SIFT, END};
constexpr unsigned char E40[] = {ST0, WORK_, SOLF, RCF, SIFT, END};
constexpr unsigned char E41[] = {ST0, WORK_, SOLF, RCF, BAR, SIFT, END};
constexpr unsigned char E42[] = {NODE, ST0, RCS, DUR, DWS, DNS, LUI, SOL0, BAR, PRE, MSS, POOL1, QEV43, SIFT, END};
constexpr unsigned char E44[] = {ST0, RCS, DUR, DWS, DNS, LUI, SOL0, BAR, QEV43, SIFT, END};
constexpr unsigned char E45[] = {DNS, END};
constexpr unsigned char E46[] = {ST0, DWS, DNS, PFW, LUF, SOLF, RCF, BAR, END};
constexpr unsigned char E47[] = {ST0, WORK_, SOLF, RCF, BAR, SIFT, END};
constexpr unsigned char E52[] = {RCS, DUR, DWS, SFA, SFB, DNS, LUI, SOL0, SIFT, END};
constexpr unsigned char E53[] = {NODE, ST0, PRE, MSS, MTX, SIFT, END};
constexpr unsigned char E54[] = {RCS, DUR, DWS, DNS, SIFT, END};
constexpr unsigned char E55[] = {DUR, DWS, SIFT, END};
constexpr unsigned char E57[] = {FULL_, START, PFIL, PFREE, END};
constexpr unsigned char E58[] = {WORK_, RCF, END};
constexpr unsigned char E62[] = {ST0, SIFT, END};
constexpr unsigned char E64[] = {ST0, END};

constexpr const unsigned char *kEvents[65] = {
    E_NONE,                                 // 0 (no event)
    E1,     E2,  E3,  E4,  E5,  E6,  E7,  E8,  E7,     E8,      // 1-10
    E7,     E12, E12, E16, E_NONE, E16, E17, E7, E7,   E7,      // 11-20
    E_NONE, E_NONE, E7, E24, E25, E25, E25, E28, E29, E30,      // 21-30
    E30,    E32, E32, E32, E35, E36, E37, E38, E38, E40,        // 31-40
    E41,    E42, E42, E44, E45, E46, E47, E_NONE, E47, E47,     // 41-50
    E47,    E52, E53, E54, E55, E55, E57, E58, E3,  E_NONE,     // 51-60
    E7,     E62, E28, E64,                                      // 61-64
};

void run_step(Environment *env, Problem *lp, unsigned char step, TickCounter *ticks) {
  switch (step) {
    case FIX: lp_free_fixed_lp(env, lp); break;
    case NODE: lp_free_node_lp(env, lp); break;
    case ST0: lp_clear_status(lp); break;
    case RCI: if (lp->row_copy || lp->heur_record) price_invalidate_row_copy(lp); break;
    case RCS: if (lp->row_copy) price_mark_row_copy_stale(lp); break;
    case DUR: lp_solution_mark_duals_stale(lp); break;
    case DWS: if (lp->dual_work) dual_mark_values_stale(lp); break;
    case DNS: if (lp->dual_work) dual_mark_norms_stale(lp); break;
    case SFA: lp_clear_simplex_state_flag(lp); break;
    case SFB: lp_clear_simplex_second_flag(lp); break;
    case SOL0: lp_solution_clear_present(lp); break;
    case LUF: lp_factor_free(lp); break;
    case LUI: lp_factor_invalidate(lp); break;
    case PFW: if (lp->primal_work) primal_free_work(lp); break;
    case DFW: if (lp->dual_work) dual_free_work(lp); break;
    case SSF: lp_simplex_state_free(lp); break;
    case SOLF: lp_free_solution(lp); break;
    case RCF: if (lp->row_copy) price_free_row_copy(lp, ticks); break;
    case IIS: lp_free_iis(lp); break;
    case CONF: if (lp->conflict) conflict_free_result(&lp->conflict); break;
    case PRE: if (lp->presolve) presolve_free_data(env, lp); break;
    case BAR: if (lp->barrier_work) bar_free_work(lp, ticks); break;
    case MSS: if (lp->mip) mipdata_solve_state_free(env, lp); break;
    case POOL1: solnpool_mark_changed(env, lp, 1); break;
    case POOL2: solnpool_mark_changed(env, lp, 2); break;
    case POOL3: solnpool_mark_changed(env, lp, 3); break;
    case MTX: if (lp->mip) mipdata_release_shared_mutex(lp->mip); break;
    case QAUX: if (lp->qp) qp_free_aux_problem(env, lp); break;
    case QFAC: if (lp->qp) qp_free_factors(lp, ticks); break;
    case QEV43: if (lp->qp) qp_aux_invalidate_start(env, lp); break;
    case QFLAG: if (lp->qp_aux) qp_aux_clear_flag(lp); break;
    case SIFT: if (lp->sift) sift_free_lp_state(env, lp); break;
    case UEQ: lp_reset_unit_equality(lp); break;
    case START: lp_free_start(lp); break;
    case PROT: lp_free_protected(lp); break;
    case SCALE: lp_scale_data_free(lp); break;
    case PFIL: if (lp->pool_filters) solnpool_filters_free(env, &lp->pool_filters); break;
    case PFREE: if (lp->pool) solnpool_free(env, &lp->pool); break;
    default: break;
  }
}

}  // namespace

void lp_invalidate_for_change(Environment *env, Problem *lp, int event) {
  if (!lp || event < 1 || event > 64) return;
  TickCounter *ticks = lp_ticks(env);
  for (const unsigned char *s = kEvents[event]; *s != END; ++s) run_step(env, lp, *s, ticks);
  tick_add(ticks, 1);
}

void lp_invalidate_all(Environment *env, Problem *lp) {
  if (!lp) return;
  static constexpr unsigned char kFull[] = {FULL_, END};
  TickCounter *ticks = lp_ticks(env);
  for (const unsigned char *s = kFull; *s != END; ++s) run_step(env, lp, *s, ticks);
}

void lp_reset_unit_equality(Problem *lp) {
  if (lp && lp->data) lp->data->unit_equality = -1;
}
