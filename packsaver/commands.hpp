// The two command handlers of packsaver and what the entry point checks before calling them.
#pragma once

#include <string_view>

#include "libhv/hv.hpp"

namespace packsaver {

// Both take the entry point's own arguments and read only its second and third inputs, which
// the entry point has checked to be there and to be text.
void writeCodeCommand(int outCount, hvArray* outputs[], int inCount, const hvArray* inputs[]);
void setScreenForgeDataCommand(int outCount, hvArray* outputs[], int inCount, const hvArray* inputs[]);

}  // namespace packsaver
