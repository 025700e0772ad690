// The name-service back-off shared by the name and address look-ups: a failing name
// service (not an answer such as "host not found") silences look-ups for 60 seconds,
// so that a dead service does not stall every call. Safe from any thread.
#pragma once

namespace nvx {

// Steps the back-off down once 60 seconds have passed since the last failure; then
// true while it is still active.
bool NameServiceSilenced();
// Books a finished look-up: a failure of the service (found false with an error code
// that is not one of the service's answers) starts or extends the back-off; anything
// else clears it.
void RecordNameServiceResult(bool found, int error_code);

}  // namespace nvx
