// streams/: buffered streams over a connected socket (the NVXS_ functions). A
// context (stream_context.cpp) holds a read and a write stream of one record type
// (stream_record.h) and a parameter list (param_list.h); reading (stream_read.h),
// writing (stream_write.h) and their waits (stream_wait.h); the formatting engine
// behind NVXS_fprintf (stream_format.h, format_*.h).
//
// Includes and calls: frame/, ipxudp/, traps/, sockets/, addressing/ (not probes/ or
// sharedport/, which share its floor). Tests: tests/streams/.
#pragma once
