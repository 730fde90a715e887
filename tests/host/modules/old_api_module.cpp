// A module built for another API version: the host must refuse to load it.
#include <cstdint>

struct hvArray;

extern "C" [[gnu::visibility("default")]] void gwfilerequiredapiversion(std::uint32_t* version, std::uint32_t* flags) {
  *version = 131593;
  *flags = 0x8000000;
}

extern "C" [[gnu::visibility("default")]] void gwFunction(int, hvArray**, int, const hvArray**) {}
