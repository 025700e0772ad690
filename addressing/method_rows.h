// The rows of the method table, in table order: NVX_METHOD_ROW(name, family, type,
// protocol, port) each, the numbers as callers of the interface see them (family kIp
// or kIpx, type kStream, kDgram, kRaw or kSeqPacket; the port in host byte order,
// the IPX socket number for kIpx). The includer defines NVX_METHOD_ROW: the table
// itself (addressing/method_table.cpp) and the nvx tool, which lists the names.
// clang-format off
NVX_METHOD_ROW("http", kIp, kStream, 0, 80)
NVX_METHOD_ROW("arp", kIp, kRaw, 0, 0)  // raw with protocol 0, as it always was
NVX_METHOD_ROW("comcheck", kIpx, kDgram, 1000, 0x8008)
NVX_METHOD_ROW("diag", kIpx, kDgram, 1000, 0x456)
NVX_METHOD_ROW("dns", kIp, kDgram, 0, 53)
NVX_METHOD_ROW("ftp", kIp, kStream, 0, 21)
NVX_METHOD_ROW("ipx", kIpx, kDgram, 1000, 0)
NVX_METHOD_ROW("ipx0", kIpx, kDgram, 1000, 0)
NVX_METHOD_ROW("ipx1", kIpx, kDgram, 1001, 0)  // 1000 plus the IPX packet type
NVX_METHOD_ROW("ipx4", kIpx, kDgram, 1004, 0)
NVX_METHOD_ROW("raw", kIp, kRaw, 255, 0)
NVX_METHOD_ROW("icmp", kIp, kRaw, 1, 0)
NVX_METHOD_ROW("ping", kIp, kRaw, 1, 0)
NVX_METHOD_ROW("printspx", kIpx, kStream, 1256, 0)  // port from the device port
NVX_METHOD_ROW("printtcp", kIp, kStream, 0, 0)  // port from the device port
NVX_METHOD_ROW("proxy", kIp, kStream, 0, 8088)
NVX_METHOD_ROW("pserver", kIpx, kStream, 1256, 0x8060)
NVX_METHOD_ROW("rcfg", kIpx, kStream, 1256, 0)  // port from the device port
NVX_METHOD_ROW("diagconn", kIpx, kStream, 1256, 0)
NVX_METHOD_ROW("rip", kIpx, kDgram, 1001, 0x453)
NVX_METHOD_ROW("smtp", kIp, kStream, 0, 25)
NVX_METHOD_ROW("snmpipx", kIpx, kDgram, 1004, 0x900F)
NVX_METHOD_ROW("snmpudp", kIp, kDgram, 0, 161)
NVX_METHOD_ROW("slp", kIp, kDgram, 17, 427)  // names UDP explicitly, unlike its neighbours
NVX_METHOD_ROW("spxstream", kIpx, kStream, 1256, 0)
NVX_METHOD_ROW("spxpacket", kIpx, kSeqPacket, 1256, 0)
NVX_METHOD_ROW("spx2stream", kIpx, kStream, 1257, 0)
NVX_METHOD_ROW("spx2packet", kIpx, kSeqPacket, 1257, 0)
NVX_METHOD_ROW("sqry", kIpx, kDgram, 1000, 0x452)
NVX_METHOD_ROW("tcp", kIp, kStream, 0, 0)
NVX_METHOD_ROW("telnet", kIp, kStream, 0, 23)
NVX_METHOD_ROW("tftp", kIp, kDgram, 0, 69)
NVX_METHOD_ROW("udp", kIp, kDgram, 0, 0)
NVX_METHOD_ROW("bootps", kIp, kDgram, 0, 67)
NVX_METHOD_ROW("ppsudp", kIp, kDgram, 0, 55554)
NVX_METHOD_ROW("ppstcp", kIp, kStream, 0, 55554)
NVX_METHOD_ROW("scanspx", kIpx, kStream, 1256, 0)  // port from the device port
NVX_METHOD_ROW("scantcp", kIp, kStream, 0, 0)  // port from the device port
// clang-format on
