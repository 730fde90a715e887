// Calling pixload the way the host's image functions do (a request struct in, three arrays out),
// and checking a read against the fixture's own samples on the region's grid.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host_session.hpp"
#include "libhv/hv.hpp"
#include "pixrequest/pixload_request.hpp"
#include "tiff_fixtures.hpp"

namespace pixtest {

using pixrequest::Axis;
using pixrequest::kInf;
using pixrequest::Region;
using pixrequest::Request;
using pixrequest::requestArray;

inline gw::CallResult read(const Request& q, int outCount = 3) {
  const hvArrayPtr request = requestArray(q);
  return vtest::call("pixload", outCount, {request.get()});
}

inline qrfl::HostError readError(const Request& q) {
  const hvArrayPtr request = requestArray(q);
  return vtest::callError("pixload", 3, {request.get()});
}

inline qrfl::HostError readError(const std::filesystem::path& file, const std::optional<Region>& region) {
  return readError(Request{file, 1, std::nullopt, region});
}

// The image output of a read, or null after a failed read (with a test failure).
inline hvArrayPtr readImage(const std::filesystem::path& file, const std::optional<Region>& region = std::nullopt) {
  auto result = read(Request{file, 1, std::nullopt, region});
  if (result.outputs.empty()) return nullptr;
  return std::move(result.outputs[0]);
}

inline std::vector<std::string> warningIds(const gw::CallResult& r) {
  std::vector<std::string> ids;
  for (const auto& w : r.warnings) ids.push_back(w.identifier);
  return ids;
}

// Element i of a numeric or logical array, widened.
inline double elementAt(const hvArray* a, std::size_t i) { return hvGetElementAsDouble(a, i); }

// The raw bits of element i (integers zero-extended, floating point as its pattern; half-precision
// results compared as the half they came from).
inline std::uint64_t bitsAt(const hvArray* a, std::size_t i) {
  const std::size_t width = hvGetElementSize(a);
  std::uint64_t v = 0;
  std::memcpy(&v, static_cast<const std::uint8_t*>(hvGetData(a)) + i * width, width);
  return v;
}

inline double fieldScalar(const hvArray* s, const char* name) { return hvGetScalar(hvGetField(s, 0, name)); }

// The lattice one axis of a region selects in an extent, as the module bounds it.
inline std::vector<std::uint32_t> lattice(const Axis& a, std::uint32_t extent) {
  const auto start = static_cast<std::uint64_t>(a.start);
  const auto incr = static_cast<std::uint64_t>(a.incr);
  const std::uint64_t stop = std::isinf(a.stop) || a.stop >= extent ? extent - 1 : static_cast<std::uint64_t>(a.stop);
  std::vector<std::uint32_t> points;
  for (std::uint64_t v = start; v <= stop; v += incr) points.push_back(static_cast<std::uint32_t>(v));
  return points;
}

inline float halfToFloat(std::uint16_t h) {
  const std::uint32_t sign = (h >> 15) & 1, exponent = (h >> 10) & 0x1f, mantissa = h & 0x3ff;
  float v = exponent == 0 ? std::ldexp(static_cast<float>(mantissa), -24)
            : exponent == 31
                ? (mantissa ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity())
                : std::ldexp(static_cast<float>(mantissa | 0x400), static_cast<int>(exponent) - 25);
  return sign ? -v : v;
}

// The class the reader gives an image's bit depth and sample format.
inline hvClassID expectedClass(const tiffx::Layout& l) {
  const bool isSigned = l.sampleFormat == SAMPLEFORMAT_INT;
  const bool isFloat = l.sampleFormat == SAMPLEFORMAT_IEEEFP;
  if (l.bits == 1) return hvLOGICAL_CLASS;
  if (l.bits <= 8) return isSigned ? hvINT8_CLASS : hvUINT8_CLASS;
  if (l.bits <= 16) return isSigned ? hvINT16_CLASS : isFloat && l.bits == 16 ? hvSINGLE_CLASS : hvUINT16_CLASS;
  if (l.bits <= 32) return isSigned ? hvINT32_CLASS : isFloat ? hvSINGLE_CLASS : hvUINT32_CLASS;
  return isSigned ? hvINT64_CLASS : isFloat ? hvDOUBLE_CLASS : hvUINT64_CLASS;
}

// Every element of `image` against `value(row, col, sample)` on the region's grid; reports the
// first mismatch only. `samples` is the output's third dimension.
template <typename Value>
::testing::AssertionResult matchesGrid(const hvArray* image, const std::vector<std::uint32_t>& rows,
                                       const std::vector<std::uint32_t>& cols, unsigned samples, Value&& value) {
  if (!image) return ::testing::AssertionFailure() << "no image";
  std::vector<std::size_t> dims{rows.size(), cols.size()};
  if (samples > 1) dims.push_back(samples);
  if (vtest::dimsOf(image) != dims) {
    std::ostringstream got;
    for (auto d : vtest::dimsOf(image)) got << d << " ";
    return ::testing::AssertionFailure() << "dimensions " << got.str();
  }
  const std::size_t R = rows.size(), C = cols.size();
  for (unsigned s = 0; s < samples; ++s) {
    for (std::size_t c = 0; c < C; ++c) {
      for (std::size_t r = 0; r < R; ++r) {
        const std::uint64_t got = bitsAt(image, r + R * c + R * C * s);
        const std::uint64_t want = value(rows[r], cols[c], s);
        if (got != want) {
          return ::testing::AssertionFailure() << "element (" << r << ", " << c << ", " << s << ") = image (" << rows[r]
                                               << ", " << cols[c] << ", " << s << "): got " << got << ", want " << want;
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// The result of reading `region` of the fixture `image` against the fixture's samples.
inline ::testing::AssertionResult matchesFixture(const hvArray* result, const tiffx::Image& image,
                                                 const Region& region = {}) {
  const tiffx::Layout& l = image.layout;
  if (!result) return ::testing::AssertionFailure() << "no image";
  if (hvGetClassID(result) != expectedClass(l)) {
    return ::testing::AssertionFailure() << "class " << hvGetClassID(result) << ", want " << expectedClass(l);
  }
  const bool half = l.bits == 16 && l.sampleFormat == SAMPLEFORMAT_IEEEFP;
  return matchesGrid(result, lattice(region.rows, l.length), lattice(region.cols, l.width), l.samples,
                     [&](std::uint32_t row, std::uint32_t col, unsigned s) -> std::uint64_t {
                       const std::uint64_t v = image.sample(row, col, static_cast<std::uint16_t>(s));
                       return half ? std::bit_cast<std::uint32_t>(halfToFloat(static_cast<std::uint16_t>(v))) : v;
                     });
}

inline std::string describe(const tiffx::Layout& l) {
  std::ostringstream o;
  o << l.width << "x" << l.length << " bits " << l.bits << " format " << (l.sampleFormat ? *l.sampleFormat : 0)
    << " samples " << l.samples << " planar " << l.planar;
  if (l.tileWidth)
    o << " tiles " << l.tileWidth << "x" << l.tileLength;
  else
    o << " rowsPerStrip " << (l.rowsPerStrip ? static_cast<long>(*l.rowsPerStrip) : -1L);
  o << " compression " << l.compression;
  return o.str();
}

// The module keeps a file name only for the length of a call: a read that works afterwards
// proves the previous one left nothing behind, and the fixture's descriptor count proves the
// file was closed.
// A second file whose strips are all unreadable must name itself, and nothing else, in its error.
inline void expectCleanAfterwards(const vtest::TempDir& dir) {
  const auto path = dir / "after.tif";
  tiffx::Image image;
  image.layout.width = 3;
  image.layout.length = 2;
  tiffx::writeTiff(path, image);
  const auto r = read({path});
  ASSERT_EQ(r.outputs.size(), 3U);
  EXPECT_EQ(vtest::dimsOf(r.outputs[0].get()), (std::vector<std::size_t>{2, 3}));

  const auto broken = dir / "broken-after.tif";
  const auto written = tiffx::writeTiff(broken, image);
  tiffx::makeChunkUnreadable(broken, written.directoryOffsets[0], 0);
  const auto e = readError({broken});
  EXPECT_EQ(e.identifier, "VELTRA:pictdata:pixload:unableToReadFile");
  ASSERT_EQ(e.arguments.size(), 2U);
  EXPECT_EQ(std::get<std::u16string>(e.arguments[0]), u"broken-after.tif");
}

}  // namespace pixtest
