// Arrays larger than the machine can give now (available memory and free swap, not its physical
// memory) are refused with "VELTRA:hv:outOfMemory" when created, before a page is touched; so a
// small valid TIFF that declares such an image fails cleanly through pixload instead of the
// process being killed while the image is filled.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "host_session.hpp"
#include "pixrequest/pixload_request.hpp"

namespace {

// A field of /proc/meminfo in bytes, read by the test on its own.
std::uint64_t meminfo(const std::string& name) {
  std::ifstream in("/proc/meminfo");
  for (std::string key; in >> key;) {
    std::uint64_t kilobytes = 0;
    in >> kilobytes;
    if (key == name + ":") return kilobytes * 1024;
    in.ignore(256, '\n');
  }
  ADD_FAILURE() << name << " is not in /proc/meminfo";
  return 0;
}

std::string identifierOfCreating(std::size_t bytes) {
  const std::size_t dims[2] = {bytes, 1};
  try {
    const hvArrayPtr a(hvCreateUninitNumericArray(2, dims, hvUINT8_CLASS, hvREAL));
  } catch (const qrfl::HostError& e) {
    return e.identifier;
  }
  return "";
}

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

class MemoryLimit : public vtest::HostTest {};

TEST_F(MemoryLimit, ArraysBeyondWhatTheMachineCanGiveNowAreRefused) {
  const std::uint64_t obtainable = meminfo("MemAvailable") + meminfo("SwapFree");
  // Both read the same moving figure a moment apart.
  EXPECT_NEAR(static_cast<double>(hv::obtainableMemory()), static_cast<double>(obtainable), 0.5 * kGiB);
  EXPECT_EQ(identifierOfCreating(obtainable + 2 * kGiB), "VELTRA:hv:outOfMemory");
  EXPECT_EQ(identifierOfCreating(64 << 20), "");
  // Between what is free and what the machine has, an array was once granted, and filling it
  // got the process killed.
  const std::uint64_t physical = meminfo("MemTotal") + meminfo("SwapTotal");
  if (physical < obtainable + kGiB)
    GTEST_SKIP() << "too little of this machine's memory is in use to tell the two apart";
  EXPECT_EQ(identifierOfCreating(obtainable + (physical - obtainable) / 2), "VELTRA:hv:outOfMemory");
}

// A little-endian bilevel TIFF of `strips` Deflate strips of `rows` rows of `width` zero pixels,
// every strip entry pointing at the same compressed data: a file of a few kilobytes that is
// valid whatever size it declares.
std::vector<std::uint8_t> sharedStripTiff(std::uint32_t width, std::uint32_t rows, std::uint32_t strips) {
  const std::vector<std::uint8_t> raw(std::size_t{width} / 8 * rows, 0);
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packedSize);
  EXPECT_EQ(compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
  packed.resize(packedSize);

  std::vector<std::uint8_t> file;
  const auto u16 = [&](std::uint32_t v) {
    file.push_back(static_cast<std::uint8_t>(v));
    file.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  const auto u32 = [&](std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  constexpr std::uint16_t kShort = 3, kLong = 4;
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
  };
  const std::uint32_t entries = 9;
  const std::uint32_t offsetsAt = 8 + 2 + entries * 12 + 4;
  const std::uint32_t countsAt = offsetsAt + 4 * strips;
  const std::uint32_t dataAt = countsAt + 4 * strips;
  const Entry directory[entries] = {
      {256, kLong, 1, width},
      {257, kLong, 1, rows * strips},
      {258, kShort, 1, 1},
      {259, kShort, 1, 8},
      {262, kShort, 1, 1},
      {273, kLong, strips, strips == 1 ? dataAt : offsetsAt},
      {277, kShort, 1, 1},
      {278, kLong, 1, rows},
      {279, kLong, strips, strips == 1 ? static_cast<std::uint32_t>(packed.size()) : countsAt},
  };
  file = {'I', 'I'};
  u16(42);
  u32(8);
  u16(entries);
  for (const Entry& e : directory) {
    u16(e.tag);
    u16(e.type);
    u32(e.count);
    u32(e.value);  // a SHORT sits in the low half of the little-endian value field
  }
  u32(0);
  if (strips > 1) {
    for (std::uint32_t i = 0; i < strips; ++i) u32(dataAt);
    for (std::uint32_t i = 0; i < strips; ++i) u32(static_cast<std::uint32_t>(packed.size()));
  }
  file.insert(file.end(), packed.begin(), packed.end());
  return file;
}

void write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(MemoryLimit, ASmallTiffDeclaringMoreThanTheMachineHasFailsCleanly) {
  vtest::TempDir dir;
  constexpr std::uint32_t kWidth = 1 << 17;
  constexpr std::uint32_t kRows = 1024;  // a strip: 16 MiB of bits, 128 MiB of logical output
  const std::uint64_t machine = meminfo("MemTotal") + meminfo("SwapTotal");
  const auto strips = static_cast<std::uint32_t>((machine + kGiB) / (std::uint64_t{kWidth} * kRows) + 1);
  const auto huge = sharedStripTiff(kWidth, kRows, strips);
  EXPECT_LT(huge.size(), 64u << 10);
  write(dir / "huge.tif", huge);
  // The same layout at a size the machine can hold reads, all zeros: the file is valid.
  write(dir / "small.tif", sharedStripTiff(kWidth, 4, 2));

  // The whole first image.
  const auto request = [](const std::filesystem::path& path) { return pixrequest::requestArray({path}); };
  {
    const auto small = request(dir / "small.tif");
    const auto r = vtest::call("pixload", 3, {small.get()});
    EXPECT_EQ(vtest::dimsOf(r.outputs.at(0).get()), (std::vector<std::size_t>{8, kWidth}));
    const auto* bits = hvGetLogicals(r.outputs.at(0).get());
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(std::count(bits, bits + std::size_t{8} * kWidth, 0), std::ptrdiff_t{8} * kWidth);
  }
  const std::size_t descriptors = vtest::openFileDescriptors();
  const auto big = request(dir / "huge.tif");
  const auto e = vtest::callError("pixload", 3, {big.get()});
  EXPECT_EQ(e.identifier, "VELTRA:hv:outOfMemory") << e.message;
  EXPECT_EQ(vtest::openFileDescriptors(), descriptors);
}

}  // namespace
