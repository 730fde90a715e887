// The API-version export every module carries; the host checks it before calling gwFunction.
#include "veltra/module.hpp"

extern "C" void gwfilerequiredapiversion(std::uint32_t* version, std::uint32_t* flags) {
  *version = gw::kRequiredApiVersion;
  *flags = gw::kRequiredApiFlags;
}
