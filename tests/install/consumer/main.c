/*
 * Opens and closes one environment, exiting with 0 if both succeed.
 */
#include <zarno.h>
int main(void) { int status = 0; ZRVENVptr env = ZRVopenZARNO(&status);
  return env == NULL || status != 0 || ZRVcloseZARNO(&env) != 0; }
