// Fuzz target for the tag decoder: the input is a TIFF file in memory. Its first directory is
// decoded, then every directory its IFD-valued entries and SubIFDs point at, a few levels deep.
// Each must end in tags or the decoder's typed error, reading nothing outside the input.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <variant>

#include "libqrfl/exception.hpp"
#include "pixtiff/tags.hpp"
#include "support/fuzz_host.hpp"

namespace {

constexpr int kDepth = 3;
constexpr std::size_t kDirectories = 32;

void walk(const pixtiff::ReadAt& read, const pixtiff::IfdFormat& format, std::uint64_t offset, int depth,
          std::size_t& budget) {
  if (depth > kDepth || budget == 0) return;
  --budget;
  std::vector<qrfl::BaseMsgID> notes;
  std::vector<pixtiff::Tag> tags;
  try {
    tags = pixtiff::readTags(read, offset, format, &notes);
  } catch (const qrfl::IMsgIDException& e) {
    if (e.get_error_id().rfind("VELTRA:pictdata:pixload:tagDirectory", 0) != 0) vfuzz::fail("unexpected error");
    return;
  }
  for (const auto& note : notes) (void)qrfl::formatMessage(note);
  for (const auto& tag : tags) {
    const auto type = static_cast<pixtiff::TagType>(tag.value.type);
    const bool pointsAtDirectories = tag.code == 330 || type == pixtiff::TagType::ifd || type == pixtiff::TagType::ifd8;
    const auto* offsets = std::get_if<std::vector<std::uint64_t>>(&tag.value.data);
    if (!pointsAtDirectories || !offsets) continue;
    for (const std::uint64_t next : *offsets) walk(read, format, next, depth + 1, budget);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const pixtiff::ReadAt read = [=](void* into, std::size_t n, std::uint64_t offset) -> std::size_t {
    if (offset >= size) return 0;
    const std::size_t k = std::min<std::uint64_t>(n, size - offset);
    std::memcpy(into, data + offset, k);
    return k;
  };
  const auto header = pixtiff::readHeader(read, size);
  if (!header) return 0;
  std::size_t budget = kDirectories;
  walk(read, header->format, header->firstIfd, 0, budget);
  return 0;
}
