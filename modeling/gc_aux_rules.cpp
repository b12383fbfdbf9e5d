// The list of auxiliary-column rules a problem carries.
#include "modeling/gc_aux_rules.h"

#include "model/glue.h"
#include "modeling/gc_owner.h"

namespace {
// Keeps a problem's auxiliary-column rules as a doubly linked list on its owner record. Rules join
// at the tail; filling walks forward from the head, adjusting walks back from the tail, and both
// walks stop at the first non-zero status. The list can also be detached from the problem, after
// which the same two walkers and the same release routine serve it.
void rule_free(GcAuxRule **r, TickCounter *ticks) {
  if ((*r)->ops && (*r)->ops->free && (*r)->data) (*r)->ops->free(&(*r)->data, ticks);
  mem_free(r);
}
}  // namespace

int gc_aux_rule_append(Problem *lp, const GcAuxRuleOps *ops, void *data) {
  GcOwner *o = lp_is_valid(lp) ? gc_owner_get(lp) : nullptr;
  // The zeroed block leaves next null, so the new rule ends the forward walk. An invalid problem,
  // an absent owner and a failed allocation all arrive at the same error return.
  auto *r = o ? static_cast<GcAuxRule *>(mem_calloc(1, sizeof(GcAuxRule))) : nullptr;
  if (!r) {
    if (ops && ops->free && data) ops->free(&data, nullptr);
    return ZRVERR_NO_MEMORY;
  }
  r->ops = ops;
  r->data = data;
  r->previous = o->aux_tail;
  if (o->aux_tail) o->aux_tail->next = r;
  else o->aux_head = r;
  o->aux_tail = r;
  return 0;
}

namespace {
int apply_from(Environment *env, GcAuxRule *head, double *x, int32_t *marks) {
  for (GcAuxRule *r = head; r; r = r->next)
    if (r->ops && r->ops->fill)
      if (int st = r->ops->fill(env, r->data, x, marks)) return st;
  return 0;
}

int adjust_from(Environment *env, GcAuxRule *tail, double *x) {
  for (GcAuxRule *r = tail; r; r = r->previous)
    if (r->ops && r->ops->adjust)
      if (int st = r->ops->adjust(env, r->data, x)) return st;
  return 0;
}
}  // namespace

int gc_aux_rules_apply(Environment *env, Problem *lp, double *x, int32_t *marks) {
  const GcOwner *o = gc_owner_of(lp);
  return apply_from(env, o ? o->aux_head : nullptr, x, marks);
}

int gc_aux_rules_adjust(Environment *env, Problem *lp, double *x) {
  const GcOwner *o = gc_owner_of(lp);
  return adjust_from(env, o ? o->aux_tail : nullptr, x);
}

int gc_aux_rules_take(Problem *lp, GcAuxRuleList **out) {
  *out = nullptr;
  GcOwner *o = gc_owner_of(lp);
  if (!o || !o->aux_head) return 0;
  auto *list = static_cast<GcAuxRuleList *>(mem_calloc(1, sizeof(GcAuxRuleList)));
  if (!list) return ZRVERR_NO_MEMORY;
  list->head = o->aux_head;
  list->tail = o->aux_tail;
  // Both ends are cleared so that the rules have one holder; otherwise the owner's release would
  // free them a second time.
  o->aux_head = o->aux_tail = nullptr;
  *out = list;
  return 0;
}

int gc_aux_list_apply(Environment *env, const GcAuxRuleList *list, double *x, int32_t *marks) {
  return apply_from(env, list ? list->head : nullptr, x, marks);
}

int gc_aux_list_adjust(Environment *env, const GcAuxRuleList *list, double *x) {
  return adjust_from(env, list ? list->tail : nullptr, x);
}

void gc_aux_list_free(GcAuxRuleList **list, TickCounter *ticks) {
  if (!*list) return;
  while ((*list)->head) {
    GcAuxRule *r = (*list)->head;
    (*list)->head = r->next;
    rule_free(&r, ticks);
  }
  mem_free(list);
}

int32_t gc_aux_rule_count(const Problem *lp) {
  const GcOwner *o = gc_owner_of(lp);
  int32_t n = 0;
  for (const GcAuxRule *r = o ? o->aux_head : nullptr; r; r = r->next) ++n;
  return n;
}

void gc_aux_rules_free(Problem *lp, TickCounter *ticks) { gc_aux_rules_release(gc_owner_of(lp), ticks); }

void gc_aux_rules_release(GcOwner *o, TickCounter *ticks) {
  if (!o) return;
  while (o->aux_head) {
    GcAuxRule *r = o->aux_head;
    o->aux_head = r->next;
    rule_free(&r, ticks);
  }
  // gc_aux_rule_append looks at the tail to choose between linking and starting a list, so a stale
  // tail would attach the next rule to freed memory.
  o->aux_tail = nullptr;
}
