// A PNG encoder for previews of large images: bands of rows are converted, filtered and deflated
// on several threads, the way parallel gzip does it, and joined into the one zlib stream of an
// ordinary 8-bit PNG file. libpng has no way to spread one image over threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace veltra {

// Writes rows [first, first + count) of the image into `out`, each row `width * channels`
// bytes, one after the other. Called from several threads at once, for different rows.
using RowSource = std::function<void(std::size_t first, std::size_t count, std::uint8_t* out)>;

// A PNG file in pieces, to be written one after the other (the deflated bands are not copied
// again into one buffer).
class EncodedPng {
 public:
  std::vector<std::string_view> pieces() const;
  std::vector<std::vector<char>> parts;
};

// The PNG file of an image of `width` by `height` pixels of `channels` 8-bit samples each (1
// grey, 2 grey and alpha, 3 RGB, 4 RGBA), its rows taken from `rows`. `threads` 0 lets the
// encoder choose; the pixels a decoder gets back do not depend on it. Throws std::runtime_error.
EncodedPng encodePng(std::size_t width, std::size_t height, unsigned channels, const RowSource& rows,
                     unsigned threads = 0);

}  // namespace veltra
