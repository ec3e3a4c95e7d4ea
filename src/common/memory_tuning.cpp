#include "common/memory_tuning.h"

#include <malloc.h>

// A fixed threshold (any value set) also keeps glibc from moving it. Under a
// sanitizer's allocator the call does nothing, which changes only the peak.
void map_large_blocks_alone() { mallopt(M_MMAP_THRESHOLD, LARGE_BLOCK_BYTES); }
