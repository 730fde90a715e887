// The banded PNG encoder built into this program: whatever the number of threads and bands,
// libpng reads back exactly the pixels given, from a file whose every chunk checks out.
#include "png_encoder.hpp"

#include <cstring>

#include "png_check.hpp"

namespace {

TEST(PngEncoder, AnyNumberOfThreadsGivesThePixelsBack) {
  struct Size {
    std::size_t width, height;
  };
  for (const Size s : {Size{1, 1}, Size{1, 40}, Size{37, 1}, Size{301, 257}, Size{1024, 1100}}) {
    for (unsigned channels = 1; channels <= 4; ++channels) {
      std::vector<std::uint8_t> pixels(s.width * s.height * channels);
      std::uint32_t state = 12345;
      for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Runs and noise, so that both the filter and the run coding have work.
        state = state * 1664525U + 1013904223U;
        pixels[i] = (i / 97) % 3 == 0 ? static_cast<std::uint8_t>(i / 997) : static_cast<std::uint8_t>(state >> 24);
      }
      const veltra::RowSource rows = [&](std::size_t first, std::size_t count, std::uint8_t* out) {
        std::memcpy(out, pixels.data() + first * s.width * channels, count * s.width * channels);
      };
      for (const unsigned threads : {0U, 1U, 2U, 3U, 8U}) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) + "x" + std::to_string(channels) +
                     ", threads " + std::to_string(threads));
        const auto png = veltra::encodePng(s.width, s.height, channels, rows, threads);
        std::string bytes;
        for (const auto piece : png.pieces()) bytes += piece;
        ASSERT_TRUE(pngcheck::wellFormed(bytes));
        const auto d = pngcheck::decode(bytes);
        ASSERT_EQ(d.width, s.width);
        ASSERT_EQ(d.height, s.height);
        ASSERT_EQ(d.channels, channels);
        ASSERT_TRUE(d.pixels == pixels);
      }
    }
  }
}

TEST(PngEncoder, RefusesSizesPngCannotHold) {
  const veltra::RowSource none = [](std::size_t, std::size_t, std::uint8_t*) {};
  EXPECT_THROW(veltra::encodePng(0, 5, 3, none), std::runtime_error);
  EXPECT_THROW(veltra::encodePng(5, std::size_t{1} << 31, 3, none), std::runtime_error);
  EXPECT_THROW(veltra::encodePng(5, 5, 5, none), std::runtime_error);
}

}  // namespace
