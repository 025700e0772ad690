// The name-service back-off shared by the name and address look-ups: a failing name
// service (not an answer such as "host not found") silences look-ups for 60 seconds,
// so that a dead service does not stall every call. Safe from any thread.
#pragma once

namespace nvx {

// Steps the back-off down once 60 seconds have passed since the last failure; then
// true while it is still active.
bool NameServiceSilenced();
// Books a finished look-up: a failure of the service (found false with an error code
// that is not one of the service's answers) starts the back-off, or extends it when
// the look-up was let through while it was active (during_backoff); anything else
// clears it. Failures of look-ups that were let through together, before any of them
// failed, are one outage: the back-off starts once for all of them.
void RecordNameServiceResult(bool found, int error_code, bool during_backoff);

}  // namespace nvx
