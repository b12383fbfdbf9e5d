// Run-local parameter values: one layer of block copies per open scope.
#include "runtime/param_overlay.h"

#include <cstring>

#include "runtime/blockpool.h"

// A value a layer sets (numbers only: a scope refuses text parameters).
struct ParamOverlayEntry {
  const ParameterDef *def;
  unsigned char value[PARAM_STR_SIZE];  // a string's whole buffer; numbers use the first bytes
};

// A layer and its block copies live in one block of the environment's block
// cache, and so do its entries: a run opens scopes at every LP solve and every
// limit push, and the cache gives the same blocks back without the heap.
struct ParamOverlay {
  ParamOverlay *outer;              // the layer this one was opened on, or null
  unsigned char *view[5];           // the blocks as the run reads them
  ParamOverlayEntry *entries;       // the values this layer sets
  int count;
  int capacity;
  BlockCache *cache;                // where the layer's blocks go back to; null: the heap's
};

namespace {

int64_t blocks_total() {
  int64_t n = 0;
  for (int b = PARAM_BLOCK_GENERAL; b <= PARAM_BLOCK_NETWORK; b++) n += param_block_size[b];
  return n;
}

size_t value_size(const ParameterDef *d) {
  switch (param_type_code(d)) {
    case PARAM_TYPE_INT: return sizeof(int32_t);
    case PARAM_TYPE_STR: return PARAM_STR_SIZE;
    default: return sizeof(int64_t);
  }
}

// The block the layer was opened on: the outer layer's copy or the user's.
unsigned char *block_below(Environment *env, const ParamOverlay *layer, int b) {
  return layer->outer ? layer->outer->view[b] : param_block_ptr(env, b);
}

ParamOverlayEntry *find(const ParamOverlay *layer, const ParameterDef *d) {
  for (int k = 0; k < layer->count; k++)
    if (layer->entries[k].def == d) return &layer->entries[k];
  return nullptr;
}

void put(const ParamOverlay *layer, const ParamOverlayEntry &e) {
  std::memcpy(layer->view[e.def->block] + e.def->position, e.value, value_size(e.def));
}

// Copies the blocks below into the layer and puts its own values back.
void fill(Environment *env, ParamOverlay *layer) {
  for (int b = PARAM_BLOCK_GENERAL; b <= PARAM_BLOCK_NETWORK; b++)
    std::memcpy(layer->view[b], block_below(env, layer, b), static_cast<size_t>(param_block_size[b]));
  for (int k = 0; k < layer->count; k++) put(layer, layer->entries[k]);
}

void point_readers(Environment *env) {
  for (int b = PARAM_BLOCK_GENERAL; b <= PARAM_BLOCK_NETWORK; b++)
    env->param_read[b] = env->param_overlay ? env->param_overlay->view[b] : param_block_ptr(env, b);
}

// Refills every layer from the outermost in.
void refill_from(Environment *env, ParamOverlay *layer) {
  if (!layer) return;
  refill_from(env, layer->outer);
  fill(env, layer);
}

void show_from(Environment *env, ParamOverlay *layer, const ParameterDef *d) {
  if (!layer) return;
  show_from(env, layer->outer, d);
  if (find(layer, d)) return;
  std::memcpy(layer->view[d->block] + d->position, block_below(env, layer, d->block) + d->position,
              value_size(d));
}

// The layer whose outer is `outer`, among the layers of env; null if none.
ParamOverlay *layer_on(Environment *env, const ParamOverlay *outer) {
  for (ParamOverlay *l = env->param_overlay; l; l = l->outer)
    if (l->outer == outer) return l;
  return nullptr;
}

// Writes the values of the layer and those below it into env's own blocks.
void copy_from(Environment *env, const ParamOverlay *layer) {
  if (!layer) return;
  copy_from(env, layer->outer);
  for (int k = 0; k < layer->count; k++) {
    const ParamOverlayEntry &e = layer->entries[k];
    std::memcpy(param_value_ptr(env, e.def), e.value, value_size(e.def));
  }
}

// The layer record, rounded so that the block copies after it stay aligned.
constexpr uint64_t kLayerBytes = (sizeof(ParamOverlay) + 15) & ~uint64_t{15};

void *take_block(BlockCache *cache, uint64_t bytes) {
  if (!cache) return mem_alloc(bytes);
  void *block = nullptr;
  return mem_cache_get(cache, &block, bytes, 0) == 0 ? block : nullptr;
}

void give_block(BlockCache *cache, void *block) {
  if (!block) return;
  if (cache) mem_cache_put(cache, &block);
  else mem_free(&block);
}

ParamOverlay *open_layer(Environment *env, ParamOverlay *outer) {
  auto *bytes = static_cast<unsigned char *>(take_block(env->block_cache, kLayerBytes + blocks_total()));
  if (!bytes) return nullptr;
  auto *layer = reinterpret_cast<ParamOverlay *>(bytes);
  *layer = ParamOverlay{};
  layer->cache = env->block_cache;
  unsigned char *storage = bytes + kLayerBytes;
  for (int b = PARAM_BLOCK_GENERAL; b <= PARAM_BLOCK_NETWORK; b++) {
    layer->view[b] = storage;
    storage += param_block_size[b];
  }
  layer->outer = outer;
  fill(env, layer);
  return layer;
}

void free_layer(ParamOverlay **layer) {
  BlockCache *cache = (*layer)->cache;
  give_block(cache, (*layer)->entries);
  give_block(cache, *layer);
  *layer = nullptr;
}

// Room for one more entry in the layer; false without memory.
bool grow_entries(ParamOverlay *layer) {
  if (layer->count < layer->capacity) return true;
  const int cap = layer->capacity ? 2 * layer->capacity : 8;
  auto *grown = static_cast<ParamOverlayEntry *>(
      take_block(layer->cache, static_cast<uint64_t>(cap) * sizeof(ParamOverlayEntry)));
  if (!grown) return false;
  if (layer->count) std::memcpy(grown, layer->entries, static_cast<size_t>(layer->count) * sizeof *grown);
  give_block(layer->cache, layer->entries);
  layer->entries = grown;
  layer->capacity = cap;
  return true;
}

}  // namespace

ParamRunScope::ParamRunScope(Environment *env) : env_(env) { open(); }

void ParamRunScope::open() {
  if (!env_ || !env_->param_general) return;
  layer_ = open_layer(env_, env_->param_overlay);
  if (!layer_) return;
  env_->param_overlay = layer_;
  point_readers(env_);
}

int ParamRunScope::set(const ParamKey<const char *> &key, const char *value) {
  if (!value) return ZRVERR_NULL_POINTER;
  const size_t n = std::strlen(value);
  if (n >= static_cast<size_t>(PARAM_STR_SIZE)) return ZRVERR_BAD_ARGUMENT;
  char buffer[PARAM_STR_SIZE] = {};
  std::memcpy(buffer, value, n);
  return set_value(key.number, PARAM_TYPE_STR, buffer);
}

int ParamRunScope::set_value(int num, uint32_t type, const void *value) {
  if (!env_) return 0;
  const ParameterDef *d = param_lookup(num);
  if (!d || param_type_code(d) != type) return 1013;
  if (int st = param_check_value(d, env_, value)) return st;
  if (!layer_) open();
  if (!layer_) return ZRVERR_NO_MEMORY;
  ParamOverlayEntry *e = find(layer_, d);
  if (!e) {
    if (!grow_entries(layer_)) return ZRVERR_NO_MEMORY;
    e = &layer_->entries[layer_->count++];
    e->def = d;
  }
  std::memcpy(e->value, value, value_size(d));
  put(layer_, *e);
  // Layers opened on top of this one see the new value unless they set it.
  if (env_->param_overlay != layer_) param_overlay_show_user_value(env_, d);
  return 0;
}

void ParamRunScope::end() {
  if (!layer_) return;
  if (env_->param_overlay == layer_) {
    env_->param_overlay = layer_->outer;
  } else if (ParamOverlay *above = layer_on(env_, layer_)) {
    above->outer = layer_->outer;
    refill_from(env_, env_->param_overlay);
  }
  point_readers(env_);
  free_layer(&layer_);
}

void param_overlay_show_user_value(Environment *env, const ParameterDef *d) {
  if (env && env->param_overlay) show_from(env, env->param_overlay, d);
}

void param_overlay_copy_values(Environment *to, Environment *from) {
  if (!from->param_overlay) return;
  copy_from(to, from->param_overlay);
  param_overlay_show_user_values(to);
}

void param_overlay_show_user_values(Environment *env) {
  if (env && env->param_overlay) refill_from(env, env->param_overlay);
}
