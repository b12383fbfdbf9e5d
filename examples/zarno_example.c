/* Example host program of the ZARNO library. */
#include <stdio.h>

int main(int argc, char **argv) {
  (void)argc;
  (void)argv;
  printf("ZARNO example\n");
  return 0;
}
