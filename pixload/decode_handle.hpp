// A libtiff handle of a decoding thread's own on the directory of a read: opened straight at the
// directory (pixtiff::File::handleAt), read through positioned reads of the file's one source,
// so handles on several threads never move each other's place, and nothing is mapped. libtiff's
// errors on it are kept for the strip or tile being read, never handed to the process-wide handler.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <string>

#include "byte_source.hpp"
#include "pixtiff/pixtiff.hpp"

// What a decode handle needs: the file and the directory, and the read's own handle on it,
// which the lane on the calling thread decodes through rather than open another.
struct DecodeSource {
  const pixtiff::File* file = nullptr;
  std::uint64_t offset = 0;
  bool storedOrder = false;  // RGBA reads index the raster in stored order (see the RGBA readers)
  pixtiff::File::Handle* callHandle = nullptr;
  // The reader undoes the horizontal predictor itself (see readerUndoesPredictor): each handle's
  // directory in memory says there is none, so that libtiff leaves a chunk's differences.
  bool ownPredictor = false;
};

class DecodeHandle {
 public:
  // Opens the handle, or takes the read's own (`borrow`: on the calling thread); on failure
  // get() is null and openError() says why.
  DecodeHandle(const DecodeSource& source, bool borrow);
  ~DecodeHandle();
  DecodeHandle(const DecodeHandle&) = delete;
  DecodeHandle& operator=(const DecodeHandle&) = delete;

  TIFF* get() const { return handle().tiff; }
  const pixtiff::ByteSource& source() const { return source_.file->source(); }
  // The file's size when the job began (see restart).
  std::uint64_t fileSize() const { return fileSize_; }
  const std::string& openError() const { return openError_; }

  // Called before each job. Reads the directory again if libtiff decoded anything since it was
  // read, so that libtiff holds nothing of the chunks decoded so far: its messages name the last
  // row or tile it started, which would otherwise depend on which lane decoded what. Whether the
  // handle is usable (on failure it is closed and get() is null).
  bool restart();
  // libtiff decoded something on the handle.
  void used();

  // libtiff's errors from now on: the first goes to `*reason` ("module: text") unless it holds
  // one already; null drops them.
  void reportTo(std::string* reason);

 private:
  pixtiff::File::Handle& handle() { return borrowed_ ? *borrowed_ : own_; }
  // Tells libtiff's directory in memory what the read needs of it beyond the file's tags (see
  // DecodeSource), before anything is decoded on it; on failure closes the handle.
  bool adjust();
  void close();
  const pixtiff::File::Handle& handle() const { return borrowed_ ? *borrowed_ : own_; }

  DecodeSource source_;
  pixtiff::File::Handle own_;
  pixtiff::File::Handle* borrowed_ = nullptr;
  std::string openError_;
  bool used_ = false;
  std::uint64_t fileSize_ = 0;
};
