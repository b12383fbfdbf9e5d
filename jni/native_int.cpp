// Native integer cells: an int in native memory whose address a Java
// program keeps as a long, for the library to read later (the terminate flag
// of ZRVsetterminate). Plain C functions, built with or without a JDK.
#include <new>

#include "zarno.h"

extern "C" {
ZRVAPI int *ZRVPUBLIC ZRVEnewNativeInt(void) { return new (std::nothrow) int(0); }
ZRVAPI void ZRVPUBLIC ZRVEdeleteNativeInt(int *cell) { delete cell; }
ZRVAPI void ZRVPUBLIC ZRVEsetNativeInt(int *cell, int value) {
  if (cell) *reinterpret_cast<volatile int *>(cell) = value;
}
ZRVAPI int ZRVPUBLIC ZRVEgetNativeInt(int *cell) { return cell ? *reinterpret_cast<volatile int *>(cell) : 0; }
}
