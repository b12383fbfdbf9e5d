// Serializers and deserializers (see runtime/serializer.h).
#include "runtime/serializer.h"

#include <cstring>
#include <type_traits>

namespace {

// Writes numbers into a growing byte buffer, most significant byte first, and reads them back, so
// the bytes do not depend on the machine's byte order. Each created record is a copy of a constant
// table of typed functions, through which callers add or get values. Neither types nor counts are
// stored, so a reader must ask for the same types in the same order as they were written. A
// serializer owns its buffer, while a deserializer only borrows one.
constexpr int64_t kFirstCapacity = 1024;

// The unsigned integer of the same size as T: its bit pattern moves as one.
template <class T> using Bits = std::conditional_t<
    sizeof(T) == 1, uint8_t,
    std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;

template <class T> void put_msb_first(unsigned char *p, T v) {
  Bits<T> u;
  std::memcpy(&u, &v, sizeof u);
  // Fills from the last byte backwards: the int 258 becomes 00 00 01 02.
  for (size_t i = sizeof u; i-- > 0; u = static_cast<Bits<T>>(u >> 8)) p[i] = static_cast<unsigned char>(u & 0xff);
}

template <class T> T get_msb_first(const unsigned char *p) {
  Bits<T> u = 0;
  // Rebuilds the value from the front: 00 00 01 02 gives 0, 0, 1, then 258.
  for (size_t i = 0; i < sizeof u; ++i) u = static_cast<Bits<T>>((u << 8) | p[i]);
  T v;
  std::memcpy(&v, &u, sizeof v);
  return v;
}

// Room for k more bytes: the capacity doubles (1024 at first), or grows to
// exactly what is needed when doubling is not enough. On failure the
// serializer stays as it was.
int reserve(Serializer *s, int64_t k) {
  if (s->capacity - s->length >= k) return 0;
  int64_t cap = s->capacity == 0 ? kFirstCapacity : (s->capacity > INT64_MAX / 2 ? INT64_MAX : 2 * s->capacity);
  // With 1000 of 1024 bytes used, 100 more double the capacity to 2048, while 5000 more set it to
  // 6000.
  if (cap - s->length < k) {
    if (k > INT64_MAX - s->length) return ZRVERR_NO_MEMORY;
    cap = s->length + k;
  }
  void *grown = s->buffer ? mem_realloc(s->buffer, static_cast<uint64_t>(cap)) : mem_alloc(static_cast<uint64_t>(cap));
  if (!grown) return ZRVERR_NO_MEMORY;
  s->buffer = static_cast<unsigned char *>(grown);
  s->capacity = cap;
  return 0;
}

template <class T> int add_array(Serializer *s, int64_t n, const T *v) {
  if (!s) return ZRVERR_NULL_POINTER;
  // Comes before the null test on v, so an empty array may be null.
  if (n <= 0) return 0;
  if (!v) return ZRVERR_NULL_POINTER;
  if (n > INT64_MAX / static_cast<int64_t>(sizeof(T))) return ZRVERR_NO_MEMORY;
  int64_t k = n * static_cast<int64_t>(sizeof(T));
  // Room for the whole array is made first, so values are added all together or not at all.
  if (int st = reserve(s, k)) return st;
  unsigned char *p = s->buffer + s->length;
  for (int64_t i = 0; i < n; ++i) put_msb_first(p + i * static_cast<int64_t>(sizeof(T)), v[i]);
  s->length += k;
  return 0;
}

template <class T> int add_one(Serializer *s, T v) { return add_array(s, 1, &v); }

template <class T> int get_array(Deserializer *d, int64_t n, T *out) {
  if (!d) return ZRVERR_NULL_POINTER;
  if (n <= 0) return 0;
  if (!out) return ZRVERR_NULL_POINTER;
  // Dividing avoids an overflow in n times the size. With 10 bytes left, 10 / 4 = 2, so three ints
  // are refused and the position stays put.
  if (n > (d->size - d->position) / static_cast<int64_t>(sizeof(T))) return ZRVERR_BAD_ARGUMENT;
  const unsigned char *p = d->buffer + d->position;
  for (int64_t i = 0; i < n; ++i) out[i] = get_msb_first<T>(p + i * static_cast<int64_t>(sizeof(T)));
  d->position += n * static_cast<int64_t>(sizeof(T));
  return 0;
}

template <class T> int get_one(Deserializer *d, T *out) { return get_array(d, 1, out); }

// The tables of operations, in the member order of the public records.
const Serializer kSerializerOps = {
    add_one<char>,          add_one<short>,         add_one<int>,          add_one<int64_t>,
    add_one<float>,         add_one<double>,        add_array<char>,       add_array<short>,
    add_array<int>,         add_array<int64_t>,     add_array<float>,      add_array<double>,
    nullptr,                0,                      0};
const Deserializer kDeserializerOps = {
    get_one<char>,          get_one<short>,         get_one<int>,          get_one<int64_t>,
    get_one<float>,         get_one<double>,        get_array<char>,       get_array<short>,
    get_array<int>,         get_array<int64_t>,     get_array<float>,      get_array<double>,
    nullptr,                0,                      0};

}  // namespace

int ser_create_with_capacity(Serializer **out, int64_t capacity) {
  if (!out) return ZRVERR_NULL_POINTER;
  Serializer *s = static_cast<Serializer *>(mem_alloc(sizeof(Serializer)));
  if (!s) return ZRVERR_NO_MEMORY;
  *s = kSerializerOps;
  // Without a capacity the buffer stays null until the first add.
  if (capacity > 0) {
    s->buffer = static_cast<unsigned char *>(mem_alloc(static_cast<uint64_t>(capacity)));
    if (!s->buffer) {
      mem_free(&s);
      return ZRVERR_NO_MEMORY;
    }
    s->capacity = capacity;
  }
  *out = s;
  return 0;
}

int ser_create(Serializer **out) { return ser_create_with_capacity(out, 0); }

void ser_destroy(Serializer *s) {
  if (!s) return;
  mem_free(&s->buffer);
  mem_free(&s);
}

int64_t ser_length(Serializer *s) { return s ? s->length : 0; }

// The pointer leads into the serializer's own buffer, so a later add that grows it, or
// ser_destroy, makes it invalid.
const void *ser_payload(Serializer *s) { return s ? s->buffer : nullptr; }

int deser_create(Deserializer **out, int64_t size, const void *buffer) {
  // A null buffer is accepted with size 0.
  if (!out || (size > 0 && !buffer)) return ZRVERR_NULL_POINTER;
  if (size < 0) return ZRVERR_BAD_ARGUMENT;
  Deserializer *d = static_cast<Deserializer *>(mem_alloc(sizeof(Deserializer)));
  if (!d) return ZRVERR_NO_MEMORY;
  *d = kDeserializerOps;
  // Not copied: the caller's bytes must outlive the deserializer.
  d->buffer = static_cast<const unsigned char *>(buffer);
  d->size = size;
  *out = d;
  return 0;
}

void deser_destroy(Deserializer *d) {
  if (!d) return;
  // Releases only the record; the buffer remains the caller's.
  mem_free(&d);
}

// Counts bytes, not values.
int64_t deser_left(Deserializer *d) { return d ? d->size - d->position : 0; }
