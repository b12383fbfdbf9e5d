// Progress reports of long root work, passed to the hook of the search.
#include "mip/run/work_progress.h"

MipWorkProgressHooks mip_work_progress_hooks = {};

int mip_report_work_progress(Environment *env, const MipWorkProgress *p) {
  if (!env || !p || !mip_work_progress_hooks.report) return 0;
  return mip_work_progress_hooks.report(env, p);
}
