// Set-aside of cut sources and the limit scope (see setaside.h).
#include "analysis/setaside.h"

#include "model/extrarows.h"
#include "runtime/callbacks.h"
#include "runtime/core.h"
#include "runtime/limits.h"

namespace {
// Detaches two row sets from a problem and three callbacks with their handles from its
// environment, and reattaches them later; it also ties a limit record to a scope. take saves the
// pointers and clears the live ones, warn reports from the saved ones, and put_back restores them,
// at the latest from the destructor.
const CbMipSlot kCutSlots[] = {CB_MIP_CUT, CB_MIP_LAZY, CB_MIP_USERCUT};
}  // namespace

void SetAside::take(Environment *env, Problem *lp) {
  env_ = env;
  lp_ = lp;
  lazy_ = lp->data->lazy_cons;
  cuts_ = lp->data->user_cuts;
  lp->data->lazy_cons = nullptr;
  lp->data->user_cuts = nullptr;
  void **w = env_mip_callback_words(env);
  for (int k = 0; k < kSlots; ++k) {
    words_[k][0] = w[kCutSlots[k]];
    words_[k][1] = w[CB_MIP_HANDLES + kCutSlots[k]];
    any_callback_ = any_callback_ || words_[k][0] != nullptr;
    w[kCutSlots[k]] = nullptr;
    w[CB_MIP_HANDLES + kCutSlots[k]] = nullptr;
  }
}

void SetAside::warn(const SetAsideTexts *texts) const {
  if (!env_) return;
  if (lazy_ && lazy_->count > 0) msg_printf(env_->chan_warning, "%s", texts->lazy);
  if (cuts_ && cuts_->count > 0) msg_printf(env_->chan_warning, "%s", texts->cuts);
  if (any_callback_) msg_printf(env_->chan_warning, "%s", texts->callbacks);
}

void SetAside::put_back() {
  if (!lp_) return;
  lp_->data->lazy_cons = lazy_;
  lp_->data->user_cuts = cuts_;
  void **w = env_mip_callback_words(env_);
  for (int k = 0; k < kSlots; ++k) {
    w[kCutSlots[k]] = words_[k][0];
    w[CB_MIP_HANDLES + kCutSlots[k]] = words_[k][1];
  }
  // Marks the return as done, so that a second call, such as the destructor's, changes nothing.
  lp_ = nullptr;
}

LimitScope::LimitScope(Environment *e) : env(e), status(limit_push(e)) {}

LimitScope::~LimitScope() {
  // A failed push left no record to pop.
  if (status == 0) limit_pop(env);
}
