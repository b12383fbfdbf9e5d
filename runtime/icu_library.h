// The Unicode converter library, opened at its first use rather than linked:
// a process that only meets ASCII text and the encodings the library knows by
// itself (ISO-8859-1, UTF-8, US-ASCII) never maps it, nor its data library,
// about 1.5 MB of resident memory.
//
// The routines keep the names the library's own headers give them (with the
// version suffix of the headers the build used), so a call reads as before:
// unicode().ucnv_open(name, &err).
#pragma once
#include <unicode/ucnv.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

struct IcuLibrary {
  decltype(&::ucnv_open) ucnv_open;
  decltype(&::ucnv_close) ucnv_close;
  decltype(&::ucnv_clone) ucnv_clone;
  decltype(&::ucnv_convert) ucnv_convert;
  decltype(&::ucnv_getName) ucnv_getName;
  decltype(&::ucnv_getType) ucnv_getType;
  decltype(&::ucnv_getMaxCharSize) ucnv_getMaxCharSize;
  decltype(&::ucnv_setToUCallBack) ucnv_setToUCallBack;
  decltype(&::ucnv_setFromUCallBack) ucnv_setFromUCallBack;
  decltype(&::ucnv_toUChars) ucnv_toUChars;
  decltype(&::ucnv_fromUChars) ucnv_fromUChars;
  decltype(&::ucnv_toUnicode) ucnv_toUnicode;
  decltype(&::ucnv_fromUnicode) ucnv_fromUnicode;
  decltype(&::ucnv_resetToUnicode) ucnv_resetToUnicode;
  decltype(&::ucnv_resetFromUnicode) ucnv_resetFromUnicode;
  decltype(&::ucnv_toUCountPending) ucnv_toUCountPending;
  decltype(&::unorm2_getNFCInstance) unorm2_getNFCInstance;
  decltype(&::unorm2_normalize) unorm2_normalize;
  decltype(&::unorm2_hasBoundaryBefore) unorm2_hasBoundaryBefore;
  decltype(&::u_strToUTF8) u_strToUTF8;
  decltype(&::u_strFromUTF8) u_strFromUTF8;
  UConverterToUCallback to_u_callback_stop;      // UCNV_TO_U_CALLBACK_STOP
  UConverterFromUCallback from_u_callback_stop;  // UCNV_FROM_U_CALLBACK_STOP
};

// Opens the library once per process (it stays open); null when it or one of
// its routines cannot be found.
const IcuLibrary *icu_library();

// The opened library. Only for code that already holds one of its objects (a
// converter, a normalizer), which icu_library() handed out.
inline const IcuLibrary &unicode() { return *icu_library(); }
