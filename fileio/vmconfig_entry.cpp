// Cores of the exported functions that set, replace and delete an
// environment's machine configuration. A new configuration replaces the
// old one only after it was read whole; a failed read keeps the old one.
#include <cstring>

#include "fileio/vmconfig.h"
#include "runtime/env.h"
#include "runtime/stream.h"

namespace {

int install(Environment *env, int status, VmConfig *config) {
  if (status) return status;
  auto *old = static_cast<VmConfig *>(env->vmc);
  vmc_free(env, &old);
  env->vmc = config;
  return 0;
}

// The environment owns its configuration: closing it frees the configuration.
void free_env_config(Environment *env) {
  auto *config = static_cast<VmConfig *>(env->vmc);
  vmc_free(env, &config);
  env->vmc = nullptr;
}

struct InstallConfigRelease {
  InstallConfigRelease() { env_free_vmc_hook = free_env_config; }
} install_config_release;

}  // namespace

int vmconfig_copy(Environment *env, const char *text) {
  VmConfig *config = nullptr;
  const int st = vmc_read(env, nullptr, text, vmc_default_providers, &config);
  return install(env, st, config);
}

int vmconfig_readcopy(Environment *env, const char *file_name) {
  if (!file_name || !*file_name) return ZRVERR_BAD_ARGUMENT;
  VmConfig *config = nullptr;
  const int st = vmc_read(env, file_name, nullptr, vmc_default_providers, &config);
  return install(env, st, config);
}

int vmconfig_readcopy_buffer(Environment *env, int64_t, const void *buffer, int64_t length) {
  if (length < 0 || !buffer) length = 0;
  static const char kEmpty[1] = {0};
  Stream *s = nullptr;
  int st = io_open_stream(env, nullptr, buffer ? buffer : kEmpty, nullptr, nullptr, nullptr, "rb", nullptr,
                          static_cast<size_t>(length), nullptr, "no_encoding", IO_COMPRESS_AUTO, &s);
  if (st) return st;
  VmConfig *config = nullptr;
  st = vmc_read_stream(env, s, &config);
  io_close_stream(&s);
  return install(env, st, config);
}

int vmconfig_delete(Environment *env) {
  free_env_config(env);
  return 0;
}
