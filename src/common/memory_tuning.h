#pragma once
// How the process's heap hands memory back: set once, at the program's start,
// before any thread runs.

// Blocks of LARGE_BLOCK_BYTES and more (decoded and working pictures, encoder
// tables, the encoded packets of a segment) are mapped on their own and given
// back to the system when freed. glibc would otherwise raise that threshold to
// the size of each large block freed, so that later ones come from the
// per-thread heaps, where memory freed stays with the process: with many
// segment workers (each thread with a heap of its own) the peak grew by about
// a tenth at 1080p and with the length of the input.
inline constexpr int LARGE_BLOCK_BYTES = 512 * 1024;
void map_large_blocks_alone();
