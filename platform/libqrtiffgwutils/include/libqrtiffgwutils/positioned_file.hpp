// A file as libtiff's client procedures read it: positioned reads at a place of the handle's
// own (so that handles on one descriptor never move each other), nothing mapped (a file cut
// short gives short reads, never a signal), and small reads served from a block read ahead.
// libtiff reads a directory a few bytes at a time; without the block, a walk through the
// directories of a stack costs several system calls per directory.
#pragma once

#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qrtiffgwutils {

class PositionedFile {
 public:
  // Reads `fd`, which stays the caller's.
  explicit PositionedFile(int fd) : fd_(fd) {}

  int fd() const { return fd_; }

  // libtiff's read, seek and size procedures on this file.
  tmsize_t read(void* buffer, tmsize_t size);
  toff_t seek(toff_t offset, int whence);
  std::uint64_t size() const;

  // Forgets the block read ahead, so that the next reads see the file as it is now.
  void forget() { blockBytes_ = 0; }

 private:
  std::size_t readAt(char* out, std::size_t size, std::uint64_t at) const;

  int fd_;
  std::uint64_t position_ = 0;
  std::unique_ptr<char[]> block_;  // read ahead from blockStart_, blockBytes_ of it valid
  std::uint64_t blockStart_ = 0;
  std::size_t blockBytes_ = 0;
};

// A read-only libtiff handle on `fd` through a PositionedFile, with the process-wide error and
// warning handlers. TIFFClose closes `fd`; on failure (null) the caller still owns it.
TIFF* openPositioned(int fd, const char* name, const char* mode);

}  // namespace qrtiffgwutils
