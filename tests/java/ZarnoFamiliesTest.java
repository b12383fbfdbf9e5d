import veka.kalvend.VekException;
import veka.zarno.Zarno;

/**
 * The natives around solving from Java: the length checks of the arrays whose
 * size comes from the problem or from another argument, and the families of
 * the pool, MIP starts, constraints of other kinds, basis access, presolve
 * maps, sensitivity and statistics. Run with a group name (see main); the
 * checks and the fixtures of ZarnoTest are shared. ZARNO_SOURCE_DIR gives the
 * bundled models.
 */
public class ZarnoFamiliesTest {
  static final int SHORT = 1207;

  static void check(boolean ok, String what) {
    ZarnoTest.check(ok, what);
  }

  static void eq(long want, long got, String what) {
    ZarnoTest.eq(want, got, what);
  }

  static void near(double want, double got, double tol, String what) {
    ZarnoTest.near(want, got, tol, what);
  }

  static byte[] t(String s) {
    return Zarno.text(s);
  }

  static String bundled(String name) {
    return System.getenv("ZARNO_SOURCE_DIR") + "/tests/data/" + name;
  }

  static long read(long env, String path) {
    int[] st = {-1};
    long lp = Zarno.ZRVcreateprob(env, st, "model");
    eq(0, st[0], "createprob");
    eq(0, Zarno.ZRVreadcopyprob(env, lp, t(path), null), "read " + path);
    return lp;
  }

  // min x0 + x1 subject to x0 + x1 >= 2 and x0 + x1 <= 1: infeasible, both
  // rows and no bound form the irreducible subsystem.
  static long infeasibleLp(long env) {
    int[] st = {-1};
    long lp = Zarno.ZRVcreateprob(env, st, "infeasible");
    eq(0, Zarno.ZRVcopylp(env, lp, 2, 2, 1, new double[] {1, 1}, new double[] {2, 1}, t("GL"), new int[] {0, 2},
                          new int[] {2, 2}, new int[] {0, 1, 0, 1}, new double[] {1, 1, 1, 1}, new double[] {0, 0},
                          new double[] {1e20, 1e20}, null), "copylp infeasible");
    return lp;
  }

  // A path 0 -> 1 -> 2 as an LP: one unit from row 0 to row 2 over the
  // columns x01 and x12 at costs 1 and 2; its network has three nodes.
  static long pathLp(long env) {
    int[] st = {-1};
    long lp = Zarno.ZRVcreateprob(env, st, "path");
    eq(0, Zarno.ZRVcopylp(env, lp, 2, 3, 1, new double[] {1, 2}, new double[] {1, 0, -1}, t("EEE"),
                          new int[] {0, 2}, new int[] {2, 2}, new int[] {0, 1, 1, 2}, new double[] {1, -1, 1, -1},
                          new double[] {0, 0}, new double[] {1e20, 1e20}, null), "copylp path");
    return lp;
  }

  interface Call {
    int run(long env, long lp);
  }

  interface Fixture {
    long make(long env);
  }

  /**
   * One shape of length rule: short fails with 1207 and leaves the problem as
   * it was (unchanged reads the same before and after), fits passes the
   * check and reaches the exported function (want, or anything but 1207 when
   * want is null).
   */
  static void shortCase(long env, String what, Fixture fixture, Call unchanged, Call shortCall, Call fits,
                        Integer want) {
    long lp = fixture.make(env);
    int before = unchanged == null ? 0 : unchanged.run(env, lp);
    eq(SHORT, shortCall.run(env, lp), what + ": a short array");
    if (unchanged != null) eq(before, unchanged.run(env, lp), what + ": nothing changed by the refused call");
    int rc = fits.run(env, lp);
    if (want != null) eq(want, rc, what + ": arrays long enough");
    else check(rc != SHORT, what + ": arrays long enough answer " + rc);
    Zarno.ZRVfreeprob(env, new long[] {lp});
  }

  // One case per shape of length rule: another argument's count, a space
  // argument, the problem's rows and columns (also for a native without an
  // environment argument), an expression over them, a fixed size, a count of
  // the problem's parts, the presolved problem's size, the counts the query
  // itself returns, the extracted network, and a byte[][] count.
  static void groupLengths() {
    long env = ZarnoTest.open();
    Fixture small = e -> ZarnoTest.smallLp(e, "small");
    shortCase(env, "addminexpr terms by the non-zero count", small, (e, lp) -> Zarno.ZRVgetnumcols(e, lp),
              (e, lp) -> Zarno.ZRVEaddminexpr(e, lp, 0, 1, 2, 0.5, new int[] {0}, new int[] {1}, new double[] {1, 1},
                                              "m"),
              (e, lp) -> Zarno.ZRVEaddminexpr(e, lp, 0, 1, 1, 0.5, new int[] {0}, new int[] {1}, new double[] {1},
                                              "m"), null);
    shortCase(env, "getprotected indices by the space", small, null,
              (e, lp) -> Zarno.ZRVgetprotected(e, lp, new int[1], new int[1], 3, new int[1]),
              (e, lp) -> Zarno.ZRVgetprotected(e, lp, new int[1], new int[3], 3, new int[1]), 0);
    shortCase(env, "basicpresolve row statuses by the rows", small, null,
              (e, lp) -> Zarno.ZRVbasicpresolve(e, lp, new double[2], new double[2], new int[1]),
              (e, lp) -> Zarno.ZRVbasicpresolve(e, lp, new double[2], new double[2], new int[2]), 0);
    shortCase(env, "gethist by the rows plus one", small, null,
              (e, lp) -> Zarno.ZRVEgethist(e, lp, 'c', new int[2]),
              (e, lp) -> {
                int[] hist = new int[3];
                int rc = Zarno.ZRVEgethist(e, lp, 'c', hist);
                eq(2, hist[2], "both columns have two entries");
                return rc;
              }, 0);
    shortCase(env, "quality metrics by their fixed sizes", small, null,
              (e, lp) -> Zarno.ZRVEgetqualitymetrics(e, lp, -1, new double[25], new int[10]),
              (e, lp) -> {
                eq(0, Zarno.ZRVlpopt(e, lp), "lpopt");
                return Zarno.ZRVEgetqualitymetrics(e, lp, -1, new double[26], new int[10]);
              }, 0);
    // Two sets on the small model's columns: the flags must cover both.
    Fixture withSos = e -> {
      long lp = ZarnoTest.smallLp(e, "sos");
      eq(0, Zarno.ZRVaddsos(e, lp, 2, 2, t("11"), new int[] {0, 1}, new int[] {0, 1}, new double[] {1, 2}, null),
         "addsos");
      return lp;
    };
    shortCase(env, "delsetsos flags by the number of sets", withSos, (e, lp) -> Zarno.ZRVgetnumsos(e, lp),
              (e, lp) -> Zarno.ZRVdelsetsos(e, lp, new int[] {1}),
              (e, lp) -> {
                int rc = Zarno.ZRVdelsetsos(e, lp, new int[] {1, 0});
                eq(1, Zarno.ZRVgetnumsos(e, lp), "one set left");
                return rc;
              }, 0);
    Fixture presolved = e -> {
      long lp = read(e, bundled("netlib/afiro.mps.gz"));
      eq(0, Zarno.ZRVpresolve(e, lp, 1), "presolve afiro");
      return lp;
    };
    shortCase(env, "crushx by the presolved columns", presolved, null,
              (e, lp) -> Zarno.ZRVcrushx(e, lp, new double[32], new double[presolvedSize(e, lp, false) - 1]),
              (e, lp) -> Zarno.ZRVcrushx(e, lp, new double[32], new double[presolvedSize(e, lp, false)]), 0);
    shortCase(env, "uncrushpi by the presolved rows", presolved, null,
              (e, lp) -> Zarno.ZRVuncrushpi(e, lp, new double[27], new double[presolvedSize(e, lp, true) - 1]),
              (e, lp) -> Zarno.ZRVuncrushpi(e, lp, new double[27], new double[presolvedSize(e, lp, true)]), 0);
    Fixture withIis = e -> {
      long lp = infeasibleLp(e);
      // Solved without presolve, so the simplex proves the infeasibility.
      eq(0, Zarno.ZRVsetintparam(e, ZRV_PARAM_PREIND, 0), "presolve off");
      eq(0, Zarno.ZRVdualopt(e, lp), "dualopt");
      eq(3, Zarno.ZRVgetstat(e, lp), "infeasible");
      eq(0, Zarno.ZRVsetintparam(e, ZRV_PARAM_PREIND, 1), "presolve on");
      eq(0, Zarno.ZRVfindiis(e, lp, new int[1], new int[1]), "findiis");
      return lp;
    };
    shortCase(env, "getiis members by the counts it reports", withIis, null,
              (e, lp) -> Zarno.ZRVgetiis(e, lp, new int[1], new int[1], new int[2], new int[1], null, null, new int[1]),
              (e, lp) -> {
                int[] rows = {-1, -1}, rc = {0};
                int r = Zarno.ZRVgetiis(e, lp, new int[1], rows, new int[2], rc, null, null, new int[1]);
                eq(2, rc[0], "both rows in the subsystem");
                check(rows[0] + rows[1] == 1, "rows 0 and 1 listed: " + rows[0] + ", " + rows[1]);
                return r;
              }, 0);
    shortCase(env, "getweight entries by the rows' largest end", small, null,
              (e, lp) -> {
                eq(0, Zarno.ZRVlpopt(e, lp), "lpopt");
                return Zarno.ZRVgetweight(e, lp, 1, new int[] {0, 2}, new int[] {0}, new double[] {1, 1},
                                          new double[1], 2);
              },
              (e, lp) -> Zarno.ZRVgetweight(e, lp, 1, new int[] {0, 2}, new int[] {0, 1}, new double[] {1, 1},
                                            new double[1], 2), 0);
    shortCase(env, "getrowinfeas point by the columns, not the row range", small, null,
              (e, lp) -> Zarno.ZRVgetrowinfeas(e, lp, new double[1], new double[1], 0, 0),
              (e, lp) -> {
                double[] inf = {-1};
                int rc = Zarno.ZRVgetrowinfeas(e, lp, new double[] {4, 1}, inf, 0, 0);
                near(1, inf[0], 1e-12, "x + y = 5 exceeds cap by 1");
                return rc;
              }, 0);
    shortCase(env, "copypnorms row norms by the rows, not the column count", small, null,
              (e, lp) -> {
                eq(0, Zarno.ZRVlpopt(e, lp), "lpopt");
                return Zarno.ZRVcopypnorms(e, lp, new double[] {1}, new double[] {1}, 1);
              },
              (e, lp) -> Zarno.ZRVcopypnorms(e, lp, new double[] {1}, new double[] {1, 1}, 1), null);
    shortCase(env, "addsetvar universe by its own count", small, null,
              (e, lp) -> Zarno.ZRVEaddsetvar(e, lp, 3, new double[] {1}, 0, null, "s"),
              (e, lp) -> Zarno.ZRVEaddsetvar(e, lp, 3, new double[] {1, 2, 3}, 0, null, "s"), null);
    Fixture withConflict = e -> {
      long lp = infeasibleLp(e);
      eq(0, Zarno.ZRVrefineconflict(e, lp, new int[1], new int[1]), "refineconflict");
      return lp;
    };
    shortCase(env, "getconflict members by the counts it reports", withConflict, null,
              (e, lp) -> Zarno.ZRVgetconflict(e, lp, new int[1], new int[1], new int[1], new int[1], null, null,
                                              new int[1]),
              (e, lp) -> {
                int[] rows = {-1, -1}, stats = new int[2], rc = {0};
                int r = Zarno.ZRVgetconflict(e, lp, new int[1], rows, stats, rc, null, null, new int[1]);
                eq(2, rc[0], "both rows in the conflict");
                check(rows[0] + rows[1] == 1, "rows 0 and 1 listed: " + rows[0] + ", " + rows[1]);
                return r;
              }, 0);
    // Asked for its counts first, a query that fails answers with what the
    // exported function left: the conflict status of a problem without one.
    long solved = ZarnoTest.smallLp(env, "noconflict");
    eq(0, Zarno.ZRVlpopt(env, solved), "lpopt");
    int[] cstat = {-5}, rcount = {-5};
    eq(1719, Zarno.ZRVgetconflict(env, solved, cstat, new int[0], null, rcount, null, null, new int[1]),
       "getconflict without a conflict");
    eq(1, cstat[0], "the problem's status written back after the failure");
    Zarno.ZRVfreeprob(env, new long[] {solved});
    shortCase(env, "NETextract maps by the network found", ZarnoFamiliesTest::pathLp, null,
              (e, lp) -> {
                long net = Zarno.ZRVNETcreateprob(e, new int[1], "n");
                int r = Zarno.ZRVNETextract(e, net, lp, new int[2], new int[1]);
                Zarno.ZRVNETfreeprob(e, new long[] {net});
                return r;
              },
              (e, lp) -> {
                long net = Zarno.ZRVNETcreateprob(e, new int[1], "n");
                int[] cmap = {-9, -9, -9}, rmap = {-9, -9, -9};
                int r = Zarno.ZRVNETextract(e, net, lp, cmap, rmap);
                eq(2, Zarno.ZRVNETgetnumarcs(e, net), "two arcs");
                eq(3, Zarno.ZRVNETgetnumnodes(e, net), "three nodes");
                check(cmap[0] + cmap[1] == 1 && cmap[2] == -9, "arcs map to the two columns, nothing past them");
                check(rmap[0] + rmap[1] + rmap[2] == 3, "nodes map to the three rows");
                eq(0, Zarno.ZRVNETextract(e, net, lp, null, null), "no maps asked");
                Zarno.ZRVNETfreeprob(e, new long[] {net});
                return r;
              }, 0);
    // A ranged node row brings an arc of its own beside the columns'.
    Fixture rangedPath = e -> {
      long lp = pathLp(e);
      eq(0, Zarno.ZRVchgsense(e, lp, 1, new int[] {1}, t("R")), "ranged middle row");
      eq(0, Zarno.ZRVchgrngval(e, lp, 1, new int[] {1}, new double[] {1}), "its range");
      return lp;
    };
    shortCase(env, "NETextract maps of a ranged network", rangedPath, null,
              (e, lp) -> {
                long net = Zarno.ZRVNETcreateprob(e, new int[1], "n");
                int r = Zarno.ZRVNETextract(e, net, lp, new int[0], null);
                Zarno.ZRVNETfreeprob(e, new long[] {net});
                return r;
              },
              (e, lp) -> {
                long net = Zarno.ZRVNETcreateprob(e, new int[1], "n");
                int[] cmap = new int[8];
                java.util.Arrays.fill(cmap, -9);
                int r = Zarno.ZRVNETextract(e, net, lp, cmap, new int[4]);
                int arcs = Zarno.ZRVNETgetnumarcs(e, net);
                check(arcs >= 2 && arcs <= 8 && (arcs == 8 || cmap[arcs] == -9), "one map entry per arc: " + arcs);
                Zarno.ZRVNETfreeprob(e, new long[] {net});
                return r;
              }, 0);
    shortCase(env, "tuneparamprobset files by the file count", small, null,
              (e, lp) -> Zarno.ZRVtuneparamprobset(e, 2, new byte[][] {t("a.lp")}, null, 0, null, null, 0, null,
                                                   null, 0, null, null, new int[1]),
              (e, lp) -> Zarno.ZRVtuneparamprobset(e, 2, new byte[][] {t("a.lp"), t("b.lp")}, null, 0, null, null,
                                                   0, null, null, 0, null, null, new int[1]), null);
    shortCase(env, "feasoptext members by the member count", small, null,
              (e, lp) -> Zarno.ZRVfeasoptext(e, lp, 1, 2, new double[] {1}, new int[] {0}, new int[] {0},
                                             t("RR")),
              (e, lp) -> Zarno.ZRVfeasoptext(e, lp, 1, 2, new double[] {1}, new int[] {0}, new int[] {0, 1},
                                             t("RR")), null);
    // The problem-first objective raises the check's code and returns 0.0.
    long lp = ZarnoTest.smallLp(env, "objfromx");
    String msg = null;
    try {
      Zarno.ZRVEobjfromx(lp, new double[1]);
    } catch (VekException ex) {
      msg = ex.getMessage();
    }
    check("exception for ZARNO error code 1207".equals(msg), "objfromx with a short x raises 1207: " + msg);
    near(3 * 2 + 2 * 0.5, Zarno.ZRVEobjfromx(lp, new double[] {2, 0.5}), 1e-12, "objfromx is c'x");
    Zarno.ZRVfreeprob(env, new long[] {lp});
    ZarnoTest.close(env);
  }


  // ---------------------------------------------------------------------
  // The model read back in Java, for checks on the original data.
  static class Model {
    int m, n;
    double[] obj, rhs, lb, ub;
    byte[] sense, ctype;
    int[] beg, ind;
    double[] val;

    Model(long env, long lp) {
      m = Zarno.ZRVgetnumrows(env, lp);
      n = Zarno.ZRVgetnumcols(env, lp);
      obj = new double[n];
      lb = new double[n];
      ub = new double[n];
      rhs = new double[m];
      sense = new byte[m];
      eq(0, Zarno.ZRVgetobj(env, lp, obj, 0, n - 1), "getobj");
      eq(0, Zarno.ZRVgetlb(env, lp, lb, 0, n - 1), "getlb");
      eq(0, Zarno.ZRVgetub(env, lp, ub, 0, n - 1), "getub");
      eq(0, Zarno.ZRVgetrhs(env, lp, rhs, 0, m - 1), "getrhs");
      eq(0, Zarno.ZRVgetsense(env, lp, sense, 0, m - 1), "getsense");
      int nz = Zarno.ZRVgetnumnz(env, lp);
      int[] cnt = {0}, surplus = {0};
      beg = new int[n];
      ind = new int[nz];
      val = new double[nz];
      eq(0, Zarno.ZRVgetcols(env, lp, cnt, beg, ind, val, nz, surplus, 0, n - 1), "getcols");
      ctype = new byte[n];
      if (Zarno.ZRVgetctype(env, lp, ctype, 0, n - 1) != 0) java.util.Arrays.fill(ctype, (byte) 'C');
    }

    int end(int j) {
      return j + 1 < n ? beg[j + 1] : ind.length;
    }

    double[] activity(double[] x) {
      double[] ax = new double[m];
      for (int j = 0; j < n; ++j)
        for (int k = beg[j]; k < end(j); ++k) ax[ind[k]] += val[k] * x[j];
      return ax;
    }

    double objective(double[] x) {
      double v = 0;
      for (int j = 0; j < n; ++j) v += obj[j] * x[j];
      return v;
    }

    // Rows, bounds and integrality within tol.
    String violation(double[] x, double tol) {
      double[] ax = activity(x);
      for (int i = 0; i < m; ++i) {
        double r = sense[i] == 'L' ? ax[i] - rhs[i] : sense[i] == 'G' ? rhs[i] - ax[i] : Math.abs(ax[i] - rhs[i]);
        if (r > tol * (1 + Math.abs(rhs[i]))) return "row " + i + " off by " + r;
      }
      for (int j = 0; j < n; ++j) {
        if (x[j] < lb[j] - tol || x[j] > ub[j] + tol) return "bound of column " + j + ": " + x[j];
        if (ctype[j] != 'C' && Math.abs(x[j] - Math.rint(x[j])) > tol) return "column " + j + " fractional";
      }
      return null;
    }
  }

  static long mipModel(long env, String name) {
    String path = bundled("miplib3/" + name + ".mps.gz");
    if (!new java.io.File(path).exists()) {
      String data = System.getProperty("zarno.data", "");
      path = data + "/miplib3/" + name + ".mps.gz";
      if (data.isEmpty() || !new java.io.File(path).exists()) {
        System.out.println("skipped " + name + ": not bundled and ZARNO_TEST_DATA/miplib3 absent");
        return 0;
      }
    }
    return read(env, path);
  }

  // The pool of lseu and p0201: every member feasible on the original data,
  // its stored objective c'x; the filters and the MIP starts.
  static void groupPool() {
    long env = ZarnoTest.open();
    eq(0, Zarno.ZRVsetintparam(env, ZRV_PARAM_POPULATELIM, 8), "populate limit");
    for (String name : new String[] {"lseu", "p0201"}) {
      long lp = mipModel(env, name);
      if (lp == 0) continue;
      Model md = new Model(env, lp);
      eq(0, Zarno.ZRVpopulate(env, lp), "populate " + name);
      int k = Zarno.ZRVgetsolnpoolnumsolns(env, lp);
      check(k >= 2, name + ": the pool holds several solutions: " + k);
      double[] x = new double[md.n];
      for (int s = 0; s < k; ++s) {
        eq(0, Zarno.ZRVgetsolnpoolx(env, lp, s, x, 0, md.n - 1), name + " pool x " + s);
        String bad = md.violation(x, 1e-6);
        check(bad == null, name + " member " + s + " infeasible: " + bad);
        double[] o = {0};
        eq(0, Zarno.ZRVgetsolnpoolobjval(env, lp, s, o), "pool objective");
        double[] so = {0};
        eq(0, Zarno.ZRVSgetsolnpoolobjval(env, lp, s, so), "S pool objective");
        near(o[0], so[0], 0, "plain and S pool objectives agree");
        near(md.objective(x), o[0], 1e-9, name + " member " + s + " objective is c'x");
      }
      double[] inc = {0};
      eq(0, Zarno.ZRVgetsolnpoolobjval(env, lp, -1, inc), "index -1 is the incumbent");
      double[] best = {0};
      eq(0, Zarno.ZRVgetobjval(env, lp, best), "incumbent objective");
      near(best[0], inc[0], 1e-9, name + ": pool index -1 gives the incumbent");
      eq(1200, Zarno.ZRVgetsolnpoolobjval(env, lp, k, inc), "index past the pool");
      if (name.equals("lseu")) {
        near(1120, best[0], 1e-6, "lseu optimum");
        filters(env, lp, md);
        starts(env, lp, md);
      }
      Zarno.ZRVfreeprob(env, new long[] {lp});
    }
    ZarnoTest.close(env);
  }

  static final int ZRV_PARAM_POPULATELIM = 2108;
  static final int ZRV_PARAM_PREIND = 1030;

  static void filters(long env, long lp, Model md) {
    eq(0, Zarno.ZRVaddsolnpoolrngfilter(env, lp, 1, 2, 2, new int[] {0, 1}, new double[] {1, 1}, "rng"), "rng filter");
    eq(0, Zarno.ZRVaddsolnpooldivfilter(env, lp, 0, 3, 2, new int[] {2, 3}, new double[] {1, 2},
                                        new double[] {0, 1}, "div"), "div filter");
    eq(0, Zarno.ZRVaddsolnpoolrngfilter(env, lp, 0, 1, 1, new int[] {4}, new double[] {1}, null), "second rng");
    eq(3, Zarno.ZRVgetsolnpoolnumfilters(env, lp), "three filters");
    double[] lo = {0}, hi = {0}, v = new double[2], w = new double[2], ref = new double[2];
    int[] cnt = {0}, ind = new int[2], surplus = {7}, type = {0};
    eq(0, Zarno.ZRVgetsolnpoolrngfilter(env, lp, lo, hi, cnt, ind, v, 2, surplus, 0), "get rng filter");
    check(lo[0] == 1 && hi[0] == 2 && cnt[0] == 2 && ind[1] == 1 && v[1] == 1, "range filter read back");
    eq(0, Zarno.ZRVgetsolnpooldivfilter(env, lp, lo, hi, cnt, ind, w, ref, 2, surplus, 1), "get div filter");
    check(hi[0] == 3 && ind[0] == 2 && w[1] == 2 && ref[1] == 1, "diversity filter read back");
    eq(0, Zarno.ZRVEgetsolnpoolfilter(env, lp, type, lo, hi, cnt, ind, v, ref, 2, surplus, 1), "getsolnpoolfilter");
    eq(1, type[0], "a diversity filter has type 1");
    eq(0, Zarno.ZRVEgetsolnpoolfilter(env, lp, type, lo, hi, cnt, ind, v, ref, 2, surplus, 0), "getsolnpoolfilter");
    eq(2, type[0], "a range filter has type 2");
    eq(1207, Zarno.ZRVgetsolnpoolrngfilter(env, lp, lo, hi, cnt, null, null, 0, surplus, 0), "space 0");
    eq(-2, surplus[0], "the negative space needed comes back");
    eq(1200, Zarno.ZRVgetsolnpoolrngfilter(env, lp, lo, hi, cnt, ind, v, 2, surplus, 3), "filter past the end");
    int[] flags = {1, 0, 0};
    eq(0, Zarno.ZRVdelsetsolnpoolfilters(env, lp, flags), "delete the first filter");
    check(flags[0] == -1 && flags[1] == 0 && flags[2] == 1, "flags rewritten to the new indices: " +
          java.util.Arrays.toString(flags));
    eq(2, Zarno.ZRVgetsolnpoolnumfilters(env, lp), "two filters left");
  }

  static void starts(long env, long lp, Model md) {
    double[] x = new double[md.n];
    eq(0, Zarno.ZRVgetx(env, lp, x, 0, md.n - 1), "incumbent");
    int[] all = new int[md.n];
    for (int j = 0; j < md.n; ++j) all[j] = j;
    int before = Zarno.ZRVgetnummipstarts(env, lp);
    eq(0, Zarno.ZRVaddmipstarts(env, lp, 1, md.n, new int[] {0}, all, x, new int[] {1}, new String[] {"known"}),
       "addmipstarts");
    int at = Zarno.ZRVgetnummipstarts(env, lp) - 1;
    eq(before + 1, at + 1, "one start more");
    int[] nz = {0}, beg = {-1}, ind = new int[md.n], eff = {-1}, surplus = {0};
    double[] v = new double[md.n];
    eq(0, Zarno.ZRVgetmipstarts(env, lp, nz, beg, ind, v, eff, md.n, surplus, at, at), "getmipstarts");
    eq(1, eff[0], "effort level kept");
    eq(md.n, nz[0], "every column in the start");
    double[] back = new double[md.n];
    for (int k = 0; k < nz[0]; ++k) back[ind[k]] = v[k];
    check(java.util.Arrays.equals(back, x), "the start read back is the point given");
    eq(0, Zarno.ZRVchgmipstarts(env, lp, 1, new int[] {at}, 1, new int[] {0}, new int[] {0}, new double[] {x[0]},
                                new int[] {4}), "chgmipstarts");
    eq(0, Zarno.ZRVgetmipstarts(env, lp, nz, beg, ind, v, eff, md.n, surplus, at, at), "getmipstarts changed");
    eq(4, eff[0], "changed effort level");
    int[] ssurplus = {0};
    eq(1207, Zarno.ZRVSgetmipstarts(env, lp, nz, null, null, null, null, 0, ssurplus, at, at), "space 0");
    eq(-md.n, ssurplus[0], "the negative of the entries needed");
    eq(0, Zarno.ZRVdelmipstarts(env, lp, at, at), "delmipstarts");
    eq(before, Zarno.ZRVgetnummipstarts(env, lp), "start deleted");
  }

  // Special ordered sets, network elements and the constraints whose owners
  // may not have landed (then their forwarded status).
  static void groupKinds() {
    long env = ZarnoTest.open();
    // max x0 + x1 + x2 subject to x0 + x1 + x2 <= 2, 0 <= x <= 1: 2 as an LP;
    // a type-1 set over the three columns allows one non-zero, so 1.
    int[] st = {-1};
    long lp = Zarno.ZRVcreateprob(env, st, "sos");
    eq(0, Zarno.ZRVcopylp(env, lp, 3, 1, -1, new double[] {1, 1, 1}, new double[] {2}, t("L"),
                          new int[] {0, 1, 2}, new int[] {1, 1, 1}, new int[] {0, 0, 0}, new double[] {1, 1, 1},
                          new double[] {0, 0, 0}, new double[] {1, 1, 1}, null), "copylp");
    eq(0, Zarno.ZRVaddsos(env, lp, 1, 3, t("1"), new int[] {0}, new int[] {0, 1, 2}, new double[] {1, 2, 3},
                          new String[] {"s1"}), "addsos");
    int[] mc = {0}, beg = {-1}, mem = new int[3], surplus = {0};
    byte[] types = new byte[1];
    double[] w = new double[3];
    eq(0, Zarno.ZRVgetsos(env, lp, mc, types, beg, mem, w, 3, surplus, 0, 0), "getsos");
    check(mc[0] == 3 && types[0] == '1' && mem[2] == 2 && w[2] == 3, "set read back");
    eq(0, Zarno.ZRVmipopt(env, lp), "mipopt with the set");
    double[] o = {0};
    eq(0, Zarno.ZRVgetobjval(env, lp, o), "objective");
    near(1, o[0], 1e-9, "the set allows one non-zero");
    eq(0, Zarno.ZRVdelsetsos(env, lp, new int[] {1}), "delete the set");
    eq(0, Zarno.ZRVmipopt(env, lp), "mipopt without it");
    eq(0, Zarno.ZRVgetobjval(env, lp, o), "objective");
    near(2, o[0], 1e-9, "without the set");
    // Indicator and quadratic constraints: read back where built, else the
    // forwarded 1811 (their owners add the behaviour).
    int rc = Zarno.ZRVaddindconstr(env, lp, 0, 0, 1, 0.5, 'L', new int[] {1}, new double[] {1}, "ind");
    check(rc == 0 || rc == 1811, "addindconstr forwarded: " + rc);
    System.out.println("indicator constraints " + (rc == 0 ? "built" : "not built yet (1811)"));
    if (rc == 0) {
      int[] ic = {-1}, comp = {-1}, nz = {0}, ind = new int[1];
      double[] r = {0}, v = new double[1];
      byte[] sense = new byte[1];
      eq(0, Zarno.ZRVgetindconstr(env, lp, ic, comp, nz, r, sense, ind, v, 1, surplus, 0), "getindconstr");
      check(ic[0] == 0 && nz[0] == 1 && r[0] == 0.5 && sense[0] == 'L' && ind[0] == 1, "indicator read back");
      // The extension form with type 1 adds the same constraint; its double
      // stands before the sense in Java, after it in the exported function.
      eq(0, Zarno.ZRVEaddindconstr(env, lp, 0, 0, 1, 0.5, 'L', new int[] {1}, new double[] {1}, 1, "ind2"),
         "ZRVEaddindconstr");
      r[0] = 0;
      sense[0] = 0;
      eq(0, Zarno.ZRVgetindconstr(env, lp, ic, comp, nz, r, sense, ind, v, 1, surplus, 1), "second indicator");
      check(r[0] == 0.5 && sense[0] == 'L' && ind[0] == 1 && v[0] == 1, "the same constraint read back");
    }
    rc = Zarno.ZRVaddqconstr(env, lp, 1, 1, 1.0, 'L', new int[] {2}, new double[] {1}, new int[] {0}, new int[] {0},
                             new double[] {1}, "q");
    check(rc == 0 || rc == 1811, "addqconstr forwarded: " + rc);
    System.out.println("quadratic constraints " + (rc == 0 ? "built" : "not built yet (1811)"));
    if (rc == 0) {
      int[] lc = {0}, qc = {0}, li = new int[1], qr = new int[1], qcol = new int[1], ls = {0}, qs = {0};
      double[] r = {0}, lv = new double[1], qv = new double[1];
      byte[] sense = new byte[1];
      eq(0, Zarno.ZRVgetqconstr(env, lp, lc, qc, r, sense, li, lv, 1, ls, qr, qcol, qv, 1, qs, 0), "getqconstr");
      check(lc[0] == 1 && qc[0] == 1 && r[0] == 1.0 && li[0] == 2 && qv[0] == 1, "quadratic constraint read back");
    }
    Zarno.ZRVfreeprob(env, new long[] {lp});
    // y = min(0.5, x) with 0 <= x <= 1: maximising y gives 0.5, and
    // y = max(0.25, x) minimised gives 0.25; both constants stand before
    // the begins in Java, after them in the exported function.
    for (int k = 0; k < 2; ++k) {
      boolean min = k == 0;
      lp = Zarno.ZRVcreateprob(env, st, "minmax");
      eq(0, Zarno.ZRVcopylp(env, lp, 2, 0, min ? -1 : 1, new double[] {1, 0}, null, null, new int[] {0, 0},
                            new int[] {0, 0}, null, null, new double[] {-10, 0}, new double[] {10, 1}, null),
         "copylp minmax");
      int[] ebeg = {0}, eind = {1};
      double[] eval = {1};
      rc = min ? Zarno.ZRVEaddminexpr(env, lp, 0, 1, 1, 0.5, ebeg, eind, eval, "y")
               : Zarno.ZRVEaddmaxexpr(env, lp, 0, 1, 1, 0.25, ebeg, eind, eval, "y");
      eq(0, rc, min ? "addminexpr" : "addmaxexpr");
      eq(0, Zarno.ZRVmipopt(env, lp), "mipopt minmax");
      eq(0, Zarno.ZRVgetobjval(env, lp, o), "objective");
      near(min ? 0.5 : 0.25, o[0], 1e-9, min ? "y = min(0.5, x) at its largest" : "y = max(0.25, x) at its least");
      Zarno.ZRVfreeprob(env, new long[] {lp});
    }
    // Min-cost flow by hand: one unit from node 0 to node 2, over 0-1-2 at
    // cost 1 + 2 or directly at 4: the path, cost 3.
    long net = Zarno.ZRVNETcreateprob(env, st, "flow");
    eq(0, Zarno.ZRVNETaddnodes(env, net, 3, new double[] {1, 0, -1}, new String[] {"s", "m", "t"}), "addnodes");
    eq(0, Zarno.ZRVNETaddarcs(env, net, 3, new int[] {0, 1, 0}, new int[] {1, 2, 2}, new double[] {0, 0, 0},
                              new double[] {5, 5, 5}, new double[] {1, 2, 4}, null), "addarcs");
    eq(0, Zarno.ZRVNETprimopt(env, net), "NETprimopt");
    int[] stat = {0};
    double[] obj = {0}, flow = new double[3];
    eq(0, Zarno.ZRVNETsolution(env, net, stat, obj, flow, null, null, null), "NETsolution");
    near(3, obj[0], 1e-9, "min-cost flow");
    check(flow[0] == 1 && flow[1] == 1 && flow[2] == 0, "flow on the path: " + java.util.Arrays.toString(flow));
    Zarno.ZRVNETfreeprob(env, new long[] {net});
    ZarnoTest.close(env);
  }

  // Basis access on afiro after the primal simplex, and the ray of an
  // unbounded LP.
  static void groupBasis() {
    long env = ZarnoTest.open();
    long lp = read(env, bundled("netlib/afiro.mps.gz"));
    Model md = new Model(env, lp);
    // Before a solve the exported functions' own statuses come back.
    eq(1258, Zarno.ZRVbinvrow(env, lp, 0, new double[md.m]), "binvrow without a factorization");
    int[] none = {5};
    eq(1217, Zarno.ZRVgetijrow(env, lp, -1, 0, none), "getijrow without a solution");
    eq(-1, none[0], "position written back after the error");
    eq(0, Zarno.ZRVprimopt(env, lp), "primopt");
    int[] head = new int[md.m];
    double[] xb = new double[md.m];
    eq(0, Zarno.ZRVgetbhead(env, lp, head, xb), "getbhead");
    double[] row = new double[md.m];
    double worst = 0;
    for (int i = 0; i < md.m; ++i) {
      eq(0, Zarno.ZRVbinvrow(env, lp, i, row), "binvrow");
      for (int k = 0; k < md.m; ++k) {
        int j = head[k];
        if (j < 0) continue;
        double d = 0;
        for (int p = md.beg[j]; p < md.end(j); ++p) d += row[md.ind[p]] * md.val[p];
        worst = Math.max(worst, Math.abs(d - (i == k ? 1 : 0)));
      }
    }
    check(worst < 1e-9, "binvrow times the basic columns gives unit rows, off by " + worst);
    int checked = 0;
    for (int j = 0; j < md.n; ++j) {
      double[] a = new double[md.m], b = new double[md.m];
      for (int p = md.beg[j]; p < md.end(j); ++p) a[md.ind[p]] = md.val[p];
      eq(0, Zarno.ZRVftran(env, lp, a), "ftran");
      eq(0, Zarno.ZRVbinvacol(env, lp, j, b), "binvacol");
      double[] bs = new double[md.m];
      eq(0, Zarno.ZRVSbinvacol(env, lp, j, bs), "S binvacol");
      check(java.util.Arrays.equals(b, bs), "plain and S binvacol agree on column " + j);
      for (int i = 0; i < md.m; ++i) worst = Math.max(worst, Math.abs(a[i] - b[i]));
      int[] pos = {-2};
      int rc = Zarno.ZRVgetijrow(env, lp, -1, j, pos);
      int k = -1;
      for (int q = 0; q < md.m; ++q) if (head[q] == j) k = q;
      eq(k, pos[0], "getijrow of column " + j);
      check(k >= 0 ? rc == 0 : rc != 0, "getijrow status of column " + j + ": " + rc);
      ++checked;
    }
    check(worst < 1e-9 && checked == md.n, "binvacol equals ftran of the column, off by " + worst);
    int[] res = {0};
    eq(0, Zarno.ZRVcheckpfeas(env, lp, res), "checkpfeas");
    eq(2100000000, res[0], "the optimal basis is primal feasible");
    eq(0, Zarno.ZRVcheckdfeas(env, lp, res), "checkdfeas");
    eq(2100000000, res[0], "and dual feasible");
    Zarno.ZRVfreeprob(env, new long[] {lp});
    // max x0 + x1 subject to x0 - x1 <= 1, x >= 0: unbounded along any d
    // with d0 <= d1, d >= 0 and d0 + d1 > 0.
    int[] st = {-1};
    lp = Zarno.ZRVcreateprob(env, st, "unbounded");
    eq(0, Zarno.ZRVcopylp(env, lp, 2, 1, -1, new double[] {1, 1}, new double[] {1}, t("L"), new int[] {0, 1},
                          new int[] {1, 1}, new int[] {0, 0}, new double[] {1, -1}, new double[] {0, 0},
                          new double[] {1e20, 1e20}, null), "copylp");
    eq(0, Zarno.ZRVsetintparam(env, ZRV_PARAM_PREIND, 0), "presolve off");
    eq(0, Zarno.ZRVprimopt(env, lp), "primopt unbounded");
    eq(2, Zarno.ZRVgetstat(env, lp), "unbounded status");
    double[] d = new double[2];
    eq(0, Zarno.ZRVgetray(env, lp, d), "getray");
    check(d[0] - d[1] <= 1e-9 && d[0] >= -1e-9 && d[1] >= -1e-9 && d[0] + d[1] > 1e-9,
          "the ray is a direction of unboundedness: " + d[0] + ", " + d[1]);
    Zarno.ZRVfreeprob(env, new long[] {lp});
    ZarnoTest.close(env);
  }

  // Presolve maps on afiro: crushing and uncrushing primal and dual vectors,
  // the objective and slacks from x.
  static void groupPresolve() {
    long env = ZarnoTest.open();
    long lp = read(env, bundled("netlib/afiro.mps.gz"));
    Model md = new Model(env, lp);
    eq(0, Zarno.ZRVlpopt(env, lp), "lpopt");
    double[] x = new double[md.n], pi = new double[md.m];
    eq(0, Zarno.ZRVgetx(env, lp, x, 0, md.n - 1), "getx");
    eq(0, Zarno.ZRVgetpi(env, lp, pi, 0, md.m - 1), "getpi");
    double[] slack = new double[md.m], ax = md.activity(x);
    eq(0, Zarno.ZRVslackfromx(env, lp, x, slack), "slackfromx");
    double worst = 0;
    for (int i = 0; i < md.m; ++i) worst = Math.max(worst, Math.abs(slack[i] - (md.rhs[i] - ax[i])));
    check(worst < 1e-9, "slacks from x are b - Ax, off by " + worst);
    near(md.objective(x), Zarno.ZRVEobjfromx(lp, x), 1e-12, "objfromx is c'x");
    near(0, Zarno.ZRVEobjfromx(lp, null), 0, "objfromx of a null x is the exported 0.0");
    eq(0, Zarno.ZRVpresolve(env, lp, 1), "presolve");
    int pn = presolvedSize(env, lp, false), pm = presolvedSize(env, lp, true);
    int[] prestat = {-1}, cstat = new int[md.n], rstat = new int[md.m];
    eq(0, Zarno.ZRVgetprestat(env, lp, prestat, cstat, rstat, null, null), "getprestat");
    eq(1, prestat[0], "a presolved problem");
    double[] px = new double[pn], back = new double[md.n];
    eq(0, Zarno.ZRVcrushx(env, lp, x, px), "crushx");
    eq(0, Zarno.ZRVuncrushx(env, lp, back, px), "uncrushx");
    double[] spx = new double[pn], sback = new double[md.n];
    eq(0, Zarno.ZRVScrushx(env, lp, x, spx), "S crushx");
    eq(0, Zarno.ZRVSuncrushx(env, lp, sback, spx), "S uncrushx");
    check(java.util.Arrays.equals(px, spx) && java.util.Arrays.equals(back, sback), "plain and S maps agree");
    int kept = 0;
    worst = 0;
    for (int j = 0; j < md.n; ++j)
      if (cstat[j] >= 0) {
        ++kept;
        worst = Math.max(worst, Math.abs(back[j] - x[j]));
        near(x[j], px[cstat[j]], 1e-9, "crushed value of column " + j);
      }
    check(kept == pn && worst < 1e-9, "uncrushx gives x back on the kept columns (" + kept + "), off by " + worst);
    double[] ppi = new double[pm], piBack = new double[md.m];
    eq(0, Zarno.ZRVcrushpi(env, lp, pi, ppi), "crushpi");
    eq(0, Zarno.ZRVuncrushpi(env, lp, piBack, ppi), "uncrushpi");
    worst = 0;
    for (int i = 0; i < md.m; ++i)
      if (rstat[i] >= 0) worst = Math.max(worst, Math.abs(piBack[i] - pi[i]));
    check(worst < 1e-9, "uncrushpi gives pi back on the kept rows, off by " + worst);
    Zarno.ZRVfreeprob(env, new long[] {lp});
    ZarnoTest.close(env);
  }

  // Sensitivity of the small LP (max 3x + 2y, x + y <= 4, x + 3y <= 7,
  // 0 <= x <= 3), by hand: y and the slack of mix are basic, x at its upper
  // bound. The cost of x may fall to 2 (its reduced cost is 1); y's cost
  // keeps the basis in [0, 3]. The rhs of cap keeps it in [3, 13/3], that of
  // mix in [6, inf). The upper bound of x keeps it in [2.5, 4].
  static void groupSensitivity() {
    long env = ZarnoTest.open();
    long lp = ZarnoTest.smallLp(env, "sens");
    eq(0, Zarno.ZRVlpopt(env, lp), "lpopt");
    double[] lo = new double[2], hi = new double[2];
    eq(0, Zarno.ZRVobjsa(env, lp, 0, 1, lo, hi), "objsa");
    near(2, lo[0], 1e-9, "cost of x down to");
    check(hi[0] >= 1e20, "cost of x up without limit: " + hi[0]);
    near(0, lo[1], 1e-9, "cost of y down to");
    near(3, hi[1], 1e-9, "cost of y up to");
    double[] slo = new double[2], shi = new double[2];
    eq(0, Zarno.ZRVSobjsa(env, lp, 0, 1, slo, shi), "S objsa");
    check(java.util.Arrays.equals(lo, slo) && java.util.Arrays.equals(hi, shi), "plain and S objsa agree");
    eq(0, Zarno.ZRVrhssa(env, lp, 0, 1, lo, hi), "rhssa");
    near(3, lo[0], 1e-9, "rhs of cap down to");
    near(13.0 / 3, hi[0], 1e-9, "rhs of cap up to");
    near(6, lo[1], 1e-9, "rhs of mix down to");
    check(hi[1] >= 1e20, "rhs of mix up without limit: " + hi[1]);
    double[] llo = new double[1], lhi = new double[1], ulo = new double[1], uhi = new double[1];
    eq(0, Zarno.ZRVboundsa(env, lp, 0, 0, llo, lhi, ulo, uhi), "boundsa");
    near(2.5, ulo[0], 1e-9, "upper bound of x down to");
    near(4, uhi[0], 1e-9, "upper bound of x up to");
    eq(1200, Zarno.ZRVobjsa(env, lp, 0, 2, new double[3], new double[3]), "range past the columns");
    Zarno.ZRVfreeprob(env, new long[] {lp});
    ZarnoTest.close(env);
  }

  // The statistics of afiro against the matrix counted in Java; a
  // zero-length output among the 82 gives 1207 and writes nothing.
  static void groupProbstats() throws Exception {
    long env = ZarnoTest.open();
    long lp = read(env, bundled("netlib/afiro.mps.gz"));
    Model md = new Model(env, lp);
    java.lang.reflect.Method m = null;
    for (java.lang.reflect.Method c : Zarno.class.getMethods())
      if (c.getName().equals("ZRVEgetprobstats")) m = c;
    Class<?>[] kinds = m.getParameterTypes();
    eq(84, kinds.length, "two handles and 82 outputs");
    Object[] args = new Object[kinds.length];
    args[0] = env;
    args[1] = lp;
    for (int k = 2; k < kinds.length; ++k)
      args[k] = kinds[k] == int[].class ? (Object) new int[] {-7} : (Object) new double[] {-7};
    Object[] shortArgs = args.clone();
    shortArgs[2 + 40] = kinds[2 + 40] == int[].class ? (Object) new int[0] : (Object) new double[0];
    eq(1207, (Integer) m.invoke(null, shortArgs), "a zero-length output");
    check(((int[]) args[2])[0] == -7, "nothing written by the refused call");
    eq(0, (Integer) m.invoke(null, args), "getprobstats");
    int objnz = 0, rhsnz = 0, e = 0, g = 0, l = 0;
    double amax = 0, amin = Double.MAX_VALUE, cmax = 0, cmin = Double.MAX_VALUE;
    for (int j = 0; j < md.n; ++j)
      if (md.obj[j] != 0) {
        ++objnz;
        cmax = Math.max(cmax, Math.abs(md.obj[j]));
        cmin = Math.min(cmin, Math.abs(md.obj[j]));
      }
    for (int i = 0; i < md.m; ++i) {
      rhsnz += md.rhs[i] != 0 ? 1 : 0;
      e += md.sense[i] == 'E' ? 1 : 0;
      g += md.sense[i] == 'G' ? 1 : 0;
      l += md.sense[i] == 'L' ? 1 : 0;
    }
    for (double v : md.val) {
      amax = Math.max(amax, Math.abs(v));
      amin = Math.min(amin, Math.abs(v));
    }
    int[] want = {md.m, md.n, objnz, rhsnz, md.val.length, e, g, l};
    for (int k = 0; k < want.length; ++k) eq(want[k], ((int[]) args[2 + k])[0], "statistic " + (k + 1));
    near(amax, ((double[]) args[2 + 33])[0], 1e-12, "largest matrix magnitude");
    near(amin, ((double[]) args[2 + 34])[0], 1e-12, "smallest matrix magnitude");
    near(cmin, ((double[]) args[2 + 39])[0], 1e-12, "smallest objective magnitude");
    near(cmax, ((double[]) args[2 + 40])[0], 1e-12, "largest objective magnitude");
    Zarno.ZRVfreeprob(env, new long[] {lp});
    ZarnoTest.close(env);
  }

  // Tuning over files named by byte[] texts without their zero bytes: each
  // copy gets one, so the files are found and tuned.
  static void groupTuning() {
    long env = ZarnoTest.open();
    long lp = pathLp(env);
    String f1 = ZarnoTest.tmp + "/tune_a_" + ProcessHandle.current().pid() + ".lp";
    String f2 = ZarnoTest.tmp + "/tune_b_" + ProcessHandle.current().pid() + ".lp";
    eq(0, Zarno.ZRVwriteprob(env, lp, t(f1), null), "write the first model");
    eq(0, Zarno.ZRVwriteprob(env, lp, t(f2), null), "write the second model");
    byte[][] names = {f1.getBytes(java.nio.charset.StandardCharsets.UTF_8),
                      f2.getBytes(java.nio.charset.StandardCharsets.UTF_8)};
    byte[] before = names[0].clone();
    int[] tunestat = {-1};
    eq(0, Zarno.ZRVtuneparamprobset(env, 2, names, null, 0, null, null, 0, null, null, 0, null, null, tunestat),
       "tuneparamprobset over unterminated names");
    check(tunestat[0] >= 0, "tuning status written: " + tunestat[0]);
    check(java.util.Arrays.equals(before, names[0]), "the names come back as they were");
    eq(0, Zarno.ZRVtuneparam(env, lp, 0, null, null, 0, null, null, 0, null, null, tunestat), "tuneparam");
    eq(1207, Zarno.ZRVtuneparam(env, lp, 1, new int[1], new int[0], 0, null, null, 0, null, null, tunestat),
       "a value array shorter than its count");
    new java.io.File(f1).delete();
    new java.io.File(f2).delete();
    Zarno.ZRVfreeprob(env, new long[] {lp});
    ZarnoTest.close(env);
  }

  // The feasibility relaxation of the infeasible LP: any x0 + x1 in [1, 2]
  // violates the two rows by 1 in total, the least. An exception of a Java
  // callback during the relaxation's solves reaches the caller.
  static void groupFeasopt() {
    long env = ZarnoTest.open();
    long lp = infeasibleLp(env);
    double[] one = {1, 1};
    eq(0, Zarno.ZRVfeasopt(env, lp, one, null, null, null), "feasopt");
    double[] x = new double[2];
    eq(0, Zarno.ZRVgetx(env, lp, x, 0, 1), "relaxed x");
    double[] ax = {x[0] + x[1]};
    near(1, Math.max(0, 2 - ax[0]) + Math.max(0, ax[0] - 1), 1e-9, "least violation of the rows");
    eq(0, Zarno.ZRVsetlpcallbackfunc(env, (Zarno.InfoCallback) (e, d, w, h) -> {
      throw new IllegalStateException("from the callback");
    }, null), "set throwing callback");
    boolean thrown = false;
    try {
      Zarno.ZRVfeasopt(env, lp, one, null, null, null);
    } catch (IllegalStateException e) {
      thrown = true;
    }
    check(thrown, "the callback's exception reaches the caller of feasopt");
    eq(0, Zarno.ZRVsetlpcallbackfunc(env, null, null), "clear lp callback");
    Zarno.ZRVfreeprob(env, new long[] {lp});
    ZarnoTest.close(env);
    // The relaxation of a MIP on four threads: a MIP callback's exception
    // reaches the caller, whichever thread called it.
    env = ZarnoTest.open();
    eq(0, Zarno.threadInit(env), "threadInit");
    eq(0, Zarno.ZRVsetintparam(env, 1067, 4), "four threads");
    lp = mipModel(env, "lseu");
    eq(0, Zarno.ZRVsetinfocallbackfunc(env, (e, d, w, h) -> {
      throw new IllegalStateException("info");
    }, null), "set throwing info callback");
    int m = Zarno.ZRVgetnumrows(env, lp);
    double[] rows = new double[m];
    java.util.Arrays.fill(rows, 1);
    thrown = false;
    try {
      Zarno.ZRVfeasopt(env, lp, rows, null, null, null);
    } catch (IllegalStateException e) {
      thrown = true;
    }
    check(thrown, "a MIP callback's exception reaches the caller of feasopt");
    eq(0, Zarno.ZRVsetinfocallbackfunc(env, null, null), "clear info callback");
    Zarno.ZRVfreeprob(env, new long[] {lp});
    ZarnoTest.close(env);
  }

  static int presolvedSize(long env, long lp, boolean rows) {
    long[] red = {0};
    eq(0, Zarno.ZRVgetredlp(env, lp, red), "getredlp");
    check(red[0] != 0, "a presolved problem exists");
    int n = rows ? Zarno.ZRVgetnumrows(env, red[0]) : Zarno.ZRVgetnumcols(env, red[0]);
    check(n > 1, "presolve keeps more than one " + (rows ? "row" : "column") + ": " + n);
    return n;
  }

  public static void main(String[] a) throws Exception {
    String g = a.length > 0 ? a[0] : "lengths";
    switch (g) {
      case "lengths": groupLengths(); break;
      case "pool": groupPool(); break;
      case "kinds": groupKinds(); break;
      case "basis": groupBasis(); break;
      case "presolve": groupPresolve(); break;
      case "sensitivity": groupSensitivity(); break;
      case "probstats": groupProbstats(); break;
      case "tuning": groupTuning(); break;
      case "feasopt": groupFeasopt(); break;
      default: System.out.println("unknown group " + g); System.exit(2);
    }
    System.out.println(ZarnoTest.failures == 0 ? "PASSED " + g : ZarnoTest.failures + " FAILED in " + g);
    System.exit(ZarnoTest.failures == 0 ? 0 : 1);
  }
}
