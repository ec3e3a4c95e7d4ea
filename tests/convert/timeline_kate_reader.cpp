// The Kate reader of the subtitle tests, built into this program too: the
// timeline tests read subtitle events back with libkate's own decoder.
#include "../subtitles/kate_track.cpp"
