// A libtiff handle of a decoding thread's own on the file of the call: the same descriptor, read
// through the TIFF helpers' positioned file (handles on several threads never move each other's
// place in the file, and nothing is mapped), the same directory made current. libtiff's errors
// on it are kept for the strip or tile being read, never handed to the process-wide handler.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <string>

#include "libqrtiffgwutils/positioned_file.hpp"

// What a decode handle needs of the call's own handle, taken on the calling thread.
struct DecodeSource {
  int fd = -1;
  std::string name;
  bool byOffset = false;        // the directory was chosen by offset, not by number
  std::uint64_t offset = 0;     // its offset (by offset)
  std::uint16_t directory = 0;  // its number (by number)
  bool storedOrder = false;     // RGBA reads index the raster in stored order (see the RGBA readers)

  static DecodeSource of(TIFF* tiff);
};

class DecodeHandle {
 public:
  // Opens and positions the handle; on failure get() is null and openError() says why.
  explicit DecodeHandle(const DecodeSource& source);
  ~DecodeHandle();
  DecodeHandle(const DecodeHandle&) = delete;
  DecodeHandle& operator=(const DecodeHandle&) = delete;

  TIFF* get() const { return tiff_; }
  int fd() const { return state_->file.fd(); }
  // The file's size when the job began (see restart).
  std::uint64_t fileSize() const { return fileSize_; }
  const std::string& openError() const { return openError_; }

  // Called before each job. Reads the directory again if libtiff decoded anything since it was
  // read, so that libtiff
  // holds nothing of the chunks decoded so far: its messages name the last row or tile it
  // started, which would otherwise depend on which lane decoded what. Whether the handle is
  // usable (on failure it is closed and get() is null).
  bool restart();
  // libtiff decoded something on the handle.
  void used() { used_ = true; }

  // libtiff's errors from now on: the first goes to `*reason` ("module: text") unless it holds
  // one already; null drops them.
  void reportTo(std::string* reason) { state_->reason = reason; }

  struct State {
    explicit State(int fd) : file(fd) {}
    qrtiffgwutils::PositionedFile file;
    std::string* reason = nullptr;
  };

 private:
  DecodeSource source_;
  std::unique_ptr<State> state_;
  TIFF* tiff_ = nullptr;
  std::string openError_;
  bool used_ = false;
  std::uint64_t fileSize_ = 0;
};
