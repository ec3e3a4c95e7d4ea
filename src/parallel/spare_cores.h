#pragma once
// How many of the segment workers may decode on a thread of their own beside
// the cores the workers and the pass keep busy.

// Each worker keeps a core busy, and the pass one while it still plans; a
// decoding thread goes only to a core none of them uses, so that where every
// core has a worker (2 cores, say) nothing changes. Workers whose decoders
// have frame threads of their own (`decoder_threads` above 1) get none: those
// decode apart from the worker already, and a thread more only costs (a 10 s
// 640x360 clip, four workers with three decoder threads each: 4% slower, 4%
// more CPU).
int decoding_threads_allowed(int cores, int live_workers, bool pass_planning, int decoder_threads);
