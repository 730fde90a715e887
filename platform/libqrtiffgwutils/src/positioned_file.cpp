// Positioned reads for libtiff, with a small read-ahead block for the many small reads of
// directories and their tag values.
#include "libqrtiffgwutils/positioned_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qrtiffgwutils {
namespace {

// Reads up to this size go through the block; larger ones (strips, tiles) go straight into
// libtiff's buffer, so their bytes are copied no more than before.
constexpr std::size_t kBlockBytes = std::size_t{32} << 10;
constexpr std::size_t kSmallRead = std::size_t{8} << 10;

}  // namespace

std::size_t PositionedFile::readAt(char* out, std::size_t size, std::uint64_t at) const {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd_, out + done, size - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

tmsize_t PositionedFile::read(void* buffer, tmsize_t size) {
  if (size <= 0) return 0;
  const auto wanted = static_cast<std::size_t>(size);
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  if (wanted <= kSmallRead) {
    const bool inBlock = position_ >= blockStart_ && position_ + wanted <= blockStart_ + blockBytes_;
    if (!inBlock) {
      if (!block_) block_ = std::make_unique<char[]>(kBlockBytes);
      blockStart_ = position_;
      blockBytes_ = readAt(block_.get(), kBlockBytes, position_);
    }
    const std::uint64_t from = position_ - blockStart_;
    done = from < blockBytes_ ? std::min<std::size_t>(wanted, blockBytes_ - static_cast<std::size_t>(from)) : 0;
    if (done) std::memcpy(out, block_.get() + from, done);
  } else {
    done = readAt(out, wanted, position_);
  }
  position_ += done;
  return static_cast<tmsize_t>(done);
}

toff_t PositionedFile::seek(toff_t offset, int whence) {
  switch (whence) {
    case SEEK_SET:
      position_ = offset;
      break;
    case SEEK_CUR:
      position_ += offset;
      break;
    case SEEK_END:
      position_ = size() + offset;
      break;
    default:
      return static_cast<toff_t>(-1);
  }
  return position_;
}

std::uint64_t PositionedFile::size() const {
  struct stat st {};
  return ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

namespace {

PositionedFile& fileOf(thandle_t h) { return *static_cast<PositionedFile*>(h); }

tmsize_t readProc(thandle_t h, void* buffer, tmsize_t size) { return fileOf(h).read(buffer, size); }
tmsize_t noWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t seekProc(thandle_t h, toff_t offset, int whence) { return fileOf(h).seek(offset, whence); }
toff_t sizeProc(thandle_t h) { return fileOf(h).size(); }
int noMap(thandle_t, void**, toff_t*) { return 0; }
void noUnmap(thandle_t, void*, toff_t) {}

int closeProc(thandle_t h) {
  const std::unique_ptr<PositionedFile> file(&fileOf(h));
  return ::close(file->fd());
}

}  // namespace

TIFF* openPositioned(int fd, const char* name, const char* mode) {
  auto file = std::make_unique<PositionedFile>(fd);
  TIFF* tiff = TIFFClientOpen(name, mode, file.get(), readProc, noWrite, seekProc, closeProc, sizeProc, noMap, noUnmap);
  if (!tiff) return nullptr;  // libtiff closes nothing when the open fails
  file.release();             // the handle owns it now; closeProc frees it
  TIFFSetFileno(tiff, fd);
  return tiff;
}

}  // namespace qrtiffgwutils
