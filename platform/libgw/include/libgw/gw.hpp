// The extension library as a module sees it: the entry point's shape, the API version it
// declares, and locking itself into memory.
#pragma once

#include <cstdint>

struct hvArray;

namespace gw {

// The values a module's gwfilerequiredapiversion reports; the host loads no module that reports others.
inline constexpr std::uint32_t kRequiredApiVersion = 131594;
inline constexpr std::uint32_t kRequiredApiFlags = 0x8000000;

using EntryPoint = void(int outCount, hvArray* outputs[], int inCount, const hvArray* inputs[]);
using ApiVersionExport = void(std::uint32_t* version, std::uint32_t* flags);

}  // namespace gw

// Raise / lower the calling module's lock count. While it is above zero the host keeps the
// module loaded and its static state alive. Outside a module call they raise "VELTRA:gw:noModule".
void gwLock();
void gwUnlock();
