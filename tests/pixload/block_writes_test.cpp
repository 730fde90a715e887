// Reads whose rows reach the output a block at a time: rows copied straight out of libtiff's
// decode buffer, the samples of a pixel together or one plane per sample, for every typed
// width (strips and tiles tall enough to be used in place, next to strips too short for it);
// packed widths unpacked into staged rows; all under regions whose columns start and end off
// the transposes' squares, and with blocks of staged rows next to blocks of rows in place.
// Each is read with the rows written on the reading thread, and handed to one or several
// writer threads while later strips and tiles are decoded.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "pixload_session.hpp"

namespace {

using pixtest::kInf;
using pixtest::readImage;
using pixtest::Region;

// The parameter is the number of writer threads.
class BlockWrites : public vtest::HostTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    vtest::HostTest::SetUp();
    setenv("VELTRA_PIXLOAD_THREADS", GetParam(), 1);
  }
  void TearDown() override {
    unsetenv("VELTRA_PIXLOAD_THREADS");
    vtest::HostTest::TearDown();
  }
  vtest::TempDir dir;
};

struct Width {
  std::uint16_t bits;
  std::uint16_t format;
};

const Width kWidths[] = {
    {8, SAMPLEFORMAT_UINT}, {16, SAMPLEFORMAT_INT}, {32, SAMPLEFORMAT_IEEEFP}, {64, SAMPLEFORMAT_UINT}};

// Odd sizes, so that rows end part way through a square and columns start off one.
tiffx::Image image(Width w, std::uint16_t samples, std::uint16_t planar) {
  tiffx::Image image;
  image.layout.width = 147;
  image.layout.length = 203;
  image.layout.bits = w.bits;
  image.layout.sampleFormat = w.format;
  image.layout.samples = samples;
  image.layout.photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  if (samples == 4) image.layout.extraSamples = {EXTRASAMPLE_UNASSALPHA};
  image.layout.planar = planar;
  return image;
}

// Tiles of tileWidth by tileLength, or strips of rowsPerStrip rows.
void cut(tiffx::Layout& l, bool tiled, std::uint32_t tileWidth, std::uint32_t tileLength, std::uint32_t rowsPerStrip) {
  if (tiled) {
    l.tileWidth = tileWidth;
    l.tileLength = tileLength;
  } else {
    l.rowsPerStrip = rowsPerStrip;
  }
}

const std::vector<Region> kRegions = {
    {},
    {{5, 1, 190}, {3, 1, 140}},    // every column, off the squares at both ends
    {{64, 1, 127}, {33, 1, 33}},   // one column
    {{1, 1, kInf}, {0, 2, kInf}},  // a column step: staged rows
};

TEST_P(BlockWrites, StripsOfEveryHeightReadTheWrittenSamples) {
  // Strips of 64 rows or more fill the writer's blocks and are used in place (after a first
  // strip cut short by the region, staged); strips of 9 rows and of 1 row are staged.
  for (std::uint32_t rowsPerStrip : {64U, 9U, 1U, 203U}) {
    for (const Width w : kWidths) {
      for (std::uint16_t samples : {1, 3, 4}) {
        for (std::uint16_t planar : {1, 2}) {
          tiffx::Image im = image(w, samples, planar);
          im.layout.rowsPerStrip = rowsPerStrip;
          const auto path = dir / "strips.tif";
          tiffx::writeTiff(path, im);
          for (const Region& region : kRegions) {
            EXPECT_TRUE(pixtest::matchesFixture(readImage(path, region).get(), im, region))
                << pixtest::describe(im.layout) << " rows from " << region.rows.start;
          }
        }
      }
    }
  }
}

TEST_P(BlockWrites, TilesReadTheWrittenSamples) {
  for (const Width w : kWidths) {
    for (std::uint16_t samples : {1, 3}) {
      for (std::uint16_t planar : {1, 2}) {
        tiffx::Image im = image(w, samples, planar);
        im.layout.tileWidth = 64;
        im.layout.tileLength = 80;
        im.layout.compression = COMPRESSION_ADOBE_DEFLATE;
        const auto path = dir / "tiles.tif";
        tiffx::writeTiff(path, im);
        for (const Region& region : kRegions) {
          EXPECT_TRUE(pixtest::matchesFixture(readImage(path, region).get(), im, region))
              << pixtest::describe(im.layout) << " rows from " << region.rows.start;
        }
      }
    }
  }
}

TEST_P(BlockWrites, PackedSamplesReadTheWrittenSamples) {
  for (const bool tiled : {false, true}) {
    for (std::uint16_t bits : {1, 4, 12, 24}) {
      for (std::uint16_t samples : {1, 3}) {
        for (std::uint16_t planar : {1, 2}) {
          tiffx::Image im = image({bits, SAMPLEFORMAT_UINT}, samples, planar);
          cut(im.layout, tiled, 48, 32, 50);
          const auto path = dir / "packed.tif";
          tiffx::writeTiff(path, im);
          for (const Region& region : kRegions) {
            EXPECT_TRUE(pixtest::matchesFixture(readImage(path, region).get(), im, region))
                << pixtest::describe(im.layout) << " rows from " << region.rows.start;
          }
        }
      }
    }
  }
}

// Same class, shape and bytes.
::testing::AssertionResult sameArray(const hvArray* a, const hvArray* b) {
  if (hvGetClassID(a) != hvGetClassID(b) || hvGetNumberOfDimensions(a) != hvGetNumberOfDimensions(b) ||
      std::memcmp(hvGetDimensions(a), hvGetDimensions(b), hvGetNumberOfDimensions(a) * sizeof(std::size_t)) != 0) {
    return ::testing::AssertionFailure() << "class or shape differs";
  }
  const std::size_t bytes = hvGetM(a) * hvGetN(a) * hvGetElementSize(a);
  if (std::memcmp(hvGetData(a), hvGetData(b), bytes) != 0) return ::testing::AssertionFailure() << "elements differ";
  return ::testing::AssertionSuccess();
}

TEST_P(BlockWrites, YCbCrReadsAsOnTheReadingThread) {
  // libtiff's conversion gives no fixture values to compare with: the rows written on the
  // reading thread are the reference.
  for (const bool tiled : {false, true}) {
    tiffx::Image im = image({8, SAMPLEFORMAT_UINT}, 3, 1);
    im.layout.photometric = PHOTOMETRIC_YCBCR;
    im.layout.compression = COMPRESSION_JPEG;
    cut(im.layout, tiled, 64, 64, 16);
    const auto path = dir / "ycbcr.tif";
    tiffx::writeTiff(path, im);
    for (const Region& region : kRegions) {
      const hvArrayPtr threaded = readImage(path, region);
      setenv("VELTRA_PIXLOAD_THREADS", "0", 1);
      const hvArrayPtr reference = readImage(path, region);
      setenv("VELTRA_PIXLOAD_THREADS", GetParam(), 1);
      EXPECT_TRUE(sameArray(threaded.get(), reference.get()))
          << (tiled ? "tiles" : "strips") << " rows from " << region.rows.start;
    }
  }
}

class KeptWriters : public vtest::HostTest {
 protected:
  void TearDown() override {
    unsetenv("VELTRA_PIXLOAD_THREADS");
    vtest::HostTest::TearDown();
  }
  vtest::TempDir dir;
};

TEST_F(KeptWriters, AForkedChildReadsWithThreadsOfItsOwn) {
  // The threads kept after a read do not exist in a child; waiting for them there would hang.
  setenv("VELTRA_PIXLOAD_THREADS", "2", 1);
  tiffx::Image im = image({8, SAMPLEFORMAT_UINT}, 3, 1);
  im.layout.rowsPerStrip = 9;
  const auto path = dir / "fork.tif";
  tiffx::writeTiff(path, im);
  ASSERT_TRUE(pixtest::matchesFixture(readImage(path, {}).get(), im, {}));
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    alarm(20);
    const bool same = pixtest::matchesFixture(readImage(path, {}).get(), im, {});
    _exit(same ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  EXPECT_TRUE(pixtest::matchesFixture(readImage(path, {}).get(), im, {}));
}

TEST_F(KeptWriters, OutputsLargeEnoughForThreadsByDefaultReadTheWrittenSamples) {
  // Over 16 MiB of output: written by the module's own choice of threads (none on one
  // processor), twice, so that the second read takes the threads the first one kept.
  unsetenv("VELTRA_PIXLOAD_THREADS");
  for (const bool tiled : {false, true}) {
    // Wide samples: 18 MB of output in few elements to check.
    tiffx::Image im = image({64, SAMPLEFORMAT_UINT}, 1, 1);
    im.layout.width = 1500;
    im.layout.length = 1520;
    cut(im.layout, tiled, 256, 256, 7);
    if (tiled) im.layout.compression = COMPRESSION_ADOBE_DEFLATE;
    const auto path = dir / "large.tif";
    tiffx::writeTiff(path, im);
    for (int read = 0; read < 2; ++read) {
      EXPECT_TRUE(pixtest::matchesFixture(readImage(path, {}).get(), im, {})) << (tiled ? "tiles" : "strips");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(WriterThreads, BlockWrites, ::testing::Values("0", "1", "3"),
                         [](const auto& info) { return std::string("threads") + info.param; });

}  // namespace
