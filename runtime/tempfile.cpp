// Temporary directories: a unique name is reserved with mkstemp, the file is
// replaced by a directory only its owner can enter.
#include "runtime/tempfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int kTries = 1000;
}

int util_make_temp_dir(Environment *env, const char *directory, const char *prefix, int64_t bufsize, char *buf) {
  if (!directory) directory = ".";
  if (!prefix) prefix = "";
  // The sum leaves out the terminating zero, so equality is rejected as well. "/tmp" with prefix
  // "ab" needs 4 + 1 + 2 + 6 = 13 characters and therefore a bufsize of at least 14.
  int64_t need = static_cast<int64_t>(strlen(directory)) + 1 + static_cast<int64_t>(strlen(prefix)) + 6;
  if (!buf || need >= bufsize) return ZRVERR_FILE_WRITE;
  size_t size = static_cast<size_t>(bufsize);
  for (int t = 0; t < kTries; ++t) {
    // mkstemp overwrites the six X characters in place, so the template must be rebuilt for each
    // try.
    snprintf(buf, size, "%s/%sXXXXXX", directory, prefix);
    int fd = mkstemp(buf);
    if (fd < 0) {
      snprintf(buf, size, "%s/%sXXXXXX", directory, prefix);
      break;
    }
    if (close(fd) != 0) break;
    unlink(buf);
    // mkdir fails if the name was taken again after the unlink; the loop then draws a new name, up
    // to kTries times.
    if (mkdir(buf, 0700) == 0) return 0;
  }
  if (env && env->chan_error) msg_printf(env->chan_error, err_get_message(env, ZRVERR_FILE_WRITE), buf);
  return -ZRVERR_FILE_WRITE;
}

void util_rmdir(const char *path) {
  if (path) (void)rmdir(path);
}

void util_unlink(const char *path) {
  if (path) (void)unlink(path);
}

void util_chmod_private(const char *path) {
  if (path) (void)chmod(path, 0600);
}

char *util_ctime(const time_t *t, char *buf) {
  if (!t || !buf) return buf;
  if (!ctime_r(t, buf)) buf[0] = '\0';
  return buf;
}
