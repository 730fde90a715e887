// The request struct a caller hands pixload, built in one place for the host program, the
// tests, the benchmarks, the fuzz target and the language bindings.
#pragma once

#include <filesystem>
#include <limits>
#include <optional>
#include <utility>

#include "libhv/hv.hpp"

namespace pixrequest {

inline constexpr double kInf = std::numeric_limits<double>::infinity();

// One axis of a pixel region as a caller writes it: zero-based start, step and inclusive stop
// (inf, or anything past the image, for the last row or column).
struct Axis {
  double start = 0;
  double incr = 1;
  double stop = kInf;
};

struct Region {
  Axis rows;
  Axis cols;
};

struct Request {
  Request(std::filesystem::path file, double i = 1, std::optional<double> off = std::nullopt,
          std::optional<Region> r = std::nullopt)
      : filename(std::move(file)), index(i), offset(off), region(r) {}

  std::filesystem::path filename;
  double index = 1;              // one-based image number
  std::optional<double> offset;  // a directory's file offset; pixload prefers it to "index"
  std::optional<Region> region;  // none: an empty "pixelregion", the whole image
  bool omitRegion = false;       // no "pixelregion" field at all, as a careless caller sends
};

// The "pixelregion" value of `region`: a 1-by-2 struct (rows, then columns) of "start",
// "incr" and "stop".
hvArrayPtr regionArray(const Region& region);

// The one input array of a pixload call: a struct with "filename", "index", "offset" when
// given, and "pixelregion".
hvArrayPtr requestArray(const Request& request);

}  // namespace pixrequest
