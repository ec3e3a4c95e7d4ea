/*
 * Calls map_large_blocks_alone before brindlecaster_main, whose result becomes the exit status.
 */
#include "common/memory_tuning.h"
#include "run/run.h"

int main(int argc, char **argv) {
  map_large_blocks_alone();
  return brindlecaster_main(argc, argv);
}
