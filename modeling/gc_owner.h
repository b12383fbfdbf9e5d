// The one record a problem carries for its general constraints: the store
// and the problem's single-column indicator table, held together so that a
// question about indicator constraints has one answer (the store first,
// then the table). The record's operations belong to the indicator
// constraints' owner (mip/ext/ind_record.cpp).
#pragma once
#include "model/attached.h"
#include "model/mipparts.h"

struct GcStore;
struct GcAuxRule;

struct GcOwner {
  GcStore *store;
  IndicatorData *table;
  // The auxiliary-column rules the last linearisation left (head first);
  // a clone does not receive them.
  GcAuxRule *aux_head;
  GcAuxRule *aux_tail;
};

extern const AttachedRecordOps kGcOwnerOps;

// The record's data on lp, null when none.
GcOwner *gc_owner_of(const Problem *lp);
// The record's data, attached when missing; null without memory.
GcOwner *gc_owner_get(Problem *lp);
