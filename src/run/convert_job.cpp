#include "run/convert_job.h"

#include "subtitles/subtitles.h"

void convert_job_release(convert_job &job, encoding_pass pass) {
  job.colorspace_ctx.reset();
  job.scale_ctx.reset();
  // The analysis pass of a two-pass encode keeps the subtitle sources for the
  // pass that follows it. The record itself belongs to the entry point.
  if (pass != encoding_pass::analysis) free_subtitle_sources(job);
}
