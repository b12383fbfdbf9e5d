/*
 * Sorts a slice's end status through two switch tables that share no code; one listed in neither,
 * such as 127, gives 0 from both.
 */
#include "distmip/slice_status.h"

int distmip_slice_finished(int status) {
  switch (status) {
    case 0: case 101: case 102: case 103: case 109: case 110: case 115: case 116: case 117: case 118: case 119:
    case 129: case 130:
      return 1;
    default:
      return 0;
  }
}

int distmip_slice_interrupted(int status) {
  switch (status) {
    case 104: case 105: case 106: case 107: case 108: case 111: case 112: case 113: case 114: case 128: case 131:
    case 132:
      return 1;
    default:
      return 0;
  }
}
