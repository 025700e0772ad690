#include "serve_targets.h"

#include <unordered_set>

#include "address_check.h"
#include "address_list.h"
#include "address_range.h"
#include "ip_literal.h"
#include "output.h"

namespace nvx::tool {
namespace {

bool Check(const ListedAddress& a, std::string* error) {
    CheckedAddress checked;
    std::string why;
    const std::string where = a.origin.empty() ? "" : a.origin + ": ";
    if (!CheckTarget(a, &checked, &why)) {
        *error = why;
        return false;
    }
    if (checked.placeholder) {
        *error = where + "'" + Printable(a.text) +
                 "' stands for a device known by its MAC address, which nvx serve cannot "
                 "probe";
        return false;
    }
    return true;
}

}  // namespace

bool LoadTargets(const TargetSources& sources, ServeTargets* out, size_t* repeated,
                 std::string* error) {
    std::vector<ListedAddress> listed;
    for (const std::string& word : sources.words) listed.push_back({word, "", {}});
    for (const std::string& path : sources.files)
        if (!ReadAddressFile(path, &listed, error)) return false;
    if (!ExpandRanges(&listed, error) || !ExpandIpv6(&listed, error)) return false;
    std::unordered_set<std::string> seen;
    seen.reserve(listed.size());
    out->clear();
    out->reserve(listed.size());
    *repeated = 0;
    for (ListedAddress& a : listed) {
        if (!Check(a, error)) return false;
        if (!seen.insert(a.text).second) {
            ++*repeated;
            continue;
        }
        out->push_back({std::move(a.text), std::move(a.labels)});
    }
    if (out->empty()) {
        *error = sources.files.empty() ? "give an ADDRESS or -f FILE"
                                       : "the address files list no address";
        return false;
    }
    return true;
}

}  // namespace nvx::tool
