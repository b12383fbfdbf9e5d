// Classes of the status a remote slice ends with: finished (the node's
// subtree is completely processed, errors included) or interrupted (the
// solve stopped at a limit or an abort with work left). A status in neither
// class is neither.
#pragma once

int distmip_slice_finished(int status);
int distmip_slice_interrupted(int status);
