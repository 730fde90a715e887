// Where a TiffFile read's fresh output lives: numpy's memory advised into 2 MiB pages, or, for
// outputs of a few MiB, blocks of such pages kept from read to read.
#pragma once

#include <pybind11/numpy.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace veltrapy {

// Large fresh outputs in 2 MiB pages, as the host's own arrays are; advisory only.
void adviseHugePages(void* data, std::size_t bytes);

// Outputs of a few MiB (a window, a tile row) in memory of 2 MiB pages, kept from read to read:
// a fresh mapping costs a fault and the clearing of every page, and the heap's 4 KiB pages a
// TLB miss every few rows; a kept block is cleared once by the read that reuses it. Larger
// outputs are numpy's own. Taken and given back only with the GIL held, which guards the kept
// blocks (so a fork never finds them half-updated).
class Block {
 public:
  static constexpr std::size_t kPage = std::size_t{2} << 20;
  static constexpr std::size_t kLeast = kPage;  // smaller outputs: the heap's
  static constexpr std::size_t kMost = std::size_t{64} << 20;
  static constexpr std::size_t kKept = 4;  // blocks kept once their arrays are gone
  static constexpr std::size_t kKeptBytes = std::size_t{128} << 20;

  // A block for `bytes` bytes (kLeast to kMost): a kept one of its length, else a new mapping
  // (zeros, `zeroed` set); null when none can be mapped.
  static std::unique_ptr<Block> take(std::size_t bytes, bool& zeroed);

  // A numpy array over the block, which it gives back when numpy lets go of it.
  static pybind11::array array(std::unique_ptr<Block> block, const pybind11::dtype& dtype,
                               const std::vector<pybind11::ssize_t>& shape,
                               const std::vector<pybind11::ssize_t>& strides);

  Block(void* data, std::size_t length) : data_(data), length_(length) {}  // a mapping of its own
  ~Block();
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

 private:
  // Kept for the next read, or unmapped when enough are kept.
  static void giveBack(std::unique_ptr<Block> block);
  static std::vector<std::unique_ptr<Block>>& keptBlocks();

  void* data_;
  std::size_t length_;
};

}  // namespace veltrapy
