#pragma once
// The program's entry: start-up, option parsing, checks, naming, the passes and
// the end of the run. Returns the exit status.

int brindlecaster_main(int argc, char **argv);
