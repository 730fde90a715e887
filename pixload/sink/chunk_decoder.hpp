// A lane's decoding of chunks: its handle and decode buffer, and what it tells the region sink of
// each chunk it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "decode_handle.hpp"
#include "read_buffer.hpp"
#include "region_sink.hpp"

// Whether the codec may report success with bytes of its buffer unwritten: its buffer is zeroed
// before each decode, so that no bytes of an earlier chunk show through.
bool codecMayLeaveGaps(std::uint16_t compression);

// One lane's decoding of chunks: its handle and decode buffer. decode() reads one chunk, again
// for each of the walk's retries; libtiff's errors while it is read are kept for the sink.
class ChunkDecoder {
 public:
  ChunkDecoder(RegionSink& sink, DecodeHandle& handle, std::uint64_t bufferBytes, std::uint16_t compression)
      : sink_(&sink), handle_(&handle), buffer_(bufferBytes), zeroFirst_(codecMayLeaveGaps(compression)) {}

  // The walk reads only the first `bytes` bytes of the buffer after a decode: a short read is
  // zeroed up to there (see ReadBuffer::accept).
  void readsOnly(std::uint64_t bytes) { used_ = bytes; }

  TIFF* tiff() const { return handle_->get(); }
  const DecodeHandle& handle() const { return *handle_; }
  ReadBuffer& buffer() { return buffer_; }

  // What a read returns: bytes read, or -1 (strips, tiles; `exact`: what the caller will use, of
  // what it reads itself without libtiff decoding); 1 or -1 (scanlines); non-zero or 0 (RGBA calls).
  enum class Result { bytes, exact, scanline, rgba };

  // read(tiff, bytes, size) is a libtiff read of chunk `chunk` into the buffer, returning what
  // libtiff does (`result`). A short read leaves zeros where data is missing.
  template <typename Read>
  bool decode(std::size_t chunk, Read&& read, Result kind = Result::bytes) {
    if (chunk != chunk_) {
      done();
      chunk_ = chunk;
    }
    if (zeroFirst_) buffer_.clear();
    handle_->reportTo(&reason_);
    if (kind != Result::exact) handle_->used();
    const std::int64_t result = read(handle_->get(), buffer_.bytes(), static_cast<std::int64_t>(buffer_.size()));
    handle_->reportTo(nullptr);
    const bool ok = kind == Result::rgba ? result != 0 : result >= 0;
    if (!ok) return false;
    if (kind == Result::bytes) buffer_.accept(result, used_);
    read_ = true;
    sink_->markRead(chunk);
    return true;
  }

  // The lane is done with the last chunk it decoded.
  void done() {
    if (chunk_ != SIZE_MAX && !read_ && !reason_.empty()) sink_->noteUnread(chunk_, std::move(reason_));
    chunk_ = SIZE_MAX;
    read_ = false;
    reason_.clear();
  }

 private:
  RegionSink* sink_;
  DecodeHandle* handle_;
  ReadBuffer buffer_;
  bool zeroFirst_;
  std::uint64_t used_ = UINT64_MAX;
  std::size_t chunk_ = SIZE_MAX;
  bool read_ = false;
  std::string reason_;
};
