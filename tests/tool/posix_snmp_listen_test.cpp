// nvx listen --snmp beside net-snmp's own receiver: the same traps, sent by net-snmp's
// snmptrap and snmpinform (and, for what those cannot send, as bytes from the test),
// reach nvx and snmptrapd -f -Lo -On on ports of their own, and every field both
// print agrees, type by type. Informs are answered (snmpinform succeeds) unless
// --no-ack; two listeners of one port both print every trap and answer an inform
// once; the community is never shown, in raw mode neither.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "posix_tool.h"
#include "posix_udp.h"
#include "support/files.h"
#include "support/net.h"
#include "traps/ber_build.h"

namespace nvx::test {
namespace {

namespace b = nvx::test::ber;

constexpr uint16_t kControlOffset = 10000;
constexpr const char* kSnmpTrap = "/usr/bin/snmptrap";
constexpr const char* kSnmpInform = "/usr/bin/snmpinform";
constexpr const char* kSnmpTrapd = "/usr/sbin/snmptrapd";
constexpr int kWaitMs = 10000;

bool ListenerReady(const Program& p) {
    return p.err().find("receiving what is sent to UDP port") != std::string::npos;
}

// nvx listen with these words before the port, ready to receive.
std::unique_ptr<Program> StartListener(std::vector<std::string> words, uint16_t port) {
    words.insert(words.begin(), "listen");
    words.push_back(std::to_string(port));
    auto p = std::make_unique<Program>(ToolSpec(words));
    EXPECT_TRUE(p->WaitFor([&](auto&, auto&) { return ListenerReady(*p); }, kWaitMs)) << p->err();
    return p;
}

// snmptrapd in the foreground, logging every trap to stdout with numeric OIDs, on
// a port of 127.0.0.1, its configuration and state in a folder of the test's.
class Trapd {
  public:
    Trapd(const TempDir& dir, uint16_t port) {
        WriteTextFile(dir.File("snmptrapd.conf"), "disableAuthorization yes\n");
        ProgramSpec spec =
            Command({kSnmpTrapd, "-f", "-Lo", "-On", "-C", "-c", dir.File("snmptrapd.conf"), "-m",
                     "", "udp:127.0.0.1:" + std::to_string(port)});
        spec.env = {"SNMP_PERSISTENT_DIR=" + dir.path().string(), "MIBS="};
        program_ = std::make_unique<Program>(spec);
        ready_ = program_->WaitFor(
            [](const std::string& out, auto&) {
                return out.find("NET-SNMP version") != std::string::npos;
            },
            kWaitMs);
    }
    bool ready() const { return ready_; }
    Program& program() { return *program_; }

  private:
    std::unique_ptr<Program> program_;
    bool ready_ = false;
};

bool Succeeds(const std::vector<std::string>& argv) {
    const ProgramResult r = RunProgram(Command(argv), kWaitMs);
    return r.exit_code == 0;
}

std::string To(uint16_t port) {
    return "127.0.0.1:" + std::to_string(port);
}

// Every "OID = TYPE: value" a line holds, by OID; values in the test hold neither
// a tab nor "; ".
std::map<std::string, std::string> Bindings(const std::string& line) {
    std::map<std::string, std::string> out;
    static const std::regex binding("(\\.[0-9.]+) = ([^\t;]*?) *(?=\t|; |$)");
    for (std::sregex_iterator it(line.begin(), line.end(), binding), end; it != end; ++it) {
        out[(*it)[1].str()] = (*it)[2].str();
    }
    return out;
}

// The line of out that holds needle, or "".
std::string LineWith(const std::string& out, const std::string& needle) {
    for (const std::string& line : Lines(out)) {
        if (line.find(needle) != std::string::npos) return line;
    }
    return "";
}

bool Shows(Program& p, const std::string& needle, int timeout_ms = kWaitMs) {
    return p.WaitFor(
        [&](const std::string& out, auto&) { return out.find(needle) != std::string::npos; },
        timeout_ms);
}

// What net-snmp prints for an Opaque float, from the bytes nvx shows.
std::string OpaqueAsTrapd(const std::string& nvx) {
    unsigned tag1, tag2, length, b0, b1, b2, b3;
    if (std::sscanf(nvx.c_str(), "Opaque: %x %x %x %x %x %x %x", &tag1, &tag2, &length, &b0, &b1,
                    &b2, &b3) != 7 ||
        tag1 != 0x9f || tag2 != 0x78 || length != 4)
        return nvx;
    const uint32_t bits = b0 << 24 | b1 << 16 | b2 << 8 | b3;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    char text[64];
    std::snprintf(text, sizeof text, "Opaque: Float: %f", static_cast<double>(f));
    return text;
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// One binding of each type: how snmptrap is told it, and how each receiver's form
// is brought to one for comparison (nvx's hex is lower case, net-snmp's upper; an
// Opaque float net-snmp also decodes).
struct TypeCase {
    const char* oid;
    const char* type;
    const char* value;
    std::function<std::string(const std::string&)> from_nvx;
    std::function<std::string(const std::string&)> from_trapd;
};

const auto kSame = [](const std::string& s) { return s; };

const std::vector<TypeCase> kTypes = {
    {".1.3.6.1.9.1", "i", "-2147483648", kSame, kSame},
    {".1.3.6.1.9.2", "s", "hello, world", kSame, kSame},
    {".1.3.6.1.9.3", "s", "quote \" and \\ backslash", kSame, kSame},
    {".1.3.6.1.9.4", "x", "00ff10c3", Upper, Upper},
    {".1.3.6.1.9.5", "o", ".1.3.6.1.4.1.4294967295.0", kSame, kSame},
    {".1.3.6.1.9.6", "a", "192.0.2.77", kSame, kSame},
    {".1.3.6.1.9.7", "c", "4294967295", kSame, kSame},
    {".1.3.6.1.9.8", "u", "123456", kSame, kSame},
    {".1.3.6.1.9.9", "t", "987654321", kSame, kSame},
    {".1.3.6.1.9.10", "C", "18446744073709551615", kSame, kSame},
    {".1.3.6.1.9.11", "n", "", kSame, kSame},
    {".1.3.6.1.9.12", "F", "1.5", OpaqueAsTrapd, kSame},
};

std::vector<std::string> TypeWords() {
    std::vector<std::string> words;
    for (const TypeCase& c : kTypes) words.insert(words.end(), {c.oid, c.type, c.value});
    return words;
}

// Both receivers running, nvx on a port shared through nvx, snmptrapd on another.
class SnmpPeers : public ::testing::Test {
  protected:
    void SetUp() override {
        NVX_REQUIRE_TOOL();
        port_ = FreePortPair(kDatagram, kControlOffset);
        trapd_port_ = FreePort(kDatagram);
        ASSERT_NE(port_, 0);
        ASSERT_NE(trapd_port_, 0);
        trapd_ = std::make_unique<Trapd>(dir_, trapd_port_);
        ASSERT_TRUE(trapd_->ready()) << trapd_->program().out() << trapd_->program().err();
        nvx_ = StartListener({"--snmp"}, port_);
    }
    // Sends the same notification to both: the words after the destination.
    void SendToBoth(const std::string& tool, const std::vector<std::string>& version,
                    const std::vector<std::string>& words) {
        for (uint16_t port : {port_, trapd_port_}) {
            std::vector<std::string> argv = {tool};
            argv.insert(argv.end(), version.begin(), version.end());
            argv.push_back(To(port));
            argv.insert(argv.end(), words.begin(), words.end());
            ASSERT_TRUE(Succeeds(argv)) << tool << " to port " << port;
        }
    }
    void CompareTypes(const std::string& nvx_line, const std::string& trapd_text) {
        const auto ours = Bindings(nvx_line), theirs = Bindings(trapd_text);
        for (const TypeCase& c : kTypes) {
            ASSERT_TRUE(ours.count(c.oid)) << c.oid << " missing from nvx: " << nvx_line;
            ASSERT_TRUE(theirs.count(c.oid)) << c.oid << " missing from snmptrapd: " << trapd_text;
            EXPECT_EQ(c.from_nvx(ours.at(c.oid)), c.from_trapd(theirs.at(c.oid)))
                << "type " << c.type << " (" << c.oid << ")";
        }
    }
    TempDir dir_;
    uint16_t port_ = 0, trapd_port_ = 0;
    std::unique_ptr<Trapd> trapd_;
    std::unique_ptr<Program> nvx_;
};

TEST_F(SnmpPeers, V2cTrapAndInformAgreeWithSnmptrapdTypeByType) {
    std::vector<std::string> words = {"987", ".1.3.6.1.4.1.8072.2.3.0.1"};
    const std::vector<std::string> types = TypeWords();
    words.insert(words.end(), types.begin(), types.end());
    SendToBoth(kSnmpTrap, {"-v2c", "-c", "public"}, words);
    ASSERT_TRUE(Shows(*nvx_, "v2c  trap  .1.3.6.1.4.1.8072.2.3.0.1")) << nvx_->out();
    ASSERT_TRUE(Shows(trapd_->program(), ".1.3.6.1.9.12 = ")) << trapd_->program().out();
    const std::string ours = LineWith(nvx_->out(), "v2c  trap");
    const std::string theirs = LineWith(trapd_->program().out(), ".1.3.6.1.9.12 = ");
    CompareTypes(ours, theirs);
    // The two header bindings are nvx's uptime and trap OID fields.
    const auto header = Bindings(theirs);
    EXPECT_NE(ours.find("uptime " + header.at(".1.3.6.1.2.1.1.3.0").substr(11)), std::string::npos)
        << ours;
    EXPECT_EQ(header.at(".1.3.6.1.6.3.1.1.4.1.0"), "OID: .1.3.6.1.4.1.8072.2.3.0.1");
    EXPECT_EQ(ours.find("public"), std::string::npos) << "the community shows: " << ours;

    // An inform: answered by both, so both snmpinform runs succeed.
    words[1] = ".1.3.6.1.4.1.8072.2.3.0.2";
    SendToBoth(kSnmpInform, {"-v2c", "-c", "public", "-r", "0", "-t", "3"}, words);
    ASSERT_TRUE(Shows(*nvx_, "v2c  inform  .1.3.6.1.4.1.8072.2.3.0.2")) << nvx_->out();
    ASSERT_TRUE(Shows(trapd_->program(), "OID: .1.3.6.1.4.1.8072.2.3.0.2"))
        << trapd_->program().out();
    CompareTypes(LineWith(nvx_->out(), "v2c  inform"),
                 LineWith(trapd_->program().out(), "OID: .1.3.6.1.4.1.8072.2.3.0.2"));

    nvx_->Signal(SIGINT);
    const ProgramResult r = nvx_->Finish(kWaitMs);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("received 2, decoded 2, malformed 0, dropped for community 0, "
                         "informs acknowledged 1"),
              std::string::npos)
        << r.err;
}

// The exceptions and an Opaque that is no float, which snmptrap cannot send: the same
// bytes from the test to both.
TEST_F(SnmpPeers, ExceptionsAndOpaqueBytesAgreeWithSnmptrapd) {
    const b::Bytes trap =
        b::V2(0xA7, "public", 4242,
              b::Cat({b::Bind(b::Oid({1, 3, 6, 1, 9, 20}), b::Tlv(0x80, "")),
                      b::Bind(b::Oid({1, 3, 6, 1, 9, 21}), b::Tlv(0x81, "")),
                      b::Bind(b::Oid({1, 3, 6, 1, 9, 22}), b::Tlv(0x82, "")),
                      b::Bind(b::Oid({1, 3, 6, 1, 9, 23}), b::Tlv(0x44, b::Raw({1, 2, 0xab})))}));
    Udp device;
    ASSERT_TRUE(device.SendTo(port_, trap));
    ASSERT_TRUE(device.SendTo(trapd_port_, trap));
    ASSERT_TRUE(Shows(*nvx_, "request 4242")) << nvx_->out();
    ASSERT_TRUE(Shows(trapd_->program(), ".1.3.6.1.9.23 = ")) << trapd_->program().out();
    const auto ours = Bindings(LineWith(nvx_->out(), "request 4242"));
    const auto theirs = Bindings(LineWith(trapd_->program().out(), ".1.3.6.1.9.23 = "));
    const std::map<std::string, std::pair<std::string, std::string>> expected = {
        {".1.3.6.1.9.20", {"noSuchObject", "No Such Object available on this agent at this OID"}},
        {".1.3.6.1.9.21", {"noSuchInstance", "No Such Instance currently exists at this OID"}},
        {".1.3.6.1.9.22",
         {"endOfMibView",
          "No more variables left in this MIB View (It is past the end of the "
          "MIB tree)"}},
        {".1.3.6.1.9.23", {"Opaque: 01 02 ab", "OPAQUE: 01 02 AB"}},
    };
    for (const auto& [oid, forms] : expected) {
        ASSERT_TRUE(ours.count(oid) && theirs.count(oid)) << oid;
        EXPECT_EQ(ours.at(oid), forms.first) << oid;
        EXPECT_EQ(Upper(theirs.at(oid)), Upper(forms.second)) << oid;
    }
}

TEST_F(SnmpPeers, V1TrapsAgreeWithSnmptrapdFieldByField) {
    const char* kGenericNames[] = {
        "Cold Start",        "Warm Start",         "Link Down", "Link Up", "Authentication Failure",
        "EGP Neighbor Loss", "Enterprise Specific"};
    struct V1Case {
        int generic, specific;
        unsigned uptime;
        const char* trap_oid;
    } cases[] = {
        {0, 0, 1234, ".1.3.6.1.6.3.1.1.5.1"},
        {3, 0, 9000000, ".1.3.6.1.6.3.1.1.5.4"},
        {6, 42, 4294967295u, ".1.3.6.1.4.1.8072.0.42"},
    };
    int n = 0;
    for (const V1Case& c : cases) {
        const std::string agent = "192.0.2." + std::to_string(10 + n++);
        std::vector<std::string> words = {".1.3.6.1.4.1.8072", agent, std::to_string(c.generic),
                                          std::to_string(c.specific), std::to_string(c.uptime)};
        const std::vector<std::string> types = TypeWords();
        words.insert(words.end(), types.begin(), types.end());
        SendToBoth(kSnmpTrap, {"-v1", "-c", "public"}, words);
        ASSERT_TRUE(Shows(*nvx_, "agent " + agent)) << nvx_->out();
        ASSERT_TRUE(Shows(trapd_->program(), agent + " [" + agent + "]"))
            << trapd_->program().out();
        const std::string ours = LineWith(nvx_->out(), "agent " + agent);
        // snmptrapd: a header line naming the agent, a line with the enterprise, the
        // generic trap's name, the specific trap and the uptime, then one line per
        // binding.
        const std::vector<std::string> lines = Lines(trapd_->program().out());
        size_t at = 0;
        while (at < lines.size() && lines[at].find(agent + " [" + agent + "]") == std::string::npos)
            ++at;
        ASSERT_LT(at + 1, lines.size());
        std::smatch m;
        const std::regex summary("\t(\\.[0-9.]+) (.*) Trap \\(([0-9-]+)\\) Uptime: (.*)");
        ASSERT_TRUE(std::regex_match(lines[at + 1], m, summary)) << lines[at + 1];
        EXPECT_NE(ours.find("enterprise " + m[1].str() + " "), std::string::npos) << ours;
        EXPECT_EQ(m[2].str(), kGenericNames[c.generic]);
        EXPECT_NE(ours.find("generic " + std::to_string(c.generic) + "  specific " + m[3].str()),
                  std::string::npos)
            << ours;
        EXPECT_NE(ours.find(") " + m[4].str() + "  enterprise"), std::string::npos) << ours;
        EXPECT_NE(ours.find("v1  trap  " + std::string(c.trap_oid) + "  "), std::string::npos)
            << ours;
        std::string bindings;
        for (size_t i = at + 2; i < lines.size() && !lines[i].empty() && lines[i][0] == '\t'; ++i)
            bindings += lines[i];
        CompareTypes(ours, bindings);
    }
}

TEST(ToolListenSnmp, InformFailsAgainstAListenerThatDoesNotAcknowledge) {
    NVX_REQUIRE_TOOL();
    const uint16_t port = FreePortPair(kDatagram, kControlOffset);
    ASSERT_NE(port, 0);
    auto quiet = StartListener({"--snmp", "--no-ack"}, port);
    EXPECT_FALSE(Succeeds({kSnmpInform, "-v2c", "-c", "public", "-r", "0", "-t", "1", To(port), "5",
                           ".1.3.6.1.4.1.8072.2.3.0.9"}));
    EXPECT_TRUE(Shows(*quiet, "v2c  inform  .1.3.6.1.4.1.8072.2.3.0.9")) << quiet->out();
    quiet->Signal(SIGINT);
    const ProgramResult r = quiet->Finish(kWaitMs);
    EXPECT_NE(r.err.find("informs acknowledged 0"), std::string::npos) << r.err;
}

// Two listeners of one port: each prints every trap; the one that holds the port
// answers the inform, and only it.
TEST(ToolListenSnmp, TwoListenersBothPrintEveryTrapAndAnInformIsAnsweredOnce) {
    NVX_REQUIRE_TOOL();
    const uint16_t port = FreePortPair(kDatagram, kControlOffset);
    ASSERT_NE(port, 0);
    auto first = StartListener({"--snmp"}, port);
    auto second = StartListener({"--snmp", "--json"}, port);
    Udp device;
    ASSERT_NE(device.Bind(htonl(INADDR_LOOPBACK), 0), 0);
    // The second registers after a pause of its own: send traps until one reached both.
    bool both = false;
    for (int k = 0; k < 40 && !both; ++k) {
        const int id = 1000 + k;
        ASSERT_TRUE(device.SendTo(port, b::V2(0xA7, "public", id, "")));
        both = Shows(*first, "request " + std::to_string(id), 250) &&
               Shows(*second, "\"request_id\":" + std::to_string(id), 250);
    }
    ASSERT_TRUE(both) << first->out() << second->out();
    for (int id = 2000; id < 2010; ++id) {
        ASSERT_TRUE(device.SendTo(port, b::V2(0xA7, "public", id, "")));
    }
    EXPECT_TRUE(Shows(*first, "request 2009")) << first->out();
    EXPECT_TRUE(Shows(*second, "\"request_id\":2009")) << second->out();
    for (int id = 2000; id < 2010; ++id) {
        EXPECT_NE(first->out().find("request " + std::to_string(id)), std::string::npos) << id;
        EXPECT_NE(second->out().find("\"request_id\":" + std::to_string(id)), std::string::npos)
            << id;
    }

    const b::Bytes more = b::Bind(b::Oid({1, 3, 6, 1, 9, 2}), b::Str("once"));
    ASSERT_TRUE(device.SendTo(port, b::V2(0xA6, "public", 777, more)));
    const b::Bytes expected = b::Seq(
        {b::Int(1), b::Str("public"),
         b::Tlv(0xA2, b::Cat({b::Int(777), b::Int(0), b::Int(0),
                              b::Tlv(0x30, b::Cat({b::Bind(b::kUptime, b::Unsigned(0x43, 1234)),
                                                   b::Bind(b::kTrapOid, b::Oid({1, 3, 6, 1, 4, 1,
                                                                                8072, 2, 3, 0, 1})),
                                                   more}))}))});
    int answers = 0;
    std::string answer;
    uint16_t from = 0;
    while (device.Recv(1500, &answer, &from)) {
        ++answers;
        EXPECT_EQ(answer, expected);
        EXPECT_EQ(from, port) << "the answer leaves from the port the inform was sent to";
    }
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(Shows(*first, "request 777")) << first->out();
    EXPECT_TRUE(Shows(*second, "\"request_id\":777")) << second->out();
    int acknowledged = 0;
    for (Program* p : {first.get(), second.get()}) {
        p->Signal(SIGINT);
        const ProgramResult r = p->Finish(kWaitMs);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.err, m, std::regex("informs acknowledged ([0-9]+)")))
            << r.err;
        acknowledged += std::stoi(m[1].str());
    }
    EXPECT_EQ(acknowledged, 1);
}

TEST(ToolListenSnmp, CommunityIsCheckedNeverShownAndMaskedInRawMode) {
    NVX_REQUIRE_TOOL();
    const uint16_t port = FreePortPair(kDatagram, kControlOffset);
    ASSERT_NE(port, 0);
    TempDir dir;
    ASSERT_TRUE(WriteTextFile(dir.File("community"), "s3cretXY\n"));
    auto checked = StartListener({"--snmp", "--community-file", dir.File("community")}, port);
    auto raw = StartListener({}, port);
    auto raw_json = StartListener({"--json"}, port);
    Udp device;
    bool all = false;
    for (int k = 0; k < 40 && !all; ++k) {
        const int id = 100 + k;
        ASSERT_TRUE(device.SendTo(port, b::V2(0xA7, "s3cretXY", id, "")));
        all = Shows(*checked, "request " + std::to_string(id), 250) &&
              Shows(*raw, " bytes ", 250) && Shows(*raw_json, "\"data\"", 250);
    }
    ASSERT_TRUE(all) << checked->out() << raw->out() << raw_json->out();
    EXPECT_NE(LineWith(checked->out(), "request").find("community matched"), std::string::npos);
    // The wrong community, and a message too broken to decode that still carries one.
    ASSERT_TRUE(device.SendTo(port, b::V2(0xA7, "guessed1", 555, "")));
    ASSERT_TRUE(device.SendTo(port, b::Seq({b::Int(1), b::Str("s3cretXY"),
                                            b::Tlv(0xA7, b::Raw({0x02, 0x02, 0x00, 0x01}))})));
    ASSERT_TRUE(Shows(*checked, "malformed: integer not minimal")) << checked->out();
    EXPECT_EQ(checked->out().find("request 555"), std::string::npos) << checked->out();

    const std::string secret_hex = "73 33 63 72 65 74 58 59", secret_packed = "7333637265745859";
    const std::string guessed_hex = "67 75 65 73 73 65 64 31";
    ASSERT_TRUE(Shows(*raw, "** ** ** ** ** ** ** **")) << raw->out();
    for (Program* p : {checked.get(), raw.get(), raw_json.get()}) {
        p->Signal(SIGINT);
        const ProgramResult r = p->Finish(kWaitMs);
        for (const std::string& secret :
             {std::string("s3cretXY"), std::string("guessed1"), secret_hex, secret_packed,
              guessed_hex, std::string("6775657373656431")}) {
            EXPECT_EQ(r.out.find(secret), std::string::npos) << secret << " shows:\n" << r.out;
            EXPECT_EQ(r.err.find(secret), std::string::npos) << secret << " shows:\n" << r.err;
        }
        if (p == checked.get()) {
            EXPECT_NE(r.err.find("malformed 1, dropped for community 1"), std::string::npos)
                << r.err;
        }
    }
}

TEST(ToolListenSnmp, OptionsOfTheSnmpModeNeedIt) {
    NVX_REQUIRE_TOOL();
    for (const char* option : {"--no-ack", "--community=x", "--mib-names=/dev/null"}) {
        const ProgramResult r = RunTool({"listen", option, "162"});
        EXPECT_EQ(r.exit_code, 2) << option;
        EXPECT_NE(r.err.find("needs --snmp"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace nvx::test

namespace nvx::test {
namespace {

TEST(ToolListenSnmp, MibNamesFileNamesTheOidsItKnows) {
    NVX_REQUIRE_TOOL();
    const uint16_t port = FreePortPair(kDatagram, kControlOffset);
    ASSERT_NE(port, 0);
    TempDir dir;
    ASSERT_TRUE(WriteTextFile(dir.File("names"), ".1.3.6.1.9 lab\n.1.3.6.1.4.1.8072 netSnmp\n"));
    auto named = StartListener({"--snmp", "--mib-names", dir.File("names")}, port);
    ASSERT_TRUE(
        Succeeds({kSnmpTrap, "-v2c", "-c", "public", To(port), "5", ".1.3.6.1.4.1.8072.2.3.0.1",
                  ".1.3.6.1.9.2", "s", "x", ".1.3.6.1.8", "o", ".1.3.6.1.9.7"}));
    EXPECT_TRUE(Shows(*named, "trap  netSnmp.2.3.0.1  ")) << named->out();
    EXPECT_TRUE(Shows(*named, "lab.2 = STRING: \"x\"; .1.3.6.1.8 = OID: lab.7")) << named->out();

    ASSERT_TRUE(WriteTextFile(dir.File("bad"), "# fine\n.1.3.6 two words\n"));
    const ProgramResult r = RunTool({"listen", "--snmp", "--mib-names", dir.File("bad"), "162"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("line 2: "), std::string::npos) << r.err;
}

}  // namespace
}  // namespace nvx::test
