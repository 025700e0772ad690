#include "method_names.h"

namespace nvx::tool {

const char* const kMethodNames[] = {
    "http",     "arp",     "comcheck", "diag",      "dns",       "ftp",        "ipx",
    "ipx0",     "ipx1",    "ipx4",     "raw",       "icmp",      "ping",       "printspx",
    "printtcp", "proxy",   "pserver",  "rcfg",      "diagconn",  "rip",        "smtp",
    "snmpipx",  "snmpudp", "slp",      "spxstream", "spxpacket", "spx2stream", "spx2packet",
    "sqry",     "tcp",     "telnet",   "tftp",      "udp",       "bootps",     "ppsudp",
    "ppstcp",   "scanspx", "scantcp",
};
const size_t kMethodNameCount = sizeof kMethodNames / sizeof kMethodNames[0];

}  // namespace nvx::tool
