// Network files on the file layer (see fileio/netfile.h).
#include "fileio/netfile.h"

#include <cstdio>
#include <cstring>

#include "fileio/fileout.h"
#include "fileio/mbaserw.h"
#include "fileio/rwproblem.h"
#include "fileio/rwutil.h"
#include "model/edit.h"
#include "model/problem.h"
#include "presolve/driver/presolve.h"
#include "network/netfile.h"
#include "network/netfind.h"
#include "runtime/channel.h"
#include "runtime/dblfmt.h"
#include "runtime/encoding.h"
#include "runtime/env.h"
#include "runtime/filename.h"
#include "runtime/mt/team.h"
#include "runtime/params.h"
#include "runtime/stream.h"
#include "runtime/util.h"

namespace {

// buf must hold PARAM_STR_SIZE bytes, as the arrays of both callers do. A parameter that cannot be
// read and one that is empty end alike in ISO-8859-1, so the openers have an encoding name to pass
// on.
void file_encoding_name(Environment *env, char *buf) {
  if (param_get_str(env, ZRV_PARAM_FILEENCODING, buf) != 0 || buf[0] == '\0') strcpy(buf, "ISO-8859-1");
}

// Default names for an unnamed network while a file is written or read
// against names; removed again when the holder goes.
struct DefaultNames {
  NetworkProblem *net = nullptr;
  bool made = false;
  // Does nothing for a network that has names or has neither nodes nor arcs. The flag is set
  // before net_ensure_names runs, so names left by a call that fails halfway are removed by the
  // destructor too.
  int make(Environment *env, NetworkProblem *n) {
    net = n;
    if (net_has_names(n) || (n->num_nodes == 0 && n->num_arcs == 0)) return 0;
    made = true;
    return net_ensure_names(env, n);
  }
  // Runs on each way out of the function that holds the object, error returns included. Names the
  // caller gave the network are left alone, because made is then still false.
  ~DefaultNames() {
    if (made) net_clear_names(net);
  }
};

// Needs the name sets in place, so the writers call DefaultNames::make before they use this or
// arc_name.
const char *node_name(const NetworkProblem *net, int i) { return nameset_get(net->node_names, i); }
const char *arc_name(const NetworkProblem *net, int k) { return nameset_get(net->arc_names, k); }

// Opens the output stream of a writer on the file or the device, with the
// file encoding and the compression of the name's suffix. An output that
// cannot be opened is printed with the file name (-1422).
int open_output(Environment *env, const char *filename, IoDevice *device, const char *mode, Stream **s) {
  char enc[PARAM_STR_SIZE];
  file_encoding_name(env, enc);
  int st;
  // With a device the name is not opened. Its suffix still picks the compression, which the file
  // form leaves to IO_COMPRESS_AUTO; the two lengths are required outputs that are not used here.
  if (device) {
    size_t len = 0, slen = 0;
    const int comp = io_compression_from_suffix(filename, &len, &slen);
    st = io_open_stream(env, nullptr, nullptr, nullptr, nullptr, device, mode, nullptr, 0, nullptr, enc, comp, s);
  } else {
    st = io_open_stream(env, filename, nullptr, nullptr, nullptr, nullptr, mode, nullptr, 0, nullptr, enc,
                        IO_COMPRESS_AUTO, s);
  }
  // The minus sign tells the caller that the message is already printed. Other statuses go back as
  // they came, for the caller to report.
  if (st == ZRVERR_FILE_WRITE) {
    msg_printf(env->chan_error, err_get_message(env, ZRVERR_FILE_WRITE), filename);
    return -ZRVERR_FILE_WRITE;
  }
  return st;
}

// Opens an input on the named file (with the default suffix tried second) or
// on a memory buffer.
int open_input(Environment *env, const char *filename, const char *buffer, int64_t length, bool memory,
               const char *suffix, Stream **s) {
  char enc[PARAM_STR_SIZE];
  file_encoding_name(env, enc);
  // The memory form ignores filename and suffix, and a negative length counts as 0.
  if (memory)
    return io_open_stream(env, nullptr, buffer ? buffer : "", nullptr, nullptr, nullptr, "rb", nullptr,
                          length > 0 ? size_t(length) : 0, nullptr, enc, IO_COMPRESS_AUTO, s);
  // A null suffix, as readcopyprob passes, means no second name; readcopybase passes ".bas".
  return io_open_stream(env, filename, nullptr, nullptr, nullptr, nullptr, "rb", suffix, 0, nullptr, enc,
                        IO_COMPRESS_AUTO, s);
}

// The shortest text of v that reads back as v (at most 17 significant
// digits), at least 16 columns wide.
void dimacs_number(char *out, double v) {
  char text[64];
  int st = 0;
  // 0.1 already reads back at 15 digits and stays "0.1", while the sum 0.1 + 0.2 needs all 17 and
  // becomes 0.30000000000000004. 17 digits are enough for any finite double, so the loop needs no
  // failure case; a NaN equals nothing and leaves with the 17-digit text.
  for (int digits = 15; digits <= 17; digits++) {
    char format[16];
    snprintf(format, sizeof format, ".%dg", digits);
    str_format_double(text, format, &st, v);
    double back = 0.0;
    if (str_parse_double(text, &back) && back == v) break;
  }
  snprintf(out, 80, "%16s", text);
}

// A temporary message channel whose only destination is the stream.
struct FileChannel {
  Environment *env = nullptr;
  Channel *channel = nullptr;
  Stream *stream = nullptr;
  int open(Environment *e, Stream *s) {
    env = e;
    int st = 0;
    channel = msg_create_channel(env, &st);
    if (!channel) return st ? st : ZRVERR_NO_MEMORY;
    st = msg_add_stream_destination(env, channel, s);
    // Remembered only once the destination is attached, so the destructor does not detach a stream
    // that was never added.
    if (!st) stream = s;
    return st;
  }
  // Detaches the stream before freeing the channel. The stream belongs to the caller and must
  // still be open here, so the object has to go out of scope before io_close_stream.
  ~FileChannel() {
    if (channel && stream) msg_del_stream_destination(env, channel, stream);
    if (channel) msg_free_channel(env, &channel);
  }
};

// word must be three capitals. Lower case in type is folded, so "min" matches "MIN", and
// characters after the third are not looked at. A shorter type differs at its terminator, which
// ends the loop before anything behind it is read.
bool is_type(const char *type, const char *word) {
  for (int k = 0; k < 3; k++)
    if ((type[k] >= 'a' && type[k] <= 'z' ? type[k] - 'a' + 'A' : type[k]) != word[k]) return false;
  return true;
}

// Common path of the file and device writers. NET and DIMACS text goes through a message channel
// onto a stream opened here; any other type is turned into an LP and handed to the problem
// writers, which get the file name or device themselves.
int write_any(Environment *env, NetworkProblem *net, const char *filename, IoDevice *device, bool use_device,
              const char *filetype) {
  // use_device tells a device call with a null device, which is an error, from a plain file call,
  // where device is null by design.
  if (use_device && !device) return ZRVERR_NULL_POINTER;
  char type[8];
  int st = rw_file_type(filename, filetype, type);
  if (st) return st;
  const bool dimacs = is_type(type, "MIN"), netfile = is_type(type, "NET");
  if (!dimacs && !netfile) {
    // Every other type: the LP form of the network through the problem
    // writers.
    char *converted = nullptr;
    const char *name = net->name;
    if (!name) {
      // A network without a name lends the LP its file name, converted to UTF-8. The converted
      // text is owned here and is freed once lp_create_named has run.
      st = enc_latin1_to_utf8(filename ? filename : "", &converted);
      name = converted;
    }
    Problem *lp = st ? nullptr : lp_create_named(env, &st, name);
    mem_free(&converted);
    if (!st) st = lp_copynettolp(env, lp, net);
    // Passes on the type settled by rw_file_type, not the filetype argument, which may have been
    // left out.
    if (!st) st = use_device ? rw_writeprob_dev(env, lp, filename, device, type) : rw_writeprob(env, lp, filename, type);
    if (lp) lp_free(env, &lp);
    return st;
  }
  // The device form needs a name here too, since open_output takes the compression from its suffix
  // and puts it in the error message.
  if (!filename || !*filename) return ZRVERR_FILE_NAME;
  Stream *s = nullptr;
  st = open_output(env, filename, device, "w", &s);
  if (st) return st;
  {
    // The inner block ends the channel's life before the stream is closed below; in the other
    // order the destructor would detach a closed stream.
    FileChannel fc;
    st = fc.open(env, s);
    if (!st) {
      const char *enc = io_encoding_name(s);
      // The encoding is written as a comment of the format: "c" starts one in DIMACS, a backslash
      // in NET.
      msg_printf(fc.channel, dimacs ? "c ENCODING=%s\n" : "\\ENCODING=%s\n", enc ? enc : "UTF-8");
      if (!env_is_valid(env)) st = ZRVERR_NO_ENVIRONMENT;
      else if (!net_is_valid(net)) st = ZRVERR_NO_PROBLEM;
      else st = dimacs ? net_write_dimacs_body(env, net, fc.channel) : net_write_net_body(env, net, fc.channel);
    }
  }
  // The stream is closed after a failed write as well. The first error wins, and the close status
  // counts only when the body succeeded, since buffered output can still fail at this point.
  const int closed = io_close_stream(&s);
  return st ? st : closed;
}

int readcopyprob(Environment *env, NetworkProblem *net, const char *filename, const char *buffer, int64_t length,
                 bool memory) {
  if (!net_is_valid(net)) return ZRVERR_NO_PROBLEM;
  // The name is required for a memory buffer as well, because net_read_stream takes it in both
  // forms.
  if (!filename) return ZRVERR_NULL_POINTER;
  Stream *s = nullptr;
  int st = open_input(env, filename, buffer, length, memory, nullptr, &s);
  if (st) return st;
  st = net_read_stream(env, net, filename, s);
  const int closed = io_close_stream(&s);
  return st ? st : closed;
}

// Writes " <indicator> <name padded to 8>" pieces without a length limit, so
// that names of any length are written whole.
void put_padded(Stream *s, const char *text) {
  io_puts(text, s);
  // "x1" gets six blanks; a name of eight or more bytes gets none, so the caller writes its own
  // separator.
  for (size_t k = strlen(text); k < 8; k++) io_puts(" ", s);
}

int basis_write(Environment *env, NetworkProblem *net, const char *filename, IoDevice *device, bool use_device) {
  if (use_device && !device) return ZRVERR_NULL_POINTER;
  if (!net_is_valid(net)) return ZRVERR_NO_PROBLEM;
  // Lives until the function returns, because both loops below look up names.
  DefaultNames names;
  int st = names.make(env, net);
  if (st) return st;
  // The state is tested after this call, so a basis that the check resets to NET_NO_BASIS is
  // reported instead of written.
  if (net->state == NET_BASIS) net_check_basis(net);
  if (net->state == NET_NO_BASIS) return ZRVERR_NO_BASIS;
  if (!filename || !*filename) return ZRVERR_FILE_NAME;
  Stream *s = nullptr;
  st = open_output(env, filename, device, "w", &s);
  if (st) return st;
  const char *enc = io_encoding_name(s);
  io_printf(s, "* ENCODING=%s\n", enc ? enc : "UTF-8");
  io_puts("NAME          ", s);
  io_puts(net->name ? net->name : "netbasis", s);
  io_printf(s, "  Iterations %lld  Rows %lld  Cols %lld\n", static_cast<long long>(net->iters),
            static_cast<long long>(net->num_nodes), static_cast<long long>(net->num_arcs));
  // Tree arcs in index order, each with the next non-basic node other than
  // the root.
  int32_t arc = 0;
  // Walks nodes and arcs side by side, and arc is not reset, so a tree arc is used at most once.
  // With root 0, nodes 1 and 2 non-basic and arcs 0 and 2 in the tree, node 1 is paired with arc 0
  // and node 2 with arc 2.
  for (int32_t v = 0; v < net->num_nodes; v++) {
    if (v == net->root || net->nodes[v].art_status == NET_ART_BASIC) continue;
    while (arc < net->num_arcs && net->arcs[arc].status != NET_BASIC) arc++;
    // The tree arcs are used up, so the remaining nodes get no line.
    if (arc >= net->num_arcs) break;
    io_puts(" XL ", s);
    put_padded(s, arc_name(net, arc));
    io_puts("  ", s);
    put_padded(s, node_name(net, v));
    io_puts("\n", s);
    arc++;
  }
  // Arcs that are neither in the tree nor at their upper bound get no line at all.
  for (int32_t k = 0; k < net->num_arcs; k++) {
    if (net->arcs[k].status != NET_AT_UPPER) continue;
    io_puts(" UL ", s);
    put_padded(s, arc_name(net, k));
    io_puts("\n", s);
  }
  io_puts("ENDATA\n", s);
  return io_close_stream(&s);
}

int readcopybase(Environment *env, NetworkProblem *net, const char *filename, const char *buffer, int64_t length,
                 bool memory) {
  if (!net_is_valid(net)) return ZRVERR_NO_PROBLEM;
  if (!filename) return ZRVERR_NULL_POINTER;
  Stream *s = nullptr;
  int st = open_input(env, filename, buffer, length, memory, ".bas", &s);
  if (st) return st;
  int32_t *astat = nullptr, *nstat = nullptr;
  {
    // The file refers to arcs and nodes by name, so an unnamed network needs its default names
    // while the file is matched. They are gone again at the end of this block.
    DefaultNames names;
    st = names.make(env, net);
    if (!st) {
      // One element more than needed keeps the request above zero bytes for a network without arcs
      // or nodes.
      astat = static_cast<int32_t *>(mem_calloc(uint64_t(net->num_arcs) + 1, sizeof(int32_t)));
      nstat = static_cast<int32_t *>(mem_calloc(uint64_t(net->num_nodes) + 1, sizeof(int32_t)));
      if (!astat || !nstat) st = ZRVERR_NO_MEMORY;
    }
    if (!st)
      st = bas_net_readcopybase(env, s, net->num_arcs, net->num_nodes, nameset_names(net->arc_names),
                                nameset_names(net->node_names), astat, nstat);
    // The statuses are collected in temporary arrays and handed over only after the whole file was
    // read, so a bad line cannot leave half a basis in the network.
    if (!st) st = net_copy_base(env, net, astat, nstat);
  }
  mem_free(&astat);
  mem_free(&nstat);
  const int closed = io_close_stream(&s);
  return st ? st : closed;
}

}  // namespace

// ---------------------------------------------------------------------------
// Bodies.

int net_write_net_body(Environment *env, NetworkProblem *net, Channel *ch) {
  DefaultNames names;
  int st = names.make(env, net);
  if (st) return st;
  char num[64];
  // The return values of msg_printf are not looked at, so the status of this body reflects the
  // making of names only.
  msg_printf(ch, "%s", net->objsen == 1 ? "MINIMIZE NETWORK" : "MAXIMIZE NETWORK");
  if (net->name) msg_printf(ch, " %.255s", net->name);
  msg_printf(ch, "\n");
  msg_printf(ch, "SUPPLY\n");
  for (int32_t i = 0; i < net->num_nodes; i++) {
    // A node without a line in this section has supply 0.
    if (net->nodes[i].supply == 0.0) continue;
    file_format_signed(num, net->nodes[i].supply);
    msg_printf(ch, "%.255s : ", node_name(net, i));
    msg_printf(ch, "%s\n", num);
  }
  msg_printf(ch, "ARCS\n");
  for (int32_t k = 0; k < net->num_arcs; k++) {
    const NetArc &a = net->arcs[k];
    msg_printf(ch, "%.255s : ", arc_name(net, k));
    msg_printf(ch, "%.255s -> ", node_name(net, a.tail));
    msg_printf(ch, "%.255s\n", node_name(net, a.head));
  }
  msg_printf(ch, "OBJECTIVE\n");
  for (int32_t k = 0; k < net->num_arcs; k++) {
    // Costs are stored multiplied by the objective sense, and multiplying again restores the
    // user's sign: in a maximization a stored -3 is written as 3.
    const double c = net->arcs[k].cost * net->objsen;
    // Leaves out costs within 1e-10 of zero. Written as a negated test so that a NaN is left out
    // as well.
    if (!(c > 1e-10 || c < -1e-10)) continue;
    file_format_signed(num, c);
    msg_printf(ch, "%.255s : ", arc_name(net, k));
    msg_printf(ch, "%s\n", num);
  }
  msg_printf(ch, "BOUNDS\n");
  for (int32_t k = 0; k < net->num_arcs; k++) {
    const double lb = net->arcs[k].lower, ub = net->arcs[k].upper;
    const char *name = arc_name(net, k);
    // The order of the cases matters: free arcs go first, then bounds closer than 1e-10, written
    // as one value taken from the lower bound, then ranges.
    if (lb <= -NET_INFINITY && ub >= NET_INFINITY) {
      msg_printf(ch, " %.255s free\n", name);
    } else if (lb - ub <= 1e-10 && ub - lb <= 1e-10) {
      file_format_signed(num, lb);
      msg_printf(ch, " %.255s = ", name);
      msg_printf(ch, "%s\n", num);
    } else if (net->num_arcs == 1 || ub < NET_INFINITY || lb > 1e-10 || lb < -1e-10) {
      // The lower end is written in each range, as -inf when infinite; an infinite upper end is
      // left out.
      if (lb > -NET_INFINITY) file_format_signed(num, lb);
      else strcpy(num, "-inf");
      msg_printf(ch, " %s", num);
      msg_printf(ch, " <= %.255s", name);
      if (ub < NET_INFINITY) {
        file_format_signed(num, ub);
        msg_printf(ch, " <= %s", num);
      }
      msg_printf(ch, "\n");
    }
  }
  msg_printf(ch, "ENDNETWORK\n");
  return 0;
}

// Refers to nodes by number, so unlike the NET body it needs no names and leaves the network's
// name sets untouched.
int net_write_dimacs_body(Environment *env, NetworkProblem *net, Channel *ch) {
  char a[80], b[80], c[80];
  msg_printf(ch, "c\n");
  if (net->name) msg_printf(ch, "c network problem %.255s\n", net->name);
  else msg_printf(ch, "c network problem\n");
  msg_printf(ch, "c\n");
  msg_printf(ch, "p min %lld %lld\n", static_cast<long long>(net->num_nodes), static_cast<long long>(net->num_arcs));
  // Minimization is declared by the absence of this line.
  if (net->objsen == -1) msg_printf(ch, "s max\n");
  for (int32_t i = 0; i < net->num_nodes; i++) {
    if (net->nodes[i].supply == 0.0) continue;
    dimacs_number(a, net->nodes[i].supply);
    // File numbers start at 1, so node 0 is written as "n 1". The arc lines shift tail and head in
    // the same way.
    msg_printf(ch, "n %lld %s\n", static_cast<long long>(i) + 1, a);
  }
  for (int32_t k = 0; k < net->num_arcs; k++) {
    const NetArc &arc = net->arcs[k];
    dimacs_number(a, arc.lower);
    dimacs_number(b, arc.upper);
    // Undoes the objective sense in the stored cost, as in the NET body, so the costs agree with
    // the "s max" line.
    dimacs_number(c, arc.cost * net->objsen);
    msg_printf(ch, "a %lld %lld %s %s %s\n", static_cast<long long>(arc.tail) + 1,
               static_cast<long long>(arc.head) + 1, a, b, c);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Entry points.

int net_write(Environment *env, NetworkProblem *net, const char *filename, const char *filetype) {
  return write_any(env, net, filename, nullptr, false, filetype);
}

// Passing true makes a null device an error instead of falling back to opening filename.
int net_write_dev(Environment *env, NetworkProblem *net, const char *filename, IoDevice *device,
                  const char *filetype) {
  return write_any(env, net, filename, device, true, filetype);
}

int net_readcopyprob(Environment *env, NetworkProblem *net, const char *filename) {
  return readcopyprob(env, net, filename, nullptr, 0, false);
}

int net_readcopyprob_mem(Environment *env, NetworkProblem *net, const char *filename, const char *buffer,
                         int64_t length) {
  return readcopyprob(env, net, filename, buffer, length, true);
}

int net_basis_write(Environment *env, NetworkProblem *net, const char *filename) {
  return basis_write(env, net, filename, nullptr, false);
}

int net_basis_write_dev(Environment *env, NetworkProblem *net, const char *filename, IoDevice *device) {
  return basis_write(env, net, filename, device, true);
}

int net_readcopybase(Environment *env, NetworkProblem *net, const char *filename) {
  return readcopybase(env, net, filename, nullptr, 0, false);
}

int net_readcopybase_mem(Environment *env, NetworkProblem *net, const char *filename, const char *buffer,
                         int64_t length) {
  return readcopybase(env, net, filename, buffer, length, true);
}

// ---------------------------------------------------------------------------
// The network embedded in an LP.

namespace {

// Packs the arguments into the one pointer that team_run hands to its task. It owns nothing, and
// it sits on the stack of embwrite, which waits in the call.
struct EmbWrite {
  Problem *lp;
  const char *filename;
  IoDevice *device;
  bool use_device;
};

// Makes lp the current problem for the whole run and puts the former one back at the end. Errors
// are carried in st instead of returned early, so that this and the release of the network and
// presolve data are not skipped.
int embwrite_body(Environment *env, EmbWrite *w) {
  Problem *lp = w->lp;
  Problem *saved_lp = env->current_lp;
  env->current_lp = lp;
  // Pending changes are applied first, because the type tests below must see the finished model.
  int st = lp_flush_pending(env, lp);
  if (!st && lp_is_mip(lp)) st = 1017;
  if (!st && lp_is_qp(lp)) st = 1018;
  if (!st && lp_is_qcp(lp)) st = 1031;
  Problem *source = lp;
  bool presolved_here = false;
  if (!st) {
    lp_unscale(env, lp);
    // Three cases: an LP that is already presolved gives its reduced problem, one presolved here
    // does the same, and when presolve is switched off or yields nothing the LP itself is the
    // source.
    if (lp->presolve) {
      source = presolve_reduced(lp);
      if (!source) st = 1103;
    } else if (kParamPreind.get(env) != 0 && presolve_lp(env, lp, 1) == 0 && lp->presolve) {
      // Set before the reduced problem is checked, so presolve data made here is freed even when
      // the status becomes 1103. Data that was there before the call is kept.
      presolved_here = true;
      source = presolve_reduced(lp);
      if (!source) st = 1103;
      else lp_unscale(env, source);
    }
  }
  NetworkProblem *net = nullptr;
  if (!st) net = net_create(env, source->data->name, &st);
  if (!st) {
    // The written network carries no names of the problem's.
    LpData *d = source->data;
    // The name arrays are hidden by swapping in null pointers and put back right after the
    // extraction, whether it worked or not. Returning in between would lose the problem's names.
    char **rownames = d->rowname, **colnames = d->colname;
    d->rowname = d->colname = nullptr;
    st = net_extract_from_lp(env, net, source, nullptr, nullptr);
    d->rowname = rownames;
    d->colname = colnames;
    // A positive status is reported here and made negative, so the caller does not print it a
    // second time.
    if (st > 0) st = -err_report_env(env, st);
  }
  // The fixed type sends write_any down its LP branch, which builds a fresh LP from the network.
  if (!st) st = write_any(env, net, w->filename, w->device, w->use_device, "mps");
  if (net) net_free(env, &net);
  if (presolved_here) presolve_free_data(env, lp);
  env->current_lp = saved_lp;
  return st;
}

int embwrite_task(Environment *env, void *arg) { return embwrite_body(env, static_cast<EmbWrite *>(arg)); }

int embwrite(Environment *env, Problem *lp, const char *filename, IoDevice *device, bool use_device) {
  if (use_device && !device) return ZRVERR_NULL_POINTER;
  if (!lp_is_valid(lp)) return ZRVERR_NO_PROBLEM;
  EmbWrite w{lp, filename, device, use_device};
  // Starts a team run when the caller is not inside one; otherwise the body runs directly in the
  // present run. Both ways execute the same embwrite_body.
  if (env_not_in_team_run(env)) return team_run(env, &w, embwrite_task, team_max_size(env), team_needed(env), 0);
  return embwrite_body(env, &w);
}

}  // namespace

int net_embwrite(Environment *env, Problem *lp, const char *filename) {
  return embwrite(env, lp, filename, nullptr, false);
}

int net_embwrite_dev(Environment *env, Problem *lp, const char *filename, IoDevice *device) {
  return embwrite(env, lp, filename, device, true);
}
