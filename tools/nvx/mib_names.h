// Names for OIDs from a file the administrator gives (--mib-names): one "OID NAME"
// pair a line, '#' starting a comment. An OID is shown by the name of its longest
// named prefix and the rest of its sub-identifiers (sysUpTime.0). Pure text work.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <vector>

namespace nvx::tool {

class OidNames {
  public:
    // Reads the pairs; false with *error naming the line that is not one (an OID of
    // dotted decimal sub-identifiers, a leading dot allowed; a name of letters,
    // digits, '-' and '_' that starts with a letter).
    bool Read(std::istream& in, std::string* error);
    bool empty() const { return names_.empty(); }
    // The name and what follows it, or "" when no prefix of ids is named.
    std::string Name(const uint32_t* ids, size_t count) const;

  private:
    std::map<std::vector<uint32_t>, std::string> names_;
    size_t longest_ = 0;
};

// Dotted decimal, each sub-identifier below 2^32; a leading dot allowed.
bool ParseOid(const std::string& text, std::vector<uint32_t>* ids);

}  // namespace nvx::tool
