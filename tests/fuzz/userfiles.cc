// libFuzzer target of the files a host reads into a problem it holds: basis,
// XML solution, vector, MIP-start, priority-order and filter files, read by
// the exported functions into a small named model, which is then solved
// (bounded, see fuzz_api.h) from what was read; the file is written back and
// read back.
//   byte 0: the kind ('B' basis, 'S' solution, 'V' vector, 'M' MIP starts,
//           'O' priority order, 'F' solution-pool filters; any other byte a
//           solution file on the integer model)
//   byte 1: the LP method of the solve (low three bits, as in model.cc) and
//           the model (bit 3: the integer variant)
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_api.h"

namespace {

// Every kind of row and bound, named rows and columns; the integer variant
// makes x3 general integer and y binary.
const char kModel[] =
    "Minimize\n obj: x1 + 2 x2 - x3 + x4 - y\n"
    "Subject To\n c1: x1 + x2 + x3 >= 2\n c2: x1 - x2 + x4 + y <= 4\n c3: x2 + x3 - x4 = 1\n"
    " c4: x1 + x4 - y >= -3\n"
    "Bounds\n 0 <= x1 <= 10\n x2 free\n -5 <= x4 <= 5\n y <= 1\n";
const char kIntegers[] = "Generals\n x3\nBinaries\n y\n";

ZRVLPptr make_model(ZRVENVptr env, bool integer) {
  std::string text = std::string(kModel) + (integer ? kIntegers : "") + "End\n";
  int st = 0;
  ZRVLPptr lp = ZRVcreateprob(env, &st, "fixed");
  if (lp && ZRVEreadcopyprob(env, lp, "fixed.lp", text.data(), ZRVINT64(text.size()), "LP") != 0)
    ZRVfreeprob(env, &lp);
  return lp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ZRVENVptr env = fuzz::env();
  if (!env || size < 2) return 0;
  const char kind = char(data[0]);
  const int method = data[1] & 7;
  const bool integer = kind == 'M' || kind == 'O' || kind == 'F' || (data[1] & 8) != 0 ||
                       !strchr("BSV", kind);
  data += 2;
  size -= 2;
  ZRVLPptr lp = make_model(env, integer);
  if (!lp) return 0;
  const std::string in = fuzz::path("in.file"), back = fuzz::path("back.file");
  int st = fuzz::put(in, data, size) ? 0 : -1;
  if (st == 0) {
    switch (kind) {
      case 'B': st = ZRVreadcopybase(env, lp, in.c_str()); break;
      case 'V': st = ZRVreadcopyvec(env, lp, in.c_str()); break;
      case 'M': st = ZRVreadcopymipstarts(env, lp, in.c_str()); break;
      case 'O': st = ZRVEreadcopyorder(env, lp, "in.ord", data, ZRVINT64(size)); break;
      case 'F': st = ZRVreadcopysolnpoolfilters(env, lp, in.c_str()); break;
      default: st = ZRVreadcopysol(env, lp, in.c_str()); break;
    }
  }
  if (st == 0) {
    fuzz::solve(env, lp, method);
    switch (kind) {
      case 'B':
        if (ZRVmbasewrite(env, lp, back.c_str()) == 0) ZRVreadcopybase(env, lp, back.c_str());
        break;
      case 'V':
        if (ZRVvecwrite(env, lp, back.c_str()) == 0) ZRVreadcopyvec(env, lp, back.c_str());
        break;
      case 'M':
        if (ZRVwritemipstarts(env, lp, back.c_str(), 0, ZRVgetnummipstarts(env, lp) - 1) == 0)
          ZRVreadcopymipstarts(env, lp, back.c_str());
        break;
      case 'F':
        if (ZRVfltwrite(env, lp, back.c_str()) == 0) ZRVreadcopysolnpoolfilters(env, lp, back.c_str());
        break;
      case 'O':
        break;
      default:
        if (ZRVsolwrite(env, lp, back.c_str()) == 0) ZRVreadcopysol(env, lp, back.c_str());
        break;
    }
  }
  ZRVfreeprob(env, &lp);
  return 0;
}
