// Reading a PNG file back for the preview tests: the pixels through libpng, and the chunk
// structure and checksums through zlib, since libpng's simplified reader stops before IEND.
#pragma once

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pngcheck {

struct Decoded {
  std::uint32_t width = 0, height = 0;
  unsigned channels = 0;             // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
  std::vector<std::uint8_t> pixels;  // row after row
};

inline std::uint32_t bigEndian(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(s[at + i]);
  return v;
}

// Every chunk's CRC right, IHDR first and IEND last with nothing after it.
inline ::testing::AssertionResult wellFormed(const std::string& bytes) {
  if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return ::testing::AssertionFailure() << "no PNG signature";
  std::vector<std::string> types;
  for (std::size_t at = 8; at < bytes.size();) {
    if (at + 12 > bytes.size()) return ::testing::AssertionFailure() << "a chunk cut short at " << at;
    const std::uint32_t length = bigEndian(bytes, at);
    if (at + 12 + length > bytes.size()) return ::testing::AssertionFailure() << "a chunk runs past the end";
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + at + 4), length + 4);
    types.push_back(bytes.substr(at + 4, 4));
    if (crc != bigEndian(bytes, at + 8 + length)) return ::testing::AssertionFailure() << types.back() << ": bad CRC";
    at += 12 + length;
  }
  if (types.empty() || types.front() != "IHDR" || types.back() != "IEND") {
    return ::testing::AssertionFailure() << "chunks out of order";
  }
  return ::testing::AssertionSuccess();
}

inline Decoded decode(const std::string& bytes) {
  Decoded d;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    ADD_FAILURE() << "libpng: " << image.message;
    return d;
  }
  d.width = image.width;
  d.height = image.height;
  d.channels = PNG_IMAGE_SAMPLE_CHANNELS(image.format);
  d.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, d.pixels.data(), 0, nullptr))
    ADD_FAILURE() << "libpng: " << image.message;
  png_image_free(&image);
  return d;
}

inline std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace pngcheck
