/* Example Java host of the ZARNO library, the Java side of zarno_example:
   opens an environment; without a model it prints the version; with a model
   file named on the command line it reads it, solves it (the MIP optimizer
   when it has integer variables, else the LP optimizer), prints the solution
   status, the objective value, the first column values with their names, the
   iteration count and closes.

     java -Djava.library.path=LIBDIR -cp zarno.jar:. ZarnoExample [MODEL_FILE] */
import veka.zarno.Zarno;

public class ZarnoExample {
  public static void main(String[] args) {
    int[] status = {0};
    long env = Zarno.ZRVopenZARNO(status);
    if (env == 0) {
      System.err.println("could not open an environment, status " + status[0]);
      System.exit(1);
    }
    System.out.println("ZARNO " + Zarno.string(Zarno.ZRVversion(env)));
    int rc = 0;
    if (args.length > 0) rc = solve(env, args[0]);
    long[] envp = {env};
    int closed = Zarno.ZRVcloseZARNO(envp);
    System.exit(rc != 0 ? rc : closed);
  }

  static int solve(long env, String file) {
    int[] status = {0};
    long lp = Zarno.ZRVcreateprob(env, status, file);
    if (lp == 0) return status[0];
    int rc = Zarno.ZRVreadcopyprob(env, lp, Zarno.text(file), null);
    if (rc != 0) return rc;
    int rows = Zarno.ZRVgetnumrows(env, lp), cols = Zarno.ZRVgetnumcols(env, lp);
    boolean mip = Zarno.ZRVgetnumint(env, lp) + Zarno.ZRVgetnumbin(env, lp) > 0;
    System.out.println(file + ": " + rows + " rows, " + cols + " columns" + (mip ? ", integer" : ""));
    rc = mip ? Zarno.ZRVmipopt(env, lp) : Zarno.ZRVlpopt(env, lp);
    if (rc != 0) return rc;
    System.out.println("solution status " + Zarno.ZRVgetstat(env, lp));
    double[] obj = {0};
    if (Zarno.ZRVgetobjval(env, lp, obj) != 0) {
      System.out.println("no objective value");
      return 0;
    }
    System.out.println("objective " + obj[0]);
    int shown = Math.min(cols, 5);
    if (shown > 0) {
      double[] x = new double[shown];
      String[] names = Zarno.ZRVgetcolname(env, lp, 0, shown - 1, status);
      if (Zarno.ZRVgetx(env, lp, x, 0, shown - 1) == 0) {
        for (int j = 0; j < shown; ++j)
          System.out.println("  " + (names != null ? names[j] : "x" + j) + " = " + x[j]);
      }
    }
    System.out.println((mip ? "nodes " + Zarno.ZRVSgetnodecnt(env, lp) : "iterations " + Zarno.ZRVSgetitcnt(env, lp)));
    long[] lpp = {lp};
    return Zarno.ZRVfreeprob(env, lpp);
  }
}
