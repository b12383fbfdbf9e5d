// Character encodings through the converter library: converters by name,
// ASCII compatibility, interface strings in and out, NFC normalisation.
#include "runtime/encoding.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "runtime/core.h"
#include "runtime/icu_library.h"

// A converter by name. The encodings the library knows by itself answer the
// questions asked about every text (ASCII compatibility, terminator width,
// longest character, name) without the converter library, and take the
// library's converter only when a text needs converting; any other name
// opens the library's converter at once.
struct EncConverter {
  // Fixed when the converter is opened, and an index into kKnown. With -1, cv is already set by
  // enc_open_converter, which is why other functions load it without a null test.
  int known;                     // a KnownEncoding, or -1
  // Null for a known encoding until enc_icu_converter first needs it; once set it stays until
  // enc_close_converter.
  std::atomic<UConverter *> cv;  // the library's converter, once opened
};

namespace {

struct KnownEncoding {
  const char *key;   // the name in lower case without '-' and '_'
  const char *name;  // the library's name for it
  // Used as a multiplier when output buffers are sized, so a value too small makes conversions run
  // out of room.
  int max_char;      // bytes of the longest character
  int utf8;
};
// enc_is_ascii_compatible and enc_terminator_width answer 1 for every entry without looking at it,
// so only ASCII-compatible encodings with a one-byte terminator may be added here.
constexpr KnownEncoding kKnown[] = {
    {"iso88591", "ISO-8859-1", 1, 0}, {"utf8", "UTF-8", 3, 1}, {"usascii", "US-ASCII", 1, 0}};

// Folds case and drops '-' and '_' before comparing, so "ISO_8859-1" becomes "iso88591" and
// matches the first entry.
int known_encoding(const char *name) {
  char key[16];
  size_t k = 0;
  for (; *name; name++) {
    if (*name == '-' || *name == '_') continue;
    // A name too long for the buffer cannot match, as the longest key has 8 characters; a key of
    // more than 15 would need a larger buffer.
    if (k + 1 >= sizeof key) return -1;
    key[k++] = static_cast<char>(*name >= 'A' && *name <= 'Z' ? *name - 'A' + 'a' : *name);
  }
  key[k] = '\0';
  for (int i = 0; i < static_cast<int>(sizeof kKnown / sizeof kKnown[0]); i++)
    if (strcmp(key, kKnown[i].key) == 0) return i;
  return -1;
}

// Opens the library's converter; malformed input is an error rather than
// silently replaced text.
UConverter *open_icu_converter(const char *name, int *icu_status) {
  const IcuLibrary *u = icu_library();
  if (!u) {
    *icu_status = U_FILE_ACCESS_ERROR;
    return nullptr;
  }
  UErrorCode err = U_ZERO_ERROR;
  UConverter *cv = nullptr;
  // A null or empty name, or one starting with '*', selects the library's default converter.
  if (name && name[0] && name[0] != '*') {
    cv = u->ucnv_open(name, &err);
  } else {
    cv = u->ucnv_open(nullptr, &err);
    // A US-ASCII default is swapped for ISO-8859-1, since US-ASCII would reject every byte from
    // 0x80 up.
    if (U_SUCCESS(err) && cv && u->ucnv_getType(cv) == UCNV_US_ASCII) {
      u->ucnv_close(cv);
      err = U_ZERO_ERROR;
      cv = u->ucnv_open("ISO-8859-1", &err);
    }
  }
  if (U_SUCCESS(err) && cv) {
    UErrorCode e2 = U_ZERO_ERROR;
    // Only the direction to Unicode stops on bad input; converting from Unicode keeps the
    // library's default handling of characters the encoding lacks.
    u->ucnv_setToUCallBack(cv, u->to_u_callback_stop, nullptr, nullptr, nullptr, &e2);
  }
  if (U_FAILURE(err) && cv) {
    u->ucnv_close(cv);
    cv = nullptr;
  }
  *icu_status = static_cast<int>(err);
  return U_FAILURE(err) ? nullptr : cv;
}

// One lock for all converters; it is taken only while a known encoding still has no library
// converter.
std::mutex lazy_open_mutex;

// Scratch block from the project allocator, freed when it leaves scope.
template <class T> struct Scratch {
  T *p = nullptr;
  // The extra byte keeps the request above zero for a count of 0. p is null when the allocation
  // fails, so users test it before use.
  explicit Scratch(uint64_t count) { p = static_cast<T *>(mem_alloc(count * sizeof(T) + 1)); }
  ~Scratch() { mem_free(&p); }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
};

const UNormalizer2 *nfc() {
  const IcuLibrary *u = icu_library();
  if (!u) return nullptr;
  UErrorCode err = U_ZERO_ERROR;
  // The instance belongs to the library and must not be closed.
  const UNormalizer2 *n = u->unorm2_getNFCInstance(&err);
  return U_FAILURE(err) ? nullptr : n;
}

EncConverter *api_converter(Environment *env) {
  return env ? static_cast<EncConverter *>(env->api_converter) : nullptr;
}

// Converting changes a converter's state, and the environment's converter
// may serve several threads at once: each conversion works on a copy.
struct ConverterCopy {
  UConverter *cv = nullptr;
  ConverterCopy() = default;
  // 0, or 1235 when the converter library cannot be had, 1001 when the copy
  // cannot be made.
  int open(EncConverter *converter) {
    // May open the library's converter for a known encoding, so this is where an absent library
    // first shows.
    UConverter *base = enc_icu_converter(converter);
    if (!base) return ZRVERR_ENCODING_CONVERSION;
    UErrorCode err = U_ZERO_ERROR;
    cv = unicode().ucnv_clone(base, &err);
    if (U_FAILURE(err) && cv) {
      unicode().ucnv_close(cv);
      cv = nullptr;
    }
    return cv ? 0 : ZRVERR_NO_MEMORY;
  }
  ~ConverterCopy() {
    if (cv) unicode().ucnv_close(cv);
  }
  ConverterCopy(const ConverterCopy &) = delete;
  ConverterCopy &operator=(const ConverterCopy &) = delete;
};

// n bytes in the converter's encoding to NFC UTF-8 (see enc_bytes_to_utf8).
int bytes_to_utf8(UConverter *cv, const char *s, size_t n, char *dst, int64_t dst_size, int64_t *len) {
  *len = 0;
  const UNormalizer2 *norm = cv ? nfc() : nullptr;
  // The bound on n keeps the unit count within int32_t: the largest n, 1073741822, gives
  // 2147483646 units.
  if (!norm || dst_size < 1 || n > size_t(INT32_MAX / 2 - 1)) return ZRVERR_ENCODING_CONVERSION;
  // Two units per input byte plus two, for the decoded and the normalised text alike: 3 bytes get
  // 8 units. A result that needs more fails with the conversion error instead of being cut.
  uint64_t units = 2 * static_cast<uint64_t>(n) + 2;
  Scratch<UChar> u16(units), u16n(units);
  if (!u16.p || !u16n.p) return ZRVERR_NO_MEMORY;
  UErrorCode err = U_ZERO_ERROR;
  int32_t u = unicode().ucnv_toUChars(cv, u16.p, static_cast<int32_t>(units), s, static_cast<int32_t>(n), &err);
  // err runs through all three library calls; the first failure skips the rest and is reported
  // once below.
  if (U_SUCCESS(err)) u = unicode().unorm2_normalize(norm, u16.p, u, u16n.p, static_cast<int32_t>(units), &err);
  int32_t outlen = 0;
  int32_t cap = dst_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(dst_size);
  // One byte of the room is kept for the terminator.
  if (U_SUCCESS(err)) unicode().u_strToUTF8(dst, cap - 1, &outlen, u16n.p, u, &err);
  if (U_FAILURE(err)) return ZRVERR_ENCODING_CONVERSION;
  dst[outlen] = '\0';
  *len = outlen;
  return 0;
}

// Interface text of n bytes to NFC UTF-8 in a new buffer (4n + 1 bytes).
int convert_in(UConverter *cv, const char *s, size_t n, char **out) {
  *out = nullptr;
  char *res = static_cast<char *>(mem_alloc(4 * static_cast<uint64_t>(n) + 1));
  if (!res) return ZRVERR_NO_MEMORY;
  int64_t len = 0;
  // On success the caller owns the buffer and releases it with mem_free; on failure it is freed
  // here and *out stays null.
  int st = bytes_to_utf8(cv, s, n, res, 4 * static_cast<int64_t>(n) + 1, &len);
  if (st) {
    mem_free(&res);
    return st;
  }
  *out = res;
  return 0;
}

}  // namespace

EncConverter *enc_open_converter(const char *name, int *icu_status) {
  int icu = 0;
  const int known = name && name[0] && name[0] != '*' ? known_encoding(name) : -1;
  // A known name succeeds here even when the converter library cannot be loaded; the failure then
  // appears at the first conversion.
  UConverter *cv = known < 0 ? open_icu_converter(name, &icu) : nullptr;
  if (icu_status) *icu_status = icu;
  if (known < 0 && !cv) return nullptr;
  void *block = mem_alloc(sizeof(EncConverter));
  if (!block) {
    if (cv) unicode().ucnv_close(cv);
    if (icu_status) *icu_status = U_MEMORY_ALLOCATION_ERROR;
    return nullptr;
  }
  // The atomic member needs a real construction in the raw block, so enc_close_converter runs the
  // destructor by hand before mem_free.
  EncConverter *c = new (block) EncConverter;
  c->known = known;
  c->cv.store(cv);
  return c;
}

int enc_open_failure(int icu_status) {
  return icu_status == U_MEMORY_ALLOCATION_ERROR ? ZRVERR_NO_MEMORY : ZRVERR_ENCODING_CONVERSION;
}

// Opens the library's converter at most once per known encoding, though several threads may ask
// together. A failed open stores null, so the next call tries again.
UConverter *enc_icu_converter(EncConverter *c) {
  if (!c) return nullptr;
  // Pairs with the release store below: a thread that sees the pointer also sees the fully set up
  // converter.
  UConverter *cv = c->cv.load(std::memory_order_acquire);
  if (cv || c->known < 0) return cv;
  std::lock_guard<std::mutex> lock(lazy_open_mutex);
  // Another thread may have opened it while this one waited. The mutex already gives the ordering,
  // so a relaxed load is enough.
  cv = c->cv.load(std::memory_order_relaxed);
  if (!cv) {
    int icu = 0;
    cv = open_icu_converter(kKnown[c->known].name, &icu);
    c->cv.store(cv, std::memory_order_release);
  }
  return cv;
}

// Never triggers the lazy open, so a known encoding gives null until something has needed
// converting.
UConverter *enc_icu_converter_if_open(const EncConverter *c) {
  return c ? c->cv.load(std::memory_order_acquire) : nullptr;
}

// Works on the converter itself, not on a ConverterCopy, so two threads must not call this with
// the same converter at once.
int enc_bytes_to_utf8(EncConverter *cv, const char *s, size_t n, char *dst, int64_t dst_size, int64_t *len) {
  return bytes_to_utf8(enc_icu_converter(cv), s, n, dst, dst_size, len);
}
void enc_close_converter(EncConverter *c) {
  if (!c) return;
  if (UConverter *cv = c->cv.load()) unicode().ucnv_close(cv);
  c->~EncConverter();
  mem_free(&c);
}

int enc_is_ascii_compatible(EncConverter *c) {
  if (!c) return 0;
  if (c->known >= 0) return 1;
  UConverter *cv = enc_icu_converter(c);
  UErrorCode err = U_ZERO_ERROR;
  const char *name = unicode().ucnv_getName(cv, &err);
  if (U_FAILURE(err) || !name) return 0;
  char table[128];
  for (int i = 0; i < 128; i++) table[i] = static_cast<char>(i);
  char out[999];
  // Converts all 128 ASCII codes and expects the same bytes back. The table starts with a NUL,
  // hence the explicit length and memcmp. UTF-16 yields at least 256 bytes and so fails the test.
  int32_t n = unicode().ucnv_convert(name, "US-ASCII", out, sizeof out, table, 128, &err);
  return U_SUCCESS(err) && n == 128 && memcmp(out, table, 128) == 0;
}

int enc_terminator_width(const EncConverter *c) {
  if (!c || c->known >= 0) return 1;
  switch (unicode().ucnv_getType(c->cv.load())) {
    case UCNV_UTF16_BigEndian:
    case UCNV_UTF16_LittleEndian:
    case UCNV_UTF16:
      return 2;
    case UCNV_UTF32_BigEndian:
    case UCNV_UTF32_LittleEndian:
    case UCNV_UTF32:
      return 4;
    default:
      return 1;
  }
}

// A null converter answers 0 although the conversion functions pass such text through as UTF-8;
// they test for null separately.
int enc_is_utf8(const EncConverter *c) {
  if (!c) return 0;
  if (c->known >= 0) return kKnown[c->known].utf8;
  return unicode().ucnv_getType(c->cv.load()) == UCNV_UTF8;
}

int64_t enc_max_char_size(EncConverter *c) {
  if (!c) return 1;
  if (c->known >= 0) return kKnown[c->known].max_char;
  return unicode().ucnv_getMaxCharSize(c->cv.load());
}

// The text is not the caller's to free; a name from the library lasts only as long as the
// converter.
const char *enc_converter_name(EncConverter *c) {
  if (!c) return nullptr;
  if (c->known >= 0) return kKnown[c->known].name;
  UErrorCode err = U_ZERO_ERROR;
  const char *name = unicode().ucnv_getName(c->cv.load(), &err);
  return U_FAILURE(err) ? nullptr : name;
}

// Length in bytes without the terminator. It steps in whole units, so the UTF-16 bytes 00 41 00 00
// give 2, where strlen would give 0, and zero bytes straddling two units do not end the text.
size_t enc_byte_length(const char *s, int width) {
  if (!s) return 0;
  if (width <= 1) return strlen(s);
  size_t n = 0;
  for (;;) {
    bool zero = true;
    for (int k = 0; k < width; k++)
      if (s[n + k]) zero = false;
    if (zero) return n;
    n += width;
  }
}

// Either *out borrows s and *owned stays null, or both point to one new buffer that the caller
// frees through *owned. Borrowed text is valid only as long as s is.
int enc_to_utf8(Environment *env, const char *s, const char **out, char **owned) {
  if (out) *out = nullptr;
  if (owned) *owned = nullptr;
  if (!s) return 0;
  EncConverter *cv = api_converter(env);
  // The length of -1 means no limit: the ASCII test ends at the NUL. Pure ASCII reads the same in
  // UTF-8, so no copy is made.
  if (!cv || (env->api_ascii_ok && enc_is_ascii_n(s, static_cast<size_t>(-1)))) {
    // No converter: the text is taken as UTF-8 already.
    *out = s;
    return 0;
  }
  size_t n = enc_byte_length(s, enc_terminator_width(cv));
  ConverterCopy copy;
  int st = copy.open(cv);
  if (st) return st;
  char *res = nullptr;
  st = convert_in(copy.cv, s, n, &res);
  if (st) return st;
  *out = res;
  *owned = res;
  return 0;
}

int enc_names_to_utf8(Environment *env, const char *const *names, int64_t n, EncNameList *list) {
  if (!names || !list) return 0;
  list->count = 0;
  list->names = nullptr;
  list->owned = nullptr;
  if (n <= 0) return 0;
  list->names = static_cast<const char **>(mem_calloc(static_cast<uint64_t>(n), sizeof(char *)));
  list->owned = static_cast<char **>(mem_calloc(static_cast<uint64_t>(n), sizeof(char *)));
  if (!list->names || !list->owned) {
    // count is still 0 here, so only the two arrays are released.
    enc_free_names(list);
    return ZRVERR_NO_MEMORY;
  }
  for (int64_t i = 0; i < n; i++) {
    int st = enc_to_utf8(env, names[i], &list->names[i], &list->owned[i]);
    // The names converted so far stay in the list, counted by count, and enc_free_names releases
    // them.
    if (st) return st;
    list->count = i + 1;
  }
  return 0;
}

void enc_free_names(EncNameList *list) {
  if (!list) return;
  if (list->owned) {
    for (int64_t i = 0; i < list->count; i++) mem_free(&list->owned[i]);
  }
  mem_free(&list->owned);
  mem_free(&list->names);
  list->count = 0;
}

// The surplus is the room left in dest after the text and its terminator; when negative, its size
// is the number of bytes lacking. A null dest with size 0 therefore measures the text.
int enc_from_utf8(Environment *env, char *dest, int64_t dest_size, int64_t *surplus, const char *utf8,
                  int64_t utf8_size, int64_t utf8_surplus) {
  if (surplus) *surplus = 0;
  EncConverter *cv = api_converter(env);
  int64_t m = enc_max_char_size(cv);
  // There is no UTF-8 text to convert, so the need is estimated from its sizes. With utf8_size 0,
  // utf8_surplus -20, m = 3 and dest_size 50, needed is 20 and the surplus is 50 - 29 * 3 - 1 =
  // -38.
  if (!utf8 || utf8_surplus < 0) {
    int64_t needed = utf8_size - utf8_surplus;
    int64_t sp = dest_size - (needed + 9) * m - 1;
    if (surplus) *surplus = sp;
    return sp < 0 ? ZRVERR_ARRAY_TOO_SHORT : 0;
  }
  int64_t n = static_cast<int64_t>(strlen(utf8));
  if (!cv || enc_is_utf8(cv) || (env->api_ascii_ok && enc_is_ascii_n(utf8, static_cast<size_t>(-1)))) {
    if (dest_size < 0) dest_size = 0;
    int64_t sp = dest_size - n - 1;
    if (sp >= 0) {
      if (dest) memcpy(dest, utf8, static_cast<size_t>(n) + 1);
      if (surplus) *surplus = sp;
      return 0;
    }
    // Text that does not fit is cut to dest_size bytes and gets no terminator; the converting path
    // below leaves dest untouched instead.
    if (dest && dest_size > 0) memcpy(dest, utf8, static_cast<size_t>(dest_size));
    if (surplus) *surplus = sp;
    return ZRVERR_ARRAY_TOO_SHORT;
  }
  int w = enc_terminator_width(cv);
  Scratch<UChar> u16(2 * static_cast<uint64_t>(n) + 2);
  if (!u16.p) return ZRVERR_NO_MEMORY;
  ConverterCopy copy;
  int st = copy.open(cv);
  if (st) return st;
  UErrorCode err = U_ZERO_ERROR;
  int32_t units = 0;
  unicode().u_strFromUTF8(u16.p, static_cast<int32_t>(2 * n + 2), &units, utf8, static_cast<int32_t>(n), &err);
  if (U_FAILURE(err)) return ZRVERR_ENCODING_CONVERSION;
  // The library's usual worst case, ten spare units included, plus the terminator: 5 units with m
  // = 3 and w = 1 give 46 bytes.
  uint64_t cap = (static_cast<uint64_t>(units) + 10) * static_cast<uint64_t>(m) + static_cast<uint64_t>(w);
  Scratch<char> out(cap);
  if (!out.p) return ZRVERR_NO_MEMORY;
  int32_t c = unicode().ucnv_fromUChars(copy.cv, out.p, static_cast<int32_t>(cap), u16.p, units, &err);
  if (U_FAILURE(err)) return ZRVERR_ENCODING_CONVERSION;
  int64_t sp = dest_size - c - w;
  if (sp >= 0 && dest) {
    memcpy(dest, out.p, static_cast<size_t>(c));
    // The terminator is as wide as the encoding's unit; a single zero byte would not end UTF-16 or
    // UTF-32 text.
    memset(dest + c, 0, static_cast<size_t>(w));
  }
  if (surplus) *surplus = sp;
  return sp < 0 ? ZRVERR_ARRAY_TOO_SHORT : 0;
}

int enc_names_from_utf8(Environment *env, char **dest_names, char *dest_store, int64_t dest_size,
                        int64_t *surplus, char *const *utf8_names, int64_t count, const char *utf8_store,
                        int64_t utf8_size, int64_t utf8_surplus) {
  if (surplus) *surplus = 0;
  EncConverter *cv = api_converter(env);
  int64_t m = enc_max_char_size(cv);
  if (!utf8_names || !utf8_store || utf8_surplus < 0) {
    int64_t sp = (utf8_surplus - 10 * count) * m;
    // Callers read a negative surplus as a request for more room, so an estimate of zero or more
    // is forced to -1.
    if (sp >= 0) sp = -1;  // the names were not produced: more room is needed
    if (surplus) *surplus = sp;
    return ZRVERR_ARRAY_TOO_SHORT;
  }
  int w = enc_terminator_width(cv);
  // One UTF-16 buffer sized for the longest name serves all of them in turn.
  size_t longest = 0;
  for (int64_t i = 0; i < count; i++)
    if (utf8_names[i]) longest = std::max(longest, strlen(utf8_names[i]));
  // utf8_size - utf8_surplus is what the UTF-8 names occupy. With size 100, surplus 88, 2 names, m
  // = 3 and w = 1 this is 3 * 32 + 2 + 1 = 99 bytes.
  int64_t capacity = m * (utf8_size + 10 * count - utf8_surplus) + w * count + 1;
  Scratch<char> store(static_cast<uint64_t>(capacity));
  Scratch<UChar> u16(2 * static_cast<uint64_t>(longest) + 4);
  ConverterCopy copy;  // opened at the first name that needs converting
  if (!store.p || !u16.p) return ZRVERR_NO_MEMORY;
  int64_t used = 0;
  for (int64_t i = 0; i < count; i++) {
    // A null entry becomes an empty name, so it still takes a terminator and a place in the store.
    const char *name = utf8_names[i] ? utf8_names[i] : "";
    size_t n = strlen(name);
    int32_t c = 0;
    if (!cv || enc_is_utf8(cv) || (env->api_ascii_ok && enc_is_ascii_n(name, n))) {
      if (used + static_cast<int64_t>(n) + w > capacity) return ZRVERR_ENCODING_CONVERSION;
      memcpy(store.p + used, name, n);
      c = static_cast<int32_t>(n);
    } else {
      if (!copy.cv) {
        int st = copy.open(cv);
        if (st) return st;
      }
      UErrorCode err = U_ZERO_ERROR;
      int32_t units = 0;
      unicode().u_strFromUTF8(u16.p, static_cast<int32_t>(2 * longest + 4), &units, name, static_cast<int32_t>(n), &err);
      if (U_FAILURE(err)) return ZRVERR_ENCODING_CONVERSION;
      // The room offered leaves out w bytes, which the memset below needs for the terminator.
      c = unicode().ucnv_fromUChars(copy.cv, store.p + used, static_cast<int32_t>(capacity - used - w), u16.p, units, &err);
      if (U_FAILURE(err)) return ZRVERR_ENCODING_CONVERSION;
    }
    // Pointers are set before it is known whether the names fit; they lead to valid text only when
    // the function returns 0.
    if (dest_names) dest_names[i] = dest_store ? dest_store + used : nullptr;
    memset(store.p + used + c, 0, static_cast<size_t>(w));
    used += c + w;
  }
  // All or nothing: a store that is too small receives no names, only the surplus tells the
  // shortfall.
  if (used <= dest_size && dest_store) memcpy(dest_store, store.p, static_cast<size_t>(used));
  int64_t sp = dest_size - used;
  if (surplus) *surplus = sp;
  return sp < 0 ? ZRVERR_ARRAY_TOO_SHORT : 0;
}

// Converts at most 4096 bytes and may write back as many, terminator included, so the buffer must
// have room for the longer result. It is written only after every step has succeeded, so a failure
// leaves the text as it was.
int enc_from_utf8_inplace(Environment *env, char *buffer) {
  EncConverter *cv = api_converter(env);
  if (!cv || enc_is_utf8(cv)) return 0;
  if (env->api_ascii_ok && (!buffer || enc_is_ascii_n(buffer, 4096))) return 0;
  if (!buffer) return 0;
  int w = enc_terminator_width(cv);
  Scratch<UChar> u16(4096);
  if (!u16.p) return ZRVERR_NO_MEMORY;
  ConverterCopy copy;
  int st = copy.open(cv);
  if (st) return st;
  UErrorCode err = U_ZERO_ERROR;
  int32_t units = 0;
  unicode().u_strFromUTF8(u16.p, 4096, &units, buffer, static_cast<int32_t>(strnlen(buffer, 4096)), &err);
  // The warning means the text filled all 4096 units with none left for a terminator, which counts
  // as too long.
  if (U_FAILURE(err) || err == U_STRING_NOT_TERMINATED_WARNING) return ZRVERR_ENCODING_CONVERSION;
  Scratch<char> out(4096);
  if (!out.p) return ZRVERR_NO_MEMORY;
  int32_t c = unicode().ucnv_fromUChars(copy.cv, out.p, 4096 - w, u16.p, units, &err);
  if (U_FAILURE(err) || c > 4096 - w) return ZRVERR_ENCODING_CONVERSION;
  memcpy(buffer, out.p, static_cast<size_t>(c));
  memset(buffer + c, 0, static_cast<size_t>(w));
  return 0;
}

int enc_nul_bytes(Environment *env, int *width) {
  if (!env || env->magic != ENV_MAGIC) return ZRVERR_NO_ENVIRONMENT;
  if (!width) return ZRVERR_NULL_POINTER;
  *width = enc_terminator_width(api_converter(env));
  return 0;
}

int enc_latin1_to_utf8(const char *s, char **out) {
  if (out) *out = nullptr;
  if (!out) return ZRVERR_NULL_POINTER;
  // A null s gives an allocated empty string, which the caller frees like any other result.
  size_t n = s ? strlen(s) : 0;
  // Bytes from 0x80 up take two bytes in UTF-8, so 2n + 1 always suffices.
  char *res = static_cast<char *>(mem_alloc(2 * static_cast<uint64_t>(n) + 1));
  if (!res) return ZRVERR_NO_MEMORY;
  // Every byte is the code point of the same number, and no character of
  // ISO-8859-1 is changed or combined by NFC, so each byte maps straight to
  // its UTF-8 form.
  size_t o = 0;
  // The cast to unsigned matters: a negative value would pass enc_put_utf8's first test and be
  // stored as one raw byte. 0xE9 becomes C3 A9.
  for (size_t i = 0; i < n; i++) o += static_cast<size_t>(enc_put_utf8(res + o, static_cast<unsigned char>(s[i])));
  res[o] = '\0';
  *out = res;
  return 0;
}

// Counts characters by skipping continuation bytes: 0x80 to 0xBF are -128 to -65 as signed values.
// For C3 A9 only C3 (-61) counts, giving 1.
int64_t enc_utf8_length(const char *s) {
  if (!s) return 0;
  int64_t n = 0;
  for (; *s; s++)
    if (static_cast<signed char>(*s) >= -64) n++;
  return n;
}

// Stops at the NUL or after n bytes, whichever comes first; null counts as ASCII.
int enc_is_ascii_n(const char *s, size_t n) {
  if (!s) return 1;
  for (size_t i = 0; i < n && s[i]; i++)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return 0;
  return 1;
}

// Writes one to four bytes without a terminator and returns how many. The code point is not
// checked, so callers pass valid ones only. 0x20AC takes the three-byte branch and gives E2 82 AC.
int enc_put_utf8(char *dst, int32_t cp) {
  if (cp < 0x80) {
    dst[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    dst[0] = static_cast<char>(0xC0 | (cp >> 6));
    dst[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    dst[0] = static_cast<char>(0xE0 | (cp >> 12));
    dst[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    dst[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  dst[0] = static_cast<char>(0xF0 | (cp >> 18));
  dst[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  dst[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  dst[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// Drops malformed sequences and keeps the rest, NUL bytes included. Each kept character takes as
// many bytes as it did in src, so n bytes of dst are enough; no terminator is added.
size_t enc_utf8_sanitize(char *dst, const char *src, size_t n) {
  const uint8_t *s = reinterpret_cast<const uint8_t *>(src);
  // U8_NEXT works with int32_t indexes here, so input beyond INT32_MAX bytes is ignored.
  int32_t len = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
  int32_t i = 0;
  size_t o = 0;
  while (i < len) {
    uint8_t b = s[i];
    if (b < 0x80) {
      dst[o++] = static_cast<char>(b);
      i++;
      continue;
    }
    if (b < 0xC0 || b > 0xFD) {  // stray continuation byte or 0xFE/0xFF
      i++;
      continue;
    }
    UChar32 c;
    // Advances i past the sequence and sets c negative when it is malformed. In 61 C3 28 the C3 is
    // dropped and 28 is read on the next pass, leaving 61 28.
    U8_NEXT(s, i, len, c);
    if (c >= 0) o += static_cast<size_t>(enc_put_utf8(dst + o, c));
  }
  return o;
}
