// How a packsaver fuzz input encodes a call: the front of the input is the existing package,
// the rest the data file, split where the trailer says; the trailer's flags can leave either
// file out. Shared by the target and the seed maker.
#pragma once

#include <cstdint>

#include "support/fuzz_host.hpp"

namespace vfuzz {

struct PackageTrailer {
  static constexpr std::size_t size = 5;

  std::uint32_t split = 0;  // bytes of the package, at most the whole body
  std::uint8_t flags = 0;   // bit 0: no package file; bit 1: no data file

  static PackageTrailer read(Trailer& t) {
    PackageTrailer p;
    p.split = t.u32();
    p.flags = t.u8();
    return p;
  }
  TrailerWriter write() const {
    TrailerWriter w;
    w.u32(split).u8(flags);
    return w;
  }
  bool packageFile() const { return !(flags & 1); }
  bool dataFile() const { return !(flags & 2); }
};

}  // namespace vfuzz
