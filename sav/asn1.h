// Element layer of the binary problem files: the vocabulary every section is
// written and read in. It opens and closes the constructed [APPLICATION t]
// elements of the file on a small stack, writes and reads the typed elements
// (integers, arrays, reals, characters, strings, names, sparse vectors,
// triplets, row sets, bases) inside the innermost open element, and turns the
// codec results of sav/ber.h into statuses: 0; 1564 for a value that does not
// fit its destination; 1561 for everything else; 1001 where it allocates.
//
// Callers: the file and section code of sav/ (and the owners of later
// sections); nobody outside sav/ touches the codec directly. Name sets are
// written here too, on the public NameSet functions (runtime/nameset.h).
#pragma once
#include <cstdint>

#include "runtime/core.h"
#include "sav/ber.h"

struct NameSet;

// Tag numbers of the [APPLICATION t] elements.
enum : int {
  SAV_TAG_FILE = 1,
  SAV_TAG_HEADER = 2,
  SAV_TAG_OBJNAME = 3,
  SAV_TAG_LP = 4,
  SAV_TAG_MIP = 5,
  SAV_TAG_QUAD = 6,
  SAV_TAG_INDICATOR = 7,
  SAV_TAG_SPARSE = 8,
  SAV_TAG_TRIPLETS = 9,
  SAV_TAG_BASIS = 10,
  SAV_TAG_ROWS = 11,
  SAV_TAG_SOS = 12,
  SAV_TAG_USERCUTS = 13,
  SAV_TAG_LAZY = 14,
  SAV_TAG_CTYPE = 15,
  SAV_TAG_RANGES = 16,
  SAV_TAG_QCONSTRS = 17,
  SAV_TAG_QCONSTR = 18,
  SAV_TAG_NAMES = 19,
  SAV_TAG_NAMESET = 20,
  SAV_TAG_QOBJ = 21,
  SAV_TAG_ROWNAMES = 22,
  SAV_TAG_COLNAMES = 23,
  SAV_TAG_STRING = 24,
  SAV_TAG_START = 25,
  SAV_TAG_MIPSTART = 26,
  SAV_TAG_MIPSTARTS = 27,
};

constexpr int ASN1_STACK = 128;

struct Asn1Entry {
  int64_t offset;  // writing: first contents octet; reading: end (-1 indefinite)
  int32_t tag;
};

// One per file written or read, for the length of that call.
struct Asn1Context {
  BerWriter *writer;  // set when writing
  BerReader *reader;  // set when reading
  Environment *env;
  Asn1Entry stack[ASN1_STACK];
  int32_t depth;
  int32_t version;  // 1 when writing; the header's value when reading
  int32_t extra;    // an element closed with unread elements in it
};

void asn1_init_writer(Asn1Context *c, Environment *env, BerWriter *w);
void asn1_init_reader(Asn1Context *c, Environment *env, BerReader *r);
// Codec result -> status.
int asn1_status(int ber_result);

// ---------------------------------------------------------------------------
// Writing.
int asn1_write_begin(Asn1Context *c, int tag);
int asn1_write_end(Asn1Context *c, int tag);
int asn1_write_int(Asn1Context *c, int32_t v);
int asn1_write_int64(Asn1Context *c, int64_t v);
int asn1_write_bool(Asn1Context *c, int v);
int asn1_write_double(Asn1Context *c, double v);
int asn1_write_char(Asn1Context *c, int ch);
int asn1_write_int_array(Asn1Context *c, int64_t n, const int32_t *v);
int asn1_write_int64_array(Asn1Context *c, int64_t n, const int64_t *v);
// tag < 0: a SEQUENCE; else [APPLICATION tag].
int asn1_write_double_array(Asn1Context *c, int64_t n, const double *v, int tag);
int asn1_write_char_array(Asn1Context *c, int64_t n, const char *v, int tag);
int asn1_write_names(Asn1Context *c, int64_t n, const char *const *names);
// NULL text: [APPLICATION 24]{INTEGER -1}.
int asn1_write_string(Asn1Context *c, const char *text);
typedef int (*Asn1ItemFn)(Asn1Context *c, int64_t i, void *user);
int asn1_write_seq(Asn1Context *c, int64_t n, Asn1ItemFn fn, void *user);
int asn1_write_sparse_vector(Asn1Context *c, int32_t count, const int32_t *indices, const double *values);
int asn1_write_triplets(Asn1Context *c, int64_t count, const int32_t *rows, const int32_t *cols,
                        const double *values);
int asn1_write_rows(Asn1Context *c, int32_t r, int64_t z, const int64_t *begins, const int32_t *indices,
                    const double *values, const char *senses, const double *rhs);
int asn1_write_basis(Asn1Context *c, int32_t n, const int32_t *cstat, int32_t m, const int32_t *rstat);

// ---------------------------------------------------------------------------
// Reading, inside the innermost open element.
int asn1_read_begin(Asn1Context *c, int tag);
// Sets the extra-data flag when unread elements remain, then skips them.
int asn1_read_end(Asn1Context *c, int tag);
int asn1_read_has_tag(Asn1Context *c, int tag, int *out);
int asn1_read_int(Asn1Context *c, int32_t *v);
int asn1_read_int64(Asn1Context *c, int64_t *v);
int asn1_read_bool(Asn1Context *c, int32_t *v);
int asn1_read_double(Asn1Context *c, double *v);
int asn1_read_char(Asn1Context *c, char *v);
// Exactly n values (a negative n is 1561); a value that does not fit is
// reported (1564) after the whole array was read.
int asn1_read_int_array(Asn1Context *c, int64_t n, int32_t *v);
int asn1_read_int64_array(Asn1Context *c, int64_t n, int64_t *v);
int asn1_read_double_array(Asn1Context *c, int64_t n, double *v, int tag);
int asn1_read_char_array(Asn1Context *c, int64_t n, char *v, int tag);
int asn1_read_names(Asn1Context *c, int64_t n, char **ptrs, int64_t pool_size, char *pool);
// The same array readers into new blocks (*v, mem_free; NULL for n = 0),
// grown as the values arrive so that a count the file cannot back never
// allocates much more than the file holds.
int asn1_read_int_array_new(Asn1Context *c, int64_t n, int32_t **v);
int asn1_read_int64_array_new(Asn1Context *c, int64_t n, int64_t **v);
int asn1_read_double_array_new(Asn1Context *c, int64_t n, double **v, int tag);
int asn1_read_char_array_new(Asn1Context *c, int64_t n, char **v, int tag);
// *text: a new zero-terminated text (mem_free), or NULL for none.
int asn1_read_string(Asn1Context *c, char **text);
int asn1_read_seq(Asn1Context *c, int64_t n, Asn1ItemFn fn, void *user);
// Arrays are new (mem_free); counts 0 and no arrays when the element is empty.
int asn1_read_sparse_vector(Asn1Context *c, int32_t *count, int32_t **indices, double **values);
int asn1_read_triplets(Asn1Context *c, int64_t *count, int32_t **rows, int32_t **cols, double **values);
int asn1_read_rows(Asn1Context *c, int32_t *r, int64_t *z, int64_t **begins, int32_t **indices, double **values,
                   char **senses, double **rhs);
int asn1_read_basis(Asn1Context *c, int32_t *n, int32_t **cstat, int32_t *m, int32_t **rstat);

// ---------------------------------------------------------------------------
// Names blocks and name sets.
// Names block [APPLICATION tag] (tag < 0: 19): count, pool size, the names.
int nameset_write_names_ber(Asn1Context *c, int32_t count, const char *const *names, int64_t pool_size, int tag);
// New arrays (mem_free both): *names holds *count pointers into *pool. A
// block whose names do not all fit the pool size it declares is damaged
// (1561); a negative count reads as 0.
int nameset_read_names_ber(Asn1Context *c, int32_t *count, char ***names, char **pool, int tag);
// Name-set element [APPLICATION 20].
int nameset_write_ber(Asn1Context *c, const NameSet *set);
// A new set (compact, no index) or NULL on failure.
int nameset_read_ber(Asn1Context *c, NameSet **out);
