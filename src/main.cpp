#include "run/run.h"

int main(int argc, char **argv) { return brindlecaster_main(argc, argv); }
