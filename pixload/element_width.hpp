// The output's elements as unsigned integers of their width: the unpacking walks stage their
// rows in that type.
#pragma once

#include <cstdint>

// Calls walk(data) with the output's data as 1, 2 or 4-byte unsigned integers (the widths the
// unpackers store) and returns what it returns.
template <typename Walk>
decltype(auto) withElementWidth(void* data, unsigned elementBytes, Walk&& walk) {
  switch (elementBytes) {
    case 1:
      return walk(static_cast<std::uint8_t*>(data));
    case 2:
      return walk(static_cast<std::uint16_t*>(data));
    default:
      return walk(static_cast<std::uint32_t*>(data));
  }
}
