#pragma once
// Named presets: settings written when -p is read. Their size rule, applied by
// the geometry planning of every pass, is in convert/preset_size_rule.h.

struct convert_job;

// Applies the named preset's settings (the -p handler). "info" lists the presets
// and ends with status 1; an unknown name prints "\nUnknown preset.\n\n", lists
// them and ends with status 1.
void apply_preset(convert_job &job, const char *name);

void print_presets();
