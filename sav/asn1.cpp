// Element layer of the binary problem files: typed elements inside the
// innermost open [APPLICATION t] element, the stack of open elements, and
// the serialised form of name sets.
#include "sav/asn1.h"

#include <cstring>

#include "runtime/nameset.h"

namespace {

// Meaningful only while reading, when the stack holds end positions. With no element open it gives
// -1, which the BER calls receive as their limit.
int64_t limit_of(const Asn1Context *c) { return c->depth > 0 ? c->stack[c->depth - 1].offset : -1; }

// offset is the element's start when writing and its end when reading. A full stack gives an error
// and leaves the depth unchanged.
int push(Asn1Context *c, int64_t offset, int tag) {
  if (c->depth >= ASN1_STACK) return ZRVERR_SAV_SHORT;
  c->stack[c->depth].offset = offset;
  c->stack[c->depth].tag = tag;
  ++c->depth;
  return 0;
}

// A negative tag selects a plain SEQUENCE, any other the [APPLICATION tag] form. The class and the
// number must be derived from the same tag, so the two helpers are used as a pair.
int seq_or_app_class(int tag) { return tag < 0 ? BER_CLASS_UNIVERSAL : BER_CLASS_APPLICATION; }
int seq_or_app_tag(int tag) { return tag < 0 ? BER_TAG_SEQUENCE : tag; }

// Frees the blocks of a composite reader after a failure.
template <typename... P>
void free_all(P **...blocks) {
  (mem_free(blocks), ...);
}

}  // namespace

// Clearing the whole context sets the depth to 0 and leaves the reader null, so one context serves
// one direction.
void asn1_init_writer(Asn1Context *c, Environment *env, BerWriter *w) {
  memset(c, 0, sizeof *c);
  c->writer = w;
  c->env = env;
  c->version = 1;
}

// Unlike the writer's context, the version stays 0 here, as do the depth and the extra mark.
void asn1_init_reader(Asn1Context *c, Environment *env, BerReader *r) {
  memset(c, 0, sizeof *c);
  c->reader = r;
  c->env = env;
}

// Narrows the BER codes to the file error codes: a value that does not fit and a failed allocation
// keep their own codes, and everything else is reported as ZRVERR_SAV_SHORT.
int asn1_status(int rc) {
  switch (rc) {
    case BER_OK: return 0;
    case BER_E_OVERFLOW: return ZRVERR_SAV_VALUE;
    case BER_E_MEMORY: return ZRVERR_NO_MEMORY;
    default: return ZRVERR_SAV_SHORT;
  }
}

// ---------------------------------------------------------------------------
// Writing.

int asn1_write_begin(Asn1Context *c, int tag) {
  // The start position is kept on the stack because ber_write_constructed_end needs it to finish
  // the element.
  int64_t start;
  ber_write_constructed_begin(c->writer, BER_CLASS_APPLICATION, tag, &start);
  return push(c, start, tag);
}

// Closes the innermost open element; the tag argument is ignored and not compared with the stacked
// one. Begin and end calls must therefore nest exactly.
int asn1_write_end(Asn1Context *c, int) {
  if (c->depth <= 0) return ZRVERR_SAV_SHORT;
  --c->depth;
  return asn1_status(ber_write_constructed_end(c->writer, c->stack[c->depth].offset));
}

int asn1_write_int(Asn1Context *c, int32_t v) { return asn1_status(ber_write_integer_i32(c->writer, v)); }
int asn1_write_int64(Asn1Context *c, int64_t v) { return asn1_status(ber_write_integer_i64(c->writer, v)); }
int asn1_write_bool(Asn1Context *c, int v) { return asn1_status(ber_write_boolean_i32(c->writer, v)); }
int asn1_write_double(Asn1Context *c, double v) { return asn1_status(ber_write_real_f64(c->writer, v)); }
int asn1_write_char(Asn1Context *c, int ch) { return asn1_status(ber_write_char(c->writer, ch)); }

// A null array or a count below 1 is written as an empty array rather than left out, so the
// following elements keep their places for the reader.
int asn1_write_int_array(Asn1Context *c, int64_t n, const int32_t *v) {
  return asn1_status(ber_write_integer_array_i32(c->writer, v && n > 0 ? uint64_t(n) : 0, v));
}

int asn1_write_int64_array(Asn1Context *c, int64_t n, const int64_t *v) {
  return asn1_status(ber_write_integer_array_i64(c->writer, v && n > 0 ? uint64_t(n) : 0, v));
}

// With tag -1 the array is a plain SEQUENCE. The reader must be given the same tag, since it
// derives the expected class and number in the same way.
int asn1_write_double_array(Asn1Context *c, int64_t n, const double *v, int tag) {
  return asn1_status(ber_write_real_array_f64_tagged(c->writer, seq_or_app_class(tag), seq_or_app_tag(tag),
                                                     v && n > 0 ? uint64_t(n) : 0, v));
}

int asn1_write_char_array(Asn1Context *c, int64_t n, const char *v, int tag) {
  return asn1_status(ber_write_char_array_tagged(c->writer, seq_or_app_class(tag), seq_or_app_tag(tag),
                                                 v && n > 0 ? uint64_t(n) : 0, v));
}

int asn1_write_names(Asn1Context *c, int64_t n, const char *const *names) {
  return asn1_status(ber_write_string_array(c->writer, names && n > 0 ? uint64_t(n) : 0, names));
}

// The length comes first and tells null from empty: null is written as -1 with no character array,
// an empty string as 0 with an empty one. asn1_read_string relies on this difference.
int asn1_write_string(Asn1Context *c, const char *text) {
  int st = asn1_write_begin(c, SAV_TAG_STRING);
  if (!st && text) {
    const size_t n = strlen(text);
    st = asn1_write_int(c, int32_t(n));
    if (!st) st = asn1_status(ber_write_char_array(c->writer, n, text));
  } else if (!st) {
    st = asn1_write_int(c, -1);
  }
  return st ? st : asn1_write_end(c, SAV_TAG_STRING);
}

// The start is held in a local variable, so a SEQUENCE takes no stack slot when writing, although
// it does when reading. A nonzero result from fn is returned at once and leaves the SEQUENCE
// unfinished.
int asn1_write_seq(Asn1Context *c, int64_t n, Asn1ItemFn fn, void *user) {
  int64_t start;
  ber_write_constructed_begin(c->writer, BER_CLASS_UNIVERSAL, BER_TAG_SEQUENCE, &start);
  for (int64_t i = 0; i < n; ++i)
    if (int st = fn(c, i, user)) return st;
  return asn1_status(ber_write_constructed_end(c->writer, start));
}

// If either array is null the count is written as -1, but both arrays still follow, empty. The
// reader turns -1 into 0, so an absent vector and an empty one read back alike.
int asn1_write_sparse_vector(Asn1Context *c, int32_t count, const int32_t *indices, const double *values) {
  const bool present = indices && values;
  int st = asn1_write_begin(c, SAV_TAG_SPARSE);
  if (!st) st = asn1_write_int(c, present ? count : -1);
  if (!st) st = asn1_write_int_array(c, present ? count : 0, indices);
  if (!st) st = asn1_write_double_array(c, present ? count : 0, values, -1);
  return st ? st : asn1_write_end(c, SAV_TAG_SPARSE);
}

// Works as the sparse vector does, but with a 64-bit count: one null array makes all three count
// as absent.
int asn1_write_triplets(Asn1Context *c, int64_t count, const int32_t *rows, const int32_t *cols,
                        const double *values) {
  const bool present = rows && cols && values;
  const int64_t n = present ? count : 0;
  int st = asn1_write_begin(c, SAV_TAG_TRIPLETS);
  if (!st) st = asn1_write_int64(c, present ? count : -1);
  if (!st) st = asn1_write_int_array(c, n, rows);
  if (!st) st = asn1_write_int_array(c, n, cols);
  if (!st) st = asn1_write_double_array(c, n, values, -1);
  return st ? st : asn1_write_end(c, SAV_TAG_TRIPLETS);
}

// There is no absent form here: r and z are written as given, while a null array goes out empty.
// begins has r entries and not r + 1, so the end of the last row has to come from z. The order of
// the fields must match asn1_read_rows.
int asn1_write_rows(Asn1Context *c, int32_t r, int64_t z, const int64_t *begins, const int32_t *indices,
                    const double *values, const char *senses, const double *rhs) {
  int st = asn1_write_begin(c, SAV_TAG_ROWS);
  if (!st) st = asn1_write_int(c, r);
  if (!st) st = asn1_write_int64(c, z);
  if (!st) st = asn1_write_int64_array(c, r, begins);
  if (!st) st = asn1_write_int_array(c, z, indices);
  if (!st) st = asn1_write_double_array(c, z, values, -1);
  if (!st) st = asn1_write_char_array(c, r, senses, -1);
  if (!st) st = asn1_write_double_array(c, r, rhs, -1);
  return st ? st : asn1_write_end(c, SAV_TAG_ROWS);
}

// The two halves are independent: either status array may be missing, which is written as a count
// of -1 and an empty array.
int asn1_write_basis(Asn1Context *c, int32_t n, const int32_t *cstat, int32_t m, const int32_t *rstat) {
  int st = asn1_write_begin(c, SAV_TAG_BASIS);
  if (!st) st = asn1_write_int(c, cstat ? n : -1);
  if (!st) st = asn1_write_int_array(c, cstat ? n : 0, cstat);
  if (!st) st = asn1_write_int(c, rstat ? m : -1);
  if (!st) st = asn1_write_int_array(c, rstat ? m : 0, rstat);
  return st ? st : asn1_write_end(c, SAV_TAG_BASIS);
}

// ---------------------------------------------------------------------------
// Reading.

int asn1_read_begin(Asn1Context *c, int tag) {
  // The enclosing element's end bounds the new one: an element that claims
  // to reach past its parent is refused rather than read.
  int64_t end;
  int rc = ber_read_constructed_begin(c->reader, limit_of(c), BER_CLASS_APPLICATION, tag, &end);
  // An overflow in the element's header is treated as a damaged structure, not as a value out of
  // range, so it is changed before asn1_status would map it to ZRVERR_SAV_VALUE.
  if (rc) return asn1_status(rc == BER_E_OVERFLOW ? BER_E_TAG : rc);
  return push(c, end, tag);
}

// Closes the innermost element whatever tag is passed, and moves the reader to its end even if
// some of its content was not read.
int asn1_read_end(Asn1Context *c, int) {
  if (c->depth <= 0) return ZRVERR_SAV_SHORT;
  --c->depth;
  // The end is taken from the popped entry because limit_of now gives the parent's end, which
  // would let the peek look beyond this element.
  const int64_t end = c->stack[c->depth].offset;
  int cls = 0, tag = 0;
  int rc = ber_peek_tag(c->reader, end, &cls, &tag);
  if (rc) return asn1_status(rc);
  // Content left over is accepted but noted. Nothing here resets extra, so it tells whether any
  // element closed so far through this function had more than was read.
  if (cls != 0 || tag != 0) c->extra = 1;
  return asn1_status(ber_skip_to(c->reader, end));
}

// Looks at the next element so that the caller can decide whether to read it. The number matches
// in either the universal or the application class, so equal numbers in the two are not told
// apart. A tag of 0 or below is never reported as present.
int asn1_read_has_tag(Asn1Context *c, int tag, int *out) {
  *out = 0;
  int cls = 0, t = 0;
  int rc = ber_peek_tag(c->reader, limit_of(c), &cls, &t);
  if (rc) return asn1_status(rc);
  *out = (cls == BER_CLASS_UNIVERSAL || cls == BER_CLASS_APPLICATION) && t == tag && tag > 0;
  return 0;
}

// Like the other scalar readers, passes the end of the innermost open element as the limit, so the
// enclosing element must be opened first.
int asn1_read_int(Asn1Context *c, int32_t *v) { return asn1_status(ber_read_integer_i32(c->reader, limit_of(c), v)); }
int asn1_read_int64(Asn1Context *c, int64_t *v) {
  return asn1_status(ber_read_integer_i64(c->reader, limit_of(c), v));
}
int asn1_read_bool(Asn1Context *c, int32_t *v) { return asn1_status(ber_read_boolean_i32(c->reader, limit_of(c), v)); }
int asn1_read_double(Asn1Context *c, double *v) { return asn1_status(ber_read_real_f64(c->reader, limit_of(c), v)); }
int asn1_read_char(Asn1Context *c, char *v) { return asn1_status(ber_read_char(c->reader, limit_of(c), v)); }

// n is the number of entries the caller expects, usually read just before. A negative one must be
// refused before the conversion, as uint64_t(-1) is the largest count there is.
int asn1_read_int_array(Asn1Context *c, int64_t n, int32_t *v) {
  if (n < 0) return ZRVERR_SAV_SHORT;
  return asn1_status(ber_read_integer_array_i32(c->reader, limit_of(c), uint64_t(n), v));
}

int asn1_read_int64_array(Asn1Context *c, int64_t n, int64_t *v) {
  if (n < 0) return ZRVERR_SAV_SHORT;
  return asn1_status(ber_read_integer_array_i64(c->reader, limit_of(c), uint64_t(n), v));
}

int asn1_read_double_array(Asn1Context *c, int64_t n, double *v, int tag) {
  if (n < 0) return ZRVERR_SAV_SHORT;
  return asn1_status(ber_read_real_array_f64_tagged(c->reader, limit_of(c), seq_or_app_class(tag),
                                                    seq_or_app_tag(tag), uint64_t(n), v));
}

int asn1_read_char_array(Asn1Context *c, int64_t n, char *v, int tag) {
  if (n < 0) return ZRVERR_SAV_SHORT;
  return asn1_status(ber_read_char_array_tagged(c->reader, limit_of(c), seq_or_app_class(tag), seq_or_app_tag(tag),
                                                uint64_t(n), v));
}

int asn1_read_names(Asn1Context *c, int64_t n, char **ptrs, int64_t pool_size, char *pool) {
  // Both sizes become unsigned below, so both are tested.
  if (n < 0 || pool_size < 0) return ZRVERR_SAV_SHORT;
  return asn1_status(ber_read_string_array(c->reader, limit_of(c), uint64_t(n), ptrs, uint64_t(pool_size), pool));
}

// The result is set to null before anything can fail, so a caller may free it after any error. The
// composite readers depend on this.
int asn1_read_int_array_new(Asn1Context *c, int64_t n, int32_t **v) {
  *v = nullptr;
  if (n < 0) return ZRVERR_SAV_SHORT;
  return asn1_status(ber_read_integer_array_i32_new(c->reader, limit_of(c), uint64_t(n), v));
}

int asn1_read_int64_array_new(Asn1Context *c, int64_t n, int64_t **v) {
  *v = nullptr;
  if (n < 0) return ZRVERR_SAV_SHORT;
  return asn1_status(ber_read_integer_array_i64_new(c->reader, limit_of(c), uint64_t(n), v));
}

int asn1_read_double_array_new(Asn1Context *c, int64_t n, double **v, int tag) {
  *v = nullptr;
  if (n < 0) return ZRVERR_SAV_SHORT;
  return asn1_status(ber_read_real_array_f64_new(c->reader, limit_of(c), seq_or_app_class(tag), seq_or_app_tag(tag),
                                                 uint64_t(n), v));
}

int asn1_read_char_array_new(Asn1Context *c, int64_t n, char **v, int tag) {
  *v = nullptr;
  if (n < 0) return ZRVERR_SAV_SHORT;
  return asn1_status(ber_read_char_array_new(c->reader, limit_of(c), seq_or_app_class(tag), seq_or_app_tag(tag),
                                             uint64_t(n), v));
}

// Gives null with status 0 when the stored length is negative, and a one-byte empty string when it
// is 0. On success the caller owns the text; on failure *text stays null.
int asn1_read_string(Asn1Context *c, char **text) {
  *text = nullptr;
  int32_t len = -1;
  char *buf = nullptr;
  int st = asn1_read_begin(c, SAV_TAG_STRING);
  if (!st) st = asn1_read_int(c, &len);
  // A length of 0 may leave buf null, which is why a fresh byte can be allocated below instead of
  // growing the block.
  if (!st && len >= 0) {
    st = asn1_read_char_array_new(c, len, &buf, -1);
    if (!st) {
      // The characters read, ended with a zero.
      void *p = buf ? mem_realloc(buf, uint64_t(len) + 1) : mem_alloc(1);
      // p is checked before it replaces buf, so after a failure buf still holds the characters'
      // block for the mem_free at the end.
      if (!p) {
        st = ZRVERR_NO_MEMORY;
      } else {
        buf = static_cast<char *>(p);
        buf[len] = '\0';
      }
    }
  }
  if (!st) st = asn1_read_end(c, SAV_TAG_STRING);
  if (st) {
    mem_free(&buf);
    return st;
  }
  *text = buf;
  return 0;
}

// Reads n items and stops at the first nonzero status from fn. On an error the SEQUENCE stays on
// the stack, as elements do in the other composite readers, so reading should not go on with the
// same context.
int asn1_read_seq(Asn1Context *c, int64_t n, Asn1ItemFn fn, void *user) {
  int64_t end;
  int rc = ber_read_constructed_begin(c->reader, limit_of(c), BER_CLASS_UNIVERSAL, BER_TAG_SEQUENCE, &end);
  if (rc) return asn1_status(rc == BER_E_OVERFLOW ? BER_E_TAG : rc);
  // The items read inside the SEQUENCE are bounded by its end.
  int st = push(c, end, BER_TAG_SEQUENCE);
  // fn must close whatever it opens: the pop below removes just one entry and assumes that it is
  // the SEQUENCE's.
  for (int64_t i = 0; !st && i < n; ++i) st = fn(c, i, user);
  if (st) return st;
  // Items beyond n are skipped without setting extra, unlike in asn1_read_end.
  --c->depth;
  return asn1_status(ber_skip_to(c->reader, end));
}

// On success the caller owns both arrays. The count is set last, so after a failure it is still 0
// and the arrays have been released.
int asn1_read_sparse_vector(Asn1Context *c, int32_t *count, int32_t **indices, double **values) {
  *count = 0;
  *indices = nullptr;
  *values = nullptr;
  int32_t k = -1;
  int st = asn1_read_begin(c, SAV_TAG_SPARSE);
  if (!st) st = asn1_read_int(c, &k);
  // A stored -1 becomes 0, and the arrays are then read with that length instead of being passed
  // over, because the writer puts them there even when the vector is absent.
  if (!st && k < 1) k = 0;
  if (!st) st = asn1_read_int_array_new(c, k, indices);
  if (!st) st = asn1_read_double_array_new(c, k, values, -1);
  if (!st) st = asn1_read_end(c, SAV_TAG_SPARSE);
  if (st) {
    free_all(indices, values);
    return st;
  }
  *count = k;
  return 0;
}

// The three arrays share the one count k, with the same handling of -1 as in the sparse vector.
// Whatever was read before a failure is released.
int asn1_read_triplets(Asn1Context *c, int64_t *count, int32_t **rows, int32_t **cols, double **values) {
  *count = 0;
  *rows = *cols = nullptr;
  *values = nullptr;
  int64_t k = -1;
  int st = asn1_read_begin(c, SAV_TAG_TRIPLETS);
  if (!st) st = asn1_read_int64(c, &k);
  if (!st && k < 1) k = 0;
  if (!st) st = asn1_read_int_array_new(c, k, rows);
  if (!st) st = asn1_read_int_array_new(c, k, cols);
  if (!st) st = asn1_read_double_array_new(c, k, values, -1);
  if (!st) st = asn1_read_end(c, SAV_TAG_TRIPLETS);
  if (st) {
    free_all(rows, cols);
    mem_free(values);
    return st;
  }
  *count = k;
  return 0;
}

// The outputs are all cleared first, so the cleanup can free each array without knowing how far
// the reading got.
int asn1_read_rows(Asn1Context *c, int32_t *r, int64_t *z, int64_t **begins, int32_t **indices, double **values,
                   char **senses, double **rhs) {
  *r = 0;
  *z = 0;
  *begins = nullptr;
  *indices = nullptr;
  *values = *rhs = nullptr;
  *senses = nullptr;
  int32_t nr = 0;
  int64_t nz = 0;
  int st = asn1_read_begin(c, SAV_TAG_ROWS);
  if (!st) st = asn1_read_int(c, &nr);
  if (!st) st = asn1_read_int64(c, &nz);
  // A negative count is an error here, not a sign of absence, since asn1_write_rows has no absent
  // form.
  if (!st && (nr < 0 || nz < 0)) st = ZRVERR_SAV_SHORT;
  // The arrays alternate between the two counts: begins, senses and rhs have nr entries, indices
  // and values have nz. The contents are returned as read.
  if (!st) st = asn1_read_int64_array_new(c, nr, begins);
  if (!st) st = asn1_read_int_array_new(c, nz, indices);
  if (!st) st = asn1_read_double_array_new(c, nz, values, -1);
  if (!st) st = asn1_read_char_array_new(c, nr, senses, -1);
  if (!st) st = asn1_read_double_array_new(c, nr, rhs, -1);
  if (!st) st = asn1_read_end(c, SAV_TAG_ROWS);
  if (st) {
    mem_free(begins);
    mem_free(indices);
    free_all(values, rhs);
    mem_free(senses);
    return st;
  }
  *r = nr;
  *z = nz;
  return 0;
}

// Each status array has its own count, so one can be empty while the other is filled.
int asn1_read_basis(Asn1Context *c, int32_t *n, int32_t **cstat, int32_t *m, int32_t **rstat) {
  *n = *m = 0;
  *cstat = *rstat = nullptr;
  int32_t nc = 0, nr = 0;
  int st = asn1_read_begin(c, SAV_TAG_BASIS);
  if (!st) st = asn1_read_int(c, &nc);
  // A count of -1 marks a missing array, which is followed by an empty one that still has to be
  // read before the next count.
  if (!st && nc < 0) nc = 0;
  if (!st) st = asn1_read_int_array_new(c, nc, cstat);
  if (!st) st = asn1_read_int(c, &nr);
  if (!st && nr < 0) nr = 0;
  if (!st) st = asn1_read_int_array_new(c, nr, rstat);
  if (!st) st = asn1_read_end(c, SAV_TAG_BASIS);
  if (st) {
    free_all(cstat, rstat);
    return st;
  }
  *n = nc;
  *m = nr;
  return 0;
}

// ---------------------------------------------------------------------------
// Names blocks and name sets.

int nameset_write_names_ber(Asn1Context *c, int32_t count, const char *const *names, int64_t pool_size, int tag) {
  // The default is settled once, so that begin and end name the same element; the reader must be
  // called with a matching tag.
  const int t = tag < 0 ? SAV_TAG_NAMES : tag;
  int st = asn1_write_begin(c, t);
  if (!st) st = asn1_write_int(c, count);
  // The reader gets its pool size from this number, so it must cover every name with its closing
  // zero: "x" and "yy" need 2 + 3 = 5 bytes.
  if (!st) st = asn1_write_int64(c, pool_size);
  if (!st) st = asn1_write_names(c, count, names);
  return st ? st : asn1_write_end(c, t);
}

// Returns two blocks that the caller must free: the pool with the characters and an array of
// pointers into it. The pool must outlive the pointers. With a count of 0, names stays null.
int nameset_read_names_ber(Asn1Context *c, int32_t *count, char ***names, char **pool, int tag) {
  *count = 0;
  *names = nullptr;
  *pool = nullptr;
  int32_t k = 0;
  int64_t size = 0;
  int64_t *offsets = nullptr;
  uint64_t placed = 0, used = 0;
  int st = asn1_read_begin(c, tag < 0 ? SAV_TAG_NAMES : tag);
  if (!st) st = asn1_read_int(c, &k);
  if (!st) st = asn1_read_int64(c, &size);
  // A negative count is read as no names, but a negative pool size is refused; neither may reach
  // the unsigned conversions below.
  if (!st && k < 0) k = 0;
  if (!st && size < 0) st = ZRVERR_SAV_SHORT;
  if (!st)
    st = asn1_status(
        ber_read_string_array_new(c->reader, limit_of(c), uint64_t(k), uint64_t(size), &offsets, &placed, pool, &used));
  // Every name must have found its place in the pool the block declares:
  // a names block that cannot hold its names is damaged.
  if (!st && placed != uint64_t(k)) st = ZRVERR_SAV_SHORT;
  if (!st && k > 0) {
    *names = static_cast<char **>(mem_alloc(uint64_t(k) * sizeof(char *)));
    if (!*names) st = ZRVERR_NO_MEMORY;
    // The offsets are relative to the pool, so an offset of 5 becomes *pool + 5.
    for (int32_t i = 0; !st && i < k; ++i) (*names)[i] = *pool + offsets[i];
  }
  // The offsets are needed only to build the pointers and are released on both the good and the
  // failed path.
  mem_free(&offsets);
  if (!st) st = asn1_read_end(c, tag < 0 ? SAV_TAG_NAMES : tag);
  if (st) {
    mem_free(names);
    mem_free(pool);
    return st;
  }
  *count = k;
  return 0;
}

// The settings come first and the names block last, in the order nameset_read_ber expects. The
// pool size written is the used part.
int nameset_write_ber(Asn1Context *c, const NameSet *set) {
  int st = asn1_write_begin(c, SAV_TAG_NAMESET);
  if (!st) st = asn1_write_int(c, set->names_increment);
  if (!st) st = asn1_write_int64(c, set->pool_increment);
  if (!st) st = asn1_write_int(c, set->growth_mode);
  if (!st) st = asn1_write_char(c, set->letter);
  if (!st) st = nameset_write_names_ber(c, set->count, set->names, set->used, SAV_TAG_NAMES);
  return st ? st : asn1_write_end(c, SAV_TAG_NAMESET);
}

// Reads the settings and names into locals and creates the set only once the whole element has
// been closed without error, so a damaged file never yields a partly filled set.
int nameset_read_ber(Asn1Context *c, NameSet **out) {
  *out = nullptr;
  int32_t names_inc = 0, mode = 0, count = 0;
  int64_t pool_inc = 0;
  char letter = 0;
  char **names = nullptr;
  char *pool = nullptr;
  int st = asn1_read_begin(c, SAV_TAG_NAMESET);
  if (!st) st = asn1_read_int(c, &names_inc);
  if (!st) st = asn1_read_int64(c, &pool_inc);
  if (!st) st = asn1_read_int(c, &mode);
  if (!st) st = asn1_read_char(c, &letter);
  if (!st) st = nameset_read_names_ber(c, &count, &names, &pool, SAV_TAG_NAMES);
  if (!st) st = asn1_read_end(c, SAV_TAG_NAMESET);
  int64_t used = 0;
  for (int32_t i = 0; !st && i < count; ++i) {
    // The used size is the furthest end of any name, so the names may lie in any order. "ab" at 0
    // ends at 3 and "c" at 3 ends at 5, which makes used 5.
    const int64_t e = (names[i] - pool) + int64_t(strlen(names[i])) + 1;
    if (e > used) used = e;
  }
  NameSet *set = nullptr;
  if (!st) {
    // The set is built around the arrays read: no index, compact, the pool
    // as large as the names read.
    if (!names) names = static_cast<char **>(mem_alloc(sizeof(char *)));
    // An empty set can arrive with null arrays; one entry and one byte are allocated so that the
    // set is built on real blocks.
    if (!pool) pool = static_cast<char *>(mem_alloc(1));
    if (!names || !pool) st = ZRVERR_NO_MEMORY;
  }
  // The capacities are at least 1 to match those smallest blocks, while count and used stay 0 for
  // an empty set.
  if (!st) set = nameset_adopt(&names, &pool, count > 0 ? count : 1, count, used > 0 ? used : 1, used, letter, &st);
  // A null set without a status is reported as lack of memory.
  if (st || !set) {
    mem_free(&names);
    mem_free(&pool);
    return st ? st : ZRVERR_NO_MEMORY;
  }
  set->compact = 1;
  set->freed = 0;
  // Negative increments from the file are raised to 0; the growth mode is taken over as read.
  set->names_increment = names_inc < 0 ? 0 : names_inc;
  set->pool_increment = pool_inc < 0 ? 0 : pool_inc;
  set->growth_mode = mode;
  // This field is not part of the stored form, so it gets a fixed start value.
  set->default_counter = -1;
  *out = set;
  return 0;
}
