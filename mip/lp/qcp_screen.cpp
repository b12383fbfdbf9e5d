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

// The screening a record holds: none until a search installs one (so that
// records of other runs allocate nothing for it), a fresh one of the
// source's kind for a worker copy of a record that has one, freed with the
// record.
const MipSolveComponentOps kQcpScreenComponent = {
    .name = "QCP screening",
    .order = 80,
    .release = [](Environment *env, MipSolveRecord *, void *data, TickCounter *) {
      auto *h = static_cast<Holder *>(data);
      drop(env, h);
      delete h;
    },
    .clone = [](const MipComponentCopy *, void *src_data, void **data) -> int {
      auto *src = static_cast<Holder *>(src_data);
      if (!src || !src->screen) return 0;
      auto *h = new (std::nothrow) Holder;
      if (!h) return ZRVERR_NO_MEMORY;
      h->screen = src->screen->fresh();
      if (!h->screen) {
        delete h;
        return ZRVERR_NO_MEMORY;
      }
      *data = h;
      return 0;
    },
};

struct Register {
  Register() { mip_solve_component_register(&kQcpScreenComponent); }
} register_component;

}  // namespace

int mip_qcp_screen_install(Environment *env, MipSolveRecord *solve, QcpScreen *screen) {
  MipSolveComponent *c = mip_solve_component_find(solve, &kQcpScreenComponent);
  auto *h = c ? static_cast<Holder *>(c->data) : nullptr;
  if (c && !h) c->data = h = new (std::nothrow) Holder;
  if (!h) {
    if (screen) {
      screen->free_held(env);
      delete screen;
    }
    return c ? ZRVERR_NO_MEMORY : ZRVERR_NO_PROBLEM;
  }
  drop(env, h);
  h->screen = screen;
  return 0;
}

QcpScreen *mip_qcp_screen_of(const MipSolveRecord *solve) {
  auto *h = static_cast<Holder *>(mip_solve_component_data(solve, &kQcpScreenComponent));
  return h ? h->screen : nullptr;
}
