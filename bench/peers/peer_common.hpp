// What every C++ reader of the peer table shares: the timing rule, the checksum that shows two
// readers gave the same pixels, and the one JSON line a reader prints per region.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench_cases.hpp"

namespace peers {

// A position-weighted sum of the little-endian 64-bit words of the row-major (C-order) bytes
// of a result: sum of word[i] * (2i + 1) modulo 2^64, the last word padded with zeros. The
// Python readers compute the same (peers.py), so equal sums mean equal values in equal places.
class Checksum {
 public:
  void add(const void* data, std::size_t bytes) {
    auto p = static_cast<const std::uint8_t*>(data);
    while (bytes && fill_) {  // finish a word begun by an earlier call
      partial_[fill_++] = *p++;
      --bytes;
      if (fill_ == 8) flushPartial();
    }
    for (; bytes >= 8; bytes -= 8, p += 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      sum_ += w * (2 * words_++ + 1);
    }
    while (bytes--) partial_[fill_++] = *p++;
  }
  std::uint64_t value() const {
    if (!fill_) return sum_;
    std::uint8_t last[8] = {};
    std::memcpy(last, partial_, fill_);
    std::uint64_t w;
    std::memcpy(&w, last, 8);
    return sum_ + w * (2 * words_ + 1);
  }

 private:
  void flushPartial() {
    std::uint64_t w;
    std::memcpy(&w, partial_, 8);
    sum_ += w * (2 * words_++ + 1);
    fill_ = 0;
  }
  std::uint64_t sum_ = 0, words_ = 0;
  std::uint8_t partial_[8] = {};
  std::size_t fill_ = 0;
};

// The checksums of a row-major byte image, and for bilevel cases also of it mapped to 0/1
// (nonzero as 1, and inverted), since peers return a bilevel image as 0/255 or as stored.
struct Sums {
  std::uint64_t raw = 0, nonzero = 0, zero = 0;
  bool mapped = false;
};
inline Sums sumsOf(const std::uint8_t* data, std::size_t bytes, bool bilevel) {
  Sums s;
  Checksum raw;
  raw.add(data, bytes);
  s.raw = raw.value();
  if (bilevel) {
    Checksum nonzero, zero;
    std::vector<std::uint8_t> a(1 << 16), b(1 << 16);
    for (std::size_t at = 0; at < bytes; at += a.size()) {
      const std::size_t n = std::min(a.size(), bytes - at);
      for (std::size_t i = 0; i < n; ++i) {
        a[i] = data[at + i] != 0;
        b[i] = data[at + i] == 0;
      }
      nonzero.add(a.data(), n);
      zero.add(b.data(), n);
    }
    s.nonzero = nonzero.value();
    s.zero = zero.value();
    s.mapped = true;
  }
  return s;
}

// Wall time of each timed read in milliseconds: one untimed read first (warm file cache, warm
// threads) unless the caller has just made one, then `repeat` timed ones. `read` returns the
// result, which is let go of outside the timed span, as every reader's is.
template <typename Read>
std::vector<double> timeReads(int repeat, Read&& read, bool warm = true) {
  if (warm) auto result = read();
  std::vector<double> ms;
  for (int i = 0; i < repeat; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto result = read();
    const auto stop = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
  }
  return ms;
}

inline double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// One region's outcome, printed as one JSON line.
struct Outcome {
  Outcome() = default;
  Outcome(std::string t, std::string c, std::string r, std::string v = {})
      : tool(std::move(t)), caseName(std::move(c)), region(std::move(r)), variant(std::move(v)) {}
  std::string tool, caseName, region, variant, dtype, note;
  std::vector<double> ms;
  std::vector<std::size_t> shape;
  Sums sums;
  bool ok = true;
};

inline std::string jsonText(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

inline void print(const Outcome& o) {
  std::string line = "{\"tool\": " + jsonText(o.tool) + ", \"case\": " + jsonText(o.caseName) +
                     ", \"region\": " + jsonText(o.region) + ", \"ok\": " + (o.ok ? "true" : "false") +
                     ", \"variant\": " + jsonText(o.variant) + ", \"note\": " + jsonText(o.note) +
                     ", \"dtype\": " + jsonText(o.dtype) + ", \"ms\": [";
  for (std::size_t i = 0; i < o.ms.size(); ++i) line += (i ? ", " : "") + std::to_string(o.ms[i]);
  line += "], \"shape\": [";
  for (std::size_t i = 0; i < o.shape.size(); ++i) line += (i ? ", " : "") + std::to_string(o.shape[i]);
  char sums[160];
  std::snprintf(sums, sizeof sums, "], \"checksum\": \"%016llx\"", static_cast<unsigned long long>(o.sums.raw));
  line += sums;
  if (o.sums.mapped) {
    std::snprintf(sums, sizeof sums, ", \"checksum_nonzero\": \"%016llx\", \"checksum_zero\": \"%016llx\"",
                  static_cast<unsigned long long>(o.sums.nonzero), static_cast<unsigned long long>(o.sums.zero));
    line += sums;
  }
  std::printf("%s}\n", line.c_str());
  std::fflush(stdout);
}

// The readers in files of their own (libvips's is chosen by CMake, as a build may lack it):
// each reads every region of one case and prints an Outcome per region.
void runPixtiffRowMajor(const benchcases::Case& c, const std::filesystem::path& file, int repeat);
void runVips(const benchcases::Case& c, const std::filesystem::path& file, int repeat);

}  // namespace peers
