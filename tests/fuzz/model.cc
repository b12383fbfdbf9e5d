// libFuzzer target of the model files as a host reaches them: the bytes
// after the first two are written to a file and read by ZRVreadcopyprob; a
// problem read is written back, read back into a second problem, solved
// (bounded, see fuzz_api.h), and its solution and basis written and read
// back.
//   byte 0: the file's name and type: by the suffix .mps, .lp, .sav or
//           .mps.gz, or the type "MPS", "LP" or "SAV" given for a file named
//           .txt; a last choice reads the bytes from memory with
//           ZRVEreadcopyprob and recognises the format by content
//   byte 1: the method (low three bits: LP method 0 to 6, 7 the barrier with
//           crossover) and the format written back (next two bits: LP, MPS,
//           SAV, MPS with generic names)
#include <cstddef>
#include <cstdint>

#include "fuzz_api.h"

namespace {

struct Form {
  const char *file;
  const char *type;
};
const Form kForms[] = {{"in.mps", nullptr}, {"in.lp", nullptr},  {"in.sav", nullptr}, {"in.mps.gz", nullptr},
                       {"in.txt", "MPS"},   {"in.txt", "LP"},    {"in.txt", "SAV"},   {nullptr, nullptr}};
const Form kBack[] = {{"back.lp", "LP"}, {"back.mps", "MPS"}, {"back.sav", "SAV"}, {"back.rew", "REW"}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ZRVENVptr env = fuzz::env();
  if (!env || size < 2) return 0;
  const Form &form = kForms[data[0] % 8];
  const int method = data[1] & 7;
  const Form &back = kBack[(data[1] >> 3) & 3];
  data += 2;
  size -= 2;
  int st = 0;
  ZRVLPptr lp = ZRVcreateprob(env, &st, "fuzz");
  ZRVLPptr again = ZRVcreateprob(env, &st, "again");
  if (!lp || !again) {
    ZRVfreeprob(env, &lp);
    ZRVfreeprob(env, &again);
    return 0;
  }
  if (form.file) {
    const std::string in = fuzz::path(form.file);
    st = fuzz::put(in, data, size) ? ZRVreadcopyprob(env, lp, in.c_str(), form.type) : -1;
  } else {
    st = ZRVEreadcopyprob(env, lp, "fuzz", data, ZRVINT64(size), nullptr);
  }
  if (st == 0) {
    const std::string out = fuzz::path(back.file);
    if (ZRVwriteprob(env, lp, out.c_str(), back.type) == 0) ZRVreadcopyprob(env, again, out.c_str(), back.type);
    fuzz::solve(env, lp, method);
    const std::string sol = fuzz::path("back.sol"), bas = fuzz::path("back.bas");
    if (ZRVsolwrite(env, lp, sol.c_str()) == 0) ZRVreadcopysol(env, lp, sol.c_str());
    if (ZRVmbasewrite(env, lp, bas.c_str()) == 0) ZRVreadcopybase(env, lp, bas.c_str());
  }
  ZRVfreeprob(env, &again);
  ZRVfreeprob(env, &lp);
  return 0;
}
