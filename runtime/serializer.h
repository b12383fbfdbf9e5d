// Serializers and deserializers: typed values into one growing byte buffer
// and back, most significant byte first, with no tags, gaps or counts (the
// reader knows the sequence of kinds). The records are public (zarno_types.h):
// a host receives one from the exported create functions and calls its twelve
// operations through the record. Callers: the exported functions of the
// serializer rows of the operation table, and the remote-object code that
// writes handles into them.
#pragma once
#include <cstdint>

#include "runtime/core.h"
#include "zarno_types.h"

// A new serializer without a buffer (length and capacity 0). 0; 1001 when the
// record cannot be allocated; 1004 without an address. *out is set only on
// success.
int ser_create(Serializer **out);
// The same with a first buffer of `capacity` bytes (none for 0 or less); 1001
// when either allocation fails, nothing left allocated.
int ser_create_with_capacity(Serializer **out, int64_t capacity);
// Frees the buffer and the record; NULL does nothing.
void ser_destroy(Serializer *s);
// Bytes written so far (0 for NULL).
int64_t ser_length(Serializer *s);
// The bytes written, NULL before the first; valid until the next add or the
// destroy.
const void *ser_payload(Serializer *s);

// A new deserializer at position 0 over the caller's `size` bytes, which it
// borrows. 0; 1001 when the record cannot be allocated; 1004 without an
// address or without a buffer for size > 0; 1003 for a negative size.
int deser_create(Deserializer **out, int64_t size, const void *buffer);
// Frees the record, never the buffer; NULL does nothing.
void deser_destroy(Deserializer *d);
// Bytes not yet read (0 for NULL).
int64_t deser_left(Deserializer *d);
