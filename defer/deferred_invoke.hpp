// Running the module's copy of a handle, once, and freeing it.
#pragma once

#include "libhv/hv.hpp"

namespace defer {

// Calls `copy` with no arguments and no results, then destroys it, whether the call returned or
// raised; an error of the call goes on to the caller once the copy is gone.
void deferredInvoke(hvArray* copy);

}  // namespace defer
