// Decoding a typical SNMPv2c trap (linkDown with its three bindings after sysUpTime.0
// and snmpTrapOID.0, as net-snmp's snmptrap sends it) with nvx and with net-snmp's
// own parser, on the same bytes in one program: the community and version with
// snmp_comstr_parse, then the PDU with snmp_pdu_parse and its release, against
// NVX_SnmpDecode and NVX_SnmpRelease. Both read every binding. Prints how many
// times as many messages a second nvx decodes.
#include <benchmark/benchmark.h>

// net-snmp's configuration comes before its other headers.
#include <net-snmp/net-snmp-config.h>

#include <net-snmp/library/snmp_impl.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdio>
#include <vector>

#include "nvx.h"
#include "ratio_reporter.h"

namespace {

// 140 bytes captured from: snmptrap -v2c -c public HOST 123456 1.3.6.1.6.3.1.1.5.3
//   1.3.6.1.2.1.2.2.1.1.7 i 7 1.3.6.1.2.1.2.2.1.2.7 s GigabitEthernet0/7
//   1.3.6.1.2.1.2.2.1.8.7 i 2
const char kTrapHex[] =
    "30818902010104067075626c6963a77c0204345aa282020100020100306e300f06082b0601020101030043"
    "0301e2403017060a2b06010603010104010006092b0601060301010503300f060a2b060102010202010107"
    "0201073020060a2b06010201020201020704124769676162697445746865726e6574302f37300f060a2b06"
    "0102010202010807020102";

std::vector<u_char> TrapBytes() {
    std::vector<u_char> bytes;
    for (const char* p = kTrapHex; p[0] && p[1]; p += 2) {
        unsigned b = 0;
        std::sscanf(p, "%2x", &b);
        bytes.push_back(static_cast<u_char>(b));
    }
    return bytes;
}

const std::vector<u_char> kTrap = TrapBytes();

void NvxDecode(benchmark::State& state) {
    for (auto _ : state) {
        NVX_SnmpMessage* m = nullptr;
        if (NVX_SnmpDecode(kTrap.data(), static_cast<int>(kTrap.size()), &m) != NVX_SNMP_OK) {
            state.SkipWithError("nvx did not decode the trap");
            break;
        }
        benchmark::DoNotOptimize(m->bindings[m->binding_count - 1].value.integer);
        NVX_SnmpRelease(m);
    }
}
BENCHMARK(NvxDecode);

void NetSnmpParse(benchmark::State& state) {
    std::vector<u_char> data = kTrap;  // net-snmp's calls take the bytes unconst
    for (auto _ : state) {
        u_char community[256];
        size_t community_length = sizeof community, length = data.size();
        long version = 0;
        u_char* pdu_bytes =
            snmp_comstr_parse(data.data(), &length, community, &community_length, &version);
        netsnmp_pdu* pdu = static_cast<netsnmp_pdu*>(calloc(1, sizeof(netsnmp_pdu)));
        pdu->version = version;
        if (!pdu_bytes || snmp_pdu_parse(pdu, pdu_bytes, &length) != 0 || !pdu->variables) {
            snmp_free_pdu(pdu);
            state.SkipWithError("net-snmp did not parse the trap");
            break;
        }
        netsnmp_variable_list* last = pdu->variables;
        while (last->next_variable) last = last->next_variable;
        benchmark::DoNotOptimize(*last->val.integer);
        snmp_free_pdu(pdu);
    }
}
BENCHMARK(NetSnmpParse);

}  // namespace

int main(int argc, char** argv) {
    // net-snmp reads no configuration or MIB for this: its parser needs neither.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    return nvx::bench::RunAndPrintRatios(
        argc, argv, benchmark::ConsoleReporter::OO_Defaults,
        [](const nvx::bench::RatioReporter& r) {
            if (auto ratio = r.Ratio("NetSnmpParse", "NvxDecode")) {
                std::printf(
                    "ratio nvx decodes / net-snmp parses, per second: %.2f "
                    "(target >= 2.00)\n",
                    *ratio);
            }
        });
}
