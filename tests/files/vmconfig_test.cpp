// Machine configurations of distributed runs: the reader's placement rules
// and messages, values and parameters, the writer's round trip, the exported
// functions that set, replace and delete an environment's configuration
// (a failed read keeps the old one), and the machines of the "mpi" provider.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "alloc_failure.h"
#include "distmip/vm_config.h"
#include "file_test_util.h"
#include "fileio/vmconfig.h"
#include "runtime/channel.h"
#include "runtime/paramset.h"
#include "zarno.h"
#include "zarno_params.h"

namespace {

std::string doc(const std::string &machines) {
  return "<?xml version='1.0'?>\n<vmc>\n" + machines + "</vmc>\n";
}

// The inner text goes after </transport>, as a sibling of it, which is where <param> elements
// belong. The single item -x gives callers a known command line to compare with.
std::string process_machine(const std::string &inner) {
  return "<machine><transport type=\"process\"><cmdline><item value=\"-x\"/></cmdline></transport>" + inner +
         "</machine>\n";
}

// Owns at most one configuration at a time. The destructor body runs before the TestEnv base is
// destroyed, so env is still valid when the configuration is freed with it.
struct Reader : TestEnv {
  VmConfig *config = nullptr;
  ~Reader() { vmc_free(env, &config); }
  // Frees the previous result and clears the collected messages first, so one Reader can serve
  // many reads and both config and errors describe the latest one. Pointers taken from an earlier
  // config are dead after this call.
  int read(const std::string &text) {
    vmc_free(env, &config);
    clear();
    return vmc_read(env, nullptr, text.c_str(), nullptr, &config);
  }
  // The index counts from 0 along the linked list and isn't checked, so a caller must know that
  // the machine exists. The strings are copied, and the result therefore outlives the next read.
  std::vector<std::string> items(int machine = 0) const {
    const VmMachine *m = config->machines;
    for (int i = 0; i < machine; i++) m = m->next;
    return std::vector<std::string>(m->items, m->items + m->item_count);
  }
};

// Each snippet fails with error 1425 and its own text at its line.
TEST(VmConfigReader, MisplacedOrIncompleteElementsNameTheirLine) {
  // The texts are passed without doc(), so line counts the raw string's own lines from 1. A
  // missing child can be known only when the machine closes, hence the line of </machine> in the
  // first three cases. Known tags in a wrong place are "unexpected", while foreign ones and a
  // nested <vmc> are "unknown". Transport names are case sensitive: "tcp/ip" isn't "TCP/IP".
  const struct {
    const char *xml;
    const char *message;
    int line;
  } cases[] = {
      {"<vmc>\n<machine>\n</machine>\n</vmc>", "missing <transport>", 3},
      {"<vmc><machine>\n<transport type=\"TCP/IP\"/>\n</machine></vmc>", "missing address", 3},
      {"<vmc><machine><transport type=\"MPI\"/>\n\n</machine></vmc>", "missing rank", 3},
      {"<vmc><machine><transport type=\"TCP/IP\">\n<rank value=\"1\"/></transport></machine></vmc>",
       "unexpected or invalid <rank> tag", 2},
      {"<vmc><machine><transport type=\"MPI\">\n<address host=\"a\" port=\"1\"/></transport></machine></vmc>",
       "unexpected or invalid <address> tag", 2},
      {"<vmc><machine><transport type=\"MPI\"><rank value=\"1\"/></transport>\n<transport type=\"MPI\"/>"
       "</machine></vmc>",
       "unexpected <transport> tag", 2},
      {"<vmc><machine><transport type=\"process\">\n<item value=\"-x\"/></transport></machine></vmc>",
       "unexpected <item> tag", 2},
      {"<vmc><machine><transport type=\"process\"/><cmdline/></machine></vmc>", "unexpected <cmdline> tag", 1},
      {"<vmc>\n<machine><transport type=\"process\"/><machine/></machine></vmc>", "unexpected <machine> tag", 2},
      {"<vmc><param name=\"threads\" value=\"2\"/></vmc>", "unexpected <param> tag", 1},
      {"<vmc><machine><transport type=\"process\"/><param name=\"threads\"/></machine></vmc>",
       "invalid <param> tag", 1},
      {"<vmc>\n\n<host/></vmc>", "unknown tag", 3},
      {"<vmc><vmc/></vmc>", "unknown tag", 1},
      {"<machine/>", "unexpected <machine> tag", 1},
      {"<vmc><machine><transport type=\"tcp/ip\"/></machine></vmc>", "unknown transport", 1},
      {"<vmc><machine><transport type=\"MPI\"><rank value=\"-1\"/></transport></machine></vmc>",
       "invalid rank value", 1},
      {"<vmc><machine><transport type=\"MPI\"><rank value=\"2x\"/></transport></machine></vmc>",
       "invalid rank value", 1},
      {"<vmc><machine><transport type=\"TCP/IP\"><address host=\"h\" port=\"12a\"/></transport></machine></vmc>",
       "invalid port value", 1},
      {"<vmc><machine><transport type=\"TCP/IP\"><address host=\"h\" port=\"-1\"/></transport></machine></vmc>",
       "invalid port value", 1},
      {"<vmc><machine><transport type=\"TCP/IP\"><address port=\"1\"/></transport></machine></vmc>",
       "unexpected or invalid <address> tag", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.xml);
    // A new Reader for each snippet keeps the error count of one case from reaching the next.
    Reader r;
    // The negated number stands for a failure whose message has already been issued. Failures
    // returned as positive numbers, as in the parameter test below, leave the message to the
    // exported function.
    EXPECT_EQ(r.read(c.xml), -1425);
    EXPECT_EQ(r.config, nullptr);
    EXPECT_EQ(r.error_count(), 1) << r.errors;
    EXPECT_NE(r.errors.find("XML parsing error at line " + std::to_string(c.line) + ": " + c.message + "."),
              std::string::npos)
        << r.errors;
  }
}

TEST(VmConfigReader, MachinesItemsAndGeneratedAddresses) {
  Reader r;
  // A document without machines is valid: it gives a configuration object with an empty list,
  // which is different from the null config of a failed read.
  ASSERT_EQ(r.read(doc("")), 0);
  EXPECT_EQ(r.config->count, 0);
  EXPECT_EQ(r.config->machines, nullptr);

  // Four machines cover the rules at once: a namespace prefix on the tag is accepted, several
  // <cmdline> elements add to one list, a second <address> replaces the first, and a local
  // transport needs no children.
  ASSERT_EQ(r.read(doc(process_machine("") +
                       "<zarno:machine><transport type=\"TCP/IP\"><cmdline><item value=\"-a\"/></cmdline>"
                       "<address host=\"old\" port=\"1\"/><address host=\"node1\" port=\"1234\"/>"
                       "<cmdline><item value=\"-b\"/></cmdline></transport></zarno:machine>\n"
                       "<machine><transport type=\"MPI\"><rank value=\"3\"/></transport></machine>"
                       "<machine><transport type=\"local\"/></machine>")),
            0)
      << r.errors;
  // Fatal on purpose, because the lines below walk four list nodes without checking for null.
  ASSERT_EQ(r.config->count, 4);
  const VmMachine *m = r.config->machines;
  EXPECT_EQ(m->transport, VM_TRANSPORT_PROCESS);
  EXPECT_EQ(r.items(0), std::vector<std::string>{"-x"});
  // Without a <param> the speed stays 0 and neither parameter set is created, so code using a
  // machine has to expect null sets.
  EXPECT_EQ(m->speed, 0.0);
  EXPECT_EQ(m->params, nullptr);
  EXPECT_EQ(m->rampup_params, nullptr);
  m = m->next;
  EXPECT_EQ(m->transport, VM_TRANSPORT_TCPIP);
  // The address item is generated when everything else is known: it follows -b although <address>
  // stood before that item, and it names node1:1234, not the replaced old:1.
  EXPECT_EQ(r.items(1), (std::vector<std::string>{"-a", "-b", "-address=node1:1234"}));
  m = m->next;
  EXPECT_EQ(m->rank, 3);
  // An MPI machine without a <cmdline> still gets one item, the one made from its rank.
  EXPECT_EQ(r.items(2), std::vector<std::string>{"-remoterank=3"});
  // A local transport generates nothing, so without a <cmdline> its list is empty.
  EXPECT_EQ(r.config->machines->next->next->next->item_count, 0);

  // Twenty items grow the array past its first sixteen.
  std::string many;
  for (int i = 0; i < 20; i++) many += "<item value=\"-i" + std::to_string(i) + "\"/>";
  ASSERT_EQ(r.read(doc("<machine><transport type=\"MPI\"><cmdline>" + many +
                       "</cmdline><rank value=\"0x10\"/></transport></machine>")),
            0);
  // Twenty items from the document plus the generated one make 21. Indexes 0 to 19 hold -i0 to
  // -i19, and index 20 holds the rank, where 0x10 is read as hexadecimal 16.
  ASSERT_EQ(r.items().size(), 21u);
  EXPECT_EQ(r.items()[19], "-i19");
  EXPECT_EQ(r.items()[20], "-remoterank=16");
}

TEST(VmConfigReader, ValuesExpandEnvironmentVariablesAndPortsTakeAnyBase) {
  Reader r;
  // The environment is shared by the whole process, so the test sets and unsets what it relies on
  // instead of trusting what other tests left behind.
  setenv("VMC_TEST_HOSTX", "node7", 1);
  unsetenv("VMC_TEST_UNSET");
  // The rows in order: a set variable is replaced and 0x10 is 16; an unset one becomes empty text
  // and an empty port reads as 0; $$ gives a single $ and 010 is octal 8; an unclosed $( stays as
  // it is and a leading blank before the port is skipped.
  const struct {
    const char *host, *port, *item;
  } cases[] = {
      {"$(VMC_TEST_HOSTX)", "0x10", "-address=node7:16"},
      {"$(VMC_TEST_UNSET)", "", "-address=:0"},
      {"a$$b", "010", "-address=a$b:8"},
      {"a$(b", " 7", "-address=a$(b:7"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.host);
    ASSERT_EQ(r.read(doc(std::string("<machine><transport type=\"TCP/IP\"><address host=\"") + c.host +
                         "\" port=\"" + c.port + "\"/></transport></machine>")),
              0)
        << r.errors;
    // The generated item comes last in the list, so back() finds it whatever stands before it.
    EXPECT_EQ(r.items().back(), c.item);
  }
  // The address item holds hosts of up to 1002 characters.
  const std::string host(1002, 'h');
  ASSERT_EQ(r.read(doc("<machine><transport type=\"TCP/IP\"><address host=\"" + host +
                       "\" port=\"1\"/></transport></machine>")),
            0);
  EXPECT_EQ(r.items().back(), "-address=" + host + ":1");
  // One character more, 1003 in all, is refused as a whole. The host isn't cut short, which would
  // silently address another machine.
  EXPECT_EQ(r.read(doc("<machine><transport type=\"TCP/IP\"><address host=\"" + host +
                       "h\" port=\"1\"/></transport></machine>")),
            ZRVERR_BAD_ARGUMENT);
  EXPECT_EQ(r.config, nullptr);
}

TEST(VmConfigReader, ParametersByNumberAndNameIntoRunAndRampupSets) {
  Reader r;
  setenv("VMC_TEST_HOSTX", "node7", 1);
  // A plain name goes to params and the prefix rampup: sends the same name to rampup_params. speed
  // and rampup:fromdefault belong to neither set and are stored in the machine itself. The names
  // mix the short form, a number and both long forms.
  ASSERT_EQ(r.read(doc(process_machine(
                "<param name=\"threads\" value=\"4\"/><param name=\"rampup:threads\" value=\"2\"/>"
                "<param name=\"speed\" value=\"2.5\"/><param name=\"rampup:fromdefault\" value=\"1\"/>"
                "<param name=\"2009\" value=\"0.25\"/><param name=\"ZRV_PARAM_EPAGAP\" value=\"1e-3\"/>"
                "<param name=\"ZRVPARAM_Preprocessing_Fill\" value=\"0x20\"/>"
                "<param name=\"ZRV_PARAM_WORKDIR\" value=\"$(VMC_TEST_HOSTX)/w\"/>"))),
            0)
      << r.errors;
  const VmMachine *m = r.config->machines;
  EXPECT_EQ(m->speed, 2.5);
  EXPECT_EQ(m->from_default, 1);
  ASSERT_NE(m->params, nullptr);
  ASSERT_NE(m->rampup_params, nullptr);
  int32_t iv = 0;
  int64_t lv = 0;
  // The two sets hold threads independently, 4 for the run and 2 for the rampup, so mixing up the
  // sets would show here.
  ASSERT_TRUE(param_pset_get_int(m->params, ZRV_PARAM_THREADS, &iv, nullptr));
  EXPECT_EQ(iv, 4);
  ASSERT_TRUE(param_pset_get_int(m->rampup_params, ZRV_PARAM_THREADS, &iv, nullptr));
  EXPECT_EQ(iv, 2);
  // ZRVPARAM_Preprocessing_Fill and ZRV_PARAM_AGGFILL name one parameter. It is a 64-bit one,
  // hence the long getter, and 0x20 is read as 32.
  ASSERT_TRUE(param_pset_get_long(m->params, ZRV_PARAM_AGGFILL, &lv, nullptr));
  EXPECT_EQ(lv, 32);
  // Only the two tolerances are doubles here. They stay in document order, 2009 first, and speed
  // isn't counted among them.
  ASSERT_EQ(m->params->dbls.count, 2);
  EXPECT_EQ(m->params->dbls.numbers[0], ZRV_PARAM_EPGAP);
  EXPECT_EQ(m->params->dbls.values[0], 0.25);
  EXPECT_EQ(m->params->dbls.numbers[1], ZRV_PARAM_EPAGAP);
  EXPECT_EQ(m->params->dbls.values[1], 1e-3);
  ASSERT_EQ(m->params->strs.count, 1);
  // String values go through the same variable expansion as hosts, so $(VMC_TEST_HOSTX)/w becomes
  // node7/w.
  EXPECT_STREQ(m->params->strs.values[0], "node7/w");

  // The same parameter by its number and by both names gives the same pair.
  for (const char *name : {"2009", "ZRV_PARAM_EPGAP", "ZRVPARAM_MIP_Tolerances_MIPGap"}) {
    ASSERT_EQ(r.read(doc(process_machine(std::string("<param name=\"") + name + "\" value=\"0.5\"/>"))), 0);
    ASSERT_EQ(r.config->machines->params->dbls.count, 1);
    EXPECT_EQ(r.config->machines->params->dbls.numbers[0], ZRV_PARAM_EPGAP);
    EXPECT_EQ(r.config->machines->params->dbls.values[0], 0.5);
  }
  // fromdefault exists only with the rampup: prefix, so the bare name is unknown. A name made of
  // digits is looked up as a number and gets the other error. For threads, 4.5 isn't an integer
  // and 99999999999 doesn't fit 32 bits; neither is rounded or clipped.
  const struct {
    const char *name, *value;
    int status;
  } bad[] = {
      {"fromdefault", "1", ZRVERR_BAD_PARAM_NAME}, {"nosuchname", "1", ZRVERR_BAD_PARAM_NAME},
      {"999999", "1", ZRVERR_BAD_PARAM_NUMBER},    {"ZRV_PARAM_EPGAP", "abc", ZRVERR_BAD_ARGUMENT},
      {"threads", "4.5", ZRVERR_BAD_ARGUMENT},     {"threads", "99999999999", ZRVERR_BAD_ARGUMENT},
      {"speed", "fast", ZRVERR_BAD_ARGUMENT},
  };
  for (const auto &b : bad) {
    SCOPED_TRACE(b.name);
    // These failures come back positive and without a message, unlike the negated 1425 of
    // misplaced elements.
    EXPECT_EQ(r.read(doc(process_machine(std::string("<param name=\"") + b.name + "\" value=\"" + b.value +
                                         "\"/>"))),
              b.status);
    EXPECT_EQ(r.config, nullptr);
    EXPECT_EQ(r.error_count(), 0);  // reported by the exported boundary
  }
}

// A written configuration reads back to the same one; values with XML's
// special characters and a speed with every digit survive.
TEST(VmConfigWriter, RoundTripKeepsMachinesItemsSpeedAndParameters) {
  Reader r;
  // Each place that can hold free text, an item, a host and a string parameter, carries a quote, <
  // and &. If the writer left one of them unescaped, the second read would fail or return other
  // text.
  const std::string text =
      doc("<machine><transport type=\"TCP/IP\"><cmdline><item value=\"-k=&quot;&lt;&amp;'\"/></cmdline>"
          "<address host=\"h&quot;&lt;&amp;\" port=\"99\"/></transport>"
          "<param name=\"speed\" value=\"0.1234567891234\"/><param name=\"threads\" value=\"3\"/>"
          "<param name=\"rampup:fromdefault\" value=\"1\"/><param name=\"rampup:2009\" value=\"0.1\"/>"
          "<param name=\"ZRV_PARAM_WORKDIR\" value=\"&quot;&lt;&amp;\"/></machine>\n"
          "<machine><transport type=\"MPI\"><rank value=\"5\"/></transport></machine>" +
          process_machine(""));
  ASSERT_EQ(r.read(text), 0) << r.errors;
  std::string written;
  int cst = 0;
  Channel *ch = msg_create_channel(r.env, &cst);
  ASSERT_NE(ch, nullptr);
  // The sink appends what the channel receives to written, so the string must outlive the channel.
  msg_add_func_destination(r.env, ch, &written, TestEnv::sink);
  ASSERT_EQ(vmc_write(r.config, ch), 0);
  msg_free_channel(r.env, &ch);

  // A second Reader is needed because reading again with r would free the configuration that is to
  // be compared.
  Reader back;
  ASSERT_EQ(back.read(written), 0) << written << back.errors;
  ASSERT_EQ(back.config->count, 3);
  // Equal lists also show that generated items aren't doubled. Had the writer put -address= or
  // -remoterank= out as an ordinary item, the second read would add its own after it and the list
  // would grow by one.
  for (int i = 0; i < 3; i++) EXPECT_EQ(back.items(i), r.items(i)) << written;
  const VmMachine *a = r.config->machines, *b = back.config->machines;
  EXPECT_STREQ(b->host, "h\"<&");
  EXPECT_EQ(b->port, 99);
  // Compared exactly, not within a tolerance: 0.1234567891234 has 13 significant digits, and a
  // writer printing the usual six would fail here.
  EXPECT_EQ(b->speed, a->speed);
  EXPECT_EQ(b->from_default, 1);
  EXPECT_EQ(b->next->rank, 5);
  ASSERT_NE(b->params, nullptr);
  ASSERT_EQ(b->params->strs.count, 1);
  EXPECT_STREQ(b->params->strs.values[0], "\"<&");
  ASSERT_EQ(b->rampup_params->dbls.count, 1);
  EXPECT_EQ(b->rampup_params->dbls.values[0], 0.1);
  int32_t threads = 0;
  EXPECT_TRUE(param_pset_get_int(b->params, ZRV_PARAM_THREADS, &threads, nullptr));
  EXPECT_EQ(threads, 3);
}

// The exported functions in the three widths: a configuration is replaced
// only by one read whole, files may be compressed, a buffer too.
TEST(VmConfigEntry, SetReplaceDeleteAndKeepOnFailure) {
  TestEnv t;
  // Starts at -1, a value the function doesn't give in this test, so a 0 below must have been
  // stored by the call.
  int has = -1;
  const std::string one = doc(process_machine(""));
  const std::string two = doc(process_machine("") + process_machine(""));
  // Deleting when nothing is set counts as success.
  EXPECT_EQ(ZRVdelvmconfig(t.env), 0);
  ASSERT_EQ(ZRVEhasvmconfig(t.env, &has), 0);
  EXPECT_EQ(has, 0);
  ASSERT_EQ(ZRVcopyvmconfig(t.env, one.c_str()), 0);
  ASSERT_EQ(ZRVEhasvmconfig(t.env, &has), 0);
  EXPECT_EQ(has, 1);
  // Looks at env->vmc anew on each call, because a successful copy puts another object there. It
  // dereferences the pointer, so it may be called only while a configuration is set.
  auto count = [&] { return static_cast<VmConfig *>(t.env->vmc)->count; };
  EXPECT_EQ(count(), 1);

  // Failures keep the configuration: a misplaced element (message once),
  // malformed XML, an empty or missing file, null text.
  t.clear();
  // The exported function turns the reader's -1425 into 1425 and adds no second message.
  EXPECT_EQ(ZRVcopyvmconfig(t.env, "<vmc><machine/></vmc>"), 1425);
  EXPECT_EQ(t.error_count(), 1) << t.errors;
  EXPECT_EQ(ZRVcopyvmconfig(t.env, "<vmc><machine>"), 1425);
  EXPECT_EQ(ZRVSreadcopyvmconfig(t.env, ""), ZRVERR_BAD_ARGUMENT);
  EXPECT_NE(ZRVLreadcopyvmconfig(t.env, test_tmp_file("absent.vmc").c_str()), 0);
  EXPECT_EQ(ZRVcopyvmconfig(t.env, nullptr), ZRVERR_NULL_POINTER);
  EXPECT_EQ(ZRVreadcopyvmconfig(t.env, nullptr), ZRVERR_NULL_POINTER);
  // After six failed calls the single machine set at the start is still in place.
  EXPECT_EQ(count(), 1);

  // Files: plain, gzip, bzip2 (compressed by the system's own tools).
  const std::string path = test_tmp_file("two.vmc");
  write_text_file(path, two);
  ASSERT_EQ(ZRVSreadcopyvmconfig(t.env, path.c_str()), 0);
  EXPECT_EQ(count(), 2);
  // The -k option keeps the plain file, and -f overwrites archives left by an earlier run, which
  // would otherwise make the tools fail.
  ASSERT_EQ(std::system(("gzip -kf '" + path + "' && bzip2 -kf '" + path + "'").c_str()), 0);
  // Goes back to one machine so that the count of 2 afterwards can come only from the file just
  // read.
  ASSERT_EQ(ZRVcopyvmconfig(t.env, one.c_str()), 0);
  ASSERT_EQ(ZRVreadcopyvmconfig(t.env, (path + ".gz").c_str()), 0);
  EXPECT_EQ(count(), 2);
  ASSERT_EQ(ZRVcopyvmconfig(t.env, one.c_str()), 0);
  ASSERT_EQ(ZRVLreadcopyvmconfig(t.env, (path + ".bz2").c_str()), 0);
  EXPECT_EQ(count(), 2);

  // A buffer, plain or gzip; the second argument makes no difference.
  const std::string gz = read_text_file(path + ".gz");
  // The length is passed separately, so the buffer needs no terminator and may contain zero bytes,
  // as gzip data does.
  ASSERT_EQ(ZRVEreadcopyvmconfig(t.env, nullptr, const_cast<char *>(one.data()), static_cast<ZRVINT64>(one.size())), 0);
  EXPECT_EQ(count(), 1);
  // The value 7 is no valid address: reading through the second argument would most likely crash
  // here.
  ASSERT_EQ(ZRVLEreadcopyvmconfig(t.env, reinterpret_cast<void *>(7), const_cast<char *>(gz.data()), static_cast<ZRVINT64>(gz.size())),
            0);
  EXPECT_EQ(count(), 2);
  // Five bytes are less than a gzip header, so the read fails and the two machines stay.
  EXPECT_NE(ZRVSEreadcopyvmconfig(t.env, nullptr, const_cast<char *>(gz.data()), 5), 0);
  EXPECT_EQ(count(), 2);

  EXPECT_EQ(ZRVLdelvmconfig(t.env), 0);
  ASSERT_EQ(ZRVEhasvmconfig(t.env, &has), 0);
  EXPECT_EQ(has, 0);
  EXPECT_EQ(ZRVcopyvmconfig(nullptr, one.c_str()), ZRVERR_NO_ENVIRONMENT);
  EXPECT_EQ(ZRVdelvmconfig(nullptr), ZRVERR_NO_ENVIRONMENT);
  // Closing the environment with a configuration frees it (checked by the
  // leak checker of the sanitizer build).
  ASSERT_EQ(ZRVcopyvmconfig(t.env, two.c_str()), 0);
}

// Every allocation of a read failing in turn: 1001, nothing stored or leaked,
// the old configuration kept.
TEST(VmConfigEntry, AllocationFailuresKeepTheOldConfiguration) {
  TestEnv t;
  const std::string one = doc(process_machine(""));
  ASSERT_EQ(ZRVcopyvmconfig(t.env, one.c_str()), 0);
  const std::string text =
      doc("<machine><transport type=\"TCP/IP\"><cmdline><item value=\"-a\"/></cmdline>"
          "<address host=\"n\" port=\"1\"/></transport><param name=\"threads\" value=\"2\"/>"
          "<param name=\"ZRV_PARAM_WORKDIR\" value=\"w\"/></machine>" +
          process_machine("<param name=\"rampup:2009\" value=\"0.1\"/>"));
  // A first run without failures counts the allocations and so sets the loop's upper limit. It
  // also stores the two-machine configuration, which is why the old one is copied back before the
  // loop.
  const int64_t n = allocations_made([&] { ZRVcopyvmconfig(t.env, text.c_str()); });
  // Guards against an empty loop: with a count of 0 the test would pass without trying anything.
  ASSERT_GT(n, 10);
  ASSERT_EQ(ZRVcopyvmconfig(t.env, one.c_str()), 0);
  int failed = 0;
  for (int64_t k = 1; k <= n; k++) {
    int st;
    {
      // The failure is armed only inside this block. Once f is gone, the assertions below can
      // allocate again.
      FailAllocation f(k);
      st = ZRVcopyvmconfig(t.env, text.c_str());
    }
    // An allocation whose failure the stream layer gets round may let the
    // read succeed; any other ends it with 1001 and keeps the old one.
    if (st == 0) {
      // A read that reports success must have stored both machines, not just the part read before
      // the failed allocation.
      EXPECT_EQ(static_cast<VmConfig *>(t.env->vmc)->count, 2) << k;
      // Puts the one-machine configuration back, so the next round can tell an old configuration
      // (1) from a new one (2).
      ASSERT_EQ(ZRVcopyvmconfig(t.env, one.c_str()), 0);
      continue;
    }
    failed++;
    EXPECT_EQ(st, ZRVERR_NO_MEMORY) << k;
    EXPECT_EQ(static_cast<VmConfig *>(t.env->vmc)->count, 1) << k;
  }
  // Keeps the success branch above from hiding everything: more than ten of the failures must
  // really have ended a read.
  EXPECT_GT(failed, 10);
  // After all those aborted reads the same environment still accepts the document.
  ASSERT_EQ(ZRVcopyvmconfig(t.env, text.c_str()), 0);
  EXPECT_EQ(static_cast<VmConfig *>(t.env->vmc)->count, 2);
}

TEST(VmConfigMpi, MachinesForEveryOtherRankAndArgumentLists) {
  const char *args[] = {"-mpinoload", "-mpiapi=openmpi", "-x"};
  VmConfig *c = nullptr;
  // With 4 processes and own rank 2, the machines are ranks 0, 1 and 3; the caller's own rank gets
  // none.
  ASSERT_EQ(vmc_mpi_machines(args, 3, 4, 2, &c), 0);
  ASSERT_EQ(c->count, 3);
  int ranks[] = {0, 1, 3}, i = 0;
  for (const VmMachine *m = c->machines; m; m = m->next, i++) {
    EXPECT_EQ(m->transport, VM_TRANSPORT_MPI);
    EXPECT_EQ(m->rank, ranks[i]);
    // These machines get speed 1 straight away, whereas one read from a document without a speed
    // has 0.
    EXPECT_EQ(m->speed, 1.0);
    // Each machine has its own full copy of the arguments, followed by the item for its rank.
    EXPECT_EQ(std::vector<std::string>(m->items, m->items + m->item_count),
              (std::vector<std::string>{"-mpinoload", "-mpiapi=openmpi", "-x",
                                        "-remoterank=" + std::to_string(ranks[i])}));
  }
  // The configuration was built without an environment, and it is freed with a null one too.
  vmc_free(nullptr, &c);
  // A single process has no others to use, which gives an empty configuration and status 0 instead
  // of an error.
  ASSERT_EQ(vmc_mpi_machines(args, 1, 1, 0, &c), 0);
  EXPECT_EQ(c->count, 0);
  vmc_free(nullptr, &c);

  // The provider's argument list is checked before anything else; a list
  // never reads as an XML document. This process has no MPI in its symbol
  // scope, so a well-formed list finds no flavour to bind (1003) and
  // nothing is stored.
  TestEnv t;
  // None of these lists has its closing parenthesis, whether it stops at once, after an argument,
  // after a bar or after a tab.
  for (const char *bad : {"mpi(", "mpi(-a", "mpi(-a |", "mpi(\t"}) EXPECT_EQ(ZRVcopyvmconfig(t.env, bad), 1003) << bad;
  // Accepted forms include no list at all, an empty one, text after the closing parenthesis and
  // extra blanks around the arguments.
  for (const char *good : {"mpi", "mpi()", "mpi(-a | -b) tail", "mpi( -a  -b )"})
    EXPECT_EQ(ZRVcopyvmconfig(t.env, good), ZRVERR_BAD_ARGUMENT) << good;
  int has = -1;
  ASSERT_EQ(ZRVEhasvmconfig(t.env, &has), 0);
  EXPECT_EQ(has, 0);
}

}  // namespace
