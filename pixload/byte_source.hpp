// Where a file's bytes come from: a descriptor read by positioned reads, or a caller's memory
// block. Every read names its offset, so any number of handles and threads read one source at
// once without moving each other.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pixtiff {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `n` bytes at `offset` into `into`; returns the bytes read (fewer at the end or
  // on an error).
  virtual std::size_t readAt(void* into, std::size_t n, std::uint64_t offset) const = 0;
  // The same for image data the library reads itself, not libtiff (rows of uncompressed strips):
  // a call of its own, preadv, so that a test can tell the two apart.
  virtual std::size_t readDataAt(void* into, std::size_t n, std::uint64_t offset) const {
    return readAt(into, n, offset);
  }
  // Image data into several places from one run of the file at `offset`: `parts` (into, bytes)
  // filled one after the other. Returns the bytes read.
  struct Part {
    void* into;
    std::size_t bytes;
  };
  virtual std::size_t readDataRun(const Part* parts, std::size_t count, std::uint64_t offset) const;
  // The size now (a file may change while it is read).
  virtual std::uint64_t size() const = 0;
  // Whether small reads are worth a read-ahead block (system calls), or not (memory).
  virtual bool buffered() const = 0;
};

// Owns `fd` and closes it.
class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  ~FdSource() override;
  FdSource(const FdSource&) = delete;
  FdSource& operator=(const FdSource&) = delete;
  std::size_t readAt(void* into, std::size_t n, std::uint64_t offset) const override;
  std::size_t readDataAt(void* into, std::size_t n, std::uint64_t offset) const override;
  std::size_t readDataRun(const Part* parts, std::size_t count, std::uint64_t offset) const override;
  std::uint64_t size() const override;
  bool buffered() const override { return true; }

 private:
  int fd_;
};

class MemorySource final : public ByteSource {
 public:
  MemorySource(const void* data, std::size_t size) : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
  std::size_t readAt(void* into, std::size_t n, std::uint64_t offset) const override;
  std::uint64_t size() const override { return size_; }
  bool buffered() const override { return false; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// Reads all `n` bytes at `offset`, or returns false.
inline bool readAll(const ByteSource& source, void* into, std::size_t n, std::uint64_t offset) {
  return source.readAt(into, n, offset) == n;
}
inline bool readAllData(const ByteSource& source, void* into, std::size_t n, std::uint64_t offset) {
  return source.readDataAt(into, n, offset) == n;
}

}  // namespace pixtiff
