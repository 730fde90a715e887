// The module frame: what every extension module compiles in. A module source includes this,
// defines gwFunction, and declares its message identifiers with qrfl::ErrorId / qrfl::WarningId.
#pragma once

#include <cstdint>

#include "libgw/gw.hpp"
#include "libhv/hv.hpp"
#include "libqrfl/msgid.hpp"

extern "C" {
// The module's one entry point, called by the host on its interpreter thread.
[[gnu::visibility("default")]] void gwFunction(int outCount, hvArray* outputs[], int inCount, const hvArray* inputs[]);
// Reports the API version the module was built for (defined by the frame).
[[gnu::visibility("default")]] void gwfilerequiredapiversion(std::uint32_t* version, std::uint32_t* flags);
}
