// The name-service records: copied at their top level, read field by field.
#include <netdb.h>

#include "frame/platform.h"

namespace nvx::os {

void CopyHostent(struct hostent* dst, const struct hostent* src) {
    if (dst && src) *dst = *src;
}

void CopyServent(struct servent* dst, const struct servent* src) {
    if (dst && src) *dst = *src;
}

void CopyProtoent(struct protoent* dst, const struct protoent* src) {
    if (dst && src) *dst = *src;
}

HostView ViewHost(const struct hostent* h) {
    if (!h) return HostView{nullptr, 0, 0, nullptr};
    return HostView{h->h_name, h->h_addrtype, h->h_length, h->h_addr_list};
}

}  // namespace nvx::os
