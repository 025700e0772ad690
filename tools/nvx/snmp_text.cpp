#include "snmp_text.h"

#include <cstdio>
#include <string_view>

#include "output.h"

namespace nvx::tool {
namespace {

constexpr size_t kV2HeaderBindings = 2;  // sysUpTime.0 and snmpTrapOID.0, shown as fields

std::string_view Bytes(const uint8_t* bytes, uint32_t length) {
    return std::string_view(reinterpret_cast<const char*>(bytes), length);
}

std::string AllHex(const uint8_t* bytes, uint32_t length) {
    return HexBytes(bytes, length, length);
}

// Text when every byte is printable ASCII; else shown as hexadecimal.
bool IsPlainText(std::string_view text) {
    for (char c : text) {
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string Ipv4(const uint8_t* b) {
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
}

// Hundredths of a second as "(ticks) [D day(s), ]H:MM:SS.CC".
std::string Ticks(uint64_t ticks) {
    const uint64_t days = ticks / 8640000, rest = ticks % 8640000;
    char text[64];
    std::snprintf(text, sizeof text, "%u:%02u:%02u.%02u", static_cast<unsigned>(rest / 360000),
                  static_cast<unsigned>(rest / 6000 % 60), static_cast<unsigned>(rest / 100 % 60),
                  static_cast<unsigned>(rest % 100));
    std::string out = "(" + std::to_string(ticks) + ") ";
    if (days) out += std::to_string(days) + (days == 1 ? " day, " : " days, ");
    return out + text;
}

const char* TypeName(const NVX_SnmpValue& v) {
    switch (v.type) {
        case NVX_SNMP_INTEGER:
            return "INTEGER";
        case NVX_SNMP_OCTET_STRING:
            return IsPlainText(Bytes(v.bytes, v.length)) ? "STRING" : "Hex-STRING";
        case NVX_SNMP_NULL:
            return "NULL";
        case NVX_SNMP_OID:
            return "OID";
        case NVX_SNMP_IPADDRESS:
            return "IpAddress";
        case NVX_SNMP_COUNTER32:
            return "Counter32";
        case NVX_SNMP_GAUGE32:
            return "Gauge32";
        case NVX_SNMP_TIMETICKS:
            return "Timeticks";
        case NVX_SNMP_OPAQUE:
            return "Opaque";
        case NVX_SNMP_COUNTER64:
            return "Counter64";
        case NVX_SNMP_NO_SUCH_OBJECT:
            return "noSuchObject";
        case NVX_SNMP_NO_SUCH_INSTANCE:
            return "noSuchInstance";
        default:
            return "endOfMibView";
    }
}

bool HasValue(const NVX_SnmpValue& v) {
    return v.type != NVX_SNMP_NULL && v.type < NVX_SNMP_NO_SUCH_OBJECT;
}

// The value alone: as text for the line, and as a JSON value.
std::string PlainValue(const NVX_SnmpValue& v, const OidNames& names) {
    switch (v.type) {
        case NVX_SNMP_INTEGER:
            return std::to_string(v.integer);
        case NVX_SNMP_OCTET_STRING: {
            const std::string_view text = Bytes(v.bytes, v.length);
            return IsPlainText(text) ? Quoted(text) : AllHex(v.bytes, v.length);
        }
        case NVX_SNMP_OID:
            return OidText(v.oid, names);
        case NVX_SNMP_IPADDRESS:
            return Ipv4(v.bytes);
        case NVX_SNMP_TIMETICKS:
            return Ticks(v.number);
        case NVX_SNMP_OPAQUE:
            return AllHex(v.bytes, v.length);
        default:
            return std::to_string(v.number);
    }
}

std::string JsonValue(const NVX_SnmpValue& v, const OidNames& names) {
    switch (v.type) {
        case NVX_SNMP_INTEGER:
            return std::to_string(v.integer);
        case NVX_SNMP_OCTET_STRING: {
            const std::string_view text = Bytes(v.bytes, v.length);
            return JsonString(IsPlainText(text) ? std::string(text) : HexString(v.bytes, v.length));
        }
        case NVX_SNMP_OID:
            return JsonString(OidText(v.oid, names));
        case NVX_SNMP_IPADDRESS:
            return JsonString(Ipv4(v.bytes));
        case NVX_SNMP_OPAQUE:
            return JsonString(HexString(v.bytes, v.length));
        case NVX_SNMP_COUNTER32:
        case NVX_SNMP_GAUGE32:
        case NVX_SNMP_TIMETICKS:
        case NVX_SNMP_COUNTER64:
            return std::to_string(v.number);
        default:
            return "null";
    }
}

const char* VersionName(int32_t version) {
    return version == NVX_SNMP_VERSION_1 ? "v1" : version == NVX_SNMP_VERSION_2C ? "v2c" : "v3";
}

const char* PduName(uint32_t pdu) {
    return pdu == NVX_SNMP_PDU_INFORM ? "inform" : "trap";
}

std::string Flags(uint32_t flags) {
    std::string text;
    if (flags & 1) text += "auth,";
    if (flags & 2) text += "priv,";
    if (flags & 4) text += "reportable,";
    if (text.empty()) return "none";
    text.pop_back();
    return text;
}

size_t FirstShownBinding(const NVX_SnmpMessage& m) {
    return m.version == NVX_SNMP_VERSION_2C ? kV2HeaderBindings : 0;
}

std::string Origin(const TrapOrigin& o) {
    return o.time + "  " + o.address + ":" + std::to_string(o.port);
}

JsonObject OriginJson(const TrapOrigin& o) {
    JsonObject j;
    j.Add("time", o.time).Add("from", o.address).Add("port", int64_t{o.port});
    return j;
}

}  // namespace

std::string OidText(const NVX_SnmpOid& oid, const OidNames& names) {
    std::string named = names.Name(oid.ids, oid.count);
    if (!named.empty()) return named;
    std::string text;
    for (uint32_t i = 0; i < oid.count; ++i) text += "." + std::to_string(oid.ids[i]);
    return text;
}

std::string ValueText(const NVX_SnmpValue& value, const OidNames& names) {
    std::string text = TypeName(value);
    if (HasValue(value)) text += ": " + PlainValue(value, names);
    return text;
}

std::string TrapLine(const NVX_SnmpMessage& m, const TrapOrigin& origin, const OidNames& names) {
    std::string line = Origin(origin) + "  " + VersionName(m.version);
    if (m.version == NVX_SNMP_VERSION_3) {
        return line + "  message " + std::to_string(m.message_id) + "  flags " + Flags(m.flags) +
               "  model " + std::to_string(m.security_model) + "  engine " +
               (m.engine_id_length ? HexString(m.engine_id, m.engine_id_length) : "-") +
               "  user \"" + Printable(Bytes(m.user_name, m.user_name_length)) + "\"" +
               "  scoped PDU not decoded";
    }
    line += std::string("  ") + PduName(m.pdu_type) + "  " + OidText(m.trap_oid, names) +
            "  uptime " + Ticks(m.uptime);
    if (m.version == NVX_SNMP_VERSION_1) {
        line += "  enterprise " + OidText(m.enterprise, names) + "  agent " +
                Ipv4(m.agent_address) + "  generic " + std::to_string(m.generic_trap) +
                "  specific " + std::to_string(m.specific_trap);
    } else {
        line += "  request " + std::to_string(m.request_id);
    }
    if (origin.community == CommunityCheck::kMatched) line += "  community matched";
    const char* separator = "  ";
    for (size_t i = FirstShownBinding(m); i < m.binding_count; ++i) {
        const NVX_SnmpBinding& b = m.bindings[i];
        line += separator + OidText(b.oid, names) + " = " + ValueText(b.value, names);
        separator = "; ";
    }
    return line;
}

std::string TrapJson(const NVX_SnmpMessage& m, const TrapOrigin& origin, const OidNames& names) {
    JsonObject j = OriginJson(origin);
    j.Add("version", VersionName(m.version));
    if (m.version == NVX_SNMP_VERSION_3) {
        j.Add("message_id", int64_t{m.message_id})
            .Add("flags", Flags(m.flags))
            .Add("security_model", int64_t{m.security_model})
            .Add("engine_id", HexString(m.engine_id, m.engine_id_length))
            .Add("user", Bytes(m.user_name, m.user_name_length))
            .Add("scoped_pdu", "not decoded");
        return j.Text();
    }
    j.Add("type", PduName(m.pdu_type)).Add("trap_oid", OidText(m.trap_oid, names));
    j.Add("uptime", int64_t{m.uptime});
    if (m.version == NVX_SNMP_VERSION_1) {
        j.Add("enterprise", OidText(m.enterprise, names))
            .Add("agent", Ipv4(m.agent_address))
            .Add("generic", int64_t{m.generic_trap})
            .Add("specific", int64_t{m.specific_trap});
    } else {
        j.Add("request_id", int64_t{m.request_id});
    }
    if (origin.community == CommunityCheck::kMatched) j.Add("community", "matched");
    std::string list = "[";
    for (size_t i = 0; i < m.binding_count; ++i) {
        const NVX_SnmpBinding& b = m.bindings[i];
        JsonObject one;
        one.Add("oid", OidText(b.oid, OidNames{}));
        const std::string named = names.Name(b.oid.ids, b.oid.count);
        if (!named.empty()) one.Add("name", named);
        one.Add("type", TypeName(b.value)).AddRaw("value", JsonValue(b.value, names));
        list += (i ? "," : "") + one.Text();
    }
    j.AddRaw("bindings", list + "]");
    return j.Text();
}

std::string MalformedLine(const TrapOrigin& origin, const char* reason, size_t size) {
    return Origin(origin) + "  malformed: " + reason + "  " + std::to_string(size) + " bytes";
}

std::string MalformedJson(const TrapOrigin& origin, const char* reason, size_t size) {
    JsonObject j = OriginJson(origin);
    j.Add("malformed", reason).Add("length", static_cast<int64_t>(size));
    return j.Text();
}

}  // namespace nvx::tool
