// traps/: the SNMP notifications that reach a trap receiver, decoded strictly (the
// NVX_Snmp* functions of nvx.h): the encoding rules (ber.h), the decoder and its one
// allocation (decode.cpp, decoded.h), the community check, the response to an
// inform, and the texts of its results. It reads bytes and touches no socket.
//
// Includes and calls: frame/ only. Tests: tests/traps/; fuzzed by fuzz/targets/.
#pragma once
