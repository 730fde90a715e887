// How a pixload fuzz input encodes its request: the file's bytes, then a fixed trailer with
// "index", "offset" and "pixelregion". Shared by the target and the seed maker.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "pixrequest/pixload_request.hpp"
#include "support/fuzz_host.hpp"

namespace vfuzz {

struct PixloadTrailer {
  static constexpr std::size_t size = 13;

  // bit 0: "offset" given; bits 1-2: "pixelregion" 0 empty, 1 or 2 given, 3 absent;
  // bit 3: "index" one of the edge values; bits 4, 5: row, column stop infinite;
  // bit 6: half added to every region value; bit 7: row start negative.
  std::uint8_t flags = 0;
  std::uint16_t index = 1;
  std::uint32_t offset = 0;
  std::uint8_t rowStart = 0, rowIncr = 1, rowStop = 0, colStart = 0, colIncr = 1, colStop = 0;

  static PixloadTrailer read(Trailer& t) {
    PixloadTrailer p;
    p.flags = t.u8();
    p.index = t.u16();
    p.offset = t.u32();
    p.rowStart = t.u8();
    p.rowIncr = t.u8();
    p.rowStop = t.u8();
    p.colStart = t.u8();
    p.colIncr = t.u8();
    p.colStop = t.u8();
    return p;
  }

  TrailerWriter write() const {
    TrailerWriter w;
    w.u8(flags).u16(index).u32(offset).u8(rowStart).u8(rowIncr).u8(rowStop).u8(colStart).u8(colIncr).u8(colStop);
    return w;
  }

  enum class Region { empty, given, absent };
  Region region() const {
    switch ((flags >> 1) & 3) {
      case 0:
        return Region::empty;
      case 3:
        return Region::absent;
      default:
        return Region::given;
    }
  }
  std::optional<double> offsetValue() const { return (flags & 1) ? std::optional<double>(offset) : std::nullopt; }
  double indexValue() const {
    constexpr double edges[] = {0, 65536, 65537, -1};
    return (flags & 8) ? edges[index & 3] : index;
  }
  using Axis = pixrequest::Axis;
  Axis rows() const {
    const double half = (flags & 64) ? 0.5 : 0;
    const double start = (flags & 128) ? -1.0 - rowStart : rowStart + half;
    return {start, rowIncr + half, (flags & 16) ? std::numeric_limits<double>::infinity() : rowStop + half};
  }
  Axis cols() const {
    const double half = (flags & 64) ? 0.5 : 0;
    return {colStart + half, colIncr + half, (flags & 32) ? std::numeric_limits<double>::infinity() : colStop + half};
  }

  // The request this trailer chooses for `file`.
  pixrequest::Request request(const std::filesystem::path& file) const {
    pixrequest::Request q{file, indexValue(), offsetValue()};
    switch (region()) {
      case Region::absent:
        q.omitRegion = true;
        break;
      case Region::empty:
        break;
      case Region::given:
        q.region = pixrequest::Region{rows(), cols()};
        break;
    }
    return q;
  }
};

}  // namespace vfuzz
