// Every byte of an environment's parameter blocks, as the user holds them
// and as the library reads them: a call that leaves the parameters alone
// gives the same bytes before and after.
#pragma once
#include <vector>

#include "runtime/env.h"
#include "runtime/params.h"

inline std::vector<unsigned char> parameter_bytes(Environment *env) {
  std::vector<unsigned char> bytes;
  for (int b = 0; b < 5; ++b) {
    const unsigned char *own = param_block_ptr(env, b);
    bytes.insert(bytes.end(), own, own + param_block_size[b]);
    bytes.insert(bytes.end(), env->param_read[b], env->param_read[b] + param_block_size[b]);
  }
  return bytes;
}
