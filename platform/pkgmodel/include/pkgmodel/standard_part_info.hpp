// The physical settings of a new part: how its item is compressed and how large it is expected to be.
#pragma once

#include <cstdint>

namespace opc {

// Items are stored or deflated, nothing else, so that every ZIP reader can open the package.
enum class CompressionType : int {
  stored = 0,
  normal = 1,  // deflated at the default level
};

class StandardPartInfo {
 public:
  // `sizeHint` is the expected content size in bytes, 0 when unknown.
  StandardPartInfo(CompressionType compression, std::uint64_t sizeHint)
      : compression_(compression), sizeHint_(sizeHint) {}
  CompressionType compression() const { return compression_; }
  std::uint64_t sizeHint() const { return sizeHint_; }

 private:
  CompressionType compression_;
  std::uint64_t sizeHint_;
};

}  // namespace opc
