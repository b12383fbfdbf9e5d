import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import veka.kalvend.VekException;
import veka.zarno.Zarno;

/**
 * The Java bridge driven as a Java program would drive it. Run with a group
 * name (see main); each group prints its failures and exits non-zero on any.
 * System properties: zarno.data (the public models, optional), zarno.tmp (a
 * folder for files), zarno.natives (the table of natives the build wrote).
 */
public class ZarnoTest {
  static int failures = 0;
  static String tmp = System.getProperty("zarno.tmp", System.getProperty("java.io.tmpdir"));

  // Four Java threads print on a channel while this one adds and removes
  // message functions on it: every function stops being called once its
  // removal returned, and the one that stays sees every message.
  static void destinationsWhilePrinting(long env, long channel) throws Exception {
    final int printers = 4, messages = 2000, rounds = 200;
    java.util.concurrent.atomic.AtomicInteger steady = new java.util.concurrent.atomic.AtomicInteger();
    java.util.concurrent.atomic.AtomicInteger late = new java.util.concurrent.atomic.AtomicInteger();
    Zarno.MessageFunction count = (h, text) -> steady.incrementAndGet();
    eq(0, Zarno.ZRVaddfuncdest(env, channel, "steady", count), "steady destination");
    Thread[] ts = new Thread[printers];
    for (int t = 0; t < printers; t++) {
      final int id = t;
      ts[t] = new Thread(() -> {
        for (int i = 0; i < messages; i++) Zarno.ZRVmsgstr(channel, "printer " + id + " message " + i + "\n");
      });
      ts[t].start();
    }
    for (int r = 0; r < rounds; r++) {
      java.util.concurrent.atomic.AtomicBoolean removed = new java.util.concurrent.atomic.AtomicBoolean();
      Zarno.MessageFunction fn = (h, text) -> {
        if (removed.get()) late.incrementAndGet();
      };
      Object handle = new Object();
      eq(0, Zarno.ZRVaddfuncdest(env, channel, handle, fn), "add while printing");
      Thread.yield();
      eq(0, Zarno.ZRVdelfuncdest(env, channel, handle, fn), "remove while printing");
      removed.set(true);
    }
    for (Thread t : ts) t.join();
    eq(0, late.get(), "calls after a removal returned");
    eq(printers * messages, steady.get(), "messages seen by the steady destination");
    eq(0, Zarno.ZRVdelfuncdest(env, channel, "steady", count), "remove the steady destination");
  }

  static void check(boolean ok, String what) {
    if (!ok) {
      ++failures;
      System.out.println("FAILED: " + what);
    }
  }

  static void eq(long want, long got, String what) {
    check(want == got, what + ": want " + want + ", got " + got);
  }

  static void near(double want, double got, double rel, String what) {
    check(Math.abs(want - got) <= rel * Math.max(1.0, Math.abs(want)), what + ": want " + want + ", got " + got);
  }

  static final int FILEENCODING = 1129;

  static byte[] t(String s) {
    return Zarno.text(s);
  }

  static long open() {
    int[] st = {-1};
    long env = Zarno.ZRVopenZARNO(st);
    eq(0, st[0], "open status");
    check(env != 0, "open gives a handle");
    return env;
  }

  static void close(long env) {
    long[] e = {env};
    eq(0, Zarno.ZRVcloseZARNO(e), "close");
    eq(0, e[0], "close clears the handle");
  }

  // max 3x + 2y subject to x + y <= 4, x + 3y <= 7, 0 <= x <= 3, y >= 0:
  // the optimum by hand is x = 3, y = 1 with objective 11; the duals of the
  // two rows are 2 and 0 (the second has slack 1), the reduced cost of x is 1.
  static final String[] COLS = {"prix_é", "𝄞clef"};
  static final String[] ROWS = {"cap", "mix"};

  static long smallLp(long env, String name) {
    int[] st = {-1};
    long lp = Zarno.ZRVScreateprob(env, st, name);
    eq(0, st[0], "createprob status");
    int rc = Zarno.ZRVcopylpwnames(env, lp, 2, 2, -1, new double[] {3, 2}, new double[] {4, 7}, t("LL"),
                                   new int[] {0, 2}, new int[] {2, 2}, new int[] {0, 1, 0, 1},
                                   new double[] {1, 1, 1, 3}, new double[] {0, 0}, new double[] {3, 1e20}, null,
                                   COLS, ROWS);
    eq(0, rc, "copylpwnames");
    return lp;
  }

  // A new user's first program: build, solve, query, write and read back.
  static void groupBasic() throws IOException {
    long env = open();
    String name = "Modèle 𝄞 один";
    long lp = smallLp(env, name);
    eq(0, Zarno.ZRVlpopt(env, lp), "lpopt");
    int[] stat = {-1};
    double[] obj = {0};
    double[] x = new double[2], pi = new double[2], slack = new double[2], dj = new double[2];
    eq(0, Zarno.ZRVsolution(env, lp, stat, obj, x, pi, slack, dj), "solution");
    eq(1, stat[0], "solution status optimal");
    near(11, obj[0], 1e-9, "objective");
    near(3, x[0], 1e-9, "x");
    near(1, x[1], 1e-9, "y");
    near(2, pi[0], 1e-9, "dual of cap");
    near(0, pi[1], 1e-9, "dual of mix");
    near(1, dj[0], 1e-9, "reduced cost of x");
    near(1, slack[1], 1e-9, "slack of mix");
    double[] o2 = {0};
    eq(0, Zarno.ZRVgetobjval(env, lp, o2), "getobjval");
    near(11, o2[0], 1e-9, "getobjval value");
    int[] st = {-1};
    String[] cols = Zarno.ZRVgetcolname(env, lp, 0, 1, st);
    eq(0, st[0], "getcolname status");
    check(cols != null && cols.length == 2 && cols[0].equals(COLS[0]) && cols[1].equals(COLS[1]),
          "column names round trip");
    String[] rows = Zarno.ZRVgetrowname(env, lp, 0, 1, st);
    check(rows != null && rows[1].equals("mix"), "row names");
    String[] pn = {null};
    eq(0, Zarno.ZRVgetprobname(env, lp, pn), "getprobname");
    check(name.equals(pn[0]), "problem name round trip: " + pn[0]);
    long it = Zarno.ZRVSgetitcnt(env, lp);
    eq(Zarno.ZRVgetitcnt(env, lp), it, "S and plain iteration counts");

    // The plain and the S natives agree on the same LP.
    long lp2 = smallLp(env, "s");
    eq(0, Zarno.ZRVSlpopt(env, lp2), "S lpopt");
    double[] o3 = {0};
    eq(0, Zarno.ZRVSgetobjval(env, lp2, o3), "S getobjval");
    near(o2[0], o3[0], 1e-12, "S and plain objective");
    eq(Zarno.ZRVgetnumcols(env, lp), Zarno.ZRVSgetnumcols(env, lp2), "S and plain column count");

    // Round trip through a file: the copy solves to the same optimum and
    // carries the names (written in UTF-8, which holds every character).
    eq(0, Zarno.ZRVsetstrparam(env, FILEENCODING, t("UTF-8")), "file encoding");
    String file = tmp + File.separator + "jtest_" + ProcessHandle.current().pid() + ".lp";
    eq(0, Zarno.ZRVwriteprob(env, lp, t(file), null), "writeprob");
    long lp3 = Zarno.ZRVcreateprob(env, st, "copy");
    eq(0, Zarno.ZRVreadcopyprob(env, lp3, t(file), null), "readcopyprob");
    eq(0, Zarno.ZRVlpopt(env, lp3), "lpopt of the copy");
    eq(0, Zarno.ZRVgetobjval(env, lp3, o3), "objective of the copy");
    near(11, o3[0], 1e-9, "objective of the copy");
    cols = Zarno.ZRVgetcolname(env, lp3, 0, 1, st);
    check(cols != null && cols[0].equals(COLS[0]) && cols[1].equals(COLS[1]),
          "names of the copy: " + (cols == null ? "none, status " + st[0] : cols[0] + " " + cols[1]));
    if (System.getenv("ZARNO_KEEP") == null) Files.deleteIfExists(Paths.get(file));

    // A text without its zero byte is refused before the call.
    eq(1003, Zarno.ZRVreadcopyprob(env, lp3, file.getBytes(), null), "unterminated file name");
    // A String holding a zero character cannot become a C text.
    lp = Zarno.ZRVScreateprob(env, st, "a\0b");
    eq(0, lp, "no problem for a name with a zero character");
    eq(1235, st[0], "name with a zero character");

    byte[] v = Zarno.ZRVversion(env);
    check(v != null && v.length > 0 && v[v.length - 1] != 0, "version text without its zero");
    check(Zarno.ZRVversion(0) == null, "version of no environment is null");
    eq(0, Zarno.ZRVputenv(t("ZARNO_JAVA_TEST=1")), "putenv");
    eq(1003, Zarno.ZRVputenv("ZARNO_JAVA_TEST=1".getBytes()), "putenv unterminated");

    long[] lpa = {lp2};
    eq(0, Zarno.ZRVfreeprob(env, lpa), "freeprob");
    eq(0, lpa[0], "freeprob clears the handle");
    eq(0, Zarno.ZRVfreeprob(env, lpa), "second freeprob");
    close(env);
  }

  // The result conventions, one row per case.
  static void groupConventions() {
    long env = open();
    long lp = smallLp(env, "conv");
    int[] st = {-7, 5};
    // A 0 handle: the exported function's status, never an exception.
    eq(1002, Zarno.ZRVlpopt(0, 0), "lpopt without environment");
    eq(1002, Zarno.ZRVgetobjval(0, 0, new double[1]), "getobjval without environment");
    eq(0, Zarno.ZRVcreateprob(0, st, "x"), "createprob without environment");
    eq(1002, st[0], "status array holds the status");
    eq(5, st[1], "status array: other elements untouched");
    eq(0, Zarno.ZRVSgetitcnt(0, 0), "S counter without environment");
    // Null and short arrays.
    eq(0, Zarno.ZRVlpopt(env, lp), "lpopt");
    eq(1004, Zarno.ZRVgetx(env, lp, null, 0, 1), "null output array");
    eq(1207, Zarno.ZRVgetx(env, lp, new double[1], 0, 1), "short double[] for getx");
    eq(1207, Zarno.ZRVgetx(env, lp, new double[0], 0, 1), "empty double[] for getx");
    eq(1207, Zarno.ZRVcopylp(env, lp, 2, 2, -1, new double[] {3, 2}, new double[] {4, 7}, t("LL"),
                             new int[] {0, 2}, new int[] {2, 2}, new int[] {0, 1, 0}, new double[] {1, 1, 1, 3},
                             null, null, null), "short int[] for copylp");
    eq(0, Zarno.ZRVlpopt(env, lp), "lpopt after the refused copy");
    double[] x = new double[2];
    eq(0, Zarno.ZRVgetx(env, lp, x, 0, 1), "getx");
    near(3, x[0], 1e-9, "model kept after the refused copy");
    // int[] outputs are copied back after an error status: too little space
    // gives 1207 and a negative surplus.
    int[] nz = {-5}, beg = {-5, -5}, ind = new int[1], surplus = {99};
    int rc = Zarno.ZRVgetcols(env, lp, nz, beg, ind, new double[1], 1, surplus, 0, 1);
    eq(1207, rc, "getcols with too little space");
    check(surplus[0] < 0, "surplus copied back after the error: " + surplus[0]);
    // Length-0 int[] output for a size query.
    int[] s0 = {1};
    eq(1207, Zarno.ZRVgetcols(env, lp, new int[1], new int[2], new int[0], new double[0], 0, s0, 0, 1),
       "size query status");
    eq(-4, s0[0], "size query surplus");
    // Name queries: the size query's error lands in element 0.
    st[0] = -1;
    check(Zarno.ZRVgetcolname(env, lp, 1, 5, st) == null, "names out of range give null");
    check(st[0] == 1201 || st[0] == 1200 || st[0] == 1205 || st[0] == 1206, "range error in element 0: " + st[0]);
    check(Zarno.ZRVgetcolname(0, 0, 0, 1, st) == null, "names without environment");
    eq(1002, st[0], "names without environment: status");
    // A network: supply 2 at "src", demand 2 at "dst", one arc of cost 3 and
    // capacity 5; the flow is 2 at cost 6.
    long net = Zarno.ZRVNETcreateprob(env, st, "réseau");
    eq(0, st[0], "NETcreateprob");
    eq(0, Zarno.ZRVNETcopynet(env, net, 1, 2, new double[] {2, -2}, new String[] {"src", "dst"}, 1,
                              new int[] {0}, new int[] {1}, new double[] {0}, new double[] {5},
                              new double[] {3}, new String[] {"a"}), "NETcopynet");
    eq(1207, Zarno.ZRVNETcopynet(env, net, 1, 2, new double[] {2}, null, 1, new int[] {0}, new int[] {1},
                                 null, null, null, null), "NETcopynet with one supply for two nodes");
    eq(0, Zarno.ZRVNETprimopt(env, net), "NETprimopt");
    double[] flow = new double[1];
    int[] nstat = {0};
    double[] nobj = {0};
    eq(0, Zarno.ZRVNETsolution(env, net, nstat, nobj, flow, null, null, null), "NETsolution");
    near(6, nobj[0], 1e-9, "network cost");
    near(2, flow[0], 1e-9, "network flow");
    eq(1207, Zarno.ZRVNETsolution(env, net, nstat, nobj, flow, new double[1], null, null), "one price for two nodes");
    String[] nodes = Zarno.ZRVNETgetnodename(env, net, 0, 1, st);
    check(nodes != null && nodes[1].equals("dst"), "node names");
    long[] netp = {net};
    eq(0, Zarno.ZRVNETfreeprob(env, netp), "NETfreeprob");
    // Native integer cells.
    long cell = Zarno.newNativeInt();
    eq(0, Zarno.getNativeInt(cell), "new cell holds 0");
    Zarno.setNativeInt(cell, 7);
    eq(7, Zarno.getNativeInt(cell), "cell keeps its value");
    Zarno.deleteNativeInt(cell);
    // What the natives look up by name: a static nested Callback with the
    // constructor (JILjava/lang/Object;Ljava/lang/Object;JJ)V and callIt (JJI)I,
    // the static CleanCallbacks (J)V, an unchecked VekException.
    try {
      check(Modifier.isStatic(Zarno.Callback.class.getModifiers()), "Callback is a static nested class");
      Zarno.Callback.class.getConstructor(long.class, int.class, Object.class, Object.class, long.class, long.class);
      check(Modifier.isStatic(Zarno.class.getMethod("CleanCallbacks", long.class).getModifiers()), "CleanCallbacks");
    } catch (NoSuchMethodException e) {
      check(false, "member looked up by the natives: " + e.getMessage());
    }
    check(RuntimeException.class.isAssignableFrom(VekException.class), "VekException is unchecked");
    // The exception text of a raise-style native.
    try {
      throw new VekException("exception for ZARNO error code 1001");
    } catch (VekException e) {
      eq(1001, e.code(), "code of the exception");
    }
    close(env);
  }

  // Closing a child environment fails and leaves it, and the parent's
  // registrations, usable; the parent then closes and drops its own.
  static void groupClose() {
    long env = open();
    int[] st = {-1};
    long child = Zarno.ZRVparenv(env, st);
    eq(0, st[0], "parenv");
    new Zarno.Callback(env, 1, new Object(), null, 0, 0);
    new Zarno.Callback(child, 1, new Object(), null, 0, 0);
    long[] c = {child};
    eq(1021, Zarno.ZRVcloseZARNO(c), "closing a child");
    eq(child, c[0], "failed close keeps the handle");
    eq(1, Zarno.callbackCount(child), "failed close keeps the records");
    eq(0, Zarno.ZRVsetintparam(child, 1067, 1), "the child is still usable");
    eq(0, Zarno.ZRVfreeparenv(env, c), "freeparenv");
    eq(0, c[0], "freeparenv clears the handle");
    long lp = smallLp(env, "after");
    eq(0, Zarno.ZRVlpopt(env, lp), "parent usable after the failed close");
    eq(1004, Zarno.ZRVcloseZARNO(null), "close of a null array");
    close(env);
    eq(0, Zarno.callbackCount(env), "records dropped after the close");
  }

  static Map<String, Double> optima(String dir) throws IOException {
    Map<String, Double> m = new HashMap<>();
    try (BufferedReader r = Files.newBufferedReader(Paths.get(dir, "optima.tsv"))) {
      String line;
      while ((line = r.readLine()) != null) {
        String[] f = line.split("\t");
        if (f.length >= 2 && !f[0].equals("model")) m.put(f[0], Double.parseDouble(f[1]));
      }
    }
    return m;
  }

  // MIPs from the public set against their published optima, in both widths.
  static void groupMip() throws IOException {
    String data = System.getProperty("zarno.data", "");
    File dir = new File(data, "miplib3");
    if (data.isEmpty() || !new File(dir, "optima.tsv").exists()) {
      System.out.println("SKIPPED: no public models (set ZARNO_TEST_DATA to the data folder)");
      return;
    }
    Map<String, Double> opt = optima(dir.getPath());
    long env = open();
    String[] models = {"lseu", "p0033", "stein27", "mod008"};
    for (int k = 0; k < models.length; ++k) {
      String m = models[k];
      int[] st = {-1};
      long lp = Zarno.ZRVcreateprob(env, st, m);
      eq(0, Zarno.ZRVreadcopyprob(env, lp, t(new File(dir, m + ".mps.gz").getPath()), null), "read " + m);
      boolean s = (k % 2) == 1;
      eq(0, s ? Zarno.ZRVSmipopt(env, lp) : Zarno.ZRVmipopt(env, lp), "mipopt " + m);
      double[] o = {0};
      eq(0, s ? Zarno.ZRVSgetobjval(env, lp, o) : Zarno.ZRVgetobjval(env, lp, o), "objective " + m);
      near(opt.get(m), o[0], 1e-6, "optimum of " + m);
      eq(Zarno.ZRVgetnodecnt(env, lp), Zarno.ZRVSgetnodecnt(env, lp), "node counts of " + m);
      long[] lpa = {lp};
      eq(0, Zarno.ZRVfreeprob(env, lpa), "free " + m);
    }
    close(env);
  }

  static final int THREADS = 1067;

  // Registration, replacement and clearing of every kind, message functions
  // on a channel, and an LP callback that stops the solve.
  static void groupCallbacks() throws Exception {
    long base = Zarno.globalRefCount();
    long env = open();
    Zarno.InfoCallback info = (e, d, w, h) -> 0;
    Zarno.ActionCallback action = (e, d, w, h, ua) -> 0;
    Object[][] table = {
      {"lp", info}, {"net", info}, {"mip", info}, {"branch", (Zarno.BranchCallback) (e, d, w, h, t, s, nc, bc, nb, ix, lu, bd, ne, ua) -> 0},
      {"branchnosoln", (Zarno.BranchCallback) (e, d, w, h, t, s, nc, bc, nb, ix, lu, bd, ne, ua) -> 0},
      {"node", (Zarno.NodeCallback) (e, d, w, h, ni, ua) -> 0},
      {"heuristic", (Zarno.HeuristicCallback) (e, d, w, h, o, x, cf, ua) -> 0},
      {"solve", action}, {"incumbent", (Zarno.IncumbentCallback) (e, d, w, h, o, x, f, ua) -> 0},
      {"deletenode", (Zarno.DeleteNodeCallback) (e, w, h, s, n) -> {}},
      {"info", info}, {"tuning", info}, {"usercut", action}, {"lazyconstraint", action},
    };
    for (Object[] row : table) {
      String k = (String) row[0];
      Method set = null, get = null;
      for (Method m : Zarno.class.getMethods()) {
        if (m.getName().equals("ZRVset" + k + "callbackfunc")) set = m;
        if (m.getName().equals("ZRVget" + k + "callbackfunc")) get = m;
      }
      check(set != null, "setter of " + k);
      Object h1 = new Object(), h2 = "second";
      eq(0, (Integer) set.invoke(null, env, row[1], h1), "set " + k);
      eq(0, (Integer) set.invoke(null, env, row[1], h2), "replace " + k);
      // The first record is freed: the bridge holds the callback and the second handle only.
      eq(base + 2, Zarno.globalRefCount(), "references after replacing " + k);
      eq(1, Zarno.callbackCount(env), "one registration of " + k);
      if (get != null) {
        Object[] fo = {null}, ho = {null};
        eq(0, (Integer) get.invoke(null, env, fo, ho), "get " + k);
        check(fo[0] == row[1] && ho[0] == h2, "getter gives back the second registration of " + k);
      }
      eq(0, (Integer) set.invoke(null, env, null, null), "clear " + k);
      eq(base, Zarno.globalRefCount(), "references after clearing " + k);
      if (get != null) {
        Object[] fo = {"x"}, ho = {"y"};
        eq(0, (Integer) get.invoke(null, env, fo, ho), "get cleared " + k);
        check(fo[0] == null && ho[0] == null, "cleared " + k + " gives nulls");
      }
    }
    Zarno.CleanCallback(0);

    // Message functions on the error channel.
    long[] res = {0}, warn = {0}, err = {0}, log = {0};
    eq(0, Zarno.ZRVgetchannels(env, res, warn, err, log), "getchannels");
    List<String> lines = new ArrayList<>();
    Zarno.MessageFunction fn = (h, text) -> lines.add(h + "|" + text);
    eq(1053, Zarno.ZRVaddfuncdest(env, err[0], "h", null), "null message function");
    eq(0, Zarno.ZRVdelfuncdest(env, err[0], "h", fn), "removing what was never added");
    eq(0, Zarno.ZRVaddfuncdest(env, err[0], "h", fn), "addfuncdest");
    int[] st = {-1};
    Zarno.ZRVcreateprob(env, st, (String) null);
    check(st[0] != 0, "createprob without a name fails");
    boolean seen = false;
    for (String l : lines) seen |= l.startsWith("h|ZARNO Error  " + st[0] + ": ");
    check(seen, "error line reaches the Java function: " + lines);
    eq(0, Zarno.ZRVdelfuncdest(env, err[0], "h", fn), "delfuncdest");
    eq(base, Zarno.globalRefCount(), "references after delfuncdest");
    int before = lines.size();
    Zarno.ZRVcreateprob(env, st, (String) null);
    eq(before, lines.size(), "no line after the removal");
    eq(1053, Zarno.ZRVaddfuncdest(env, err[0], "h", "no callIt here"), "an object without callIt");
    eq(base, Zarno.globalRefCount(), "references after the refused object");
    destinationsWhilePrinting(env, log[0]);
    eq(base, Zarno.globalRefCount(), "references after the printing threads");

    // An LP callback counts its calls and stops the solve at the third.
    int[] calls = {0};
    eq(0, Zarno.ZRVsetlpcallbackfunc(env, (Zarno.InfoCallback) (e, d, w, h) -> ++calls[0] >= 3 ? 1 : 0, null),
       "set lp callback");
    String data = System.getProperty("zarno.data", "");
    File f = new File(new File(data, "netlib"), "afiro.mps.gz");
    long lp;
    if (!data.isEmpty() && f.exists()) {
      lp = Zarno.ZRVcreateprob(env, st, "afiro");
      eq(0, Zarno.ZRVreadcopyprob(env, lp, t(f.getPath()), null), "read afiro");
    } else {
      lp = smallLp(env, "lp");
    }
    eq(0, Zarno.ZRVsetintparam(env, 1062, 1), "primal simplex");
    int rc = Zarno.ZRVlpopt(env, lp);
    int stat = Zarno.ZRVgetstat(env, lp);
    check(calls[0] == 3, "the callback stops the solve at its third call, called " + calls[0]);
    check(rc != 0 || stat != 1, "a stopped solve is not optimal: rc " + rc + " stat " + stat);
    // An exception in the callback stops the solve and reaches Java.
    eq(0, Zarno.ZRVsetlpcallbackfunc(env, (Zarno.InfoCallback) (e, d, w, h) -> {
      throw new IllegalStateException("from the callback");
    }, null), "set throwing callback");
    boolean thrown = false;
    try {
      Zarno.ZRVlpopt(env, lp);
    } catch (IllegalStateException e) {
      thrown = true;
    }
    check(thrown, "the callback's exception reaches the caller");
    eq(0, Zarno.ZRVsetlpcallbackfunc(env, null, null), "clear lp callback");
    close(env);
    eq(base, Zarno.globalRefCount(), "references after the close");
  }

  // x satisfies every row of the model and the column bounds, to 1e-6.
  static boolean satisfies(long env, long lp, double[] x) {
    int m = Zarno.ZRVgetnumrows(env, lp), n = Zarno.ZRVgetnumcols(env, lp);
    int[] nz = {0}, beg = new int[m], sur = {0};
    Zarno.ZRVgetrows(env, lp, nz, beg, new int[0], new double[0], 0, sur, 0, m - 1);
    int space = -sur[0];
    int[] ind = new int[space];
    double[] val = new double[space];
    eq(0, Zarno.ZRVgetrows(env, lp, nz, beg, ind, val, space, sur, 0, m - 1), "getrows");
    double[] rhs = new double[m], lb = new double[n], ub = new double[n];
    byte[] sense = new byte[m];
    Zarno.ZRVgetrhs(env, lp, rhs, 0, m - 1);
    Zarno.ZRVgetsense(env, lp, sense, 0, m - 1);
    Zarno.ZRVgetlb(env, lp, lb, 0, n - 1);
    Zarno.ZRVgetub(env, lp, ub, 0, n - 1);
    for (int j = 0; j < n; ++j)
      if (x[j] < lb[j] - 1e-6 || x[j] > ub[j] + 1e-6 || Math.abs(x[j] - Math.rint(x[j])) > 1e-6) return false;
    for (int i = 0; i < m; ++i) {
      double a = 0;
      for (int k = beg[i]; k < (i + 1 < m ? beg[i + 1] : nz[0]); ++k) a += val[k] * x[ind[k]];
      double tol = 1e-6 * Math.max(1, Math.abs(rhs[i]));
      if (sense[i] == 'L' && a > rhs[i] + tol || sense[i] == 'G' && a < rhs[i] - tol
          || sense[i] == 'E' && Math.abs(a - rhs[i]) > tol) return false;
    }
    return true;
  }

  // MIP callbacks from Java on solver threads: lseu on 1, 2 and 4 threads.
  static void groupMipCallbacks() throws Exception {
    String data = System.getProperty("zarno.data", "");
    File f = new File(new File(data, "miplib3"), "lseu.mps.gz");
    if (data.isEmpty() || !f.exists()) {
      System.out.println("SKIPPED: no public models (set ZARNO_TEST_DATA to the data folder)");
      return;
    }
    long base = Zarno.globalRefCount();
    final double lseu = 1120;  // the published optimum
    for (int threads : new int[] {1, 2, 4}) {
      long env = open();
      eq(0, Zarno.threadInit(env), "threadInit");
      eq(0, Zarno.ZRVsetintparam(env, THREADS, threads), "threads");
      int[] st = {-1};
      long lp = Zarno.ZRVcreateprob(env, st, "lseu");
      eq(0, Zarno.ZRVreadcopyprob(env, lp, t(f.getPath()), null), "read lseu");
      java.util.concurrent.atomic.AtomicInteger infos = new java.util.concurrent.atomic.AtomicInteger();
      java.util.concurrent.atomic.AtomicInteger incumbents = new java.util.concurrent.atomic.AtomicInteger();
      java.util.concurrent.atomic.AtomicInteger infeasible = new java.util.concurrent.atomic.AtomicInteger();
      java.util.Set<Thread> seen = java.util.concurrent.ConcurrentHashMap.newKeySet();
      eq(0, Zarno.ZRVsetinfocallbackfunc(env, (e, d, w, h) -> {
        infos.incrementAndGet();
        seen.add(Thread.currentThread());
        return 0;
      }, "info"), "set info callback");
      eq(0, Zarno.ZRVsetincumbentcallbackfunc(env, (e, d, w, h, o, x, isfeas, ua) -> {
        incumbents.incrementAndGet();
        if (!satisfies(env, lp, x)) infeasible.incrementAndGet();
        isfeas[0] = 1;
        return 0;
      }, null), "set incumbent callback");
      eq(0, Zarno.ZRVmipopt(env, lp), "mipopt on " + threads);
      double[] o = {0};
      eq(0, Zarno.ZRVgetobjval(env, lp, o), "objective on " + threads);
      near(lseu, o[0], 1e-6, "optimum of lseu with callbacks on " + threads + " threads");
      check(infos.get() > 0, "info callback called on " + threads);
      check(incumbents.get() > 0, "incumbent callback called on " + threads);
      eq(0, infeasible.get(), "incumbents violating the rows on " + threads);
      // Java still works on the calling thread after the solve.
      eq(0, Zarno.ZRVsetintparam(env, THREADS, threads), "Java call after the solve");
      // Rejecting every incumbent leaves no integer solution.
      eq(0, Zarno.ZRVsetincumbentcallbackfunc(env, (e, d, w, h, ob, x, isfeas, ua) -> {
        isfeas[0] = 0;
        return 0;
      }, null), "set rejecting callback");
      long lp2 = Zarno.ZRVcreateprob(env, st, "lseu");
      eq(0, Zarno.ZRVreadcopyprob(env, lp2, t(f.getPath()), null), "read lseu again");
      // Without incumbents nothing prunes the tree: a node limit ends the search.
      eq(0, Zarno.ZRVsetintparam(env, 2017, 2000), "node limit");
      Zarno.ZRVmipopt(env, lp2);
      eq(0, Zarno.ZRVsetintparam(env, 2017, Integer.MAX_VALUE), "no node limit");
      check(Zarno.ZRVgetobjval(env, lp2, o) != 0, "no incumbent when all are rejected on " + threads);
      // A throwing callback stops the solve with 1006 and reaches the caller.
      eq(0, Zarno.ZRVsetincumbentcallbackfunc(env, null, null), "clear incumbent callback");
      eq(0, Zarno.ZRVsetinfocallbackfunc(env, (e, d, w, h) -> {
        throw new IllegalStateException("info");
      }, null), "set throwing info callback");
      eq(0, Zarno.ZRVreadcopyprob(env, lp2, t(f.getPath()), null), "read lseu once more");
      boolean thrown = false;
      try {
        Zarno.ZRVmipopt(env, lp2);
      } catch (IllegalStateException e) {
        thrown = true;
      }
      check(thrown, "the callback's exception reaches the caller on " + threads);
      check(Zarno.ZRVgetobjval(env, lp2, o) != 0 || Zarno.ZRVgetstat(env, lp2) != 101,
            "a solve stopped by an exception is not reported optimal on " + threads);
      long[] lpa = {lp};
      eq(0, Zarno.ZRVfreeprob(env, lpa), "free");
      lpa[0] = lp2;
      eq(0, Zarno.ZRVfreeprob(env, lpa), "free the second");
      close(env);
      eq(base, Zarno.globalRefCount(), "references after the run on " + threads);
    }
  }

  // A model of the bundled data, else of the public data, else null.
  static File model(String dir, String name) {
    for (String root : new String[] {System.getenv("ZARNO_BUNDLED_DATA"), System.getProperty("zarno.data", "")}) {
      if (root == null || root.isEmpty()) continue;
      File f = new File(new File(root, dir), name + ".mps.gz");
      if (f.exists()) return f;
    }
    return null;
  }

  static <T> java.util.Set<T> identitySet() {
    return java.util.Collections.synchronizedSet(java.util.Collections.newSetFromMap(new java.util.IdentityHashMap<>()));
  }

  // The model of f read into a new problem of env, whose worker threads
  // (threads of them) may call Java.
  static long readOn(long env, File f, int threads) {
    eq(0, Zarno.threadInit(env), "threadInit");
    eq(0, Zarno.ZRVsetintparam(env, THREADS, threads), "threads");
    int[] st = {-1};
    long lp = Zarno.ZRVcreateprob(env, st, f.getName());
    eq(0, st[0], "createprob");
    eq(0, Zarno.ZRVreadcopyprob(env, lp, t(f.getPath()), null), "read " + f.getName());
    return lp;
  }

  // Branching from Java: a branch callback splits the most fractional column
  // into two children with ZRVSbranchcallbackbranchbds, each carrying a new
  // Java object as node data; the search must still reach the published
  // optimum, and (with a Java deletion callback) every datum is reported
  // deleted exactly once. Inside the callbacks: the node's datum read back
  // through the Object[] form, the type checks of the other forms, user
  // handles replaced and restored, and 64-bit node indices and sequence
  // numbers passed whole. Without a Java deletion callback the bridge's own
  // deletes the references: either way the count is back where it started.
  static void branchRun(File f, double optimum, int threads, boolean javaDeletion, boolean rows) {
    String what = f.getName() + " on " + threads + (javaDeletion ? " with" : " without") + " a deletion callback"
                  + (rows ? ", branching by rows" : "");
    long base = Zarno.globalRefCount();
    long env = open();
    long lp = readOn(env, f, threads);
    final int n = Zarno.ZRVgetnumcols(env, lp);
    byte[] ctype = new byte[n];
    eq(0, Zarno.ZRVgetctype(env, lp, ctype, 0, n - 1), "ctype");
    java.util.Set<Object> created = identitySet(), deleted = identitySet();
    java.util.concurrent.atomic.AtomicInteger twice = new java.util.concurrent.atomic.AtomicInteger();
    java.util.concurrent.atomic.AtomicInteger calls = new java.util.concurrent.atomic.AtomicInteger();
    List<String> bad = java.util.Collections.synchronizedList(new ArrayList<>());
    Zarno.BranchCallback branch = (e, d, w, h, type, sos, nodecnt, bdcnt, nb, ix, lu, bd, ne, ua) -> {
      int call = calls.incrementAndGet();
      double[] x = new double[n];
      if (Zarno.ZRVSgetcallbacknodex(e, d, w, x, 0, n - 1) != 0) bad.add("nodex");
      // The node's own datum through the Object[] form: one we made, or none at the root.
      Object[] mine = {"unset"};
      int rc = Zarno.ZRVSgetcallbacknodeinfo(e, d, w, 0, 210, mine);
      if (rc != 0 || (mine[0] != null && !created.contains(mine[0]))) bad.add("datum of the node: " + rc);
      long[] pointer = {-1};
      Zarno.ZRVSgetcallbacknodeinfo(e, d, w, 0, 210, pointer);
      if ((pointer[0] == 0) != (mine[0] == null)) bad.add("the handle as a long");
      // Forms of the wrong type answer 1003 and leave the array alone.
      int[] small = {-7};
      double[] dbl = {-7};
      Object[] obj = {"kept"};
      if (Zarno.ZRVSgetcallbacknodeinfo(e, d, w, 0, 220, small) != 1003 || small[0] != -7) bad.add("64-bit item as int");
      if (Zarno.ZRVSgetcallbacknodeinfo(e, d, w, 0, 210, dbl) != 1003 || dbl[0] != -7) bad.add("handle as double");
      if (Zarno.ZRVSgetcallbacknodeinfo(e, d, w, 0, 202, obj) != 1003 || obj[0] != "kept") bad.add("int as Object");
      if (Zarno.ZRVgetcallbackinfo(e, d, w, 101, small) != 1003) bad.add("double item as int");
      if (Zarno.ZRVSgetcallbacknodeinfo(e, d, w, 0, 220, new long[0]) != 1207) bad.add("empty result array");
      int[] kind = {0};
      if (Zarno.ZRVSgetcallbacknodeinfo(e, d, w, 0, 206, kind) != 0 || "012AX".indexOf(kind[0]) < 0)
        bad.add("branch kind " + kind[0]);
      // The sequence number, and one 2^32 beyond it that must not find the node.
      long[] seq = {-1}, index = {-1};
      if (Zarno.ZRVSgetcallbacknodeinfo(e, d, w, 0, 220, seq) != 0) bad.add("own sequence number");
      if (Zarno.ZRVSgetcallbackseqinfo(e, d, w, seq[0], 221, index) != 0 || index[0] != 0) bad.add("seqinfo");
      if (Zarno.ZRVSgetcallbackseqinfo(e, d, w, seq[0] + (1L << 32), 221, index) != 1200)
        bad.add("a sequence number beyond 32 bits was cut down");
      // Replace the datum, clear the handle and put the datum back: the old
      // handle comes back in element 0, an empty old-handle array receives
      // nothing; each replaced reference is deleted (the counts below).
      if (call % 3 == 0 && mine[0] != null) {
        Object other = new Object();
        Object[] old = {"kept"}, now = {null};
        if (Zarno.ZRVScallbacksetuserhandle(e, d, w, other, new Object[0]) != 0) bad.add("handle replaced");
        Zarno.ZRVSgetcallbacknodeinfo(e, d, w, 0, 210, now);
        if (now[0] != other) bad.add("the replacing handle");
        if (Zarno.ZRVScallbacksetuserhandle(e, d, w, null, old) != 0 || old[0] != other) bad.add("old handle");
        Zarno.ZRVSgetcallbacknodeinfo(e, d, w, 0, 210, now);
        if (now[0] != null) bad.add("handle cleared");
        old[0] = "kept";
        if (Zarno.ZRVScallbacksetuserhandle(e, d, w, mine[0], old) != 0 || old[0] != "kept") bad.add("handle back");
      }
      if (call % 10 == 1 && Zarno.ZRVScutcallbackadd(e, d, w, 1, 0.0, 'L', new int[] {0}, new double[] {1}, 0) != 1003)
        bad.add("a cut outside a cut callback");
      // A native that throws does so on a solver thread too.
      if (call % 50 == 1) {
        try {
          Zarno.ZRVSgeterrorstring(e, 1003, new byte[8]);
          bad.add("a short error buffer");
        } catch (VekException ex) {
          if (!ex.getMessage().contains("1207")) bad.add("exception " + ex.getMessage());
        }
      }
      int j = -1;
      double best = 1e-6;
      for (int k = 0; k < n; ++k) {
        if (ctype[k] == 'C') continue;
        double fr = Math.min(x[k] - Math.floor(x[k]), Math.ceil(x[k]) - x[k]);
        if (fr > best) {
          best = fr;
          j = k;
        }
      }
      if (j < 0) return 0;  // integral: the solver's own branching
      double[] z = {0};
      Zarno.ZRVSgetcallbacknodeobjval(e, d, w, z);
      for (int side = 0; side < 2; ++side) {
        // Now and then a child without datum: its node has no handle.
        Object datum = side == 1 && call % 5 == 0 ? null : new Object();
        if (datum != null) created.add(datum);
        long[] s = {-5};
        if (!rows) {
          rc = Zarno.ZRVSbranchcallbackbranchbds(e, d, w, 1, new int[] {j},
                                                 new byte[] {(byte) (side == 0 ? 'U' : 'L')},
                                                 new double[] {side == 0 ? Math.floor(x[j]) : Math.ceil(x[j])}, z[0],
                                                 datum, s);
        } else if (side == 0) {
          // The down side as the row x_j <= floor(x_j); first once with a
          // senses array too short for the row count.
          if (call == 1 && Zarno.ZRVSbranchcallbackbranchconstraints(e, d, w, 1, 1, new double[] {0}, new byte[0],
                                                                      new int[] {0}, new int[] {j}, new double[] {1},
                                                                      z[0], datum, s) != 1207)
            bad.add("short senses array");
          rc = Zarno.ZRVSbranchcallbackbranchconstraints(e, d, w, 1, 1, new double[] {Math.floor(x[j])},
                                                         new byte[] {'L'}, new int[] {0}, new int[] {j},
                                                         new double[] {1}, z[0], datum, s);
        } else {
          rc = Zarno.ZRVSbranchcallbackbranchgeneral(e, d, w, 1, new int[] {j}, new byte[] {'L'},
                                                     new double[] {Math.ceil(x[j])}, 0, 0, null, null, null, null,
                                                     null, z[0], datum, s);
        }
        if (rc != 0 || s[0] < 0) bad.add("branch " + rc + " seq " + s[0]);
      }
      ua[0] = 2;
      return 0;
    };
    eq(0, Zarno.ZRVsetbranchcallbackfunc(env, branch, null), "set branch callback");
    // Node selection: index 2^32 is beyond every node and comes back whole;
    // setting its handle is refused instead of reaching node 0.
    eq(0, Zarno.ZRVsetnodecallbackfunc(env, (e, d, w, h, ni, ua) -> {
      long[] k = {0};
      if (Zarno.ZRVSgetcallbacknodeinfo(e, d, w, 1L << 32, 221, k) != 0 || k[0] != 1L << 32)
        bad.add("node index beyond 32 bits: " + k[0]);
      if (Zarno.ZRVScallbacksetnodeuserhandle(e, d, w, 1L << 32, null, new Object[1]) != 1003)
        bad.add("handle of node 2^32");
      return 0;
    }, null), "set node callback");
    if (javaDeletion) {
      eq(0, Zarno.ZRVsetdeletenodecallbackfunc(env, (e, w, h, s, datum) -> {
        if (datum == null) return;
        if (!created.contains(datum)) bad.add("deleted a datum never made");
        if (!deleted.add(datum)) twice.incrementAndGet();
      }, "deletions"), "set deletion callback");
    }
    // The refused cuts print their errors on the solver threads: a Java
    // message function on the error channel receives them there.
    long[] res = {0}, warn = {0}, err = {0}, log = {0};
    eq(0, Zarno.ZRVgetchannels(env, res, warn, err, log), "getchannels");
    java.util.concurrent.atomic.AtomicInteger refusals = new java.util.concurrent.atomic.AtomicInteger();
    Zarno.MessageFunction fn = (mh, text) -> {
      if (text.startsWith("ZARNO Error  1003: ")) refusals.incrementAndGet();
    };
    eq(0, Zarno.ZRVaddfuncdest(env, err[0], "errors", fn), "addfuncdest");
    long registered = Zarno.globalRefCount();
    eq(0, Zarno.ZRVmipopt(env, lp), "mipopt " + what);
    check(refusals.get() > 0, "error lines of the refused cuts on " + what);
    eq(0, Zarno.ZRVdelfuncdest(env, err[0], "errors", fn), "delfuncdest");
    double[] o = {0};
    eq(0, Zarno.ZRVgetobjval(env, lp, o), "objective " + what);
    near(optimum, o[0], 1e-6, "optimum of " + what);
    check(created.size() > 0, "branches made from Java on " + what);
    long[] lpa = {lp};
    eq(0, Zarno.ZRVfreeprob(env, lpa), "free");
    check(bad.isEmpty(), "inside the callbacks on " + what + ": " + bad.subList(0, Math.min(5, bad.size())));
    eq(registered - 2, Zarno.globalRefCount(), "references of node data left on " + what);
    if (javaDeletion) {
      eq(created.size(), deleted.size(), "data reported deleted on " + what);
      eq(0, twice.get(), "data reported twice on " + what);
    }
    // Java calls still work on the calling thread after the solve.
    eq(0, Zarno.ZRVsetintparam(env, THREADS, 1), "Java call after the solve");
    close(env);
    eq(base, Zarno.globalRefCount(), "references after the close on " + what);
  }

  // A child the library makes no node of (its row 0 <= -1 holds no point)
  // is reported deleted with its datum, as a child dropped at once is.
  static void emptyChild(File f) {
    long base = Zarno.globalRefCount();
    long env = open();
    long lp = readOn(env, f, 1);
    Object empty = new Object();
    boolean[] done = {false};
    java.util.Set<Object> deleted = identitySet();
    eq(0, Zarno.ZRVsetbranchcallbackfunc(env, (e, d, w, h, type, sos, nodecnt, bdcnt, nb, ix, lu, bd, ne, ua) -> {
      if (done[0]) return 0;
      done[0] = true;
      long[] s = {0};
      eq(0, Zarno.ZRVSbranchcallbackbranchconstraints(e, d, w, 1, 0, new double[] {-1}, new byte[] {'L'},
                                                      new int[] {0}, new int[0], new double[0], 0, empty, s),
         "a child holding no point");
      eq(0, Zarno.ZRVSbranchcallbackbranchbds(e, d, w, 0, null, null, null, 0, null, s), "a child as the node");
      ua[0] = 2;
      return 0;
    }, null), "set branch callback");
    eq(0, Zarno.ZRVsetdeletenodecallbackfunc(env, (e, w, h, s, datum) -> {
      if (datum != null) deleted.add(datum);
    }, null), "set deletion callback");
    eq(0, Zarno.ZRVmipopt(env, lp), "mipopt");
    check(done[0], "the branch callback ran");
    check(deleted.contains(empty), "the empty child's datum is reported deleted");
    close(env);
    eq(base, Zarno.globalRefCount(), "references after an empty child");
  }

  // Children a branch callback creates but the search does not use: with
  // the user action 0 the solver's branching stands (the optimum is still
  // reached); a callback that fails (result 1) ends the solve with 1006; the
  // user action 1 stops it. Each time every datum is reported deleted once
  // to the Java deletion callback and no reference is left.
  static void unusedChildren(File f, int mode, int threads) {
    String what = new String[] {"user action 0", "a failing callback", "user action 1"}[mode] + " on " + threads;
    long base = Zarno.globalRefCount();
    long env = open();
    long lp = readOn(env, f, threads);
    final int n = Zarno.ZRVgetnumcols(env, lp);
    java.util.Set<Object> created = java.util.Collections.synchronizedSet(identitySet());
    java.util.Set<Object> deleted = java.util.Collections.synchronizedSet(identitySet());
    java.util.concurrent.atomic.AtomicInteger twice = new java.util.concurrent.atomic.AtomicInteger();
    eq(0, Zarno.ZRVsetbranchcallbackfunc(env, (e, d, w, h, type, sos, nodecnt, bdcnt, nb, ix, lu, bd, ne, ua) -> {
      double[] x = new double[n];
      Zarno.ZRVSgetcallbacknodex(e, d, w, x, 0, n - 1);
      int j = -1;
      for (int k = 0; k < n && j < 0; ++k)
        if (Math.abs(x[k] - Math.rint(x[k])) > 1e-6) j = k;
      if (j < 0) return 0;
      for (int side = 0; side < 2; ++side) {
        Object datum = new Object();
        long[] s = {0};
        if (Zarno.ZRVSbranchcallbackbranchbds(e, d, w, 1, new int[] {j}, new byte[] {(byte) (side == 0 ? 'U' : 'L')},
                                              new double[] {side == 0 ? 0 : 1}, 0, datum, s) == 0)
          created.add(datum);
      }
      if (mode == 2) ua[0] = 1;
      return mode == 1 ? 1 : 0;
    }, null), "set branch callback");
    eq(0, Zarno.ZRVsetdeletenodecallbackfunc(env, (e, w, h, s, datum) -> {
      if (datum != null && !deleted.add(datum)) twice.incrementAndGet();
    }, null), "set deletion callback");
    int rc = Zarno.ZRVmipopt(env, lp);
    if (mode == 1) {
      eq(1006, rc, "mipopt with " + what);
    } else {
      eq(0, rc, "mipopt with " + what);
    }
    if (mode == 0) {
      double[] o = {0};
      eq(0, Zarno.ZRVgetobjval(env, lp, o), "objective with " + what);
      near(1120, o[0], 1e-6, "optimum with " + what);
    }
    long[] lpa = {lp};
    eq(0, Zarno.ZRVfreeprob(env, lpa), "free");
    check(created.size() > 0, "children created with " + what);
    eq(created.size(), deleted.size(), "data reported deleted with " + what);
    eq(0, twice.get(), "data reported twice with " + what);
    close(env);
    eq(base, Zarno.globalRefCount(), "references after " + what);
  }

  // A deletion callback that throws: the exception reaches the caller of
  // the native during which the node went (the solve, or the free of the
  // problem), once, and every datum's reference is deleted all the same.
  static void throwingDeletion(File f, int threads) {
    long base = Zarno.globalRefCount();
    long env = open();
    long lp = readOn(env, f, threads);
    final int n = Zarno.ZRVgetnumcols(env, lp);
    java.util.concurrent.atomic.AtomicInteger made = new java.util.concurrent.atomic.AtomicInteger();
    eq(0, Zarno.ZRVsetbranchcallbackfunc(env, (e, d, w, h, type, sos, nodecnt, bdcnt, nb, ix, lu, bd, ne, ua) -> {
      double[] x = new double[n];
      Zarno.ZRVSgetcallbacknodex(e, d, w, x, 0, n - 1);
      int j = -1;
      for (int k = 0; k < n && j < 0; ++k)
        if (Math.abs(x[k] - Math.rint(x[k])) > 1e-6) j = k;
      if (j < 0) return 0;
      for (int side = 0; side < 2; ++side) {
        long[] s = {0};
        if (Zarno.ZRVSbranchcallbackbranchbds(e, d, w, 1, new int[] {j}, new byte[] {(byte) (side == 0 ? 'U' : 'L')},
                                              new double[] {side == 0 ? 0 : 1}, 0, new Object(), s) == 0)
          made.incrementAndGet();
      }
      ua[0] = 2;
      return 0;
    }, null), "set branch callback");
    eq(0, Zarno.ZRVsetdeletenodecallbackfunc(env, (e, w, h, s, datum) -> {
      if (datum != null) throw new IllegalStateException("deletion");
    }, null), "set throwing deletion callback");
    int thrown = 0;
    try {
      Zarno.ZRVmipopt(env, lp);
    } catch (IllegalStateException ex) {
      ++thrown;
    }
    long[] lpa = {lp};
    try {
      Zarno.ZRVfreeprob(env, lpa);
    } catch (IllegalStateException ex) {
      ++thrown;
    }
    check(made.get() > 0, "children made before the deletion threw on " + threads);
    check(thrown >= 1, "the deletion callback's exception reaches Java on " + threads);
    close(env);
    eq(base, Zarno.globalRefCount(), "references after a throwing deletion callback on " + threads);
  }

  // max 3x + 2y, x + y <= 4, x and y integers in [0, 3]: by hand the
  // optimum is x = 3, y = 1 (11); with the row x - y <= 1 it is x = y = 2
  // (10), x = 3 being cut off.
  static long smallMip(long env) {
    int[] st = {-1};
    long lp = Zarno.ZRVScreateprob(env, st, "small");
    eq(0, Zarno.ZRVcopylp(env, lp, 2, 1, -1, new double[] {3, 2}, new double[] {4}, t("L"), new int[] {0, 1},
                          new int[] {1, 1}, new int[] {0, 0}, new double[] {1, 1}, new double[] {0, 0},
                          new double[] {3, 3}, null), "copylp");
    eq(0, Zarno.ZRVcopyctype(env, lp, t("II")), "ctype");
    return lp;
  }

  static void groupCbNatives() throws Exception {
    File lseu = model("miplib3", "lseu");
    if (lseu == null) {
      System.out.println("SKIPPED: lseu not found (ZARNO_BUNDLED_DATA or ZARNO_TEST_DATA)");
      return;
    }
    long base = Zarno.globalRefCount();
    branchRun(lseu, 1120, 1, true, false);
    branchRun(lseu, 1120, 2, false, true);
    branchRun(lseu, 1120, 4, true, false);
    branchRun(lseu, 1120, 4, true, true);
    throwingDeletion(lseu, 1);
    throwingDeletion(lseu, 4);
    emptyChild(lseu);
    for (int mode = 0; mode < 3; ++mode) {
      unusedChildren(lseu, mode, 1);
      unusedChildren(lseu, mode, 4);
    }
    File p0201 = model("miplib3", "p0201");
    if (p0201 != null) {
      // On several threads a worker may stop between its branch callback and
      // the children: those records are reported deleted too.
      branchRun(p0201, 7615, 4, true, false);
      branchRun(p0201, 7615, 4, false, true);
    }

    long env = open();
    // A node callback choosing node 2^32: the whole index reaches the
    // search, which has no such node (cut to 32 bits it would be node 0,
    // the node in process, and the search would go on).
    int[] st0 = {-1};
    long big = Zarno.ZRVcreateprob(env, st0, "lseu");
    eq(0, Zarno.ZRVreadcopyprob(env, big, t(lseu.getPath()), null), "read lseu");
    int[] selections = {0};
    eq(0, Zarno.ZRVsetnodecallbackfunc(env, (e, d, w, h, ni, ua) -> {
      ++selections[0];
      ni[0] = 1L << 32;
      ua[0] = 2;
      return 0;
    }, null), "set node callback");
    eq(1200, Zarno.ZRVmipopt(env, big), "the search told to take node 2^32");
    eq(1, selections[0], "node selections before the search stopped");
    eq(0, Zarno.ZRVsetnodecallbackfunc(env, null, null), "clear node callback");
    long[] bigp = {big};
    eq(0, Zarno.ZRVfreeprob(env, bigp), "free");
    // Outside a callback: the exported function's refusal, no reference kept.
    long[] seq = {0};
    check(Zarno.ZRVSbranchcallbackbranchbds(env, 0, 102, 0, null, null, null, 0, new Object(), seq) != 0,
          "branching outside a callback");
    eq(-1, seq[0], "the sequence number written by the refused call");
    eq(base, Zarno.globalRefCount(), "no reference after a refused branch");

    // A lazy row added from Java: the optimum of the model with the row.
    long lp = smallMip(env);
    int[] added = {0};
    eq(0, Zarno.ZRVsetlazyconstraintcallbackfunc(env, (e, d, w, h, ua) -> {
      double[] x = new double[2];
      if (Zarno.ZRVSgetcallbacknodex(e, d, w, x, 0, 1) != 0) return 0;
      if (x[0] - x[1] > 1 + 1e-6) {
        eq(0, Zarno.ZRVScutcallbackadd(e, d, w, 2, 1.0, 'L', new int[] {0, 1}, new double[] {1, -1}, 0), "lazy row");
        ++added[0];
      }
      return 0;
    }, null), "set lazy constraint callback");
    eq(0, Zarno.ZRVmipopt(env, lp), "mipopt with the lazy row");
    double[] o = {0}, x = new double[2];
    eq(0, Zarno.ZRVgetobjval(env, lp, o), "objective with the lazy row");
    near(10, o[0], 1e-9, "optimum with the lazy row");
    eq(0, Zarno.ZRVgetx(env, lp, x, 0, 1), "x with the lazy row");
    check(Math.abs(x[0] - 2) < 1e-6 && Math.abs(x[1] - 2) < 1e-6, "x = y = 2 with the lazy row");
    check(added[0] > 0, "the lazy row was added");
    eq(0, Zarno.ZRVsetlazyconstraintcallbackfunc(env, null, null), "clear lazy constraint callback");

    // An incumbent callback that leaves is-feasible alone refuses: its
    // array starts at 0, so no solution is accepted.
    lp = smallMip(env);
    eq(0, Zarno.ZRVsetincumbentcallbackfunc(env, (e, d, w, h, obj, ix, feas, ua) -> 0, null), "silent incumbent callback");
    Zarno.ZRVmipopt(env, lp);
    check(Zarno.ZRVgetobjval(env, lp, o) != 0, "no incumbent after a silent incumbent callback");
    eq(0, Zarno.ZRVsetincumbentcallbackfunc(env, null, null), "clear incumbent callback");

    // A heuristic hands the feasible point (2, 2) with a wrong objective;
    // every other incumbent is refused, so the answer is that point with
    // the objective of its values, 10.
    lp = smallMip(env);
    boolean[] handed = {false};
    List<Double> fromHeuristic = java.util.Collections.synchronizedList(new ArrayList<>());
    eq(0, Zarno.ZRVsetheuristiccallbackfunc(env, (e, d, w, h, obj, hx, cf, ua) -> {
      check(obj[0] == 0.0, "the heuristic's objective array starts at 0");
      if (handed[0]) return 0;
      handed[0] = true;
      hx[0] = 2;
      hx[1] = 2;
      obj[0] = 999;
      cf[0] = 1;
      ua[0] = 2;
      return 0;
    }, null), "set heuristic callback");
    eq(0, Zarno.ZRVsetincumbentcallbackfunc(env, (e, d, w, h, obj, ix, feas, ua) -> {
      boolean point = Math.abs(ix[0] - 2) < 1e-9 && Math.abs(ix[1] - 2) < 1e-9;
      if (point && w == 118) fromHeuristic.add(obj);
      feas[0] = point ? 1 : 0;
      return 0;
    }, null), "set incumbent callback");
    eq(0, Zarno.ZRVmipopt(env, lp), "mipopt with the heuristic");
    eq(0, Zarno.ZRVgetobjval(env, lp, o), "objective with the heuristic");
    near(10, o[0], 1e-9, "the heuristic's point is the answer");
    check(handed[0], "the heuristic callback was called");
    check(fromHeuristic.size() == 1 && Math.abs(fromHeuristic.get(0) - 10) < 1e-9,
          "the incumbent callback sees the heuristic's point with its objective: " + fromHeuristic);
    eq(0, Zarno.ZRVsetheuristiccallbackfunc(env, null, null), "clear heuristic callback");
    eq(0, Zarno.ZRVsetincumbentcallbackfunc(env, null, null), "clear incumbent callback");
    close(env);

    // Cover cuts of lseu's knapsack rows, separated in Java: valid, so the
    // optimum stays.
    env = open();
    int[] st = {-1};
    lp = Zarno.ZRVcreateprob(env, st, "lseu");
    eq(0, Zarno.ZRVreadcopyprob(env, lp, t(lseu.getPath()), null), "read lseu");
    final int m = Zarno.ZRVgetnumrows(env, lp), n = Zarno.ZRVgetnumcols(env, lp);
    int[] nz = {0}, beg = new int[m], sur = {0};
    Zarno.ZRVgetrows(env, lp, nz, beg, new int[0], new double[0], 0, sur, 0, m - 1);
    int[] ind = new int[-sur[0]];
    double[] val = new double[-sur[0]], rhs = new double[m];
    byte[] sense = new byte[m];
    eq(0, Zarno.ZRVgetrows(env, lp, nz, beg, ind, val, ind.length, sur, 0, m - 1), "rows of lseu");
    Zarno.ZRVgetrhs(env, lp, rhs, 0, m - 1);
    Zarno.ZRVgetsense(env, lp, sense, 0, m - 1);
    java.util.concurrent.atomic.AtomicInteger cuts = new java.util.concurrent.atomic.AtomicInteger();
    eq(0, Zarno.ZRVsetusercutcallbackfunc(env, (e, d, w, h, ua) -> {
      double[] cx = new double[n];
      if (Zarno.ZRVSgetcallbacknodex(e, d, w, cx, 0, n - 1) != 0) return 0;
      for (int i = 0; i < m; ++i) {
        int b = beg[i], end = i + 1 < m ? beg[i + 1] : nz[0];
        if (sense[i] != 'L') continue;
        List<Integer> row = new ArrayList<>();
        boolean knapsack = true;
        for (int k = b; k < end; ++k) {
          knapsack &= val[k] > 0;
          row.add(k);
        }
        if (!knapsack) continue;
        // Greedy cover: the columns nearest 1 first, until the row is exceeded.
        row.sort((p, q) -> Double.compare(1 - cx[ind[p]], 1 - cx[ind[q]]));
        double weight = 0, slack = 0;
        List<Integer> cover = new ArrayList<>();
        for (int k : row) {
          if (weight > rhs[i] + 1e-9) break;
          weight += val[k];
          slack += 1 - cx[ind[k]];
          cover.add(ind[k]);
        }
        if (weight <= rhs[i] + 1e-9 || slack >= 1 - 1e-6) continue;
        int[] ci = new int[cover.size()];
        double[] cv = new double[cover.size()];
        for (int k = 0; k < ci.length; ++k) {
          ci[k] = cover.get(k);
          cv[k] = 1;
        }
        if (Zarno.ZRVScutcallbackadd(e, d, w, ci.length, ci.length - 1, 'L', ci, cv, 1) == 0) cuts.incrementAndGet();
      }
      return 0;
    }, null), "set user cut callback");
    eq(0, Zarno.ZRVmipopt(env, lp), "mipopt with cover cuts");
    eq(0, Zarno.ZRVgetobjval(env, lp, o), "objective with cover cuts");
    near(1120, o[0], 1e-6, "lseu's optimum with cover cuts from Java");
    check(cuts.get() > 0, "cover cuts added: " + cuts.get());
    close(env);
    eq(base, Zarno.globalRefCount(), "references at the end");
  }

  // The lock natives exclude each other across Java threads.
  static void groupLocks() throws Exception {
    int[] word = {0};
    int[] inside = {0};
    boolean[] bad = {false};
    Runnable r = () -> {
      for (int i = 0; i < 2000; ++i) {
        Zarno.ZRVEgeneric_lock(word);
        synchronized (inside) {
          if (++inside[0] != 1) bad[0] = true;
        }
        if (word[0] != 1) bad[0] = true;
        synchronized (inside) {
          --inside[0];
        }
        Zarno.ZRVEgeneric_unlock(word);
      }
    };
    Thread a = new Thread(r), b = new Thread(r);
    a.start();
    b.start();
    a.join();
    b.join();
    check(!bad[0], "one holder at a time, element 0 reads 1 while held");
    eq(0, word[0], "element 0 reads 0 after");
    eq(1004, Zarno.ZRVEgeneric_lock(new int[0]), "empty lock array");
  }

  // A terminate flag set from a second thread stops a running MIP solve.
  static void groupTerminate() throws Exception {
    String data = System.getProperty("zarno.data", "");
    File f = new File(new File(data, "miplib3"), "seymour.mps.gz");
    if (data.isEmpty() || !f.exists()) {
      System.out.println("SKIPPED: no public models (set ZARNO_TEST_DATA to the data folder)");
      return;
    }
    long env = open();
    int[] st = {-1};
    long lp = Zarno.ZRVcreateprob(env, st, "seymour");
    eq(0, Zarno.ZRVreadcopyprob(env, lp, t(f.getPath()), null), "read seymour");
    long cell = Zarno.newNativeInt();
    eq(0, Zarno.ZRVsetterminate(env, cell), "setterminate");
    Thread stopper = new Thread(() -> {
      try {
        Thread.sleep(300);
      } catch (InterruptedException e) {
        return;
      }
      Zarno.setNativeInt(cell, 1);
    });
    stopper.start();
    Zarno.ZRVmipopt(env, lp);
    stopper.join();
    int stat = Zarno.ZRVgetstat(env, lp);
    check(stat == 113 || stat == 114, "solve stopped by the flag, status " + stat);
    eq(0, Zarno.ZRVsetterminate(env, 0), "flag removed");
    close(env);
    Zarno.deleteNativeInt(cell);
  }

  // Many calls that make local references and pin arrays: under -Xcheck:jni
  // a leaked local reference is reported, and the loop would exhaust them.
  static void groupLoop() {
    long env = open();
    long lp = smallLp(env, "loop");
    int[] st = {0};
    double[] x = new double[2];
    Zarno.ZRVlpopt(env, lp);
    for (int i = 0; i < 1000000; ++i) {
      String[] n = Zarno.ZRVgetcolname(env, lp, 0, 1, st);
      if (n == null || st[0] != 0 || Zarno.ZRVgetx(env, lp, x, 0, 1) != 0) {
        check(false, "call " + i + " of the loop");
        break;
      }
    }
    close(env);
  }

  // Every native once with 0 handles and null arrays: nothing crashes, no
  // exception, and the status natives of an environment answer a failure.
  static final java.util.Set<String> ACTING = new java.util.HashSet<>(java.util.Arrays.asList(
      "ZRVopenZARNO", "ZRVSopenZARNO", "ZRVopenZARNOruntime", "ZRVSopenZARNOruntime", "ZRVmalloc", "ZRVSmalloc",
      "ZRVinitialize", "ZRVSinitialize", "ZRVfinalize", "ZRVSfinalize", "newNativeInt", "ZRVputenv"));

  static void groupSmoke() throws Exception {
    Map<String, String> kinds = new HashMap<>();
    for (String line : Files.readAllLines(Paths.get(System.getProperty("zarno.natives")))) {
      String[] f = line.split("\t");
      kinds.put(f[0], f.length > 3 ? f[3] : "");
    }
    int called = 0;
    for (Method m : Zarno.class.getDeclaredMethods()) {
      if (!Modifier.isNative(m.getModifiers())) continue;
      check(kinds.containsKey(m.getName()), "native " + m.getName() + " in the table of the build");
      if (ACTING.contains(m.getName())) continue;
      Class<?>[] ps = m.getParameterTypes();
      Object[] args = new Object[ps.length];
      for (int i = 0; i < ps.length; ++i) {
        if (ps[i] == long.class) args[i] = 0L;
        else if (ps[i] == int.class) args[i] = 0;
        else if (ps[i] == double.class) args[i] = 0.0;
        else args[i] = null;
      }
      Object r;
      try {
        r = m.invoke(null, args);
      } catch (java.lang.reflect.InvocationTargetException e) {
        check(false, m.getName() + " threw " + e.getCause());
        continue;
      }
      ++called;
      boolean envFirst = ps.length > 0 && ps[0] == long.class && !m.getName().endsWith("NativeInt");
      if ("status".equals(kinds.get(m.getName())) && envFirst && r instanceof Integer) {
        check((Integer) r != 0, m.getName() + " with no handles answered 0");
      }
    }
    check(called > 800, "natives called: " + called);
  }

  public static void main(String[] a) throws Exception {
    String g = a.length > 0 ? a[0] : "basic";
    switch (g) {
      case "basic": groupBasic(); break;
      case "conventions": groupConventions(); break;
      case "close": groupClose(); break;
      case "mip": groupMip(); break;
      case "terminate": groupTerminate(); break;
      case "loop": groupLoop(); break;
      case "smoke": groupSmoke(); break;
      case "callbacks": groupCallbacks(); break;
      case "mipcallbacks": groupMipCallbacks(); break;
      case "locks": groupLocks(); break;
      case "cbnatives": groupCbNatives(); break;
      default: System.out.println("unknown group " + g); System.exit(2);
    }
    System.out.println(failures == 0 ? "PASSED " + g : failures + " FAILED in " + g);
    System.exit(failures == 0 ? 0 : 1);
  }
}
