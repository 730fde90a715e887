// Copying one stream into another, with a result that says whether every byte arrived; and the
// input stream over a data file that a part can take whole, without a copy in memory.
#pragma once

#include <filesystem>
#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>

#include "pkgmodel/file_content.hpp"

namespace opc {

// An input stream over a regular file, opened once (a FIFO, a device or a folder is not opened
// for reading: the stream is then failed, and notRegular() says so). Reads go through the one
// descriptor, at positions, so nothing else moves under the stream.
class FileInputStream final : public std::istream {
 public:
  explicit FileInputStream(const std::filesystem::path& path);
  const std::shared_ptr<const FileContent>& content() const { return content_; }
  // Nothing was read from the stream yet.
  bool atStart() const;
  bool notRegular() const { return content_->notRegular(); }

 private:
  class Buffer final : public std::streambuf {
   public:
    explicit Buffer(const FileContent& file) : file_(file) {}
    std::uint64_t consumed() const { return offset_ - static_cast<std::uint64_t>(egptr() - gptr()); }

   protected:
    int_type underflow() override;

   private:
    const FileContent& file_;
    std::uint64_t offset_ = 0;
    char bytes_[1 << 16];
  };
  std::shared_ptr<const FileContent> content_;
  std::unique_ptr<Buffer> buffer_;
};

struct StreamHelper {
  // Copies everything `in` holds into `out`. True only when `in` was read to its end without a
  // read error and `out` took every byte; a stream that failed to open yields false at once.
  // A FileInputStream not read from yet, copied into a part's stream, is handed to the part
  // whole: its bytes are read when the package is written, and the package is then written only
  // if the file stays as it was opened.
  static bool copyStreamToStream(std::istream& in, std::ostream& out);
};

}  // namespace opc
