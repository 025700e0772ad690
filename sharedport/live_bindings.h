// The bindings of this process that have not been unbound, so that the library's
// clean-up can close every socket they hold even when their callers never unbind.
#pragma once

#include "sharedport/binding.h"

namespace nvx {

// Enters a binding whose relay thread has started; UnlistBinding takes it out again.
void ListBinding(SharedPortBinding* b);
void UnlistBinding(SharedPortBinding* b);
// Stops the relay thread of every listed binding and leaves the shared port as an
// unbind would (both ports freed, the notice socket closed), keeping each record
// for its caller's NVX_UnbindFromSharedPort. The list is empty afterwards.
void ReleaseLiveBindings();

}  // namespace nvx
