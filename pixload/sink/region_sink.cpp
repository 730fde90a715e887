#include "region_sink.hpp"

#include <tiffio.h>

#include "current_file.hpp"
#include "libqrtiffgwutils/qrtiffgwutils.hpp"
#include "messages.hpp"

RegionSink::RegionSink(hvArrayPtr out, const DecodeSource& source, std::size_t chunks, const char* layout,
                       const char* unit)
    : out_(std::move(out)), source_(source), read_(chunks, 0), layout_(layout), unit_(unit ? unit : layout) {}

void RegionSink::noteUnread(std::size_t chunk, std::string reason) {
  std::lock_guard lock(reasonMutex_);
  if (chunk < reasonChunk_) {
    reasonChunk_ = chunk;
    reason_ = std::move(reason);
  }
}

void RegionSink::raiseHandleFailure(const std::string& reason) { qrtiffgwutils::raiseLibtiffError("pixload", reason); }

hvArrayPtr RegionSink::finish() {
  std::uint64_t read = 0;
  for (std::uint8_t r : read_) read += r;
  if (read == 0) {
    // Recorded as libtiff's reason for the call, so that a caller can show it beside the error.
    if (reasonChunk_ != SIZE_MAX) QRTIFFrecordReason(reason_);
    pixload::raiseUnableToReadFile(currentFileName(), layout_);
  }
  const std::uint64_t unread = read_.size() - read;
  if (unread > 0) {
    pixload::warnUnreadableData(currentFileName(), unread, read_.size(), unit_,
                                reasonChunk_ == SIZE_MAX ? std::string("no data") : reason_);
  }
  return std::move(out_);
}

WorkersLease RegionSink::writeWorkersFor(const hvArray* out, bool compressed) {
  // Decoding compressed data takes several times as long as writing it out: two threads keep
  // up, and more would only take caches and memory bandwidth from the decoding thread.
  return WriteWorkers::forOutput(std::uint64_t{hvGetM(out)} * hvGetN(out) * hvGetElementSize(out), compressed ? 2 : 4);
}
