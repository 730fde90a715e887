// Speed changes no result: every fixture layout, every hostile file and every kept fuzz input,
// read with 0, 1, 3 and 8 threads beside the calling one, gives the same image bytes, class and
// shape, colormap, info, warnings, error, and the same strips, tiles and scanlines read, as
// often (in whatever order the threads read them). And a file cut short between two reads of
// one call gives zeros and a warning, or the error, never a signal.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "hostile_tiffs.hpp"
#include "layout_table.hpp"
#include "libtiff_read_log.hpp"
#include "pixload_input.hpp"

// Hostile files ask for buffers beyond memory: the failure must come back to the module, which
// reports it, as it does outside the sanitizers.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using pixtest::kInf;
using pixtest::Region;
using pixtest::Request;

// Everything a caller or a reader of the log can see of one read.
struct Outcome {
  std::string error;                  // identifier and message; empty when the read worked
  std::vector<std::string> warnings;  // identifier and message of each, in order
  std::vector<std::string> outputs;   // class, dimensions and bytes of each output
  readlog::Log log;                   // sorted

  bool operator==(const Outcome&) const = default;
};

template <typename T>
void sortAll(std::vector<T>& v) {
  std::sort(v.begin(), v.end());
}

// Where the strips of the requested directory lie, for the log; none when the file does not say.
readlog::StripRanges stripRangesFor(const Request& request) {
  try {
    std::uint64_t ifd = 0;
    if (request.offset) {
      ifd = static_cast<std::uint64_t>(*request.offset);
    } else {
      const auto layout = tiffx::directoryLayout(request.filename);
      if (request.index < 1 || request.index > static_cast<double>(layout.directoryOffsets.size())) return {};
      ifd = layout.directoryOffsets[static_cast<std::size_t>(request.index) - 1];
    }
    const tiffx::Chunks chunks = tiffx::chunksOf(request.filename, ifd);
    return {chunks.offsets, chunks.byteCounts};
  } catch (const std::exception&) {
    return {};
  }
}

Outcome readWith(unsigned threads, const Request& request) {
  setenv("VELTRA_PIXLOAD_THREADS", std::to_string(threads).c_str(), 1);
  Outcome o;
  readlog::start(stripRangesFor(request));
  layouttable::recordModuleCall(request, o);
  o.log = readlog::stop();
  unsetenv("VELTRA_PIXLOAD_THREADS");
  sortAll(o.log.strips);
  sortAll(o.log.tiles);
  sortAll(o.log.rgbaStrips);
  sortAll(o.log.rgbaTiles);
  sortAll(o.log.scanlines);
  return o;
}

// Reads `request` with every thread count of the table and checks each against no threads.
void expectSameForEveryThreadCount(const Request& request, const std::string& what) {
  const Outcome alone = readWith(0, request);
  for (unsigned threads : {1U, 3U, 8U}) {
    const Outcome other = readWith(threads, request);
    EXPECT_EQ(other.error, alone.error) << what << ", " << threads << " threads";
    EXPECT_EQ(other.warnings, alone.warnings) << what << ", " << threads << " threads";
    EXPECT_TRUE(other.outputs == alone.outputs) << what << ", " << threads << " threads: outputs differ";
    EXPECT_TRUE(other.log.strips == alone.log.strips && other.log.tiles == alone.log.tiles &&
                other.log.rgbaStrips == alone.log.rgbaStrips && other.log.rgbaTiles == alone.log.rgbaTiles &&
                other.log.scanlines == alone.log.scanlines)
        << what << ", " << threads << " threads: other strips, tiles or scanlines read";
  }
}

class ThreadCounts : public vtest::HostTest {
 protected:
  vtest::TempDir dir;
};

TEST_F(ThreadCounts, EveryLayoutReadsTheSame) {
  layouttable::forEachLayoutRequest(dir / "layout.tif", [&](const auto& request, const std::string& name) {
    expectSameForEveryThreadCount(request, name);
  });
}

TEST_F(ThreadCounts, EveryHostileFileReadsTheSame) {
  layouttable::forEachHostileRequest(dir / "hostile.tif", [&](const auto& request, const std::string& name) {
    expectSameForEveryThreadCount(request, name);
  });
}

TEST_F(ThreadCounts, EveryKeptFuzzInputReadsTheSame) {
  layouttable::forEachKeptFuzzInput(
      PIXLOAD_FUZZ_REGRESSIONS, dir / "input.tif",
      [&](const auto& request, const std::string& name) { expectSameForEveryThreadCount(request, name); });
}

// The file loses its last third after the first strip is read: the strips that were there
// read, the others are zeros with the warning; nothing is mapped, so nothing faults.
TEST_F(ThreadCounts, AFileCutShortDuringTheReadGivesZerosAndAWarning) {
  tiffx::Image image;
  image.layout.width = 1000;  // strips of 10,000 bytes: the cut leaves whole pages of the file behind
  image.layout.length = 60;
  image.layout.rowsPerStrip = 10;
  const auto path = dir / "cut.tif";
  const auto written = tiffx::writeTiff(path, image);
  const auto chunks = tiffx::chunksOf(path, written.directoryOffsets[0]);
  const std::uint64_t cut = chunks.offsets[4];  // strips 4 and 5 go
  for (unsigned threads : {0U, 3U}) {
    tiffx::writeTiff(path, image);
    readlog::beforeEachRead([&](std::size_t n) {
      if (n == 1) tiffx::truncateFile(path, cut);
    });
    setenv("VELTRA_PIXLOAD_THREADS", std::to_string(threads).c_str(), 1);
    readlog::start({chunks.offsets, chunks.byteCounts});
    const gw::CallResult r = pixtest::read({path});
    readlog::stop();
    unsetenv("VELTRA_PIXLOAD_THREADS");
    readlog::beforeEachRead({});
    ASSERT_EQ(tiffx::fileSize(path), cut);
    ASSERT_EQ(r.warnings.size(), 1U) << threads << " threads";
    EXPECT_EQ(r.warnings[0].identifier, "VELTRA:pictdata:pixload:unreadableData");
    const hvArray* out = r.outputs[0].get();
    for (std::uint32_t row = 0; row < 60; row += 7) {
      for (std::uint32_t col = 0; col < 1000; col += 37) {
        // Strips 0 to 3 lie before the cut; strips 4 and 5 were gone when they were read.
        const std::uint64_t want = row < 40 ? image.sample(row, col, 0) : 0;
        EXPECT_EQ(pixtest::bitsAt(out, row + 60 * col), want) << row << ", " << col;
      }
    }
  }
}

}  // namespace
