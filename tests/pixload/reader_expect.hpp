// What the reader tests share: reading a fixture through the host with a pixel region, and
// checking the result against the fixture's own samples on the region's grid.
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
#include "tiff_fixtures.hpp"

namespace readcheck {

constexpr double kInf = std::numeric_limits<double>::infinity();

// One axis of a region as a caller writes it: zero-based start, step, inclusive stop (inf: to the end).
struct Axis {
  double start = 0;
  double incr = 1;
  double stop = kInf;
};

struct Region {
  Axis rows;
  Axis cols;
};

inline hvArrayPtr request(const std::filesystem::path& file, const std::optional<Region>& region) {
  hvArrayPtr r(hvCreateStructMatrix(1, 1, 0, nullptr));
  hvSetField(r.get(), 0, "filename", hvCreateString(file.string()));
  hvSetField(r.get(), 0, "index", hvCreateDoubleScalar(1));
  if (region) {
    const char* names[] = {"start", "incr", "stop"};
    hvArray* pr = hvCreateStructMatrix(1, 2, 3, names);
    const Axis* axes[] = {&region->rows, &region->cols};
    for (std::size_t e = 0; e < 2; ++e) {
      hvSetField(pr, e, "start", hvCreateDoubleScalar(axes[e]->start));
      hvSetField(pr, e, "incr", hvCreateDoubleScalar(axes[e]->incr));
      hvSetField(pr, e, "stop", hvCreateDoubleScalar(axes[e]->stop));
    }
    hvSetField(r.get(), 0, "pixelregion", pr);
  } else {
    hvSetField(r.get(), 0, "pixelregion", hvCreateDoubleMatrix(0, 0, hvREAL));
  }
  return r;
}

// The image output of a read, or null after a failed read (with a test failure).
inline hvArrayPtr readImage(const std::filesystem::path& file, const std::optional<Region>& region = std::nullopt) {
  const hvArrayPtr q = request(file, region);
  auto result = vtest::call("pixload", 3, {q.get()});
  if (result.outputs.empty()) return nullptr;
  return std::move(result.outputs[0]);
}

inline qrfl::HostError readError(const std::filesystem::path& file, const std::optional<Region>& region = std::nullopt) {
  const hvArrayPtr q = request(file, region);
  return vtest::callError("pixload", 3, {q.get()});
}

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
  float v = exponent == 0    ? std::ldexp(static_cast<float>(mantissa), -24)
            : exponent == 31 ? (mantissa ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity())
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

// The raw bits of element i (half-precision results compared as the half they came from).
inline std::uint64_t elementBits(const hvArray* a, std::size_t i) {
  const std::size_t width = hvGetElementSize(a);
  std::uint64_t v = 0;
  std::memcpy(&v, static_cast<const std::uint8_t*>(hvGetData(a)) + i * width, width);
  return v;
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
        const std::uint64_t got = elementBits(image, r + R * c + R * C * s);
        const std::uint64_t want = value(rows[r], cols[c], s);
        if (got != want) {
          return ::testing::AssertionFailure() << "element (" << r << ", " << c << ", " << s << ") = image ("
                                               << rows[r] << ", " << cols[c] << ", " << s << "): got " << got
                                               << ", want " << want;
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
  if (l.tileWidth) o << " tiles " << l.tileWidth << "x" << l.tileLength;
  else o << " rowsPerStrip " << (l.rowsPerStrip ? static_cast<long>(*l.rowsPerStrip) : -1L);
  o << " compression " << l.compression;
  return o.str();
}

}  // namespace readcheck
