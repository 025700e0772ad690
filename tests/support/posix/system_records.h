// The platform's own socket records, complete (hostent, servent, protoent,
// sockaddr_in, timeval), for tests that look inside what the library fills. The
// build puts the folder of the platform it builds for on the include path.
#pragma once

#include <netdb.h>
#include <netinet/in.h>
#include <sys/time.h>
