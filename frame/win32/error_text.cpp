// Texts for Winsock's error codes, from a table of the library's own: the system's
// messages depend on the user's language and come with a line break.
#include "frame/platform.h"
#include "frame/win32/winsys.h"

namespace nvx::os {
namespace {

struct CodeText {
    int code;
    const char* text;
};

constexpr CodeText kTexts[] = {
    {WSA_INVALID_HANDLE, "Invalid handle"},
    {WSA_NOT_ENOUGH_MEMORY, "Not enough memory"},
    {WSA_INVALID_PARAMETER, "Invalid parameter"},
    {WSA_OPERATION_ABORTED, "Operation aborted"},
    {WSA_IO_INCOMPLETE, "Overlapped operation not complete"},
    {WSA_IO_PENDING, "Overlapped operation will complete later"},
    {WSAEINTR, "Interrupted function call"},
    {WSAEBADF, "Bad file handle"},
    {WSAEACCES, "Permission denied"},
    {WSAEFAULT, "Bad address"},
    {WSAEINVAL, "Invalid argument"},
    {WSAEMFILE, "Too many open sockets"},
    {WSAEWOULDBLOCK, "Resource temporarily unavailable"},
    {WSAEINPROGRESS, "Operation now in progress"},
    {WSAEALREADY, "Operation already in progress"},
    {WSAENOTSOCK, "Socket operation on nonsocket"},
    {WSAEDESTADDRREQ, "Destination address required"},
    {WSAEMSGSIZE, "Message too long"},
    {WSAEPROTOTYPE, "Protocol wrong type for socket"},
    {WSAENOPROTOOPT, "Bad protocol option"},
    {WSAEPROTONOSUPPORT, "Protocol not supported"},
    {WSAESOCKTNOSUPPORT, "Socket type not supported"},
    {WSAEOPNOTSUPP, "Operation not supported"},
    {WSAEPFNOSUPPORT, "Protocol family not supported"},
    {WSAEAFNOSUPPORT, "Address family not supported by protocol family"},
    {WSAEADDRINUSE, "Address already in use"},
    {WSAEADDRNOTAVAIL, "Cannot assign requested address"},
    {WSAENETDOWN, "Network is down"},
    {WSAENETUNREACH, "Network is unreachable"},
    {WSAENETRESET, "Network dropped connection on reset"},
    {WSAECONNABORTED, "Software caused connection abort"},
    {WSAECONNRESET, "Connection reset by peer"},
    {WSAENOBUFS, "No buffer space available"},
    {WSAEISCONN, "Socket is already connected"},
    {WSAENOTCONN, "Socket is not connected"},
    {WSAESHUTDOWN, "Cannot send after socket shutdown"},
    {WSAETOOMANYREFS, "Too many references"},
    {WSAETIMEDOUT, "Connection timed out"},
    {WSAECONNREFUSED, "Connection refused"},
    {WSAELOOP, "Cannot translate name"},
    {WSAENAMETOOLONG, "Name too long"},
    {WSAEHOSTDOWN, "Host is down"},
    {WSAEHOSTUNREACH, "No route to host"},
    {WSAENOTEMPTY, "Directory not empty"},
    {WSAEPROCLIM, "Too many processes"},
    {WSAEUSERS, "User quota exceeded"},
    {WSAEDQUOT, "Disk quota exceeded"},
    {WSAESTALE, "Stale file handle reference"},
    {WSAEREMOTE, "Item is remote"},
    {WSASYSNOTREADY, "Network subsystem is unavailable"},
    {WSAVERNOTSUPPORTED, "Winsock version out of range"},
    {WSANOTINITIALISED, "Winsock not started"},
    {WSAEDISCON, "Graceful shutdown in progress"},
    {WSAENOMORE, "No more results"},
    {WSAECANCELLED, "Call has been canceled"},
    {WSAEINVALIDPROCTABLE, "Procedure call table is invalid"},
    {WSAEINVALIDPROVIDER, "Service provider is invalid"},
    {WSAEPROVIDERFAILEDINIT, "Service provider failed to initialize"},
    {WSASYSCALLFAILURE, "System call failure"},
    {WSASERVICE_NOT_FOUND, "Service not found"},
    {WSATYPE_NOT_FOUND, "Class type not found"},
    {WSA_E_NO_MORE, "No more results"},
    {WSA_E_CANCELLED, "Call was canceled"},
    {WSAEREFUSED, "Database query was refused"},
};

}  // namespace

const char* ErrorText(int code) {
    for (const CodeText& t : kTexts)
        if (t.code == code) return t.text;
    return nullptr;
}

}  // namespace nvx::os
