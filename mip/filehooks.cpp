// The operation tables of the MIP starts and run counts (mip/filehooks.h):
// unset until their modules install them.
#include "mip/filehooks.h"

const MipStartOps *mipstart_ops = nullptr;
const MipCountOps *mipcount_ops = nullptr;
