// Character classes of the LP format, shared by the LP reader and writer.
#pragma once
#include <cstdint>

enum : uint32_t {
  LPCH_NAME_START = 0x01,
  LPCH_SENSE = 0x02,
  LPCH_NUMBER = 0x04,
  LPCH_EXPONENT = 0x08,
  LPCH_VALID = 0x10,
  LPCH_LINE_END = 0x20,
  LPCH_DIGIT = 0x40,
  LPCH_SIGN = 0x80,
  LPCH_SPACE = 0x100,
  LPCH_DELIM = 0x200,
  LPCH_OPERATOR = 0x400,
  LPCH_ARROW = 0x800,
};

void lpfile_init_char_classes(uint32_t *cls);
