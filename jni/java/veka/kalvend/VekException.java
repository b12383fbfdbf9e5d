package veka.kalvend;

/** A failure inside a native of the bridge itself ("exception for ZARNO error code N"). */
public class VekException extends RuntimeException {
  private static final long serialVersionUID = 1L;

  public VekException(String message) {
    super(message);
  }

  /** The error code carried by the message, or 0 when it carries none. */
  public int code() {
    String m = getMessage();
    if (m == null) return 0;
    int i = m.lastIndexOf(' ');
    try {
      return Integer.parseInt(m.substring(i + 1));
    } catch (NumberFormatException e) {
      return 0;
    }
  }
}
