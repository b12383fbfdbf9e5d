// Release of solver data after a change of the model. Each change is named by
// an event code; the attached records hear it first (each owner decides what
// of its record goes), then the table below lists, per event, the release
// steps of the problem's own records in the order they run.
#include "model/attached.h"
#include "model/edit.h"
#include "model/problem.h"

namespace {

enum Step : unsigned char {
  END = 0,
  FIX,    // fixed sub-problem destroyed (start handed back first)
  NODE,   // MIP node sub-problem destroyed
  ST0,    // solution status := 0
  HRI,    // heuristic record index reset
  DUR,    // solution duals marked stale
  SOL0,   // solution present := 0
  SOLF,   // solution record freed
  IIS,    // infeasibility result freed
  CONF,   // conflict-refiner result freed
  UEQ,    // unit-equality answer reset
  START,  // start record freed
  PROT,   // protected-column record freed
  SCALE,  // scale factors dropped
};

#define R_ FIX, NODE, ST0
#define FULL_ FIX, NODE, ST0, SOLF, IIS, CONF
#define TAIL_ IIS, CONF, UEQ

constexpr unsigned char E_NONE[] = {END};
constexpr unsigned char E1[] = {FIX, UEQ, END};
constexpr unsigned char E2[] = {FIX, SOLF, UEQ, END};
constexpr unsigned char E3[] = {R_, HRI, DUR, TAIL_, END};
constexpr unsigned char E4[] = {R_, DUR, IIS, CONF, END};
constexpr unsigned char E5[] = {NODE, ST0, DUR, IIS, CONF, END};
constexpr unsigned char E6[] = {R_, HRI, TAIL_, END};
constexpr unsigned char E7[] = {FULL_, UEQ, END};
constexpr unsigned char E8[] = {R_, TAIL_, END};
constexpr unsigned char E12[] = {R_, DUR, END};
constexpr unsigned char E16[] = {R_, DUR, END};
constexpr unsigned char E17[] = {FULL_, START, PROT, SCALE, UEQ, END};
constexpr unsigned char E24[] = {FIX, NODE, END};
constexpr unsigned char E25[] = {FULL_, START, UEQ, END};
constexpr unsigned char E28[] = {FULL_, START, UEQ, END};
constexpr unsigned char E29[] = {R_, HRI, TAIL_, END};
constexpr unsigned char E30[] = {R_, HRI, SOLF, TAIL_, END};
constexpr unsigned char E32[] = {R_, HRI, SOLF, TAIL_, END};
constexpr unsigned char E35[] = {R_, HRI, SOLF, IIS, CONF, UEQ, END};
constexpr unsigned char E36[] = {ST0, HRI, DUR, END};
constexpr unsigned char E37[] = {ST0, DUR, END};
constexpr unsigned char E38[] = {ST0, END};
constexpr unsigned char E40[] = {ST0, SOLF, END};
constexpr unsigned char E41[] = {ST0, SOLF, END};
constexpr unsigned char E42[] = {NODE, ST0, DUR, SOL0, END};
constexpr unsigned char E44[] = {ST0, DUR, SOL0, END};
constexpr unsigned char E45[] = {END};
constexpr unsigned char E46[] = {ST0, SOLF, END};
constexpr unsigned char E47[] = {ST0, SOLF, END};
constexpr unsigned char E52[] = {DUR, SOL0, END};
constexpr unsigned char E53[] = {NODE, ST0, END};
constexpr unsigned char E54[] = {DUR, END};
constexpr unsigned char E55[] = {DUR, END};
constexpr unsigned char E57[] = {FULL_, START, END};
constexpr unsigned char E58[] = {END};
constexpr unsigned char E62[] = {ST0, END};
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
    case HRI: if (lp->heur_record) lp->heur_record->index = -1; break;
    case DUR: lp_solution_mark_duals_stale(lp); break;
    case SOL0: lp_solution_clear_present(lp); break;
    case SOLF: lp_free_solution(lp); break;
    case IIS: lp_free_iis(lp); break;
    case CONF: lp_free_conflict(lp); break;
    case UEQ: lp_reset_unit_equality(lp); break;
    case START: lp_free_start(lp); break;
    case PROT: lp_free_protected(lp); break;
    case SCALE: lp_scale_data_free(lp); break;
    default: break;
  }
}

}  // namespace

void lp_invalidate_for_change(Environment *env, Problem *lp, int event) {
  if (!lp || event < 1 || event > 64) return;
  TickCounter *ticks = lp_ticks(env);
  lp_records_changed(env, lp, event, ticks);
  for (const unsigned char *s = kEvents[event]; *s != END; ++s) run_step(env, lp, *s, ticks);
  tick_add(ticks, 1);
}

void lp_invalidate_all(Environment *env, Problem *lp) {
  if (!lp) return;
  static constexpr unsigned char kFull[] = {FULL_, END};
  TickCounter *ticks = lp_ticks(env);
  lp_records_changed(env, lp, LP_EVENT_DROP_ALL, ticks);
  for (const unsigned char *s = kFull; *s != END; ++s) run_step(env, lp, *s, ticks);
}

void lp_reset_unit_equality(Problem *lp) {
  if (lp && lp->data) lp->data->unit_equality = -1;
}
