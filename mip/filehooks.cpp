// The operation table of the MIP starts (mip/filehooks.h): unset until its
// module installs it.
#include "mip/filehooks.h"

const MipStartOps *mipstart_ops = nullptr;
