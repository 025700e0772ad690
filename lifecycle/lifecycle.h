// lifecycle/: the top floor. Start-up and clean-up with their one count
// (lifecycle.cpp: NVX_startup, NVX_cleanup and the raw pair), which families the host
// can open (protocol_probe.h), and the version query (version.cpp). The only floor
// that changes the library-wide state of frame/library.h.
//
// Includes and calls: every floor below. Tests: tests/lifecycle/.
#pragma once
