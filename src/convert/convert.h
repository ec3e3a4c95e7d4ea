#pragma once
// One encoding pass over an opened input.

struct convert_job;

void convert(convert_job &job);
