// The screening of QCP solves as a component of the solve record (see
// qcp_screen.h).
#include "mip/lp/qcp_screen.h"

#include <new>

#include "mip/run/solve_record.h"
#include "runtime/errors.h"

namespace {

struct Holder {
  QcpScreen *screen = nullptr;
};

void drop(Environment *env, Holder *h) {
  if (!h || !h->screen) return;
  h->screen->free_held(env);
  delete h->screen;
  h->screen = nullptr;
}

// The screening a record holds: made empty with the record, a fresh one of
// the source's kind for a worker copy, freed with the record.
const MipSolveComponentOps kQcpScreenComponent = {
    .name = "QCP screening",
    .order = 80,
    .create = [](Environment *, Problem *, MipSolveRecord *, void **data) {
      *data = new (std::nothrow) Holder;
      return *data ? 0 : ZRVERR_NO_MEMORY;
    },
    .release = [](Environment *env, MipSolveRecord *, void *data, TickCounter *) {
      auto *h = static_cast<Holder *>(data);
      drop(env, h);
      delete h;
    },
    .clone = [](const MipComponentCopy *, void *src_data, void **data) {
      auto *src = static_cast<Holder *>(src_data);
      auto *h = static_cast<Holder *>(*data);
      if (!h || !src || !src->screen) return 0;
      h->screen = src->screen->fresh();
      return h->screen ? 0 : ZRVERR_NO_MEMORY;
    },
};

struct Register {
  Register() { mip_solve_component_register(&kQcpScreenComponent); }
} register_component;

}  // namespace

int mip_qcp_screen_install(Environment *env, MipSolveRecord *solve, QcpScreen *screen) {
  auto *h = static_cast<Holder *>(mip_solve_component_data(solve, &kQcpScreenComponent));
  if (!h) {
    if (screen) {
      screen->free_held(env);
      delete screen;
    }
    return ZRVERR_NO_PROBLEM;
  }
  drop(env, h);
  h->screen = screen;
  return 0;
}

QcpScreen *mip_qcp_screen_of(const MipSolveRecord *solve) {
  auto *h = static_cast<Holder *>(mip_solve_component_data(solve, &kQcpScreenComponent));
  return h ? h->screen : nullptr;
}
