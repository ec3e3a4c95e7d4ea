#pragma once
// Chapters as Ogg comments, the convention players and the media library read
// in Vorbis, Theora and Opus comment headers: CHAPTER001=00:00:00.000 (the
// start) and CHAPTER001NAME=title, numbered from 1 in the order given
// (input_chapters and chapters_in_output give time order).

#include <span>
#include <string>
#include <vector>

#include "metadata/chapters.h"

struct comment_field {
  std::string name;
  std::string value;
};

// The start as HH:MM:SS.mmm, rounded to the millisecond; hours take more
// digits past 99, times below 0 are 0.
std::string chapter_timestamp(double seconds);

// "CHAPTER" and the number in three digits ("CHAPTER001"); numbers past 999
// take the digits they need ("CHAPTER1000").
std::string chapter_comment_name(size_t number);

// The comments of the chapters in their order: each chapter's start, and its
// title when it has one. Chapter ends have no comment: a reader takes each
// chapter to end where the next starts.
std::vector<comment_field> chapter_comments(std::span<const chapter> chapters);
