// Element storage of numeric, logical and text arrays.
#pragma once

#include <cstddef>
#include <memory>

namespace hv {

// A 64-byte aligned block. Large blocks come straight from the kernel (untouched, zero, mapped
// in whole huge pages and on transparent huge pages where offered) so that an array costs no
// page faults until its writer touches it, and then one per 2 MiB.
class Storage {
  struct Key {};

 public:
  // Raises "VELTRA:hv:outOfMemory" when the block cannot be had: larger than the machine, or,
  // from 2 MiB on, than what it can give now (obtainableMemory()).
  static std::shared_ptr<Storage> allocate(std::size_t bytes, bool zeroed);
  // Only allocate() makes one (the key is its own).
  Storage(Key, std::size_t bytes) : bytes_(bytes) {}
  ~Storage();
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;

  void* data() const { return data_; }
  std::size_t size() const { return bytes_; }

 private:
  static constexpr std::size_t kAlignment = 64;
  // Up to this many bytes (a scalar, a short text) live in the object itself, aligned within
  // it: the array's elements then cost no allocation of their own.
  static constexpr std::size_t kInlineBytes = 64;

  void* data_ = nullptr;
  std::size_t bytes_;
  void* block_ = nullptr;  // what malloc gave for the elements, freed with the object
  bool mapped_ = false;
  alignas(16) unsigned char inline_[kInlineBytes + kAlignment - 16];
};

}  // namespace hv
