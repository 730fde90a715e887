// TIFF files built to hurt a reader: sizes that overflow, tiles of size 0, a ColorMap missing or
// short, offsets past the end of the file and directories that loop. Each must end in its own
// clear error with the file closed, no array left, the file untouched, and the module able to
// read a good file right afterwards.
#include <tiffio.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "hostile_tiffs.hpp"

namespace {

using hostile::bytesOf;
using hostile::grey;
using hostile::HostileCase;
using hostile::kCases;

class HostileTiff : public vtest::HostTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileTiff, FailsClearlyAndLosesNothing) {
  const HostileCase& c = GetParam();
  vtest::TempDir dir;
  const auto file = dir / "hostile.tif";
  const auto written = c.make(file);
  const auto before = bytesOf(file);
  const hvArrayPtr ask = pixtest::requestArray(c.ask(file, written));
  const std::size_t arrays = hv::liveArrayCount();
  const std::size_t descriptors = vtest::openFileDescriptors();

  const qrfl::HostError error = vtest::callError("pixload", 3, {ask.get()});
  if (!c.orWithoutMemory || error.identifier != c.orWithoutMemory) {
    EXPECT_EQ(error.identifier, c.identifier) << c.name << ": " << error.message;
  }
  EXPECT_EQ(vtest::openFileDescriptors(), descriptors) << "the file was left open";
  EXPECT_EQ(hv::liveArrayCount(), arrays) << "arrays leaked";
  EXPECT_EQ(bytesOf(file), before) << "the file changed";

  // Nothing of the failed read lingers: a good file reads at once.
  const auto good = dir / "good.tif";
  tiffx::writeTiff(good, grey());
  const auto result = pixtest::read({good});
  EXPECT_EQ(vtest::dimsOf(result.outputs[0].get()), (std::vector<std::size_t>{16, 16}));
}

INSTANTIATE_TEST_SUITE_P(Table, HostileTiff, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
});

}  // namespace
