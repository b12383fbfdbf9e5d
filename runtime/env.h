// The environment: creation, destruction, close, the attached-object list and
// the small process-wide pieces.
#pragma once
#include <cstdint>

#include "runtime/core.h"

constexpr const char *ENV_VERSION_TEXT = "12.6.2.0";
constexpr int ENV_VERSION_NUMBER = 12060200;
// The product word that opens the environment's product tag ("%s %6d" of the
// word and the version number: "ZARNOMIPQCQ 12060200"). Binary problem files
// of the older layout start with this tag; their reader tests the word's
// first five characters and takes the letters at positions 5 to 10 as the
// flags of the blocks that follow (MIP, Q, C, Q).
constexpr const char *ENV_PRODUCT_WORD = "ZARNOMIPQCQ";

// Operations of a kind of attached object, installed by the subsystem that
// owns the kind before it registers its first object of that kind:
//   free_object(env, &object) frees the object and unregisters its node;
//   set_env(object, env) re-points the object to another environment
//   (env_move_object). A kind without operations is only unlinked at
//   destruction.
struct EnvObjectOps {
  int (*free_object)(Environment *env, void **object);
  void (*set_env)(void *object, Environment *env);
};
void env_set_object_ops(int kind, const EnvObjectOps *ops);

// 1 when the handle is a live local environment: both magic words, self,
// self_check and the general parameter block in place.
int env_valid(const Environment *env);
// 1 when the handle carries the first magic word and either second word
// (a local or a remote environment).
int env_has_magic(const Environment *env);
// The environment check of exported entries: 1002 when not valid, 1804 when
// the environment or an ancestor is inside an informational callback.
int env_check_entry(Environment *env);

Environment *env_open(int *status);
Environment *env_open_runtime(int *status, int unused, const char *unused_text);
Environment *env_create(int *status, int top_level, Environment *parent);
void env_free(Environment **env);
int env_close(Environment **env);

int env_register_object(Environment *env, int kind, void *object);
void env_unregister_object(Environment *env, int kind, const void *object);
int env_move_object(Environment *from, void *object, Environment *to);
void env_move_objects_by_kind(Environment *from, int kind_mask, Environment *to);
Environment *env_get_root(Environment *env, int *state);
// 1 when the object is attached, with that kind, to env or to one of its
// child environments (found by address alone: nothing is dereferenced).
int env_holds_object(const Environment *env, int kind, const void *object);
int env_not_in_team_run(const Environment *env);
int env_version_number(Environment *env, int *out);
const char *env_build_tag();
int env_has_vm_config(Environment *env, int *out);
void env_set_shared_object();
void env_free_mkl_buffers();
// Number of processors the process may run on: the online processors, fewer
// when its affinity mask allows fewer.
int env_online_cpus();

// Hooks of subsystems that own state hanging off an environment; NULL until
// those subsystems install them.
extern void (*env_free_vmc_hook)(Environment *env);
extern int (*env_gc_registry_init_hook)(Environment *env);
extern void (*env_free_mip_solve_states_hook)(Environment *env, Problem *lp);
void env_free_mip_solve_states(Environment *env);

