// The operation table of the MIP starts (mip/data/start_file_ops.h): unset until its
// module installs it.
#include "mip/data/start_file_ops.h"

const MipStartOps *mipstart_ops = nullptr;
