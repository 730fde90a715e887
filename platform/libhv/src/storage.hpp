// Element storage of numeric, logical and text arrays.
#pragma once

#include <cstddef>
#include <memory>

namespace hv {

// A 64-byte aligned block. Large blocks come straight from the kernel (untouched, zero, on
// transparent huge pages where offered) so that an uninitialised array costs no page faults
// until its writer touches it.
class Storage {
 public:
  // Raises "VELTRA:hv:outOfMemory" when the block cannot be had: larger than the machine, or,
  // from 2 MiB on, than what it can give now (obtainableMemory()).
  static std::shared_ptr<Storage> allocate(std::size_t bytes, bool zeroed);
  ~Storage();
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;

  void* data() const { return data_; }
  std::size_t size() const { return bytes_; }

 private:
  Storage(void* data, std::size_t bytes, bool mapped) : data_(data), bytes_(bytes), mapped_(mapped) {}
  void* data_;
  std::size_t bytes_;
  bool mapped_;
};

}  // namespace hv
