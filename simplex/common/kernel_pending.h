// The pricing headers the pricing dispatch, the basis update and the dual
// iteration share.
#pragma once
#include "simplex/pricing/primal_pricing.h"
#include "simplex/pricing/dual_pricing.h"
#include "simplex/common/records.h"
