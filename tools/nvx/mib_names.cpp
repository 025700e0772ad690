#include "mib_names.h"

#include <sstream>

#include "args.h"
#include "output.h"

namespace nvx::tool {
namespace {

constexpr size_t kMaxLine = 4096;

bool IsNameChar(char c, bool first) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return letter;
    return letter || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool IsName(const std::string& text) {
    if (text.empty()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!IsNameChar(text[i], i == 0)) return false;
    }
    return true;
}

}  // namespace

bool ParseOid(const std::string& text, std::vector<uint32_t>* ids) {
    ids->clear();
    size_t at = !text.empty() && text[0] == '.' ? 1 : 0;
    while (at <= text.size()) {
        const size_t dot = text.find('.', at);
        const size_t end = dot == std::string::npos ? text.size() : dot;
        uint64_t id = 0;
        if (!ParseNumber(std::string_view(text).substr(at, end - at), 0, UINT32_MAX, &id)) {
            return false;
        }
        ids->push_back(static_cast<uint32_t>(id));
        if (dot == std::string::npos) break;
        at = dot + 1;
    }
    return !ids->empty();
}

bool OidNames::Read(std::istream& in, std::string* error) {
    std::string line;
    for (size_t number = 1; std::getline(in, line); ++number) {
        const std::string where = "line " + std::to_string(number) + ": ";
        if (line.size() > kMaxLine) {
            *error = where + "longer than " + std::to_string(kMaxLine) + " bytes";
            return false;
        }
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        std::string oid, name, more;
        if (!(words >> oid)) continue;
        std::vector<uint32_t> ids;
        if (!(words >> name) || (words >> more) || !ParseOid(oid, &ids) || !IsName(name)) {
            *error = where + "not an OID and a name: '" + Printable(line) + "'";
            return false;
        }
        if (ids.size() > longest_) longest_ = ids.size();
        names_[ids] = name;
    }
    return true;
}

std::string OidNames::Name(const uint32_t* ids, size_t count) const {
    if (names_.empty()) return "";
    std::vector<uint32_t> prefix(ids, ids + (count < longest_ ? count : longest_));
    for (; !prefix.empty(); prefix.pop_back()) {
        const auto found = names_.find(prefix);
        if (found == names_.end()) continue;
        std::string text = found->second;
        for (size_t i = prefix.size(); i < count; ++i) text += "." + std::to_string(ids[i]);
        return text;
    }
    return "";
}

}  // namespace nvx::tool
