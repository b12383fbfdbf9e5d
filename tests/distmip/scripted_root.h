// A scripted remote solver in the test's own process: an environment whose
// table root fills only the words the master calls by word and slot (the
// L-width extension and remote-handle groups) with the test's functions.
// The environment is the first member of the script, so a slot that receives
// the environment finds its script.
#pragma once
#include <cstdint>

#include "distmip/remote_calls.h"
#include "runtime/core.h"
#include "runtime/dispatch.h"

struct ScriptedRoot {
  Environment env{};  // first: slots cast the environment back to the script
  ApiFn ext[80]{};
  ApiFn remote[9]{};
  ApiDispatchRoot root{};

  ScriptedRoot() {
    root.table[remote_calls::WORD_L_EXT] = ext;
    root.table[remote_calls::WORD_L_REMOTE] = remote;
    env.dispatch_root = &root;
  }
  ScriptedRoot(const ScriptedRoot &) = delete;
  ScriptedRoot &operator=(const ScriptedRoot &) = delete;

  template <class F>
  void set_ext(int slot, F *f) {
    ext[slot] = reinterpret_cast<ApiFn>(f);
  }
  template <class F>
  void set_remote(int slot, F *f) {
    remote[slot] = reinterpret_cast<ApiFn>(f);
  }
  template <class Script>
  static Script *of(Environment *e) {
    return static_cast<Script *>(reinterpret_cast<ScriptedRoot *>(e));
  }
};
