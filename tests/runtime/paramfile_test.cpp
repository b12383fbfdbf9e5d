/*
 * Checks parameter files in both directions: changed parameters are written as text, plain or
 * compressed, and read back from disk or from memory, and a file named by an environment variable
 * is read whenever an environment opens. Tests either set values, write, reset and read again, or
 * spit a hand-made text and compare status, messages and values. A read takes the whole file or
 * nothing, and parameters the file does not name go back to their defaults, with SCRIND as an
 * exception. Messages reach the tests through functions added to the error and warning channels,
 * or through captured standard error while an environment is still opening.
 */
#include "test_tmp.h"
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "runtime/channel.h"
#include "runtime/encoding.h"
#include "runtime/env.h"
#include "runtime/paramfile.h"
#include "runtime/params.h"
#include "runtime/params_api.h"
#include "runtime/paramset.h"
#include "runtime/iodevice.h"

namespace {

// handle is the address of the string given when the function was added to the channel. Text is
// appended, so a message sent in pieces still compares as one string, and a test that checks
// several messages has to clear the string between them.
void capture(void *handle, const char *text) { *static_cast<std::string *>(handle) += text; }

std::string tmp_path(const std::string &name) { return test_tmp_path("paramfile_" + name); }

// Binary mode keeps compressed bytes and line ends as they are. A file that cannot be opened gives
// an empty string, which then fails the comparison in the caller.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The stream is closed when the function returns, so the text is fully on disk before a reader
// opens the file.
void spit(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Gives each test a newly opened environment whose error and warning text collects in err and
// warn. TearDown closes the environment before the fixture's strings are destroyed, so the
// channels never hold the address of a dead string.
struct FileFixture : ::testing::Test {
  Environment *env = nullptr;
  std::string err, warn;
  void SetUp() override {
    int st;
    env = env_open(&st);
    ASSERT_EQ(st, 0);
    msg_add_func_destination(env, env->chan_error, &err, capture);
    msg_add_func_destination(env, env->chan_warning, &warn, capture);
  }
  void TearDown() override { env_close(&env); }
  // Returns how many parameters differ from their defaults. With room for zero numbers, the
  // surplus is minus the count that did not fit: five changed parameters give -5, returned as 5.
  // The status is ignored because a list that is too short is expected here.
  int changed() {
    int count, surplus;
    param_get_changed_all(env, &count, nullptr, 0, &surplus);
    return -surplus;
  }
  // Returns the reader's status as it is, since its sign and value are part of what the tests
  // compare.
  int read_text(const std::string &name, const std::string &text) {
    std::string p = tmp_path(name);
    spit(p, text);
    return param_read_copy(env, p.c_str());
  }
};
using ParamFile = FileFixture;

// The reader wants this line before the first parameter line; only comments and blank lines may
// come earlier. It is also exactly what the writer puts first, so expected file contents are built
// from it.
const std::string kHead = "ZARNO Parameter File Version 12.6.2.0\n";

}  // namespace

TEST_F(ParamFile, DefaultsWriteTheHeaderAlone) {
  std::string p = tmp_path("defaults.prm");
  ASSERT_EQ(param_write_file(env, p.c_str()), 0);
  EXPECT_EQ(slurp(p), kHead);
  // Both values are moved off their defaults so that reading a file with no parameter lines shows
  // which of them it resets.
  param_set_dbl(env, ZRV_PARAM_EPGAP, 0.5);
  param_set_int(env, ZRV_PARAM_SCRIND, 1);
  ASSERT_EQ(param_read_copy(env, p.c_str()), 0);
  EXPECT_EQ(kParamEpgap.get(env), 1e-4);
  EXPECT_EQ(kParamScrind.get(env), 1);  // kept
  param_set_int(env, ZRV_PARAM_SCRIND, 0);
  // A missing name is refused before any file is opened, for the empty string as for null.
  EXPECT_EQ(param_write_file(env, ""), 1421);
  EXPECT_EQ(param_write_file(env, nullptr), 1421);
}

TEST_F(ParamFile, LineFormatsAndRoundTrip) {
  param_set_dbl(env, ZRV_PARAM_EPGAP, 0.01);
  param_set_int(env, ZRV_PARAM_THREADS, 3);
  param_set_long(env, ZRV_PARAM_ITLIM, 123456789012LL);
  // 1043 is a hidden parameter without a name, so the writer has to fall back to its number.
  param_set_int(env, 1043, 0);
  // A quote, a percent sign and a byte outside ASCII, the characters the writer must escape. The
  // blank after \xE9 also ends the hex escape; without it the compiler would take the d as another
  // hex digit.
  const char weird[] = "a\"b%c\xE9 d";
  param_set_str(env, ZRV_PARAM_WORKDIR, weird);
  std::string p = tmp_path("formats.prm");
  ASSERT_EQ(param_write_file(env, p.c_str()), 0);
  // Lines are ordered by parameter number, not by the order of the calls: 1043 comes before
  // THREADS, which is 1067 but was set earlier. In strings the quote, the percent sign and the
  // byte E9 become %22, %25 and %e9, while blanks stay because the value is quoted.
  EXPECT_EQ(slurp(p), kHead +
                          "ZRV_PARAM_ITLIM                  123456789012\n"
                          "1043                             0\n"
                          "ZRV_PARAM_WORKDIR                \"a%22b%25c%e9 d\"\n"
                          "ZRV_PARAM_THREADS                3\n"
                          "ZRV_PARAM_EPGAP                  1.00000000000000e-02   \n");
  // Everything goes back to its default first, including what an ordinary reset keeps, so the
  // values checked below can only have come from the file.
  param_reset_all(env, 1);
  ASSERT_EQ(param_read_copy(env, p.c_str()), 0);
  EXPECT_EQ(kParamEpgap.get(env), 0.01);
  EXPECT_EQ(kParamItlim.get(env), 123456789012LL);
  EXPECT_EQ(kParamPresolveDisplay.get(env), 0);
  EXPECT_STREQ(kParamWorkdir.get(env), weird);
  EXPECT_EQ(changed(), 5);
}

TEST_F(ParamFile, CompressedFilesAndSuffixFallback) {
  param_set_dbl(env, ZRV_PARAM_TILIM, 12.5);
  // The end of the file name selects the compression, for the writer and for the reader alike.
  for (const char *name : {"c.prm.gz", "c.prm.bz2"}) {
    std::string p = tmp_path(name);
    ASSERT_EQ(param_write_file(env, p.c_str()), 0) << name;
    std::string raw = slurp(p);
    EXPECT_EQ(raw.find("ZARNO"), std::string::npos) << name;  // compressed
    param_reset_all(env, 1);
    ASSERT_EQ(param_read_copy(env, p.c_str()), 0) << name;
    EXPECT_EQ(kParamTilim.get(env), 12.5);
    // A cut compressed file fails and changes nothing.
    std::string cut = tmp_path(std::string("cut_") + name);
    // Half of the compressed bytes still begin like a good file, so the damage shows up only while
    // reading.
    spit(cut, raw.substr(0, raw.size() / 2));
    // 0.3 is neither the default nor a value in the file, so a reset or a partly applied file
    // would be noticed.
    param_set_dbl(env, ZRV_PARAM_EPGAP, 0.3);
    EXPECT_NE(param_read_copy(env, cut.c_str()), 0) << name;
    EXPECT_EQ(kParamEpgap.get(env), 0.3);
    EXPECT_EQ(kParamTilim.get(env), 12.5);
  }
  std::string base = tmp_path("fallback");
  // Only the name with .prm exists; the read below asks for it without the suffix and must still
  // find it.
  spit(base + ".prm", kHead + "ZRV_PARAM_SIMDISPLAY 2\n");
  ASSERT_EQ(param_read_copy(env, base.c_str()), 0);
  EXPECT_EQ(kParamSimdisplay.get(env), 2);
  // Neither the plain name nor the one with .prm exists, and the status comes back negative.
  EXPECT_EQ(param_read_copy(env, tmp_path("missing").c_str()), -1423);
}

TEST_F(ParamFile, ReaderGrammar) {
  // Covers what the reader accepts: comments and blank lines before the header, leading blanks,
  // long names and bare numbers as well as short names, a # inside quotes as part of the value,
  // and a string parameter without a value, which is set to empty.
  std::string text = "# a comment before the header\n\n" + kHead +
         "  ZRVPARAM_MIP_Tolerances_MIPGap   0.05   # trailing comment\n"
         "1067 1.5\n"
         "ZRV_PARAM_WORKDIR \"with blank # and hash\" # comment\n"
         "ZRV_PARAM_INTSOLFILEPREFIX\n"
         "   \t\n";
  ASSERT_EQ(read_text("grammar.prm", text), 0);
  EXPECT_EQ(kParamEpgap.get(env), 0.05);
  EXPECT_EQ(kParamThreads.get(env), 1);
  EXPECT_EQ(warn, "Warning, line 5: non-integral value specified for integer parameter.\n");
  EXPECT_STREQ(kParamWorkdir.get(env), "with blank # and hash");
  EXPECT_STREQ(kParamIntsolfileprefix.get(env), "");
  warn.clear();
  // A header of another version is accepted and only causes a warning.
  ASSERT_EQ(read_text("version.prm", "ZARNO Parameter File Version 9.9\n"), 0);
  EXPECT_NE(warn.find("does not match\n          this ZARNO version (12.6.2.0).\n"), std::string::npos);
  // A file without a header passes if it has no parameter line; the missing header is an error
  // only once such a line turns up.
  ASSERT_EQ(read_text("empty.prm", "# nothing here\n"), 0);
}

TEST_F(ParamFile, BadFilesLeaveEveryParameterUnchanged) {
  param_set_dbl(env, ZRV_PARAM_EPGAP, 0.3);
  param_set_int(env, ZRV_PARAM_SIMDISPLAY, 2);
  // In this table a negative status goes with a message already sent to the error channel and a
  // positive one with no message. The value 3000000000 in longint.prm does not fit in 32 bits; it
  // has to be refused as too large and not wrap to -1294967296.
  struct {
    const char *name;
    std::string text;
    int status;
    const char *message;
  } cases[] = {
      {"letters.prm", kHead + "ZRV_PARAM_SIMDISPLAY 0\nZRV_PARAM_EPGAP abc\n", -1434,
       "ZARNO Error  1434: Line 3: Couldn't convert 'abc' to a number.\n"},
      {"noheader.prm", "# c\nZRV_PARAM_EPGAP 0.1\n", -1661, "ZARNO Error  1661: Line 2:  Missing or invalid header.\n"},
      {"novalue.prm", kHead + "ZRV_PARAM_EPGAP\n", -1434, "ZARNO Error  1434: Line 2: Couldn't convert '' to a number.\n"},
      {"quote.prm", kHead + "ZRV_PARAM_WORKDIR \"open\n", -1660, "ZARNO Error  1660: Line 2:  Not enough entries.\n"},
      {"escape.prm", kHead + "ZRV_PARAM_WORKDIR a%4\n", -1660, "ZARNO Error  1660: Line 2:  Not enough entries.\n"},
      {"escape2.prm", kHead + "ZRV_PARAM_WORKDIR a%zz\n", -1660, "ZARNO Error  1660: Line 2:  Not enough entries.\n"},
      {"unknown.prm", kHead + "ZRV_PARAM_NOSUCH 1\n", 1028, ""},
      {"malformed.prm", kHead + "12abc 1\n", -1434, "ZARNO Error  1434: Line 2: Couldn't convert '12abc' to a number.\n"},
      {"number.prm", kHead + "1011 1\n", 1013, ""},
      {"range.prm", kHead + "ZRV_PARAM_SIMDISPLAY 9\n", 1015, ""},
      {"longint.prm", kHead + "ZRV_PARAM_SIMDISPLAY 3000000000\n", 1015, ""},
      {"polish.prm", kHead + "ZRV_PARAM_POLISHAFTERTIME 100\nZRV_PARAM_POLISHTIME 10\n", 1807, ""},
      {"longstr.prm", kHead + "ZRV_PARAM_WORKDIR " + std::string(600, 'w') + "\n", 1026, ""},
      {"encoding.prm", kHead + "ZRV_PARAM_WORKDIR \"\xE9\"\n", 1235, ""},
      // A line past the limit is refused, never cut: cut, this value would read as 0.
      {"overlong.prm", kHead + "ZRV_PARAM_EPGAP 0." + std::string(50000, '0') + "1\nZRV_PARAM_SIMDISPLAY 0\n", -1464,
       "ZARNO Error  1464: Line 2: Identifier/name too long to process.\n"},
  };
  for (auto &c : cases) {
    // The channel function appends, so text left from the previous case would spoil the
    // comparison.
    err.clear();
    EXPECT_EQ(read_text(c.name, c.text), c.status) << c.name;
    EXPECT_EQ(err, c.message) << c.name;
    EXPECT_EQ(kParamEpgap.get(env), 0.3) << c.name;
    EXPECT_EQ(kParamSimdisplay.get(env), 2) << c.name;
    // The first line of polish.prm is valid alone and only the second conflicts with it, so the
    // first must be undone as well.
    EXPECT_EQ(kParamPolishaftertime.get(env), 1e75) << c.name;
    // The two are EPGAP and SIMDISPLAY, set at the top of the test.
    EXPECT_EQ(changed(), 2) << c.name;
  }
}

TEST_F(ParamFile, ReadingIntoASetHasNoSideEffects) {
  std::string p = tmp_path("set.prm");
  // Two of these lines act on the environment when applied: RANDOMSEED restarts the random state
  // and SCRIND changes the destinations of a channel. Reading into a set must only record them.
  spit(p, kHead + "ZRV_PARAM_RANDOMSEED 5\nZRV_PARAM_SCRIND 1\n1043 0\n");
  param_set_int(env, ZRV_PARAM_SCRIND, 1);
  Destination *first = env->chan_results->first;
  // 42 is neither the file's seed nor the default one, so a restart from either would show.
  env->rand_state = 42;
  ParameterSet *set = nullptr;
  ASSERT_EQ(param_read_set_file(env, p.c_str(), &set), 0);
  EXPECT_EQ(param_pset_size(set), 3);
  EXPECT_EQ(env->rand_state, 42);
  EXPECT_EQ(env->chan_results->first, first);  // the destination was not replaced
  EXPECT_EQ(kParamRandomseed.get(env), 201502031);
  param_pset_free(&set);
  // By number only while the names-only switch is off.
  param_set_int(env, kParamNamesOnly.number, 1);
  // The line that begins with 1043 is now taken as an unknown name, and no partly filled set is
  // handed out.
  EXPECT_EQ(param_read_set_file(env, p.c_str(), &set), 1028);
  EXPECT_EQ(set, nullptr);
  param_set_int(env, ZRV_PARAM_SCRIND, 0);
}

TEST_F(ParamFile, ExtendedWriterAndMemoryReader) {
  param_set_int(env, ZRV_PARAM_SCRIND, 1);
  param_set_int(env, ZRV_PARAM_MIPCBREDLP, 0);
  param_set_int(env, ZRV_PARAM_NODESEL, 2);
  std::string p = tmp_path("ex.prm");
  ASSERT_EQ(param_write_file_ex(env, p.c_str()), 0);
  // SCRIND and MIPCBREDLP were changed too but are left out by this writer. The next two checks
  // make sure it did not get there by resetting them in the environment.
  EXPECT_EQ(slurp(p), kHead + "ZRV_PARAM_NODESEL                2\n");
  EXPECT_EQ(kParamScrind.get(env), 1);
  EXPECT_EQ(kParamMipcbredlp.get(env), 0);
  EXPECT_EQ(param_write_file_ex(env, "/nonexistent-dir/x.prm"), -1422);
  EXPECT_EQ(err, "ZARNO Error  1422: Could not open file '/nonexistent-dir/x.prm' for writing.\n");
  param_set_int(env, ZRV_PARAM_SCRIND, 0);
  // A null device is refused with a status; the name alone is not used to open a file.
  EXPECT_EQ(param_write_device(env, "x.prm", nullptr), ZRVERR_NULL_POINTER);

  std::string text = kHead + "ZRV_PARAM_NODESEL 3\n";
  // The name comes with the bytes because there is no real file to take it from; null is refused
  // below even though the data is given.
  EXPECT_EQ(ZRVEreadcopyparam(env, "mem", text.data(), static_cast<int64_t>(text.size())), 0);
  EXPECT_EQ(kParamNodesel.get(env), 3);
  EXPECT_EQ(ZRVEreadcopyparam(env, nullptr, text.data(), 5), ZRVERR_NULL_POINTER);
  // A negative length is treated as no data and not as an error, so NODESEL goes from 3 back to 1.
  EXPECT_EQ(ZRVEreadcopyparam(env, "mem", text.data(), -4), 0);  // empty: every parameter at its default
  EXPECT_EQ(kParamNodesel.get(env), 1);
  EXPECT_EQ(ZRVEreadcopyparam(nullptr, "mem", text.data(), 5), ZRVERR_NO_ENVIRONMENT);
}

// 100,000 random values of the double parameters, written to parameter files
// and read back, come back bit for bit.
TEST_F(ParamFile, RandomDoublesReadBackBitExact) {
  std::vector<int> nums;
  std::vector<ParamDblLimits> limits;
  for (int k = 0; k < param_def_count; k++) {
    const ParameterDef *d = param_defs[k];
    ParamDblLimits l;
    // The type test comes first, so limits are asked for only on double parameters; a parameter
    // whose limits cannot be had is skipped.
    if (d->type != &param_type_dbl || param_info_dbl(env, d->number, &l.def, &l.min, &l.max)) continue;
    // Parameters with a range to draw from that the setter accepts.
    if (l.max - l.min < 1.0 || param_set_dbl(env, d->number, l.min + 0.5)) continue;
    nums.push_back(d->number);
    limits.push_back(l);
  }
  ASSERT_GT(nums.size(), 10u) << "double parameters";
  // The probing above left the accepted parameters at their minimum plus 0.5; start again from the
  // defaults.
  param_reset_all(env, 1);
  std::mt19937_64 rng(43);
  std::uniform_real_distribution<double> fraction(0.0, 1.0);
  std::vector<double> want(nums.size());
  // Each pass sets every collected parameter once and uses one file, so the last pass may go past
  // 100,000.
  for (int written = 0; written < 100000;) {
    for (size_t k = 0; k < nums.size(); k++, written++) {
      // A fraction of the range scaled by a random power of two, inside it.
      const ParamDblLimits &l = limits[k];
      // The power of two runs from 2^0 down to 2^-39, which mixes large and very small values. The
      // remainder is cast to int before the minus sign, since negating the unsigned value would
      // wrap.
      double v = std::ldexp(fraction(rng), -int(rng() % 40));
      // Ranges can reach 1e75 and beyond; the cap keeps the offset from the minimum below 1e30.
      v = l.min + v * std::min(l.max - l.min, 1e30);
      // The writer leaves out parameters at their default, so such a value would never pass
      // through the text; its neighbour is used instead.
      if (v == l.def) v = std::nextafter(v, l.max);
      ASSERT_EQ(param_set_dbl(env, nums[k], v), 0) << nums[k];
      // Compared later is what the environment stored, not what was passed in.
      want[k] = param_dbl(env, nums[k]);
    }
    IoDevice *dev = nullptr;
    ASSERT_EQ(io_device_open_memory(nullptr, 0, IODEVICE_MODE_WRITE, &dev), 0);
    ASSERT_EQ(param_write_device(env, "random.prm", dev), 0);
    // The bytes are copied out before the device that holds them is closed.
    std::string data(static_cast<const char *>(io_device_memory_data(dev)), io_device_memory_length(dev));
    io_device_close(&dev);
    // Reading a file first resets every parameter it does not name.
    ASSERT_EQ(param_read_copy_memory(env, "random.prm", data.data(), static_cast<int64_t>(data.size())), 0);
    for (size_t k = 0; k < nums.size(); k++) {
      // Fifteen significant digits, as in the 0.01 line of the format test, do not tell all
      // doubles apart, so this holds only if the writer adds digits where a value needs them.
      // Comparing bytes also separates 0.0 from -0.0, which == would not.
      double got = param_dbl(env, nums[k]);
      ASSERT_EQ(std::memcmp(&got, &want[k], sizeof got), 0)
          << nums[k] << ": " << std::hexfloat << got << " read for " << want[k] << "\n" << data;
    }
  }
}

TEST(ParamFileOverride, EveryNewEnvironmentReadsTheNamedFile) {
  std::string p = tmp_path("override.prm");
  spit(p, kHead + "ZRV_PARAM_SIMDISPLAY 0\n");
  setenv("VEKA_ZARNO_PARAMETER_FILE", p.c_str(), 1);
  // The report is printed while the environment is being opened, before a test could add a
  // function to its channels, so standard error itself is captured.
  testing::internal::CaptureStderr();
  int st = -1;
  Environment *env = env_open(&st);
  std::string out = testing::internal::GetCapturedStderr();
  ASSERT_EQ(st, 0);
  EXPECT_EQ(kParamSimdisplay.get(env), 0);
  EXPECT_EQ(out, "Reading override parameter file '" + p + "' succeeded.\n");
  env_close(&env);

  // A file that cannot be read does not stop the open: the status stays 0, the environment is
  // usable and the failure is only printed.
  std::string missing = tmp_path("override-missing");
  setenv("VEKA_ZARNO_PARAMETER_FILE", missing.c_str(), 1);
  testing::internal::CaptureStderr();
  env = env_open(&st);
  out = testing::internal::GetCapturedStderr();
  // Cleared before the assertions, which may leave the test early; any environment opened later in
  // this process would otherwise read the file too.
  unsetenv("VEKA_ZARNO_PARAMETER_FILE");
  ASSERT_EQ(st, 0);
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(out, "Reading override parameter file '" + missing + "' failed (1423).\n"
                 "ZARNO Error  1423: Could not open file '" + missing + "' for reading.\n");
  env_close(&env);
}

// Opens an environment with VEKA_ZARNO_PARAMETER_FILE naming path and returns
// what it printed on the standard error stream.
std::string open_with_override(const std::string &path, Environment **env) {
  setenv("VEKA_ZARNO_PARAMETER_FILE", path.c_str(), 1);
  testing::internal::CaptureStderr();
  int st = -1;
  *env = env_open(&st);
  std::string out = testing::internal::GetCapturedStderr();
  unsetenv("VEKA_ZARNO_PARAMETER_FILE");
  // A fatal assertion cannot be used in a function that returns a value, so callers check the
  // pointer themselves.
  EXPECT_EQ(st, 0);
  return out;
}

TEST(ParamFileOverride, FailuresAreReportedWithTheirLine) {
  struct {
    std::string name, text, report;
  } cases[] = {
      {"ovr_number.prm", kHead + "ZRV_PARAM_SIMDISPLAY 0\nZRV_PARAM_EPGAP abc\n",
       "failed (1434).\nZARNO Error  1434: Line 3: Couldn't convert 'abc' to a number.\n"},
      {"ovr_name.prm", kHead + "\nZRV_PARAM_NOSUCH 1\n",
       "failed (1028).\nZARNO Error  1028: Line 3: Bad parameter name to ZARNO parameter routine.\n"},
  };
  for (auto &c : cases) {
    std::string p = tmp_path(c.name);
    spit(p, c.text);
    Environment *env = nullptr;
    EXPECT_EQ(open_with_override(p, &env), "Reading override parameter file '" + p + "' " + c.report);
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(kParamSimdisplay.get(env), 1) << c.name;  // nothing of the file taken
    env_close(&env);
  }
  // A device without line ends: the first line runs past the limit and the
  // open ends instead of reading forever.
  Environment *env = nullptr;
  EXPECT_EQ(open_with_override("/dev/zero", &env),
            "Reading override parameter file '/dev/zero' failed (1464).\n"
            "ZARNO Error  1464: Line 1: Identifier/name too long to process.\n");
  ASSERT_NE(env, nullptr);
  env_close(&env);
}

TEST(ParamFileOverride, WideInterfaceEncodingIsSkipped) {
  // Strings of UTF-16 or UTF-32 do not end in one zero byte: the host, which
  // has said nothing yet, keeps passing 8-bit strings, so the line is skipped
  // and the rest of the file is taken.
  for (const char *wide : {"UTF-16", "UTF-32LE"}) {
    std::string p = tmp_path("ovr_wide.prm");
    spit(p, kHead + "ZRV_PARAM_APIENCODING " + wide + "\nZRV_PARAM_SIMDISPLAY 0\n");
    Environment *env = nullptr;
    std::string out = open_with_override(p, &env);
    ASSERT_NE(env, nullptr);
    // Skipping the line is not a failure: the warning comes first and the file is still reported
    // as read.
    EXPECT_EQ(out, "Warning, line 2: interface encoding '" + std::string(wide) +
                       "' ignored: host strings are not terminated by one zero byte in it.\n"
                       "Reading override parameter file '" + p + "' succeeded.\n");
    EXPECT_NE(std::string(kParamApiencoding.get(env)).find("8859-1"), std::string::npos);
    EXPECT_EQ(kParamSimdisplay.get(env), 0);
    // A name the host sets in a file it reads itself still holds.
    ASSERT_EQ(param_read_copy(env, p.c_str()), 0);
    EXPECT_STREQ(kParamApiencoding.get(env), wide);
    env_close(&env);
  }
  // An 8-bit encoding from the same file is taken.
  std::string p = tmp_path("ovr_narrow.prm");
  spit(p, kHead + "ZRV_PARAM_APIENCODING UTF-8\n");
  Environment *env = nullptr;
  EXPECT_EQ(open_with_override(p, &env), "Reading override parameter file '" + p + "' succeeded.\n");
  ASSERT_NE(env, nullptr);
  EXPECT_STREQ(kParamApiencoding.get(env), "UTF-8");
  env_close(&env);
}

#include "runtime/iodevice.h"

TEST_F(ParamFile, WriterOnADeviceReadsBackFromMemory) {
  // The default is 1, so 0 is a change and gets a line in the file.
  param_set_int(env, ZRV_PARAM_NODESEL, 0);
  // No file is opened on disk, yet the suffix of the name still selects compression, so the exact
  // text can be compared only for the plain name.
  for (const char *name : {"dev.prm", "dev.prm.gz"}) {
    IoDevice *dev = nullptr;
    ASSERT_EQ(io_device_open_memory(nullptr, 0, IODEVICE_MODE_WRITE, &dev), 0);
    ASSERT_EQ(param_write_device(env, name, dev), 0) << name;
    std::string data(static_cast<const char *>(io_device_memory_data(dev)), io_device_memory_length(dev));
    io_device_close(&dev);
    if (std::string(name) == "dev.prm") { EXPECT_EQ(data, kHead + "ZRV_PARAM_NODESEL                0\n"); }
    param_reset_all(env, 1);
    // The same name goes to the reader, which needs the suffix to know that the bytes are
    // compressed.
    ASSERT_EQ(param_read_copy_memory(env, name, data.data(), static_cast<int64_t>(data.size())), 0) << name;
    EXPECT_EQ(kParamNodesel.get(env), 0) << name;
  }
}

TEST_F(ParamFile, InterfaceEncodingAndConverterNeverDiverge) {
  // Looks up the converter at each call, because a read may put another one in its place. Its name
  // is compared with the parameter's value to show that the two change together.
  auto conv = [&] {
    return std::string(enc_converter_name(static_cast<EncConverter *>(env->api_converter)));
  };
  ASSERT_EQ(read_text("enc.prm", kHead + "ZRV_PARAM_APIENCODING UTF-8\n"), 0);
  EXPECT_STREQ(kParamApiencoding.get(env), "UTF-8");
  EXPECT_EQ(conv(), "UTF-8");
  // A failing file restores both the name and its converter.
  EXPECT_EQ(read_text("enc_bad.prm", kHead + "ZRV_PARAM_APIENCODING UTF-16\nZRV_PARAM_EPGAP x\n"), -1434);
  // In enc_bad.prm the encoding line is valid and the failure comes one line later, so a converter
  // switched too early would be caught here.
  EXPECT_STREQ(kParamApiencoding.get(env), "UTF-8");
  EXPECT_EQ(conv(), "UTF-8");
  // A file without the line brings both back to the default.
  ASSERT_EQ(read_text("enc_none.prm", kHead), 0);
  EXPECT_NE(conv().find("8859-1"), std::string::npos);
}
