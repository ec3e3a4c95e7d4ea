#pragma once
// Named presets: settings written when -p is read. Their size rule, applied by
// the geometry planning of every pass, is in convert/preset_size_rule.h.

#include <cstdio>

struct conversion_options;

// Applies the named preset's settings (the -p handler). "info" lists the presets
// and ends with status 1; an unknown name prints "\nUnknown preset.\n\n", lists
// them and ends with status 1 (a fatal error when there is a front-end stream).
void apply_preset(conversion_options &options, const char *name, FILE *frontend);

// The preset list: text on standard output, or one JSON object on the
// front-end stream when there is one.
void print_presets(FILE *frontend);
