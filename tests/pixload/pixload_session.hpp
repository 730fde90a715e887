// Calling pixload the way the host's image functions do: a request struct in, three arrays out.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host_session.hpp"
#include "libhv/hv.hpp"
#include "tiff_fixtures.hpp"

namespace pixtest {

// One axis of a "pixelregion": zero-based start, step and inclusive stop (may be inf).
struct Axis {
  double start = 0;
  double incr = 1;
  double stop = 1.0 / 0.0;
};

struct Request {
  Request(std::filesystem::path file, double i = 1, std::optional<double> off = std::nullopt)
      : filename(std::move(file)), index(i), offset(off) {}
  std::filesystem::path filename;
  double index = 1;
  std::optional<double> offset;
  std::optional<std::pair<Axis, Axis>> region;  // rows, columns
  bool omitRegion = false;                      // no "pixelregion" field at all
};

inline hvArrayPtr regionArray(const Axis& rows, const Axis& cols) {
  const char* names[] = {"start", "incr", "stop"};
  hvArrayPtr r(hvCreateStructMatrix(1, 2, 3, names));
  const Axis* axes[] = {&rows, &cols};
  for (std::size_t e = 0; e < 2; ++e) {
    hvSetField(r.get(), e, "start", hvCreateDoubleScalar(axes[e]->start));
    hvSetField(r.get(), e, "incr", hvCreateDoubleScalar(axes[e]->incr));
    hvSetField(r.get(), e, "stop", hvCreateDoubleScalar(axes[e]->stop));
  }
  return r;
}

inline hvArrayPtr requestArray(const Request& q) {
  hvArrayPtr r(hvCreateStructMatrix(1, 1, 0, nullptr));
  hvSetField(r.get(), 0, "filename", hvCreateString(q.filename.string()));
  hvSetField(r.get(), 0, "index", hvCreateDoubleScalar(q.index));
  if (q.offset) hvSetField(r.get(), 0, "offset", hvCreateDoubleScalar(*q.offset));
  if (!q.omitRegion) {
    hvSetField(r.get(), 0, "pixelregion",
               q.region ? regionArray(q.region->first, q.region->second).release() : hvCreateDoubleMatrix(0, 0, hvREAL));
  }
  return r;
}

inline gw::CallResult read(const Request& q, int outCount = 3) {
  const hvArrayPtr request = requestArray(q);
  return vtest::call("pixload", outCount, {request.get()});
}

inline qrfl::HostError readError(const Request& q) {
  const hvArrayPtr request = requestArray(q);
  return vtest::callError("pixload", 3, {request.get()});
}

inline std::vector<std::string> warningIds(const gw::CallResult& r) {
  std::vector<std::string> ids;
  for (const auto& w : r.warnings) ids.push_back(w.identifier);
  return ids;
}

// Element i of a numeric or logical array, widened.
inline double elementAt(const hvArray* a, std::size_t i) { return hvGetElementAsDouble(a, i); }

// The raw bits of element i (integers zero-extended, floating point as its pattern).
inline std::uint64_t bitsAt(const hvArray* a, std::size_t i) {
  const std::size_t width = hvGetElementSize(a);
  std::uint64_t v = 0;
  std::memcpy(&v, static_cast<const std::uint8_t*>(hvGetData(a)) + i * width, width);
  return v;
}

inline double fieldScalar(const hvArray* s, const char* name) { return hvGetScalar(hvGetField(s, 0, name)); }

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
