// Private temporary directories and small file-system helpers for the node
// files and out-of-core factor storage.
#pragma once
#include <cstdint>
#include <ctime>

#include "runtime/core.h"

// Creates directory + "/" + prefix + six unique characters with mode 0700,
// its path written to buf. 0; 1422 (unprinted) when the path cannot fit in
// bufsize bytes; -1422 after a failure it has printed.
int util_make_temp_dir(Environment *env, const char *directory, const char *prefix, int64_t bufsize, char *buf);
void util_rmdir(const char *path);
void util_unlink(const char *path);
// Owner read and write only.
void util_chmod_private(const char *path);
// ctime text of *t in buf (at least 26 bytes); returns buf.
char *util_ctime(const time_t *t, char *buf);
