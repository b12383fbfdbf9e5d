// Node processing of the branch-and-bound search.
#include "mip/search/nodeproc.h"
