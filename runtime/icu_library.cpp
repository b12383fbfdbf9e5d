// Opening the Unicode converter library by its soname and finding its
// routines under the versioned names its headers use.
#include "runtime/icu_library.h"

#include <unicode/ucnv_err.h>

#include "runtime/dynamic_library.h"

#define ICU_TEXT2(x) #x
#define ICU_TEXT(x) ICU_TEXT2(x)

namespace {

const IcuLibrary *open_icu() {
  static IcuLibrary lib;
  void *h = dlopen("libicuuc.so." ICU_TEXT(U_ICU_VERSION_MAJOR_NUM), RTLD_NOW | RTLD_LOCAL);
  if (!h) return nullptr;
  // Each name is the macro the headers define, so it carries their suffix.
#define ICU_FIND(f) dl_find(h, ICU_TEXT(f), &lib.f)
  bool ok = ICU_FIND(ucnv_open) && ICU_FIND(ucnv_close) && ICU_FIND(ucnv_clone) && ICU_FIND(ucnv_convert) &&
            ICU_FIND(ucnv_getName) && ICU_FIND(ucnv_getType) && ICU_FIND(ucnv_getMaxCharSize) &&
            ICU_FIND(ucnv_setToUCallBack) && ICU_FIND(ucnv_setFromUCallBack) && ICU_FIND(ucnv_toUChars) && ICU_FIND(ucnv_fromUChars) &&
            ICU_FIND(ucnv_toUnicode) && ICU_FIND(ucnv_fromUnicode) && ICU_FIND(ucnv_resetToUnicode) &&
            ICU_FIND(ucnv_resetFromUnicode) && ICU_FIND(ucnv_toUCountPending) &&
            ICU_FIND(unorm2_getNFCInstance) && ICU_FIND(unorm2_normalize) && ICU_FIND(unorm2_hasBoundaryBefore) &&
            ICU_FIND(u_strToUTF8) && ICU_FIND(u_strFromUTF8) &&
            dl_find(h, ICU_TEXT(UCNV_TO_U_CALLBACK_STOP), &lib.to_u_callback_stop) &&
            dl_find(h, ICU_TEXT(UCNV_FROM_U_CALLBACK_STOP), &lib.from_u_callback_stop);
#undef ICU_FIND
  return ok ? &lib : nullptr;
}

}  // namespace

const IcuLibrary *icu_library() {
  static const IcuLibrary *lib = open_icu();
  return lib;
}
