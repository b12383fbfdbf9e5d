// A transport library for the loader's tests: its entry opens nothing and
// answers a fixed handle, so a test can tell it was the one called.
extern "C" void *ZRVopenZARNOremote(const char *, int, const char **, int *status) {
  if (status) *status = 0;
  static int handle;
  return &handle;
}
