// Sample widths as unsigned integers of their width: the typed walks copy raw patterns of the
// file's width, the unpacking walks stage their rows in the output's.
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

// Calls walk(T{}) with T the unsigned integer of `bits` for the widths copied as raw patterns
// (8, 16, 32 and 64 bits) and returns true; false for every other width, which is unpacked.
template <typename Walk>
bool withPatternWidth(unsigned bits, Walk&& walk) {
  switch (bits) {
    case 8:
      walk(std::uint8_t{});
      return true;
    case 16:
      walk(std::uint16_t{});
      return true;
    case 32:
      walk(std::uint32_t{});
      return true;
    case 64:
      walk(std::uint64_t{});
      return true;
    default:
      return false;
  }
}
