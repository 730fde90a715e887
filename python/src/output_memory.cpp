// Where a TiffFile read's fresh output lives (see output_memory.hpp).
#include "output_memory.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace py = pybind11;

namespace veltrapy {

void adviseHugePages(void* data, std::size_t bytes) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (bytes < 2 * kHuge) return;
  // Rounds the start up and the end down, so only whole 2 MiB pages inside the buffer are advised,
  // never a neighbour's memory: 6 MiB starting at address 5 MiB gives 6 to 10 MiB.
  const auto start = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

std::unique_ptr<Block> Block::take(std::size_t bytes, bool& zeroed) {
  // Rounded up to whole pages, so nearby sizes share a length and can reuse each other's blocks: 5
  // MiB and 5.5 MiB both take 6 MiB.
  const std::size_t length = (bytes + kPage - 1) / kPage * kPage;
  auto& kept = keptBlocks();
  const auto found = std::find_if(kept.begin(), kept.end(), [&](const auto& b) { return b->length_ == length; });
  if (found != kept.end()) {
    std::unique_ptr<Block> block = std::move(*found);
    kept.erase(found);
    zeroed = false;  // what its last array held
    return block;
  }
  // Reserved, unlike the host's large blocks: a block the system cannot promise falls back to
  // numpy's allocation, and its MemoryError.
  void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  ::madvise(p, length, MADV_HUGEPAGE);  // advisory
  zeroed = true;
  return std::make_unique<Block>(p, length);
}

void Block::giveBack(std::unique_ptr<Block> block) {
  auto& kept = keptBlocks();
  std::size_t bytes = block->length_;
  for (const auto& b : kept) bytes += b->length_;
  // The total includes the incoming block: a second 64 MiB block just fits the 128 MiB limit, a
  // third does not. A block not moved into the list is unmapped as the parameter is destroyed.
  if (kept.size() < kKept && bytes <= kKeptBytes) kept.push_back(std::move(block));
}

py::array Block::array(std::unique_ptr<Block> block, const py::dtype& dtype, const std::vector<py::ssize_t>& shape,
                       const std::vector<py::ssize_t>& strides) {
  void* data = block->data_;
  // The capsule is built before the release below, so if building it throws, the unique_ptr still
  // owns the mapping.
  py::capsule owner(block.get(), [](void* b) { giveBack(std::unique_ptr<Block>(static_cast<Block*>(b))); });
  (void)block.release();  // the capsule's now
  return py::array(dtype, shape, strides, data, owner);
}

Block::~Block() { ::munmap(data_, length_); }

std::vector<std::unique_ptr<Block>>& Block::keptBlocks() {
  static std::vector<std::unique_ptr<Block>> kept;
  return kept;
}

}  // namespace veltrapy
